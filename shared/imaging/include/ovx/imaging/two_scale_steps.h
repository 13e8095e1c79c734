#pragma once

// The passes of the two-scale enhancement after its scans: the detail
// image (the subtraction with offset, noting its largest sample), the
// percentile stretch at 100 % from a known largest sample, and the mix.
// Each gives what the general kernels give for these cases.

#include <cstddef>
#include <cstdint>

namespace ovx::imaging {

// The largest sample.
uint8_t LargestSample8(const uint8_t* source, std::size_t count);
uint16_t LargestSample16(const uint16_t* source, std::size_t count);

// destination = SubtractKernel8/16(a, b); returns the largest output sample.
uint8_t DetailKernel8(uint8_t* destination, const uint8_t* a, const uint8_t* b,
                      std::size_t count);
uint16_t DetailKernel16(uint16_t* destination, const uint16_t* a, const uint16_t* b,
                        std::size_t count, int32_t max16);

// EqualizeKernel8/12 with the threshold at the sample count, given the
// largest sample: at 100 % the percentile bin is the largest sample's, so
// no histogram is needed. False, with the destination untouched, where the
// stretch fails (the largest sample in the uncounted top bin).
bool StretchKernel8(uint8_t* destination, const uint8_t* source, std::size_t count,
                    uint8_t largest);
bool StretchKernel12(uint16_t* destination, const uint16_t* source, std::size_t count,
                     uint16_t largest, int32_t max16);

// destination[i] = min(top, (image[i]·w0 + first[i]·w1 + second[i]·w2) / 100),
// weights at least 0; destination may be any of the sources.
void MixKernel8(uint8_t* destination, const uint8_t* image, const uint8_t* first,
                const uint8_t* second, std::size_t count, int32_t w0, int32_t w1, int32_t w2,
                int32_t top);
void MixKernel16(uint16_t* destination, const uint16_t* image, const uint16_t* first,
                 const uint16_t* second, std::size_t count, int32_t w0, int32_t w1, int32_t w2,
                 int32_t top);

// The whole mix in one pass from the image and its two backgrounds: each
// detail image (the subtraction with offset of its background, capped at
// detailTop), its stretch, the stretch of the image and their weighted sum
// as the passes above would give them. A stretch maps v to
// min(detailTop, (v × scale) >> 8 for 8-bit samples, >> 4 for 16-bit) or,
// not stretched, leaves v as it is.
struct MixPart {
    const void* background = nullptr;  // null: the part has no weight
    int32_t offset = 0;
    bool stretched = false;
    uint32_t scale = 0;
    int32_t weight = 0;
};
// levelWeights, when given, holds for every level v of the stretched image
// (up to top) the weights {first, second, image} used instead of the parts'
// weights. destination may be a background.
void TwoScaleMix8(uint8_t* destination, const uint8_t* image, std::size_t count,
                  const MixPart& image0, const MixPart& first, const MixPart& second,
                  const int32_t* levelWeights, int32_t top);
void TwoScaleMix16(uint16_t* destination, const uint16_t* image, std::size_t count,
                   const MixPart& image0, const MixPart& first, const MixPart& second,
                   const int32_t* levelWeights, int32_t detailTop, int32_t top);

}  // namespace ovx::imaging
