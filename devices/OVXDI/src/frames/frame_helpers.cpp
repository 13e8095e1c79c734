// The per-pixel frame routines. They run over every sample of every frame,
// so each is one pass without allocation: 16-bit saturating arithmetic in
// vector registers (SSE2, which every x86-64 processor has; AVX2 when the
// processor has it), and a transposing copy in 8 x 8 tiles grouped into
// cache-sized blocks.
//
// Overlap: the APS sub-frames share a line with their neighbours, so the
// sums and the subtraction are called with sources that lie after their
// destination in the same buffer. A vector step loads its sources before it
// stores, which gives what a sample-by-sample loop from the front gives as
// long as no source lies less than one vector step behind its destination;
// sources that close behind fall back to the sample loop.
#include "frames/frame_helpers.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include <immintrin.h>

namespace ovxdi {
namespace {

// True when `source` lies behind `destination` closer than `samples`, the
// one arrangement a vector step would read differently from a sample loop.
bool CloseBehind(const std::uint16_t* source, const std::uint16_t* destination, std::size_t samples) {
    auto s = reinterpret_cast<std::uintptr_t>(source);
    auto d = reinterpret_cast<std::uintptr_t>(destination);
    return s < d && d - s < samples * sizeof(std::uint16_t);
}

std::atomic<bool> g_avx2Allowed{true};

bool HasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has && g_avx2Allowed.load(std::memory_order_relaxed);
}

constexpr std::size_t kCloseLimit = 32;  // samples: more than any vector step below

inline std::uint16_t SubtractSample(std::uint16_t sample, std::uint16_t dark) {
    return sample > dark ? static_cast<std::uint16_t>(sample - dark) : std::uint16_t{0};
}
inline std::uint16_t Clamp(unsigned sum) {
    return static_cast<std::uint16_t>(sum > kFrameSumLimit ? kFrameSumLimit : sum);
}

// min(x, 65520) for unsigned 16-bit lanes: x minus how far it exceeds the
// limit (SSE2 has no unsigned 16-bit minimum).
inline __m128i ClampLanes(__m128i x) {
    return _mm_sub_epi16(x, _mm_subs_epu16(x, _mm_set1_epi16(static_cast<short>(kFrameSumLimit))));
}

__attribute__((target("avx2"))) inline __m256i ClampLanes256(__m256i x) {
    return _mm256_min_epu16(x, _mm256_set1_epi16(static_cast<short>(kFrameSumLimit)));
}

// ---- dark subtraction ---------------------------------------------------

__attribute__((target("avx2"))) std::size_t SubtractAvx2(std::uint16_t* samples, const std::uint16_t* dark,
                                                         std::size_t count) {
    std::size_t i = 0;
    for (; i + 32 <= count; i += 32) {
        __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(samples + i));
        __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(samples + i + 16));
        __m256i da = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dark + i));
        __m256i db = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dark + i + 16));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(samples + i), _mm256_subs_epu16(a, da));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(samples + i + 16), _mm256_subs_epu16(b, db));
    }
    return i;
}

std::size_t SubtractSse2(std::uint16_t* samples, const std::uint16_t* dark, std::size_t count) {
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(samples + i));
        __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dark + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(samples + i), _mm_subs_epu16(a, d));
    }
    return i;
}

// ---- sums -----------------------------------------------------------------

// destination = min(destination + source, 65520) over n samples.
__attribute__((target("avx2"))) std::size_t AddTwoAvx2(std::uint16_t* d, const std::uint16_t* s, std::size_t n) {
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + i));
        __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i), ClampLanes256(_mm256_adds_epu16(a, b)));
    }
    return i;
}
std::size_t AddTwoSse2(std::uint16_t* d, const std::uint16_t* s, std::size_t n) {
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), ClampLanes(_mm_adds_epu16(a, b)));
    }
    return i;
}
void AddTwo(std::uint16_t* d, const std::uint16_t* s, std::size_t n) {
    std::size_t i = 0;
    if (!CloseBehind(s, d, kCloseLimit)) i = HasAvx2() ? AddTwoAvx2(d, s, n) : AddTwoSse2(d, s, n);
    for (; i < n; ++i) d[i] = Clamp(unsigned{d[i]} + s[i]);
}

// With a table: sum = destination + source, less table[destination] when
// the sum exceeds that entry, at most 65520. Eight lookups per gather; the
// last entry is taken apart, since a 32-bit gather at it would read past
// the table's end.
__attribute__((target("avx2"))) __m256i AddWithTableLanes(__m256i d, __m256i s, const std::uint16_t* table,
                                                          __m256i lastEntry) {
    const __m256i top = _mm256_set1_epi32(0xFFFF);
    const __m256i inside = _mm256_xor_si256(_mm256_cmpeq_epi32(d, top), _mm256_set1_epi32(-1));
    __m256i entry = _mm256_mask_i32gather_epi32(lastEntry, reinterpret_cast<const int*>(table), d, inside, 2);
    entry = _mm256_and_si256(entry, top);
    __m256i sum = _mm256_add_epi32(d, s);
    const __m256i above = _mm256_cmpgt_epi32(sum, entry);  // sums and entries stay below 2^31
    sum = _mm256_sub_epi32(sum, _mm256_and_si256(above, entry));
    return _mm256_min_epi32(sum, _mm256_set1_epi32(kFrameSumLimit));
}

