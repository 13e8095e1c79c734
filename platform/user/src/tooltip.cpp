// The tooltip control: a popup owned by the window of its tools. The owner
// relays its tools' mouse messages; a rest on a tool arms the initial-delay
// timer, whose tick shows the tip (its text asked of the tool's window for
// a callback tool) below the mouse; the autopop timer, leaving the tool or
// a click takes it away.

#include <win/commctrl.h>

#include "controls.h"

#include <win/resources.h>

#include <algorithm>
#include <cstring>

namespace ovx::user {

namespace {

// Both timers are set on the tip window, and WM_TIMER tells them apart by this id in wParam.
constexpr UINT_PTR kInitialTimer = 1;
constexpr UINT_PTR kAutopopTimer = 2;
// The other two delays are derived from this one: autopop is ten times it and reshow a fifth, so
// 500 ms gives 5000 ms and 100 ms.
constexpr int kDefaultInitialMs = 500;  // the double-click time
// Inner padding. Show adds 2*kMargin+2 to the text extent, and Paint draws the text at kMargin+1,
// just inside the one-pixel frame.
constexpr int kMargin = 2;
// Vertical offset of the tip from the point where the mouse came to rest, so the tip does not sit
// under the cursor.
constexpr int kBelowCursor = 20;

// A registered tool, identified by its owner window and id. Its text comes from one of three
// sources: a callback to the window, a string resource (instance plus stringId), or a copied
// string.
struct Tool {
    UINT flags = 0;
    HWND hwnd = nullptr;
    UINT_PTR id = 0;
    RECT rect{};
    HINSTANCE instance = nullptr;
    bool callback = false;
    std::string text;  // or, with an instance, the string id as text
    UINT stringId = 0;
    LPARAM lParam = 0;
};

// Per-window state, attached at WM_NCCREATE. pending and shown are indexes into tools, with -1
// meaning none, so they only stay meaningful while the vector keeps its order.
struct ToolTipState : WindowData {
    std::vector<Tool> tools;
    bool active = true;
    int initialMs = kDefaultInitialMs;
    int autopopMs = kDefaultInitialMs * 10;
    int reshowMs = kDefaultInitialMs / 5;
    // WM_TIMER checks this index against the tool count before showing it.
    int pending = -1;  // the tool whose initial delay runs
    int shown = -1;    // the tool whose tip shows
    // Screen point of the mouse when pending was armed. Show places the tip kBelowCursor pixels
    // below it.
    POINT at{};        // where the tip goes (screen)
};

bool Same(const Tool& t, HWND hwnd, UINT_PTR id) { return t.hwnd == hwnd && t.id == id; }

// Linear search on (hwnd, uId). A null info gives -1, so every handler treats a null lParam as an
// unknown tool.
int FindTool(const ToolTipState& s, const TOOLINFOA* info) {
    if (!info) return -1;
    for (std::size_t i = 0; i < s.tools.size(); ++i)
        if (Same(s.tools[i], info->hwnd, info->uId)) return int(i);
    return -1;
}

// All three text sources are reset first so that exactly one, or none, is left. A null lpszText
// leaves none, and Show then shows no tip for the tool.
void SetToolText(Tool& t, const TOOLINFOA& info) {
    t.callback = info.lpszText == LPSTR_TEXTCALLBACKA;
    t.instance = info.hinst;
    t.stringId = 0;
    t.text.clear();
    if (t.callback || !info.lpszText) return;
    // A pointer value small enough to be a resource id is kept as a string id, to be loaded from
    // info.hinst each time the text is needed.
    if (IS_INTRESOURCE(info.lpszText)) t.stringId = UINT(reinterpret_cast<ULONG_PTR>(info.lpszText));
    else t.text = info.lpszText;
}

// An id that fails to load, or loads an empty string, gives an empty string, which Show takes as
// "no tip".
std::string StringResource(HINSTANCE instance, UINT id) {
    char buffer[512] = {};
    const int n = LoadStringA(instance, id, buffer, sizeof buffer);
    return n > 0 ? std::string(buffer, std::size_t(n)) : std::string();
}

// The text the tip shows now: a callback tool's window is asked for it.
std::string TextOf(HWND tip, const Tool& t) {
    // For a tool that is not a callback, a string id takes precedence over stored text.
    if (!t.callback) return t.stringId ? StringResource(t.instance, t.stringId) : t.text;
    // lpszText starts out pointing at the inline szText buffer. The window can either fill that
    // buffer or point lpszText somewhere else, and the checks below tell these cases apart.
    NMTTDISPINFOA info{};
    info.hdr.hwndFrom = tip;
    info.hdr.idFrom = t.id;
    info.hdr.code = TTN_GETDISPINFOA;
    info.lpszText = info.szText;
    info.uFlags = t.flags;
    info.lParam = t.lParam;
    SendMessageA(t.hwnd, WM_NOTIFY, t.id, reinterpret_cast<LPARAM>(&info));
    // The window filled the inline buffer. Its last byte is forced to zero in case the buffer was
    // filled to the end.
    if (info.lpszText == info.szText) {
        info.szText[sizeof info.szText - 1] = 0;
        return info.szText;
    }
    // No answer, or an answer that is still the callback marker, gives empty text and therefore no
    // tip.
    if (!info.lpszText || info.lpszText == LPSTR_TEXTCALLBACKA) return {};
    // The reply may be a resource id; it is loaded from the instance the window put in hinst, not
    // from the tool's own instance.
    if (IS_INTRESOURCE(info.lpszText)) return StringResource(info.hinst, UINT(reinterpret_cast<ULONG_PTR>(info.lpszText)));
    return info.lpszText;
}

// Sends a bare NMHDR (used for TTN_SHOW and TTN_POP) to the tool's window, with the tool id in
// wParam as well.
void Notify(HWND tip, const Tool& t, UINT code) {
    NMHDR hdr{tip, t.id, code};
    SendMessageA(t.hwnd, WM_NOTIFY, t.id, reinterpret_cast<LPARAM>(&hdr));
}

// The tool under a relayed mouse message, -1 when none.
int ToolAt(const ToolTipState& s, const MSG& msg) {
    // The mouse message's lParam holds client coordinates of msg.hwnd, 16 bits each and
    // sign-extended, so a point left of or above the window comes out negative.
    const POINT pt{short(LOWORD(msg.lParam)), short(HIWORD(msg.lParam))};
    for (std::size_t i = 0; i < s.tools.size(); ++i) {
        const Tool& t = s.tools[i];
        // A TTF_IDISHWND tool covers the whole window whose handle is its id, so no rectangle test
        // applies.
        if (t.flags & TTF_IDISHWND) {
            if (msg.hwnd == reinterpret_cast<HWND>(t.id)) return int(i);
        } else if (msg.hwnd == t.hwnd && PtInRect(&t.rect, pt)) {
            return int(i);
        }
    }
    return -1;
}

// Always cancels both timers and any pending tool. It hides the tip and notifies only when a tip
// is actually showing.
void Pop(HWND tip, ToolTipState& s) {
    KillTimer(tip, kInitialTimer);
    KillTimer(tip, kAutopopTimer);
    s.pending = -1;
    if (s.shown < 0) return;
    // A copy, so the TTN_POP notification still has the tool's window and id even if the receiver
    // changes the tool list.
    const Tool t = s.tools[std::size_t(s.shown)];
    // Cleared before hiding and notifying, so a nested Pop from the notification's handler finds
    // nothing to do.
    s.shown = -1;
    ShowWindow(tip, SW_HIDE);
    Notify(tip, t, TTN_POP);
}

// The text is fetched first; if it is empty, the window stays hidden and shown stays -1. Size
// example: text measuring 60x13 gives a 66x19 tip, placed at s.at.x and s.at.y+20.
void Show(HWND tip, ToolTipState& s, int index) {
    const Tool& t = s.tools[std::size_t(index)];
    const std::string text = TextOf(tip, t);
    if (text.empty()) return;  // nothing to say: no tip
    SetWindowTextA(tip, text.c_str());
    HDC dc = GetDC(tip);
    // The same font Paint selects, so the measured size matches the drawn text.
    HGDIOBJ old = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    SIZE extent{};
    GetTextExtentPoint32A(dc, text.c_str(), int(text.size()), &extent);
    SelectObject(dc, old);
    ReleaseDC(tip, dc);
    // Topmost and without activation, so showing the tip never takes activation from the tool's
    // window.
    SetWindowPos(tip, HWND_TOPMOST, s.at.x, s.at.y + kBelowCursor, extent.cx + 2 * kMargin + 2,
                 extent.cy + 2 * kMargin + 2, SWP_NOACTIVATE);
    // Recorded before the window is shown and TTN_SHOW is sent, so a TTM_POP sent from that
    // handler hides this tip.
    s.shown = index;
    ShowWindow(tip, SW_SHOWNOACTIVATE);
    Notify(tip, t, TTN_SHOW);
    // The autopop timer runs from the moment the tip appears. Its tick, a click, or leaving the
    // tool all go through Pop.
    SetTimer(tip, kAutopopTimer, UINT(s.autopopMs), nullptr);
}

// With TTS_ALWAYSTIP any tool may show. Otherwise the calling thread's active window must be the
// root of the tool's window, so tips of inactive windows stay hidden.
bool MayShow(HWND tip, const Tool& t) {
    if (GetWindowLongA(tip, GWL_STYLE) & TTS_ALWAYSTIP) return true;
    HWND active = GetActiveWindow();
    return active && active == GetAncestor(t.hwnd, GA_ROOT);
}

// Button presses and releases pop the tip, and everything except WM_MOUSEMOVE is ignored. Example
// with default delays: resting on a new tool with no tip showing arms 500 ms; moving straight from
// a shown tip to another tool arms 100 ms.
void Relay(HWND tip, ToolTipState& s, const MSG& msg) {
    switch (msg.message) {
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
        case WM_MBUTTONDOWN:
        case WM_LBUTTONUP:
        case WM_RBUTTONUP:
        case WM_MBUTTONUP:
            Pop(tip, s);
            return;
        case WM_MOUSEMOVE: break;
        default: return;
    }
    const int tool = ToolAt(s, msg);
    if (tool < 0 || !s.active || !MayShow(tip, s.tools[std::size_t(tool)])) {
        Pop(tip, s);
        return;
    }
    if (tool == s.shown || tool == s.pending) return;  // resting on the same tool
    // Read before Pop, because Pop clears shown.
    const bool wasShowing = s.shown >= 0;
    Pop(tip, s);
    // Converted from the message window's client coordinates to screen coordinates, because Show
    // positions the tip with these values.
    POINT screen{short(LOWORD(msg.lParam)), short(HIWORD(msg.lParam))};
    ClientToScreen(msg.hwnd, &screen);
    s.at = screen;
    s.pending = tool;
    // Moving from one tip to the next shows the next one sooner.
    SetTimer(tip, kInitialTimer, UINT(wasShowing ? s.reshowMs : s.initialMs), nullptr);
}

// Fills the client area with the info background and frames it in the info text colour, then draws
// the stored window text. The brushes are created and deleted on each paint.
void Paint(HWND tip) {
    PAINTSTRUCT ps{};
    HDC dc = BeginPaint(tip, &ps);
    RECT r{};
    GetClientRect(tip, &r);
    HBRUSH back = CreateSolidBrush(GetSysColor(COLOR_INFOBK));
    FillRect(dc, &r, back);
    DeleteObject(back);
    HBRUSH frame = CreateSolidBrush(GetSysColor(COLOR_INFOTEXT));
    FrameRect(dc, &r, frame);
    DeleteObject(frame);
    // Text longer than the buffer is cut off by GetWindowTextA.
    char text[512] = {};
    const int n = GetWindowTextA(tip, text, sizeof text);
    HGDIOBJ old = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(COLOR_INFOTEXT));
    TextOutA(dc, kMargin + 1, kMargin + 1, text, n);
    SelectObject(dc, old);
    EndPaint(tip, &ps);
}

// The state is created at WM_NCCREATE, and any message without state goes to DefWindowProcA.
// lParam is cast to TOOLINFOA up front, but only the tool messages read it.
LRESULT CALLBACK ToolTipProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_NCCREATE) {
        SetData(h, std::make_unique<ToolTipState>());
        return DefWindowProcA(h, m, w, l);
    }
    auto* s = DataOf<ToolTipState>(h);
    if (!s) return DefWindowProcA(h, m, w, l);
    const auto* info = reinterpret_cast<const TOOLINFOA*>(l);
    switch (m) {
        case TTM_ADDTOOLA: {
            // A second tool with the same window and id is rejected with FALSE.
            if (!info || FindTool(*s, info) >= 0) return FALSE;
            Tool t;
            t.flags = info->uFlags;
            t.hwnd = info->hwnd;
            t.id = info->uId;
            t.rect = info->rect;
            t.lParam = info->lParam;
            SetToolText(t, *info);
            s->tools.push_back(t);
            return TRUE;
        }
        // Removing the tool that is shown or pending pops it first.
        case TTM_DELTOOLA: {
            const int i = FindTool(*s, info);
            if (i < 0) return 0;
            if (i == s->shown || i == s->pending) Pop(h, *s);
            s->tools.erase(s->tools.begin() + i);
            return 0;
        }
        // If the updated tool is the one showing, its text is fetched again (a callback tool's
        // window is asked again) and the tip is repainted.
        case TTM_UPDATETIPTEXTA: {
            const int i = FindTool(*s, info);
            if (i >= 0) SetToolText(s->tools[std::size_t(i)], *info);
            if (i >= 0 && i == s->shown) {
                SetWindowTextA(h, TextOf(h, s->tools[std::size_t(i)]).c_str());
                InvalidateRect(h, nullptr, TRUE);
            }
            return 0;
        }
        // A callback tool yields empty text here, and no notification is sent. Example: a
        // 100-character text copies 79 characters plus a terminator.
        case TTM_GETTEXTA: {
            const int i = FindTool(*s, info);
            if (i < 0 || !info->lpszText) return 0;
            const Tool& t = s->tools[std::size_t(i)];
            // The buffer is the caller's; 80 characters is what the message promises.
            const std::string text = t.callback ? std::string() : (t.stringId ? StringResource(t.instance, t.stringId) : t.text);
            const std::size_t n = std::min<std::size_t>(text.size(), 79);
            std::memcpy(info->lpszText, text.data(), n);
            info->lpszText[n] = 0;
            return 0;
        }
        case TTM_GETTOOLCOUNT: return LRESULT(s->tools.size());
        // wParam nonzero activates. Deactivating pops any tip, and Relay keeps popping while the
        // control is inactive.
        case TTM_ACTIVATE:
            s->active = w != 0;
            if (!s->active) Pop(h, *s);
            return 0;
        case TTM_RELAYEVENT:
            if (l) Relay(h, *s, *reinterpret_cast<const MSG*>(l));
            return 0;
        case TTM_POP: Pop(h, *s); return 0;
        // The delay is the low word of lParam, sign-extended, so -1 restores that delay's default.
        // Example: TTDT_AUTOMATIC with 300 gives initial 300, autopop 3000 and reshow 60.
        case TTM_SETDELAYTIME: {
            const int ms = short(LOWORD(l));
            switch (w) {
                case TTDT_INITIAL: s->initialMs = ms < 0 ? kDefaultInitialMs : ms; break;
                case TTDT_AUTOPOP: s->autopopMs = ms < 0 ? kDefaultInitialMs * 10 : ms; break;
                case TTDT_RESHOW: s->reshowMs = ms < 0 ? kDefaultInitialMs / 5 : ms; break;
                default:  // TTDT_AUTOMATIC: all three from the initial delay
                    s->initialMs = ms < 0 ? kDefaultInitialMs : ms;
                    s->autopopMs = s->initialMs * 10;
                    s->reshowMs = s->initialMs / 5;
                    break;
            }
            return 0;
        }
        // The initial timer is killed on its first tick, so it fires only once per arming. pending
        // is cleared before Show, and the range check covers a tool list that shrank after the
        // timer was armed.
        case WM_TIMER:
            if (w == kInitialTimer) {
                KillTimer(h, kInitialTimer);
                const int tool = s->pending;
                s->pending = -1;
                if (tool >= 0 && std::size_t(tool) < s->tools.size()) Show(h, *s, tool);
            } else if (w == kAutopopTimer) {
                Pop(h, *s);
            }
            return 0;
        case WM_PAINT: Paint(h); return 0;
        // Paint fills the background itself, so no separate erase is needed.
        case WM_ERASEBKGND: return TRUE;
        default: return DefWindowProcA(h, m, w, l);
    }
}

}  // namespace

// RegisterSystemClass ignores a second registration of the same name, so calling this again has no
// effect.
void RegisterToolTipClass() { RegisterSystemClass(TOOLTIPS_CLASSA, ToolTipProc, CS_SAVEBITS); }

}  // namespace ovx::user
