// Interop with real peers: dcmtk's dcmcjpeg/dcmdjpeg for JPEG, OpenJPEG's
// opj_compress/opj_decompress/opj_dump and GDCM's gdcmconv for JPEG 2000,
// both ways, with dciodvfy and dcmdump on the colour files' labels; and files
// of the older JPEG 2000 layout, made here the way earlier versions of this
// system made them.
#include "CodecTestSupport.h"

#include <cstdio>
#include <set>
#include <sstream>

using namespace codectest;

namespace {

// Reads a file with the toolkit (its JPEG and JPEG 2000 pixels decoded by the
// codecs); the pixels, or empty.
Bytes ReadPixels(const std::string& file)
{
    // Registers the codecs before the read, so the reader has decoders for the compressed pixel
    // data.
    UseCodecs();
    DicomDataSet set;
    // A file the reader rejects yields empty pixels.
    if (!ReadDicomFile(set, file))
        return {};
    // PixelsOf also gives empty when the pixel data is absent or still of undefined length, so a
    // file left encapsulated reads as empty.
    return PixelsOf(set);
}

std::string WriteImageFile(const ScratchDir& dir, const std::string& name, const TestImage& image,
                           TransferSyntax syntax)
{
    UseCodecs();
    // The pixels are coded for the given syntax on their way to the file.
    DicomDataSet set = MakeImageSet(image, syntax);
    const std::string file = dir.File(name);
    // EXPECT rather than ASSERT: a failed write marks the test failed, but the path is still
    // returned and the caller goes on.
    EXPECT_TRUE(WriteDicomFile(set, file)) << name;
    return file;
}

Bytes Trimmed(Bytes pixels, const TestImage& image)
{
    // Decoded buffers may carry the even-length pad byte; cutting them to the image's own size
    // lets them compare with image.pixels.
    pixels.resize(image.pixels.size());
    return pixels;
}

// The JPEG 2000 code stream inside a file of one fragment: from its first
// marker (SOC) to its last (EOC).
Bytes CodeStreamIn(const std::string& file)
{
    const Bytes bytes = ReadBytes(file);
    // SOC followed by SIZ (FF 4F FF 51), the fixed start of a code stream, rather than a lone FF
    // 4F that other bytes might hold.
    static constexpr std::uint8_t kStart[] = {0xFF, 0x4F, 0xFF, 0x51};
    static constexpr std::uint8_t kEnd[] = {0xFF, 0xD9};
    const auto start = std::search(bytes.begin(), bytes.end(), std::begin(kStart), std::end(kStart));
    // find_end takes the last FF D9 after the start, so an earlier FF D9 inside the coded data
    // does not cut the stream short.
    const auto end = std::find_end(start, bytes.end(), std::begin(kEnd), std::end(kEnd));
    // Either marker missing gives empty; when start is already at the end, find_end returns the
    // end as well.
    if (start == bytes.end() || end == bytes.end())
        return {};
    // end + 2 keeps the EOC marker itself.
    return Bytes(start, end + 2);
}

// One round-trip case: dcmcjpegMode is the dcmcjpeg option for the process (only the JPEG cases
// set it), and minimumPsnr is the quality bound; 1000, the value Psnr returns for identical
// samples, demands an exact match.
struct PeerCase {
    const char* name;
    TransferSyntax syntax;
    std::uint32_t components, bitsStored;
    const char* dcmcjpegMode;
    double minimumPsnr;
};

// Baseline for 8 bits and extended for 12, grey and colour each, with the dcmcjpeg option that
// goes with each process.
const PeerCase kJpegCases[] = {
    {"grey8", TransferSyntax::JPEGBaseline, 1, 8, "+eb", 34},
    {"rgb8", TransferSyntax::JPEGBaseline, 3, 8, "+eb", 30},
    {"grey12", TransferSyntax::JPEGExtended, 1, 12, "+ee", 24},
    {"rgb12", TransferSyntax::JPEGExtended, 3, 12, "+ee", 40},
};

}  // namespace

TEST(JpegInterop, FilesWrittenHereDecodeWithDcmdjpegToOurPixels)
{
    REQUIRE_TOOL("dcmdjpeg");
    ScratchDir dir;
    for (const PeerCase& c : kJpegCases) {
        SCOPED_TRACE(c.name);
        // Neither 123 nor 77 is a multiple of 8, so partial blocks at the right and bottom edges
        // are coded too.
        const TestImage image = MakeTestImage(123, 77, c.components, c.bitsStored);
        const std::string ours = WriteImageFile(dir, std::string(c.name) + ".dcm", image, c.syntax);
        // dcmdjpeg writes its decoded copy beside our file.
        const std::string peer = dir.File(std::string(c.name) + "-dcmdjpeg.dcm");
        // dcmdjpeg's defaults: it converts colour only when the data set says
        // YCbCr, so RGB pixels must be coded as RGB.
        ASSERT_EQ(RunTool("dcmdjpeg " + Quote(ours) + " " + Quote(peer), dir.File("log.txt")), 0)
            << ToString(ReadBytes(dir.File("log.txt")));
        // Both buffers come through the toolkit's reader: the peer's file holds plain pixels, and
        // ours is decoded by the codecs.
        const Bytes peerPixels = Trimmed(ReadPixels(peer), image);
        const Bytes ourPixels = Trimmed(ReadPixels(ours), image);
        ASSERT_FALSE(peerPixels.empty());
        // Quality is measured against the source image; the bound below then compares decoder with
        // decoder.
        EXPECT_GE(Psnr(image, peerPixels), c.minimumPsnr);
        // Both IJG decoders reconstruct the same samples up to rounding.
        EXPECT_LE(MaxDifference(image, peerPixels, ourPixels), 2u);
    }
}

