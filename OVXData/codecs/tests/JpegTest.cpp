// The JPEG codecs of 8-bit and 12-bit samples: round trips, the qualities
// they code with, the output rules and their failures on bad input.
#include "CodecTestSupport.h"

#include <cstdio>
#include <cstdlib>

extern "C" {
#include <jpeglib.h>
}

using namespace codectest;

namespace {

// The luminance quantisation table of the JPEG standard's example (K.1), in
// natural order, and the IJG scaling of a table for a quality, with baseline
// forcing the entries into 1..255. Written here from those definitions.
constexpr int kLuminanceTable[64] = {16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
                                     14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
                                     18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
                                     49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};

int ScaledEntry(int entry, int quality)
{
    const int scale = quality < 50 ? 5000 / quality : 200 - 2 * quality;
    return std::clamp((entry * scale + 50) / 100, 1, 255);
}

// The first quantisation table of a stream, in natural order (DQT stores it
// in zig-zag order).
std::vector<int> FirstQuantisationTable(const Bytes& stream)
{
    static constexpr int kZigZag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                        12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                        35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                        58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};
    for (std::size_t i = 2; i + 4 + 64 < stream.size(); ++i) {
        if (stream[i] == 0xFF && stream[i + 1] == 0xDB) {
            std::vector<int> table(64);
            if (stream[i + 4] >> 4 != 0)  // 16-bit entries: never with baseline forced
                return {};
            for (int k = 0; k < 64; ++k)
                table[kZigZag[k]] = stream[i + 5 + k];
            return table;
        }
    }
    return {};
}

std::uint8_t FramePrecision(const Bytes& stream)
{
    for (std::size_t i = 2; i + 4 < stream.size(); ++i)
        if (stream[i] == 0xFF && (stream[i + 1] == 0xC0 || stream[i + 1] == 0xC1))
            return stream[i + 4];
    return 0;
}

struct QualityCase {
    const char* name;
    TransferSyntax syntax;
    std::uint32_t components, bitsStored;
    int colour;
    int quality;
    std::uint8_t precision;
};

class JpegQuality : public ::testing::TestWithParam<QualityCase> {};

}  // namespace

TEST_P(JpegQuality, StreamCarriesTheTablesOfTheStatedQuality)
{
    const QualityCase& c = GetParam();
    const TestImage image = MakeTestImage(40, 24, c.components, c.bitsStored);
    const Bytes stream = Compress(image, c.syntax, c.colour);
    ASSERT_FALSE(stream.empty());
    EXPECT_EQ(stream[0], 0xFF);
    EXPECT_EQ(stream[1], 0xD8);
    EXPECT_EQ(stream.size() % 2, 0u);
    EXPECT_EQ(FramePrecision(stream), c.precision);
    const std::vector<int> table = FirstQuantisationTable(stream);
    ASSERT_EQ(table.size(), 64u);
    for (int k = 0; k < 64; ++k)
        ASSERT_EQ(table[k], ScaledEntry(kLuminanceTable[k], c.quality)) << "entry " << k;
}

INSTANTIATE_TEST_SUITE_P(
    Codecs, JpegQuality,
    ::testing::Values(QualityCase{"Grey8", TransferSyntax::JPEGBaseline, 1, 8, int(kColourGrey), 52, 8},
                      QualityCase{"Rgb8", TransferSyntax::JPEGBaseline, 3, 8, int(kColourRGB), 82, 8},
                      QualityCase{"Unknown8", TransferSyntax::JPEGBaseline, 1, 8, int(kColourUnknown), 52, 8},
                      QualityCase{"Grey12", TransferSyntax::JPEGExtended, 1, 12, int(kColourGrey), 5, 12},
                      QualityCase{"Rgb12", TransferSyntax::JPEGExtended, 3, 12, int(kColourRGB), 98, 12},
                      QualityCase{"Unknown12", TransferSyntax::JPEGExtended, 1, 12, int(kColourUnknown), 5, 12}),
    [](const auto& info) { return std::string(info.param.name); });

namespace {

struct RoundTripCase {
    const char* name;
    TransferSyntax syntax;
    std::uint32_t columns, rows, components, bitsStored;
    double minimumPsnr;
};

class JpegRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

}  // namespace

