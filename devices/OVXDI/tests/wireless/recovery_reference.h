/*
 * Repairs in place a transfer of W lines of H samples followed by reference samples, step by step,
 * so its result can serve as the expected image for the library's repair. Sample 0 of each line
 * holds the flags: bit 0 marks image damage and bit 1 marks dark damage. recover first counts the
 * flagged lines. Method 2 then subtracts a reference level and blanks image lines. Method 1
 * corrects dark lines and interpolates image lines from neighbours that find picks and weights.
 * Any other method changes nothing.
 */
#pragma once
// A plain model of the wireless line repair, written step by step from the
// description of the three methods, to check the library's repair against
// bit for bit. Slow and literal on purpose: lines are copied out, weights
// are the fractions 1 - distance / gap written as (gap - distance) / gap.

#include <cstdint>
#include <vector>

namespace recovery_reference {

struct Options {
    int method, mark, darkMethod, range, darkRange;
};

struct Counts {
    int bad = 0, image = 0, dark = 0, repaired = 0;
};

class Transfer {
public:
    // data must hold the W*H line samples and then the reference samples: 2*H of them for method
    // 2, and H for method 1.
    Transfer(std::vector<std::uint16_t>& data, int W, int H) : d_(data), W_(W), H_(H) {}

    std::uint16_t& at(int line, int s) { return d_[static_cast<std::size_t>(line) * H_ + s]; }
    std::uint16_t ref(int i) const { return d_[static_cast<std::size_t>(W_) * H_ + i]; }
    bool image(int line) { return (at(line, 0) & 1) != 0; }
    bool dark(int line) { return (at(line, 0) & 2) != 0; }

    // Each sample is cut to a multiple of 16 before summing, so the result is a multiple of 16
    // too: references 800 to 806 each give 50, hence 800.
    long level(int count) const {
        long sum = 0;
        for (int i = 0; i < count; ++i) sum += ref(i) / 16;
        return sum / count * 16;
    }

    // Neighbour search and weights as numerators over gap (or over 1).
    struct Found {
        int before = -1, after = -1;
        long numBefore = 0, numAfter = 0, den = 1;
        bool bridged = false;
    };
    template <class Good>
    Found find(int L, int R, Good good) {
        Found f;
        for (int n = L - 1; n >= 0 && f.before < 0; --n)
            if (good(n)) f.before = n;
        for (int n = L + 1; n <= W_ - 1 && f.after < 0; ++n)
            if (good(n)) f.after = n;
        // The weights fall with distance and add up to gap: before 4, after 6 and L 5 give gap 2
        // and numerators 1 and 1, the plain mean. bridged needs gap to be at most R.
        if (f.before >= 0 && f.after >= 0) {
            long gap = f.after - f.before;
            f.den = gap;
            f.numBefore = gap - (L - f.before);
            f.numAfter = gap - (f.after - L);
            f.bridged = gap <= R;
        } else if (f.before >= 0) {
            f.numBefore = 1;
            f.bridged = W_ - f.before <= R;
        } else if (f.after >= 0) {
            f.numAfter = 1;
            f.bridged = f.after <= R;
        }
        return f;
    }

    bool interpolate(int L, int R) {
        // Only the image bit rules out a neighbour, and sample 0 is never written here, so lines
        // repaired earlier in recover keep the bit and never feed a later repair.
        Found f = find(L, R, [&](int n) { return !image(n); });
        for (int s = 1; s <= H_ - 1; ++s) {
            if (!f.bridged) {
                at(L, s) = 0xFFFF;
                continue;
            }
            long b = f.before >= 0 ? at(f.before, s) : 0;
            long a = f.after >= 0 ? at(f.after, s) : 0;
            at(L, s) = static_cast<std::uint16_t>((b * f.numBefore + a * f.numAfter) / f.den);
        }
        return f.bridged;
    }

    long mean(int line) {
        long sum = 0;
        for (int s = 1; s <= H_ - 1; ++s) sum += at(line, s);
        return sum / (H_ - 1);
    }

    int estimate(int L, int R) {
        Found f = find(L, R, [&](int n) { return !image(n) && !dark(n); });
        if (!f.bridged) return -1;
        long T = f.before >= 0 ? mean(f.before) : 0;
        long U = f.after >= 0 ? mean(f.after) : 0;
        long X = mean(L);
        // The line's mean less its neighbours' weighted mean: X 1500 between two lines of mean
        // 1000 gives (3000 - 2000) / 2 = 500.
        long value = (X * f.den - (T * f.numBefore + U * f.numAfter)) / f.den;
        return value < 1 ? 0 : static_cast<int>(value);
    }

    Counts recover(const Options& o) {
        Counts c;
        for (int n = 0; n < W_; ++n) {
            if ((at(n, 0) & 3) == 0) continue;
            ++c.bad;
            if (image(n)) ++c.image;
            if (dark(n)) ++c.dark;
        }
        if (c.bad == 0) return c;
        if (o.method == 2) {
            long D = 0;
            // The level is taken only when at least one and fewer than W_ - 1 lines are dark;
            // otherwise D stays 0 and dark lines are left as they are.
            if (c.dark > 0 && c.dark < W_ - 1) D = level(2 * H_);
            for (int n = 0; n < W_; ++n) {
                if ((at(n, 0) & 3) == 0) continue;
                // The flags are read first because both loops below start at sample 0 and
                // overwrite it.
                const bool wasImage = image(n), wasDark = dark(n);
                if (wasDark && D > 0)
                    for (int s = 0; s < H_; ++s) at(n, s) = at(n, s) > D ? static_cast<std::uint16_t>(at(n, s) - D) : 0;
                if (wasImage)
                    for (int s = 0; s < H_; ++s) at(n, s) = 0xFFFF;
            }
        } else if (o.method == 1) {
            int M = o.mark < 2 ? 1 : o.mark;
            if (M > H_) M = H_;
            if (c.dark > 0 && c.dark < W_ - 1) {
                long D = level(H_);
                for (int n = 0; n < W_; ++n) {
                    // Exactly 2, so a line also marked image is left to interpolation.
                    if ((at(n, 0) & 3) != 2) continue;
                    long offset = 0;
                    if (o.darkMethod == 0) offset = 0;
                    else if (o.darkMethod == 1) {
                        // Setting the image bit hands this line to the interpolation pass below.
                        at(n, 0) |= 1;
                        ++c.image;
                    } else if (o.darkMethod == 2) offset = D;
                    else {
                        int e = estimate(n, o.darkRange);
                        offset = e == -1 ? D : e;
                    }
                    for (int s = 1; s <= H_ - 1; ++s) {
                        long v = at(n, s) - offset;
                        at(n, s) = static_cast<std::uint16_t>(v < 0 ? 0 : v);
                    }
                    for (int s = 1; s <= M - 1; ++s) at(n, s) = 0;
                }
            }
            if (c.image > 0)
                for (int n = 0; n < W_; ++n) {
                    if (!image(n)) continue;
                    if (interpolate(n, o.range)) ++c.repaired;
                    // Image lines get 0xFFFF over samples 1 to M - 1 whether they were repaired or
                    // not.
                    for (int s = 1; s <= M - 1; ++s) at(n, s) = 0xFFFF;
                }
        }
        return c;
    }

private:
    std::vector<std::uint16_t>& d_;
    int W_, H_;
};

}  // namespace recovery_reference
