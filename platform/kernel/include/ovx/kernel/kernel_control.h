#pragma once
// The control channel of the kernel host of this process's machine root
// (started on demand): plugs device models into the simulated USB bus,
// unplugs them, calls their own commands, records the bus as a usbmon pcap
// file, and reads how many device-change broadcasts the host has sent.
//
// A model is named "test" (the minimal test device,
// ovx/kernel/test_usb_device.h) or by a module beside the host program
// ("ovxsim" loads ovxsim.so, which exports OvxCreateUsbDeviceModel; see
// ovx/kernel/usb_device_model.h), with a configuration text of its own.

#include <ovx/platform/kernel_object.h>
#include <win/types.h>

#include <memory>
#include <string_view>
#include <string>
#include <vector>

namespace ovx::kernel {

class KernelControl {
public:
    // Null when the kernel host cannot be reached or started.
    static std::unique_ptr<KernelControl> Connect();
    ~KernelControl();

    // The port the device took (1-based), -1 on failure. `status` gets the
    // NTSTATUS of the driver's add-device and start.
    int Plug(const std::string& model, const std::string& configuration, LONG* status = nullptr);
    bool Unplug(int port);
    // The model's answer to one of its own commands.
    std::string Call(int port, const std::string& command);
    std::vector<int> Ports();
    // The simulated legacy board's answer to one of its commands (empty
    // when the host has no board; see ovx/sim/board.h).
    std::string CallBoard(const std::string& command);
    bool StartCapture(const std::string& hostPath);
    void StopCapture();
    unsigned DeviceChangeCount();
    // Device handles open in all processes of the root.
    unsigned OpenHandles();
    // Kernel pool failures for tests: after `skip` further successful
    // allocations the next `count` fail (count 0: none).
    void FailPoolAllocations(unsigned skip, unsigned count);

private:
    explicit KernelControl(int fd) : fd_(fd) {}
    int fd_;
};

// What CreateFileA("\\.\NAME") does (without the handle): opens a device
// of the kernel host; null with SetLastError on failure.
std::shared_ptr<ovx::platform::DeviceFile> OpenDeviceFile(std::string_view name, DWORD access);

}  // namespace ovx::kernel
