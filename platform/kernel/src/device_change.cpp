// The window system is found at run time, beside the host program: the
// kernel host then needs nothing of it to build or to run without it, and a
// root without windows (the driver's own tests) simply has no one to tell.

#include "device_change.h"

#include <atomic>
#include <dlfcn.h>
#include <mutex>
#include <string>
#include <unistd.h>

namespace ovx::kernel {

namespace {

std::atomic<std::uint32_t> g_changes{0};

// BroadcastSystemMessageA(flags, recipients, message, wParam, lParam).
using BroadcastRoutine = long (*)(std::uint32_t, std::uint32_t*, unsigned, std::uintptr_t, std::intptr_t);

constexpr std::uint32_t kBsfIgnoreCurrentTask = 0x00000002;
constexpr std::uint32_t kBsfPostMessage = 0x00000010;
constexpr std::uint32_t kBsmApplications = 0x00000008;
constexpr unsigned kWmDeviceChange = 0x0219;
constexpr std::uintptr_t kDbtDevNodesChanged = 0x0007;

BroadcastRoutine FindBroadcast() {
    static BroadcastRoutine routine = [] {
        char path[4096];
        ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
        if (n <= 0) return BroadcastRoutine{};
        path[n] = 0;
        std::string folder(path);
        folder = folder.substr(0, folder.find_last_of('/') + 1);
        void* user = dlopen((folder + "libovx_user.so").c_str(), RTLD_NOW | RTLD_GLOBAL);
        if (!user) return BroadcastRoutine{};
        // The C++ name of BroadcastSystemMessageA(DWORD, LPDWORD, UINT, WPARAM, LPARAM).
        return reinterpret_cast<BroadcastRoutine>(dlsym(user, "_Z23BroadcastSystemMessageAjPjjml"));
    }();
    return routine;
}

}  // namespace

void BroadcastDeviceChange() {
    g_changes++;
    if (BroadcastRoutine broadcast = FindBroadcast()) {
        std::uint32_t recipients = kBsmApplications;
        broadcast(kBsfPostMessage | kBsfIgnoreCurrentTask, &recipients, kWmDeviceChange, kDbtDevNodesChanged, 0);
    }
}

std::uint32_t DeviceChangeCount() { return g_changes.load(); }

}  // namespace ovx::kernel
