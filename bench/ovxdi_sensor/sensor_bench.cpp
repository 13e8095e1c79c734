// One acquisition of a 1500 x 2000 frame through DI_acquire against the
// simulated remote, with the prescribed waits taken out (RAMPUP 0, the
// platform clock run 1000 times faster, the exposure at once), beside
// the bare exposure and transfer of the same frame through the driver.
// The difference is the library's own cost per image: identification,
// parameters, trigger, status polls, the frame's check and its transposing
// copy.
#include <ovxdi/ovxdi.h>

#include <ovx/kernel/kernel_control.h>
#include <ovx/kernel/user_address.h>
#include <ovx/platform/clock.h>
#include <ovx/platform/machine_root.h>
#include <settings/settings_accessor.h>
#include <usbovx/usbovx_ioctl.h>
#include <win/kernel.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

// A machine root of its own, removed at exit (which also ends its kernel
// host). Set before anything asks for the root: the library is loaded
// only later.
const bool g_root = [] {
    static std::string root = (std::filesystem::temp_directory_path() / "ovx-bench-sensor-XXXXXX").string();
    if (!mkdtemp(root.data())) return false;
    setenv("OVX_ROOT", root.c_str(), 1);
    std::atexit([] { std::filesystem::remove_all(root); });
    return true;
}();

struct Library {
    decltype(&DI_initialize) initialize = nullptr;
    decltype(&DI_uninitialize) uninitialize = nullptr;
    decltype(&DI_acquire) acquire = nullptr;
};

const Library& Di() {
    static Library di = [] {
        Library l;
        HMODULE module = LoadLibraryA(OVXDI_PATH);
        if (!module) return l;
        l.initialize = reinterpret_cast<decltype(&DI_initialize)>(GetProcAddress(module, "DI_initialize"));
        l.uninitialize = reinterpret_cast<decltype(&DI_uninitialize)>(GetProcAddress(module, "DI_uninitialize"));
        l.acquire = reinterpret_cast<decltype(&DI_acquire)>(GetProcAddress(module, "DI_acquire"));
        return l;
    }();
    return di;
}

constexpr int kWidth = 1500, kHeight = 2000;

// A freshly plugged remote with sensor firmware running, in a root whose
// clock runs 1000 times faster.
std::unique_ptr<ovx::kernel::KernelControl>& Control() {
    static std::unique_ptr<ovx::kernel::KernelControl> control = [] {
        ovx::platform::SetTimeScale(1000);
        SettingsAccessor().WriteInt("OVX", "RAMPUP", 0);
        std::string system = ovx::platform::KnownFolderPath(ovx::platform::KnownFolder::System);
        CopyFileA(USBOVX2_FILE, (system + "\\usbovx2.sys").c_str(), FALSE);
        return ovx::kernel::KernelControl::Connect();
    }();
    return control;
}

bool PlugFresh() {
    auto& control = Control();
    if (!control) {
        std::fprintf(stderr, "no kernel host\n");
        return false;
    }
    for (int port : control->Ports()) control->Unplug(port);
    LONG status = 0;
    int port = control->Plug("ovxsim", "sensor=vlsta width=1500 height=2000 fwstate=1 revision=0x34 noise=0 "
                                       "expose-after=0", &status);
    if (port <= 0) std::fprintf(stderr, "plug failed: %ld\n", static_cast<long>(status));
    return port > 0;
}

AcquisitionParams Params() {
    AcquisitionParams params{};
    params.width = kWidth;
    params.height = kHeight;
    params.exposureTimeout = 60;
    params.triggerThreshold = 15;
    params.constant = 5;
    params.triggerCount = 40;
    params.integrationTime = 7;
    params.bufferLength = 2u * kWidth * kHeight;
    params.resetDuration = 410;
    return params;
}

void BM_AcquireThroughTheLibrary(benchmark::State& state) {
    if (!PlugFresh()) {
        state.SkipWithError("no remote");
        return;
    }
    const Library& di = Di();
    if (!g_root || !di.initialize || !di.initialize("\\\\.\\USBOVX.SYS")) {
        state.SkipWithError("DI_initialize failed");
        return;
    }
    std::vector<std::uint16_t> image(static_cast<std::size_t>(kWidth) * kHeight);
    AcquisitionParams params = Params();
    if (!di.acquire(image.data(), &params)) {
        std::fprintf(stderr, "code %d\n", static_cast<int>(image[0] | image[1] << 16));
        state.SkipWithError("DI_acquire failed");
        di.uninitialize();
        return;
    }
    for (auto _ : state) {
        params = Params();
        if (!di.acquire(image.data(), &params)) state.SkipWithError("DI_acquire failed");
        benchmark::DoNotOptimize(image.data());
    }
    di.uninitialize();
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 2 * kWidth * kHeight);
}
BENCHMARK(BM_AcquireThroughTheLibrary)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same exposure and frame without the library: arm, expose, read the
// frame the remote pushes.
void BM_BareExposureAndTransfer(benchmark::State& state) {
    if (!PlugFresh()) {
        state.SkipWithError("no remote");
        return;
    }
    std::shared_ptr<ovx::platform::DeviceFile> file;
    for (int n = 0; n < 15 && !file; ++n)
        file = ovx::kernel::OpenDeviceFile("USBSCAN" + std::to_string(n), GENERIC_READ | GENERIC_WRITE);
    if (!file) {
        state.SkipWithError("no device");
        return;
    }
    // The read waits for the frame however long the remote takes to make it.
    WORD seconds = 60000;
    DWORD none = 0;
    file->Control(IOCTL_USBOVX_SET_TIMEOUT, &seconds, sizeof seconds, nullptr, 0, &none);
    std::vector<std::uint8_t> frame(2u * kWidth * kHeight);
    std::vector<std::uint8_t> reply(16);
    for (auto _ : state) {
        UsbSetupBlock block{0xC0, 0x4A, 0, 128, 16, ovx::kernel::UserDataAddress(reply.data())};
        DWORD returned = 0;
        if (!file->Control(IOCTL_USBOVX_SEND_USB_REQUEST, &block, sizeof block, nullptr, 16, &returned))
            state.SkipWithError("trigger failed");
        DWORD read = 0;
        if (!file->Read(frame.data(), static_cast<DWORD>(frame.size()), &read) || read != frame.size()) {
            std::fprintf(stderr, "read %lu\n", static_cast<unsigned long>(read));
            state.SkipWithError("frame read failed");
        }
        benchmark::DoNotOptimize(frame.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 2 * kWidth * kHeight);
}
BENCHMARK(BM_BareExposureAndTransfer)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
