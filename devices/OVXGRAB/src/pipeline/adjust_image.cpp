// The correction pipeline of a take: dark frame, gain table, 12-to-8-bit
// table, equalisation and defect replacement, in that order, in place on the
// take's working copy.
#include "api/library_state.h"
#include "pipeline/calibration.h"
#include "pipeline/frame_kernels.h"
#include "pipeline/pipeline.h"
#include "pipeline/pipeline_host.h"
#include "pipeline/take_table.h"

#include <ovx/imaging/pixel_kernels.h>
#include <ovx/imaging/tone_kernels.h>
#include <ovxgrab/ovxgrab.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace ovxgrab {

namespace {

// Sensor technologies whose sensors take no dark frame.
bool TakesNoDarkFrame(int technology) { return technology == 2 || technology == 5 || technology == 6; }

bool IsValidSerial(int serial) { return serial != 0 && serial != 0x7FFF && serial != 0xFFFF; }

// The cached calibration when it belongs to serial.
const CalibrationRecord* CalibrationOf(int serial) {
    const CalibrationRecord* record = CachedCalibration();
    return record != nullptr && record->serial == serial && IsValidSerial(serial) ? record : nullptr;
}

// The cached calibration of serial when its gain table applies to the take.
const CalibrationRecord* GainCalibration(int width, int height, int serial) {
    TraceAtLeast(2, "before read corr");
    if (!read_corr(serial)) return nullptr;
    const CalibrationRecord* record = CachedCalibration();
    if (record == nullptr || !record->HasGainTable()) return nullptr;
    if (!record->wideGain && !record->sineTable) return nullptr;
    if (record->width != width || record->height != height) return nullptr;
    return record;
}

// threshold = (n / 10000) × the option in parts per 10000, or 95 % of n.
std::int32_t EqualizeThreshold(std::size_t n) {
    const std::uint16_t perTenThousand = static_cast<std::uint16_t>(WordOption(WOPT_EQ_THRESH));
    const std::uint64_t threshold = perTenThousand == 0
                                        ? static_cast<std::uint64_t>(n - n / 20)
                                        : static_cast<std::uint64_t>(n / 10000) * perTenThousand;
    return static_cast<std::int32_t>(std::min<std::uint64_t>(threshold, INT32_MAX));
}

}  // namespace

namespace {

// Exposes a dark frame into a zero-filled frame buffer; null when the sensor
// takes none or the buffer or the exposure fails.
std::unique_ptr<FrameBuffer> ExposeDarkFrame(int width, int height) {
    if (width < 1 || height < 1) return nullptr;
    PipelineHost& host = Host();
    if (TakesNoDarkFrame(host.SensorTechnology())) return nullptr;
    // A legacy board fills kLegacyLineBytes per line; the frame is read from
    // the start of the buffer, so it must hold 2 × width bytes a line too.
    const std::uint64_t frameBytes = 2ull * static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
    const std::uint64_t bytes = std::max<std::uint64_t>(frameBytes, static_cast<std::uint64_t>(height) * kLegacyLineBytes);
    if (bytes > UINT32_MAX) return nullptr;
    std::unique_ptr<FrameBuffer> frame(new (std::nothrow) FrameBuffer(static_cast<std::uint32_t>(bytes)));
    if (!frame || frame->data() == nullptr) return nullptr;
    if (!host.AcquireDarkFrame(frame->data(), frame->size(), width, height)) {
        TraceAtLeast(1, "Error reading device");
        return nullptr;
    }
    return frame;
}

}  // namespace

std::uint16_t* scan_dark(int width, int height) {
    const std::unique_ptr<FrameBuffer> frame = ExposeDarkFrame(width, height);
    if (!frame) return nullptr;
    const std::size_t bytes = 2 * static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    auto* dark = static_cast<std::uint16_t*>(std::malloc(bytes));
    if (dark == nullptr) return nullptr;
    std::memcpy(dark, frame->data(), bytes);
    return dark;
}

