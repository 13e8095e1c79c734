/*
 * Kernels over 8- and 16-bit sample arrays that find the largest sample, form a detail layer
 * (image minus background plus an offset), stretch samples by a fixed-point scale, and mix an
 * image with two other layers using weights read as percentages (the sum is divided by 100). Every
 * exported kernel is defined through OVX_DISPATCHED_KERNEL, so its body is built both for AVX2 and
 * for the baseline, and UseAvx2Kernels() picks the build at each call. The fused mix does detail,
 * stretch and weighted sum in one pass. Its weights are either fixed or read from a table of three
 * weights per level of the stretched image. Sixteen-bit table passes hand blocks of eight samples
 * to an explicit AVX2 gather kernel and finish the rest in scalar code. The mixes work through
 * 1024-sample stack buffers and choose 32-bit or 64-bit sums from a bound on the heaviest weight
 * total.
 */
#include "ovx/imaging/two_scale_steps.h"

#include <algorithm>
#include <climits>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "vector_dispatch.h"

// Vector arguments between the AVX2 helpers, which are always inlined.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace ovx::imaging {

namespace {

// Linear scan seeded with 0, so an empty range gives 0; it is the body of LargestSample8 and
// LargestSample16.
template <typename T>
[[gnu::always_inline]] inline T Largest(const T* __restrict source, std::size_t count) {
    T top = 0;
    for (std::size_t i = 0; i < count; ++i) top = source[i] > top ? source[i] : top;
    return top;
}

// The stretch's mapping: min(top, (v × (65535 / (k + 1))) >> shift).
template <typename T>
[[gnu::always_inline]] inline void Scale(T* __restrict destination, const T* __restrict source,
                                         std::size_t count, uint32_t scale, int shift,
                                         uint32_t top) {
    for (std::size_t i = 0; i < count; ++i) {
        // A 16-bit sample times a scale of at most 65535 stays below 2^32, so the product cannot
        // wrap. Example: largest 127 in 8 bits gives scale 511, and sample 127 maps to 64897 >> 8
        // = 253.
        const uint32_t level = (uint32_t{source[i]} * scale) >> shift;
        destination[i] = static_cast<T>(level > top ? top : level);
    }
}

// Writes (a·w0 + b·w1 + c·w2) / 100 for three equal-length arrays into destination, clamped to
// top.
template <typename T>
[[gnu::always_inline]] inline void Mix(T* destination, const T* image, const T* first,
                                       const T* second, std::size_t count, int32_t w0,
                                       int32_t w1, int32_t w2, int32_t top) {
    const auto limit = static_cast<uint32_t>(top);
    // When the total weight times top fits in int32, the sums stay in unsigned 32-bit arithmetic;
    // otherwise each product is widened to 64 bits. Weights 100, 50 and 50 with top 65535 give
    // 13,107,000, well inside the narrow path.
    const bool narrow = (int64_t{w0} + w1 + w2) * top <= INT32_MAX;
    const auto k0 = static_cast<uint32_t>(w0);
    const auto k1 = static_cast<uint32_t>(w1);
    const auto k2 = static_cast<uint32_t>(w2);
    // Through a small buffer, so that the destination may be a source.
    constexpr std::size_t kStep = 1024;
    T buffer[kStep];
    for (std::size_t start = 0; start < count; start += kStep) {
        const std::size_t n = std::min(kStep, count - start);
        const T* a = image + start;
        const T* b = first + start;
        const T* c = second + start;
        if (narrow) {
            for (std::size_t i = 0; i < n; ++i) {
                // Each sample times an unsigned weight is unsigned, so the sum and the division by
                // 100 are unsigned.
                const uint32_t v = (a[i] * k0 + b[i] * k1 + c[i] * k2) / 100u;
                buffer[i] = static_cast<T>(v > limit ? limit : v);
            }
        } else {
            for (std::size_t i = 0; i < n; ++i) {
                // 64-bit sums; the quotient is clamped only from above, at top.
                const int64_t v =
                    (int64_t{a[i]} * w0 + int64_t{b[i]} * w1 + int64_t{c[i]} * w2) / 100;
                buffer[i] = static_cast<T>(v > top ? top : v);
            }
        }
        std::copy(buffer, buffer + n, destination + start);
    }
}

// The constants of one pass of the fused mix over 16-bit samples.
struct LevelMix {
    // Stretch scales for the image and the two detail layers, used only where the matching flag is
    // set.
    uint32_t s0, s1, s2;
    // Stretch flags; a layer whose flag is clear passes through unchanged.
    bool on0, on1, on2;
    // Offsets added to image − background for the two detail layers.
    int32_t off1, off2;
    // Upper clamp for detail and stretched values.
    uint32_t detailTop;
    // Upper clamp for the result and for the level that indexes the weight table.
    uint32_t limit;
    // Three weights per level, in the order detail 1, detail 2, stretched image; the table needs
    // limit + 1 rows.
    const int32_t* weights;
};

#if defined(__x86_64__)
// Marks the lane helpers as AVX2 code to be inlined into LevelMixAvx2, which has the same target.
#define OVX_AVX2 __attribute__((target("avx2"), always_inline)) inline

// Vector form of the scalar 16-bit stretch: the low 32 bits of v × scale, shifted right by 4 and
// clamped to top as unsigned.
OVX_AVX2 __m256i StretchLanes(__m256i v, bool on, uint32_t scale, __m256i top) {
    if (!on) return v;
    const __m256i level =
        _mm256_srli_epi32(_mm256_mullo_epi32(v, _mm256_set1_epi32(static_cast<int>(scale))), 4);
    return _mm256_min_epu32(level, top);
}

// Vector form of the scalar detail: x − b + offset, clamped to [0, top] with signed comparisons.
OVX_AVX2 __m256i DetailLanes(__m256i x, __m256i b, int32_t offset, __m256i top) {
    const __m256i v = _mm256_add_epi32(_mm256_sub_epi32(x, b), _mm256_set1_epi32(offset));
    return _mm256_min_epi32(_mm256_max_epi32(v, _mm256_setzero_si256()), top);
}

// Reads eight unaligned 16-bit samples and zero-extends them into the eight 32-bit lanes.
OVX_AVX2 __m256i LoadLanes(const uint16_t* p) {
    return _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

// The level-weighted mix eight samples at a time, the weights gathered by
// level; returns how many samples it did (a multiple of eight).
__attribute__((target("avx2"))) std::size_t LevelMixAvx2(uint16_t* out, const uint16_t* a,
                                                         const uint16_t* c1, const uint16_t* c2,
                                                         std::size_t n, const LevelMix& m) {
    const __m256i top = _mm256_set1_epi32(static_cast<int>(m.detailTop));
    const __m256i limit = _mm256_set1_epi32(static_cast<int>(m.limit));
    // The constant is 2^37/100 rounded up, so the multiply and the shift by 37 give the exact
    // unsigned quotient for any 32-bit acc.
    const __m256i magic = _mm256_set1_epi32(static_cast<int>(0x51EB851Fu));  // 2^37 / 100
    std::size_t i = 0;
    // Only whole groups of eight are done here, and the caller's scalar loop finishes the rest.
    // For example, n = 13 returns 8 and leaves 5.
    for (; i + 8 <= n; i += 8) {
        const __m256i x = LoadLanes(a + i);
        const __m256i r = StretchLanes(x, m.on0, m.s0, top);
        const __m256i d1 = StretchLanes(DetailLanes(x, LoadLanes(c1 + i), m.off1, top), m.on1,
                                        m.s1, top);
        const __m256i d2 = StretchLanes(DetailLanes(x, LoadLanes(c2 + i), m.off2, top), m.on2,
                                        m.s2, top);
        const __m256i level = _mm256_min_epu32(r, limit);
        // level + 2·level = 3·level, the first index of the lane's row; the gathers scale that
        // index by 4 bytes per int32.
        const __m256i at = _mm256_add_epi32(level, _mm256_add_epi32(level, level));
        // The three gathers pair w[0] with d1, w[1] with d2 and w[2] with the stretched image r,
        // as the scalar loop does.
        const __m256i w0 = _mm256_i32gather_epi32(m.weights, at, 4);
        const __m256i w1 = _mm256_i32gather_epi32(m.weights + 1, at, 4);
        const __m256i w2 = _mm256_i32gather_epi32(m.weights + 2, at, 4);
        // These are low 32-bit products. FusedMix calls this only when the heaviest row sum times
        // 65535 fits in int32, so the sum cannot wrap.
        const __m256i acc = _mm256_add_epi32(
            _mm256_mullo_epi32(r, w2),
            _mm256_add_epi32(_mm256_mullo_epi32(d1, w0), _mm256_mullo_epi32(d2, w1)));
        // acc / 100 as the high half of acc × 2^37/100, shifted by 5.
        const __m256i even = _mm256_srli_epi64(_mm256_mul_epu32(acc, magic), 37);
        // The odd lanes are moved into the low halves of their 64-bit elements so that
        // _mm256_mul_epu32 can reach them, then divided the same way.
        const __m256i odd = _mm256_srli_epi64(
            _mm256_mul_epu32(_mm256_srli_epi64(acc, 32), magic), 37);
        // Mask 0xAA takes the odd 32-bit elements from the shifted odd quotients and the even ones
        // from even, which restores lane order.
        const __m256i q = _mm256_blend_epi32(even, _mm256_slli_epi64(odd, 32), 0xAA);
        const __m256i v = _mm256_min_epu32(q, limit);
        // packus packs within each 128-bit half, leaving results in qwords 0 and 2. Permute 0x08
        // moves both into the low 128 bits for one 16-byte store. Its saturation leaves values in
        // 0..65535 unchanged.
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi32(v, v), 0x08);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm256_castsi256_si128(packed));
    }
    return i;
}
#endif

