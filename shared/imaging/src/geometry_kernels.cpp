/*
 * Implements the geometry kernels over images of 1-, 2- or 3-byte samples stored row after row
 * with no padding: nearest-neighbour resampling, vertical flip, horizontal mirror, half and
 * quarter turns, and region copy. Each public kernel hands its buffers to BySampleSize, which
 * casts them to the sample type and calls the matching Op wrapper around a generic template. When
 * SSE2 is available at compile time, the mirror and the turns for 1- and 2-byte samples use
 * specializations that reverse or transpose samples in 128-bit registers. 3-byte samples always
 * take the generic loops, and the __restrict parameters require separate source and destination
 * buffers.
 */
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "ovx/imaging/pixel_kernels.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ovx::imaging {

namespace {

// A sample of N bytes, copied as a unit.
template <int N>
struct Unit {
    // Only the byte count matters: assigning a Unit moves one whole packed 3-byte sample, so the
    // generic templates work on 3-byte pixels unchanged.
    uint8_t bytes[N];
};

// Output column x reads source column (x · xStep) >> 16, and rows work the same way. E.g. width 3
// to newWidth 5: xStep = 196608 / 5 = 39321, so positions 0, 39321, 78642, 117963 and 157284 give
// columns 0, 0, 1, 1, 2. Because the step is truncated, the last position stays below width << 16,
// so no index reaches width or height.
template <typename U>
void Resample(U* __restrict out, const U* __restrict in, int width, int height, int newWidth,
              int newHeight) {
    // 16.16 fixed point, no half-sample offset: positions advance by whole
    // steps from 0, exactly as stored images were resampled.
    const uint32_t xStep = (static_cast<uint32_t>(width) << 16) / static_cast<uint32_t>(newWidth);
    const uint32_t yStep =
        (static_cast<uint32_t>(height) << 16) / static_cast<uint32_t>(newHeight);
    // The column indices are the same for every row, so they are computed once. If the table
    // cannot be allocated, the else branch repeats the same arithmetic in each row and gives the
    // same output.
    std::unique_ptr<uint32_t[]> columns(new (std::nothrow) uint32_t[newWidth]);
    if (columns) {
        uint32_t position = 0;
        for (int x = 0; x < newWidth; ++x, position += xStep) columns[x] = position >> 16;
    }
    uint32_t position = 0;
    for (int y = 0; y < newHeight; ++y, position += yStep) {
        // position >> 16 is the source row; it is widened before the multiply so the offset of a
        // large image does not overflow int.
        const U* row = in + static_cast<std::size_t>(position >> 16) * width;
        U* target = out + static_cast<std::size_t>(y) * newWidth;
        if (columns) {
            for (int x = 0; x < newWidth; ++x) target[x] = row[columns[x]];
        } else {
            uint32_t column = 0;
            for (int x = 0; x < newWidth; ++x, column += xStep) target[x] = row[column >> 16];
        }
    }
}

template <typename U>
void FlipVertical(U* __restrict out, const U* __restrict in, int width, int height) {
    // Row y is copied whole to row height − 1 − y, one memcpy per row.
    for (int y = 0; y < height; ++y)
        std::memcpy(out + static_cast<std::size_t>(height - 1 - y) * width,
                    in + static_cast<std::size_t>(y) * width, sizeof(U) * width);
}

template <typename U>
void MirrorHorizontal(U* __restrict out, const U* __restrict in, int width, int height) {
    for (int y = 0; y < height; ++y) {
        const U* row = in + static_cast<std::size_t>(y) * width;
        // target starts at the row's last sample and is indexed backward, so source column x lands
        // at width − 1 − x.
        U* target = out + static_cast<std::size_t>(y) * width + (width - 1);
        for (int x = 0; x < width; ++x) target[-x] = row[x];
    }
}

template <typename U>
void Rotate180(U* __restrict out, const U* __restrict in, int width, int height) {
    const std::size_t count = static_cast<std::size_t>(width) * height;
    // Reading the buffer forward while writing backward from its last sample turns the image by
    // 180°: sample n goes to count − 1 − n.
    U* target = out + (count - 1);
    for (std::size_t n = 0; n < count; ++n) target[-static_cast<std::ptrdiff_t>(n)] = in[n];
}

// Quarter turns in square tiles, so that both the rows read and the columns
// written stay in the cache.
constexpr int kTile = 32;

// Rotate270: source (x, y) goes to output row width − 1 − x, column y.
template <typename U>
void Rotate270(U* __restrict out, const U* __restrict in, int width, int height) {
    // The output is height samples wide and width rows tall.
    const std::ptrdiff_t outWidth = height;
    for (int y0 = 0; y0 < height; y0 += kTile) {
        const int y1 = y0 + kTile < height ? y0 + kTile : height;
        for (int x0 = 0; x0 < width; x0 += kTile) {
            const int x1 = x0 + kTile < width ? x0 + kTile : width;
            for (int x = x0; x < x1; ++x) {
                // Each source column x becomes the whole output row width − 1 − x, filled tile by
                // tile.
                U* target = out + (width - 1 - x) * outWidth;
                const U* column = in + x;
                for (int y = y0; y < y1; ++y) target[y] = column[static_cast<std::ptrdiff_t>(y) * width];
            }
        }
    }
}

// Rotate90: source (x, y) goes to output row x, column height − 1 − y.
template <typename U>
void Rotate90(U* __restrict out, const U* __restrict in, int width, int height) {
    const std::ptrdiff_t outWidth = height;
    for (int y0 = 0; y0 < height; y0 += kTile) {
        const int y1 = y0 + kTile < height ? y0 + kTile : height;
        for (int x0 = 0; x0 < width; x0 += kTile) {
            const int x1 = x0 + kTile < width ? x0 + kTile : width;
            for (int x = x0; x < x1; ++x) {
                // target points at the last column of output row x, so indexing it by −y fills the
                // row from its end.
                U* target = out + x * outWidth + (height - 1);
                const U* column = in + x;
                for (int y = y0; y < y1; ++y)
                    target[-y] = column[static_cast<std::ptrdiff_t>(y) * width];
            }
        }
    }
}

#if defined(__SSE2__)

// Reverses n samples: out[n − 1 − i] = in[i].
void Reverse(uint8_t* __restrict out, const uint8_t* __restrict in, std::size_t n) {
    std::size_t i = 0;
    // Each 16-byte block is reversed in a register. The dword shuffle reverses the four dwords,
    // the two word shuffles swap the words inside each dword, and the shift-or swaps the bytes
    // inside each word. Block i … i + 15 is then stored at n − 16 − i … n − 1 − i. E.g. n = 20:
    // bytes 0–15 land at 19…4, and the tail loop writes bytes 16–19 to 3…0.
    for (; i + 16 <= n; i += 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        v = _mm_shuffle_epi32(v, _MM_SHUFFLE(0, 1, 2, 3));
        v = _mm_shufflelo_epi16(v, _MM_SHUFFLE(2, 3, 0, 1));
        v = _mm_shufflehi_epi16(v, _MM_SHUFFLE(2, 3, 0, 1));
        v = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + n - 16 - i), v);
    }
    for (; i < n; ++i) out[n - 1 - i] = in[i];
}

