// Painting: update regions (kept as one rectangle per window), WM_PAINT and
// WM_ERASEBKGND, window DCs on the top-level window's memory picture, system
// colours, the default window procedure and rectangle helpers.

#include "gdi_internal.h"
#include "window_system.h"

#include <algorithm>
#include <cstring>

namespace ovx::user::gdi {
// Keeps one update rectangle per window: InvalidateRect unites new areas into it, and ValidateRect
// or BeginPaint clears it. UpdateWindow sends WM_PAINT to visible windows that need it and then
// recurses into their children. Every window DC draws on the picture of its top-level window.
// Placement finds where the window or its client area lies on that picture, clipped by each
// ancestor's client area; SurfaceOf makes or resizes the picture, and gdi::CreateWindowDc joins
// the two. Window fields are changed under WindowSystem's mutex, and that lock is dropped before
// messages such as WM_ERASEBKGND are sent. DefWindowProcA supplies default text, font, close,
// paint, erase, colour and help handling on top of these.
void ReleaseWindowDc(HDC hdc);
}

namespace ovx::user {

namespace {

// The top-level window's picture, made (or remade at a new size) on demand.
std::shared_ptr<gdi::Bitmap> SurfaceOf(HWND top) {
    auto& ws = WindowSystem::Get();
    std::lock_guard lock(ws.mu);
    auto w = ws.FindLocked(top);
    if (!w) return nullptr;
    // A zero or negative window size still yields a 1x1 picture.
    int width = std::max<int>(1, w->rect.right - w->rect.left);
    int height = std::max<int>(1, w->rect.bottom - w->rect.top);
    // A resized top-level window gets a new picture, so its old contents are lost and it starts
    // over in the button-face colour.
    if (!w->surface || w->surface->width != width || w->surface->height != height) {
        w->surface = gdi::NewBitmap(width, height, 32, true);
        // Marked stock, like the system brushes, so it is not counted or deleted as an ordinary
        // GDI object.
        w->surface->stock = true;
        // A new picture starts in the button-face colour.
        std::uint32_t face = w->surface->Encode(GetSysColor(COLOR_BTNFACE));
        for (int y = 0; y < height; ++y) w->surface->FillSpan(y, 0, width, face);
    }
    return w->surface;
}

// Where a window's client area (or whole window) lies on its top-level
// window's picture, and what of it is visible through its ancestors.
bool Placement(HWND hwnd, bool whole, POINT& origin, RECT& bounds, HWND& top) {
    top = TopLevelOf(hwnd);
    // Without a top-level window no DC can be made, and the callers return null.
    if (!top) return false;
    RECT topRect{};
    GetWindowRect(top, &topRect);
    RECT own{};
    if (whole) {
        GetWindowRect(hwnd, &own);
        // Both offsets are measured from the top-level window's outer corner. For example, a
        // client area starting at screen (110, 130) in a top-level window at (100, 100) gets
        // origin (10, 30).
        origin = POINT{own.left - topRect.left, own.top - topRect.top};
        bounds = RECT{origin.x, origin.y, origin.x + own.right - own.left, origin.y + own.bottom - own.top};
    } else {
        POINT o = ClientOriginOnScreen(hwnd);
        origin = POINT{o.x - topRect.left, o.y - topRect.top};
        GetClientRect(hwnd, &own);
        bounds = RECT{origin.x, origin.y, origin.x + own.right, origin.y + own.bottom};
    }
    // Each ancestor up to the desktop clips bounds by its own client area. If they do not overlap,
    // IntersectRect empties bounds, so nothing of the window is visible.
    for (HWND p = GetAncestor(hwnd, GA_PARENT); p && p != GetDesktopWindow(); p = GetAncestor(p, GA_PARENT)) {
        POINT po = ClientOriginOnScreen(p);
        RECT pc{};
        GetClientRect(p, &pc);
        OffsetRect(&pc, po.x - topRect.left, po.y - topRect.top);
        IntersectRect(&bounds, &bounds, &pc);
    }
    return true;
}

HDC WindowDc(HWND hwnd, bool whole) {
    POINT origin{};
    RECT bounds{};
    HWND top;
    if (!Placement(hwnd, whole, origin, bounds, top)) return nullptr;
    // If top has vanished in the meantime, SurfaceOf returns null and that null is passed on as
    // is.
    return gdi::CreateWindowDc(hwnd, SurfaceOf(top), origin, bounds);
}

}  // namespace

// Draws the frame and caption of a window (plain look).
void DrawNonClient(HWND hwnd) {
    auto w = FindWindowObject(hwnd);
    if (!w) return;
    HDC dc = WindowDc(hwnd, true);
    if (!dc) return;
    RECT r{0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
    RECT client{};
    GetClientRect(hwnd, &client);
    POINT co = ClientOriginOnScreen(hwnd);
    RECT wr{};
    GetWindowRect(hwnd, &wr);
    // These are the client area's offsets inside the window, that is, the border width and the
    // border plus caption height.
    int left = co.x - wr.left, top = co.y - wr.top;
    // A window whose client area starts at its corner gets no frame bands or outline.
    if (left > 0 || top > 0) {
        HBRUSH frame = CreateSolidBrush(GetSysColor(COLOR_BTNFACE));
        // Top, left, right and bottom strips around the client area; the strips overlap at the
        // corners.
        RECT bands[4] = {{0, 0, r.right, top}, {0, top, left, r.bottom}, {left + client.right, top, r.right, r.bottom},
                         {0, top + client.bottom, r.right, r.bottom}};
        for (auto& b : bands) FillRect(dc, &b, frame);
        DeleteObject(frame);
        HBRUSH border = CreateSolidBrush(RGB(64, 64, 64));
        FrameRect(dc, &r, border);
        DeleteObject(border);
    }
    if ((w->style & WS_CAPTION) == WS_CAPTION) {
        // The caption is inset by the left border width at the top and sides. Its height is 16 for
        // tool windows and 20 otherwise, less one pixel.
        int border = left;
        int capH = (w->exStyle & WS_EX_TOOLWINDOW) ? 16 : 20;
        RECT cap{border, border, r.right - border, border + capH - 1};
        HBRUSH b = CreateSolidBrush(GetSysColor(COLOR_ACTIVECAPTION));
        FillRect(dc, &cap, b);
        DeleteObject(b);
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, GetSysColor(COLOR_CAPTIONTEXT));
        HFONT bold = CreateFontA(13, 0, 0, 0, FW_BOLD, 0, 0, 0, 0, 0, 0, 0, 0, "MS Sans Serif");
        HGDIOBJ old = SelectObject(dc, bold);
        RECT text = cap;
        text.left += 4;
        DrawTextA(dc, w->text.c_str(), -1, &text, DT_SINGLELINE | DT_VCENTER | DT_LEFT | DT_NOPREFIX);
        SelectObject(dc, old);
        DeleteObject(bold);
    }
    // Hands the DC back through gdi::ReleaseWindowDc.
    ReleaseDC(hwnd, dc);
}

}  // namespace ovx::user

