// Part-10 files: the layout written, the meta group, files of earlier
// versions (made here by hand), unsupported syntaxes and safe replacement.
#include "dicom/DicomFile.h"
#include "TestImages.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "dicom/PixelCodec.h"

using namespace dicomtest;

// Checks the byte layout written for an image that has no transfer syntax of its own. The file
// starts with 128 zero bytes, then "DICM", then the group length element (0002,0000) with VR UL
// and a 2-byte length of 4. Its value sits at offset 140.
TEST(DicomFile, WrittenLayoutAndMetaGroup)
{
    ScratchDir dir;
    DicomDataSet set = MakeImage(2, 2, 8, "MONOCHROME2", {1, 2, 3, 4}, TransferSyntax::Unknown);
    DicomFileMeta meta;
    ASSERT_TRUE(WriteDicomFile(set, dir.File("a.dcm"), &meta));
    const Bytes bytes = ReadBytes(dir.File("a.dcm"));
    // 140 is the 128-byte preamble, plus the 4-byte magic, plus the 8-byte header of the group
    // length element. Anything shorter could not hold the group length value read next.
    ASSERT_GT(bytes.size(), 140u);
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 128), Bytes(128, 0));
    EXPECT_EQ(std::string(bytes.begin() + 128, bytes.begin() + 132), "DICM");
    EXPECT_EQ(std::string(bytes.begin() + 132, bytes.begin() + 140), std::string("\x02\x00\x00\x00UL\x04\x00", 8));
    const std::uint32_t groupLength = LE32At(&bytes[140]);

    // Walk the meta group by hand: exactly the seven elements, in order.
    std::size_t at = 144;
    std::vector<std::uint32_t> tags;
    // The walk continues only while the group bytes are 02 00. It stops at the first body element,
    // leaving `at` on that element's tag.
    while (at < bytes.size() && bytes[at] == 0x02 && bytes[at + 1] == 0x00) {
        // The element number is stored little endian in bytes 2 and 3 of the header. It is joined
        // to group 0x0002 to form the full tag.
        tags.push_back(0x00020000u | bytes[at + 2] | bytes[at + 3] << 8);
        const std::string vr(bytes.begin() + at + 4, bytes.begin() + at + 6);
        // OB has two reserved bytes and a 32-bit length, so its header is 12 bytes. The other meta
        // VRs use 8 bytes with a 16-bit length.
        if (vr == "OB") at += 12 + LE32At(&bytes[at + 8]);
        else at += 8 + (bytes[at + 6] | bytes[at + 7] << 8);
    }
    EXPECT_EQ(tags, (std::vector<std::uint32_t>{0x00020001, 0x00020002, 0x00020003, 0x00020010, 0x00020012,
                                                0x00020013}));
    // The group length counts every meta element after its own value, from offset 144 up to the
    // first body element. It does not count its own 12 bytes.
    EXPECT_EQ(groupLength, at - 144);

    // The meta structure filled by the write records an explicit VR little endian UID, even though
    // the set was built with TransferSyntax::Unknown.
    EXPECT_EQ(meta.TransferSyntaxUid(), "1.2.840.10008.1.2.1");
    EXPECT_EQ(meta.ImplementationClassUid(), "1.2.840.775533.1.2005.3");
    EXPECT_EQ(meta.elements.GetString(0x00020013, VR_SH), "TAMVIK_2005");
    EXPECT_EQ(meta.elements.GetString(0x00020003, VR_UI), "1.2.826.0.1.3680043.2.1125.1.42");
    // The body starts exactly where the meta walk stopped, with tag (0008,0016) written in
    // explicit VR form as "UI".
    EXPECT_EQ(std::string(bytes.begin() + at, bytes.begin() + at + 6), std::string("\x08\x00\x16\x00UI", 6));

    DicomDataSet back;
    ASSERT_TRUE(ReadDicomFile(back, dir.File("a.dcm")));
    EXPECT_EQ(back.transferSyntax, TransferSyntax::ExplicitVRLittleEndian);
    EXPECT_EQ(back.GetString(0x00100010, VR_PN), "TEST^PATIENT");
    EXPECT_EQ(back.GetData(kPixelDataTag)[3], 4);
    // Meta group elements stay in the DicomFileMeta and are not copied into the data set that is
    // read back.
    EXPECT_FALSE(back.Exists(0x00020010));
}

