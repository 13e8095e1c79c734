// The common controls: progress bar, status bar, header, list view in
// report mode, date and time picker, tab control and image lists.

#include <win/commctrl.h>

#include "automation_internal.h"
#include "controls.h"
#include "gdi_internal.h"

#include <win/kernel.h>

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace ovx::user {

namespace {

// Every call in this file passes at most a window and a message plus two parameters, so the
// defaults let most sends name only the window and the message.
LRESULT Send(HWND h, UINT m, WPARAM w = 0, LPARAM l = 0) { return SendMessageA(h, m, w, l); }
// The style is read again on each call rather than cached, so a style changed with SetWindowLong
// after creation, such as LVS_SINGLESEL or PBS_VERTICAL, takes effect on the next message that
// asks.
DWORD StyleOf(HWND h) { return static_cast<DWORD>(GetWindowLongA(h, GWL_STYLE)); }

// Callers set only the code and the payload; the sender's handle and control id are filled in
// here. The parent's answer is returned, and several callers treat a nonzero answer as a veto
// (LVN_ITEMCHANGING, TCN_SELCHANGING) or as a choice (LVN_DELETEALLITEMS). A control without a
// parent gets 0, which those callers read as "go ahead".
LRESULT Notify(HWND control, NMHDR& hdr) {
    hdr.hwndFrom = control;
    hdr.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(control));
    HWND parent = GetParent(control);
    return parent ? Send(parent, WM_NOTIFY, hdr.idFrom, reinterpret_cast<LPARAM>(&hdr)) : 0;
}

// Copies at most size - 1 bytes and always writes a terminator, so "Name" copied into a buffer of
// size 3 gives "Na". A null buffer or a size of zero or less writes nothing.
void CopyText(const std::string& s, LPSTR buf, int size) {
    if (!buf || size <= 0) return;
    size_t n = std::min<size_t>(s.size(), static_cast<size_t>(size - 1));
    std::memcpy(buf, s.data(), n);
    buf[n] = 0;
}

// Paint helper: the constructor calls BeginPaint, measures the client area, selects the control's
// WM_GETFONT font and sets transparent text. The destructor restores the old font before EndPaint.
// Each WM_PAINT handler creates one first, so every return path, including early returns, ends the
// paint.
struct Painter {
    HWND hwnd;
    PAINTSTRUCT ps{};
    HDC dc;
    RECT client{};
    HGDIOBJ oldFont = nullptr;
    explicit Painter(HWND h) : hwnd(h) {
        dc = BeginPaint(h, &ps);
        GetClientRect(h, &client);
        HFONT f = reinterpret_cast<HFONT>(Send(h, WM_GETFONT));
        // With no font set, the DC keeps its default font and nothing is restored later.
        if (f) oldFont = SelectObject(dc, f);
        SetBkMode(dc, TRANSPARENT);
    }
    ~Painter() {
        if (oldFont) SelectObject(dc, oldFont);
        EndPaint(hwnd, &ps);
    }
};

// A brush is created and deleted on each call, so no brush outlives the fill.
void FillColor(HDC dc, const RECT& r, COLORREF c) {
    HBRUSH b = CreateSolidBrush(c);
    FillRect(dc, &r, b);
    DeleteObject(b);
}

// ---- Progress bar ---------------------------------------------------------------------------

struct ProgressState : WindowData {
    // The bounds may be stored in either order. Code that needs the smaller or the larger bound
    // takes min and max of the two instead of trusting low <= high.
    int low = 0, high = 100, pos = 0, step = 10;
    COLORREF bar = CLR_DEFAULT, back = CLR_DEFAULT;
};

// Each control in this file keeps its state in a WindowData attached at WM_NCCREATE and reached
// through DataOf; the progress bar holds range, position, step and two colours.
LRESULT CALLBACK ProgressProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    auto* s = DataOf<ProgressState>(h);
    if (m == WM_NCCREATE) {
        SetData(h, std::make_unique<ProgressState>());
        return DefWindowProcA(h, m, w, l);
    }
    // Messages that arrive before WM_NCCREATE has attached the state find none and get default
    // handling.
    if (!s) return DefWindowProcA(h, m, w, l);
    // The new position is clamped between the smaller and the larger bound, so an inverted range
    // still clamps correctly. The previous position is returned, which is the answer PBM_SETPOS,
    // PBM_DELTAPOS and PBM_STEPIT give. Example: with range 0..100 and pos 40, setPos(150) stores
    // 100 and returns 40.
    auto setPos = [&](int p) {
        int old = s->pos;
        s->pos = std::clamp(p, std::min(s->low, s->high), std::max(s->low, s->high));
        InvalidateRect(h, nullptr, TRUE);
        return old;
    };
    switch (m) {
        case PBM_SETRANGE: {
            // The old range comes back packed as low word = low bound and high word = high bound.
            LRESULT old = MAKELRESULT(s->low, s->high);
            // LOWORD and HIWORD are unsigned 16-bit values, so this form can only set bounds from
            // 0 to 65535.
            s->low = LOWORD(l);
            s->high = HIWORD(l);
            // The current position is clamped again into the new range. Example: pos 80 with a new
            // range of 0..50 becomes 50.
            setPos(s->pos);
            return old;
        }
        case PBM_SETRANGE32: {
            LRESULT old = MAKELRESULT(s->low, s->high);
            s->low = static_cast<int>(w);
            s->high = static_cast<int>(l);
            setPos(s->pos);
            return old;
        }
        case PBM_GETRANGE: {
            // The PBRANGE is filled only when a pointer is given. The return value is the low
            // bound when wParam is nonzero and the high bound otherwise.
            if (l) *reinterpret_cast<PBRANGE*>(l) = PBRANGE{s->low, s->high};
            return w ? s->low : s->high;
        }
        case PBM_SETPOS: return setPos(static_cast<int>(w));
        // The step is relative to the current position and is clamped like an absolute set, so a
        // large negative delta stops at the lower bound.
        case PBM_DELTAPOS: return setPos(s->pos + static_cast<int>(w));
        case PBM_GETPOS: return s->pos;
        case PBM_SETSTEP: {
            int old = s->step;
            s->step = static_cast<int>(w);
            return old;
        }
        case PBM_STEPIT: {
            // Example: with range 0..100, pos 95 and step 10, next is 105. That is past the
            // maximum, so it becomes 0 + (105 - 100) = 5.
            int next = s->pos + s->step;
            // Stepping past the end starts again from the beginning.
            if (next > std::max(s->low, s->high)) next = s->low + (next - std::max(s->low, s->high));
            return setPos(next);
        }
        case PBM_SETBARCOLOR: {
            COLORREF old = s->bar;
            s->bar = static_cast<COLORREF>(l);
            InvalidateRect(h, nullptr, TRUE);
            return static_cast<LRESULT>(old);
        }
        case PBM_SETBKCOLOR: {
            COLORREF old = s->back;
            s->back = static_cast<COLORREF>(l);
            InvalidateRect(h, nullptr, TRUE);
            return static_cast<LRESULT>(old);
        }
        case WM_PAINT: {
            Painter p(h);
            FillColor(p.dc, p.client, s->back == CLR_DEFAULT ? GetSysColor(COLOR_BTNFACE) : s->back);
            // A span of zero or less, meaning an empty or inverted range, draws no bar, only the
            // background and the frame.
            int span = s->high - s->low;
            RECT bar = p.client;
            InflateRect(&bar, -1, -1);
            // The product is computed in 64 bits because a 32-bit range times a pixel length can
            // overflow int. Example: a bar rect 200 px wide with range 0..100 and pos 25 fills 200
            // * 25 / 100 = 50 px. A vertical bar grows upward from the bottom by the same rule.
            if (span > 0) {
                if (StyleOf(h) & PBS_VERTICAL)
                    bar.top = bar.bottom - static_cast<LONG>(static_cast<long long>(bar.bottom - bar.top) * (s->pos - s->low) / span);
                else
                    bar.right = bar.left + static_cast<LONG>(static_cast<long long>(bar.right - bar.left) * (s->pos - s->low) / span);
                FillColor(p.dc, bar, s->bar == CLR_DEFAULT ? GetSysColor(COLOR_HIGHLIGHT) : s->bar);
            }
            // The bar was inset one pixel by InflateRect, so the sunken frame drawn last over the
            // client edge does not cover it.
            RECT frame = p.client;
            DrawEdge(p.dc, &frame, EDGE_SUNKEN, BF_RECT);
            return 0;
        }
        // Erase is reported as done because WM_PAINT fills the whole client area itself.
        case WM_ERASEBKGND: return 1;
    }
    return DefWindowProcA(h, m, w, l);
}

// ---- Status bar -------------------------------------------------------------------------------

struct StatusState : WindowData {
    // Right edges of the parts in client pixels; -1 means the part reaches the client's right
    // edge. The control starts with one part spanning the whole bar and an empty text, and texts
    // is kept the same length as parts.
    std::vector<int> parts{-1};
    std::vector<std::string> texts{""};
    // In simple mode only simpleText is shown and set; the parts and their texts stay stored for
    // when simple mode is switched off.
    bool simple = false;
    std::string simpleText;
};

