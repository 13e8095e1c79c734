#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "ovx/imaging/pixel_kernels.h"

namespace ovx::imaging {

namespace {

// A sample of N bytes, copied as a unit.
template <int N>
struct Unit {
    uint8_t bytes[N];
};

template <typename U>
void Resample(U* __restrict out, const U* __restrict in, int width, int height, int newWidth,
              int newHeight) {
    // 16.16 fixed point, no half-sample offset: positions advance by whole
    // steps from 0, exactly as stored images were resampled.
    const uint32_t xStep = (static_cast<uint32_t>(width) << 16) / static_cast<uint32_t>(newWidth);
    const uint32_t yStep =
        (static_cast<uint32_t>(height) << 16) / static_cast<uint32_t>(newHeight);
    std::unique_ptr<uint32_t[]> columns(new (std::nothrow) uint32_t[newWidth]);
    if (columns) {
        uint32_t position = 0;
        for (int x = 0; x < newWidth; ++x, position += xStep) columns[x] = position >> 16;
    }
    uint32_t position = 0;
    for (int y = 0; y < newHeight; ++y, position += yStep) {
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
    for (int y = 0; y < height; ++y)
        std::memcpy(out + static_cast<std::size_t>(height - 1 - y) * width,
                    in + static_cast<std::size_t>(y) * width, sizeof(U) * width);
}

template <typename U>
void MirrorHorizontal(U* __restrict out, const U* __restrict in, int width, int height) {
    for (int y = 0; y < height; ++y) {
        const U* row = in + static_cast<std::size_t>(y) * width;
        U* target = out + static_cast<std::size_t>(y) * width + (width - 1);
        for (int x = 0; x < width; ++x) target[-x] = row[x];
    }
}

template <typename U>
void Rotate180(U* __restrict out, const U* __restrict in, int width, int height) {
    const std::size_t count = static_cast<std::size_t>(width) * height;
    U* target = out + (count - 1);
    for (std::size_t n = 0; n < count; ++n) target[-static_cast<std::ptrdiff_t>(n)] = in[n];
}

// Quarter turns in square tiles, so that both the rows read and the columns
// written stay in the cache.
constexpr int kTile = 32;

// Rotate270: source (x, y) goes to output row width − 1 − x, column y.
template <typename U>
void Rotate270(U* __restrict out, const U* __restrict in, int width, int height) {
    const std::ptrdiff_t outWidth = height;
    for (int y0 = 0; y0 < height; y0 += kTile) {
        const int y1 = y0 + kTile < height ? y0 + kTile : height;
        for (int x0 = 0; x0 < width; x0 += kTile) {
            const int x1 = x0 + kTile < width ? x0 + kTile : width;
            for (int x = x0; x < x1; ++x) {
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
                U* target = out + x * outWidth + (height - 1);
                const U* column = in + x;
                for (int y = y0; y < y1; ++y)
                    target[-y] = column[static_cast<std::ptrdiff_t>(y) * width];
            }
        }
    }
}

// Dispatches a kernel over the sample size.
template <template <typename> class Op>
void BySampleSize(void* out, const void* in, int bytesPerSample, auto... args) {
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
    const std::size_t rowBytes = static_cast<std::size_t>(w) * bytesPerSample;
    const std::size_t stride = static_cast<std::size_t>(sourceWidth) * bytesPerSample;
    const auto* in = static_cast<const uint8_t*>(source) +
                     static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x) * bytesPerSample;
    auto* out = static_cast<uint8_t*>(destination);
    for (int row = 0; row < h; ++row, in += stride, out += rowBytes) std::memcpy(out, in, rowBytes);
}

}  // namespace ovx::imaging