// For each sample it forms the stretched image r and the stretched details d1 and d2 from image −
// background + offset. It then writes the weighted percentage sum, clamped to top, using fixed
// weights or weights taken from levelWeights by the level of r.
template <typename T>
[[gnu::always_inline]] inline void FusedMix(T* destination, const T* image, const MixPart& i0,
                                            const MixPart& p1, const MixPart& p2,
                                            const int32_t* levelWeights, uint32_t detailTop,
                                            int32_t top, std::size_t count) {
    // Stretch shift: 8 for 8-bit samples and 4 for 16-bit ones, matching StretchKernel8 and
    // StretchKernel12.
    constexpr int kShift = sizeof(T) == 1 ? 8 : 4;
    // A part with no background reads the image in its place. Its fixed weight is then zero, so it
    // adds nothing when there is no level table.
    const T* b1 = p1.background != nullptr ? static_cast<const T*>(p1.background) : image;
    const T* b2 = p2.background != nullptr ? static_cast<const T*>(p2.background) : image;
    const int32_t k0 = i0.weight;
    const int32_t k1 = p1.background != nullptr ? p1.weight : 0;
    const int32_t k2 = p2.background != nullptr ? p2.weight : 0;
    // The stretch lambda ignores the scale when the flag is clear, so zeroing it changes no
    // result.
    const uint32_t s0 = i0.stretched ? i0.scale : 0;
    const uint32_t s1 = p1.stretched ? p1.scale : 0;
    const uint32_t s2 = p2.stretched ? p2.scale : 0;
    const bool on0 = i0.stretched, on1 = p1.stretched, on2 = p2.stretched;
    const int32_t off1 = p1.offset, off2 = p2.offset;
    const auto limit = static_cast<uint32_t>(top);
    // Sums of products that fit 32 bits take the vector lanes.
    int64_t heaviest = int64_t{k0} + k1 + k2;
    // With a level table, the bound is the largest row sum over levels 0..top, so the table must
    // hold 3·(top + 1) entries.
    if (levelWeights != nullptr) {
        heaviest = 0;
        for (int32_t v = 0; v <= top; ++v) {
            const int32_t* w = levelWeights + 3 * static_cast<std::size_t>(v);
            heaviest = std::max<int64_t>(heaviest, int64_t{w[0]} + w[1] + w[2]);
        }
    }
    // 65535 bounds every raw, detail or stretched value, so the 32-bit paths are taken when
    // heaviest is at most 32768, for example with weights summing to 100 or 200.
    const bool narrow = heaviest * 65535 <= INT32_MAX;
    const LevelMix constants{s0, s1, s2, on0, on1, on2, off1, off2, detailTop, limit, levelWeights};
    // The gather kernel runs only with a level table and only when UseAvx2Kernels() reports AVX2.
    const bool gathers = levelWeights != nullptr && UseAvx2Kernels();
    auto stretch = [detailTop](uint32_t v, bool on, uint32_t scale) {
        // A stretched value is clamped to detailTop; an unstretched one is returned unchanged.
        const uint32_t level = (v * scale) >> kShift;
        return on ? (level > detailTop ? detailTop : level) : v;
    };
    // Computes image − background + offset in signed arithmetic and clamps it to [0, detailTop].
    auto detail = [detailTop](int32_t a, int32_t b, int32_t offset) {
        int32_t v = a - b + offset;
        v = v < 0 ? 0 : v;
        return static_cast<uint32_t>(v > static_cast<int32_t>(detailTop) ? detailTop : v);
    };
    // Through a small buffer, so that the destination may be a background.
    constexpr std::size_t kStep = 1024;
    T buffer[kStep];
    for (std::size_t start = 0; start < count; start += kStep) {
        const std::size_t n = std::min(kStep, count - start);
        const T* a = image + start;
        const T* c1 = b1 + start;
        const T* c2 = b2 + start;
        // There are three loops: 32-bit with a level table, 32-bit with fixed weights, and 64-bit
        // for either weighting.
        if (narrow && levelWeights != nullptr) {
            std::size_t i = 0;
#if defined(__x86_64__)
            if constexpr (sizeof(T) == 2) {
                // Only 16-bit samples go to the gather kernel. It returns how many samples it did,
                // and the scalar loop continues from there.
                if (gathers) i = LevelMixAvx2(buffer, a, c1, c2, n, constants);
            }
#endif
            for (; i < n; ++i) {
                const uint32_t r = stretch(a[i], on0, s0);
                const uint32_t d1 = stretch(detail(a[i], c1[i], off1), on1, s1);
                const uint32_t d2 = stretch(detail(a[i], c2[i], off2), on2, s2);
                // The row is chosen by r capped at limit, as in LevelMixAvx2, so both give equal
                // results for the same samples.
                const int32_t* w = levelWeights + 3 * (r > limit ? limit : r);
                const uint32_t v = (r * static_cast<uint32_t>(w[2]) +
                                    d1 * static_cast<uint32_t>(w[0]) +
                                    d2 * static_cast<uint32_t>(w[1])) / 100u;
                buffer[i] = static_cast<T>(v > limit ? limit : v);
            }
        } else if (narrow) {
            for (std::size_t i = 0; i < n; ++i) {
                const uint32_t r = stretch(a[i], on0, s0);
                const uint32_t d1 = stretch(detail(a[i], c1[i], off1), on1, s1);
                const uint32_t d2 = stretch(detail(a[i], c2[i], off2), on2, s2);
                const uint32_t v = (r * static_cast<uint32_t>(k0) + d1 * static_cast<uint32_t>(k1) +
                                    d2 * static_cast<uint32_t>(k2)) / 100u;
                buffer[i] = static_cast<T>(v > limit ? limit : v);
            }
        } else {
            // Signed 64-bit sums, with the quotient clamped to [0, top].
            for (std::size_t i = 0; i < n; ++i) {
                const uint32_t r = stretch(a[i], on0, s0);
                const uint32_t d1 = stretch(detail(a[i], c1[i], off1), on1, s1);
                const uint32_t d2 = stretch(detail(a[i], c2[i], off2), on2, s2);
                int64_t acc;
                if (levelWeights != nullptr) {
                    const int32_t* w =
                        levelWeights + 3 * static_cast<std::size_t>(r > limit ? limit : r);
                    acc = int64_t{r} * w[2] + int64_t{d1} * w[0] + int64_t{d2} * w[1];
                } else {
                    acc = int64_t{r} * k0 + int64_t{d1} * k1 + int64_t{d2} * k2;
                }
                const int64_t v = acc / 100;
                buffer[i] = static_cast<T>(v < 0 ? 0 : (v > top ? top : v));
            }
        }
        std::copy(buffer, buffer + n, destination + start);
    }
}

}  // namespace