__attribute__((target("avx2"))) std::size_t AddTableAvx2(std::uint16_t* d, const std::uint16_t* s,
                                                         const std::uint16_t* table, std::size_t n) {
    const __m256i lastEntry = _mm256_set1_epi32(table[0xFFFF]);
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m256i dv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + i));
        const __m256i sv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
        const __m256i low = AddWithTableLanes(_mm256_cvtepu16_epi32(_mm256_castsi256_si128(dv)),
                                              _mm256_cvtepu16_epi32(_mm256_castsi256_si128(sv)), table, lastEntry);
        const __m256i high = AddWithTableLanes(_mm256_cvtepu16_epi32(_mm256_extracti128_si256(dv, 1)),
                                               _mm256_cvtepu16_epi32(_mm256_extracti128_si256(sv, 1)), table, lastEntry);
        // packus works within 128-bit halves: put the quarters back in order.
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi32(low, high), 0xD8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i), packed);
    }
    return i;
}

// destination = min(destination + second + third, 65520) over n samples.
// Saturating at 65535 on the way never changes a result clamped at 65520.
__attribute__((target("avx2"))) std::size_t AddThreeAvx2(std::uint16_t* d, const std::uint16_t* s,
                                                         const std::uint16_t* t, std::size_t n) {
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + i));
        __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
        __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t + i));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i),
                            ClampLanes256(_mm256_adds_epu16(_mm256_adds_epu16(a, b), c)));
    }
    return i;
}
std::size_t AddThreeSse2(std::uint16_t* d, const std::uint16_t* s, const std::uint16_t* t, std::size_t n) {
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), ClampLanes(_mm_adds_epu16(_mm_adds_epu16(a, b), c)));
    }
    return i;
}
void AddThreeSamples(std::uint16_t* d, const std::uint16_t* s, const std::uint16_t* t, std::size_t n) {
    std::size_t i = 0;
    if (!CloseBehind(s, d, kCloseLimit) && !CloseBehind(t, d, kCloseLimit))
        i = HasAvx2() ? AddThreeAvx2(d, s, t, n) : AddThreeSse2(d, s, t, n);
    for (; i < n; ++i) d[i] = Clamp(unsigned{d[i]} + s[i] + t[i]);
}

// ---- transposing copy -------------------------------------------------

// One 8 x 8 tile: source lines c..c+7, samples j..j+7 of each, into image
// rows for samples j..j+7 (each `rowStep` pixels before the last),
// columns c..c+7. `out` is the image address of (sample j, line c).
inline void TransposeTile(const std::uint16_t* in, std::size_t H, std::uint16_t* out, std::ptrdiff_t rowStep) {
    __m128i r0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 0 * H));
    __m128i r1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 1 * H));
    __m128i r2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2 * H));
    __m128i r3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 3 * H));
    __m128i r4 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 4 * H));
    __m128i r5 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 5 * H));
    __m128i r6 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 6 * H));
    __m128i r7 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 7 * H));
    __m128i a0 = _mm_unpacklo_epi16(r0, r1), a1 = _mm_unpackhi_epi16(r0, r1);
    __m128i a2 = _mm_unpacklo_epi16(r2, r3), a3 = _mm_unpackhi_epi16(r2, r3);
    __m128i a4 = _mm_unpacklo_epi16(r4, r5), a5 = _mm_unpackhi_epi16(r4, r5);
    __m128i a6 = _mm_unpacklo_epi16(r6, r7), a7 = _mm_unpackhi_epi16(r6, r7);
    __m128i b0 = _mm_unpacklo_epi32(a0, a2), b1 = _mm_unpackhi_epi32(a0, a2);
    __m128i b2 = _mm_unpacklo_epi32(a1, a3), b3 = _mm_unpackhi_epi32(a1, a3);
    __m128i b4 = _mm_unpacklo_epi32(a4, a6), b5 = _mm_unpackhi_epi32(a4, a6);
    __m128i b6 = _mm_unpacklo_epi32(a5, a7), b7 = _mm_unpackhi_epi32(a5, a7);
    std::uint16_t* o = out;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_unpacklo_epi64(b0, b4)); o -= rowStep;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_unpackhi_epi64(b0, b4)); o -= rowStep;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_unpacklo_epi64(b1, b5)); o -= rowStep;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_unpackhi_epi64(b1, b5)); o -= rowStep;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_unpacklo_epi64(b2, b6)); o -= rowStep;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_unpackhi_epi64(b2, b6)); o -= rowStep;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_unpacklo_epi64(b3, b7)); o -= rowStep;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_unpackhi_epi64(b3, b7));
}

