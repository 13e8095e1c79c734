#include "ovx/imaging/two_scale_kernels.h"

#include <algorithm>
#include <cstddef>
#include <climits>
#include <cstring>
#include <vector>

#include "ovx/imaging/pixel_block.h"

// The scans are the hot loops of the enhancement that runs on every
// exposure: on a machine with AVX2 they run in a build for it.
#if defined(__x86_64__)
#define OVX_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define OVX_VECTOR_CLONES
#endif

namespace ovx::imaging {

namespace {

// Streaming line state above this many bytes falls back to the direct form
// (only absurd numbers of scan pairs get there).
constexpr std::size_t kMaxStreamingStateBytes = std::size_t{256} << 20;

// One tracking step: updates level L and direction d (0 follows minima, 1
// maxima) with sample v and returns the clamped estimate. S is the type the
// line state is kept in: 16 bits when every level plus the band fits them,
// which doubles the lines a vector step takes.
template <typename S>
__attribute__((always_inline)) inline S Track(S v, S& level, S& dir, S band, S half, S clamp) {
    const S L = level;
    const S d = dir;
    const S up = static_cast<S>(L + band);
    const S down = static_cast<S>(L - band);
    const S flip = d == 0 ? static_cast<S>(v > up) : static_cast<S>(v < down);
    const S follow = d == 0 ? static_cast<S>(v < L) : static_cast<S>(v > L);
    const S newLevel = (flip | follow) != 0 ? v : L;
    const S newDir = static_cast<S>(d ^ flip);
    level = newLevel;
    dir = newDir;
    S e = newDir == 0 ? static_cast<S>(newLevel + half) : static_cast<S>(newLevel - half);
    e = e < 0 ? S{0} : e;
    return e > clamp ? clamp : e;
}

struct Scan {
    int32_t band;
    int32_t half;
    int32_t clamp;
};

// One step for count lines at once: line j sees sample source[j] and has
// its state in level[j], dir[j]. Built for AVX2 where the machine has it.
template <typename T, typename S>
__attribute__((always_inline)) inline void TrackRowBody(const T* __restrict source,
                                                        S* __restrict level, S* __restrict dir,
                                                        uint32_t* __restrict sums, int count,
                                                        Scan s) {
    const auto band = static_cast<S>(s.band);
    const auto half = static_cast<S>(s.half);
    const auto clamp = static_cast<S>(s.clamp);
    for (int j = 0; j < count; ++j) {
        S L = level[j];
        S d = dir[j];
        sums[j] += static_cast<uint32_t>(Track<S>(static_cast<S>(source[j]), L, d, band, half, clamp));
        level[j] = L;
        dir[j] = d;
    }
}

OVX_VECTOR_CLONES void TrackRow(const uint8_t* source, int32_t* level, int32_t* dir,
                                uint32_t* sums, int count, Scan s) {
    TrackRowBody(source, level, dir, sums, count, s);
}

OVX_VECTOR_CLONES void TrackRow(const uint16_t* source, int32_t* level, int32_t* dir,
                                uint32_t* sums, int count, Scan s) {
    TrackRowBody(source, level, dir, sums, count, s);
}

OVX_VECTOR_CLONES void TrackRow(const uint8_t* source, int16_t* level, int16_t* dir,
                                uint32_t* sums, int count, Scan s) {
    TrackRowBody(source, level, dir, sums, count, s);
}

OVX_VECTOR_CLONES void TrackRow(const uint16_t* source, int16_t* level, int16_t* dir,
                                uint32_t* sums, int count, Scan s) {
    TrackRowBody(source, level, dir, sums, count, s);
}

struct Direction {
    int dx;
    int dy;
};

std::vector<Direction> Directions(int32_t pairs) {
    std::vector<Direction> out{{1, 1}};
    for (int32_t i = 0; i < pairs; ++i) {
        out.push_back({static_cast<int>(i + 2), 1});
        out.push_back({1, static_cast<int>(i + 2)});
    }
    return out;
}

// The straightforward form: every line walked from its start.
template <typename T>
struct DirectScans {
    const T* source;
    uint32_t* sums;
    int w;
    int h;
    Scan s;

