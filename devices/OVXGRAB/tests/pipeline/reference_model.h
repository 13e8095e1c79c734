/*
 * Adjust takes raw 16-bit samples and, in order, subtracts the dark frame, applies the calibration
 * gain, maps through a 4096-entry tone table to bytes unless acquire12 is 1, equalises the bytes
 * if asked and replaces defective pixels, returning the bytes with flag bits 2 (dark), 1 (gain), 4
 * (bytes) and 8 (non-linear table). Table picks the tone table from the mapping options and, for
 * automatic mapping, from HistogramWindow's percentile window. Prepare turns a file's rows,
 * columns and pixels into the pixel list and leftovers that Replace works from. SineGainFile
 * builds a 4096 × 256 byte table on its own.
 */
#pragma once
// An independent model of the take's correction, written straight from the
// description of the pipeline and kept simple: plain loops, 64-bit integers,
// two-dimensional indexing. The tests compare the library's output with it
// byte for byte. It shares no code with the library.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace reference {

// mapping below 0 means no window: nonLinear then picks the sine ramp or a plain divide by 16;
// mapping 1 is the sine window, 2 the arcsine window and any other value the linear window.
struct Options {
    bool dark = false;
    bool calibrate = false;
    bool replaceBad = false;
    int acquire12 = 0;
    bool equalize = false;
    int eqThresh = 9950;  // as the unsigned 16-bit option
    int mapping = -1;
    int nonLinear = 1;
    bool mapAuto = false;
    int mapLow = 1;
    int mapHigh = 95;
};

// A calibration as its file describes it (lists as written, before the
// reader moves rows and columns into the pixel list).
struct Calibration {
    int width = 0;
    int height = 0;
    bool wide = true;               // two-byte gain entries
    std::vector<int> gain;          // width × height entries
    std::vector<int> columns;       // at most the first 32 of the file
    std::vector<int> rows;          // at most the first 32 of the file
    std::vector<long long> pixels;  // positions as written
};

// ---- Tone tables --------------------------------------------------------------
inline constexpr double kTableHalfPi = 1.5707863267948967;

inline int TruncClamp(double v) {
    double t = std::trunc(v);
    if (std::isnan(t) || t < 0) return 0;
    if (t > 255) return 255;
    return static_cast<int>(t);
}

// The angle grows by repeated addition of step rather than i*step. Entry 0 is 0, and for len 4096
// the last entry is 254, since the sine stays just under 1 and the product is truncated.
inline std::vector<int> SineRamp(int len) {
    std::vector<int> out(len);
    double step = kTableHalfPi / (len - 1);
    double angle = 0;
    for (int i = 0; i < len; ++i) {
        out[i] = TruncClamp(std::sin(angle) * 255);
        angle = angle + step;
    }
    return out;
}

// Zero below lo, 255 above hi, a quarter sine rising between. With the default w=4096, c=2048, lo
// is 0 and hi is 4096, so every entry lies on the curve.
inline std::vector<int> SineWindow(int len, int w, int c) {
    std::vector<int> out(len);
    int lo = c - w / 2;
    int hi = lo + w;
    for (int i = 0; i < len; ++i) {
        if (i < lo)
            out[i] = 0;
        else if (i > hi)
            out[i] = 255;
        else if (w == 0)
            out[i] = 0;  // zero width: a step at lo
        else
            out[i] = TruncClamp(std::sin((i - lo) * kTableHalfPi / w) * 255);
    }
    return out;
}

// The ramp passes 127.5 at c-0.5 with slope 255/(w-1). Default w=4096, c=2048: lo=0 and top=4095,
// so entry 0 is 0, entry 1 truncates 0.06 to 0 and entry 4095 is 255.
inline std::vector<int> LinearWindow(int len, int w, int c) {
    std::vector<int> out(len);
    double d = w - 1.0;
    double h = d / 2;
    double cm = c - 0.5;
    double lo = std::trunc(cm - h);
    double top = std::trunc(cm + h);
    for (int i = 0; i < len; ++i) {
        if (i <= lo)
            out[i] = 0;
        else if (i > top)
            out[i] = 255;
        else
            out[i] = TruncClamp(((i - cm) / d + 0.5) * 255);
    }
    return out;
}

// Centred on lo rather than c: i==lo gives x=0 and the entry 127. Entries below lo take negative x
// and fall toward 0 over w levels instead of sitting at 0.
inline std::vector<int> ArcsineWindow(int len, int w, int c) {
    std::vector<int> out(len);
    int lo = c - w / 2;
    if (lo < 0) lo = 0;
    for (int i = 0; i < len; ++i) {
        double x;
        if (w == 0)
            x = i < lo ? -1.0 : (i == lo ? 0.0 : 1.0);  // zero width: the curve's limit
        else
            x = std::clamp(static_cast<double>(i - lo) / w, -1.0, 1.0);
        double a = std::asin(x) * 0.6366238252407284;
        out[i] = TruncClamp(255 * (1 - (1 - a) * 0.5));
    }
    return out;
}