// Each syntax the writer accepts must give back the same pixels, rows and sequence item. This
// includes RLE, which the reader has to decompress.
TEST(DicomFile, EveryWritableSyntaxRoundTrips)
{
    ScratchDir dir;
    // Holds 64 × 48 samples of 16 bits, so 6144 bytes.
    const auto pixels = TestPixels(64 * 48 * 2, 16);
    for (TransferSyntax syntax : {TransferSyntax::ImplicitVRLittleEndian, TransferSyntax::ExplicitVRLittleEndian,
                                  TransferSyntax::ExplicitVRBigEndian, TransferSyntax::RLELossless}) {
        DicomDataSet set = MakeImage(48, 64, 16, "MONOCHROME2", pixels, syntax);
        // The item list is moved into the set, so the set owns the one item from then on.
        auto items = std::make_unique<DicomItemList>();
        items->emplace_back(new DicomDataSet);
        (*items)[0]->AddString(0x00080100, VR_SH, "T-11");
        set.AddSequence(0x00082218, std::move(items));
        // The syntax's enum value goes into the file name, so each round trip writes its own file.
        const std::string file = dir.File("s" + std::to_string(int(syntax)) + ".dcm");
        ASSERT_TRUE(WriteDicomFile(set, file)) << int(syntax);
        DicomDataSet back;
        DicomFileMeta meta;
        ASSERT_TRUE(ReadDicomFile(back, file, &meta)) << int(syntax);
        EXPECT_EQ(back.transferSyntax, syntax);
        EXPECT_EQ(meta.syntax, syntax);
        ASSERT_TRUE(back.GetElement(kPixelDataTag));
        // The length is the uncompressed byte count for every syntax. For RLE this shows the
        // reader expands the stream.
        ASSERT_EQ(back.GetElement(kPixelDataTag)->length, pixels.size());
        EXPECT_EQ(std::memcmp(back.GetData(kPixelDataTag), pixels.data(), pixels.size()), 0) << int(syntax);
        EXPECT_EQ(back.GetUS(0x00280010), 48);
        EXPECT_EQ((*back.GetItems(0x00082218))[0]->GetString(0x00080100, VR_SH), "T-11");
    }
}

// Compressed bytes marked by the image-security checksum are written again
// only in the syntax they were made in; in another the pixels are
// compressed afresh.
TEST(DicomFile, MarkedPixelCacheIsWrittenOnlyInTheSyntaxItWasMadeIn)
{
    ScratchDir dir;
    const auto pixels = TestPixels(32 * 24, 8);
    // This image is all 9s and compressed with RLE. Its pixel cache supplies stream bytes whose
    // decoded values can be told apart from TestPixels.
    DicomDataSet kept = MakeImage(24, 32, 8, "MONOCHROME2", std::vector<std::uint8_t>(32 * 24, 9),
                                  TransferSyntax::RLELossless);
    ASSERT_GT(kept.CompressPixelData(), 0u);

    const struct {
        TransferSyntax cacheSyntax;
        std::uint8_t expectedFirst;  // 9 when the kept bytes were written
    } cases[] = {{TransferSyntax::RLELossless, 9}, {TransferSyntax::JPEGBaseline, pixels[0]}};
    for (const auto& c : cases) {
        DicomDataSet set = MakeImage(24, 32, 8, "MONOCHROME2", pixels, TransferSyntax::RLELossless);
        // The set's real pixels differ from the cached stream. The first byte read back therefore
        // shows which of the two the writer used.
        ASSERT_TRUE(set.SetCompressedPixels(kept.pixelCache.bytes.get(), kept.pixelCache.length));
        set.pixelCache.syntax = c.cacheSyntax;
        // A nonzero checksum is what marks the cache for this case.
        set.pixelCache.checksum = 0x1234;
        const std::string file = dir.File("cache" + std::to_string(int(c.cacheSyntax)) + ".dcm");
        ASSERT_TRUE(WriteDicomFile(set, file));
        DicomDataSet back;
        ASSERT_TRUE(ReadDicomFile(back, file));
        ASSERT_EQ(back.GetElement(kPixelDataTag)->length, pixels.size());
        EXPECT_EQ(back.GetData(kPixelDataTag)[0], c.expectedFirst) << int(c.cacheSyntax);
        if (c.cacheSyntax != TransferSyntax::RLELossless) {
            EXPECT_EQ(std::memcmp(back.GetData(kPixelDataTag), pixels.data(), pixels.size()), 0);
        }
    }
}

