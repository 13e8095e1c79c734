#pragma once
// Ownership of one loaded library: loaded by name at construction (the
// system's library search), freed at destruction.

#include <win/types.h>

namespace ovx::settings {

class LibraryHolder {
public:
    explicit LibraryHolder(const char* fileName = nullptr);
    LibraryHolder(const LibraryHolder&) = delete;
    LibraryHolder& operator=(const LibraryHolder&) = delete;
    virtual ~LibraryHolder();

    HMODULE Handle() const { return module_; }

private:
    HMODULE module_ = nullptr;
};

}  // namespace ovx::settings