TEST(JpegInterop, ColourFilesWrittenHereDecodeWithGdcmconvToTheirColours)
{
    REQUIRE_TOOL("gdcmconv");
    ScratchDir dir;
    for (const PeerCase& c : kJpegCases) {
        // Only the colour cases run, as this test is about the colours gdcmconv decodes.
        if (c.components != 3)
            continue;
        SCOPED_TRACE(c.name);
        const TestImage image = MakeTestImage(96, 64, c.components, c.bitsStored);
        const std::string ours = WriteImageFile(dir, std::string(c.name) + ".dcm", image, c.syntax);
        const std::string peer = dir.File(std::string(c.name) + "-raw.dcm");
        // --raw makes gdcmconv write the pixels decompressed.
        ASSERT_EQ(RunTool("gdcmconv --raw " + Quote(ours) + " " + Quote(peer)), 0);
        const Bytes peerPixels = Trimmed(ReadPixels(peer), image);
        ASSERT_FALSE(peerPixels.empty());
        EXPECT_GE(Psnr(image, peerPixels), c.minimumPsnr);
        EXPECT_LE(MaxDifference(image, peerPixels, Trimmed(ReadPixels(ours), image)), 2u);
    }
}

TEST(JpegInterop, FilesMadeByDcmcjpegDecodeHereToDcmdjpegsPixels)
{
    REQUIRE_TOOL("dcmcjpeg");
    REQUIRE_TOOL("dcmdjpeg");
    ScratchDir dir;
    for (const PeerCase& c : kJpegCases) {
        SCOPED_TRACE(c.name);
        const TestImage image = MakeTestImage(99, 64, c.components, c.bitsStored);
        // The source goes to dcmcjpeg uncompressed.
        const std::string plain =
            WriteImageFile(dir, std::string(c.name) + "-plain.dcm", image, TransferSyntax::ExplicitVRLittleEndian);
        const std::string compressed = dir.File(std::string(c.name) + "-dcmcjpeg.dcm");
        const std::string decoded = dir.File(std::string(c.name) + "-dcmdjpeg.dcm");
        // c.dcmcjpegMode picks the process that matches c.syntax.
        ASSERT_EQ(RunTool(std::string("dcmcjpeg ") + c.dcmcjpegMode + " " + Quote(plain) + " " + Quote(compressed)), 0);
        ASSERT_EQ(RunTool("dcmdjpeg " + Quote(compressed) + " " + Quote(decoded)), 0);
        // ourPixels is the toolkit's decode of dcmcjpeg's stream; peerPixels is dcmdjpeg's decode
        // of the same stream, read back plain.
        const Bytes ourPixels = Trimmed(ReadPixels(compressed), image);
        const Bytes peerPixels = Trimmed(ReadPixels(decoded), image);
        ASSERT_FALSE(ourPixels.empty());
        ASSERT_FALSE(peerPixels.empty());
        EXPECT_LE(MaxDifference(image, peerPixels, ourPixels), 2u);
        // dcmcjpeg codes monochrome images from dcmtk's internal
        // representation, shifted to the image's minimum; colour images keep
        // their values.
        if (c.components == 3) {
            // Grey samples are offset from the source by that shift, so only colour is held to a
            // PSNR bound.
            EXPECT_GE(Psnr(image, ourPixels), 30);
        }
        // In place of PSNR, every case must keep more than 40 distinct sample levels, which a
        // decode collapsed to a few values would fail.
        TestImage result = image;
        result.pixels = ourPixels;
        std::set<std::uint32_t> levels;
        for (std::size_t i = 0; i < result.Samples(); ++i)
            levels.insert(result.Sample(i));
        EXPECT_GT(levels.size(), 40u);
    }
}

namespace {

// Lossless cases carry 1000, so the tests demand identical samples; dcmcjpegMode is null, as no
// JPEG 2000 case uses it.
const PeerCase kJpeg2000Cases[] = {
    {"grey12-lossless", TransferSyntax::JPEG2000Lossless, 1, 12, nullptr, 1000},
    {"grey8-lossless", TransferSyntax::JPEG2000Lossless, 1, 8, nullptr, 1000},
    {"rgb8-lossless", TransferSyntax::JPEG2000Lossless, 3, 8, nullptr, 1000},
    {"grey12-lossy", TransferSyntax::JPEG2000, 1, 12, nullptr, 40},
    {"rgb8-lossy", TransferSyntax::JPEG2000, 3, 8, nullptr, 34},
};

}  // namespace

