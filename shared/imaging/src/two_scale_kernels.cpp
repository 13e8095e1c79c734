#include "ovx/imaging/two_scale_kernels.h"

#include <algorithm>
#include <cstddef>
#include <climits>
#include <cstring>
#include <memory>
#include <vector>

#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "vector_dispatch.h"

// The scans are the hot loops of the enhancement that runs on every
// exposure: on a machine with AVX2 they run in a build for it.
// Vectors of 32 bytes are GCC's own; without AVX2 they are split in two.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace ovx::imaging {

namespace {

// Streaming line state above this many bytes falls back to the direct form
// (only absurd numbers of scan pairs get there).
constexpr std::size_t kMaxStreamingStateBytes = std::size_t{256} << 20;

// The excess of background b over image a, as the subtraction with offset
// takes it (a byte difference saturated at 0, or a signed 16-bit
// difference), and of a over b.
template <typename T>
[[gnu::always_inline]] inline void NoteExcess(BackgroundExcess& excess, const T* __restrict a,
                                              const T* __restrict b, std::size_t count) {
    int32_t above = excess.above;
    int32_t below = excess.below;
    for (std::size_t i = 0; i < count; ++i) {
        int32_t up;
        if constexpr (sizeof(T) == 1) {
            up = b[i] > a[i] ? b[i] - a[i] : 0;
        } else {
            up = static_cast<int16_t>(b[i] - a[i]);
        }
        above = up > above ? up : above;
        const int32_t down = int32_t{a[i]} - int32_t{b[i]};
        below = down > below ? down : below;
    }
    excess.above = above;
    excess.below = below;
}

// One tracking step of the straightforward form: updates level L and
// direction d (0 follows minima, 1 maxima) with sample v and returns the
// clamped estimate.
inline int32_t Track(int32_t v, int32_t& level, int32_t& dir, int32_t band, int32_t half,
                     int32_t clamp) {
    const int32_t L = level;
    int32_t d = dir;
    int32_t newLevel = L;
    if (d == 0) {
        if (v < L) {
            newLevel = v;
        } else if (v > L + band) {
            d = 1;
            newLevel = v;
        }
    } else {
        if (v > L) {
            newLevel = v;
        } else if (v < L - band) {
            d = 0;
            newLevel = v;
        }
    }
    level = newLevel;
    dir = d;
    int32_t e = d == 0 ? newLevel + half : newLevel - half;
    e = e < 0 ? 0 : e;
    return e > clamp ? clamp : e;
}

struct Scan {
    int32_t band;
    int32_t half;
    int32_t clamp;
};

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
            sums[i] += static_cast<uint32_t>(Track(source[i], L, d, s.band, s.half, s.clamp));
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


// The line state of the streaming form. A line's level L and direction d
// describe the band [lo, lo + c] it spans (lo = L while it follows minima,
// L − c while it follows maxima). A sample outside the band moves the band
// just far enough to take it in, and the direction becomes that of the
// move: lo' = min(max(lo, v − c), v). The estimate L ± c/2 is lo + c/2 + d·(c
// mod 2), so for an even band the state is lo alone; for an odd band it is
// S = 2·lo − d, which orders the states (lo, 1) < (lo, 0) < (lo + 1, 1), so
// that the move is again one clamp: S' = min(max(S, 2(v − c) − 1), 2v).
// A step of a line is then two instructions, and one vector step moves as
// many lines as the vector has lanes.
//
// Estimates are summed less c/2 each (the sum of a pass gets its count of
// c/2 back at the end); samples inside [c − c/2, clamp − (c − c/2)] give
// estimates that need no clamping whatever the state.
// Work space of the streaming scans, kept per thread; 64-byte aligned.
unsigned char* ScratchSpace(std::size_t bytes) {
    thread_local std::unique_ptr<unsigned char[]> block;
    thread_local std::size_t size = 0;
    if (bytes + 64 > size) {
        block.reset();
        size = 0;
        block.reset(new unsigned char[bytes + 64]);
        size = bytes + 64;
    }
    const auto at = reinterpret_cast<std::uintptr_t>(block.get());
    return block.get() + ((64 - at % 64) % 64);
}

template <typename S>
struct Lanes;
template <>
struct Lanes<int16_t> {
    typedef int16_t V __attribute__((vector_size(32)));
    typedef uint16_t U __attribute__((vector_size(32)));
    typedef uint32_t Wide __attribute__((vector_size(64)));
    typedef uint8_t From8 __attribute__((vector_size(16)));
    typedef uint16_t From16 __attribute__((vector_size(32)));
};
template <>
struct Lanes<int32_t> {
    typedef int32_t V __attribute__((vector_size(32)));
    typedef uint32_t U __attribute__((vector_size(32)));
    typedef uint32_t Wide __attribute__((vector_size(32)));
    typedef uint8_t From8 __attribute__((vector_size(8)));
    typedef uint16_t From16 __attribute__((vector_size(16)));
};

template <typename X>
[[gnu::always_inline]] inline X Max(const X& a, const X& b) {
    return a < b ? b : a;
}
template <typename X>
[[gnu::always_inline]] inline X Min(const X& a, const X& b) {
    return a > b ? b : a;
}

// The constants of one scan in the state's domain.
template <typename S>
struct StateScan {
    S reach;     // B − A: c for an even band, 2c + 1 for an odd one
    S low;       // −c/2: the estimate's floor, less c/2
    S high;      // clamp − c/2
    S safeLow;   // samples in [safeLow, safeHigh] need no clamping
    S safeHigh;
    bool anySafe;
};

// q = t / divisor for t up to a known bound, as a shift, a multiply and a
// shift where they are exact; otherwise by division.
struct Divider {
    uint32_t divisor = 1;
    uint32_t pre = 0;
    uint32_t multiplier = 1;
    uint32_t post = 0;
    bool exact = false;

