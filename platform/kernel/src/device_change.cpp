// The broadcast goes through the window system, which reaches the top-level
// windows of every process under the machine root; a root without windows
// (the driver's own tests) simply has no one to tell.

#include "device_change.h"

#include <win/user.h>

#include <atomic>

namespace ovx::kernel {

namespace {

std::atomic<std::uint32_t> g_changes{0};

}  // namespace

void BroadcastDeviceChange() {
    g_changes++;
    DWORD recipients = BSM_APPLICATIONS;
    BroadcastSystemMessageA(BSF_POSTMESSAGE | BSF_IGNORECURRENTTASK, &recipients, WM_DEVICECHANGE,
                            DBT_DEVNODES_CHANGED, 0);
}

std::uint32_t DeviceChangeCount() { return g_changes.load(); }

}  // namespace ovx::kernel
