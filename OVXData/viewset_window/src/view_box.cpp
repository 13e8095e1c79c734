/*
 * Implements one view-set slot window. The constructor makes the caption font and takes the item.
 * LoadImage takes the image, loads its pixels through the image adapter and resamples them into a
 * thumbnail sized from the item's view width, with the acquisition date as caption. WM_PAINT runs
 * Paint: either the thumbnail or the empty slot with its order number and cross, then the
 * selection frame, then the caption. Mouse messages go to the parent CViewSetWnd's OnBox handlers.
 * Item and image are read only by dispid through the dispatch helpers.
 */
#include <ovxdata/view_box.h>

#include <ovx/imaging/display_output.h>
#include <ovxdata/dispatch_access.h>
#include <ovxdata/image_adapter.h>
#include <ovxdata/view_set_wnd.h>
#include <win/commctrl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace ovxdata {

using ovx::com::ComPtr;
using ovx::imaging::PixelImage;

namespace {

// COLORREF is 0x00BBGGRR, so this is red at half intensity.
constexpr COLORREF kSelectionColour = 0x000080;

LOGFONTA DefaultCaptionFont() {
    LOGFONTA f{};
    // A positive lfHeight is the cell height in logical units; a weight of 700 is bold.
    f.lfHeight = 14;
    f.lfWeight = 700;
    f.lfPitchAndFamily = 32;  // Swiss family, default pitch
    std::strcpy(f.lfFaceName, "Arial");
    return f;
}

void Fill(HDC dc, const RECT& r, COLORREF colour) {
    // The brush is never selected into the DC, since FillRect takes it directly, so it can be
    // deleted at once.
    HBRUSH brush = CreateSolidBrush(colour);
    FillRect(dc, &r, brush);
    DeleteObject(brush);
}

// The DC's objects and modes, put back when the painting step ends.
class SavedDc {
public:
    // SaveDC returns 0 on failure, and Restore then does nothing.
    explicit SavedDc(HDC dc) : dc_(dc), saved_(SaveDC(dc)) {}
    ~SavedDc() { Restore(); }
    // Puts the state back now (before the objects selected meanwhile are deleted).
    void Restore() {
        if (saved_ > 0) RestoreDC(dc_, saved_);
        // Zeroed so that the destructor does not restore a second time.
        saved_ = 0;
    }
    SavedDc(const SavedDc&) = delete;
    SavedDc& operator=(const SavedDc&) = delete;

private:
    HDC dc_;
    int saved_;
};

}  // namespace

OVXViewBox::OVXViewBox(IUnknown* item) {
    const LOGFONTA font = DefaultCaptionFont();
    captionFont_ = CreateFontIndirectA(&font);
    SetItem(item);
}

OVXViewBox::~OVXViewBox() {
    // The tooltip is created with the box as its parent, so it is removed before the box's window.
    EnableToolTip(false);
    // The window goes first, so that no message reaches a half-destroyed box.
    DestroyWindow();
    if (captionFont_) DeleteObject(captionFont_);
}

void OVXViewBox::SetItem(IUnknown* item) {
    // A null item, or one without IOVXViewSetItem, keeps the previous item rather than clearing
    // it.
    if (!item) return;
    ComPtr<IOVXViewSetItem> kept;
    if (SUCCEEDED(item->QueryInterface(IOVXViewSetItem::iid, kept.PutVoid()))) item_ = kept;
}

IDispatch* OVXViewBox::GetItem() const {
    if (!item_) return nullptr;
    // The caller owns the returned reference and must Release it.
    item_->AddRef();
    return item_.Get();
}

IDispatch* OVXViewBox::GetImage() const {
    if (!image_) return nullptr;
    image_->AddRef();
    return image_.Get();
}

// Null when there is no parent or the parent is another kind of window.
CViewSetWnd* OVXViewBox::ViewSetParent() const { return dynamic_cast<CViewSetWnd*>(GetParent()); }

bool OVXViewBox::IsMirrored() const {
    const CViewSetWnd* parent = ViewSetParent();
    return parent && parent->GetMirrored();
}

void OVXViewBox::SetShowCaption(bool show) {
    showCaption_ = show;
    // The parent lays out again: the caption strip changes the box's height.
    if (m_hWnd)
        if (HWND parent = ::GetParent(m_hWnd)) SendMessageA(parent, WM_SIZE, 0, 0);
}

