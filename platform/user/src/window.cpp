// Window classes and windows: creation and destruction with their messages,
// the window tree, rectangles, visibility, enabling, focus and activation,
// texts and per-window data.

#include "window_system.h"

#include "gdi_internal.h"

#include <win/kernel.h>

#include <algorithm>
#include <cstring>
#include <strings.h>

namespace ovx::user {

namespace {

// Lowercases byte by byte in the C locale. Class and property names compare case-insensitively
// through this.
std::string Lower(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Produces the key used in ws.classes. String names are lowercased; atoms are mapped back to the
// key of the class that holds them. It reads the class map, so callers hold ws.mu.
std::string ClassKey(LPCSTR name) {
    if (IS_INTRESOURCE(name)) {
        // Atoms: the dialog class "#32770" has its well-known atom.
        auto atom = static_cast<ATOM>(reinterpret_cast<ULONG_PTR>(name));
        if (atom == 0x8002) return "#32770";
        auto& ws = WindowSystem::Get();
        // Linear search of the registered classes for one that holds this atom.
        for (auto& [key, cls] : ws.classes)
            if (cls->atom == atom) return key;
        // Example: an unregistered atom 49200 gives "#49200", which finds no class.
        return "#" + std::to_string(atom);
    }
    return Lower(name);
}

// Frame thickness and caption height of a window style.
struct Frame {
    int left = 0, top = 0, right = 0, bottom = 0;
};
// Example: a thick-framed window with a caption and a menu gets 4 on the left, right and bottom,
// and 4+20+20 = 44 at the top. These widths match the GetSystemMetrics values below.
Frame FrameOf(DWORD style, DWORD exStyle, bool menu) {
    int border = 0;
    if (style & WS_THICKFRAME)
        border = 4;
    else if ((style & WS_DLGFRAME) || (exStyle & WS_EX_DLGMODALFRAME))
        border = 3;
    else if (style & WS_BORDER)
        border = 1;
    if (exStyle & WS_EX_CLIENTEDGE) border += 2;
    if (exStyle & WS_EX_STATICEDGE) border += 1;
    Frame f{border, border, border, border};
    // WS_CAPTION is WS_BORDER|WS_DLGFRAME, so both bits must be set; a dialog frame alone gets no
    // caption height.
    if ((style & WS_CAPTION) == WS_CAPTION) f.top += (exStyle & WS_EX_TOOLWINDOW) ? 16 : 20;
    // A menu only counts for windows that are not children, since a child's menu slot holds its
    // control id.
    if (menu && !(style & WS_CHILD)) f.top += 20;
    return f;
}

// A window is visible only if it and every ancestor up to a top-level window have WS_VISIBLE. A
// parent missing from the map ends the walk as not visible. Callers hold ws.mu.
bool VisibleChain(WindowSystem& ws, const Window* w) {
    while (w) {
        if (!(w->style & WS_VISIBLE)) return false;
        if (!w->parent) return true;
        auto it = ws.windows.find(w->parent);
        w = it == ws.windows.end() ? nullptr : it->second.get();
    }
    return false;
}

LRESULT Send(HWND hwnd, UINT msg, WPARAM w = 0, LPARAM l = 0) { return SendMessageA(hwnd, msg, w, l); }

}  // namespace

WindowSystem& WindowSystem::Get() {
    static auto* ws = new WindowSystem;  // lives until exit: threads may still pump
    return *ws;
}

// Callers must hold ws.mu. The shared_ptr keeps the window alive for the caller even after
// DestroyWindow removes it from the map.
std::shared_ptr<Window> WindowSystem::FindLocked(HWND hwnd) const {
    auto it = windows.find(FromHwnd(hwnd));
    return it == windows.end() ? nullptr : it->second;
}

// Locked lookup. Most callers then read the returned window's fields without holding the lock.
std::shared_ptr<Window> FindWindowObject(HWND hwnd) {
    auto& ws = WindowSystem::Get();
    std::lock_guard lock(ws.mu);
    return ws.FindLocked(hwnd);
}

// Replaces the window's control data. If the window is not found, the new data is destroyed along
// with the unique_ptr.
void SetData(HWND hwnd, std::unique_ptr<WindowData> data) {
    auto w = FindWindowObject(hwnd);
    if (w) w->data = std::move(data);
}

// The window size minus the frame, clamped at zero, with the origin always at 0,0. Example: a
// 640x480 thick-framed window with caption and menu gives 632x436.
RECT ClientRectOf(const Window& w) {
    Frame f = FrameOf(w.style, w.exStyle, w.menu != nullptr);
    RECT r{0, 0, (w.rect.right - w.rect.left) - f.left - f.right, (w.rect.bottom - w.rect.top) - f.top - f.bottom};
    if (r.right < 0) r.right = 0;
    if (r.bottom < 0) r.bottom = 0;
    return r;
}

// Child rects are stored relative to the parent's client area and top-level rects in screen
// coordinates, so this walks up the parents adding each rect origin and frame. Example: a
// top-level window at 32,32 with a thick frame and caption puts its client at 36,56; a frameless
// child at 10,10 inside it puts its client at 46,66.
POINT ClientOriginOnScreen(HWND hwnd) {
    auto& ws = WindowSystem::Get();
    std::lock_guard lock(ws.mu);
    POINT p{0, 0};
    auto w = ws.FindLocked(hwnd);
    while (w) {
        Frame f = FrameOf(w->style, w->exStyle, w->menu != nullptr);
        p.x += w->rect.left + f.left;
        p.y += w->rect.top + f.top;
        w = w->parent ? ws.FindLocked(ToHwnd(w->parent)) : nullptr;
    }
    return p;
}

// Follows parents only, not owners. An unknown handle gives null.
HWND TopLevelOf(HWND hwnd) {
    auto& ws = WindowSystem::Get();
    std::lock_guard lock(ws.mu);
    auto w = ws.FindLocked(hwnd);
    while (w && w->parent) w = ws.FindLocked(ToHwnd(w->parent));
    return w ? w->hwnd() : nullptr;
}

// Returns a copy taken under the lock, so callers may send messages or destroy windows while
// iterating. Null gives the top-level windows, front of the z order first; message-only windows
// are not in that list.
std::vector<HWND> ChildrenOf(HWND hwnd) {
    auto& ws = WindowSystem::Get();
    std::lock_guard lock(ws.mu);
    std::vector<HWND> out;
    if (!hwnd) {
        for (auto h : ws.topLevel) out.push_back(ToHwnd(h));
        return out;
    }
    auto w = ws.FindLocked(hwnd);
    if (w)
        for (auto h : w->children) out.push_back(ToHwnd(h));
    return out;
}

// Registers a class at most once per lowercased name. System classes get CS_GLOBALCLASS, and their
// system flag lets an application class of the same name replace them, while UnregisterClassA
// refuses them.
void RegisterSystemClass(const char* name, WNDPROC proc, UINT style, int wndExtra) {
    auto& ws = WindowSystem::Get();
    std::lock_guard lock(ws.mu);
    auto key = Lower(name);
    if (ws.classes.count(key)) return;
    auto cls = std::make_shared<WindowClass>();
    cls->name = name;
    // The dialog class receives the same fixed atom that ClassKey maps back to it, so the atom and
    // the name find the same entry.
    cls->atom = key == "#32770" ? 0x8002 : ws.nextAtom++;
    cls->proc = proc;
    cls->style = style | CS_GLOBALCLASS;
    cls->wndExtra = wndExtra;
    cls->system = true;
    ws.classes[key] = cls;
}

}  // namespace ovx::user

using namespace ovx::user;

// ---- Classes ----------------------------------------------------------------------

ATOM RegisterClassExA(const WNDCLASSEXA* wc) {
    // System classes are registered first, so an application class with the same name overwrites
    // the built-in entry instead of being overwritten later.
    EnsureSystemClasses();
    if (!wc || !wc->lpszClassName || !wc->lpfnWndProc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    auto& ws = WindowSystem::Get();
    std::lock_guard lock(ws.mu);
    auto key = ClassKey(wc->lpszClassName);
    auto it = ws.classes.find(key);
    // Only a second application class with the same name is refused; a system class of that name
    // is replaced.
    if (it != ws.classes.end() && !it->second->system) {
        SetLastError(1410);  // ERROR_CLASS_ALREADY_EXISTS
        return 0;
    }
    auto cls = std::make_shared<WindowClass>();
    // A class registered by atom keeps its key, such as "#49200", as its name.
    cls->name = IS_INTRESOURCE(wc->lpszClassName) ? key : wc->lpszClassName;
    cls->atom = ws.nextAtom++;
    cls->style = wc->style;
    cls->proc = wc->lpfnWndProc;
    cls->clsExtra = wc->cbClsExtra;
    cls->wndExtra = wc->cbWndExtra;
    cls->instance = wc->hInstance;
    cls->icon = wc->hIcon;
    cls->cursor = wc->hCursor;
    cls->background = wc->hbrBackground;
    // Only string menu names are kept; an integer menu id is dropped.
    if (wc->lpszMenuName && !IS_INTRESOURCE(wc->lpszMenuName)) cls->menuName = wc->lpszMenuName;
    ws.classes[key] = cls;
    return cls->atom;
}

// Forwards with no small icon and the size field set.
ATOM RegisterClassA(const WNDCLASSA* wc) {
    if (!wc) return 0;
    WNDCLASSEXA ex{sizeof(WNDCLASSEXA), wc->style, wc->lpfnWndProc, wc->cbClsExtra, wc->cbWndExtra,
                   wc->hInstance, wc->hIcon, wc->hCursor, wc->hbrBackground, wc->lpszMenuName,
                   wc->lpszClassName, nullptr};
    return RegisterClassExA(&ex);
}

// The instance argument is ignored. System classes, and any class that still has a window in the
// map (including one being destroyed), cannot be removed.
BOOL UnregisterClassA(LPCSTR className, HINSTANCE) {
    if (!className) return FALSE;
    auto& ws = WindowSystem::Get();
    std::lock_guard lock(ws.mu);
    auto key = ClassKey(className);
    auto it = ws.classes.find(key);
    if (it == ws.classes.end() || it->second->system) {
        SetLastError(1411);  // ERROR_CLASS_DOES_NOT_EXIST
        return FALSE;
    }
    for (auto& [h, w] : ws.windows)
        if (w->cls == it->second) {
            SetLastError(1412);  // ERROR_CLASS_HAS_WINDOWS
            return FALSE;
        }
    ws.classes.erase(it);
    return TRUE;
}

// The instance argument is ignored. The menu name and small icon always come back null, and the
// class name returned is the caller's own pointer.
BOOL GetClassInfoExA(HINSTANCE, LPCSTR className, WNDCLASSEXA* wc) {
    EnsureSystemClasses();
    if (!className || !wc) return FALSE;
    auto& ws = WindowSystem::Get();
    std::lock_guard lock(ws.mu);
    auto it = ws.classes.find(ClassKey(className));
    if (it == ws.classes.end()) {
        SetLastError(1411);
        return FALSE;
    }
    auto& c = *it->second;
    wc->style = c.style;
    wc->lpfnWndProc = c.proc;
    wc->cbClsExtra = c.clsExtra;
    wc->cbWndExtra = c.wndExtra;
    wc->hInstance = c.instance;
    wc->hIcon = c.icon;
    wc->hCursor = c.cursor;
    wc->hbrBackground = c.background;
    wc->lpszMenuName = nullptr;
    wc->lpszClassName = className;
    wc->hIconSm = nullptr;
    return TRUE;
}

BOOL GetClassInfoA(HINSTANCE instance, LPCSTR className, WNDCLASSA* wc) {
    WNDCLASSEXA ex{};
    if (!wc || !GetClassInfoExA(instance, className, &ex)) return FALSE;
    *wc = WNDCLASSA{ex.style, ex.lpfnWndProc, ex.cbClsExtra, ex.cbWndExtra, ex.hInstance,
                    ex.hIcon, ex.hCursor, ex.hbrBackground, nullptr, className};
    return TRUE;
}

// Copies at most size-1 characters plus a terminator. Example: size 4 with the name "Button" gives
// "But" and returns 3.
int GetClassNameA(HWND hwnd, LPSTR buffer, int size) {
    auto w = FindWindowObject(hwnd);
    if (!w || !buffer || size <= 0) return 0;
    int n = std::min<int>(static_cast<int>(w->cls->name.size()), size - 1);
    std::memcpy(buffer, w->cls->name.data(), static_cast<size_t>(n));
    buffer[n] = 0;
    return n;
}

// Only GCL_STYLE has a value; any other index, or an unknown window, gives 0.
DWORD GetClassLongA(HWND hwnd, int index) {
    auto w = FindWindowObject(hwnd);
    if (!w) return 0;
    return index == GCL_STYLE ? w->cls->style : 0;
}

// ---- Creation and destruction -------------------------------------------------------

HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menuOrId, HINSTANCE instance, LPVOID param) {
    // The window belongs to the calling thread's queue, and its messages go there. A message-only
    // window has no parent and is kept out of the top-level list.
    EnsureSystemClasses();
    auto& ws = WindowSystem::Get();
    auto queue = CurrentQueue();
    auto w = std::make_shared<Window>();
    bool messageOnly = parent == HWND_MESSAGE;
    if (messageOnly) parent = nullptr;
    {
        std::lock_guard lock(ws.mu);
        if (!className) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        auto it = ws.classes.find(ClassKey(className));
        if (it == ws.classes.end()) {
            SetLastError(1407);  // ERROR_CANNOT_FIND_WND_CLASS
            return nullptr;
        }
        std::shared_ptr<Window> parentWindow;
        if (parent) {
            parentWindow = ws.FindLocked(parent);
            if (!parentWindow) {
                SetLastError(ERROR_INVALID_WINDOW_HANDLE);
                return nullptr;
            }
        }
        // A child style requires a valid parent.
        if ((style & WS_CHILD) && !parentWindow) {
            SetLastError(1406);  // ERROR_TLW_WITH_WSCHILD
            return nullptr;
        }
        // Each new window takes the next handle value, and nextHandle advances by two.
        w->handle = ws.nextHandle;
        ws.nextHandle += 2;
        w->cls = it->second;
        w->proc = w->cls->proc;
        w->style = style;
        w->exStyle = exStyle;
        // A window name given as a resource id gives empty text.
        w->text = windowName && !IS_INTRESOURCE(windowName) ? windowName : "";
        w->instance = instance;
        w->threadId = queue->threadId;
        w->queue = queue;
        // Extra window bytes are zeroed and sized from the class; a negative size counts as zero.
        w->extra.assign(static_cast<size_t>(std::max(0, w->cls->wndExtra)), 0);
        // For a child, the menu argument is its control id; for any other window, it is the menu,
        // and the parent given becomes the owner.
        if (style & WS_CHILD) {
            w->parent = parentWindow->handle;
            w->id = reinterpret_cast<UINT_PTR>(menuOrId);
        } else {
            if (parentWindow) {
                // The owner of a top-level window is the top-level window of the parent given.
                auto o = parentWindow;
                while (o->parent) o = ws.FindLocked(ToHwnd(o->parent));
                w->owner = o->handle;
            }
            w->menu = menuOrId;
        }
        if (!(style & WS_CHILD)) {
            // Only x and width are tested for CW_USEDEFAULT, and y and height are overwritten with
            // them. Example: a default top-level window gets the rect 32,32,672,512.
            if (x == CW_USEDEFAULT) x = 32, y = 32;
            if (width == CW_USEDEFAULT) width = 640, height = 480;
        } else {
            if (x == CW_USEDEFAULT) x = 0, y = 0;
            if (width == CW_USEDEFAULT) width = 0, height = 0;
        }
        w->rect = RECT{x, y, x + width, y + height};
        // The window is entered in the map before any message is sent, so calls made from its
        // procedure during creation find it.
        ws.windows[w->handle] = w;
        if (w->parent)
            parentWindow->children.push_back(w->handle);  // children are added at the bottom
        else if (!messageOnly)
            ws.topLevel.insert(ws.topLevel.begin(), w->handle);
    }
    HWND hwnd = w->hwnd();
    StartBroadcastReceiver();

    // Built after the defaults are applied, so the procedure sees the final position and size. For
    // a message-only window, the parent is null here.
    CREATESTRUCTA cs{param, instance, menuOrId, parent, height, width, y, x, static_cast<LONG>(style),
                     windowName, className, exStyle};
    // Only top-level windows get WM_GETMINMAXINFO, and its reply is not used.
    if (!(style & WS_CHILD)) {
        MINMAXINFO mmi{};
        mmi.ptMaxSize = {ws.screenWidth, ws.screenHeight};
        mmi.ptMaxTrackSize = {ws.screenWidth, ws.screenHeight};
        Send(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi));
    }
    // Creation messages go in this order: NCCREATE, NCCALCSIZE, CREATE, SIZE, MOVE, PARENTNOTIFY,
    // then the show. A zero NCCREATE reply or a -1 CREATE reply destroys the window and returns
    // null.
    if (!Send(hwnd, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs))) {
        DestroyWindow(hwnd);
        return nullptr;
    }
    RECT nc = w->rect;
    Send(hwnd, WM_NCCALCSIZE, 0, reinterpret_cast<LPARAM>(&nc));
    if (Send(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
        DestroyWindow(hwnd);
        return nullptr;
    }
    // The procedure may have destroyed the window during WM_CREATE; the caller then gets null.
    if (!IsWindow(hwnd)) return nullptr;
    w->created = true;
    RECT client = ClientRectOf(*w);
    // Example: a 640x480 thick-framed window with a caption and no menu reports 632x452.
    Send(hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(client.right, client.bottom));
    POINT origin{w->rect.left, w->rect.top};
    // The window rect's origin is sent, not the client origin.
    Send(hwnd, WM_MOVE, 0, MAKELPARAM(origin.x, origin.y));
    if ((style & WS_CHILD) && !(exStyle & WS_EX_NOPARENTNOTIFY) && parent)
        Send(parent, WM_PARENTNOTIFY, MAKEWPARAM(WM_CREATE, w->id), reinterpret_cast<LPARAM>(hwnd));
    // WS_VISIBLE is cleared first so that ShowWindow, which returns early for a window that is
    // already visible, sends the show messages and activates the window.
    if (style & WS_VISIBLE) {
        {
            std::lock_guard lock(ws.mu);
            w->style &= ~static_cast<DWORD>(WS_VISIBLE);
        }
        ShowWindow(hwnd, SW_SHOW);
    }
    return hwnd;
}

