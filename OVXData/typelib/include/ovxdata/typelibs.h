#pragma once
// The data server's two type libraries, made from the interface
// declarations: "OVXDATALib" (every interface, the enumerations and the
// creatable classes) and "OVXDATADefLib" (the default data library's
// classes). They grow as the server's interfaces are described.

#include <ovx/com/dispatch.h>

namespace ovxdata {

const ovx::com::TypeLibraryDesc& DataTypeLibrary();
const ovx::com::TypeLibraryDesc& DefaultDataTypeLibrary();

}  // namespace ovxdata
