// The dialog manager: templates from resources or memory, dialog units,
// modal and modeless dialogs, the default dialog procedure, keyboard
// navigation (Tab, Enter for the default button, Escape for Cancel) and the
// dialog item helpers.

#include "dialog.h"

#include "gdi_internal.h"

#include <win/kernel.h>
#include <win/resources.h>

#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace ovx::user {

namespace {

// Cursor over the raw template bytes. Offsets for alignment are measured from base, the template
// start. Once ok turns false it stays false, and every later read returns 0 without moving p, so
// the parser can check ok once at the end. With end null, Need never fails.
struct Reader {
    const std::uint8_t* base;
    const std::uint8_t* p;
    const std::uint8_t* end;  // null: unknown size
    bool ok = true;
    // A failed check leaves p where it is and only clears ok; nothing is consumed.
    bool Need(size_t n) {
        if (end && static_cast<size_t>(end - p) < n) ok = false;
        return ok;
    }
    // memcpy copies the bytes as they stand, so p need not be aligned.
    WORD Word() {
        if (!Need(2)) return 0;
        WORD v;
        std::memcpy(&v, p, 2);
        p += 2;
        return v;
    }
    DWORD Dword() {
        if (!Need(4)) return 0;
        DWORD v;
        std::memcpy(&v, p, 4);
        p += 4;
        return v;
    }
    BYTE Byte() {
        if (!Need(1)) return 0;
        return *p++;
    }
    // Pads p up to the next multiple of four from base. Offset 22 gives pad 2 and offset 24 gives
    // pad 0. If the padding runs past end, ok clears and p stays put.
    void AlignDword() {
        size_t off = static_cast<size_t>(p - base);
        size_t pad = (4 - off % 4) % 4;
        if (Need(pad)) p += pad;
    }
    // A UTF-16 string with its terminator, as Windows-1252 text.
    std::string String() {
        // Each UTF-16 unit below 256 becomes the byte of the same value, and any other unit
        // becomes '?'. Reading stops at a zero unit, at a failed read, or after 65536 units, which
        // bounds a string with no terminator in a template of unknown size.
        std::string s;
        for (int guard = 0; ok && guard < 65536; ++guard) {
            WORD c = Word();
            if (!ok || c == 0) break;
            s += c < 256 ? static_cast<char>(c) : '?';
        }
        return s;
    }
    // 0x0000: none; 0xFFFF + ordinal; else a string.
    void NameOrOrdinal(std::string& name, WORD& ordinal) {
        // Peeks the first word without consuming it, so that in the string branch it is read again
        // as the first character. A zero word leaves both outputs untouched. Fewer than two
        // remaining bytes leaves them untouched as well.
        if (!Need(2)) return;
        WORD first;
        std::memcpy(&first, p, 2);
        if (first == 0) {
            p += 2;
        } else if (first == 0xFFFF) {
            p += 2;
            ordinal = Word();
        } else {
            name = String();
        }
    }
};

// Maps the predefined control ordinals 0x80 to 0x85 to class names. Any other value gives null:
// ParseDialogTemplate rejects that for an item but ignores it for the dialog class.
const char* ClassOfAtom(WORD atom) {
    switch (atom) {
        case 0x80: return "Button";
        case 0x81: return "Edit";
        case 0x82: return "Static";
        case 0x83: return "ListBox";
        case 0x84: return "ScrollBar";
        case 0x85: return "ComboBox";
    }
    return nullptr;
}

LRESULT Send(HWND h, UINT m, WPARAM w = 0, LPARAM l = 0) { return SendMessageA(h, m, w, l); }

// The class name is compared without regard to case. Only the type bits under BS_TYPEMASK are
// checked, so other style bits do not affect the answer.
bool IsPushButton(HWND h) {
    char cls[16];
    if (!GetClassNameA(h, cls, sizeof cls) || strcasecmp(cls, "Button") != 0) return false;
    DWORD type = static_cast<DWORD>(GetWindowLongA(h, GWL_STYLE)) & BS_TYPEMASK;
    return type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON;
}

// The controls of a dialog in tab order, entering child dialogs that are
// control parents (property pages).
void TabOrder(HWND parent, std::vector<HWND>& out) {
    // Children are taken in ChildrenOf order. A hidden child is skipped together with everything
    // inside it. A container is never listed itself; its visible controls are listed in its place,
    // recursively.
    for (HWND c : ChildrenOf(parent)) {
        LONG style = GetWindowLongA(c, GWL_STYLE);
        LONG ex = GetWindowLongA(c, GWL_EXSTYLE);
        if (!(style & WS_VISIBLE)) continue;
        if ((ex & WS_EX_CONTROLPARENT) || (DialogOf(c) && (style & DS_CONTROL))) {
            TabOrder(c, out);
            continue;
        }
        out.push_back(c);
    }
}

// How long a modal loop whose dialog's handlers are pending waits for a
// message before it tries to register their message again. A try itself
// waits its turn at the names, and up to their bound for one holder; this
// keeps a try that fails at once (no names file to be had) from spinning.
constexpr DWORD kPendingHandlersRetryMs = 100;

// Handles the messages waiting now, one by one, until the dialog ends;
// false when WM_QUIT was taken (posted again for the outer loop).
bool PumpAvailable(HWND dlg) {
    // PM_NOREMOVE only checks whether a message waits, and PumpOne then takes and handles it. The
    // dialog is looked up again after every message, because handling one may end or destroy it,
    // and RunModal must then stop without handling more.
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
        if (!PumpOne(dlg)) return false;
        auto* state = DialogOf(dlg);
        if (!state || state->ended) break;
    }
    return true;
}

}  // namespace

