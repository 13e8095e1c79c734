// Window objects over the window system (the object rides in a window
// property from WM_NCCREATE to WM_NCDESTROY), and dialog objects over the
// dialog manager: the object rides in DWLP_USER from WM_INITDIALOG on, and
// the dialog procedure turns messages into calls of its virtual handlers.

#include <ovx/platform/dialog_classes.h>

namespace {

// Messages whose answer is the dialog procedure's return value itself.
bool AnswersDirectly(UINT message) {
    // For WM_INITDIALOG and the WM_CTLCOLOR* range (message box through static), the dialog
    // procedure's return value is itself the answer (a focus flag or a brush handle). Dispatch
    // therefore returns these directly; every other handled message has its answer stored in
    // DWLP_MSGRESULT.
    return (message >= WM_CTLCOLORMSGBOX && message <= WM_CTLCOLORSTATIC) || message == WM_INITDIALOG;
}

// The window property that links a window to its CWnd. Create sets it, and WndProc,
// FromHandlePermanent and the destructor read or remove it; a window without it is never treated
// as an object.
constexpr char kWindowObject[] = "OvxWindowObject";
// The class that Create registers, on first use, for a window created with no class name.
constexpr char kPlainClass[] = "OvxWnd";

// Only messages from WM_MOUSEMOVE through WM_MBUTTONDBLCLK are offered to PreTranslateMessage in
// WndProc.
bool IsMouseMessage(UINT message) { return message >= WM_MOUSEMOVE && message <= WM_MBUTTONDBLCLK; }

}  // namespace

// ---- Window objects --------------------------------------------------------------------------

CWnd::~CWnd() {
    // The property is removed before the window is destroyed. The WM_DESTROY and WM_NCDESTROY that
    // destruction sends then take WndProc's DefWindowProcA branch and never call into an object
    // that is being torn down.
    if (m_hWnd && IsWindow(m_hWnd)) {
        RemovePropA(m_hWnd, kWindowObject);  // no more calls into this object
        ::DestroyWindow(m_hWnd);
    }
    m_hWnd = nullptr;
}

BOOL CWnd::Create(LPCSTR className, LPCSTR windowName, DWORD style, const RECT& rect, HWND parent, UINT id) {
    // One window per object: a second Create on an attached object fails without creating
    // anything.
    if (m_hWnd) return FALSE;
    if (!className) {
        WNDCLASSA existing{};
        // The plain class is registered only once; its procedure is DefWindowProcA, so Default on
        // such a window gives default handling.
        if (!GetClassInfoA(nullptr, kPlainClass, &existing)) {
            WNDCLASSA wc{};
            wc.style = CS_DBLCLKS;
            wc.lpfnWndProc = DefWindowProcA;
            wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
            wc.lpszClassName = kPlainClass;
            RegisterClassA(&wc);
        }
        className = kPlainClass;
    }
    // A child window carries its id in the menu slot; a top-level window gets no menu.
    HMENU menuOrId = (style & WS_CHILD) ? reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)) : nullptr;
    // The object takes the window over once it exists: the class's own
    // procedure stays what Default calls.
    WNDCLASSA info{};
    // The class is looked up with no instance handle; if that lookup fails, no window is created.
    if (!GetClassInfoA(nullptr, className, &info)) return FALSE;
    // The class's own procedure is kept so that Default can still reach it once WndProc has
    // replaced it on the window.
    m_classProc = info.lpfnWndProc;
    HWND h = CreateWindowExA(0, className, windowName ? windowName : "", style, rect.left, rect.top,
                             rect.right - rect.left, rect.bottom - rect.top, parent, menuOrId, nullptr, nullptr);
    if (!h) return FALSE;
    m_hWnd = h;
    // The property is set before the procedure is swapped, so WndProc finds the object on the
    // first message it receives. Messages sent while CreateWindowExA runs reach only the class
    // procedure.
    SetPropA(h, kWindowObject, reinterpret_cast<HANDLE>(this));
    SetWindowLongPtrA(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CWnd::WndProc));
    return TRUE;
}

BOOL CWnd::DestroyWindow() {
    if (!m_hWnd) return FALSE;
    // m_hWnd is cleared whatever DestroyWindow returns. The WM_NCDESTROY that destruction sends
    // also removes the property and clears the handle in WndProc.
    BOOL ok = ::DestroyWindow(m_hWnd);
    m_hWnd = nullptr;
    return ok;
}

