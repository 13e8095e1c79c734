// Message boxes: recorded, then answered by the automation interface, or
// shown as a dialog of their own (text, icon, buttons) whose modal loop
// pumps messages until a button is pressed.

#include "dialog.h"

#include <algorithm>
#include <vector>

namespace ovx::user {

namespace {

// Implements MessageBoxA. The request first goes to AnswerMessageBox, and a real dialog is built
// only when that returns zero. ButtonsOf maps the MB_TYPEMASK bits to button ids and labels,
// DefaultButtonOf picks one of those by the MB_DEFMASK bits, and MessageBoxProc calls EndDialog
// with the id of an existing button that sent WM_COMMAND. The box is a "#32770" window whose
// DialogState is marked modal and messageBox, and MessageBoxShown and MessageBoxAnswered bracket
// its RunModal loop.
struct ButtonDef {
    int id;
    const char* text;
};

// The order of each list is the left-to-right order on screen and the index DefaultButtonOf uses.
// A type not matched here, including MB_OK, gives a single OK button.
std::vector<ButtonDef> ButtonsOf(UINT type) {
    switch (type & MB_TYPEMASK) {
        case MB_OKCANCEL: return {{IDOK, "OK"}, {IDCANCEL, "Cancel"}};
        case MB_ABORTRETRYIGNORE: return {{IDABORT, "&Abort"}, {IDRETRY, "&Retry"}, {IDIGNORE, "&Ignore"}};
        case MB_YESNOCANCEL: return {{IDYES, "&Yes"}, {IDNO, "&No"}, {IDCANCEL, "Cancel"}};
        case MB_YESNO: return {{IDYES, "&Yes"}, {IDNO, "&No"}};
        case MB_RETRYCANCEL: return {{IDRETRY, "&Retry"}, {IDCANCEL, "Cancel"}};
    }
    return {{IDOK, "OK"}};
}

INT_PTR CALLBACK MessageBoxProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM) {
    if (msg != WM_COMMAND) return FALSE;
    int id = LOWORD(wParam);
    // A command ends the box only when a child with that id exists. For example, IDCANCEL ends an
    // OK/Cancel box at once because its Cancel button exists.
    HWND button = GetDlgItem(dlg, id);
    if (button) {
        EndDialog(dlg, id);
        return TRUE;
    }
    // Escape on a box without Cancel: a box with only OK closes with OK.
    if (id == IDCANCEL && GetDlgItem(dlg, IDOK) && !GetDlgItem(dlg, IDNO) && !GetDlgItem(dlg, IDRETRY)) {
        EndDialog(dlg, IDOK);
        return TRUE;
    }
    // Other commands are swallowed and the box stays open; for example, IDCANCEL on a Yes/No box
    // does nothing.
    return TRUE;
}

}  // namespace

int DefaultButtonOf(UINT type) {
    auto buttons = ButtonsOf(type);
    // The default-button bits start at bit 8, so the shift gives a zero-based index: MB_DEFBUTTON2
    // (0x100) on MB_YESNO gives index 1, which is IDNO. An index past the end, such as
    // MB_DEFBUTTON3 on MB_YESNO, falls back to the first button.
    size_t index = (type & MB_DEFMASK) >> 8;
    if (index >= buttons.size()) index = 0;
    return buttons[index].id;
}

}  // namespace ovx::user