bool OVXViewBox::SetSelected(bool selected) {
    if (selected_ != selected) {
        selected_ = selected;
        // Repaints only on a change. The return value is the state after the call.
        if (m_hWnd) InvalidateRect(m_hWnd, nullptr, TRUE);
    }
    return selected_;
}

bool OVXViewBox::SetFont(const LOGFONTA* font) {
    if (!font) return false;
    HFONT made = CreateFontIndirectA(font);
    // The old font is deleted only once the new one exists, so a failed create keeps the current
    // font.
    if (!made) return false;
    if (captionFont_) DeleteObject(captionFont_);
    captionFont_ = made;
    return true;
}

void OVXViewBox::ResetThumbnail() { thumbnail_.Create(0, 0, nullptr, thumbnail_.Type(), true, true, true); }

void OVXViewBox::CopyThumbnailFrom(PixelImage& image) {
    ResetThumbnail();
    // A source without pixels leaves the thumbnail empty.
    if (image.Data() && image.Width() > 0 && image.Height() > 0) thumbnail_.AssignCopy(image, true, true);
}

bool OVXViewBox::LoadImage(IUnknown* image, bool load) {
    // The image is dropped first. When load is off or there is no item, the image is still kept
    // but false is returned, because only a made thumbnail counts.
    image_.Reset();
    if (!image) return false;
    if (FAILED(image->QueryInterface(IOVXImage::iid, image_.PutVoid())) || !image_) {
        image_.Reset();
        return false;
    }
    if (!load) return false;
    if (!item_) return false;

    ResetThumbnail();
    const bool captionWasShown = showCaption_;
    captionText_.clear();
    // The caption is cleared and hidden while loading. If a later step fails, it stays hidden and
    // empty, with no thumbnail.
    SetShowCaption(false);

    // Pixels that were there stay; an image that cannot say keeps them too.
    bool wasLoaded = true;
    dispatch::CallBool(image_.Get(), dispatch::kImageIsLoaded, &wasLoaded);
    PixelImage loaded;
    if (!LoadPixelImageFromObject(loaded, image_.Get(), true, !wasLoaded) || !loaded.Data() || loaded.Width() <= 0 ||
        loaded.Height() <= 0)
        return false;

    SHORT viewWidth = 0;
    if (!dispatch::GetShort(item_.Get(), dispatch::kItemViewRectWidth, &viewWidth)) return false;
    // The thumbnail is as wide, in screen pixels, as the slot would be on
    // the full screen, rounded down to a multiple of 4.
    int width = int(viewWidth) * GetSystemMetrics(SM_CXSCREEN) / CViewSetWnd::kLogicalWidth;
    width -= width % 4;
    // Keeps the image's aspect ratio, and the 64-bit product cannot overflow. Example: width 372
    // for a 2048 x 1536 image gives 372*1536/2048 = 279.
    const int height = int(static_cast<long long>(width) * loaded.Height() / loaded.Width());
    // A view width of zero or less, or one below 4 screen pixels after scaling, gives no
    // thumbnail.
    if (width <= 0 || height <= 0) return false;
    thumbnail_.Create(width, height, nullptr, loaded.Type(), true, true, true);
    thumbnail_ = loaded;  // resamples into the thumbnail's size

    // The caption is rebuilt only if it was on before loading.
    if (captionWasShown && thumbnail_.Data()) {
        DATE date = 0;
        BSTR text = nullptr;
        if (dispatch::GetDate(image_.Get(), dispatch::kImageAcqDate, &date) &&
            SUCCEEDED(VarBstrFromDate(date, LOCALE_USER_DEFAULT, VAR_DATEVALUEONLY, &text)) && text) {
            const int wide = int(SysStringLen(text));
            const int size = WideCharToMultiByte(CP_ACP, 0, text, wide, nullptr, 0, nullptr, nullptr);
            captionText_.assign(std::size_t(std::max(size, 0)), '\0');
            if (size > 0) WideCharToMultiByte(CP_ACP, 0, text, wide, captionText_.data(), size, nullptr, nullptr);
        }
        // text is still null when the date could not be read; SysFreeString accepts null.
        SysFreeString(text);
        // The caption is turned back on even when no date text was made; PaintCaption then draws
        // nothing for the empty text.
        SetShowCaption(true);
    }
    return true;
}

SIZE OVXViewBox::GetCaptionExtent(HDC dc) const {
    SIZE size{0, 0};
    if (!showCaption_ || captionText_.empty() || !dc) return size;
    // The caption font is selected only for the measurement, and the previous font is put back.
    HGDIOBJ old = SelectObject(dc, captionFont_);
    GetTextExtentPoint32A(dc, captionText_.c_str(), int(captionText_.size()), &size);
    SelectObject(dc, old);
    return size;
}