OVX_DISPATCHED_KERNEL(void, TwoScaleMix8,
                      (uint8_t * destination, const uint8_t* image, std::size_t count,
                       const MixPart& image0, const MixPart& first, const MixPart& second,
                       const int32_t* levelWeights, int32_t top),
                      (destination, image, count, image0, first, second, levelWeights, top)) {
    // 8-bit mixes clamp detail and stretched values to 255.
    FusedMix(destination, image, image0, first, second, levelWeights, 255u, top, count);
}

OVX_DISPATCHED_KERNEL(void, TwoScaleMix16,
                      (uint16_t * destination, const uint16_t* image, std::size_t count,
                       const MixPart& image0, const MixPart& first, const MixPart& second,
                       const int32_t* levelWeights, int32_t detailTop, int32_t top),
                      (destination, image, count, image0, first, second, levelWeights,
                       detailTop, top)) {
    // For 16-bit mixes, the clamp on detail and stretched values comes from the caller.
    FusedMix(destination, image, image0, first, second, levelWeights,
             static_cast<uint32_t>(detailTop), top, count);
}

OVX_DISPATCHED_KERNEL(uint8_t, LargestSample8, (const uint8_t* source, std::size_t count),
                      (source, count)) {
    return Largest(source, count);
}

OVX_DISPATCHED_KERNEL(uint16_t, LargestSample16, (const uint16_t* source, std::size_t count),
                      (source, count)) {
    return Largest(source, count);
}