namespace {

// Collects the window and then each child's subtree depth-first, so parents come before their
// descendants. Callers hold ws.mu.
void CollectTree(WindowSystem& ws, DWORD h, std::vector<DWORD>& out) {
    out.push_back(h);
    auto it = ws.windows.find(h);
    if (it == ws.windows.end()) return;
    for (auto c : it->second->children) CollectTree(ws, c, out);
}

}  // namespace

// Only the owning thread may destroy a window. Owned windows go first, then the window's whole
// subtree, which is unlinked from the map and its parent in one locked step at the end.
BOOL DestroyWindow(HWND hwnd) {
    auto& ws = WindowSystem::Get();
    std::vector<DWORD> tree;
    std::vector<DWORD> owned;
    std::shared_ptr<Window> w;
    {
        std::lock_guard lock(ws.mu);
        w = ws.FindLocked(hwnd);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        if (w->threadId != GetCurrentThreadId()) {
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
        // Set under the lock, so a nested call from a WM_DESTROY handler, or through an owner
        // chain, returns TRUE at once.
        if (w->destroying) return TRUE;
        w->destroying = true;
        for (auto& [h, other] : ws.windows)
            if (other->owner == w->handle && !other->destroying) owned.push_back(h);
    }
    // Done outside the lock, because each of these calls locks and sends messages itself.
    for (auto h : owned) DestroyWindow(ToHwnd(h));

    if (w->parent && !(w->exStyle & WS_EX_NOPARENTNOTIFY))
        Send(ToHwnd(w->parent), WM_PARENTNOTIFY, MAKEWPARAM(WM_DESTROY, w->id), reinterpret_cast<LPARAM>(hwnd));

    // Hide without activating another window; the focus and the activation
    // leave this tree first.
    auto queue = w->queue;
    HWND focusLost = nullptr;
    HWND activeLost = nullptr;
    {
        std::lock_guard lock(ws.mu);
        CollectTree(ws, w->handle, tree);
        // Any window in the tree holding the focus counts, but only the root holding activation
        // does.
        if (queue->focus && std::find(tree.begin(), tree.end(), FromHwnd(queue->focus)) != tree.end())
            focusLost = queue->focus;
        if (queue->active == hwnd) activeLost = hwnd;
        // Capture held by any window in the tree is dropped without a message.
        if (queue->capture && std::find(tree.begin(), tree.end(), FromHwnd(queue->capture)) != tree.end())
            queue->capture = nullptr;
    }
    // A visible window gets position messages carrying hide flags, but no WM_SHOWWINDOW.
    if (w->style & WS_VISIBLE) {
        WINDOWPOS pos{hwnd, nullptr, 0, 0, 0, 0, SWP_HIDEWINDOW | SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER};
        Send(hwnd, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&pos));
        {
            std::lock_guard lock(ws.mu);
            w->style &= ~static_cast<DWORD>(WS_VISIBLE);
        }
        Send(hwnd, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&pos));
    }
    if (activeLost) {
        Send(hwnd, WM_ACTIVATE, WA_INACTIVE, 0);
        std::lock_guard lock(ws.mu);
        if (queue->active == hwnd) queue->active = nullptr;
        if (ws.foreground == hwnd) ws.foreground = nullptr;
    }
    // The focus is cleared before WM_KILLFOCUS is sent, so GetFocus inside the handler returns
    // null.
    if (focusLost) {
        {
            std::lock_guard lock(ws.mu);
            queue->focus = nullptr;
        }
        Send(focusLost, WM_KILLFOCUS, 0, 0);
    }
    // WM_DESTROY parent first, then each child; WM_NCDESTROY children first.
    for (auto h : tree)
        if (IsWindow(ToHwnd(h))) Send(ToHwnd(h), WM_DESTROY);
    // Reverse order of the depth-first list, so children come before parents. The IsWindow checks
    // skip windows that a handler has already removed.
    for (auto it = tree.rbegin(); it != tree.rend(); ++it) {
        if (IsWindow(ToHwnd(*it))) Send(ToHwnd(*it), WM_NCDESTROY);
    }
    std::vector<std::shared_ptr<Window>> dropped;  // released outside the lock
    {
        std::lock_guard lock(ws.mu);
        // Each window's timers and posted messages are purged from its own queue, and any focus or
        // activation it holds there is cleared.
        for (auto h : tree) {
            auto it = ws.windows.find(h);
            if (it == ws.windows.end()) continue;
            auto& win = it->second;
            auto& q = *win->queue;
            q.timers.erase(std::remove_if(q.timers.begin(), q.timers.end(),
                                          [h](const Timer& t) { return t.window == h; }),
                           q.timers.end());
            q.posted.erase(std::remove_if(q.posted.begin(), q.posted.end(),
                                          [h](const MSG& m) { return FromHwnd(m.hwnd) == h; }),
                           q.posted.end());
            if (q.focus == win->hwnd()) q.focus = nullptr;
            if (q.active == win->hwnd()) q.active = nullptr;
            dropped.push_back(win);
            ws.windows.erase(it);
        }
        // Only the root is unlinked from its parent or from the top-level list; its descendants
        // leave together with their map entries.
        if (w->parent) {
            auto p = ws.FindLocked(ToHwnd(w->parent));
            if (p) p->children.erase(std::remove(p->children.begin(), p->children.end(), w->handle), p->children.end());
        } else {
            ws.topLevel.erase(std::remove(ws.topLevel.begin(), ws.topLevel.end(), w->handle), ws.topLevel.end());
        }
    }
    // Window data destructors run here, if no other holder still has a reference.
    dropped.clear();
    return TRUE;
}

