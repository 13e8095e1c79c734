#pragma once
// Kernel objects behind HANDLEs. The base owns the process's handle table;
// other platform libraries (the kernel host's device client, the window
// system) add kinds of objects by deriving from KernelObject.

#include <win/types.h>

#include <memory>
#include <string_view>

namespace ovx::platform {

class KernelObject {
public:
    virtual ~KernelObject() = default;
    // WaitForSingleObject: WAIT_OBJECT_0, WAIT_ABANDONED, WAIT_TIMEOUT or
    // WAIT_FAILED (objects that cannot be waited for).
    virtual DWORD Wait(DWORD milliseconds);
    // Called when a handle to the object is closed (before the table drops
    // its reference).
    virtual void OnHandleClosed() {}
};

// The handle table of this process.
HANDLE InsertHandle(std::shared_ptr<KernelObject> object);
std::shared_ptr<KernelObject> LookUpHandle(HANDLE handle);
template <typename T>
std::shared_ptr<T> LookUpHandleAs(HANDLE handle) {
    return std::dynamic_pointer_cast<T>(LookUpHandle(handle));
}
bool RemoveHandle(HANDLE handle);

// Device I/O on handles opened as "\\.\NAME": CreateFileA, ReadFile,
// WriteFile, DeviceIoControl and CloseHandle reach a device object that the
// kernel host's client library provides through this seam.
class DeviceFile : public KernelObject {
public:
    virtual BOOL Read(void* buffer, DWORD size, DWORD* transferred) = 0;
    virtual BOOL Write(const void* buffer, DWORD size, DWORD* transferred) = 0;
    virtual BOOL Control(DWORD code, void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned) = 0;
};
// Opens "\\.\NAME" (the name without the prefix); null with SetLastError on failure.
using DeviceOpener = std::shared_ptr<DeviceFile> (*)(std::string_view deviceName, DWORD access);
void RegisterDeviceOpener(DeviceOpener opener);

}  // namespace ovx::platform