    Divider(uint32_t d, uint64_t largest) : divisor(d) {
        while (d % 2 == 0) {
            d /= 2;
            ++pre;
        }
        const uint64_t top = largest >> pre;
        for (uint32_t k = 0; k < 32 && !exact; ++k) {
            const uint64_t m = ((uint64_t{1} << k) + d - 1) / d;
            const uint64_t excess = m * d - (uint64_t{1} << k);
            // t·m / 2^k = t / d + t·excess / (d·2^k): the floor is right while
            // t·excess < 2^k.
            if (excess * top < (uint64_t{1} << k) && top * m <= UINT32_MAX) {
                multiplier = static_cast<uint32_t>(m);
                post = k;
                exact = true;
            }
        }
    }
};

template <typename T, typename S, bool Odd>
class StreamScans {
public:
    using V = typename Lanes<S>::V;
    using U = typename Lanes<S>::U;
    using US = std::make_unsigned_t<S>;
    static constexpr int kLanes = 32 / static_cast<int>(sizeof(S));
    // Rows taken at once by the row scans: two vectors per step, so that two
    // chains of steps overlap.
    static constexpr int kBlock = 2 * kLanes;
    // Samples a step of the lines takes.
    static constexpr int kStep = 2 * kLanes;

    // Lines are stepped a whole vector at a time, the row padded to wp
    // samples: the padding lanes carry lines of their own that never lead
    // into the image, except for leftward lines, whose starts at the right
    // edge are set again for every row.
    StreamScans(const T* source, int w, int h, int32_t pairs, uint16_t band, int32_t clamp)
        : source_(source),
          w_(w),
          h_(h),
          wp_((w + kStep - 1) / kStep * kStep),
          layout_(wp_, h, pairs) {
        const int32_t c = band;
        const int32_t half = c >> 1;
        const int32_t up = c - half;  // how far an estimate can lie from its sample
        scan_.reach = static_cast<S>(Odd ? 2 * c + 1 : c);
        scan_.low = static_cast<S>(-half);
        scan_.high = static_cast<S>(clamp - half);
        scan_.anySafe = up <= clamp - up;
        scan_.safeLow = static_cast<S>(scan_.anySafe ? up : 0);
        scan_.safeHigh = static_cast<S>(scan_.anySafe ? clamp - up : 0);
        const int families = static_cast<int>(layout_.dirs.size());
        downBias_ = static_cast<US>(static_cast<uint32_t>(3 + 2 * families) * static_cast<uint32_t>(half));
        upBias_ = static_cast<US>(static_cast<uint32_t>(1 + 2 * families) * static_cast<uint32_t>(half));
        const uint32_t divisor = static_cast<uint32_t>(8 + 8 * pairs);
        divider_ = Divider(divisor, uint64_t{divisor} * static_cast<uint32_t>(clamp));
    }

