/*
 * Implements the image-order dialog. SetData keeps the host view set in host_ and builds working_
 * from the host's series, and ShowDialog runs the dialog modally with the language resources in
 * place. OnInitDialog puts a MiniView over working_ inside the preview frame, and every box click
 * comes back through OnBoxClicked. OnBoxClicked, ResetOrder and TopToBottom change only the Order
 * values of working_'s items, and all three keep nextOrder_ as the number the next mark gets. OK
 * copies those values onto host_ item by item. Cancel leaves host_ as it was.
 */
#include "order_dialog.h"

#include "context_help.h"
#include "order_dialog_ids.h"

#include <ovx/settings/language_resources.h>
#include <ovx/settings/module_state.h>
#include <ovxdata/dispatch_access.h>
#include <ovxdata/view_box.h>
#include <win/kernel.h>
#include <win/resources.h>

#include <algorithm>
#include <string>
#include <vector>

namespace ovxdata {

using ovx::com::ComPtr;

namespace {

constexpr DWORD kHelpTopic = 136172;
constexpr COLORREF kBoxColour = 0xC0C0C0;

// Each entry pairs a control id with the id of its pop-up help. WM_HELP passes the table to
// ShowContextHelp together with kHelpTopic.
constexpr HelpPopup kHelpPopups[] = {
    {IDC_OD_SERIES_NAME, 50027}, {IDC_OD_TOP_TO_BOTTOM, 50028}, {IDC_OD_RESET, 50029}, {IDC_OD_PREVIEW, 50030},
    {IDOK, 50033},               {IDCANCEL, 50032},             {IDC_OD_HELP, 50031},
};

// A box's item, or null when the box has none.
ComPtr<IDispatch> ItemOf(const OVXViewBox* box) {
    // A null box gives an empty pointer without calling GetItem.
    return box ? ComPtr<IDispatch>::Adopt(box->GetItem()) : ComPtr<IDispatch>();
}

// Indexes run from 1, as every caller loops them. A null view set or a failed get_Item gives an
// empty pointer, and the Reset drops anything a failed call may have written.
ComPtr<IOVXViewSetItem> ViewSetItem(IOVXViewSet* viewSet, LONG index) {
    ComPtr<IOVXViewSetItem> item;
    if (viewSet && FAILED(viewSet->get_Item(index, item.Put()))) item.Reset();
    return item;
}

// The wide length is passed explicitly, so no terminator is converted or counted. The first call
// measures the byte count and the second fills the string. A null or zero-length BSTR, or a
// conversion that returns 0, gives an empty string.
std::string Ansi(BSTR text) {
    const int wide = text ? int(SysStringLen(text)) : 0;
    if (wide == 0) return {};
    const int size = WideCharToMultiByte(CP_ACP, 0, text, wide, nullptr, 0, nullptr, nullptr);
    std::string out(std::size_t(std::max(size, 0)), '\0');
    if (size > 0) WideCharToMultiByte(CP_ACP, 0, text, wide, out.data(), size, nullptr, nullptr);
    return out;
}

}  // namespace

// Key state and position are ignored; any click on a box goes to the owner.
void MiniView::OnBoxLButtonDown(OVXViewBox* box, UINT, POINT) {
    if (owner_ && box) owner_->OnBoxClicked(box);
}

OVXOrderDlg::OVXOrderDlg() : CDialog(IDD_ORDER_DIALOG) {}

OVXOrderDlg::~OVXOrderDlg() { DestroyPreview(); }

// A failed QueryInterface leaves host_ empty. working_ is reset before the copy is built, so a
// failure further on leaves no copy from an earlier call. The copy is cleared and filled from
// host_, and CopyFrom's result is returned even though working_ is kept either way.
STDMETHODIMP OVXOrderDlg::SetData(IUnknown* pViewSet) {
    if (!pViewSet) return E_POINTER;
    host_.Reset();
    HRESULT hr = pViewSet->QueryInterface(IOVXViewSet::iid, host_.PutVoid());
    if (FAILED(hr)) {
        host_.Reset();
        return hr;
    }
    working_.Reset();
    ComPtr<IOVXSeries> series;
    hr = host_->GetSeries(series.Put());
    if (FAILED(hr)) return hr;
    if (!series) return E_FAIL;
    ComPtr<IOVXViewSet> copy;
    hr = series->CreateViewSet(copy.Put());
    if (FAILED(hr)) return hr;
    if (!copy) return E_FAIL;
    copy->Clear();
    hr = copy->CopyFrom(host_.Get());
    working_ = copy;
    firstOrder_ = 1;
    // Item 1's Number decides the first order: non-zero gives 1, zero gives 0. So a set numbered
    // from 0 has its first click assign Order 0. If item 1 is missing or unreadable, firstOrder_
    // stays 1.
    SHORT number = 0;
    if (ComPtr<IOVXViewSetItem> first = ViewSetItem(working_.Get(), 1); first && SUCCEEDED(first->get_Number(&number)))
        firstOrder_ = number != 0 ? 1 : 0;
    return hr;
}

STDMETHODIMP OVXOrderDlg::ShowDialog(LONG hParent, LONG_PTR dwInitParam, INT* nDlgResult) {
    if (!nDlgResult) return E_POINTER;
    if (m_hWnd) return E_UNEXPECTED;  // already showing: one window per object
    // Window handles are 32-bit numbers.
    m_parent = hParent ? reinterpret_cast<HWND>(static_cast<ULONG_PTR>(static_cast<ULONG>(hParent))) : GetActiveWindow();
    initParam_ = dwInitParam;
    // The language library's resources while the dialog runs, else the module's own.
    const HMODULE previous = ovx::settings::CurrentResourceHandle();
    const HMODULE language = ovx::settings::LoadLanguageResourceDll();
    ovx::settings::SetCurrentResourceHandle(language ? language : ovx::settings::ModuleInstance());
    HMODULE resources = ovx::settings::CurrentResourceHandle();
    // A language library without this dialog leaves it to the module's own template.
    if (!FindResourceA(resources, MAKEINTRESOURCEA(IDD_ORDER_DIALOG), RT_DIALOG))
        resources = ovx::settings::ModuleInstance();
    m_instance = resources;
    // The extra reference keeps the object alive if the host releases it while the modal loop
    // runs. DoModal's result goes to *nDlgResult and the method itself returns S_OK.
    ComPtr<OVXOrderDlg> keepAlive(this);
    *nDlgResult = INT(DoModal());
    DestroyPreview();
    // The resource handle in effect before the call is restored even when the language library
    // supplied it.
    ovx::settings::SetCurrentResourceHandle(previous);
    return S_OK;
}

STDMETHODIMP OVXOrderDlg::GetData(IDispatch** pViewSet) {
    if (!pViewSet) return E_POINTER;
    *pViewSet = nullptr;
    if (!host_) return E_FAIL;
    // Hands out the host's view set, not the working copy. Orders reach it only through OK. Before
    // SetData the result is E_FAIL.
    return host_->QueryInterface(IDispatch::iid, reinterpret_cast<void**>(pViewSet));
}

// ---- Opening and the picture -------------------------------------------------------------------

BOOL OVXOrderDlg::OnInitDialog() {
    HWND frame = GetDlgItem(IDC_OD_PREVIEW);
    preview_ = std::make_unique<MiniView>(this);
    RECT area{};
    if (frame) GetClientRect(frame, &area);
    // The preview fills the frame's client area and takes the frame's id. Without a frame, or if
    // Create fails, boxCount_ stays 0, so reset, top-to-bottom and OK then touch no items.
    if (frame && preview_->Create(nullptr, "MiniView", WS_CHILD | WS_VISIBLE, area, frame, IDC_OD_PREVIEW)) {
        preview_->SetViewSet(working_.Get());
        preview_->SetMirrored(initParam_ != 0);
        Refresh();
        boxCount_ = std::int16_t(preview_->GetBoxCount());
    }
    BSTR name = nullptr;
    if (working_ && SUCCEEDED(working_->get_ViewName(&name))) SetDlgItemTextA(m_hWnd, IDC_OD_SERIES_NAME, Ansi(name).c_str());
    // SysFreeString accepts the null left by a failed get_ViewName.
    SysFreeString(name);
    nextOrder_ = std::uint16_t(firstOrder_);
    return TRUE;
}

// Every box shows its item's current Order, unmarked.
void OVXOrderDlg::Refresh() {
    // Does nothing until the preview window exists. The boxes are rebuilt from the view set, and
    // the whole area is erased and repainted.
    if (!preview_ || !preview_->m_hWnd) return;
    preview_->CreateBoxes();
    preview_->SetBackgroundColor(RGB(0, 0, 0));
    preview_->SetBoxColor(kBoxColour);
    preview_->SetBoxDisplayFlags(false, true, false, false);
    preview_->RecalcLayout();
    InvalidateRect(preview_->m_hWnd, nullptr, TRUE);
}

void OVXOrderDlg::ClearMarks() {
    // Only the box marks go; the Order values stay.
    if (preview_) preview_->SelectAll(false);
}

void OVXOrderDlg::DestroyPreview() {
    // Called from WM_DESTROY, after DoModal and from the destructor. After the first call preview_
    // is null, so later calls return at once.
    if (!preview_) return;
    preview_->DestroyWindow();
    preview_.reset();
}

// ---- The click rule ----------------------------------------------------------------------------

void OVXOrderDlg::OnBoxClicked(OVXViewBox* box) {
    if (!preview_ || !box) return;
    ComPtr<IDispatch> item = ItemOf(box);
    SHORT clicked = 0;
    // clicked is the box's Order before this click. An item whose Order cannot be read makes the
    // click do nothing.
    if (!item || !dispatch::GetShort(item.Get(), dispatch::kItemOrder, &clicked)) return;
    // Marking example: orders 1 to 5 with nothing marked and nextOrder_ 1. Clicking the box with
    // order 3 gives it 1 and moves nextOrder_ to 2. The unmarked boxes that had 1 and 2 get 2 and
    // 3, while 4 and 5 stay.
    const bool marking = !box->IsSelected();
    if (marking) {
        box->SetSelected(true);
        dispatch::PutShort(item.Get(), dispatch::kItemOrder, SHORT(nextOrder_));
        ++nextOrder_;
    } else {
        // Unmarking example: marked orders 1, 2 and 3 with nextOrder_ 4. Taking back the box with
        // 2 gives it 3 and moves nextOrder_ to 3. The marked box that had 3 drops to 2.
        --nextOrder_;
        dispatch::PutShort(item.Get(), dispatch::kItemOrder, SHORT(nextOrder_));
        box->SetSelected(false);
    }
    // The others move up behind a new mark, or down into the place given back.
    for (int i = 0; i < preview_->GetBoxCount(); ++i) {
        OVXViewBox* other = preview_->GetBoxAt(i);
        // When marking, only unmarked boxes are adjusted; when unmarking, only marked ones.
        if (other == box || other->IsSelected() != !marking) continue;
        ComPtr<IDispatch> otherItem = ItemOf(other);
        SHORT order = 0;
        if (!otherItem || !dispatch::GetShort(otherItem.Get(), dispatch::kItemOrder, &order)) continue;
        if (marking && order < clicked) dispatch::PutShort(otherItem.Get(), dispatch::kItemOrder, SHORT(order + 1));
        if (!marking && order > clicked) dispatch::PutShort(otherItem.Get(), dispatch::kItemOrder, SHORT(order - 1));
    }
    // No erase, and UpdateWindow repaints at once rather than waiting for the queue.
    InvalidateRect(preview_->m_hWnd, nullptr, FALSE);
    UpdateWindow(preview_->m_hWnd);
}

// ---- Buttons -----------------------------------------------------------------------------------

void OVXOrderDlg::ResetOrder() {
    // Each item's Order becomes its Number again, for the first boxCount_ items.
    for (LONG i = 1; i <= boxCount_; ++i) {
        ComPtr<IOVXViewSetItem> item = ViewSetItem(working_.Get(), i);
        SHORT number = 0;
        if (item && SUCCEEDED(item->get_Number(&number))) item->put_Order(number);
    }
    nextOrder_ = std::uint16_t(firstOrder_);
    ClearMarks();
    Refresh();
}

void OVXOrderDlg::TopToBottom() {
    struct Entry {
        SHORT top, left;
        LONG index;
    };
    std::vector<Entry> entries;
    // Example with firstOrder_ 1 and items given as (top, left): item 1 (100,0), item 2 (0,50),
    // item 3 (0,10). The sort gives item 3, then 2, then 1, so their Orders become 1, 2 and 3.
    for (LONG i = 1; i <= boxCount_; ++i) {
        Entry e{0, 0, i};
        // An item that cannot be read sits at the top left.
        if (ComPtr<IOVXViewSetItem> item = ViewSetItem(working_.Get(), i)) {
            if (FAILED(item->get_ViewRectLeft(&e.left))) e.left = 0;
            if (FAILED(item->get_ViewRectTop(&e.top))) e.top = 0;
        }
        entries.push_back(e);
    }
    // An exchange sort by top, then left: each position against every later
    // one. It is not stable, and users know the order it gives.
    for (std::size_t p = 0; p + 1 < entries.size(); ++p)
        for (std::size_t q = p + 1; q < entries.size(); ++q)
            if (entries[q].top < entries[p].top || (entries[q].top == entries[p].top && entries[q].left < entries[p].left))
                std::swap(entries[p], entries[q]);
    for (std::size_t k = 0; k < entries.size(); ++k)
        if (ComPtr<IOVXViewSetItem> item = ViewSetItem(working_.Get(), entries[k].index))
            item->put_Order(SHORT(firstOrder_ + SHORT(k)));
    // nextOrder_ restarts and the marks are cleared, so clicking starts over on the new numbering.
    nextOrder_ = std::uint16_t(firstOrder_);
    ClearMarks();
    Refresh();
}

// Items are matched by position, host item i taking working item i's Order. Nothing else of the
// copy is written back.
void OVXOrderDlg::WriteOrders() {
    if (!host_ || !working_) return;
    for (LONG i = 1; i <= boxCount_; ++i) {
        ComPtr<IOVXViewSetItem> target = ViewSetItem(host_.Get(), i), source = ViewSetItem(working_.Get(), i);
        SHORT order = 0;
        if (target && source && SUCCEEDED(source->get_Order(&order))) target->put_Order(order);
    }
}

BOOL OVXOrderDlg::OnCommand(WPARAM wParam, LPARAM) {
    if (HIWORD(wParam) != BN_CLICKED) return FALSE;
    switch (LOWORD(wParam)) {
        case IDOK:
            // Orders are written before the dialog ends; Cancel ends it without writing.
            WriteOrders();
            EndDialog(IDOK);
            return TRUE;
        case IDCANCEL: EndDialog(IDCANCEL); return TRUE;
        case IDC_OD_HELP: OpenHelpTopic(kHelpTopic); return TRUE;
        case IDC_OD_RESET: ResetOrder(); return TRUE;
        case IDC_OD_TOP_TO_BOTTOM: TopToBottom(); return TRUE;
        default: return FALSE;
    }
}

BOOL OVXOrderDlg::OnMessage(UINT message, WPARAM, LPARAM lParam, LRESULT* result) {
    switch (message) {
        case WM_DESTROY:
            DestroyPreview();
            // Returning FALSE lets default processing of WM_DESTROY go on.
            return FALSE;
        case WM_HELP:
            // A null HELPINFO pointer shows nothing, yet the message is still reported as handled.
            if (lParam) ShowContextHelp(m_hWnd, *reinterpret_cast<const HELPINFO*>(lParam), kHelpPopups, kHelpTopic);
            *result = TRUE;
            return TRUE;
        default: return FALSE;
    }
}

}  // namespace ovxdata
