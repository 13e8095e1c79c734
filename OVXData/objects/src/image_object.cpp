/*
 * Builds the image object and handles most of its COM surface. Create gives each image its own
 * change list, note list and LUT made through COM. QueryOther answers those interfaces from the
 * sub-objects, answers IOVXViewSet from a report document, and sends everything else to the parent
 * series' records. CopyFrom copies attributes, lists, annotations and, unless Style says
 * otherwise, the pixel side and pixel module. Clear, IsSameAs, IsLoaded and ChecksumOK report or
 * reset that state.
 */
#include "image_object.h"

#include "property_copy.h"
#include "records.h"
#include "view_set.h"

#include <mapping/ImageSecurity.h>
#include <mapping/ViewSetDocument.h>
#include <ovxdata/image_adapter.h>

namespace ovxdata {
namespace {

// The backslash in the C string is a single character, so the value reads as two values. Clear
// restores it too.
constexpr char kDefaultImageType[] = "ORIGINAL\\PRIMARY";
constexpr char kStructuredReportModality[] = "SR";

template <class I>
HRESULT CreateThroughCom(REFCLSID clsid, ComPtr<I>* out) {
    return CoCreateInstance(clsid, nullptr, CLSCTX_ALL, I::iid, out->PutVoid());
}

// Keeps the first result of a series of steps that is not S_OK: a copy
// that stopped short (S_FALSE included) is reported, not the last step's.
void KeepFirstShortfall(HRESULT& first, HRESULT hr) {
    // For example, S_OK, then S_FALSE, then E_FAIL keeps S_FALSE.
    if (first == S_OK && hr != S_OK) first = hr;
}

}  // namespace

OVXImage::OVXImage() : imageType_(kDefaultImageType) {}

// The first sub-object that cannot be created ends construction with its HRESULT. The half-built
// image is released when the local pointer goes, and *out is written only on success. Clear then
// puts the new image into the cleared state, for example imageSource_ -1.
HRESULT OVXImage::Create(ComPtr<OVXImage>* out) {
    ComPtr<OVXImage> image = ComPtr<OVXImage>::Adopt(Make());
    if (!image) return E_OUTOFMEMORY;
    HRESULT hr = CreateThroughCom(CLSID_OVXChangeList, &image->changeList_);
    if (SUCCEEDED(hr)) hr = CreateThroughCom(CLSID_OVXNoteList, &image->noteList_);
    if (SUCCEEDED(hr)) hr = CreateThroughCom(CLSID_OVXImageLUT, &image->lut_);
    if (FAILED(hr)) return hr;
    image->rendered_.Empty();
    image->annotations_.Empty();
    image->Clear();
    *out = std::move(image);
    return S_OK;
}

OVXImage::~OVXImage() {
    parent_.Reset();
    changeList_.Reset();
    noteList_.Reset();
    lut_.Reset();
    ReleasePaletteLuts();
    documentViewSet_.Reset();
    // No lock can be outstanding: each holds a reference.
    dataSet_.reset();
    plainPixels_.reset();
    pixels_ = nullptr;
    rendered_.Empty();
    annotations_.Empty();
}

HRESULT OVXImage::QueryOther(REFIID riid, void** object) {
    // These three interfaces come from the sub-objects themselves. A null sub-object gives
    // E_NOINTERFACE.
    if (riid == IOVXNoteList::iid) return noteList_ ? noteList_->QueryInterface(riid, object) : E_NOINTERFACE;
    if (riid == IOVXChangeList::iid) return changeList_ ? changeList_->QueryInterface(riid, object) : E_NOINTERFACE;
    if (riid == IOVXImageLUT::iid) return lut_ ? lut_->QueryInterface(riid, object) : E_NOINTERFACE;
    if (riid == IOVXViewSet::iid) return QueryViewSet(object);
    return QuerySeriesRecords(parent_.Get(), riid, object);
}

// ---- View set ----------------------------------------------------------------------------
// Without a data set, only an image that may be a report (an SR class or
// none, in a series of modality SR or none) tries to load one.
bool OVXImage::HoldsViewSetDocument() {
    if (dataSet_) return IsViewSetDocument(*dataSet_);
    // For example: no data set, class empty and series modality "SR" go on to load. A modality of
    // "CR" returns false without loading. A modality that cannot be read does not stop the load.
    if (!classUid_.empty() && !IsStructuredReportClass(classUid_)) return false;
    if (!parent_) return false;
    BSTR modality = nullptr;
    if (SUCCEEDED(parent_->get_Modality(&modality))) {
        const std::string text = AnsiFromWide(modality, SysStringLen(modality));
        SysFreeString(modality);
        if (!text.empty() && text != kStructuredReportModality) return false;
    }
    VARIANT_BOOL loaded = 0;
    // dataSet_ is checked again because a load that reports success need not have produced a data
    // set.
    return SUCCEEDED(LoadImageData(&loaded)) && loaded && dataSet_ && IsViewSetDocument(*dataSet_);
}

// The document is read once per held data set, into a view set of no
// series; each request gets a new view set of the image's series copied
// from it, so that two requests never share one.
HRESULT OVXImage::QueryViewSet(void** object) {
    if (!HoldsViewSetDocument() || !parent_) return E_NOINTERFACE;
    if (!documentViewSet_) {
        ComPtr<OVXViewSet> read;
        if (FAILED(OVXViewSet::Create(&read)) || !dataSet_ || !ImportViewSet(*dataSet_, read->Identity(), false))
            return E_NOINTERFACE;
        // Kept only after a successful import, so a failed read is tried again on the next
        // request.
        documentViewSet_ = read.Get();
    }
    ComPtr<IOVXViewSet> viewSet;
    // Any failing step here is reported as E_NOINTERFACE. CopyFrom's own result is not checked.
    if (FAILED(parent_->CreateViewSet(viewSet.Put())) || !viewSet) return E_NOINTERFACE;
    viewSet->CopyFrom(documentViewSet_.Get());
    return viewSet->QueryInterface(IOVXViewSet::iid, object);
}

// ---- Lists, LUTs, parent ------------------------------------------------------------
STDMETHODIMP OVXImage::GetSeries(IOVXSeries** ppSeries) { return HandOut(parent_, ppSeries); }
STDMETHODIMP OVXImage::GetNoteList(IOVXNoteList** ppNoteList) { return HandOut(noteList_, ppNoteList); }
STDMETHODIMP OVXImage::GetChangeList(IOVXChangeList** ppChangeList) { return HandOut(changeList_, ppChangeList); }
STDMETHODIMP OVXImage::GetImageLUT(IOVXImageLUT** ppImageLUT) { return HandOut(lut_, ppImageLUT); }

// The slot is filled on first request and kept, so later requests share one LUT until
// ReleasePaletteLuts empties the slot. *out is cleared first, so a failure hands back null.
HRESULT OVXImage::GetPaletteLut(ComPtr<IOVXImageLUT>& lut, IOVXImageLUT** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!lut) {
        const HRESULT hr = CreateThroughCom(CLSID_OVXImageLUT, &lut);
        if (FAILED(hr)) return hr;
    }
    return lut->QueryInterface(IOVXImageLUT::iid, reinterpret_cast<void**>(out));
}

