// What decoding a JPEG 2000 code stream makes the decoder build, counted
// from its segments without decoding: the coding styles of the main header
// and of every tile-part's header, applied to the tile grid of the size
// segment. For each tile it decodes, the decoder builds a structure for
// every precinct of every band and for every code block of the whole tile,
// whatever part of the tile is wanted, so these counts are its cost before
// the first sample is decoded.
#pragma once

#include "Jpeg2000Header.h"

#include <cstddef>
#include <cstdint>

struct Jpeg2000Workload {
    // Precincts times layers, over every tile, component and resolution:
    // every one is a packet of the stream, whose header takes a byte at
    // least, so a whole stream has no more packets than bytes. Counting
    // stops once it has more.
    std::uint64_t packets = 0;
    // Code blocks, each counted as at least 4 samples wide and high: blocks
    // narrower than that are made by precincts narrower than that, which
    // are paid for in packets.
    std::uint64_t blocks = 0;
    // The code blocks the same bands would have in blocks of 4 x 4 at the
    // worst alignment: never fewer than `blocks`.
    std::uint64_t finestBlocks = 0;
    // The samples of every tile's components.
    std::uint64_t samples = 0;
};

// Counts the workload of the code stream whose size segment `header` read
// from the same bytes. False when the segments after the size segment are
// cut short, malformed or in the wrong place where the decoder refuses
// them, or when the main header has no coding style: then the decoder
// refuses the stream before it reads a tile.
bool CountJpeg2000Workload(const std::uint8_t* data, std::size_t length, const Jpeg2000Header& header,
                           Jpeg2000Workload& work);