// A bare body with no preamble or meta group is still read as implicit VR little endian. The set's
// syntax is left Unknown.
TEST(DicomFile, BodyWithoutPreambleReadsAsImplicit)
{
    ScratchDir dir;
    StreamBuilder body;
    body.ImplicitText(0x0008, 0x0060, "IO").ImplicitText(0x0010, 0x0010, "DOE^J").Implicit(0x0028, 0x0010, LE16(7));
    WriteBytes(dir.File("raw.dcm"), body.bytes);
    DicomDataSet set;
    ASSERT_TRUE(ReadDicomFile(set, dir.File("raw.dcm")));
    EXPECT_EQ(set.transferSyntax, TransferSyntax::Unknown);
    EXPECT_EQ(set.GetString(0x00100010, VR_PN), "DOE^J");
    EXPECT_EQ(set.GetUS(0x00280010), 7);
}

// The implementation class UID decides whether the writer counts as legacy. Legacy files carry UT
// with a short 16-bit length, newer ones with the long 32-bit form.
TEST(DicomFile, LegacyUnicodeTextByImplementationClass)
{
    struct Case { const char* uid; bool legacy; } cases[] = {
        {"1.2.840.775533.1.2005.1", true},  {"1.2.840.775533.0.2001", true},
        {"1.2.840.775533.1.2005.2", false}, {"1.2.840.775533.1.2005.3", false},
        {"1.2.840.775533.2.1", false},      {"1.2.840.10008.1", false},
    };
    ScratchDir dir;
    for (const Case& c : cases) {
        StreamBuilder body;
        // Each form is written only for the UIDs that expect it, so a reader that picked the wrong
        // form would misparse the length.
        if (c.legacy)
            body.ShortText(0x0020, 0x4000, "UT", "old note");
        else
            body.Long(0x0020, 0x4000, "UT", Bytes{'n', 'e', 'w', ' '});
        // A following element shows the reader stayed aligned after the UT value, whichever length
        // form it used.
        body.ShortText(0x0020, 0x4001, "LO", "after");
        WriteBytes(dir.File("ut.dcm"), Part10("1.2.840.10008.1.2.1", c.uid, body.bytes));
        // DicomFileStream is opened directly here so that IsLegacyWriter can be asked after
        // ReadDataSet.
        DicomFileStream stream;
        stream.open(dir.File("ut.dcm"), std::ios::in | std::ios::binary);
        DicomDataSet set;
        ASSERT_TRUE(stream.ReadDataSet(set)) << c.uid;
        EXPECT_EQ(stream.IsLegacyWriter(), c.legacy) << c.uid;
        EXPECT_EQ(set.GetString(0x00204000, VR_UT), c.legacy ? "old note" : "new ") << c.uid;
        EXPECT_EQ(set.GetString(0x00204001, VR_LO), "after") << c.uid;
    }
}

