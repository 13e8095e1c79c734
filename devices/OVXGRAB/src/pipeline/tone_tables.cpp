// The 12-to-8-bit tables of a take: the sine ramp, the three window shapes
// and the histogram window they may be fitted to.
#include "pipeline/pipeline.h"

#include "api/library_state.h"
#include "pipeline/take_table.h"

#include <settings/settings_accessor.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace ovxgrab {

namespace {

// The tables' own quarter turn, a little short of pi/2: stored images were
// mapped with it, so the top of the sine ramp is 254, not 255.
constexpr double kTableHalfPi = 1.5707863267948967;
// Scales asin() to about [−1, 1] (near 2/pi).
constexpr double kArcsineScale = 0.6366238252407284;

std::uint8_t ClampToByte(double value) {
    // Truncation toward zero first, then the clamp.
    const double t = std::trunc(value);
    if (!(t > 0.0)) return 0;  // also NaN
    if (t >= 255.0) return 255;
    return static_cast<std::uint8_t>(t);
}

}  // namespace

int MakeSineLut8(int len, std::uint8_t* out) {
    if (out == nullptr || len < 1) return 0;
    if (len == 1) {
        out[0] = 0;
        return 0;
    }
    const double step = kTableHalfPi / (len - 1);
    double angle = 0.0;
    for (int i = 0; i < len; ++i) {
        out[i] = ClampToByte(std::sin(angle) * 255.0);
        angle += step;
    }
    return 0;
}

int MakeSineWindowLut(int len, std::uint8_t* out, int width, int centre) {
    if (out == nullptr) return 0;
    const int lo = centre - width / 2;
    const int hi = lo + width;
    for (int i = 0; i < len; ++i) {
        if (i < lo) {
            out[i] = 0;
        } else if (i > hi) {
            out[i] = 255;
        } else if (width == 0) {
            // A window without width is a step at lo (the curve's limit).
            out[i] = 0;
        } else {
            out[i] = ClampToByte(std::sin(static_cast<double>(i - lo) * kTableHalfPi / width) * 255.0);
        }
    }
    return 0;
}

int MakeLinearWindowLut(int len, std::uint8_t* out, int width, int centre) {
    if (out == nullptr) return 0;
    const double d = static_cast<double>(width) - 1.0;
    const double h = d / 2.0;
    const double cm = static_cast<double>(centre) - 0.5;
    const double lo = std::trunc(cm - h);
    const double top = std::trunc(cm + h);
    for (int i = 0; i < len; ++i) {
        if (i <= lo)
            out[i] = 0;
        else if (i > top)
            out[i] = 255;
        else
            out[i] = ClampToByte(((i - cm) / d + 0.5) * 255.0);
    }
    return 0;
}

int MakeArcsineWindowLut(int len, std::uint8_t* out, int width, int centre) {
    if (out == nullptr) return 0;
    int lo = centre - width / 2;
    if (lo < 0) lo = 0;
    for (int i = 0; i < len; ++i) {
        double x;
        if (width == 0) {
            // The curve's limit for a window without width: 0 below lo, the
            // middle at lo, 255 above.
            x = i < lo ? -1.0 : (i > lo ? 1.0 : 0.0);
        } else {
            x = static_cast<double>(i - lo) / width;
            if (x < -1.0) x = -1.0;
            if (x > 1.0) x = 1.0;
        }
        const double a = std::asin(x) * kArcsineScale;
        out[i] = ClampToByte(255.0 * (1.0 - (1.0 - a) * 0.5));
    }
    return 0;
}

