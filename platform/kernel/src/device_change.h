#pragma once
// The device-change broadcast of the kernel host: after every arrival and
// removal of a device, WM_DEVICECHANGE with DBT_DEVNODES_CHANGED goes to the
// top-level windows of every process under the machine root through the
// window system, and a counter that the control channel reads records it.

#include <cstdint>

namespace ovx::kernel {

void BroadcastDeviceChange();
std::uint32_t DeviceChangeCount();

}  // namespace ovx::kernel