bool OVXViewBox::EnableToolTip(bool enable) {
    if (!enable) {
        if (toolTip_) ::DestroyWindow(toolTip_);
        toolTip_ = nullptr;
        return true;
    }
    if (toolTip_) return true;
    if (!m_hWnd) return false;
    // Registers the common-control window classes, which the tooltip class needs.
    InitCommonControls();
    toolTip_ = CreateWindowExA(0, TOOLTIPS_CLASSA, nullptr, WS_POPUP | TTS_ALWAYSTIP, CW_USEDEFAULT, CW_USEDEFAULT,
                               CW_USEDEFAULT, CW_USEDEFAULT, m_hWnd, nullptr, nullptr, nullptr);
    if (!toolTip_) return false;
    TOOLINFOA tool{};
    tool.cbSize = sizeof tool;
    // With TTF_IDISHWND, uId is the box's handle and the whole box is the tool's area.
    tool.uFlags = TTF_IDISHWND;
    tool.hwnd = m_hWnd;
    tool.uId = reinterpret_cast<UINT_PTR>(m_hWnd);
    tool.lpszText = toolTipText_.empty() ? LPSTR_TEXTCALLBACKA : toolTipText_.data();
    if (!SendMessageA(toolTip_, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&tool))) {
        ::DestroyWindow(toolTip_);
        toolTip_ = nullptr;
        return false;
    }
    SendMessageA(toolTip_, TTM_ACTIVATE, TRUE, 0);
    return true;
}

BOOL OVXViewBox::PreTranslateMessage(MSG* msg) {
    // Relays only while the box's top-level window is active, and re-activates the tooltip each
    // time.
    if (toolTip_ && m_hWnd && GetAncestor(m_hWnd, GA_ROOT) == GetActiveWindow()) {
        SendMessageA(toolTip_, TTM_ACTIVATE, TRUE, 0);
        SendMessageA(toolTip_, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(msg));
    }
    return CWnd::PreTranslateMessage(msg);
}

RECT OVXViewBox::ImageArea() const {
    RECT area{};
    if (m_hWnd) GetClientRect(m_hWnd, &area);
    dispatch::ItemGeometry g;
    // Example: a 200-row client with a caption height of 20 leaves an image area 180 rows tall.
    if (showCaption_ && item_ && dispatch::GetItemGeometry(item_.Get(), &g)) area.bottom -= g.caption;
    // A caption taller than the client leaves a zero-height area instead of an inverted one.
    area.bottom = std::max(area.bottom, area.top);
    return area;
}

bool OVXViewBox::IsEmpty() const {
    // A thumbnail with pixels is never empty. Otherwise the slot is empty when there is no item,
    // the uid cannot be read, or the uid is empty.
    if (thumbnail_.Data() && thumbnail_.Width() > 0 && thumbnail_.Height() > 0) return false;
    std::string uid;
    return !item_ || !dispatch::GetText(item_.Get(), dispatch::kItemImageUid, &uid) || uid.empty();
}

// The box colour over the image area, outlined by the current pen.
void OVXViewBox::FillImageArea(HDC dc, const RECT& area) const {
    SavedDc saved(dc);
    HBRUSH brush = CreateSolidBrush(boxColour_);
    SelectObject(dc, brush);
    // Rectangle leaves out its right and bottom edge, so +1 makes the current pen outline the
    // area's last column and row.
    Rectangle(dc, area.left, area.top, area.right + 1, area.bottom + 1);
    saved.Restore();
    // Restored first, so that the brush is no longer selected when it is deleted.
    DeleteObject(brush);
}