using namespace ovx::user;

// ---- Update regions ---------------------------------------------------------------------

BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase) {
    auto& ws = WindowSystem::Get();
    if (!hwnd) return FALSE;
    std::lock_guard lock(ws.mu);
    auto w = ws.FindLocked(hwnd);
    if (!w) return FALSE;
    // The invalid area is clipped to the client area, and a null rect means the whole client area.
    RECT client = ClientRectOf(*w);
    RECT r = rect ? *rect : client;
    IntersectRect(&r, &r, &client);
    // A non-null rect outside the client area changes nothing but still succeeds. A null rect on
    // an empty client area still marks the window as needing paint.
    if (IsRectEmpty(&r) && rect) return TRUE;
    // Only one bounding rectangle is kept, so far-apart areas mark everything between them:
    // (0,0,10,10) and (90,90,100,100) give (0,0,100,100).
    if (w->needsPaint)
        UnionRect(&w->update, &w->update, &r);
    else
        w->update = r;
    w->needsPaint = true;
    // The erase request stays set: a later call with erase FALSE does not clear it.
    if (erase) w->needsErase = true;
    // Wakes any thread waiting on the window's queue so it notices the pending paint.
    if (w->queue) w->queue->wake.notify_all();
    return TRUE;
}

BOOL ValidateRect(HWND hwnd, const RECT* rect) {
    auto& ws = WindowSystem::Get();
    std::lock_guard lock(ws.mu);
    auto w = ws.FindLocked(hwnd);
    if (!w) return FALSE;
    // A null rect validates the whole window.
    if (!rect) {
        w->needsPaint = false;
        w->needsErase = false;
        SetRectEmpty(&w->update);
        return TRUE;
    }
    RECT u = w->update;
    // A rectangle covering the update rectangle validates it.
    RECT both;
    // A rect that covers only part of the update rectangle validates nothing, because no smaller
    // rectangle can be kept. For example, update (0,0,100,100) with rect (0,0,50,100) stays
    // pending.
    IntersectRect(&both, &u, rect);
    if (EqualRect(&both, &u)) {
        w->needsPaint = false;
        w->needsErase = false;
        SetRectEmpty(&w->update);
    }
    return TRUE;
}

