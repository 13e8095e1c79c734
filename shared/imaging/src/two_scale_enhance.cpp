// The two-scale image-acceptance filter of the gray buffers: two background
// estimates at two bands, their detail images stretched, mixed with the
// stretched image by percentage weights, optionally spot-removed.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "ovx/imaging/kernel_settings.h"
#include "ovx/imaging/pixel_block.h"
#include "ovx/imaging/pixel_kernels.h"
#include "ovx/imaging/tone_buffer.h"
#include "ovx/imaging/tone_kernels.h"
#include "ovx/imaging/two_scale_kernels.h"
#include "ovx/imaging/two_scale_steps.h"

namespace ovx::imaging {

namespace {

// Releases the enhancement's blocks however the operation ends.
struct PlaneRelease {
    EnhanceContext* context;
    ~PlaneRelease() {
        context->FreeSums();
        context->FreePlanes();
    }
};

// The weights of the mix at one level of the stretched image.
struct MixWeights {
    int32_t detail1;
    int32_t detail2;
    int32_t image;
};

}  // namespace

template <typename T>
void ToneBuffer<T>::Stretch(T* destination, const T* source, int32_t count) const {
    int code;
    if constexpr (sizeof(T) == 1) {
        code = EqualizeKernel8(destination, source, count, count);
    } else if (this->BitsStored() <= 12) {
        code = EqualizeKernel12(destination, source, count, count);
    } else {
        // The enhancement stretches onto the image's own range; only the
        // stand-alone stretch (op 14) reaches 65535 whatever the bits stored.
        const int32_t top = static_cast<int32_t>((int64_t{1} << this->BitsStored()) - 1);
        code = EqualizeKernelWide(destination, source, count, count, top);
    }
    if (code != 0) std::copy(source, source + count, destination);
}

template <typename T>
T* ToneBuffer<T>::RunTwoScale(bool byLevel) {
    EnhanceContext* context = enhancement_.get();
    if (context == nullptr) return nullptr;
    const int bits = this->BitsStored();
    // The bands scale with 2^(bits − 8): fewer than 8 bits cannot be scaled.
    if (sizeof(T) == 2 && (bits < 8 || bits > 16)) return nullptr;
    if (!this->PrepareWork()) return nullptr;
    const int w = this->workWidth_;
    const int h = this->workHeight_;
    const int32_t count = this->WorkCount();
    const std::size_t units = static_cast<std::size_t>(count);
    // The planes are sized for the image the buffer was made for.
    if (count > context->PixelCount()) return nullptr;
    PlaneRelease release{context};

    const int32_t* p = context->Params().values;
    int32_t scale = 1;
    int32_t max = 255;
    if constexpr (sizeof(T) == 2) {
        scale = int32_t{1} << (bits - 8);
        max = 256 * scale - 1;
    }
    const auto band1 = static_cast<uint16_t>(p[1] * scale);
    const auto band2 = static_cast<uint16_t>(p[4] * scale);
    const int32_t w1 = static_cast<int16_t>(p[2]);
    const int32_t w2 = static_cast<int16_t>(p[5]);
    const int32_t w0 = static_cast<int16_t>(p[6]);
    const bool spots = (p[8] & 0xFF) != 0;
    const int32_t pairs = ScanPairs(p[7]);

    // Samples with bits above the bits stored are masked, so that they
    // neither index a histogram nor pull the scans out of range.
    const T* work = this->work_;
    std::vector<T> masked;
    T largest;
    if constexpr (sizeof(T) == 2) {
        largest = LargestSample16(work, units);
        if (largest > max) {
            masked.resize(units);
            for (std::size_t i = 0; i < units; ++i) masked[i] = static_cast<T>(work[i] & max);
            work = masked.data();
            largest = LargestSample16(work, units);
        }
    } else {
        largest = LargestSample8(work, units);
    }

    uint32_t* sums = context->Sums();
    T* planeA = static_cast<T*>(context->PlaneA());
    if (sums == nullptr || planeA == nullptr) return nullptr;
    // Every plane is written whole before it is read: none needs clearing.
    T* planeB = nullptr;
    T* planeC = nullptr;
    // The stretch at 100 % of a plane whose largest sample is known.
    auto stretch = [&](T* destination, const T* source, T top) {
        bool done;
        if constexpr (sizeof(T) == 1) {
            done = StretchKernel8(destination, source, units, top);
        } else if (bits <= 12) {
            done = StretchKernel12(destination, source, units, top, Settings16().max16);
        } else {
            Stretch(destination, source, count);
            return;
        }
        if (!done && destination != source) std::copy(source, source + units, destination);
    };
    // A background, its detail image in planeC and the stretched detail.
    auto detail = [&](T* plane, uint16_t band) {
        T top;
        if constexpr (sizeof(T) == 1) {
            TwoScaleBackground8(plane, sums, work, w, h, band, pairs);
            top = DetailKernel8(planeC, work, plane, units);
        } else {
            TwoScaleBackground16(plane, sums, work, w, h, band, pairs, max, ScanForm::kAuto,
                                 largest);
            top = DetailKernel16(planeC, work, plane, units, Settings16().max16);
        }
        stretch(plane, planeC, top);
    };
    // The weights of the level-weighted mix: {first, second, image} for
    // every level of the stretched image.
    auto levelWeights = [&] {
        const double levels = static_cast<double>(int64_t{1} << bits);
        std::vector<int32_t> table(3 * (static_cast<std::size_t>(max) + 1));
        for (int32_t v = 0; v <= max; ++v) {
            const double k = 0.5 * (1.0 - std::cos(v * 6.28318 / levels));
            const auto a1 = static_cast<int32_t>(std::trunc(w1 * k));
            const auto a2 = static_cast<int32_t>(std::trunc(w2 * k));
            const int32_t a0 = 100 - a1 - a2;
            int32_t* at = table.data() + 3 * static_cast<std::size_t>(v);
            at[0] = w1 > 0 ? a1 : 0;
            at[1] = w2 > 0 ? a2 : 0;
            at[2] = w0 > 0 ? std::max(a0, 0) : 0;
        }
        return table;
    };

    // Where the stretches need no table (8-bit samples, up to 12 bits
    // stored), the detail images, the stretches and the mix are one pass
    // over the image and its backgrounds.
    if (sizeof(T) == 1 || bits <= 12) {
        const int32_t detailTop = sizeof(T) == 1 ? 255 : Settings16().max16;
        // The stretch's top bin is never counted: an image reaching it is
        // left as it is.
        const int32_t uncounted = sizeof(T) == 1 ? 255 : 4095;
        auto stretchOf = [&](MixPart& part, int64_t top) {
            part.stretched = top < uncounted;
            part.scale = part.stretched ? 65535u / static_cast<uint32_t>(top + 1) : 0;
        };
        auto part = [&](T* plane, uint16_t band, int32_t weight) {
            BackgroundExcess excess;
            if constexpr (sizeof(T) == 1) {
                TwoScaleBackground8(plane, sums, work, w, h, band, pairs, ScanForm::kAuto,
                                    &excess);
            } else {
                TwoScaleBackground16(plane, sums, work, w, h, band, pairs, max, ScanForm::kAuto,
                                     largest, &excess);
            }
            MixPart p;
            p.background = plane;
            p.offset = excess.above;
            p.weight = weight;
            // The detail image's largest sample.
            const int64_t top = std::clamp<int64_t>(int64_t{excess.below} + excess.above, 0,
                                                    detailTop);
            stretchOf(p, top);
            return p;
        };
        MixPart first;
        MixPart second;
        if (w1 > 0) first = part(planeA, band1, w1);
        if (w2 > 0) {
            planeB = static_cast<T*>(context->PlaneB());
            if (planeB == nullptr) return nullptr;
            second = part(planeB, band2, w2);
        }
        context->FreeSums();
        T* result = this->NewResult(units);
        if (result == nullptr) return nullptr;
        MixPart image;
        image.weight = w0 > 0 ? w0 : 0;
        stretchOf(image, largest);
        const std::vector<int32_t> weights = byLevel ? levelWeights() : std::vector<int32_t>{};
        const int32_t* byLevelWeights = byLevel ? weights.data() : nullptr;
        auto mixRows = [&](T* destination, int from, int rows) {
            const std::size_t skip = static_cast<std::size_t>(from) * w;
            MixPart a = first;
            MixPart b = second;
            if (a.background != nullptr) a.background = static_cast<const T*>(a.background) + skip;
            if (b.background != nullptr) b.background = static_cast<const T*>(b.background) + skip;
            const std::size_t n = static_cast<std::size_t>(rows) * w;
            if constexpr (sizeof(T) == 1) {
                TwoScaleMix8(destination, work + skip, n, image, a, b, byLevelWeights, max);
            } else {
                TwoScaleMix16(destination, work + skip, n, image, a, b, byLevelWeights, detailTop,
                              max);
            }
        };
        if (spots && w > 2 && h > 2) {
            // The mix and its spot removal a strip of rows at a time, each
            // strip mixed with a row either side: the mix stays in the cache.
            constexpr int kStrip = 32;
            const std::size_t stripUnits = static_cast<std::size_t>(kStrip + 2) * w;
            std::vector<T> mixed(stripUnits);
            std::vector<T> cleaned(stripUnits);
            for (int y0 = 0; y0 < h; y0 += kStrip) {
                const int y1 = std::min(h, y0 + kStrip);
                const int from = std::max(0, y0 - 1);
                const int rows = std::min(h, y1 + 1) - from;
                mixRows(mixed.data(), from, rows);
                if constexpr (sizeof(T) == 1) {
                    RemoveSpotsKernel8(cleaned.data(), mixed.data(), w, rows);
                } else {
                    RemoveSpotsKernel16(cleaned.data(), mixed.data(), w, rows, Settings16().max16);
                }
                // Rows inside the image keep their neighbours; the image's own
                // first and last rows are copied, as the filter copies them.
                std::copy(cleaned.begin() + static_cast<std::ptrdiff_t>(y0 - from) * w,
                          cleaned.begin() + static_cast<std::ptrdiff_t>(y1 - from) * w,
                          result + static_cast<std::size_t>(y0) * w);
            }
            return result;
        }
        T* mix = spots ? planeA : result;
        mixRows(mix, 0, h);
        if (spots) {
            if constexpr (sizeof(T) == 1) {
                RemoveSpotsKernel8(result, planeA, w, h);
            } else {
                RemoveSpotsKernel16(result, planeA, w, h, Settings16().max16);
            }
        }
        return result;
    }

    // The general form: every plane in memory, the stretches by table.
    if (w1 > 0 || w2 > 0) {
        planeC = static_cast<T*>(context->PlaneC());
        if (planeC == nullptr) return nullptr;
    }
    if (w1 > 0) detail(planeA, band1);
    if (w2 > 0) {
        planeB = static_cast<T*>(context->PlaneB());
        if (planeB == nullptr) return nullptr;
        detail(planeB, band2);
    }
    context->FreeSums();

    T* result = this->NewResult(units);
    if (result == nullptr) return nullptr;
    stretch(result, work, largest);

    // The mix. Weights that add up to more than 100 saturate at the top
    // level; a derived weight below 0 counts as 0.
    T* mix = spots ? planeA : result;
    if (!byLevel) {
        // Planes without weight are not read.
        const T* first = w1 > 0 ? planeA : result;
        const T* second = w2 > 0 ? planeB : result;
        const int32_t k1 = w1 > 0 ? w1 : 0;
        const int32_t k2 = w2 > 0 ? w2 : 0;
        const int32_t k0 = w0 > 0 ? w0 : 0;
        if constexpr (sizeof(T) == 1) {
            MixKernel8(mix, result, first, second, units, k0, k1, k2, max);
        } else {
            MixKernel16(mix, result, first, second, units, k0, k1, k2, max);
        }
    } else {
        auto store = [max](int64_t acc) {
            const int64_t v = acc / 100;
            return static_cast<T>(v < 0 ? 0 : (v > max ? max : v));
        };
        // The weights depend only on the level: one table of them.
        const double levels = static_cast<double>(int64_t{1} << bits);
        std::vector<MixWeights> table(static_cast<std::size_t>(max) + 1);
        for (int32_t v = 0; v <= max; ++v) {
            const double k = 0.5 * (1.0 - std::cos(v * 6.28318 / levels));
            const auto a1 = static_cast<int32_t>(std::trunc(w1 * k));
            const auto a2 = static_cast<int32_t>(std::trunc(w2 * k));
            const int32_t a0 = 100 - a1 - a2;
            table[static_cast<std::size_t>(v)] = {w1 > 0 ? a1 : 0, w2 > 0 ? a2 : 0,
                                                  w0 > 0 ? std::max(a0, 0) : 0};
        }
        for (std::size_t i = 0; i < units; ++i) {
            const int32_t v = result[i] > max ? max : result[i];
            const MixWeights& m = table[static_cast<std::size_t>(v)];
            int64_t acc = int64_t{result[i]} * m.image;
            if (m.detail1 != 0) acc += int64_t{planeA[i]} * m.detail1;
            if (m.detail2 != 0) acc += int64_t{planeB[i]} * m.detail2;
            mix[i] = store(acc);
        }
    }

    if (spots) {
        if constexpr (sizeof(T) == 1) {
            RemoveSpotsKernel8(result, planeA, w, h);
        } else {
            RemoveSpotsKernel16(result, planeA, w, h, Settings16().max16);
        }
    }
    return result;
}

template uint8_t* ToneBuffer<uint8_t>::RunTwoScale(bool);
template uint16_t* ToneBuffer<uint16_t>::RunTwoScale(bool);
template void ToneBuffer<uint8_t>::Stretch(uint8_t*, const uint8_t*, int32_t) const;
template void ToneBuffer<uint16_t>::Stretch(uint16_t*, const uint16_t*, int32_t) const;

}  // namespace ovx::imaging