// A 1 × 2 RGB image marked 24 bits per sample, from a UID that counts as legacy. On read, bytes 0
// and 2 of each 3-byte pixel swap places, so {1,2,3,4,5,6} becomes {3,2,1,6,5,4}. The bit fields
// become 8, 8 and 7.
TEST(DicomFile, LegacyBgrPixelsAreRepaired)
{
    ScratchDir dir;
    StreamBuilder body;
    body.ShortText(0x0028, 0x0004, "CS", "RGB").Short(0x0028, 0x0010, "US", LE16(1));
    body.Short(0x0028, 0x0011, "US", LE16(2)).Short(0x0028, 0x0100, "US", LE16(24));
    body.Short(0x0028, 0x0101, "US", LE16(24)).Short(0x0028, 0x0102, "US", LE16(23));
    body.Long(0x7FE0, 0x0010, "OB", {1, 2, 3, 4, 5, 6});
    WriteBytes(dir.File("bgr.dcm"), Part10("1.2.840.10008.1.2.1", "1.2.840.775533.0.2001", body.bytes));
    DicomDataSet set;
    ASSERT_TRUE(ReadDicomFile(set, dir.File("bgr.dcm")));
    const std::uint8_t* p = set.GetData(kPixelDataTag);
    EXPECT_EQ(Bytes(p, p + 6), (Bytes{3, 2, 1, 6, 5, 4}));
    EXPECT_EQ(set.GetUS(0x00280100), 8);
    EXPECT_EQ(set.GetUS(0x00280101), 8);
    EXPECT_EQ(set.GetUS(0x00280102), 7);

    // The same file from another implementation is left alone.
    WriteBytes(dir.File("rgb.dcm"), Part10("1.2.840.10008.1.2.1", "1.2.840.775533.1.2005.2", body.bytes));
    // Under a non-legacy UID the identical body keeps pixel byte 1 first and 24 bits allocated.
    DicomDataSet other;
    ASSERT_TRUE(ReadDicomFile(other, dir.File("rgb.dcm")));
    EXPECT_EQ(other.GetData(kPixelDataTag)[0], 1);
    EXPECT_EQ(other.GetUS(0x00280100), 24);
}

// Cutting one byte from the file ends it inside the last element, and the read fails. Cutting the
// whole pixel element ends it on an element boundary, and the read succeeds.
TEST(DicomFile, TruncationInsideTheLastElementFailsOnABoundaryReads)
{
    ScratchDir dir;
    DicomDataSet set = MakeImage(2, 2, 8, "MONOCHROME2", {1, 2, 3, 4});
    ASSERT_TRUE(WriteDicomFile(set, dir.File("t.dcm")));
    Bytes bytes = ReadBytes(dir.File("t.dcm"));
    // The copy is one byte shorter, so the pixel value is incomplete.
    WriteBytes(dir.File("cut.dcm"), Bytes(bytes.begin(), bytes.end() - 1));
    DicomDataSet cut;
    EXPECT_FALSE(ReadDicomFile(cut, dir.File("cut.dcm")));
    // Without the pixel element (its 12-byte header and 4 bytes) it reads.
    WriteBytes(dir.File("boundary.dcm"), Bytes(bytes.begin(), bytes.end() - 16));
    DicomDataSet boundary;
    ASSERT_TRUE(ReadDicomFile(boundary, dir.File("boundary.dcm")));
    EXPECT_FALSE(boundary.Exists(kPixelDataTag));
    EXPECT_EQ(boundary.GetUS(0x00280010), 2);
}