CWnd* CWnd::FromHandlePermanent(HWND hwnd) {
    // Gives an object only for windows that carry the property; any other window, or a dead
    // handle, gives null.
    if (!hwnd || !IsWindow(hwnd)) return nullptr;
    return reinterpret_cast<CWnd*>(GetPropA(hwnd, kWindowObject));
}

CWnd* CWnd::GetParent() const { return m_hWnd ? FromHandlePermanent(::GetParent(m_hWnd)) : nullptr; }

BOOL CWnd::PreTranslateMessage(MSG*) { return FALSE; }

LRESULT CWnd::WindowProc(UINT, WPARAM, LPARAM) { return Default(); }

LRESULT CWnd::Default() {
    // Replays the message that WndProc is handling now, taken from m_current, to the saved class
    // procedure. It has meaning only inside a WindowProc call.
    return CallWindowProcA(m_classProc, m_current.hwnd, m_current.message, m_current.wParam, m_current.lParam);
}

LRESULT CALLBACK CWnd::WndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<CWnd*>(GetPropA(hwnd, kWindowObject));
    if (!self) return DefWindowProcA(hwnd, message, wParam, lParam);
    // The message being handled is saved and restored around the call. When a handler sends a
    // message to its own window, the nested call overwrites m_current; without the restore,
    // Default in the outer handler would replay the inner message.
    const MSG outer = self->m_current;
    self->m_current = MSG{hwnd, message, wParam, lParam, 0, {}};
    // PreTranslateMessage gets a copy, so any change it makes leaves m_current, and with it
    // Default, untouched.
    MSG relay = self->m_current;
    // When PreTranslateMessage claims a mouse message, the message is swallowed: neither
    // WindowProc nor the class procedure sees it, and the answer is 0.
    const LRESULT result = IsMouseMessage(message) && self->PreTranslateMessage(&relay)
                               ? 0
                               : self->WindowProc(message, wParam, lParam);
    // WM_NCDESTROY is the last message a window gets. The link is cut here, and the return skips
    // restoring m_current, so the object outlives its window in a detached state.
    if (message == WM_NCDESTROY) {
        RemovePropA(hwnd, kWindowObject);
        self->m_hWnd = nullptr;
        return result;
    }
    self->m_current = outer;
    return result;
}

CDialog::CDialog(UINT templateId, HWND parent, HINSTANCE instance)
    : m_templateId(templateId), m_parent(parent), m_instance(instance) {}

CDialog::CDialog(const DLGTEMPLATE* dialogTemplate, HWND parent) : m_template(dialogTemplate), m_parent(parent) {}

CDialog::~CDialog() {
    if (m_hWnd && IsWindow(m_hWnd)) {
        // Clearing DWLP_USER makes DialogProc answer FALSE for any later message instead of
        // calling into the destroyed object. Only a modeless dialog is destroyed with its object;
        // a modal one is left to the dialog manager's loop.
        SetWindowLongPtrA(m_hWnd, DWLP_USER, 0);  // no more calls into this object
        if (!m_modal) ::DestroyWindow(m_hWnd);
    }
}

INT_PTR CDialog::DoModal() {
    m_modal = true;
    // The object's pointer travels as the init parameter, and DialogProc takes it from
    // WM_INITDIALOG. Without a DLGTEMPLATE the resource is looked up by m_templateId in
    // m_instance.
    INT_PTR r = m_template ? DialogBoxIndirectParamA(m_instance, m_template, m_parent, DialogProc, reinterpret_cast<LPARAM>(this))
                           : DialogBoxParamA(m_instance, MAKEINTRESOURCEA(m_templateId), m_parent, DialogProc,
                                             reinterpret_cast<LPARAM>(this));
    // The dialog no longer exists once the modal call returns; r is the value passed to EndDialog,
    // or the dialog manager's failure value.
    m_hWnd = nullptr;
    return r;
}

BOOL CDialog::Create(HWND parent) {
    if (parent) m_parent = parent;
    m_modal = false;
    // m_hWnd is not set from h: DialogProc has already set it during WM_INITDIALOG, before the
    // creation call returns.
    HWND h = m_template ? CreateDialogIndirectParamA(m_instance, m_template, m_parent, DialogProc, reinterpret_cast<LPARAM>(this))
                        : CreateDialogParamA(m_instance, MAKEINTRESOURCEA(m_templateId), m_parent, DialogProc,
                                             reinterpret_cast<LPARAM>(this));
    return h ? TRUE : FALSE;
}

BOOL CDialog::DestroyWindow() {
    if (!m_hWnd) return FALSE;
    BOOL ok = ::DestroyWindow(m_hWnd);
    m_hWnd = nullptr;
    return ok;
}