void* adjust_image(void* block, int width, int height, int serial, int* flagsOut) {
    if (flagsOut != nullptr) *flagsOut = 0;
    if (block == nullptr || width < 1 || height < 1) return block;
    const std::size_t n = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    if (n > static_cast<std::size_t>(INT32_MAX)) return block;
    // Freed here if anything below throws.
    PixelBlock owned(block);
    auto* pixels = static_cast<std::uint16_t*>(block);
    int flags = 0;
    TraceAtLeast(2, "adjust_image entered");

    std::unique_ptr<FrameBuffer> dark;
    if (WordOption(WOPT_DARK_SUB) != 0) {
        PipelineHost& host = Host();
        if (!TakesNoDarkFrame(host.SensorTechnology()) && host.BoardType() != kBoardUsbRemote) {
            dark = ExposeDarkFrame(width, height);
            TraceAtLeast(2, "after scan dark");
            if (dark) flags |= ADJUST_DARK;
        }
    }
    const CalibrationRecord* gain = nullptr;
    if (WordOption(WOPT_CALIBRATE) != 0) {
        gain = GainCalibration(width, height, serial);
        if (gain != nullptr) {
            TraceAtLeast(2, "before correct");
            flags |= ADJUST_GAIN;
        }
    }

    // Dark frame, gain and what follows them run as one pass over the frame
    // where the order of the steps allows: the dark frame is subtracted
    // straight from the driver's buffer, and the 8-bit table, when it does
    // not depend on the corrected pixels, is applied in the same pass.
    FramePass pass;
    if (dark) pass.dark = reinterpret_cast<const std::uint16_t*>(dark->data());
    if (gain != nullptr) {
        pass.gain16 = gain->wideGain ? gain->gain16.data() : nullptr;
        pass.gain8 = gain->wideGain ? nullptr : gain->gain8.data();
    }
    const bool to8Bits = !SixteenBitOutput();
    const bool replace = WordOption(WOPT_REPLACE_BAD) != 0;
    if (to8Bits) {
        std::uint8_t table[kTakeTableLength];
        int shape = 0;
        if (TakeTableNeedsHistogram()) {
            std::uint32_t histogram[kTakeTableLength] = {};
            pass.histogram = histogram;
            RunFramePass(pixels, n, pass);
            if (gain != nullptr) TraceAtLeast(2, "after correct");
            shape = BuildTakeTable(histogram, static_cast<int>(n), table);
            ConvertTo8Bits(static_cast<std::uint8_t*>(block), pixels, n, table);
        } else {
            shape = BuildTakeTable(nullptr, static_cast<int>(n), table);
            pass.table = table;
            RunFramePass(pixels, n, pass);
            if (gain != nullptr) TraceAtLeast(2, "after correct");
        }
        if (shape > 0) flags |= ADJUST_NON_LINEAR;
        flags |= ADJUST_8BIT;
        // Shrinking keeps the bytes; when it cannot move the block, the
        // larger one serves as well.
        if (void* shrunk = std::realloc(block, n)) {
            (void)owned.release();
            owned.reset(shrunk);
            block = shrunk;
        }
        pixels = nullptr;
        TraceAtLeast(2, "after converting from 12 to 8 bits");
    } else {
        // The 16-bit defect step works on 12-bit values (shifted back at its
        // end); the shift joins the pass.
        pass.shiftRight4 = replace;
        if (pass.dark != nullptr || gain != nullptr || pass.shiftRight4) RunFramePass(pixels, n, pass);
        if (gain != nullptr) TraceAtLeast(2, "after correct");
    }
    dark.reset();

    if ((flags & ADJUST_8BIT) != 0 && WordOption(WOPT_EQUALIZE) != 0) {
        auto* bytes = static_cast<std::uint8_t*>(block);
        ovx::imaging::EqualizeKernel8(bytes, bytes, static_cast<std::int32_t>(n), EqualizeThreshold(n));
        TraceAtLeast(2, "after 8-bit equalize");
    }

    if (replace) {
        TraceAtLeast(2, "before replacing bad cols, rows & pixels");
        const bool calibrated = CalibrationOf(serial) != nullptr;
        if ((flags & ADJUST_8BIT) != 0) {
            if (calibrated) ReplaceDefects(static_cast<std::uint8_t*>(block), width, height);
        } else {
            // The pass left 12-bit values (p >> 4); the way back leaves every
            // sample a multiple of 16, whether or not anything was replaced.
            // Both shifts run in place, so no working copy is needed.
            if (calibrated) ReplaceDefects(pixels, width, height);
            ovx::imaging::ShiftLeft4Kernel16(pixels, pixels, width, height, 0);
        }
        TraceAtLeast(2, "after replacing bad cols, rows & pixels");
    }

    TraceAtLeast(2, "adjust_image end");
    if (flagsOut != nullptr) *flagsOut = flags;
    return owned.release();
}

}  // namespace ovxgrab
