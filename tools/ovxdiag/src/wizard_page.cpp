/*
 * Ties a WizardPage object to the dialog the property sheet creates for it. Describe puts the
 * object's address into the page record. PageProc takes the address back at WM_INITDIALOG, keeps
 * it in the window's user data and routes later messages to the virtual handlers. OnNotify turns
 * the sheet's notifications into those handlers and hands back their results.
 */
#include "wizard_page.h"

#include <ovx/settings/module_state.h>

namespace ovxdiag {

PROPSHEETPAGEA WizardPage::Describe() {
    PROPSHEETPAGEA record{};
    record.dwSize = sizeof record;
    record.dwFlags = PSP_DEFAULT;
    record.hInstance = ovx::settings::CurrentResourceHandle();
    record.pszTemplate = templateName_;
    record.pfnDlgProc = PageProc;
    // The sheet keeps only this address, so the page object must outlive every run of the sheet
    // that uses the record.
    record.lParam = reinterpret_cast<LPARAM>(this);
    return record;
}

INT_PTR WizardPage::OnNotify(const NMHDR& header) {
    LRESULT result = 0;
    switch (header.code) {
    case PSN_SETACTIVE: result = OnSetActive(); break;
    case PSN_WIZBACK: result = OnWizardBack(); break;
    case PSN_WIZNEXT: result = OnWizardNext(); break;
    case PSN_WIZFINISH: result = OnWizardFinish(); break;
    case PSN_RESET: OnCancel(); break;
    case PSN_QUERYCANCEL: result = OnQueryCancel(); break;
    default: return FALSE;
    }
    // A dialog procedure passes a notification's result through DWLP_MSGRESULT. The TRUE it
    // returns only says the message was handled. For PSN_RESET the result stays 0.
    SetWindowLongPtrA(page_, DWLP_MSGRESULT, result);
    return TRUE;
}

INT_PTR CALLBACK WizardPage::PageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<WizardPage*>(GetWindowLongPtrA(page, GWLP_USERDATA));
    if (message == WM_INITDIALOG) {
        // Here lParam points to the sheet's copy of the page record, and that copy's lParam holds
        // the address Describe stored.
        self = reinterpret_cast<WizardPage*>(reinterpret_cast<PROPSHEETPAGEA*>(lParam)->lParam);
        SetWindowLongPtrA(page, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        self->page_ = page;
        return self->OnInitDialog();
    }
    // Messages that come before WM_INITDIALOG find no object in the user data yet and get the
    // default handling.
    if (!self) return FALSE;
    switch (message) {
    case WM_NOTIFY: return self->OnNotify(*reinterpret_cast<NMHDR*>(lParam));
    case WM_COMMAND: return self->OnCommand(wParam);
    case WM_TIMER: return self->OnTimer(wParam);
    case WM_PAINT: return self->OnPaint();
    case WM_DESTROY:
        self->OnDestroy();
        // After this, Window() reports null until the next run creates the dialog again.
        self->page_ = nullptr;
        return FALSE;
    default: return FALSE;
    }
}

}  // namespace ovxdiag
