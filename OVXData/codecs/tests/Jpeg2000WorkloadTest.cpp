// What the JPEG 2000 decoder builds before it decodes a sample, against the
// stream's bytes and the image it is read for: code streams of a few hundred
// bytes made here, whose picture, precincts, layers or code blocks would
// make it build gigabytes, refused for less than the image costs in its
// finest code blocks (the whole process's heap counted, OpenJPEG's threads
// and all), and so are streams that are costly only as the decoder reads
// them (which tiles they have, which tile-part builds a tile, where the
// stream ends, what the main header copies into every tile, which bytes
// hold packets); valid streams of the finest code blocks and the smallest
// precincts, of tile-parts in every form and streams cut short, from
// opj_compress and made here, decoding to their image or as opj_decompress
// decodes them; the bound on packets met exactly; and malformed coding
// segments refused, as OpenJPEG refuses them, without reading past them.
#include "CodecTestSupport.h"
#include "Jpeg2000Header.h"
#include "Jpeg2000Workload.h"
#include "dicom/Crc32.h"

#include <ovx/testing/heap.h>

#include <functional>
#include <optional>

using namespace codectest;

namespace {

// ---- Code streams made byte by byte -----------------------------------------------------------

void Put16(Bytes& bytes, std::uint32_t value)
{
    bytes.push_back(static_cast<std::uint8_t>(value >> 8));
    bytes.push_back(static_cast<std::uint8_t>(value));
}

void Put32(Bytes& bytes, std::uint32_t value)
{
    Put16(bytes, value >> 16);
    Put16(bytes, value & 0xFFFF);
}

// A marker segment: the marker, the length (its own two bytes and the body)
// and the body.
Bytes Segment(std::uint32_t marker, const Bytes& body)
{
    Bytes bytes;
    Put16(bytes, marker);
    Put16(bytes, static_cast<std::uint32_t>(body.size() + 2));
    bytes.insert(bytes.end(), body.begin(), body.end());
    return bytes;
}

// One coding style: decomposition levels, code block exponents, and the
// precinct exponents of each resolution (width | height << 4; none: the
// largest).
struct Style {
    std::uint32_t decompositions = 5;
    std::uint32_t blockWidth = 2, blockHeight = 2;  // blocks of 4 x 4
    std::vector<std::uint8_t> precincts;
};

// The part of a COD or COC segment that describes a component's coding.
Bytes ComponentStyleBytes(const Style& style)
{
    Bytes bytes = {static_cast<std::uint8_t>(style.decompositions), static_cast<std::uint8_t>(style.blockWidth - 2),
                   static_cast<std::uint8_t>(style.blockHeight - 2), 0, 1};
    bytes.insert(bytes.end(), style.precincts.begin(), style.precincts.end());
    return bytes;
}

Bytes Cod(const Style& style, std::uint32_t layers = 1)
{
    Bytes body = {static_cast<std::uint8_t>(style.precincts.empty() ? 0 : 1), 0};
    Put16(body, layers);
    body.push_back(0);
    const Bytes component = ComponentStyleBytes(style);
    body.insert(body.end(), component.begin(), component.end());
    return Segment(0xFF52, body);
}

Bytes Coc(std::uint8_t component, const Style& style)
{
    Bytes body = {component, static_cast<std::uint8_t>(style.precincts.empty() ? 0 : 1)};
    const Bytes rest = ComponentStyleBytes(style);
    body.insert(body.end(), rest.begin(), rest.end());
    return Segment(0xFF53, body);
}

// A tile-part: its start segment (the tile, the tile-part's length, its
// index and the count of the tile's tile-parts, 0 when not said), header
// segments, the data marker and `dataBytes` zero bytes, each an empty
// packet. The last of a stream may give no length: it runs to the end.
enum class Length { Given, ToTheEnd };

Bytes TilePart(std::uint32_t tile, std::uint8_t part, std::uint8_t parts, const Bytes& header, std::size_t dataBytes,
               Length length = Length::Given)
{
    Bytes start;
    Put16(start, tile);
    Put32(start, length == Length::Given ? static_cast<std::uint32_t>(12 + header.size() + 2 + dataBytes) : 0);
    start.insert(start.end(), {part, parts});
    return Joined({Segment(0xFF90, start), header, {0xFF, 0x93}, Bytes(dataBytes, 0)});
}

// Comment segments of `bytes` bytes of text in all.
Bytes Comments(std::size_t bytes)
{
    constexpr std::size_t kMostText = 0xFFFF - 4;
    Bytes all;
    for (std::size_t left = bytes; left > 0;) {
        const std::size_t text = std::min(left, kMostText);
        Bytes body = {0, 1};
        body.insert(body.end(), text, 'x');
        const Bytes segment = Segment(0xFF64, body);
        all.insert(all.end(), segment.begin(), segment.end());
        left -= text;
    }
    return all;
}

// A multi-component transform array (MCT segment) of `bytes` bytes under
// the index, of 64-bit elements.
Bytes TransformArray(std::uint8_t index, std::size_t bytes)
{
    Bytes body = {0, 0, 3 << 2, index, 0, 0};
    body.insert(body.end(), bytes, 0);
    return Segment(0xFF74, body);
}

// A picture on the reference grid from the origin, in tiles, every packet
// of it empty (a zero byte each): as a whole stream it decodes to the
// middle grey of its depth.
struct Shape {
    std::uint32_t width = 0, height = 0;
    std::uint32_t tileWidth = 0, tileHeight = 0;  // 0: one tile
    std::uint32_t components = 1;
    std::uint32_t depth = 12;
    Style style;
    std::uint32_t layers = 1;
    Bytes mainSegments;      // after the COD and QCD
    Bytes tilePartSegments;  // in the first tile's header
    std::size_t packetBytes = 600;  // of each tile
    std::vector<std::size_t> tilePacketBytes = {};  // of each tile, when given
    std::uint8_t statedParts = 1;  // the count of tile-parts each tile's first states
    std::size_t tilesWithParts = SIZE_MAX;  // the first tiles that have a tile-part; the rest none
    Bytes laterTileParts;  // before the end marker
    Bytes afterEnd;
};

Bytes MakeStream(const Shape& s)
{
    const std::uint32_t tileWidth = s.tileWidth ? s.tileWidth : s.width;
    const std::uint32_t tileHeight = s.tileHeight ? s.tileHeight : s.height;
    Bytes stream = {0xFF, 0x4F};
    Bytes size;
    Put16(size, 0);
    for (std::uint32_t figure : {s.width, s.height, 0u, 0u, tileWidth, tileHeight, 0u, 0u})
        Put32(size, figure);
    Put16(size, s.components);
    for (std::uint32_t c = 0; c < s.components; ++c)
        size.insert(size.end(), {static_cast<std::uint8_t>(s.depth - 1), 1, 1});
    const auto append = [&stream](const Bytes& bytes) { stream.insert(stream.end(), bytes.begin(), bytes.end()); };
    append(Segment(0xFF51, size));
    append(Cod(s.style, s.layers));
    // No quantization, two guard bits, an exponent for every band.
    Bytes quantization = {0x40};
    quantization.insert(quantization.end(), 3 * s.style.decompositions + 1,
                        static_cast<std::uint8_t>((s.depth + 2) << 3));
    append(Segment(0xFF5C, quantization));
    append(s.mainSegments);
    const std::uint32_t tiles = ((s.width + tileWidth - 1) / tileWidth) * ((s.height + tileHeight - 1) / tileHeight);
    for (std::uint32_t t = 0; t < tiles && t < s.tilesWithParts; ++t) {
        const std::size_t packetBytes = s.tilePacketBytes.empty() ? s.packetBytes : s.tilePacketBytes.at(t);
        append(TilePart(t, 0, s.statedParts, t == 0 ? s.tilePartSegments : Bytes{}, packetBytes));
    }
    append(s.laterTileParts);
    append({0xFF, 0xD9});
    append(s.afterEnd);
    return stream;
}

// The picture a whole stream of the shape decodes to: every sample the
// middle of its depth.
TestImage MiddleGrey(std::uint32_t columns, std::uint32_t rows, std::uint32_t components, std::uint32_t depth)
{
    TestImage image = MakeTestImage(columns, rows, components, depth);
    for (std::size_t i = 0; i < image.Samples(); ++i)
        image.SetSample(i, 1u << (depth - 1));
    return image;
}

// ---- Cost -------------------------------------------------------------------------------------

// The most the process's heap held while the work ran, above what it held
// before.
std::size_t HeapCostOf(const std::function<void()>& work)
{
    const ovx::testing::HeapPeak peak;
    work();
    return peak.Bytes();
}

// The stream as the pixel data of a data set of the image, written to a
// file and read back: the pixels read, or none.
Bytes ReadAsFile(const ScratchDir& dir, const TestImage& image, const Bytes& stream, std::size_t* heapCost = nullptr)
{
    UseCodecs();
    DicomDataSet written = MakeImageSet(image, TransferSyntax::JPEG2000Lossless);
    EXPECT_TRUE(written.SetCompressedPixels(stream.data(), static_cast<std::uint32_t>(stream.size())));
    written.pixelCache.checksum = Crc32(stream.data(), stream.size());
    const std::string file = dir.File("stream.dcm");
    EXPECT_TRUE(WriteDicomFile(written, file));
    DicomDataSet set;
    const std::size_t cost = HeapCostOf([&] { ReadDicomFile(set, file); });
    if (heapCost)
        *heapCost = cost;
    return PixelsOf(set);
}

Bytes OpjCompress(const ScratchDir& dir, const TestImage& image, const std::string& options)
{
    const std::string pnm = dir.File(image.components == 3 ? "in.ppm" : "in.pgm");
    const std::string coded = dir.File("out.j2k");
    WritePnm(pnm, image);
    std::remove(coded.c_str());
    EXPECT_EQ(RunTool("opj_compress -i " + Quote(pnm) + " -o " + Quote(coded) + " " + options), 0) << options;
    return ReadBytes(coded);
}

// What reading the image costs in its finest blocks bounds what a hostile
// stream may cost: a peer's stream of it in blocks of 4 x 4, and the
// costlier stream of it in precincts one sample wide and as tall as the
// picture, whose blocks are 1 x 4 (valid, a zero byte for each of its
// packets, one a column; such blocks cost packets for their width only).
std::size_t FinestCost(const ScratchDir& dir, const TestImage& image)
{
    std::size_t finest = 0, narrowest = 0;
    EXPECT_EQ(ReadAsFile(dir, image, OpjCompress(dir, image, "-b 4,4"), &finest), image.pixels);
    const Bytes narrow = MakeStream({.width = image.columns, .height = image.rows, .depth = image.bitsStored,
                                     .style = {0, 2, 2, {0xF0}}, .packetBytes = image.columns});
    EXPECT_LT(narrow.size(), image.columns + 500u);
    EXPECT_EQ(ReadAsFile(dir, image, narrow, &narrowest),
              MiddleGrey(image.columns, image.rows, 1, image.bitsStored).pixels);
    // Both hold the image's pixels at least: the heap is being counted.
    EXPECT_GT(finest, image.pixels.size());
    EXPECT_GT(narrowest, image.pixels.size());
    return std::max(finest, narrowest);
}

}  // namespace