TEST(Jpeg2000Interop, CodeStreamsWrittenHereDecodeWithOpjDecompress)
{
    REQUIRE_TOOL("opj_decompress");
    ScratchDir dir;
    for (const PeerCase& c : kJpeg2000Cases) {
        SCOPED_TRACE(c.name);
        // Odd sizes, so the wavelet's edges at odd widths and heights are exercised.
        const TestImage image = MakeTestImage(131, 87, c.components, c.bitsStored);
        // Compress returns the bare code stream the codec writes, which opj_decompress reads from
        // a .j2k file.
        const Bytes stream = Compress(image, c.syntax);
        ASSERT_FALSE(stream.empty());
        const std::string j2k = dir.File(std::string(c.name) + ".j2k");
        // The extension makes opj_decompress write PGM or PPM, which ReadPnm then parses.
        const std::string pnm = dir.File(std::string(c.name) + (c.components == 3 ? ".ppm" : ".pgm"));
        WriteBytes(j2k, stream);
        ASSERT_EQ(RunTool("opj_decompress -i " + Quote(j2k) + " -o " + Quote(pnm)), 0);
        TestImage peer;
        ASSERT_TRUE(ReadPnm(pnm, peer));
        ASSERT_EQ(peer.columns, image.columns);
        ASSERT_EQ(peer.rows, image.rows);
        ASSERT_EQ(peer.components, image.components);
        // Lossless cases must match byte for byte; lossy ones need only reach the bound.
        if (c.minimumPsnr >= 1000)
            EXPECT_EQ(peer.pixels, image.pixels);
        else
            EXPECT_GE(Psnr(image, peer.pixels), c.minimumPsnr);
        // Whatever the loss, our decoder and OpenJPEG's must give exactly the same samples.
        EXPECT_EQ(MaxDifference(image, peer.pixels, Decompress(stream, image, c.syntax)), 0u);
    }
}

namespace {

// opj_compress on one thread, given the codec's settings (one layer, six
// resolutions or as many as the image allows, no colour transform, lossy at
// the ratio 1 / 0.18 grey or 1 / 0.12 colour), writes the code stream the
// codec writes, whatever the number of threads it codes on.
struct SameStreamCase {
    // options are extra opj_compress flags; an '@' followed by grey or rgb is replaced at run time
    // by Rate of 0.18 or 0.12.
    const char* name;
    TransferSyntax syntax;
    std::uint32_t columns, rows, components, bitsStored;
    const char* options;
};

std::string Rate(float ratio)
{
    char text[32];
    // The quotient is computed in float, and nine significant digits are enough for any float to
    // read back unchanged.
    std::snprintf(text, sizeof text, "%.9g", 1.0f / ratio);  // exactly that float again
    return text;
}

// The sizes cover a large image, odd dimensions (1001 x 999), 16-bit depth and a 40 x 30 image,
// where -n 5 limits the resolutions to what it allows.
const SameStreamCase kSameStreamCases[] = {
    {"grey12-lossless", TransferSyntax::JPEG2000Lossless, 2000, 1500, 1, 12, ""},
    {"grey8-lossless-odd", TransferSyntax::JPEG2000Lossless, 1001, 999, 1, 8, ""},
    {"grey16-lossless", TransferSyntax::JPEG2000Lossless, 640, 480, 1, 16, ""},
    {"grey12-lossy", TransferSyntax::JPEG2000, 2000, 1500, 1, 12, "-I -r @grey"},
    {"rgb8-lossless", TransferSyntax::JPEG2000Lossless, 800, 600, 3, 8, "-mct 0"},
    {"rgb8-lossy", TransferSyntax::JPEG2000, 800, 600, 3, 8, "-mct 0 -I -r @rgb"},
    {"grey12-small", TransferSyntax::JPEG2000Lossless, 40, 30, 1, 12, "-n 5"},
};

}  // namespace

TEST(Jpeg2000Interop, CodeStreamsAreThoseOfOpjCompressOnOneThread)
{
    REQUIRE_TOOL("opj_compress");
    ScratchDir dir;
    for (const SameStreamCase& c : kSameStreamCases) {
        SCOPED_TRACE(c.name);
        const TestImage image = MakeTestImage(c.columns, c.rows, c.components, c.bitsStored);
        const std::string pnm = dir.File(std::string(c.name) + (c.components == 3 ? ".ppm" : ".pgm"));
        const std::string j2k = dir.File(std::string(c.name) + ".j2k");
        WritePnm(pnm, image);
        std::string options = c.options;
        // Splices the rate into the option text: '-I -r @grey' becomes '-I -r ' plus Rate(0.18f);
        // any word after '@' other than rgb counts as grey.
        if (const std::size_t at = options.find('@'); at != std::string::npos)
            options = options.substr(0, at) + Rate(options.substr(at + 1) == "rgb" ? 0.12f : 0.18f);
        // -threads 1 keeps the peer on the single thread for which the streams are claimed to be
        // equal.
        ASSERT_EQ(RunTool("opj_compress -threads 1 -i " + Quote(pnm) + " -o " + Quote(j2k) + " " + options), 0);
        const Bytes peer = ReadBytes(j2k);
        ASSERT_FALSE(peer.empty());
        const Bytes ours = Compress(image, c.syntax);
        // The codec pads an odd stream with one zero byte, as pixel data is even.
        ASSERT_EQ(ours.size(), peer.size() + (peer.size() & 1));
        // Byte equality covers the peer's length; any extra byte is checked next.
        EXPECT_TRUE(std::equal(peer.begin(), peer.end(), ours.begin()));
        if (ours.size() > peer.size()) {
            EXPECT_EQ(ours.back(), 0);
        }
    }
}