BOOL GetUpdateRect(HWND hwnd, LPRECT rect, BOOL) {
    auto w = FindWindowObject(hwnd);
    if (!w) return FALSE;
    // The erase flag argument is ignored, and a window with nothing to paint reports an all-zero
    // rectangle.
    if (rect) *rect = w->needsPaint ? w->update : RECT{0, 0, 0, 0};
    return w->needsPaint ? TRUE : FALSE;
}

BOOL UpdateWindow(HWND hwnd) {
    auto w = FindWindowObject(hwnd);
    if (!w) return FALSE;
    // WM_PAINT is sent synchronously. The children are then updated depth first, and a hidden
    // child is skipped by its own visibility check.
    if (w->needsPaint && IsWindowVisible(hwnd)) SendMessageA(hwnd, WM_PAINT, 0, 0);
    for (auto c : ChildrenOf(hwnd)) UpdateWindow(c);
    return TRUE;
}

// The region argument is ignored; only RDW_INVALIDATE, RDW_ERASE, RDW_ALLCHILDREN and
// RDW_UPDATENOW have any effect.
BOOL RedrawWindow(HWND hwnd, const RECT* rect, HRGN, UINT flags) {
    if (flags & RDW_INVALIDATE) {
        InvalidateRect(hwnd, rect, (flags & RDW_ERASE) ? TRUE : FALSE);
        if (flags & RDW_ALLCHILDREN)
            for (auto c : ChildrenOf(hwnd)) RedrawWindow(c, nullptr, nullptr, flags & ~static_cast<UINT>(RDW_UPDATENOW));
    }
    if (flags & RDW_UPDATENOW) UpdateWindow(hwnd);
    return TRUE;
}

HDC BeginPaint(HWND hwnd, PAINTSTRUCT* ps) {
    auto& ws = WindowSystem::Get();
    if (!ps) return nullptr;
    auto w = FindWindowObject(hwnd);
    if (!w) return nullptr;
    // The DC is clipped to the visible client area, not to the update rectangle.
    HDC dc = ovx::user::WindowDc(hwnd, false);
    bool erase;
    RECT update;
    {
        std::lock_guard lock(ws.mu);
        erase = w->needsErase;
        // Without a pending paint, rcPaint covers the whole client area.
        update = w->needsPaint ? w->update : ClientRectOf(*w);
        // The state is cleared even if no DC could be made, so a later UpdateWindow does not send
        // WM_PAINT again.
        w->needsPaint = false;
        w->needsErase = false;
        SetRectEmpty(&w->update);
    }
    *ps = PAINTSTRUCT{};
    ps->hdc = dc;
    ps->rcPaint = update;
    ps->fErase = TRUE;
    // fErase is FALSE only when an erase was pending, a DC exists and WM_ERASEBKGND returned
    // nonzero.
    if (erase && dc) ps->fErase = SendMessageA(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0) ? FALSE : TRUE;
    return dc;
}

