// What a JPEG 2000 stream's header claims, against the image it is read
// for: the size segment as OpenJPEG's own dump reads it, streams whose
// picture, tile grid or components are far beyond the data set's refused at
// the data set's cost (in a file and bare), malformed size segments and JP2
// box lists refused cleanly, and the larger streams that decode today, and
// peer streams of many small tiles, decoding.
#include "CodecTestSupport.h"
#include "Jpeg2000Header.h"
#include "dicom/Crc32.h"

#include <malloc.h>

#include <chrono>
#include <fstream>
#include <functional>

using namespace codectest;

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// Refusing a header costs a look at a few dozen bytes; decoding the claims
// of the hostile headers below took seconds and hundreds of megabytes.
constexpr double kMostSeconds = kSanitized ? 1.0 : 0.1;
constexpr double kMostMegabytes = 16;

// Offsets of the size segment's fields from its marker (0xFF51), which
// follows the start marker at the code stream's first byte.
enum SizeField : std::size_t {
    kLength = 2,
    kWidth = 6,
    kHeight = 10,
    kLeft = 14,
    kTop = 18,
    kTileWidth = 22,
    kTileHeight = 26,
    kTileLeft = 30,
    kTileTop = 34,
    kComponentCount = 38,
    kFirstComponent = 40,
};

std::size_t SizeSegmentIn(const Bytes& bytes)
{
    static constexpr std::uint8_t kStart[] = {0xFF, 0x4F, 0xFF, 0x51};
    const auto at = std::search(bytes.begin(), bytes.end(), std::begin(kStart), std::end(kStart));
    return at == bytes.end() ? 0 : static_cast<std::size_t>(at - bytes.begin()) + 2;
}

void Put16(Bytes& bytes, std::size_t at, std::uint32_t value)
{
    bytes[at] = static_cast<std::uint8_t>(value >> 8);
    bytes[at + 1] = static_cast<std::uint8_t>(value);
}

void Put32(Bytes& bytes, std::size_t at, std::uint32_t value)
{
    Put16(bytes, at, value >> 16);
    Put16(bytes, at + 2, value & 0xFFFF);
}

// Sets a 32-bit field of the first size segment in the bytes (a code stream
// or a whole file holding one).
Bytes Claiming(Bytes bytes, std::initializer_list<std::pair<SizeField, std::uint32_t>> fields)
{
    const std::size_t segment = SizeSegmentIn(bytes);
    EXPECT_NE(segment, 0u);
    for (const auto& [field, value] : fields)
        Put32(bytes, segment + field, value);
    return bytes;
}

// Gives the code stream `count` components like its first one (the size
// segment grows by three bytes each).
Bytes WithComponents(const Bytes& stream, std::uint32_t count)
{
    const std::size_t segment = SizeSegmentIn(stream);
    const auto first = stream.begin() + static_cast<std::ptrdiff_t>(segment + kFirstComponent);
    Bytes more(stream.begin(), first);
    Put16(more, segment + kLength, 38 + 3 * count);
    Put16(more, segment + kComponentCount, count);
    for (std::uint32_t c = 0; c < count; ++c)
        more.insert(more.end(), first, first + 3);
    more.insert(more.end(), first + 3, stream.end());
    return more;
}

// ---- Cost -------------------------------------------------------------------------------------

std::uint64_t StatusKilobytes(const char* field)
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field, 0) == 0)
            return std::stoull(line.substr(std::strlen(field)));
    return 0;
}

struct Cost {
    double seconds = 0;
    double megabytes = 0;  // growth of the resident set's peak
};

// Runs the work once, measuring its wall time and how far it raised the
// process's peak resident set. Memory freed earlier goes back to the system
// first, so the work cannot hide its own in it, and the peak is reset.
Cost CostOf(const std::function<void()>& work)
{
    malloc_trim(0);
    {
        std::ofstream reset("/proc/self/clear_refs");
        reset << "5";
    }
    const std::uint64_t before = StatusKilobytes("VmRSS:");
    EXPECT_GT(before, 0u) << "the process's memory figures cannot be read";
    EXPECT_LE(StatusKilobytes("VmHWM:"), before + 1024) << "the peak resident set was not reset";
    const auto start = std::chrono::steady_clock::now();
    work();
    Cost cost;
    cost.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const std::uint64_t peak = StatusKilobytes("VmHWM:");
    cost.megabytes = peak > before ? (peak - before) / 1024.0 : 0;
    return cost;
}

}  // namespace