void CDialog::EndDialog(INT_PTR result) {
    // Does nothing before WM_INITDIALOG has attached the window or after WM_NCDESTROY has cleared
    // it.
    if (m_hWnd) ::EndDialog(m_hWnd, result);
}

BOOL CDialog::OnInitDialog() { return TRUE; }
void CDialog::OnOK() { EndDialog(IDOK); }
void CDialog::OnCancel() { EndDialog(IDCANCEL); }

BOOL CDialog::OnCommand(WPARAM wParam, LPARAM) {
    // Only button-click notifications are routed; the notification code sits in the high word and
    // the control id in the low word. For example, wParam with IDCANCEL low and BN_CLICKED high
    // calls OnCancel.
    if (HIWORD(wParam) != BN_CLICKED) return FALSE;
    if (LOWORD(wParam) == IDOK) {
        OnOK();
        return TRUE;
    }
    if (LOWORD(wParam) == IDCANCEL) {
        OnCancel();
        return TRUE;
    }
    return FALSE;
}

BOOL CDialog::OnNotify(WPARAM, LPARAM, LRESULT*) { return FALSE; }
BOOL CDialog::OnMessage(UINT, WPARAM, LPARAM, LRESULT*) { return FALSE; }

// Returns TRUE when the message is handled. For WM_NOTIFY and most other handled messages, the
// real answer goes into DWLP_MSGRESULT, because a dialog procedure's return value only says
// whether the message was handled.
INT_PTR CDialog::Dispatch(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_INITDIALOG: return OnInitDialog();
        case WM_COMMAND: return OnCommand(wParam, lParam);
        case WM_NOTIFY: {
            LRESULT r = 0;
            if (!OnNotify(wParam, lParam, &r)) return FALSE;
            SetWindowLongPtrA(m_hWnd, DWLP_MSGRESULT, r);
            return TRUE;
        }
        // Returning FALSE lets the dialog manager finish destruction; the object keeps living but
        // is detached.
        case WM_NCDESTROY: m_hWnd = nullptr; return FALSE;
    }
    LRESULT r = 0;
    if (!OnMessage(message, wParam, lParam, &r)) return FALSE;
    if (AnswersDirectly(message)) return r;
    SetWindowLongPtrA(m_hWnd, DWLP_MSGRESULT, r);
    return TRUE;
}

INT_PTR CALLBACK CDialog::DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // Messages that arrive before WM_INITDIALOG (font, creation and sizing messages) find
    // DWLP_USER still zero and are answered FALSE, which leaves them to the dialog manager.
    if (message == WM_INITDIALOG) {
        auto* self = reinterpret_cast<CDialog*>(lParam);
        self->m_hWnd = hwnd;
        SetWindowLongPtrA(hwnd, DWLP_USER, lParam);
    }
    auto* self = reinterpret_cast<CDialog*>(GetWindowLongPtrA(hwnd, DWLP_USER));
    return self ? self->Dispatch(message, wParam, lParam) : FALSE;
}

// ---- Property pages ------------------------------------------------------------------------

CPropertyPage::CPropertyPage(UINT templateId, HINSTANCE instance, const char* title)
    : CDialog(templateId, nullptr, instance), m_title(title) {
    // m_psp is the page record handed to the sheet. Its lParam carries the object's pointer, which
    // PageProc recovers from the page-record pointer that WM_INITDIALOG passes.
    m_psp.dwSize = sizeof m_psp;
    m_psp.dwFlags = title ? PSP_USETITLE : PSP_DEFAULT;
    m_psp.hInstance = instance;
    m_psp.pszTemplate = MAKEINTRESOURCEA(templateId);
    m_psp.pszTitle = title;
    m_psp.pfnDlgProc = PageProc;
    m_psp.lParam = reinterpret_cast<LPARAM>(this);
}

CPropertyPage::CPropertyPage(const DLGTEMPLATE* dialogTemplate, const char* title) : CDialog(dialogTemplate), m_title(title) {
    m_psp.dwSize = sizeof m_psp;
    // PSP_DLGINDIRECT tells the sheet to read the in-memory template from pResource instead of a
    // resource name.
    m_psp.dwFlags = PSP_DLGINDIRECT | (title ? PSP_USETITLE : PSP_DEFAULT);
    m_psp.pResource = dialogTemplate;
    m_psp.pszTitle = title;
    m_psp.pfnDlgProc = PageProc;
    m_psp.lParam = reinterpret_cast<LPARAM>(this);
}

