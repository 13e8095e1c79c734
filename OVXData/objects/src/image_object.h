#pragma once
// The image record: one x-ray image with its attributes, its pixel buffer,
// its pixel-module values, its note list, change list and display LUT, the
// palette LUTs made on first request, an annotation picture, and the DICOM
// data set it was last read from. Only a series makes one (its parent);
// requests for the series, study and patient go to that parent, requests
// for the lists and the LUT to the image's own objects, so the one image is
// all that the DICOM mapping needs to be handed.
//
// The pixel buffer is a plain block the image allocated or the pixel value
// inside its data set. Each LockPixels holds one reference on the image and
// keeps the buffer from being freed until the matching ReleasePixels.

#include "property_routines.h"

#include <dicom/DicomDataSet.h>
#include <dicom/DicomFile.h>
#include <ovx/com/object.h>
#include <ovxdata/classes.h>

#include <cstdint>
#include <memory>
#include <string>

namespace ovxdata {

using ovx::com::ComPtr;

// Keeps one picture (or none).
class PictureHolder {
public:
    void Take(IPictureDisp* picture) { picture_ = picture; }
    void Empty() { picture_.Reset(); }
    // The picture with a reference for the caller, or null.
    IPictureDisp* Give() const {
        if (picture_) picture_->AddRef();
        return picture_.Get();
    }

private:
    ComPtr<IPictureDisp> picture_;
};

class OVXImage : public ovx::com::Object<OVXImage, ovx::com::Dual<IOVXImage2>> {
public:
    // A new image with its change list, note list and LUT made through COM.
    static HRESULT Create(ComPtr<OVXImage>* out);
    ~OVXImage() override;

    HRESULT QueryOther(REFIID riid, void** object);
    void SetParent(IOVXSeries* series) { parent_ = series; }
    // Whether the buffer is the pixel value of the held data set.
    bool PixelsInDataSet() const;
    // Takes the data set an import read, in place of a held one whose pixels
    // are already freed. When it holds pixel data, that value becomes the
    // buffer; a plain buffer it replaces stays allocated while any lock is
    // outstanding, since a lock taken on it may still be using its address,
    // and is freed when the last lock is released.
    void AttachDataSet(std::unique_ptr<DicomDataSet> set);

    // IDispatchPixels
    STDMETHODIMP get_Picture(IPictureDisp** Picture) override;
    STDMETHODIMP FreePixelData() override;
    STDMETHODIMP CopyPixelsFrom(IDispatchPixels* Pixels) override;
    STDMETHODIMP GetPixelsSingleDim(LONG* pWidth, SHORT* pBitDepth, VARIANT* pVar) override;
    STDMETHODIMP GetPixelsTwoDims(SHORT* pBitDepth, VARIANT* pVar) override;
    STDMETHODIMP PutPixelsSingleDim(LONG Width, SHORT bitDepth, VARIANT* pVar) override;
    STDMETHODIMP PutPixelsTwoDims(SHORT bitDepth, VARIANT* pVar) override;
    STDMETHODIMP LockPixels(LONG_PTR* pixelsAddress) override;
    STDMETHODIMP ReleasePixels() override;
    STDMETHODIMP AllocPixelData(LONG nBytes) override;
    STDMETHODIMP get_ImageSize(LONG* szBytes) override;