// The state owns the dialog font made from the template, so the font is deleted together with the
// state.
DialogState::~DialogState() {
    if (font) DeleteObject(font);
}

DialogState* DialogOf(HWND hwnd) { return DataOf<DialogState>(hwnd); }

// A size of 0 means the length is unknown and reads are not bounds-checked. Returns false for null
// data, for a short read, for an item class ordinal that ClassOfAtom does not know, and for an
// item with no class. t is reset before parsing.
bool ParseDialogTemplate(const void* data, std::size_t size, DialogTemplate& t) {
    if (!data) return false;
    Reader r{static_cast<const std::uint8_t*>(data), static_cast<const std::uint8_t*>(data),
             size ? static_cast<const std::uint8_t*>(data) + size : nullptr};
    // A version word of 1 followed by 0xFFFF marks the extended layout, in which help id and
    // extended style come before the style.
    WORD first = r.Word(), second = r.Word();
    t = DialogTemplate{};
    if (first == 1 && second == 0xFFFF) {
        t.extended = true;
        t.helpId = r.Dword();
        t.exStyle = r.Dword();
        t.style = r.Dword();
    } else {
        // Any other start is the plain layout, so the reader rewinds and reads the style from the
        // first byte.
        r.p = r.base;
        t.style = r.Dword();
        t.exStyle = r.Dword();
    }
    WORD count = r.Word();
    t.x = static_cast<short>(r.Word());
    t.y = static_cast<short>(r.Word());
    t.cx = static_cast<short>(r.Word());
    t.cy = static_cast<short>(r.Word());
    r.NameOrOrdinal(t.menu, t.menuOrdinal);
    WORD classOrdinal = 0;
    r.NameOrOrdinal(t.className, classOrdinal);
    // A known class ordinal becomes its name. Otherwise the class stays empty and the default
    // dialog class is used at creation.
    if (classOrdinal && ClassOfAtom(classOrdinal)) t.className = ClassOfAtom(classOrdinal);
    t.title = r.String();
    // The font block is present only with DS_SETFONT. The extended layout adds weight, italic and
    // character set before the face name.
    if (t.style & DS_SETFONT) {
        t.pointSize = r.Word();
        if (t.extended) {
            t.weight = r.Word();
            t.italic = r.Byte();
            r.Byte();  // character set
        }
        t.face = r.String();
    }
    // The loop also ends once the reader has failed; in that case the return is false.
    for (WORD i = 0; i < count && r.ok; ++i) {
        // Every item starts on a DWORD boundary counted from the template start.
        r.AlignDword();
        DialogItem item;
        if (t.extended) {
            item.helpId = r.Dword();
            item.exStyle = r.Dword();
            item.style = r.Dword();
        } else {
            item.style = r.Dword();
            item.exStyle = r.Dword();
        }
        item.x = static_cast<short>(r.Word());
        item.y = static_cast<short>(r.Word());
        item.cx = static_cast<short>(r.Word());
        item.cy = static_cast<short>(r.Word());
        // Extended items carry 32-bit ids and plain items 16-bit ids.
        item.id = t.extended ? r.Dword() : r.Word();
        WORD atom = 0;
        r.NameOrOrdinal(item.className, atom);
        if (atom) {
            const char* name = ClassOfAtom(atom);
            if (!name) return false;
            item.className = name;
        }
        r.NameOrOrdinal(item.title, item.titleOrdinal);
        // Counts the creation-data bytes that follow the title. They are copied only if they fit;
        // if they do not, ok clears and parsing fails.
        WORD extra = r.Word();
        if (extra && r.Need(extra)) {
            item.creationData.assign(r.p, r.p + extra);
            r.p += extra;
        }
        if (item.className.empty()) return false;
        t.items.push_back(std::move(item));
    }
    return r.ok;
}

