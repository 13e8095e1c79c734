// Interop with dcmtk as a real peer, both ways: files written here parse with
// dcmftest and dcmdump and decode with dcmdrle; files made by dcmcrle,
// dcmconv and img2dcm read here with the same pixels and elements.
#include "dicom/DicomFile.h"
#include "TestImages.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace dicomtest;

namespace {

// Skips, rather than fails, the calling test when the named tool is not found, so the suite still
// passes where the peer is not installed. GTEST_SKIP returns from the enclosing function, so this
// has to be used in the test body itself and not inside a helper. The do/while(0) makes the macro
// act as one statement.
#define REQUIRE_TOOL(name)                                                          \
    do {                                                                            \
        if (!HaveTool(name))                                                        \
            GTEST_SKIP() << "dcmtk tool " << name << " is not installed";           \
    } while (0)

// Wraps the path in single quotes so that a path containing spaces stays one argument in the
// command line given to RunTool.
std::string Quote(const std::string& path) { return "'" + path + "'"; }

// Copies the Pixel Data bytes out of a set. An empty result means the element is absent or has no
// buffer, so a comparison with real pixels then fails instead of dereferencing null.
Bytes PixelsOf(const DicomDataSet& set)
{
    const DicomValuePtr value = set.GetElement(kPixelDataTag);
    if (!value || !value->data)
        return {};
    // Copies exactly length bytes, so a pad byte kept by the reader is part of the result. Callers
    // either pad their expectation or cut the result to size.
    return Bytes(value->data.get(), value->data.get() + value->length);
}

// dcmdump's view of a file; it fails the test on errors or warnings.
std::string Dump(const ScratchDir& dir, const std::string& file)
{
    // Every call writes its dump to the same file name in the scratch directory.
    const std::string out = dir.File("dump.txt");
    // EXPECT rather than ASSERT, so that after a nonzero exit the text is still read and returned
    // for the caller's own checks.
    EXPECT_EQ(RunTool("dcmdump -Un " + Quote(file), out), 0) << file;
    const std::string text = ToString(ReadBytes(out));
    // An error counts only where "E: " starts a line after a newline, so element text that
    // contains those letters mid-line does not trip it.
    EXPECT_EQ(text.find("\nE: "), std::string::npos) << text;
    EXPECT_EQ(text.find("W: "), std::string::npos) << text;
    return text;
}

// One synthetic image shape. The bit count is per sample, and the photometric string decides the
// samples per pixel in ImagePixels.
struct ImageCase {
    const char* name;
    std::uint16_t rows, columns, bits;
    const char* photometric;
};

// Pixel byte counts: grey8 is 37×41 = 1517, which is odd, so its Pixel Data value needs a pad
// byte; grey16 is 40×33×2 = 2640; rgb8 is 21×30×3 = 1890.
const ImageCase kImages[] = {
    {"grey8", 37, 41, 8, "MONOCHROME2"},
    {"grey16", 40, 33, 16, "MONOCHROME2"},
    {"rgb8", 21, 30, 8, "RGB"},
};

Bytes ImagePixels(const ImageCase& c)
{
    // Only "RGB" counts as three samples per pixel; any other interpretation counts as one.
    const std::size_t samples = std::strcmp(c.photometric, "RGB") == 0 ? 3 : 1;
    // Widening rows first keeps the product in size_t. bits / 8 is the bytes per sample, so bits
    // must be a multiple of 8. For rgb8 this gives 21×30×3×1 = 1890 bytes.
    return TestPixels(static_cast<std::size_t>(c.rows) * c.columns * samples * (c.bits / 8), c.bits);
}

}  // namespace

