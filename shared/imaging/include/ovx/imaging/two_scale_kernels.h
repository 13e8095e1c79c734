#pragma once

// The background estimate of the two-scale enhancement: the average of
// 8 + 8n tracking scans along rows, columns and diagonals. Each scan follows
// the local minimum or maximum of its line with a hysteresis band and
// reports the middle of the band.

#include <climits>
#include <cstdint>

namespace ovx::imaging {

// The extra diagonal scan pairs are bounded so that 8 + 8n estimates of up
// to 65535 fit the 32-bit sums.
inline constexpr int32_t kMaxScanPairs = 8190;

// n as the parameter record holds it: a signed 16-bit value, none when
// n <= 0, at most kMaxScanPairs.
int32_t ScanPairs(int32_t parameter);

enum class ScanForm {
    kAuto,       // streaming unless its line state would be too large
    kStreaming,  // two passes over the image (down, then up) with per-line state
    kDirect,     // one line after another, as the scans are defined
};

// Where a background lies against its image: the largest background − image
// as the subtraction with offset takes it (a byte difference saturated at
// 0, a signed 16-bit difference for 16-bit samples; at least 0), and the
// largest image − background.
struct BackgroundExcess {
    int32_t above = 0;
    int32_t below = INT32_MIN;
};

// destination[i] = (sum of the scan estimates at i) / (8 + 8 pairs), in
// unsigned truncating division. sums is work space for width × height
// values (its contents on entry do not matter). band is the hysteresis band c; estimates are clamped into
// [0, clamp]. The streaming form falls back to the direct form when its
// line state cannot be allocated. False (nothing done) without an image.
bool TwoScaleBackground8(uint8_t* destination, uint32_t* sums, const uint8_t* source, int width,
                         int height, uint16_t band, int32_t pairs,
                         ScanForm form = ScanForm::kAuto, BackgroundExcess* excess = nullptr);
// largest: the largest sample when the caller knows it (−1: found here).
// excess, when given, receives where the background lies against the image.
bool TwoScaleBackground16(uint16_t* destination, uint32_t* sums, const uint16_t* source,
                          int width, int height, uint16_t band, int32_t pairs, int32_t clamp,
                          ScanForm form = ScanForm::kAuto, int32_t largest = -1,
                          BackgroundExcess* excess = nullptr);

// first[i] = min(255, (104 × first[i] + 76 × second[i] + 76 × third[i]) >> 8)
// over width × height samples (the weights add up to 256).
void BlendThreePlanes8(uint8_t* first, const uint8_t* second, const uint8_t* third, int width,
                       int height);

}  // namespace ovx::imaging
