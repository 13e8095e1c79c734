// RLE Lossless and PackBits: golden bytes of the worked examples, the
// standard byte-plane layout, the older single-segment layout, hostile
// headers and the codec dispatch seam.
#include "dicom/DicomDataSet.h"
#include "dicom/PixelCodec.h"
#include "TestImages.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace dicomtest;

namespace {

// An independent PackBits decoder, written from the run rules alone.
Bytes ReferenceUnpack(const Bytes& in)
{
    // Each control byte n works as follows: 0 to 127 copies the next n+1 bytes, -1 to -127 repeats
    // the next byte 1-n times, and -128 does nothing. A literal cut short by the end of input
    // keeps what it has; a repeat with no byte after it is dropped.
    Bytes out;
    std::size_t i = 0;
    while (i < in.size()) {
        // The signed cast turns 0xFE into -2, which means three copies.
        const int n = static_cast<std::int8_t>(in[i++]);
        if (n >= 0) {
            for (int k = 0; k <= n && i < in.size(); ++k)
                out.push_back(in[i++]);
        } else if (n != -128 && i < in.size()) {
            // For n = -127 this gives 1+127 = 128 copies, the longest repeat.
            out.insert(out.end(), static_cast<std::size_t>(1 - n), in[i++]);
        }
    }
    return out;
}

// Sizes the buffer to PackBitsBound, then trims it to the encoded length. EXPECT lets a failed
// encode still return its bytes.
Bytes Pack(const Bytes& in)
{
    Bytes out(PackBitsBound(in.size()));
    std::uint32_t length = 0;
    EXPECT_TRUE(PackBitsEncode(out.data(), in.data(), static_cast<std::uint32_t>(in.size()), length));
    out.resize(length);
    return out;
}

// When ok is false, Compress refused the input and bytes stays empty.
struct Compressed {
    Bytes bytes;
    bool ok = false;
};

// Fills the codec parameters for compression, with bits used as both allocated and stored bits.
Compressed RunRle(std::uint32_t rows, std::uint32_t columns, std::uint8_t bits, std::uint32_t colour, const Bytes& input)
{
    CodecParams params;
    std::uint32_t length = 0;
    params.input = input.data();
    params.inputLength = static_cast<std::uint32_t>(input.size());
    params.outputLength = &length;
    params.rows = rows;
    params.columns = columns;
    params.bitsAllocated = bits;
    params.bitsStored = bits;
    params.colour = colour;
    Compressed result;
    result.ok = PixelCodec(TransferSyntax::RLELossless).Compress(params);
    if (result.ok)
        result.bytes.assign(params.output, params.output + length);
    // The buffer Compress leaves in params.output is released with delete[] whether or not
    // compression succeeded.
    delete[] params.output;
    return result;
}

// out must already have the expected decoded size. That size goes in as the capacity through
// outputLength.
bool Unrle(const Bytes& rle, std::uint32_t rows, std::uint32_t columns, std::uint8_t bits, Bytes& out)
{
    CodecParams params;
    std::uint32_t expected = static_cast<std::uint32_t>(out.size());
    params.output = out.data();
    params.input = rle.data();
    params.inputLength = static_cast<std::uint32_t>(rle.size());
    params.outputLength = &expected;
    params.rows = rows;
    params.columns = columns;
    params.bitsAllocated = bits;
    // Rounds up to whole bytes: 16 bits gives 2, and 8 bits gives 1.
    params.bytesPerSample = (bits + 7u) / 8u;
    return PixelCodec(TransferSyntax::RLELossless).Decompress(params);
}

}  // namespace

TEST(PackBits, ThreeHundredZerosAreThreeReplicateRuns)
{
    DicomDataSet set = MakeImage(1, 300, 8, "MONOCHROME2", Bytes(300, 0), TransferSyntax::RLELossless);
    // 300 zeros take a 64-byte header plus 6 bytes of runs, 70 in all.
    ASSERT_EQ(set.CompressPixelData(), 70u);
    const std::uint8_t* rle = set.pixelCache.bytes.get();
    // The header holds a segment count of 1, the first offset at 64, and zeros for the unused
    // offsets.
    EXPECT_EQ(LE32At(rle), 1u);
    EXPECT_EQ(LE32At(rle + 4), 64u);
    for (int w = 2; w < 16; ++w)
        EXPECT_EQ(LE32At(rle + 4 * w), 0u);
    // 0x81 (-127) repeats 128 zeros, twice makes 256, and 0xD5 (-43) adds 44, totalling 300.
    EXPECT_EQ(Bytes(rle + 64, rle + 70), (Bytes{0x81, 0x00, 0x81, 0x00, 0xD5, 0x00}));
    EXPECT_EQ(set.pixelCache.syntax, TransferSyntax::RLELossless);
}

