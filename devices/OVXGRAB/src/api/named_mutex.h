#pragma once
// One machine-wide mutex handle, by name. Not initially owned; Wait returns
// WaitForSingleObject's result unchanged; the destructor releases (when this
// thread owns it) and closes the handle.

#include <win/types.h>

namespace ovxgrab {

// The lock that admits one process at a time to acquisition.
inline constexpr const char* kInitLockName = "___Dvvibq___QgSKZii__DsSy__BpwFV__";
// The lock that admits one exposure at a time.
inline constexpr const char* kXrayLockName = "___Autjvj___YtGLXod__ZIMq__SceKA___";

class NamedMutex {
public:
    explicit NamedMutex(const char* name);
    virtual ~NamedMutex();
    NamedMutex(const NamedMutex&) = delete;
    NamedMutex& operator=(const NamedMutex&) = delete;

    // False when the mutex could not be made or opened.
    bool Opened() const { return handle_ != nullptr; }
    DWORD Wait(DWORD milliseconds);

private:
    HANDLE handle_ = nullptr;
};

}  // namespace ovxgrab