void OVXViewBox::PaintEmpty(HDC dc, const RECT& area) {
    FillImageArea(dc, area);
    SHORT order = 0;
    if (showNumber_ && item_ && dispatch::GetShort(item_.Get(), dispatch::kItemOrder, &order)) {
        char text[16];
        const int length = std::snprintf(text, sizeof text, "%d", int(order));
        SIZE extent{};
        GetTextExtentPoint32A(dc, text, length, &extent);
        // Transparent, so that the box colour shows behind the digits. The previous mode is put
        // back.
        const int previousMode = SetBkMode(dc, TRANSPARENT);
        const int areaHeight = area.bottom - area.top;
        // Example: an area 99 rows tall with text 16 high gives y = 100 - 16 - 2 = 82.
        TextOutA(dc, 2, (areaHeight + 1) - extent.cy - 2, text, length);
        SetBkMode(dc, previousMode);
    }
    std::string uid;
    if (showImage_ && item_ && dispatch::GetText(item_.Get(), dispatch::kItemImageUid, &uid) && !uid.empty()) {
        // An image is named but there is no thumbnail to show.
        MoveToEx(dc, area.left, area.top, nullptr);
        // The cross runs corner to corner with the DC's current pen.
        LineTo(dc, area.right, area.bottom);
        MoveToEx(dc, area.right, area.top, nullptr);
        LineTo(dc, area.left, area.bottom);
    }
}

bool OVXViewBox::PaintThumbnail(HDC dc, const RECT& area) {
    HBITMAP bitmap = ovx::imaging::CreateBitmapFromPixelImage(thumbnail_, thumbnail_.Width(), thumbnail_.Height());
    // With no bitmap, such as for an empty thumbnail, the caller draws the empty slot instead.
    if (!bitmap) return false;
    BITMAP info{};
    GetObjectA(bitmap, sizeof info, &info);
    FillImageArea(dc, area);
    // The filled rectangle, and the picture fitted into it unless its
    // shape is within 5 % of the rectangle's.
    const int w = area.right + 1 - area.left, h = area.bottom + 1 - area.top;
    RECT dest{area.left, area.top, area.left + w, area.top + h};
    if (info.bmWidth > 0 && info.bmHeight > 0 && w > 0 && h > 0) {
        const double aspect = double(info.bmWidth) / double(info.bmHeight);
        // Example: a 200 x 100 area (ratio 2) and a 400 x 400 bitmap (ratio 1) differ by 1. g =
        // 200 is not below 100, so f = 100, giving left 50 and right 151. A 400 x 100 bitmap
        // (ratio 4) instead gives g = 50, so top 25 and bottom 76.
        if (std::fabs(aspect - double(w) / double(h)) > 0.05) {
            const int g = int(w / aspect);
            if (g < h) {
                dest.top = area.top + (h - g) / 2;
                dest.bottom = dest.top + g + 1;
            } else if (const int f = int(aspect * h); f < w) {
                dest.left = area.left + (w - f) / 2;
                dest.right = dest.left + f + 1;
            }
        }
    }
    HDC memory = CreateCompatibleDC(dc);
    // The palette is read from the bitmap before the memory context takes it.
    HPALETTE palette = ovx::imaging::CreatePaletteFromDib(memory, bitmap);
    HGDIOBJ oldBitmap = SelectObject(memory, bitmap);
    HPALETTE oldPalette = nullptr;
    if (palette) {
        // Selected as a foreground palette and realised into the window's DC before the blit.
        oldPalette = SelectPalette(dc, palette, FALSE);
        RealizePalette(dc);
    }
    // COLORONCOLOR drops the rows and columns it removes instead of blending them.
    const int previousMode = SetStretchBltMode(dc, COLORONCOLOR);
    SetStretchBltMode(memory, COLORONCOLOR);
    const int destWidth = dest.right - dest.left, destHeight = dest.bottom - dest.top;
    // Mirrored: from the right edge with a negative width.
    if (IsMirrored())
        StretchBlt(dc, dest.right, dest.top, -destWidth, destHeight, memory, 0, 0, info.bmWidth, info.bmHeight, SRCCOPY);
    else
        StretchBlt(dc, dest.left, dest.top, destWidth, destHeight, memory, 0, 0, info.bmWidth, info.bmHeight, SRCCOPY);
    SetStretchBltMode(dc, previousMode);
    if (palette) {
        // Each object is deselected before it is deleted: the palette from the window DC, and the
        // bitmap from the memory DC.
        SelectPalette(dc, oldPalette, FALSE);
        DeleteObject(palette);
    }
    SelectObject(memory, oldBitmap);
    DeleteDC(memory);
    DeleteObject(bitmap);
    return true;
}