TEST(PackBits, LiteralRunsEndAfterTheByteThatStartsARepeat)
{
    // A literal of three (0x02) holds 'A','B','C', then 0xFF (-1) repeats 'C' twice. A single byte
    // becomes a literal of one.
    EXPECT_EQ(Pack({'A', 'B', 'C', 'C', 'C'}), (Bytes{0x02, 'A', 'B', 'C', 0xFF, 'C'}));
    EXPECT_EQ(Pack({7}), (Bytes{0x00, 7}));
    EXPECT_EQ(Pack({7, 8, 9}), (Bytes{0x02, 7, 8, 9}));
    Bytes literal(130);
    for (std::size_t i = 0; i < literal.size(); ++i)
        literal[i] = static_cast<std::uint8_t>(i);
    const Bytes packed = Pack(literal);
    // The 130 distinct bytes split into a run of 128 (control 127), then at index 1+128 = 129 a
    // run of 2 (control 1).
    EXPECT_EQ(packed[0], 127);  // 128 literal bytes at most
    EXPECT_EQ(packed[129], 1);
}

TEST(PackBits, DecodeOfOneLiteralAndDamagedRuns)
{
    Bytes out(4, 0xEE);
    // capacity goes in as room in out and comes back as the number of bytes written.
    std::uint32_t capacity = 4;
    const Bytes one = {0x00, 0x5A};
    ASSERT_TRUE(PackBitsDecode(out.data(), one.data(), 2, capacity));
    EXPECT_EQ(capacity, 1u);
    EXPECT_EQ(out[0], 0x5A);
    // A run that does not fit ends the segment without being written; -128 is skipped.
    const Bytes runs = {0x80, 0xFE, 0x11, 0xFD, 0x22};
    capacity = 4;
    ASSERT_TRUE(PackBitsDecode(out.data(), runs.data(), 5, capacity));
    EXPECT_EQ(capacity, 3u);
    // A literal that runs past the input ends the segment.
    const Bytes cut = {0x05, 1, 2};
    capacity = 4;
    ASSERT_TRUE(PackBitsDecode(out.data(), cut.data(), 3, capacity));
    EXPECT_EQ(capacity, 0u);
}

TEST(PackBits, RandomInputsRoundTripThroughTheReferenceDecoder)
{
    std::uint32_t state = 12345;
    for (int round = 0; round < 200; ++round) {
        // Lengths are 1 + (round×13 mod 700), so they run from 1 to 700.
        Bytes input(1 + round * 13 % 700);
        for (auto& b : input) {
            state = state * 1103515245u + 12345u;
            // A fixed LCG. When the top three bits are below 3 (about 3 in 8 bytes), the byte is
            // the round number, which creates repeats among the random bytes.
            b = (state >> 29) < 3 ? static_cast<std::uint8_t>(round) : static_cast<std::uint8_t>(state >> 24);
        }
        const Bytes packed = Pack(input);
        // The encoder pads its output to an even length.
        EXPECT_EQ(packed.size() % 2, 0u);
        Bytes unpacked = ReferenceUnpack(packed);
        unpacked.resize(input.size());  // the pad byte may decode as a stray literal
        EXPECT_EQ(unpacked, input) << round;
    }
}

