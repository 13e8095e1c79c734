// The module that the kernel host loads by name ("ovxsim"): a remote built
// from the configuration text of the plug command.
#include <ovx/sim/remote.h>

extern "C" __attribute__((visibility("default"))) ovx::kernel::UsbDeviceModel* OvxCreateUsbDeviceModel(
    const char* configuration) {
    return ovx::sim::CreateRemote(std::string(configuration ? configuration : "")).release();
}