// Bodies whose syntax UID the reader does not handle are parsed with the VR form found in the
// body. The meta keeps the UID and the set's syntax stays Unknown.
TEST(DicomFile, UnsupportedSyntaxReadsWithTheVrFormOfItsBody)
{
    ScratchDir dir;
    StreamBuilder explicitBody;
    explicitBody.ShortText(0x0010, 0x0010, "PN", "EXPLICIT").Short(0x0028, 0x0010, "US", LE16(2));
    explicitBody.Short(0x0028, 0x0011, "US", LE16(2)).Short(0x0028, 0x0100, "US", LE16(8));
    // Encapsulated pixel data uses undefined length (0xFFFFFFFF) and an empty offset table item.
    // The next line adds one 4-byte fragment and the sequence delimiter.
    explicitBody.Tag(0x7FE0, 0x0010).Text("OB").U16(0).U32(0xFFFFFFFF).Tag(0xFFFE, 0xE000).U32(0);
    explicitBody.Tag(0xFFFE, 0xE000).U32(4).Raw({0xFF, 0xD8, 0xFF, 0xD9}).Tag(0xFFFE, 0xE0DD).U32(0);
    WriteBytes(dir.File("jls.dcm"), Part10("1.2.840.10008.1.2.4.80", "1.2.3", explicitBody.bytes));
    DicomDataSet set;
    DicomFileMeta meta;
    ASSERT_TRUE(ReadDicomFile(set, dir.File("jls.dcm"), &meta));
    EXPECT_EQ(set.transferSyntax, TransferSyntax::Unknown);
    EXPECT_EQ(meta.TransferSyntaxUid(), "1.2.840.10008.1.2.4.80");
    EXPECT_EQ(set.GetString(0x00100010, VR_PN), "EXPLICIT");
    EXPECT_EQ(set.GetUS(0x00280011), 2);
    // The elements are read, but pixel data in an unhandled syntax is dropped.
    EXPECT_FALSE(set.Exists(kPixelDataTag));

    // An implicit VR body under an unknown private UID reads as well.
    StreamBuilder implicitBody;
    implicitBody.ImplicitText(0x0010, 0x0010, "IMPLICIT").Implicit(0x0028, 0x0010, LE16(3));
    WriteBytes(dir.File("private.dcm"), Part10("1.2.3.4.5.6", "1.2.3", implicitBody.bytes));
    DicomDataSet implicitSet;
    ASSERT_TRUE(ReadDicomFile(implicitSet, dir.File("private.dcm")));
    EXPECT_EQ(implicitSet.GetString(0x00100010, VR_PN), "IMPLICIT");
    EXPECT_EQ(implicitSet.GetUS(0x00280010), 3);

    WriteBytes(dir.File("deflated.dcm"), Part10("1.2.840.10008.1.2.1.99", "1.2.3", Bytes{0x63, 0x60, 0, 0}));
    DicomDataSet deflated;
    // With this UID and this four-byte body the read is refused, not parsed as elements.
    EXPECT_FALSE(ReadDicomFile(deflated, dir.File("deflated.dcm")));
}

// Empty or null names, and files that don't exist, are refused.
TEST(DicomFile, RefusedNamesAndSources)
{
    ScratchDir dir;
    DicomDataSet set = MakeImage(1, 2, 8, "MONOCHROME2", {1, 2});
    EXPECT_FALSE(WriteDicomFile(set, ""));
    EXPECT_FALSE(WriteDicomFile(set, static_cast<const char*>(nullptr)));
    DicomDataSet read;
    EXPECT_FALSE(ReadDicomFile(read, ""));
    EXPECT_FALSE(ReadDicomFile(read, dir.File("missing.dcm")));

    EXPECT_FALSE(WriteDicomFile(set, dir.File("no/such/folder/x.dcm")));
    // The failed write must not create the missing folders.
    EXPECT_FALSE(std::filesystem::exists(dir.File("no/such/folder")));

    DicomDataSet noUid = set;
    // Without element (0008,0018) the write is refused, and no file is left at the target.
    noUid.Erase(0x00080018);
    EXPECT_FALSE(WriteDicomFile(noUid, dir.File("nouid.dcm")));
    EXPECT_FALSE(std::filesystem::exists(dir.File("nouid.dcm")));
}