// Builds the dialog window hidden, attaches its state and procedure before any child is created,
// creates the controls, sends WM_INITDIALOG, and only then shows the window.
HWND CreateDialogFromTemplate(HINSTANCE instance, const DialogTemplate& t, HWND owner, DLGPROC proc, LPARAM param,
                              bool modal, int templateId, const std::string& templateName) {
    EnsureSystemClasses();
    // Template sizes are in dialog units. With base units 6 by 13, cx 200 becomes (1200+2)/4 = 300
    // pixels and cy 100 becomes (1300+4)/8 = 163 pixels.
    RECT client{0, 0, t.cx, t.cy};
    MapDialogRect(nullptr, &client);
    // WS_VISIBLE is removed so the dialog cannot appear before its controls and WM_INITDIALOG; it
    // is checked again near the end.
    DWORD style = t.style & ~static_cast<DWORD>(WS_VISIBLE);
    bool child = (style & WS_CHILD) != 0;
    HMENU menu = nullptr;
    // Only top-level dialogs get a menu. A menu ordinal takes precedence over a menu name.
    if (!child && (t.menuOrdinal || !t.menu.empty()))
        menu = LoadMenuA(instance, t.menuOrdinal ? MAKEINTRESOURCEA(t.menuOrdinal) : t.menu.c_str());
    RECT frame = client;
    AdjustWindowRectEx(&frame, style, menu != nullptr, t.exStyle);
    // The position goes through the rectangle's right and bottom so it gets the same scaling: x 10
    // becomes (60+2)/4 = 15.
    RECT pos{0, 0, t.x, t.y};
    MapDialogRect(nullptr, &pos);
    int x = pos.right, y = pos.bottom;
    // For a top-level dialog the template position is relative to the owner's client origin on
    // screen. The frame offset, which is negative, moves the window so the client area lands at
    // that point.
    if (!child) {
        POINT o{0, 0};
        if (owner) ClientToScreen(owner, &o);
        x += o.x + frame.left - client.left;
        y += o.y + frame.top - client.top;
        // DS_CENTER overrides the template position and centres the frame in the owner's window
        // rectangle, or on the screen when there is no owner. A 310-pixel frame on a 1024-pixel
        // screen gets x = 357.
        if (t.style & DS_CENTER) {
            RECT area{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
            if (owner) GetWindowRect(owner, &area);
            x = area.left + ((area.right - area.left) - (frame.right - frame.left)) / 2;
            y = area.top + ((area.bottom - area.top) - (frame.bottom - frame.top)) / 2;
        }
    }
    const char* cls = t.className.empty() ? "#32770" : t.className.c_str();
    // DS_CONTROL also adds WS_EX_CONTROLPARENT, which makes TabOrder descend into this dialog.
    HWND dlg = CreateWindowExA(t.exStyle | (t.style & DS_CONTROL ? WS_EX_CONTROLPARENT : 0), cls, t.title.c_str(), style,
                               x, y, frame.right - frame.left, frame.bottom - frame.top, owner, menu, instance, nullptr);
    if (!dlg) return nullptr;
    auto state = std::make_unique<DialogState>();
    state->modal = modal;
    state->templateId = templateId;
    state->templateName = templateName;
    if (t.style & DS_SETFONT) {
        // Converts points to pixels at 96 per inch, rounded: 8 points gives (768+36)/72 = 11. The
        // negative value asks for that character height.
        int height = -((t.pointSize * 96 + 36) / 72);
        state->font = CreateFontA(height, 0, 0, 0, t.weight, t.italic, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, t.face.c_str());
    }
    HFONT font = state->font;
    auto* raw = state.get();
    // Ownership of the state passes to the window; raw is used only while the window lives.
    SetData(dlg, std::move(state));
    SetWindowLongPtrA(dlg, DWLP_DLGPROC, reinterpret_cast<LONG_PTR>(proc));
    if (font) Send(dlg, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    for (auto& item : t.items) {
        RECT r{item.x, item.y, item.x + item.cx, item.y + item.cy};
        MapDialogRect(nullptr, &r);
        std::string title = item.title;
        if (item.titleOrdinal) title = "#" + std::to_string(item.titleOrdinal);
        // Every control is forced to WS_CHILD and WS_EX_NOPARENTNOTIFY. Its id goes in the menu
        // argument, and its creation data, if any, in the creation parameter.
        HWND c = CreateWindowExA(item.exStyle | WS_EX_NOPARENTNOTIFY, item.className.c_str(), title.c_str(),
                                 item.style | WS_CHILD, r.left, r.top, r.right - r.left, r.bottom - r.top, dlg,
                                 reinterpret_cast<HMENU>(static_cast<UINT_PTR>(item.id)), instance,
                                 item.creationData.empty() ? nullptr : const_cast<std::uint8_t*>(item.creationData.data()));
        if (!c) {
            // With DS_NOFAILCREATE a failed control is skipped. Otherwise the whole dialog is
            // destroyed and null returned.
            if (t.style & DS_NOFAILCREATE) continue;
            DestroyWindow(dlg);
            return nullptr;
        }
        // A Static control with an ordinal title gets that icon or bitmap loaded from instance.
        if (item.titleOrdinal && strcasecmp(item.className.c_str(), "Static") == 0) {
            DWORD type = item.style & SS_TYPEMASK;
            if (type == SS_ICON) Send(c, STM_SETICON, reinterpret_cast<WPARAM>(LoadIconA(instance, MAKEINTRESOURCEA(item.titleOrdinal))));
            if (type == SS_BITMAP)
                Send(c, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(LoadBitmapA(instance, MAKEINTRESOURCEA(item.titleOrdinal))));
        }
        if (font) Send(c, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
        // When several default push buttons exist, the last one in template order sets defId.
        if (IsPushButton(c) && (item.style & BS_TYPEMASK) == BS_DEFPUSHBUTTON) raw->defId = static_cast<int>(item.id);
    }
    // The first tab stop goes to WM_INITDIALOG, and a nonzero reply focuses it. The procedure may
    // destroy the dialog during the call, hence the IsWindow checks.
    HWND first = GetNextDlgTabItem(dlg, nullptr, FALSE);
    if (Send(dlg, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), param) && IsWindow(dlg)) {
        HWND focus = first;
        if (focus) SetFocus(focus);
    }
    if (!IsWindow(dlg)) return nullptr;
    // The dialog is shown when the template asked for it or it is modal, unless EndDialog already
    // ran during WM_INITDIALOG.
    if ((t.style & WS_VISIBLE) || modal) {
        if (!DialogOf(dlg) || !DialogOf(dlg)->ended) ShowWindow(dlg, SW_SHOW);
    }
    if (IsWindow(dlg)) DialogCreated(dlg);
    return dlg;
}

// The owner is disabled only if it was enabled, so the state it had before is what gets restored.
// The queue's modalDepth is raised for the whole loop.
INT_PTR RunModal(HWND dlg, HWND owner) {
    bool ownerWasEnabled = owner && IsWindowEnabled(owner);
    if (ownerWasEnabled) EnableWindow(owner, FALSE);
    auto q = CurrentQueue();
    ++q->modalDepth;
    for (;;) {
        auto* state = DialogOf(dlg);
        // The loop ends when the dialog's state is gone, when EndDialog has run, or on WM_QUIT.
        if (!state || state->ended) break;
        // When PostPendingHandlers fails, waits up to kPendingHandlersRetryMs for any input,
        // handles what is waiting, and tries again.
        if (state->handlersPending && !PostPendingHandlers(dlg)) {
            // Tried again after what came meanwhile, or after a moment when
            // nothing came: a dialog waiting for its handlers gets them once
            // the names can be had.
            MsgWaitForMultipleObjects(0, nullptr, FALSE, kPendingHandlersRetryMs, QS_ALLINPUT);
            if (!PumpAvailable(dlg)) break;
            continue;
        }
        if (!PumpOne(dlg)) break;  // WM_QUIT: posted again for the outer loop
    }
    --q->modalDepth;
    auto* state = DialogOf(dlg);
    // The result is read before the dialog is destroyed. A dialog whose state vanished gives -1.
    INT_PTR result = state ? state->result : -1;
    if (ownerWasEnabled && IsWindow(owner)) EnableWindow(owner, TRUE);
    if (IsWindow(dlg)) DestroyWindow(dlg);
    if (owner && IsWindow(owner)) SetActiveWindow(owner);
    return result;
}

// Passes the resource size, so parsing a resource is bounds-checked, unlike the indirect calls,
// which pass 0.
bool LoadTemplateResource(HINSTANCE instance, LPCSTR name, DialogTemplate& t) {
    HRSRC res = FindResourceA(instance, name, RT_DIALOG);
    if (!res) return false;
    HGLOBAL data = LoadResource(instance, res);
    const void* p = data ? LockResource(data) : nullptr;
    if (!p) return false;
    return ParseDialogTemplate(p, SizeofResource(instance, res), t);
}

// An integer resource gives its value and "#123" gives 123. Any other name gives 0, as does "#"
// followed by a non-number.
int ResourceIdOf(LPCSTR name) {
    if (IS_INTRESOURCE(name)) return static_cast<int>(reinterpret_cast<ULONG_PTR>(name));
    if (name && name[0] == '#') return std::atoi(name + 1);
    return 0;
}

}  // namespace ovx::user

using namespace ovx::user;

LONG GetDialogBaseUnits() { return MAKELONG(6, 13); }

// The window argument is ignored. x is scaled by 6/4 and y by 13/8, rounded half away from zero: x
// 3 becomes (18+2)/4 = 5 and x -3 becomes -5. long long keeps the product from overflowing.
BOOL MapDialogRect(HWND, LPRECT rect) {
    if (!rect) return FALSE;
    auto mx = [](LONG v) { return static_cast<LONG>((static_cast<long long>(v) * 6 + (v >= 0 ? 2 : -2)) / 4); };
    auto my = [](LONG v) { return static_cast<LONG>((static_cast<long long>(v) * 13 + (v >= 0 ? 4 : -4)) / 8); };
    rect->left = mx(rect->left);
    rect->right = mx(rect->right);
    rect->top = my(rect->top);
    rect->bottom = my(rect->bottom);
    return TRUE;
}

// Parsing here is unbounded. The owner is replaced by its root window, so the whole top-level
// window is disabled while the dialog runs.
INT_PTR DialogBoxIndirectParamA(HINSTANCE instance, LPCDLGTEMPLATEA tmpl, HWND owner, DLGPROC proc, LPARAM param) {
    DialogTemplate t;
    if (!ParseDialogTemplate(tmpl, 0, t)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    if (owner) owner = GetAncestor(owner, GA_ROOT);
    HWND dlg = CreateDialogFromTemplate(instance, t, owner, proc, param, true, 0, "");
    if (!dlg) return -1;
    return RunModal(dlg, owner);
}

INT_PTR DialogBoxParamA(HINSTANCE instance, LPCSTR name, HWND owner, DLGPROC proc, LPARAM param) {
    DialogTemplate t;
    if (!LoadTemplateResource(instance, name, t)) return -1;
    if (owner) owner = GetAncestor(owner, GA_ROOT);
    HWND dlg = CreateDialogFromTemplate(instance, t, owner, proc, param, true, ResourceIdOf(name),
                                        IS_INTRESOURCE(name) ? "" : name);
    if (!dlg) return -1;
    return RunModal(dlg, owner);
}

// Modeless dialogs keep the owner they were given, not its root.
HWND CreateDialogIndirectParamA(HINSTANCE instance, LPCDLGTEMPLATEA tmpl, HWND owner, DLGPROC proc, LPARAM param) {
    DialogTemplate t;
    if (!ParseDialogTemplate(tmpl, 0, t)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return CreateDialogFromTemplate(instance, t, owner, proc, param, false, 0, "");
}

HWND CreateDialogParamA(HINSTANCE instance, LPCSTR name, HWND owner, DLGPROC proc, LPARAM param) {
    DialogTemplate t;
    if (!LoadTemplateResource(instance, name, t)) return nullptr;
    return CreateDialogFromTemplate(instance, t, owner, proc, param, false, ResourceIdOf(name), IS_INTRESOURCE(name) ? "" : name);
}

// Only records the end. A modeless dialog is hidden, not destroyed. A modal one gets WM_NULL so a
// RunModal waiting for input wakes and sees ended.
BOOL EndDialog(HWND dialog, INT_PTR result) {
    auto* state = DialogOf(dialog);
    if (!state) return FALSE;
    state->ended = true;
    state->result = result;
    if (!state->modal) {
        ShowWindow(dialog, SW_HIDE);
    } else {
        // Wake the modal loop, which may be waiting for input.
        PostMessageA(dialog, WM_NULL, 0, 0);
    }
    return TRUE;
}

// The dialog procedure runs first, with DWLP_MSGRESULT cleared, and a nonzero return means it
// handled the message. For colour messages and WM_INITDIALOG that return is itself the result. For
// others the result is DWLP_MSGRESULT, or the raw return if the procedure destroyed the dialog.
LRESULT DefDlgProcA(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto proc = reinterpret_cast<DLGPROC>(GetWindowLongPtrA(dlg, DWLP_DLGPROC));
    if (proc) {
        SetWindowLongPtrA(dlg, DWLP_MSGRESULT, 0);
        INT_PTR r = proc(dlg, msg, wParam, lParam);
        if (r) {
            switch (msg) {
                case WM_CTLCOLORMSGBOX:
                case WM_CTLCOLOREDIT:
                case WM_CTLCOLORLISTBOX:
                case WM_CTLCOLORBTN:
                case WM_CTLCOLORDLG:
                case WM_CTLCOLORSTATIC:
                case WM_CTLCOLORSCROLLBAR:
                case WM_INITDIALOG:
                    return r;
            }
            return IsWindow(dlg) ? GetWindowLongPtrA(dlg, DWLP_MSGRESULT) : r;
        }
    }
    if (!IsWindow(dlg)) return 0;
    switch (msg) {
        case WM_INITDIALOG: return 0;
        // Closing becomes a posted Cancel click. The handle in lParam is null when there is no
        // Cancel control.
        case WM_CLOSE:
            PostMessageA(dlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dlg, IDCANCEL)));
            return 0;
        case DM_GETDEFID: {
            auto* s = DialogOf(dlg);
            // A defId of 0 counts as no default button.
            return s && s->defId ? MAKELRESULT(s->defId, DC_HASDEFID) : 0;
        }
        // Restyles the old and new default buttons. An id that is not a push button is still
        // stored, but nothing is restyled.
        case DM_SETDEFID: {
            auto* s = DialogOf(dlg);
            if (!s) return FALSE;
            HWND old = GetDlgItem(dlg, s->defId);
            if (old && IsPushButton(old)) Send(old, BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
            s->defId = static_cast<int>(wParam);
            HWND now = GetDlgItem(dlg, s->defId);
            if (now && IsPushButton(now)) Send(now, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
            return TRUE;
        }
        case WM_NEXTDLGCTL: {
            // A nonzero lParam means wParam is the control itself; otherwise a nonzero wParam
            // moves backwards through the tab stops.
            HWND target = lParam ? reinterpret_cast<HWND>(wParam) : GetNextDlgTabItem(dlg, GetFocus(), wParam != 0);
            if (target) SetFocus(target);
            return 0;
        }
        case WM_SETFOCUS: {
            auto* s = DialogOf(dlg);
            // Focus returns to the remembered control while it still exists; otherwise it goes to
            // the first tab stop.
            HWND target = s && s->lastFocus && IsWindow(s->lastFocus) ? s->lastFocus : GetNextDlgTabItem(dlg, nullptr, FALSE);
            if (target && target != dlg) SetFocus(target);
            return 0;
        }
        case WM_ERASEBKGND: {
            RECT r;
            GetClientRect(dlg, &r);
            FillRect(reinterpret_cast<HDC>(wParam), &r, GetSysColorBrush(COLOR_BTNFACE));
            return 1;
        }
        case WM_GETFONT: {
            auto* s = DialogOf(dlg);
            return s ? reinterpret_cast<LRESULT>(s->font) : 0;
        }
        // The font is not stored from WM_SETFONT; WM_GETFONT reports the one in the dialog state.
        case WM_SETFONT: return 0;
    }
    // A zero AutomationMessage never matches. When it matches, the modal idle hooks run for this
    // dialog.
    if (const UINT automation = AutomationMessage(); automation && msg == automation) {
        ovx::user::RunModalIdleHooks(dlg);
        return 0;
    }
    return DefWindowProcA(dlg, msg, wParam, lParam);
}

namespace {
LRESULT CALLBACK DialogClassProc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefDlgProcA(h, m, w, l); }
}  // namespace

namespace ovx::user {
void RegisterDialogClass() { RegisterSystemClass("#32770", DialogClassProc, CS_DBLCLKS | CS_SAVEBITS, 24); }
}  // namespace ovx::user

// Messages for other windows return FALSE for the caller to dispatch. Every accepted message not
// consumed below is translated and dispatched here, so the return is TRUE for all of them.
BOOL IsDialogMessageA(HWND dlg, LPMSG msg) {
    if (!dlg || !msg || !msg->hwnd) return FALSE;
    if (msg->hwnd != dlg && !IsChild(dlg, msg->hwnd)) return FALSE;
    if (msg->message == WM_KEYDOWN || msg->message == WM_CHAR) {
        // The control receives the message pointer, so it can claim individual keys.
        LRESULT code = Send(msg->hwnd, WM_GETDLGCODE, msg->wParam, reinterpret_cast<LPARAM>(msg));
        bool all = (code & DLGC_WANTALLKEYS) != 0;
        auto key = static_cast<int>(msg->wParam);
        // Characters from Enter, Escape and Tab are dropped because their key-down already acted.
        // Tab passes through when the control wants tabs.
        if (msg->message == WM_CHAR && !all && (key == VK_RETURN || key == VK_ESCAPE || (key == VK_TAB && !(code & DLGC_WANTTAB))))
            return TRUE;
        if (msg->message == WM_KEYDOWN) {
            switch (key) {
                case VK_TAB:
                    if (code & (DLGC_WANTTAB | DLGC_WANTALLKEYS)) break;
                    // Shift moves backwards. A control that reports DLGC_HASSETSEL gets all its
                    // text selected.
                    if (HWND next = GetNextDlgTabItem(dlg, GetFocus(), GetKeyState(VK_SHIFT) < 0)) {
                        SetFocus(next);
                        LRESULT nc = Send(next, WM_GETDLGCODE, 0, 0);
                        if (nc & DLGC_HASSETSEL) Send(next, EM_SETSEL, 0, -1);
                    }
                    return TRUE;
                case VK_ESCAPE:
                    if (all) break;
                    // Escape sends the Cancel click at once, unlike WM_CLOSE, which posts it.
                    Send(dlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dlg, IDCANCEL)));
                    return TRUE;
                case VK_RETURN: {
                    if (all) break;
                    HWND focus = GetFocus();
                    int id;
                    // A focused push button inside the dialog acts on its own id. Otherwise the
                    // default id is used, or IDOK when there is none.
                    if (focus && IsPushButton(focus) && (focus == dlg || IsChild(dlg, focus))) {
                        id = GetDlgCtrlID(focus);
                    } else {
                        LRESULT def = Send(dlg, DM_GETDEFID);
                        id = HIWORD(def) == DC_HASDEFID ? LOWORD(def) : IDOK;
                    }
                    HWND button = GetDlgItem(dlg, id);
                    // A disabled button beeps and sends nothing. When no control has the id,
                    // WM_COMMAND is still sent with a null handle.
                    if (button && !IsWindowEnabled(button)) {
                        MessageBeep(0);
                        return TRUE;
                    }
                    Send(dlg, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button));
                    return TRUE;
                }
                case VK_LEFT:
                case VK_UP:
                case VK_RIGHT:
                case VK_DOWN:
                    if (code & (DLGC_WANTARROWS | DLGC_WANTALLKEYS)) break;
                    // Left and Up move backwards within the group. Radio buttons are clicked as
                    // they gain focus.
                    if (HWND next = GetNextDlgGroupItem(dlg, GetFocus(), key == VK_LEFT || key == VK_UP)) {
                        SetFocus(next);
                        if (code & DLGC_RADIOBUTTON) Send(next, BM_CLICK);
                    }
                    return TRUE;
            }
        }
    }
    TranslateMessage(msg);
    DispatchMessageA(msg);
    return TRUE;
}