// ---- The figures, as OpenJPEG's dump reads them -----------------------------------------------

namespace {

// The number after "name=" in opj_dump's report.
std::uint64_t DumpFigure(const std::string& dump, const std::string& name)
{
    const std::size_t at = dump.find(name + "=");
    EXPECT_NE(at, std::string::npos) << name;
    return at == std::string::npos ? 0 : std::stoull(dump.substr(at + name.size() + 1));
}

}  // namespace

TEST(Jpeg2000Header, FiguresAreThoseOpjDumpReadsFromPeerStreamsBareAndInJp2Files)
{
    REQUIRE_TOOL("opj_compress");
    REQUIRE_TOOL("opj_dump");
    ScratchDir dir;
    struct PeerCase {
        const char* name;
        std::uint32_t components;
        const char* extension;
        const char* options;
    };
    const PeerCase cases[] = {
        {"one tile", 1, ".j2k", ""},
        {"tiles and offsets", 1, ".j2k", "-t 40,30 -d 5,7 -T 3,2 -n 3"},
        {"colour tiles in a JP2 file", 3, ".jp2", "-t 64,48"},
        {"offsets in a JP2 file", 1, ".jp2", "-d 1000,2000 -t 33,50 -T 990,1990 -n 2"},
    };
    for (const PeerCase& c : cases) {
        SCOPED_TRACE(c.name);
        const TestImage image = MakeTestImage(100, 80, c.components, c.components == 3 ? 8 : 12);
        const std::string pnm = dir.File(c.components == 3 ? "in.ppm" : "in.pgm");
        const std::string coded = dir.File(std::string("out") + c.extension);
        WritePnm(pnm, image);
        ASSERT_EQ(RunTool("opj_compress -i " + Quote(pnm) + " -o " + Quote(coded) + " " + c.options), 0);
        ASSERT_EQ(RunTool("opj_dump -i " + Quote(coded), dir.File("dump.txt")), 0);
        const std::string dump = ToString(ReadBytes(dir.File("dump.txt")));
        const Bytes stream = ReadBytes(coded);

        Jpeg2000Header header;
        ASSERT_TRUE(ReadJpeg2000Header(stream.data(), stream.size(), header));
        EXPECT_EQ(header.inJp2File, std::string(c.extension) == ".jp2");
        EXPECT_EQ(header.columns, DumpFigure(dump, "x1") - DumpFigure(dump, "x0"));
        EXPECT_EQ(header.rows, DumpFigure(dump, "y1") - DumpFigure(dump, "y0"));
        EXPECT_EQ(header.left, DumpFigure(dump, "x0"));
        EXPECT_EQ(header.top, DumpFigure(dump, "y0"));
        EXPECT_EQ(header.tileLeft, DumpFigure(dump, "tx0"));
        EXPECT_EQ(header.tileTop, DumpFigure(dump, "ty0"));
        EXPECT_EQ(header.tileWidth, DumpFigure(dump, "tdx"));
        EXPECT_EQ(header.tileHeight, DumpFigure(dump, "tdy"));
        EXPECT_EQ(header.tilesAcross, DumpFigure(dump, "tw"));
        EXPECT_EQ(header.tilesDown, DumpFigure(dump, "th"));
        EXPECT_EQ(header.components, DumpFigure(dump, "numcomps"));
        EXPECT_EQ(header.separationAcross[0], DumpFigure(dump, "dx"));
        EXPECT_EQ(header.separationDown[0], DumpFigure(dump, "dy"));
        // The tiles follow the start marker (2 bytes), the size segment's
        // marker (2) and the segment (38 bytes and 3 a component); the code
        // stream box is the file's last.
        const std::size_t start = SizeSegmentIn(stream) - 2;
        EXPECT_EQ(header.bytesAfterSize, stream.size() - start - 4 - (38 + 3 * DumpFigure(dump, "numcomps")));
        // And the stream decodes to the image.
        EXPECT_EQ(Decompress(stream, image, TransferSyntax::JPEG2000Lossless), image.pixels);
    }
}