// A window being destroyed still counts until DestroyWindow erases it from the map.
BOOL IsWindow(HWND hwnd) { return FindWindowObject(hwnd) != nullptr; }

// Strict descendants through parents only: a window is not its own child, and owners are not
// followed.
BOOL IsChild(HWND parent, HWND hwnd) {
    auto& ws = WindowSystem::Get();
    std::lock_guard lock(ws.mu);
    auto w = ws.FindLocked(hwnd);
    while (w && w->parent) {
        if (w->parent == FromHwnd(parent)) return TRUE;
        w = ws.FindLocked(ToHwnd(w->parent));
    }
    return FALSE;
}

// A child's parent, or a top-level window's owner; null when there is none.
HWND GetParent(HWND hwnd) {
    auto w = FindWindowObject(hwnd);
    if (!w) return nullptr;
    if (w->style & WS_CHILD) return ToHwnd(w->parent);
    return ToHwnd(w->owner);
}

// Only relinks the tree; the style is unchanged and no messages are sent. The window goes to the
// top of its new sibling list, or of the top-level list when newParent is null. An unknown new
// parent changes nothing.
HWND SetParent(HWND hwnd, HWND newParent) {
    auto& ws = WindowSystem::Get();
    std::lock_guard lock(ws.mu);
    auto w = ws.FindLocked(hwnd);
    if (!w) return nullptr;
    auto np = newParent ? ws.FindLocked(newParent) : nullptr;
    if (newParent && !np) return nullptr;
    HWND old = ToHwnd(w->parent);
    if (w->parent) {
        auto p = ws.FindLocked(ToHwnd(w->parent));
        if (p) p->children.erase(std::remove(p->children.begin(), p->children.end(), w->handle), p->children.end());
    } else {
        ws.topLevel.erase(std::remove(ws.topLevel.begin(), ws.topLevel.end(), w->handle), ws.topLevel.end());
    }
    if (np) {
        w->parent = np->handle;
        np->children.insert(np->children.begin(), w->handle);
    } else {
        w->parent = 0;
        ws.topLevel.insert(ws.topLevel.begin(), w->handle);
    }
    return old;
}

