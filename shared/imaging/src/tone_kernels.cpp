/*
 * Implements the per-sample kernels behind the tone operations: histograms, percentile stretches,
 * band equalisation, level tables and table look-ups. Each equalise kernel counts a histogram,
 * derives a level map as a full table, and applies it through LutKernel8 or LutKernel16, so each
 * mapping ends in one look-up pass. For 16-bit samples a shift is carried throughout: a sample is
 * read as sample >> shift, looked up, and written back << shift. On x86-64 the look-ups switch at
 * run time to AVX-512 forms when the settings' CPU checks allow it, with scalar loops for tails
 * and other cases.
 */
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "ovx/imaging/kernel_settings.h"
#include "ovx/imaging/tone_kernels.h"
#include "ovx/imaging/vector_paths.h"

namespace ovx::imaging {

namespace {

// Histogram of 8-bit samples, counted in eight interleaved sets so that runs
// of equal samples do not wait on one counter; eight samples per load.
void Histogram8(uint32_t* bins, const uint8_t* source, std::size_t count) {
    // Eight 256-entry count sets on the stack, zeroed and summed into bins at the end, so bins
    // needs no clearing beforehand.
    uint32_t part[8][256] = {};
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        uint64_t v;
        // memcpy gives an unaligned 8-byte load. Which byte lands in which set does not matter,
        // because all sets are summed.
        std::memcpy(&v, source + i, 8);
        ++part[0][v & 0xFF];
        ++part[1][(v >> 8) & 0xFF];
        ++part[2][(v >> 16) & 0xFF];
        ++part[3][(v >> 24) & 0xFF];
        ++part[4][(v >> 32) & 0xFF];
        ++part[5][(v >> 40) & 0xFF];
        ++part[6][(v >> 48) & 0xFF];
        ++part[7][v >> 56];
    }
    // A tail of fewer than eight samples goes to set 0.
    for (; i < count; ++i) ++part[0][source[i]];
    for (int k = 0; k < 256; ++k) {
        uint32_t sum = 0;
        for (int p = 0; p < 8; ++p) sum += part[p][k];
        bins[k] = sum;
    }
}

// Histogram of 16-bit samples (shifted right by shift) over levels bins; a
// sample above the last bin counts in the last bin. Up to 4096 levels the
// counts go to interleaved sets, as for 8-bit samples.
void Histogram16(uint32_t* bins, std::size_t levels, const uint16_t* source, std::size_t count,
                 int shift) {
    const uint32_t last = static_cast<uint32_t>(levels - 1);
    // Clamps the shifted level to the last bin; e.g. with 4096 levels and shift 0, sample 5000
    // counts in bin 4095.
    auto level = [&](uint16_t v) {
        uint32_t l = static_cast<uint32_t>(v) >> shift;
        return l < last ? l : last;
    };
    if (levels <= 4096) {
        // Eight sets of 16-bit counters (64 KB), emptied into the bins before
        // any of them can overflow.
        constexpr std::size_t kChunk = 8 * 65535;
        uint16_t part[8][4096];
        std::memset(bins, 0, levels * sizeof(uint32_t));
        for (std::size_t start = 0; start < count; start += kChunk) {
            const std::size_t end = count - start < kChunk ? count : start + kChunk;
            // part is not initialised where it is declared; it is cleared here for every chunk.
            std::memset(part, 0, sizeof(part));
            std::size_t i = start;
            for (; i + 8 <= end; i += 8) {
                ++part[0][level(source[i])];
                ++part[1][level(source[i + 1])];
                ++part[2][level(source[i + 2])];
                ++part[3][level(source[i + 3])];
                ++part[4][level(source[i + 4])];
                ++part[5][level(source[i + 5])];
                ++part[6][level(source[i + 6])];
                ++part[7][level(source[i + 7])];
            }
            for (; i < end; ++i) ++part[0][level(source[i])];
            // Only the first levels entries of each set are read and added, so smaller level
            // counts cost less.
            for (std::size_t k = 0; k < levels; ++k) {
                uint32_t sum = 0;
                for (int p = 0; p < 8; ++p) sum += part[p][k];
                bins[k] += sum;
            }
        }
        return;
    }
    std::memset(bins, 0, levels * sizeof(uint32_t));
    // With all 65536 levels and no shift, each sample is its own bin and needs no clamp.
    if (levels == 65536 && shift == 0) {
        for (std::size_t i = 0; i < count; ++i) ++bins[source[i]];
        return;
    }
    // Above 4096 levels the counts go straight into the 32-bit bins, clamped.
    for (std::size_t i = 0; i < count; ++i) ++bins[level(source[i])];
}

// First bin k in [0, lastBin] at which the running sum reaches threshold,
// or −1.
int32_t PercentileBin(const uint32_t* bins, int32_t lastBin, int32_t threshold) {
    // A threshold ≤ 0 returns bin 0 at once. E.g. bins {3, 5, 2} with threshold 7 give running
    // sums 3 and 8, so k = 1.
    int64_t sum = 0;
    for (int32_t k = 0; k <= lastBin; ++k) {
        sum += bins[k];
        if (sum >= threshold) return k;
    }
    return -1;
}

}  // namespace