// ---- Hostile headers --------------------------------------------------------------------------

// One flipped byte in the height of a 100 x 80 16-bit image's code stream
// (one tile of 100 x 80) makes it claim 4,784,208 rows: a grid of
// ceil(4,784,208 / 80) = 59,803 tiles, each of which the decoder used to
// build before it checked the picture against the data set.
TEST(Jpeg2000Header, AFileWhoseStreamClaimsMillionsOfRowsIsRefusedAtTheCostOfItsImage)
{
    ScratchDir dir;
    UseCodecs();
    const TestImage image = MakeTestImage(100, 80, 1, 16);
    const std::string sound = dir.File("sound.dcm");
    DicomDataSet written = MakeImageSet(image, TransferSyntax::JPEG2000Lossless);
    ASSERT_TRUE(WriteDicomFile(written, sound));
    const Bytes file = ReadBytes(sound);
    {
        DicomDataSet set;
        ASSERT_TRUE(ReadDicomFile(set, sound));
        ASSERT_EQ(PixelsOf(set), image.pixels);
    }
    const Bytes claiming = Claiming(file, {{kHeight, 4784208}});
    Jpeg2000Header header;
    const std::size_t stream = SizeSegmentIn(claiming) - 2;
    ASSERT_TRUE(ReadJpeg2000Header(claiming.data() + stream, claiming.size() - stream, header));
    ASSERT_EQ(header.Tiles(), 59803u);

    // Refused as any undecodable stream is: the same result, no pixel data.
    const std::string undecodable = dir.File("undecodable.dcm");
    Bytes garbled = file;
    const auto garbledStart = garbled.begin() + static_cast<std::ptrdiff_t>(stream);
    std::fill(garbledStart, garbledStart + 60, 0x41);
    WriteBytes(undecodable, garbled);
    DicomDataSet refused;
    const bool refusedResult = ReadDicomFile(refused, undecodable);
    EXPECT_TRUE(PixelsOf(refused).empty());

    const std::string hostile = dir.File("hostile.dcm");
    WriteBytes(hostile, claiming);
    bool result = true;
    DicomDataSet set;
    const Cost cost = CostOf([&] { result = ReadDicomFile(set, hostile); });
    EXPECT_EQ(result, refusedResult);
    EXPECT_TRUE(PixelsOf(set).empty());
    EXPECT_LT(cost.seconds, kMostSeconds);
    EXPECT_LT(cost.megabytes, kMostMegabytes);
}

// The bare code stream of a 64 x 48 image (one tile of 64 x 48) that claims
// 3,408,192 columns: a grid of ceil(3,408,192 / 64) = 53,253 tiles.
TEST(Jpeg2000Header, ABareStreamClaimingMillionsOfColumnsIsRefusedAtTheCostOfItsImage)
{
    const TestImage image = MakeTestImage(64, 48, 1, 8);
    const Bytes stream = Compress(image, TransferSyntax::JPEG2000Lossless);
    ASSERT_EQ(Decompress(stream, image, TransferSyntax::JPEG2000Lossless), image.pixels);
    const Bytes claiming = Claiming(stream, {{kWidth, 3408192}});
    Jpeg2000Header header;
    ASSERT_TRUE(ReadJpeg2000Header(claiming.data(), claiming.size(), header));
    ASSERT_EQ(header.Tiles(), 53253u);
    for (TransferSyntax syntax : {TransferSyntax::JPEG2000Lossless, TransferSyntax::JPEG2000}) {
        Bytes decoded{1};
        const Cost cost = CostOf([&] { decoded = Decompress(claiming, image, syntax); });
        EXPECT_TRUE(decoded.empty());
        EXPECT_LT(cost.seconds, kMostSeconds);
        EXPECT_LT(cost.megabytes, kMostMegabytes);
    }
}