// Stops are the enabled WS_TABSTOP controls in TabOrder, and movement wraps: with stops A, B, C,
// forward from C gives A. A control not among the stops gives the first stop, or the last when
// moving backwards. With no stops the control itself comes back.
HWND GetNextDlgTabItem(HWND dlg, HWND control, BOOL previous) {
    std::vector<HWND> order;
    TabOrder(dlg, order);
    std::vector<HWND> stops;
    for (HWND c : order)
        if ((GetWindowLongA(c, GWL_STYLE) & WS_TABSTOP) && IsWindowEnabled(c)) stops.push_back(c);
    if (stops.empty()) return control;
    auto it = std::find(stops.begin(), stops.end(), control);
    if (it == stops.end()) return previous ? stops.back() : stops.front();
    if (previous) return it == stops.begin() ? stops.back() : *(it - 1);
    return it + 1 == stops.end() ? stops.front() : *(it + 1);
}

// The group runs back to the nearest control with WS_GROUP, or to the start, and forward up to the
// next WS_GROUP control, which is excluded.
HWND GetNextDlgGroupItem(HWND dlg, HWND control, BOOL previous) {
    std::vector<HWND> order;
    TabOrder(dlg, order);
    auto it = std::find(order.begin(), order.end(), control);
    if (it == order.end()) return control;
    // The group runs from a WS_GROUP control to the next one.
    auto start = it;
    while (start != order.begin() && !(GetWindowLongA(*start, GWL_STYLE) & WS_GROUP)) --start;
    auto end = it + 1;
    while (end != order.end() && !(GetWindowLongA(*end, GWL_STYLE) & WS_GROUP)) ++end;
    std::vector<HWND> group(start, end);
    auto pos = std::find(group.begin(), group.end(), control) - group.begin();
    auto n = static_cast<std::ptrdiff_t>(group.size());
    for (std::ptrdiff_t step = 1; step < n; ++step) {
        // Wraps inside the group: with 3 members, backwards from position 0 gives ((0-1)%3+3)%3 =
        // 2. Disabled or hidden members are skipped; if none is usable, the control itself comes
        // back.
        auto idx = ((pos + (previous ? -step : step)) % n + n) % n;
        HWND c = group[static_cast<size_t>(idx)];
        if (IsWindowEnabled(c) && IsWindowVisible(c)) return c;
    }
    return control;
}