// A constant handle with no entry in the window map. FindWindowExA treats it like a null parent.
HWND GetDesktopWindow() { return reinterpret_cast<HWND>(static_cast<ULONG_PTR>(0x00010000)); }

// GA_PARENT gives the desktop handle for a top-level window. The other flags climb the parents,
// and GA_ROOTOWNER then follows owners until one is missing.
HWND GetAncestor(HWND hwnd, UINT flags) {
    auto& ws = WindowSystem::Get();
    std::lock_guard lock(ws.mu);
    auto w = ws.FindLocked(hwnd);
    if (!w) return nullptr;
    if (flags == GA_PARENT) return w->parent ? ToHwnd(w->parent) : GetDesktopWindow();
    while (w->parent) w = ws.FindLocked(ToHwnd(w->parent));
    if (flags == GA_ROOTOWNER)
        while (w->owner) {
            auto o = ws.FindLocked(ToHwnd(w->owner));
            if (!o) break;
            w = o;
        }
    return w->hwnd();
}

// GW_CHILD gives the topmost child. Sibling relations use the parent's child list or the top-level
// list, so a message-only window has no siblings and gets null.
HWND GetWindow(HWND hwnd, UINT relation) {
    auto& ws = WindowSystem::Get();
    std::lock_guard lock(ws.mu);
    auto w = ws.FindLocked(hwnd);
    if (!w) return nullptr;
    if (relation == GW_CHILD) return w->children.empty() ? nullptr : ToHwnd(w->children.front());
    if (relation == GW_OWNER) return ToHwnd(w->owner);
    const std::vector<DWORD>* siblings = &ws.topLevel;
    if (w->parent) siblings = &ws.FindLocked(ToHwnd(w->parent))->children;
    auto it = std::find(siblings->begin(), siblings->end(), w->handle);
    if (it == siblings->end()) return nullptr;
    switch (relation) {
        case GW_HWNDFIRST: return ToHwnd(siblings->front());
        case GW_HWNDLAST: return ToHwnd(siblings->back());
        case GW_HWNDNEXT: return it + 1 == siblings->end() ? nullptr : ToHwnd(*(it + 1));
        case GW_HWNDPREV: return it == siblings->begin() ? nullptr : ToHwnd(*(it - 1));
    }
    return nullptr;
}

// With null, returns the front top-level window.
HWND GetTopWindow(HWND hwnd) {
    if (!hwnd) {
        auto& ws = WindowSystem::Get();
        std::lock_guard lock(ws.mu);
        return ws.topLevel.empty() ? nullptr : ToHwnd(ws.topLevel.front());
    }
    return GetWindow(hwnd, GW_CHILD);
}

HWND GetNextWindow(HWND hwnd, UINT relation) { return GetWindow(hwnd, relation); }

// Works from a snapshot and skips windows destroyed during the walk. A FALSE from the callback
// stops it and returns FALSE.
BOOL EnumWindows(WNDENUMPROC proc, LPARAM param) {
    for (auto h : ChildrenOf(nullptr))
        if (IsWindow(h) && !proc(h, param)) return FALSE;
    return TRUE;
}

// Only top-level windows are considered.
BOOL EnumThreadWindows(DWORD threadId, WNDENUMPROC proc, LPARAM param) {
    for (auto h : ChildrenOf(nullptr)) {
        auto w = FindWindowObject(h);
        if (w && w->threadId == threadId && !proc(h, param)) return FALSE;
    }
    return TRUE;
}

namespace {
// Preorder over all descendants. Each level's list is copied when it is reached, so changes made
// by the callback take effect at levels not yet visited.
bool EnumChildrenDeep(HWND parent, WNDENUMPROC proc, LPARAM param) {
    for (auto h : ChildrenOf(parent)) {
        if (!IsWindow(h)) continue;
        if (!proc(h, param)) return false;
        if (!EnumChildrenDeep(h, proc, param)) return false;
    }
    return true;
}
}  // namespace

BOOL EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM param) {
    if (!parent) return EnumWindows(proc, param);
    return EnumChildrenDeep(parent, proc, param) ? TRUE : FALSE;
}

// With HWND_MESSAGE, the candidates are windows with no parent that are not top-level, taken in
// map order. Class names compare case-insensitively and window text exactly. With childAfter, the
// search starts after it, and a childAfter not in the list finds nothing.
HWND FindWindowExA(HWND parent, HWND childAfter, LPCSTR className, LPCSTR windowName) {
    EnsureSystemClasses();
    auto& ws = WindowSystem::Get();
    std::lock_guard lock(ws.mu);
    std::vector<DWORD> list;
    if (parent == HWND_MESSAGE) {
        for (auto& [h, w] : ws.windows)
            if (!w->parent && std::find(ws.topLevel.begin(), ws.topLevel.end(), h) == ws.topLevel.end())
                list.push_back(h);
    } else if (parent && parent != GetDesktopWindow()) {
        auto p = ws.FindLocked(parent);
        if (!p) return nullptr;
        list = p->children;
    } else {
        list = ws.topLevel;
    }
    std::string key = className ? ClassKey(className) : std::string();
    bool started = childAfter == nullptr;
    for (auto h : list) {
        if (!started) {
            started = h == FromHwnd(childAfter);
            continue;
        }
        auto w = ws.FindLocked(ToHwnd(h));
        if (!w || w->destroying) continue;
        // Compared through the stored class name, so a class registered by atom matches its "#n"
        // key.
        if (className && Lower(w->cls->name) != key) continue;
        if (windowName && w->text != windowName) continue;
        return w->hwnd();
    }
    return nullptr;
}

