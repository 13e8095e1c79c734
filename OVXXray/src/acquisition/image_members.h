#pragma once
// The image, LUT and factory members a take calls late-bound, by dispid,
// and the image's pixel buffer held locked for as long as a lock lives.

#include "viewset/late_bound.h"

namespace ovxxray {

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

// The factory's new unassigned image.
inline constexpr DISPID kCreateUnassignedImageDispid = 4;

// An image's pixel buffer locked for as long as the lock lives; the address
// comes back whole through a by-reference 8-byte integer, never cut to a
// 32-bit long.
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

// A 32-bit number as a method's argument.
VARIANT LongArgument(LONG value);

}  // namespace ovxxray
