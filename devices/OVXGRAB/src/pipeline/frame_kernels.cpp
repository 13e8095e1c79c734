#include "pipeline/frame_kernels.h"

#include <cstring>

namespace ovxgrab {

void SubtractDarkFrame(std::uint16_t* __restrict pixels, const std::uint16_t* __restrict dark,
                       std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint16_t p = pixels[i];
        const std::uint16_t d = dark[i];
        pixels[i] = static_cast<std::uint16_t>(p > d ? p - d : 0);
    }
}

void ApplyGain16(std::uint16_t* __restrict pixels, const std::uint16_t* __restrict gain, std::size_t count) {
    // p × (g + 0x8000) needs 33 bits. Halving it first is exact (p × 0x8000
    // is even), which keeps every step in 32 bits:
    // (p × g + p × 2^15) >> 16 = ((p × g >> 1) + (p << 14)) >> 15.
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t p = pixels[i];
        const std::uint32_t g = gain[i];
        const std::uint32_t v = (((p * g) >> 1) + (p << 14)) >> 15;
        pixels[i] = static_cast<std::uint16_t>(v > 0xFFFFu ? 0xFFFFu : v);
    }
}

void ApplyGain8(std::uint16_t* __restrict pixels, const std::uint8_t* __restrict gain, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t v = (static_cast<std::uint32_t>(pixels[i]) * (gain[i] + 128u)) >> 8;
        pixels[i] = static_cast<std::uint16_t>(v > 0xFFFFu ? 0xFFFFu : v);
    }
}

void ConvertTo8Bits(std::uint8_t* out, const std::uint16_t* pixels, std::size_t count,
                    const std::uint8_t* table) {
    // In blocks: each block is read whole before its bytes are written, and
    // the bytes of a block never reach the samples of a later one.
    constexpr std::size_t kBlock = 256;
    std::uint16_t samples[kBlock];
    std::size_t i = 0;
    while (i < count) {
        const std::size_t n = count - i < kBlock ? count - i : kBlock;
        std::memcpy(samples, reinterpret_cast<const std::uint8_t*>(pixels) + 2 * i, 2 * n);
        for (std::size_t k = 0; k < n; ++k) out[i + k] = table[samples[k] >> 4];
        i += n;
    }
}

}  // namespace ovxgrab
