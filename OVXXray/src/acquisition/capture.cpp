// AcquireCtrl::CaptureImage: one exposure through the acquisition library
// into a fresh image object's pixel buffer, finished by the control's own
// filters, orientation and attributes.

#include "acquisition/image_members.h"
#include "acquisition/new_image.h"
#include "control/acquire_ctrl.h"

#include <ovx/imaging/enhance_context.h>
#include <ovx/imaging/pixel_image.h>
#include <ovxdata/interfaces.h>
#include <settings/settings_keys.h>

#include <cstdio>
#include <cstring>

namespace ovxxray {
namespace {

namespace op = ovx::imaging;
namespace keys = SettingsKeys::ClearTake;

constexpr int kEmulatorTechnology = 9;
constexpr int kVelstraTechnologies[] = {5, 6};

int ReadClearTakeInt(const SettingsAccessor& store, const char* key, int fallback) {
    int value = fallback;
    store.ReadInt(keys::kCategory, key, value);
    return value;
}

// The filter's parameters as the settings give them now.
op::ClearTakeParams ClearTakeParamsFor(const SettingsAccessor& store, int level) {
    op::ClearTakeParams params;
    std::int32_t* v = params.values;
    v[0] = ReadClearTakeInt(store, keys::image1_cursor1, 1);
    v[1] = ReadClearTakeInt(store, keys::image1_cursor2, 21);
    v[2] = level;
    v[3] = ReadClearTakeInt(store, keys::image2_cursor1, 1);
    v[4] = ReadClearTakeInt(store, keys::image2_cursor2, 81);
    v[5] = ReadClearTakeInt(store, keys::image2_weight, 0);
    v[6] = 100 - v[5] - level;
    v[7] = ReadClearTakeInt(store, keys::additional_scan_pairs, 0);
    bool spots = true;
    store.ReadBool(keys::kCategory, keys::apply_spot_remover, spots);
    // A boolean in the record's low byte; the rest of the word is kept.
    v[8] = (v[8] & ~0xFF) | (spots ? 1 : 0);
    return params;
}

// Runs `code` on the take laid over its buffer (with the filter's
// parameters) and writes the result back.
void FilterInPlace(void* buffer, int width, int height, bool sixteenBits, std::int32_t code,
                   const op::ClearTakeParams& params) {
    op::PixelImage laid(width, height, buffer, sixteenBits ? op::Gray16 : op::Gray8, false);
    laid.SetEnhanceParams(params.values);
    void* result = laid.ApplyOp(code);
    if (!result) return;
    std::memcpy(buffer, result, laid.DataSize());
    laid.FreeResult(result);
}

}  // namespace

HRESULT AcquireCtrl::CaptureImage(IDispatch* image, IDispatch* item) {
    if (!image) return E_POINTER;
    ovx::com::ComPtr<IOVXImage> typed;
    HRESULT hr = image->QueryInterface(IOVXImage::iid, typed.PutVoid());
    if (FAILED(hr)) return hr;
    const LateBound object(image);
    object.Call(image_dispid::kClear);
    if (!library_.IsBound()) return OVX_ERR_NO_SENSOR;

    const int serial = library_.GetSerialNum();
    char number[16];
    std::snprintf(number, sizeof number, "%ld", long(serial));
    object.PutText(image_dispid::kSensorNumber, number);
    std::int16_t width = 0, height = 0;
    if (const int sized = library_.GetImageSize(serial, &width, &height); sized != 0) return sized;

    if (!IsCalibrationAvailable()) return kNoCalibrationFile;
    // Again, without the exemption of an invalid serial number.
    char path[MAX_PATH] = {};
    const int technology = library_.GetSensorTechnology();
    if (!CalibrationOverridden() && !library_.GetCalibrationFile(serial, path, MAX_PATH - 1) &&
        technology != kEmulatorTechnology)
        return kNoCalibrationFile;

    const bool velstra = technology == kVelstraTechnologies[0] || technology == kVelstraTechnologies[1];
    library_.SetWoption(WOPT_INTEGRATE_TIME, velstra ? settings_.VelstraIntegrateTime : settings_.IntegrateTime);
    library_.SetWoption(WOPT_RESET_DURATION, settings_.ResetDuration);

    // A size of 0 would ask the library for the sensor's full frame, more
    // than this buffer holds.
    if (width <= 0 || height <= 0) return OVX_ERR_SIZE;
    // What the library will deliver, asked once: only 1 means 16-bit samples.
    const bool sixteenBits = library_.GetWoption(WOPT_ACQUIRE_12BITS) == 1;
    object.PutLong(image_dispid::kWidth, width);
    object.PutLong(image_dispid::kHeight, height);
    object.PutLong(image_dispid::kDepth, sixteenBits ? 16 : 8);
    const LONG bytes = LONG((sixteenBits ? 2 : 1) * width * height);
    object.CallWith(image_dispid::kAllocPixelData, LongArgument(bytes));
    PixelLock pixels(object);
    if (!pixels.Address()) return OVX_ERR_NO_SENSOR;
    // The library writes the whole frame: a buffer that the image could not
    // make as large is never handed to it.
    if (object.NumberOr(image_dispid::kImageSize) < bytes) return OVX_ERR_BUFFER;

    int result = library_.TakeXray(width, height, pixels.Address());
    if (result >= 0) {
        const int flags = result;
        if (settings_.ClearTakeLevel != 0)
            FilterInPlace(pixels.Address(), width, height, sixteenBits, op::kOpTwoScaleEnhanceByLevel,
                          ClearTakeParamsFor(settings_.accessor, settings_.ClearTakeLevel));
        if (settings_.SpotRemover)
            FilterInPlace(pixels.Address(), width, height, sixteenBits, op::kOpRemoveSpots,
                          ClearTakeParamsFor(settings_.accessor, settings_.ClearTakeLevel));
        if (item) {
            OrientAcquiredImage(image, item, flags & take_flag::kCalibrated);
            SetAnatomyAttributes(image, item);
        }
        VARIANT_BOOL nonLinear = 0;
        get_NonLinear(&nonLinear);
        result = SetDisplayAttributes(image, flags, sixteenBits, nonLinear != 0, library_, settings_.SystemPath);
    }
    return result;
}

}  // namespace ovxxray
