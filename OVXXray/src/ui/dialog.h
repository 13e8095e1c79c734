#pragma once
// The object behind one of the control's own dialogs (modal or a child
// dialog inside another window): made from a template of the resource
// module, it receives every message of its window in OnMessage, the way a
// framework dialog class does. The window is destroyed with the object.

#include <win/user.h>

#include <string>

namespace ovxxray {

class Dialog {
public:
    Dialog() = default;
    Dialog(const Dialog&) = delete;
    Dialog& operator=(const Dialog&) = delete;
    virtual ~Dialog();

    // Runs the dialog modally; its end code, or -1 when it could not be made.
    INT_PTR RunModal(int templateId, HWND owner);
    // Makes the dialog as a child window of `parent`; false on failure.
    bool CreateChild(int templateId, HWND parent);

    HWND Window() const { return hwnd_; }
    HWND Item(int id) const { return GetDlgItem(hwnd_, id); }

protected:
    // The dialog procedure's answer for one message (TRUE: handled).
    virtual INT_PTR OnMessage(UINT message, WPARAM wParam, LPARAM lParam) = 0;

private:
    static INT_PTR CALLBACK Procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

    HWND hwnd_ = nullptr;
    bool child_ = false;
};

// The text of a control, whole.
std::string ControlText(HWND control);

}  // namespace ovxxray