TEST(Rle, RgbIsThreePlanesAndRoundTrips)
{
    const Bytes rgb = {10, 20, 30, 11, 21, 31, 12, 22, 32, 13, 23, 33, 14, 24, 34, 15, 25, 35};
    // Six RGB pixels (18 bytes) become three segments, so the header count is 3 and the first
    // segment starts at 64.
    const Compressed c = RunRle(2, 3, 8, kColourRGB, rgb);
    ASSERT_TRUE(c.ok);
    EXPECT_EQ(LE32At(c.bytes.data()), 3u);
    const std::uint32_t o1 = LE32At(&c.bytes[4]), o2 = LE32At(&c.bytes[8]), o3 = LE32At(&c.bytes[12]);
    EXPECT_EQ(o1, 64u);
    // Each segment runs to the next offset or to the end of the buffer. The red plane is the first
    // byte of every pixel.
    Bytes red = ReferenceUnpack(Bytes(c.bytes.begin() + o1, c.bytes.begin() + o2));
    Bytes blue = ReferenceUnpack(Bytes(c.bytes.begin() + o3, c.bytes.end()));
    // Trimming to the six pixels drops whatever the pad byte decodes to.
    red.resize(6);
    blue.resize(6);
    EXPECT_EQ(red, (Bytes{10, 11, 12, 13, 14, 15}));
    EXPECT_EQ(blue, (Bytes{30, 31, 32, 33, 34, 35}));
    Bytes out(rgb.size());
    ASSERT_TRUE(Unrle(c.bytes, 2, 3, 8, out));
    EXPECT_EQ(out, rgb);
}

TEST(Rle, SixteenBitSamplesAreTwoPlanesMostSignificantFirst)
{
    // Little-endian samples 0x1234, 0x5678, 0x9ABC, 0xDEF0. Segment one holds their high bytes and
    // segment two their low bytes.
    const Bytes pixels = {0x34, 0x12, 0x78, 0x56, 0xBC, 0x9A, 0xF0, 0xDE};
    const Compressed c = RunRle(2, 2, 16, kColourGrey, pixels);
    ASSERT_TRUE(c.ok);
    ASSERT_EQ(LE32At(c.bytes.data()), 2u);
    const std::uint32_t o1 = LE32At(&c.bytes[4]), o2 = LE32At(&c.bytes[8]);
    Bytes high = ReferenceUnpack(Bytes(c.bytes.begin() + o1, c.bytes.begin() + o2));
    Bytes low = ReferenceUnpack(Bytes(c.bytes.begin() + o2, c.bytes.end()));
    high.resize(4);
    low.resize(4);
    EXPECT_EQ(high, (Bytes{0x12, 0x56, 0x9A, 0xDE}));
    EXPECT_EQ(low, (Bytes{0x34, 0x78, 0xBC, 0xF0}));
    Bytes out(pixels.size());
    ASSERT_TRUE(Unrle(c.bytes, 2, 2, 16, out));
    EXPECT_EQ(out, pixels);
}

TEST(Rle, OlderSingleSegmentSixteenBitLayoutStillReads)
{
    // 5 rows × 6 columns × 2 bytes gives 60 bytes, packed as one stream in stored order with no
    // split into planes.
    const Bytes pixels = TestPixels(6 * 5 * 2, 16);
    StreamBuilder rle;
    rle.U32(1).U32(64);
    // Zero-fills the remaining offsets up to the 64-byte header.
    rle.bytes.resize(64, 0);
    rle.Raw(Pack(pixels));
    Bytes out(pixels.size());
    ASSERT_TRUE(Unrle(rle.bytes, 5, 6, 16, out));
    EXPECT_EQ(out, pixels);
}

TEST(Rle, HostileHeadersFail)
{
    // Sixteen segments is more than the 15 offsets a 64-byte header can hold. Offset 32 lies
    // inside the header. 70 then 66 decreases. 5000 is past the input's 72 bytes.
    struct Case { const char* name; std::vector<std::uint32_t> words; } cases[] = {
        {"sixteen segments", {16, 64}},
        {"zero segments", {0}},
        {"offset inside the header", {1, 32}},
        {"offsets decreasing", {2, 70, 66}},
        {"offset past the input", {1, 5000}},
    };
    for (const Case& c : cases) {
        StreamBuilder rle;
        for (std::uint32_t w : c.words)
            rle.U32(w);
        rle.bytes.resize(64, 0);
        // A small, plausible body, so that only the header can be the reason for failure.
        rle.Raw({0x01, 0x01, 0x02, 0x00, 0xFF, 0x05, 0x00, 0x00});
        Bytes out(4);
        EXPECT_FALSE(Unrle(rle.bytes, 2, 2, 8, out)) << c.name;
    }
    Bytes out(4);
    // 40 bytes cannot hold the 64-byte header.
    EXPECT_FALSE(Unrle(Bytes(40, 0), 2, 2, 8, out)) << "shorter than the header";
}