HWND FindWindowA(LPCSTR className, LPCSTR windowName) { return FindWindowExA(nullptr, nullptr, className, windowName); }

// The process id reported is the current process's.
DWORD GetWindowThreadProcessId(HWND hwnd, LPDWORD processId) {
    auto w = FindWindowObject(hwnd);
    if (!w) return 0;
    if (processId) *processId = GetCurrentProcessId();
    return w->threadId;
}

// ---- Visibility, enabling, focus, activation ----------------------------------------------

BOOL ShowWindow(HWND hwnd, int command) {
    // Returns the previous visibility. A command that neither changes visibility nor minimizes,
    // maximizes or restores sends nothing. Messages go in this order: WM_SHOWWINDOW (only on a
    // change), WINDOWPOSCHANGING, the style update, WINDOWPOSCHANGED, then activation or focus
    // handling.
    auto& ws = WindowSystem::Get();
    auto w = FindWindowObject(hwnd);
    if (!w) return FALSE;
    bool wasVisible = (w->style & WS_VISIBLE) != 0;
    bool show = command != SW_HIDE;
    if (show == wasVisible && command != SW_MINIMIZE && command != SW_MAXIMIZE && command != SW_RESTORE &&
        command != SW_SHOWMINIMIZED) {
        return wasVisible ? TRUE : FALSE;
    }
    if (show != wasVisible) Send(hwnd, WM_SHOWWINDOW, show ? TRUE : FALSE, 0);
    // Carries the current rect with no-move and no-size flags; changes a handler makes to pos do
    // not affect the rect.
    WINDOWPOS pos{hwnd, nullptr, w->rect.left, w->rect.top, w->rect.right - w->rect.left,
                  w->rect.bottom - w->rect.top,
                  static_cast<UINT>((show ? SWP_SHOWWINDOW : SWP_HIDEWINDOW) | SWP_NOSIZE | SWP_NOMOVE)};
    Send(hwnd, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&pos));
    {
        std::lock_guard lock(ws.mu);
        if (show)
            w->style |= WS_VISIBLE;
        else
            w->style &= ~static_cast<DWORD>(WS_VISIBLE);
        // Other commands, such as SW_SHOW and SW_HIDE, leave the minimize and maximize bits as
        // they are.
        if (command == SW_MINIMIZE || command == SW_SHOWMINIMIZED || command == SW_SHOWMINNOACTIVE)
            w->style |= WS_MINIMIZE;
        else if (command == SW_RESTORE || command == SW_SHOWNORMAL)
            w->style &= ~static_cast<DWORD>(WS_MINIMIZE | WS_MAXIMIZE);
        else if (command == SW_MAXIMIZE)
            w->style |= WS_MAXIMIZE;
    }
    Send(hwnd, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&pos));
    if (show) {
        InvalidateRect(hwnd, nullptr, TRUE);
        // Only enabled top-level windows are activated, and only by commands that do not ask to
        // leave activation alone.
        bool activate = !(w->style & WS_CHILD) && command != SW_SHOWNA && command != SW_SHOWNOACTIVATE &&
                        command != SW_SHOWMINNOACTIVE && !(w->style & WS_DISABLED);
        if (activate) SetActiveWindow(hwnd);
    } else if (!(w->style & WS_CHILD)) {
        auto q = w->queue;
        bool wasActive;
        {
            std::lock_guard lock(ws.mu);
            wasActive = q->active == hwnd;
        }
        if (wasActive) {
            Send(hwnd, WM_ACTIVATE, WA_INACTIVE, 0);
            HWND focus;
            {
                std::lock_guard lock(ws.mu);
                focus = q->focus;
            }
            // IsChild takes the window lock itself: asked before the lock is held.
            const bool focusInside = focus && (focus == hwnd || IsChild(hwnd, focus));
            std::lock_guard lock(ws.mu);
            q->active = nullptr;
            if (ws.foreground == hwnd) ws.foreground = nullptr;
            if (focusInside && q->focus == focus) q->focus = nullptr;
        }
    } else {
        auto q = w->queue;
        HWND focus;
        {
            std::lock_guard lock(ws.mu);
            focus = q->focus;
        }
        // Hiding a child that holds the focus, or contains it, moves the focus to its parent.
        if (focus && (focus == hwnd || IsChild(hwnd, focus))) SetFocus(GetParent(hwnd));
    }
    return wasVisible ? TRUE : FALSE;
}

// Visible only if the whole parent chain is visible.
BOOL IsWindowVisible(HWND hwnd) {
    auto& ws = WindowSystem::Get();
    std::lock_guard lock(ws.mu);
    auto w = ws.FindLocked(hwnd);
    return w && VisibleChain(ws, w.get()) ? TRUE : FALSE;
}

BOOL IsIconic(HWND hwnd) {
    auto w = FindWindowObject(hwnd);
    return w && (w->style & WS_MINIMIZE) ? TRUE : FALSE;
}

BOOL IsZoomed(HWND hwnd) {
    auto w = FindWindowObject(hwnd);
    return w && (w->style & WS_MAXIMIZE) ? TRUE : FALSE;
}

// Returns whether the window was disabled before. The style is changed first; if the state did not
// change, no messages are sent.
BOOL EnableWindow(HWND hwnd, BOOL enable) {
    auto& ws = WindowSystem::Get();
    auto w = FindWindowObject(hwnd);
    if (!w) return FALSE;
    bool wasDisabled;
    {
        std::lock_guard lock(ws.mu);
        wasDisabled = (w->style & WS_DISABLED) != 0;
        if (enable)
            w->style &= ~static_cast<DWORD>(WS_DISABLED);
        else
            w->style |= WS_DISABLED;
    }
    // Example: enabling a window that is already enabled finds wasDisabled false and !enable
    // false, so it returns FALSE with no messages.
    if (wasDisabled == !enable) return wasDisabled ? TRUE : FALSE;
    // Disabling a window that holds the focus, or contains it, clears the calling thread's focus
    // before WM_ENABLE is sent.
    if (!enable) {
        HWND focus = GetFocus();
        if (focus && (focus == hwnd || IsChild(hwnd, focus))) SetFocus(nullptr);
    }
    Send(hwnd, WM_ENABLE, enable ? TRUE : FALSE, 0);
    InvalidateRect(hwnd, nullptr, TRUE);
    return wasDisabled ? TRUE : FALSE;
}

BOOL IsWindowEnabled(HWND hwnd) {
    auto w = FindWindowObject(hwnd);
    return w && !(w->style & WS_DISABLED) ? TRUE : FALSE;
}