LRESULT CALLBACK StatusProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    auto* s = DataOf<StatusState>(h);
    if (m == WM_NCCREATE) {
        SetData(h, std::make_unique<StatusState>());
        return DefWindowProcA(h, m, w, l);
    }
    if (!s) return DefWindowProcA(h, m, w, l);
    switch (m) {
        // The bar is placed once, as a 20-pixel strip at the parent's bottom edge. WM_SIZE is then
        // answered without moving it, so later resizes of the parent do not move the bar on their
        // own.
        case WM_CREATE: {
            // Along the bottom of the parent, as wide as it.
            HWND parent = GetParent(h);
            RECT pr{};
            if (parent) GetClientRect(parent, &pr);
            MoveWindow(h, 0, pr.bottom - 20, pr.right, 20, FALSE);
            return 0;
        }
        case WM_SIZE: return 0;
        case SB_SETPARTS: {
            // The part count is clamped to 1..256 before reading the caller's array, which must
            // hold that many edges. Resizing texts keeps the texts of the parts that remain and
            // adds empty texts for new parts.
            int n = std::clamp(static_cast<int>(w), 1, 256);
            auto* edges = reinterpret_cast<const int*>(l);
            if (!edges) return FALSE;
            s->parts.assign(edges, edges + n);
            s->texts.resize(static_cast<size_t>(n));
            InvalidateRect(h, nullptr, TRUE);
            return TRUE;
        }
        case SB_GETPARTS: {
            auto* out = reinterpret_cast<int*>(l);
            // At most wParam edges are copied into the caller's array, but the full part count is
            // returned either way, so a call with a null array gives just the count.
            for (size_t i = 0; out && i < s->parts.size() && i < w; ++i) out[i] = s->parts[i];
            return static_cast<LRESULT>(s->parts.size());
        }
        case SB_SETTEXTA: {
            // Only the low byte names the part; higher bits are ignored. Part 255, and any part
            // while simple mode is on, sets the simple-mode text.
            int part = static_cast<int>(w & 0xFF);
            std::string text = l ? reinterpret_cast<const char*>(l) : "";
            if (part == 255 || s->simple) {
                s->simpleText = text;
            } else {
                // An index past the current parts is rejected rather than growing the list.
                if (static_cast<size_t>(part) >= s->texts.size()) return FALSE;
                s->texts[static_cast<size_t>(part)] = text;
            }
            InvalidateRect(h, nullptr, TRUE);
            return TRUE;
        }
        case SB_GETTEXTA:
        case SB_GETTEXTLENGTHA: {
            size_t part = w & 0xFF;
            // In simple mode the simple text is answered whatever part is asked; an unknown part
            // answers an empty string. The returned length excludes the terminator.
            std::string text = s->simple ? s->simpleText : part < s->texts.size() ? s->texts[part] : "";
            // The caller's buffer must hold the text and its terminator, because no size is passed
            // to limit the copy.
            if (m == SB_GETTEXTA && l) std::memcpy(reinterpret_cast<char*>(l), text.c_str(), text.size() + 1);
            return static_cast<LRESULT>(text.size());
        }
        case SB_SIMPLE:
            s->simple = w != 0;
            InvalidateRect(h, nullptr, TRUE);
            return 0;
        case SB_GETRECT: {
            size_t part = static_cast<size_t>(w);
            if (!l || part >= s->parts.size()) return FALSE;
            RECT c;
            GetClientRect(h, &c);
            // A part spans from the previous part's edge, or 0 for the first, to its own edge.
            // Example: with parts {100, 250, -1} and a client 400 wide, part 1 is 100..250 and
            // part 2 is 250..400.
            int left = part ? s->parts[part - 1] : 0;
            int right = s->parts[part] < 0 ? c.right : s->parts[part];
            *reinterpret_cast<RECT*>(l) = RECT{left, 0, right, c.bottom};
            return TRUE;
        }
        case WM_SETTEXT:
            // Window text goes to part 0 (or to the simple text in simple mode) and is then also
            // stored by default handling, so GetWindowText still answers it.
            Send(h, SB_SETTEXTA, 0, l);
            return DefWindowProcA(h, m, w, l);
        case WM_PAINT: {
            Painter p(h);
            FillColor(p.dc, p.client, GetSysColor(COLOR_BTNFACE));
            if (s->simple) {
                RECT r = p.client;
                r.left += 4;
                DrawTextA(p.dc, s->simpleText.c_str(), -1, &r, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
                return 0;
            }
            int left = 0;
            for (size_t i = 0; i < s->parts.size(); ++i) {
                int right = s->parts[i] < 0 ? p.client.right : s->parts[i];
                // Each part stops 2 px short of its right edge to leave a gap before the next one,
                // and its text starts 3 px inside the sunken border.
                RECT r{left, 1, right - 2, p.client.bottom - 1};
                DrawEdge(p.dc, &r, BDR_SUNKENOUTER, BF_RECT);
                r.left += 3;
                DrawTextA(p.dc, s->texts[i].c_str(), -1, &r, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
                left = right;
            }
            return 0;
        }
        case WM_ERASEBKGND: return 1;
    }
    return DefWindowProcA(h, m, w, l);
}

// ---- Header ------------------------------------------------------------------------------------

struct HeaderItem {
    std::string text;
    // A column added without HDI_WIDTH or HDI_FORMAT is 100 px wide and left-aligned text.
    int width = 100;
    int fmt = HDF_LEFT | HDF_STRING;
    LPARAM data = 0;
};

struct HeaderState : WindowData {
    std::vector<HeaderItem> items;
    // Kept as a permutation of 0..items.size()-1. Insert and delete renumber the entries so that
    // they still name the same items.
    std::vector<int> order;  // display position -> item index
};

void HeaderFill(HeaderItem& item, const HDITEMA& in) {
    // A null text and the callback marker both store an empty string; the header does not ask its
    // parent for text.
    if (in.mask & HDI_TEXT) item.text = in.pszText && in.pszText != LPSTR_TEXTCALLBACKA ? in.pszText : "";
    if (in.mask & HDI_WIDTH) item.width = in.cxy;
    if (in.mask & HDI_FORMAT) item.fmt = in.fmt;
    if (in.mask & HDI_LPARAM) item.data = in.lParam;
}

LRESULT CALLBACK HeaderProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    auto* s = DataOf<HeaderState>(h);
    if (m == WM_NCCREATE) {
        SetData(h, std::make_unique<HeaderState>());
        return DefWindowProcA(h, m, w, l);
    }
    if (!s) return DefWindowProcA(h, m, w, l);
    int count = static_cast<int>(s->items.size());
    switch (m) {
        case HDM_GETITEMCOUNT: return count;
        case HDM_INSERTITEMA: {
            auto* in = reinterpret_cast<const HDITEMA*>(l);
            if (!in) return -1;
            // The index is clamped to 0..count, so an index past the end appends.
            int at = std::clamp(static_cast<int>(w), 0, count);
            HeaderItem item;
            HeaderFill(item, *in);
            s->items.insert(s->items.begin() + at, item);
            // Entries naming items at or after the new index move up by one before the new index
            // is placed. Without HDI_ORDER it goes last in display order. Example: order {1,0}
            // with an insert at 1 becomes {2,0}, then {2,0,1}.
            for (auto& o : s->order)
                if (o >= at) ++o;
            int pos = (in->mask & HDI_ORDER) ? std::clamp(in->iOrder, 0, count) : count;
            s->order.insert(s->order.begin() + pos, at);
            InvalidateRect(h, nullptr, TRUE);
            return at;
        }
        case HDM_DELETEITEM: {
            int i = static_cast<int>(w);
            if (i < 0 || i >= count) return FALSE;
            s->items.erase(s->items.begin() + i);
            // The deleted index leaves the order, and higher indices move down. Example: order
            // {2,0,1} with item 0 deleted becomes {2,1}, then {1,0}.
            s->order.erase(std::remove(s->order.begin(), s->order.end(), i), s->order.end());
            for (auto& o : s->order)
                if (o > i) --o;
            InvalidateRect(h, nullptr, TRUE);
            return TRUE;
        }
        case HDM_GETITEMA: {
            int i = static_cast<int>(w);
            auto* out = reinterpret_cast<HDITEMA*>(l);
            if (i < 0 || i >= count || !out) return FALSE;
            auto& it = s->items[static_cast<size_t>(i)];
            if (out->mask & HDI_TEXT) CopyText(it.text, out->pszText, out->cchTextMax);
            if (out->mask & HDI_WIDTH) out->cxy = it.width;
            if (out->mask & HDI_FORMAT) out->fmt = it.fmt;
            if (out->mask & HDI_LPARAM) out->lParam = it.data;
            if (out->mask & HDI_ORDER)
                out->iOrder = static_cast<int>(std::find(s->order.begin(), s->order.end(), i) - s->order.begin());
            return TRUE;
        }
        case HDM_SETITEMA: {
            int i = static_cast<int>(w);
            auto* in = reinterpret_cast<const HDITEMA*>(l);
            if (i < 0 || i >= count || !in) return FALSE;
            HeaderFill(s->items[static_cast<size_t>(i)], *in);
            if (in->mask & HDI_ORDER) {
                s->order.erase(std::remove(s->order.begin(), s->order.end(), i), s->order.end());
                // After the removal the order holds count - 1 entries, so clamping to count - 1
                // allows any position including the end.
                s->order.insert(s->order.begin() + std::clamp(in->iOrder, 0, count - 1), i);
            }
            InvalidateRect(h, nullptr, TRUE);
            return TRUE;
        }
        case HDM_GETORDERARRAY: {
            auto* out = reinterpret_cast<int*>(l);
            // The caller's array must have room for at least count entries; exactly count are
            // written.
            if (!out || static_cast<int>(w) < count) return FALSE;
            std::copy(s->order.begin(), s->order.end(), out);
            return TRUE;
        }
        case HDM_SETORDERARRAY: {
            auto* in = reinterpret_cast<const int*>(l);
            if (!in || static_cast<int>(w) != count) return FALSE;
            // A sorted copy must read 0,1,...,count-1 exactly. Example: {0,0,2} sorts to {0,0,2},
            // slot 1 holds 0, and the array is rejected without changing the order.
            std::vector<int> order(in, in + count);
            std::vector<int> sorted = order;
            std::sort(sorted.begin(), sorted.end());
            for (int i = 0; i < count; ++i)
                if (sorted[static_cast<size_t>(i)] != i) return FALSE;  // not a permutation
            s->order = order;
            InvalidateRect(h, nullptr, TRUE);
            return TRUE;
        }
        case HDM_ORDERTOINDEX: {
            int pos = static_cast<int>(w);
            // A position out of range is returned unchanged instead of as an error.
            return pos >= 0 && pos < count ? s->order[static_cast<size_t>(pos)] : pos;
        }
        case HDM_GETITEMRECT: {
            int i = static_cast<int>(w);
            if (i < 0 || i >= count || !l) return FALSE;
            RECT c;
            GetClientRect(h, &c);
            int x = 0;
            // Widths are added up in display order, so a column's rect reflects reordering: it
            // starts after every column shown to its left.
            for (int idx : s->order) {
                int width = s->items[static_cast<size_t>(idx)].width;
                if (idx == i) {
                    *reinterpret_cast<RECT*>(l) = RECT{x, 0, x + width, c.bottom};
                    return TRUE;
                }
                x += width;
            }
            return FALSE;
        }
        // The click is hit-tested on x alone, walking columns in display order. HDN_ITEMCLICKA
        // carries the item index, not the display position. The list view forwards its own header
        // clicks here as button-up messages.
        case WM_LBUTTONUP: {
            int x = GET_X_LPARAM(l), left = 0;
            for (int idx : s->order) {
                int width = s->items[static_cast<size_t>(idx)].width;
                if (x >= left && x < left + width) {
                    NMHEADERA nm{};
                    nm.hdr.code = HDN_ITEMCLICKA;
                    nm.iItem = idx;
                    Notify(h, nm.hdr);
                    break;
                }
                left += width;
            }
            return 0;
        }
        case WM_PAINT: {
            Painter p(h);
            FillColor(p.dc, p.client, GetSysColor(COLOR_BTNFACE));
            int x = 0;
            for (int idx : s->order) {
                auto& it = s->items[static_cast<size_t>(idx)];
                RECT r{x, 0, x + it.width, p.client.bottom};
                DrawEdge(p.dc, &r, EDGE_RAISED, BF_RECT);
                RECT t = r;
                InflateRect(&t, -4, 0);
                // A sort flag reserves the rightmost 12 px of the text area for the arrow.
                bool arrow = it.fmt & (HDF_SORTUP | HDF_SORTDOWN);
                if (arrow) t.right -= 12;
                // The low two bits of fmt hold the alignment, which maps straight onto the
                // DrawText alignment flags.
                UINT align = (it.fmt & 3) == HDF_RIGHT ? DT_RIGHT : (it.fmt & 3) == HDF_CENTER ? DT_CENTER : DT_LEFT;
                DrawTextA(p.dc, it.text.c_str(), -1, &t, align | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX);
                if (arrow) {
                    // The sort arrow: up for ascending, down for descending.
                    int cx = r.right - 10, cy = (r.top + r.bottom) / 2;
                    POINT tri[3];
                    if (it.fmt & HDF_SORTUP)
                        tri[0] = {cx - 4, cy + 2}, tri[1] = {cx + 4, cy + 2}, tri[2] = {cx, cy - 3};
                    else
                        tri[0] = {cx - 4, cy - 2}, tri[1] = {cx + 4, cy - 2}, tri[2] = {cx, cy + 3};
                    // A shadow-coloured brush and the null pen fill the triangle without an
                    // outline; both previous objects are selected back afterwards.
                    HGDIOBJ ob = SelectObject(p.dc, GetSysColorBrush(COLOR_BTNSHADOW));
                    HGDIOBJ op = SelectObject(p.dc, GetStockObject(NULL_PEN));
                    Polygon(p.dc, tri, 3);
                    SelectObject(p.dc, ob);
                    SelectObject(p.dc, op);
                }
                x += it.width;
            }
            return 0;
        }
        case WM_ERASEBKGND: return 1;
    }
    return DefWindowProcA(h, m, w, l);
}

