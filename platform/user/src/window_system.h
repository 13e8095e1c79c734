#pragma once
// The window manager's state: window classes, windows, per-thread message
// queues and timers. One lock guards all of it; window procedures are always
// called without it, on the window's own thread.

#include <win/user.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace ovx::user {

namespace gdi {
struct Bitmap;
}

struct WindowClass {
    std::string name;
    ATOM atom = 0;
    UINT style = 0;
    WNDPROC proc = nullptr;
    int clsExtra = 0;
    int wndExtra = 0;
    HINSTANCE instance = nullptr;
    HICON icon = nullptr;
    HCURSOR cursor = nullptr;
    HBRUSH background = nullptr;
    std::string menuName;
    bool system = false;
};

// Per-control state of the built-in controls and of dialogs.
struct WindowData {
    virtual ~WindowData() = default;
};

struct ScrollInfo {
    int pos = 0, min = 0, max = 100;
    bool shown = false;
};

struct ThreadQueue;

struct Window {
    DWORD handle = 0;
    HWND hwnd() const { return reinterpret_cast<HWND>(static_cast<ULONG_PTR>(handle)); }
    std::shared_ptr<WindowClass> cls;
    WNDPROC proc = nullptr;
    DWORD style = 0;
    DWORD exStyle = 0;
    std::string text;
    DWORD parent = 0;   // child windows: the parent
    DWORD owner = 0;    // top-level windows: the owner
    std::vector<DWORD> children;  // z-order, topmost first
    RECT rect{};        // window rectangle in the parent's client coordinates (screen for top-level)
    UINT_PTR id = 0;
    HINSTANCE instance = nullptr;
    HMENU menu = nullptr;
    LONG_PTR userData = 0;
    std::vector<std::uint8_t> extra;  // cbWndExtra bytes (dialogs: their DWLP_ slots)
    std::map<std::string, HANDLE> props;
    HFONT font = nullptr;
    DWORD threadId = 0;
    std::shared_ptr<ThreadQueue> queue;
    bool destroying = false;
    bool created = false;
    bool needsPaint = false;
    bool needsErase = false;
    RECT update{};
    ScrollInfo scroll[2];
    std::unique_ptr<WindowData> data;  // built-in controls and dialogs
    std::shared_ptr<gdi::Bitmap> surface;  // top-level windows: their memory picture
};

struct SentMessage {
    HWND hwnd = nullptr;
    UINT msg = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    LRESULT result = 0;
    bool done = false;
    bool replied = false;
    std::shared_ptr<ThreadQueue> sender;  // null: nobody waits (send-notify)
    std::vector<std::uint8_t> payload;    // lParam points here when present
};

struct Timer {
    DWORD window = 0;
    UINT_PTR id = 0;
    UINT interval = 0;
    std::uint64_t due = 0;
    TIMERPROC proc = nullptr;
};

struct ThreadQueue {
    DWORD threadId = 0;
    std::deque<MSG> posted;
    std::deque<std::shared_ptr<SentMessage>> sent;
    bool quit = false;
    int quitCode = 0;
    bool alive = true;
    std::condition_variable wake;
    std::vector<Timer> timers;
    std::vector<std::shared_ptr<SentMessage>> receiving;  // sent messages being handled
    DWORD lastTime = 0;
    POINT lastPos{};
    HWND focus = nullptr;
    HWND active = nullptr;
    HWND capture = nullptr;
    int modalDepth = 0;
};

class WindowSystem {
public:
    static WindowSystem& Get();

    std::mutex mu;
    std::unordered_map<DWORD, std::shared_ptr<Window>> windows;
    std::vector<DWORD> topLevel;  // z-order, topmost first
    std::map<std::string, std::shared_ptr<WindowClass>> classes;  // key: lower-case name
    std::unordered_map<DWORD, std::shared_ptr<ThreadQueue>> queues;
    DWORD nextHandle = 0x00010010;
    ATOM nextAtom = 0xC000;
    UINT_PTR nextTimerId = 0x7FFF0000;
    HWND foreground = nullptr;
    POINT cursor{};
    int screenWidth = 1024;
    int screenHeight = 768;

    // Under the lock.
    std::shared_ptr<Window> FindLocked(HWND hwnd) const;
    std::shared_ptr<ThreadQueue> QueueLocked(DWORD threadId);
};

// The calling thread's queue (created on first use).
std::shared_ptr<ThreadQueue> CurrentQueue();
std::shared_ptr<Window> FindWindowObject(HWND hwnd);
inline HWND ToHwnd(DWORD handle) { return reinterpret_cast<HWND>(static_cast<ULONG_PTR>(handle)); }
inline DWORD FromHwnd(HWND hwnd) { return static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(hwnd)); }

// Registration of the built-in classes (buttons, statics, dialogs...).
void RegisterSystemClass(const char* name, WNDPROC proc, UINT style, int wndExtra = 0);
void EnsureSystemClasses();

// Runs one message loop step for modal loops: waits for and dispatches one
// message (passing it through the dialog manager when dialog is set).
// Returns false when WM_QUIT was taken (it is posted again for the outer loop).
bool PumpOne(HWND dialog);

// The window's data as T (null when the window has none of that kind).
template <typename T>
T* DataOf(HWND hwnd) {
    auto w = FindWindowObject(hwnd);
    return w ? dynamic_cast<T*>(w->data.get()) : nullptr;
}
void SetData(HWND hwnd, std::unique_ptr<WindowData> data);

// Client origin of a window in screen coordinates and in its top-level
// window's coordinates.
POINT ClientOriginOnScreen(HWND hwnd);
RECT ClientRectOf(const Window& w);
HWND TopLevelOf(HWND hwnd);
std::vector<HWND> ChildrenOf(HWND hwnd);  // z-order, topmost first

// Notifications to the parent.
LRESULT NotifyParentCommand(HWND control, WORD code);

// Broadcast receiver: started when a window is created in this process.
void StartBroadcastReceiver();
// The turn that registrations of message names take at the names file
// (ovx::platform::HostFileTurn), in the root's objects folder.
inline constexpr char kMessageNamesTurn[] = "messages.lock";

// Message-box and common dialog hooks of the automation interface.
void RunModalIdleHooks(HWND dialog);

}  // namespace ovx::user
