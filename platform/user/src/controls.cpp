// The standard controls: buttons (push, check, radio, group box), statics,
// edits (single and multi-line), list boxes and combo boxes, with their
// states, notifications and a plain look.

#include "controls.h"

#include "dialog.h"
#include "gdi_internal.h"

#include <strings.h>

#include <algorithm>
#include <cstring>

namespace ovx::user {

namespace {

// Forwards to SendMessageA. Both message parameters default to 0, so callers can send plain
// queries such as WM_GETFONT with only the window and the message.
LRESULT Send(HWND h, UINT m, WPARAM w = 0, LPARAM l = 0) { return SendMessageA(h, m, w, l); }

DWORD StyleOf(HWND h) { return static_cast<DWORD>(GetWindowLongA(h, GWL_STYLE)); }

// Builds the string at n+1 characters because GetWindowTextA writes a terminating NUL inside the
// buffer size it is given. It then shrinks the string back to n. For example, a 5-character title
// gets a 6-byte buffer and comes back with length 5. An empty title gives n = 0 and an empty
// string.
std::string TextOf(HWND h) {
    int n = GetWindowTextLengthA(h);
    std::string s(static_cast<size_t>(n) + 1, '\0');
    GetWindowTextA(h, s.data(), n + 1);
    s.resize(static_cast<size_t>(n));
    return s;
}

// Paints with the control's font and its parent's colours.
struct ControlPaint {
    HWND hwnd;
    PAINTSTRUCT ps{};
    HDC dc;
    RECT client{};
    HGDIOBJ oldFont = nullptr;
    // The background brush is whatever the parent returns for the WM_CTLCOLOR* message given in
    // ctlColor, with the DC and control passed as usual. When there is no parent, or the parent
    // returns null, the same message goes to DefWindowProcA for a default brush. Passing
    // fillBackground = false leaves the old pixels in place. The control font stays selected until
    // the destructor runs, so all drawing must happen while this object is alive.
    explicit ControlPaint(HWND h, UINT ctlColor, bool fillBackground = true) : hwnd(h) {
        dc = BeginPaint(h, &ps);
        GetClientRect(h, &client);
        HFONT f = reinterpret_cast<HFONT>(Send(h, WM_GETFONT));
        if (f) oldFont = SelectObject(dc, f);
        HWND parent = GetParent(h);
        HBRUSH bg = parent ? reinterpret_cast<HBRUSH>(Send(parent, ctlColor, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(h)))
                           : nullptr;
        // The fallback also covers a parent that handles the colour message but returns 0, so
        // FillRect below always gets the default brush instead of a null one.
        if (!bg) bg = reinterpret_cast<HBRUSH>(DefWindowProcA(h, ctlColor, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(h)));
        if (fillBackground) FillRect(dc, &client, bg);
        SetBkMode(dc, TRANSPARENT);
        // Disabled controls get grey text here. Drawing code that later calls SetTextColor itself
        // replaces this colour.
        if (!IsWindowEnabled(h)) SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
    }
    // Puts the original font back before EndPaint, so the DC is released in the state BeginPaint
    // gave it.
    ~ControlPaint() {
        if (oldFont) SelectObject(dc, oldFont);
        EndPaint(hwnd, &ps);
    }
};

// Takes the rectangle by value, so callers keep their own copy unchanged. The temporary brush
// exists only for the FrameRect call.
void Frame(HDC dc, RECT r, COLORREF c) {
    HBRUSH b = CreateSolidBrush(c);
    FrameRect(dc, &r, b);
    DeleteObject(b);
}

// ---- Buttons ---------------------------------------------------------------------------

struct ButtonState : WindowData {
    // Holds one of BST_UNCHECKED, BST_CHECKED or BST_INDETERMINATE. BM_SETCHECK masks the value
    // with 3 before storing it, and BM_GETSTATE ORs it with the pushed and focus bits.
    UINT check = BST_UNCHECKED;
    // Set by a mouse press, a Space key-down or BM_SETSTATE. A release only counts as a click
    // while this is still true.
    bool pushed = false;
    bool focused = false;
    // Stored and handed back only through BM_SETIMAGE and BM_GETIMAGE. PaintButton does not read
    // it.
    HANDLE image = nullptr;
};

// BS_TYPEMASK keeps only the low style bits that pick the button kind, so flags such as
// BS_PUSHLIKE or BS_NOTIFY do not affect the comparisons.
DWORD ButtonType(HWND h) { return StyleOf(h) & BS_TYPEMASK; }

// The radio group is the run of siblings from the nearest WS_GROUP control at or before this
// button, up to but not including the next WS_GROUP control after it. For siblings [A(WS_GROUP),
// B, C, D(WS_GROUP)] and button C, the range is A..C. Within that range, A and B are unchecked if
// they are radio buttons.
void UncheckGroupSiblings(HWND button) {
    HWND parent = GetParent(button);
    auto siblings = ChildrenOf(parent);
    auto it = std::find(siblings.begin(), siblings.end(), button);
    if (it == siblings.end()) return;
    auto start = it;
    while (start != siblings.begin() && !(StyleOf(*start) & WS_GROUP)) --start;
    auto end = it + 1;
    while (end != siblings.end() && !(StyleOf(*end) & WS_GROUP)) ++end;
    for (auto s = start; s != end; ++s) {
        if (*s == button) continue;
        DWORD t = ButtonType(*s);
        // The class name check is needed because another class's style bits can equal a radio type
        // value. Names longer than 15 characters are cut to fit the buffer, so they never compare
        // equal to "Button".
        char cls[16];
        GetClassNameA(*s, cls, sizeof cls);
        if (strcasecmp(cls, "Button") == 0 && (t == BS_AUTORADIOBUTTON || t == BS_RADIOBUTTON))
            Send(*s, BM_SETCHECK, BST_UNCHECKED);
    }
}

// Applies the automatic state change for the auto styles, then sends BN_CLICKED for every button
// type. Plain push buttons and non-auto check boxes keep their state and leave it to the parent.
// With no state attached, nothing happens, not even the notification.
void ButtonClicked(HWND h) {
    auto* s = DataOf<ButtonState>(h);
    if (!s) return;
    switch (ButtonType(h)) {
        case BS_AUTOCHECKBOX: Send(h, BM_SETCHECK, s->check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED); break;
        // Steps unchecked → checked → indeterminate → unchecked. For example, check 2 gives
        // (2+1)%3 = 0.
        case BS_AUTO3STATE: Send(h, BM_SETCHECK, (s->check + 1) % 3); break;
        case BS_AUTORADIOBUTTON:
            // The button is checked before the siblings are cleared. UncheckGroupSiblings skips
            // the button itself, so it stays checked.
            Send(h, BM_SETCHECK, BST_CHECKED);
            UncheckGroupSiblings(h);
            break;
    }
    NotifyParentCommand(h, BN_CLICKED);
}

// Draws one of three looks: a group-box frame with its caption, a check or radio box with a label,
// or a push-button face. ControlPaint has already filled the background with the parent's brush.
void PaintButton(HWND h) {
    auto* s = DataOf<ButtonState>(h);
    DWORD type = ButtonType(h);
    ControlPaint p(h, WM_CTLCOLORBTN);
    std::string text = TextOf(h);
    RECT r = p.client;
    TEXTMETRICA tm;
    GetTextMetricsA(p.dc, &tm);
    if (type == BS_GROUPBOX) {
        // The frame starts half a text height down so the caption sits across its top line. For
        // example, tmHeight 16 puts the top edge 8 pixels down.
        RECT box{r.left, r.top + tm.tmHeight / 2, r.right, r.bottom};
        Frame(p.dc, box, GetSysColor(COLOR_BTNSHADOW));
        if (!text.empty()) {
            SIZE sz;
            GetTextExtentPoint32A(p.dc, text.c_str(), static_cast<int>(text.size()), &sz);
            // The caption patch starts 6 pixels in and is 4 pixels wider than the text. It is
            // painted with BTNFACE to cut a gap in the frame line, and the text is then drawn 2
            // pixels into that patch.
            RECT label{r.left + 6, r.top, r.left + 10 + sz.cx, r.top + tm.tmHeight};
            FillRect(p.dc, &label, GetSysColorBrush(COLOR_BTNFACE));
            label.left += 2;
            DrawTextA(p.dc, text.c_str(), -1, &label, DT_LEFT | DT_SINGLELINE);
        }
        return;
    }
    if (type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_3STATE || type == BS_AUTO3STATE ||
        type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON) {
        int box = 13;
        // Centres a 13-pixel square vertically. For example, a client height of 23 gives an offset
        // of (23-13)/2 = 5, so the box spans y 5..18.
        RECT b{r.left, r.top + (r.bottom - r.top - box) / 2, r.left + box, r.top + (r.bottom - r.top - box) / 2 + box};
        FillRect(p.dc, &b, GetSysColorBrush(COLOR_WINDOW));
        Frame(p.dc, b, GetSysColor(COLOR_WINDOWTEXT));
        UINT check = s ? s->check : 0;
        if (check) {
            RECT mark = b;
            // Shrinking by 3 on each side leaves a 7×7 mark inside the 13-pixel box. An
            // indeterminate state draws the same mark in the grey-text colour.
            InflateRect(&mark, -3, -3);
            bool radio = type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON;
            HBRUSH fill = CreateSolidBrush(check == BST_INDETERMINATE ? GetSysColor(COLOR_GRAYTEXT) : GetSysColor(COLOR_WINDOWTEXT));
            if (radio) {
                // With NULL_PEN the dot is drawn as fill only. The old brush and pen go back into
                // the DC before the brush is deleted, since a GDI object should not be deleted
                // while selected.
                HGDIOBJ oldB = SelectObject(p.dc, fill);
                HGDIOBJ oldP = SelectObject(p.dc, GetStockObject(NULL_PEN));
                Ellipse(p.dc, mark.left, mark.top, mark.right + 1, mark.bottom + 1);
                SelectObject(p.dc, oldB);
                SelectObject(p.dc, oldP);
            } else {
                FillRect(p.dc, &mark, fill);
            }
            DeleteObject(fill);
        }
        // The label starts 4 pixels to the right of the box and is centred vertically on a single
        // line.
        RECT label{r.left + box + 4, r.top, r.right, r.bottom};
        DrawTextA(p.dc, text.c_str(), -1, &label, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
        return;
    }
    // Push buttons: a raised face, a dark frame when default, sunken when pushed.
    bool pushed = s && (s->pushed || (s->check && (StyleOf(h) & BS_PUSHLIKE)));
    // A push button draws sunken while pushed. With BS_PUSHLIKE it also draws sunken while its
    // check state is nonzero, which gives toggle buttons a held-down look.
    FillRect(p.dc, &r, GetSysColorBrush(COLOR_BTNFACE));
    RECT edge = r;
    // A default button gets an extra outer frame. The 3D edge is moved one pixel inward so the
    // frame stays visible around it.
    if (type == BS_DEFPUSHBUTTON) {
        Frame(p.dc, r, GetSysColor(COLOR_WINDOWFRAME));
        InflateRect(&edge, -1, -1);
    }
    DrawEdge(p.dc, &edge, pushed ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT);
    // Moving the text one pixel right and down while pushed makes the caption appear pressed in.
    if (pushed) OffsetRect(&r, 1, 1);
    DrawTextA(p.dc, text.c_str(), -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    if (s && s->focused) {
        RECT f = edge;
        // The focus rectangle sits 3 pixels inside the 3D edge.
        InflateRect(&f, -3, -3);
        DrawFocusRect(p.dc, &f);
    }
}

// s is read before the switch, so on WM_NCCREATE it still holds the value from before SetData.
// Every other handler checks s before using it. WM_NCCREATE then breaks out of the switch so
// DefWindowProcA also processes creation.
LRESULT CALLBACK ButtonProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    auto* s = DataOf<ButtonState>(h);
    switch (m) {
        case WM_NCCREATE: SetData(h, std::make_unique<ButtonState>()); break;
        case BM_GETCHECK: return s ? s->check : 0;
        case BM_SETCHECK: {
            if (!s) return 0;
            DWORD t = ButtonType(h);
            // Push buttons accept a check state only when they have BS_PUSHLIKE. Without it, the
            // message is ignored and returns 0.
            if (t == BS_PUSHBUTTON || t == BS_DEFPUSHBUTTON) {
                if (!(StyleOf(h) & BS_PUSHLIKE)) return 0;
            }
            UINT v = static_cast<UINT>(w);
            // Only three-state styles keep BST_INDETERMINATE. For any other type, a request for 2
            // is stored as BST_CHECKED.
            if (v == BST_INDETERMINATE && t != BS_3STATE && t != BS_AUTO3STATE) v = BST_CHECKED;
            if (s->check != v) {
                // The stored value is masked to the low two bits, and the control repaints only
                // when the value actually changes.
                s->check = v & 3;
                InvalidateRect(h, nullptr, TRUE);
            }
            return 0;
        }
        case BM_GETSTATE: return s ? (s->check | (s->pushed ? BST_PUSHED : 0) | (s->focused ? BST_FOCUS : 0)) : 0;
        case BM_SETSTATE:
            if (s) s->pushed = w != 0;
            InvalidateRect(h, nullptr, TRUE);
            return 0;
        case BM_SETSTYLE: {
            LONG style = GetWindowLongA(h, GWL_STYLE);
            // Replaces the low 16 style bits, which hold the BS_ type and flags, and keeps the
            // upper window-style bits. For example, style 0x50010000 with w = BS_DEFPUSHBUTTON (1)
            // becomes 0x50010001. A nonzero l asks for a repaint.
            SetWindowLongA(h, GWL_STYLE, static_cast<LONG>((static_cast<DWORD>(style) & ~0xFFFFu) | (w & 0xFFFF)));
            if (l) InvalidateRect(h, nullptr, TRUE);
            return 0;
        }
        case BM_CLICK:
            // Disabled or hidden buttons ignore BM_CLICK. Otherwise the click is simulated with a
            // press and a release, so it goes through the same pushed-flag path as a mouse click
            // and ends in ButtonClicked.
            if (!IsWindowEnabled(h) || !IsWindowVisible(h)) return 0;
            Send(h, WM_LBUTTONDOWN, MK_LBUTTON, 0);
            Send(h, WM_LBUTTONUP, 0, 0);
            return 0;
        case BM_SETIMAGE: {
            if (!s) return 0;
            // Returns the previous handle without destroying it, so the caller still owns both
            // images.
            HANDLE old = s->image;
            s->image = reinterpret_cast<HANDLE>(l);
            return reinterpret_cast<LRESULT>(old);
        }
        case BM_GETIMAGE: return s ? reinterpret_cast<LRESULT>(s->image) : 0;
        case WM_LBUTTONDOWN:
            if (s) s->pushed = true;
            // Capturing the mouse makes the button-up message reach this button even if the cursor
            // has left it. Group boxes never capture and never click.
            if (ButtonType(h) != BS_GROUPBOX) SetCapture(h);
            return 0;
        case WM_LBUTTONUP: {
            // Reads the flag before clearing it. A release with no earlier press, or one after
            // BM_SETSTATE cleared the flag, produces no click.
            bool was = s && s->pushed;
            if (s) s->pushed = false;
            if (GetCapture() == h) ReleaseCapture();
            if (was && ButtonType(h) != BS_GROUPBOX) ButtonClicked(h);
            return 0;
        }
        case WM_LBUTTONDBLCLK:
            // Radio buttons and BS_NOTIFY buttons report the double click. For other buttons it
            // counts as a second press, so the following button-up produces another click.
            if (ButtonType(h) == BS_RADIOBUTTON || ButtonType(h) == BS_AUTORADIOBUTTON || (StyleOf(h) & BS_NOTIFY))
                NotifyParentCommand(h, BN_DOUBLECLICKED);
            else
                Send(h, WM_LBUTTONDOWN, w, l);
            return 0;
        case WM_KEYDOWN:
            // A Space press only marks the button pushed. The click happens on the matching
            // WM_KEYUP, and only if the flag is still set then.
            if (w == VK_SPACE && s) s->pushed = true;
            return 0;
        case WM_KEYUP:
            if (w == VK_SPACE && s && s->pushed) {
                s->pushed = false;
                ButtonClicked(h);
            }
            return 0;
        case WM_GETDLGCODE:
            // These codes tell the dialog manager which control is the default push button, which
            // are ordinary push buttons, and which take part in radio-group arrow navigation.
            // Group boxes report themselves as statics.
            switch (ButtonType(h)) {
                case BS_DEFPUSHBUTTON: return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
                case BS_PUSHBUTTON: return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
                case BS_RADIOBUTTON:
                case BS_AUTORADIOBUTTON: return DLGC_BUTTON | DLGC_RADIOBUTTON;
                case BS_GROUPBOX: return DLGC_STATIC;
            }
            return DLGC_BUTTON;
        case WM_SETFOCUS:
            // The focus flag feeds both BM_GETSTATE and the focus rectangle in PaintButton.
            // Invalidating makes the rectangle appear or disappear.
            if (s) s->focused = true;
            if (StyleOf(h) & BS_NOTIFY) NotifyParentCommand(h, BN_SETFOCUS);
            InvalidateRect(h, nullptr, TRUE);
            return 0;
        case WM_KILLFOCUS:
            if (s) s->focused = false;
            if (StyleOf(h) & BS_NOTIFY) NotifyParentCommand(h, BN_KILLFOCUS);
            InvalidateRect(h, nullptr, TRUE);
            return 0;
        case WM_PAINT: PaintButton(h); return 0;
        // Returning 1 skips the separate erase step because ControlPaint fills the background
        // during WM_PAINT.
        case WM_ERASEBKGND: return 1;
    }
    return DefWindowProcA(h, m, w, l);
}

// ---- Statics -------------------------------------------------------------------------------

struct StaticState : WindowData {
    // Holds the icon or bitmap handle drawn by the SS_ICON and SS_BITMAP styles.
    HANDLE image = nullptr;
};

LRESULT CALLBACK StaticProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    auto* s = DataOf<StaticState>(h);
    switch (m) {
        case WM_NCCREATE: SetData(h, std::make_unique<StaticState>()); break;
        // STM_SETICON passes the handle in w and STM_SETIMAGE passes it in l. Both return the
        // previous handle and do not destroy it.
        case STM_SETICON:
        case STM_SETIMAGE: {
            if (!s) return 0;
            HANDLE old = s->image;
            s->image = reinterpret_cast<HANDLE>(m == STM_SETICON ? static_cast<LPARAM>(w) : l);
            InvalidateRect(h, nullptr, TRUE);
            return reinterpret_cast<LRESULT>(old);
        }
        case STM_GETICON:
        case STM_GETIMAGE: return s ? reinterpret_cast<LRESULT>(s->image) : 0;
        case WM_GETDLGCODE: return DLGC_STATIC;
        case WM_NCHITTEST: return (StyleOf(h) & SS_NOTIFY) ? 1 : -1;  // HTTRANSPARENT otherwise
        case WM_LBUTTONDOWN:
            if (StyleOf(h) & SS_NOTIFY) NotifyParentCommand(h, STN_CLICKED);
            return 0;
        case WM_LBUTTONDBLCLK:
            if (StyleOf(h) & SS_NOTIFY) NotifyParentCommand(h, STN_DBLCLK);
            return 0;
        case WM_PAINT: {
            // SS_TYPEMASK isolates the static's kind from flags such as SS_NOTIFY, SS_SUNKEN and
            // SS_CENTERIMAGE, which are checked separately below.
            DWORD type = StyleOf(h) & SS_TYPEMASK;
            // Frames draw their border only: what the parent drew inside
            // them shows through, as on Windows.
            const bool frame = type == SS_BLACKFRAME || type == SS_GRAYFRAME || type == SS_WHITEFRAME ||
                               type == SS_ETCHEDFRAME;
            ControlPaint p(h, WM_CTLCOLORSTATIC, !frame);
            RECT r = p.client;
            switch (type) {
                // Each filled, framed or etched style draws its shape and returns early, so none
                // of them draws the window text.
                case SS_BLACKRECT: FillRect(p.dc, &r, reinterpret_cast<HBRUSH>(GetStockObject(BLACK_BRUSH))); return 0;
                case SS_GRAYRECT: FillRect(p.dc, &r, GetSysColorBrush(COLOR_BTNSHADOW)); return 0;
                case SS_WHITERECT: FillRect(p.dc, &r, reinterpret_cast<HBRUSH>(GetStockObject(WHITE_BRUSH))); return 0;
                // A COLORREF of 0 is black.
                case SS_BLACKFRAME: Frame(p.dc, r, 0); return 0;
                case SS_GRAYFRAME:
                // Etched frames use the same single shadow-coloured line as grey frames.
                case SS_ETCHEDFRAME: Frame(p.dc, r, GetSysColor(COLOR_BTNSHADOW)); return 0;
                case SS_WHITEFRAME: Frame(p.dc, r, RGB(255, 255, 255)); return 0;
                case SS_ETCHEDHORZ: {
                    RECT line{r.left, r.top, r.right, r.top + 1};
                    FillRect(p.dc, &line, GetSysColorBrush(COLOR_BTNSHADOW));
                    return 0;
                }
                case SS_ETCHEDVERT: {
                    RECT line{r.left, r.top, r.left + 1, r.bottom};
                    FillRect(p.dc, &line, GetSysColorBrush(COLOR_BTNSHADOW));
                    return 0;
                }
                case SS_ICON:
                    // The icon is drawn at the top-left corner at its own size. With no image set,
                    // only the background shows.
                    if (s && s->image) DrawIcon(p.dc, 0, 0, reinterpret_cast<HICON>(s->image));
                    return 0;
                case SS_BITMAP:
                    if (s && s->image) {
                        // The bitmap is copied at its natural size through a memory DC. The DC's
                        // original bitmap is put back before DeleteDC.
                        HDC mem = CreateCompatibleDC(p.dc);
                        HGDIOBJ old = SelectObject(mem, reinterpret_cast<HGDIOBJ>(s->image));
                        BITMAP bm{};
                        GetObjectA(reinterpret_cast<HGDIOBJ>(s->image), sizeof bm, &bm);
                        BitBlt(p.dc, 0, 0, bm.bmWidth, bm.bmHeight, mem, 0, 0, SRCCOPY);
                        SelectObject(mem, old);
                        DeleteDC(mem);
                    }
                    return 0;
                // Owner-drawn statics paint only the background here.
                case SS_OWNERDRAW: return 0;
            }
            // The remaining text styles reach this point. A sunken edge takes one pixel from every
            // side before the text area is worked out.
            if (StyleOf(h) & SS_SUNKEN) {
                DrawEdge(p.dc, &r, EDGE_SUNKEN, BF_RECT);
                InflateRect(&r, -1, -1);
            }
            UINT fmt = type == SS_CENTER ? DT_CENTER : type == SS_RIGHT ? DT_RIGHT : DT_LEFT;
            // All text styles wrap words except SS_LEFTNOWORDWRAP and SS_SIMPLE.
            if (type != SS_LEFTNOWORDWRAP && type != SS_SIMPLE) fmt |= DT_WORDBREAK;
            // SS_CENTERIMAGE forces a single vertically centred line and drops word wrapping,
            // because DT_VCENTER only takes effect together with DT_SINGLELINE.
            if (StyleOf(h) & SS_CENTERIMAGE) fmt = (fmt & ~static_cast<UINT>(DT_WORDBREAK)) | DT_SINGLELINE | DT_VCENTER;
            if (StyleOf(h) & SS_NOPREFIX) fmt |= DT_NOPREFIX;
            std::string text = TextOf(h);
            DrawTextA(p.dc, text.c_str(), -1, &r, fmt);
            return 0;
        }
        case WM_ERASEBKGND: return 1;
    }
    return DefWindowProcA(h, m, w, l);
}

// ---- Edits ---------------------------------------------------------------------------------

struct EditState : WindowData {
    // These are character offsets into the window text and may be in either order. selEnd is the
    // caret, and the arrow keys and EM_LINEINDEX(-1) read it.
    size_t selStart = 0, selEnd = 0;
    // Set only by user typing and deletion. Cleared by WM_SETTEXT and changed directly by
    // EM_SETMODIFY.
    bool modified = false;
    // The maximum text length in characters. It is enforced by WM_SETTEXT (which truncates) and by
    // EditReplace (which trims the inserted text).
    size_t limit = 30000;
};

// Repaints and then sends EN_UPDATE before EN_CHANGE, so the parent always gets the pair in that
// order after every text change.
void EditChanged(HWND h) {
    InvalidateRect(h, nullptr, TRUE);
    NotifyParentCommand(h, EN_UPDATE);
    NotifyParentCommand(h, EN_CHANGE);
}

// Replaces the selection; false when the limit refuses it.
bool EditReplace(HWND h, EditState& s, const std::string& with, bool byUser) {
    std::string text = TextOf(h);
    // Puts the selection ends in order and clamps them to the text length, so a stale selection
    // past the end becomes an insertion at the end.
    size_t a = std::min({s.selStart, s.selEnd, text.size()}), b = std::min(std::max(s.selStart, s.selEnd), text.size());
    std::string insert = with;
    // When the result would exceed the limit, the insert is cut to the room left. For example,
    // with limit 10, 8 characters of text and an empty selection, inserting "abcd" leaves room 2,
    // inserts "ab", sends EN_MAXTEXT and still returns true.
    if (text.size() - (b - a) + insert.size() > s.limit) {
        size_t room = s.limit > text.size() - (b - a) ? s.limit - (text.size() - (b - a)) : 0;
        insert = insert.substr(0, room);
        NotifyParentCommand(h, EN_MAXTEXT);
        // Only an insert cut down to nothing is refused. In that case the text and the selection
        // stay unchanged.
        if (insert.empty()) return false;
    }
    text = text.substr(0, a) + insert + text.substr(b);
    // The new text goes straight to DefWindowProcA, so EditProc's own WM_SETTEXT handler does not
    // reset the selection or the modified flag.
    DefWindowProcA(h, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
    // The caret collapses to just after the inserted text.
    s.selStart = s.selEnd = a + insert.size();
    if (byUser) s.modified = true;
    EditChanged(h);
    return true;
}

// Each entry's start is an offset into the original text. Its length excludes the '\n' and a '\r'
// directly before it. "ab\r\ncd" gives {0,2},{4,2}, and "ab\n" gives {0,2},{3,0}. The result
// always has at least one entry, even for empty text.
std::vector<std::pair<size_t, size_t>> Lines(const std::string& text) {
    std::vector<std::pair<size_t, size_t>> lines;  // start, length
    size_t start = 0;
    for (;;) {
        size_t nl = text.find('\n', start);
        if (nl == std::string::npos) {
            lines.push_back({start, text.size() - start});
            break;
        }
        size_t len = nl - start;
        if (len && text[nl - 1] == '\r') --len;
        lines.push_back({start, len});
        start = nl + 1;
    }
    return lines;
}

LRESULT CALLBACK EditProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    auto* s = DataOf<EditState>(h);
    // The style is read again on every message, so EM_SETREADONLY and other style changes take
    // effect from the next message.
    DWORD style = StyleOf(h);
    bool multi = style & ES_MULTILINE;
    switch (m) {
        case WM_NCCREATE: SetData(h, std::make_unique<EditState>()); break;
        case WM_SETTEXT: {
            // Without state, WM_SETTEXT falls through to DefWindowProcA with no limit or selection
            // handling.
            if (!s) break;
            std::string text = l ? reinterpret_cast<const char*>(l) : "";
            // Text longer than the limit is truncated. The selection then returns to 0, the
            // modified flag is cleared, and EN_UPDATE and EN_CHANGE are still sent.
            if (text.size() > s->limit) text.resize(s->limit);
            DefWindowProcA(h, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
            s->selStart = s->selEnd = 0;
            s->modified = false;
            EditChanged(h);
            return TRUE;
        }
        case EM_GETSEL:
            if (!s) return 0;
            // The pointer outputs get full 32-bit offsets. The packed return value caps each end
            // at 0xFFFF, so a selEnd of 70000 appears there as 0xFFFF.
            if (w) *reinterpret_cast<DWORD*>(w) = static_cast<DWORD>(s->selStart);
            if (l) *reinterpret_cast<DWORD*>(l) = static_cast<DWORD>(s->selEnd);
            return MAKELRESULT(std::min<size_t>(s->selStart, 0xFFFF), std::min<size_t>(s->selEnd, 0xFFFF));
        case EM_SETSEL: {
            if (!s) return 0;
            size_t len = static_cast<size_t>(GetWindowTextLengthA(h));
            // Both values are read as signed ints so that -1 is recognised. Start -1 collapses the
            // selection to the current caret, clamped to the text. Any negative end means the end
            // of the text, so (0, -1) selects everything. The order is kept as given.
            auto a = static_cast<long long>(static_cast<int>(w)), b = static_cast<long long>(static_cast<int>(l));
            if (a == -1) {
                s->selStart = s->selEnd = std::min(s->selEnd, len);
            } else {
                if (b < 0) b = static_cast<long long>(len);
                s->selStart = std::min<size_t>(static_cast<size_t>(std::max(0LL, a)), len);
                s->selEnd = std::min<size_t>(static_cast<size_t>(b), len);
            }
            InvalidateRect(h, nullptr, TRUE);
            return 0;
        }
        case EM_REPLACESEL:
            // Programmatic replacement passes byUser = false, so it does not set the modified
            // flag.
            if (s && l) EditReplace(h, *s, reinterpret_cast<const char*>(l), false);
            return 0;
        case EM_GETMODIFY: return s && s->modified;
        case EM_SETMODIFY:
            if (s) s->modified = w != 0;
            return 0;
        case EM_LIMITTEXT:
            // A limit of 0 means no practical limit, stored as 0x7FFFFFFE.
            if (s) s->limit = w ? static_cast<size_t>(w) : 0x7FFFFFFE;
            return 0;
        case EM_GETLIMITTEXT: return s ? static_cast<LRESULT>(s->limit) : 0;
        case EM_SETREADONLY:
            SetWindowLongA(h, GWL_STYLE, static_cast<LONG>(w ? (style | ES_READONLY) : (style & ~static_cast<DWORD>(ES_READONLY))));
            InvalidateRect(h, nullptr, TRUE);
            return TRUE;
        // A single-line edit always reports one line, even if its text contains line breaks.
        case EM_GETLINECOUNT: return multi ? static_cast<LRESULT>(Lines(TextOf(h)).size()) : 1;
        case EM_LINEINDEX: {
            auto lines = Lines(TextOf(h));
            int idx = static_cast<int>(w);
            // Index -1 means the line holding the caret. A caret exactly at a line's end belongs
            // to that line.
            if (idx == -1) {
                size_t caret = s ? s->selEnd : 0;
                for (auto& [start, len] : lines)
                    if (caret >= start && caret <= start + len) return static_cast<LRESULT>(start);
                return 0;
            }
            // A valid line number returns that line's starting offset. Any other index returns -1.
            return idx >= 0 && static_cast<size_t>(idx) < lines.size() ? static_cast<LRESULT>(lines[static_cast<size_t>(idx)].first) : -1;
        }
        case EM_LINEFROMCHAR: {
            auto lines = Lines(TextOf(h));
            size_t pos = static_cast<int>(w) == -1 && s ? s->selEnd : static_cast<size_t>(w);
            for (size_t i = 0; i < lines.size(); ++i)
                if (pos <= lines[i].first + lines[i].second) return static_cast<LRESULT>(i);
            return static_cast<LRESULT>(lines.size() - 1);
        }
        case EM_LINELENGTH: {
            auto lines = Lines(TextOf(h));
            size_t pos = static_cast<size_t>(w);
            for (auto& [start, len] : lines)
                if (pos >= start && pos <= start + len) return static_cast<LRESULT>(len);
            return 0;
        }
        case EM_GETLINE: {
            auto lines = Lines(TextOf(h));
            auto* buf = reinterpret_cast<char*>(l);
            if (!buf || w >= lines.size()) return 0;
            WORD room;
            // Following the EM_GETLINE convention, the buffer's first WORD holds its capacity. At
            // most that many characters of line w are copied over it, no terminator is added, and
            // the return value is the count copied.
            std::memcpy(&room, buf, 2);
            std::string text = TextOf(h);
            auto [start, len] = lines[w];
            size_t n = std::min<size_t>(room, len);
            std::memcpy(buf, text.data() + start, n);
            return static_cast<LRESULT>(n);
        }
        // Nothing scrolls; the message just reports success.
        case EM_SCROLLCARET: return TRUE;
        case WM_CHAR: {
            if (!s || (style & ES_READONLY)) return 0;
            char c = static_cast<char>(w);
            if (c == VK_BACK) {
                // With no selection, Backspace first widens the selection one character to the
                // left and then deletes it. With a selection, it deletes the selection.
                if (s->selStart == s->selEnd && s->selStart > 0) s->selStart -= 1;
                EditReplace(h, *s, "", true);
                return 0;
            }
            if (c == '\r') {
                // Enter inserts "\r\n" only in multi-line edits. Single-line edits drop it.
                if (multi) EditReplace(h, *s, "\r\n", true);
                return 0;
            }
            // Control characters other than tab are ignored.
            if (static_cast<unsigned char>(c) < 32 && c != '\t') return 0;
            // ES_NUMBER rejects anything but ASCII digits and beeps instead.
            if ((style & ES_NUMBER) && !(c >= '0' && c <= '9')) {
                MessageBeep(0);
                return 0;
            }
            // If both case styles are set, ES_LOWERCASE wins because it is applied second.
            if (style & ES_UPPERCASE) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            if (style & ES_LOWERCASE) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            EditReplace(h, *s, std::string(1, c), true);
            return 0;
        }
        case WM_KEYDOWN: {
            if (!s) return 0;
            size_t len = static_cast<size_t>(GetWindowTextLengthA(h));
            switch (w) {
                case VK_DELETE:
                    if (style & ES_READONLY) return 0;
                    // With no selection, Delete widens the selection one character to the right
                    // and then deletes it. At the end of the text nothing widens.
                    if (s->selStart == s->selEnd && s->selEnd < len) s->selEnd += 1;
                    EditReplace(h, *s, "", true);
                    return 0;
                // Home and End move to the start and end of the whole text, not of the current
                // line. All four movement keys collapse the selection.
                case VK_HOME: s->selStart = s->selEnd = 0; return 0;
                case VK_END: s->selStart = s->selEnd = len; return 0;
                // Left and Right step from selEnd, the caret, and stay within 0..len.
                case VK_LEFT: s->selStart = s->selEnd = s->selEnd ? s->selEnd - 1 : 0; return 0;
                case VK_RIGHT: s->selStart = s->selEnd = std::min(len, s->selEnd + 1); return 0;
            }
            return DefWindowProcA(h, m, w, l);
        }
        case WM_GETDLGCODE: {
            // Every edit takes characters and arrow keys. A multi-line edit with ES_WANTRETURN
            // also asks for all keys, so Enter reaches it instead of triggering the dialog's
            // default button.
            LRESULT code = DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
            if (multi && (style & ES_WANTRETURN)) code |= DLGC_WANTALLKEYS;
            if (multi && l) {
                auto* msg = reinterpret_cast<MSG*>(l);
                if (msg->message == WM_KEYDOWN && msg->wParam == VK_RETURN && (style & ES_WANTRETURN)) code |= DLGC_WANTALLKEYS;
            }
            return code;
        }
        case WM_SETFOCUS: NotifyParentCommand(h, EN_SETFOCUS); return 0;
        case WM_KILLFOCUS: NotifyParentCommand(h, EN_KILLFOCUS); return 0;
        // A click only takes focus. The caret does not move to the click position.
        case WM_LBUTTONDOWN: SetFocus(h); return 0;
        case WM_PAINT: {
            bool ro = (style & ES_READONLY) != 0;
            // A read-only edit asks its parent for static colours instead of edit colours.
            ControlPaint p(h, ro ? WM_CTLCOLORSTATIC : WM_CTLCOLOREDIT);
            RECT r = p.client;
            if (style & WS_BORDER) {
                Frame(p.dc, r, GetSysColor(COLOR_BTNSHADOW));
                InflateRect(&r, -1, -1);
            }
            // One more pixel of padding is added inside the optional border.
            InflateRect(&r, -1, -1);
            std::string text = TextOf(h);
            // ES_PASSWORD replaces each character with '*', so the drawn width follows the text
            // length.
            if (style & ES_PASSWORD) text.assign(text.size(), '*');
            UINT fmt = (style & ES_CENTER) ? DT_CENTER : (style & ES_RIGHT) ? DT_RIGHT : DT_LEFT;
            fmt |= DT_NOPREFIX | (multi ? DT_WORDBREAK : DT_SINGLELINE);
            DrawTextA(p.dc, text.c_str(), -1, &r, fmt);
            return 0;
        }
        case WM_ERASEBKGND: return 1;
    }
    return DefWindowProcA(h, m, w, l);
}

// ---- List boxes and combo boxes ----------------------------------------------------------------------

bool LessNoCase(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) < 0; }

LRESULT CALLBACK ListBoxProc(HWND h, UINT m, WPARAM w, LPARAM l);
LRESULT CALLBACK ComboBoxProc(HWND h, UINT m, WPARAM w, LPARAM l);

}  // namespace

// Items of a list box or of a combo box's list.
int ItemList::Add(const std::string& text, LPARAM data, bool sorted) {
    // Items are appended at the end unless sorted insertion is requested.
    size_t at = items.size();
    // upper_bound with the case-insensitive compare puts a new item after any existing items that
    // compare equal. For example, adding "banana" to {"apple", "Banana", "cherry"} lands at index
    // 2. This assumes the list is already in that order.
    if (sorted) at = static_cast<size_t>(std::upper_bound(items.begin(), items.end(), text,
                                                           [](const std::string& t, const Item& it) { return LessNoCase(t, it.text); }) -
                                          items.begin());
    items.insert(items.begin() + static_cast<std::ptrdiff_t>(at), Item{text, data, false});
    // Keeps current on the same item when something is inserted at or before it: current 2 with an
    // insert at 1 becomes 3. A current of -1 stays -1 because at is never negative.
    if (current >= static_cast<int>(at)) ++current;
    return static_cast<int>(at);
}

int ItemList::Insert(int index, const std::string& text) {
    // Any index outside 0..size, including -1, appends. Inserted items always start with data 0.
    if (index < 0 || static_cast<size_t>(index) > items.size()) index = static_cast<int>(items.size());
    items.insert(items.begin() + index, Item{text, 0, false});
    if (current >= index) ++current;
    return index;
}

bool ItemList::Remove(int index) {
    if (!Valid(index)) return false;
    items.erase(items.begin() + index);
    // Removing the current item leaves no current item. Removing one before it shifts current down
    // by one.
    if (current == index)
        current = -1;
    else if (current > index)
        --current;
    return true;
}

int ItemList::Find(int after, const std::string& text, bool exact) const {
    int n = static_cast<int>(items.size());
    if (n == 0) return -1;
    // The search starts just after the given index and wraps around, checking every item once. For
    // 4 items and after = 2, the order is 3, 0, 1, 2. After = -1 or an out-of-range value starts
    // at item 0.
    int start = after < -1 || after >= n ? -1 : after;
    for (int k = 1; k <= n; ++k) {
        int i = (start + k) % n;
        const std::string& t = items[static_cast<size_t>(i)].text;
        // An exact match compares the whole text without regard to case. Otherwise text is a
        // case-insensitive prefix, and an empty prefix matches the first item checked.
        if (exact ? strcasecmp(t.c_str(), text.c_str()) == 0 : strncasecmp(t.c_str(), text.c_str(), text.size()) == 0)
            return i;
    }
    return -1;
}

namespace {

struct ListBoxState : WindowData {
    ItemList list;
    // Index of the first item drawn. Click hit-testing and LB_GETITEMRECT both measure from it.
    int top = 0;
    // Row height in pixels. WM_SETFONT sets it to the font's height, and LB_SETITEMHEIGHT sets it
    // to at least 1.
    int itemHeight = 13;  // the default font's height
    // Columns are set by LB_SETTABSTOPS. An empty vector means tabs jump to the next multiple of 8
    // characters.
    std::vector<int> tabStops;  // dialog units
    // The shift-click range starts from this item in LBS_EXTENDEDSEL mode. It is -1 until a plain
    // or toggling click sets it.
    int anchor = -1;
};

// Both multiple-selection styles count, so single-selection messages such as LB_SETCURSEL are
// refused for either one.
bool MultiSel(HWND h) { return StyleOf(h) & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL); }

void PaintList(HWND h, const ItemList& list, int top, int itemHeight, const std::vector<int>& tabStops, bool multi) {
    // Rows are drawn one pixel inside the frame, starting from top, until the list ends or the
    // next row would start below the client area.
    ControlPaint p(h, WM_CTLCOLORLISTBOX);
    RECT r = p.client;
    Frame(p.dc, r, GetSysColor(COLOR_BTNSHADOW));
    int y = 1;
    for (size_t i = static_cast<size_t>(std::max(0, top)); i < list.items.size() && y < r.bottom; ++i) {
        auto& it = list.items[i];
        // Multi-selection lists highlight items by their own selected flags. Single-selection
        // lists highlight only the current item.
        bool sel = multi ? it.selected : static_cast<int>(i) == list.current;
        RECT line{1, y, r.right - 1, y + itemHeight};
        if (sel) {
            FillRect(p.dc, &line, GetSysColorBrush(COLOR_HIGHLIGHT));
            SetTextColor(p.dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
        } else {
            SetTextColor(p.dc, GetSysColor(COLOR_WINDOWTEXT));
        }
        // Tab stops are in dialog units (4 per average character).
        std::string shown;
        size_t tab = 0;
        for (char c : it.text) {
            if (c == '\t') {
                size_t col = shown.size() + 1;
                // Stops in dialog units become character columns by dividing by 4, with the text
                // padded with spaces. With stops {16, 40}, "a\tb\tc" becomes "a" + 3 spaces + "b"
                // + 5 spaces + "c". Tabs past the last stop go to the next multiple of 8 after the
                // current length.
                size_t stop = tab < tabStops.size() ? static_cast<size_t>(tabStops[tab++]) / 4
                                                    : ((col + 7) / 8) * 8;
                // A stop at or before the current length still advances one space, so every tab
                // leaves a visible gap.
                if (stop <= shown.size()) stop = shown.size() + 1;
                shown.append(stop - shown.size(), ' ');
            } else {
                shown += c;
            }
        }
        // Text starts 2 pixels in from the row's left edge.
        line.left += 2;
        DrawTextA(p.dc, shown.c_str(), -1, &line, DT_LEFT | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
        y += itemHeight;
    }
}

LRESULT CALLBACK ListBoxProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    auto* s = DataOf<ListBoxState>(h);
    // The state is created before default creation processing. Any message that arrives without
    // state just gets default handling.
    if (m == WM_NCCREATE) {
        SetData(h, std::make_unique<ListBoxState>());
        return DefWindowProcA(h, m, w, l);
    }
    if (!s) return DefWindowProcA(h, m, w, l);
    auto& list = s->list;
    DWORD style = StyleOf(h);
    // A list has strings unless it is owner-drawn fixed without LBS_HASSTRINGS. Without strings,
    // the l value is stored as item data and the item text stays empty.
    bool hasStrings = (style & LBS_HASSTRINGS) || !(style & LBS_OWNERDRAWFIXED);
    // Notifications reach the parent only when the list has LBS_NOTIFY.
    auto notify = [&](WORD code) {
        if (style & LBS_NOTIFY) NotifyParentCommand(h, code);
    };
    switch (m) {
        case LB_ADDSTRING: {
            std::string text = hasStrings && l ? reinterpret_cast<const char*>(l) : "";
            // Sorting applies only to lists that keep strings, because items without text have
            // nothing to compare.
            int at = list.Add(text, hasStrings ? 0 : l, (style & LBS_SORT) && hasStrings);
            InvalidateRect(h, nullptr, TRUE);
            return at;
        }
        case LB_INSERTSTRING: {
            std::string text = hasStrings && l ? reinterpret_cast<const char*>(l) : "";
            int idx = static_cast<int>(w);
            // Only -1 appends. Any other index outside 0..count is refused, unlike
            // ItemList::Insert, which would append.
            if (idx != -1 && (idx < -1 || static_cast<size_t>(idx) > list.items.size())) return LB_ERR;
            int at = list.Insert(idx, text);
            if (!hasStrings) list.items[static_cast<size_t>(at)].data = l;
            InvalidateRect(h, nullptr, TRUE);
            return at;
        }
        case LB_DELETESTRING:
            if (!list.Remove(static_cast<int>(w))) return LB_ERR;
            InvalidateRect(h, nullptr, TRUE);
            // On success, returns the number of items left.
            return static_cast<LRESULT>(list.items.size());
        case LB_RESETCONTENT:
            // Clears the items, the current item and the scroll position. The shift-click anchor
            // is left as it was.
            list.items.clear();
            list.current = -1;
            s->top = 0;
            InvalidateRect(h, nullptr, TRUE);
            return 0;
        case LB_GETCOUNT: return static_cast<LRESULT>(list.items.size());
        case LB_GETTEXT: {
            int i = static_cast<int>(w);
            if (!list.Valid(i) || !l) return LB_ERR;
            auto& t = list.items[static_cast<size_t>(i)].text;
            // Copies the terminator as well, so the caller's buffer must hold at least
            // LB_GETTEXTLEN + 1 bytes.
            std::memcpy(reinterpret_cast<char*>(l), t.c_str(), t.size() + 1);
            return static_cast<LRESULT>(t.size());
        }
        case LB_GETTEXTLEN: {
            int i = static_cast<int>(w);
            return list.Valid(i) ? static_cast<LRESULT>(list.items[static_cast<size_t>(i)].text.size()) : LB_ERR;
        }
        case LB_SETCURSEL: {
            if (MultiSel(h)) return LB_ERR;
            int i = static_cast<int>(w);
            // An invalid index such as -1 clears the selection and still returns LB_ERR.
            list.current = list.Valid(i) ? i : -1;
            InvalidateRect(h, nullptr, TRUE);
            return list.Valid(i) ? i : LB_ERR;
        }
        case LB_GETCURSEL:
            // In multi-selection lists this returns the caret item, the last one clicked or set,
            // not a selection.
            if (MultiSel(h)) return list.current;  // the caret item
            return list.current;
        case LB_SETSEL: {
            if (!MultiSel(h)) return LB_ERR;
            // The item index comes from l and the on/off flag from w. Index -1 applies the flag to
            // every item. A single item also becomes the caret item.
            int i = static_cast<int>(static_cast<LONG>(l));
            if (i == -1) {
                for (auto& it : list.items) it.selected = w != 0;
            } else if (list.Valid(i)) {
                list.items[static_cast<size_t>(i)].selected = w != 0;
                list.current = i;
            } else {
                return LB_ERR;
            }
            InvalidateRect(h, nullptr, TRUE);
            return 0;
        }
        case LB_GETSEL: {
            int i = static_cast<int>(w);
            if (!list.Valid(i)) return LB_ERR;
            return MultiSel(h) ? (list.items[static_cast<size_t>(i)].selected ? 1 : 0) : (i == list.current ? 1 : 0);
        }
        case LB_GETSELCOUNT: {
            if (!MultiSel(h)) return LB_ERR;
            return std::count_if(list.items.begin(), list.items.end(), [](const ItemList::Item& it) { return it.selected; });
        }
        case LB_GETSELITEMS: {
            if (!MultiSel(h)) return LB_ERR;
            auto* out = reinterpret_cast<int*>(l);
            int n = 0;
            // Writes at most w indices to the caller's array, in ascending order, and returns how
            // many were written.
            for (size_t i = 0; i < list.items.size() && n < static_cast<int>(w); ++i)
                if (list.items[i].selected) out[n++] = static_cast<int>(i);
            return n;
        }
        case LB_FINDSTRING:
        case LB_FINDSTRINGEXACT: {
            if (!l) return LB_ERR;
            // The search starts after item w and wraps, as in ItemList::Find. Only the
            // FINDSTRINGEXACT form compares whole strings.
            int r = list.Find(static_cast<int>(w), reinterpret_cast<const char*>(l), m == LB_FINDSTRINGEXACT);
            return r < 0 ? LB_ERR : r;
        }
        case LB_SELECTSTRING: {
            if (!l || MultiSel(h)) return LB_ERR;
            int r = list.Find(static_cast<int>(w), reinterpret_cast<const char*>(l), false);
            if (r < 0) return LB_ERR;
            // Selects the first prefix match after w and repaints. No LBN_SELCHANGE is sent.
            list.current = r;
            InvalidateRect(h, nullptr, TRUE);
            return r;
        }
        case LB_GETITEMDATA: {
            int i = static_cast<int>(w);
            return list.Valid(i) ? list.items[static_cast<size_t>(i)].data : LB_ERR;
        }
        case LB_SETITEMDATA: {
            int i = static_cast<int>(w);
            if (!list.Valid(i)) return LB_ERR;
            list.items[static_cast<size_t>(i)].data = l;
            return TRUE;
        }
        case LB_SETTABSTOPS: {
            s->tabStops.clear();
            // One stop given means a repeating interval: 16 gives stops 16, 32, … 512, 32 in all.
            // With w = 0 or a null array, the stops are cleared and tabs fall back to 8-character
            // columns.
            if (w == 1 && l) {
                int every = *reinterpret_cast<const int*>(l);
                for (int k = 1; k <= 32; ++k) s->tabStops.push_back(every * k);
            } else if (l) {
                auto* stops = reinterpret_cast<const int*>(l);
                s->tabStops.assign(stops, stops + w);
            }
            return TRUE;
        }
        case LB_GETTOPINDEX: return s->top;
        case LB_SETTOPINDEX:
            // Only an existing item can become the top row. No repaint is requested here.
            if (!list.Valid(static_cast<int>(w))) return LB_ERR;
            s->top = static_cast<int>(w);
            return 0;
        case LB_GETITEMHEIGHT: return s->itemHeight;
        case LB_SETITEMHEIGHT:
            // The height is taken from the low word of l and kept at least 1, because click
            // hit-testing divides by it.
            s->itemHeight = std::max(1, static_cast<int>(LOWORD(l)));
            return 0;
        case LB_GETITEMRECT: {
            int i = static_cast<int>(w);
            if (!list.Valid(i) || !l) return LB_ERR;
            RECT c;
            GetClientRect(h, &c);
            *reinterpret_cast<RECT*>(l) = RECT{1, 1 + (i - s->top) * s->itemHeight, c.right - 1, 1 + (i - s->top + 1) * s->itemHeight};
            return 0;
        }
        case LB_SETHORIZONTALEXTENT: return 0;
        case WM_SETFONT: {
            HFONT f = reinterpret_cast<HFONT>(w);
            // The font is measured on a screen DC. A null font measures whatever font that DC has
            // by default. The message then continues to DefWindowProcA.
            HDC dc = GetDC(nullptr);
            HGDIOBJ old = f ? SelectObject(dc, f) : nullptr;
            TEXTMETRICA tm;
            GetTextMetricsA(dc, &tm);
            if (old) SelectObject(dc, old);
            ReleaseDC(nullptr, dc);
            s->itemHeight = tm.tmHeight;
            return DefWindowProcA(h, m, w, l);
        }
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK: {
            SetFocus(h);
            // Maps the click's y to a row below the one-pixel frame. For example, y = 30 with
            // height 13 and top 0 gives row 29/13 = 2. Clicks below the last item, or in an
            // LBS_NOSEL list, are ignored.
            int i = s->top + (GET_Y_LPARAM(l) - 1) / std::max(1, s->itemHeight);
            if (!list.Valid(i) || (style & LBS_NOSEL)) return 0;
            // A double click only notifies. The selection was already changed by the button-down
            // that came before it.
            if (m == WM_LBUTTONDBLCLK) {
                notify(LBN_DBLCLK);
                return 0;
            }
            if (MultiSel(h)) {
                bool toggle = (style & LBS_MULTIPLESEL) || (w & MK_CONTROL);
                // Shift with a valid anchor in extended mode selects exactly the range between
                // anchor and click and leaves the anchor in place. Control in extended mode, or
                // any click in LBS_MULTIPLESEL, toggles one item. A plain extended click selects
                // only that item.
                if ((style & LBS_EXTENDEDSEL) && (w & MK_SHIFT) && list.Valid(s->anchor)) {
                    for (auto& it : list.items) it.selected = false;
                    for (int k = std::min(s->anchor, i); k <= std::max(s->anchor, i); ++k) list.items[static_cast<size_t>(k)].selected = true;
                } else if (toggle) {
                    list.items[static_cast<size_t>(i)].selected = !list.items[static_cast<size_t>(i)].selected;
                    s->anchor = i;
                } else {
                    for (auto& it : list.items) it.selected = false;
                    list.items[static_cast<size_t>(i)].selected = true;
                    s->anchor = i;
                }
                list.current = i;
            } else {
                // In single-selection mode, clicking the current item again neither repaints nor
                // notifies.
                if (list.current == i) return 0;
                list.current = i;
            }
            InvalidateRect(h, nullptr, TRUE);
            notify(LBN_SELCHANGE);
            return 0;
        }
        case WM_KEYDOWN: {
            int n = static_cast<int>(list.items.size());
            // The arrow keys work only in single-selection lists with items. From no selection
            // (-1), both Down and Up land on item 0.
            if (!n || MultiSel(h)) return 0;
            int i = list.current;
            if (w == VK_DOWN) i = std::min(n - 1, i + 1);
            else if (w == VK_UP) i = std::max(0, i - 1);
            else if (w == VK_HOME) i = 0;
            else if (w == VK_END) i = n - 1;
            else return 0;
            if (i != list.current) {
                list.current = i;
                InvalidateRect(h, nullptr, TRUE);
                notify(LBN_SELCHANGE);
            }
            return 0;
        }
        case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
        case WM_SETFOCUS: notify(LBN_SETFOCUS); return 0;
        case WM_KILLFOCUS: notify(LBN_KILLFOCUS); return 0;
        case WM_PAINT: PaintList(h, list, s->top, s->itemHeight, s->tabStops, MultiSel(h)); return 0;
        case WM_ERASEBKGND: return 1;
    }
    return DefWindowProcA(h, m, w, l);
}

struct ComboState : WindowData {
    ItemList list;
    // Holds the text shown in the edit area. ComboSetText keeps it equal to the window text, and
    // WM_PAINT draws it.
    std::string edit;
    // Only a flag: CB_SHOWDROPDOWN flips it and notifies the parent. Nothing here opens a list
    // window.
    bool dropped = false;
    size_t limit = 30000;
    int itemHeight = 13;  // the default font's height
    // Stored exactly as CB_SETEDITSEL gives it and returned by CB_GETEDITSEL. Typing does not
    // consult it.
    DWORD editSel = 0;
};

// The low two style bits give the combo kind: 1 simple, 2 drop-down, 3 drop-down list.
DWORD ComboType(HWND h) { return StyleOf(h) & 3; }

// Updates the edit string and the window text together. Going through DefWindowProcA skips
// ComboBoxProc's own WM_SETTEXT, so the current item is not changed.
void ComboSetText(HWND h, ComboState& s, const std::string& text) {
    s.edit = text;
    DefWindowProcA(h, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
    InvalidateRect(h, nullptr, TRUE);
}

LRESULT CALLBACK ComboBoxProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    auto* s = DataOf<ComboState>(h);
    if (m == WM_NCCREATE) {
        SetData(h, std::make_unique<ComboState>());
        // Default creation runs before the creation text is copied into edit, so edit starts with
        // whatever window text creation set. The result is always TRUE.
        DefWindowProcA(h, m, w, l);
        if (auto* st = DataOf<ComboState>(h)) st->edit = TextOf(h);
        return TRUE;
    }
    if (!s) return DefWindowProcA(h, m, w, l);
    auto& list = s->list;
    DWORD style = StyleOf(h);
    bool hasStrings = (style & CBS_HASSTRINGS) || !(style & CBS_OWNERDRAWFIXED);
    switch (m) {
        case CB_ADDSTRING: {
            std::string text = hasStrings && l ? reinterpret_cast<const char*>(l) : "";
            // Only the edit area is painted, so adding or removing items needs no repaint.
            int at = list.Add(text, hasStrings ? 0 : l, (style & CBS_SORT) && hasStrings);
            return at;
        }
        case CB_INSERTSTRING: {
            int idx = static_cast<int>(w);
            if (idx != -1 && (idx < -1 || static_cast<size_t>(idx) > list.items.size())) return CB_ERR;
            // Only -1 appends. Other out-of-range indices return CB_ERR before ItemList::Insert
            // can append.
            return list.Insert(idx, hasStrings && l ? reinterpret_cast<const char*>(l) : "");
        }
        case CB_DELETESTRING:
            if (!list.Remove(static_cast<int>(w))) return CB_ERR;
            return static_cast<LRESULT>(list.items.size());
        case CB_RESETCONTENT:
            list.items.clear();
            list.current = -1;
            // Clearing the list also clears the edit text.
            ComboSetText(h, *s, "");
            return CB_OKAY;
        case CB_GETCOUNT: return static_cast<LRESULT>(list.items.size());
        case CB_GETLBTEXT: {
            int i = static_cast<int>(w);
            if (!list.Valid(i) || !l) return CB_ERR;
            auto& t = list.items[static_cast<size_t>(i)].text;
            std::memcpy(reinterpret_cast<char*>(l), t.c_str(), t.size() + 1);
            return static_cast<LRESULT>(t.size());
        }
        case CB_GETLBTEXTLEN: {
            int i = static_cast<int>(w);
            return list.Valid(i) ? static_cast<LRESULT>(list.items[static_cast<size_t>(i)].text.size()) : CB_ERR;
        }
        case CB_SETCURSEL: {
            int i = static_cast<int>(w);
            // A valid index shows that item's text. An invalid one, such as -1, clears both the
            // selection and the text and returns CB_ERR. No CBN_SELCHANGE is sent either way.
            list.current = list.Valid(i) ? i : -1;
            ComboSetText(h, *s, list.Valid(i) ? list.items[static_cast<size_t>(i)].text : "");
            return list.Valid(i) ? i : CB_ERR;
        }
        case CB_GETCURSEL: return list.current;
        case CB_FINDSTRING:
        case CB_FINDSTRINGEXACT: {
            if (!l) return CB_ERR;
            int r = list.Find(static_cast<int>(w), reinterpret_cast<const char*>(l), m == CB_FINDSTRINGEXACT);
            return r < 0 ? CB_ERR : r;
        }
        case CB_SELECTSTRING: {
            if (!l) return CB_ERR;
            int r = list.Find(static_cast<int>(w), reinterpret_cast<const char*>(l), false);
            if (r < 0) return CB_ERR;
            list.current = r;
            ComboSetText(h, *s, list.items[static_cast<size_t>(r)].text);
            return r;
        }
        case CB_GETITEMDATA: {
            int i = static_cast<int>(w);
            return list.Valid(i) ? list.items[static_cast<size_t>(i)].data : CB_ERR;
        }
        case CB_SETITEMDATA: {
            int i = static_cast<int>(w);
            if (!list.Valid(i)) return CB_ERR;
            list.items[static_cast<size_t>(i)].data = l;
            return CB_OKAY;
        }
        case CB_SHOWDROPDOWN: {
            bool want = w != 0;
            // Nothing happens if the state already matches or the combo is CBS_SIMPLE. Otherwise
            // the parent gets CBN_DROPDOWN or CBN_CLOSEUP.
            if (want == s->dropped || ComboType(h) == CBS_SIMPLE) return TRUE;
            s->dropped = want;
            NotifyParentCommand(h, want ? CBN_DROPDOWN : CBN_CLOSEUP);
            return TRUE;
        }
        case CB_GETDROPPEDSTATE: return s->dropped;
        case CB_LIMITTEXT:
            s->limit = w ? static_cast<size_t>(w) : 0x7FFFFFFE;
            return TRUE;
        case CB_GETEDITSEL: return s->editSel;
        case CB_SETEDITSEL: s->editSel = static_cast<DWORD>(l); return TRUE;
        case CB_SETITEMHEIGHT: s->itemHeight = static_cast<int>(l); return 0;
        case CB_GETITEMHEIGHT: return s->itemHeight;
        // The width is not stored; w is echoed back.
        case CB_SETDROPPEDWIDTH: return static_cast<LRESULT>(w);
        case CB_GETDROPPEDCONTROLRECT:
            // Reports the combo's whole window rectangle in screen coordinates.
            if (l) GetWindowRect(h, reinterpret_cast<RECT*>(l));
            return TRUE;
        case WM_SETTEXT: {
            std::string text = l ? reinterpret_cast<const char*>(l) : "";
            // A drop-down list accepts only text that matches an item exactly, ignoring case.
            // Anything else returns CB_ERR and leaves the text and selection as they were.
            if (ComboType(h) == CBS_DROPDOWNLIST) {
                // Only an item's text can show in a drop-down list.
                int r = list.Find(-1, text, true);
                if (r < 0) return CB_ERR;
                list.current = r;
                ComboSetText(h, *s, list.items[static_cast<size_t>(r)].text);
                return TRUE;
            }
            // Editable combos take any text up to the limit. Free text means no item is current.
            if (text.size() > s->limit) text.resize(s->limit);
            ComboSetText(h, *s, text);
            list.current = -1;
            return TRUE;
        }
        case WM_CHAR: {
            if (ComboType(h) == CBS_DROPDOWNLIST) {
                // Typing selects the next item that begins with the letter.
                int r = list.Find(list.current, std::string(1, static_cast<char>(w)), false);
                if (r >= 0 && r != list.current) {
                    list.current = r;
                    ComboSetText(h, *s, list.items[static_cast<size_t>(r)].text);
                    NotifyParentCommand(h, CBN_SELCHANGE);
                }
                return 0;
            }
            // Editable combos edit only at the end of the text. Backspace removes the last
            // character, printable characters are appended while under the limit, and other
            // control characters are ignored.
            std::string text = s->edit;
            char c = static_cast<char>(w);
            if (c == VK_BACK) {
                if (!text.empty()) text.pop_back();
            } else if (static_cast<unsigned char>(c) >= 32) {
                if (text.size() >= s->limit) return 0;
                text += c;
            } else {
                return 0;
            }
            ComboSetText(h, *s, text);
            // Any typed change detaches the text from the list, then sends CBN_EDITUPDATE before
            // CBN_EDITCHANGE.
            list.current = -1;
            NotifyParentCommand(h, CBN_EDITUPDATE);
            NotifyParentCommand(h, CBN_EDITCHANGE);
            return 0;
        }
        case WM_KEYDOWN: {
            int n = static_cast<int>(list.items.size());
            int i = list.current;
            if (w == VK_DOWN) i = std::min(n - 1, i + 1);
            else if (w == VK_UP) i = std::max(0, i - 1);
            else return 0;
            // An empty list makes i negative, which this check filters out. Up from no selection
            // (-1) picks item 0, and so does Down.
            if (n && i != list.current) {
                list.current = i;
                ComboSetText(h, *s, list.items[static_cast<size_t>(i)].text);
                NotifyParentCommand(h, CBN_SELCHANGE);
            }
            return 0;
        }
        case WM_GETDLGCODE: return DLGC_WANTCHARS | DLGC_WANTARROWS | DLGC_HASSETSEL;
        case WM_SETFOCUS: NotifyParentCommand(h, CBN_SETFOCUS); return 0;
        case WM_KILLFOCUS: NotifyParentCommand(h, CBN_KILLFOCUS); return 0;
        case WM_LBUTTONDOWN:
            SetFocus(h);
            // A click toggles the drop-down flag through CB_SHOWDROPDOWN, so the same early
            // returns and notifications apply.
            Send(h, CB_SHOWDROPDOWN, !s->dropped);
            return 0;
        case WM_PAINT: {
            ControlPaint p(h, WM_CTLCOLOREDIT);
            RECT r = p.client;
            Frame(p.dc, r, GetSysColor(COLOR_BTNSHADOW));
            // The arrow button takes the right 15 pixels inside the frame, and the text area below
            // stops one pixel short of it.
            RECT arrow{r.right - 16, r.top + 1, r.right - 1, r.bottom - 1};
            FillRect(p.dc, &arrow, GetSysColorBrush(COLOR_BTNFACE));
            DrawEdge(p.dc, &arrow, EDGE_RAISED, BF_RECT);
            // A downward triangle inset 4 pixels from the button's sides, 4 pixels tall, with its
            // point at the horizontal centre.
            POINT tri[3] = {{arrow.left + 4, arrow.top + 5}, {arrow.right - 4, arrow.top + 5}, {(arrow.left + arrow.right) / 2, arrow.top + 9}};
            HGDIOBJ ob = SelectObject(p.dc, GetStockObject(BLACK_BRUSH));
            Polygon(p.dc, tri, 3);
            SelectObject(p.dc, ob);
            RECT text{r.left + 3, r.top, r.right - 17, r.bottom};
            DrawTextA(p.dc, s->edit.c_str(), -1, &text, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
            return 0;
        }
        case WM_ERASEBKGND: return 1;
    }
    return DefWindowProcA(h, m, w, l);
}

}  // namespace

// Sends WM_COMMAND to the parent and waits for the reply. The low word of wParam is the control
// ID, the high word is the notification code, and lParam is the control's handle. A control with
// no parent gets 0.
LRESULT NotifyParentCommand(HWND control, WORD code) {
    HWND parent = GetParent(control);
    if (!parent) return 0;
    return SendMessageA(parent, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(control), code), reinterpret_cast<LPARAM>(control));
}

void RegisterDialogClass();
void RegisterCommonControls();

void EnsureSystemClasses() {
    // std::call_once makes repeated or concurrent calls register the classes only once, in this
    // order.
    static std::once_flag once;
    std::call_once(once, [] {
        // CS_DBLCLKS lets these windows receive WM_LBUTTONDBLCLK, which the button, static and
        // list-box procedures handle.
        RegisterSystemClass("Button", ButtonProc, CS_DBLCLKS | CS_PARENTDC);
        RegisterSystemClass("Static", StaticProc, CS_DBLCLKS | CS_PARENTDC);
        RegisterSystemClass("Edit", EditProc, CS_DBLCLKS | CS_PARENTDC);
        RegisterSystemClass("ListBox", ListBoxProc, CS_DBLCLKS | CS_PARENTDC);
        RegisterSystemClass("ComboBox", ComboBoxProc, CS_DBLCLKS | CS_PARENTDC);
        RegisterDialogClass();
        RegisterCommonControls();
    });
}

}  // namespace ovx::user