// Each of four syntaxes gets one image with a coded sequence item, an empty sequence, a text
// element and a private element. dcmtk must accept the file and show the same values.
TEST(DcmtkInterop, FilesWrittenHereParseWithDcmftestAndDcmdump)
{
    REQUIRE_TOOL("dcmftest");
    REQUIRE_TOOL("dcmdump");
    ScratchDir dir;
    for (TransferSyntax syntax : {TransferSyntax::ImplicitVRLittleEndian, TransferSyntax::ExplicitVRLittleEndian,
                                  TransferSyntax::ExplicitVRBigEndian, TransferSyntax::RLELossless}) {
        DicomDataSet set = MakeImage(12, 10, 16, "MONOCHROME2", TestPixels(240, 16), syntax);
        auto items = std::make_unique<DicomItemList>();
        items->emplace_back(new DicomDataSet);
        (*items)[0]->AddString(0x00080100, VR_SH, "T-11170");
        (*items)[0]->AddString(0x00080102, VR_SH, "SRT");
        // The list is moved into the set, so items is empty afterwards and must not be used again.
        set.AddSequence(0x00082218, std::move(items));
        // A sequence with zero items must also be written in a form that dcmtk reads without
        // warnings.
        set.AddSequence(0x00081140, std::make_unique<DicomItemList>());
        set.AddString(0x00204000, VR_LT, "a comment");
        // Returns the block number that this creator string holds in group 0x0029; the block
        // number becomes the high byte of the element number.
        const int block = set.ReservePrivateBlock(0x0029, "TAMVIK TECHNOLOGIES - Image Security Creator ID");
        // The dump below expects (0029,1001), so the block here is 0x10: 0x10 << 8 | 0x01 =
        // 0x1001.
        set.AddUL(MakeTag(0x0029, static_cast<std::uint16_t>(block << 8 | 0x01)), 0xDEADBEEF);
        // The syntax's number goes into the file name, so each syntax keeps its own file.
        const std::string file = dir.File("w" + std::to_string(int(syntax)) + ".dcm");
        ASSERT_TRUE(WriteDicomFile(set, file));

        EXPECT_EQ(RunTool("dcmftest " + Quote(file)), 0) << int(syntax);
        const std::string dump = Dump(dir, file);
        // The dump must name this syntax's UID, taken from the meta header the writer produced.
        EXPECT_NE(dump.find(TransferSyntax::UID(syntax)), std::string::npos) << dump;
        // The patient name, the sequence item's code value and the row count of 12 must each
        // survive every syntax, big endian included.
        EXPECT_NE(dump.find("(0010,0010) PN [TEST^PATIENT]"), std::string::npos) << dump;
        EXPECT_NE(dump.find("(0008,0100) SH [T-11170]"), std::string::npos) << dump;
        EXPECT_NE(dump.find("(0028,0010) US 12"), std::string::npos) << dump;
        // The implementation class UID in the meta header must be exactly the one the writer puts
        // there.
        EXPECT_NE(dump.find("(0002,0012) UI [1.2.840.775533.1.2005.3]"), std::string::npos) << dump;
        // Without a VR in the stream dcmtk cannot know a private element's.
        const char* privateElement = syntax == TransferSyntax::ImplicitVRLittleEndian
                                         ? "(0029,1001) ?? ef\\be\\ad\\de"
                                         : "(0029,1001) UL 3735928559";
        EXPECT_NE(dump.find(privateElement), std::string::npos) << dump;
    }
}

// An element whose two VR letters are no VR is read with the 16-bit length
// it came with; written back it must be in a form dcmdump reads, which takes
// an unknown VR's length as 32 bits (and so cannot read the imported file).
TEST(DcmtkInterop, AnElementWithNoVrIsWrittenBackSoThatDcmdumpReadsIt)
{
    REQUIRE_TOOL("dcmdump");
    ScratchDir dir;
    // Builds the element stream by hand. Element (0009,1001) carries the letters "XX" where its VR
    // belongs, and a 16-bit length of 4.
    StreamBuilder body;
    body.ShortText(0x0008, 0x0016, "UI", "1.2.840.10008.5.1.4.1.1.7", '\0')
        .ShortText(0x0008, 0x0018, "UI", "1.2.826.0.1.3680043.2.1125.77", '\0')
        .ShortText(0x0009, 0x0010, "LO", "ACME 1.0")
        .Short(0x0009, 0x1001, "XX", {'a', 'b', 'c', 'd'})
        .ShortText(0x0010, 0x0010, "PN", "DOE^J");
    const std::string imported = dir.File("imported.dcm");
    // Part10 wraps the body in a meta header that declares explicit VR little endian.
    WriteBytes(imported, Part10("1.2.840.10008.1.2.1", "1.2.826.0.1.3680043.2.1125.1", body.bytes));
    // The peer must fail on this file, because it reads "XX" with a 32-bit length and so loses its
    // place in the stream.
    EXPECT_NE(RunTool("dcmdump " + Quote(imported)), 0) << "the peer cannot read the imported file";

    DicomDataSet set;
    // Our reader accepts the same file and honours the 16-bit length.
    ASSERT_TRUE(ReadDicomFile(set, imported));
    const std::string exported = dir.File("exported.dcm");
    ASSERT_TRUE(WriteDicomFile(set, exported));
    const std::string dump = Dump(dir, exported);
    // Written back, the element is UN with the bytes of 'a' to 'd' (hex 61 to 64). The PN that
    // follows shows the stream stayed aligned after it.
    EXPECT_NE(dump.find("(0009,1001) UN 61\\62\\63\\64"), std::string::npos) << dump;
    EXPECT_NE(dump.find("(0010,0010) PN [DOE^J]"), std::string::npos) << dump;
}