// Width and centre between the percentiles (the walk starts at level 1).
inline void HistogramWindow(const std::vector<int>& px, int len, int low, int high, int& w, int& c) {
    // Level 0 never enters the running sum, though its pixels count toward the percentiles.
    // Example: 100 samples of 160 (level 10), low 1, high 95: levels 1–9 keep the sum at 0 ≤ 1 so
    // lo=9, level 10 brings it to 100 ≥ 95 so hi=10, giving w=1 and c=9.
    std::vector<long long> hist(len, 0);
    for (int p : px) hist[(p >> 4) & (len - 1)]++;
    long long count = static_cast<long long>(px.size());
    double lowCount = std::trunc(low * 0.01 * count);
    double highCount = std::trunc(high * 0.01 * count);
    int lo = 0, hi = len - 1;
    long long sum = 0;
    for (int i = 1; i < len; ++i) {
        sum += hist[i];
        if (sum <= lowCount) lo = i;
        if (sum >= highCount) {
            hi = i;
            break;
        }
    }
    w = hi - lo;
    c = lo + (hi - lo) / 2;
}

// The 4096-entry table and whether it counts as non-linear.
inline std::vector<int> Table(const Options& o, const std::vector<int>& px, bool& nonLinear) {
    const int len = 4096;
    if (o.mapping < 0) {
        nonLinear = o.nonLinear != 0;
        if (nonLinear) return SineRamp(len);
        std::vector<int> t(len);
        for (int i = 0; i < len; ++i) t[i] = i / 16;
        return t;
    }
    nonLinear = o.mapping > 0;
    int w = len, c = len / 2;
    if (o.mapAuto) HistogramWindow(px, len, o.mapLow, o.mapHigh, w, c);
    // A negative width or centre from the histogram walk falls back to the full-range window,
    // w=4096 centred at 2048.
    if (w < 0 || c < 0) {
        w = len;
        c = len / 2;
    }
    if (o.mapping == 1) return SineWindow(len, w, c);
    if (o.mapping == 2) return ArcsineWindow(len, w, c);
    return LinearWindow(len, w, c);
}

// ---- Equalisation of bytes ---------------------------------------------------
inline void Equalize(std::vector<int>& px, long long threshold) {
    // t is one above the first byte level, searching 0..254, where the cumulative count reaches
    // threshold; when no level reaches it the bytes stay unchanged.
    std::vector<long long> hist(256, 0);
    for (int p : px) hist[p]++;
    long long sum = 0;
    int t = -1;
    for (int k = 0; k <= 254; ++k) {
        sum += hist[k];
        if (sum >= threshold) {
            t = k + 1;
            break;
        }
    }
    if (t < 0) return;
    // Stretches so level t maps to about 255: with t=128, scale is 511, so 100 becomes 199 and 128
    // becomes 255.
    long long scale = 65535 / t;
    for (int& p : px) p = static_cast<int>(std::min<long long>(255, (p * scale) >> 8));
}

// ---- Defects --------------------------------------------------------------------
struct Defects {
    std::vector<long long> list;  // ascending
    std::vector<int> columns;     // left over, ascending
    std::vector<int> rows;
};

// Pixels outside the frame are dropped and the list stops at 32767 entries. Rows at or past height
// and columns at or past width are skipped. Rows are tried before columns; one that would push the
// list past the cap goes to the leftovers, and so does every later row and column, since stop
// never clears.
inline Defects Prepare(const Calibration& cal) {
    Defects d;
    long long n = static_cast<long long>(cal.width) * cal.height;
    for (long long p : cal.pixels)
        if (p >= 0 && p < n && d.list.size() < 32767) d.list.push_back(p);
    bool stop = false;
    for (int r : cal.rows) {
        if (r >= cal.height) continue;
        if (!stop && d.list.size() + cal.width <= 32767) {
            for (int x = 0; x < cal.width; ++x) d.list.push_back(static_cast<long long>(r) * cal.width + x);
        } else {
            stop = true;
            d.rows.push_back(r);
        }
    }
    for (int col : cal.columns) {
        if (col >= cal.width) continue;
        if (!stop && d.list.size() + cal.height <= 32767) {
            for (int y = 0; y < cal.height; ++y) d.list.push_back(static_cast<long long>(y) * cal.width + col);
        } else {
            stop = true;
            d.columns.push_back(col);
        }
    }
    std::sort(d.list.begin(), d.list.end());
    std::sort(d.columns.begin(), d.columns.end());
    std::sort(d.rows.begin(), d.rows.end());
    return d;
}