namespace {

struct HeaderCase {
    const char* name;
    bool wellFormed;  // the size segment reads, whatever it claims
    Bytes bytes;
};

}  // namespace

// Each claim below is well formed, so only its measure against the image
// refuses it; the decoder would first build tens or hundreds of megabytes
// of tiles, components or code blocks for each.
TEST(Jpeg2000Header, ClaimsFarBeyondTheImageAreRefusedCheaply)
{
    const TestImage image = MakeTestImage(100, 80, 1, 12);
    const Bytes stream = Compress(image, TransferSyntax::JPEG2000Lossless);
    ASSERT_FALSE(stream.empty());
    const HeaderCase cases[] = {
        // 65,535 tiles of 100 x 48, the most a code stream can number.
        {"a grid of tall tiles", true, Claiming(stream, {{kHeight, 48 * 65535}, {kTileHeight, 48}})},
        // The image's own size in 7 x 5 tiles of 16 x 16, each with 16,384
        // components (a segment of 49,190 bytes).
        {"every component a code stream can have", true,
         WithComponents(Claiming(stream, {{kTileWidth, 16}, {kTileHeight, 16}}), 16384)},
        {"one tile of 100 x 4,784,208", true, Claiming(stream, {{kHeight, 4784208}, {kTileHeight, 4784208}})},
        // The image's own size in 8,000 tiles of one pixel.
        {"tiles of one pixel", true, Claiming(stream, {{kTileWidth, 1}, {kTileHeight, 1}})},
    };
    for (const HeaderCase& c : cases) {
        SCOPED_TRACE(c.name);
        Jpeg2000Header header;
        ASSERT_TRUE(ReadJpeg2000Header(c.bytes.data(), c.bytes.size(), header));
        Bytes decoded{1};
        const Cost cost = CostOf([&] { decoded = Decompress(c.bytes, image, TransferSyntax::JPEG2000Lossless); });
        EXPECT_TRUE(decoded.empty());
        EXPECT_LT(cost.seconds, kMostSeconds);
        EXPECT_LT(cost.megabytes, kMostMegabytes);
    }
}

// Every tile has a tile-part, of 14 bytes at least (its start segment and
// data marker), in the code stream: in a JP2 file, that is the code stream
// box, whatever boxes follow it.
TEST(Jpeg2000Header, TilesAreCountedAgainstTheBytesOfTheCodeStreamBoxAlone)
{
    const TestImage image = MakeTestImage(100, 80, 1, 12);
    const Bytes stream = Compress(image, TransferSyntax::JPEG2000Lossless);
    ASSERT_FALSE(stream.empty());
    // The image's own size in 8,000 tiles of one pixel, then a box of as
    // many bytes as those tiles would take.
    const Bytes claiming = Claiming(stream, {{kTileWidth, 1}, {kTileHeight, 1}});
    Bytes after;
    PutBox(after, "free", Bytes(8000 * 14, 0));
    const Bytes sound = Joined({Jp2File(image, stream), after});
    const Bytes hostile = Joined({Jp2File(image, claiming), after});

    Jpeg2000Header header;
    ASSERT_TRUE(ReadJpeg2000Header(hostile.data(), hostile.size(), header));
    ASSERT_EQ(header.Tiles(), 8000u);
    EXPECT_EQ(header.bytesAfterSize, stream.size() - 4 - (38 + 3));
    Bytes decoded{1};
    const Cost cost = CostOf([&] { decoded = Decompress(hostile, image, TransferSyntax::JPEG2000Lossless); });
    EXPECT_TRUE(decoded.empty());
    EXPECT_LT(cost.seconds, kMostSeconds);
    EXPECT_LT(cost.megabytes, kMostMegabytes);
    EXPECT_EQ(Decompress(sound, image, TransferSyntax::JPEG2000Lossless), image.pixels);
}

// ---- Malformed headers ------------------------------------------------------------------------

