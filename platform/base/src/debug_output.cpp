// OutputDebugStringA: a per-process capture that tests read back, and
// standard error when OVX_DEBUG_OUTPUT is set (as a debugger would show it).

#include <ovx/platform/debug_output.h>
#include <win/kernel.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace ovx::platform {
namespace {
struct Capture {
    std::mutex lock;
    std::vector<std::string> lines;
};
Capture& TheCapture() {
    static Capture* c = new Capture;
    return *c;
}
// Bounded, so a long run that traces a lot does not grow without end.
constexpr std::size_t kMaxCaptured = 100000;
}  // namespace

std::vector<std::string> CapturedDebugOutput() {
    Capture& c = TheCapture();
    std::lock_guard guard(c.lock);
    return c.lines;
}

void ClearDebugOutput() {
    Capture& c = TheCapture();
    std::lock_guard guard(c.lock);
    c.lines.clear();
}

}  // namespace ovx::platform

void OutputDebugStringA(LPCSTR text) {
    if (!text) return;
    auto& c = ovx::platform::TheCapture();
    {
        std::lock_guard guard(c.lock);
        if (c.lines.size() >= ovx::platform::kMaxCaptured) c.lines.erase(c.lines.begin());
        c.lines.emplace_back(text);
    }
    static const bool toStderr = std::getenv("OVX_DEBUG_OUTPUT") != nullptr;
    if (toStderr) std::fprintf(stderr, "%s", text);
}