TEST(DcmtkInterop, RleWrittenHereDecodesWithDcmdrle)
{
    REQUIRE_TOOL("dcmdrle");
    ScratchDir dir;
    for (const ImageCase& c : kImages) {
        const Bytes pixels = ImagePixels(c);
        // The set asks for RLE Lossless, so WriteDicomFile encodes the pixels on write.
        DicomDataSet set = MakeImage(c.rows, c.columns, c.bits, c.photometric, pixels, TransferSyntax::RLELossless);
        const std::string rle = dir.File(std::string(c.name) + "-rle.dcm");
        const std::string plain = dir.File(std::string(c.name) + "-plain.dcm");
        ASSERT_TRUE(WriteDicomFile(set, rle));
        // dcmdrle writes a decoded copy. Its syntax is checked below as explicit VR little endian.
        ASSERT_EQ(RunTool("dcmdrle " + Quote(rle) + " " + Quote(plain)), 0) << c.name;
        DicomDataSet decoded;
        ASSERT_TRUE(ReadDicomFile(decoded, plain)) << c.name;
        EXPECT_EQ(decoded.transferSyntax, TransferSyntax::ExplicitVRLittleEndian);
        Bytes got = PixelsOf(decoded);
        Bytes want = pixels;
        // Values have even length, so an odd count comes back with one zero pad. grey8's 1517
        // bytes become 1518; the other two sizes are already even.
        want.resize(want.size() + (want.size() & 1), 0);
        EXPECT_EQ(got, want) << c.name;
    }
}

TEST(DcmtkInterop, RleMadeByDcmcrleReadsHere)
{
    REQUIRE_TOOL("dcmcrle");
    ScratchDir dir;
    for (const ImageCase& c : kImages) {
        const Bytes pixels = ImagePixels(c);
        // The image is written without RLE; dcmcrle does the compression.
        DicomDataSet set = MakeImage(c.rows, c.columns, c.bits, c.photometric, pixels);
        const std::string plain = dir.File(std::string(c.name) + ".dcm");
        const std::string rle = dir.File(std::string(c.name) + "-dcmtk-rle.dcm");
        ASSERT_TRUE(WriteDicomFile(set, plain));
        ASSERT_EQ(RunTool("dcmcrle " + Quote(plain) + " " + Quote(rle)), 0) << c.name;
        DicomDataSet read;
        ASSERT_TRUE(ReadDicomFile(read, rle)) << c.name;
        EXPECT_EQ(read.transferSyntax, TransferSyntax::RLELossless) << c.name;
        // Reading the RLE file leaves bytes in the pixel cache, while PixelsOf, which reads the
        // element, still has to match the native pixels.
        EXPECT_TRUE(read.pixelCache.HoldsBytes()) << c.name;
        Bytes got = PixelsOf(read);
        // Drops the pad byte, for example grey8's 1518 bytes back to 1517.
        got.resize(pixels.size());
        EXPECT_EQ(got, pixels) << c.name;
        // Elements other than pixels must pass through dcmcrle unchanged.
        EXPECT_EQ(read.GetString(0x00100010, VR_PN), "TEST^PATIENT");
        EXPECT_EQ(read.GetUS(0x00280011), c.columns);
    }
}