TEST(Jpeg2000Interop, FilesWrittenHereDecodeWithGdcmconv)
{
    REQUIRE_TOOL("gdcmconv");
    ScratchDir dir;
    for (const PeerCase& c : kJpeg2000Cases) {
        SCOPED_TRACE(c.name);
        const TestImage image = MakeTestImage(140, 100, c.components, c.bitsStored);
        // Our file holds the codec's stream, and gdcmconv decodes it.
        const std::string ours = WriteImageFile(dir, std::string(c.name) + ".dcm", image, c.syntax);
        const std::string peer = dir.File(std::string(c.name) + "-raw.dcm");
        ASSERT_EQ(RunTool("gdcmconv --raw " + Quote(ours) + " " + Quote(peer)), 0);
        const Bytes peerPixels = Trimmed(ReadPixels(peer), image);
        ASSERT_FALSE(peerPixels.empty());
        if (c.minimumPsnr >= 1000)
            EXPECT_EQ(peerPixels, image.pixels);
        else
            EXPECT_GE(Psnr(image, peerPixels), c.minimumPsnr);
        // ReadPixels(ours) is left untrimmed, since MaxDifference pads or cuts both buffers to the
        // image's size itself.
        EXPECT_EQ(MaxDifference(image, peerPixels, ReadPixels(ours)), 0u);
    }
}

TEST(Jpeg2000Interop, FilesMadeByGdcmconvDecodeHereExactly)
{
    REQUIRE_TOOL("gdcmconv");
    ScratchDir dir;
    for (const PeerCase& c : kJpeg2000Cases) {
        // Only the lossless cases run, as the decode is compared byte for byte.
        if (c.syntax != TransferSyntax::JPEG2000Lossless)
            continue;
        SCOPED_TRACE(c.name);
        const TestImage image = MakeTestImage(111, 73, c.components, c.bitsStored);
        const std::string plain =
            WriteImageFile(dir, std::string(c.name) + "-plain.dcm", image, TransferSyntax::ExplicitVRLittleEndian);
        const std::string peer = dir.File(std::string(c.name) + "-gdcm.dcm");
        ASSERT_EQ(RunTool("gdcmconv --j2k " + Quote(plain) + " " + Quote(peer)), 0);
        const Bytes pixels = ReadPixels(peer);
        ASSERT_FALSE(pixels.empty());
        EXPECT_EQ(Trimmed(pixels, image), image.pixels);
    }
}

TEST(Jpeg2000Interop, LossyFilesOfCutReversibleStreamsFromGdcmconvDecodeHeldToTheBitsStored)
{
    REQUIRE_TOOL("gdcmconv");
    REQUIRE_TOOL("opj_dump");
    ScratchDir dir;
    // A 12-bit image with a saturated area, as metal or an unexposed border
    // gives: a reversible stream cut short to a rate rings above 4095 along
    // its edges.
    TestImage image = MakeTestImage(111, 73, 1, 12);
    // Every sample at 3300 or above is forced to 4095, making a flat saturated area.
    for (std::size_t i = 0; i < image.Samples(); ++i)
        if (image.Sample(i) >= 3300)
            image.SetSample(i, 4095);
    const std::string plain = WriteImageFile(dir, "plain.dcm", image, TransferSyntax::ExplicitVRLittleEndian);
    const std::string lossy = dir.File("gdcm-lossy.dcm");
    // -r 5 asks gdcmconv for a lossy rate; the stream is then taken out of the file so opj_dump
    // can describe it.
    ASSERT_EQ(RunTool("gdcmconv --j2k --lossy -r 5 " + Quote(plain) + " " + Quote(lossy)), 0);
    const Bytes stream = CodeStreamIn(lossy);
    ASSERT_FALSE(stream.empty());
    const std::string j2k = dir.File("gdcm-lossy.j2k");
    WriteBytes(j2k, stream);
    ASSERT_EQ(RunTool("opj_dump -i " + Quote(j2k), dir.File("dump.txt")), 0);
    const std::string dump = ToString(ReadBytes(dir.File("dump.txt")));
    // qmfbid=1 in opj_dump's output marks the reversible filter; the case needs a reversible
    // stream cut to a rate, not an irreversible one.
    ASSERT_NE(dump.find("qmfbid=1"), std::string::npos) << "not the reversible filter:\n" << dump;

    // GDCM's own decode keeps the overshoot; held to 12 bits it is what the
    // data set must get.
    const std::string raw = dir.File("gdcm-raw.dcm");
    ASSERT_EQ(RunTool("gdcmconv --raw " + Quote(lossy) + " " + Quote(raw)), 0);
    TestImage expected = image;
    expected.pixels = Trimmed(ReadPixels(raw), image);
    // Records the peak of the peer's raw decode and builds the expected buffer by clamping each
    // sample to 4095.
    std::uint32_t highest = 0;
    for (std::size_t i = 0; i < expected.Samples(); ++i) {
        highest = std::max(highest, expected.Sample(i));
        expected.SetSample(i, std::min(expected.Sample(i), 4095u));
    }
    ASSERT_GT(highest, 4095u) << "the peer's stream does not overshoot: the case shows nothing";
    EXPECT_GE(Psnr(image, expected.pixels), 40);

    // Both the file reader and a direct codec call must clamp exactly as computed above.
    EXPECT_EQ(Trimmed(ReadPixels(lossy), image), expected.pixels);
    EXPECT_EQ(Trimmed(Decompress(stream, image, TransferSyntax::JPEG2000), image), expected.pixels);
    // Under the lossless syntax the same stream does not fit the image.
    EXPECT_TRUE(Decompress(stream, image, TransferSyntax::JPEG2000Lossless).empty());
}