// Focus is per thread. The target must belong to the calling thread and be enabled, or null is
// returned with nothing changed; a null target clears the focus.
HWND SetFocus(HWND hwnd) {
    auto& ws = WindowSystem::Get();
    auto q = CurrentQueue();
    HWND old;
    {
        std::lock_guard lock(ws.mu);
        old = q->focus;
        if (hwnd) {
            auto w = ws.FindLocked(hwnd);
            if (!w || w->threadId != q->threadId || (w->style & WS_DISABLED)) return nullptr;
        }
    }
    if (old == hwnd) return old;
    if (hwnd) {
        // Focusing a window activates its top-level window.
        HWND top = TopLevelOf(hwnd);
        // Activating the top-level window may itself move the focus to it when the focus was
        // elsewhere.
        if (top && GetActiveWindow() != top) SetActiveWindow(top);
    }
    {
        std::lock_guard lock(ws.mu);
        // Read again because activation may have changed the focus, so WM_KILLFOCUS goes to
        // whoever holds it now.
        old = q->focus;
        q->focus = hwnd;
    }
    // The IsWindow checks cover windows destroyed by earlier handlers.
    if (old && IsWindow(old)) Send(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
    if (hwnd && IsWindow(hwnd)) Send(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
    return old;
}

HWND GetFocus() {
    auto& ws = WindowSystem::Get();
    auto q = CurrentQueue();
    std::lock_guard lock(ws.mu);
    return q->focus;
}

// Any window given is resolved to its top-level window, which moves to the front of the z order
// and becomes the foreground. The old window gets WA_INACTIVE, then the new one WA_ACTIVE, then
// the focus moves to the new window if it was outside it.
HWND SetActiveWindow(HWND hwnd) {
    auto& ws = WindowSystem::Get();
    auto q = CurrentQueue();
    HWND old;
    {
        std::lock_guard lock(ws.mu);
        old = q->active;
        if (hwnd) {
            auto w = ws.FindLocked(hwnd);
            // Only windows of the calling thread can be activated.
            if (!w || w->threadId != q->threadId) return nullptr;
            while (w->parent) w = ws.FindLocked(ToHwnd(w->parent));
            hwnd = w->hwnd();
        }
        // Activating the window that is already active sends nothing.
        if (old == hwnd) return old;
        q->active = hwnd;
        ws.foreground = hwnd;
        if (hwnd) {
            ws.topLevel.erase(std::remove(ws.topLevel.begin(), ws.topLevel.end(), FromHwnd(hwnd)), ws.topLevel.end());
            ws.topLevel.insert(ws.topLevel.begin(), FromHwnd(hwnd));
        }
    }
    if (old && IsWindow(old)) Send(old, WM_ACTIVATE, WA_INACTIVE, reinterpret_cast<LPARAM>(hwnd));
    if (hwnd) {
        Send(hwnd, WM_ACTIVATE, WA_ACTIVE, reinterpret_cast<LPARAM>(old));
        // The focus is set before the focus messages are sent, so their handlers already see the
        // new focus.
        HWND focus = GetFocus();
        if (!focus || (focus != hwnd && !IsChild(hwnd, focus))) {
            std::lock_guard lock(ws.mu);
            auto prev = q->focus;
            q->focus = hwnd;
            (void)prev;
        }
        if (!focus || (focus != hwnd && !IsChild(hwnd, focus))) {
            if (focus && IsWindow(focus)) Send(focus, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
            Send(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(focus), 0);
        }
    }
    return old;
}

HWND GetActiveWindow() {
    auto& ws = WindowSystem::Get();
    auto q = CurrentQueue();
    std::lock_guard lock(ws.mu);
    return q->active;
}

// A window of the calling thread is activated. For another thread's window, only the foreground is
// recorded and that thread's active window is unchanged. Returns TRUE for any existing window.
BOOL SetForegroundWindow(HWND hwnd) {
    auto w = FindWindowObject(hwnd);
    if (!w) return FALSE;
    if (w->threadId == GetCurrentThreadId()) {
        SetActiveWindow(hwnd);
    } else {
        auto& ws = WindowSystem::Get();
        std::lock_guard lock(ws.mu);
        ws.foreground = hwnd;
    }
    return TRUE;
}

HWND GetForegroundWindow() {
    auto& ws = WindowSystem::Get();
    std::lock_guard lock(ws.mu);
    return ws.foreground;
}

// Changes the z order only, through SetWindowPos with HWND_TOP.
BOOL BringWindowToTop(HWND hwnd) { return SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE); }

// Capture is recorded per thread, with no check on the window and no message.
HWND SetCapture(HWND hwnd) {
    auto& ws = WindowSystem::Get();
    auto q = CurrentQueue();
    std::lock_guard lock(ws.mu);
    HWND old = q->capture;
    q->capture = hwnd;
    return old;
}

HWND GetCapture() {
    auto& ws = WindowSystem::Get();
    auto q = CurrentQueue();
    std::lock_guard lock(ws.mu);
    return q->capture;
}

BOOL ReleaseCapture() {
    SetCapture(nullptr);
    return TRUE;
}

// ---- Text ----------------------------------------------------------------------------------

BOOL SetWindowTextA(HWND hwnd, LPCSTR text) {
    // The text goes through WM_SETTEXT, so the window procedure decides where it is stored and
    // what is returned. Null is sent as an empty string.
    if (!IsWindow(hwnd)) return FALSE;
    return Send(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : "")) ? TRUE : FALSE;
}

// The buffer is emptied first, so every failing case leaves an empty string.
int GetWindowTextA(HWND hwnd, LPSTR buffer, int size) {
    if (!buffer || size <= 0) return 0;
    buffer[0] = 0;
    if (!IsWindow(hwnd)) return 0;
    return static_cast<int>(Send(hwnd, WM_GETTEXT, static_cast<WPARAM>(size), reinterpret_cast<LPARAM>(buffer)));
}

int GetWindowTextLengthA(HWND hwnd) {
    if (!IsWindow(hwnd)) return 0;
    return static_cast<int>(Send(hwnd, WM_GETTEXTLENGTH));
}

// ---- Rectangles and positions ------------------------------------------------------------

BOOL GetWindowRect(HWND hwnd, LPRECT rect) {
    // A child's stored rect is relative to its parent's client area and is shifted by the parent's
    // client origin. Example: a child at 10,10,110,40 in a parent whose client starts at 36,56
    // gives 46,66,146,96.
    auto& ws = WindowSystem::Get();
    if (!rect) return FALSE;
    auto w = FindWindowObject(hwnd);
    if (!w) return FALSE;
    *rect = w->rect;
    if (w->parent) {
        POINT o = ClientOriginOnScreen(ToHwnd(w->parent));
        OffsetRect(rect, o.x, o.y);
    }
    (void)ws;
    return TRUE;
}

// Always has its origin at 0,0; see ClientRectOf.
BOOL GetClientRect(HWND hwnd, LPRECT rect) {
    auto& ws = WindowSystem::Get();
    if (!rect) return FALSE;
    std::lock_guard lock(ws.mu);
    auto w = ws.FindLocked(hwnd);
    if (!w) return FALSE;
    *rect = ClientRectOf(*w);
    return TRUE;
}

// SWP_NOMOVE and SWP_NOSIZE fill pos from the current rect. A WINDOWPOSCHANGING handler may edit
// pos, and the new rect is taken from pos after it returns.
BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
    auto& ws = WindowSystem::Get();
    auto w = FindWindowObject(hwnd);
    if (!w) return FALSE;
    RECT old = w->rect;
    WINDOWPOS pos{hwnd, insertAfter, x, y, cx, cy, flags};
    if (flags & SWP_NOMOVE) pos.x = old.left, pos.y = old.top;
    if (flags & SWP_NOSIZE) pos.cx = old.right - old.left, pos.cy = old.bottom - old.top;
    Send(hwnd, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&pos));
    bool moved, sized;
    {
        std::lock_guard lock(ws.mu);
        w->rect = RECT{pos.x, pos.y, pos.x + pos.cx, pos.y + pos.cy};
        // Example: an old rect of 0,0,100,50 with pos at 10,0, size 100x50, counts as moved but
        // not sized.
        moved = w->rect.left != old.left || w->rect.top != old.top;
        sized = (w->rect.right - w->rect.left) != (old.right - old.left) ||
                (w->rect.bottom - w->rect.top) != (old.bottom - old.top);
        // Any window handle other than the special values places the window after that sibling, or
        // at the end when it is not a sibling.
        if (!(flags & SWP_NOZORDER)) {
            auto& list = w->parent ? ws.FindLocked(ToHwnd(w->parent))->children : ws.topLevel;
            list.erase(std::remove(list.begin(), list.end(), w->handle), list.end());
            // Bottom also drops the topmost bit; top and HWND_NOTOPMOST go to the front, and only
            // HWND_TOPMOST sets the bit.
            if (insertAfter == HWND_BOTTOM) {
                list.push_back(w->handle);
                w->exStyle &= ~static_cast<DWORD>(WS_EX_TOPMOST);
            } else if (insertAfter == HWND_TOP || insertAfter == HWND_TOPMOST || insertAfter == HWND_NOTOPMOST) {
                list.insert(list.begin(), w->handle);
                if (insertAfter == HWND_TOPMOST) w->exStyle |= WS_EX_TOPMOST;
                if (insertAfter == HWND_NOTOPMOST) w->exStyle &= ~static_cast<DWORD>(WS_EX_TOPMOST);
            } else {
                auto it = std::find(list.begin(), list.end(), FromHwnd(insertAfter));
                list.insert(it == list.end() ? list.end() : it + 1, w->handle);
            }
        }
        if (sized && w->surface) {
            // The memory picture follows the window's size on the next paint.
            w->surface.reset();
        }
    }
    // Showing through this flag never activates the window, since SW_SHOWNA is used.
    if (flags & SWP_SHOWWINDOW) ShowWindow(hwnd, SW_SHOWNA);
    if (flags & SWP_HIDEWINDOW) ShowWindow(hwnd, SW_HIDE);
    Send(hwnd, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&pos));
    // The window origin is sent, as in CreateWindowExA.
    if (moved) Send(hwnd, WM_MOVE, 0, MAKELPARAM(pos.x, pos.y));
    if (sized) {
        RECT c{};
        GetClientRect(hwnd, &c);
        Send(hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(c.right, c.bottom));
    }
    // The parent is repainted as well, so the area the window left is redrawn.
    if ((moved || sized) && !(flags & SWP_NOREDRAW)) {
        InvalidateRect(hwnd, nullptr, TRUE);
        if (w->parent) InvalidateRect(ToHwnd(w->parent), nullptr, TRUE);
    }
    return TRUE;
}

