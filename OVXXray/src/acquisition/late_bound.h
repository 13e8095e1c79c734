#pragma once
// The control reaches the data server's objects (images, LUTs, view-set
// items) only late-bound, by dispid, as a client of any data library that
// answers the same dispatch interfaces. LateBound is that client: property
// gets and puts and method calls through IDispatch::Invoke.

#include <ovx/com/object.h>
#include <win/oleauto.h>

#include <initializer_list>
#include <string>

namespace ovxxray {

class LateBound {
public:
    explicit LateBound(IDispatch* object) : object_(object) {}

    IDispatch* Get() const { return object_.Get(); }
    explicit operator bool() const { return object_.Get() != nullptr; }

    HRESULT Put(DISPID id, VARIANT value) const;
    HRESULT PutLong(DISPID id, LONG value) const;
    HRESULT PutShort(DISPID id, SHORT value) const;
    HRESULT PutBool(DISPID id, bool value) const;
    HRESULT PutText(DISPID id, const std::string& ansi) const;
    HRESULT PutDate(DISPID id, DATE value) const;

    // The value, or the fallback when the get fails or cannot be converted.
    LONG GetLong(DISPID id, LONG fallback = 0) const;
    bool GetBool(DISPID id) const;
    std::string GetText(DISPID id) const;

    // A method; arguments in their declared order (this reverses them as
    // DISPPARAMS wants). `result` may be null.
    HRESULT Call(DISPID id, std::initializer_list<VARIANT> args = {}, VARIANT* result = nullptr) const;
    // A method whose result is an object (GetImageLUT, CreateUnassignedImage).
    ovx::com::ComPtr<IDispatch> CallForObject(DISPID id) const;

private:
    ovx::com::ComPtr<IDispatch> object_;
};

// VARIANT makers for arguments.
VARIANT LongArg(LONG value);
VARIANT ObjectArg(IDispatch* object);  // not owned: the caller keeps its reference
VARIANT RefArg(VARTYPE type, void* target);

// The control's image members by dispid.
namespace image_dispid {
inline constexpr DISPID kLockPixels = 5, kReleasePixels = 6, kAllocPixelData = 7, kImageSize = 11;
inline constexpr DISPID kUID = 1011, kImageType = 1013, kImageSource = 1014, kWidth = 1015, kHeight = 1016,
                        kDepth = 1017, kSensorType = 1018, kSensorNumber = 1019, kSensorMode = 1020,
                        kMicronsPerPixel = 1021, kMicronsPerPixelCal = 1022, kImageDate = 1023, kAcqDate = 1024,
                        kCalibDate = 1025, kRotation = 1026, kHorizontalFlip = 1027, kLaterality = 1028,
                        kAnatomicRegion = 1029, kAnatomicStructure = 1031;
inline constexpr DISPID kCopyFrom = 1124, kClear = 1126, kGetImageLUT = 1132, kIsLoaded = 1215;
}  // namespace image_dispid

namespace lut_dispid {
inline constexpr DISPID kUseLUT = 1001, kWindowCenter = 1002, kWindowWidth = 1003, kNumEntries = 1004,
                        kLutBase = 1005, kLutBits = 1006, kLutData = 1007;
}  // namespace lut_dispid

namespace item_dispid {
inline constexpr DISPID kType = 1004, kOrientation = 1006;
}  // namespace item_dispid

// The factory's new unassigned image.
inline constexpr DISPID kCreateUnassignedImageDispid = 4;

// An image's pixel buffer locked for as long as the lock lives; the address
// comes back whole through a by-reference 8-byte integer.
class PixelLock {
public:
    explicit PixelLock(const LateBound& image);
    ~PixelLock();
    PixelLock(const PixelLock&) = delete;
    PixelLock& operator=(const PixelLock&) = delete;
    void* Address() const { return address_; }
    template <class T>
    T* As() const {
        return static_cast<T*>(address_);
    }

private:
    const LateBound& image_;
    void* address_ = nullptr;
};

}  // namespace ovxxray