namespace {

Bytes Cut(const Bytes& bytes, std::size_t length) { return Bytes(bytes.begin(), bytes.begin() + length); }

Bytes With16(Bytes bytes, std::size_t at, std::uint32_t value)
{
    Put16(bytes, at, value);
    return bytes;
}

Bytes WithByte(Bytes bytes, std::size_t at, std::uint8_t value)
{
    bytes[at] = value;
    return bytes;
}

}  // namespace

TEST(Jpeg2000Header, MalformedSizeSegmentsAndBoxListsAreRefusedWithoutReadingPastThem)
{
    const TestImage image = MakeTestImage(100, 80, 1, 12);
    const Bytes s = Compress(image, TransferSyntax::JPEG2000Lossless);
    ASSERT_FALSE(s.empty());
    const std::size_t siz = SizeSegmentIn(s);
    ASSERT_EQ(siz, 2u);
    const Bytes boxes = Jp2Boxes(image);
    const Bytes headerBox = Cut(boxes, 32);  // up to the jp2h box, which starts at 32
    const Bytes jp2c = {'j', 'p', '2', 'c'}, jp2h = {'j', 'p', '2', 'h'};
    Bytes headerPastTheFile = Jp2File(image, s);
    Put32(headerPastTheFile, 32, static_cast<std::uint32_t>(headerPastTheFile.size()));

    const HeaderCase cases[] = {
        {"only the start marker", false, Cut(s, 2)},
        {"cut before the segment's length", false, Cut(s, 5)},
        {"cut inside the segment", false, Cut(s, siz + 30)},
        {"cut inside the component", false, Cut(s, siz + kFirstComponent + 2)},
        {"length beyond the stream", false,
         With16(With16(Cut(s, siz + 45), siz + kLength, 38 + 3 * 2), siz + kComponentCount, 2)},
        {"length short of the component", false, With16(s, siz + kLength, 38)},
        {"length and component count disagree", false, With16(s, siz + kComponentCount, 2)},
        {"no component", false, With16(With16(s, siz + kComponentCount, 0), siz + kLength, 38)},
        {"zero tile width", false, Claiming(s, {{kTileWidth, 0}})},
        {"zero tile height", false, Claiming(s, {{kTileHeight, 0}})},
        {"zero width", false, Claiming(s, {{kWidth, 0}})},
        {"left offset at the width", false, Claiming(s, {{kLeft, 100}, {kTileLeft, 100}})},
        {"top offset beyond the height", false, Claiming(s, {{kTop, 0xFFFFFFFF}, {kTileTop, 90}})},
        {"tiles starting after the image", false, Claiming(s, {{kLeft, 5}, {kTileLeft, 6}})},
        {"first tile short of the image", false, Claiming(s, {{kTop, 50}, {kTileTop, 2}, {kTileHeight, 48}})},
        // Well formed, but 32-bit sums of these overflow.
        {"offsets and tile size at the largest", true,
         Claiming(s, {{kWidth, 0xFFFFFFFF}, {kLeft, 0xFFFFFFFE}, {kTileLeft, 0xFFFFFFFE}, {kTileWidth, 0xFFFFFFFF}})},
        {"no horizontal separation", false, WithByte(s, siz + kFirstComponent + 1, 0)},
        {"no vertical separation", false, WithByte(s, siz + kFirstComponent + 2, 0)},
        {"samples of 39 bits", false, WithByte(s, siz + kFirstComponent, 38)},
        {"four components", true, WithComponents(s, 4)},
        {"a JP2 signature alone", false, Cut(boxes, 12)},
        {"a JP2 file without a code stream box", false, boxes},
        {"a box header cut short", false, Joined({boxes, {0, 0, 0, 20, 'j', 'p'}})},
        {"a box shorter than its header", false, Joined({boxes, Big32(7), jp2c, s})},
        {"a long box length cut short", false, Joined({boxes, Big32(1), jp2c, Big32(0)})},
        {"a long box length shorter than its header", false, Joined({boxes, Big32(1), jp2c, Big32(0), Big32(15), s})},
        {"a header box reaching past the file", false, headerPastTheFile},
        {"a header box of a long length past the file", false,
         Joined({headerBox, Big32(1), jp2h, Big32(0x7FFFFFFF), Big32(0xFFFFFFFF),
                 Big32(static_cast<std::uint32_t>(8 + s.size())), jp2c, s})},
        {"a header box running to the end", false, Joined({headerBox, Big32(0), jp2h, s})},
        {"a code stream box of another stream", false, Joined({boxes, Big32(8 + 400), jp2c, Bytes(400, 0x33)})},
        {"a code stream box holding a cut segment", false, Joined({boxes, Big32(8 + 20), jp2c, Cut(s, 20)})},
    };
    for (const HeaderCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case in a buffer of its own length, so the sanitizers see any
        // read past it.
        const std::unique_ptr<std::uint8_t[]> exact(new std::uint8_t[c.bytes.size()]);
        std::copy(c.bytes.begin(), c.bytes.end(), exact.get());
        Jpeg2000Header header;
        EXPECT_EQ(ReadJpeg2000Header(exact.get(), c.bytes.size(), header), c.wellFormed);
        EXPECT_TRUE(Decompress(c.bytes, image, TransferSyntax::JPEG2000Lossless).empty());
        EXPECT_TRUE(Decompress(c.bytes, image, TransferSyntax::JPEG2000).empty());
    }
}