BOOL EndPaint(HWND, const PAINTSTRUCT* ps) {
    if (ps && ps->hdc) gdi::ReleaseWindowDc(ps->hdc);
    return TRUE;
}

HDC GetDC(HWND hwnd) {
    if (!hwnd) {
        // The screen: a DC that measures and reports the display's abilities.
        return gdi::CreateWindowDc(nullptr, nullptr, POINT{0, 0}, RECT{0, 0, 0, 0});
    }
    return ovx::user::WindowDc(hwnd, false);
}

HDC GetWindowDC(HWND hwnd) { return hwnd ? ovx::user::WindowDc(hwnd, true) : GetDC(nullptr); }

int ReleaseDC(HWND, HDC dc) {
    // A null DC returns 0 and nothing is released.
    if (!dc) return 0;
    gdi::ReleaseWindowDc(dc);
    return 1;
}

// ---- System colours ------------------------------------------------------------------------

DWORD GetSysColor(int index) {
    switch (index) {
        case COLOR_SCROLLBAR: return RGB(192, 192, 192);
        case COLOR_BACKGROUND: return RGB(0, 128, 128);
        case COLOR_ACTIVECAPTION: return RGB(0, 0, 128);
        case COLOR_MENU: return RGB(192, 192, 192);
        case COLOR_WINDOW: return RGB(255, 255, 255);
        case COLOR_WINDOWFRAME: return RGB(0, 0, 0);
        case COLOR_WINDOWTEXT: return RGB(0, 0, 0);
        case COLOR_CAPTIONTEXT: return RGB(255, 255, 255);
        case COLOR_HIGHLIGHT: return RGB(0, 0, 128);
        case COLOR_HIGHLIGHTTEXT: return RGB(255, 255, 255);
        case COLOR_BTNFACE: return RGB(192, 192, 192);
        case COLOR_BTNSHADOW: return RGB(128, 128, 128);
        case COLOR_GRAYTEXT: return RGB(128, 128, 128);
        case COLOR_BTNTEXT: return RGB(0, 0, 0);
        case COLOR_BTNHIGHLIGHT: return RGB(255, 255, 255);
        case COLOR_3DDKSHADOW: return RGB(64, 64, 64);
        case COLOR_3DLIGHT: return RGB(223, 223, 223);
        case COLOR_INFOTEXT: return RGB(0, 0, 0);
        case COLOR_INFOBK: return RGB(255, 255, 225);
    }
    // Any index not listed gets the button-face grey.
    return RGB(192, 192, 192);
}

HBRUSH GetSysColorBrush(int index) {
    static std::mutex mu;
    static HBRUSH brushes[32] = {};
    // Keeps one cached brush for each index from 0 to 31, made on first request and kept for the
    // process; indexes outside that range return null.
    if (index < 0 || index >= 32) return nullptr;
    std::lock_guard lock(mu);
    if (!brushes[index]) {
        brushes[index] = CreateSolidBrush(GetSysColor(index));
        // System brushes belong to the system: never counted, never deleted.
        auto& t = gdi::Table::Get();
        std::lock_guard tl(t.mu);
        if (auto o = t.Find<gdi::Object>(brushes[index])) o->stock = true;
    }
    return brushes[index];
}

// ---- The default window procedure ------------------------------------------------------------