int EqualizeKernel8(uint8_t* destination, const uint8_t* source, int32_t count,
                    int32_t threshold) {
    // Returns 0 after writing destination, or −1 with destination untouched.
    if (count < 1) return -1;
    uint32_t bins[256];
    Histogram8(bins, source, static_cast<std::size_t>(count));
    // Bin 255 is never counted: an image with more than (100 − p) % of its
    // samples at 255 does not stretch.
    const int32_t k = PercentileBin(bins, 254, threshold);
    if (k < 0) return -1;
    // scale ≈ 65536 / (k + 1), so v maps to about v × 256 / (k + 1). With k = 127, scale = 511: v
    // = 127 gives 253, v = 128 gives 255, and higher levels saturate at 255.
    const uint32_t scale = 65535u / static_cast<uint32_t>(k + 1);
    uint8_t table[256];
    for (uint32_t v = 0; v < 256; ++v) {
        uint32_t level = (v * scale) >> 8;
        table[v] = static_cast<uint8_t>(level > 255 ? 255 : level);
    }
    LutKernel8(destination, source, static_cast<std::size_t>(count), table);
    return 0;
}

int EqualizeKernel12(uint16_t* destination, const uint16_t* source, int32_t count,
                     int32_t threshold, int shift) {
    // Rejects shifts outside 0..15 and empty input, returning −1.
    if (count < 1 || shift < 0 || shift > 15) return -1;
    uint32_t bins[4096];
    Histogram16(bins, 4096, source, static_cast<std::size_t>(count), shift);
    // Bin 4095 is not counted, just as bin 255 is not in the 8-bit form.
    const int32_t k = PercentileBin(bins, 4094, threshold);
    if (k < 0) return -1;
    const uint32_t scale = 65535u / static_cast<uint32_t>(k + 1);
    const uint32_t top = static_cast<uint32_t>(Settings16().max16);
    uint16_t table[4096];
    for (uint32_t v = 0; v < 4096; ++v) {
        // level ≈ v × 4096 / (k + 1). With k = 1023, scale = 64 and v = 1023 gives 4092; entries
        // are capped at max16.
        uint32_t level = (v * scale) >> 4;
        table[v] = static_cast<uint16_t>(level > top ? top : level);
    }
    // The 4096-entry table clamps any shifted sample above 4095 to the last entry.
    LutKernel16(destination, source, static_cast<std::size_t>(count), table, 4096, shift);
    return 0;
}

int EqualizeKernelWide(uint16_t* destination, const uint16_t* source, int32_t count,
                       int32_t threshold, int32_t top, int shift) {
    if (count < 1 || top < 1 || top > 65535 || shift < 0 || shift > 15) return -1;
    // One bin and one table entry per level 0..top; unique_ptr frees both on every return.
    const std::size_t levels = static_cast<std::size_t>(top) + 1;
    std::unique_ptr<uint32_t[]> bins(new (std::nothrow) uint32_t[levels]);
    std::unique_ptr<uint16_t[]> table(new (std::nothrow) uint16_t[levels]);
    if (!bins || !table) return -1;
    Histogram16(bins.get(), levels, source, static_cast<std::size_t>(count), shift);
    const int32_t k = PercentileBin(bins.get(), top, threshold);
    if (k < 0) return -1;
    // k = 0 means bin 0 alone reaches the threshold: level 0 stays 0 and every other level goes to
    // top.
    if (k == 0) {
        table[0] = 0;
        for (std::size_t j = 1; j < levels; ++j) table[j] = static_cast<uint16_t>(top);
    } else {
        // scale = levels / k. E.g. top 65535 and k = 32767 give about 2.00006, so j = 32767
        // reaches 65536 and is capped at top.
        const double scale = static_cast<double>(levels) / k;
        for (std::size_t j = 0; j < levels; ++j) {
            double level = static_cast<double>(j) * scale;
            table[j] = static_cast<uint16_t>(level >= top ? top : static_cast<int32_t>(level));
        }
    }
    LutKernel16(destination, source, static_cast<std::size_t>(count), table.get(), levels, shift);
    return 0;
}