// Searches direct children only and returns the first with the id, so controls inside property
// pages are not found.
HWND GetDlgItem(HWND dlg, int id) {
    for (HWND c : ChildrenOf(dlg))
        if (GetDlgCtrlID(c) == id) return c;
    return nullptr;
}

UINT GetDlgItemTextA(HWND dlg, int id, LPSTR buffer, int size) {
    // Cleared first so a missing control leaves an empty string.
    if (buffer && size > 0) buffer[0] = 0;
    HWND c = GetDlgItem(dlg, id);
    return c ? static_cast<UINT>(GetWindowTextA(c, buffer, size)) : 0;
}

BOOL SetDlgItemTextA(HWND dlg, int id, LPCSTR text) {
    HWND c = GetDlgItem(dlg, id);
    return c ? SetWindowTextA(c, text) : FALSE;
}

// Reads up to 63 characters. Spaces before and after the number are allowed; empty text, other
// trailing characters and overflow give 0 with translated FALSE. Unsigned input rejects a minus
// sign and values above 0xFFFFFFFF. Signed input must fit 32 bits, and a negative value comes back
// in two's complement: -5 gives 4294967291.
UINT GetDlgItemInt(HWND dlg, int id, BOOL* translated, BOOL isSigned) {
    if (translated) *translated = FALSE;
    char buf[64];
    if (!GetDlgItemTextA(dlg, id, buf, sizeof buf)) return 0;
    char* p = buf;
    while (*p == ' ') ++p;
    char* end = nullptr;
    errno = 0;
    long long v = isSigned ? std::strtoll(p, &end, 10) : static_cast<long long>(std::strtoull(p, &end, 10));
    while (end && *end == ' ') ++end;
    if (end == p || (end && *end) || errno == ERANGE || (!isSigned && (*p == '-' || v > 0xFFFFFFFFLL)) ||
        (isSigned && (v < INT32_MIN || v > INT32_MAX)))
        return 0;
    if (translated) *translated = TRUE;
    return static_cast<UINT>(v);
}

