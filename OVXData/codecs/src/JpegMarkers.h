// A look at a JPEG stream's frame header without decoding it.
#pragma once

#include <cstddef>
#include <cstdint>

// The sample precision of the stream's first frame header (8 or 12 for the
// DCT processes), or 0 when the stream has none before its scan.
int JpegSamplePrecision(const std::uint8_t* data, std::size_t length);
