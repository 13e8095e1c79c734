#pragma once
// The I/O manager of the kernel host, seen from the host side: it loads a
// driver through its entry point, builds device stacks over physical device
// objects (plug and play), and carries user-mode requests (open, read,
// write, device control, close) to the top of a device's stack as IRPs,
// waiting for their completion. The kernel host serves other processes with
// it; the driver's unit tests use it in their own process.

#include <ddk/wdm.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ovx::kernel {

using DriverEntryRoutine = NTSTATUS (*)(PDRIVER_OBJECT driver, PUNICODE_STRING registryPath);

// A region of a calling process's memory that a request names by a 32-bit
// user address (the data address of a control request). The host holds a
// copy of the bytes; `writable` bytes are carried back to the caller.
struct UserRegion {
    ULONG address = 0;
    std::vector<unsigned char> bytes;
    bool readable = true;
    bool writable = true;
};

// An open handle of user mode: one file object on one device.
class OpenFile;

struct IoResult {
    NTSTATUS status = STATUS_SUCCESS;
    ULONG_PTR information = 0;
};

class IoManager {
public:
    static IoManager& Instance();

    // Creates a driver object and runs its entry routine.
    PDRIVER_OBJECT LoadDriver(DriverEntryRoutine entry, std::u16string_view name, NTSTATUS* status);
    // Loads a driver module from a file and runs its `DriverEntry`.
    PDRIVER_OBJECT LoadDriverModule(const std::string& hostPath, NTSTATUS* status);

    // Plug and play for a new physical device object: the driver's add-device
    // routine builds the stack, then a start request goes to its top.
    NTSTATUS AddAndStartDevice(PDRIVER_OBJECT driver, PDEVICE_OBJECT physicalDevice);
    // A plug-and-play or power request to the top of the stack above the
    // physical device object, waited for.
    IoResult SendPnp(PDEVICE_OBJECT physicalDevice, UCHAR minor, PDEVICE_CAPABILITIES capabilities = nullptr);
    IoResult SendPower(PDEVICE_OBJECT physicalDevice, UCHAR minor, POWER_STATE_TYPE type, POWER_STATE state);
    // The top of the stack above a device object.
    PDEVICE_OBJECT AttachedTop(PDEVICE_OBJECT device);

    // User-mode calls. `name` is what follows "\\.\" (a symbolic link name,
    // optionally followed by "\" and a file name under the device).
    NTSTATUS Open(std::string_view name, ACCESS_MASK access, std::shared_ptr<OpenFile>* file);
    IoResult Read(OpenFile& file, void* buffer, ULONG length);
    IoResult Write(OpenFile& file, const void* buffer, ULONG length);
    // Buffered device control; `regions` are the caller's buffers that the
    // input names by address (copied back when the request completes).
    IoResult Control(OpenFile& file, ULONG code, const void* input, ULONG inputLength, void* output,
                     ULONG outputLength, std::vector<UserRegion>* regions = nullptr);
    void Close(OpenFile& file);

    // Names currently in the namespace (device names and symbolic links).
    std::vector<std::u16string> DeviceNames();
    std::vector<std::u16string> SymbolicLinks();
    // Device objects that still exist (deleted ones stay while referenced).
    size_t LiveDeviceObjects();

    // What IoIsWdmVersionAvailable answers: the system offers WDM up to
    // this version (1.20 by default).
    void SetWdmVersion(UCHAR major, UCHAR minor);

private:
    IoManager() = default;
};

// Pool accounting and fault injection, for tests.
struct PoolStatistics {
    size_t outstandingBlocks = 0;
    size_t outstandingBytes = 0;
    size_t allocations = 0;
    size_t failures = 0;
};
PoolStatistics GetPoolStatistics();
// After `skip` further successful allocations, the next `count` fail
// (count 0: stop failing).
void FailPoolAllocations(size_t skip, size_t count);

// The driver key of a device object's physical device, as a registry path
// under HKEY_LOCAL_MACHINE (where IoOpenDeviceRegistryKey writes).
std::string DriverKeyPath(PDEVICE_OBJECT physicalDevice);
void SetDriverKeyPath(PDEVICE_OBJECT physicalDevice, std::string path);

// NTSTATUS to the Win32 error that GetLastError reports.
DWORD Win32ErrorFromStatus(NTSTATUS status);

}  // namespace ovx::kernel