using namespace ovx::user;

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    // A null text becomes empty and a null caption becomes "Error".
    std::string body = text ? text : "";
    std::string title = caption ? caption : "Error";
    if (owner) owner = GetAncestor(owner, GA_ROOT);
    int answer = AnswerMessageBox(owner, body, title, type);
    // A nonzero answer from the automation side means no window is created at all.
    if (answer) return answer;

    EnsureSystemClasses();
    auto buttons = ButtonsOf(type);
    // Layout: the longest line of text beside the icon, the buttons centred below.
    size_t widest = 0, lines = 1, cur = 0;
    for (char c : body) {
        if (c == '\n') {
            ++lines;
            widest = std::max(widest, cur);
            cur = 0;
        } else {
            ++cur;
        }
    }
    widest = std::max(widest, cur);
    bool icon = (type & MB_ICONMASK) != 0;
    int textLeft = icon ? 60 : 14;
    int textW = static_cast<int>(widest) * 6 + 8;
    int textH = static_cast<int>(lines) * 13;
    // Buttons are 75 wide with a 6-pixel gap, so each takes 81, less the trailing gap; three
    // buttons give 237.
    int buttonsW = static_cast<int>(buttons.size()) * 81 - 6;
    int clientW = std::max(textLeft + textW + 14, buttonsW + 28);
    // The taller of the text and a 32-pixel icon, plus room for margins and the 23-pixel button
    // row.
    int clientH = std::max(textH, icon ? 32 : 0) + 20 + 23 + 14;
    DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
    RECT frame{0, 0, clientW, clientH};
    // Turns the client size into the outer frame size, so the box is centred on screen by its full
    // size.
    AdjustWindowRectEx(&frame, style, FALSE, WS_EX_DLGMODALFRAME);
    int w = frame.right - frame.left, h = frame.bottom - frame.top;
    int x = (GetSystemMetrics(SM_CXSCREEN) - w) / 2, y = (GetSystemMetrics(SM_CYSCREEN) - h) / 2;
    HWND box = CreateWindowExA(WS_EX_DLGMODALFRAME, "#32770", title.c_str(), style, x, y, w, h, owner, nullptr, nullptr, nullptr);
    if (!box) return 0;
    auto state = std::make_unique<DialogState>();
    state->modal = true;
    state->messageBox = true;
    state->defId = DefaultButtonOf(type);
    SetData(box, std::move(state));
    SetWindowLongPtrA(box, DWLP_DLGPROC, reinterpret_cast<LONG_PTR>(&MessageBoxProc));
    if (icon) {
        HWND ic = CreateWindowExA(0, "Static", "", WS_CHILD | WS_VISIBLE | SS_ICON, 14, 10, 32, 32, box,
                                  reinterpret_cast<HMENU>(20), nullptr, nullptr);
        // Any icon bits other than hand, question or exclamation show the asterisk icon.
        LPCSTR which = IDI_ASTERISK;
        switch (type & MB_ICONMASK) {
            case MB_ICONHAND: which = IDI_HAND; break;
            case MB_ICONQUESTION: which = IDI_QUESTION; break;
            case MB_ICONEXCLAMATION: which = IDI_EXCLAMATION; break;
        }
        SendMessageA(ic, STM_SETICON, reinterpret_cast<WPARAM>(LoadIconA(nullptr, which)), 0);
    }
    CreateWindowExA(0, "Static", body.c_str(), WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX, textLeft, 10, textW, textH, box,
                    reinterpret_cast<HMENU>(0xFFFF), nullptr, nullptr);
    // The row of buttons is centred and sits 10 pixels above the bottom of the client area.
    int bx = (clientW - buttonsW) / 2, by = clientH - 23 - 10;
    HWND focus = nullptr;
    for (auto& b : buttons) {
        bool isDefault = b.id == DefaultButtonOf(type);
        HWND bh = CreateWindowExA(0, "Button", b.text,
                                  WS_CHILD | WS_VISIBLE | WS_TABSTOP | (isDefault ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON), bx, by, 75,
                                  23, box, reinterpret_cast<HMENU>(static_cast<UINT_PTR>(b.id)), nullptr, nullptr);
        // DefaultButtonOf returns an id from the same list, so exactly one button is made the
        // default and gets focus.
        if (isDefault) focus = bh;
        bx += 81;
    }
    ShowWindow(box, SW_SHOW);
    if (focus) SetFocus(focus);
    MessageBoxShown(box);
    int result = static_cast<int>(RunModal(box, owner));
    // The result is reported to MessageBoxAnswered before it is returned.
    MessageBoxAnswered(result);
    return result;
}

// The language id is ignored.
int MessageBoxExA(HWND owner, LPCSTR text, LPCSTR caption, UINT type, WORD) { return MessageBoxA(owner, text, caption, type); }