// ---- A few hundred bytes cost no more than the image ------------------------------------------

namespace {

struct HostileCase {
    const char* name;
    Shape shape;
    bool decodes;  // to the middle grey
};

// Refused before the decoder is made: the file read, the pixel buffer its
// reader makes ready, and the stream's header looked at.
constexpr std::size_t kRefusalBytes = 64 * 1024;

}  // namespace

// The image read is 500 x 400, 12-bit. What it costs in its finest blocks
// bounds what any stream of a few hundred bytes may cost. The decoder built
// hundreds of megabytes for each of the refused ones; refused, each costs
// its header.
TEST(Jpeg2000Workload, StreamsOfAFewHundredBytesCostNoMoreThanTheImageInItsFinestBlocks)
{
    REQUIRE_TOOL("opj_compress");
    ScratchDir dir;
    const TestImage image = MakeTestImage(500, 400, 1, 12);
    const TestImage grey = MiddleGrey(500, 400, 1, 12);
    const std::size_t bound = FinestCost(dir, image);
    ASSERT_FALSE(HasFailure());

    const Style coarse{5, 6, 6, {}};
    const Style fine{5, 2, 2, {}};
    const HostileCase cases[] = {
        // Sixteen times the image's samples in one row.
        {"a picture of 3,200,000 x 1", {.width = 3200000, .height = 1}, false},
        {"a picture of four times the image's sides", {.width = 2000, .height = 1600}, false},
        // Cheap in coarse blocks, but wider than the image's sides allow.
        {"a picture a column wider than four times the image's", {.width = 2001, .height = 400, .style = coarse},
         false},
        {"the image's own size in one resolution of 1 x 1 precincts",
         {.width = 500, .height = 400, .style = {0, 2, 2, {0x00}}}, false},
        {"precincts of 2 x 2 at every resolution",
         {.width = 500, .height = 400, .style = {3, 2, 2, {0x00, 0x11, 0x11, 0x11}}}, false},
        {"precincts one sample wide over a picture wider than the bytes",
         {.width = 2000, .height = 400, .style = {0, 2, 2, {0xF0}}}, false},
        {"fine blocks in a tile-part header over a large picture",
         {.width = 2000, .height = 1600, .style = coarse, .tilePartSegments = Cod(fine)}, false},
        {"fine blocks of a component's own over a large picture",
         {.width = 2000, .height = 1600, .style = coarse, .mainSegments = Coc(0, fine)}, false},
        // Tiles beyond the decoded rows that claim coarse blocks do not pay
        // for fine blocks in the rows that are decoded.
        {"fine blocks in the decoded tiles of a large picture",
         {.width = 2000, .height = 1600, .tileWidth = 2000, .tileHeight = 400, .style = coarse,
          .tilePartSegments = Cod(fine), .packetBytes = 150},
         false},
        {"the image's own size in blocks of 4 x 4", {.width = 500, .height = 400}, true},
        {"a large picture in blocks of 64 x 64", {.width = 2000, .height = 1600, .style = coarse}, true},
    };
    for (const HostileCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes stream = MakeStream(c.shape);
        EXPECT_LT(stream.size(), 1000u);
        std::size_t cost = 0;
        const Bytes pixels = ReadAsFile(dir, image, stream, &cost);
        if (c.decodes) {
            EXPECT_EQ(pixels, grey.pixels);
            EXPECT_LE(cost, bound);
        } else {
            EXPECT_TRUE(pixels.empty());
            EXPECT_LE(cost, image.pixels.size() + kRefusalBytes);
        }
    }
}

