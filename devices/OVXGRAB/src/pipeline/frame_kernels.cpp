#include "pipeline/frame_kernels.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ovxgrab {

namespace {

// Samples per block of a frame pass: small enough for the first-level cache
// together with its dark and gain entries.
constexpr std::size_t kBlock = 1024;

}  // namespace

void SubtractDarkFrame(std::uint16_t* __restrict pixels, const std::uint16_t* __restrict dark,
                       std::size_t count) {
    std::size_t i = 0;
#if defined(__SSE2__)
    for (; i + 8 <= count; i += 8) {
        const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + i));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dark + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels + i), _mm_subs_epu16(p, d));
    }
#endif
    for (; i < count; ++i) {
        const std::uint16_t p = pixels[i];
        const std::uint16_t d = dark[i];
        pixels[i] = static_cast<std::uint16_t>(p > d ? p - d : 0);
    }
}

void ApplyGain16(std::uint16_t* __restrict pixels, const std::uint16_t* __restrict gain, std::size_t count) {
    std::size_t i = 0;
#if defined(__SSE2__)
    // In 16-bit lanes: p × (g + 0x8000) = p × g + (p >> 1) × 2^16 + (p & 1) × 2^15,
    // so the result is hi(p × g) + (p >> 1) + a carry, which is 1 when p is
    // odd and lo(p × g) >= 0x8000. Saturating adds give the 0xFFFF clamp.
    const __m128i one = _mm_set1_epi16(1);
    for (; i + 8 <= count; i += 8) {
        const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + i));
        const __m128i g = _mm_loadu_si128(reinterpret_cast<const __m128i*>(gain + i));
        const __m128i hi = _mm_mulhi_epu16(p, g);
        const __m128i lo = _mm_mullo_epi16(p, g);
        const __m128i carry = _mm_and_si128(_mm_and_si128(p, _mm_srli_epi16(lo, 15)), one);
        const __m128i v = _mm_adds_epu16(_mm_adds_epu16(hi, _mm_srli_epi16(p, 1)), carry);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels + i), v);
    }
#endif
    // p × (g + 0x8000) needs 33 bits. Halving it first is exact (p × 0x8000
    // is even), which keeps every step in 32 bits:
    // (p × g + p × 2^15) >> 16 = ((p × g >> 1) + (p << 14)) >> 15.
    for (; i < count; ++i) {
        const std::uint32_t p = pixels[i];
        const std::uint32_t g = gain[i];
        const std::uint32_t v = (((p * g) >> 1) + (p << 14)) >> 15;
        pixels[i] = static_cast<std::uint16_t>(v > 0xFFFFu ? 0xFFFFu : v);
    }
}

void ApplyGain8(std::uint16_t* __restrict pixels, const std::uint8_t* __restrict gain, std::size_t count) {
    std::size_t i = 0;
#if defined(__SSE2__)
    // p × (g + 128) < 2^25: its bits 8..23 are (hi << 8) | (lo >> 8), and a
    // high half above 255 means the result exceeds 0xFFFF.
    const __m128i zero = _mm_setzero_si128();
    const __m128i bias = _mm_set1_epi16(128);
    const __m128i top = _mm_set1_epi16(255);
    for (; i + 8 <= count; i += 8) {
        const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + i));
        const __m128i g = _mm_add_epi16(
            _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(gain + i)), zero), bias);
        const __m128i hi = _mm_mulhi_epu16(p, g);
        const __m128i lo = _mm_mullo_epi16(p, g);
        const __m128i v = _mm_or_si128(_mm_slli_epi16(hi, 8), _mm_srli_epi16(lo, 8));
        const __m128i over = _mm_cmpgt_epi16(hi, top);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels + i), _mm_or_si128(v, over));
    }
#endif
    for (; i < count; ++i) {
        const std::uint32_t v = (static_cast<std::uint32_t>(pixels[i]) * (gain[i] + 128u)) >> 8;
        pixels[i] = static_cast<std::uint16_t>(v > 0xFFFFu ? 0xFFFFu : v);
    }
}

void ConvertTo8Bits(std::uint8_t* out, const std::uint16_t* pixels, std::size_t count,
                    const std::uint8_t* table) {
    // In blocks: each block is read whole before its bytes are written, and
    // the bytes of a block never reach the samples of a later one.
    std::uint16_t samples[kBlock];
    std::uint8_t converted[kBlock];
    for (std::size_t i = 0; i < count; i += kBlock) {
        const std::size_t n = count - i < kBlock ? count - i : kBlock;
        std::memcpy(samples, reinterpret_cast<const std::uint8_t*>(pixels) + 2 * i, 2 * n);
        for (std::size_t k = 0; k < n; ++k) converted[k] = table[samples[k] >> 4];
        std::memcpy(out + i, converted, n);
    }
}

void RunFramePass(std::uint16_t* pixels, std::size_t count, const FramePass& pass) {
    auto* bytes = reinterpret_cast<std::uint8_t*>(pixels);
    // Locals: a byte store may alias anything, the pass's fields included.
    std::uint32_t* const histogram = pass.histogram;
    const std::uint8_t* const table = pass.table;
    std::uint16_t block[kBlock];
    std::uint8_t converted[kBlock];
    for (std::size_t i = 0; i < count; i += kBlock) {
        const std::size_t n = count - i < kBlock ? count - i : kBlock;
        // Read whole before anything is written: with a table, the bytes of
        // this block land at [i, i + n), below the samples of later blocks.
        std::memcpy(block, bytes + 2 * i, 2 * n);
        if (pass.dark != nullptr) SubtractDarkFrame(block, pass.dark + i, n);
        if (pass.gain16 != nullptr)
            ApplyGain16(block, pass.gain16 + i, n);
        else if (pass.gain8 != nullptr)
            ApplyGain8(block, pass.gain8 + i, n);
        if (histogram != nullptr)
            for (std::size_t k = 0; k < n; ++k) ++histogram[block[k] >> 4];
        if (table != nullptr) {
            // Looked up into a local block first: single-byte stores into
            // lines not yet in the cache stall on the store buffer; one wide
            // copy does not.
            for (std::size_t k = 0; k < n; ++k) converted[k] = table[block[k] >> 4];
            std::memcpy(bytes + i, converted, n);
        } else {
            if (pass.shiftRight4)
                for (std::size_t k = 0; k < n; ++k) block[k] = static_cast<std::uint16_t>(block[k] >> 4);
            std::memcpy(bytes + 2 * i, block, 2 * n);
        }
    }
}

}  // namespace ovxgrab
