#include "view_set.h"

#include "dicom_files.h"
#include "property_copy.h"
#include "records.h"
#include "value_objects.h"

#include <dicom/DicomFile.h>
#include <mapping/DicomValues.h>
#include <mapping/RecordModules.h>
#include <mapping/ViewSetDocument.h>

#include <new>

namespace ovxdata {

using ovx::com::ComPtr;

namespace {

constexpr DicomTag kSopClassUid = MakeTag(0x0008, 0x0016);

// The record above the view set as I, or null when it cannot be reached.
template <class I>
ComPtr<I> RecordOf(IUnknown* viewSet) {
    ComPtr<I> record;
    if (FAILED(viewSet->QueryInterface(I::iid, record.PutVoid()))) record.Reset();
    return record;
}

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

// ---- DICOM ------------------------------------------------------------------------------
bool OVXViewSet::CreateDataSet() {
    if (dataSet_) return false;
    dataSet_.reset(new (std::nothrow) DicomDataSet);
    if (!dataSet_) return false;
    dataSet_->AddString(kSopClassUid, VR_UI, kViewSetDocumentClass);
    return true;
}

void OVXViewSet::PrepareUIDs() {
    if (uid_.empty()) uid_ = NewUid(kViewSetUidKind);
    PrepareRecordUids(Identity());
}

STDMETHODIMP OVXViewSet::ExportDicom(BSTR FileName, VARIANT_BOOL* Result) {
    std::string fileName;
    HRESULT hr = TakeFileName(FileName, Result, fileName);
    if (hr != S_OK) return hr;
    PrepareUIDs();
    if (!dataSet_ && !CreateDataSet()) return E_OUTOFMEMORY;
    // The first mapping that fails ends the export; a record the view set
    // cannot reach counts as one.
    const ComPtr<IOVXPatient> patient = RecordOf<IOVXPatient>(Identity());
    const ComPtr<IOVXStudy> study = RecordOf<IOVXStudy>(Identity());
    const ComPtr<IOVXSeries> series = RecordOf<IOVXSeries>(Identity());
    const bool mapped = patient && ExportPatient(patient.Get(), *dataSet_) && study &&
                        ExportStudy(study.Get(), *dataSet_) && series && ExportSeries(series.Get(), *dataSet_) &&
                        ExportViewSet(Identity(), *dataSet_, false);
    if (!mapped) return S_FALSE;
    if (!WriteDicomFile(*dataSet_, HostFileName(fileName))) return STG_E_WRITEFAULT;
    *Result = 1;
    return S_OK;
}

STDMETHODIMP OVXViewSet::ImportDicom(BSTR FileName, VARIANT_BOOL* Result) {
    std::string fileName;
    HRESULT hr = TakeFileName(FileName, Result, fileName);
    if (hr != S_OK) return hr;
    hr = ReadDataSet(HostFileName(fileName));
    if (hr == S_OK) *Result = 1;
    return hr;
}

HRESULT OVXViewSet::ReadDataSet(const std::string& hostFileName) {
    dataSet_.reset();
    std::unique_ptr<DicomDataSet> read(new (std::nothrow) DicomDataSet);
    if (!read) return E_OUTOFMEMORY;
    // What a failed read left is no document: it is not kept.
    if (!ReadDicomFile(*read, hostFileName)) return STG_E_READFAULT;
    dataSet_ = std::move(read);
    // Every mapping runs, whatever an earlier one gave.
    bool all = ImportViewSet(*dataSet_, Identity(), false);
    const ComPtr<IOVXSeries> series = RecordOf<IOVXSeries>(Identity());
    all = series && ImportSeries(*dataSet_, series.Get()) && all;
    const ComPtr<IOVXStudy> study = RecordOf<IOVXStudy>(Identity());
    all = study && ImportStudy(*dataSet_, study.Get()) && all;
    const ComPtr<IOVXPatient> patient = RecordOf<IOVXPatient>(Identity());
    all = patient && ImportPatient(*dataSet_, patient.Get()) && all;
    return all ? S_OK : S_FALSE;
}

}  // namespace ovxdata