void Reverse(uint16_t* __restrict out, const uint16_t* __restrict in, std::size_t n) {
    std::size_t i = 0;
    // The same reversal without the byte swap, eight 16-bit samples per block.
    for (; i + 8 <= n; i += 8) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        v = _mm_shuffle_epi32(v, _MM_SHUFFLE(0, 1, 2, 3));
        v = _mm_shufflelo_epi16(v, _MM_SHUFFLE(2, 3, 0, 1));
        v = _mm_shufflehi_epi16(v, _MM_SHUFFLE(2, 3, 0, 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + n - 8 - i), v);
    }
    for (; i < n; ++i) out[n - 1 - i] = in[i];
}

template <>
void MirrorHorizontal(uint8_t* __restrict out, const uint8_t* __restrict in, int width, int height) {
    for (int y = 0; y < height; ++y)
        Reverse(out + static_cast<std::size_t>(y) * width, in + static_cast<std::size_t>(y) * width,
                static_cast<std::size_t>(width));
}

template <>
void MirrorHorizontal(uint16_t* __restrict out, const uint16_t* __restrict in, int width,
                      int height) {
    for (int y = 0; y < height; ++y)
        Reverse(out + static_cast<std::size_t>(y) * width, in + static_cast<std::size_t>(y) * width,
                static_cast<std::size_t>(width));
}

