#include "Jpeg2000Header.h"

#include <cstring>

namespace {

std::uint32_t Big16(const std::uint8_t* p) { return static_cast<std::uint32_t>(p[0]) << 8 | p[1]; }

std::uint32_t Big32(const std::uint8_t* p) { return Big16(p) << 16 | Big16(p + 2); }

std::uint64_t Big64(const std::uint8_t* p) { return static_cast<std::uint64_t>(Big32(p)) << 32 | Big32(p + 4); }

constexpr std::uint8_t kStartAndSize[] = {0xFF, 0x4F, 0xFF, 0x51};
constexpr std::uint8_t kSignatureBox[] = {0x00, 0x00, 0x00, 0x0C, 0x6A, 0x50, 0x20, 0x20, 0x0D, 0x0A, 0x87, 0x0A};
constexpr std::uint32_t kCodeStreamBox = 0x6A703263;  // "jp2c"

// The size segment after the start marker: its length, the capabilities,
// then ten 32-bit figures (image size, image offset, tile size, tile
// offset), the component count, and three bytes per component (depth and
// sign, horizontal and vertical separation).
constexpr std::size_t kFixedSizeBytes = 38;
constexpr std::size_t kComponentBytes = 3;
constexpr std::uint32_t kMostComponents = 16384;
constexpr std::uint32_t kDeepestSample = 38;

std::uint64_t Across(std::uint64_t length, std::uint64_t step) { return (length + step - 1) / step; }

bool ReadCodeStream(const std::uint8_t* data, std::size_t length, Jpeg2000Header& header)
{
    if (length < sizeof kStartAndSize + 2 || std::memcmp(data, kStartAndSize, sizeof kStartAndSize) != 0)
        return false;
    const std::uint8_t* segment = data + sizeof kStartAndSize;  // from the segment's length on
    const std::size_t segmentLength = Big16(segment);
    if (segmentLength > length - sizeof kStartAndSize || segmentLength < kFixedSizeBytes + kComponentBytes)
        return false;
    const std::uint32_t components = Big16(segment + 36);
    if (components == 0 || components > kMostComponents ||
        segmentLength != kFixedSizeBytes + kComponentBytes * components)
        return false;

    const std::uint64_t width = Big32(segment + 4), height = Big32(segment + 8);
    const std::uint64_t left = Big32(segment + 12), top = Big32(segment + 16);
    const std::uint64_t tileWidth = Big32(segment + 20), tileHeight = Big32(segment + 24);
    const std::uint64_t tileLeft = Big32(segment + 28), tileTop = Big32(segment + 32);
    // The image is not empty, the tile grid starts at or before it and its
    // first tile reaches into it.
    if (tileWidth == 0 || tileHeight == 0 || left >= width || top >= height || tileLeft > left || tileTop > top ||
        tileLeft + tileWidth <= left || tileTop + tileHeight <= top)
        return false;
    for (std::uint32_t c = 0; c < components; ++c) {
        const std::uint8_t* component = segment + kFixedSizeBytes + kComponentBytes * c;
        if ((component[0] & 0x7F) + 1u > kDeepestSample || component[1] == 0 || component[2] == 0)
            return false;
    }

    header.columns = static_cast<std::uint32_t>(width - left);
    header.rows = static_cast<std::uint32_t>(height - top);
    header.left = static_cast<std::uint32_t>(left);
    header.top = static_cast<std::uint32_t>(top);
    header.tileLeft = static_cast<std::uint32_t>(tileLeft);
    header.tileTop = static_cast<std::uint32_t>(tileTop);
    header.tileWidth = static_cast<std::uint32_t>(tileWidth);
    header.tileHeight = static_cast<std::uint32_t>(tileHeight);
    header.tilesAcross = Across(width - tileLeft, tileWidth);
    header.tilesDown = Across(height - tileTop, tileHeight);
    header.components = components;
    for (std::uint32_t c = 0; c < components && c < Jpeg2000Header::kSeparationsKept; ++c) {
        header.separationAcross[c] = segment[kFixedSizeBytes + kComponentBytes * c + 1];
        header.separationDown[c] = segment[kFixedSizeBytes + kComponentBytes * c + 2];
    }
    header.bytesAfterSize = length - sizeof kStartAndSize - segmentLength;
    header.afterSizeOffset = sizeof kStartAndSize + segmentLength;
    return true;
}

// A JP2 file is a list of boxes: a 32-bit length (0: to the end of the file,
// 1: a 64-bit length follows the type) and a 32-bit type. The code stream
// is the contents of the first code stream box; a file cut short inside that
// box decodes as far as its bytes go, so only the boxes before it must fit.
bool ReadJp2(const std::uint8_t* data, std::size_t length, Jpeg2000Header& header)
{
    if (length < sizeof kSignatureBox || std::memcmp(data, kSignatureBox, sizeof kSignatureBox) != 0)
        return false;
    std::size_t position = sizeof kSignatureBox;
    while (length - position >= 8) {
        const std::uint8_t* box = data + position;
        const std::size_t left = length - position;
        std::uint64_t boxLength = Big32(box);
        std::size_t headerLength = 8;
        if (boxLength == 1) {
            if (left < 16)
                return false;
            boxLength = Big64(box + 8);
            headerLength = 16;
        } else if (boxLength == 0) {
            boxLength = left;
        }
        if (boxLength < headerLength)
            return false;
        if (Big32(box + 4) == kCodeStreamBox) {
            const std::size_t contents = static_cast<std::size_t>(boxLength < left ? boxLength : left) - headerLength;
            header.inJp2File = true;
            if (!ReadCodeStream(box + headerLength, contents, header))
                return false;
            header.afterSizeOffset += position + headerLength;
            return true;
        }
        if (boxLength > left)
            return false;
        position += static_cast<std::size_t>(boxLength);
    }
    return false;
}

}  // namespace

bool ReadJpeg2000Header(const std::uint8_t* data, std::size_t length, Jpeg2000Header& header)
{
    if (!data)
        return false;
    header.inJp2File = false;
    return ReadCodeStream(data, length, header) || ReadJp2(data, length, header);
}