// ---- List view (report mode) ----------------------------------------------------------------

struct ListRow {
    // texts is indexed by subitem number. callbackText runs parallel to it: a true entry means the
    // text is asked of the parent through LVN_GETDISPINFOA. Every change in this file resizes,
    // inserts or erases both vectors together.
    std::vector<std::string> texts;  // per subitem
    std::vector<bool> callbackText;
    LPARAM data = 0;
    // LVIS_ flags such as selected and focused, changed only through ChangeState so that the
    // parent is told.
    UINT state = 0;
    int image = 0;
};

// The stable order of `count` items under `less` (a bottom-up merge sort).
// Bounds come from the counts alone, so a `less` that contradicts itself
// gives some order of the items, never a step outside them.
template <class Less>
std::vector<size_t> StableOrder(size_t count, Less less) {
    std::vector<size_t> order(count), merged(count);
    for (size_t i = 0; i < count; ++i) order[i] = i;
    for (size_t width = 1; width < count; width *= 2) {
        for (size_t lo = 0; lo < count; lo += 2 * width) {
            const size_t mid = std::min(lo + width, count), hi = std::min(lo + 2 * width, count);
            size_t a = lo, b = mid, out = lo;
            while (a < mid && b < hi) merged[out++] = less(order[b], order[a]) ? order[b++] : order[a++];
            while (a < mid) merged[out++] = order[a++];
            while (b < hi) merged[out++] = order[b++];
        }
        // The lo loop covers 0..count on every pass, so merged is fully written before the swap
        // makes it the input of the next pass.
        order.swap(merged);
    }
    return order;
}

struct ListViewState : WindowData {
    // Child header window created in WM_CREATE. Column text, width, format and display order are
    // stored there, not in this state.
    HWND header = nullptr;
    std::vector<ListRow> rows;
    std::vector<int> columnFmt;
    DWORD exStyle = 0;
    // Index of the selection mark or -1. Insert, delete and sort adjust it so it keeps naming the
    // same row.
    int selectionMark = -1;
    // First row drawn below the header; painting, item rects and hit tests count rows from it.
    int top = 0;
    int rowHeight = 16;
    COLORREF back = CLR_DEFAULT;
    // One slot per LVM_SETIMAGELIST type. The lists are only stored; this control never destroys
    // them.
    HIMAGELIST images[3] = {};
};

// The column count is asked of the header each time, so it always matches the header's items.
int Columns(ListViewState& s) { return static_cast<int>(Send(s.header, HDM_GETITEMCOUNT)); }

// The caller must pass a valid row. A callback subitem sends LVN_GETDISPINFOA with a 260-byte
// stack buffer. The parent may fill that buffer or point pszText at its own string, and either is
// copied into a std::string before the buffer goes out of scope. A subitem past the stored ones
// reads as empty.
std::string ItemText(HWND h, ListViewState& s, int item, int sub) {
    auto& row = s.rows[static_cast<size_t>(item)];
    if (static_cast<size_t>(sub) < row.callbackText.size() && row.callbackText[static_cast<size_t>(sub)]) {
        char buf[260] = {};
        NMLVDISPINFOA di{};
        di.hdr.code = LVN_GETDISPINFOA;
        di.item.mask = LVIF_TEXT;
        di.item.iItem = item;
        di.item.iSubItem = sub;
        di.item.pszText = buf;
        di.item.cchTextMax = sizeof buf;
        di.item.lParam = row.data;
        Notify(h, di.hdr);
        return di.item.pszText && di.item.pszText != LPSTR_TEXTCALLBACKA ? std::string(di.item.pszText) : std::string();
    }
    return static_cast<size_t>(sub) < row.texts.size() ? row.texts[static_cast<size_t>(sub)] : std::string();
}

// Both vectors grow together so that index sub is valid in each. A negative subitem is ignored.
void SetRowText(ListRow& row, int sub, LPCSTR text) {
    if (sub < 0) return;
    if (row.texts.size() <= static_cast<size_t>(sub)) {
        row.texts.resize(static_cast<size_t>(sub) + 1);
        row.callbackText.resize(static_cast<size_t>(sub) + 1);
    }
    // The callback marker is stored as a flag with an empty text. A null text stores an empty
    // string and clears the flag.
    bool callback = text == LPSTR_TEXTCALLBACKA;
    row.callbackText[static_cast<size_t>(sub)] = callback;
    row.texts[static_cast<size_t>(sub)] = callback || !text ? "" : text;
}