TEST(DcmtkInterop, DcmconvSyntaxesReadHereWithTheSameElements)
{
    REQUIRE_TOOL("dcmconv");
    ScratchDir dir;
    // 30 columns × 20 rows × 2 bytes gives 1200 bytes. That count is even, so the compare below
    // needs no pad handling.
    const Bytes pixels = TestPixels(30 * 20 * 2, 16);
    DicomDataSet set = MakeImage(20, 30, 16, "MONOCHROME2", pixels);
    auto items = std::make_unique<DicomItemList>();
    items->emplace_back(new DicomDataSet);
    (*items)[0]->AddString(0x00080100, VR_SH, "CODE");
    set.AddSequence(0x00082218, std::move(items));
    // A binary double and a two-valued DS check floats and backslash-separated text in each byte
    // order.
    set.AddFD(0x00181164, 0.0185);
    set.AddString(0x00280030, VR_DS, "0.0185\\0.0185");
    const std::string source = dir.File("source.dcm");
    ASSERT_TRUE(WriteDicomFile(set, source));

    // Each dcmconv option is paired with the syntax the converted file must declare.
    struct Conversion { const char* option; TransferSyntax syntax; } conversions[] = {
        {"+ti", TransferSyntax::ImplicitVRLittleEndian},
        {"+te", TransferSyntax::ExplicitVRLittleEndian},
        {"+tb", TransferSyntax::ExplicitVRBigEndian},
    };
    for (const Conversion& c : conversions) {
        const std::string file = dir.File(std::string("conv") + c.option + ".dcm");
        ASSERT_EQ(RunTool(std::string("dcmconv ") + c.option + " " + Quote(source) + " " + Quote(file)), 0) << c.option;
        DicomDataSet read;
        ASSERT_TRUE(ReadDicomFile(read, file)) << c.option;
        EXPECT_EQ(read.transferSyntax, c.syntax) << c.option;
        EXPECT_EQ(PixelsOf(read), pixels) << c.option;
        EXPECT_EQ(read.GetUS(0x00280010), 20) << c.option;
        EXPECT_EQ(read.GetUS(0x00280100), 16) << c.option;
        EXPECT_DOUBLE_EQ(read.GetFD(0x00181164), 0.0185) << c.option;
        // Index 1 is the second DS value, after the backslash.
        EXPECT_EQ(read.GetStringAt(0x00280030, VR_DS, 1), "0.0185") << c.option;
        EXPECT_EQ(read.GetString(0x00100020, VR_LO), "ID42") << c.option;
        // ASSERT first, because the next line dereferences the item list.
        ASSERT_NE(read.GetItems(0x00082218), nullptr) << c.option;
        EXPECT_EQ((*read.GetItems(0x00082218))[0]->GetString(0x00080100, VR_SH), "CODE") << c.option;
        // Every element the source holds comes back (dcmtk may add its own).
        for (const auto& [tag, value] : set.elements)
            EXPECT_TRUE(read.Exists(tag)) << c.option << " " << std::hex << tag;
    }
}

// Hand-builds a 5×3 24-bit BMP, has img2dcm import it, checks the RGB pixels, then writes that set
// as RLE and has dcmdrle decode it.
TEST(DcmtkInterop, Img2dcmFromBmpReadsHereWithTheSamePixels)
{
    REQUIRE_TOOL("img2dcm");
    ScratchDir dir;
    const int width = 5, height = 3;
    // BMP rows are padded to four bytes: 5 pixels × 3 = 15 bytes rounds up to 16.
    const int stride = (width * 3 + 3) & ~3;
    StreamBuilder bmp;
    // File header: magic, total size 54 + 16×3 = 102, a reserved zero, and the pixel offset 54 (a
    // 14-byte file header plus a 40-byte info header).
    bmp.Text("BM").U32(54 + stride * height).U32(0).U32(54);
    // Info header: its size of 40, width, a positive height (so rows are stored bottom-up), one
    // plane, 24 bits, no compression, image size, resolution and no palette.
    bmp.U32(40).U32(width).U32(height).U16(1).U16(24).U32(0).U32(stride * height).U32(2835).U32(2835).U32(0).U32(0);
    Bytes expectedRgb(width * height * 3);
    // Writing row height-1 first puts the bottom image row first in the file. expectedRgb is
    // indexed top-down by the same row number.
    for (int row = height - 1; row >= 0; --row) {  // stored bottom-up
        for (int x = 0; x < width; ++x) {
            // Each channel depends on row or column differently, so a flipped, shifted or
            // channel-swapped result would not compare equal.
            const std::uint8_t r = static_cast<std::uint8_t>(40 * x + row), g = static_cast<std::uint8_t>(70 * row),
                               b = static_cast<std::uint8_t>(200 - 9 * x);
            // BMP stores each pixel as blue, green, red, while the expectation is in RGB order.
            bmp.U8(b).U8(g).U8(r);
            const std::size_t at = (static_cast<std::size_t>(row) * width + x) * 3;
            expectedRgb[at] = r;
            expectedRgb[at + 1] = g;
            expectedRgb[at + 2] = b;
        }
        // Adds one pad byte per row here, taking 15 bytes to 16.
        for (int pad = width * 3; pad < stride; ++pad)
            bmp.U8(0);
    }
    WriteBytes(dir.File("in.bmp"), bmp.bytes);
    const std::string file = dir.File("bmp.dcm");
    ASSERT_EQ(RunTool("img2dcm -i BMP " + Quote(dir.File("in.bmp")) + " " + Quote(file)), 0);
    DicomDataSet read;
    ASSERT_TRUE(ReadDicomFile(read, file));
    EXPECT_EQ(read.GetString(0x00280004, VR_CS), "RGB");
    EXPECT_EQ(read.GetUS(0x00280010), height);
    EXPECT_EQ(read.GetUS(0x00280011), width);
    Bytes got = PixelsOf(read);
    // 45 bytes is odd, so the pad byte is dropped before comparing.
    got.resize(expectedRgb.size());
    EXPECT_EQ(got, expectedRgb);
    // img2dcm must have generated a SOP Instance UID.
    EXPECT_FALSE(read.GetString(0x00080018, VR_UI).empty());

    // And the same image written back here as RLE decodes with dcmtk.
    read.transferSyntax = TransferSyntax::RLELossless;
    const std::string rle = dir.File("bmp-rle.dcm");
    ASSERT_TRUE(WriteDicomFile(read, rle));
    // Checked only here, so a machine without dcmdrle still runs the import half.
    REQUIRE_TOOL("dcmdrle");
    ASSERT_EQ(RunTool("dcmdrle " + Quote(rle) + " " + Quote(dir.File("bmp-back.dcm"))), 0);
    DicomDataSet back;
    ASSERT_TRUE(ReadDicomFile(back, dir.File("bmp-back.dcm")));
    Bytes again = PixelsOf(back);
    again.resize(expectedRgb.size());
    EXPECT_EQ(again, expectedRgb);
}

