#pragma once
// The loops of the pipeline that run over a whole frame: dark subtraction,
// gain, the shift to 12-bit values, the histogram of the 12-bit levels and
// the 12-to-8-bit look-up. One frame pass runs the steps a take asks for
// together, block by block, so that the frame crosses memory once.

#include <cstddef>
#include <cstdint>

namespace ovxgrab {

// p = p − min(p, dark) (saturating at 0).
void SubtractDarkFrame(std::uint16_t* pixels, const std::uint16_t* dark, std::size_t count);
// p = min(0xFFFF, (p × (g + 0x8000)) >> 16), the product taken wide.
void ApplyGain16(std::uint16_t* pixels, const std::uint16_t* gain, std::size_t count);
// p = min(0xFFFF, (p × (g + 128)) >> 8).
void ApplyGain8(std::uint16_t* pixels, const std::uint8_t* gain, std::size_t count);
// out[i] = table[pixels[i] >> 4]; out may be the pixels' own block (the
// bytes are packed at its start).
void ConvertTo8Bits(std::uint8_t* out, const std::uint16_t* pixels, std::size_t count,
                    const std::uint8_t* table);

// The steps of one pass, in this order; each is skipped when null (false).
struct FramePass {
    const std::uint16_t* dark = nullptr;    // subtract this dark frame
    const std::uint16_t* gain16 = nullptr;  // or apply 16-bit gain entries
    const std::uint8_t* gain8 = nullptr;    //   or 8-bit ones
    std::uint32_t* histogram = nullptr;     // count (p >> 4) & 4095 in 4096 bins
    const std::uint8_t* table = nullptr;    // 4096 entries: convert to bytes at the block's start
    bool shiftRight4 = false;               // without a table: store p >> 4
};
void RunFramePass(std::uint16_t* pixels, std::size_t count, const FramePass& pass);

}  // namespace ovxgrab