// Changes the state of an item with LVN_ITEMCHANGING / LVN_ITEMCHANGED.
bool ChangeState(HWND h, ListViewState& s, int item, UINT state, UINT mask) {
    // Only the bits in mask change. Example: state SELECTED|FOCUSED with state 0 and mask SELECTED
    // gives FOCUSED. If nothing changes, the function returns true without notifying. A nonzero
    // answer to LVN_ITEMCHANGING vetoes the change and returns false.
    auto& row = s.rows[static_cast<size_t>(item)];
    UINT next = (row.state & ~mask) | (state & mask);
    if (next == row.state) return true;
    NMLISTVIEW nm{};
    nm.hdr.code = LVN_ITEMCHANGING;
    nm.iItem = item;
    nm.uNewState = next;
    nm.uOldState = row.state;
    nm.uChanged = LVIF_STATE;
    nm.lParam = row.data;
    if (Notify(h, nm.hdr)) return false;
    UINT old = row.state;
    row.state = next;
    // The same struct is reused for LVN_ITEMCHANGED, so uNewState and the other fields already
    // describe the change the parent just allowed.
    nm.hdr.code = LVN_ITEMCHANGED;
    nm.uOldState = old;
    Notify(h, nm.hdr);
    InvalidateRect(h, nullptr, TRUE);
    return true;
}

// Item -1 applies the change to every row in turn, without the single-selection or focus rules.
// For one item, setting the selection under LVS_SINGLESEL first deselects the others, and setting
// focus always takes it from any other row; the target changes last, so the parent sees those
// notifications first. An item out of range is ignored.
void SetItemState(HWND h, ListViewState& s, int item, UINT state, UINT mask) {
    bool single = StyleOf(h) & LVS_SINGLESEL;
    if (item == -1) {
        for (size_t i = 0; i < s.rows.size(); ++i) ChangeState(h, s, static_cast<int>(i), state, mask);
        return;
    }
    if (item < 0 || static_cast<size_t>(item) >= s.rows.size()) return;
    if ((mask & LVIS_SELECTED) && (state & LVIS_SELECTED) && single)
        for (size_t i = 0; i < s.rows.size(); ++i)
            if (static_cast<int>(i) != item && (s.rows[i].state & LVIS_SELECTED))
                ChangeState(h, s, static_cast<int>(i), 0, LVIS_SELECTED);
    if ((mask & LVIS_FOCUSED) && (state & LVIS_FOCUSED))
        for (size_t i = 0; i < s.rows.size(); ++i)
            if (static_cast<int>(i) != item && (s.rows[i].state & LVIS_FOCUSED)) ChangeState(h, s, static_cast<int>(i), 0, LVIS_FOCUSED);
    ChangeState(h, s, item, state, mask);
}

// The rows start below a 20-pixel header strip unless LVS_NOCOLUMNHEADER hides the header.
int HeaderHeight(HWND h) { return (StyleOf(h) & LVS_NOCOLUMNHEADER) ? 0 : 20; }