TEST(Rle, CompressorRefusesTooFewPixelBytes)
{
    // 4×4 pixels at 16 bits need 32 bytes, and 2×2 RGB needs 12; one byte short is refused and the
    // exact count passes. Zero rows is refused even when bytes are present.
    EXPECT_FALSE(RunRle(4, 4, 16, kColourGrey, Bytes(31, 1)).ok);
    EXPECT_FALSE(RunRle(2, 2, 8, kColourRGB, Bytes(11, 1)).ok);
    EXPECT_TRUE(RunRle(2, 2, 8, kColourRGB, Bytes(12, 1)).ok);
    EXPECT_FALSE(RunRle(0, 2, 8, kColourGrey, Bytes(12, 1)).ok);
}

TEST(CompressPixelData, RefusedInterpretationsAndSyntaxes)
{
    // YBR_FULL is refused, and the pixel cache is left without bytes.
    DicomDataSet ybr = MakeImage(2, 2, 8, "YBR_FULL", Bytes(12, 1), TransferSyntax::RLELossless);
    EXPECT_EQ(ybr.CompressPixelData(), 0u);
    EXPECT_FALSE(ybr.pixelCache.HoldsBytes());
    for (TransferSyntax syntax : {TransferSyntax::ImplicitVRLittleEndian, TransferSyntax::ExplicitVRLittleEndian,
                                  TransferSyntax::ExplicitVRBigEndian, TransferSyntax::Unknown}) {
        DicomDataSet set = MakeImage(2, 2, 8, "MONOCHROME2", Bytes(4, 1), syntax);
        // A native or unknown syntax gives nothing to compress, so the result is 0.
        EXPECT_EQ(set.CompressPixelData(), 0u) << int(syntax);
    }
    DicomDataSet noPixels = MakeImage(2, 2, 8, "MONOCHROME2", Bytes(4, 1), TransferSyntax::RLELossless);
    noPixels.Erase(kPixelDataTag);
    EXPECT_EQ(noPixels.CompressPixelData(), 0u);
    DicomDataSet palette = MakeImage(2, 2, 8, "PALETTE COLOR", Bytes(4, 1), TransferSyntax::RLELossless);
    // PALETTE COLOR is accepted; its result is more than the 64-byte header.
    EXPECT_GT(palette.CompressPixelData(), 64u);
}

namespace {

// Set by the fake codec and read back by the test.
std::uint32_t gJpegCapacitySeen = 0;

// Writes two bytes into the output buffer and reports them through outputLength. The return value
// 1 tells the seam the codec succeeded.
int FakeJpeg8Compress(CodecParams& params)
{
    // Records inputLength + 5000, so 5004 shows that the codec received the 4 pixel bytes of the
    // 2×2 8-bit image.
    gJpegCapacitySeen = params.inputLength + 5000;
    params.output[0] = 0xFF;
    params.output[1] = 0xD8;
    *params.outputLength = 2;
    return 1;
}

int FailingDecompress(CodecParams&) { return 0; }

}  // namespace

// Registration is global, so the test ends by registering an empty set. Other tests then see no
// external codecs.
TEST(PixelCodec, ExternalCodecsPlugInThroughTheSeam)
{
    DicomDataSet set = MakeImage(2, 2, 8, "MONOCHROME2", Bytes(4, 9), TransferSyntax::JPEGBaseline);
    EXPECT_EQ(set.CompressPixelData(), 0u);  // nothing registered

    ExternalPixelCodecs codecs;
    codecs.jpeg8Compress = FakeJpeg8Compress;
    codecs.jpeg8Decompress = FailingDecompress;
    RegisterExternalPixelCodecs(codecs);
    // The count returned is the fake's outputLength of 2.
    EXPECT_EQ(set.CompressPixelData(), 2u);
    EXPECT_EQ(gJpegCapacitySeen, 5004u);
    EXPECT_EQ(set.pixelCache.bytes[1], 0xD8);
    DicomDataSet j2k = MakeImage(2, 2, 8, "MONOCHROME2", Bytes(4, 9), TransferSyntax::JPEG2000);
    EXPECT_EQ(j2k.CompressPixelData(), 0u);  // no JPEG 2000 codec registered
    RegisterExternalPixelCodecs(ExternalPixelCodecs{});
    // After an empty set is registered, the JPEG path is gone and the result is 0 again.
    EXPECT_EQ(set.CompressPixelData(), 0u);
}