TEST(Jpeg2000Interop, Jp2FilesFromOpjCompressAreAcceptedBySignature)
{
    REQUIRE_TOOL("opj_compress");
    ScratchDir dir;
    for (std::uint32_t components : {1u, 3u}) {
        // Colour at 8 bits, grey at 12.
        const TestImage image = MakeTestImage(75, 45, components, components == 3 ? 8 : 12);
        const std::string pnm = dir.File(components == 3 ? "in.ppm" : "in.pgm");
        const std::string jp2 = dir.File("out.jp2");
        WritePnm(pnm, image);
        // With no options and a .jp2 name, opj_compress writes a JP2 file, lossless by default.
        ASSERT_EQ(RunTool("opj_compress -i " + Quote(pnm) + " -o " + Quote(jp2)), 0);
        const Bytes file = ReadBytes(jp2);
        ASSERT_GT(file.size(), 12u);
        // Byte 4 begins the signature box's type; a bare code stream begins FF 4F FF 51 and has no
        // box type there.
        EXPECT_EQ(file[4], 'j');  // the JP2 signature box, not a bare code stream
        // Both syntaxes must accept the JP2 wrapper and decode it without loss.
        for (TransferSyntax syntax : {TransferSyntax::JPEG2000Lossless, TransferSyntax::JPEG2000})
            EXPECT_EQ(Trimmed(Decompress(file, image, syntax), image), image.pixels);
    }
}

namespace {

// The older layout, as earlier versions stored it: the last row first, three
// components blue, green, red, and a sample v above 8 bits of depth d as the
// value (low byte << (d - 8)) + high byte of its little-endian word.
TestImage OlderLayout(const TestImage& image)
{
    TestImage older = image;
    const std::uint32_t d = image.bitsStored;
    for (std::uint32_t y = 0; y < image.rows; ++y)
        for (std::uint32_t x = 0; x < image.columns; ++x)
            for (std::uint32_t c = 0; c < image.components; ++c) {
                // Colour components reverse: output component 0 takes source 2, so red, green,
                // blue becomes blue, green, red.
                const std::uint32_t source = image.components == 3 ? 2 - c : c;
                // Row y of the result takes row rows - 1 - y of the source, so the last row comes
                // first.
                std::uint32_t v = image.Sample(x, image.rows - 1 - y, source);
                if (d > 8)
                    v = ((v & 0xFF) << (d - 8)) + (v >> 8);
                older.SetSample((static_cast<std::size_t>(y) * image.columns + x) * image.components + c, v);
            }
    return older;
}

// A Part-10 file around encapsulated pixel data, built byte by byte with the
// implementation class UID given.
class FileBuilder {
public:
    // Little-endian: the low byte goes first.
    FileBuilder& U16(std::uint16_t v) { return U8(v & 0xFF).U8(v >> 8); }
    FileBuilder& U32(std::uint32_t v) { return U16(v & 0xFFFF).U16(v >> 16); }
    FileBuilder& U8(std::uint8_t v) { bytes.push_back(v); return *this; }
    FileBuilder& Text(const std::string& s) { bytes.insert(bytes.end(), s.begin(), s.end()); return *this; }
    // Explicit-VR element with a 16-bit length, the form that UI, US and CS take; the value is
    // written as given, so callers make it even.
    FileBuilder& Short(std::uint16_t g, std::uint16_t e, const char* vr, Bytes value)
    {
        U16(g).U16(e).Text(vr).U16(static_cast<std::uint16_t>(value.size()));
        bytes.insert(bytes.end(), value.begin(), value.end());
        return *this;
    }
    // Odd UIDs get one pad byte, NUL by default; callers may pass another.
    FileBuilder& Uid(std::uint16_t g, std::uint16_t e, std::string text, char pad = '\0')
    {
        if (text.size() & 1)
            text.push_back(pad);
        return Short(g, e, "UI", Bytes(text.begin(), text.end()));
    }
    FileBuilder& US(std::uint16_t g, std::uint16_t e, std::uint16_t v)
    {
        return Short(g, e, "US", {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)});
    }
    Bytes bytes;
};