template <>
void Rotate180(uint8_t* __restrict out, const uint8_t* __restrict in, int width, int height) {
    // For a packed image, a 180° turn is the whole buffer reversed as one sequence.
    Reverse(out, in, static_cast<std::size_t>(width) * height);
}

template <>
void Rotate180(uint16_t* __restrict out, const uint16_t* __restrict in, int width, int height) {
    Reverse(out, in, static_cast<std::size_t>(width) * height);
}

// Where source (x, y) lands in a quarter turn: clockwise (Rotate90) to row
// x, column height − 1 − y; counter-clockwise (Rotate270) to row
// width − 1 − x, column y. Outputs are height samples wide.
template <bool Clockwise>
inline std::size_t TurnTarget(int x, int y, int width, int height) {
    // E.g. width 4, height 3: source (0, 0) lands at index 0 · 3 + 2 = 2 clockwise, and at (4 − 1)
    // · 3 + 0 = 9 counter-clockwise.
    return Clockwise ? static_cast<std::size_t>(x) * height + (height - 1 - y)
                     : static_cast<std::size_t>(width - 1 - x) * height + y;
}

// The samples outside the whole 8 × 8 blocks.
template <bool Clockwise, typename T>
void TurnEdges(T* __restrict out, const T* __restrict in, int width, int height, int blockWidth,
               int blockHeight) {
    for (int y = 0; y < height; ++y) {
        // Rows inside the block area start at blockWidth, so only their right strip is written;
        // rows from blockHeight down are done whole. Together these write every sample outside the
        // blocks exactly once.
        const int from = y < blockHeight ? blockWidth : 0;
        for (int x = from; x < width; ++x)
            out[TurnTarget<Clockwise>(x, y, width, height)] = in[static_cast<std::size_t>(y) * width + x];
    }
}

// Quarter turns in 8 × 8 blocks transposed in registers. A clockwise turn
// reads the block's rows bottom first, so each transposed column comes out
// in the order it is stored.
template <bool Clockwise>
void Turn(uint16_t* __restrict out, const uint16_t* __restrict in, int width, int height) {
    // Masking to multiples of 8 gives the area covered by whole 8 × 8 blocks; TurnEdges finishes
    // the rest one sample at a time.
    const int blockWidth = width & ~7, blockHeight = height & ~7;
    for (int y0 = 0; y0 < blockHeight; y0 += 8) {
        const uint16_t* rows[8];
        for (int i = 0; i < 8; ++i)
            rows[i] = in + static_cast<std::size_t>(y0 + (Clockwise ? 7 - i : i)) * width;
        for (int x0 = 0; x0 < blockWidth; x0 += 8) {
            __m128i r[8];
            for (int i = 0; i < 8; ++i)
                r[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[i] + x0));
            // Three interleave rounds (16-, 32- and 64-bit) transpose the eight registers, so c[j]
            // ends up holding column x0 + j of rows[0] … rows[7].
            const __m128i t0 = _mm_unpacklo_epi16(r[0], r[1]), t1 = _mm_unpackhi_epi16(r[0], r[1]);
            const __m128i t2 = _mm_unpacklo_epi16(r[2], r[3]), t3 = _mm_unpackhi_epi16(r[2], r[3]);
            const __m128i t4 = _mm_unpacklo_epi16(r[4], r[5]), t5 = _mm_unpackhi_epi16(r[4], r[5]);
            const __m128i t6 = _mm_unpacklo_epi16(r[6], r[7]), t7 = _mm_unpackhi_epi16(r[6], r[7]);
            const __m128i u0 = _mm_unpacklo_epi32(t0, t2), u1 = _mm_unpackhi_epi32(t0, t2);
            const __m128i u2 = _mm_unpacklo_epi32(t1, t3), u3 = _mm_unpackhi_epi32(t1, t3);
            const __m128i u4 = _mm_unpacklo_epi32(t4, t6), u5 = _mm_unpackhi_epi32(t4, t6);
            const __m128i u6 = _mm_unpacklo_epi32(t5, t7), u7 = _mm_unpackhi_epi32(t5, t7);
            const __m128i c[8] = {_mm_unpacklo_epi64(u0, u4), _mm_unpackhi_epi64(u0, u4),
                                  _mm_unpacklo_epi64(u1, u5), _mm_unpackhi_epi64(u1, u5),
                                  _mm_unpacklo_epi64(u2, u6), _mm_unpackhi_epi64(u2, u6),
                                  _mm_unpacklo_epi64(u3, u7), _mm_unpackhi_epi64(u3, u7)};
            for (int j = 0; j < 8; ++j) {
                // Column x0 + j becomes part of one output row. Its first stored sample comes from
                // rows[0], which is source row y0 + 7 clockwise and y0 counter-clockwise, so
                // TurnTarget of that sample gives the store address.
                uint16_t* target = out + TurnTarget<Clockwise>(x0 + j, Clockwise ? y0 + 7 : y0,
                                                               width, height);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(target), c[j]);
            }
        }
    }
    TurnEdges<Clockwise>(out, in, width, height, blockWidth, blockHeight);
}

