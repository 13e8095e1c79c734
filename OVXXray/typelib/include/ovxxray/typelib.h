#pragma once
// The control's type library "OVXXrayLib", made from the interface
// declarations.

#include <ovx/com/dispatch.h>

namespace ovxxray {

const ovx::com::TypeLibraryDesc& XrayTypeLibrary();

}  // namespace ovxxray
