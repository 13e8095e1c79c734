#include <cstddef>
#include <cstring>
#include <memory>
#include <new>

#include "ovx/imaging/pixel_kernels.h"

// The filters are the costliest loops of the library: where the processor
// has AVX2 they run in a build for it, elsewhere in the baseline build.
#include "vector_dispatch.h"

namespace ovx::imaging {

namespace {

// Runs a filter of radius R: rows within R of the top or bottom and the R
// samples at both ends of every other row are copied; rowKernel computes the
// samples [R, width − R) of row y (it gets pointers to the rows y − R …
// y + R of the source). Images no larger than the kernel are copied whole.
// Copied samples are ANDed with borderMask (which clears the bits below a
// stored alignment's shift, as shifting right and back would).
template <int R, typename T, typename RowKernel>
[[gnu::always_inline]] inline void RunFilter(T* destination, const T* source, int width,
                                             int height, RowKernel rowKernel,
                                             T borderMask = static_cast<T>(~T{0})) {
    const std::ptrdiff_t w = width;
    const bool plain = borderMask == static_cast<T>(~T{0});
    for (int y = 0; y < height; ++y) {
        T* out = destination + y * w;
        const T* in = source + y * w;
        if (y < R || y >= height - R || width <= 2 * R) {
            if (plain) {
                std::memcpy(out, in, static_cast<std::size_t>(w) * sizeof(T));
            } else {
                for (std::ptrdiff_t x = 0; x < w; ++x) out[x] = static_cast<T>(in[x] & borderMask);
            }
            continue;
        }
        for (int x = 0; x < R; ++x) out[x] = static_cast<T>(in[x] & borderMask);
        for (std::ptrdiff_t x = w - R; x < w; ++x) out[x] = static_cast<T>(in[x] & borderMask);
        const T* rows[2 * R + 1];
        for (int i = 0; i < 2 * R + 1; ++i) rows[i] = source + (y - R + i) * w;
        rowKernel(out, rows, w - R);
    }
}

// The 16-bit filters read samples in the stored alignment and see them
// shifted right by shift; neighbours enter without their four lowest bits.
// Outputs go back shifted left.
struct Aligned16 {
    int shift;
    int Centre(uint16_t v) const { return v >> shift; }
    int N16(uint16_t v) const { return (v >> shift) & 0xFFF0; }
    uint16_t Out(int v) const { return static_cast<uint16_t>(v << shift); }
    uint16_t BorderMask() const { return static_cast<uint16_t>(0xFFFF << shift); }
};

}  // namespace

OVX_DISPATCHED_KERNEL(void, RemoveSpotsKernel8,
                      (uint8_t* destination, const uint8_t* source, int width, int height),
                      (destination, source, width, height)) {
    RunFilter<1>(destination, source, width, height,
                 [](uint8_t* __restrict out, const uint8_t* const* rows, std::ptrdiff_t end) __attribute__((always_inline)) {
                     const uint8_t* __restrict a = rows[0];
                     const uint8_t* __restrict b = rows[1];
                     const uint8_t* __restrict c = rows[2];
                     // Sums of eight bytes fit 16 bits: 16-bit lanes throughout.
                     for (std::ptrdiff_t x = 1; x < end; ++x) {
                         const uint16_t sum = static_cast<uint16_t>(
                             a[x - 1] + a[x] + a[x + 1] + b[x - 1] + b[x + 1] + c[x - 1] +
                             c[x] + c[x + 1]);
                         const uint16_t m = static_cast<uint16_t>(sum >> 3);
                         const uint16_t t = static_cast<uint16_t>(m + (m >> 4));
                         const uint16_t v = b[x];
                         out[x] = static_cast<uint8_t>(v > t ? m : v);
                     }
                 });
}

OVX_DISPATCHED_KERNEL(void, RemoveSpotsKernel16,
                      (uint16_t* destination, const uint16_t* source, int width, int height,
                       int32_t max16, int shift),
                      (destination, source, width, height, max16, shift)) {
    const unsigned mask = static_cast<unsigned>(max16);
    const Aligned16 a16{shift};
    RunFilter<1>(
        destination, source, width, height,
        [mask, a16](uint16_t* __restrict out, const uint16_t* const* rows,
                    std::ptrdiff_t end) __attribute__((always_inline)) {
            const uint16_t* __restrict a = rows[0];
            const uint16_t* __restrict b = rows[1];
            const uint16_t* __restrict c = rows[2];
            for (std::ptrdiff_t x = 1; x < end; ++x) {
                unsigned m = static_cast<unsigned>(a16.N16(a[x - 1]) + a16.N16(a[x]) +
                                                   a16.N16(a[x + 1]) + a16.N16(b[x - 1]) +
                                                   a16.N16(b[x + 1]) + a16.N16(c[x - 1]) +
                                                   a16.N16(c[x]) + a16.N16(c[x + 1])) >>
                             3;
                unsigned t = m + (m >> 4);
                unsigned v = static_cast<unsigned>(a16.Centre(b[x])) & mask;
                out[x] = a16.Out(static_cast<int>(v > t ? m : v));
            }
        },
        a16.BorderMask());
}

// Sharpen weights, rows −2 … +2 and columns −2 … +2 (they sum to 20 and are
// deliberately not symmetric):
//   −1 −3 −4 −3 −1
//   −3  0  0  0 −3
//   −4 +4 +60 +4 −4
//   −6 −6 +8 −6  0
//   −1 −3 −4 −3 −1
//
// Rows −2 and +2 share their weights, and in every column the weights of
// the five rows take one of three patterns, so each row is summed per column
// first:
//   E[x] = r−2 + r+2 + 3·r−1 + 4·r0          (seen with −1 at columns ±2)
//   M[x] = 4·r0 − 3·(r−2 + r+2) − 6·r+1      (seen at columns ±1)
//   C[x] = 60·r0 + 8·r+1 − 4·(r−2 + r+2)     (the centre column)
// and S = C[x] + M[x − 1] + M[x + 1] − E[x − 2] − E[x + 2] − 6·r+1[x − 2].
OVX_DISPATCHED_KERNEL(void, SharpenKernel8,
                      (uint8_t* destination, const uint8_t* source, int width, int height),
                      (destination, source, width, height)) {
    std::unique_ptr<int16_t[]> sums(new (std::nothrow) int16_t[3 * static_cast<std::size_t>(width)]);
    if (!sums) {
        // Without room for the column sums: the weights tap by tap.
        RunFilter<2>(destination, source, width, height,
                     [](uint8_t* __restrict out, const uint8_t* const* rows, std::ptrdiff_t end) {
                         const uint8_t *r0 = rows[0], *r1 = rows[1], *r2 = rows[2],
                                       *r3 = rows[3], *r4 = rows[4];
                         for (std::ptrdiff_t x = 2; x < end; ++x) {
                             int s = 60 * r2[x] + 4 * (r2[x - 1] + r2[x + 1]) + 8 * r3[x] -
                                     (r0[x - 2] + r0[x + 2] + r4[x - 2] + r4[x + 2]) -
                                     3 * (r0[x - 1] + r0[x + 1] + r4[x - 1] + r4[x + 1] +
                                          r1[x - 2] + r1[x + 2]) -
                                     4 * (r0[x] + r4[x] + r2[x - 2] + r2[x + 2]) -
                                     6 * (r3[x - 2] + r3[x - 1] + r3[x + 1]);
                             int q = s < 0 ? 0 : s / 20;
                             out[x] = static_cast<uint8_t>(q > 255 ? 255 : q);
                         }
                     });
        return;
    }
    int16_t* const edge = sums.get();
    int16_t* const middle = edge + width;
    int16_t* const centre = middle + width;
    RunFilter<2>(
        destination, source, width, height,
        [edge, middle, centre](uint8_t* __restrict out, const uint8_t* const* rows,
                               std::ptrdiff_t end) __attribute__((always_inline)) {
            const uint8_t* __restrict r0 = rows[0];
            const uint8_t* __restrict r1 = rows[1];
            const uint8_t* __restrict r2 = rows[2];
            const uint8_t* __restrict r3 = rows[3];
            const uint8_t* __restrict r4 = rows[4];
            int16_t* __restrict e = edge;
            int16_t* __restrict m = middle;
            int16_t* __restrict c = centre;
            // 8-bit samples keep every sum within 16 bits (|S| < 2^15).
            for (std::ptrdiff_t x = 0; x < end + 2; ++x) {
                const int16_t outer = static_cast<int16_t>(r0[x] + r4[x]);
                e[x] = static_cast<int16_t>(outer + 3 * r1[x] + 4 * r2[x]);
                m[x] = static_cast<int16_t>(4 * r2[x] - 3 * outer - 6 * r3[x]);
                c[x] = static_cast<int16_t>(60 * r2[x] + 8 * r3[x] - 4 * outer);
            }
            for (std::ptrdiff_t x = 2; x < end; ++x) {
                const int16_t s = static_cast<int16_t>(c[x] + m[x - 1] + m[x + 1] - e[x - 2] -
                                                       e[x + 2] - 6 * r3[x - 2]);
                const uint16_t u = s < 0 ? uint16_t{0} : static_cast<uint16_t>(s);
                // u / 20 for u below 2^16 as a high multiply: exact, since
                // 52429 / 2^20 exceeds 1/20 by less than 1/(20 · 2^16).
                const uint16_t q = static_cast<uint16_t>((uint32_t{u} * 52429u) >> 20);
                out[x] = static_cast<uint8_t>(q > 255 ? 255 : q);
            }
        });
}

OVX_DISPATCHED_KERNEL(void, SharpenKernel16,
                      (uint16_t* destination, const uint16_t* source, int width, int height,
                       int32_t max16, int shift),
                      (destination, source, width, height, max16, shift)) {
    const Aligned16 a16{shift};
    std::unique_ptr<int32_t[]> sums(new (std::nothrow) int32_t[3 * static_cast<std::size_t>(width)]);
    if (!sums) {
        RunFilter<2>(
            destination, source, width, height,
            [max16, a16](uint16_t* __restrict out, const uint16_t* const* rows,
                         std::ptrdiff_t end) {
                const uint16_t *r0 = rows[0], *r1 = rows[1], *r2 = rows[2], *r3 = rows[3],
                               *r4 = rows[4];
                auto n = [&a16](uint16_t v) { return a16.N16(v); };
                for (std::ptrdiff_t x = 2; x < end; ++x) {
                    int s = 60 * a16.Centre(r2[x]) + 4 * (n(r2[x - 1]) + n(r2[x + 1])) +
                            8 * n(r3[x]) -
                            (n(r0[x - 2]) + n(r0[x + 2]) + n(r4[x - 2]) + n(r4[x + 2])) -
                            3 * (n(r0[x - 1]) + n(r0[x + 1]) + n(r4[x - 1]) + n(r4[x + 1]) +
                                 n(r1[x - 2]) + n(r1[x + 2])) -
                            4 * (n(r0[x]) + n(r4[x]) + n(r2[x - 2]) + n(r2[x + 2])) -
                            6 * (n(r3[x - 2]) + n(r3[x - 1]) + n(r3[x + 1]));
                    int q = s < 0 ? 0 : s / 20;
                    out[x] = a16.Out(q > max16 ? max16 : q);
                }
            },
            a16.BorderMask());
        return;
    }
    int32_t* const edge = sums.get();
    int32_t* const middle = edge + width;
    int32_t* const centre = middle + width;
    RunFilter<2>(
        destination, source, width, height,
        [max16, a16, edge, middle, centre](uint16_t* __restrict out, const uint16_t* const* rows,
                                           std::ptrdiff_t end) __attribute__((always_inline)) {
            const uint16_t* __restrict r0 = rows[0];
            const uint16_t* __restrict r1 = rows[1];
            const uint16_t* __restrict r2 = rows[2];
            const uint16_t* __restrict r3 = rows[3];
            const uint16_t* __restrict r4 = rows[4];
            int32_t* __restrict e = edge;
            int32_t* __restrict m = middle;
            int32_t* __restrict c = centre;
            // Every sample but the centre enters without its low four bits.
            for (std::ptrdiff_t x = 0; x < end + 2; ++x) {
                const int32_t outer = a16.N16(r0[x]) + a16.N16(r4[x]);
                const int32_t mid = a16.N16(r2[x]);
                const int32_t below = a16.N16(r3[x]);
                e[x] = outer + 3 * a16.N16(r1[x]) + 4 * mid;
                m[x] = 4 * mid - 3 * outer - 6 * below;
                c[x] = 60 * a16.Centre(r2[x]) + 8 * below - 4 * outer;
            }
            for (std::ptrdiff_t x = 2; x < end; ++x) {
                const int32_t s = c[x] + m[x - 1] + m[x + 1] - e[x - 2] - e[x + 2] -
                                  6 * a16.N16(r3[x - 2]);
                const int32_t q = s < 0 ? 0 : static_cast<int32_t>(static_cast<uint32_t>(s) / 20u);
                out[x] = a16.Out(q > max16 ? max16 : q);
            }
        },
        a16.BorderMask());
}

// Emboss weights (row, column): (−2, −2) +2, (−1, −2) +2, (0, −2) +1,
// (−2, +2) −2, (0, +2) −1, (+2, +2) −2; all others 0.
OVX_DISPATCHED_KERNEL(void, EmbossKernel8,
                      (uint8_t* destination, const uint8_t* source, int width, int height),
                      (destination, source, width, height)) {
    RunFilter<2>(destination, source, width, height,
                 [](uint8_t* __restrict out, const uint8_t* const* rows, std::ptrdiff_t end) __attribute__((always_inline)) {
                     const uint8_t* __restrict r0 = rows[0];
                     const uint8_t* __restrict r1 = rows[1];
                     const uint8_t* __restrict r2 = rows[2];
                     const uint8_t* __restrict r4 = rows[4];
                     for (std::ptrdiff_t x = 2; x < end; ++x) {
                         int s = 2 * (r0[x - 2] + r1[x - 2] - r0[x + 2] - r4[x + 2]) +
                                 r2[x - 2] - r2[x + 2] + 128;
                         out[x] = static_cast<uint8_t>(s < 0 ? 0 : (s > 255 ? 255 : s));
                     }
                 });
}

OVX_DISPATCHED_KERNEL(void, EmbossKernel16,
                      (uint16_t* destination, const uint16_t* source, int width, int height,
                       int32_t max16, int32_t half16, int shift),
                      (destination, source, width, height, max16, half16, shift)) {
    const Aligned16 a16{shift};
    RunFilter<2>(
        destination, source, width, height,
        [max16, half16, a16](uint16_t* __restrict out, const uint16_t* const* rows,
                             std::ptrdiff_t end) __attribute__((always_inline)) {
            const uint16_t* __restrict r0 = rows[0];
            const uint16_t* __restrict r1 = rows[1];
            const uint16_t* __restrict r2 = rows[2];
            const uint16_t* __restrict r4 = rows[4];
            auto n = [&a16](uint16_t v) { return a16.N16(v); };
            for (std::ptrdiff_t x = 2; x < end; ++x) {
                int s = 2 * (n(r0[x - 2]) + n(r1[x - 2]) - n(r0[x + 2]) - n(r4[x + 2])) +
                        n(r2[x - 2]) - n(r2[x + 2]) + half16;
                out[x] = a16.Out(s < 0 ? 0 : (s > max16 ? max16 : s));
            }
        },
        a16.BorderMask());
}

}  // namespace ovx::imaging
