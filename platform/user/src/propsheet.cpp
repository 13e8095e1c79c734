// Property sheets and wizards: a dialog holding a tab control (or, in a
// wizard, Back / Next / Finish) and one child dialog per page, created
// when first shown. Pages learn of everything through WM_NOTIFY (PSN_*)
// and answer through DWLP_MSGRESULT.

#include <win/commctrl.h>

#include "dialog.h"

#include <algorithm>
#include <cstring>

// The object behind an HPROPSHEETPAGE. The copy is at least sizeof(PROPSHEETPAGEA) bytes with a
// zeroed tail, so Page() can read every field even when the caller's dwSize was smaller.
struct _PSP {
    std::vector<std::uint8_t> copy;  // the caller's record (dwSize bytes), handed to the page
    PROPSHEETPAGEA* Page() { return reinterpret_cast<PROPSHEETPAGEA*>(copy.data()); }
};

namespace ovx::user {
namespace {

// Pixel layout of the sheet. Buttons sit kButtonW + 6 apart.
constexpr int kButtonW = 75, kButtonH = 23, kMargin = 7;

struct SheetPage {
    HPROPSHEETPAGE page = nullptr;
    // Every page the sheet receives is marked owned. ~SheetState and PSM_REMOVEPAGE destroy owned
    // pages.
    bool owned = false;  // destroyed with the sheet (every page given to it, as on Windows)
    // Stays null until CreatePage first makes the page's window.
    HWND hwnd = nullptr;
};

// current is -1 while no page is shown. pageArea is the client rectangle where page windows are
// placed. sheetResult is what PSM_GETRESULT reports. changed follows PSM_CHANGED and
// PSM_UNCHANGED.
struct SheetState : DialogState {
    std::vector<SheetPage> pages;
    int current = -1;
    bool wizard = false;
    bool modeless = false;
    HWND tab = nullptr;
    RECT pageArea{};
    INT_PTR sheetResult = 0;
    bool changed = false;
    // Running DestroyPropertySheetPage gives each owned page its PSPCB_RELEASE callback.
    ~SheetState() override {
        for (auto& p : pages)
            if (p.owned) DestroyPropertySheetPage(p.page);
    }
};

// Null for a window whose dialog data is not a sheet, in which case SheetProc leaves the message
// unhandled.
SheetState* SheetOf(HWND h) { return dynamic_cast<SheetState*>(DialogOf(h)); }

// A page without a window is not sent anything and answers 0, so pages never shown accept every
// notification.
LRESULT NotifyPage(HWND sheet, HWND page, UINT code, LPARAM lParam = 0) {
    if (!page) return 0;
    PSHNOTIFY nm{};
    nm.hdr.hwndFrom = sheet;
    nm.hdr.idFrom = 0;
    nm.hdr.code = code;
    nm.lParam = lParam;
    return SendMessageA(page, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&nm));
}

// A page's template, from memory or from its module's resources.
bool ReadPageTemplate(PROPSHEETPAGEA* psp, DialogTemplate& t) {
    // With PSP_DLGINDIRECT, pResource points at a template in memory. Otherwise pszTemplate names
    // a resource in hInstance.
    return (psp->dwFlags & PSP_DLGINDIRECT) ? ParseDialogTemplate(psp->pResource, 0, t)
                                            : LoadTemplateResource(psp->hInstance, psp->pszTemplate, t);
}

// Returns the page's window, creating it on first use. PSPCB_CREATE runs on every attempt that
// reaches it, including one whose template then fails to load. The dialog receives the sheet's
// copy of the record as its init parameter and is placed at the page area's top-left at its
// template size.
HWND CreatePage(HWND sheet, SheetState& s, int index) {
    auto& sp = s.pages[static_cast<size_t>(index)];
    if (sp.hwnd) return sp.hwnd;
    auto* psp = sp.page->Page();
    if ((psp->dwFlags & PSP_USECALLBACK) && psp->pfnCallback) psp->pfnCallback(nullptr, PSPCB_CREATE, psp);
    DialogTemplate t;
    if (!ReadPageTemplate(psp, t)) return nullptr;
    // A page is a frameless child of the sheet. Its template's frame goes
    // before the window is made: a caption or border left to size the window
    // would make the page taller than the page area, over the button row.
    t.style = (t.style & ~static_cast<DWORD>(WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE | DS_MODALFRAME)) | WS_CHILD | DS_CONTROL;
    const bool fromResource = !(psp->dwFlags & PSP_DLGINDIRECT);
    // The template's id and name, when it came from resources, are passed on; a string name is
    // kept only when pszTemplate is not an integer id.
    const int templateId = fromResource ? ResourceIdOf(psp->pszTemplate) : 0;
    const std::string templateName = fromResource && !IS_INTRESOURCE(psp->pszTemplate) ? psp->pszTemplate : "";
    HWND page = CreateDialogFromTemplate(psp->hInstance, t, sheet, psp->pfnDlgProc, reinterpret_cast<LPARAM>(psp), false, templateId,
                                         templateName);
    if (!page) return nullptr;
    SetWindowPos(page, nullptr, s.pageArea.left, s.pageArea.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    sp.hwnd = page;
    return page;
}

// Matches a notification's answer against the template ids of resource-based pages. It returns -1
// when none matches, which Activate rejects as out of range.
int IndexOfTemplate(SheetState& s, LRESULT id) {
    for (size_t i = 0; i < s.pages.size(); ++i) {
        auto* psp = s.pages[i].page->Page();
        if (!(psp->dwFlags & PSP_DLGINDIRECT) && reinterpret_cast<LRESULT>(psp->pszTemplate) == id) return static_cast<int>(i);
    }
    return -1;
}

// Shows page `index`; the old page may refuse to be left (PSN_KILLACTIVE),
// the new one may refuse to be shown (PSN_SETACTIVE -1: the next page in the
// direction of travel; another value: that template's page).
bool Activate(HWND sheet, SheetState& s, int index, int direction, bool askOld = true) {
    int n = static_cast<int>(s.pages.size());
    if (index < 0 || index >= n) return false;
    // Callers pass askOld = false when the old page was already asked, by TCN_SELCHANGING or by a
    // wizard button notification. A nonzero PSN_KILLACTIVE answer keeps the old page.
    if (askOld && s.current >= 0 && s.current < n && index != s.current) {
        if (NotifyPage(sheet, s.pages[static_cast<size_t>(s.current)].hwnd, PSN_KILLACTIVE)) return false;
    }
    // Bounds the chain of redirections to n + 1 tries, so pages that keep sending each other
    // onward end in failure instead of looping.
    for (int guard = 0; guard < n + 1; ++guard) {
        HWND page = CreatePage(sheet, s, index);
        if (!page) return false;
        LRESULT r = NotifyPage(sheet, page, PSN_SETACTIVE);
        // The old page is hidden only once the new one accepts, so a refused switch leaves the old
        // page showing.
        if (r == 0) {
            if (s.current >= 0 && s.current < n && s.current != index && s.pages[static_cast<size_t>(s.current)].hwnd)
                ShowWindow(s.pages[static_cast<size_t>(s.current)].hwnd, SW_HIDE);
            s.current = index;
            ShowWindow(page, SW_SHOW);
            if (s.tab) SendMessageA(s.tab, TCM_SETCURSEL, static_cast<WPARAM>(index), 0);
            // Focus moves to the first tab stop of the new page.
            if (HWND first = GetNextDlgTabItem(page, nullptr, FALSE)) SetFocus(first);
            return true;
        }
        // Direction 0, used by tab clicks and PSM_SETCURSEL, skips forward like +1. For example,
        // from index 2 with direction -1 the next try is 1, and stepping past either end fails.
        int next = r == -1 ? index + (direction < 0 ? -1 : 1) : IndexOfTemplate(s, r);
        if (next < 0 || next >= n) return false;
        index = next;
    }
    return false;
}

// A modal sheet ends through EndDialog. A modeless one only hides its pages and marks the dialog
// state as ended with the result.
void EndSheet(HWND sheet, SheetState& s, INT_PTR result) {
    s.sheetResult = result;
    if (s.modeless) {
        // A modeless sheet is over when it has no current page; its owner destroys it.
        for (auto& p : s.pages)
            if (p.hwnd) ShowWindow(p.hwnd, SW_HIDE);
        s.current = -1;
        s.ended = true;
        s.result = result;
        return;
    }
    EndDialog(sheet, result);
}

void PressButton(HWND sheet, SheetState& s, int button) {
    // cur is null when no page is current; NotifyPage then answers 0, so the button proceeds.
    HWND cur = s.current >= 0 ? s.pages[static_cast<size_t>(s.current)].hwnd : nullptr;
    switch (button) {
        case PSBTN_BACK: {
            // The answer -1 stays on the page, 0 goes to the previous page, and any other value
            // names a template. The old page is not asked again, and direction -1 makes refusing
            // pages skip backwards.
            LRESULT r = NotifyPage(sheet, cur, PSN_WIZBACK);
            if (r == -1) return;
            int target = r ? IndexOfTemplate(s, r) : s.current - 1;
            Activate(sheet, s, target, -1, false);
            return;
        }
        case PSBTN_NEXT: {
            LRESULT r = NotifyPage(sheet, cur, PSN_WIZNEXT);
            if (r == -1) return;
            int target = r ? IndexOfTemplate(s, r) : s.current + 1;
            Activate(sheet, s, target, +1, false);
            return;
        }
        case PSBTN_FINISH:
            // A nonzero answer keeps the wizard open; otherwise it ends with 1.
            if (NotifyPage(sheet, cur, PSN_WIZFINISH)) return;
            EndSheet(sheet, s, 1);
            return;
        case PSBTN_OK:
        case PSBTN_APPLYNOW: {
            // The current page is checked first. Then each created page gets PSN_APPLY, with
            // lParam TRUE only for OK. The first invalid answer stops the loop: PSNRET_INVALID
            // switches to that page, and PSNRET_INVALID_NOCHANGEPAGE stays where it is.
            if (cur && NotifyPage(sheet, cur, PSN_KILLACTIVE)) return;
            for (size_t i = 0; i < s.pages.size(); ++i) {
                LRESULT r = NotifyPage(sheet, s.pages[i].hwnd, PSN_APPLY, button == PSBTN_OK);
                if (r == PSNRET_INVALID || r == PSNRET_INVALID_NOCHANGEPAGE) {
                    if (r == PSNRET_INVALID) Activate(sheet, s, static_cast<int>(i), 0, false);
                    return;
                }
            }
            // Once every page has accepted, Apply is disabled. OK also closes the sheet with 1,
            // while Apply leaves it open.
            s.changed = false;
            if (HWND apply = GetDlgItem(sheet, ID_APPLY_NOW)) EnableWindow(apply, FALSE);
            if (button == PSBTN_OK) EndSheet(sheet, s, 1);
            return;
        }
        case PSBTN_CANCEL: {
            // The current page may refuse the cancel (PSN_QUERYCANCEL).
            if (cur && NotifyPage(sheet, cur, PSN_QUERYCANCEL)) return;
            // Every created page hears PSN_RESET before the sheet ends with 0.
            for (auto& p : s.pages) NotifyPage(sheet, p.hwnd, PSN_RESET);
            EndSheet(sheet, s, 0);
            return;
        }
        case PSBTN_HELP: NotifyPage(sheet, cur, PSN_HELP); return;
    }
}

INT_PTR CALLBACK SheetProc(HWND sheet, UINT msg, WPARAM w, LPARAM l) {
    auto* s = SheetOf(sheet);
    if (!s) return FALSE;
    // Stores the message's answer in DWLP_MSGRESULT and returns TRUE to mark the message handled.
    auto result = [&](LRESULT r) {
        SetWindowLongPtrA(sheet, DWLP_MSGRESULT, r);
        return TRUE;
    };
    switch (msg) {
        case WM_COMMAND:
            switch (LOWORD(w)) {
                // In a wizard, IDOK (for example Enter) acts as Finish.
                case IDOK: PressButton(sheet, *s, s->wizard ? PSBTN_FINISH : PSBTN_OK); return TRUE;
                case IDCANCEL: PressButton(sheet, *s, PSBTN_CANCEL); return TRUE;
                case ID_APPLY_NOW: PressButton(sheet, *s, PSBTN_APPLYNOW); return TRUE;
                case ID_WIZBACK: PressButton(sheet, *s, PSBTN_BACK); return TRUE;
                case ID_WIZNEXT: PressButton(sheet, *s, PSBTN_NEXT); return TRUE;
                case ID_WIZFINISH: PressButton(sheet, *s, PSBTN_FINISH); return TRUE;
                case IDHELP: PressButton(sheet, *s, PSBTN_HELP); return TRUE;
            }
            return FALSE;
        case WM_NOTIFY: {
            auto* hdr = reinterpret_cast<NMHDR*>(l);
            // Only notifications from the sheet's own tab control are handled here.
            if (hdr && hdr->hwndFrom == s->tab) {
                if (hdr->code == TCN_SELCHANGING)
                    return result(s->current >= 0 && NotifyPage(sheet, s->pages[static_cast<size_t>(s->current)].hwnd, PSN_KILLACTIVE));
                if (hdr->code == TCN_SELCHANGE) {
                    int want = static_cast<int>(SendMessageA(s->tab, TCM_GETCURSEL, 0, 0));
                    // The tab selection has already moved, so a failed activation puts it back on
                    // the current page.
                    if (!Activate(sheet, *s, want, 0, false)) SendMessageA(s->tab, TCM_SETCURSEL, static_cast<WPARAM>(s->current), 0);
                }
            }
            return FALSE;
        }
        case PSM_SETCURSEL: {
            // A page handle in lParam, when found, overrides the index in wParam. The old page is
            // asked before leaving.
            int index = static_cast<int>(w);
            if (l)
                for (size_t i = 0; i < s->pages.size(); ++i)
                    if (s->pages[i].page == reinterpret_cast<HPROPSHEETPAGE>(l)) index = static_cast<int>(i);
            return result(Activate(sheet, *s, index, 0));
        }
        // Deletes the tab item, destroys the page window, and destroys the page itself if owned.
        // Removing a page before the current one shifts current down, e.g. 3 becomes 2 when page 1
        // goes. If the current page is removed, the page now at its index, or the last page, is
        // shown without asking.
        case PSM_REMOVEPAGE: {
            int index = static_cast<int>(w);
            if (l)
                for (size_t i = 0; i < s->pages.size(); ++i)
                    if (s->pages[i].page == reinterpret_cast<HPROPSHEETPAGE>(l)) index = static_cast<int>(i);
            if (index < 0 || index >= static_cast<int>(s->pages.size())) return result(FALSE);
            auto removed = s->pages[static_cast<size_t>(index)];
            bool wasCurrent = index == s->current;
            s->pages.erase(s->pages.begin() + index);
            if (s->tab) SendMessageA(s->tab, TCM_DELETEITEM, static_cast<WPARAM>(index), 0);
            if (removed.hwnd) DestroyWindow(removed.hwnd);
            if (removed.owned) DestroyPropertySheetPage(removed.page);
            if (index < s->current) --s->current;
            if (wasCurrent) {
                s->current = -1;
                if (!s->pages.empty()) Activate(sheet, *s, std::min<int>(index, static_cast<int>(s->pages.size()) - 1), 0, false);
            }
            return result(TRUE);
        }
        // The page is appended and owned, and its window is created when first shown. Only a
        // tabbed sheet gets a tab item for it.
        case PSM_ADDPAGE: {
            auto page = reinterpret_cast<HPROPSHEETPAGE>(l);
            if (!page) return result(FALSE);
            s->pages.push_back({page, true, nullptr});
            if (s->tab) {
                auto* psp = page->Page();
                TCITEMA ti{};
                ti.mask = TCIF_TEXT;
                // The tab label is set only for PSP_USETITLE with a string title; an integer-id
                // title gives an empty label.
                std::string title = (psp->dwFlags & PSP_USETITLE) && psp->pszTitle && !IS_INTRESOURCE(psp->pszTitle) ? psp->pszTitle : "";
                ti.pszText = title.data();
                SendMessageA(s->tab, TCM_INSERTITEMA, s->pages.size() - 1, reinterpret_cast<LPARAM>(&ti));
            }
            return result(TRUE);
        }
        // Enables Apply until a successful apply or PSM_UNCHANGED disables it again.
        case PSM_CHANGED:
            s->changed = true;
            if (HWND apply = GetDlgItem(sheet, ID_APPLY_NOW)) EnableWindow(apply, TRUE);
            return result(0);
        case PSM_UNCHANGED:
            s->changed = false;
            if (HWND apply = GetDlgItem(sheet, ID_APPLY_NOW)) EnableWindow(apply, FALSE);
            return result(0);
        // Disables Cancel and relabels OK as Close.
        case PSM_CANCELTOCLOSE:
            if (HWND cancel = GetDlgItem(sheet, IDCANCEL)) EnableWindow(cancel, FALSE);
            if (HWND ok = GetDlgItem(sheet, IDOK)) SetWindowTextA(ok, "Close");
            return result(0);
        case PSM_SETTITLEA:
            SetWindowTextA(sheet, l && !IS_INTRESOURCE(reinterpret_cast<LPCSTR>(l)) ? reinterpret_cast<LPCSTR>(l) : "");
            return result(0);
        // Finish replaces Next whenever either finish flag is set, but only PSWIZB_FINISH enables
        // it. For example, PSWIZB_BACK | PSWIZB_DISABLEDFINISH shows an enabled Back, hides Next,
        // and shows Finish disabled.
        case PSM_SETWIZBUTTONS: {
            DWORD f = static_cast<DWORD>(l);
            if (HWND back = GetDlgItem(sheet, ID_WIZBACK)) EnableWindow(back, (f & PSWIZB_BACK) != 0);
            HWND next = GetDlgItem(sheet, ID_WIZNEXT), finish = GetDlgItem(sheet, ID_WIZFINISH);
            bool showFinish = f & (PSWIZB_FINISH | PSWIZB_DISABLEDFINISH);
            if (next) {
                ShowWindow(next, showFinish ? SW_HIDE : SW_SHOW);
                EnableWindow(next, (f & PSWIZB_NEXT) != 0);
            }
            if (finish) {
                ShowWindow(finish, showFinish ? SW_SHOW : SW_HIDE);
                EnableWindow(finish, (f & PSWIZB_FINISH) != 0);
            }
            return result(0);
        }
        case PSM_SETFINISHTEXTA:
            // Shows an enabled Finish with the given text and hides both Next and Back.
            if (HWND finish = GetDlgItem(sheet, ID_WIZFINISH)) {
                SetWindowTextA(finish, l ? reinterpret_cast<LPCSTR>(l) : "");
                ShowWindow(finish, SW_SHOW);
                EnableWindow(finish, TRUE);
                if (HWND next = GetDlgItem(sheet, ID_WIZNEXT)) ShowWindow(next, SW_HIDE);
                if (HWND back = GetDlgItem(sheet, ID_WIZBACK)) ShowWindow(back, SW_HIDE);
            }
            return result(0);
        case PSM_PRESSBUTTON: PressButton(sheet, *s, static_cast<int>(w)); return result(0);
        case PSM_GETTABCONTROL: return result(reinterpret_cast<LRESULT>(s->tab));
        case PSM_GETCURRENTPAGEHWND:
            return result(s->current >= 0 ? reinterpret_cast<LRESULT>(s->pages[static_cast<size_t>(s->current)].hwnd) : 0);
        case PSM_ISDIALOGMESSAGE: return result(IsDialogMessageA(sheet, reinterpret_cast<LPMSG>(l)));
        case PSM_INDEXTOPAGE:
            // WPARAM is unsigned, so this single comparison rejects every index out of range.
            return result(w < s->pages.size() ? reinterpret_cast<LRESULT>(s->pages[w].page) : 0);
        case PSM_PAGETOINDEX:
            // Answers -1 when the handle is not one of the sheet's pages.
            for (size_t i = 0; i < s->pages.size(); ++i)
                if (s->pages[i].page == reinterpret_cast<HPROPSHEETPAGE>(l)) return result(static_cast<LRESULT>(i));
            return result(-1);
        case PSM_HWNDTOINDEX:
            for (size_t i = 0; i < s->pages.size(); ++i)
                if (s->pages[i].hwnd == reinterpret_cast<HWND>(w)) return result(static_cast<LRESULT>(i));
            return result(-1);
        // The result that EndSheet last stored.
        case PSM_GETRESULT: return result(s->sheetResult);
    }
    return FALSE;
}

}  // namespace
}  // namespace ovx::user