    std::size_t StateSlots() const {
        return static_cast<std::size_t>(wp_) + 2 * layout_.perFamily;
    }

    // partial: work space of w × h values of US.
    [[gnu::always_inline]] void Run(T* destination, unsigned char* partial,
                                    BackgroundExcess* excess) {
        const std::size_t slots = StateSlots();
        const std::size_t wp = static_cast<std::size_t>(wp_);
        const std::size_t turnedCount = static_cast<std::size_t>(w_) * kBlock;
        // Work space kept from call to call: fresh pages cost more than the
        // scans of a small image.
        unsigned char* space = ScratchSpace(slots * sizeof(S) + turnedCount * sizeof(S) +
                                            turnedCount * sizeof(US) + wp * kBlock * sizeof(US) +
                                            wp * sizeof(US) + wp * sizeof(T) + 6 * 64);
        auto carve = [&space](std::size_t bytes) {
            unsigned char* at = space;
            space += (bytes + 63) / 64 * 64;
            return at;
        };
        S* const columns = reinterpret_cast<S*>(carve(slots * sizeof(S)));
        turned_ = reinterpret_cast<S*>(carve(turnedCount * sizeof(S)));
        turnedSums_ = reinterpret_cast<US*>(carve(turnedCount * sizeof(US)));
        rowSums_ = reinterpret_cast<US*>(carve(wp * kBlock * sizeof(US)));
        sums_ = reinterpret_cast<US*>(carve(wp * sizeof(US)));
        lastRow_ = reinterpret_cast<T*>(carve(wp * sizeof(T)));
        // The padding lanes of the row scans' sums are never written.
        for (int r = 0; r < kBlock; ++r)
            std::fill(rowSums_ + r * wp + w_, rowSums_ + (r + 1) * wp, US{0});
        S* const rightward = columns + wp_;
        S* const leftward = rightward + layout_.perFamily;
        std::vector<S*> lines(1 + 2 * layout_.dirs.size());
        const std::size_t count = static_cast<std::size_t>(w_) * h_;
        const S first = Encode(source_[0]);
        const S last = Encode(source_[count - 1]);
        const S lastRowFirst = Encode(source_[static_cast<std::size_t>(h_ - 1) * w_]);

        S diagonalStart = first;
        auto place = [&](int yy) {
            std::size_t n = 0;
            lines[n++] = columns;
            for (std::size_t k = 0; k < layout_.dirs.size(); ++k) {
                const Direction& g = layout_.dirs[k];
                const int r = yy % g.dy;
                const int q = yy / g.dy;
                const StreamLayout::Class& c = layout_.classes[k][static_cast<std::size_t>(r)];
                lines[n++] = rightward + c.offset + static_cast<std::size_t>(c.K - q) * g.dx;
                S* left = leftward + c.offset + static_cast<std::size_t>(q) * g.dx;
                lines[n++] = left;
                if (q > 0) std::fill(left + std::max(0, w_ - g.dx), left + w_, diagonalStart);
            }
        };
        const int lineCount = static_cast<int>(lines.size());
        const std::size_t rowBytes = static_cast<std::size_t>(w_) * sizeof(US);
        // Rows near the end are stepped from a padded copy, so that no step
        // reads past the image.
        auto row = [&](int y) {
            const T* at = source_ + static_cast<std::size_t>(y) * w_;
            if (static_cast<std::size_t>(y) * w_ + wp <= count) return at;
            std::copy(at, at + w_, lastRow_);
            std::fill(lastRow_ + w_, lastRow_ + wp, at[w_ - 1]);
            return static_cast<const T*>(lastRow_);
        };

        // Downward: both row scans, columns down, down-right and down-left.
        std::fill(columns, columns + slots, first);
        for (int y = 0; y < h_; ++y) {
            if (y % kBlock == 0) RowScans(y, first, last);
            place(y);
            if (y + kAhead < h_)
                Prefetch(source_ + static_cast<std::size_t>(y + kAhead) * w_, rowBytes * sizeof(T) / sizeof(US));
            // Straight into the sums block where the padding lanes fit it
            // (they land on the next row's sums, written after them).
            unsigned char* at = partial + static_cast<std::size_t>(y) * rowBytes;
            const bool direct = (static_cast<std::size_t>(y) * w_ + wp) * sizeof(US) <=
                                count * sizeof(uint32_t);
            Lines(row(y), lines.data(), lineCount, rowSums_ + (y % kBlock) * wp, downBias_,
                  direct ? reinterpret_cast<US*>(at) : sums_);
            if (!direct) std::memcpy(at, sums_, rowBytes);
        }
        // Upward: columns up, up-right and up-left; then each row is complete.
        std::fill(columns, columns + wp, last);
        std::fill(columns + wp, columns + slots, lastRowFirst);
        diagonalStart = lastRowFirst;
        for (int y = h_ - 1; y >= 0; --y) {
            place(h_ - 1 - y);
            // Rows are met bottom up here: ask for the rows ahead early.
            if (y >= kAhead) {
                Prefetch(source_ + static_cast<std::size_t>(y - kAhead) * w_, rowBytes * sizeof(T) / sizeof(US));
                Prefetch(partial + static_cast<std::size_t>(y - kAhead) * rowBytes, rowBytes);
            }
            Lines(row(y), lines.data(), lineCount, nullptr, upBias_, sums_);
            T* out = destination + static_cast<std::size_t>(y) * w_;
            Finish(partial + static_cast<std::size_t>(y) * rowBytes, sums_, out);
            if (excess != nullptr)
                NoteExcess(*excess, source_ + static_cast<std::size_t>(y) * w_, out,
                           static_cast<std::size_t>(w_));
        }
    }

private:
    static constexpr int kAhead = 3;