// A FALSE repaint becomes SWP_NOREDRAW; the z order is left alone.
BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint) {
    return SetWindowPos(hwnd, nullptr, x, y, width, height,
                        SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0u : static_cast<UINT>(SWP_NOREDRAW)));
}

// Grows a client rect to the window rect, the inverse of ClientRectOf. Example: 0,0,640,480 with a
// thick frame, caption and menu gives -4,-44,644,484.
BOOL AdjustWindowRectEx(LPRECT rect, DWORD style, BOOL menu, DWORD exStyle) {
    if (!rect) return FALSE;
    Frame f = FrameOf(style, exStyle, menu != FALSE);
    rect->left -= f.left;
    rect->top -= f.top;
    rect->right += f.right;
    rect->bottom += f.bottom;
    return TRUE;
}

BOOL AdjustWindowRect(LPRECT rect, DWORD style, BOOL menu) { return AdjustWindowRectEx(rect, style, menu, 0); }

BOOL ClientToScreen(HWND hwnd, LPPOINT point) {
    if (!point || !IsWindow(hwnd)) return FALSE;
    POINT o = ClientOriginOnScreen(hwnd);
    point->x += o.x;
    point->y += o.y;
    return TRUE;
}

BOOL ScreenToClient(HWND hwnd, LPPOINT point) {
    if (!point || !IsWindow(hwnd)) return FALSE;
    POINT o = ClientOriginOnScreen(hwnd);
    point->x -= o.x;
    point->y -= o.y;
    return TRUE;
}

// A null window stands for the screen. Each point moves by the difference of the two client
// origins, and points must hold count entries. Example: from a client at 46,66 to one at 36,56
// adds 10,10.
int MapWindowPoints(HWND from, HWND to, LPPOINT points, UINT count) {
    POINT a = from ? ClientOriginOnScreen(from) : POINT{0, 0};
    POINT b = to ? ClientOriginOnScreen(to) : POINT{0, 0};
    int dx = a.x - b.x, dy = a.y - b.y;
    for (UINT i = 0; i < count; ++i) {
        points[i].x += dx;
        points[i].y += dy;
    }
    // Packs dx into the low word and dy into the high word.
    return MAKELONG(static_cast<WORD>(dx), static_cast<WORD>(dy));
}

namespace {
// Children are tried in z order, front first. The first visible one under the point is searched in
// turn; when none is under the point, the window itself is the answer.
HWND DeepestAt(HWND hwnd, POINT screen) {
    for (auto c : ChildrenOf(hwnd)) {
        auto w = FindWindowObject(c);
        if (!w || !(w->style & WS_VISIBLE)) continue;
        RECT r{};
        GetWindowRect(c, &r);
        if (PtInRect(&r, screen)) {
            // A group box is transparent to the mouse: what lies under it gets it.
            if (w->cls->name == "Button" && (w->style & BS_TYPEMASK) == BS_GROUPBOX) continue;
            return DeepestAt(c, screen);
        }
    }
    return hwnd;
}
}  // namespace

// Top-level rects are already in screen coordinates, so they are compared directly; the front
// visible window under the point is then searched for its deepest child.
HWND WindowFromPoint(POINT point) {
    for (auto h : ChildrenOf(nullptr)) {
        auto w = FindWindowObject(h);
        if (!w || !(w->style & WS_VISIBLE)) continue;
        if (PtInRect(&w->rect, point)) return DeepestAt(h, point);
    }
    return nullptr;
}

// The point is in the parent's client coordinates. Children are tested by screen rect in z order,
// hidden ones included; otherwise the parent is returned if the point is in its client area, else
// null.
HWND ChildWindowFromPoint(HWND parent, POINT point) {
    POINT screen = point;
    ClientToScreen(parent, &screen);
    for (auto c : ChildrenOf(parent)) {
        RECT r{};
        GetWindowRect(c, &r);
        if (PtInRect(&r, screen)) return c;
    }
    RECT client{};
    GetClientRect(parent, &client);
    return PtInRect(&client, point) ? parent : nullptr;
}

// Returns the stored position that SetCursorPos sets.
BOOL GetCursorPos(LPPOINT point) {
    if (!point) return FALSE;
    auto& ws = WindowSystem::Get();
    std::lock_guard lock(ws.mu);
    *point = ws.cursor;
    return TRUE;
}

BOOL SetCursorPos(int x, int y) {
    auto& ws = WindowSystem::Get();
    std::lock_guard lock(ws.mu);
    ws.cursor = {x, y};
    return TRUE;
}

// The border, frame, caption and menu sizes are the same constants FrameOf uses. Unknown indexes
// give 0.
int GetSystemMetrics(int index) {
    auto& ws = WindowSystem::Get();
    switch (index) {
        case SM_CXSCREEN:
        case SM_CXFULLSCREEN: return ws.screenWidth;
        case SM_CYSCREEN: return ws.screenHeight;
        // The screen height less one caption height.
        case SM_CYFULLSCREEN: return ws.screenHeight - 20;
        case SM_CXVSCROLL:
        case SM_CYHSCROLL: return 16;
        case SM_CYCAPTION:
        case SM_CYMENU: return 20;
        case SM_CXBORDER:
        case SM_CYBORDER: return 1;
        case SM_CXDLGFRAME:
        case SM_CYDLGFRAME: return 3;
        case SM_CXFRAME:
        case SM_CYFRAME: return 4;
        case SM_CXEDGE:
        case SM_CYEDGE: return 2;
        case SM_CXICON:
        case SM_CYICON: return 32;
        case SM_CXSMICON:
        case SM_CYSMICON: return 16;
    }
    return 0;
}

// Only SPI_GETWORKAREA is answered: the screen less a 30-pixel strip at the bottom. Any other
// action returns FALSE.
BOOL SystemParametersInfoA(UINT action, UINT, PVOID data, UINT) {
    if (action == SPI_GETWORKAREA && data) {
        auto& ws = WindowSystem::Get();
        *static_cast<RECT*>(data) = RECT{0, 0, ws.screenWidth, ws.screenHeight - 30};
        return TRUE;
    }
    return FALSE;
}

// ---- Per-window data ---------------------------------------------------------------------