using namespace ovx::user;

HPROPSHEETPAGE CreatePropertySheetPageA(LPCPROPSHEETPAGEA page) {
    // dwSize must reach at least the pfnCallback field and at most 65536 bytes. Any bytes the
    // caller placed beyond the structure are copied too.
    if (!page || page->dwSize < offsetof(PROPSHEETPAGEA, pfnCallback) || page->dwSize > 65536) return nullptr;
    auto* p = new _PSP;
    p->copy.assign(std::max<size_t>(page->dwSize, sizeof(PROPSHEETPAGEA)), 0);
    std::memcpy(p->copy.data(), page, page->dwSize);
    return p;
}

// The page's PSPCB_RELEASE callback runs before the copy is freed.
BOOL DestroyPropertySheetPage(HPROPSHEETPAGE page) {
    if (!page) return FALSE;
    auto* psp = page->Page();
    if ((psp->dwFlags & PSP_USECALLBACK) && psp->pfnCallback) psp->pfnCallback(nullptr, PSPCB_RELEASE, psp);
    delete page;
    return TRUE;
}

// Returns -1 on failure, the sheet window for a modeless sheet, or RunModal's result for a modal
// one.
INT_PTR PropertySheetA(const PROPSHEETHEADERA* h) {
    if (!h || h->nPages == 0) return -1;
    EnsureSystemClasses();
    bool wizard = h->dwFlags & (PSH_WIZARD | PSH_WIZARD97);
    auto state = std::make_unique<SheetState>();
    state->wizard = wizard;
    state->modeless = h->dwFlags & PSH_MODELESS;
    state->modal = !state->modeless;
    // An early -1 frees state, and its destructor destroys the pages already added.
    for (UINT i = 0; i < h->nPages; ++i) {
        if (h->dwFlags & PSH_PROPSHEETPAGE) {
            auto* src = reinterpret_cast<const std::uint8_t*>(h->ppsp);
            // The array's stride is the first record's dwSize, so records carrying extra trailing
            // data are stepped over correctly. Each record is copied into a new page handle.
            size_t stride = h->ppsp[0].dwSize;
            auto* page = reinterpret_cast<const PROPSHEETPAGEA*>(src + stride * i);
            HPROPSHEETPAGE hp = CreatePropertySheetPageA(page);
            if (!hp) return -1;
            state->pages.push_back({hp, true, nullptr});
        } else {
            if (!h->phpage[i]) return -1;
            state->pages.push_back({h->phpage[i], true, nullptr});  // the sheet owns its pages
        }
    }
    // The sheet is as large as its largest page (a standard page size when no
    // page's template can be read), with room for the buttons.
    int pageW = 0, pageH = 0;
    // Template sizes are in dialog units and are converted with MapDialogRect; the sheet takes the
    // largest width and height found.
    for (auto& p : state->pages) {
        DialogTemplate t;
        if (ReadPageTemplate(p.page->Page(), t)) {
            RECT r{0, 0, t.cx, t.cy};
            MapDialogRect(nullptr, &r);
            pageW = std::max<int>(pageW, r.right);
            pageH = std::max<int>(pageH, r.bottom);
        }
    }
    if (!pageW) pageW = 360, pageH = 260;
    int tabH = wizard ? 0 : 24;
    // For example, a 360 × 260 page in a tabbed sheet gives a client area of 374 × (24 + 260 + 21
    // + 23) = 374 × 328.
    int clientW = pageW + 2 * kMargin, clientH = tabH + pageH + 3 * kMargin + kButtonH;
    DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
    RECT frame{0, 0, clientW, clientH};
    AdjustWindowRectEx(&frame, style, FALSE, WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT);
    // The sheet is owned by the root ancestor of hwndParent, and the sheet is centred on the
    // screen.
    HWND owner = h->hwndParent ? GetAncestor(h->hwndParent, GA_ROOT) : nullptr;
    std::string caption = h->pszCaption && !IS_INTRESOURCE(h->pszCaption) ? h->pszCaption : "";
    if ((h->dwFlags & PSH_PROPTITLE) && !caption.empty()) caption = "Properties for " + caption;
    int w = frame.right - frame.left, ht = frame.bottom - frame.top;
    HWND sheet = CreateWindowExA(WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT, "#32770", caption.c_str(), style,
                                 (GetSystemMetrics(SM_CXSCREEN) - w) / 2, (GetSystemMetrics(SM_CYSCREEN) - ht) / 2, w, ht, owner,
                                 nullptr, h->hInstance, nullptr);
    if (!sheet) return -1;
    auto* s = state.get();
    // In a tabbed sheet, the page area begins below the 24-pixel tab strip.
    s->pageArea = RECT{kMargin, kMargin + tabH, kMargin + pageW, kMargin + tabH + pageH};
    // SetData gives the window ownership of the state; s stays usable while the window lives.
    SetData(sheet, std::move(state));
    SetWindowLongPtrA(sheet, DWLP_DLGPROC, reinterpret_cast<LONG_PTR>(&SheetProc));
    HFONT font = CreateFontA(-11, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, "MS Sans Serif");
    s->font = font;
    if (!wizard) {
        // The tab control starts 2 pixels above the margin and spans the strip and the page area.
        s->tab = CreateWindowExA(0, WC_TABCONTROLA, "", WS_CHILD | WS_VISIBLE, kMargin, kMargin - 2, pageW, tabH + pageH + 2, sheet,
                                 reinterpret_cast<HMENU>(IDC_TABCONTROL), nullptr, nullptr);
        for (size_t i = 0; i < s->pages.size(); ++i) {
            auto* psp = s->pages[i].page->Page();
            std::string title = (psp->dwFlags & PSP_USETITLE) && psp->pszTitle && !IS_INTRESOURCE(psp->pszTitle) ? psp->pszTitle : "";
            TCITEMA ti{};
            ti.mask = TCIF_TEXT;
            ti.pszText = title.data();
            SendMessageA(s->tab, TCM_INSERTITEMA, i, reinterpret_cast<LPARAM>(&ti));
        }
    }
    struct B {
        int id;
        const char* text;
        bool visible;
    };
    std::vector<B> buttons;
    if (wizard)
        buttons = {{ID_WIZBACK, "< &Back", true}, {ID_WIZNEXT, "&Next >", true}, {ID_WIZFINISH, "Finish", false},
                   {IDCANCEL, "Cancel", true}};
    else
        buttons = {{IDOK, "OK", true}, {IDCANCEL, "Cancel", true}};
    if (!wizard && !(h->dwFlags & PSH_NOAPPLYNOW)) buttons.push_back({ID_APPLY_NOW, "&Apply", true});
    if (h->dwFlags & PSH_HASHELP) buttons.push_back({IDHELP, "Help", true});
    // The row is right-aligned; Finish shares Next's place, so takes none of its own.
    const auto places = static_cast<int>(std::count_if(buttons.begin(), buttons.end(), [](const B& b) { return b.id != ID_WIZFINISH; }));
    // With OK, Cancel and Apply in a 374-wide client, x starts at 374 - 7 - 3 * 81 + 6 = 130. The
    // buttons sit at 130, 211 and 292, so the last ends at 367, one margin from the edge.
    int x = clientW - kMargin - places * (kButtonW + 6) + 6;
    int y = clientH - kMargin - kButtonH;
    for (auto& b : buttons) {
        bool isDefault = b.id == (wizard ? ID_WIZNEXT : IDOK);
        int bx = x;
        // Next comes before Finish in the list, so x has already moved past Next; stepping back
        // one place lands on Next's position.
        if (b.id == ID_WIZFINISH) bx = x - (kButtonW + 6);  // in the place of Next
        HWND bh = CreateWindowExA(0, "Button", b.text,
                                  WS_CHILD | WS_TABSTOP | (b.visible ? WS_VISIBLE : 0) | (isDefault ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON),
                                  bx, y, kButtonW, kButtonH, sheet, reinterpret_cast<HMENU>(static_cast<UINT_PTR>(b.id)), nullptr, nullptr);
        SendMessageA(bh, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
        // Apply stays disabled until a page sends PSM_CHANGED.
        if (b.id == ID_APPLY_NOW) EnableWindow(bh, FALSE);
        if (b.id != ID_WIZFINISH) x += kButtonW + 6;
    }
    if (wizard) s->defId = ID_WIZNEXT;
    // The header callback sees the sheet before any page is activated.
    if ((h->dwFlags & PSH_USECALLBACK) && h->pfnCallback) h->pfnCallback(sheet, PSCB_INITIALIZED, 0);
    int start = 0;
    // Only string titles are compared; if several pages match, the last one wins. Without
    // PSH_USEPSTARTPAGE, nStartPage is clamped to the last page.
    if (h->dwFlags & PSH_USEPSTARTPAGE) {
        for (size_t i = 0; i < s->pages.size(); ++i) {
            auto* psp = s->pages[i].page->Page();
            if (psp->pszTitle && !IS_INTRESOURCE(psp->pszTitle) && !IS_INTRESOURCE(h->pStartPage) &&
                std::strcmp(psp->pszTitle, h->pStartPage) == 0)
                start = static_cast<int>(i);
        }
    } else {
        start = std::min<int>(static_cast<int>(h->nStartPage), static_cast<int>(s->pages.size()) - 1);
    }
    // Direction +1 lets refusing pages skip forward. If no page accepts, the sheet is destroyed
    // and -1 returned.
    if (!Activate(sheet, *s, start, +1, false)) {
        DestroyWindow(sheet);
        return -1;
    }
    ShowWindow(sheet, SW_SHOW);
    DialogCreated(sheet);
    // A modeless sheet returns its window at once, and its owner later destroys it.
    if (s->modeless) return reinterpret_cast<INT_PTR>(sheet);
    return RunModal(sheet, owner);
}