// ---- Streams followed as the decoder reads them --------------------------------------------------

namespace {

// A JP2 file around the stream of the shape, whose code stream box holds
// only the stream's first `boxed` bytes: the decoder reads on to the end
// marker all the same.
Bytes InAShortBox(const Shape& shape, const Bytes& stream, std::size_t boxed)
{
    const TestImage picture{.columns = shape.width, .rows = shape.height, .components = shape.components,
                            .bitsStored = shape.depth};
    return Joined({Jp2Boxes(picture), Big32(static_cast<std::uint32_t>(8 + boxed)), {'j', 'p', '2', 'c'}, stream});
}

}  // namespace

// What the decoder builds depends on which tiles the stream has, when a
// tile-part says it is its tile's last, where the stream really ends, what
// the main header copies into every tile and which bytes can hold packets;
// each of these streams cost the decoder 100 MB or more (40 seconds and
// 1.6 GB at 2000 x 1500), and is refused for less than the image costs in
// its finest blocks. The image read is 500 x 400, 12-bit.
TEST(Jpeg2000Workload, StreamsCountedAsTheDecoderReadsThemCostNoMoreThanTheImageInItsFinestBlocks)
{
    REQUIRE_TOOL("opj_compress");
    ScratchDir dir;
    const TestImage image = MakeTestImage(500, 400, 1, 12);
    const std::size_t bound = FinestCost(dir, image);
    ASSERT_FALSE(HasFailure());

    const Style coarse{5, 6, 6, {}};
    const Style fine{5, 2, 2, {}};
    // A precinct of one sample at the lowest resolution and of 2 x 2 at
    // each above: 66,866 packets over 500 x 400.
    const Style finePrecincts{5, 2, 2, {0x00, 0x11, 0x11, 0x11, 0x11, 0x11}};
    const Style oneResolution{0, 6, 6, {}};
    // Four times the image's sides, which only coarse blocks pay for.
    const Shape large{.width = 2000, .height = 1600, .style = coarse, .packetBytes = 150};
    // The decoder builds the tile once a tile-part says it is the last, in
    // the style it has then, and reads no further: the second tile-part is
    // never read.
    Shape lastThenCoarse = large;
    lastThenCoarse.tilePartSegments = Cod(fine);
    lastThenCoarse.laterTileParts = TilePart(0, 1, 2, Cod(coarse), 150);
    // The tile's count not said: it is built at the end marker, past the
    // end of the code stream box, in the second tile-part's style.
    Shape fineBeyondTheBox = large;
    fineBeyondTheBox.statedParts = 0;
    fineBeyondTheBox.laterTileParts = TilePart(0, 1, 0, Cod(fine), 150);
    const Bytes beyondTheBox = MakeStream(fineBeyondTheBox);
    // 2,000 tiles of 10 x 10, each with a tile-part of one packet.
    const Shape grid{.width = 500, .height = 400, .tileWidth = 10, .tileHeight = 10, .style = oneResolution,
                     .packetBytes = 1};
    Shape copiedArrays = grid;
    copiedArrays.mainSegments = TransformArray(1, 65527);
    // Every tile but the first without a tile-part, the grid paid for by
    // the main header's bytes alone.
    Shape gridOfArrays = copiedArrays;
    gridOfArrays.tilesWithParts = 1;
    const Shape gridOfComments{.width = 500, .height = 400, .tileWidth = 5, .tileHeight = 5, .style = oneResolution,
                               .mainSegments = Comments(8000 * 14), .packetBytes = 1, .tilesWithParts = 1};
    const Shape precincts{.width = 500, .height = 400, .style = finePrecincts, .packetBytes = 600};
    Shape precinctsOfComments = precincts;
    precinctsOfComments.mainSegments = Comments(70000);
    Shape precinctsOfTilePartComments = precincts;
    precinctsOfTilePartComments.tilePartSegments = Comments(70000);
    Shape precinctsOfBytesAfterTheEnd = precincts;
    precinctsOfBytesAfterTheEnd.afterEnd = Bytes(70000, 0);

    const struct {
        const char* name;
        Bytes stream;
    } cases[] = {
        {"fine blocks in a tile-part that says it is the last, then coarse ones", MakeStream(lastThenCoarse)},
        {"fine blocks in a tile-part past the end of the code stream box",
         InAShortBox(fineBeyondTheBox, beyondTheBox, beyondTheBox.size() - 2 - fineBeyondTheBox.laterTileParts.size())},
        {"a transform array copied into each of 2,000 tiles", MakeStream(copiedArrays)},
        {"a grid of 2,000 tiles paid for by a transform array", MakeStream(gridOfArrays)},
        {"a grid of 8,000 tiles paid for by comments", MakeStream(gridOfComments)},
        {"the packets of small precincts paid for by comments", MakeStream(precinctsOfComments)},
        {"the packets of small precincts paid for by comments in the tile-part",
         MakeStream(precinctsOfTilePartComments)},
        {"the packets of small precincts paid for by bytes after the end", MakeStream(precinctsOfBytesAfterTheEnd)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::size_t cost = 0;
        EXPECT_TRUE(ReadAsFile(dir, image, c.stream, &cost).empty());
        EXPECT_LE(cost, bound);
    }
}

// ---- Valid streams decode ---------------------------------------------------------------------

// opj_compress's streams of blocks of 4 x 4, and of precincts that make the
// blocks narrower still: 4 x 4 precincts, precincts 2 or 1 samples wide at
// a band and tall, or the other way round.
TEST(Jpeg2000Workload, PeerStreamsOfTheFinestBlocksAndSmallPrecinctsDecodeToTheirImage)
{
    REQUIRE_TOOL("opj_compress");
    ScratchDir dir;
    struct PeerCase {
        std::uint32_t components, bitsStored;
        const char* options;
    };
    const PeerCase cases[] = {
        {1, 12, "-b 4,4"},
        {1, 12, "-b 4,4 -n 1 -c [4,4]"},
        {1, 12, "-b 4,4 -n 2 -c [4,128]"},
        {1, 12, "-b 4,4 -n 2 -c [2,128]"},
        {1, 12, "-b 4,4 -n 2 -c [128,4]"},
        {1, 12, "-b 4,4 -n 1 -c [2,1024]"},
        {1, 12, "-b 4,4 -n 4 -c [8,8]"},
        {1, 8, "-b 4,1024 -n 2 -c [2,2048]"},
        {3, 8, "-b 4,4 -n 2 -c [2,128]"},
        {3, 8, "-b 4,4 -t 32,24 -n 3"},
        // Tiles in a tile-part for each resolution.
        {1, 12, "-b 4,4 -t 32,24 -n 3 -TP R"},
    };
    for (const PeerCase& c : cases) {
        SCOPED_TRACE(c.options);
        const TestImage image = MakeTestImage(200, 150, c.components, c.bitsStored);
        const Bytes stream = OpjCompress(dir, image, c.options);
        ASSERT_FALSE(stream.empty());
        EXPECT_EQ(Decompress(stream, image, TransferSyntax::JPEG2000Lossless), image.pixels);
    }
}

// Every precinct of every tile, component and resolution has a packet in
// each layer, whose header takes a byte at least of the tile-parts' data: a
// stream whose tile-parts carry exactly as many bytes of data as packets
// decodes, one with a byte fewer is refused, however many bytes it has
// besides.
TEST(Jpeg2000Workload, AStreamHasNoMorePacketsThanBytesOfTilePartData)
{
    struct PacketCase {
        const char* name;
        Shape shape;
        std::vector<std::size_t> tilePackets;  // worked out below each
    };
    const PacketCase cases[] = {
        // 100 x 80 precincts of one sample.
        {"one resolution of 1 x 1 precincts", {.width = 100, .height = 80, .style = {0, 2, 2, {0x00}}}, {8000}},
        // Resolutions of 13 x 10, 25 x 20, 50 x 40 and 100 x 80 samples in
        // precincts of 1 x 1, then 2 x 2: 130 + 130 + 500 + 2,000.
        {"precincts of 2 x 2 above the lowest resolution",
         {.width = 100, .height = 80, .style = {3, 2, 2, {0x00, 0x11, 0x11, 0x11}}}, {2760}},
        // Three components in two layers: 3 x 2 x (50 x 40 / 2 x 2 +
        // 100 x 80 / 4 x 4) = 3 x 2 x (500 + 500).
        {"colour in two layers",
         {.width = 100, .height = 80, .components = 3, .depth = 8, .style = {1, 2, 2, {0x11, 0x22}}, .layers = 2},
         {6000}},
        // Tiles of 64 x 48, 36 x 48, 64 x 32 and 36 x 32 in one resolution
        // of 2 x 2 precincts.
        {"precincts of 2 x 2 in tiles",
         {.width = 100, .height = 80, .tileWidth = 64, .tileHeight = 48, .style = {0, 2, 2, {0x11}}},
         {768, 432, 512, 288}},
    };
    for (const PacketCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::uint64_t packets = 0;
        for (std::size_t p : c.tilePackets)
            packets += p;
        Shape shape = c.shape;
        shape.tilePacketBytes = c.tilePackets;
        const Bytes whole = MakeStream(shape);
        Jpeg2000Header header;
        ASSERT_TRUE(ReadJpeg2000Header(whole.data(), whole.size(), header));
        Jpeg2000Workload work;
        ASSERT_TRUE(CountJpeg2000Workload(whole.data(), whole.size(), header, work));
        EXPECT_EQ(work.packets, packets);
        EXPECT_EQ(work.packetBytes, packets);
        const TestImage grey = MiddleGrey(100, 80, shape.components, shape.depth);
        EXPECT_EQ(Decompress(whole, grey, TransferSyntax::JPEG2000Lossless), grey.pixels);

        // A byte fewer in the last tile, and a comment of more bytes than
        // all the packets after the main header.
        shape.tilePacketBytes.back() -= 1;
        EXPECT_TRUE(Decompress(MakeStream(shape), grey, TransferSyntax::JPEG2000Lossless).empty());
        shape.mainSegments = Comments(packets + 1);
        EXPECT_TRUE(Decompress(MakeStream(shape), grey, TransferSyntax::JPEG2000Lossless).empty());
    }
}

// A tile's tile-parts as the decoder reads them: numbered one short (the
// last one's index equals the count they state, which the decoder takes as
// one more), not saying how many, the last running to the end of the
// stream; packet headers apart from the data, in the main header or the
// tile-part's; and the transform arrays three components can use copied
// into every tile of one sample. Each decodes, here and with the decoder's
// own tool.
TEST(Jpeg2000Workload, TilePartsAndPacketHeadersInEveryFormTheDecoderReadsDecodeToTheirImage)
{
    REQUIRE_TOOL("opj_decompress");
    ScratchDir dir;
    struct FormCase {
        const char* name;
        Shape shape;
        std::uint64_t packets;  // worked out below each
    };
    // 100 x 80 in one tile of six resolutions of one precinct: 6 packets,
    // split between two tile-parts or given apart from the data, which then
    // holds a byte.
    const FormCase cases[] = {
        {"numbered one short", {.width = 100, .height = 80, .packetBytes = 3, .laterTileParts = TilePart(0, 1, 1, {}, 3)},
         6},
        {"not saying how many",
         {.width = 100, .height = 80, .packetBytes = 3, .statedParts = 0, .laterTileParts = TilePart(0, 1, 0, {}, 3)},
         6},
        {"the last running to the end",
         {.width = 100, .height = 80, .packetBytes = 3, .statedParts = 0,
          .laterTileParts = TilePart(0, 1, 0, {}, 3, Length::ToTheEnd)},
         6},
        {"packet headers in the tile-part's header",
         {.width = 100, .height = 80, .tilePartSegments = Segment(0xFF61, {0, 0, 0, 0, 0, 0, 0}), .packetBytes = 1}, 6},
        {"packet headers in the main header",
         {.width = 100, .height = 80, .mainSegments = Segment(0xFF60, Joined({{0}, Big32(6), Bytes(6, 0)})),
          .packetBytes = 1},
         6},
        // 16 x 12 tiles of one resolution, a packet for each of three
        // components; arrays of 3 x 3 and of 3 elements of 8 bytes.
        {"transform arrays in every tile of one sample",
         {.width = 16, .height = 12, .tileWidth = 1, .tileHeight = 1, .components = 3, .depth = 8,
          .style = {0, 2, 2, {}}, .mainSegments = Joined({TransformArray(1, 72), TransformArray(2, 24)}),
          .packetBytes = 3},
         16 * 12 * 3},
    };
    for (const FormCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes stream = MakeStream(c.shape);
        Jpeg2000Header header;
        ASSERT_TRUE(ReadJpeg2000Header(stream.data(), stream.size(), header));
        Jpeg2000Workload work;
        ASSERT_TRUE(CountJpeg2000Workload(stream.data(), stream.size(), header, work));
        EXPECT_EQ(work.packets, c.packets);
        const TestImage grey = MiddleGrey(c.shape.width, c.shape.height, c.shape.components, c.shape.depth);
        EXPECT_EQ(Decompress(stream, grey, TransferSyntax::JPEG2000Lossless), grey.pixels);
        const std::string file = dir.File("form.j2k");
        WriteBytes(file, stream);
        EXPECT_EQ(RunTool("opj_decompress -i " + Quote(file) + " -o " +
                          Quote(dir.File(c.shape.components == 3 ? "out.ppm" : "out.pgm"))),
                  0);
    }
}

// opj_compress's stream of a 16-bit image in four tiles of 64 x 48, each of
// four resolutions of 48 precincts (8 x 6 of 8 x 8 samples down to 8 x 6 of
// one sample) in ten layers: 1,920 packets a tile. Cut after its first,
// second or third tile-part and given its end marker, it has fewer bytes
// than the four tiles' packets; the decoder builds only the tiles it has,
// and decodes them as opj_decompress does, the missing tiles left as it
// leaves them.
TEST(Jpeg2000Workload, AStreamCutShortAtATilePartBoundaryDecodesAsOpjDecompressDoes)
{
    REQUIRE_TOOL("opj_compress");
    REQUIRE_TOOL("opj_decompress");
    ScratchDir dir;
    const TestImage image = MakeTestImage(128, 96, 1, 16);
    const Bytes whole = OpjCompress(dir, image, "-t 64,48 -n 4 -c [8,8] -r 160,140,120,100,80,70,60,50,40,30");
    ASSERT_FALSE(whole.empty());
    constexpr std::uint64_t kTilePackets = 1920;
    Jpeg2000Header header;
    ASSERT_TRUE(ReadJpeg2000Header(whole.data(), whole.size(), header));
    ASSERT_EQ(header.Tiles(), 4u);
    for (std::uint64_t kept = 1; kept <= 4; ++kept) {
        SCOPED_TRACE(kept);
        // The first `kept` tile-parts, each of its tile, then the end marker.
        std::size_t at = header.afterSizeOffset;
        while (!(whole[at] == 0xFF && whole[at + 1] == 0x90))
            ++at;
        for (std::uint64_t part = 0; part < kept; ++part)
            at += (std::size_t{whole[at + 6]} << 24) | (std::size_t{whole[at + 7]} << 16) |
                  (std::size_t{whole[at + 8]} << 8) | whole[at + 9];
        const Bytes cut = Joined({Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(at)), {0xFF, 0xD9}});
        if (kept == 1) {
            ASSERT_LT(cut.size(), 4 * kTilePackets) << "the cut stream pays for every tile's packets: it shows nothing";
        }
        Jpeg2000Workload work;
        ASSERT_TRUE(CountJpeg2000Workload(cut.data(), cut.size(), header, work));
        EXPECT_EQ(work.packets, kept * kTilePackets);

        const std::string file = dir.File("cut.j2k");
        const std::string decoded = dir.File("cut.pgm");
        WriteBytes(file, cut);
        std::remove(decoded.c_str());
        ASSERT_EQ(RunTool("opj_decompress -i " + Quote(file) + " -o " + Quote(decoded)), 0);
        TestImage peer;
        ASSERT_TRUE(ReadPnm(decoded, peer));
        ASSERT_EQ(peer.pixels.size(), image.pixels.size());
        EXPECT_EQ(Decompress(cut, image, TransferSyntax::JPEG2000), peer.pixels);
    }
}