LRESULT CALLBACK ListViewProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    auto* s = DataOf<ListViewState>(h);
    if (m == WM_NCCREATE) {
        SetData(h, std::make_unique<ListViewState>());
        return DefWindowProcA(h, m, w, l);
    }
    if (!s) return DefWindowProcA(h, m, w, l);
    // Row count taken once per message, before any handler changes the rows.
    int n = static_cast<int>(s->rows.size());
    switch (m) {
        case WM_CREATE: {
            RECT c;
            GetClientRect(h, &c);
            // The header is created even under LVS_NOCOLUMNHEADER, only without WS_VISIBLE,
            // because it still holds the columns. It gets control id 0.
            s->header = CreateWindowExA(0, WC_HEADERA, "", WS_CHILD | ((StyleOf(h) & LVS_NOCOLUMNHEADER) ? 0 : WS_VISIBLE), 0, 0,
                                        c.right, HeaderHeight(h), h, reinterpret_cast<HMENU>(0), nullptr, nullptr);
            return 0;
        }
        case WM_SIZE:
            // Only the header follows a resize; the rows are laid out from the client rect each
            // time they are painted.
            if (s->header) MoveWindow(s->header, 0, 0, LOWORD(l), HeaderHeight(h), FALSE);
            return 0;
        case WM_SETFONT:
            if (s->header) Send(s->header, WM_SETFONT, w, l);
            return DefWindowProcA(h, m, w, l);
        case LVM_GETHEADER: return reinterpret_cast<LRESULT>(s->header);
        case LVM_SETEXTENDEDLISTVIEWSTYLE: {
            DWORD old = s->exStyle;
            // A wParam of 0 means every bit may change. Example: old style 0x1 with w 0 and l 0x20
            // becomes 0x20; with w 0x20 and l 0 only bit 0x20 is cleared.
            DWORD mask = w ? static_cast<DWORD>(w) : 0xFFFFFFFFu;
            s->exStyle = (s->exStyle & ~mask) | (static_cast<DWORD>(l) & mask);
            return static_cast<LRESULT>(old);
        }
        case LVM_GETEXTENDEDLISTVIEWSTYLE: return static_cast<LRESULT>(s->exStyle);
        case LVM_SETBKCOLOR: s->back = static_cast<COLORREF>(l); return TRUE;
        case LVM_SETIMAGELIST: {
            // The type is clamped to 2, so a larger type replaces the last slot. The previous list
            // is returned to the caller.
            size_t which = std::min<size_t>(w, 2);
            auto old = s->images[which];
            s->images[which] = reinterpret_cast<HIMAGELIST>(l);
            return reinterpret_cast<LRESULT>(old);
        }
        case LVM_INSERTCOLUMNA: {
            auto* col = reinterpret_cast<const LVCOLUMNA*>(l);
            if (!col) return -1;
            HDITEMA hd{};
            hd.mask = HDI_FORMAT;
            // Only the alignment bits of the column format are passed on, and HDF_STRING is always
            // set so the header draws the text.
            hd.fmt = HDF_STRING | ((col->mask & LVCF_FMT) ? (col->fmt & 3) : HDF_LEFT);
            if (col->mask & LVCF_TEXT) hd.mask |= HDI_TEXT, hd.pszText = col->pszText;
            if (col->mask & LVCF_WIDTH) hd.mask |= HDI_WIDTH, hd.cxy = col->cx;
            if (col->mask & LVCF_ORDER) hd.mask |= HDI_ORDER, hd.iOrder = col->iOrder;
            // The header clamps the index and returns where the column went, or -1 when it was not
            // given an item.
            int at = static_cast<int>(Send(s->header, HDM_INSERTITEMA, w, reinterpret_cast<LPARAM>(&hd)));
            // Later subitems move right with the new column.
            for (auto& row : s->rows) {
                // A row gets a blank subitem at the new column only when it already stores texts
                // at or past that index, and only when the new column is not column 0. Other rows
                // keep their vectors as they are.
                if (static_cast<size_t>(at) < row.texts.size() && at > 0) {
                    row.texts.insert(row.texts.begin() + at, "");
                    row.callbackText.insert(row.callbackText.begin() + at, false);
                }
            }
            InvalidateRect(h, nullptr, TRUE);
            return at;
        }
        case LVM_DELETECOLUMN: {
            int c = static_cast<int>(w);
            // The header rejects an invalid index first. Then each row that stores that subitem
            // loses it from both vectors, so the later subitems move left with their columns.
            if (!Send(s->header, HDM_DELETEITEM, w)) return FALSE;
            for (auto& row : s->rows)
                if (static_cast<size_t>(c) < row.texts.size()) {
                    row.texts.erase(row.texts.begin() + c);
                    row.callbackText.erase(row.callbackText.begin() + c);
                }
            return TRUE;
        }
        case LVM_GETCOLUMNA:
        case LVM_SETCOLUMNA: {
            auto* col = reinterpret_cast<LVCOLUMNA*>(l);
            if (!col) return FALSE;
            HDITEMA hd{};
            // The LVCOLUMN fields are translated to an HDITEMA. For a get, the header writes the
            // text straight into the caller's buffer through the shared pszText pointer and
            // cchTextMax.
            if (col->mask & LVCF_TEXT) hd.mask |= HDI_TEXT, hd.pszText = col->pszText, hd.cchTextMax = col->cchTextMax;
            if (col->mask & LVCF_WIDTH) hd.mask |= HDI_WIDTH, hd.cxy = col->cx;
            if (col->mask & LVCF_FMT) hd.mask |= HDI_FORMAT, hd.fmt = col->fmt | HDF_STRING;
            if (col->mask & LVCF_ORDER) hd.mask |= HDI_ORDER, hd.iOrder = col->iOrder;
            if (m == LVM_SETCOLUMNA) return Send(s->header, HDM_SETITEMA, w, reinterpret_cast<LPARAM>(&hd));
            if (!Send(s->header, HDM_GETITEMA, w, reinterpret_cast<LPARAM>(&hd))) return FALSE;
            if (col->mask & LVCF_WIDTH) col->cx = hd.cxy;
            // Only the alignment bits are returned, as HDF_STRING was added only for the header.
            if (col->mask & LVCF_FMT) col->fmt = hd.fmt & 3;
            if (col->mask & LVCF_ORDER) col->iOrder = hd.iOrder;
            // A column's subitem is reported as its own index.
            if (col->mask & LVCF_SUBITEM) col->iSubItem = static_cast<int>(w);
            return TRUE;
        }
        case LVM_GETCOLUMNWIDTH: {
            HDITEMA hd{};
            hd.mask = HDI_WIDTH;
            return Send(s->header, HDM_GETITEMA, w, reinterpret_cast<LPARAM>(&hd)) ? hd.cxy : 0;
        }
        case LVM_SETCOLUMNWIDTH: {
            HDITEMA hd{};
            hd.mask = HDI_WIDTH;
            // The low word is sign-extended, so LVSCW_AUTOSIZE (-1) and LVSCW_AUTOSIZE_USEHEADER
            // (-2) come out negative and get a width of 100.
            hd.cxy = static_cast<int>(static_cast<short>(LOWORD(l)));
            if (hd.cxy < 0) hd.cxy = 100;  // LVSCW_AUTOSIZE and the like: a fixed width
            return Send(s->header, HDM_SETITEMA, w, reinterpret_cast<LPARAM>(&hd));
        }
        case LVM_SETCOLUMNORDERARRAY: return Send(s->header, HDM_SETORDERARRAY, w, l);
        case LVM_GETCOLUMNORDERARRAY: return Send(s->header, HDM_GETORDERARRAY, w, l);
        case LVM_GETITEMCOUNT: return n;
        // The count is accepted without reserving or storing anything.
        case LVM_SETITEMCOUNT: return TRUE;
        case LVM_INSERTITEMA: {
            auto* it = reinterpret_cast<const LVITEMA*>(l);
            // Only whole items with subitem 0 are inserted; subitem text is set afterwards with
            // SETITEM or SETITEMTEXT.
            if (!it || it->iSubItem != 0) return -1;
            // Example: iItem 1000 with 3 rows inserts at index 3, the end.
            int at = std::clamp(it->iItem, 0, n);
            ListRow row;
            SetRowText(row, 0, (it->mask & LVIF_TEXT) ? it->pszText : "");
            if (it->mask & LVIF_PARAM) row.data = it->lParam;
            if (it->mask & LVIF_IMAGE) row.image = it->iImage;
            DWORD style = StyleOf(h);
            // Under a sort style the position is chosen by a linear scan instead: the row goes
            // before the first row whose first text compares, ignoring case, after it (ascending)
            // or before it (descending). Equal texts therefore go after the existing equals. An
            // item with no text or callback text keeps its clamped index.
            if ((style & (LVS_SORTASCENDING | LVS_SORTDESCENDING)) && (it->mask & LVIF_TEXT) && it->pszText != LPSTR_TEXTCALLBACKA) {
                bool desc = style & LVS_SORTDESCENDING;
                at = 0;
                while (at < n) {
                    int c = strcasecmp(s->rows[static_cast<size_t>(at)].texts.empty() ? "" : s->rows[static_cast<size_t>(at)].texts[0].c_str(),
                                       row.texts[0].c_str());
                    if (desc ? c < 0 : c > 0) break;
                    ++at;
                }
            }
            s->rows.insert(s->rows.begin() + at, row);
            // A mark at or after the new row moves down with its row.
            if (s->selectionMark >= at) ++s->selectionMark;
            // The state is applied only after the row is in place, so its change notifications
            // carry the final index.
            if ((it->mask & LVIF_STATE) && it->stateMask) SetItemState(h, *s, at, it->state, it->stateMask);
            NMLISTVIEW nm{};
            nm.hdr.code = LVN_INSERTITEM;
            nm.iItem = at;
            Notify(h, nm.hdr);
            InvalidateRect(h, nullptr, TRUE);
            return at;
        }
        case LVM_DELETEITEM: {
            int i = static_cast<int>(w);
            if (i < 0 || i >= n) return FALSE;
            NMLISTVIEW nm{};
            nm.hdr.code = LVN_DELETEITEM;
            nm.iItem = i;
            nm.lParam = s->rows[static_cast<size_t>(i)].data;
            // The parent is told before the erase, while the row's data can still be read.
            Notify(h, nm.hdr);
            s->rows.erase(s->rows.begin() + i);
            if (s->selectionMark == i) s->selectionMark = -1;
            else if (s->selectionMark > i) --s->selectionMark;
            InvalidateRect(h, nullptr, TRUE);
            return TRUE;
        }
        case LVM_DELETEALLITEMS: {
            NMLISTVIEW nm{};
            nm.hdr.code = LVN_DELETEALLITEMS;
            nm.iItem = -1;
            // A zero answer asks for LVN_DELETEITEM for every item.
            if (!Notify(h, nm.hdr))
                for (int i = 0; i < n; ++i) {
                    NMLISTVIEW d{};
                    d.hdr.code = LVN_DELETEITEM;
                    d.iItem = i;
                    d.lParam = s->rows[static_cast<size_t>(i)].data;
                    Notify(h, d.hdr);
                }
            // The rows are cleared whatever the parent answered; the answer only decides whether
            // per-item notifications were sent.
            s->rows.clear();
            s->selectionMark = -1;
            InvalidateRect(h, nullptr, TRUE);
            return TRUE;
        }
        case LVM_GETITEMA:
        case LVM_SETITEMA: {
            auto* it = reinterpret_cast<LVITEMA*>(l);
            // A subitem past the stored ones is accepted: a get reads it as empty, and a set grows
            // the row.
            if (!it || it->iItem < 0 || it->iItem >= n || it->iSubItem < 0) return FALSE;
            auto& row = s->rows[static_cast<size_t>(it->iItem)];
            if (m == LVM_SETITEMA) {
                if (it->mask & LVIF_TEXT) SetRowText(row, it->iSubItem, it->pszText);
                if (it->mask & LVIF_PARAM) row.data = it->lParam;
                if (it->mask & LVIF_IMAGE) row.image = it->iImage;
                // State goes through SetItemState, so the single-selection and focus rules and the
                // change notifications apply here too.
                if (it->mask & LVIF_STATE) SetItemState(h, *s, it->iItem, it->state, it->stateMask);
                InvalidateRect(h, nullptr, TRUE);
                return TRUE;
            }
            if (it->mask & LVIF_TEXT) CopyText(ItemText(h, *s, it->iItem, it->iSubItem), it->pszText, it->cchTextMax);
            if (it->mask & LVIF_PARAM) it->lParam = row.data;
            if (it->mask & LVIF_IMAGE) it->iImage = row.image;
            // Only the bits asked for in stateMask are reported.
            if (it->mask & LVIF_STATE) it->state = row.state & it->stateMask;
            return TRUE;
        }
        case LVM_GETITEMTEXTA: {
            auto* it = reinterpret_cast<LVITEMA*>(l);
            int i = static_cast<int>(w);
            if (!it || i < 0 || i >= n) return 0;
            std::string text = ItemText(h, *s, i, it->iSubItem);
            CopyText(text, it->pszText, it->cchTextMax);
            // The return value is the number of characters copied, not counting the terminator.
            // Example: "Report" with cchTextMax 4 copies "Rep" and returns 3.
            return static_cast<LRESULT>(std::min<size_t>(text.size(), it->cchTextMax > 0 ? static_cast<size_t>(it->cchTextMax - 1) : 0));
        }
        case LVM_SETITEMTEXTA: {
            auto* it = reinterpret_cast<const LVITEMA*>(l);
            int i = static_cast<int>(w);
            if (!it || i < 0 || i >= n) return FALSE;
            SetRowText(s->rows[static_cast<size_t>(i)], it->iSubItem, it->pszText);
            InvalidateRect(h, nullptr, TRUE);
            return TRUE;
        }
        case LVM_SETITEMSTATE: {
            auto* it = reinterpret_cast<const LVITEMA*>(l);
            if (!it) return FALSE;
            // The cast through INT_PTR lets a wParam of -1 arrive as -1, meaning every item.
            int i = static_cast<int>(static_cast<INT_PTR>(w));
            if (i != -1 && (i < 0 || i >= n)) return FALSE;
            SetItemState(h, *s, i, it->state, it->stateMask);
            return TRUE;
        }
        case LVM_GETITEMSTATE: {
            int i = static_cast<int>(w);
            return i >= 0 && i < n ? static_cast<LRESULT>(s->rows[static_cast<size_t>(i)].state & static_cast<UINT>(l)) : 0;
        }
        case LVM_GETNEXTITEM: {
            int start = static_cast<int>(static_cast<INT_PTR>(w));
            // Only the low byte of the flags is used. The search starts after start, so -1 starts
            // at row 0. With neither flag set, the first row after start is returned.
            UINT flags = static_cast<UINT>(l) & 0xFF;
            for (int i = std::max(0, start + 1); i < n; ++i) {
                UINT st = s->rows[static_cast<size_t>(i)].state;
                if ((flags & LVNI_SELECTED) && !(st & LVIS_SELECTED)) continue;
                if ((flags & LVNI_FOCUSED) && !(st & LVIS_FOCUSED)) continue;
                return i;
            }
            return -1;
        }
        case LVM_GETSELECTEDCOUNT:
            // Counts the rows with the selected bit; focus alone does not count.
            return std::count_if(s->rows.begin(), s->rows.end(), [](const ListRow& r) { return (r.state & LVIS_SELECTED) != 0; });
        case LVM_GETSELECTIONMARK: return s->selectionMark;
        case LVM_SETSELECTIONMARK: {
            int old = s->selectionMark;
            // The mark is stored without a range check and the old mark is returned.
            s->selectionMark = static_cast<int>(l);
            return old;
        }
        case LVM_FINDITEMA: {
            auto* fi = reinterpret_cast<const LVFINDINFOA*>(l);
            if (!fi) return -1;
            int start = static_cast<int>(static_cast<INT_PTR>(w));
            // LVFI_PARAM takes precedence over the string flags. LVFI_PARTIAL matches a
            // case-insensitive prefix, otherwise the whole text must match. Only column 0 text is
            // compared, and callback text is fetched from the parent for each row.
            for (int i = std::max(0, start + 1); i < n; ++i) {
                if (fi->flags & LVFI_PARAM) {
                    if (s->rows[static_cast<size_t>(i)].data == fi->lParam) return i;
                } else if ((fi->flags & (LVFI_STRING | LVFI_PARTIAL)) && fi->psz) {
                    std::string t = ItemText(h, *s, i, 0);
                    if ((fi->flags & LVFI_PARTIAL) ? strncasecmp(t.c_str(), fi->psz, std::strlen(fi->psz)) == 0
                                                   : strcasecmp(t.c_str(), fi->psz) == 0)
                        return i;
                }
            }
            return -1;
        }
        case LVM_SORTITEMS:
        case LVM_SORTITEMSEX: {
            auto cmp = reinterpret_cast<PFNLVCOMPARE>(l);
            if (!cmp) return FALSE;
            // The callback gets item data (LVM_SORTITEMS) or indexes (the EX form);
            // equal items keep their order. The callback is the host's code: it
            // may answer inconsistently or change the list while it is asked, so
            // the sort never lets an answer decide a bound, and a list that
            // changed meanwhile is left as it now is.
            const size_t count = s->rows.size();
            // Keys are taken once before sorting, so the callback is given the data each row had
            // when the sort began.
            std::vector<LPARAM> keys(count);
            for (size_t i = 0; i < count; ++i) keys[i] = m == LVM_SORTITEMSEX ? static_cast<LPARAM>(i) : s->rows[i].data;
            const std::vector<size_t> idx = StableOrder(count, [&](size_t a, size_t b) {
                return cmp(keys[a], keys[b], static_cast<LPARAM>(w)) < 0;
            });
            // Each callback is a send to host code that may destroy or replace the window's state,
            // so the state is looked up again instead of trusting the old pointer.
            s = DataOf<ListViewState>(h);
            if (!s || s->rows.size() != count) return FALSE;
            std::vector<ListRow> sorted;
            int mark = -1;
            for (size_t i = 0; i < idx.size(); ++i) {
                // Rows move in the new order, and the mark follows its row. Example: mark 0 with
                // idx {2,0,1} puts old row 0 at position 1, so the mark becomes 1.
                sorted.push_back(std::move(s->rows[idx[i]]));
                if (static_cast<int>(idx[i]) == s->selectionMark) mark = static_cast<int>(i);
            }
            s->rows = std::move(sorted);
            s->selectionMark = mark;
            InvalidateRect(h, nullptr, TRUE);
            return TRUE;
        }
        case LVM_GETITEMRECT: {
            int i = static_cast<int>(w);
            if (i < 0 || i >= n || !l) return FALSE;
            RECT c;
            GetClientRect(h, &c);
            // Rows above top get negative y, so the rect may lie above the client area.
            int y = HeaderHeight(h) + (i - s->top) * s->rowHeight;
            *reinterpret_cast<RECT*>(l) = RECT{0, y, c.right, y + s->rowHeight};
            return TRUE;
        }
        case LVM_HITTEST: {
            auto* hi = reinterpret_cast<LVHITTESTINFO*>(l);
            if (!hi) return -1;
            int y = hi->pt.y - HeaderHeight(h);
            // A point on the header gives -1, and so does a point below the last row. Example:
            // header 20, row height 16, top 0 and y 55 give (55 - 20) / 16 = 2.
            int i = y < 0 ? -1 : s->top + y / s->rowHeight;
            hi->iItem = i >= 0 && i < n ? i : -1;
            hi->flags = hi->iItem >= 0 ? LVHT_ONITEM : 0;
            return hi->iItem;
        }
        // Accepted without scrolling; top is not changed here.
        case LVM_ENSUREVISIBLE: return TRUE;
        case LVM_GETTOPINDEX: return s->top;
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
        case WM_RBUTTONDOWN: {
            // Focus is taken first, so the parent gets NM_SETFOCUS before the click notification.
            SetFocus(h);
            LVHITTESTINFO hi{{GET_X_LPARAM(l), GET_Y_LPARAM(l)}, 0, -1, 0};
            if (hi.pt.y < HeaderHeight(h)) {
                // A click on the header: the column under it.
                POINT p = hi.pt;
                // Only a single left press is forwarded, as a button-up the header hit-tests. The
                // header answers with HDN_ITEMCLICKA, which comes back as WM_NOTIFY below and
                // becomes LVN_COLUMNCLICK.
                if (m == WM_LBUTTONDOWN) Send(s->header, WM_LBUTTONUP, 0, MAKELPARAM(p.x, p.y));
                return 0;
            }
            Send(h, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hi));
            // A double click leaves the selection as it is but still sends NM_DBLCLK. A right
            // press selects like a left press.
            if (hi.iItem >= 0 && m != WM_LBUTTONDBLCLK) {
                bool ctrl = w & MK_CONTROL;
                // In a multi-select list, Ctrl toggles just the clicked row. Otherwise every other
                // selected row is cleared first, then the row is selected and focused.
                if (ctrl && !(StyleOf(h) & LVS_SINGLESEL)) {
                    UINT st = s->rows[static_cast<size_t>(hi.iItem)].state;
                    SetItemState(h, *s, hi.iItem, (st & LVIS_SELECTED) ? 0 : LVIS_SELECTED, LVIS_SELECTED);
                } else {
                    for (int i = 0; i < n; ++i)
                        if (i != hi.iItem && (s->rows[static_cast<size_t>(i)].state & LVIS_SELECTED))
                            SetItemState(h, *s, i, 0, LVIS_SELECTED);
                    SetItemState(h, *s, hi.iItem, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
                }
                s->selectionMark = hi.iItem;
            }
            // The notification is sent even when the click misses every row; iItem is then -1.
            NMITEMACTIVATE nm{};
            nm.hdr.code = m == WM_LBUTTONDBLCLK ? NM_DBLCLK : m == WM_RBUTTONDOWN ? NM_RCLICK : NM_CLICK;
            nm.iItem = hi.iItem;
            nm.ptAction = hi.pt;
            Notify(h, nm.hdr);
            return 0;
        }
        case WM_SETFOCUS:
        case WM_KILLFOCUS: {
            NMHDR nm{};
            nm.code = m == WM_SETFOCUS ? NM_SETFOCUS : NM_KILLFOCUS;
            Notify(h, nm);
            InvalidateRect(h, nullptr, TRUE);
            return 0;
        }
        case WM_NOTIFY: {
            auto* hdr = reinterpret_cast<NMHDR*>(l);
            // Only clicks from this control's own header become LVN_COLUMNCLICK, with iSubItem set
            // to the header item index. LVS_NOSORTHEADER swallows them.
            if (hdr && hdr->hwndFrom == s->header && hdr->code == HDN_ITEMCLICKA) {
                if (StyleOf(h) & LVS_NOSORTHEADER) return 0;
                NMLISTVIEW nm{};
                nm.hdr.code = LVN_COLUMNCLICK;
                nm.iItem = -1;
                nm.iSubItem = reinterpret_cast<NMHEADERA*>(l)->iItem;
                Notify(h, nm.hdr);
            }
            return 0;
        }
        case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
        case WM_KEYDOWN: {
            // With no focused row cur is -1: down gives 0, and up gives max(0, -2) = 0. With no
            // rows, next is -1 and the guard below skips the change.
            int cur = static_cast<int>(Send(h, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED));
            int next = cur;
            if (w == VK_DOWN) next = std::min(n - 1, cur + 1);
            else if (w == VK_UP) next = std::max(0, cur - 1);
            // This goes through the same path as a plain click, so other rows are deselected and
            // the mark moves.
            if (n && next != cur && next >= 0) ListViewChooseByUser(h, next);
            return 0;
        }
        case WM_PAINT: {
            Painter p(h);
            FillColor(p.dc, p.client, s->back == CLR_DEFAULT ? GetSysColor(COLOR_WINDOW) : s->back);
            int cols = Columns(*s);
            // Columns are drawn in header display order, but each cell shows the subitem whose
            // number is the column index c.
            std::vector<int> order(static_cast<size_t>(cols));
            if (cols) Send(s->header, HDM_GETORDERARRAY, static_cast<WPARAM>(cols), reinterpret_cast<LPARAM>(order.data()));
            int y = HeaderHeight(h);
            for (int i = s->top; i < n && y < p.client.bottom; ++i) {
                bool sel = s->rows[static_cast<size_t>(i)].state & LVIS_SELECTED;
                RECT rowRect{0, y, p.client.right, y + s->rowHeight};
                if (sel) FillColor(p.dc, rowRect, GetSysColor(COLOR_HIGHLIGHT));
                SetTextColor(p.dc, GetSysColor(sel ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
                int x = 0;
                for (int c : order) {
                    HDITEMA hd{};
                    hd.mask = HDI_WIDTH | HDI_FORMAT;
                    // Width and format are asked of the header for each cell, so a change there
                    // shows on the next paint.
                    Send(s->header, HDM_GETITEMA, static_cast<WPARAM>(c), reinterpret_cast<LPARAM>(&hd));
                    // Each cell's text is inset 4 px on both sides inside the column width.
                    RECT cell{x + 4, y, x + hd.cxy - 4, y + s->rowHeight};
                    std::string t = ItemText(h, *s, i, c);
                    UINT align = (hd.fmt & 3) == HDF_RIGHT ? DT_RIGHT : (hd.fmt & 3) == HDF_CENTER ? DT_CENTER : DT_LEFT;
                    DrawTextA(p.dc, t.c_str(), -1, &cell, align | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX);
                    x += hd.cxy;
                }
                // The grid line is drawn in the row's last pixel row, over the row's fill.
                if (s->exStyle & LVS_EX_GRIDLINES) {
                    RECT line{0, y + s->rowHeight - 1, p.client.right, y + s->rowHeight};
                    FillColor(p.dc, line, GetSysColor(COLOR_BTNFACE));
                }
                y += s->rowHeight;
            }
            return 0;
        }
        case WM_ERASEBKGND: return 1;
    }
    return DefWindowProcA(h, m, w, l);
}

// ---- Date and time picker -------------------------------------------------------------------

struct DateState : WindowData {
    // Filled with the local time at WM_NCCREATE, so a new picker shows the current date until one
    // is set.
    SYSTEMTIME time{};
    bool none = false;
    bool hasMin = false, hasMax = false;
    SYSTEMTIME min{}, max{};
};

// Mixed-radix key: each field is scaled by a base larger than its largest value (13 for months, 32
// for days, then 24, 60, 60), so the keys of two times compare as the times do. Example: any day
// in March has a larger key than 29 February of the same year, because the month term outweighs
// every day term. Milliseconds and day of week are ignored.
long long DateKey(const SYSTEMTIME& t) {
    return ((((static_cast<long long>(t.wYear) * 13 + t.wMonth) * 32 + t.wDay) * 24 + t.wHour) * 60 + t.wMinute) * 60 + t.wSecond;
}

// Years run from 1601 to 9999, with Gregorian leap years: 2000 is a leap year, 1900 is not, so
// 29/02/1900 is rejected. Hour, minute and second are range-checked as well.
bool ValidDate(const SYSTEMTIME& t) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (t.wYear < 1601 || t.wYear > 9999 || t.wMonth < 1 || t.wMonth > 12 || t.wDay < 1) return false;
    bool leap = (t.wYear % 4 == 0 && t.wYear % 100 != 0) || t.wYear % 400 == 0;
    int dim = days[t.wMonth - 1] + (t.wMonth == 2 && leap ? 1 : 0);
    return t.wDay <= dim && t.wHour < 24 && t.wMinute < 60 && t.wSecond < 60;
}