// ---- What decodes today decodes still ---------------------------------------------------------

TEST(Jpeg2000Header, Jp2FilesDecodeWhateverTheFormOfTheirCodeStreamBoxsLength)
{
    for (std::uint32_t components : {1u, 3u}) {
        const TestImage image = MakeTestImage(100, 80, components, components == 3 ? 8 : 12);
        const Bytes stream = Compress(image, TransferSyntax::JPEG2000Lossless);
        ASSERT_FALSE(stream.empty());
        const Bytes boxes = Jp2Boxes(image);
        const Bytes jp2c = {'j', 'p', '2', 'c'};
        const Bytes cases[] = {
            Jp2File(image, stream),
            Joined({boxes, Big32(1), jp2c, Big32(0), Big32(static_cast<std::uint32_t>(16 + stream.size())), stream}),
            Joined({boxes, Big32(0), jp2c, stream}),
            // Longer than the file, as a file cut short after its code
            // stream says: the stream is there, and decodes.
            Joined({boxes, Big32(static_cast<std::uint32_t>(8 + stream.size() + 1000)), jp2c, stream}),
            // The pad byte of an odd fragment after the box.
            Joined({Jp2File(image, stream), {0}}),
        };
        for (const Bytes& file : cases) {
            Jpeg2000Header header;
            ASSERT_TRUE(ReadJpeg2000Header(file.data(), file.size(), header));
            EXPECT_TRUE(header.inJp2File);
            EXPECT_EQ(header.components, components);
            EXPECT_EQ(Decompress(file, image, TransferSyntax::JPEG2000Lossless), image.pixels);
        }
    }
}

