#pragma once

// The inner loops of the library over contiguous sample arrays (rows one
// after another, nothing between rows). Widths and heights are at least 1;
// destination and source do not overlap unless a kernel says so. The
// 16-bit forms take the bit-depth values they need as arguments, which the
// buffers fill from the process-wide settings.

#include <cstddef>
#include <cstdint>

namespace ovx::imaging {

// Neighbourhood filters. The outer rows and columns within the kernel
// radius are copied unchanged. In the 16-bit forms every neighbour (not the
// centre) enters with its four lowest bits cleared. The 16-bit forms take an
// optional shift for a source in the stored alignment: samples are seen
// shifted right by it and every output (copied borders too) is shifted back,
// kept to 16 bits.
void RemoveSpotsKernel8(uint8_t* destination, const uint8_t* source, int width, int height);
void RemoveSpotsKernel16(uint16_t* destination, const uint16_t* source, int width, int height,
                         int32_t max16, int shift = 0);
void SharpenKernel8(uint8_t* destination, const uint8_t* source, int width, int height);
void SharpenKernel16(uint16_t* destination, const uint16_t* source, int width, int height,
                     int32_t max16, int shift = 0);
void EmbossKernel8(uint8_t* destination, const uint8_t* source, int width, int height);
void EmbossKernel16(uint16_t* destination, const uint16_t* source, int width, int height,
                    int32_t max16, int32_t half16, int shift = 0);

// Per-sample operations.
void InvertKernel8(uint8_t* destination, const uint8_t* source, std::size_t count);
// With shift set, source samples are in the stored alignment: each is
// shifted right by shift first and the output shifted back (kept to 16 bits).
void InvertKernel16(uint16_t* destination, const uint16_t* source, std::size_t count,
                    int32_t max16, int shift = 0);
// a − b + offset, where offset is the largest b − a (as a signed 16-bit
// value, at least 0), capped at max. In the 16-bit form a may be in the
// stored alignment (shift as for InvertKernel16); b is right-aligned.
void SubtractKernel8(uint8_t* destination, const uint8_t* a, const uint8_t* b,
                     std::size_t count);
void SubtractKernel16(uint16_t* destination, const uint16_t* a, const uint16_t* b,
                      std::size_t count, int32_t max16, int shift = 0);
// output byte = low 8 bits of (sample >> shift); shift from 0 to 15.
void CopyFrom16Kernel(uint8_t* destination, const uint16_t* source, std::size_t count,
                      int shift);

// Geometry on samples of bytesPerSample bytes (1, 2 or 3).
// Nearest neighbour in 16.16 fixed point from width × height to
// newWidth × newHeight.
void ResampleKernel(void* destination, const void* source, int width, int height,
                    int newWidth, int newHeight, int bytesPerSample);
void FlipVerticalKernel(void* destination, const void* source, int width, int height,
                        int bytesPerSample);
void MirrorHorizontalKernel(void* destination, const void* source, int width, int height,
                            int bytesPerSample);
void Rotate180Kernel(void* destination, const void* source, int width, int height,
                     int bytesPerSample);
// Quarter turns: the output is height samples wide and width samples high.
void Rotate270Kernel(void* destination, const void* source, int width, int height,
                     int bytesPerSample);
void Rotate90Kernel(void* destination, const void* source, int width, int height,
                    int bytesPerSample);
// h rows of w samples from (x, y) of a source sourceWidth samples wide.
void CopyRegion(void* destination, const void* source, int x, int y, int w, int h,
                int sourceWidth, int bytesPerSample);

// Shifts between the stored alignment and the low bits. Destination and
// source may be the same block.
void ShiftRightInPlace16(uint16_t* destination, const uint16_t* source, int width, int height,
                         int shift);
void ShiftLeftInPlace16(uint16_t* destination, const uint16_t* source, int width, int height,
                        int shift);
// For each of height rows: width samples shifted by 4 into the destination
// (contiguous), then the source skips gap samples. Used by the acquisition
// library on its frame buffers; destination may equal source when gap is 0.
void ShiftRight4Kernel16(uint16_t* destination, const uint16_t* source, int width, int height,
                         int gap);
void ShiftLeft4Kernel16(uint16_t* destination, const uint16_t* source, int width, int height,
                        int gap);

}  // namespace ovx::imaging
