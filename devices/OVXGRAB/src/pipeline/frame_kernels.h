#pragma once
// The loops of the pipeline that run over a whole frame: dark subtraction,
// gain and the 12-to-8-bit look-up. Written so that the compiler vectorises
// the first three (every lane independent, 32-bit arithmetic only).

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

}  // namespace ovxgrab