// px holds w × h values; marker 255 for bytes, 0xFFFF for 12-bit values.
inline void Replace(std::vector<int>& px, int w, int h, const Defects& d, int marker) {
    // Marks every defect first, so no defect feeds another's average; a good pixel that already
    // holds the marker value counts as bad too. Each listed pixel takes the truncated weighted
    // mean of its good neighbours, or keeps the marker when none is good; leftover columns and
    // then rows are filled by interpolation across each run.
    auto at = [&](int x, int y) -> int& { return px[static_cast<std::size_t>(y) * w + x]; };
    for (int c : d.columns)
        for (int y = 0; y < h; ++y) at(c, y) = marker;
    for (int r : d.rows)
        for (int x = 0; x < w; ++x) at(x, r) = marker;
    for (long long p : d.list) px[p] = marker;

    auto good = [&](int x, int y) { return x >= 0 && y >= 0 && x < w && y < h && at(x, y) != marker; };
    std::vector<int> out(d.list.size());
    for (std::size_t k = 0; k < d.list.size(); ++k) {
        int x = static_cast<int>(d.list[k] % w), y = static_cast<int>(d.list[k] / w);
        if (at(x, y) != marker) {
            out[k] = at(x, y);
            continue;
        }
        long long sum = 0, total = 0;
        auto add = [&](int xx, int yy, int weight) {
            if (!good(xx, yy)) return;
            sum += static_cast<long long>(weight) * at(xx, yy);
            total += weight;
        };
        for (auto [dx, dy] : {std::pair{0, -1}, {0, 1}, {-1, 0}, {1, 0}}) add(x + dx, y + dy, 10);
        for (auto [dx, dy] : {std::pair{-1, -1}, {-1, 1}, {1, -1}, {1, 1}}) add(x + dx, y + dy, 7);
        // When all three pixels on one side are bad, the three beyond them join with weights 4, 5,
        // 4; the same holds for each of the four sides.
        if (!good(x - 1, y - 1) && !good(x - 1, y + 1) && !good(x - 1, y)) {
            add(x - 2, y - 1, 4), add(x - 2, y, 5), add(x - 2, y + 1, 4);
        }
        if (!good(x + 1, y - 1) && !good(x + 1, y + 1) && !good(x + 1, y)) {
            add(x + 2, y - 1, 4), add(x + 2, y, 5), add(x + 2, y + 1, 4);
        }
        if (!good(x - 1, y - 1) && !good(x + 1, y - 1) && !good(x, y - 1)) {
            add(x - 1, y - 2, 4), add(x, y - 2, 5), add(x + 1, y - 2, 4);
        }
        if (!good(x - 1, y + 1) && !good(x + 1, y + 1) && !good(x, y + 1)) {
            add(x - 1, y + 2, 4), add(x, y + 2, 5), add(x + 1, y + 2, 4);
        }
        out[k] = total == 0 ? marker : static_cast<int>((sum / total) & (marker == 255 ? 0xFF : 0xFFFF));
    }
    // Results are written only after all are computed, so a replaced value never feeds a later one
    // in the list.
    for (std::size_t k = 0; k < d.list.size(); ++k) px[d.list[k]] = out[k];

    auto in = [](const std::vector<int>& v, int x) { return std::find(v.begin(), v.end(), x) != v.end(); };
    for (int c : d.columns) {
        int first = c, last = c;
        while (in(d.columns, first - 1)) --first;
        while (in(d.columns, last + 1)) ++last;
        int left = first - 1;
        // A run at the left edge has left = -1, one at the right edge gets right = -1; then the
        // other side is copied, and with neither the column stays as it is. Rows run after columns
        // and so read filled column values.
        int right = last >= w - 1 ? -1 : last + 1;
        for (int y = 0; y < h; ++y) {
            if (left < 0 && right < 0) break;
            if (left < 0)
                at(c, y) = at(right, y);
            else if (right < 0)
                at(c, y) = at(left, y);
            else {
                // For a run 5..6 between columns 4 and 7, column 5 takes 2/3 of column 4 plus 1/3
                // of column 7, truncated.
                double wl = 1 - double(c - left) / (right - left);
                double wr = 1 - double(right - c) / (right - left);
                at(c, y) = static_cast<int>(std::trunc(wr * at(right, y) + wl * at(left, y)));
            }
        }
    }
    for (int r : d.rows) {
        int first = r, last = r;
        while (in(d.rows, first - 1)) --first;
        while (in(d.rows, last + 1)) ++last;
        int up = first - 1;
        int down = last >= h - 1 ? -1 : last + 1;
        for (int x = 0; x < w; ++x) {
            if (up < 0 && down < 0) break;
            if (up < 0)
                at(x, r) = at(x, down);
            else if (down < 0)
                at(x, r) = at(x, up);
            else {
                double wu = 1 - double(r - up) / (down - up);
                double wd = 1 - double(down - r) / (down - up);
                at(x, r) = static_cast<int>(std::trunc(wd * at(x, down) + wu * at(x, up)));
            }
        }
    }
}

