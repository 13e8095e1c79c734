#pragma once
// A plain model of the frame routines, written sample by sample from their
// description and kept apart from the code under test. Sub-frames that
// overlap are handled as a front-to-back loop handles them, in one buffer.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace frame_reference {

using Sample = std::uint16_t;

inline void Subtract(Sample* samples, const Sample* dark, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) samples[i] = samples[i] > dark[i] ? samples[i] - dark[i] : 0;
}

// Pixel (row r, column c) = sample H - 1 - r of source line c.
inline void Transpose(Sample* image, const Sample* source, int H, int W) {
    for (int r = 0; r < H; ++r)
        for (int c = 0; c < W; ++c) image[r * W + c] = source[c * H + (H - 1 - r)];
}

inline int Average(const Sample* frame, const Sample* background, int S, int n) {
    int p = n % S, sum = 0;
    for (int k = 0; k < 3; ++k) {
        int v = frame[n * S + p];
        if (background) v = background[n * S + p] < v ? v - background[n * S + p] : 0;
        sum += v;
        p = (p + S / 10) % S;
    }
    return sum / 3;
}

inline int Start(const Sample* frame, const Sample* background, int S, int L, int threshold, int direction) {
    if (direction == -1) {
        for (int n = L - 1; n >= 0; --n)
            if (Average(frame, background, S, n) > threshold) return n;
    } else if (direction == 1) {
        for (int n = 0; n < L; ++n)
            if (Average(frame, background, S, n) > threshold) return n;
    }
    return -1;
}

// The inclusive range stops at the frame's last line.
inline void Add(Sample* destination, const Sample* source, int S, int L, int first, int count, const Sample* table) {
    if (first < 0) first = 0;
    if (first + count > L) count = L - first;
    for (int line = 0; line < L; ++line) {
        for (int k = 0; k < S; ++k) {
            int i = line * S + k;
            if (line < first) {
                destination[i] = source[i];
            } else if (line <= first + count) {
                int sum = destination[i] + source[i];
                if (table && sum > table[destination[i]]) sum -= table[destination[i]];
                destination[i] = static_cast<Sample>(std::min(sum, 65520));
            }
        }
    }
}

inline void AddThree(Sample* destination, const Sample* second, const Sample* third, int S, int L, int count) {
    for (int line = 0; line < L; ++line)
        for (int k = 0; k < S; ++k) {
            int i = line * S + k;
            int sum = destination[i] + second[i] + (line < count ? third[i] : 0);
            destination[i] = static_cast<Sample>(std::min(sum, 65520));
        }
}

inline void Combine(Sample* f0, const Sample* f1, const Sample* f2, int S, int L, int t, int kind) {
    if (kind == 7) {
        for (int i = 0; i < S * L; ++i) f0[i] = f1[i];
        return;
    }
    if (kind != 0) return;
    int r = Start(f2, nullptr, S, L, 2 * t, -1);
    if (r == -1 || r < 2 || r >= L - 1)
        Add(f0, f1, S, L, 0, Start(f1, nullptr, S, L, t, -1) + 5, nullptr);
    else
        AddThree(f0, f1, f2, S, L, Start(f2, nullptr, S, L, t, -1) + 5);
}

// The APS steps after the transfer; false for "no image" (-1 written).
inline bool Aps(Sample* image, Sample* work, int W, int H, int threshold, int debug, int darkSub, int frame) {
    if (work[0] == 0 && debug != 3) {
        image[0] = 0xFFFF;
        image[1] = 0xFFFF;
        return false;
    }
    Sample* sub[4];
    for (int k = 0; k < 4; ++k) sub[k] = work + k * (W - 1) * H;
    // Only a shown exposure needs the dark frame taken off; the dark frame
    // itself (frame 4) is shown as it came.
    if (darkSub && frame >= 0 && frame <= 3)
        for (int k = 0; k < 3; ++k) Subtract(sub[k], sub[3], static_cast<std::size_t>(W) * H);
    if (frame == 0) Combine(sub[0], sub[1], sub[2], H, W, threshold >> 6, 0);
    if (frame >= 0 && frame <= 4) Transpose(image, sub[frame == 0 ? 0 : frame - 1], H, W);
    return true;
}

}  // namespace frame_reference