LRESULT CALLBACK DateProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    auto* s = DataOf<DateState>(h);
    if (m == WM_NCCREATE) {
        auto st = std::make_unique<DateState>();
        GetLocalTime(&st->time);
        SetData(h, std::move(st));
        return DefWindowProcA(h, m, w, l);
    }
    if (!s) return DefWindowProcA(h, m, w, l);
    switch (m) {
        case DTM_GETSYSTEMTIME:
            if (s->none) return GDT_NONE;
            if (l) *reinterpret_cast<SYSTEMTIME*>(l) = s->time;
            return GDT_VALID;
        case DTM_SETSYSTEMTIME: {
            if (w == GDT_NONE) {
                // "No date" is accepted only with DTS_SHOWNONE. The stored time is kept, so
                // setting a valid date later replaces it.
                if (!(StyleOf(h) & DTS_SHOWNONE)) return FALSE;
                s->none = true;
            } else {
                auto* t = reinterpret_cast<const SYSTEMTIME*>(l);
                if (!t || !ValidDate(*t)) return FALSE;
                SYSTEMTIME v = *t;
                // A time outside the range is clamped to the bound rather than rejected. Example:
                // with a minimum of 1 Jan 2020, a 2019 date is stored as 1 Jan 2020 and TRUE is
                // returned.
                if (s->hasMin && DateKey(v) < DateKey(s->min)) v = s->min;
                if (s->hasMax && DateKey(v) > DateKey(s->max)) v = s->max;
                s->time = v;
                s->none = false;
            }
            InvalidateRect(h, nullptr, TRUE);
            return TRUE;
        }
        case DTM_SETRANGE: {
            auto* t = reinterpret_cast<const SYSTEMTIME*>(l);
            // Each bound needs both its flag and a non-null pointer. t[0] is the minimum and t[1]
            // the maximum, so the caller passes an array of two.
            s->hasMin = (w & GDTR_MIN) && t;
            s->hasMax = (w & GDTR_MAX) && t;
            if (s->hasMin) s->min = t[0];
            if (s->hasMax) s->max = t[1];
            return TRUE;
        }
        case DTM_GETRANGE: {
            auto* t = reinterpret_cast<SYSTEMTIME*>(l);
            if (t) {
                // Both slots are copied whatever the flags are; the return value says which of
                // them hold a set bound.
                t[0] = s->min;
                t[1] = s->max;
            }
            return (s->hasMin ? GDTR_MIN : 0) | (s->hasMax ? GDTR_MAX : 0);
        }
        case DTM_SETFORMATA: return TRUE;
        case WM_GETTEXT:
        case WM_GETTEXTLENGTH: {
            char buf[32];
            if (s->none)
                buf[0] = 0;
            else if ((StyleOf(h) & DTS_TIMEFORMAT) == DTS_TIMEFORMAT)
                std::snprintf(buf, sizeof buf, "%02u:%02u:%02u", s->time.wHour, s->time.wMinute, s->time.wSecond);
            else
                std::snprintf(buf, sizeof buf, "%02u/%02u/%04u", s->time.wMonth, s->time.wDay, s->time.wYear);
            if (m == WM_GETTEXTLENGTH) return static_cast<LRESULT>(std::strlen(buf));
            CopyText(buf, reinterpret_cast<char*>(l), static_cast<int>(w));
            // The return value is the length copied, without the terminator; a zero-sized buffer
            // gives 0.
            return static_cast<LRESULT>(std::min<size_t>(std::strlen(buf), w ? w - 1 : 0));
        }
        case WM_SETTEXT: {
            // "MM/DD/YYYY" as a user would type it; a change notifies the parent.
            unsigned mo = 0, d = 0, y = 0;
            // Three unsigned numbers must parse; anything else fails without a change. The time of
            // day is kept from the current value.
            if (!l || std::sscanf(reinterpret_cast<const char*>(l), "%u/%u/%u", &mo, &d, &y) != 3) return FALSE;
            SYSTEMTIME t = s->time;
            t.wMonth = static_cast<WORD>(mo), t.wDay = static_cast<WORD>(d), t.wYear = static_cast<WORD>(y);
            // The date goes through DTM_SETSYSTEMTIME for checking and clamping. A bad date, for
            // example 2/30/2023, returns FALSE with no notification. The notification carries the
            // stored value, which may have been clamped.
            if (!Send(h, DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&t))) return FALSE;
            NMDATETIMECHANGE nm{};
            nm.nmhdr.code = DTN_DATETIMECHANGE;
            nm.dwFlags = GDT_VALID;
            nm.st = s->time;
            Notify(h, nm.nmhdr);
            return TRUE;
        }
        case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
        case WM_PAINT: {
            Painter p(h);
            FillColor(p.dc, p.client, GetSysColor(COLOR_WINDOW));
            RECT frame = p.client;
            DrawEdge(p.dc, &frame, EDGE_SUNKEN, BF_RECT);
            char buf[32] = {};
            // The control paints exactly the string WM_GETTEXT returns, so the date or time is
            // formatted in one place.
            Send(h, WM_GETTEXT, sizeof buf, reinterpret_cast<LPARAM>(buf));
            RECT r = p.client;
            r.left += 4;
            DrawTextA(p.dc, buf, -1, &r, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
            return 0;
        }
        case WM_ERASEBKGND: return 1;
    }
    return DefWindowProcA(h, m, w, l);
}

