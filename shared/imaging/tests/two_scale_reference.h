#pragma once

// A plain model of the two-scale enhancement, written from its rules with
// whole images as vectors of int. Lines are found differently from the
// library: a sample starts a line of direction (sx, sy) when the sample one
// step back lies outside the image.

#include <cmath>
#include <cstdint>
#include <vector>

#include "reference_model.h"

namespace ref {

struct TwoScaleParams {
    int v[11] = {1, 21, 20, 1, 81, 40, 40, 2, 1, 0, 0};
};

// The scans of one direction; reset is the level every line starts from.
inline void ScanDirection(const Image& in, int w, int h, int sx, int sy, int reset, int c,
                          int clamp, std::vector<long long>& sums) {
    auto inside = [&](int x, int y) { return x >= 0 && x < w && y >= 0 && y < h; };
    for (int y0 = 0; y0 < h; ++y0)
        for (int x0 = 0; x0 < w; ++x0) {
            if (inside(x0 - sx, y0 - sy)) continue;  // not a line start
            int level = reset;
            bool maxima = false;
            for (int x = x0, y = y0; inside(x, y); x += sx, y += sy) {
                int v = in[y * w + x];
                if (!maxima) {
                    if (v < level) level = v;
                    else if (v > level + c) { maxima = true; level = v; }
                } else {
                    if (v > level) level = v;
                    else if (v < level - c) { maxima = false; level = v; }
                }
                int e = maxima ? level - c / 2 : level + c / 2;
                sums[y * w + x] += std::max(0, std::min(clamp, e));
            }
        }
}

inline Image Background(const Image& in, int w, int h, int c, int n, int clamp) {
    std::vector<long long> sums(in.size(), 0);
    int first = in[0], last = in[w * h - 1], lastRow = in[(h - 1) * w];
    ScanDirection(in, w, h, 1, 0, first, c, clamp, sums);
    ScanDirection(in, w, h, -1, 0, last, c, clamp, sums);
    ScanDirection(in, w, h, 0, 1, first, c, clamp, sums);
    ScanDirection(in, w, h, 0, -1, last, c, clamp, sums);
    std::vector<std::pair<int, int>> dirs = {{1, 1}};
    for (int i = 0; i < n; ++i) {
        dirs.push_back({i + 2, 1});
        dirs.push_back({1, i + 2});
    }
    for (auto [dx, dy] : dirs) {
        ScanDirection(in, w, h, dx, dy, first, c, clamp, sums);       // down-right
        ScanDirection(in, w, h, dx, -dy, lastRow, c, clamp, sums);    // up-right
        ScanDirection(in, w, h, -dx, -dy, lastRow, c, clamp, sums);   // up-left
        ScanDirection(in, w, h, -dx, dy, first, c, clamp, sums);      // down-left
    }
    long long divisor = 8 + 8 * std::max(n, 0);
    Image out;
    for (long long s : sums) out.push_back(static_cast<int>(s / divisor));
    return out;
}

// The stretch at 100 %, or the image itself when it fails. Its wide form
// stretches onto the image's own range: top value 2^bits stored - 1.
inline Image Stretch(const Image& in, Depth d) {
    Image out;
    long long count = static_cast<long long>(in.size());
    int form = !d.sixteen ? 8 : (d.bitsStored <= 12 ? 12 : 16);
    if (!Equalize(in, count, form, d.max(), d.max(), out)) out = in;
    return out;
}

// The weights of the level-weighted mix for a sample v of the stretched
// image: {a1, a2, a0}.
inline std::vector<int> LevelWeights(int v, int levels, int w1, int w2) {
    double k = 0.5 * (1 - std::cos(v * 6.28318 / levels));
    int a1 = static_cast<int>(w1 * k), a2 = static_cast<int>(w2 * k);
    return {a1, a2, 100 - a1 - a2};
}

// The whole filter on right-aligned samples (masked to the bits stored).
inline Image TwoScale(Image in, int w, int h, Depth d, const TwoScaleParams& p, bool byLevel) {
    for (int& v : in) v &= d.max();
    int u = d.sixteen ? 1 << (d.bitsStored - 8) : 1;
    int c1 = (p.v[1] * u) & 0xFFFF, c2 = (p.v[4] * u) & 0xFFFF;
    int w1 = static_cast<int16_t>(p.v[2]), w2 = static_cast<int16_t>(p.v[5]);
    int w0 = static_cast<int16_t>(p.v[6]);
    int n = static_cast<int16_t>(p.v[7]);
    Image a(in.size(), 0), b(in.size(), 0);
    if (w1 > 0) a = Stretch(Subtract(in, Background(in, w, h, c1, n, d.max()), d), d);
    if (w2 > 0) b = Stretch(Subtract(in, Background(in, w, h, c2, n, d.max()), d), d);
    Image r = Stretch(in, d);
    Image mix;
    int levels = 1 << (d.sixteen ? d.bitsStored : 8);
    for (size_t i = 0; i < in.size(); ++i) {
        long long acc = 0;
        if (!byLevel) {
            if (w1 > 0) acc += 1LL * a[i] * w1;
            if (w2 > 0) acc += 1LL * b[i] * w2;
            if (w0 > 0) acc += 1LL * r[i] * w0;
        } else {
            std::vector<int> k = LevelWeights(r[i], levels, w1, w2);
            if (w1 > 0) acc += 1LL * a[i] * k[0];
            if (w2 > 0) acc += 1LL * b[i] * k[1];
            if (w0 > 0) acc += 1LL * r[i] * std::max(0, k[2]);
        }
        mix.push_back(static_cast<int>(std::min<long long>(d.max(), acc / 100)));
    }
    if ((p.v[8] & 0xFF) != 0) return RemoveSpots(mix, w, h, d);
    return mix;
}

}  // namespace ref
