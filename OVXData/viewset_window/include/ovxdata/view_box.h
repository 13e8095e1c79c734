#pragma once
// One slot of a view-set window: a child window that shows its item's
// order number, a thumbnail of the item's image (or a cross when an image
// is named but none is shown), a selection frame and an optional caption.
// It reads its item and image late-bound, as its window does.

#include <ovx/com/object.h>
#include <ovx/imaging/pixel_image.h>
#include <ovx/platform/dialog_classes.h>
#include <ovxdata/interfaces.h>
#include <win/gdi.h>

#include <string>

namespace ovxdata {

class CViewSetWnd;

class OVXViewBox : public CWnd {
public:
    // Keeps the object's IOVXViewSetItem.
    explicit OVXViewBox(IUnknown* item);
    ~OVXViewBox() override;

    // A null argument leaves the item as it is.
    void SetItem(IUnknown* item);
    // New references to the item's and the image's dispatch interfaces, null when none.
    IDispatch* GetItem() const;
    IDispatch* GetImage() const;
    // Assigns the image and, when `load` is set, makes the thumbnail from its
    // pixels after their editing history; true when a thumbnail was made.
    bool LoadImage(IUnknown* image, bool load);

    void SetShowCaption(bool show);
    bool GetShowCaption() const { return showCaption_; }
    void SetCaptionText(const std::string& text) { captionText_ = text; }
    const std::string& GetCaptionText() const { return captionText_; }
    bool SetSelected(bool selected);
    bool IsSelected() const { return selected_; }
    void SetShowNumber(bool show) { showNumber_ = show; }
    bool GetShowNumber() const { return showNumber_; }
    void SetShowImage(bool show) { showImage_ = show; }
    bool GetShowImage() const { return showImage_; }
    void SetColor(COLORREF colour) { boxColour_ = colour; }
    COLORREF GetColor() const { return boxColour_; }
    void SetCaptionColor(COLORREF colour) { captionColour_ = colour; }
    bool SetFont(const LOGFONTA* font);
    void CopyThumbnailFrom(ovx::imaging::PixelImage& image);
    void ResetThumbnail();
    const ovx::imaging::PixelImage& Thumbnail() const { return thumbnail_; }
    // The parent window's mirrored flag (false when it is no view-set window).
    bool IsMirrored() const;
    // The caption's extent in the caption font; (0, 0) when off or empty.
    SIZE GetCaptionExtent(HDC dc) const;
    // On: a tooltip (always shown) with this box as its one tool, its text
    // the tooltip text or, when that is empty, asked of the box by callback;
    // a second call keeps the tooltip there is. Off: the tooltip goes.
    // True when the tooltip is as asked.
    bool EnableToolTip(bool enable);
    void SetToolTipText(const std::string& text) { toolTipText_ = text; }
    HWND GetToolTip() const { return toolTip_; }

    // Relays mouse messages to the tooltip while the box's top-level window is active.
    BOOL PreTranslateMessage(MSG* msg) override;
    // Fills the image area, less 2 pixels on every side, with wParam's colour.
    static constexpr UINT kFillMessage = WM_USER + 200;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    CViewSetWnd* ViewSetParent() const;
    // The client area less the caption strip when the caption is shown.
    RECT ImageArea() const;
    bool IsEmpty() const;
    void Paint(HDC dc);
    void FillImageArea(HDC dc, const RECT& area) const;
    void PaintEmpty(HDC dc, const RECT& area);
    bool PaintThumbnail(HDC dc, const RECT& area);
    void PaintSelection(HDC dc, const RECT& area);
    void PaintCaption(HDC dc);
    void ForwardMouse(UINT message, WPARAM wParam, LPARAM lParam);

    ovx::imaging::PixelImage thumbnail_;
    HFONT captionFont_ = nullptr;
    ovx::com::ComPtr<IOVXViewSetItem> item_;
    ovx::com::ComPtr<IOVXImage> image_;
    std::string captionText_;
    bool showCaption_ = false;
    bool showNumber_ = true;
    bool showImage_ = true;
    bool selected_ = false;
    COLORREF boxColour_ = 0x808080;
    COLORREF captionColour_ = RGB(0, 0, 0);
    HWND toolTip_ = nullptr;
    std::string toolTipText_;
};

}  // namespace ovxdata
