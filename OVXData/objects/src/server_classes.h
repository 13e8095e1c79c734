#pragma once
// The server's class table: every class it registers, in registration
// order, with the class object that serves it (none for a dialog class
// whose object is not built here).

#include <ovx/com/registration.h>

#include <cstddef>

namespace ovxdata {

struct ServerClassTable {
    const ovx::com::ClassEntry* entries;
    std::size_t count;
};
ServerClassTable ServerClasses();

}  // namespace ovxdata