// Writing over an existing file with a set that fails to compress leaves the old bytes untouched.
TEST(DicomFile, AFailedWriteLeavesTheOldFileWhole)
{
    ScratchDir dir;
    DicomDataSet good = MakeImage(1, 2, 8, "MONOCHROME2", {1, 2});
    ASSERT_TRUE(WriteDicomFile(good, dir.File("keep.dcm")));
    const Bytes before = ReadBytes(dir.File("keep.dcm"));
    // RLE of a photometric interpretation the compressor refuses.
    DicomDataSet bad = MakeImage(1, 2, 8, "YBR_FULL", {1, 2}, TransferSyntax::RLELossless);
    EXPECT_FALSE(WriteDicomFile(bad, dir.File("keep.dcm")));
    EXPECT_EQ(ReadBytes(dir.File("keep.dcm")), before);
    // Counting the directory's entries shows the failed write left no extra file behind.
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
        (void)entry;
        ++files;
    }
    EXPECT_EQ(files, 1u);
}

// Pixel data this large is written and read back whole.
TEST(DicomFile, PixelDataAboveTheValueLimitReadsBack)
{
    ScratchDir dir;
    const std::uint16_t rows = 5000, columns = 4100;  // 41,000,000 bytes
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(rows) * columns * 2);
    // Every 4099th byte holds the low byte of its index. A shifted or shortened copy then fails
    // the memcmp.
    for (std::size_t i = 0; i < pixels.size(); i += 4099)
        pixels[i] = static_cast<std::uint8_t>(i);
    DicomDataSet set = MakeImage(rows, columns, 16, "MONOCHROME2", pixels);
    ASSERT_TRUE(WriteDicomFile(set, dir.File("big.dcm")));
    DicomDataSet back;
    ASSERT_TRUE(ReadDicomFile(back, dir.File("big.dcm")));
    ASSERT_TRUE(back.GetElement(kPixelDataTag));
    ASSERT_EQ(back.GetElement(kPixelDataTag)->length, pixels.size());
    EXPECT_EQ(std::memcmp(back.GetData(kPixelDataTag), pixels.data(), pixels.size()), 0);
}

namespace {

// Set by the recording codec, so the test can check what the reader passed in.
std::string gUidSeenByCodec;
std::uint32_t gExpectedSeenByCodec = 0;

// Stands in for the JPEG codec. It records the implementation class UID, or "(none)" when the
// pointer is null, and the output length asked for. It fills the output with 1, 2, 3 and so on,
// and returns 1.
int RecordingJpeg8Decompress(CodecParams& params)
{
    gUidSeenByCodec = params.implementationClassUid ? params.implementationClassUid : "(none)";
    gExpectedSeenByCodec = *params.outputLength;
    for (std::uint32_t i = 0; i < *params.outputLength; ++i)
        params.output[i] = static_cast<std::uint8_t>(i + 1);
    return 1;
}

}  // namespace

TEST(DicomFile, ImplementationClassOfTheFileReachesThePixelCodec)
{
    ScratchDir dir;
    StreamBuilder body;
    body.ShortText(0x0028, 0x0004, "CS", "RGB").Short(0x0028, 0x0010, "US", LE16(1));
    body.Short(0x0028, 0x0011, "US", LE16(3)).Short(0x0028, 0x0100, "US", LE16(8));
    body.Tag(0x7FE0, 0x0010).Text("OB").U16(0).U32(0xFFFFFFFF).Tag(0xFFFE, 0xE000).U32(0);
    body.Tag(0xFFFE, 0xE000).U32(4).Raw({0xFF, 0xD8, 0xFF, 0xD9}).Tag(0xFFFE, 0xE0DD).U32(0);
    // A JPEG baseline file holding a 1 × 3 RGB image at 8 bits, with a 4-byte fragment.
    WriteBytes(dir.File("jpeg.dcm"), Part10("1.2.840.10008.1.2.4.50", "1.2.840.775533.1.2005.2", body.bytes));

    ExternalPixelCodecs codecs;
    codecs.jpeg8Decompress = RecordingJpeg8Decompress;
    RegisterExternalPixelCodecs(codecs);
    DicomDataSet set;
    const bool read = ReadDicomFile(set, dir.File("jpeg.dcm"));
    // The codecs are unregistered straight after the read and before any ASSERT. A failing assert
    // returns early and would otherwise leave the recording codec in place for later tests.
    RegisterExternalPixelCodecs(ExternalPixelCodecs{});
    ASSERT_TRUE(read);
    EXPECT_EQ(gUidSeenByCodec, "1.2.840.775533.1.2005.2");
    EXPECT_EQ(gExpectedSeenByCodec, 12u);  // 1 x 3 pixels, rounded to even, three samples
    EXPECT_EQ(set.transferSyntax, TransferSyntax::JPEGBaseline);
    ASSERT_TRUE(set.GetElement(kPixelDataTag));
    EXPECT_EQ(set.GetElement(kPixelDataTag)->length, 12u);
    // The cache keeps the 4-byte compressed fragment in its own syntax, beside the 12 decoded
    // bytes.
    EXPECT_EQ(set.pixelCache.length, 4u);
    EXPECT_EQ(set.pixelCache.syntax, TransferSyntax::JPEGBaseline);
}

