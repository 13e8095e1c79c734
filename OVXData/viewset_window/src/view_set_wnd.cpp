/*
 * Shows one child box per item of a late-bound view set and places each box by scaling the item's
 * logical rectangle into the client area. SetViewSet must come first. CreateBoxes then reads the
 * set's count and items through dispatch calls, builds a box per item and sorts the boxes by
 * Order. On WM_SIZE, RecalcLayout keeps the logical aspect ratio, centres the result and mirrors
 * it left-right when mirrored_ is set. The boxes_ vector owns every box, and selection, colours,
 * fonts and display flags are pushed to each box in turn.
 */
#include <ovxdata/view_set_wnd.h>

#include <ovxdata/dispatch_access.h>
#include <ovxdata/view_box.h>

#include <algorithm>

namespace ovxdata {

using ovx::com::ComPtr;

namespace {

// Child ids are this base plus the item's 1-based position in CreateBoxes or its 0-based index in
// CopyBoxesFrom, so the first created box gets 2001 and the first copied one 2000.
constexpr int kFirstBoxId = 2000;

// An item's Order or Number, read late-bound; false when it cannot be.
bool SortKey(const OVXViewBox* box, bool byNumber, SHORT* key) {
    if (!box) return false;
    ComPtr<IDispatch> item = ComPtr<IDispatch>::Adopt(box->GetItem());
    return item && dispatch::GetShort(item.Get(), byNumber ? dispatch::kItemNumber : dispatch::kItemOrder, key);
}

}  // namespace

CViewSetWnd::CViewSetWnd() = default;

CViewSetWnd::~CViewSetWnd() {
    DestroyBoxes();
    // The boxes are destroyed before the set's reference is released.
    viewSet_.Reset();
}

void CViewSetWnd::SetViewSet(IUnknown* viewSet) {
    viewSet_.Reset();
    // The old set is released even when the new pointer is null; an object without IOVXViewSet
    // leaves viewSet_ empty, and CreateBoxes then returns false.
    if (viewSet) viewSet->QueryInterface(IOVXViewSet::iid, viewSet_.PutVoid());
}

IDispatch* CViewSetWnd::GetViewSet() const {
    if (!viewSet_) return nullptr;
    IDispatch* out = viewSet_.Get();
    // The caller receives an added reference and must release it.
    out->AddRef();
    return out;
}

OVXViewBox* CViewSetWnd::AddBoxFor(IDispatch* item, int id) {
    std::unique_ptr<OVXViewBox> made = CreateBox(item);
    if (!made) return nullptr;
    // The raw pointer is taken before the move, because made is empty afterwards and the vector
    // becomes the owner.
    OVXViewBox* box = made.get();
    AddBox(std::move(made));
    // Created at the item's unscaled rectangle; RecalcLayout scales it.
    dispatch::ItemGeometry g;
    RECT r{};
    // When the geometry cannot be read, r stays all zero and the box starts at 0,0 with no size.
    if (dispatch::GetItemGeometry(item, &g)) r = RECT{g.left, g.top, g.Right(), g.Bottom()};
    // A window cannot be narrower than nothing: a bad rectangle makes an empty box.
    r.right = std::max(r.right, r.left);
    r.bottom = std::max(r.bottom, r.top);
    box->Create(nullptr, "ViewBox", WS_CHILD | WS_VISIBLE, r, m_hWnd, UINT(id));
    return box;
}

bool CViewSetWnd::CreateBoxes() {
    if (!viewSet_) return false;
    // Rebuilding first discards every existing box.
    DestroyBoxes();
    IDispatch* viewSet = viewSet_.Get();
    LONG count = 0;
    // The count is read again before every item: a view set may change under us.
    for (LONG i = 1; dispatch::GetLong(viewSet, dispatch::kViewSetCount, &count) && i <= count; ++i) {
        // An item that cannot be fetched is skipped, but its position still counts, so the
        // remaining ids keep their numbers.
        if (ComPtr<IDispatch> item = dispatch::GetViewSetItem(viewSet, i)) AddBoxFor(item.Get(), kFirstBoxId + int(i));
    }
    // Sorting by Order means a box's index in boxes_ follows Order, while its control id still
    // follows its position in the set.
    SortBoxes(false);
    return true;
}

void CViewSetWnd::RecalcLayout() {
    if (boxes_.empty() || !m_hWnd) return;
    RECT client{};
    GetClientRect(m_hWnd, &client);
    const int cx = client.right - client.left, cy = client.bottom - client.top;
    // A minimised or empty client area leaves the boxes where they are.
    if (cx <= 0 || cy <= 0) return;
    const double sx = double(cx) / kLogicalWidth, sy = double(cy) / kLogicalHeight;
    double s = 0;
    int offX = 0, offY = 0;
    // The smaller scale wins so the whole logical area fits, and the spare axis is centred. For a
    // client 2W wide and H high, where W and H are the logical size, sx = 2 and sy = 1, so s = 1
    // and offX = W/2.
    if (sx > sy) {
        s = sy;
        offX = int(cx - s * kLogicalWidth) / 2;
    } else {
        s = sx;
        offY = int(cy - s * kLogicalHeight) / 2;
    }
    for (const auto& box : boxes_) {
        ComPtr<IDispatch> item = ComPtr<IDispatch>::Adopt(box->GetItem());
        dispatch::ItemGeometry g;
        if (!item || !dispatch::GetItemGeometry(item.Get(), &g) || !box->m_hWnd) continue;
        int left = int(g.left * s) + offX;
        int right = int(g.Right() * s) + offX;
        // Subtracting kLogicalTop maps the top of the logical area to the top of the client area.
        const int top = int((g.top - kLogicalTop) * s) + offY;
        // The caption strip keeps its pixel height at every scale; a box
        // without caption loses its caption rows.
        int bottom = int((g.Bottom() - g.caption - kLogicalTop) * s) + offY;
        // Caption pixels are added back unscaled. With s = 0.5, caption 20, height 120 and top at
        // kLogicalTop, bottom = 50 + offY, then 70 + offY.
        if (box->GetShowCaption()) bottom += g.caption;
        if (mirrored_) {
            // The rectangle is reflected about the client's centre with its width kept: 10..60 in
            // a 200-pixel client becomes 140..190.
            const int mirroredLeft = cx - right;
            right = cx - left;
            left = mirroredLeft;
        }
        MoveWindow(box->m_hWnd, left, top, std::max(right - left, 0), std::max(bottom - top, 0), TRUE);
    }
}

bool CViewSetWnd::CopyBoxesFrom(CWnd* other) {
    auto* source = dynamic_cast<CViewSetWnd*>(other);
    if (!source) return false;
    // A source without a set leaves this window's own set in place.
    if (source->viewSet_) SetViewSet(source->viewSet_.Get());
    mirrored_ = source->mirrored_;
    DestroyBoxes();
    for (std::size_t i = 0; i < source->boxes_.size(); ++i) {
        OVXViewBox& from = *source->boxes_[i];
        ComPtr<IDispatch> item = ComPtr<IDispatch>::Adopt(from.GetItem());
        // A box that cannot be made is skipped without closing the gap in ids.
        OVXViewBox* added = item ? AddBoxFor(item.Get(), kFirstBoxId + int(i)) : nullptr;
        if (!added) continue;
        // The source's thumbnail is only read; the copy takes pixels of its own.
        added->CopyThumbnailFrom(const_cast<ovx::imaging::PixelImage&>(from.Thumbnail()));
        // Passing false assigns the image without rebuilding the thumbnail, so the copied pixels
        // stay.
        if (ComPtr<IDispatch> image = ComPtr<IDispatch>::Adopt(from.GetImage())) added->LoadImage(image.Get(), false);
    }
    return true;
}

void CViewSetWnd::SelectAll(bool selected) {
    for (const auto& box : boxes_) box->SetSelected(selected);
}

int CViewSetWnd::GetSelectedCount() const {
    return int(std::count_if(boxes_.begin(), boxes_.end(), [](const auto& b) { return b->IsSelected(); }));
}

OVXViewBox* CViewSetWnd::GetSelectedBox(int n) const {
    for (const auto& box : boxes_) {
        if (!box->IsSelected()) continue;
        // n counts only selected boxes, in boxes_ order: n = 1 returns the second selected box.
        if (n-- == 0) return box.get();
    }
    return nullptr;
}

bool CViewSetWnd::UpdateItem(IUnknown* item) {
    if (!viewSet_ || !item) return false;
    ComPtr<IOVXViewSetItem> given;
    // The given object must expose IOVXViewSetItem, or nothing is updated.
    if (FAILED(item->QueryInterface(IOVXViewSetItem::iid, given.PutVoid())) || !given) return false;
    SHORT number = 0;
    if (!dispatch::GetShort(given.Get(), dispatch::kItemNumber, &number)) return false;
    LONG count = 0;
    // Items are matched by Number, not by position. The first match copies from the given item and
    // ends the search, and the copy's result is not checked.
    for (LONG i = 1; dispatch::GetLong(viewSet_.Get(), dispatch::kViewSetCount, &count) && i <= count; ++i) {
        ComPtr<IDispatch> candidate = dispatch::GetViewSetItem(viewSet_.Get(), i);
        SHORT candidateNumber = 0;
        if (!candidate || !dispatch::GetShort(candidate.Get(), dispatch::kItemNumber, &candidateNumber) ||
            candidateNumber != number)
            continue;
        dispatch::CallWithObject(candidate.Get(), dispatch::kItemCopyFrom, given.Get());
        return true;
    }
    return false;
}

void CViewSetWnd::SetBoxDisplayFlags(bool showCaption, bool showNumber, bool showImage, bool) {
    for (const auto& box : boxes_) {
        box->SetShowCaption(showCaption);
        box->SetShowNumber(showNumber);
        box->SetShowImage(showImage);
    }
}

void CViewSetWnd::SetBoxColor(COLORREF colour) {
    for (const auto& box : boxes_) box->SetColor(colour);
}

void CViewSetWnd::SetCaptionTextColor(COLORREF colour) {
    for (const auto& box : boxes_) box->SetCaptionColor(colour);
}

bool CViewSetWnd::SetBoxFont(const LOGFONTA* font) {
    for (const auto& box : boxes_) box->SetFont(font);
    return true;
}

void CViewSetWnd::OnBoxLButtonDown(OVXViewBox* box, UINT keys, POINT) {
    if (!box) return;
    // A plain click selects only this box; with Shift or Ctrl held it adds to the selection and
    // never deselects.
    if (!(keys & (MK_SHIFT | MK_CONTROL))) SelectAll(false);
    box->SetSelected(true);
}

void CViewSetWnd::OnBoxLButtonDblClk(OVXViewBox*, UINT, POINT) {}
void CViewSetWnd::OnBoxLButtonUp(OVXViewBox*, UINT, POINT) {}
void CViewSetWnd::OnBoxMouseMove(OVXViewBox*, UINT, POINT) {}

// Both AddBoxFor and CopyBoxesFrom make boxes through this method; a null result makes AddBoxFor
// return null.
std::unique_ptr<OVXViewBox> CViewSetWnd::CreateBox(IDispatch* item) { return std::make_unique<OVXViewBox>(item); }

int CViewSetWnd::GetBoxCount() const { return int(boxes_.size()); }

void CViewSetWnd::AddBox(std::unique_ptr<OVXViewBox> box) {
    if (box) boxes_.push_back(std::move(box));
}

OVXViewBox* CViewSetWnd::FindBox(HWND hwnd) const {
    for (const auto& box : boxes_)
        if (box->m_hWnd && box->m_hWnd == hwnd) return box.get();
    return nullptr;
}

OVXViewBox* CViewSetWnd::GetBoxAt(int index) const {
    if (index < 0 || index >= int(boxes_.size())) return nullptr;
    return boxes_[std::size_t(index)].get();
}

void CViewSetWnd::RemoveBoxAt(int index) {
    // A negative index removes the first box, an index past the end removes nothing, and erasing
    // destroys the box.
    if (index < 0) index = 0;
    if (index >= int(boxes_.size())) return;
    boxes_.erase(boxes_.begin() + index);
}

void CViewSetWnd::DestroyBoxes() { boxes_.clear(); }

void CViewSetWnd::SortBoxes(bool byNumber) {
    // A strict weak ordering: a box whose key cannot be read sorts after
    // every readable one, and such boxes are equal among themselves.
    std::sort(boxes_.begin(), boxes_.end(), [byNumber](const auto& a, const auto& b) {
        SHORT ka = 0, kb = 0;
        // Each comparison reads both keys again through dispatch. A readable key against an
        // unreadable one gives ra = true and rb = false, so the readable box sorts first.
        const bool ra = SortKey(a.get(), byNumber, &ka), rb = SortKey(b.get(), byNumber, &kb);
        if (ra != rb) return ra;
        return ra && ka < kb;
    });
}

int CViewSetWnd::IndexOfBox(const OVXViewBox* box) const {
    for (std::size_t i = 0; i < boxes_.size(); ++i)
        if (boxes_[i].get() == box) return int(i);
    // The result is 0 both for the first box and for a box not held.
    return 0;
}

void CViewSetWnd::Paint() {
    PAINTSTRUCT ps{};
    // The paint pair validates the update region so WM_PAINT is not sent again; this window draws
    // nothing itself, because its background comes from WM_ERASEBKGND.
    BeginPaint(m_hWnd, &ps);
    EndPaint(m_hWnd, &ps);
    // Every box repaints whenever the window does.
    for (const auto& box : boxes_) {
        if (!box->m_hWnd) continue;
        InvalidateRect(box->m_hWnd, nullptr, TRUE);
        UpdateWindow(box->m_hWnd);
    }
}

LRESULT CViewSetWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_PAINT: Paint(); return 0;
        case WM_SIZE: {
            // Default handling runs first, then the layout reads the new client rectangle.
            const LRESULT r = Default();
            RecalcLayout();
            return r;
        }
        case WM_ERASEBKGND: {
            RECT r{};
            GetClientRect(m_hWnd, &r);
            InflateRect(&r, 1, 1);
            // A brush is made for each erase and deleted right after the fill.
            HBRUSH brush = CreateSolidBrush(background_);
            FillRect(reinterpret_cast<HDC>(wParam), &r, brush);
            DeleteObject(brush);
            // Returning TRUE tells Windows the background has been erased.
            return TRUE;
        }
        default: return CWnd::WindowProc(message, wParam, lParam);
    }
}

}  // namespace ovxdata
