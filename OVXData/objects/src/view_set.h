#pragma once
// The view set: a layout of x-ray slots (a full-mouth series, say) with a
// name, a mode and a type, and its ordered items, each one slot and the
// image that fills it. Only a series makes one (its parent); requests for
// the series, study and patient go to that parent. Mode and type are kept
// and handed on, never interpreted here. As a file it is a structured-report
// document; the data set of the last import or export is kept and written
// into again by the next export.

#include "item_collection.h"
#include "property_routines.h"

#include <dicom/DicomDataSet.h>
#include <ovx/com/object.h>
#include <ovxdata/classes.h>

#include <memory>
#include <string>

namespace ovxdata {

class OVXViewSet : public ovx::com::Object<OVXViewSet, ovx::com::Dual<IOVXViewSet>> {
public:
    // A new, cleared view set without a parent.
    static HRESULT Create(ovx::com::ComPtr<OVXViewSet>* out);
    ~OVXViewSet() override;

    HRESULT QueryOther(REFIID riid, void** object);
    void SetParent(IOVXSeries* series) { parent_ = series; }

    OVX_TEXT_PROPERTY(UID, uid_)
    OVX_TEXT_PROPERTY(ViewName, viewName_)
    STDMETHODIMP get__NewEnum(IUnknown** ppUnk) override { return items_.NewEnum(Identity(), ppUnk); }
    STDMETHODIMP get_Item(LONG Index, IOVXViewSetItem** pVal) override { return items_.GetItem(Index, pVal); }
    STDMETHODIMP put_Item(LONG Index, IOVXViewSetItem* newVal) override { return items_.PutItem(Index, newVal); }
    STDMETHODIMP get_Count(LONG* pVal) override { return items_.Count(pVal); }
    STDMETHODIMP get_Mode(LONG* pVal) override { return GetLongProperty(mode_, pVal); }
    STDMETHODIMP put_Mode(LONG newVal) override { return PutLongProperty(mode_, newVal); }
    STDMETHODIMP get_Type(LONG* pVal) override { return GetLongProperty(type_, pVal); }
    STDMETHODIMP put_Type(LONG newVal) override { return PutLongProperty(type_, newVal); }
    STDMETHODIMP get_ViewSetFileName(BSTR* pVal) override { return GetBstrProperty(fileName_, pVal); }
    STDMETHODIMP GetSeries(IOVXSeries** ppSeries) override;
    STDMETHODIMP Add(IOVXViewSetItem* pItem) override { return items_.Add(pItem); }
    STDMETHODIMP Remove(LONG Index) override { return items_.Remove(Index); }
    STDMETHODIMP Clear() override;
    STDMETHODIMP CopyFrom(IOVXViewSet* pViewSet) override;
    STDMETHODIMP ShowOrderDialog(VARIANT_BOOL bFlip, VARIANT_BOOL* bModified) override;
    // This library has no storage of its own.
    STDMETHODIMP Load(BSTR, VARIANT_BOOL*) override { return E_NOTIMPL; }
    STDMETHODIMP Save(VARIANT_BOOL*) override { return E_NOTIMPL; }
    STDMETHODIMP ImportDicom(BSTR FileName, VARIANT_BOOL* Result) override;
    STDMETHODIMP ExportDicom(BSTR FileName, VARIANT_BOOL* Result) override;

private:
    OVXViewSet() = default;
    HRESULT FinalConstruct();
    void FinalRelease();
    // A new document data set of the comprehensive SR class; false when one
    // is held already (or there is no memory for it).
    bool CreateDataSet();
    // New UIDs where the view set, its series or its study has none.
    void PrepareUIDs();
    // Reads the file (a host path) into a new data set and maps it onto the
    // view set and its records: S_OK when every mapping succeeded.
    HRESULT ReadDataSet(const std::string& hostFileName);

    ovx::com::ComPtr<IOVXSeries> parent_;
    ItemCollection<IOVXViewSetItem> items_;
    std::string uid_, viewName_;
    std::string fileName_;  // nothing here sets it: it reads empty
    LONG mode_ = -1, type_ = 0;
    std::unique_ptr<DicomDataSet> dataSet_;

    friend class ovx::com::Object<OVXViewSet, ovx::com::Dual<IOVXViewSet>>;
};

}  // namespace ovxdata
