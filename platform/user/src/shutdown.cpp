// Ending the Windows session. A simulated machine never logs off, shuts
// down or restarts: the request is recorded for whoever drives the machine
// to look at, and the caller is told it was accepted.

#include <ovx/platform/ui_automation.h>
#include <win/user.h>

#include <mutex>
#include <vector>

namespace {

struct ShutdownRequests {
    std::mutex lock;
    std::vector<UINT> flags;
};
ShutdownRequests& Requests() {
    static ShutdownRequests* requests = new ShutdownRequests;
    return *requests;
}

}  // namespace

BOOL ExitWindowsEx(UINT flags, DWORD) {
    ShutdownRequests& r = Requests();
    std::lock_guard guard(r.lock);
    r.flags.push_back(flags);
    return TRUE;
}

namespace ovx::ui {

std::vector<UINT> ExitWindowsRequests() {
    ShutdownRequests& r = Requests();
    std::lock_guard guard(r.lock);
    return r.flags;
}

void ClearExitWindowsRequests() {
    ShutdownRequests& r = Requests();
    std::lock_guard guard(r.lock);
    r.flags.clear();
}

}  // namespace ovx::ui