// 8-bit samples: blocks of 16 rows × 8 columns, two 8 × 8 byte transposes
// whose columns are joined into 16-byte stores.
template <bool Clockwise>
void Turn(uint8_t* __restrict out, const uint8_t* __restrict in, int width, int height) {
    // blockHeight is rounded to 16 rather than 8 because the eight bytes of a column from each of
    // two 8-row transposes make up one 16-byte store.
    const int blockWidth = width & ~7, blockHeight = height & ~15;
    auto transpose = [](const __m128i* r, __m128i* v) {
        const __m128i t0 = _mm_unpacklo_epi8(r[0], r[1]), t1 = _mm_unpacklo_epi8(r[2], r[3]);
        const __m128i t2 = _mm_unpacklo_epi8(r[4], r[5]), t3 = _mm_unpacklo_epi8(r[6], r[7]);
        // After two rounds, u0 holds columns 0–3 of rows 0–3 and u1 holds columns 4–7; u2 and u3
        // hold the same for rows 4–7.
        const __m128i u0 = _mm_unpacklo_epi16(t0, t1), u1 = _mm_unpackhi_epi16(t0, t1);
        const __m128i u2 = _mm_unpacklo_epi16(t2, t3), u3 = _mm_unpackhi_epi16(t2, t3);
        // Each holds two columns: the low 8 bytes and the high 8 bytes.
        v[0] = _mm_unpacklo_epi32(u0, u2);
        v[1] = _mm_unpackhi_epi32(u0, u2);
        v[2] = _mm_unpacklo_epi32(u1, u3);
        v[3] = _mm_unpackhi_epi32(u1, u3);
    };
    for (int y0 = 0; y0 < blockHeight; y0 += 16) {
        const uint8_t* rows[16];
        for (int i = 0; i < 16; ++i)
            rows[i] = in + static_cast<std::size_t>(y0 + (Clockwise ? 15 - i : i)) * width;
        for (int x0 = 0; x0 < blockWidth; x0 += 8) {
            __m128i r[16];
            for (int i = 0; i < 16; ++i)
                r[i] = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(rows[i] + x0));
            __m128i top[4], bottom[4];
            transpose(r, top);
            transpose(r + 8, bottom);
            // top[k] and bottom[k] hold columns 2k and 2k + 1 for the upper and lower eight rows.
            // Joining their low halves gives column 2k over all sixteen rows, and their high
            // halves give column 2k + 1.
            for (int k = 0; k < 4; ++k) {
                uint8_t* even = out + TurnTarget<Clockwise>(x0 + 2 * k, Clockwise ? y0 + 15 : y0,
                                                            width, height);
                uint8_t* odd = out + TurnTarget<Clockwise>(x0 + 2 * k + 1,
                                                           Clockwise ? y0 + 15 : y0, width, height);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(even), _mm_unpacklo_epi64(top[k], bottom[k]));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(odd), _mm_unpackhi_epi64(top[k], bottom[k]));
            }
        }
    }
    TurnEdges<Clockwise>(out, in, width, height, blockWidth, blockHeight);
}

template <>
void Rotate90(uint8_t* __restrict out, const uint8_t* __restrict in, int width, int height) {
    Turn<true>(out, in, width, height);
}
template <>
void Rotate90(uint16_t* __restrict out, const uint16_t* __restrict in, int width, int height) {
    Turn<true>(out, in, width, height);
}
template <>
void Rotate270(uint8_t* __restrict out, const uint8_t* __restrict in, int width, int height) {
    Turn<false>(out, in, width, height);
}
template <>
void Rotate270(uint16_t* __restrict out, const uint16_t* __restrict in, int width, int height) {
    Turn<false>(out, in, width, height);
}