// Tiles far smaller than a code block are valid, and opj_compress writes
// them: a stream numbers as many as its bytes carry, each in a tile-part of
// its own.
TEST(Jpeg2000Header, PeerStreamsOfManySmallTilesDecodeToTheirImage)
{
    REQUIRE_TOOL("opj_compress");
    ScratchDir dir;
    struct SmallTileCase {
        const char* name;
        std::uint32_t columns, rows, components, bitsStored;
        const char* extension;
        const char* options;  // opj_compress needs a tile's side of 2^(resolutions - 1) or more
        std::uint64_t tiles;
        bool inAFile;  // also read from a DICOM file
    };
    const SmallTileCase cases[] = {
        {"8 x 8 tiles", 128, 128, 1, 8, ".j2k", "-t 8,8 -n 4", 16 * 16, true},
        {"8 x 8 tiles in a JP2 file", 128, 128, 1, 8, ".jp2", "-t 8,8 -n 4", 16 * 16, false},
        {"15 x 15 tiles", 480, 240, 1, 8, ".j2k", "-t 15,15 -n 4", 32 * 16, false},
        {"full-width strips of two rows", 2000, 1500, 1, 8, ".j2k", "-t 2000,2 -n 2", 750, false},
        {"full-width strips of three rows", 500, 600, 1, 8, ".j2k", "-t 500,3 -n 2", 200, false},
        {"tiles of one pixel", 16, 16, 1, 8, ".j2k", "-t 1,1 -n 1", 16 * 16, false},
        {"12-bit tiles of 2 x 2", 40, 30, 1, 12, ".j2k", "-t 2,2 -n 2", 20 * 15, false},
        {"colour tiles of 4 x 4", 64, 48, 3, 8, ".j2k", "-t 4,4 -n 3", 16 * 12, false},
    };
    for (const SmallTileCase& c : cases) {
        SCOPED_TRACE(c.name);
        const TestImage image = MakeTestImage(c.columns, c.rows, c.components, c.bitsStored);
        const std::string pnm = dir.File(c.components == 3 ? "in.ppm" : "in.pgm");
        const std::string coded = dir.File(std::string("out") + c.extension);
        WritePnm(pnm, image);
        ASSERT_EQ(RunTool("opj_compress -i " + Quote(pnm) + " -o " + Quote(coded) + " " + c.options), 0);
        const Bytes stream = ReadBytes(coded);
        Jpeg2000Header header;
        ASSERT_TRUE(ReadJpeg2000Header(stream.data(), stream.size(), header));
        ASSERT_EQ(header.Tiles(), c.tiles);
        EXPECT_EQ(Decompress(stream, image, TransferSyntax::JPEG2000Lossless), image.pixels);
        if (!c.inAFile)
            continue;
        // The peer's stream written as it is: compressed pixels marked with
        // their checksum are written again in the syntax they were made in.
        DicomDataSet written = MakeImageSet(image, TransferSyntax::JPEG2000Lossless);
        ASSERT_TRUE(written.SetCompressedPixels(stream.data(), static_cast<std::uint32_t>(stream.size())));
        written.pixelCache.checksum = Crc32(stream.data(), stream.size());
        const std::string file = dir.File("tiles.dcm");
        ASSERT_TRUE(WriteDicomFile(written, file));
        const Bytes fileBytes = ReadBytes(file);
        ASSERT_NE(std::search(fileBytes.begin(), fileBytes.end(), stream.begin(), stream.end()), fileBytes.end());
        DicomDataSet set;
        ASSERT_TRUE(ReadDicomFile(set, file));
        EXPECT_EQ(PixelsOf(set), image.pixels);
    }
}

TEST(Jpeg2000Header, TiledPeerStreamsLargerThanTheImageDecodeTheRowsThatFit)
{
    REQUIRE_TOOL("opj_compress");
    ScratchDir dir;
    struct LargerCase {
        const char* name;
        std::uint32_t columns, rows, components;
        const char* options;
        std::uint32_t imageRows;  // of the data set
    };
    const LargerCase cases[] = {
        {"four times the rows in tiles", 120, 400, 1, "-t 64,64", 100},
        {"twice the rows in small tiles", 100, 80, 1, "-t 16,16 -n 2", 40},
        {"colour of half again the rows", 90, 60, 3, "-t 32,32 -n 3", 40},
        {"one row of a tall single tile", 64, 256, 1, "", 1},
    };
    for (const LargerCase& c : cases) {
        SCOPED_TRACE(c.name);
        const TestImage picture = MakeTestImage(c.columns, c.rows, c.components, c.components == 3 ? 8 : 12);
        const std::string pnm = dir.File(c.components == 3 ? "in.ppm" : "in.pgm");
        const std::string j2k = dir.File("out.j2k");
        WritePnm(pnm, picture);
        ASSERT_EQ(RunTool("opj_compress -i " + Quote(pnm) + " -o " + Quote(j2k) + " " + c.options), 0);
        TestImage image = picture;
        image.rows = c.imageRows;
        image.pixels.resize(image.Samples() * image.BytesPerSample());
        EXPECT_EQ(Decompress(ReadBytes(j2k), image, TransferSyntax::JPEG2000Lossless), image.pixels);
    }
}
