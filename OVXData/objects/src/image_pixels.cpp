// The image's pixel buffer: allocation, counted locks, and the copies that
// carry the pixels to and from late-bound callers as SAFEARRAYs.

#include "image_object.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

namespace ovxdata {
namespace {

constexpr std::uint64_t kLargestBuffer = std::numeric_limits<LONG>::max();

// The array a VARIANT holds, directly or through one level of reference.
SAFEARRAY* ArrayOf(const VARIANT& value) {
    if (!(value.vt & VT_ARRAY)) return nullptr;
    if (value.vt & VT_BYREF) return value.pparray ? *value.pparray : nullptr;
    return value.parray;
}

// The number of elements along one dimension (1 is the first; the
// descriptor keeps the last first). Read from the count itself: bounds of
// more than 2^31 elements do not fit the LONG an upper bound is.
std::uint64_t ExtentOf(SAFEARRAY* array, UINT dimension) {
    return array->rgsabound[array->cDims - dimension].cElements;
}

// The array's data for as long as the view lives.
class AccessedArray {
public:
    explicit AccessedArray(SAFEARRAY* array) : array_(array), result_(SafeArrayAccessData(array, &data_)) {}
    ~AccessedArray() { Finish(); }
    AccessedArray(const AccessedArray&) = delete;
    AccessedArray& operator=(const AccessedArray&) = delete;
    HRESULT Result() const { return result_; }
    const std::uint8_t* Data() const { return static_cast<const std::uint8_t*>(data_); }
    // Ends the access; its result.
    HRESULT Finish() {
        if (FAILED(result_) || !data_) return result_;
        data_ = nullptr;
        return SafeArrayUnaccessData(array_);
    }

private:
    SAFEARRAY* array_;
    void* data_ = nullptr;
    HRESULT result_;
};

}  // namespace

bool OVXImage::PixelsInDataSet() const {
    return dataSet_ && pixels_ && pixels_ == dataSet_->GetData(kPixelDataTag);
}

void OVXImage::AttachDataSet(std::unique_ptr<DicomDataSet> set) {
    if (PixelsInDataSet()) {  // that buffer goes with its data set
        pixels_ = nullptr;
        imageSize_ = 0;
    }
    dataSet_ = std::move(set);
    HeldDataSetChanged();
    DicomValuePtr pixelData;
    if (dataSet_ && dataSet_->FindElement(kPixelDataTag, pixelData) && pixelData && pixelData->data &&
        pixelData->length <= kLargestBuffer) {
        // A caller that locked the plain block may still be using its address.
        if (plainPixels_) {
            retiredPixels_ = std::move(plainPixels_);
            if (lockCount_ == 0) retiredPixels_.reset();
        }
        pixels_ = pixelData->data.get();
        imageSize_ = LONG(pixelData->length);
    }
}

HRESULT OVXImage::DropPixels() {
    if (lockCount_ != 0) return E_ACCESSDENIED;
    // The data set goes too; its pixel value may have been the buffer.
    dataSet_.reset();
    HeldDataSetChanged();
    plainPixels_.reset();
    retiredPixels_.reset();
    pixels_ = nullptr;
    imageSize_ = 0;
    return S_OK;
}

STDMETHODIMP OVXImage::FreePixelData() { return DropPixels(); }

STDMETHODIMP OVXImage::AllocPixelData(LONG nBytes) {
    if (dataSet_ && dataSet_->Exists(kPixelDataTag)) return S_FALSE;
    const HRESULT hr = DropPixels();
    if (FAILED(hr)) return hr;
    if (nBytes < 0) return E_OUTOFMEMORY;
    plainPixels_.reset(new (std::nothrow) std::uint8_t[std::size_t(nBytes)]);
    if (!plainPixels_) return E_OUTOFMEMORY;
    pixels_ = plainPixels_.get();
    imageSize_ = nBytes;
    return S_OK;
}

STDMETHODIMP OVXImage::LockPixels(LONG_PTR* pixelsAddress) {
    // Counted also without an out-parameter: every lock is paired with a release.
    ++lockCount_;
    AddRef();
    if (!pixelsAddress) return E_POINTER;
    *pixelsAddress = reinterpret_cast<LONG_PTR>(pixels_);
    return S_OK;
}

STDMETHODIMP OVXImage::ReleasePixels() {
    if (lockCount_ > 0) {
        // With the last lock gone, nobody uses a block an import replaced.
        if (--lockCount_ == 0) retiredPixels_.reset();
        Release();
    }
    return S_OK;
}

STDMETHODIMP OVXImage::get_ImageSize(LONG* szBytes) { return GetLongProperty(imageSize_, szBytes); }

// ---- Array forms ----------------------------------------------------------------------
template <class Copy>
HRESULT OVXImage::HandOutArray(VARTYPE vt, UINT dimensions, SAFEARRAYBOUND* bounds, VARIANT* out, Copy copy) {
    SAFEARRAY* array = SafeArrayCreate(vt, dimensions, bounds);
    void* data = nullptr;
    if (!array || FAILED(SafeArrayAccessData(array, &data))) {
        if (array) SafeArrayDestroy(array);
        return E_FAIL;
    }
    LONG_PTR address = 0;
    LockPixels(&address);
    copy(static_cast<std::uint8_t*>(data), reinterpret_cast<const std::uint8_t*>(address));
    ReleasePixels();
    SafeArrayUnaccessData(array);
    out->vt = VARTYPE(VT_ARRAY | vt);
    out->parray = array;
    return S_OK;
}

STDMETHODIMP OVXImage::GetPixelsSingleDim(LONG* pWidth, SHORT* pBitDepth, VARIANT* pVar) {
    if (!pVar) return E_POINTER;
    VariantInit(pVar);
    if (imageSize_ == 0 || !pixels_) return S_OK;
    if (pWidth) *pWidth = width_;
    if (pBitDepth) *pBitDepth = SHORT(depth_);
    SAFEARRAYBOUND bounds[1] = {{ULONG(imageSize_), 0}};
    return HandOutArray(VT_UI1, 1, bounds, pVar, [&](std::uint8_t* to, const std::uint8_t* from) {
        std::memcpy(to, from, std::size_t(imageSize_));
    });
}

STDMETHODIMP OVXImage::GetPixelsTwoDims(SHORT* pBitDepth, VARIANT* pVar) {
    if (!pVar) return E_POINTER;
    VariantInit(pVar);
    if (!pixels_ || imageSize_ == 0) return E_PENDING;
    // A size that is no whole number of rows, or attributes that no longer
    // describe the buffer, give no array.
    if (height_ < 1 || width_ < 1 || imageSize_ % height_ != 0) return S_FALSE;
    const int sampleBytes = depth_ >= 1 && depth_ <= 32 ? int((depth_ + 7) / 8) : 1;
    const std::uint64_t count = std::uint64_t(width_) * std::uint64_t(height_);
    if (count * std::uint64_t(sampleBytes) > std::uint64_t(imageSize_)) return S_FALSE;
    if (pBitDepth) *pBitDepth = SHORT(depth_);
    const VARTYPE vt = sampleBytes == 2 ? VT_I2 : sampleBytes >= 3 ? VT_I4 : VT_UI1;
    const std::size_t elementBytes = vt == VT_I2 ? 2 : vt == VT_I4 ? 4 : 1;
    SAFEARRAYBOUND bounds[2] = {{ULONG(width_), 0}, {ULONG(height_), 0}};
    return HandOutArray(vt, 2, bounds, pVar, [&](std::uint8_t* to, const std::uint8_t* from) {
        if (elementBytes == std::size_t(sampleBytes)) {
            std::memcpy(to, from, std::size_t(count) * elementBytes);
            return;
        }
        // Each pixel at the start of its element; the array came zeroed.
        for (std::uint64_t i = 0; i < count; ++i)
            std::memcpy(to + i * elementBytes, from + i * std::size_t(sampleBytes), std::size_t(sampleBytes));
    });
}

template <class Fill>
HRESULT OVXImage::StorePixels(LONG width, LONG height, SHORT depth, LONG bytes, Fill fill) {
    HRESULT hr = AllocPixelData(bytes);
    if (FAILED(hr)) return hr;
    LONG_PTR address = 0;
    LockPixels(&address);
    // An image whose data set keeps its pixels takes no more than they hold.
    if (address) fill(reinterpret_cast<std::uint8_t*>(address), std::size_t(imageSize_));
    ReleasePixels();
    put_Width(width);
    put_Height(height);
    put_Depth(depth);
    return S_OK;
}

STDMETHODIMP OVXImage::PutPixelsSingleDim(LONG Width, SHORT bitDepth, VARIANT* pVar) {
    if (!pVar) return E_POINTER;
    if (!(pVar->vt & VT_ARRAY)) return E_FAIL;
    SAFEARRAY* array = ArrayOf(*pVar);
    if (Width < 1 || bitDepth < 1 || !array || SafeArrayGetDim(array) != 1 || SafeArrayGetElemsize(array) != 1)
        return E_INVALIDARG;
    const std::uint64_t count = ExtentOf(array, 1);
    if (count > kLargestBuffer) return E_INVALIDARG;
    DropPixels();
    width_ = Width;
    depth_ = bitDepth;
    height_ = LONG(count / (std::uint64_t((bitDepth + 7) / 8) * std::uint64_t(Width)));
    if (height_ == 0) return E_FAIL;
    AccessedArray source(array);
    if (FAILED(source.Result())) return source.Result();
    const HRESULT hr = StorePixels(width_, height_, bitDepth, LONG(count), [&](std::uint8_t* to, std::size_t room) {
        std::memcpy(to, source.Data(), std::min<std::size_t>(room, std::size_t(count)));
    });
    if (FAILED(hr)) return hr;
    return source.Finish();
}

STDMETHODIMP OVXImage::PutPixelsTwoDims(SHORT bitDepth, VARIANT* pVar) {
    if (!pVar) return E_POINTER;
    SAFEARRAY* array = ArrayOf(*pVar);
    const int sampleBytes = (bitDepth + 7) / 8;
    if (!array || SafeArrayGetDim(array) != 2 || sampleBytes < 1) return E_INVALIDARG;
    const std::uint64_t width = ExtentOf(array, 1), height = ExtentOf(array, 2);
    // Sizes whose buffer a LONG cannot count are refused before anything changes.
    if (width > kLargestBuffer || height > kLargestBuffer || width * height > kLargestBuffer ||
        width * height * std::uint64_t(sampleBytes) > kLargestBuffer)
        return E_INVALIDARG;
    const std::uint64_t count = width * height;
    const LONG bytes = LONG(count * std::uint64_t(sampleBytes));
    DropPixels();
    width_ = LONG(width);
    height_ = LONG(height);
    depth_ = bitDepth;
    AccessedArray source(array);
    if (FAILED(source.Result())) return source.Result();
    const std::size_t elementBytes = SafeArrayGetElemsize(array);
    const HRESULT hr = StorePixels(width_, height_, bitDepth, bytes, [&](std::uint8_t* to, std::size_t room) {
        if (count * elementBytes == std::uint64_t(bytes)) {
            std::memcpy(to, source.Data(), std::min<std::size_t>(room, std::size_t(bytes)));
            return;
        }
        // The first bytes of each element; what an element lacks is 0.
        const std::size_t taken = std::min<std::size_t>(elementBytes, std::size_t(sampleBytes));
        const std::size_t pixels = std::min<std::size_t>(std::size_t(count), room / std::size_t(sampleBytes));
        for (std::size_t i = 0; i < pixels; ++i) {
            std::uint8_t* pixel = to + i * std::size_t(sampleBytes);
            std::memcpy(pixel, source.Data() + i * elementBytes, taken);
            std::memset(pixel + taken, 0, std::size_t(sampleBytes) - taken);
        }
    });
    if (FAILED(hr)) return hr;
    return source.Finish();
}

STDMETHODIMP OVXImage::CopyPixelsFrom(IDispatchPixels* Pixels) {
    if (!Pixels) return E_POINTER;
    SHORT depth = 0;
    VARIANT pixels;
    VariantInit(&pixels);
    HRESULT hr = Pixels->GetPixelsTwoDims(&depth, &pixels);
    if (SUCCEEDED(hr)) hr = PutPixelsTwoDims(depth, &pixels);
    VariantClear(&pixels);
    return hr;
}

}  // namespace ovxdata