    [[gnu::always_inline]] static void Prefetch(const void* from, std::size_t bytes) {
        const char* p = static_cast<const char*>(from);
        for (std::size_t i = 0; i < bytes; i += 64) __builtin_prefetch(p + i);
    }

    [[gnu::always_inline]] static S Encode(T level) { return static_cast<S>(Odd ? 2 * level : level); }

    // The estimate less c/2, before clamping.
    template <typename X>
    [[gnu::always_inline]] static X Estimate(const X& s) {
        if constexpr (Odd) {
            return static_cast<X>((s >> 1) + ((s & 1) << 1));
        } else {
            return s;
        }
    }

    template <typename X>
    [[gnu::always_inline]] static X Upper(const X& v) {
        if constexpr (Odd) {
            return static_cast<X>(v + v);
        } else {
            return v;
        }
    }

    [[gnu::always_inline]] static V Load(const T* p) {
        if constexpr (sizeof(T) == 1) {
            typename Lanes<S>::From8 raw;
            std::memcpy(&raw, p, sizeof raw);
            return __builtin_convertvector(raw, V);
        } else {
            typename Lanes<S>::From16 raw;
            std::memcpy(&raw, p, sizeof raw);
            return __builtin_convertvector(raw, V);
        }
    }

    [[gnu::always_inline]] static bool AnyLane(const V& mask) {
        typedef uint64_t Q __attribute__((vector_size(32)));
        const Q q = (Q)mask;
        return (q[0] | q[1] | q[2] | q[3]) != 0;
    }

