#pragma once
// The server's class table: every class it registers, in registration
// order, with the class object that serves it.

#include <ovx/com/registration.h>

#include <cstddef>

namespace ovxdata {

struct ServerClassTable {
    const ovx::com::ClassEntry* entries;
    std::size_t count;
};
ServerClassTable ServerClasses();

}  // namespace ovxdata
