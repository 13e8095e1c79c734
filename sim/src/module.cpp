// The module that the kernel host loads by name ("ovxsim"): a remote, or a
// wireless base station ("station=..."), built from the configuration text
// of the plug command.
#include <ovx/sim/base_station.h>
#include <ovx/sim/remote.h>

extern "C" __attribute__((visibility("default"))) ovx::kernel::UsbDeviceModel* OvxCreateUsbDeviceModel(
    const char* configuration) {
    const std::string text(configuration ? configuration : "");
    if (ovx::sim::IsBaseStationConfig(text)) return ovx::sim::CreateBaseStation(text).release();
    return ovx::sim::CreateRemote(text).release();
}