    // IOVXImage
    OVX_TEXT_PROPERTY(UID, uid_)
    STDMETHODIMP get_Number(SHORT* pVal) override { return GetShortProperty(number_, pVal); }
    STDMETHODIMP put_Number(SHORT newVal) override { return PutShortProperty(number_, newVal); }
    OVX_TEXT_PROPERTY(ImageType, imageType_)
    STDMETHODIMP get_ImageSource(LONG* pVal) override { return GetLongProperty(imageSource_, pVal); }
    STDMETHODIMP put_ImageSource(LONG newVal) override { return PutLongProperty(imageSource_, newVal); }
    STDMETHODIMP get_Width(LONG* pVal) override { return GetLongProperty(width_, pVal); }
    STDMETHODIMP put_Width(LONG newVal) override { return PutLongProperty(width_, newVal); }
    STDMETHODIMP get_Height(LONG* pVal) override { return GetLongProperty(height_, pVal); }
    STDMETHODIMP put_Height(LONG newVal) override { return PutLongProperty(height_, newVal); }
    STDMETHODIMP get_Depth(LONG* pVal) override { return GetLongProperty(depth_, pVal); }
    STDMETHODIMP put_Depth(LONG newVal) override { return PutLongProperty(depth_, newVal); }
    OVX_TEXT_PROPERTY(SensorType, sensorType_)
    OVX_TEXT_PROPERTY(SensorNumber, sensorNumber_)
    OVX_TEXT_PROPERTY(SensorMode, sensorMode_)
    STDMETHODIMP get_MicronsPerPixel(SHORT* pVal) override { return GetShortProperty(microns_, pVal); }
    STDMETHODIMP put_MicronsPerPixel(SHORT newVal) override { return PutShortProperty(microns_, newVal); }
    STDMETHODIMP get_MicronsPerPixelCal(SHORT* pVal) override { return GetShortProperty(micronsCal_, pVal); }
    STDMETHODIMP put_MicronsPerPixelCal(SHORT newVal) override { return PutShortProperty(micronsCal_, newVal); }
    OVX_DATE_PROPERTY(ImageDate, imageDate_)
    OVX_DATE_PROPERTY(AcqDate, acqDate_)
    OVX_DATE_PROPERTY(CalibDate, calibDate_)
    STDMETHODIMP get_Rotation(SHORT* pVal) override { return GetShortProperty(rotation_, pVal); }
    STDMETHODIMP put_Rotation(SHORT newVal) override { return PutShortProperty(rotation_, newVal); }
    STDMETHODIMP get_HorizontalFlip(VARIANT_BOOL* pVal) override { return GetShortProperty(flip_, pVal); }
    STDMETHODIMP put_HorizontalFlip(VARIANT_BOOL newVal) override { return PutShortProperty(flip_, newVal); }
    OVX_TEXT_PROPERTY(Laterality, laterality_)
    OVX_TEXT_PROPERTY(AnatomicRegion, anatomicRegion_)
    OVX_TEXT_PROPERTY(AnatomicRegionMod, anatomicRegionMod_)
    OVX_TEXT_PROPERTY(AnatomicStructure, anatomicStructure_)
    OVX_TEXT_PROPERTY(AnatomicStructureMod, anatomicStructureMod_)
    OVX_TEXT_PROPERTY(Comments, comments_)
    OVX_DATE_PROPERTY(ModifiedDate, modifiedDate_)
    STDMETHODIMP get_ImageFileName(BSTR* pVal) override { return GetBstrProperty(fileName_, pVal); }
    OVX_TEXT_PROPERTY(ClassUID, classUid_)
    STDMETHODIMP get_Annotations(IPictureDisp** pVal) override;
    STDMETHODIMP put_Annotations(IPictureDisp* newVal) override;
    STDMETHODIMP GetSeries(IOVXSeries** ppSeries) override;
    STDMETHODIMP AddNew(VARIANT_BOOL*) override { return E_NOTIMPL; }
    STDMETHODIMP Update(VARIANT_BOOL*) override { return E_NOTIMPL; }
    STDMETHODIMP CopyFrom(IOVXImage* pImage, INT Style) override;
    STDMETHODIMP IsSameAs(IOVXImage* pImage, VARIANT_BOOL* Result) override;
    STDMETHODIMP Clear() override;
    STDMETHODIMP GetNoteList(IOVXNoteList** ppNoteList) override;
    STDMETHODIMP GetChangeList(IOVXChangeList** ppChangeList) override;
    STDMETHODIMP GetImageLUT(IOVXImageLUT** ppImageLUT) override;
    STDMETHODIMP LoadImageData(VARIANT_BOOL*) override { return E_NOTIMPL; }
    STDMETHODIMP SaveImageData(VARIANT_BOOL*) override { return E_NOTIMPL; }
    STDMETHODIMP ImportDicomImage(BSTR FileName, VARIANT_BOOL* Result) override;
    STDMETHODIMP ExportDicomImage(BSTR FileName, VARIANT_BOOL* Result) override;
    STDMETHODIMP ChecksumOK(VARIANT_BOOL* ImageOK) override;
    STDMETHODIMP IsLoaded(VARIANT_BOOL* Result) override;