// Builds a Part-10 file with a meta header, SOP identifiers, the image pixel attributes and one
// encapsulated fragment, so tests can vary the syntax, the implementation class UID and the label
// freely.
Bytes OlderFile(const TestImage& image, const Bytes& stream, const std::string& syntaxUid,
                const std::string& implementationUid, std::string photometric = "")
{
    FileBuilder meta;
    // File meta information version: OB with two reserved zero bytes, a 32-bit length of 2, and
    // the value 00 01.
    meta.U16(2).U16(1).Text("OB").U16(0).U32(2).U8(0).U8(1);
    meta.Uid(2, 2, "1.2.840.10008.5.1.4.1.1.7").Uid(2, 3, "1.2.826.0.1.3680043.2.1125.7.9");
    meta.Uid(2, 0x10, syntaxUid).Uid(2, 0x12, implementationUid);
    FileBuilder file;
    file.bytes.assign(128, 0);
    // 128-byte preamble, DICM, then the group length (0002,0000) as UL holding the size of the
    // meta elements, so meta must be complete before this line.
    file.Text("DICM").U16(2).U16(0).Text("UL").U16(4).U32(static_cast<std::uint32_t>(meta.bytes.size()));
    file.bytes.insert(file.bytes.end(), meta.bytes.begin(), meta.bytes.end());
    // The data set proper starts with the SOP class and instance UIDs at (0008,0016) and
    // (0008,0018).
    file.Uid(8, 0x16, "1.2.840.10008.5.1.4.1.1.7", ' ').Uid(8, 0x18, "1.2.826.0.1.3680043.2.1125.7.9", ' ');
    file.US(0x28, 2, static_cast<std::uint16_t>(image.components));
    if (photometric.empty())
        photometric = image.components == 3 ? "RGB" : "MONOCHROME2";
    if (photometric.size() & 1)
        photometric.push_back(' ');
    file.Short(0x28, 4, "CS", Bytes(photometric.begin(), photometric.end()));
    // Planar configuration 0, interleaved, written only for colour.
    if (image.components == 3)
        file.US(0x28, 6, 0);
    file.US(0x28, 0x10, static_cast<std::uint16_t>(image.rows)).US(0x28, 0x11, static_cast<std::uint16_t>(image.columns));
    file.US(0x28, 0x100, static_cast<std::uint16_t>(8 * image.BytesPerSample()));
    file.US(0x28, 0x101, static_cast<std::uint16_t>(image.bitsStored));
    // The high bit is one below bits stored, and pixel representation 0 is unsigned.
    file.US(0x28, 0x102, static_cast<std::uint16_t>(image.bitsStored - 1)).US(0x28, 0x103, 0);
    // Fragments must be of even length, so an odd stream gets one zero byte.
    Bytes fragment = stream;
    if (fragment.size() & 1)
        fragment.push_back(0);
    // Pixel data as OB of undefined length 0xFFFFFFFF, as encapsulated data requires.
    file.U16(0x7FE0).U16(0x10).Text("OB").U16(0).U32(0xFFFFFFFF);
    // An empty basic offset table item comes first, then the single fragment item.
    file.U16(0xFFFE).U16(0xE000).U32(0);
    file.U16(0xFFFE).U16(0xE000).U32(static_cast<std::uint32_t>(fragment.size()));
    file.bytes.insert(file.bytes.end(), fragment.begin(), fragment.end());
    // The sequence delimiter, of zero length, ends the encapsulated value.
    file.U16(0xFFFE).U16(0xE0DD).U32(0);
    return file.bytes;
}

}  // namespace

TEST(Jpeg2000Interop, FilesOfTheOlderLayoutReadBackRight)
{
    REQUIRE_TOOL("opj_compress");
    ScratchDir dir;
    struct OlderCase {
        std::uint32_t components, bitsStored;
        const char* extension;  // lossless syntax: JP2 files; lossy: code streams
        const char* syntaxUid;
    };
    // Grey at 12, 8 and 16 bits and colour at 8; the lossless cases go through JP2 files, the
    // lossy ones through bare streams, all made by opj_compress.
    const OlderCase cases[] = {
        {1, 12, ".jp2", "1.2.840.10008.1.2.4.90"},
        {1, 8, ".j2k", "1.2.840.10008.1.2.4.91"},
        {3, 8, ".jp2", "1.2.840.10008.1.2.4.90"},
        {1, 16, ".j2k", "1.2.840.10008.1.2.4.91"},
    };
    for (const OlderCase& c : cases) {
        const TestImage image = MakeTestImage(61, 47, c.components, c.bitsStored);
        SCOPED_TRACE(std::to_string(c.components) + "x" + std::to_string(c.bitsStored));
        const std::string pnm = dir.File(c.components == 3 ? "older.ppm" : "older.pgm");
        const std::string coded = dir.File(std::string("older") + c.extension);
        // The peer codes the rearranged samples, so the stream holds what files of the older
        // versions carry.
        WritePnm(pnm, OlderLayout(image));
        ASSERT_EQ(RunTool("opj_compress -i " + Quote(pnm) + " -o " + Quote(coded)), 0);
        const Bytes stream = ReadBytes(coded);

        // Files of the older versions: the layout is undone.
        // (Colour files of "1.2.840.775533.0.2001" also held their raw
        // pixels blue, green, red, which the toolkit repairs after decoding.)
        for (const char* uid : {"1.2.840.775533.1.2005.2", "1.2.840.775533.1.2005.1", "1.2.840.775533.0.2001"}) {
            // Colour under that oldest UID is skipped, since the toolkit's further blue, green,
            // red repair would not match this stream.
            if (c.components == 3 && std::strcmp(uid, "1.2.840.775533.0.2001") == 0)
                continue;
            const std::string file = dir.File("older.dcm");
            WriteBytes(file, OlderFile(image, stream, c.syntaxUid, uid));
            // Every older UID must give the original image back, so the reader undoes the row
            // order, the component order and the sample rule.
            EXPECT_EQ(Trimmed(ReadPixels(file), image), image.pixels) << uid;
        }
        // A data set of fewer rows than the stream gets the picture's top
        // rows, which the older layout stored last.
        {
            TestImage top = image;
            // The data set describes only 20 of the stream's 47 rows, with its pixels shortened to
            // match.
            top.rows = 20;
            top.pixels.resize(top.Samples() * top.BytesPerSample());
            const std::string file = dir.File("older-top.dcm");
            WriteBytes(file, OlderFile(top, stream, c.syntaxUid, "1.2.840.775533.1.2005.2"));
            // The picture's 20 top rows must come back; they sit at the end of the stored stream,
            // so the rows are reordered over the stream's full height before they are cut.
            EXPECT_EQ(Trimmed(ReadPixels(file), top), top.pixels);
        }
        // The same stream under the current UID or another maker's is taken
        // as it is: the older arrangement shows.
        for (const char* uid : {"1.2.840.775533.1.2005.3", "1.2.276.0.7230010.3.0.3.6.7"}) {
            const std::string file = dir.File("current.dcm");
            WriteBytes(file, OlderFile(image, stream, c.syntaxUid, uid));
            // Under these UIDs the samples are left as they are, so the read equals the rearranged
            // image.
            EXPECT_EQ(Trimmed(ReadPixels(file), image), OlderLayout(image).pixels) << uid;
        }
    }
}