void OVXViewBox::PaintSelection(HDC dc, const RECT& area) {
    const int m = std::min(area.right - area.left, area.bottom - area.top);
    // Pen width is 10 % of the smaller side, clamped to 2..4. Examples: 15 gives 2, 30 gives 3,
    // 100 gives 4.
    int p = int(m * 0.1);
    if (p >= 4) p = 4;
    if (p <= 2) p = 2;
    SavedDc saved(dc);
    HPEN pen = CreatePen(PS_SOLID, p, kSelectionColour);
    SelectObject(dc, pen);
    SelectObject(dc, GetStockObject(NULL_BRUSH));
    // The other edges are inset by half the pen, which Rectangle centres on the outline.
    Rectangle(dc, area.left + p / 2, area.top + p / 2, area.right - p / 2 + 1, area.bottom + 1);
    // Restored before the pen is deleted, so the pen is not selected in the DC when it goes.
    saved.Restore();
    DeleteObject(pen);
}

void OVXViewBox::PaintCaption(HDC dc) {
    dispatch::ItemGeometry g;
    // Needs text, an item and its geometry; the strip height is the item's caption height.
    if (captionText_.empty() || !item_ || !dispatch::GetItemGeometry(item_.Get(), &g)) return;
    RECT client{};
    GetClientRect(m_hWnd, &client);
    // The bottom g.caption rows of the client, the same rows ImageArea leaves out.
    const RECT strip{client.left, client.bottom - g.caption, client.right, client.bottom};
    SavedDc saved(dc);
    SelectObject(dc, captionFont_);
    SetTextColor(dc, captionColour_);
    SetBkMode(dc, TRANSPARENT);
    SetTextAlign(dc, TA_LEFT | TA_TOP);
    // ETO_CLIPPED keeps the text inside the strip. SavedDc puts back the font, colour, mode and
    // alignment when the function ends.
    ExtTextOutA(dc, strip.left, strip.top, ETO_CLIPPED, &strip, captionText_.c_str(), UINT(captionText_.size()),
                nullptr);
}

void OVXViewBox::Paint(HDC dc) {
    const RECT area = ImageArea();
    // The empty slot is drawn when the image is hidden, there is nothing to show, or the thumbnail
    // cannot be drawn.
    if (!showImage_ || IsEmpty() || !PaintThumbnail(dc, area)) PaintEmpty(dc, area);
    if (selected_) PaintSelection(dc, area);
    if (showCaption_) PaintCaption(dc);
}

void OVXViewBox::ForwardMouse(UINT message, WPARAM wParam, LPARAM lParam) {
    CViewSetWnd* parent = ViewSetParent();
    // Cast to short so that points left of or above the box come out negative.
    const POINT point{short(LOWORD(lParam)), short(HIWORD(lParam))};
    const UINT keys = UINT(wParam);
    switch (message) {
        // parent is not null here, because WindowProc forwards only after ViewSetParent succeeds.
        case WM_LBUTTONDOWN: parent->OnBoxLButtonDown(this, keys, point); break;
        case WM_LBUTTONDBLCLK: parent->OnBoxLButtonDblClk(this, keys, point); break;
        case WM_LBUTTONUP: parent->OnBoxLButtonUp(this, keys, point); break;
        // WM_MOUSEMOVE is the only other message that reaches this point.
        default: parent->OnBoxMouseMove(this, keys, point); break;
    }
}

LRESULT OVXViewBox::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_PAINT: {
            PAINTSTRUCT ps{};
            HDC dc = BeginPaint(m_hWnd, &ps);
            if (dc) Paint(dc);
            // EndPaint runs even when BeginPaint gave no DC, so the update region is still
            // validated.
            EndPaint(m_hWnd, &ps);
            return 0;
        }
        case WM_ERASEBKGND:
            if (const CViewSetWnd* parent = ViewSetParent()) {
                RECT r{};
                GetClientRect(m_hWnd, &r);
                // The client is filled with the parent's background before default processing.
                // Under any other parent, only Default runs.
                Fill(reinterpret_cast<HDC>(wParam), r, parent->GetBackgroundColor());
            }
            return Default();
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
        case WM_LBUTTONUP:
        case WM_MOUSEMOVE:
            // Outside a view-set window the mouse gets default handling.
            if (!ViewSetParent()) return Default();
            ForwardMouse(message, wParam, lParam);
            return 0;
        case kFillMessage:
            if (ViewSetParent()) {
                RECT area = ImageArea();
                InflateRect(&area, -2, -2);
                // Drawn straight through GetDC rather than through WM_PAINT, so the next repaint
                // paints over it.
                if (HDC dc = GetDC(m_hWnd)) {
                    Fill(dc, area, COLORREF(wParam));
                    ReleaseDC(m_hWnd, dc);
                }
            }
            return 0;
        default: return CWnd::WindowProc(message, wParam, lParam);
    }
}

}  // namespace ovxdata
