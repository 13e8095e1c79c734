#pragma once
// The 12-to-8-bit table of a take, built around the frame pass: before it
// when the table does not depend on the pixels, else from the histogram of
// their 12-bit levels that the pass counts.

#include <cstdint>

namespace ovxgrab {

inline constexpr int kTakeTableLength = 4096;

// True when the options ask for the automatic window, which needs the
// histogram of the pixels after dark frame and gain.
bool TakeTableNeedsHistogram();
// BuildLut over kTakeTableLength entries for n pixels, the automatic window
// taken from histogram (4096 bins of p >> 4; null when not needed).
int BuildTakeTable(const std::uint32_t* histogram, int n, std::uint8_t* table);
// The histogram window of FindHistogramWindow from a counted histogram.
void WindowFromHistogram(const std::uint32_t* histogram, int count, int len, int* width, int* centre,
                         int lowPercent, int highPercent);

}  // namespace ovxgrab
