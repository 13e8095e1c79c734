// Conversion between the toolkit's pixel buffers and the component planes of
// a JPEG 2000 image.
//
// A pixel buffer holds rows top first, samples interleaved pixel by pixel,
// one byte per sample up to 8 bits and little-endian 16-bit words above.
//
// Earlier versions of this system passed pixels to their JPEG 2000 library
// through a raw image format of their own, which stored the picture upside
// down, three-component pixels in the order blue, green, red, and each sample
// above 8 bits as two bytes, the first holding value >> (depth - 8) and the
// second value & (2^(depth - 8) - 1). Their files therefore carry those
// rearranged samples; reading them applies the same rule once more, which
// gives back the original buffer.
#pragma once

#include <cstddef>
#include <cstdint>

struct PlaneImage {
    std::uint32_t columns = 0;
    std::uint32_t rows = 0;
    std::uint32_t components = 0;  // 1 or 3
    const std::int32_t* planes[3] = {};
    std::uint32_t precision = 0;  // bits per sample of the planes
    bool isSigned = false;
};

class RawPixelFormat {
public:
    // True for files written by a version of this system with the older
    // layout: implementation class UIDs under the system's root up to
    // "1.2.840.775533.1.2005.2". Null or empty (no file) is the current layout.
    static bool IsOlderLayout(const char* implementationClassUid);

    // Samples that the image's planes hold, as a pixel buffer of
    // bytesPerSample (1 or 2) bytes per sample, written up to capacity bytes;
    // returns the number of bytes written. olderLayout applies the older
    // layout's rule.
    static std::size_t ToPixels(const PlaneImage& image, unsigned bytesPerSample, bool olderLayout,
                                std::uint8_t* output, std::size_t capacity);

    // Splits a pixel buffer into planes of columns x rows samples each;
    // returns the largest sample found (so the caller can check it against
    // the depth it codes).
    static std::uint32_t ToPlanes(const std::uint8_t* pixels, std::uint32_t columns, std::uint32_t rows,
                                  std::uint32_t components, unsigned bytesPerSample, std::int32_t* const planes[3]);
};