// Block sizes: 32 source lines fill whole 64-byte image lines; 64 samples
// keep the block's source (32 x 128 bytes) and image rows (64 x 64 bytes)
// in the first-level cache.
constexpr std::size_t kLinesPerBlock = 32;
constexpr std::size_t kSamplesPerBlock = 64;

}  // namespace

void AllowAvx2ForTesting(bool allow) { g_avx2Allowed.store(allow, std::memory_order_relaxed); }

void SubtractDarkFrame(std::uint16_t* samples, const std::uint16_t* dark, std::size_t count) {
    if (!samples || !dark) return;
    std::size_t i = 0;
    if (!CloseBehind(dark, samples, kCloseLimit))
        i = HasAvx2() ? SubtractAvx2(samples, dark, count) : SubtractSse2(samples, dark, count);
    for (; i < count; ++i) samples[i] = SubtractSample(samples[i], dark[i]);
}

void TransposeCopy(std::uint16_t* image, const std::uint16_t* source, int H, int W, std::size_t start) {
    if (!image || !source || H < 1 || W < 1) return;
    const std::size_t h = static_cast<std::size_t>(H), w = static_cast<std::size_t>(W);
    // A start before the last row would put the top rows before the image.
    if (start < w * (h - 1)) return;
    const std::ptrdiff_t step = W;
    // Sample j of line c goes to image index start + c - W * j.
    const std::size_t fullLines = w & ~std::size_t{7}, fullSamples = h & ~std::size_t{7};
    for (std::size_t c0 = 0; c0 < fullLines; c0 += kLinesPerBlock) {
        const std::size_t c1 = std::min(fullLines, c0 + kLinesPerBlock);
        for (std::size_t j0 = 0; j0 < fullSamples; j0 += kSamplesPerBlock) {
            const std::size_t j1 = std::min(fullSamples, j0 + kSamplesPerBlock);
            for (std::size_t c = c0; c < c1; c += 8)
                for (std::size_t j = j0; j < j1; j += 8)
                    TransposeTile(source + c * h + j, h, image + start + c - w * j, step);
        }
    }
    // Samples past the last full tile of every line, then lines past the
    // last full group of eight.
    for (std::size_t c = 0; c < fullLines; ++c)
        for (std::size_t j = fullSamples; j < h; ++j) image[start + c - w * j] = source[c * h + j];
    for (std::size_t c = fullLines; c < w; ++c)
        for (std::size_t j = 0; j < h; ++j) image[start + c - w * j] = source[c * h + j];
}

int LineAverage(const std::uint16_t* frame, const std::uint16_t* background, int S, int n) {
    if (!frame || S < 1 || n < 0) return 0;
    const std::size_t line = static_cast<std::size_t>(n) * static_cast<std::size_t>(S);
    const int step = S / 10;
    int p = n % S;
    int sum = 0;
    for (int k = 0; k < 3; ++k) {
        int sample = frame[line + static_cast<std::size_t>(p)];
        if (background) {
            int back = background[line + static_cast<std::size_t>(p)];
            sample = back < sample ? sample - back : 0;
        }
        sum += sample;
        p = (p + step) % S;
    }
    return sum / 3;
}

int FindStart(const std::uint16_t* frame, const std::uint16_t* background, int S, int L, int threshold,
              int direction) {
    if (!frame || S < 1 || L < 1) return -1;
    if (direction == -1) {
        for (int n = L - 1; n >= 0; --n)
            if (LineAverage(frame, background, S, n) > threshold) return n;
    } else if (direction == 1) {
        for (int n = 0; n < L; ++n)
            if (LineAverage(frame, background, S, n) > threshold) return n;
    }
    return -1;
}

void AddFrames(std::uint16_t* destination, const std::uint16_t* source, int S, int L, int first, int count,
               const std::uint16_t* table) {
    if (!destination || !source || S < 1 || L < 1) return;
    if (first < 0) first = 0;
    if (first > L) first = L;
    if (static_cast<long long>(first) + count > L) count = L - first;
    const std::size_t s = static_cast<std::size_t>(S);
    // Lines before the first are replaced by the source's (front to back,
    // as the overlapping APS sub-frames need).
    const std::size_t copied = static_cast<std::size_t>(first) * s;
    for (std::size_t i = 0; i < copied; ++i) destination[i] = source[i];
    // first .. first + count inclusive, but never past the last line.
    const long long last = std::min<long long>(static_cast<long long>(first) + count, L - 1);
    if (last < first) return;
    const std::size_t from = copied, to = static_cast<std::size_t>(last + 1) * s;
    if (!table) {
        AddTwo(destination + from, source + from, to - from);
        return;
    }
    std::size_t i = from;
    if (HasAvx2() && !CloseBehind(source, destination, kCloseLimit))
        i += AddTableAvx2(destination + from, source + from, table, to - from);
    for (; i < to; ++i) {
        unsigned sum = unsigned{destination[i]} + source[i];
        const std::uint16_t entry = table[destination[i]];
        if (sum > entry) sum -= entry;
        destination[i] = Clamp(sum);
    }
}

