#include "view_set.h"

#include "property_copy.h"
#include "records.h"
#include "value_objects.h"

namespace ovxdata {

using ovx::com::ComPtr;

namespace {

// What the order dialog reports when it ends with OK.
constexpr INT kDialogOk = 1;
// The result the dialog starts from, so a dialog that reports nothing
// counts as unchanged.
constexpr INT kDialogPreset = 2;

}  // namespace

HRESULT OVXViewSet::Create(ComPtr<OVXViewSet>* out) {
    ComPtr<OVXViewSet> viewSet = ComPtr<OVXViewSet>::Adopt(Make());
    if (!viewSet) return E_OUTOFMEMORY;
    const HRESULT hr = viewSet->FinalConstruct();
    if (FAILED(hr)) return hr;
    *out = std::move(viewSet);
    return S_OK;
}

HRESULT OVXViewSet::FinalConstruct() {
    parent_.Reset();
    return Clear();
}

void OVXViewSet::FinalRelease() { parent_.Reset(); }

OVXViewSet::~OVXViewSet() { FinalRelease(); }

HRESULT OVXViewSet::QueryOther(REFIID riid, void** object) { return QuerySeriesRecords(parent_.Get(), riid, object); }

STDMETHODIMP OVXViewSet::GetSeries(IOVXSeries** ppSeries) { return HandOut(parent_, ppSeries); }

STDMETHODIMP OVXViewSet::Clear() {
    uid_.clear();
    viewName_.clear();
    fileName_.clear();
    mode_ = -1;
    type_ = 0;
    return items_.ReleaseAll();
}

// The attributes stop at the first copy that is not S_OK; the items are
// appended whatever happened to them.
STDMETHODIMP OVXViewSet::CopyFrom(IOVXViewSet* pViewSet) {
    if (!pViewSet) return E_POINTER;
    const ComPtr<IOVXViewSet> held(pViewSet);
    if (IsSameObject(Identity(), pViewSet)) return S_OK;
    IOVXViewSet* self = this;
    HRESULT hr = CopyAttribute(pViewSet, &IOVXViewSet::get_UID, self, &IOVXViewSet::put_UID);
    if (hr == S_OK) hr = CopyAttribute(pViewSet, &IOVXViewSet::get_ViewName, self, &IOVXViewSet::put_ViewName);
    if (hr == S_OK) hr = CopyAttribute(pViewSet, &IOVXViewSet::get_Mode, self, &IOVXViewSet::put_Mode);
    if (hr == S_OK) CopyAttribute(pViewSet, &IOVXViewSet::get_Type, self, &IOVXViewSet::put_Type);
    return AppendItemCopies(items_, CLSID_OVXViewSetItem, pViewSet);
}

STDMETHODIMP OVXViewSet::ShowOrderDialog(VARIANT_BOOL bFlip, VARIANT_BOOL* bModified) {
    if (!bModified) return E_POINTER;
    ComPtr<IOVXOrderDlg> dialog;
    HRESULT hr = CoCreateInstance(CLSID_OVXOrderDlg, nullptr, CLSCTX_ALL, IOVXOrderDlg::iid, dialog.PutVoid());
    if (FAILED(hr)) return hr;
    hr = dialog->SetData(Identity());
    if (FAILED(hr)) return hr;
    INT result = kDialogPreset;
    // A flipped layout shows its pictures mirrored.
    hr = dialog->ShowDialog(0, bFlip ? 1 : 0, &result);
    if (FAILED(hr)) return hr;
    const bool changed = result == kDialogOk;
    *bModified = changed ? 1 : 0;
    return changed ? S_OK : S_FALSE;
}

}  // namespace ovxdata
