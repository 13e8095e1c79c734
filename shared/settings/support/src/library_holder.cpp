/*
 * Owns one loaded library: LoadLibraryA at construction when a name is given, and FreeLibrary at
 * destruction only when that load succeeded.
 */
#include "ovx/settings/library_holder.h"

#include <win/kernel.h>

namespace ovx::settings {

LibraryHolder::LibraryHolder(const char* fileName) {
    if (fileName) module_ = LoadLibraryA(fileName);
}

LibraryHolder::~LibraryHolder() {
    if (module_) FreeLibrary(module_);
}

}  // namespace ovx::settings
