/*
 * Routes the window system's clock, machine root, thread and process ids, last error and path
 * conversion through one small set of functions. With OVX_USER_WITH_BASE defined, each one
 * forwards to the platform base or the kernel calls. Without it, the host's steady clock,
 * environment and syscalls supply the values, the clock never runs manually, and paths pass
 * through unchanged in both directions.
 */
#include "host.h"

#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

#ifdef OVX_USER_WITH_BASE
#include <ovx/platform/clock.h>
#include <ovx/platform/machine_root.h>
#include <win/kernel.h>
#endif

namespace ovx::user::host {

#ifdef OVX_USER_WITH_BASE

std::uint64_t NowMs() { return ovx::platform::NowMs(); }
double RealMsFor(std::uint64_t simulatedMs) { return ovx::platform::RealMsFor(simulatedMs); }
bool ManualClock() { return ovx::platform::ManualClockActive(); }
const std::string& Root() { return ovx::platform::MachineRoot(); }
DWORD ThreadId() { return GetCurrentThreadId(); }
DWORD ProcessId() { return GetCurrentProcessId(); }
void SetError(DWORD code) { SetLastError(code); }
std::string HostPathOf(const std::string& windowsPath) { return ovx::platform::HostPath(windowsPath); }
std::string WindowsPathOf(const std::string& hostPath) { return ovx::platform::WindowsPath(hostPath); }

#else

// Stand-ins while the base is not part of the build: the host's monotonic
// clock at scale 1, OVX_ROOT as the root, host paths unchanged.
std::uint64_t NowMs() {
    using namespace std::chrono;
    // The start point is captured on the first call, so the first call returns 0 and later ones
    // count from it.
    static const auto start = steady_clock::now();
    return static_cast<std::uint64_t>(duration_cast<milliseconds>(steady_clock::now() - start).count());
}
double RealMsFor(std::uint64_t simulatedMs) { return static_cast<double>(simulatedMs); }
bool ManualClock() { return false; }
const std::string& Root() {
    static const std::string root = [] {
        const char* env = std::getenv("OVX_ROOT");
        // OVX_ROOT wins when set and non-empty; otherwise $HOME/.ovx, or /tmp/.ovx when HOME is
        // unset. The mkdir result is not checked, so an existing directory is accepted.
        std::string r = env && *env ? env : std::string(std::getenv("HOME") ? std::getenv("HOME") : "/tmp") + "/.ovx";
        ::mkdir(r.c_str(), 0700);
        return r;
    }();
    return root;
}
// The kernel thread id from gettid, narrowed to DWORD.
DWORD ThreadId() { return static_cast<DWORD>(::syscall(SYS_gettid)); }
DWORD ProcessId() { return static_cast<DWORD>(::getpid()); }
// thread_local, so each thread keeps its own last error, starting at 0.
thread_local DWORD g_lastError = 0;
void SetError(DWORD code) { g_lastError = code; }
std::string HostPathOf(const std::string& windowsPath) { return windowsPath; }
std::string WindowsPathOf(const std::string& hostPath) { return hostPath; }

#endif

}  // namespace ovx::user::host