namespace {

std::string PhotometricOf(const std::string& file)
{
    UseCodecs();
    DicomDataSet set;
    if (!ReadDicomFile(set, file))
        return {};
    // Empty when the file does not read; otherwise the (0028,0004) value as the toolkit holds it
    // after the read.
    return set.GetString(MakeTag(0x0028, 0x0004), VR_CS);
}

// OpenJPEG's account of the stream in a file: whether its components are
// coded with the multi-component transform.
std::string MctOf(const ScratchDir& dir, const Bytes& stream)
{
    const std::string j2k = dir.File("mct.j2k");
    const std::string dump = dir.File("mct.txt");
    WriteBytes(j2k, stream);
    if (RunTool("opj_dump -i " + Quote(j2k), dump) != 0)
        return {};
    const std::string text = ToString(ReadBytes(dump));
    const std::size_t at = text.find("mct=");
    // substr(at, 5) keeps 'mct=' and one digit, as in mct=0 or mct=1, taken from the first match;
    // empty when opj_dump fails or prints no such field.
    return at == std::string::npos ? std::string() : text.substr(at, 5);
}

}  // namespace

TEST(Jpeg2000Interop, ColourFilesWrittenHereHoldTheRgbComponentsTheirLabelNames)
{
    REQUIRE_TOOL("gdcmconv");
    REQUIRE_TOOL("opj_dump");
    REQUIRE_TOOL("dcmdump");
    REQUIRE_TOOL("dciodvfy");
    ScratchDir dir;
    const TestImage image = MakeTestImage(140, 100, 3, 8);
    for (TransferSyntax syntax : {TransferSyntax::JPEG2000Lossless, TransferSyntax::JPEG2000}) {
        const bool lossless = syntax == TransferSyntax::JPEG2000Lossless;
        SCOPED_TRACE(lossless ? "lossless" : "lossy");
        const std::string ours = WriteImageFile(dir, "rgb.dcm", image, syntax);
        // Our stream must not use the multi-component transform, so its components hold the RGB
        // their label names.
        EXPECT_EQ(MctOf(dir, CodeStreamIn(ours)), "mct=0");

        // GDCM checks the label against the stream while it decodes.
        const std::string peer = dir.File("rgb-raw.dcm");
        const std::string log = dir.File("gdcmconv.txt");
        // -W makes gdcmconv print warnings to the log, and none may mention the photometric label.
        ASSERT_EQ(RunTool("gdcmconv -W --raw " + Quote(ours) + " " + Quote(peer), log), 0);
        const std::string warnings = ToString(ReadBytes(log));
        EXPECT_EQ(warnings.find("PhotometricInterpretation"), std::string::npos) << warnings;
        // The label GDCM writes after decoding stays RGB.
        EXPECT_EQ(PhotometricOf(peer), "RGB");
        const Bytes peerPixels = Trimmed(ReadPixels(peer), image);
        if (lossless)
            EXPECT_EQ(peerPixels, image.pixels);
        else
            EXPECT_GE(Psnr(image, peerPixels), 30);
        // Our reader and GDCM must agree sample for sample, lossless or lossy.
        EXPECT_EQ(MaxDifference(image, peerPixels, ReadPixels(ours)), 0u);

        // dcmtk reads the label; dciodvfy finds nothing wrong beyond the
        // attributes that this bare test data set leaves out.
        ASSERT_EQ(RunTool("dcmdump +P 0028,0004 " + Quote(ours), dir.File("dcmdump.txt")), 0);
        EXPECT_NE(ToString(ReadBytes(dir.File("dcmdump.txt"))).find("[RGB]"), std::string::npos);
        // The exit status is not checked; the report is judged line by line instead.
        RunTool("dciodvfy " + Quote(ours), dir.File("dciodvfy.txt"));
        std::istringstream report(ToString(ReadBytes(dir.File("dciodvfy.txt"))));
        for (std::string line; std::getline(report, line);) {
            // Each line that starts with Error must be a missing-attribute error; any other error
            // fails the test.
            if (line.rfind("Error", 0) == 0) {
                EXPECT_NE(line.find("Missing attribute"), std::string::npos) << line;
            }
        }
    }
}

