#pragma once

#include <cstdint>

namespace ovx::imaging {

// The rectangle of an image operation, in samples. The right and bottom
// edges are exclusive.
struct PixelRect {
    int16_t left = 0;
    int16_t right = 0;
    int16_t top = 0;
    int16_t bottom = 0;

    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
};
static_assert(sizeof(PixelRect) == 8);

}  // namespace ovx::imaging