    // One step of the lines in lines[0 … n) over a padded row: each takes
    // the sample of its column. sums[x] = init[x] (or 0) + bias + the
    // estimates less c/2.
    [[gnu::always_inline]] void Lines(const T* row, S* const* lines, int n, const US* init,
                                      US bias, US* sums) const {
        const StateScan<S> k = scan_;
        // Two vectors a step, so that each line's slot is found once for both.
        for (int x = 0; x < wp_; x += kStep) {
            const V v0 = Load(row + x);
            const V v1 = Load(row + x + kLanes);
            const V b0 = Upper(v0);
            const V b1 = Upper(v1);
            const V a0 = b0 - k.reach;
            const V a1 = b1 - k.reach;
            U acc0 = U{} + bias;
            U acc1 = U{} + bias;
            if (init != nullptr) {
                U more;
                std::memcpy(&more, init + x, sizeof more);
                acc0 += more;
                std::memcpy(&more, init + x + kLanes, sizeof more);
                acc1 += more;
            }
            if (k.anySafe && !AnyLane((v0 < k.safeLow) | (v0 > k.safeHigh) | (v1 < k.safeLow) |
                                      (v1 > k.safeHigh))) {
                for (int i = 0; i < n; ++i) {
                    S* p = lines[i] + x;
                    V s0;
                    V s1;
                    std::memcpy(&s0, p, sizeof s0);
                    std::memcpy(&s1, p + kLanes, sizeof s1);
                    s0 = Min(Max(s0, a0), b0);
                    s1 = Min(Max(s1, a1), b1);
                    std::memcpy(p, &s0, sizeof s0);
                    std::memcpy(p + kLanes, &s1, sizeof s1);
                    acc0 += (U)Estimate(s0);
                    acc1 += (U)Estimate(s1);
                }
            } else {
                const V low = V{} + k.low;
                const V high = V{} + k.high;
                for (int i = 0; i < n; ++i) {
                    S* p = lines[i] + x;
                    V s0;
                    V s1;
                    std::memcpy(&s0, p, sizeof s0);
                    std::memcpy(&s1, p + kLanes, sizeof s1);
                    s0 = Min(Max(s0, a0), b0);
                    s1 = Min(Max(s1, a1), b1);
                    std::memcpy(p, &s0, sizeof s0);
                    std::memcpy(p + kLanes, &s1, sizeof s1);
                    acc0 += (U)Min(Max(Estimate(s0), low), high);
                    acc1 += (U)Min(Max(Estimate(s1), low), high);
                }
            }
            std::memcpy(sums + x, &acc0, sizeof acc0);
            std::memcpy(sums + x + kLanes, &acc1, sizeof acc1);
        }
    }

    // out[x] = (down[x] + up[x]) / (8 + 8n), down being the downward
    // pass's sums as stored.
    [[gnu::always_inline]] void Finish(const unsigned char* down, const US* up, T* out) const {
        using Wide = typename Lanes<S>::Wide;
        using Out = std::conditional_t<sizeof(T) == 1, typename Lanes<S>::From8,
                                       typename Lanes<S>::From16>;
        const Divider d = divider_;
        int x = 0;
        if (d.exact) {
            for (; x + kLanes <= w_; x += kLanes) {
                U a;
                U b;
                std::memcpy(&a, down + static_cast<std::size_t>(x) * sizeof(US), sizeof a);
                std::memcpy(&b, up + x, sizeof b);
                Wide t = __builtin_convertvector(a, Wide) + __builtin_convertvector(b, Wide);
                t = ((t >> d.pre) * d.multiplier) >> d.post;
                const Out q = __builtin_convertvector(t, Out);
                std::memcpy(out + x, &q, sizeof q);
            }
        }
        for (; x < w_; ++x) {
            US a;
            std::memcpy(&a, down + static_cast<std::size_t>(x) * sizeof(US), sizeof a);
            out[x] = static_cast<T>((uint32_t{a} + up[x]) / d.divisor);
        }
    }

