#pragma once
// The image-order dialog object: the user clicks the boxes of a view set's
// picture one after another, and each click gives the clicked box the next
// acquisition number (a second click takes it back). The dialog works on a
// copy of the view set made by the view set's series and writes only the
// items' Order values back, and only on OK.

#include <ovx/com/object.h>
#include <ovx/platform/dialog_classes.h>
#include <ovxdata/classes.h>
#include <ovxdata/view_set_wnd.h>

#include <cstdint>
#include <memory>

namespace ovxdata {

class OVXOrderDlg;

// The dialog's picture: a click on a box goes to the dialog's click rule
// and does nothing else.
class MiniView : public CViewSetWnd {
public:
    explicit MiniView(OVXOrderDlg* owner) : owner_(owner) {}
    void OnBoxLButtonDown(OVXViewBox* box, UINT keys, POINT point) override;

private:
    OVXOrderDlg* owner_;
};

class OVXOrderDlg : public ovx::com::Object<OVXOrderDlg, ovx::com::Dual<IOVXOrderDlg>>, private CDialog {
public:
    OVXOrderDlg();
    ~OVXOrderDlg() override;

    STDMETHODIMP SetData(IUnknown* pViewSet) override;
    STDMETHODIMP ShowDialog(LONG hParent, LONG_PTR dwInitParam, INT* nDlgResult) override;
    STDMETHODIMP GetData(IDispatch** pViewSet) override;

    // A click on a box of the picture: marks it with the next number, or
    // takes back the mark of a marked box.
    void OnBoxClicked(OVXViewBox* box);

private:
    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    BOOL OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

    void Refresh();
    void ResetOrder();
    void TopToBottom();
    void WriteOrders();
    void ClearMarks();
    void DestroyPreview();

    ovx::com::ComPtr<IOVXViewSet> host_;
    ovx::com::ComPtr<IOVXViewSet> working_;
    std::unique_ptr<MiniView> preview_;
    std::uint16_t nextOrder_ = 0;
    std::int16_t boxCount_ = 0;
    std::int16_t firstOrder_ = 1;
    LONG_PTR initParam_ = 0;
};

}  // namespace ovxdata
