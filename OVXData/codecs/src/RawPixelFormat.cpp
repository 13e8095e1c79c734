/*
 * Converts between images held as one int32 plane per component and raw bytes that interleave the
 * components, with 1 or 2 bytes per sample. ToPixels fills a caller's buffer up to its capacity,
 * possibly in the older layout: bottom row first, three components in reverse order, and unsigned
 * 2-byte samples with their top 8 bits first. IsOlderLayout picks that layout from an
 * implementation class UID. ToPlanes reads back only the little-endian, top-down layout and
 * returns the largest sample it saw.
 */
#include "RawPixelFormat.h"

#include <algorithm>
#include <cstring>

bool RawPixelFormat::IsOlderLayout(const char* implementationClassUid)
{
    // A null or empty UID counts as the current layout.
    if (!implementationClassUid || !*implementationClassUid)
        return false;
    static constexpr char kRoot[] = "1.2.840.775533.";
    static constexpr char kLastOlder[] = "1.2.840.775533.1.2005.2";
    // The comparison is byte by byte, not by dotted number: a UID under the root is older when its
    // characters sort at or before kLastOlder's, for example a '4' where kLastOlder has '5'.
    return std::strncmp(implementationClassUid, kRoot, sizeof kRoot - 1) == 0 &&
           std::strcmp(implementationClassUid, kLastOlder) <= 0;
}

namespace {

// The two bytes of a sample as the older raw format stored them.
inline void OlderSampleBytes(std::uint32_t value, std::uint32_t depth, std::uint8_t& first, std::uint8_t& second)
{
    // A depth of 8 or less gives shift 0, so first is the value's low byte and second is always 0.
    const std::uint32_t shift = depth > 8 ? depth - 8 : 0;
    // For example, depth 12 and value 0xABC give shift 4, first 0xAB and second 0xC.
    first = static_cast<std::uint8_t>(value >> shift);
    second = static_cast<std::uint8_t>(value & ((1u << shift) - 1));
}

}  // namespace

std::size_t RawPixelFormat::ToPixels(const PlaneImage& image, unsigned bytesPerSample, bool olderLayout,
                                     std::uint8_t* output, std::size_t capacity)
{
    const std::uint32_t components = image.components;
    const std::size_t rowBytes = static_cast<std::size_t>(image.columns) * components * bytesPerSample;
    // Only whole rows that fit count here, and rowBytes 0 gives none. For example, 10 columns, 3
    // components and 2 bytes make 60-byte rows, so a capacity of 130 fits 2 rows, or 120 bytes.
    const std::size_t rows = std::min<std::size_t>(image.rows, rowBytes ? capacity / rowBytes : 0);
    std::size_t written = 0;
    for (std::size_t r = 0; r < rows; ++r) {
        // The older layout stored the last row first.
        const std::size_t source = olderLayout ? image.rows - 1 - r : r;
        // Row r starts at written because each full row adds exactly rowBytes.
        std::uint8_t* out = output + written;
        for (std::uint32_t c = 0; c < components; ++c) {
            // ... and three components blue, green, red.
            const std::int32_t* plane = image.planes[olderLayout && components == 3 ? 2 - c : c] +
                                        source * image.columns;
            // Each component starts at its own offset inside a pixel and moves a whole pixel, step
            // bytes, per column.
            std::uint8_t* sample = out + c * bytesPerSample;
            const std::size_t step = static_cast<std::size_t>(components) * bytesPerSample;
            if (bytesPerSample == 1) {
                for (std::uint32_t x = 0; x < image.columns; ++x, sample += step)
                    *sample = static_cast<std::uint8_t>(plane[x]);
            } else if (olderLayout && !image.isSigned) {
                for (std::uint32_t x = 0; x < image.columns; ++x, sample += step)
                    OlderSampleBytes(static_cast<std::uint32_t>(plane[x]), image.precision, sample[0], sample[1]);
            } else {
                // Low byte first. A signed value keeps the low 16 bits of its two's complement.
                for (std::uint32_t x = 0; x < image.columns; ++x, sample += step) {
                    const std::uint32_t value = static_cast<std::uint32_t>(plane[x]);
                    sample[0] = static_cast<std::uint8_t>(value);
                    sample[1] = static_cast<std::uint8_t>(value >> 8);
                }
            }
        }
        written += rowBytes;
    }
    // A partial last row, when the output ends inside it.
    if (rows < image.rows && written < capacity) {
        // Holds one pixel of at most 3 components of 2 bytes each.
        std::uint8_t row[3 * 2];
        const std::size_t source = olderLayout ? image.rows - 1 - rows : rows;
        for (std::uint32_t x = 0; x < image.columns && written < capacity; ++x) {
            for (std::uint32_t c = 0; c < components; ++c) {
                const std::int32_t value =
                    image.planes[olderLayout && components == 3 ? 2 - c : c][source * image.columns + x];
                if (bytesPerSample == 1)
                    row[c] = static_cast<std::uint8_t>(value);
                else if (olderLayout && !image.isSigned)
                    OlderSampleBytes(static_cast<std::uint32_t>(value), image.precision, row[2 * c], row[2 * c + 1]);
                else {
                    row[2 * c] = static_cast<std::uint8_t>(value);
                    row[2 * c + 1] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(value) >> 8);
                }
            }
            // In the example, the next row's first pixel copies 6 bytes, reaching 126, and its
            // second copies only 4, reaching 130, and then the loop ends.
            const std::size_t count = std::min<std::size_t>(components * bytesPerSample, capacity - written);
            std::memcpy(output + written, row, count);
            written += count;
        }
    }
    // Never more than capacity, nor more than the image's own bytes.
    return written;
}

std::uint32_t RawPixelFormat::ToPlanes(const std::uint8_t* pixels, std::uint32_t columns, std::uint32_t rows,
                                       std::uint32_t components, unsigned bytesPerSample,
                                       std::int32_t* const planes[3])
{
    const std::size_t count = static_cast<std::size_t>(columns) * rows;
    std::uint32_t largest = 0;
    if (components == 1) {
        std::int32_t* plane = planes[0];
        if (bytesPerSample == 1) {
            for (std::size_t i = 0; i < count; ++i) {
                plane[i] = pixels[i];
                largest = std::max<std::uint32_t>(largest, pixels[i]);
            }
        } else {
            for (std::size_t i = 0; i < count; ++i) {
                // Low byte first, matching the current layout of ToPixels. The older layout is
                // never read back here.
                const std::uint32_t value = pixels[2 * i] | static_cast<std::uint32_t>(pixels[2 * i + 1]) << 8;
                plane[i] = static_cast<std::int32_t>(value);
                largest = std::max(largest, value);
            }
        }
        return largest;
    }
    for (std::size_t i = 0; i < count; ++i) {
        for (std::uint32_t c = 0; c < components; ++c) {
            const std::size_t at = (i * components + c) * bytesPerSample;
            const std::uint32_t value =
                bytesPerSample == 1 ? pixels[at] : pixels[at] | static_cast<std::uint32_t>(pixels[at + 1]) << 8;
            // Each plane must hold columns times rows values. Pixel i goes to index i of every
            // plane, top row first.
            planes[c][i] = static_cast<std::int32_t>(value);
            largest = std::max(largest, value);
        }
    }
    // The largest raw value over every component, or 0 when the image has no samples.
    return largest;
}
