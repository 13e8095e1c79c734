#pragma once
// The window that shows a view set as a picture of its x-ray slots: one
// OVXViewBox child per item, placed where the item's view rectangle says in
// a logical screen of 1024 x 768 units whose top 130 rows are never used,
// scaled uniformly into the client area and centred. It reads the view set,
// its items and images only late-bound (dispatch_access.h), so that the
// acquisition control, which has no binding to the data server, compiles it
// as the data server does.

#include <ovx/com/object.h>
#include <ovx/platform/dialog_classes.h>
#include <ovxdata/interfaces.h>
#include <win/gdi.h>

#include <memory>
#include <vector>

namespace ovxdata {

class OVXViewBox;

class CViewSetWnd : public CWnd {
public:
    // The logical screen area the window shows: x 0..1023, y 130..767.
    static constexpr int kLogicalWidth = 1024;
    static constexpr int kLogicalHeight = 638;
    static constexpr int kLogicalTop = 130;

    CViewSetWnd();
    ~CViewSetWnd() override;

    // Keeps the object's IOVXViewSet (null or another object: none).
    void SetViewSet(IUnknown* viewSet);
    // A new reference to the view set's dispatch interface, null when none.
    IDispatch* GetViewSet() const;

    // Rebuilds every box from the view set, ordered by Order; false without one.
    virtual bool CreateBoxes();
    // Moves every box to its scaled place.
    virtual void RecalcLayout();
    // Takes over the other window's view set, mirrored flag and boxes
    // (thumbnails and images included); false when it is no CViewSetWnd.
    virtual bool CopyBoxesFrom(CWnd* other);
    virtual void SelectAll(bool selected);
    virtual int GetSelectedCount() const;
    // The n-th selected box in display order (0-based), null when fewer.
    virtual OVXViewBox* GetSelectedBox(int n) const;
    // Copies `item` into the view set's item of the same Number.
    virtual bool UpdateItem(IUnknown* item);
    // The fourth argument is not used.
    virtual void SetBoxDisplayFlags(bool showCaption, bool showNumber, bool showImage, bool unused);

    // What a box reports of the mouse (key flags as MK_ flags, point in the box).
    virtual void OnBoxLButtonDown(OVXViewBox* box, UINT keys, POINT point);
    virtual void OnBoxLButtonDblClk(OVXViewBox* box, UINT keys, POINT point);
    virtual void OnBoxLButtonUp(OVXViewBox* box, UINT keys, POINT point);
    virtual void OnBoxMouseMove(OVXViewBox* box, UINT keys, POINT point);

    virtual std::unique_ptr<OVXViewBox> CreateBox(IDispatch* item);
    virtual int GetBoxCount() const;
    virtual void AddBox(std::unique_ptr<OVXViewBox> box);
    virtual OVXViewBox* FindBox(HWND hwnd) const;
    virtual OVXViewBox* GetBoxAt(int index) const;
    // A negative index means the first box; past the last, nothing.
    virtual void RemoveBoxAt(int index);
    virtual void DestroyBoxes();
    // By Order, or by Number; a box without item sorts after every other.
    virtual void SortBoxes(bool byNumber);
    // The box's position, 0 when it is not in the list.
    virtual int IndexOfBox(const OVXViewBox* box) const;

    void SetBoxColor(COLORREF colour);
    void SetCaptionTextColor(COLORREF colour);
    bool SetBoxFont(const LOGFONTA* font);
    void SetMirrored(bool mirrored) { mirrored_ = mirrored; }
    bool GetMirrored() const { return mirrored_; }
    void SetBackgroundColor(COLORREF colour) { background_ = colour; }
    COLORREF GetBackgroundColor() const { return background_; }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    // A new box for the item, added to the list, its window created; null
    // when CreateBox makes none.
    OVXViewBox* AddBoxFor(IDispatch* item, int id);
    void Paint();

    std::vector<std::unique_ptr<OVXViewBox>> boxes_;
    bool mirrored_ = false;
    COLORREF background_ = RGB(0, 0, 0);
    ovx::com::ComPtr<IOVXViewSet> viewSet_;
};

}  // namespace ovxdata