    // IOVXImage2
    STDMETHODIMP get_SamplesPerPixel(SHORT* pVal) override { return GetShortProperty(samplesPerPixel_, pVal); }
    STDMETHODIMP put_SamplesPerPixel(SHORT newVal) override { return PutShortProperty(samplesPerPixel_, newVal); }
    STDMETHODIMP get_Photometric(PHOTOMETRIC_REPRESENTATION* pVal) override;
    STDMETHODIMP put_Photometric(PHOTOMETRIC_REPRESENTATION newVal) override;
    STDMETHODIMP get_BitsAlloc(SHORT* pVal) override { return GetShortProperty(bitsAlloc_, pVal); }
    STDMETHODIMP put_BitsAlloc(SHORT newVal) override { return PutShortProperty(bitsAlloc_, newVal); }
    STDMETHODIMP get_BitsStored(SHORT* pVal) override { return GetShortProperty(bitsStored_, pVal); }
    STDMETHODIMP put_BitsStored(SHORT newVal) override { return PutShortProperty(bitsStored_, newVal); }
    STDMETHODIMP get_HighBit(SHORT* pVal) override { return GetShortProperty(highBit_, pVal); }
    STDMETHODIMP put_HighBit(SHORT newVal) override { return PutShortProperty(highBit_, newVal); }
    STDMETHODIMP get_PixelRep(SHORT* pVal) override { return GetShortProperty(pixelRep_, pVal); }
    STDMETHODIMP put_PixelRep(SHORT newVal) override { return PutShortProperty(pixelRep_, newVal); }
    STDMETHODIMP get_PlanarConfig(SHORT* pVal) override { return GetShortProperty(planarConfig_, pVal); }
    STDMETHODIMP put_PlanarConfig(SHORT newVal) override { return PutShortProperty(planarConfig_, newVal); }
    STDMETHODIMP GetRedLUT(IOVXImageLUT** ppImageLUT) override { return GetPaletteLut(redLut_, ppImageLUT); }
    STDMETHODIMP GetGreenLUT(IOVXImageLUT** ppImageLUT) override { return GetPaletteLut(greenLut_, ppImageLUT); }
    STDMETHODIMP GetBlueLUT(IOVXImageLUT** ppImageLUT) override { return GetPaletteLut(blueLut_, ppImageLUT); }
    STDMETHODIMP get_Compression(DICOM_COMPRESSION* pVal) override;
    STDMETHODIMP put_Compression(DICOM_COMPRESSION newVal) override;

private:
    OVXImage();
    // The answer to a request for IOVXViewSet: a new view set of the
    // view-set document this image holds, else E_NOINTERFACE.
    HRESULT QueryViewSet(void** object);
    bool HoldsViewSetDocument();
    // The held data set was replaced, dropped or written into: the view set
    // read from it no longer stands for it.
    void HeldDataSetChanged() { documentViewSet_.Reset(); }
    // New UIDs where the image, its series or its study has none; the
    // image's UID is also that of its note list and change list.
    void PrepareUIDs();
    // A new data set carrying the SOP class; false when one is held already
    // (or there is no memory for it).
    bool CreateDataSet();
    // An empty ClassUID takes the SOP class of the image's kind; true when
    // the image has a class afterwards.
    bool EnsureClassUID();
    HRESULT GetPaletteLut(ComPtr<IOVXImageLUT>& lut, IOVXImageLUT** out);
    void ReleasePaletteLuts();
    // The pixel steps of CopyFrom: pixels, LUT, pixel-module values and
    // palettes; the first failure.
    HRESULT CopyPixelSideFrom(IOVXImage* source);
    HRESULT CopyPixelModuleFrom(IOVXImage2* source);
    // Frees the buffer (and the data set) unless a lock holds it.
    HRESULT DropPixels();
    // The end of an array put: `bytes` allocated (the old pixels go),
    // filled by `fill` under a lock, and the new shape put.
    // A new array of the pixels for an array get, filled by `copy` under a lock.
    template <class Copy>
    HRESULT HandOutArray(VARTYPE vt, UINT dimensions, SAFEARRAYBOUND* bounds, VARIANT* out, Copy copy);
    template <class Fill>
    HRESULT StorePixels(LONG width, LONG height, SHORT depth, LONG bytes, Fill fill);

    ComPtr<IOVXSeries> parent_;
    ComPtr<IOVXChangeList> changeList_;
    ComPtr<IOVXNoteList> noteList_;
    ComPtr<IOVXImageLUT> lut_;
    ComPtr<IOVXImageLUT> redLut_, greenLut_, blueLut_;

    std::unique_ptr<std::uint8_t[]> plainPixels_;  // the block AllocPixelData made
    std::uint8_t* pixels_ = nullptr;                // that block, or the data set's pixel value
    // A plain block an import replaced while locks were outstanding.
    std::unique_ptr<std::uint8_t[]> retiredPixels_;
    LONG lockCount_ = 0;
    LONG imageSize_ = 0;
    std::unique_ptr<DicomDataSet> dataSet_;
    DicomFileMeta fileMeta_;  // of the file last imported
    // The held view-set document read into a view set on the first request
    // for one; every request is answered with a copy of it.
    ComPtr<IOVXViewSet> documentViewSet_;

    std::string classUid_, uid_, imageType_;
    SHORT number_ = 0;
    LONG imageSource_ = -1;
    LONG width_ = 0, height_ = 0, depth_ = 0;
    std::string sensorType_, sensorNumber_, sensorMode_;
    SHORT microns_ = 0, micronsCal_ = 0;
    DateProperty imageDate_, acqDate_, calibDate_, modifiedDate_;
    SHORT rotation_ = 0;
    VARIANT_BOOL flip_ = 0;
    std::string laterality_, anatomicRegion_, anatomicRegionMod_, anatomicStructure_, anatomicStructureMod_;
    std::string comments_, fileName_;
    PictureHolder rendered_, annotations_;
    SHORT samplesPerPixel_ = -1, bitsAlloc_ = -1, bitsStored_ = -1, highBit_ = -1, pixelRep_ = -1,
          planarConfig_ = -1;
    PHOTOMETRIC_REPRESENTATION photometric_ = PHOTO_REP_UNDEFINED;
    DICOM_COMPRESSION compression_ = DICOM_UNCOMPRESSED;

    friend class ovx::com::Object<OVXImage, ovx::com::Dual<IOVXImage2>>;
};

}  // namespace ovxdata
