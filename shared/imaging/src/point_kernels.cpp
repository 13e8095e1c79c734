/*
 * Per-sample kernels for 8- and 16-bit pixel arrays: inversion, subtraction of one image from
 * another lifted by an offset so results are not negative, narrowing 16-bit samples to 8 bits, and
 * left or right shifts of 16-bit samples, two of them over rows with a gap. Each kernel reads
 * `count` samples (or width × height) from its sources and writes them to the destination;
 * `__restrict` parameters must not overlap. The 16-bit inversion and subtraction take the top
 * sample value and a shift for samples held in the high bits. Subtraction makes two passes: one
 * finds the offset, the next writes the results.
 */
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "ovx/imaging/pixel_kernels.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "vector_dispatch.h"

namespace ovx::imaging {

OVX_DISPATCHED_KERNEL(void, InvertKernel8,
                      (uint8_t* __restrict destination, const uint8_t* __restrict source,
                       std::size_t count),
                      (destination, source, count)) {
    // 8-bit inversion against 255, so 0 becomes 255 and 200 becomes 55.
    for (std::size_t i = 0; i < count; ++i) destination[i] = static_cast<uint8_t>(255 - source[i]);
}

OVX_DISPATCHED_KERNEL(void, InvertKernel16,
                      (uint16_t* __restrict destination, const uint16_t* __restrict source,
                       std::size_t count, int32_t max16, int shift),
                      (destination, source, count, max16, shift)) {
    const uint16_t top = static_cast<uint16_t>(max16);
    // With no shift the sample is inverted directly against `top`.
    if (shift == 0) {
        for (std::size_t i = 0; i < count; ++i)
            destination[i] = static_cast<uint16_t>(top - source[i]);
        return;
    }
    // Samples in the high bits are moved down, inverted and moved back; the inner cast drops any
    // bits that would carry past 16. Example with max16 4095 and shift 4: 256 → 16 → 4079 → 65264.
    for (std::size_t i = 0; i < count; ++i)
        destination[i] = static_cast<uint16_t>(static_cast<uint16_t>(top - (source[i] >> shift)) << shift);
}

OVX_DISPATCHED_KERNEL(void, SubtractKernel8,
                      (uint8_t* __restrict destination, const uint8_t* __restrict a,
                       const uint8_t* __restrict b, std::size_t count),
                      (destination, a, b, count)) {
    // The offset is at least 0, so it is the largest difference b − a
    // saturated at 0.
    uint8_t offset = 0;
    std::size_t i = 0;
#if defined(__SSE2__)
    // Each of the 16 lanes keeps its own running maximum of the saturated difference b − a, where
    // `_mm_subs_epu8` yields 0 whenever a ≥ b.
    __m128i lanes = _mm_setzero_si128();
    for (; i + 16 <= count; i += 16) {
        const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
        const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
        lanes = _mm_max_epu8(lanes, _mm_subs_epu8(vb, va));
    }
    // The lane maxima are folded into `offset`; the scalar loop then covers the fewer than 16
    // samples left.
    uint8_t bytes[16];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes), lanes);
    for (uint8_t lane : bytes) offset = std::max(offset, lane);
#endif
    // b − min(a, b) is the same saturated difference. Example: a = 10, b = 30 gives 20.
    for (; i < count; ++i)
        offset = std::max(offset, static_cast<uint8_t>(b[i] - std::min(a[i], b[i])));
    // With offset 20 from that example, the sample becomes 10 + 20 − 30 = 0, and every other
    // sample is raised by the same 20.
    for (std::size_t k = 0; k < count; ++k) {
        // Never negative (offset >= b − a) and at most 510.
        const uint16_t v = static_cast<uint16_t>(a[k] + offset - b[k]);
        destination[k] = static_cast<uint8_t>(v > 255 ? 255 : v);
    }
}

OVX_DISPATCHED_KERNEL(void, SubtractKernel16,
                      (uint16_t* __restrict destination, const uint16_t* __restrict a,
                       const uint16_t* __restrict b, std::size_t count, int32_t max16, int shift),
                      (destination, a, b, count, max16, shift)) {
    // Differences are signed 16-bit values; samples of more than 15 bits can
    // wrap them, so the result is also held at 0 from below.
    int16_t offset = 0;
    for (std::size_t i = 0; i < count; ++i) {
        // The difference is taken against the shifted-down `a` and the unshifted `b`, then cast to
        // 16 signed bits.
        int16_t d = static_cast<int16_t>(b[i] - (a[i] >> shift));
        offset = d > offset ? d : offset;
    }
    for (std::size_t i = 0; i < count; ++i) {
        // Computed in 32 bits so the sum cannot wrap before clamping to [0, max16]; the clamped
        // value is shifted back up.
        int32_t v = int32_t{static_cast<uint16_t>(a[i] >> shift)} - int32_t{b[i]} + offset;
        v = v < 0 ? 0 : v;
        destination[i] = static_cast<uint16_t>((v > max16 ? max16 : v) << shift);
    }
}

// Narrowing by a right shift; bits left above the low 8 are dropped by the cast. Example: 4095
// with shift 4 gives 255.
void CopyFrom16Kernel(uint8_t* __restrict destination, const uint16_t* __restrict source,
                      std::size_t count, int shift) {
    for (std::size_t i = 0; i < count; ++i)
        destination[i] = static_cast<uint8_t>(source[i] >> shift);
}

// Without `__restrict`, destination may equal source; each sample is read before it is written, so
// in-place use holds.
void ShiftRightInPlace16(uint16_t* destination, const uint16_t* source, int width, int height,
                         int shift) {
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    for (std::size_t i = 0; i < count; ++i)
        destination[i] = static_cast<uint16_t>(source[i] >> shift);
}

void ShiftLeftInPlace16(uint16_t* destination, const uint16_t* source, int width, int height,
                        int shift) {
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    for (std::size_t i = 0; i < count; ++i)
        destination[i] = static_cast<uint16_t>(source[i] << shift);
}

// Source rows are `width + gap` samples apart while destination rows are packed `width` apart, so
// the gap is dropped from the output.
void ShiftRight4Kernel16(uint16_t* destination, const uint16_t* source, int width, int height,
                         int gap) {
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) destination[x] = static_cast<uint16_t>(source[x] >> 4);
        destination += width;
        source += width + gap;
    }
}

// Like the right shift, but moves samples up by 4 bits; the top 4 bits of each source sample are
// lost.
void ShiftLeft4Kernel16(uint16_t* destination, const uint16_t* source, int width, int height,
                        int gap) {
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) destination[x] = static_cast<uint16_t>(source[x] << 4);
        destination += width;
        source += width + gap;
    }
}

}  // namespace ovx::imaging
