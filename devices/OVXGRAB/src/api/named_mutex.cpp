#include "api/named_mutex.h"

#include <win/kernel.h>

namespace ovxgrab {

NamedMutex::NamedMutex(const char* name) : handle_(CreateMutexA(nullptr, FALSE, name)) {}

NamedMutex::~NamedMutex() {
    if (handle_ == nullptr) return;
    // Fails harmlessly when this thread does not own it (a wait that failed).
    ReleaseMutex(handle_);
    CloseHandle(handle_);
}

DWORD NamedMutex::Wait(DWORD milliseconds) {
    if (handle_ == nullptr) return WAIT_FAILED;
    return WaitForSingleObject(handle_, milliseconds);
}

}  // namespace ovxgrab
