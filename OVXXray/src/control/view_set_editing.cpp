// IOVXAcquire::EditViewSet: the host's view set laid out anew in the
// view-set editor.

#include "control/acquire_ctrl.h"

#include "viewset/edit_view_set_dialog.h"

namespace ovxxray {

STDMETHODIMP AcquireCtrl::EditViewSet(IDispatch* pViewSet, VARIANT_BOOL bFlipped, VARIANT_BOOL* bOK) {
    if (!pViewSet || !bOK) return E_POINTER;
    *bOK = 0;
    const LateBound viewSet{ovx::com::ComPtr<IDispatch>(pViewSet)};
    // Taking the editor's copy over the host's view set replaces its UID;
    // the view set keeps its identity whatever the user does.
    const std::optional<std::string> uid = viewSet.GetText(dispid::kViewSetUid);
    // Only 1 mirrors: VARIANT_TRUE (-1) leaves the layout as it is.
    EditViewSetDialog editor(viewSet, bFlipped == 1, OwnerWindow());
    // Without the data server's working copy there is nothing to edit: no
    // editor opens and the caller gets the failure.
    if (FAILED(editor.Status())) return editor.Status();
    *bOK = editor.DoModal() == IDOK ? 1 : 0;
    if (uid) viewSet.PutText(dispid::kViewSetUid, *uid);
    return S_OK;
}

}  // namespace ovxxray