void CPropertyPage::SetModified(BOOL changed) {
    // The page's parent is the sheet; PSM_CHANGED and PSM_UNCHANGED mark this page as having, or
    // no longer having, changes to apply.
    if (m_hWnd) SendMessageA(GetParent(m_hWnd), changed ? PSM_CHANGED : PSM_UNCHANGED, reinterpret_cast<WPARAM>(m_hWnd), 0);
}

BOOL CPropertyPage::OnSetActive() { return TRUE; }
BOOL CPropertyPage::OnKillActive() { return TRUE; }
BOOL CPropertyPage::OnApply() { return TRUE; }
void CPropertyPage::OnReset() {}
BOOL CPropertyPage::OnQueryCancel() { return TRUE; }
LRESULT CPropertyPage::OnWizardBack() { return 0; }
LRESULT CPropertyPage::OnWizardNext() { return 0; }
BOOL CPropertyPage::OnWizardFinish() { return TRUE; }

INT_PTR CPropertyPage::Dispatch(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NOTIFY) {
        auto* hdr = reinterpret_cast<NMHDR*>(lParam);
        LRESULT r = 0;
        bool handled = true;
        switch (hdr->code) {
            // Handler results are turned into the sheet's answer codes. PSN_SETACTIVE takes 0 to
            // accept activation and -1 to refuse it; for kill-active, query-cancel and
            // wizard-finish, a handler returning FALSE stores TRUE, which keeps the page or blocks
            // the action.
            case PSN_SETACTIVE: r = OnSetActive() ? 0 : -1; break;
            case PSN_KILLACTIVE: r = OnKillActive() ? FALSE : TRUE; break;
            // A failed apply answers PSNRET_INVALID_NOCHANGEPAGE, which keeps this page current.
            case PSN_APPLY: r = OnApply() ? PSNRET_NOERROR : PSNRET_INVALID_NOCHANGEPAGE; break;
            case PSN_RESET: OnReset(); break;
            case PSN_QUERYCANCEL: r = OnQueryCancel() ? FALSE : TRUE; break;
            case PSN_WIZBACK: r = OnWizardBack(); break;
            case PSN_WIZNEXT: r = OnWizardNext(); break;
            case PSN_WIZFINISH: r = OnWizardFinish() ? FALSE : TRUE; break;
            default: handled = false;
        }
        if (handled) {
            SetWindowLongPtrA(m_hWnd, DWLP_MSGRESULT, r);
            return TRUE;
        }
    }
    // Notifications not handled above, and all other messages, take the plain dialog routing.
    return CDialog::Dispatch(message, wParam, lParam);
}

INT_PTR CALLBACK CPropertyPage::PageProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        // The sheet hands the page its own copy of the page record.
        auto* self = reinterpret_cast<CPropertyPage*>(reinterpret_cast<PROPSHEETPAGEA*>(lParam)->lParam);
        self->m_hWnd = hwnd;
        // A page learns its sheet's window from its own parent, since the sheet's handle is never
        // returned to the object by PropertySheetA while the sheet is open.
        if (self->m_sheet) self->m_sheet->m_hWnd = GetParent(hwnd);
        // What is stored is the object pointer, not the page record, so later messages need no
        // second lookup.
        SetWindowLongPtrA(hwnd, DWLP_USER, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<CPropertyPage*>(GetWindowLongPtrA(hwnd, DWLP_USER));
    return self ? self->Dispatch(message, wParam, lParam) : FALSE;
}

// ---- Property sheets --------------------------------------------------------------------------

CPropertySheet::CPropertySheet(const char* caption, HWND parent, UINT startPage)
    : m_caption(caption), m_parent(parent), m_startPage(startPage) {}

void CPropertySheet::AddPage(CPropertyPage* page) {
    if (!page) return;
    // The back link lets PageProc hand the sheet its window handle.
    page->m_sheet = this;
    m_pages.push_back(page);
    // Before the sheet is open, the page is only recorded for DoModal; after that, a page is
    // created from its record and added to the live sheet.
    if (m_hWnd) SendMessageA(m_hWnd, PSM_ADDPAGE, 0, reinterpret_cast<LPARAM>(CreatePropertySheetPageA(&page->m_psp)));
}

void CPropertySheet::RemovePage(int index) {
    if (index < 0 || index >= GetPageCount()) return;
    if (m_hWnd) SendMessageA(m_hWnd, PSM_REMOVEPAGE, static_cast<WPARAM>(index), 0);
    // The page object itself is neither deleted nor owned; only its window link is cleared.
    m_pages[static_cast<size_t>(index)]->m_hWnd = nullptr;
    m_pages.erase(m_pages.begin() + index);
}