    // The forward and backward row scans of rows y0 … y0 + kBlock − 1,
    // turned so that one vector step covers a column of the block; their
    // estimates (less c/2) land in rowSums_, row by row.
    [[gnu::always_inline]] void RowScans(int y0, S first, S last) {
        const int rows = std::min(kBlock, h_ - y0);
        const T* from[kBlock];
        for (int r = 0; r < kBlock; ++r)
            from[r] = source_ + static_cast<std::size_t>(y0 + std::min(r, rows - 1)) * w_;
        TurnIn(turned_, from);
        const StateScan<S> k = scan_;
        const V low = V{} + k.low;
        const V high = V{} + k.high;
        constexpr int kVectors = kBlock / kLanes;
        V state[kVectors] = {};
        for (V& s : state) s += first;
        for (int x = 0; x < w_; ++x) {
            const std::size_t at = static_cast<std::size_t>(x) * kBlock;
            for (int j = 0; j < kVectors; ++j) {
                V v;
                std::memcpy(&v, turned_ + at + j * kLanes, sizeof v);
                const V b = Upper(v);
                state[j] = Min(Max(state[j], b - k.reach), b);
                const U e = (U)Min(Max(Estimate(state[j]), low), high);
                std::memcpy(turnedSums_ + at + j * kLanes, &e, sizeof e);
            }
        }
        for (V& s : state) s = V{} + last;  // NOLINT: every lane starts again
        for (int x = w_ - 1; x >= 0; --x) {
            const std::size_t at = static_cast<std::size_t>(x) * kBlock;
            for (int j = 0; j < kVectors; ++j) {
                V v;
                std::memcpy(&v, turned_ + at + j * kLanes, sizeof v);
                const V b = Upper(v);
                state[j] = Min(Max(state[j], b - k.reach), b);
                U e;
                std::memcpy(&e, turnedSums_ + at + j * kLanes, sizeof e);
                e += (U)Min(Max(Estimate(state[j]), low), high);
                std::memcpy(turnedSums_ + at + j * kLanes, &e, sizeof e);
            }
        }
        TurnOut(rowSums_, turnedSums_);
    }

    // turned[x·kBlock + r] = from[r][x].
    [[gnu::always_inline]] void TurnIn(S* turned, const T* const* from) const {
        int x = 0;
#if defined(__SSE2__)
        if constexpr (sizeof(S) == 2) {
            const __m128i zero = _mm_setzero_si128();
            for (; x + 8 <= w_; x += 8) {
                for (int r0 = 0; r0 < kBlock; r0 += 8) {
                    __m128i m[8];
                    for (int i = 0; i < 8; ++i) {
                        if constexpr (sizeof(T) == 1) {
                            m[i] = _mm_unpacklo_epi8(
                                _mm_loadl_epi64(reinterpret_cast<const __m128i*>(from[r0 + i] + x)),
                                zero);
                        } else {
                            m[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from[r0 + i] + x));
                        }
                    }
                    Transpose8(m);
                    for (int i = 0; i < 8; ++i)
                        _mm_storeu_si128(reinterpret_cast<__m128i*>(
                                             turned + static_cast<std::size_t>(x + i) * kBlock + r0),
                                         m[i]);
                }
            }
        }
#endif
        for (; x < w_; ++x)
            for (int r = 0; r < kBlock; ++r)
                turned[static_cast<std::size_t>(x) * kBlock + r] = static_cast<S>(from[r][x]);
    }

