// The image as a DICOM file: the UIDs and SOP class it needs before it is
// written, the data set it keeps and writes into again, and the import that
// points its buffer at the pixels of the file read.

#include "image_object.h"

#include "dicom_files.h"

#include <mapping/DicomValues.h>
#include <mapping/ImageKind.h>
#include <mapping/ObjectMapping.h>

#include <new>

namespace ovxdata {
namespace {

constexpr DicomTag kSopClassUid = MakeTag(0x0008, 0x0016);

// The SOP class a new file of each kind of image is written as.
const char* SopClassOfKind(LONG kind) {
    switch (kind) {
    case kIntraOralKind: return "1.2.840.10008.5.1.4.1.1.1.3";       // intra-oral x-ray, for presentation
    case kPhotographKind: return "1.2.840.10008.5.1.4.1.1.77.1.4";   // visible-light photographic
    case kDigitalXrayKind: return "1.2.840.10008.5.1.4.1.1.1.1";     // digital x-ray, for presentation
    default: return "1.2.840.10008.5.1.4.1.1.7";                     // secondary capture
    }
}

}  // namespace

bool OVXImage::EnsureClassUID() {
    if (classUid_.empty()) classUid_ = SopClassOfKind(imageSource_);
    return !classUid_.empty();
}

bool OVXImage::CreateDataSet() {
    if (dataSet_) return false;
    dataSet_.reset(new (std::nothrow) DicomDataSet);
    if (!dataSet_) return false;
    HeldDataSetChanged();
    if (EnsureClassUID()) dataSet_->AddString(kSopClassUid, VR_UI, classUid_);
    return true;
}

void OVXImage::PrepareUIDs() {
    if (uid_.empty()) uid_ = NewUid(kImageUidKind);
    BSTR uid = BstrFromAnsi(uid_);
    if (noteList_) noteList_->put_ImageUID(uid);
    if (changeList_) changeList_->put_ImageUID(uid);
    SysFreeString(uid);
    PrepareRecordUids(Identity());
}

STDMETHODIMP OVXImage::ExportDicomImage(BSTR FileName, VARIANT_BOOL* Result) {
    std::string fileName;
    HRESULT hr = TakeFileName(FileName, Result, fileName);
    if (hr != S_OK) return hr;
    VARIANT_BOOL loaded = 0;
    hr = IsLoaded(&loaded);
    if (FAILED(hr)) return hr;
    // Without pixels the image would have to load them, and this library
    // has no storage to load them from.
    if (!loaded) return LoadImageData(&loaded);
    PrepareUIDs();
    // A held data set whose pixel value is the buffer is written with that
    // value; a buffer of the image's own is written from the image, also
    // into a held data set that came without pixels.
    const bool includePixels = !PixelsInDataSet();
    if (!dataSet_ && !CreateDataSet()) return E_OUTOFMEMORY;
    ExportObjects(Identity(), *dataSet_, includePixels);
    HeldDataSetChanged();
    if (!WriteDicomFile(*dataSet_, HostFileName(fileName))) return STG_E_WRITEFAULT;
    *Result = 1;
    return S_OK;
}

STDMETHODIMP OVXImage::ImportDicomImage(BSTR FileName, VARIANT_BOOL* Result) {
    std::string fileName;
    HRESULT hr = TakeFileName(FileName, Result, fileName);
    if (hr != S_OK) return hr;
    std::unique_ptr<DicomDataSet> read(new (std::nothrow) DicomDataSet);
    if (!read) return E_OUTOFMEMORY;
    DicomFileMeta meta;
    if (!ReadDicomFile(*read, HostFileName(fileName), &meta)) return STG_E_READFAULT;
    // The held data set (and the buffer that may lie in it) goes first, so
    // that an image whose pixels are locked refuses the import before the
    // mapping has changed any of its attributes or records.
    if (dataSet_) {
        hr = FreePixelData();
        if (FAILED(hr)) return hr;
    }
    fileMeta_ = std::move(meta);
    ImportObjects(*read, Identity(), fileMeta_.ImplementationClassUid());
    AttachDataSet(std::move(read));
    fileName_ = fileName;
    *Result = 1;
    return S_OK;
}

}  // namespace ovxdata
