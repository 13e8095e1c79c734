/*
 * Finishes a newly taken image. OrientAcquiredImage turns and mirrors the locked pixels to match
 * the view-set item and records the new geometry. SetAnatomyAttributes copies the anatomy of the
 * item's view type. SetDisplayAttributes writes the bit layout, window and optional sine LUT,
 * shifts 16-bit samples down for 12-bit takes, stamps type, source and dates, and then passes on
 * to SetSensorAttributes. Properties are written late-bound, by dispid, while the pixel-module
 * fields go through IOVXImage2. Pixels are touched only under a PixelLock, after ImageSize has
 * been checked against the bytes that Width, Height and Depth describe.
 */
#include "acquisition/new_image.h"

#include "acquisition/image_members.h"
#include "acquisition/view_types.h"
#include "calibration/calibration_folder.h"
#include "device/device_library.h"

#include "acquisition_ids.h"

#include <ovx/imaging/pixel_image.h>
#include <ovx/settings/ui_strings.h>
#include <ovxdata/interfaces.h>

#include <cmath>
#include <cstdio>
#include <cstring>

namespace ovxxray {
namespace {

using ovx::imaging::PixelImage;
namespace op = ovx::imaging;

// Four backslash-separated values, the third of them empty.
constexpr char kImageType[] = "ORIGINAL\\PRIMARY\\\\XRAY";
// Also written as the LUT's NumEntries.
constexpr int kSineLutEntries = 4096;
// Just below a quarter turn: the last entry of the table is 254, not 255.
constexpr double kQuarterTurn = 1.5707863267948967;

// Runs `code` on the image laid over the buffer and writes the result back
// into the buffer; false when the operation gave nothing.
bool ApplyInPlace(PixelImage& image, std::int32_t code) {
    // On success the result is copied over the image's own buffer and then handed back to
    // FreeResult; on a null result the buffer is left as it was.
    void* result = image.ApplyOp(code);
    if (!result) return false;
    std::memcpy(image.Data(), result, image.DataSize());
    image.FreeResult(result);
    return true;
}

// The operation and the angle that turn an image of `type` in `orientation`
// into its place (0: none).
struct Turn {
    std::int32_t op = 0;
    SHORT rotation = 0;
};
Turn TurnFor(SHORT type, SHORT orientation) {
    // Only orientation 1 counts as upright; any other value takes the other branch of each case.
    const bool upright = orientation == 1;
    // For example, a right bitewing turns 270 when upright and 180 otherwise. Types 1 and 6, and
    // any type outside 1 to 8, get op 0 and are not turned.
    switch (type) {
        case kCenterMaxillary: return upright ? Turn{op::kOpRotate90, 90} : Turn{};
        case kRightMaxillary:
        case kRightMandibular: return {op::kOpRotate180, 180};
        case kLeftBitewing:
        case kCenterMandibular: return upright ? Turn{op::kOpRotate270, 270} : Turn{};
        case kRightBitewing: return upright ? Turn{op::kOpRotate270, 270} : Turn{op::kOpRotate180, 180};
        default: return {};
    }
}

// Bytes the image's Width, Height and Depth describe; 0 for no sensible shape.
std::size_t DescribedBytes(LONG width, LONG height, LONG depth) {
    // For example, 1000 × 1500 at depth 12 gives (12+7)/8 = 2 bytes per sample, so 3,000,000
    // bytes; a depth above 16 gives 0.
    if (width <= 0 || height <= 0 || depth <= 0 || depth > 16) return 0;
    return std::size_t(width) * std::size_t(height) * std::size_t((depth + 7) / 8);
}

std::string UiString(UINT id, const char* fallback) { return ovx::settings::LoadUiString(id, fallback); }

DATE Now() {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    // Milliseconds are dropped, so the DATE holds whole seconds.
    now.wMilliseconds = 0;
    DATE date = 0;
    SystemTimeToVariantTime(&now, &date);
    return date;
}

// The LUT's data: a one-dimensional array of 4096 unsigned 16-bit entries.
HRESULT PutSineLut(const LateBound& lut) {
    SAFEARRAYBOUND bound{kSineLutEntries, 0};
    SAFEARRAY* array = SafeArrayCreate(VT_UI2, 1, &bound);
    if (!array) return E_OUTOFMEMORY;
    void* data = nullptr;
    if (SUCCEEDED(SafeArrayAccessData(array, &data))) {
        // The table is filled only when access to the array succeeds.
        MakeSineLut16(kSineLutEntries, static_cast<std::uint16_t*>(data));
        SafeArrayUnaccessData(array);
    }
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_ARRAY | VT_UI2;
    value.parray = array;
    const HRESULT hr = lut.Put(lut_dispid::kLutData, value);
    // The variant owns the array, so clearing it destroys the SAFEARRAY after the put.
    VariantClear(&value);
    lut.PutShort(lut_dispid::kLutBase, 0);
    // Base 0 and 8 bits match the table's range of 0 to 254.
    lut.PutShort(lut_dispid::kLutBits, 8);
    lut.PutShort(lut_dispid::kNumEntries, kSineLutEntries);
    lut.PutBool(lut_dispid::kUseLUT, true);
    // Only the LutData put's result is returned; the results of the later puts are not checked.
    return hr;
}

void PutPixelModule(IOVXImage2* image, SHORT bitsAllocated, SHORT bitsStored, SHORT highBit) {
    image->put_BitsAlloc(bitsAllocated);
    image->put_BitsStored(bitsStored);
    image->put_HighBit(highBit);
    // PixelRep 0 marks the samples as unsigned.
    image->put_PixelRep(0);
    image->put_PlanarConfig(0);
    image->put_SamplesPerPixel(1);
    image->put_Photometric(PHOTO_REP_MONOCHROME1);
}

template <class I>
HRESULT Require(IDispatch* object, ovx::com::ComPtr<I>& out) {
    // Callers use this as a type check before any late-bound access; a null object gives
    // E_POINTER.
    if (!object) return E_POINTER;
    return object->QueryInterface(I::iid, out.PutVoid());
}

}  // namespace

bool MarkImageCorner(IDispatch* image, int count, int length, int xOffset, int yOffset) {
    if (!image) return false;
    const LateBound object(image);
    const LONG width = object.NumberOr(image_dispid::kWidth);
    const LONG height = object.NumberOr(image_dispid::kHeight);
    const LONG depth = object.NumberOr(image_dispid::kDepth);
    // For example, depth 12 gives 2 bytes per sample, and depth 8 gives 1.
    const int bytes = int((depth + 7) / 8);
    // The square must lie wholly inside the image.
    if (bytes < 1 || bytes > 2 || width < xOffset + count - 1 || height < yOffset + length) return false;
    const std::size_t needed = DescribedBytes(width, height, depth);
    // The buffer the server reports must cover the described shape before any pixel is written.
    if (needed == 0 || std::size_t(object.NumberOr(image_dispid::kImageSize)) < needed) return false;
    PixelLock pixels(object);
    if (!pixels.Address()) return false;
    for (int i = 0; i < count; ++i) {
        for (int j = 0; j < length; ++j) {
            // With the defaults and width 1000, columns run from 990 down to 976, over rows 10 to
            // 24.
            const std::size_t at = std::size_t(yOffset + j) * std::size_t(width) + std::size_t(width - xOffset - i);
            // A bitwise NOT, so marking the same square twice restores it.
            if (bytes == 1) pixels.As<std::uint8_t>()[at] = std::uint8_t(~pixels.As<std::uint8_t>()[at]);
            else pixels.As<std::uint16_t>()[at] = std::uint16_t(~pixels.As<std::uint16_t>()[at]);
        }
    }
    return true;
}

bool OrientAcquiredImage(IDispatch* image, IDispatch* item, bool calibrated) {
    ovx::com::ComPtr<IOVXImage> typedImage;
    ovx::com::ComPtr<IOVXViewSetItem> typedItem;
    if (FAILED(Require(image, typedImage)) || FAILED(Require(item, typedItem))) return false;
    const LateBound object(image);
    const LateBound slot(item);
    // The mark is made on the unturned pixels, so it moves with the turn and the mirror below.
    if (calibrated) MarkImageCorner(image);

    const LONG width = object.NumberOr(image_dispid::kWidth);
    const LONG height = object.NumberOr(image_dispid::kHeight);
    const LONG depth = object.NumberOr(image_dispid::kDepth);
    const std::size_t bytes = DescribedBytes(width, height, depth);
    if (bytes == 0 || std::size_t(object.NumberOr(image_dispid::kImageSize)) < bytes) return false;
    PixelLock pixels(object);
    if (!pixels.Address()) return false;
    const op::PixelType type = op::PixelTypeFromBits(depth);

    // The view type drives both the turn and the laterality written at the end.
    const SHORT viewType = SHORT(slot.NumberOr(dispid::kItemType));
    const Turn turn = TurnFor(viewType, SHORT(slot.NumberOr(dispid::kItemOrientation)));
    const bool quarter = turn.op == op::kOpRotate90 || turn.op == op::kOpRotate270;
    bool swapped = false;
    {
        PixelImage laid(int(width), int(height), pixels.Address(), type, false);
        // Rotation, and any width and height swap, are written only when there was a turn and it
        // produced a result.
        if (turn.op && ApplyInPlace(laid, turn.op)) {
            object.PutShort(image_dispid::kRotation, turn.rotation);
            if (quarter) {
                swapped = true;
                // A quarter turn swaps the shape, for example 1000 × 1500 into 1500 × 1000.
                object.PutLong(image_dispid::kWidth, height);
                object.PutLong(image_dispid::kHeight, width);
            }
        }
    }
    PixelImage placed(int(swapped ? height : width), int(swapped ? width : height), pixels.Address(), type, false);
    ApplyInPlace(placed, op::kOpMirrorHorizontal);
    // HorizontalFlip is always written true here.
    object.PutBool(image_dispid::kHorizontalFlip, true);
    const char* laterality = AnatomyOf(viewType).laterality;
    // An empty laterality, which comes from a type outside 1 to 8, is written as "U".
    object.PutText(image_dispid::kLaterality, *laterality ? laterality : "U");
    return true;
}

HRESULT SetAnatomyAttributes(IDispatch* image, IDispatch* item) {
    ovx::com::ComPtr<IOVXImage> typedImage;
    ovx::com::ComPtr<IOVXViewSetItem> typedItem;
    HRESULT hr = Require(image, typedImage);
    if (SUCCEEDED(hr)) hr = Require(item, typedItem);
    // The first failing QueryInterface result is returned.
    if (FAILED(hr)) return hr;
    const LateBound object(image);
    const ViewAnatomy& anatomy = AnatomyOf(SHORT(LateBound(item).NumberOr(dispid::kItemType)));
    object.PutText(image_dispid::kAnatomicRegion, anatomy.region);
    object.PutText(image_dispid::kAnatomicStructure, anatomy.structure);
    object.PutText(image_dispid::kLaterality, anatomy.laterality);
    return S_OK;
}

HRESULT SetDisplayAttributes(IDispatch* image, int takeFlags, bool twelveBit, bool nonLinear, DeviceLibrary& library,
                             const char* systemPath) {
    ovx::com::ComPtr<IOVXImage2> pixelModule;
    const HRESULT hr = Require(image, pixelModule);
    if (FAILED(hr)) return hr;
    const LateBound object(image);
    // The 8-bit layout is written first: 8 bits allocated, 8 stored and high bit 7, with window
    // centre 127 and width 256. A 12-bit take overrides all of it below.
    PutPixelModule(pixelModule.Get(), 8, 8, 7);
    const LateBound lut = object.GetObject(image_dispid::kGetImageLUT);
    lut.PutLong(lut_dispid::kWindowCenter, 127);
    lut.PutLong(lut_dispid::kWindowWidth, 256);
    lut.PutBool(lut_dispid::kUseLUT, false);

    if (twelveBit) {
        lut.PutLong(lut_dispid::kWindowCenter, 2048);
        lut.PutLong(lut_dispid::kWindowWidth, 4096);
        lut.PutBool(lut_dispid::kUseLUT, false);
        // PutSineLut ends by turning UseLUT on, overriding the false just written.
        if (nonLinear) PutSineLut(lut);
        // The library delivers 12-bit samples on the 16-bit scale; the image
        // keeps them right-aligned.
        SHORT highBit = 15;
        // ImageSize is in bytes; the loop below halves it into a count of 16-bit samples.
        const LONG size = object.NumberOr(image_dispid::kImageSize);
        {
            PixelLock pixels(object);
            const LONG depth = object.NumberOr(image_dispid::kDepth);
            if (depth >= 9 && depth <= 16) {
                if (auto* samples = pixels.As<std::uint16_t>())
                    for (LONG i = 0; i < size / 2; ++i) samples[i] = std::uint16_t(samples[i] >> 4);
                object.PutLong(image_dispid::kDepth, 12);
                highBit = 11;
            }
        }
        // Runs after the lock's scope has ended, so the pixels are released before the pixel
        // module is rewritten.
        PutPixelModule(pixelModule.Get(), 16, 12, highBit);
    }

    object.PutLong(image_dispid::kImageSource, 0);
    object.PutText(image_dispid::kImageType, kImageType);
    object.PutDate(image_dispid::kAcqDate, Now());
    object.PutDate(image_dispid::kImageDate, Now());
    // The sensor step's result becomes this function's result.
    return SetSensorAttributes(image, takeFlags, library, systemPath);
}

std::string SensorModeText(int takeFlags) {
    const std::string calibration = takeFlags & take_flag::kCalibrated
                                        ? UiString(IDS_MODE_CALIBRATED, "Calibrated")
                                        : UiString(IDS_MODE_UNCALIBRATED, "Uncalibrated");
    const std::string bits = takeFlags & take_flag::kEightBits ? UiString(IDS_MODE_8_BITS, "8 Bits")
                                                               : UiString(IDS_MODE_12_BITS, "12 Bits");
    const std::string mapping = takeFlags & take_flag::kNonLinear ? UiString(IDS_MODE_NONLINEAR, "Nonlinear")
                                                                  : UiString(IDS_MODE_LINEAR, "Linear");
    // For example, flags 9 (1 | 8) give "Calibrated 12 Bits Nonlinear" with the fallback texts.
    return calibration + " " + bits + " " + mapping;
}

std::string SensorCalibrationPath(DeviceLibrary& library, int serial, const char* systemPath) {
    char path[MAX_PATH] = {};
    // The library's path is used only when it answers true and gives a non-empty path; MAX_PATH -
    // 1 leaves room for the terminator.
    if (library.GetCalibrationFile(serial, path, MAX_PATH - 1) && path[0]) return path;
    char named[MAX_PATH + 32];
    // For example, serial 1234 and "C:\S" give "C:\S\ST1234.COR"; a null systemPath gives
    // "\ST1234.COR".
    std::snprintf(named, sizeof named, "%s\\ST%d.COR", systemPath ? systemPath : "", serial);
    return named;
}

HRESULT SetSensorAttributes(IDispatch* image, int takeFlags, DeviceLibrary& library, const char* systemPath) {
    ovx::com::ComPtr<IOVXImage> typedImage;
    const HRESULT hr = Require(image, typedImage);
    if (FAILED(hr)) return hr;
    const LateBound object(image);
    const int serial = library.GetSerialNum();
    // An invalid serial writes placeholder texts, zero pixel sizes and a zero CalibDate, and still
    // succeeds.
    if (!IsValidSerialNumber(serial)) {
        const std::string unknown = UiString(IDS_UNKNOWN, "Unknown");
        object.PutText(image_dispid::kSensorNumber, unknown);
        object.PutText(image_dispid::kSensorType, unknown);
        object.PutText(image_dispid::kSensorMode, unknown);
        object.PutShort(image_dispid::kMicronsPerPixel, 0);
        object.PutShort(image_dispid::kMicronsPerPixelCal, 0);
        object.PutDate(image_dispid::kCalibDate, 0);
        return S_OK;
    }
    char number[16];
    std::snprintf(number, sizeof number, "%ld", long(serial));
    object.PutText(image_dispid::kSensorNumber, number);
    // A technology outside 1 to 9 gives "UNKNOWN" with 0 microns.
    const SensorDescription& sensor = DescribeTechnology(library.GetSensorTechnology());
    object.PutText(image_dispid::kSensorType, sensor.sensorType);
    object.PutShort(image_dispid::kMicronsPerPixel, sensor.microns);
    object.PutShort(image_dispid::kMicronsPerPixelCal, sensor.microns);
    object.PutText(image_dispid::kSensorMode, SensorModeText(takeFlags));
    if (takeFlags & take_flag::kCalibrated) {
        SYSTEMTIME written{};
        DATE date = 0;
        // CalibDate is left untouched when the file's time cannot be read or converted.
        if (FileWriteTime(SensorCalibrationPath(library, serial, systemPath), written) &&
            SystemTimeToVariantTime(&written, &date))
            object.PutDate(image_dispid::kCalibDate, date);
    }
    return S_OK;
}

void MakeSineLut16(int count, std::uint16_t* table) {
    if (!table || count <= 0) return;
    // With count 1 the step is 0, so the single entry is 0.
    const double step = count > 1 ? kQuarterTurn / double(count - 1) : 0.0;
    double angle = 0.0;
    for (int i = 0; i < count; ++i) {
        // Truncated toward zero; for count 4096, entry 2048 lies near angle 0.786 and gives about
        // 180.
        table[i] = std::uint16_t(int(std::sin(angle) * 255.0));
        angle += step;
    }
}

}  // namespace ovxxray