OVX_DISPATCHED_KERNEL(uint8_t, DetailKernel8,
                      (uint8_t * destination, const uint8_t* a, const uint8_t* b,
                       std::size_t count),
                      (destination, a, b, count)) {
    // The offset is the largest difference b − a, saturated at 0.
    uint8_t offset = 0;
    // b − min(a, b) is b − a where b is larger and 0 otherwise, so no byte wraps.
    for (std::size_t i = 0; i < count; ++i) {
        const uint8_t d = static_cast<uint8_t>(b[i] - std::min(a[i], b[i]));
        offset = d > offset ? d : offset;
    }
    uint8_t top = 0;
    for (std::size_t i = 0; i < count; ++i) {
        // Because offset ≥ b − a, the sum is never negative. It can reach 510 and is clamped to
        // 255. For example, a = 200, b = 100 and offset 30 give 130.
        const uint16_t v = static_cast<uint16_t>(a[i] + offset - b[i]);
        const uint8_t out = static_cast<uint8_t>(v > 255 ? 255 : v);
        destination[i] = out;
        top = out > top ? out : top;
    }
    // Returns the largest value written, or 0 when count is 0.
    return top;
}

OVX_DISPATCHED_KERNEL(uint16_t, DetailKernel16,
                      (uint16_t * destination, const uint16_t* a, const uint16_t* b,
                       std::size_t count, int32_t max16),
                      (destination, a, b, count, max16)) {
    // Differences as signed 16-bit values, as the subtraction takes them.
    int16_t offset = 0;
    for (std::size_t i = 0; i < count; ++i) {
        // For example, b = 40000 and a = 0 give 40000, which becomes −25536 as int16 and does not
        // raise the offset.
        const auto d = static_cast<int16_t>(b[i] - a[i]);
        offset = d > offset ? d : offset;
    }
    int32_t top = 0;
    for (std::size_t i = 0; i < count; ++i) {
        // In 32-bit arithmetic, a − b + offset is clamped to [0, max16], and the largest value
        // written is returned.
        int32_t v = int32_t{a[i]} - int32_t{b[i]} + offset;
        v = v < 0 ? 0 : v;
        v = v > max16 ? max16 : v;
        destination[i] = static_cast<uint16_t>(v);
        top = v > top ? v : top;
    }
    return static_cast<uint16_t>(top);
}