void OVXImage::ReleasePaletteLuts() {
    redLut_.Reset();
    greenLut_.Reset();
    blueLut_.Reset();
}

// ---- Pictures -------------------------------------------------------------------------
STDMETHODIMP OVXImage::get_Annotations(IPictureDisp** pVal) {
    if (!pVal) return E_POINTER;
    *pVal = annotations_.Give();
    return S_OK;
}

STDMETHODIMP OVXImage::put_Annotations(IPictureDisp* newVal) {
    ComPtr<IPicture> picture;
    // Only an object that answers IPicture is kept. A null value, or one that does not answer it,
    // empties the annotations; either way the result is S_OK.
    if (newVal) newVal->QueryInterface(IPicture::iid, picture.PutVoid());
    if (picture) annotations_.Take(newVal);
    else annotations_.Empty();
    return S_OK;
}

STDMETHODIMP OVXImage::get_Picture(IPictureDisp** Picture) {
    if (!Picture) return E_POINTER;
    *Picture = nullptr;
    // A new bitmap is rendered on every call and the previous picture is dropped first. A render
    // or picture failure therefore returns S_OK with a null picture.
    rendered_.Empty();
    VARIANT_BOOL loaded = 0;
    IsLoaded(&loaded);
    HBITMAP bitmap = CreateBitmapFromImageObject(Identity(), false, !loaded);
    if (!bitmap) return S_OK;
    PICTDESC desc{};
    desc.cbSizeofstruct = sizeof desc;
    desc.picType = PICTYPE_BITMAP;
    desc.bmp.hbitmap = bitmap;
    ComPtr<IPictureDisp> picture;
    // The picture owns the bitmap from here on.
    if (FAILED(OleCreatePictureIndirect(&desc, IPictureDisp::iid, TRUE, picture.PutVoid()))) {
        // The picture was not created, so the bitmap still belongs to this code and is deleted
        // here.
        DeleteObject(bitmap);
        return S_OK;
    }
    rendered_.Take(picture.Get());
    *Picture = rendered_.Give();
    return S_OK;
}

