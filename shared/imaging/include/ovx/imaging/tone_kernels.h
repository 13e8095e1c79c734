#pragma once

// Table and histogram kernels of the tone operations. Destination and
// source may be the same block: every kernel reads all of its input before
// it writes.

#include <cstddef>
#include <cstdint>

namespace ovx::imaging {

// Percentile stretch of 8-bit samples. Bins 0 to 254 are summed until the
// sum reaches threshold at bin k; t = k + 1 and every level v maps to
// min(255, (v × (65535 / t)) >> 8). Bin 255 is never counted. Returns 0,
// or −1 with the destination untouched when the threshold is not reached.
int EqualizeKernel8(uint8_t* destination, const uint8_t* source, int32_t count,
                    int32_t threshold);
// The same over 4096 levels (bins up to 4094), mapping to
// min(max16, (v × scale) >> 4) with the process-wide max16. Samples above
// 4095 count as 4095.
int EqualizeKernel12(uint16_t* destination, const uint16_t* source, int32_t count,
                     int32_t threshold, int shift = 0);
// The wide form with top value m (m + 1 bins; samples above m count as m).
int EqualizeKernelWide(uint16_t* destination, const uint16_t* source, int32_t count,
                       int32_t threshold, int32_t top, int shift = 0);

// Look-up: destination[i] = table[source[i]]. The 8-bit form needs 256
// entries; the 16-bit form clamps each sample to the last of tableCount
// entries.
void LutKernel8(uint8_t* destination, const uint8_t* source, std::size_t count,
                const uint8_t* table);
void LutKernel16(uint16_t* destination, const uint16_t* source, std::size_t count,
                 const uint16_t* table, std::size_t tableCount, int shift = 0);
// The 8-bit form for tables of fewer than 256 entries.
void LutKernel8Clamped(uint8_t* destination, const uint8_t* source, std::size_t count,
                       const uint8_t* table, std::size_t tableCount);

// The level table of n entries mapping the whole input range onto the band
// [low, high] (by repeated floating-point steps, as stored images expect).
void BuildLevelTable8(uint8_t* table, int32_t n, int32_t low, int32_t high);
void BuildLevelTable16(uint16_t* table, int32_t n, int32_t low, int32_t high);

// Band equalisation of the levels [lo, hi) (steps 3 to 7 of the operation):
// histogram is used and overwritten when given, else computed. Returns 1,
// or 0 with the destination untouched when the band is empty or invalid
// (it must satisfy 0 <= lo < hi <= number of levels). The 12-bit form has
// 4096 levels and top value top (the largest stored value); the wide form
// has top + 1 levels.
int EqualizeHistogramKernel8(uint8_t* destination, const uint8_t* source, int32_t count,
                             int32_t lo, int32_t hi, bool keepOutside, uint32_t* histogram);
int EqualizeHistogramKernel12(uint16_t* destination, const uint16_t* source, int32_t count,
                              int32_t lo, int32_t hi, bool keepOutside, uint32_t* histogram,
                              int32_t top, int shift = 0);
int EqualizeHistogramKernelWide(uint16_t* destination, const uint16_t* source, int32_t count,
                                int32_t lo, int32_t hi, bool keepOutside, uint32_t* histogram,
                                int32_t top, int shift = 0);

}  // namespace ovx::imaging