// ---- Tab control ------------------------------------------------------------------------------

struct TabState : WindowData {
    // Each tab's text paired with its lParam.
    std::vector<std::pair<std::string, LPARAM>> items;
    // Index of the selected tab, or -1 while there are none.
    int current = -1;
};

LRESULT CALLBACK TabProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    auto* s = DataOf<TabState>(h);
    if (m == WM_NCCREATE) {
        SetData(h, std::make_unique<TabState>());
        return DefWindowProcA(h, m, w, l);
    }
    if (!s) return DefWindowProcA(h, m, w, l);
    int n = static_cast<int>(s->items.size());
    switch (m) {
        case TCM_GETITEMCOUNT: return n;
        case TCM_INSERTITEMA: {
            auto* it = reinterpret_cast<const TCITEMA*>(l);
            if (!it) return -1;
            int at = std::clamp(static_cast<int>(w), 0, n);
            s->items.insert(s->items.begin() + at, {(it->mask & TCIF_TEXT) && it->pszText ? it->pszText : "",
                                                    (it->mask & TCIF_PARAM) ? it->lParam : 0});
            // The selection stays on the same tab when one is inserted before it. On the first
            // insert into an empty control, current goes from -1 to 0.
            if (s->current >= at) ++s->current;
            if (s->current < 0) s->current = 0;
            InvalidateRect(h, nullptr, TRUE);
            return at;
        }
        case TCM_DELETEITEM: {
            int i = static_cast<int>(w);
            if (i < 0 || i >= n) return FALSE;
            s->items.erase(s->items.begin() + i);
            // Deleting a tab before the selection leaves the index as it is; it is clamped only
            // when it falls past the end. Deleting the last tab leaves -1.
            if (s->current >= static_cast<int>(s->items.size())) s->current = static_cast<int>(s->items.size()) - 1;
            InvalidateRect(h, nullptr, TRUE);
            return TRUE;
        }
        case TCM_DELETEALLITEMS:
            s->items.clear();
            s->current = -1;
            return TRUE;
        case TCM_GETITEMA:
        case TCM_SETITEMA: {
            int i = static_cast<int>(w);
            auto* it = reinterpret_cast<TCITEMA*>(l);
            if (i < 0 || i >= n || !it) return FALSE;
            auto& item = s->items[static_cast<size_t>(i)];
            if (m == TCM_SETITEMA) {
                // A null text in a set leaves the tab's text unchanged.
                if ((it->mask & TCIF_TEXT) && it->pszText) item.first = it->pszText;
                if (it->mask & TCIF_PARAM) item.second = it->lParam;
                InvalidateRect(h, nullptr, TRUE);
            } else {
                if (it->mask & TCIF_TEXT) CopyText(item.first, it->pszText, it->cchTextMax);
                if (it->mask & TCIF_PARAM) it->lParam = item.second;
            }
            return TRUE;
        }
        case TCM_GETCURSEL: return s->current;
        case TCM_SETCURSEL: {
            int i = static_cast<int>(w);
            // An invalid index returns -1 and keeps the selection. A valid one changes it without
            // TCN_ notifications.
            if (i < 0 || i >= n) return -1;
            int old = s->current;
            s->current = i;
            InvalidateRect(h, nullptr, TRUE);
            return old;
        }
        case TCM_ADJUSTRECT: {
            auto* r = reinterpret_cast<RECT*>(l);
            if (r) {
                // A nonzero wParam turns a display rect into the window rect; zero does the
                // reverse. The tab strip is 22 px and the border 2 px. Example: window rect
                // {0,0,200,100} with w 0 gives {2,24,198,98}.
                if (w) r->top -= 22, InflateRect(r, 2, 2);
                else r->top += 22, InflateRect(r, -2, -2);
            }
            return 0;
        }
        case WM_LBUTTONDOWN: {
            int x = GET_X_LPARAM(l), left = 0;
            for (int i = 0; i < n; ++i) {
                // The tab width is 6 px per character plus 16, the same formula WM_PAINT uses, so
                // the hit test matches what is drawn. Example: "Files" is 5 * 6 + 16 = 46 px.
                int width = static_cast<int>(s->items[static_cast<size_t>(i)].first.size()) * 6 + 16;
                if (x >= left && x < left + width && GET_Y_LPARAM(l) < 22) {
                    // Clicking the tab that is already selected sends nothing.
                    if (i == s->current) return 0;
                    NMHDR hdr{};
                    hdr.code = TCN_SELCHANGING;
                    // A nonzero answer to TCN_SELCHANGING cancels the change; TCN_SELCHANGE
                    // follows only a change that was made.
                    if (Notify(h, hdr)) return 0;
                    s->current = i;
                    InvalidateRect(h, nullptr, TRUE);
                    hdr.code = TCN_SELCHANGE;
                    Notify(h, hdr);
                    return 0;
                }
                left += width;
            }
            return 0;
        }
        case WM_PAINT: {
            Painter p(h);
            FillColor(p.dc, p.client, GetSysColor(COLOR_BTNFACE));
            RECT body{0, 21, p.client.right, p.client.bottom};
            DrawEdge(p.dc, &body, EDGE_RAISED, BF_RECT);
            int left = 0;
            for (int i = 0; i < n; ++i) {
                auto& t = s->items[static_cast<size_t>(i)].first;
                int width = static_cast<int>(t.size()) * 6 + 16;
                // The selected tab starts 2 px higher than the others, so it stands out above
                // them.
                RECT tab{left, i == s->current ? 0 : 2, left + width, 22};
                DrawEdge(p.dc, &tab, EDGE_RAISED, BF_LEFT | BF_TOP | BF_RIGHT);
                DrawTextA(p.dc, t.c_str(), -1, &tab, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
                left += width;
            }
            return 0;
        }
        case WM_ERASEBKGND: return 1;
    }
    return DefWindowProcA(h, m, w, l);
}

}  // namespace

