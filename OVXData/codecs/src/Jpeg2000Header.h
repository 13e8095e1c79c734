// A look at a JPEG 2000 stream's image and tile sizes without decoding it:
// the figures of the size segment that follows the code stream's start
// marker, in a bare code stream or in the code stream box of a JP2 file.
#pragma once

#include <cstddef>
#include <cstdint>

struct Jpeg2000Header {
    // The image area on the reference grid (its size less its offset).
    std::uint32_t columns = 0;
    std::uint32_t rows = 0;
    // Where the image area and the tile grid start on the reference grid.
    std::uint32_t left = 0;
    std::uint32_t top = 0;
    std::uint32_t tileLeft = 0;
    std::uint32_t tileTop = 0;
    std::uint32_t tileWidth = 0;
    std::uint32_t tileHeight = 0;
    // Tiles across and down the grid, from the tile offset to the image's end.
    std::uint64_t tilesAcross = 0;
    std::uint64_t tilesDown = 0;
    std::uint32_t components = 0;
    // The sampling separations of the first kSeparationsKept components.
    static constexpr std::uint32_t kSeparationsKept = 3;
    std::uint8_t separationAcross[kSeparationsKept] = {};
    std::uint8_t separationDown[kSeparationsKept] = {};
    // The code stream's bytes after its size segment (in a JP2 file, to the
    // end of the code stream box or of the file), which hold every tile.
    std::uint64_t bytesAfterSize = 0;
    // Where, in the bytes read, the segments after the size segment start.
    std::size_t afterSizeOffset = 0;
    // The code stream came in a JP2 file rather than bare.
    bool inJp2File = false;

    std::uint64_t Tiles() const { return tilesAcross * tilesDown; }
};

// Reads the size segment of a code stream (starting with its start marker)
// or of a JP2 file (starting with its signature box). False when the bytes
// are neither, or when the segment or the boxes before it are cut short or
// contradict themselves; nothing is read beyond data + length.
bool ReadJpeg2000Header(const std::uint8_t* data, std::size_t length, Jpeg2000Header& header);
