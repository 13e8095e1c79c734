#pragma once

// Display output of the image library: device-independent bitmap sections
// for drawing images, palettes for palette devices, icons stretched into
// bitmaps. Built on the window system's GDI.

#include <win/gdi.h>
#include <win/user.h>

#include <cstdint>

#include "ovx/imaging/pixel_image.h"

namespace ovx::imaging {

// A top-down DIB section of width × height holding pixels (rows one after
// another, width × bitCount / 8 bytes each). 8-bit sections get a colour
// table from palette (1024 bytes: blue, green, red, 0), each channel
// inverted when polarity is 0, or without one a gray ramp (255 − i with
// polarity set, i without). 24-bit pixels are red, green, blue and stored
// swapped. Null for a size below 1, fewer than 8 bits or no pixels.
HBITMAP CreateDibSection(const uint8_t* palette, int width, int height, int bitCount,
                         const void* pixels, bool polarity);

// An 8-bit (gray) or 24-bit (colour) bitmap of the image at width × height
// (the image's own for a value below 1), the width lowered to a multiple
// of 4. Null for an image without pixels.
HBITMAP CreateBitmapFromPixelImage(PixelImage& image, int width, int height);

// A logical palette from the colour table of a bitmap of at most 8 bits,
// for a device that works with palettes; else null.
HPALETTE CreatePaletteFromDib(HDC dc, HBITMAP bitmap);

// Swaps bytes 0 and 2 of count 3-byte pixels.
void SwapRedBlue(uint8_t* pixels, int32_t count);

// The icon over a background of colour, stretched to width × height.
HBITMAP StretchIconToBitmap(HICON icon, int width, int height, COLORREF colour);

}  // namespace ovx::imaging