namespace {

// Four look-ups, then four stores; the tail is done one at a time.
void LutKernel8Scalar(uint8_t* destination, const uint8_t* source, std::size_t count,
                      const uint8_t* table) {
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        uint8_t a = table[source[i]], b = table[source[i + 1]];
        uint8_t c = table[source[i + 2]], d = table[source[i + 3]];
        destination[i] = a;
        destination[i + 1] = b;
        destination[i + 2] = c;
        destination[i + 3] = d;
    }
    for (; i < count; ++i) destination[i] = table[source[i]];
}

#if defined(__x86_64__)
// The whole 256-entry table lives in four registers: two byte permutes over
// 128 entries each, chosen by the sample's top bit, look up 64 samples at a
// time.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) void LutKernel8Vbmi(
    uint8_t* destination, const uint8_t* source, std::size_t count, const uint8_t* table) {
    // t0 to t3 hold table entries 0–63, 64–127, 128–191 and 192–255.
    const __m512i t0 = _mm512_loadu_si512(table);
    const __m512i t1 = _mm512_loadu_si512(table + 64);
    const __m512i t2 = _mm512_loadu_si512(table + 128);
    const __m512i t3 = _mm512_loadu_si512(table + 192);
    std::size_t i = 0;
    for (; i + 64 <= count; i += 64) {
        const __m512i index = _mm512_loadu_si512(source + i);
        // permutex2var_epi8 uses the low seven bits of each index to pick from the 128 bytes of
        // two registers: low reads entries 0–127, high reads 128–255.
        const __m512i low = _mm512_permutex2var_epi8(t0, index, t1);
        const __m512i high = _mm512_permutex2var_epi8(t2, index, t3);
        // The mask takes each sample's top bit, which selects high for samples 128–255.
        const __mmask64 top = _mm512_movepi8_mask(index);
        _mm512_storeu_si512(destination + i, _mm512_mask_blend_epi8(top, low, high));
    }
    // Fewer than 64 remaining samples go through the scalar loop.
    LutKernel8Scalar(destination + i, source + i, count - i, table);
}

// Run-time choice taken from the settings' CPU check.
bool HasVbmi() { return UseAvx512VbmiKernels(); }
#endif

}  // namespace

void LutKernel8(uint8_t* destination, const uint8_t* source, std::size_t count,
                const uint8_t* table) {
#if defined(__x86_64__)
    if (HasVbmi()) {
        LutKernel8Vbmi(destination, source, count, table);
        return;
    }
#endif
    LutKernel8Scalar(destination, source, count, table);
}

void LutKernel8Clamped(uint8_t* destination, const uint8_t* source, std::size_t count,
                       const uint8_t* table, std::size_t tableCount) {
    // A byte index is at most 255, so a table of 256 or more entries needs no clamp.
    if (tableCount >= 256) {
        LutKernel8(destination, source, count, table);
        return;
    }
    // Shorter tables clamp: samples at or above the last index take the last entry, e.g. with 100
    // entries, 150 maps to entry 99.
    const uint32_t last = static_cast<uint32_t>(tableCount - 1);
    for (std::size_t i = 0; i < count; ++i) {
        uint32_t v = source[i];
        destination[i] = table[v < last ? v : last];
    }
}

