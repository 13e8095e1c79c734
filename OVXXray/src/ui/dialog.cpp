/*
 * Binds a Dialog object to its window: RunModal and CreateChild pass the object's address as the
 * creation parameter, Procedure stores it in the window's DWLP_USER slot at WM_INITDIALOG and
 * forwards each later message to OnMessage, and at WM_NCDESTROY clears both the slot and hwnd_.
 */
#include "ui/dialog.h"

#include "pages/property_page.h"

#include <string>

namespace ovxxray {

Dialog::~Dialog() {
    // Only a child window is destroyed here; hwnd_ is already null once WM_NCDESTROY has passed.
    if (hwnd_ && child_) DestroyWindow(hwnd_);
}

INT_PTR Dialog::RunModal(int templateId, HWND owner) {
    child_ = false;
    return DialogBoxParamA(PageTemplateModule(templateId), MAKEINTRESOURCEA(templateId), owner, &Dialog::Procedure,
                           reinterpret_cast<LPARAM>(this));
}

bool Dialog::CreateChild(int templateId, HWND parent) {
    child_ = true;
    return CreateDialogParamA(PageTemplateModule(templateId), MAKEINTRESOURCEA(templateId), parent,
                              &Dialog::Procedure, reinterpret_cast<LPARAM>(this)) != nullptr;
}

INT_PTR CALLBACK Dialog::Procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        SetWindowLongPtrA(hwnd, DWLP_USER, lParam);
        reinterpret_cast<Dialog*>(lParam)->hwnd_ = hwnd;
    }
    auto* dialog = reinterpret_cast<Dialog*>(GetWindowLongPtrA(hwnd, DWLP_USER));
    // Messages that arrive before WM_INITDIALOG find no object and get FALSE.
    if (!dialog) return FALSE;
    const INT_PTR result = dialog->OnMessage(message, wParam, lParam);
    if (message == WM_NCDESTROY) {
        SetWindowLongPtrA(hwnd, DWLP_USER, 0);
        dialog->hwnd_ = nullptr;
    }
    return result;
}

std::string ControlText(HWND control) {
    const int length = GetWindowTextLengthA(control);
    std::string text(static_cast<std::size_t>(length > 0 ? length : 0) + 1, '\0');
    GetWindowTextA(control, text.data(), static_cast<int>(text.size()));
    text.resize(std::char_traits<char>::length(text.c_str()));
    return text;
}

}  // namespace ovxxray
