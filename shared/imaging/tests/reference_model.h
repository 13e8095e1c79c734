/*
 * Plain row-major image operations on vectors of int, used by the tests as the expected results
 * for the library. The depth flag picks the 16-bit rules: neighbours lose their low four bits and
 * the maximum comes from bitsStored. Neighbourhood filters start from a copy of the input and
 * write only the points far enough from the edge, so the borders pass through unchanged.
 * LevelTable builds tables for Lookup. Equalize and EqualizeBand report failure by returning false
 * before writing out.
 */
#pragma once

// A plain reference model of the image library's kernels and tone
// operations, written straight from the behaviour the library must have:
// whole images as vectors of int, obvious loops, no tables where the rule
// is a formula. It shares no code with the library.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace ref {

using Image = std::vector<int>;

struct Depth {
    bool sixteen;  // 16-bit forms (masked neighbours, max16)
    int bitsStored;
    // For 16-bit forms with 12 bits stored, max is 4095 and half is 2048; 8-bit forms use 255 and
    // 128.
    int max() const { return sixteen ? (1 << bitsStored) - 1 : 255; }
    int half() const { return sixteen ? ((1 << bitsStored) >> 1) : 128; }
};

inline int Neighbour(const Image& in, int w, int x, int y, bool sixteen) {
    int v = in[y * w + x];
    // Dropping the low four bits turns 0x0ABC into 0x0AB0; the centre sample is not read through
    // this.
    return sixteen ? (v & 0xFFF0) : v;
}

inline bool Inside(int x, int y, int w, int h, int r) {
    // A border of r needs at least 2r + 1 samples each way, so r = 1 needs 3 × 3 and r = 2 needs 5
    // × 5 before any point qualifies.
    return y >= r && y < h - r && x >= r && x < w - r;
}

inline Image RemoveSpots(const Image& in, int w, int h, Depth d) {
    Image out = in;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (!Inside(x, y, w, h, 1)) continue;
            int sum = 0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    if (dx != 0 || dy != 0) sum += Neighbour(in, w, x + dx, y + dy, d.sixteen);
            // m is the floored mean of the eight neighbours, and t sits one sixteenth above it.
            // With all neighbours at 100, t is 106: a centre of 120 becomes 100, while 105 is
            // kept.
            int m = sum >> 3;
            int t = m + (m >> 4);
            // For 16-bit forms, the centre is masked to the stored bits even when it is kept, so
            // higher bits are cleared at inside points.
            int c = d.sixteen ? (in[y * w + x] & d.max()) : in[y * w + x];
            out[y * w + x] = c > t ? m : c;
        }
    return out;
}

// The weights sum to 20, so an 8-bit flat area of value v gives 20v / 20 = v.
inline const int kSharpen[5][5] = {
    {-1, -3, -4, -3, -1},
    {-3, 0, 0, 0, -3},
    {-4, 4, 60, 4, -4},
    {-6, -6, 8, -6, 0},
    {-1, -3, -4, -3, -1},
};

// The weights sum to 0, so an 8-bit flat area gives half(), for example 128.
inline const int kEmboss[5][5] = {
    {2, 0, 0, 0, -2},
    {2, 0, 0, 0, 0},
    {1, 0, 0, 0, -1},
    {0, 0, 0, 0, 0},
    {0, 0, 0, 0, -2},
};

inline int WeightedSum(const Image& in, int w, int x, int y, const int (&k)[5][5], bool sixteen) {
    int s = 0;
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx) {
            // Row dy and column dx index the kernel as k[dy + 2][dx + 2].
            int v = (dx == 0 && dy == 0) ? in[y * w + x] : Neighbour(in, w, x + dx, y + dy, sixteen);
            s += k[dy + 2][dx + 2] * v;
        }
    return s;
}

inline Image Sharpen(const Image& in, int w, int h, Depth d) {
    Image out = in;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (!Inside(x, y, w, h, 2)) continue;
            int s = WeightedSum(in, w, x, y, kSharpen, d.sixteen);
            out[y * w + x] = s < 0 ? 0 : std::min(s / 20, d.max());
        }
    return out;
}