BOOL SetDlgItemInt(HWND dlg, int id, UINT value, BOOL isSigned) {
    char buf[32];
    // Signed output reads the bits of value as an int, so 4294967291 prints as -5.
    if (isSigned)
        std::snprintf(buf, sizeof buf, "%d", static_cast<int>(value));
    else
        std::snprintf(buf, sizeof buf, "%u", value);
    return SetDlgItemTextA(dlg, id, buf);
}

LRESULT SendDlgItemMessageA(HWND dlg, int id, UINT msg, WPARAM wParam, LPARAM lParam) {
    HWND c = GetDlgItem(dlg, id);
    return c ? SendMessageA(c, msg, wParam, lParam) : 0;
}

// Returns TRUE whenever the control exists, whatever the button replies.
BOOL CheckDlgButton(HWND dlg, int id, UINT check) {
    HWND c = GetDlgItem(dlg, id);
    if (!c) return FALSE;
    SendMessageA(c, BM_SETCHECK, check, 0);
    return TRUE;
}

UINT IsDlgButtonChecked(HWND dlg, int id) {
    HWND c = GetDlgItem(dlg, id);
    return c ? static_cast<UINT>(SendMessageA(c, BM_GETCHECK, 0, 0)) : 0;
}

// Sets each id from first to last, checking only check; missing ids are ignored. If first exceeds
// last nothing happens, and the return is TRUE in every case.
BOOL CheckRadioButton(HWND dlg, int first, int last, int check) {
    for (int id = first; id <= last; ++id) CheckDlgButton(dlg, id, id == check ? BST_CHECKED : BST_UNCHECKED);
    return TRUE;
}