void AddThree(std::uint16_t* destination, const std::uint16_t* second, const std::uint16_t* third, int S, int L,
              int count) {
    if (!destination || !second || !third || S < 1 || L < 1) return;
    const int three = std::clamp(count, 0, L);
    const std::size_t s = static_cast<std::size_t>(S);
    const std::size_t split = static_cast<std::size_t>(three) * s, end = static_cast<std::size_t>(L) * s;
    AddThreeSamples(destination, second, third, split);
    AddTwo(destination + split, second + split, end - split);
}

void CombineFrames(std::uint16_t* frame0, const std::uint16_t* frame1, const std::uint16_t* frame2, int S, int L,
                   int threshold, int kind) {
    if (!frame0 || !frame1 || !frame2 || S < 1 || L < 1) return;
    if (kind == 7) {
        std::memmove(frame0, frame1, static_cast<std::size_t>(S) * static_cast<std::size_t>(L) * 2);
        return;
    }
    if (kind != 0) return;
    const int edge = FindStart(frame2, nullptr, S, L, 2 * threshold, -1);
    if (edge == -1 || edge < 2 || edge >= L - 1) {
        AddFrames(frame0, frame1, S, L, 0, FindStart(frame1, nullptr, S, L, threshold, -1) + 5, nullptr);
    } else {
        AddThree(frame0, frame1, frame2, S, L, FindStart(frame2, nullptr, S, L, threshold, -1) + 5);
    }
}

// ---- APS ----------------------------------------------------------------

std::uint32_t ApsTransferSize(int width, int height) {
    if (width < 1 || height < 1) return 0;
    unsigned long long z = 2ull * (4ull * static_cast<unsigned>(width) - 4) * static_cast<unsigned>(height) + 65536;
    z += z & 1;
    if (z > 0xFFFFFFFFull) return 0;
    return static_cast<std::uint32_t>(z);
}

std::size_t ApsBytesRead(int width, int height) {
    if (width < 1 || height < 1) return 0;
    const std::size_t w = static_cast<std::size_t>(width), h = static_cast<std::size_t>(height);
    return 2 * (3 * (w - 1) + w) * h;
}

ApsAssembly AssembleApsFrame(void* image, std::size_t imageBytes, std::uint16_t* work, std::size_t workBytes,
                             int width, int height, std::uint16_t triggerThreshold, const ApsOptions& options) {
    if (!image || !work || width < 1 || height < 1) return ApsAssembly::BadBuffer;
    const std::size_t w = static_cast<std::size_t>(width), h = static_cast<std::size_t>(height);
    const std::size_t pixels = w * h;
    // Everything is checked before anything is read: the four sub-frames as
    // laid out must lie inside the transfer, the image must take what may
    // be written into it (the code -1, or a whole frame).
    if (workBytes < ApsBytesRead(width, height)) return ApsAssembly::BadBuffer;
    const bool copies = options.frame >= 0 && options.frame <= 4;
    if (imageBytes < std::max<std::size_t>(4, copies ? 2 * pixels : 0)) return ApsAssembly::BadBuffer;

    if (work[0] == 0 && options.debug != 3) {
        const std::int32_t noImage = -1;
        std::memcpy(image, &noImage, sizeof noImage);
        return ApsAssembly::NoImage;
    }
    if (!copies) return ApsAssembly::Assembled;
    const std::size_t spacing = (w - 1) * h;
    std::uint16_t* sub[4] = {work, work + spacing, work + 2 * spacing, work + 3 * spacing};
    // The exposures lose the dark frame only when one of them is shown:
    // sub-frame 2's last line is the dark frame's first, so subtracting
    // would also change the dark frame that frame 4 shows as it was sent.
    if (options.darkSub != 0 && options.frame != 4)
        for (int k = 0; k < 3; ++k) SubtractDarkFrame(sub[k], sub[3], pixels);
    int chosen = options.frame == 0 ? 0 : options.frame - 1;
    if (options.frame == 0) CombineFrames(sub[0], sub[1], sub[2], height, width, triggerThreshold >> 6, 0);
    TransposeCopy(static_cast<std::uint16_t*>(image), sub[chosen], height, width, w * (h - 1));
    return ApsAssembly::Assembled;
}

}  // namespace ovxdi