void WindowFromHistogram(const std::uint32_t* histogram, int count, int len, int* width, int* centre,
                         int lowPercent, int highPercent) {
    const double lowCount = std::trunc(lowPercent * 0.01 * count);
    const double highCount = std::trunc(highPercent * 0.01 * count);
    // The walk starts at level 1: the dark level 0 (dead and masked pixels)
    // takes no part in the window.
    int lo = 0;
    int hi = len - 1;
    std::uint64_t sum = 0;
    for (int i = 1; i < len; ++i) {
        sum += histogram[i];
        if (static_cast<double>(sum) <= lowCount) lo = i;
        if (static_cast<double>(sum) >= highCount) {
            hi = i;
            break;
        }
    }
    if (width != nullptr) *width = hi - lo;
    if (centre != nullptr) *centre = lo + ((hi - lo) >> 1);
}

int FindHistogramWindow(const std::uint16_t* pixels, int count, int len, int* width, int* centre,
                        int lowPercent, int highPercent) {
    if (pixels == nullptr || len < 1) return 0;
    std::vector<std::uint32_t> histogram(static_cast<std::size_t>(len), 0);
    const unsigned mask = static_cast<unsigned>(len - 1);
    for (int i = 0; i < count; ++i) ++histogram[(pixels[i] >> 4) & mask];
    WindowFromHistogram(histogram.data(), count, len, width, centre, lowPercent, highPercent);
    return 0;
}

int MakeWindowLut(const std::uint16_t* pixels, int count, int len, std::uint8_t* out, int shape,
                  int width, int centre) {
    if (pixels == nullptr) return -1;
    if (width < 0 || centre < 0) {
        width = len;
        centre = len / 2;
    }
    if (shape == 1)
        MakeSineWindowLut(len, out, width, centre);
    else if (shape == 2)
        MakeArcsineWindowLut(len, out, width, centre);
    else
        MakeLinearWindowLut(len, out, width, centre);
    return 0;
}

namespace {

// BuildLut from the pixels or, when already counted, from the histogram of
// their (p >> 4) levels (len bins).
int BuildTable(const std::uint16_t* pixels, const std::uint32_t* histogram, int n, int len, std::uint8_t* table) {
    const int mapping = WordOption(WOPT_MAPPING);
    if (mapping < 0) {
        if (WordOption(WOPT_NON_LINEAR) != 0) {
            MakeSineLut8(len, table);
            return 1;
        }
        for (int i = 0; i < len; ++i) table[i] = static_cast<std::uint8_t>(i >> 4);
        return 0;
    }
    if (pixels == nullptr && histogram == nullptr) {
        MakeSineLut8(len, table);
        return 1;
    }
    int width = len;
    int centre = len >> 1;
    if (WordOption(WOPT_MAP_AUTO_THRESH) != 0) {
        int low = 1;
        int high = 95;
        SettingsAccessor settings;
        settings.ReadInt("OVX", "MapLowThresh", low);
        settings.ReadInt("OVX", "MapHighThresh", high);
        if (histogram != nullptr)
            WindowFromHistogram(histogram, n, len, &width, &centre, low, high);
        else
            FindHistogramWindow(pixels, n, len, &width, &centre, low, high);
    }
    if (width < 0 || centre < 0) {
        width = len;
        centre = len / 2;
    }
    if (mapping == 1)
        MakeSineWindowLut(len, table, width, centre);
    else if (mapping == 2)
        MakeArcsineWindowLut(len, table, width, centre);
    else
        MakeLinearWindowLut(len, table, width, centre);
    return mapping;
}

}  // namespace

int BuildLut(const std::uint16_t* pixels, int n, int len, std::uint8_t* table) {
    return BuildTable(pixels, nullptr, n, len, table);
}

bool TakeTableNeedsHistogram() {
    return WordOption(WOPT_MAPPING) >= 0 && WordOption(WOPT_MAP_AUTO_THRESH) != 0;
}

int BuildTakeTable(const std::uint32_t* histogram, int n, std::uint8_t* table) {
    // Without a histogram the table does not depend on the pixels; any
    // non-null pixel pointer then stands for "pixels at hand".
    static const std::uint16_t anyPixel = 0;
    return BuildTable(histogram == nullptr ? &anyPixel : nullptr, histogram, n, kTakeTableLength, table);
}

}  // namespace ovxgrab
