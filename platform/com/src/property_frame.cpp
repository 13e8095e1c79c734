// The property frame: a modal dialog with a tab per property page, and the
// page site through which each page reports that it is dirty.

#include <ovx/com/object.h>
#include <win/commctrl.h>
#include <win/user.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace ovx::com {
namespace {

// Control IDs shared by the in-memory template and the dialog procedure's GetDlgItem lookups.
constexpr int kTabId = 0x3020;
constexpr int kApplyId = 0x3021;

std::string Narrow(LPCOLESTR w) {
    std::string s;
    if (!w) return s;
    // With length -1 the count includes the terminator, so n <= 1 means an empty string or a
    // failed conversion.
    const int n = WideCharToMultiByte(CP_ACP, 0, w, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1) return s;
    s.resize(std::size_t(n));
    WideCharToMultiByte(CP_ACP, 0, w, -1, s.data(), n, nullptr, nullptr);
    // Drops the terminator the conversion wrote: "Ab" gives n = 3 and a final length of 2.
    s.resize(std::size_t(n - 1));
    return s;
}

// Declared ahead because PageSite::OnStatusChange calls Frame::Dirty, which is defined below.
struct Frame;

// One site per page. frame_ points at the Frame on OleCreatePropertyFrame's stack, and Detach
// clears it before that frame goes away, so a page's later status calls change nothing.
class PageSite : public Object<PageSite, IPropertyPageSite> {
public:
    PageSite(Frame* frame, LCID lcid) : frame_(frame), lcid_(lcid) { ReleaseModuleLock(); }
    STDMETHODIMP OnStatusChange(DWORD flags) override;
    STDMETHODIMP GetLocaleID(LCID* lcid) override {
        if (!lcid) return E_POINTER;
        *lcid = lcid_;
        return S_OK;
    }
    // No container is offered; the out pointer is still cleared.
    STDMETHODIMP GetPageContainer(IUnknown** container) override {
        if (container) *container = nullptr;
        return E_NOTIMPL;
    }
    // S_FALSE tells the page the frame did not handle the keystroke.
    STDMETHODIMP TranslateAccelerator(MSG*) override { return S_FALSE; }
    void Detach() { frame_ = nullptr; }

private:
    Frame* frame_;
    LCID lcid_;
};

// pages, sites, titles and active are parallel: index i in each describes the same page, and all
// four grow together in OleCreatePropertyFrame. dialog stays null until WM_INITDIALOG, and current
// stays -1 until the first Show.
struct Frame {
    std::string caption;
    std::vector<ComPtr<IPropertyPage>> pages;
    std::vector<ComPtr<PageSite>> sites;
    std::vector<std::string> titles;
    std::vector<bool> active;  // the page's window was made
    SIZE pageSize{0, 0};
    HWND dialog = nullptr;
    int current = -1;

    RECT PageRect() const {
        RECT r{0, 0, 0, 0};
        HWND tab = GetDlgItem(dialog, kTabId);
        GetWindowRect(tab, &r);
        RECT d{0, 0, 0, 0};
        GetWindowRect(dialog, &d);
        RECT client{0, 0, 0, 0};
        GetClientRect(dialog, &client);
        // The tab's rectangle in the dialog's client coordinates, less the tabs.
        const LONG frameX = ((d.right - d.left) - client.right) / 2;
        const LONG frameY = (d.bottom - d.top) - client.bottom - frameX;
        RECT page{r.left - d.left - frameX, r.top - d.top - frameY, r.right - d.left - frameX,
                  r.bottom - d.top - frameY};
        // With FALSE, TCM_ADJUSTRECT shrinks the rectangle from the whole control to its display
        // area below the tab strip.
        SendMessageA(tab, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&page));
        return page;
    }
    // A page's window, once made, lives until the frame closes (hidden while
    // another tab shows), so what the user typed there is still there when
    // the frame applies the page.
    void Show(int index) {
        // Re-showing the current page skips the hide.
        if (current >= 0 && current != index) pages[std::size_t(current)]->Show(SW_HIDE);
        current = index;
        // A page is activated on its first visit only. If Activate fails, active stays false, so
        // the next visit tries again, and Deactivate is never called for it.
        if (!active[std::size_t(index)]) {
            const RECT r = PageRect();
            active[std::size_t(index)] = SUCCEEDED(pages[std::size_t(index)]->Activate(dialog, &r, TRUE));
        }
        pages[std::size_t(index)]->Show(SW_SHOW);
    }
    // Applies only pages whose IsPageDirty returns exactly S_OK. Apply results are not checked,
    // and the Apply button is disabled afterwards in every case.
    void ApplyDirty() {
        for (auto& page : pages)
            if (page->IsPageDirty() == S_OK) page->Apply();
        EnableWindow(GetDlgItem(dialog, kApplyId), FALSE);
    }
    void Dirty() {
        // A status change that arrives before WM_INITDIALOG has no button to enable.
        if (dialog) EnableWindow(GetDlgItem(dialog, kApplyId), TRUE);
    }
};

