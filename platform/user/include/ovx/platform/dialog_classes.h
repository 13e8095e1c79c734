#pragma once
// Window and dialog classes over the window system, in the shape the
// system's windows are written in: a window object with Create and one
// virtual window procedure; a dialog object with DoModal / Create and
// virtual handlers (OnInitDialog, OnOK, OnCancel, OnCommand, OnNotify), and
// property pages and sheets with the page handlers (OnSetActive,
// OnKillActive, OnApply, OnReset, OnQueryCancel, OnWizardBack, OnWizardNext,
// OnWizardFinish).

#include <win/commctrl.h>
#include <win/user.h>

#include <vector>

// A window object. The object rides in its window from the window's
// creation to its destruction; WindowProc sees every message, and Default
// gives the one being handled to the default procedure.
class CWnd {
public:
    CWnd() = default;
    virtual ~CWnd();  // destroys the window
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    // A null class name makes a plain window of the system's own class
    // (double clicks, no background brush); `rect` is in the parent's
    // client coordinates for a child.
    BOOL Create(LPCSTR className, LPCSTR windowName, DWORD style, const RECT& rect, HWND parent, UINT id);
    BOOL DestroyWindow();
    HWND GetSafeHwnd() const { return m_hWnd; }
    // The object of a window made by CWnd::Create, null for any other window.
    static CWnd* FromHandlePermanent(HWND hwnd);
    // The object of the parent window, null when it has none or it is no CWnd.
    CWnd* GetParent() const;
    // A message of this window before it is dispatched; TRUE when it was
    // taken. The window object's own procedure offers it the mouse
    // messages, as a message loop would.
    virtual BOOL PreTranslateMessage(MSG* msg);

    HWND m_hWnd = nullptr;

protected:
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT Default();

private:
    static LRESULT CALLBACK WndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    WNDPROC m_classProc = nullptr;
    MSG m_current{};
};

class CDialog {
public:
    // A dialog from a resource of `instance` (null: the program) ...
    explicit CDialog(UINT templateId, HWND parent = nullptr, HINSTANCE instance = nullptr);
    // ... or from an in-memory template that outlives the dialog.
    explicit CDialog(const DLGTEMPLATE* dialogTemplate, HWND parent = nullptr);
    virtual ~CDialog();
    CDialog(const CDialog&) = delete;
    CDialog& operator=(const CDialog&) = delete;

    // The end code given to EndDialog (IDOK, IDCANCEL...), -1 when the dialog
    // could not be made.
    virtual INT_PTR DoModal();
    // Modeless: the window stays until DestroyWindow (or the object goes).
    BOOL Create(HWND parent = nullptr);
    BOOL DestroyWindow();
    void EndDialog(INT_PTR result);

    HWND GetSafeHwnd() const { return m_hWnd; }
    HWND GetDlgItem(int id) const { return ::GetDlgItem(m_hWnd, id); }
    UINT GetTemplateId() const { return m_templateId; }

    HWND m_hWnd = nullptr;

protected:
    // TRUE: the focus goes to the first tab stop.
    virtual BOOL OnInitDialog();
    virtual void OnOK();      // EndDialog(IDOK)
    virtual void OnCancel();  // EndDialog(IDCANCEL)
    // WM_COMMAND: IDOK and IDCANCEL reach OnOK and OnCancel; TRUE when handled.
    virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
    // WM_NOTIFY: TRUE when handled, with the answer in *result.
    virtual BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result);
    // Every other message: TRUE when handled, with the answer in *result.
    virtual BOOL OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
    // The dialog procedure of every CDialog; the object comes with WM_INITDIALOG.
    static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    // What the procedure does once the object is known.
    virtual INT_PTR Dispatch(UINT message, WPARAM wParam, LPARAM lParam);

    UINT m_templateId = 0;
    const DLGTEMPLATE* m_template = nullptr;
    HWND m_parent = nullptr;
    HINSTANCE m_instance = nullptr;
    bool m_modal = false;

    friend class CPropertySheet;
};

class CPropertySheet;

class CPropertyPage : public CDialog {
public:
    explicit CPropertyPage(UINT templateId, HINSTANCE instance = nullptr, const char* title = nullptr);
    explicit CPropertyPage(const DLGTEMPLATE* dialogTemplate, const char* title = nullptr);
    CPropertySheet* GetParentSheet() const { return m_sheet; }
    void SetModified(BOOL changed = TRUE);

protected:
    // Each returns what the sheet expects of the page.
    virtual BOOL OnSetActive();          // FALSE: this page is skipped
    virtual BOOL OnKillActive();         // FALSE: the page keeps the focus
    virtual BOOL OnApply();              // FALSE: the change is refused
    virtual void OnReset();
    virtual BOOL OnQueryCancel();        // FALSE: the cancel is refused
    virtual LRESULT OnWizardBack();      // 0: the previous page, -1: stay, else a template id
    virtual LRESULT OnWizardNext();      // 0: the next page, -1: stay, else a template id
    virtual BOOL OnWizardFinish();       // FALSE: the wizard stays open
    INT_PTR Dispatch(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    friend class CPropertySheet;
    static INT_PTR CALLBACK PageProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    PROPSHEETPAGEA m_psp{};
    const char* m_title = nullptr;
    CPropertySheet* m_sheet = nullptr;
};

class CPropertySheet {
public:
    explicit CPropertySheet(const char* caption, HWND parent = nullptr, UINT startPage = 0);
    virtual ~CPropertySheet() = default;
    void AddPage(CPropertyPage* page);
    void RemovePage(int index);
    int GetPageCount() const { return static_cast<int>(m_pages.size()); }
    CPropertyPage* GetPage(int index) const { return m_pages[static_cast<size_t>(index)]; }
    int GetActiveIndex() const;
    BOOL SetActivePage(int index);
    void SetWizardMode() { m_wizard = true; }
    void SetWizardButtons(DWORD flags);
    // 1 after OK or Finish, 0 after Cancel, -1 on failure.
    virtual INT_PTR DoModal();
    HWND GetSafeHwnd() const { return m_hWnd; }
    HWND m_hWnd = nullptr;

private:
    const char* m_caption;
    HWND m_parent;
    UINT m_startPage;
    bool m_wizard = false;
    std::vector<CPropertyPage*> m_pages;
};

// A list header that shows a sort arrow in one column (up: ascending).
// The mark lives in the header items' formats, so it reads back from the
// control itself.
class CFlatHeaderCtrl {
public:
    BOOL SubclassWindow(HWND header);
    HWND UnsubclassWindow();
    // Column -1 removes the mark.
    void SetSortColumn(int column, BOOL ascending);
    int GetSortColumn(BOOL* ascending = nullptr) const;
    HWND GetSafeHwnd() const { return m_hWnd; }
    HWND m_hWnd = nullptr;
};