#if defined(__x86_64__)
namespace {

// Sixteen look-ups per gather from a table widened to 32 bits with the
// output shift already applied. Worth it for large images only: the table
// is built per call.
__attribute__((target("avx512f,avx512bw"))) void LutKernel16Gather(
    uint16_t* destination, const uint16_t* source, std::size_t count, const uint16_t* table,
    std::size_t tableCount, int shift, uint32_t* wide) {
    const uint32_t last = static_cast<uint32_t>(tableCount - 1);
    // The widened entries are already shifted left and cut to 16 bits, matching the scalar
    // look-up's result.
    for (std::size_t k = 0; k < tableCount; ++k)
        wide[k] = static_cast<uint16_t>(table[k] << shift);
    const __m512i lastLevel = _mm512_set1_epi32(static_cast<int>(last));
    const __m128i count128 = _mm_cvtsi32_si128(shift);
    std::size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        // The zero-masked forms keep GCC from warning about undefined lanes.
        __m512i v = _mm512_maskz_cvtepu16_epi32(
            0xFFFF, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + i)));
        // Shift right, then clamp to the last index, as in the scalar path.
        v = _mm512_maskz_min_epu32(0xFFFF, _mm512_maskz_srl_epi32(0xFFFF, v, count128), lastLevel);
        const __m512i looked =
            _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), 0xFFFF, v, wide, 4);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(destination + i),
                            _mm512_maskz_cvtepi32_epi16(0xFFFF, looked));
    }
    // The tail uses the same widened table one sample at a time.
    for (; i < count; ++i) {
        uint32_t v = static_cast<uint32_t>(source[i]) >> shift;
        destination[i] = static_cast<uint16_t>(wide[v < last ? v : last]);
    }
}

bool HasAvx512() { return UseAvx512Kernels(); }

}  // namespace
#endif

void LutKernel16(uint16_t* destination, const uint16_t* source, std::size_t count,
                 const uint16_t* table, std::size_t tableCount, int shift) {
#if defined(__x86_64__)
    // The gather path builds a tableCount-entry table per call. It is used only with at least 16
    // samples per entry and at least 4096 samples, e.g. a 4096-entry table needs 65536 samples.
    if (HasAvx512() && count >= 16 * tableCount && count >= 4096) {
        std::unique_ptr<uint32_t[]> wide(new (std::nothrow) uint32_t[tableCount]);
        // If the allocation fails, the call falls through to the scalar loops.
        if (wide) {
            LutKernel16Gather(destination, source, count, table, tableCount, shift, wide.get());
            return;
        }
    }
#endif
    // Every uint16 value indexes a 65536-entry table directly, with no clamp and no shift.
    if (tableCount >= 65536 && shift == 0) {
        std::size_t i = 0;
        for (; i + 4 <= count; i += 4) {
            uint16_t a = table[source[i]], b = table[source[i + 1]];
            uint16_t c = table[source[i + 2]], d = table[source[i + 3]];
            destination[i] = a;
            destination[i + 1] = b;
            destination[i + 2] = c;
            destination[i + 3] = d;
        }
        for (; i < count; ++i) destination[i] = table[source[i]];
        return;
    }
    const uint32_t last = static_cast<uint32_t>(tableCount - 1);
    // A level past the table's end takes the last entry; the result is shifted back to the stored
    // bit position.
    auto look = [&](uint32_t v) {
        v >>= shift;
        return static_cast<uint16_t>(table[v < last ? v : last] << shift);
    };
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        uint16_t a = look(source[i]), b = look(source[i + 1]);
        uint16_t c = look(source[i + 2]), d = look(source[i + 3]);
        destination[i] = a;
        destination[i + 1] = b;
        destination[i + 2] = c;
        destination[i + 3] = d;
    }
    for (; i < count; ++i) destination[i] = look(source[i]);
}