// GDCM as a second peer for the RLE layouts. (gdcmconv's RLE encoder stops
// on an assertion for an odd number of 8-bit pixels, so the 8-bit grey
// image here has an even count.)
TEST(GdcmInterop, RleBothWays)
{
    if (!HaveTool("gdcmconv"))
        GTEST_SKIP() << "GDCM tool gdcmconv is not installed";
    // grey8 here is 38×41 = 1558 bytes. 1558, 2640 and 1890 are all even, so resizing want below
    // changes nothing for these images.
    const ImageCase images[] = {
        {"grey8", 38, 41, 8, "MONOCHROME2"},
        {"grey16", 40, 33, 16, "MONOCHROME2"},
        {"rgb8", 21, 30, 8, "RGB"},
    };
    ScratchDir dir;
    for (const ImageCase& c : images) {
        const Bytes pixels = ImagePixels(c);
        Bytes want = pixels;
        want.resize(want.size() + (want.size() & 1), 0);

        DicomDataSet ours = MakeImage(c.rows, c.columns, c.bits, c.photometric, pixels, TransferSyntax::RLELossless);
        const std::string rle = dir.File(std::string(c.name) + "-rle.dcm");
        const std::string raw = dir.File(std::string(c.name) + "-gdcm-raw.dcm");
        ASSERT_TRUE(WriteDicomFile(ours, rle));
        // --raw makes GDCM decode our RLE into native pixels.
        ASSERT_EQ(RunTool("gdcmconv --raw " + Quote(rle) + " " + Quote(raw)), 0) << c.name;
        DicomDataSet decoded;
        ASSERT_TRUE(ReadDicomFile(decoded, raw)) << c.name;
        EXPECT_EQ(PixelsOf(decoded), want) << c.name;

        DicomDataSet plain = MakeImage(c.rows, c.columns, c.bits, c.photometric, pixels);
        const std::string native = dir.File(std::string(c.name) + ".dcm");
        const std::string gdcmRle = dir.File(std::string(c.name) + "-gdcm-rle.dcm");
        ASSERT_TRUE(WriteDicomFile(plain, native));
        // --rle makes GDCM encode the native file.
        ASSERT_EQ(RunTool("gdcmconv --rle " + Quote(native) + " " + Quote(gdcmRle)), 0) << c.name;
        DicomDataSet read;
        ASSERT_TRUE(ReadDicomFile(read, gdcmRle)) << c.name;
        EXPECT_EQ(read.transferSyntax, TransferSyntax::RLELossless) << c.name;
        Bytes got = PixelsOf(read);
        // Drops any pad byte the decoded value carries.
        got.resize(pixels.size());
        EXPECT_EQ(got, pixels) << c.name;
    }
}