LONG_PTR GetWindowLongPtrA(HWND hwnd, int index) {
    // Named indexes come first. A non-negative index reads the extra bytes: a full LONG_PTR if one
    // fits there, otherwise a LONG. Example with 12 extra bytes and an 8-byte LONG_PTR: index 0
    // reads 8 bytes, index 8 reads 4, index 9 fails with 1413.
    auto& ws = WindowSystem::Get();
    std::lock_guard lock(ws.mu);
    auto w = ws.FindLocked(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    switch (index) {
        case GWLP_WNDPROC: return reinterpret_cast<LONG_PTR>(w->proc);
        case GWLP_HINSTANCE: return reinterpret_cast<LONG_PTR>(w->instance);
        case GWLP_HWNDPARENT: return static_cast<LONG_PTR>(w->parent ? w->parent : w->owner);
        // Returned through LONG, so high style bits are sign-extended.
        case GWL_STYLE: return static_cast<LONG>(w->style);
        case GWL_EXSTYLE: return static_cast<LONG>(w->exStyle);
        case GWLP_USERDATA: return w->userData;
        case GWLP_ID: return static_cast<LONG_PTR>(w->id);
    }
    if (index >= 0 && static_cast<size_t>(index) + sizeof(LONG_PTR) <= w->extra.size()) {
        LONG_PTR v;
        std::memcpy(&v, w->extra.data() + index, sizeof v);
        return v;
    }
    if (index >= 0 && static_cast<size_t>(index) + sizeof(LONG) <= w->extra.size()) {
        LONG v;
        std::memcpy(&v, w->extra.data() + index, sizeof v);
        return v;
    }
    SetLastError(1413);  // ERROR_INVALID_INDEX
    return 0;
}

// Only style and extended style changes send WM_STYLECHANGED, with the index as wParam, after the
// lock is released; every other index returns inside the locked block without messages.
LONG_PTR SetWindowLongPtrA(HWND hwnd, int index, LONG_PTR value) {
    auto& ws = WindowSystem::Get();
    LONG_PTR old = 0;
    bool styleChanged = false;
    {
        std::lock_guard lock(ws.mu);
        auto w = ws.FindLocked(hwnd);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        switch (index) {
            case GWLP_WNDPROC:
                old = reinterpret_cast<LONG_PTR>(w->proc);
                w->proc = reinterpret_cast<WNDPROC>(value);
                return old;
            case GWLP_HINSTANCE:
                old = reinterpret_cast<LONG_PTR>(w->instance);
                w->instance = reinterpret_cast<HINSTANCE>(value);
                return old;
            case GWLP_HWNDPARENT:
                old = static_cast<LONG_PTR>(w->owner);
                // Sets the owner only for windows without a parent, but always returns the old
                // owner.
                if (!w->parent) w->owner = static_cast<DWORD>(value);
                return old;
            case GWL_STYLE:
                old = static_cast<LONG>(w->style);
                w->style = static_cast<DWORD>(value);
                styleChanged = true;
                break;
            case GWL_EXSTYLE:
                old = static_cast<LONG>(w->exStyle);
                w->exStyle = static_cast<DWORD>(value);
                styleChanged = true;
                break;
            case GWLP_USERDATA:
                old = w->userData;
                w->userData = value;
                return old;
            case GWLP_ID:
                old = static_cast<LONG_PTR>(w->id);
                w->id = static_cast<UINT_PTR>(value);
                return old;
            default:
                if (index >= 0 && static_cast<size_t>(index) + sizeof(LONG_PTR) <= w->extra.size()) {
                    std::memcpy(&old, w->extra.data() + index, sizeof old);
                    std::memcpy(w->extra.data() + index, &value, sizeof value);
                    return old;
                }
                if (index >= 0 && static_cast<size_t>(index) + sizeof(LONG) <= w->extra.size()) {
                    LONG o, v = static_cast<LONG>(value);
                    std::memcpy(&o, w->extra.data() + index, sizeof o);
                    std::memcpy(w->extra.data() + index, &v, sizeof v);
                    return o;
                }
                SetLastError(1413);
                return 0;
        }
    }
    if (styleChanged) Send(hwnd, WM_STYLECHANGED, static_cast<WPARAM>(index), 0);
    return old;
}

// The 32-bit forms truncate to LONG on both the get and the set.
LONG GetWindowLongA(HWND hwnd, int index) { return static_cast<LONG>(GetWindowLongPtrA(hwnd, index)); }
LONG SetWindowLongA(HWND hwnd, int index, LONG value) { return static_cast<LONG>(SetWindowLongPtrA(hwnd, index, value)); }

// A string name is lowercased, so property names are case-insensitive; an integer atom becomes
// "#n". Setting a name again replaces its value.
BOOL SetPropA(HWND hwnd, LPCSTR name, HANDLE data) {
    auto& ws = WindowSystem::Get();
    std::lock_guard lock(ws.mu);
    auto w = ws.FindLocked(hwnd);
    if (!w || !name) return FALSE;
    std::string key = IS_INTRESOURCE(name) ? "#" + std::to_string(reinterpret_cast<ULONG_PTR>(name)) : Lower(name);
    w->props[key] = data;
    return TRUE;
}

HANDLE GetPropA(HWND hwnd, LPCSTR name) {
    auto& ws = WindowSystem::Get();
    std::lock_guard lock(ws.mu);
    auto w = ws.FindLocked(hwnd);
    if (!w || !name) return nullptr;
    std::string key = IS_INTRESOURCE(name) ? "#" + std::to_string(reinterpret_cast<ULONG_PTR>(name)) : Lower(name);
    auto it = w->props.find(key);
    return it == w->props.end() ? nullptr : it->second;
}

// Returns the handle that was stored, or null if there was none.
HANDLE RemovePropA(HWND hwnd, LPCSTR name) {
    auto& ws = WindowSystem::Get();
    std::lock_guard lock(ws.mu);
    auto w = ws.FindLocked(hwnd);
    if (!w || !name) return nullptr;
    std::string key = IS_INTRESOURCE(name) ? "#" + std::to_string(reinterpret_cast<ULONG_PTR>(name)) : Lower(name);
    auto it = w->props.find(key);
    if (it == w->props.end()) return nullptr;
    HANDLE h = it->second;
    w->props.erase(it);
    return h;
}

// Only child windows have a control id; any other window gives 0.
int GetDlgCtrlID(HWND hwnd) {
    auto w = FindWindowObject(hwnd);
    return w && (w->style & WS_CHILD) ? static_cast<int>(w->id) : 0;
}

// ---- Scroll bars (state only) -------------------------------------------------------------

int SetScrollPos(HWND hwnd, int bar, int pos, BOOL) {
    auto& ws = WindowSystem::Get();
    std::lock_guard lock(ws.mu);
    auto w = ws.FindLocked(hwnd);
    if (!w || bar < 0 || bar > 1) return 0;
    int old = w->scroll[bar].pos;
    w->scroll[bar].pos = std::clamp(pos, w->scroll[bar].min, std::max(w->scroll[bar].min, w->scroll[bar].max));
    return old;
}

int GetScrollPos(HWND hwnd, int bar) {
    auto w = FindWindowObject(hwnd);
    return w && bar >= 0 && bar <= 1 ? w->scroll[bar].pos : 0;
}

// Stored as given; the current position is not clamped again.
BOOL SetScrollRange(HWND hwnd, int bar, int minPos, int maxPos, BOOL) {
    auto& ws = WindowSystem::Get();
    std::lock_guard lock(ws.mu);
    auto w = ws.FindLocked(hwnd);
    if (!w || bar < 0 || bar > 1) return FALSE;
    w->scroll[bar].min = minPos;
    w->scroll[bar].max = maxPos;
    return TRUE;
}

// SB_BOTH sets both flags. Only the flag is recorded; nothing is drawn.
BOOL ShowScrollBar(HWND hwnd, int bar, BOOL show) {
    auto& ws = WindowSystem::Get();
    std::lock_guard lock(ws.mu);
    auto w = ws.FindLocked(hwnd);
    if (!w) return FALSE;
    for (int b = 0; b < 2; ++b)
        if (bar == b || bar == SB_BOTH) w->scroll[b].shown = show != FALSE;
    return TRUE;
}
