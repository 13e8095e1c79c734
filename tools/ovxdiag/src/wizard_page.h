#pragma once
// A page of the wizard: its dialog template, the record the sheet is given
// for it, and the page's handlers, reached from the page's dialog
// procedure. Each run of the wizard creates the page's dialog anew.

#include <win/commctrl.h>
#include <win/user.h>

namespace ovxdiag {

class WizardPage {
public:
    explicit WizardPage(const char* templateName) : templateName_(templateName) {}
    virtual ~WizardPage() = default;
    WizardPage(const WizardPage&) = delete;
    WizardPage& operator=(const WizardPage&) = delete;

    PROPSHEETPAGEA Describe();
    HWND Window() const { return page_; }

protected:
    // Each returns what the sheet expects of the notification: 0 goes on.
    virtual BOOL OnInitDialog() { return TRUE; }
    virtual LRESULT OnSetActive() { return 0; }
    virtual LRESULT OnWizardBack() { return 0; }
    virtual LRESULT OnWizardNext() { return 0; }
    virtual BOOL OnWizardFinish() { return FALSE; }
    virtual void OnCancel() {}
    // TRUE refuses to let the wizard be cancelled.
    virtual BOOL OnQueryCancel() { return FALSE; }
    virtual BOOL OnCommand(WPARAM) { return FALSE; }
    virtual BOOL OnTimer(UINT_PTR) { return FALSE; }
    virtual BOOL OnPaint() { return FALSE; }
    virtual void OnDestroy() {}

    HWND Item(int id) const { return GetDlgItem(page_, id); }

private:
    static INT_PTR CALLBACK PageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR OnNotify(const NMHDR& header);

    const char* templateName_;
    HWND page_ = nullptr;
};

}  // namespace ovxdiag