TEST(Jpeg2000Interop, TransformedColourStreamsReadAsRgbWhateverTheirLabel)
{
    REQUIRE_TOOL("opj_compress");
    REQUIRE_TOOL("opj_dump");
    REQUIRE_TOOL("gdcmconv");
    ScratchDir dir;
    // Files written before colour was coded untransformed say RGB over a
    // transformed stream; other writers label such streams YBR_RCT or
    // YBR_ICT. GDCM's decode gives the samples and the label to expect.
    struct LabelCase {
        const char* photometric;
        const char* syntaxUid;
        const char* options;
    };
    // -mct 1 forces the colour transform in every case; '-I -r 8' makes the lossy streams
    // irreversible at a rate of 8.
    const LabelCase cases[] = {
        {"RGB", "1.2.840.10008.1.2.4.90", "-mct 1"},
        {"YBR_RCT", "1.2.840.10008.1.2.4.90", "-mct 1"},
        {"RGB", "1.2.840.10008.1.2.4.91", "-mct 1 -I -r 8"},
        {"YBR_ICT", "1.2.840.10008.1.2.4.91", "-mct 1 -I -r 8"},
    };
    const TestImage image = MakeTestImage(96, 72, 3, 8);
    const std::string ppm = dir.File("colour.ppm");
    WritePnm(ppm, image);
    for (const LabelCase& c : cases) {
        SCOPED_TRACE(std::string(c.photometric) + " " + c.syntaxUid);
        const std::string j2k = dir.File("colour.j2k");
        ASSERT_EQ(RunTool("opj_compress -i " + Quote(ppm) + " -o " + Quote(j2k) + " " + c.options), 0);
        const Bytes stream = ReadBytes(j2k);
        // Checks that the peer really applied the transform before the label is set.
        ASSERT_EQ(MctOf(dir, stream), "mct=1");
        const std::string file = dir.File("colour.dcm");
        // Written under the current-layout UID, so the older layout's rearrangement plays no part.
        WriteBytes(file, OlderFile(image, stream, c.syntaxUid, "1.2.840.775533.1.2005.3", c.photometric));
        const std::string peer = dir.File("colour-raw.dcm");
        ASSERT_EQ(RunTool("gdcmconv --raw " + Quote(file) + " " + Quote(peer)), 0);
        const Bytes peerPixels = Trimmed(ReadPixels(peer), image);
        ASSERT_FALSE(peerPixels.empty());
        EXPECT_GE(Psnr(image, peerPixels), 30);
        // Our decode must equal GDCM's exactly, whatever the label says.
        EXPECT_EQ(Trimmed(ReadPixels(file), image), peerPixels);
        EXPECT_EQ(PhotometricOf(file), PhotometricOf(peer));
        // The reader must report RGB, as GDCM does, even for files labelled YBR_RCT or YBR_ICT.
        EXPECT_EQ(PhotometricOf(file), "RGB");
    }
}

TEST(CodecFiles, CorruptFragmentsLeaveTheFileWithoutPixelDataAndTheProcessGoesOn)
{
    ScratchDir dir;
    const TestImage image = MakeTestImage(64, 48, 1, 12);
    const Bytes jpeg = Compress(image, TransferSyntax::JPEGExtended);
    const Bytes j2k = Compress(image, TransferSyntax::JPEG2000Lossless);
    ASSERT_FALSE(jpeg.empty());
    ASSERT_FALSE(j2k.empty());
    // Only the first 40 bytes of a sound stream, so it ends inside its header.
    Bytes jpegHeaderOnly(jpeg.begin(), jpeg.begin() + 40);
    Bytes j2kDamaged = j2k;
    // Every seventh byte from offset 20 is flipped with 0x5A, damaging the stream throughout while
    // its first 20 bytes stay intact.
    for (std::size_t i = 20; i < j2kDamaged.size(); i += 7)
        j2kDamaged[i] ^= 0x5A;
    struct Hostile {
        const char* name;
        Bytes fragment;
        const char* syntaxUid;
    };
    // Each case puts the fragment under a syntax UID that sends it to a JPEG or JPEG 2000 decoder;
    // the 'not' cases are 300 bytes of 0x41.
    const Hostile cases[] = {
        {"not jpeg", Bytes(300, 0x41), "1.2.840.10008.1.2.4.50"},
        {"jpeg cut in its header", jpegHeaderOnly, "1.2.840.10008.1.2.4.51"},
        {"jpeg larger than the data set says", jpeg, "1.2.840.10008.1.2.4.50"},
        {"damaged code stream", j2kDamaged, "1.2.840.10008.1.2.4.90"},
        {"not jpeg 2000", Bytes(300, 0x41), "1.2.840.10008.1.2.4.91"},
    };
    TestImage smaller = image;
    smaller.columns = 32;
    // Half the width at 16-bit samples, 32 x 48 x 2 bytes, so the sound stream's 64 columns exceed
    // what the data set describes.
    smaller.pixels.resize(32 * 48 * 2);
    for (const Hostile& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = dir.File("hostile.dcm");
        // Only the 'larger' case describes the smaller image, found by its name.
        const TestImage& described = std::strstr(c.name, "larger") ? smaller : image;
        // Current-layout UID, so no rearrangement applies.
        WriteBytes(file, OlderFile(described, c.fragment, c.syntaxUid, "1.2.840.775533.1.2005.3"));
        UseCodecs();
        DicomDataSet set;
        (void)ReadDicomFile(set, file);
        // PixelsOf gives empty both when the element is missing and when it stayed encapsulated.
        EXPECT_TRUE(PixelsOf(set).empty());
    }
    // The process goes on: a sound file reads afterwards.
    const std::string sound = dir.File("sound.dcm");
    // A sound file read after all the failures must still decode exactly.
    WriteBytes(sound, OlderFile(image, j2k, "1.2.840.10008.1.2.4.90", "1.2.840.775533.1.2005.3"));
    EXPECT_EQ(Trimmed(ReadPixels(sound), image), image.pixels);
}

