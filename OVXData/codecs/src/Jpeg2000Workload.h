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
    // Precincts times layers, over every tile the decoder builds, component
    // and resolution: every one is a packet of the stream, whose header
    // takes a byte at least. Counting stops once there are more than
    // `packetBytes`.
    std::uint64_t packets = 0;
    // Code blocks, each counted as at least 4 samples wide and high: blocks
    // narrower than that are made by precincts narrower than that, which
    // are paid for in packets.
    std::uint64_t blocks = 0;
    // The code blocks the same bands would have in blocks of 4 x 4 at the
    // worst alignment: never fewer than `blocks`.
    std::uint64_t finestBlocks = 0;
    // The samples of the components of every tile the decoder builds.
    std::uint64_t samples = 0;
    // The bytes that can hold packets, as the decoder reads them: the data
    // of the tile-parts, and the packet headers of PPM and PPT segments.
    // Comments, other segments and bytes after the end marker hold none.
    std::uint64_t packetBytes = 0;
    // The bytes of the tile-parts the decoder reads, from the first one's
    // start segment to where it stops.
    std::uint64_t tilePartBytes = 0;
    // What the decoder copies from the main header into every tile of the
    // grid: the multi-component transform records (MCT and MCC), each
    // counted as its array's bytes and kTransformRecordBytes.
    std::uint64_t tileCopyBytes = 0;
    // A record's place in the decoder's list and the allocator's own bytes
    // around its array, at most.
    static constexpr std::uint64_t kTransformRecordBytes = 64;
};

// Counts the workload of the code stream whose size segment `header` read
// from the same bytes, following the stream as the decoder reads it: past
// the end of a JP2 file's code stream box, to the end marker; the tiles
// that have tile-parts, each with the coding style it has when the decoder
// builds it (when a tile-part says it is its tile's last, or at the end
// marker). False when the segments after the size segment are cut short,
// malformed or in the wrong place where the decoder refuses them, when the
// main header has no coding style (then the decoder refuses the stream
// before it reads a tile), or when a tile's coding style comes after a
// tile-part that may have been the last the decoder read of it.
bool CountJpeg2000Workload(const std::uint8_t* data, std::size_t length, const Jpeg2000Header& header,
                           Jpeg2000Workload& work);
