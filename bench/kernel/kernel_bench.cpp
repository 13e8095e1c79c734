// The kernel host seen from another process, as the driver-interface
// library sees it: one vendor IN control request with a 16-byte data stage
// (target: median under 100 us), and a 6 MB bulk read into the caller's
// buffer (target: at least 400 MB/s). Runs in a machine root of its own.

#include <ovx/kernel/io_manager.h>
#include <ovx/kernel/kernel_control.h>
#include <ovx/kernel/test_usb_device.h>
#include <ovx/kernel/usb_bus.h>
#include <ovx/kernel/user_address.h>
#include <usbovx/usbovx_ioctl.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// A fresh root, removed at exit (which also ends its kernel host).
const bool g_root = [] {
    if (std::getenv("OVX_ROOT")) return true;
    static std::string root = (std::filesystem::temp_directory_path() / "ovx-bench-kernel-XXXXXX").string();
    if (!mkdtemp(root.data())) return false;
    setenv("OVX_ROOT", root.c_str(), 1);
    std::atexit([] { std::filesystem::remove_all(root); });
    return true;
}();

struct Device {
    std::unique_ptr<ovx::kernel::KernelControl> control;
    std::shared_ptr<ovx::platform::DeviceFile> file;
    int port = -1;

    explicit Device(const std::string& configuration) {
        control = ovx::kernel::KernelControl::Connect();
        if (!control) return;
        for (int p : control->Ports()) control->Unplug(p);
        port = control->Plug("test", configuration);
        file = ovx::kernel::OpenDeviceFile("USBSCAN0", 0);
    }
    ~Device() {
        if (file) file->OnHandleClosed();
        if (control && port > 0) control->Unplug(port);
    }
};

void ControlRequestRoundTrip(benchmark::State& state) {
    Device device("");
    if (!device.file) {
        state.SkipWithError("no kernel host");
        return;
    }
    unsigned char reply[16];
    UsbSetupBlock block{0xC0, 0x21, 0, 0, 16, ovx::kernel::UserDataAddress(reply)};
    DWORD returned = 0;
    for (auto _ : state) {
        if (!device.file->Control(IOCTL_USBOVX_SEND_USB_REQUEST, &block, sizeof block, nullptr, 16, &returned)) {
            state.SkipWithError("control request failed");
            break;
        }
        benchmark::DoNotOptimize(reply);
    }
}
BENCHMARK(ControlRequestRoundTrip)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

// A device-control code that the driver answers at once, without the bus:
// the cost of the process boundary alone.
void UnknownCodeRoundTrip(benchmark::State& state) {
    Device device("");
    if (!device.file) {
        state.SkipWithError("no kernel host");
        return;
    }
    DWORD returned = 0;
    for (auto _ : state) device.file->Control(0x80002100u, nullptr, 0, nullptr, 0, &returned);
}
BENCHMARK(UnknownCodeRoundTrip)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

void BulkRead6MB(benchmark::State& state) {
    Device device("source=1");
    if (!device.file) {
        state.SkipWithError("no kernel host");
        return;
    }
    constexpr DWORD kSize = 6 * 1024 * 1024;
    std::vector<unsigned char> buffer(kSize);
    DWORD read = 0;
    for (auto _ : state) {
        if (!device.file->Read(buffer.data(), kSize, &read) || read != kSize) {
            state.SkipWithError("bulk read failed");
            break;
        }
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kSize);
}
BENCHMARK(BulkRead6MB)->UseRealTime()->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The same request with the I/O manager and bus in this process: what the
// driver and bus cost without the process boundary.
void ControlRequestInProcess(benchmark::State& state) {
    using namespace ovx::kernel;
    static PDRIVER_OBJECT driver = IoManager::Instance().LoadDriverModule(USBOVX_MODULE_PATH, nullptr);
    if (!driver) {
        state.SkipWithError("driver did not load");
        return;
    }
    UsbBus bus(driver);
    bus.Plug(CreateTestUsbDevice(""));
    std::shared_ptr<OpenFile> file;
    if (IoManager::Instance().Open("USBSCAN0", 0, &file) != STATUS_SUCCESS) {
        state.SkipWithError("open failed");
        return;
    }
    UsbSetupBlock block{0xC0, 0x21, 0, 0, 16, 0x10000};
    std::vector<UserRegion> regions(1);
    regions[0].address = 0x10000;
    regions[0].bytes.resize(16);
    for (auto _ : state) {
        IoResult r = IoManager::Instance().Control(*file, IOCTL_USBOVX_SEND_USB_REQUEST, &block, sizeof block, nullptr,
                                                   16, &regions);
        benchmark::DoNotOptimize(r);
    }
    IoManager::Instance().Close(*file);
}
BENCHMARK(ControlRequestInProcess)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