    void Line(int x, int y, int sx, int sy, int32_t reset) {
        int32_t L = reset;
        int32_t d = 0;
        while (x >= 0 && x < w && y >= 0 && y < h) {
            const std::size_t i = static_cast<std::size_t>(y) * w + x;
            sums[i] += static_cast<uint32_t>(Track<int32_t>(source[i], L, d, s.band, s.half, s.clamp));
            x += sx;
            y += sy;
        }
    }

    void Run(int32_t pairs) {
        const std::size_t count = static_cast<std::size_t>(w) * h;
        const int32_t first = source[0];
        const int32_t last = source[count - 1];
        const int32_t lastRowFirst = source[static_cast<std::size_t>(h - 1) * w];
        for (int y = 0; y < h; ++y) Line(0, y, 1, 0, first);
        for (int y = h - 1; y >= 0; --y) Line(w - 1, y, -1, 0, last);
        for (int x = 0; x < w; ++x) Line(x, 0, 0, 1, first);
        for (int x = w - 1; x >= 0; --x) Line(x, h - 1, 0, -1, last);
        const std::vector<Direction> dirs = Directions(pairs);
        for (const Direction& g : dirs) {  // down-right
            for (int y = 0; y < g.dy && y < h; ++y)
                for (int x = 0; x < w; ++x) Line(x, y, g.dx, g.dy, first);
            for (int y = g.dy; y < h; ++y)
                for (int x = 0; x < g.dx && x < w; ++x) Line(x, y, g.dx, g.dy, first);
        }
        for (const Direction& g : dirs) {  // up-right
            for (int y = h - 1; y >= h - g.dy && y >= 0; --y)
                for (int x = 0; x < w; ++x) Line(x, y, g.dx, -g.dy, lastRowFirst);
            for (int y = h - 1 - g.dy; y >= 0; --y)
                for (int x = 0; x < g.dx && x < w; ++x) Line(x, y, g.dx, -g.dy, lastRowFirst);
        }
        for (const Direction& g : dirs) {  // up-left
            for (int y = h - 1; y >= h - g.dy && y >= 0; --y)
                for (int x = 0; x < w; ++x) Line(x, y, -g.dx, -g.dy, lastRowFirst);
            for (int y = h - 1 - g.dy; y >= 0; --y)
                for (int x = w - 1; x >= w - g.dx && x >= 0; --x)
                    Line(x, y, -g.dx, -g.dy, lastRowFirst);
        }
        for (const Direction& g : dirs) {  // down-left
            for (int y = 0; y < g.dy && y < h; ++y)
                for (int x = 0; x < w; ++x) Line(x, y, -g.dx, g.dy, first);
            for (int y = g.dy; y < h; ++y)
                for (int x = w - 1; x >= w - g.dx && x >= 0; --x) Line(x, y, -g.dx, g.dy, first);
        }
    }
};

// The streaming form. Every line keeps its state in a slot that stays the
// same as the line moves from row to row, so one row of every line family
// is one contiguous step over the row: the downward families are run in one
// pass from the top, the upward ones in one pass from the bottom, which
// ends each row with its division. Rows of a direction with dy > 1 fall
// into dy classes (row mod dy) whose lines never meet.
//
// In class r with rows q = 0 … K (row r + q·dy), a rightward line keeps its
// slot at x + (K − q)·dx and a leftward line at x + q·dx: slots of lines
// that start in a row are never used by an earlier row of the class.
struct StreamLayout {
    struct Class {
        std::size_t offset;
        int K;
    };
    std::vector<Direction> dirs;
    std::vector<std::vector<Class>> classes;  // per direction
    std::size_t perFamily = 0;                // slots of one family (all directions)