    // rows[r·wp + x] = turned[x·kBlock + r].
    [[gnu::always_inline]] void TurnOut(US* rows, const US* turned) const {
        int x = 0;
#if defined(__SSE2__)
        if constexpr (sizeof(S) == 2) {
            for (; x + 8 <= w_; x += 8) {
                for (int r0 = 0; r0 < kBlock; r0 += 8) {
                    __m128i m[8];
                    for (int i = 0; i < 8; ++i)
                        m[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(
                            turned + static_cast<std::size_t>(x + i) * kBlock + r0));
                    Transpose8(m);
                    for (int i = 0; i < 8; ++i)
                        _mm_storeu_si128(reinterpret_cast<__m128i*>(
                                             rows + static_cast<std::size_t>(r0 + i) * wp_ + x),
                                         m[i]);
                }
            }
        }
#endif
        for (; x < w_; ++x)
            for (int r = 0; r < kBlock; ++r)
                rows[static_cast<std::size_t>(r) * wp_ + x] =
                    turned[static_cast<std::size_t>(x) * kBlock + r];
    }

#if defined(__SSE2__)
    // An 8 × 8 block of 16-bit values turned in registers.
    [[gnu::always_inline]] static void Transpose8(__m128i* m) {
        const __m128i b0 = _mm_unpacklo_epi16(m[0], m[1]);
        const __m128i b1 = _mm_unpackhi_epi16(m[0], m[1]);
        const __m128i b2 = _mm_unpacklo_epi16(m[2], m[3]);
        const __m128i b3 = _mm_unpackhi_epi16(m[2], m[3]);
        const __m128i b4 = _mm_unpacklo_epi16(m[4], m[5]);
        const __m128i b5 = _mm_unpackhi_epi16(m[4], m[5]);
        const __m128i b6 = _mm_unpacklo_epi16(m[6], m[7]);
        const __m128i b7 = _mm_unpackhi_epi16(m[6], m[7]);
        const __m128i c0 = _mm_unpacklo_epi32(b0, b2);
        const __m128i c1 = _mm_unpackhi_epi32(b0, b2);
        const __m128i c2 = _mm_unpacklo_epi32(b1, b3);
        const __m128i c3 = _mm_unpackhi_epi32(b1, b3);
        const __m128i c4 = _mm_unpacklo_epi32(b4, b6);
        const __m128i c5 = _mm_unpackhi_epi32(b4, b6);
        const __m128i c6 = _mm_unpacklo_epi32(b5, b7);
        const __m128i c7 = _mm_unpackhi_epi32(b5, b7);
        m[0] = _mm_unpacklo_epi64(c0, c4);
        m[1] = _mm_unpackhi_epi64(c0, c4);
        m[2] = _mm_unpacklo_epi64(c1, c5);
        m[3] = _mm_unpackhi_epi64(c1, c5);
        m[4] = _mm_unpacklo_epi64(c2, c6);
        m[5] = _mm_unpackhi_epi64(c2, c6);
        m[6] = _mm_unpacklo_epi64(c3, c7);
        m[7] = _mm_unpackhi_epi64(c3, c7);
    }
#endif

    const T* source_;
    int w_;
    int h_;
    int wp_;
    StreamLayout layout_;
    StateScan<S> scan_{};
    US downBias_ = 0;
    US upBias_ = 0;
    Divider divider_{1, 0};
    T* lastRow_ = nullptr;
    S* turned_ = nullptr;
    US* turnedSums_ = nullptr;
    US* rowSums_ = nullptr;
    US* sums_ = nullptr;
};

template <typename T, typename S, bool Odd>
[[gnu::always_inline]] inline bool RunStreaming(T* destination, uint32_t* sums, const T* source,
                                                int w, int h, int32_t pairs, uint16_t band,
                                                int32_t clamp, BackgroundExcess* excess) {
    StreamScans<T, S, Odd> scans(source, w, h, pairs, band, clamp);
    if (scans.StateSlots() * sizeof(S) > kMaxStreamingStateBytes) return false;
    // The sums block holds the downward pass's sums, in the lanes' width.
    scans.Run(destination, reinterpret_cast<unsigned char*>(sums), excess);
    return true;
}