int CPropertySheet::GetActiveIndex() const {
    // Before the sheet is open, this reports the start page that DoModal will use.
    if (!m_hWnd) return static_cast<int>(m_startPage);
    auto page = SendMessageA(m_hWnd, PSM_GETCURRENTPAGEHWND, 0, 0);
    return static_cast<int>(SendMessageA(m_hWnd, PSM_HWNDTOINDEX, static_cast<WPARAM>(page), 0));
}

BOOL CPropertySheet::SetActivePage(int index) {
    if (!m_hWnd) {
        // While no sheet is open, the index only becomes the start page; it is not range-checked
        // here.
        m_startPage = static_cast<UINT>(index);
        return TRUE;
    }
    return SendMessageA(m_hWnd, PSM_SETCURSEL, static_cast<WPARAM>(index), 0) ? TRUE : FALSE;
}

void CPropertySheet::SetWizardButtons(DWORD flags) {
    if (m_hWnd) SendMessageA(m_hWnd, PSM_SETWIZBUTTONS, 0, static_cast<LPARAM>(flags));
}

INT_PTR CPropertySheet::DoModal() {
    // With no pages there is nothing to show, and -1 is returned without opening a sheet.
    if (m_pages.empty()) return -1;
    std::vector<PROPSHEETPAGEA> pages;
    // Each record is copied into a contiguous array, since PSH_PROPSHEETPAGE makes ppsp point to
    // an array of records rather than to page handles. The vector stays alive until PropertySheetA
    // returns.
    for (auto* p : m_pages) pages.push_back(p->m_psp);
    PROPSHEETHEADERA h{};
    h.dwSize = sizeof h;
    h.dwFlags = PSH_PROPSHEETPAGE | (m_wizard ? PSH_WIZARD : 0);
    h.hwndParent = m_parent;
    h.pszCaption = m_caption;
    h.nPages = static_cast<UINT>(pages.size());
    h.nStartPage = m_startPage;
    h.ppsp = pages.data();
    INT_PTR r = PropertySheetA(&h);
    m_hWnd = nullptr;
    // Every page's window is gone once the modal sheet returns.
    for (auto* p : m_pages) p->m_hWnd = nullptr;
    return r;
}

// ---- The header with a sort arrow ------------------------------------------------------------

BOOL CFlatHeaderCtrl::SubclassWindow(HWND header) {
    if (m_hWnd || !IsWindow(header)) return FALSE;
    // Only records the handle: no window procedure is replaced, and UnsubclassWindow just forgets
    // it.
    m_hWnd = header;
    return TRUE;
}

HWND CFlatHeaderCtrl::UnsubclassWindow() {
    HWND h = m_hWnd;
    m_hWnd = nullptr;
    return h;
}

void CFlatHeaderCtrl::SetSortColumn(int column, BOOL ascending) {
    if (!m_hWnd) return;
    // Sort arrows are header format flags. Each item's flags are cleared, and only the chosen
    // column is given one, so a column outside 0..n-1 (such as -1) clears every arrow.
    int n = static_cast<int>(SendMessageA(m_hWnd, HDM_GETITEMCOUNT, 0, 0));
    for (int i = 0; i < n; ++i) {
        HDITEMA item{};
        item.mask = HDI_FORMAT;
        SendMessageA(m_hWnd, HDM_GETITEMA, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
        item.fmt &= ~(HDF_SORTUP | HDF_SORTDOWN);
        if (i == column) item.fmt |= ascending ? HDF_SORTUP : HDF_SORTDOWN;
        SendMessageA(m_hWnd, HDM_SETITEMA, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
    }
}

int CFlatHeaderCtrl::GetSortColumn(BOOL* ascending) const {
    if (!m_hWnd) return -1;
    int n = static_cast<int>(SendMessageA(m_hWnd, HDM_GETITEMCOUNT, 0, 0));
    for (int i = 0; i < n; ++i) {
        HDITEMA item{};
        item.mask = HDI_FORMAT;
        SendMessageA(m_hWnd, HDM_GETITEMA, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
        // The first item with either arrow flag is the sort column; the flag it has gives the
        // direction.
        if (item.fmt & (HDF_SORTUP | HDF_SORTDOWN)) {
            if (ascending) *ascending = (item.fmt & HDF_SORTUP) ? TRUE : FALSE;
            return i;
        }
    }
    return -1;
}