// ---- Pixel-module values --------------------------------------------------------------
STDMETHODIMP OVXImage::get_Photometric(PHOTOMETRIC_REPRESENTATION* pVal) {
    if (!pVal) return E_POINTER;
    *pVal = photometric_;
    return S_OK;
}

STDMETHODIMP OVXImage::put_Photometric(PHOTOMETRIC_REPRESENTATION newVal) {
    photometric_ = newVal;
    return S_OK;
}

STDMETHODIMP OVXImage::get_Compression(DICOM_COMPRESSION* pVal) {
    if (!pVal) return E_POINTER;
    *pVal = compression_;
    return S_OK;
}

// A held data set is written next in the syntax the compression selects.
STDMETHODIMP OVXImage::put_Compression(DICOM_COMPRESSION newVal) {
    compression_ = newVal;
    // The syntax uses bitsStored_ as it stands now; changing BitsStored later does not change it.
    if (dataSet_) dataSet_->transferSyntax = CompressionToTransferSyntax(newVal, bitsStored_);
    return S_OK;
}

// ---- Copy, clear, compare -----------------------------------------------------------------
STDMETHODIMP OVXImage::CopyFrom(IOVXImage* pImage, INT Style) {
    if (!pImage) return E_POINTER;
    const ComPtr<IOVXImage> held(pImage);
    // held keeps the source alive while the copy runs. Copying onto itself changes nothing.
    if (IsSameObject(Identity(), pImage)) return S_OK;
    IOVXImage* source = pImage;
    HRESULT hr = S_OK;
#define OVX_COPY(Type, Name)                                                                         \
    if ((hr = CopyAttribute<Type>(source, &IOVXImage::get_##Name, static_cast<IOVXImage*>(this),     \
                                  &IOVXImage::put_##Name)) != S_OK)                                  \
        return hr;
    // Copying stops at the first attribute whose copy does not return S_OK, S_FALSE included, and
    // returns that result. Attributes further down keep their old values, and nothing after the
    // attributes is copied.
    OVX_COPY(BSTR, ClassUID)
    OVX_COPY(BSTR, UID)
    OVX_COPY(SHORT, Number)
    OVX_COPY(BSTR, ImageType)
    OVX_COPY(LONG, ImageSource)
    OVX_COPY(LONG, Width)
    OVX_COPY(LONG, Height)
    OVX_COPY(LONG, Depth)
    OVX_COPY(BSTR, SensorType)
    OVX_COPY(BSTR, SensorNumber)
    OVX_COPY(BSTR, SensorMode)
    OVX_COPY(SHORT, MicronsPerPixel)
    OVX_COPY(SHORT, MicronsPerPixelCal)
    OVX_COPY(DATE, ImageDate)
    OVX_COPY(DATE, AcqDate)
    OVX_COPY(DATE, CalibDate)
    OVX_COPY(SHORT, Rotation)
    OVX_COPY(VARIANT_BOOL, HorizontalFlip)
    OVX_COPY(BSTR, Laterality)
    OVX_COPY(BSTR, AnatomicRegion)
    OVX_COPY(BSTR, AnatomicRegionMod)
    OVX_COPY(BSTR, AnatomicStructure)
    OVX_COPY(BSTR, AnatomicStructureMod)
    OVX_COPY(BSTR, Comments)
    OVX_COPY(DATE, ModifiedDate)
#undef OVX_COPY

    if (!(Style & 1)) {
        // With Style bit 1 clear the file name is copied as well.
        BSTR name = nullptr;
        if (SUCCEEDED(source->get_ImageFileName(&name))) PutBstrProperty(fileName_, name);
        SysFreeString(name);
    }
    ComPtr<IOVXChangeList> changes;
    // The lists are replaced only when both images have one, and their results are not reported.
    if (SUCCEEDED(source->GetChangeList(changes.Put())) && changes && changeList_) {
        changeList_->Clear();
        changeList_->CopyFrom(changes.Get());
    }
    ComPtr<IOVXNoteList> notes;
    if (SUCCEEDED(source->GetNoteList(notes.Put())) && notes && noteList_) {
        noteList_->Clear();
        noteList_->CopyFrom(notes.Get());
    }

    // first collects shortfalls from the annotation onward.
    HRESULT first = S_OK;
    ComPtr<IPictureDisp> annotation;
    hr = source->get_Annotations(annotation.Put());
    KeepFirstShortfall(first, hr);
    if (SUCCEEDED(hr)) annotations_.Take(annotation.Get());
    // With Style bit 2 set, the pixels, the LUT and the pixel module are not copied.
    if (Style & 2) return first;
    KeepFirstShortfall(first, CopyPixelSideFrom(source));
    return first;
}

HRESULT OVXImage::CopyPixelSideFrom(IOVXImage* source) {
    LONG size = 0;
    HRESULT hr = source->get_ImageSize(&size);
    // An image size that cannot be read skips the whole pixel side, LUT and pixel module included.
    if (hr != S_OK) return hr;
    HRESULT first = S_OK;
    SHORT depth = 0;
    VARIANT pixels;
    VariantInit(&pixels);
    hr = source->GetPixelsTwoDims(&depth, &pixels);
    if (hr == S_OK) {
        KeepFirstShortfall(first, PutPixelsTwoDims(depth, &pixels));
    } else if (hr == E_PENDING || hr == S_FALSE) {
        // A source without a pixel array: this image is left without pixels too.
        DropPixels();
    } else {
        KeepFirstShortfall(first, hr);
    }
    VariantClear(&pixels);

    ComPtr<IOVXImageLUT> sourceLut;
    hr = source->GetImageLUT(sourceLut.Put());
    if (SUCCEEDED(hr) && sourceLut && lut_) {
        lut_->Clear();
        hr = lut_->CopyFrom(sourceLut.Get());
    }
    // A failed GetImageLUT is recorded here. A source that succeeds but has no LUT, or an image
    // without lut_, records nothing.
    KeepFirstShortfall(first, hr);

    ComPtr<IOVXImage2> source2;
    // A source without IOVXImage2 simply skips the pixel module and adds no shortfall.
    if (SUCCEEDED(source->QueryInterface(IOVXImage2::iid, source2.PutVoid())))
        KeepFirstShortfall(first, CopyPixelModuleFrom(source2.Get()));
    return first;
}

HRESULT OVXImage::CopyPixelModuleFrom(IOVXImage2* source) {
    IOVXImage2* self = this;
    HRESULT hr;
#define OVX_COPY(Type, Name) \
    if ((hr = CopyAttribute<Type>(source, &IOVXImage2::get_##Name, self, &IOVXImage2::put_##Name)) != S_OK) return hr;
    // BitsStored is copied before Compression, so put_Compression picks a held data set's syntax
    // with the new bit depth. An attribute that does not return S_OK ends the method before the
    // palettes are touched.
    OVX_COPY(SHORT, BitsAlloc)
    OVX_COPY(SHORT, BitsStored)
    OVX_COPY(SHORT, HighBit)
    OVX_COPY(SHORT, PixelRep)
    OVX_COPY(SHORT, PlanarConfig)
    OVX_COPY(SHORT, SamplesPerPixel)
    OVX_COPY(PHOTOMETRIC_REPRESENTATION, Photometric)
    OVX_COPY(DICOM_COMPRESSION, Compression)
#undef OVX_COPY
    ReleasePaletteLuts();
    HRESULT first = S_OK;
    using Getter = HRESULT (STDMETHODCALLTYPE IOVXImage2::*)(IOVXImageLUT**);
    const std::pair<ComPtr<IOVXImageLUT>*, Getter> palettes[] = {
        {&redLut_, &IOVXImage2::GetRedLUT}, {&greenLut_, &IOVXImage2::GetGreenLUT}, {&blueLut_, &IOVXImage2::GetBlueLUT}};
    for (const auto& [own, get] : palettes) {
        // Each palette gets a fresh LUT after the release above. A creation failure is recorded
        // and that palette is skipped.
        hr = CreateThroughCom(CLSID_OVXImageLUT, own);
        if (FAILED(hr)) {
            KeepFirstShortfall(first, hr);
            continue;
        }
        (*own)->Clear();
        ComPtr<IOVXImageLUT> theirs;
        hr = (source->*get)(theirs.Put());
        // A source without this palette leaves the new LUT empty and cleared.
        if (SUCCEEDED(hr) && theirs) hr = (*own)->CopyFrom(theirs.Get());
        KeepFirstShortfall(first, hr);
    }
    return first;
}

// The sub-objects are kept and emptied, and lut_ is kept without being cleared. The pixel-module
// fields go to -1 and the palettes are released.
STDMETHODIMP OVXImage::Clear() {
    for (std::string* text : {&classUid_, &uid_, &sensorType_, &sensorNumber_, &sensorMode_, &laterality_,
                              &anatomicRegion_, &anatomicRegionMod_, &anatomicStructure_, &anatomicStructureMod_,
                              &comments_, &fileName_})
        text->clear();
    imageType_ = kDefaultImageType;
    imageSource_ = -1;
    number_ = 0;
    width_ = height_ = depth_ = 0;
    microns_ = micronsCal_ = 0;
    rotation_ = 0;
    flip_ = 0;
    for (DateProperty* date : {&imageDate_, &acqDate_, &calibDate_, &modifiedDate_}) SetNullDate(*date);
    if (noteList_) noteList_->Clear();
    if (changeList_) changeList_->Clear();
    annotations_.Empty();
    DropPixels();  // a locked image keeps its pixels
    samplesPerPixel_ = bitsAlloc_ = bitsStored_ = highBit_ = pixelRep_ = planarConfig_ = -1;
    photometric_ = PHOTO_REP_UNDEFINED;
    compression_ = DICOM_UNCOMPRESSED;
    ReleasePaletteLuts();
    return S_OK;
}

STDMETHODIMP OVXImage::IsSameAs(IOVXImage* pImage, VARIANT_BOOL* Result) {
    if (!pImage || !Result) return E_POINTER;
    *Result = 0;
    if (IsSameObject(Identity(), pImage)) {
        *Result = 1;
        return S_OK;
    }
    // An image without a UID is never the same as another object, even one whose UID is empty too.
    // The result is 0 with S_FALSE.
    if (uid_.empty()) return S_FALSE;
    BSTR other = nullptr;
    if (FAILED(pImage->get_UID(&other))) return S_FALSE;
    // UIDs are compared as exact text; a UID that cannot be read also gives S_FALSE.
    const bool same = AnsiFromWide(other, SysStringLen(other)) == uid_;
    SysFreeString(other);
    if (!same) return S_FALSE;
    *Result = 1;
    return S_OK;
}

STDMETHODIMP OVXImage::IsLoaded(VARIANT_BOOL* Result) {
    if (!Result) return E_POINTER;
    *Result = pixels_ ? 1 : 0;
    // An image with no pixels still counts as loaded when its series' modality is exactly "SR".
    if (!*Result && parent_) {
        BSTR modality = nullptr;
        if (SUCCEEDED(parent_->get_Modality(&modality)) && modality &&
            AnsiFromWide(modality, SysStringLen(modality)) == kStructuredReportModality)
            *Result = 1;
        SysFreeString(modality);
    }
    return S_OK;
}

// The stored checksum against the pixel bytes as the file holds them.
STDMETHODIMP OVXImage::ChecksumOK(VARIANT_BOOL* ImageOK) {
    if (!ImageOK) return E_POINTER;
    *ImageOK = 0;
    // A missing data set, missing pixels or a size of zero or less gives 0 with S_FALSE, as a
    // mismatch does.
    if (!dataSet_ || !pixels_ || imageSize_ <= 0) return S_FALSE;
    if (ReadImageChecksum(*dataSet_) != StoredPixelCrc(*dataSet_, pixels_, std::uint32_t(imageSize_))) return S_FALSE;
    *ImageOK = 1;
    return S_OK;
}

}  // namespace ovxdata