// ---- Malformed coding segments ----------------------------------------------------------------

namespace {

// A small stream whose COD and QCD are followed by `main`, and whose one
// tile-part header holds `tilePart`.
Bytes WithSegments(const Bytes& main, const Bytes& tilePart = {}, Style style = {})
{
    Shape shape{.width = 100, .height = 80, .style = style, .mainSegments = main, .tilePartSegments = tilePart};
    return MakeStream(shape);
}

Bytes Replace(Bytes bytes, const Bytes& from, const Bytes& to)
{
    const auto at = std::search(bytes.begin(), bytes.end(), from.begin(), from.end());
    EXPECT_NE(at, bytes.end());
    const std::ptrdiff_t offset = at - bytes.begin();
    bytes.erase(at, at + static_cast<std::ptrdiff_t>(from.size()));
    bytes.insert(bytes.begin() + offset, to.begin(), to.end());
    return bytes;
}

Bytes Cut(const Bytes& bytes, std::size_t length) { return Bytes(bytes.begin(), bytes.begin() + length); }

}  // namespace

// Each of these the decoder refuses in its header; so do the workload's
// count and the codec, without reading a byte past the stream.
TEST(Jpeg2000Workload, MalformedCodingSegmentsAreRefusedAsTheDecoderRefusesThem)
{
    REQUIRE_TOOL("opj_decompress");
    ScratchDir dir;
    const Style style;
    const Bytes cod = Cod(style);
    const Bytes sound = WithSegments({});
    Bytes codBody(cod.begin() + 4, cod.end());
    const auto codWith = [&](std::size_t at, std::uint8_t value) {
        Bytes body = codBody;
        body[at] = value;
        return Segment(0xFF52, body);
    };
    // The stream up to the end of its size segment: its start marker, the
    // segment's marker, and 41 bytes of one component's segment.
    const Bytes sizeEnd = Cut(sound, 2 + 2 + 41);
    const struct {
        const char* name;
        Bytes stream;
    } cases[] = {
        {"no coding style", Replace(sound, cod, {})},
        {"no layers", Replace(sound, cod, codWith(3, 0))},
        {"a component transform of 2", Replace(sound, cod, codWith(4, 2))},
        {"unknown style flags", Replace(sound, cod, codWith(0, 0x08))},
        {"34 resolutions", Replace(sound, cod, codWith(5, 33))},
        {"blocks of 2^11 wide", Replace(sound, cod, codWith(6, 9))},
        {"blocks of 2^10 x 2^3", Replace(sound, cod, [&] {
             Bytes body = codBody;
             body[6] = 8;
             body[7] = 1;
             return Segment(0xFF52, body);
         }())},
        {"precincts of one sample above the lowest resolution",
         Replace(sound, cod, Cod(Style{1, 2, 2, {0x00, 0x01}}))},
        {"precinct sizes missing", Replace(sound, cod, codWith(0, 0x01))},
        {"a byte left over", Replace(sound, cod, [&] {
             Bytes body = codBody;
             body.push_back(0);
             return Segment(0xFF52, body);
         }())},
        {"the coding style of a second component", WithSegments(Coc(1, style))},
        {"a component's style cut short", WithSegments(Cut(Coc(0, style), 8))},
        {"a segment running past the stream", Joined({sizeEnd, {0xFF, 0x52, 0x40, 0x00}})},
        {"no marker where one is due",
         Joined({sizeEnd, {0x12, 0x34}, Bytes(sound.begin() + static_cast<std::ptrdiff_t>(sizeEnd.size()), sound.end())})},
        {"a size segment twice", WithSegments(Bytes(sizeEnd.begin() + 2, sizeEnd.end()))},
        {"a tile-part's marker in the main header", WithSegments(Segment(0xFF58, {0}))},
        {"a main header's marker in a tile-part", WithSegments({}, Segment(0xFF55, {0, 0}))},
        {"an unknown marker in a tile-part", WithSegments({}, Segment(0xFF40, {0}))},
        {"an unknown marker before an out-of-place one", WithSegments(Joined({{0xFF, 0x40, 0x00, 0x00}, {0xFF, 0x58}}))},
        {"a tile beyond the grid", Replace(sound, {0xFF, 0x90, 0x00, 0x0A, 0x00, 0x00}, {0xFF, 0x90, 0x00, 0x0A, 0x00, 0x01})},
        {"a tile-part's start segment of 9 bytes", Replace(sound, {0xFF, 0x90, 0x00, 0x0A}, {0xFF, 0x90, 0x00, 0x0B})},
        {"a tile-part of 13 bytes", Replace(sound, {0xFF, 0x90, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x00, 0x02, 0x66},
                                            {0xFF, 0x90, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0D})},
        {"fine blocks in a tile-part cut short", WithSegments({}, Cut(Cod(Style{5, 2, 2, {}}), 9))},
    };
    const TestImage grey = MiddleGrey(100, 80, 1, 12);
    ASSERT_EQ(Decompress(sound, grey, TransferSyntax::JPEG2000Lossless), grey.pixels);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::unique_ptr<std::uint8_t[]> exact(new std::uint8_t[c.stream.size()]);
        std::copy(c.stream.begin(), c.stream.end(), exact.get());
        Jpeg2000Header header;
        ASSERT_TRUE(ReadJpeg2000Header(exact.get(), c.stream.size(), header));
        Jpeg2000Workload work;
        EXPECT_FALSE(CountJpeg2000Workload(exact.get(), c.stream.size(), header, work));
        EXPECT_TRUE(Decompress(c.stream, grey, TransferSyntax::JPEG2000Lossless).empty());
        const std::string file = dir.File("malformed.j2k");
        WriteBytes(file, c.stream);
        EXPECT_NE(RunTool("opj_decompress -i " + Quote(file) + " -o " + Quote(dir.File("out.pgm"))), 0);
    }
}

