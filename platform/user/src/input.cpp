// Keyboard state, the cursor and beeps: the automation interface presses
// keys by setting their state here while it delivers the key messages.

#include "window_system.h"

#include <atomic>

namespace ovx::user {
namespace {
std::atomic<std::uint8_t> g_keys[256];
}
void SetKeyDown(int vk, bool down) {
    if (vk >= 0 && vk < 256) g_keys[vk] = down ? 0x80 : 0;
}
}  // namespace ovx::user

using namespace ovx::user;

SHORT GetKeyState(int key) {
    if (key < 0 || key >= 256) return 0;
    return g_keys[key] & 0x80 ? static_cast<SHORT>(0x8000) : 0;
}

SHORT GetAsyncKeyState(int key) { return GetKeyState(key); }

BOOL MessageBeep(UINT) { return TRUE; }

HCURSOR SetCursor(HCURSOR cursor) {
    static std::atomic<HCURSOR> current{nullptr};
    return current.exchange(cursor);
}

int ShowCursor(BOOL show) {
    static std::atomic<int> count{0};
    return show ? ++count : --count;
}