inline Image Emboss(const Image& in, int w, int h, Depth d) {
    Image out = in;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (!Inside(x, y, w, h, 2)) continue;
            int s = WeightedSum(in, w, x, y, kEmboss, d.sixteen) + d.half();
            out[y * w + x] = s <= 0 ? 0 : std::min(s, d.max());
        }
    return out;
}

inline Image Invert(const Image& in, Depth d) {
    Image out;
    // For 16-bit forms a sample above max wraps: with max 4095, a sample of 4100 gives −5 & 0xFFFF
    // = 65531.
    for (int v : in) out.push_back(d.sixteen ? ((d.max() - v) & 0xFFFF) : 255 - v);
    return out;
}

inline Image Subtract(const Image& a, const Image& b, Depth d) {
    int offset = 0;
    for (size_t i = 0; i < a.size(); ++i)
        offset = std::max(offset, static_cast<int>(static_cast<int16_t>(b[i] - a[i])));
    Image out;
    for (size_t i = 0; i < a.size(); ++i)
        out.push_back(std::max(0, std::min(d.max(), a[i] - b[i] + offset)));
    return out;
}

// Nearest neighbour: output (x, y) takes source column (x·xStep) >> 16 and
// row (y·yStep) >> 16 with steps (W << 16) / newW in 16.16 fixed point.
// A sample is `units` consecutive values.
inline Image Resample(const Image& in, int w, int h, int nw, int nh, int units = 1) {
    // For w = 7 and nw = 14, xStep = 7·65536 / 14 = 32768, so output column 13 reads source column
    // (13·32768) >> 16 = 6.
    const uint64_t xStep = (uint64_t(w) << 16) / nw, yStep = (uint64_t(h) << 16) / nh;
    Image out;
    for (int y = 0; y < nh; ++y)
        for (int x = 0; x < nw; ++x) {
            int sx = int((x * xStep) >> 16), sy = int((y * yStep) >> 16);
            for (int u = 0; u < units; ++u) out.push_back(in[(sy * w + sx) * units + u]);
        }
    return out;
}

enum class Turn { FlipVertical, MirrorHorizontal, Rotate180, Rotate270, Rotate90 };

inline Image Geometry(const Image& in, int w, int h, Turn turn, int units = 1) {
    // Rotations swap the dimensions: the output is h wide and w tall, which is why their targets
    // use h as the row length.
    Image out(in.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int target = 0;
            switch (turn) {
            case Turn::FlipVertical: target = (h - 1 - y) * w + x; break;
            case Turn::MirrorHorizontal: target = y * w + (w - 1 - x); break;
            case Turn::Rotate180: target = w * h - 1 - (y * w + x); break;
            case Turn::Rotate270: target = (w - 1 - x) * h + y; break;
            case Turn::Rotate90: target = x * h + (h - 1 - y); break;
            }
            for (int u = 0; u < units; ++u) out[target * units + u] = in[(y * w + x) * units + u];
        }
    return out;
}

// Level table of n entries for the window [low, high].
inline std::vector<int> LevelTable(int n, int low, int high) {
    // The window width over n is the step: for n 256 with window [34, 221], the step is 188 / 256
    // = 0.734375. Each entry is the accumulated value, clamped to [0, n−1] and truncated.
    double step = (high - low + 1 == n) ? 1.0 : double(high - low + 1) / n;
    std::vector<int> table;
    double v = low;
    for (int i = 0; i < n; ++i) {
        double c = v;
        if (c < 0) c = 0;
        if (c > n - 1) c = n - 1;
        table.push_back(int(c));
        v += step;
    }
    return table;
}

inline Image Lookup(const Image& in, const std::vector<int>& table) {
    Image out;
    // Indices past the end take the last entry; a negative sample also converts to a huge size_t
    // and so takes the last entry.
    for (int v : in) out.push_back(table[std::min<size_t>(size_t(v), table.size() - 1)]);
    return out;
}