    StreamLayout(int w, int h, int32_t pairs) : dirs(Directions(pairs)) {
        for (const Direction& g : dirs) {
            std::vector<Class> list;
            for (int r = 0; r < g.dy && r < h; ++r) {
                const int K = (h - 1 - r) / g.dy;
                list.push_back({perFamily, K});
                perFamily += static_cast<std::size_t>(w) + static_cast<std::size_t>(K) * g.dx;
            }
            classes.push_back(std::move(list));
        }
    }
};

template <typename T, typename S>
bool StreamScans(T* destination, uint32_t* sums, const T* source, int w, int h, int32_t pairs,
                 Scan s) {
    const StreamLayout layout(w, h, pairs);
    // Columns, then the two diagonal families of the pass.
    const std::size_t slots = static_cast<std::size_t>(w) + 2 * layout.perFamily;
    if (slots * 2 * sizeof(S) > kMaxStreamingStateBytes) return false;
    // Small next to the image: ordinary memory, so that the large blocks the
    // enhancement keeps for reuse are not pushed out.
    std::vector<S> levels(slots);
    std::vector<S> dirs(slots);
    S* const level = levels.data();
    S* const dir = dirs.data();
    const std::size_t count = static_cast<std::size_t>(w) * h;
    const int32_t first = source[0];
    const int32_t last = source[count - 1];
    const int32_t lastRowFirst = source[static_cast<std::size_t>(h - 1) * w];
    S* const rightL = level + w;
    S* const rightD = dir + w;
    S* const leftL = rightL + layout.perFamily;
    S* const leftD = rightD + layout.perFamily;

    auto reset = [&](int32_t columns, int32_t diagonals) {
        std::fill(level, level + w, static_cast<S>(columns));
        std::fill(level + w, level + slots, static_cast<S>(diagonals));
        std::memset(dir, 0, slots * sizeof(S));
    };
    auto diagonals = [&](int yy, const T* row, uint32_t* sumRow) {
        for (std::size_t k = 0; k < layout.dirs.size(); ++k) {
            const Direction& g = layout.dirs[k];
            const int r = yy % g.dy;
            const int q = yy / g.dy;
            const StreamLayout::Class& c = layout.classes[k][static_cast<std::size_t>(r)];
            const std::size_t right = c.offset + static_cast<std::size_t>(c.K - q) * g.dx;
            const std::size_t left = c.offset + static_cast<std::size_t>(q) * g.dx;
            TrackRow(row, rightL + right, rightD + right, sumRow, w, s);
            TrackRow(row, leftL + left, leftD + left, sumRow, w, s);
        }
    };

    // The row scans run along rows, one step after another: they take rows
    // sixteen at a time, turned so that a step covers all sixteen.
    constexpr int kRowBlock = 16;
    std::vector<T> turned(static_cast<std::size_t>(w) * kRowBlock);
    std::vector<uint32_t> turnedSums(turned.size());
    S blockLevel[kRowBlock];
    S blockDir[kRowBlock];
    auto rowScans = [&](int y0, int rows) {
        for (int r = 0; r < kRowBlock; ++r) {
            const T* row = source + static_cast<std::size_t>(y0 + (r < rows ? r : 0)) * w;
            for (int x = 0; x < w; ++x)
                turned[static_cast<std::size_t>(x) * kRowBlock + r] = r < rows ? row[x] : T{0};
        }
        std::fill(turnedSums.begin(), turnedSums.end(), 0u);
        std::fill(blockLevel, blockLevel + kRowBlock, static_cast<S>(first));
        std::fill(blockDir, blockDir + kRowBlock, S{0});
        for (int x = 0; x < w; ++x) {
            const std::size_t at = static_cast<std::size_t>(x) * kRowBlock;
            TrackRow(turned.data() + at, blockLevel, blockDir, turnedSums.data() + at, kRowBlock, s);
        }
        std::fill(blockLevel, blockLevel + kRowBlock, static_cast<S>(last));
        std::fill(blockDir, blockDir + kRowBlock, S{0});
        for (int x = w - 1; x >= 0; --x) {
            const std::size_t at = static_cast<std::size_t>(x) * kRowBlock;
            TrackRow(turned.data() + at, blockLevel, blockDir, turnedSums.data() + at, kRowBlock, s);
        }
        for (int r = 0; r < rows; ++r) {
            uint32_t* sumRow = sums + static_cast<std::size_t>(y0 + r) * w;
            for (int x = 0; x < w; ++x)
                sumRow[x] += turnedSums[static_cast<std::size_t>(x) * kRowBlock + r];
        }
    };

    // Downward: both row scans, columns down, down-right and down-left.
    reset(first, first);
    for (int y = 0; y < h; ++y) {
        const T* row = source + static_cast<std::size_t>(y) * w;
        uint32_t* sumRow = sums + static_cast<std::size_t>(y) * w;
        std::memset(sumRow, 0, static_cast<std::size_t>(w) * sizeof(uint32_t));
        TrackRow(row, level, dir, sumRow, w, s);
        diagonals(y, row, sumRow);
        if (y % kRowBlock == kRowBlock - 1 || y == h - 1)
            rowScans(y - y % kRowBlock, y % kRowBlock + 1);
    }
    // Upward: columns up, up-right and up-left; then each row is complete.
    reset(last, lastRowFirst);
    const uint32_t divisor = static_cast<uint32_t>(8 + 8 * pairs);
    const double inverse = static_cast<double>(divisor);
    // Sums that fit a signed 32-bit value take the quicker conversions.
    const bool small = int64_t{divisor} * s.clamp <= int64_t{INT32_MAX};
    for (int y = h - 1; y >= 0; --y) {
        const T* row = source + static_cast<std::size_t>(y) * w;
        uint32_t* sumRow = sums + static_cast<std::size_t>(y) * w;
        TrackRow(row, level, dir, sumRow, w, s);
        diagonals(h - 1 - y, row, sumRow);
        T* out = destination + static_cast<std::size_t>(y) * w;
        // Exact: quotients of integers below 2^32 by divisors below 2^16 are
        // never rounded across an integer in double precision.
        if (small) {
            for (int x = 0; x < w; ++x)
                out[x] = static_cast<T>(static_cast<int32_t>(
                    static_cast<double>(static_cast<int32_t>(sumRow[x])) / inverse));
        } else {
            for (int x = 0; x < w; ++x)
                out[x] = static_cast<T>(
                    static_cast<int64_t>(static_cast<double>(sumRow[x]) / inverse));
        }
    }
    return true;
}

template <typename T>
bool Background(T* destination, uint32_t* sums, const T* source, int w, int h, uint16_t band,
                int32_t pairs, int32_t clamp, ScanForm form) {
    if (destination == nullptr || sums == nullptr || source == nullptr || w < 1 || h < 1)
        return false;
    pairs = ScanPairs(pairs);
    const Scan s{band, band >> 1, clamp};
    // 16-bit line state when no level plus the band can leave it.
    int32_t top = clamp;
    if constexpr (sizeof(T) == 2) {
        const std::size_t count = static_cast<std::size_t>(w) * h;
        T largest = 0;
        for (std::size_t i = 0; i < count; ++i) largest = source[i] > largest ? source[i] : largest;
        top = std::max<int32_t>(top, largest);
    } else {
        top = std::max<int32_t>(top, 255);
    }
    const bool narrow = int64_t{top} + band <= 32767;
    if (form != ScanForm::kDirect &&
        (narrow ? StreamScans<T, int16_t>(destination, sums, source, w, h, pairs, s)
                : StreamScans<T, int32_t>(destination, sums, source, w, h, pairs, s)))
        return true;
    const std::size_t count = static_cast<std::size_t>(w) * h;
    std::memset(sums, 0, count * sizeof(uint32_t));
    DirectScans<T>{source, sums, w, h, s}.Run(pairs);
    const uint32_t divisor = static_cast<uint32_t>(8 + 8 * pairs);
    for (std::size_t i = 0; i < count; ++i) destination[i] = static_cast<T>(sums[i] / divisor);
    return true;
}

}  // namespace

int32_t ScanPairs(int32_t parameter) {
    const int32_t n = static_cast<int16_t>(parameter);
    if (n <= 0) return 0;
    return n > kMaxScanPairs ? kMaxScanPairs : n;
}

OVX_VECTOR_CLONES bool TwoScaleBackground8(uint8_t* destination, uint32_t* sums,
                                           const uint8_t* source, int width, int height,
                                           uint16_t band, int32_t pairs, ScanForm form) {
    return Background<uint8_t>(destination, sums, source, width, height, band, pairs, 255, form);
}

OVX_VECTOR_CLONES bool TwoScaleBackground16(uint16_t* destination, uint32_t* sums,
                                            const uint16_t* source, int width, int height,
                                            uint16_t band, int32_t pairs, int32_t clamp,
                                            ScanForm form) {
    return Background<uint16_t>(destination, sums, source, width, height, band, pairs, clamp,
                                form);
}

void BlendThreePlanes8(uint8_t* first, const uint8_t* second, const uint8_t* third, int width,
                       int height) {
    if (first == nullptr || second == nullptr || third == nullptr || width < 1 || height < 1)
        return;
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    for (std::size_t i = 0; i < count; ++i) {
        const uint32_t v = (104u * first[i] + 76u * second[i] + 76u * third[i]) >> 8;
        first[i] = static_cast<uint8_t>(v > 255 ? 255 : v);
    }
}

}  // namespace ovx::imaging