namespace {

template <typename T>
void BuildLevelTable(T* table, int32_t n, int32_t low, int32_t high) {
    // Repeated addition, not low + i × step: stored images were made so.
    const int32_t range = high - low + 1;
    // step = (high − low + 1) / n. With n = 256, low 64 and high 191 the step is 0.5, so entry 255
    // is 64 + 127.5, stored as 191. A full window gives a step of exactly 1 and the identity
    // table.
    const double step = range == n ? 1.0 : static_cast<double>(range) / n;
    const double top = n - 1;
    double v = low;
    for (int32_t i = 0; i < n; ++i, v += step) {
        // Entries outside 0..n − 1 are clamped; WidenLevels and the window shifts rely on this.
        double c = v < 0.0 ? 0.0 : (v > top ? top : v);
        table[i] = static_cast<T>(c);
    }
}

// Steps 3 to 7 of the band equalisation over `levels` levels, with R and top
// value given. The map is built as a full table, then applied.
template <typename T>
int EqualizeBand(T* destination, const T* source, int32_t count, int32_t lo, int32_t hi,
                 bool keepOutside, uint32_t* histogram, std::size_t levels, int32_t top,
                 bool wide, int shift) {
    // Returns 0 without writing destination on invalid input or failed allocation, and 1 after the
    // look-up.
    if (count < 1 || lo < 0 || lo >= hi || static_cast<std::size_t>(hi) > levels || shift < 0 ||
        shift > 15)
        return 0;
    std::unique_ptr<uint32_t[]> ownBins;
    uint32_t* bins = histogram;
    // A caller's histogram is taken as the counts of source and not recounted; it is left holding
    // running sums from lo to hi − 1.
    if (bins == nullptr) {
        ownBins.reset(new (std::nothrow) uint32_t[levels]);
        if (!ownBins) return 0;
        bins = ownBins.get();
        if constexpr (sizeof(T) == 1) {
            Histogram8(bins, source, static_cast<std::size_t>(count));
        } else {
            Histogram16(bins, levels, source, static_cast<std::size_t>(count), shift);
        }
    }
    // Running sums from lo, in place.
    for (int32_t k = lo + 1; k < hi; ++k) bins[k] += bins[k - 1];
    // total counts the samples at levels lo to hi − 1; an empty band fails.
    const uint64_t total = bins[hi - 1];
    if (total == 0) return 0;
    // With keepOutside the band maps onto itself (width hi − lo, offset lo); without it, onto
    // 0..top.
    const int64_t range = keepOutside ? hi - lo : top;
    std::unique_ptr<T[]> table(new (std::nothrow) T[levels]);
    if (!table) return 0;
    // Levels below lo keep their value or go to 0.
    for (std::size_t v = 0; v < static_cast<std::size_t>(lo); ++v)
        table[v] = keepOutside ? static_cast<T>(v) : T{0};
    // level = range × running sum / total. E.g. lo 25, hi 229 with keepOutside: a level with half
    // the band's samples at or below it maps to 102 + 25 = 127.
    for (int32_t k = lo; k < hi; ++k) {
        int64_t level;
        // The wide form divides in double; the others divide in 64-bit integers.
        if (wide) {
            level = static_cast<int64_t>(static_cast<double>(range) * bins[k] /
                                         static_cast<double>(total));
        } else {
            level = static_cast<int64_t>(static_cast<uint64_t>(range) * bins[k] / total);
        }
        if (level > range) level = range;
        if (keepOutside) level += lo;
        table[k] = static_cast<T>(level);
    }
    // Levels at or above hi keep their value or go to top.
    for (std::size_t v = static_cast<std::size_t>(hi); v < levels; ++v)
        table[v] = keepOutside ? static_cast<T>(v) : static_cast<T>(top);
    // The table has one entry per level, so the look-up clamps only samples beyond it.
    if constexpr (sizeof(T) == 1) {
        LutKernel8Clamped(destination, source, static_cast<std::size_t>(count), table.get(),
                          levels);
    } else {
        LutKernel16(destination, source, static_cast<std::size_t>(count), table.get(), levels,
                    shift);
    }
    return 1;
}

}  // namespace

void BuildLevelTable8(uint8_t* table, int32_t n, int32_t low, int32_t high) {
    BuildLevelTable(table, n, low, high);
}

void BuildLevelTable16(uint16_t* table, int32_t n, int32_t low, int32_t high) {
    BuildLevelTable(table, n, low, high);
}

int EqualizeHistogramKernel8(uint8_t* destination, const uint8_t* source, int32_t count,
                             int32_t lo, int32_t hi, bool keepOutside, uint32_t* histogram) {
    // 256 levels, top 255, integer division and no shift.
    return EqualizeBand<uint8_t>(destination, source, count, lo, hi, keepOutside, histogram, 256,
                                 255, false, 0);
}

int EqualizeHistogramKernel12(uint16_t* destination, const uint16_t* source, int32_t count,
                              int32_t lo, int32_t hi, bool keepOutside, uint32_t* histogram,
                              int32_t top, int shift) {
    // The 12-bit form uses a 4096-entry table, so its top must fit in it.
    if (top < 1 || top > 4095) return 0;
    return EqualizeBand<uint16_t>(destination, source, count, lo, hi, keepOutside, histogram,
                                  4096, top, false, shift);
}

int EqualizeHistogramKernelWide(uint16_t* destination, const uint16_t* source, int32_t count,
                                int32_t lo, int32_t hi, bool keepOutside, uint32_t* histogram,
                                int32_t top, int shift) {
    if (top < 1 || top > 65535) return 0;
    // levels is top + 1, so the band may reach up to hi = top + 1.
    return EqualizeBand<uint16_t>(destination, source, count, lo, hi, keepOutside, histogram,
                                  static_cast<std::size_t>(top) + 1, top, true, shift);
}

}  // namespace ovx::imaging