STDMETHODIMP PageSite::OnStatusChange(DWORD flags) {
    // Only the dirty flag has an effect, and only while the site is still attached.
    if (frame_ && (flags & PROPPAGESTATUS_DIRTY)) frame_->Dirty();
    return S_OK;
}

INT_PTR CALLBACK FrameProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    // Messages that arrive before WM_INITDIALOG find a null pointer here, hence the checks in the
    // other cases.
    auto* frame = reinterpret_cast<Frame*>(GetWindowLongPtrA(dialog, DWLP_USER));
    switch (message) {
    case WM_INITDIALOG: {
        // lParam is the Frame address passed to DialogBoxIndirectParamA; it is kept in DWLP_USER
        // for later messages.
        frame = reinterpret_cast<Frame*>(lParam);
        SetWindowLongPtrA(dialog, DWLP_USER, lParam);
        frame->dialog = dialog;
        SetWindowTextA(dialog, frame->caption.c_str());
        HWND tab = GetDlgItem(dialog, kTabId);
        for (std::size_t i = 0; i < frame->titles.size(); ++i) {
            TCITEMA item{};
            item.mask = TCIF_TEXT;
            // TCITEMA takes a non-const pointer, hence data() rather than c_str().
            item.pszText = frame->titles[i].data();
            SendMessageA(tab, TCM_INSERTITEMA, WPARAM(i), reinterpret_cast<LPARAM>(&item));
        }
        // Apply stays disabled until some page reports itself dirty.
        EnableWindow(GetDlgItem(dialog, kApplyId), FALSE);
        // The tab control starts on its first tab, so page 0 is shown to match.
        if (!frame->pages.empty()) frame->Show(0);
        return TRUE;
    }
    case WM_NOTIFY: {
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        // Reacts only to a selection change in the tab control; TCM_GETCURSEL returns -1 when no
        // tab is selected, which the range check refuses.
        if (frame && header && header->idFrom == UINT_PTR(kTabId) && header->code == UINT(TCN_SELCHANGE)) {
            const int index = int(SendMessageA(GetDlgItem(dialog, kTabId), TCM_GETCURSEL, 0, 0));
            if (index >= 0 && std::size_t(index) < frame->pages.size()) frame->Show(index);
        }
        return TRUE;
    }
    case WM_COMMAND:
        if (!frame) return FALSE;
        switch (LOWORD(wParam)) {
        // OK applies dirty pages before closing. Cancel closes without applying, but changes
        // already applied with the Apply button stay applied.
        case IDOK:
            frame->ApplyDirty();
            EndDialog(dialog, IDOK);
            return TRUE;
        case IDCANCEL:
            EndDialog(dialog, IDCANCEL);
            return TRUE;
        case kApplyId:
            frame->ApplyDirty();
            return TRUE;
        }
        return FALSE;
    default:
        return FALSE;
    }
}

// An in-memory dialog template: the frame, the tab control, OK, Cancel, Apply.
class TemplateWriter {
public:
    // Each WORD is stored low byte first.
    void Words(std::initializer_list<WORD> words) {
        for (WORD w : words) Word(w);
    }
    void Word(WORD w) {
        bytes_.push_back(BYTE(w & 0xFF));
        bytes_.push_back(BYTE(w >> 8));
    }
    // Each byte becomes one 16-bit unit of the same value, followed by a 0 terminator.
    void Text(const std::string& s) {
        for (unsigned char c : s) Word(c);
        Word(0);
    }
    // Every item template has to begin on a DWORD boundary.
    void AlignDword() {
        while (bytes_.size() % 4) bytes_.push_back(0);
    }
    template <class T>
    void Raw(const T& value) {
        const auto* p = reinterpret_cast<const BYTE*>(&value);
        bytes_.insert(bytes_.end(), p, p + sizeof value);
    }
    // Lays out one item: its DLGITEMTEMPLATE, the class name and title as strings, then a zero
    // creation-data count. Every item is forced to be a visible child.
    void Item(DWORD style, short x, short y, short cx, short cy, WORD id, const char* cls, const char* text) {
        AlignDword();
        Raw(DLGITEMTEMPLATE{DWORD(style | WS_CHILD | WS_VISIBLE), 0, x, y, cx, cy, id});
        Text(cls);
        Text(text);
        Word(0);  // no creation data
    }
    const DLGTEMPLATE* Get() {
        // Rounds up to whole DWORDs, and the zero fill pads the tail. The returned pointer stays
        // valid until the next Get or until the writer is destroyed.
        storage_.assign((bytes_.size() + 3) / 4, 0);
        std::memcpy(storage_.data(), bytes_.data(), bytes_.size());
        return reinterpret_cast<const DLGTEMPLATE*>(storage_.data());
    }

private:
    std::vector<BYTE> bytes_;
    std::vector<DWORD> storage_;  // DWORD-aligned copy
};

}  // namespace
}  // namespace ovx::com