TEST_P(JpegRoundTrip, DecodesToTheSameSizeWithinTheDepthAndCloseToTheOriginal)
{
    const RoundTripCase& c = GetParam();
    const TestImage image = MakeTestImage(c.columns, c.rows, c.components, c.bitsStored);
    const Bytes stream = Compress(image, c.syntax);
    ASSERT_FALSE(stream.empty());
    EXPECT_LT(stream.size(), image.pixels.size());
    const Bytes decoded = Decompress(stream, image, c.syntax);
    ASSERT_EQ(decoded.size(), image.pixels.size() + (image.pixels.size() & 1));
    TestImage result = image;
    result.pixels.assign(decoded.begin(), decoded.begin() + static_cast<std::ptrdiff_t>(image.pixels.size()));
    std::uint32_t largest = 0;
    for (std::size_t i = 0; i < result.Samples(); ++i)
        largest = std::max(largest, result.Sample(i));
    EXPECT_LE(largest, (1u << c.bitsStored) - 1);
    EXPECT_GE(Psnr(image, result.pixels), c.minimumPsnr);
    if (decoded.size() > image.pixels.size()) {
        EXPECT_EQ(decoded.back(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Codecs, JpegRoundTrip,
    ::testing::Values(RoundTripCase{"Grey8", TransferSyntax::JPEGBaseline, 101, 77, 1, 8, 34},
                      RoundTripCase{"Rgb8", TransferSyntax::JPEGBaseline, 64, 50, 3, 8, 30},
                      RoundTripCase{"Grey12", TransferSyntax::JPEGExtended, 97, 61, 1, 12, 24},
                      RoundTripCase{"Grey12Odd", TransferSyntax::JPEGExtended, 33, 7, 1, 12, 20},
                      RoundTripCase{"Rgb12", TransferSyntax::JPEGExtended, 48, 40, 3, 12, 40},
                      RoundTripCase{"Grey10", TransferSyntax::JPEGExtended, 80, 60, 1, 10, 24}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Jpeg, BothLibjpegBuildsWorkInOneProcessInTurn)
{
    const TestImage grey8 = MakeTestImage(64, 64, 1, 8);
    const TestImage grey12 = MakeTestImage(64, 64, 1, 12);
    for (int turn = 0; turn < 3; ++turn) {
        const Bytes a = Compress(grey8, TransferSyntax::JPEGBaseline);
        const Bytes b = Compress(grey12, TransferSyntax::JPEGExtended);
        ASSERT_EQ(FramePrecision(a), 8);
        ASSERT_EQ(FramePrecision(b), 12);
        EXPECT_GE(Psnr(grey8, Decompress(a, grey8, TransferSyntax::JPEGBaseline)), 34);
        EXPECT_GE(Psnr(grey12, Decompress(b, grey12, TransferSyntax::JPEGExtended)), 24);
    }
}

TEST(Jpeg, EachSyntaxDecodesTheOtherPrecisionWithTheMatchingBuild)
{
    // The extended syntax may carry 8-bit streams; an 8-bit stream decodes
    // into bytes whichever JPEG syntax the file names.
    const TestImage grey8 = MakeTestImage(30, 20, 1, 8);
    const Bytes stream = Compress(grey8, TransferSyntax::JPEGBaseline);
    const Bytes viaBaseline = Decompress(stream, grey8, TransferSyntax::JPEGBaseline);
    const Bytes viaExtended = Decompress(stream, grey8, TransferSyntax::JPEGExtended);
    ASSERT_FALSE(viaBaseline.empty());
    EXPECT_EQ(viaBaseline, viaExtended);
}

TEST(Jpeg, CompressorsRefuseSamplesOrContainersTheyDoNotCode)
{
    // A 12-bit image stored left-aligned reaches 65520: the 12-bit codec
    // must refuse it rather than code it wrongly.
    TestImage leftAligned = MakeTestImage(16, 16, 1, 12);
    for (std::size_t i = 0; i < leftAligned.Samples(); ++i)
        leftAligned.SetSample(i, leftAligned.Sample(i) << 4);
    EXPECT_TRUE(Compress(leftAligned, TransferSyntax::JPEGExtended).empty());

    TestImage oneHigh = MakeTestImage(16, 16, 1, 12);
    oneHigh.SetSample(200, 4096);
    EXPECT_TRUE(Compress(oneHigh, TransferSyntax::JPEGExtended).empty());
    oneHigh.SetSample(200, 4095);
    EXPECT_FALSE(Compress(oneHigh, TransferSyntax::JPEGExtended).empty());

    // More than 12 bits stored is never JPEG here.
    TestImage sixteen = MakeTestImage(16, 16, 1, 16);
    EXPECT_TRUE(Compress(sixteen, TransferSyntax::JPEGExtended).empty());
    EXPECT_TRUE(Compress(sixteen, TransferSyntax::JPEGBaseline).empty());
    // Each build codes only its own container.
    EXPECT_TRUE(Compress(MakeTestImage(16, 16, 1, 12), TransferSyntax::JPEGBaseline).empty());
    EXPECT_TRUE(Compress(MakeTestImage(16, 16, 1, 8), TransferSyntax::JPEGExtended).empty());
}

TEST(Jpeg, DecodedImageLargerThanExpectedFailsAndSmallerLeavesZeros)
{
    const TestImage big = MakeTestImage(64, 48, 1, 8);
    const Bytes stream = Compress(big, TransferSyntax::JPEGBaseline);
    ASSERT_FALSE(stream.empty());
    // The data set says 32 x 48: the stream would write past the output.
    TestImage smaller = big;
    smaller.columns = 32;
    smaller.pixels.resize(32 * 48);
    EXPECT_TRUE(Decompress(stream, smaller, TransferSyntax::JPEGBaseline).empty());
    // A larger data set gets the decoded rows and zeros after them.
    TestImage larger = big;
    larger.rows = 60;
    larger.pixels.resize(64 * 60);
    const Bytes decoded = Decompress(stream, larger, TransferSyntax::JPEGBaseline);
    ASSERT_EQ(decoded.size(), 64u * 60);
    EXPECT_GE(Psnr(big, Bytes(decoded.begin(), decoded.begin() + 64 * 48)), 34);
    for (std::size_t i = 64 * 48; i < decoded.size(); ++i)
        ASSERT_EQ(decoded[i], 0) << i;
}

TEST(Jpeg, DecodedSamplesAreHeldToTheImageDepth)
{
    // A 10-bit image whose bright disc sits at the top of the range: lossy
    // coding overshoots there, and the decoder holds samples to 1023.
    TestImage image = MakeTestImage(64, 64, 1, 10);
    for (std::uint32_t y = 20; y < 44; ++y)
        for (std::uint32_t x = 20; x < 44; ++x)
            image.SetSample(y * 64 + x, 1023);
    const Bytes stream = Compress(image, TransferSyntax::JPEGExtended);
    ASSERT_FALSE(stream.empty());
    TestImage wide = image;
    wide.bitsStored = 12;
    const Bytes unbounded = Decompress(stream, wide, TransferSyntax::JPEGExtended);
    const Bytes bounded = Decompress(stream, image, TransferSyntax::JPEGExtended);
    ASSERT_FALSE(bounded.empty());
    TestImage a = image, b = image;
    a.pixels = unbounded;
    b.pixels = bounded;
    bool overshoot = false;
    for (std::size_t i = 0; i < image.Samples(); ++i) {
        overshoot |= a.Sample(i) > 1023;
        ASSERT_EQ(b.Sample(i), std::min(a.Sample(i), 1023u)) << i;
    }
    EXPECT_TRUE(overshoot) << "the case should make lossy coding overshoot";
}

TEST(Jpeg, CorruptTruncatedAndEmptyStreamsFailOrEndCleanly)
{
    const TestImage image = MakeTestImage(128, 128, 1, 8);
    const Bytes stream = Compress(image, TransferSyntax::JPEGBaseline);
    ASSERT_GT(stream.size(), 800u);

    // No bytes at all, and bytes that are not JPEG.
    EXPECT_TRUE(Decompress(Bytes{}, image, TransferSyntax::JPEGBaseline).empty());
    EXPECT_TRUE(Decompress(Bytes(500, 0x5A), image, TransferSyntax::JPEGBaseline).empty());
    EXPECT_TRUE(Decompress(Bytes(stream.begin(), stream.begin() + 100), image, TransferSyntax::JPEGBaseline).empty());

    // A stream cut inside its scan decodes with the fake end of image: the
    // rows before the cut survive.
    const Bytes cut(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(stream.size() * 3 / 4));
    const Bytes partial = Decompress(cut, image, TransferSyntax::JPEGBaseline);
    ASSERT_EQ(partial.size(), image.pixels.size());
    TestImage top = image;
    top.rows = 32;
    top.pixels.resize(128 * 32);
    EXPECT_GE(Psnr(top, Bytes(partial.begin(), partial.begin() + 128 * 32)), 30);

    // Damage throughout the stream: every outcome is a clean one.
    std::mt19937 random(3);
    for (int trial = 0; trial < 200; ++trial) {
        Bytes damaged = stream;
        for (int k = 0; k < 8; ++k)
            damaged[random() % damaged.size()] = static_cast<std::uint8_t>(random());
        for (TransferSyntax syntax : {TransferSyntax::JPEGBaseline, TransferSyntax::JPEGExtended})
            (void)Decompress(damaged, image, syntax);
    }
    // A header that claims a huge frame fails on the size check.
    Bytes huge = stream;
    for (std::size_t i = 2; i + 8 < huge.size(); ++i)
        if (huge[i] == 0xFF && huge[i + 1] == 0xC0) {
            huge[i + 5] = 0xFF;  // height high byte
            huge[i + 7] = 0xFF;  // width high byte
            break;
        }
    EXPECT_TRUE(Decompress(huge, image, TransferSyntax::JPEGBaseline).empty());
}

namespace {

// A progressive stream of an 8-bit grey image from libjpeg itself, in its
// simple progression: six scans, the second of them the first pass over
// the lowest five AC coefficients.
Bytes ProgressiveJpeg(const TestImage& image)
{
    jpeg_compress_struct info;
    jpeg_error_mgr error;
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long length = 0;
    jpeg_mem_dest(&info, &buffer, &length);
    info.image_width = image.columns;
    info.image_height = image.rows;
    info.input_components = 1;
    info.in_color_space = JCS_GRAYSCALE;
    jpeg_set_defaults(&info);
    jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    for (std::uint32_t y = 0; y < image.rows; ++y) {
        JSAMPROW row = const_cast<JSAMPLE*>(image.pixels.data() + static_cast<std::size_t>(y) * image.columns);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    Bytes bytes(buffer, buffer + length);
    std::free(buffer);
    return bytes;
}

// Where each scan starts (its SOS marker) and, after the last, where the
// end-of-image marker is.
std::vector<std::size_t> ScanStarts(const Bytes& stream)
{
    std::vector<std::size_t> starts;
    for (std::size_t i = 2; i + 1 < stream.size(); ++i)
        if (stream[i] == 0xFF && (stream[i + 1] == 0xDA || stream[i + 1] == 0xD9))
            starts.push_back(i);
    return starts;
}

// The stream with its scan `scan` (its header and coded bytes, up to the
// next marker: coded bytes hold 0xFF only before 0x00 or a restart marker)
// given `copies` more times right after it, so the copies use the scan's own
// tables. A repeated first pass sets the same coefficients again.
Bytes WithRepeatedScan(const Bytes& stream, std::size_t scan, std::size_t copies)
{
    const std::size_t begin = ScanStarts(stream).at(scan);
    std::size_t end = begin + 2 + (stream[begin + 2] << 8 | stream[begin + 3]);
    while (end + 1 < stream.size() &&
           !(stream[end] == 0xFF && stream[end + 1] != 0x00 && (stream[end + 1] < 0xD0 || stream[end + 1] > 0xD7)))
        ++end;
    Bytes repeated(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(end));
    for (std::size_t c = 0; c < copies; ++c)
        repeated.insert(repeated.end(), stream.begin() + static_cast<std::ptrdiff_t>(begin),
                        stream.begin() + static_cast<std::ptrdiff_t>(end));
    repeated.insert(repeated.end(), stream.begin() + static_cast<std::ptrdiff_t>(end), stream.end());
    return repeated;
}

}  // namespace

// Every scan is a pass over the whole image and a repeated one costs a few
// bytes; no valid progression has more scans than 64 coefficients x 14 bits
// = 896 for one component, so a grey stream of 896 scans decodes and one of
// 897 is refused before its next pass.
TEST(Jpeg, ProgressiveStreamsOfMoreScansThanAnyProgressionHasAreRefused)
{
    const TestImage image = MakeTestImage(64, 48, 1, 8);
    const Bytes stream = ProgressiveJpeg(image);
    ASSERT_EQ(ScanStarts(stream).size(), 6u + 1);
    const Bytes decoded = Decompress(stream, image, TransferSyntax::JPEGBaseline);
    ASSERT_FALSE(decoded.empty());
    EXPECT_GE(Psnr(image, decoded), 30);

    const Bytes most = WithRepeatedScan(stream, 1, 896 - 6);
    ASSERT_EQ(ScanStarts(most).size(), 896u + 1);
    EXPECT_EQ(Decompress(most, image, TransferSyntax::JPEGBaseline), decoded);
    const Bytes beyond = WithRepeatedScan(stream, 1, 897 - 6);
    EXPECT_TRUE(Decompress(beyond, image, TransferSyntax::JPEGBaseline).empty());
    // Far beyond: still refused, after as many passes as the most a valid
    // stream asks for.
    EXPECT_TRUE(Decompress(WithRepeatedScan(stream, 1, 20000), image, TransferSyntax::JPEGBaseline).empty());
}

TEST(Jpeg, ImageDataSetRoundTripsThroughAFile)
{
    ScratchDir dir;
    for (TransferSyntax syntax : {TransferSyntax::JPEGBaseline, TransferSyntax::JPEGExtended}) {
        const TestImage image = MakeTestImage(70, 50, 1, syntax == TransferSyntax::JPEGBaseline ? 8 : 12);
        DicomDataSet set = MakeImageSet(image, syntax);
        UseCodecs();
        const std::string file = dir.File("jpeg" + std::to_string(int(syntax)) + ".dcm");
        ASSERT_TRUE(WriteDicomFile(set, file));
        DicomDataSet read;
        ASSERT_TRUE(ReadDicomFile(read, file));
        const Bytes pixels = PixelsOf(read);
        ASSERT_EQ(pixels.size(), image.pixels.size());
        EXPECT_GE(Psnr(image, pixels), 24);
    }
}
