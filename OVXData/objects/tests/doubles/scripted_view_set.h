#pragma once
// A view set of a host's own making, as the data server meets one: it hands
// every call on to a real view set, except the reads it is told to fail and
// the changes it is told to refuse.

#include <ovx/com/object.h>
#include <ovxdata/classes.h>

namespace ovxdata_test {

struct ReadFailures {
    bool uid = false, viewName = false, mode = false, type = false, count = false;
    LONG item = 0;  // the index whose fetch fails, 0 for none
};
constexpr HRESULT kReadFailure = E_UNEXPECTED;

// An index for WriteRefusals::remove: Remove is refused at every index.
constexpr LONG kEveryIndex = -1;
struct WriteRefusals {
    bool putItem = false;  // put_Item is refused at every index
    LONG remove = 0;       // the index whose Remove is refused, 0 for none
};
constexpr HRESULT kWriteRefusal = E_ACCESSDENIED;

class ScriptedViewSet : public ovx::com::Object<ScriptedViewSet, ovx::com::Dual<IOVXViewSet>> {
public:
    ScriptedViewSet(IOVXViewSet* real, ReadFailures fail, WriteRefusals refuse = {})
        : real_(real), fail_(fail), refuse_(refuse) {}
    STDMETHODIMP get_UID(BSTR* p) override { return fail_.uid ? kReadFailure : real_->get_UID(p); }
    STDMETHODIMP put_UID(BSTR v) override { return real_->put_UID(v); }
    STDMETHODIMP get_ViewName(BSTR* p) override { return fail_.viewName ? kReadFailure : real_->get_ViewName(p); }
    STDMETHODIMP put_ViewName(BSTR v) override { return real_->put_ViewName(v); }
    STDMETHODIMP get__NewEnum(IUnknown** p) override { return real_->get__NewEnum(p); }
    STDMETHODIMP get_Item(LONG i, IOVXViewSetItem** p) override {
        return i == fail_.item ? kReadFailure : real_->get_Item(i, p);
    }
    STDMETHODIMP put_Item(LONG i, IOVXViewSetItem* v) override {
        return refuse_.putItem ? kWriteRefusal : real_->put_Item(i, v);
    }
    STDMETHODIMP get_Count(LONG* p) override { return fail_.count ? kReadFailure : real_->get_Count(p); }
    STDMETHODIMP get_Mode(LONG* p) override { return fail_.mode ? kReadFailure : real_->get_Mode(p); }
    STDMETHODIMP put_Mode(LONG v) override { return real_->put_Mode(v); }
    STDMETHODIMP get_Type(LONG* p) override { return fail_.type ? kReadFailure : real_->get_Type(p); }
    STDMETHODIMP put_Type(LONG v) override { return real_->put_Type(v); }
    STDMETHODIMP get_ViewSetFileName(BSTR* p) override { return real_->get_ViewSetFileName(p); }
    STDMETHODIMP GetSeries(IOVXSeries** p) override { return real_->GetSeries(p); }
    STDMETHODIMP Add(IOVXViewSetItem* v) override { return real_->Add(v); }
    STDMETHODIMP Remove(LONG i) override {
        return refuse_.remove == kEveryIndex || i == refuse_.remove ? kWriteRefusal : real_->Remove(i);
    }
    STDMETHODIMP Clear() override { return real_->Clear(); }
    STDMETHODIMP CopyFrom(IOVXViewSet* v) override { return real_->CopyFrom(v); }
    STDMETHODIMP ShowOrderDialog(VARIANT_BOOL f, VARIANT_BOOL* m) override { return real_->ShowOrderDialog(f, m); }
    STDMETHODIMP Load(BSTR u, VARIANT_BOOL* r) override { return real_->Load(u, r); }
    STDMETHODIMP Save(VARIANT_BOOL* r) override { return real_->Save(r); }
    STDMETHODIMP ImportDicom(BSTR f, VARIANT_BOOL* r) override { return real_->ImportDicom(f, r); }
    STDMETHODIMP ExportDicom(BSTR f, VARIANT_BOOL* r) override { return real_->ExportDicom(f, r); }

private:
    ovx::com::ComPtr<IOVXViewSet> real_;
    ReadFailures fail_;
    WriteRefusals refuse_;
};

}  // namespace ovxdata_test