// ---- The whole correction -------------------------------------------------------
struct Result {
    std::vector<std::uint8_t> bytes;  // n bytes (8-bit) or 2n bytes (16-bit, little-endian)
    int flags = 0;
};

// dark: the dark frame when one is taken (null: none). cal: the calibration
// when one was read (for both the gain and the defect steps); defects: its
// prepared lists when already at hand.
inline Result Adjust(std::vector<int> px, int w, int h, const Options& o, const Calibration* cal,
                     const std::vector<int>* dark, const Defects* defects = nullptr) {
    // The prepared lists are made here only when the caller passed none. The gain applies only
    // when the calibration's size matches the frame, while its defect lists apply whenever it is
    // given.
    Defects prepared;
    if (cal && !defects) {
        prepared = Prepare(*cal);
        defects = &prepared;
    }
    Result r;
    const long long n = static_cast<long long>(w) * h;
    if (o.dark && dark) {
        for (long long i = 0; i < n; ++i) px[i] = px[i] - std::min(px[i], (*dark)[i]);
        r.flags |= 2;
    }
    if (o.calibrate && cal && cal->width == w && cal->height == h) {
        for (long long i = 0; i < n; ++i) {
            unsigned long long p = px[i], g = cal->gain[i];
            unsigned long long v = cal->wide ? (p * (g + 0x8000)) >> 16 : (p * (g + 128)) >> 8;
            px[i] = static_cast<int>(std::min<unsigned long long>(v, 0xFFFF));
        }
        r.flags |= 1;
    }
    bool bytes = false;
    // 16-bit samples only for the option exactly 1; every other value
    // converts to bytes.
    if (o.acquire12 != 1) {
        bool nonLinear = false;
        std::vector<int> table = Table(o, px, nonLinear);
        for (int& p : px) p = table[p >> 4];
        if (nonLinear) r.flags |= 8;
        r.flags |= 4;
        bytes = true;
        if (o.equalize) {
            // eqThresh 0 means 95% of the pixels; otherwise n is divided by 10000 first, so 307200
            // pixels with 9950 give 30 × 9950 = 298500, and a frame under 10000 pixels gets 0.
            long long threshold = o.eqThresh == 0 ? n - n / 20 : (n / 10000) * o.eqThresh;
            Equalize(px, threshold);
        }
    }
    if (o.replaceBad) {
        if (bytes) {
            if (cal) Replace(px, w, h, *defects, 255);
        } else {
            // The 16-bit path replaces on 12-bit values with marker 0xFFFF, which no 12-bit value
            // reaches, then shifts back: the low 4 bits end up zero even without a calibration,
            // and an unfilled defect comes out as 0xFFF0.
            for (int& p : px) p >>= 4;
            if (cal) Replace(px, w, h, *defects, 0xFFFF);
            for (int& p : px) p = (p << 4) & 0xFFFF;
        }
    }
    for (int p : px) {
        r.bytes.push_back(static_cast<std::uint8_t>(p & 0xFF));
        if (!bytes) r.bytes.push_back(static_cast<std::uint8_t>(p >> 8));
    }
    return r;
}

// "sine.lut" from its description: 4096 rows of 256 bytes.
inline std::vector<std::uint8_t> SineGainFile() {
    // Row 0 stays zero. Row r uses r × step and the column factor runs from 0.5 up by 1/255 per
    // entry; the angle is capped at π/2 and the byte at 255. Example: the last row, entry 0, has
    // an angle near π/4, giving trunc(256 × 0.7071) = 181.
    const double halfPi = 1.5707963267948966;
    const double step = halfPi / 4095;
    std::vector<std::uint8_t> out(4096 * 256, 0);
    double rowFactor = step;
    for (int r = 1; r < 4096; ++r) {
        double colFactor = 0.5;
        for (int g = 0; g < 256; ++g) {
            double angle = std::min(rowFactor * colFactor, halfPi);
            out[r * 256 + g] = static_cast<std::uint8_t>(std::min(255.0, std::trunc(256 * std::sin(angle))));
            colFactor += 1.0 / 255;
        }
        rowFactor += step;
    }
    return out;
}

}  // namespace reference