// Percentile stretch. form: 8 (256 levels), 12 (4096 levels, top max16) or
// wide (top m). Returns false when it fails.
inline bool Equalize(const Image& in, long long threshold, int form, int max16, int m, Image& out) {
    if (form == 8 || form == 12) {
        int levels = form == 8 ? 256 : 4096;
        std::vector<long long> h(levels, 0);
        for (int v : in) h[std::min(v, levels - 1)]++;
        long long sum = 0;
        int t = -1;
        // t is one more than the first bin whose running count reaches the threshold. The top bin
        // is never scanned, so the call fails when the samples reaching the threshold include ones
        // in the top bin.
        for (int k = 0; k <= levels - 2; ++k) {
            sum += h[k];
            if (sum >= threshold) { t = k + 1; break; }
        }
        if (t < 0) return false;
        long long scale = 65535 / t;
        out.clear();
        for (int v : in) {
            v = std::min(v, levels - 1);
            // With t = 128, the scale is 511, so an 8-bit sample of 64 gives (64·511) >> 8 = 127
            // and 128 gives 255.
            long long level = form == 8 ? (v * scale) >> 8 : (v * scale) >> 4;
            out.push_back(int(std::min<long long>(form == 8 ? 255 : max16, level)));
        }
        return true;
    }
    std::vector<long long> h(m + 1, 0);
    for (int v : in) h[std::min(v, m)]++;
    long long sum = 0;
    int k = -1;
    for (int i = 0; i <= m; ++i) {
        sum += h[i];
        // The last bin holds every sample, so this path fails only when the threshold exceeds the
        // number of samples.
        if (sum >= threshold) { k = i; break; }
    }
    if (k < 0) return false;
    out.clear();
    for (int v : in) {
        v = std::min(v, m);
        if (k == 0) {
            out.push_back(v == 0 ? 0 : m);
        } else {
            // With m = 65535 and k = 32768 the scale is 2.0, so 20000 maps to 40000; when k is 0,
            // output is two-level instead.
            double scale = double(m + 1) / k;
            out.push_back(int(std::min<double>(m, std::trunc(v * scale))));
        }
    }
    return true;
}

// Band equalisation over [lo, hi) with R and top value; levels bins.
// Returns false when there is no result.
inline bool EqualizeBand(const Image& in, int lo, int hi, bool keepOutside, int levels, int top,
                         bool wide, Image& out) {
    if (lo >= hi) return false;
    std::vector<long long> h(levels, 0);
    for (int v : in) h[std::min(v, levels - 1)]++;
    std::vector<long long> c(levels, 0);
    c[lo] = h[lo];
    // The running count starts at lo, so c counts only samples inside the band, and total is the
    // band's sample count; an empty band fails.
    for (int k = lo + 1; k < hi; ++k) c[k] = c[k - 1] + h[k];
    long long total = c[hi - 1];
    if (total == 0) return false;
    long long range = keepOutside ? hi - lo : top;
    std::vector<long long> map(levels, 0);
    for (int k = lo; k < hi; ++k) {
        long long m = wide ? (long long)std::trunc(double(range) * double(c[k]) / double(total))
                           : range * c[k] / total;
        // With keepOutside and band [25, 153), range is 128: a bin holding half the band's
        // cumulative count maps to 64 + 25 = 89. Without it, the band spreads over 0 to top.
        map[k] = std::min(range, m);
        if (keepOutside && lo > 0) map[k] += lo;
    }
    out.clear();
    for (int v : in) {
        // Outside the band, samples are kept as they are, or forced to 0 below the band and to top
        // above it.
        if (v < lo) out.push_back(keepOutside ? v : 0);
        else if (v >= hi) out.push_back(keepOutside ? v : top);
        else out.push_back(int(map[v]));
    }
    return true;
}

}  // namespace ref