#endif  // __SSE2__

// Dispatches a kernel over the sample size.
template <template <typename> class Op>
void BySampleSize(void* out, const void* in, int bytesPerSample, auto... args) {
    // Only sample sizes 1, 2 and 3 are handled; any other size leaves the destination untouched.
    switch (bytesPerSample) {
    case 1:
        Op<uint8_t>::Run(static_cast<uint8_t*>(out), static_cast<const uint8_t*>(in), args...);
        break;
    case 2:
        Op<uint16_t>::Run(static_cast<uint16_t*>(out), static_cast<const uint16_t*>(in), args...);
        break;
    case 3:
        Op<Unit<3>>::Run(static_cast<Unit<3>*>(out), static_cast<const Unit<3>*>(in), args...);
        break;
    default:
        break;
    }
}

// The kernels are wrapped in class templates because BySampleSize takes a template template
// parameter, which cannot be given a function template.
template <typename U> struct ResampleOp {
    static void Run(U* o, const U* i, int w, int h, int nw, int nh) { Resample(o, i, w, h, nw, nh); }
};
template <typename U> struct FlipVerticalOp {
    static void Run(U* o, const U* i, int w, int h) { FlipVertical(o, i, w, h); }
};
template <typename U> struct MirrorHorizontalOp {
    static void Run(U* o, const U* i, int w, int h) { MirrorHorizontal(o, i, w, h); }
};
template <typename U> struct Rotate180Op {
    static void Run(U* o, const U* i, int w, int h) { Rotate180(o, i, w, h); }
};
template <typename U> struct Rotate270Op {
    static void Run(U* o, const U* i, int w, int h) { Rotate270(o, i, w, h); }
};
template <typename U> struct Rotate90Op {
    static void Run(U* o, const U* i, int w, int h) { Rotate90(o, i, w, h); }
};

}  // namespace

void ResampleKernel(void* destination, const void* source, int width, int height, int newWidth,
                    int newHeight, int bytesPerSample) {
    // Empty or negative sizes return before Resample, where a zero newWidth or newHeight would
    // divide by zero.
    if (width < 1 || height < 1 || newWidth < 1 || newHeight < 1) return;
    BySampleSize<ResampleOp>(destination, source, bytesPerSample, width, height, newWidth,
                             newHeight);
}

void FlipVerticalKernel(void* destination, const void* source, int width, int height,
                        int bytesPerSample) {
    BySampleSize<FlipVerticalOp>(destination, source, bytesPerSample, width, height);
}

void MirrorHorizontalKernel(void* destination, const void* source, int width, int height,
                            int bytesPerSample) {
    BySampleSize<MirrorHorizontalOp>(destination, source, bytesPerSample, width, height);
}

void Rotate180Kernel(void* destination, const void* source, int width, int height,
                     int bytesPerSample) {
    BySampleSize<Rotate180Op>(destination, source, bytesPerSample, width, height);
}

void Rotate270Kernel(void* destination, const void* source, int width, int height,
                     int bytesPerSample) {
    BySampleSize<Rotate270Op>(destination, source, bytesPerSample, width, height);
}

void Rotate90Kernel(void* destination, const void* source, int width, int height,
                    int bytesPerSample) {
    BySampleSize<Rotate90Op>(destination, source, bytesPerSample, width, height);
}

void CopyRegion(void* destination, const void* source, int x, int y, int w, int h,
                int sourceWidth, int bytesPerSample) {
    // Copies the region (x, y, w, h) of a source that is sourceWidth samples wide into a
    // destination packed with rows of w samples. E.g. x 2, y 1, w 3, sourceWidth 10 and 2-byte
    // samples: reading starts at byte 1 · 20 + 2 · 2 = 24, and each row copies 6 bytes with a
    // 20-byte stride.
    const std::size_t rowBytes = static_cast<std::size_t>(w) * bytesPerSample;
    const std::size_t stride = static_cast<std::size_t>(sourceWidth) * bytesPerSample;
    const auto* in = static_cast<const uint8_t*>(source) +
                     static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x) * bytesPerSample;
    auto* out = static_cast<uint8_t*>(destination);
    for (int row = 0; row < h; ++row, in += stride, out += rowBytes) std::memcpy(out, in, rowBytes);
}

}  // namespace ovx::imaging