// x and y are the dialog's position in dialog units; the flags and reserved arguments are ignored.
HRESULT OleCreatePropertyFrame(HWND owner, UINT x, UINT y, LPCOLESTR caption, ULONG objectCount, IUnknown** objects,
                               ULONG pageCount, const CLSID* pages, LCID lcid, DWORD, LPVOID) {
    using namespace ovx::com;
    // Null arrays are allowed when their count is zero.
    if ((objectCount && !objects) || (pageCount && !pages)) return E_POINTER;
    Frame frame;
    frame.caption = Narrow(caption) + " Properties";
    for (ULONG i = 0; i < pageCount; ++i) {
        ComPtr<IPropertyPage> page;
        HRESULT hr = CoCreateInstance(pages[i], nullptr, CLSCTX_INPROC_SERVER, IPropertyPage::iid, page.PutVoid());
        // Pages made so far lose their site before the error is returned.
        if (FAILED(hr)) {
            for (auto& made : frame.pages) made->SetPageSite(nullptr);
            return hr;
        }
        auto site = ComPtr<PageSite>::Adopt(PageSite::Make(&frame, lcid));
        page->SetPageSite(site.Get());
        // Every page receives the same object list.
        hr = page->SetObjects(objectCount, objects);
        PROPPAGEINFO info{};
        info.cb = sizeof info;
        if (SUCCEEDED(hr)) hr = page->GetPageInfo(&info);
        // The failing page is not in frame.pages yet, so its site is cleared separately.
        if (FAILED(hr)) {
            page->SetPageSite(nullptr);
            for (auto& made : frame.pages) made->SetPageSite(nullptr);
            return hr;
        }
        frame.titles.push_back(Narrow(info.pszTitle));
        // The page hands over these strings, and they are freed whether or not they were used.
        CoTaskMemFree(info.pszTitle);
        CoTaskMemFree(info.pszDocString);
        CoTaskMemFree(info.pszHelpFile);
        // The frame is sized for the largest page on each axis.
        frame.pageSize.cx = std::max(frame.pageSize.cx, info.size.cx);
        frame.pageSize.cy = std::max(frame.pageSize.cy, info.size.cy);
        frame.pages.push_back(page);
        frame.sites.push_back(site);
        frame.active.push_back(false);
    }
    // Pixels to dialog units (base units 6 by 13, see MapDialogRect).
    const short pageW = short(std::max<LONG>(frame.pageSize.cx * 4 / 6, 120));
    // Example: a 300 by 200 pixel page gives 300*4/6 = 200 by 200*8/13 = 123 dialog units;
    // anything smaller is raised to 120 by 60.
    const short pageH = short(std::max<LONG>(frame.pageSize.cy * 8 / 13, 60));
    // The tab control adds 8 units of width and 22 of height for its tab strip. The dialog adds a
    // 7-unit margin on each side and 34 units of height for the margins and the button row.
    // Continuing the example: tab 208x145, dialog 222x179.
    const short tabW = short(pageW + 8), tabH = short(pageH + 22);
    const short width = short(tabW + 14), height = short(tabH + 34);
    TemplateWriter t;
    // The template declares 4 items and no DS_SETFONT, so no font fields follow the caption.
    t.Raw(DLGTEMPLATE{DWORD(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME), 0, 4, short(x), short(y), width,
                      height});
    t.Words({0, 0});  // no menu, the standard class
    t.Text(frame.caption);
    t.Item(WS_TABSTOP | WS_CLIPSIBLINGS, 7, 7, tabW, tabH, WORD(kTabId), WC_TABCONTROLA, "");
    // The buttons sit 7 units below the tab control, which ends at 7 + tabH. They are 50 wide on a
    // 57-unit pitch, so the last one ends 7 units from the right edge.
    const short buttonY = short(tabH + 14);
    t.Item(WS_TABSTOP | BS_DEFPUSHBUTTON, short(width - 3 * 57), buttonY, 50, 14, IDOK, "BUTTON", "OK");
    t.Item(WS_TABSTOP | BS_PUSHBUTTON, short(width - 2 * 57), buttonY, 50, 14, IDCANCEL, "BUTTON", "Cancel");
    t.Item(WS_TABSTOP | BS_PUSHBUTTON, short(width - 57), buttonY, 50, 14, WORD(kApplyId), "BUTTON", "&Apply");
    if (!owner) owner = GetActiveWindow();
    // Runs a modal loop until EndDialog; a result of -1 means the dialog could not be created.
    const INT_PTR result =
        DialogBoxIndirectParamA(nullptr, t.Get(), owner, FrameProc, reinterpret_cast<LPARAM>(&frame));
    // Only pages whose Activate succeeded are deactivated, and this happens before their objects
    // and sites are taken away.
    for (std::size_t i = 0; i < frame.pages.size(); ++i)
        if (frame.active[i]) frame.pages[i]->Deactivate();
    for (std::size_t i = 0; i < frame.pages.size(); ++i) {
        frame.pages[i]->SetObjects(0, nullptr);
        frame.pages[i]->SetPageSite(nullptr);
        // After Detach, a page that still holds its site cannot reach this Frame once the function
        // returns.
        frame.sites[i]->Detach();
    }
    // OK and Cancel both count as success.
    return result == -1 ? E_FAIL : S_OK;
}