template <typename T>
[[gnu::always_inline]] inline bool Background(T* destination, uint32_t* sums, const T* source,
                                              int w, int h, uint16_t band, int32_t pairs,
                                              int32_t clamp, ScanForm form, int32_t largest,
                                              BackgroundExcess* excess) {
    if (excess != nullptr) *excess = BackgroundExcess{};
    if (destination == nullptr || sums == nullptr || source == nullptr || w < 1 || h < 1)
        return false;
    pairs = ScanPairs(pairs);
    const std::size_t count = static_cast<std::size_t>(w) * h;
    if (form != ScanForm::kDirect && clamp >= 0 && clamp <= 65535) {
        // Lines keep 16-bit state when every state, bound and sum of a pass
        // fits it: twice the lines per vector step.
        int32_t top = clamp;
        if constexpr (sizeof(T) == 2) {
            if (largest < 0) {
                largest = 0;
                for (std::size_t i = 0; i < count; ++i)
                    largest = std::max<int32_t>(largest, source[i]);
            }
            top = std::max<int32_t>(top, largest);
        } else {
            top = std::max<int32_t>(top, 255);
        }
        const bool odd = (band & 1) != 0;
        const int64_t passCount = 5 + 4 * int64_t{pairs};
        const bool narrow = clamp <= 32767 && passCount * clamp <= 65535 &&
                            (odd ? top <= 16383 && band <= 16383 : top <= 32767);
        bool done;
        if (narrow) {
            done = odd ? RunStreaming<T, int16_t, true>(destination, sums, source, w, h, pairs,
                                                        band, clamp, excess)
                       : RunStreaming<T, int16_t, false>(destination, sums, source, w, h, pairs,
                                                         band, clamp, excess);
        } else {
            done = odd ? RunStreaming<T, int32_t, true>(destination, sums, source, w, h, pairs,
                                                        band, clamp, excess)
                       : RunStreaming<T, int32_t, false>(destination, sums, source, w, h, pairs,
                                                         band, clamp, excess);
        }
        if (done) return true;
    }
    const Scan s{band, band >> 1, clamp};
    std::memset(sums, 0, count * sizeof(uint32_t));
    DirectScans<T>{source, sums, w, h, s}.Run(pairs);
    const uint32_t divisor = static_cast<uint32_t>(8 + 8 * pairs);
    for (std::size_t i = 0; i < count; ++i) destination[i] = static_cast<T>(sums[i] / divisor);
    if (excess != nullptr) NoteExcess(*excess, source, destination, count);
    return true;
}

}  // namespace

int32_t ScanPairs(int32_t parameter) {
    const int32_t n = static_cast<int16_t>(parameter);
    if (n <= 0) return 0;
    return n > kMaxScanPairs ? kMaxScanPairs : n;
}

OVX_DISPATCHED_KERNEL(bool, TwoScaleBackground8,
                      (uint8_t * destination, uint32_t* sums, const uint8_t* source, int width,
                       int height, uint16_t band, int32_t pairs, ScanForm form,
                       BackgroundExcess* excess),
                      (destination, sums, source, width, height, band, pairs, form, excess)) {
    return Background<uint8_t>(destination, sums, source, width, height, band, pairs, 255, form,
                               255, excess);
}

OVX_DISPATCHED_KERNEL(bool, TwoScaleBackground16,
                      (uint16_t * destination, uint32_t* sums, const uint16_t* source, int width,
                       int height, uint16_t band, int32_t pairs, int32_t clamp, ScanForm form,
                       int32_t largest, BackgroundExcess* excess),
                      (destination, sums, source, width, height, band, pairs, clamp, form,
                       largest, excess)) {
    return Background<uint16_t>(destination, sums, source, width, height, band, pairs, clamp,
                                form, largest, excess);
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