LRESULT DefWindowProcA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto& ws = WindowSystem::Get();
    switch (msg) {
        case WM_NCCREATE: {
            auto* cs = reinterpret_cast<CREATESTRUCTA*>(lParam);
            // A name given as a resource id is not stored.
            if (cs && cs->lpszName && !IS_INTRESOURCE(cs->lpszName)) {
                std::lock_guard lock(ws.mu);
                if (auto w = ws.FindLocked(hwnd)) w->text = cs->lpszName;
            }
            return TRUE;
        }
        case WM_SETTEXT: {
            {
                std::lock_guard lock(ws.mu);
                auto w = ws.FindLocked(hwnd);
                if (!w) return FALSE;
                // A null lParam clears the text.
                w->text = lParam ? reinterpret_cast<const char*>(lParam) : "";
            }
            // InvalidateRect takes ws.mu itself, so it is called only after the inner block has
            // released the lock.
            InvalidateRect(hwnd, nullptr, TRUE);
            return TRUE;
        }
        case WM_GETTEXT: {
            auto* buf = reinterpret_cast<char*>(lParam);
            int size = static_cast<int>(wParam);
            if (!buf || size <= 0) return 0;
            std::lock_guard lock(ws.mu);
            auto w = ws.FindLocked(hwnd);
            if (!w) return 0;
            // Copies at most size-1 bytes and always adds the terminator: size 4 with the text
            // "Hello" copies "Hel" and returns 3.
            int n = std::min<int>(size - 1, static_cast<int>(w->text.size()));
            std::memcpy(buf, w->text.data(), static_cast<size_t>(n));
            buf[n] = 0;
            return n;
        }
        case WM_GETTEXTLENGTH: {
            std::lock_guard lock(ws.mu);
            auto w = ws.FindLocked(hwnd);
            return w ? static_cast<LRESULT>(w->text.size()) : 0;
        }
        case WM_SETFONT: {
            std::lock_guard lock(ws.mu);
            if (auto w = ws.FindLocked(hwnd)) w->font = reinterpret_cast<HFONT>(wParam);
            return 0;
        }
        case WM_GETFONT: {
            std::lock_guard lock(ws.mu);
            auto w = ws.FindLocked(hwnd);
            return w ? reinterpret_cast<LRESULT>(w->font) : 0;
        }
        case WM_CLOSE: DestroyWindow(hwnd); return 0;
        case WM_SYSCOMMAND:
            // The low four bits of the command are masked off before comparing.
            if ((wParam & 0xFFF0) == SC_CLOSE) SendMessageA(hwnd, WM_CLOSE, 0, 0);
            if ((wParam & 0xFFF0) == SC_MINIMIZE) ShowWindow(hwnd, SW_MINIMIZE);
            if ((wParam & 0xFFF0) == SC_RESTORE) ShowWindow(hwnd, SW_RESTORE);
            return 0;
        case WM_PAINT: {
            PAINTSTRUCT ps;
            // Validates the window so it is not painted again; a pending erase also sends
            // WM_ERASEBKGND through BeginPaint.
            BeginPaint(hwnd, &ps);
            EndPaint(hwnd, &ps);
            return 0;
        }
        case WM_ERASEBKGND: {
            auto w = FindWindowObject(hwnd);
            // Returns 0, meaning not erased, when the class has no background brush.
            if (!w || !w->cls->background) return 0;
            RECT r{};
            GetClientRect(hwnd, &r);
            FillRect(reinterpret_cast<HDC>(wParam), &r, w->cls->background);
            return 1;
        }
        // Every point counts as client area.
        case WM_NCHITTEST: return HTCLIENT;
        case WM_NCLBUTTONDOWN:
            // A press on the caption's close box asks to close, as the system menu's Close does.
            if (wParam == HTCLOSE) SendMessageA(hwnd, WM_SYSCOMMAND, SC_CLOSE, lParam);
            return 0;
        case WM_MOUSEACTIVATE: return 1;  // MA_ACTIVATE
        case WM_HELP:
        case WM_CONTEXTMENU: {
            // Children pass these up to their parent.
            auto w = FindWindowObject(hwnd);
            // Top-level windows, and children without a parent, return 0.
            if (w && (w->style & WS_CHILD) && w->parent) return SendMessageA(ToHwnd(w->parent), msg, wParam, lParam);
            return 0;
        }
        case WM_KEYDOWN:
            if (wParam == VK_F1) {
                // Builds the help request for this window, with its control id and the current
                // cursor position.
                HELPINFO hi{sizeof(HELPINFO), HELPINFO_WINDOW, GetDlgCtrlID(hwnd), hwnd, 0, {}};
                GetCursorPos(&hi.MousePos);
                SendMessageA(hwnd, WM_HELP, 0, reinterpret_cast<LPARAM>(&hi));
            }
            return 0;
        case WM_CTLCOLORMSGBOX:
        case WM_CTLCOLOREDIT:
        case WM_CTLCOLORLISTBOX:
        case WM_CTLCOLORBTN:
        case WM_CTLCOLORDLG:
        case WM_CTLCOLORSCROLLBAR:
        case WM_CTLCOLORSTATIC: {
            HDC dc = reinterpret_cast<HDC>(wParam);
            // Edit and list box controls get the window colour; every other control gets the
            // button-face colour.
            bool white = msg == WM_CTLCOLOREDIT || msg == WM_CTLCOLORLISTBOX;
            SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
            SetBkColor(dc, GetSysColor(white ? COLOR_WINDOW : COLOR_BTNFACE));
            return reinterpret_cast<LRESULT>(GetSysColorBrush(white ? COLOR_WINDOW : COLOR_BTNFACE));
        }
        case WM_GETDLGCODE: return 0;
        case WM_NCPAINT: DrawNonClient(hwnd); return 0;
        case WM_PRINTCLIENT: return 0;
    }
    return 0;
}