// A tile-part's length that falls short of its own header: the decoder
// reads on to the end of the stream when it decodes the tile, and to where
// the length says when it does not, so which tile-parts it reads after it,
// with the coding styles in them, is not the stream's to say.
TEST(Jpeg2000Workload, ATilePartShorterThanItsHeaderIsRefused)
{
    const Bytes comment = Segment(0xFF64, {0, 1, 'x', 'y', 'z'});
    const Bytes sound = WithSegments({}, comment);
    const TestImage grey = MiddleGrey(100, 80, 1, 12);
    ASSERT_EQ(Decompress(sound, grey, TransferSyntax::JPEG2000Lossless), grey.pixels);
    // The start segment's length field, tile index, then the tile-part's
    // length: 14 bytes, its start segment and data marker alone.
    Bytes start = {0xFF, 0x90, 0x00, 0x0A, 0x00, 0x00};
    Bytes shortened = start;
    Put32(start, static_cast<std::uint32_t>(12 + comment.size() + 2 + 600));
    Put32(shortened, 14);
    const Bytes stream = Replace(sound, start, shortened);
    Jpeg2000Header header;
    ASSERT_TRUE(ReadJpeg2000Header(stream.data(), stream.size(), header));
    Jpeg2000Workload work;
    EXPECT_FALSE(CountJpeg2000Workload(stream.data(), stream.size(), header, work));
    EXPECT_TRUE(Decompress(stream, grey, TransferSyntax::JPEG2000Lossless).empty());
}

