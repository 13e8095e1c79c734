/*
 * Runs a background thread that presses OK on the titled removal box every 100 ms for up to 10 s,
 * stopping at the first look that finds no box. The thread owns a heap copy of the title.
 */
#include <ovxusb/removal_box.h>

#include <ovx/platform/clock.h>
#include <win/kernel.h>
#include <win/user.h>

#include <memory>
#include <new>

namespace ovxusb {
namespace {

constexpr std::uint64_t kDismissForMs = 10000;
constexpr DWORD kLookEveryMs = 100;

DWORD DismissRemovalBoxes(LPVOID parameter) {
    // Takes ownership of the title copy handed over by StartRemovalBoxDismisser and frees it on
    // every way out of the thread.
    const std::unique_ptr<std::string> title(static_cast<std::string*>(parameter));
    const std::uint64_t start = ovx::platform::NowMs();
    while (ovx::platform::NowMs() - start < kDismissForMs) {
        Sleep(kLookEveryMs);
        HWND box = FindWindowA(kRemovalBoxClass, title->c_str());
        if (!box) break;
        PostMessageA(box, WM_COMMAND, IDOK, 0);
    }
    return 0;
}

}  // namespace

HANDLE StartRemovalBoxDismisser(const std::string& title) {
    auto* owned = new (std::nothrow) std::string(title);
    if (!owned) return nullptr;
    HANDLE thread = CreateThread(nullptr, 0, DismissRemovalBoxes, owned, 0, nullptr);
    // A thread that never started never took the copy, so it is freed here.
    if (!thread) delete owned;
    return thread;
}

}  // namespace ovxusb
