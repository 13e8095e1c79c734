// One request round trip through each protocol form, as the library sends
// it to a simulated remote through the kernel host and the driver: the
// base form (control transfer, then the bulk read of the reply), form 2's
// status (reopen, setup through bulk OUT, 16-byte read), form 3 (one
// control transfer with a 16-byte data stage) and form 4's status (the
// latched interrupt packet). The identification read is the same in every
// form and shows the cost of a 128-byte reply.
#include "core/library.h"
#include "usb/usb_device.h"

#include <ovx/kernel/kernel_control.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace {

// A fresh root, removed at exit: the kernel host of this run lives there.
const bool g_root = [] {
    if (std::getenv("OVX_ROOT")) return true;
    static std::string root = (std::filesystem::temp_directory_path() / "ovx-bench-usb-XXXXXX").string();
    if (!mkdtemp(root.data())) return false;
    setenv("OVX_ROOT", root.c_str(), 1);
    std::atexit([] { std::filesystem::remove_all(root); });
    return true;
}();

struct Form {
    const char* configuration;
    std::uint8_t revision, protocol;
    std::uint8_t request;
};

// Indexed by the benchmark argument (the form number).
const Form kForms[5] = {
    {},
    {"sensor=emulator fwstate=1 revision=0x30 protocol=0", 0x30, 0, ovxdi::REQ_SET_IMAGE_SIZE},
    {"sensor=emulator fwstate=1 revision=0x28", 0x28, 0, ovxdi::REQ_READ_STATUS},
    {"sensor=emulator fwstate=1 revision=0x27", 0x27, 0, ovxdi::REQ_SET_IMAGE_SIZE},
    {"sensor=emulator fwstate=1 revision=0x31", 0x31, 4, ovxdi::REQ_READ_STATUS},
};

class PluggedRemote {
public:
    explicit PluggedRemote(const Form& form) : control_(ovx::kernel::KernelControl::Connect()) {
        if (!control_) return;
        for (int port : control_->Ports()) control_->Unplug(port);
        port_ = control_->Plug("ovxsim", form.configuration);
        device_ = std::make_unique<ovxdi::UsbDevice>("\\\\.\\USBOVX.SYS");
        if (port_ > 0 && device_->Scan()) device_->ChooseProtocol(form.revision, form.protocol);
    }
    ~PluggedRemote() {
        device_.reset();
        if (control_ && port_ > 0) control_->Unplug(port_);
    }
    bool Ready() const { return device_ && device_->IsOpen(); }
    ovxdi::UsbDevice& Device() { return *device_; }

private:
    std::unique_ptr<ovx::kernel::KernelControl> control_;
    int port_ = -1;
    std::unique_ptr<ovxdi::UsbDevice> device_;
};

void BM_RequestRoundTrip(benchmark::State& state) {
    const Form& form = kForms[state.range(0)];
    PluggedRemote remote(form);
    if (!remote.Ready()) {
        state.SkipWithError("no remote");
        return;
    }
    std::uint8_t reply[16];
    for (auto _ : state) {
        const bool ok = form.request == ovxdi::REQ_SET_IMAGE_SIZE
                            ? remote.Device().Send(form.request, 256, 256, reply, sizeof reply)
                            : remote.Device().Send(form.request, 0, 0, reply, sizeof reply);
        if (!ok) {
            state.SkipWithError("request failed");
            return;
        }
        benchmark::DoNotOptimize(reply);
    }
}
BENCHMARK(BM_RequestRoundTrip)->DenseRange(1, 4)->Unit(benchmark::kMicrosecond);

void BM_IdentificationRead(benchmark::State& state) {
    PluggedRemote remote(kForms[state.range(0)]);
    if (!remote.Ready()) {
        state.SkipWithError("no remote");
        return;
    }
    std::uint8_t id[128];
    for (auto _ : state) {
        if (!remote.Device().Send(ovxdi::REQ_READ_ID, 0, 128, id, sizeof id)) {
            state.SkipWithError("request failed");
            return;
        }
        benchmark::DoNotOptimize(id);
    }
}
BENCHMARK(BM_IdentificationRead)->Arg(1)->Arg(4)->Unit(benchmark::kMicrosecond);

// A trace that shows nothing still reads the settings file (the level is
// read at every call): the base form pays it twice per request.
void BM_SilentTrace(benchmark::State& state) {
    for (auto _ : state) ovxdi::DebugMessage("USB take xray sent request", 1);
}
BENCHMARK(BM_SilentTrace)->Unit(benchmark::kMicrosecond);

}  // namespace