OVX_DISPATCHED_KERNEL(bool, StretchKernel8,
                      (uint8_t * destination, const uint8_t* source, std::size_t count,
                       uint8_t largest),
                      (destination, source, count, largest)) {
    // Bin 255 is never counted.
    if (count == 0 || largest == 255) return false;
    // true means destination holds the stretched samples; on false it is left untouched. For
    // example, largest 63 gives scale 1023, and 63 maps to 64449 >> 8 = 251.
    Scale(destination, source, count, 65535u / (uint32_t{largest} + 1), 8, 255u);
    return true;
}

OVX_DISPATCHED_KERNEL(bool, StretchKernel12,
                      (uint16_t * destination, const uint16_t* source, std::size_t count,
                       uint16_t largest, int32_t max16),
                      (destination, source, count, largest, max16)) {
    // Bins up to 4094 are counted; larger samples count as 4095.
    if (count == 0 || largest >= 4095) return false;
    // Largest 2047 gives scale 31, and 2047 maps to 63457 >> 4 = 3966. Largest 4094 gives scale
    // 16, which maps each sample to itself; results are clamped to max16.
    Scale(destination, source, count, 65535u / (uint32_t{largest} + 1), 4,
          static_cast<uint32_t>(max16));
    return true;
}

OVX_DISPATCHED_KERNEL(void, MixKernel8,
                      (uint8_t * destination, const uint8_t* image, const uint8_t* first,
                       const uint8_t* second, std::size_t count, int32_t w0, int32_t w1,
                       int32_t w2, int32_t top),
                      (destination, image, first, second, count, w0, w1, w2, top)) {
    // Both mix kernels share Mix and differ only in sample width.
    Mix(destination, image, first, second, count, w0, w1, w2, top);
}

OVX_DISPATCHED_KERNEL(void, MixKernel16,
                      (uint16_t * destination, const uint16_t* image, const uint16_t* first,
                       const uint16_t* second, std::size_t count, int32_t w0, int32_t w1,
                       int32_t w2, int32_t top),
                      (destination, image, first, second, count, w0, w1, w2, top)) {
    Mix(destination, image, first, second, count, w0, w1, w2, top);
}

}  // namespace ovx::imaging