// ---- Rectangle helpers ----------------------------------------------------------------------

BOOL SetRect(LPRECT r, int left, int top, int right, int bottom) {
    if (!r) return FALSE;
    *r = RECT{left, top, right, bottom};
    return TRUE;
}
BOOL SetRectEmpty(LPRECT r) { return SetRect(r, 0, 0, 0, 0); }
BOOL CopyRect(LPRECT dst, const RECT* src) {
    if (!dst || !src) return FALSE;
    *dst = *src;
    return TRUE;
}
// A null rect counts as empty, and so does one with a zero or negative width or height.
BOOL IsRectEmpty(const RECT* r) { return !r || r->right <= r->left || r->bottom <= r->top ? TRUE : FALSE; }
BOOL PtInRect(const RECT* r, POINT p) {
    // The right and bottom edges are exclusive.
    return r && p.x >= r->left && p.x < r->right && p.y >= r->top && p.y < r->bottom ? TRUE : FALSE;
}
BOOL OffsetRect(LPRECT r, int dx, int dy) {
    if (!r) return FALSE;
    r->left += dx, r->right += dx, r->top += dy, r->bottom += dy;
    return TRUE;
}
BOOL InflateRect(LPRECT r, int dx, int dy) {
    if (!r) return FALSE;
    r->left -= dx, r->right += dx, r->top -= dy, r->bottom += dy;
    return TRUE;
}
BOOL IntersectRect(LPRECT dst, const RECT* a, const RECT* b) {
    if (!dst || !a || !b) return FALSE;
    RECT r{std::max(a->left, b->left), std::max(a->top, b->top), std::min(a->right, b->right), std::min(a->bottom, b->bottom)};
    // Rectangles that do not overlap, or only touch, give an all-zero dst and FALSE.
    if (r.right <= r.left || r.bottom <= r.top) {
        *dst = RECT{0, 0, 0, 0};
        return FALSE;
    }
    *dst = r;
    return TRUE;
}
BOOL UnionRect(LPRECT dst, const RECT* a, const RECT* b) {
    if (!dst || !a || !b) return FALSE;
    // Empty inputs are skipped instead of stretching the union toward them.
    if (IsRectEmpty(a)) {
        *dst = *b;
        return !IsRectEmpty(b);
    }
    if (IsRectEmpty(b)) {
        *dst = *a;
        return TRUE;
    }
    *dst = RECT{std::min(a->left, b->left), std::min(a->top, b->top), std::max(a->right, b->right), std::max(a->bottom, b->bottom)};
    return TRUE;
}
BOOL EqualRect(const RECT* a, const RECT* b) {
    return a && b && a->left == b->left && a->top == b->top && a->right == b->right && a->bottom == b->bottom ? TRUE : FALSE;
}