// Selects a row as a plain click would: other selected rows are cleared, the row is selected and
// focused, and the mark moves to it. Each change notifies the parent. A missing list state or an
// index out of range returns false with nothing changed.
bool ListViewChooseByUser(HWND h, int index) {
    auto* s = DataOf<ListViewState>(h);
    if (!s || index < 0 || static_cast<size_t>(index) >= s->rows.size()) return false;
    for (size_t i = 0; i < s->rows.size(); ++i)
        if (static_cast<int>(i) != index && (s->rows[i].state & LVIS_SELECTED)) SetItemState(h, *s, static_cast<int>(i), 0, LVIS_SELECTED);
    SetItemState(h, *s, index, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    s->selectionMark = index;
    return true;
}

// Gives one tab-separated line per row, with columns in index order rather than display order. At
// least one column is read even when the header has none. Callback texts are asked of the parent
// as they are read.
std::vector<std::string> ListViewRows(HWND h) {
    std::vector<std::string> out;
    auto* s = DataOf<ListViewState>(h);
    if (!s) return out;
    int cols = std::max(1, Columns(*s));
    for (size_t i = 0; i < s->rows.size(); ++i) {
        std::string line;
        for (int c = 0; c < cols; ++c) {
            if (c) line += '\t';
            line += ItemText(h, *s, static_cast<int>(i), c);
        }
        out.push_back(line);
    }
    return out;
}

void RegisterPropertySheetClasses();
void RegisterToolTipClass();

// The list view creates a header child by class name, so both classes are registered in the same
// call.
void RegisterCommonControls() {
    RegisterSystemClass(PROGRESS_CLASSA, ProgressProc, 0);
    RegisterSystemClass(STATUSCLASSNAMEA, StatusProc, CS_DBLCLKS);
    RegisterSystemClass(WC_HEADERA, HeaderProc, CS_DBLCLKS);
    RegisterSystemClass(WC_LISTVIEWA, ListViewProc, CS_DBLCLKS);
    RegisterSystemClass(DATETIMEPICK_CLASSA, DateProc, CS_DBLCLKS);
    RegisterSystemClass(WC_TABCONTROLA, TabProc, CS_DBLCLKS);
    RegisterToolTipClass();
}

}  // namespace ovx::user

using namespace ovx::user;

// Both entry points register every system class. The Ex form checks only dwSize and registers all
// classes whatever ICC flags are asked for.
void InitCommonControls() { EnsureSystemClasses(); }

BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* init) {
    if (!init || init->dwSize != sizeof(INITCOMMONCONTROLSEX)) return FALSE;
    EnsureSystemClasses();
    return TRUE;
}

// The window starts with zero size; the status bar's WM_CREATE then places it along the bottom of
// the parent.
HWND CreateStatusWindowA(LONG style, LPCSTR text, HWND parent, UINT id) {
    EnsureSystemClasses();
    return CreateWindowExA(0, STATUSCLASSNAMEA, text, static_cast<DWORD>(style), 0, 0, 0, 0, parent,
                           reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)), nullptr, nullptr);
}

// ---- Image lists ------------------------------------------------------------------------------------

struct IMAGELIST_ {
    // Every image is cx by cy, fixed at creation. The bitmaps in images belong to the list and are
    // deleted with it.
    int cx, cy;
    std::vector<HBITMAP> images;
};

// Flags, initial size and growth are ignored; the vector grows as images are added.
HIMAGELIST ImageList_Create(int cx, int cy, UINT, int, int) {
    if (cx <= 0 || cy <= 0) return nullptr;
    return new IMAGELIST_{cx, cy, {}};
}

// Deletes every bitmap the list owns, then the list itself.
BOOL ImageList_Destroy(HIMAGELIST list) {
    if (!list) return FALSE;
    for (HBITMAP b : list->images) DeleteObject(b);
    delete list;
    return TRUE;
}

// The mask bitmap is ignored. Only the top-left cx by cy pixels of the image are copied into a new
// 32-bit bitmap, and the new image's index is returned.
int ImageList_Add(HIMAGELIST list, HBITMAP image, HBITMAP) {
    if (!list || !image) return -1;
    // The list keeps its own copy, as the caller may delete its bitmap.
    HDC src = CreateCompatibleDC(nullptr), dst = CreateCompatibleDC(nullptr);
    HBITMAP copy = CreateBitmap(list->cx, list->cy, 1, 32, nullptr);
    HGDIOBJ os = SelectObject(src, image), od = SelectObject(dst, copy);
    BitBlt(dst, 0, 0, list->cx, list->cy, src, 0, 0, SRCCOPY);
    SelectObject(src, os);
    SelectObject(dst, od);
    DeleteDC(src);
    DeleteDC(dst);
    list->images.push_back(copy);
    return static_cast<int>(list->images.size()) - 1;
}

int ImageList_AddIcon(HIMAGELIST list, HICON icon) {
    if (!list || !icon) return -1;
    ICONINFO ii{};
    if (!GetIconInfo(icon, &ii)) return -1;
    // The colour and mask bitmaps from GetIconInfo belong to the caller, and ImageList_Add copies
    // rather than keeps them, so both are deleted here whether or not the add worked.
    int r = ImageList_Add(list, ii.hbmColor, ii.hbmMask);
    DeleteObject(ii.hbmColor);
    DeleteObject(ii.hbmMask);
    return r;
}

// A null list counts as empty.
int ImageList_GetImageCount(HIMAGELIST list) { return list ? static_cast<int>(list->images.size()) : 0; }