// An unknown marker in the main header is stepped over two bytes at a time
// to the next marker the decoder knows, as the decoder does; the coding
// style after it counts.
TEST(Jpeg2000Workload, UnknownMainHeaderMarkersAreSteppedOverAsTheDecoderDoes)
{
    REQUIRE_TOOL("opj_decompress");
    ScratchDir dir;
    const TestImage image = MakeTestImage(500, 400, 1, 12);
    const Style fine{5, 2, 2, {}};
    // A marker of no segment the decoder knows, three odd words, then a
    // coding style of blocks of 4 x 4 for a picture of four times the
    // image's sides, which only counting it refuses.
    const Bytes unknown = {0xFF, 0x40, 0x12, 0x34, 0x00, 0x01, 0xAB, 0xCD};
    Shape shape{.width = 2000, .height = 1600, .style = {5, 6, 6, {}}, .mainSegments = Joined({unknown, Cod(fine)})};
    const Bytes stream = MakeStream(shape);
    Jpeg2000Header header;
    ASSERT_TRUE(ReadJpeg2000Header(stream.data(), stream.size(), header));
    Jpeg2000Workload work;
    ASSERT_TRUE(CountJpeg2000Workload(stream.data(), stream.size(), header, work));
    // 2000 x 1600 samples in blocks of 4 x 4 in every band.
    EXPECT_GE(work.blocks, 2000u * 1600u / 16u);
    EXPECT_TRUE(Decompress(stream, image, TransferSyntax::JPEG2000Lossless).empty());
    // The same without the fine blocks decodes, and so does the decoder's
    // own tool.
    shape.mainSegments = unknown;
    const Bytes coarse = MakeStream(shape);
    const TestImage grey = MiddleGrey(500, 400, 1, 12);
    EXPECT_EQ(Decompress(coarse, grey, TransferSyntax::JPEG2000Lossless), grey.pixels);
    WriteBytes(dir.File("unknown.j2k"), coarse);
    EXPECT_EQ(RunTool("opj_decompress -i " + Quote(dir.File("unknown.j2k")) + " -o " + Quote(dir.File("out.pgm"))), 0);
}