TEST(DicomFile, ProbeDicmKeepsThePosition)
{
    const Bytes file = Part10("1.2.840.10008.1.2", "1.2.3", Bytes{});
    std::istringstream in(ToString(file), std::ios::binary);
    // Probing from offset 7 must leave the stream at 7.
    in.seekg(7);
    EXPECT_TRUE(DicomFileMeta::ProbeDicm(in));
    EXPECT_EQ(in.tellg(), std::streampos(7));
    std::istringstream shortInput(std::string(100, '\0'), std::ios::binary);
    // 100 bytes cannot hold the 128-byte preamble and the magic, so the probe answers false.
    EXPECT_FALSE(DicomFileMeta::ProbeDicm(shortInput));
}

TEST(DicomFile, OlderSingleSegmentRleFileReads)
{
    // Written by an earlier version: 16-bit pixels as one PackBits segment of
    // little-endian byte pairs (here all literal runs, built by hand).
    const Bytes pixels = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
    StreamBuilder rle;
    // The RLE header gives one segment, starting at offset 64. The header is padded with zeros to
    // those 64 bytes.
    rle.U32(1).U32(64);
    rle.bytes.resize(64, 0);
    // A PackBits control byte of 0x07 means a literal run of 8 bytes follows.
    rle.U8(0x07).Raw(pixels);
    rle.U8(0x00);  // pad to even
    StreamBuilder body;
    body.ShortText(0x0028, 0x0004, "CS", "MONOCHROME2").Short(0x0028, 0x0010, "US", LE16(2));
    body.Short(0x0028, 0x0011, "US", LE16(2)).Short(0x0028, 0x0100, "US", LE16(16));
    body.Tag(0x7FE0, 0x0010).Text("OB").U16(0).U32(0xFFFFFFFF).Tag(0xFFFE, 0xE000).U32(0);
    // The single fragment is the whole RLE buffer: 64 header bytes, 1 control byte, 8 data bytes
    // and 1 pad byte, 74 in all.
    body.Tag(0xFFFE, 0xE000).U32(static_cast<std::uint32_t>(rle.bytes.size())).Raw(rle.bytes);
    body.Tag(0xFFFE, 0xE0DD).U32(0);
    ScratchDir dir;
    WriteBytes(dir.File("old-rle.dcm"), Part10("1.2.840.10008.1.2.5", "1.2.840.775533.1.2005.2", body.bytes));
    DicomDataSet set;
    ASSERT_TRUE(ReadDicomFile(set, dir.File("old-rle.dcm")));
    EXPECT_EQ(set.transferSyntax, TransferSyntax::RLELossless);
    const std::uint8_t* p = set.GetData(kPixelDataTag);
    ASSERT_NE(p, nullptr);
    // The decoded pixels equal the stored byte pairs, so this older single-segment layout is read
    // as little-endian 16-bit samples.
    EXPECT_EQ(Bytes(p, p + 8), pixels);
}
