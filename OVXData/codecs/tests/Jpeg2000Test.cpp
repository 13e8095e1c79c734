// The JPEG 2000 codec: lossless and lossy round trips, the code stream it
// writes, its checks of samples against the depth, and damaged or oversized
// streams.
#include "CodecTestSupport.h"

#include <atomic>
#include <filesystem>
#include <functional>
#include <thread>

using namespace codectest;

namespace {

// Checks for the start of a raw JPEG 2000 code stream: the SOC marker FF4F followed at once by the
// SIZ marker FF51. It requires more than four bytes, so a stream holding only those two markers
// fails.
bool IsCodeStream(const Bytes& bytes)
{
    return bytes.size() > 4 && bytes[0] == 0xFF && bytes[1] == 0x4F && bytes[2] == 0xFF && bytes[3] == 0x51;
}

// One lossless round trip. `colour` is handed to Compress unchanged; every case but the last gives
// -1.
struct LosslessCase {
    const char* name;
    TransferSyntax syntax;
    std::uint32_t columns, rows, components, bitsStored;
    int colour;
};

class Jpeg2000Lossless : public ::testing::TestWithParam<LosslessCase> {};

}  // namespace

TEST_P(Jpeg2000Lossless, RoundTripsExactlyThroughACodeStream)
{
    const LosslessCase& c = GetParam();
    const TestImage image = MakeTestImage(c.columns, c.rows, c.components, c.bitsStored);
    const Bytes stream = Compress(image, c.syntax, c.colour);
    ASSERT_FALSE(stream.empty());
    EXPECT_TRUE(IsCodeStream(stream));
    // The codec's output always has an even length, so a stream with an odd byte count fails here.
    EXPECT_EQ(stream.size() % 2, 0u);
    const Bytes decoded = Decompress(stream, image, c.syntax);
    // The decoded length is the raw length rounded up to even. For Grey8Odd1001x999, 1001 × 999
    // one-byte samples make 999,999 bytes, so 1,000,000 are expected.
    ASSERT_EQ(decoded.size(), image.pixels.size() + (image.pixels.size() & 1));
    EXPECT_TRUE(std::equal(image.pixels.begin(), image.pixels.end(), decoded.begin()));
    if (decoded.size() > image.pixels.size()) {
        EXPECT_EQ(decoded.back(), 0);  // the pad byte of an odd sample count
    }
}

INSTANTIATE_TEST_SUITE_P(
    Codec, Jpeg2000Lossless,
    ::testing::Values(LosslessCase{"Grey8Odd1001x999", TransferSyntax::JPEG2000Lossless, 1001, 999, 1, 8, -1},
                      LosslessCase{"Grey12", TransferSyntax::JPEG2000Lossless, 300, 200, 1, 12, -1},
                      LosslessCase{"Grey16", TransferSyntax::JPEG2000Lossless, 64, 40, 1, 16, -1},
                      LosslessCase{"Rgb8", TransferSyntax::JPEG2000Lossless, 90, 70, 3, 8, -1},
                      LosslessCase{"Tiny3x2", TransferSyntax::JPEG2000Lossless, 3, 2, 1, 12, -1},
                      LosslessCase{"OneRow", TransferSyntax::JPEG2000Lossless, 257, 1, 3, 8, -1},
                      LosslessCase{"UnknownColourUnderLossySyntax", TransferSyntax::JPEG2000, 80, 64, 1, 12,
                                   int(kColourUnknown)}),
    [](const auto& info) { return std::string(info.param.name); });

namespace {

struct LossyCase {
    const char* name;
    std::uint32_t components, bitsStored;
    double rate;  // compressed size as a fraction of the raw samples
    double minimumPsnr;
};

class Jpeg2000Lossy : public ::testing::TestWithParam<LossyCase> {};

}  // namespace

TEST_P(Jpeg2000Lossy, CodesAtTheStatedRateAndStaysClose)
{
    const LossyCase& c = GetParam();
    const TestImage image = MakeTestImage(256, 192, c.components, c.bitsStored);
    const Bytes stream = Compress(image, TransferSyntax::JPEG2000);
    ASSERT_TRUE(IsCodeStream(stream));
    // Raw size of the samples in bytes. For Grey12 this is 256 × 192 × 12 / 8 = 73,728, so at rate
    // 0.18 the stream must fall between about 6,636 and 13,538 bytes.
    const double raw = 256.0 * 192 * c.components * c.bitsStored / 8;
    EXPECT_LE(stream.size(), raw * c.rate * 1.02 + 2);
    EXPECT_GE(stream.size(), raw * c.rate * 0.5);
    const Bytes decoded = Decompress(stream, image, TransferSyntax::JPEG2000);
    ASSERT_FALSE(decoded.empty());
    EXPECT_GE(Psnr(image, decoded), c.minimumPsnr);
    // The upper bound checks that the lossy path lost something and did not code reversibly.
    EXPECT_LT(Psnr(image, decoded), 1000);  // lossy: not exact
}

INSTANTIATE_TEST_SUITE_P(Codec, Jpeg2000Lossy,
                         ::testing::Values(LossyCase{"Grey12", 1, 12, 0.18, 40}, LossyCase{"Grey8", 1, 8, 0.18, 36},
                                           LossyCase{"Rgb8", 3, 8, 0.12, 34}),
                         [](const auto& info) { return std::string(info.param.name); });

namespace {

// The threads of this process, as the system lists them.
std::size_t ThreadsOfThisProcess()
{
    // The error_code overloads never throw. Where /proc/self/task cannot be read, the loop ends at
    // once and the count is 0.
    std::error_code error;
    std::size_t count = 0;
    for (std::filesystem::directory_iterator it("/proc/self/task", error), end; !error && it != end;
         it.increment(error))
        ++count;
    return count;
}

// Runs the work again and again while another thread watches the number of
// threads of the process, until the work has been seen with `wanted` threads
// beside the test's own (or the attempts run out); the most seen beside them.
std::size_t MostThreadsDuring(const std::function<bool()>& work, std::size_t wanted)
{
    // `watching` is a handshake: the main thread waits until the watcher has taken at least one
    // reading before it measures its own baseline.
    std::atomic<bool> watching{false}, stop{false};
    std::atomic<std::size_t> most{0};
    std::thread watcher([&] {
        while (!stop) {
            // This load-then-store is not one atomic step, but only the watcher writes `most`, so
            // no reading is lost.
            most = std::max(most.load(), ThreadsOfThisProcess());
            watching = true;
        }
    });
    while (!watching)
        std::this_thread::yield();
    // Taken after the watcher started, so the baseline already includes the watcher and the test's
    // thread. Only threads the work starts count above it.
    const std::size_t own = ThreadsOfThisProcess();
    // Stops as soon as `wanted` extra threads have been seen, or after 50 runs. Every run must
    // report success.
    for (int attempt = 0; attempt < 50 && most < own + wanted; ++attempt)
        EXPECT_TRUE(work());
    stop = true;
    watcher.join();
    return most > own ? most - own : 0;
}

}  // namespace

// OpenJPEG works on one thread unless asked for more: the codec asks for one
// per core, both ways.
TEST(Jpeg2000, CompressionAndDecompressionRunOnEveryCore)
{
    // hardware_concurrency may return 0 when the count is unknown, and this check skips that case
    // too.
    const std::size_t cores = std::thread::hardware_concurrency();
    if (cores < 2)
        GTEST_SKIP() << "a machine of one core";
    const TestImage image = MakeTestImage(1024, 768, 1, 12);
    for (TransferSyntax syntax : {TransferSyntax::JPEG2000Lossless, TransferSyntax::JPEG2000}) {
        SCOPED_TRACE(int(syntax));
        // Compressed once up front, so the decompression runs have a stream to read.
        const Bytes stream = Compress(image, syntax);
        ASSERT_FALSE(stream.empty());
        EXPECT_GE(MostThreadsDuring([&] { return !Compress(image, syntax).empty(); }, cores), cores);
        EXPECT_GE(MostThreadsDuring([&] { return !Decompress(stream, image, syntax).empty(); }, cores), cores);
    }
}

TEST(Jpeg2000, CompressionRefusesSamplesBeyondTheDepth)
{
    // Shifting each 12-bit sample left by four bits leaves values as high as 4095 << 4 = 65520.
    // Both syntaxes must then refuse with an empty result.
    TestImage leftAligned = MakeTestImage(32, 32, 1, 12);
    for (std::size_t i = 0; i < leftAligned.Samples(); ++i)
        leftAligned.SetSample(i, leftAligned.Sample(i) << 4);  // reaches 65520
    for (TransferSyntax syntax : {TransferSyntax::JPEG2000Lossless, TransferSyntax::JPEG2000})
        EXPECT_TRUE(Compress(leftAligned, syntax).empty());
    TestImage edge = MakeTestImage(32, 32, 1, 12);
    // 4095 is the largest 12-bit value and is accepted; 4096 at the same position is one past the
    // depth and is refused.
    edge.SetSample(5, 4095);
    EXPECT_FALSE(Compress(edge, TransferSyntax::JPEG2000Lossless).empty());
    edge.SetSample(5, 4096);
    EXPECT_TRUE(Compress(edge, TransferSyntax::JPEG2000Lossless).empty());
}

TEST(Jpeg2000, DecodedSamplesBeyondTheImageDepthFailUnderTheLosslessSyntaxAndAreHeldUnderTheLossyOne)
{
    // A reversible 16-bit stream decoded for a data set that says 12 bits
    // stored: its samples do not fit the image.
    TestImage sixteen = MakeTestImage(40, 30, 1, 16);
    const Bytes stream = Compress(sixteen, TransferSyntax::JPEG2000Lossless);
    ASSERT_FALSE(stream.empty());
    TestImage twelve = sixteen;
    twelve.bitsStored = 12;
    // The stream's 16-bit samples overflow the stated 12 bits, so the lossless syntax yields
    // nothing. The true 16-bit depth decodes.
    EXPECT_TRUE(Decompress(stream, twelve, TransferSyntax::JPEG2000Lossless).empty());
    EXPECT_FALSE(Decompress(stream, sixteen, TransferSyntax::JPEG2000Lossless).empty());
    // The lossy syntax promises no exact values: each sample is held to 4095.
    TestImage held = sixteen;
    for (std::size_t i = 0; i < held.Samples(); ++i)
        held.SetSample(i, std::min(held.Sample(i), 4095u));
    // Under the lossy syntax the same decode succeeds, with each sample clamped to 4095.
    EXPECT_EQ(Decompress(stream, twelve, TransferSyntax::JPEG2000), held.pixels);
}

TEST(Jpeg2000, ImageLargerThanExpectedIsCutAtTheExpectedLength)
{
    const TestImage image = MakeTestImage(64, 64, 1, 12);
    const Bytes stream = Compress(image, TransferSyntax::JPEG2000Lossless);
    TestImage half = image;
    half.rows = 32;
    // 64 columns × 32 rows × 2 bytes per 12-bit sample = 4,096 bytes. The output must be the first
    // 32 rows of the full image.
    half.pixels.resize(64 * 32 * 2);
    const Bytes decoded = Decompress(stream, half, TransferSyntax::JPEG2000Lossless);
    ASSERT_EQ(decoded.size(), half.pixels.size());
    EXPECT_TRUE(std::equal(decoded.begin(), decoded.end(), image.pixels.begin()));
    // An expected length that ends inside a row or a sample.
    const Bytes odd = Decompress(stream, half, TransferSyntax::JPEG2000Lossless, nullptr, 777);
    ASSERT_EQ(odd.size(), 777u);
    EXPECT_TRUE(std::equal(odd.begin(), odd.end(), image.pixels.begin()));
}

TEST(Jpeg2000, DamagedStreamsFailCleanly)
{
    const TestImage image = MakeTestImage(96, 80, 1, 12);
    const Bytes stream = Compress(image, TransferSyntax::JPEG2000Lossless);
    // The stream must exceed 200 bytes, so the 60-byte prefix and the random offsets below land
    // inside real data.
    ASSERT_GT(stream.size(), 200u);
    // An empty input, 400 bytes with no SOC marker, and a prefix that ends inside the headers must
    // all give an empty result.
    EXPECT_TRUE(Decompress(Bytes{}, image, TransferSyntax::JPEG2000Lossless).empty());
    EXPECT_TRUE(Decompress(Bytes(400, 0x33), image, TransferSyntax::JPEG2000Lossless).empty());
    EXPECT_TRUE(Decompress(Bytes(stream.begin(), stream.begin() + 60), image, TransferSyntax::JPEG2000).empty());
    // Other syntaxes are not this codec's.
    CodecParams params;
    // A default CodecParams is enough here. The call is expected to fail on the syntax alone.
    EXPECT_FALSE(Jpeg2000Compress(params, TransferSyntax::JPEGBaseline));
    EXPECT_FALSE(Jpeg2000Decompress(params, TransferSyntax::RLELossless));

    // The fixed seed makes every run damage the stream in the same places.
    std::mt19937 random(17);
    for (int trial = 0; trial < 60; ++trial) {
        Bytes damaged = stream;
        // Every third trial also truncates the stream, to between 4 and size − 1 bytes.
        if (trial % 3 == 0)
            damaged.resize(4 + random() % (damaged.size() - 4));
        // Offsets start at 4, so the first four bytes survive. IsCodeStream-style start checks
        // still pass, and the damage reaches the decoder.
        for (int k = 0; k < 6; ++k)
            damaged[4 + random() % (damaged.size() - 4)] = static_cast<std::uint8_t>(random());
        const Bytes decoded = Decompress(damaged, image, TransferSyntax::JPEG2000Lossless);
        // A damaged stream may still decode. When it does, no sample may go past 12 bits.
        if (!decoded.empty()) {
            TestImage result = image;
            result.pixels.assign(decoded.begin(), decoded.end());
            for (std::size_t i = 0; i < image.Samples(); ++i)
                ASSERT_LE(result.Sample(i), 4095u);
        }
    }
}

TEST(Jpeg2000, ImageDataSetRoundTripsThroughAFile)
{
    ScratchDir dir;
    const TestImage image = MakeTestImage(120, 90, 1, 12);
    for (TransferSyntax syntax : {TransferSyntax::JPEG2000Lossless, TransferSyntax::JPEG2000}) {
        DicomDataSet set = MakeImageSet(image, syntax);
        UseCodecs();
        const std::string file = dir.File("j2k" + std::to_string(int(syntax)) + ".dcm");
        ASSERT_TRUE(WriteDicomFile(set, file));
        DicomDataSet read;
        DicomFileMeta meta;
        ASSERT_TRUE(ReadDicomFile(read, file, &meta));
        // The written file meta must carry exactly this implementation class UID after reading
        // back.
        EXPECT_EQ(meta.ImplementationClassUid(), "1.2.840.775533.1.2005.3");
        const Bytes pixels = PixelsOf(read);
        ASSERT_EQ(pixels.size(), image.pixels.size());
        // The lossless syntax must round-trip exactly; the lossy one must stay at 40 dB or better.
        if (syntax == TransferSyntax::JPEG2000Lossless)
            EXPECT_EQ(pixels, image.pixels);
        else
            EXPECT_GE(Psnr(image, pixels), 40);
    }
}

TEST(Jpeg2000, WithoutAStatedDepthTheStreamsPrecisionChoosesTheSampleSize)
{
    const TestImage image = MakeTestImage(40, 30, 1, 12);
    const Bytes stream = Compress(image, TransferSyntax::JPEG2000Lossless);
    Bytes output(image.pixels.size());
    // Passed by pointer. It starts at the output buffer's size, 40 × 30 × 2 = 2,400 bytes.
    std::uint32_t length = static_cast<std::uint32_t>(output.size());
    CodecParams params;
    params.output = output.data();
    params.input = stream.data();
    params.inputLength = static_cast<std::uint32_t>(stream.size());
    params.outputLength = &length;
    // No bits stored is set. The stream's 12-bit precision must lead to two-byte samples, matching
    // the image exactly.
    params.columns = 40;
    params.rows = 30;
    ASSERT_TRUE(Jpeg2000Decompress(params, TransferSyntax::JPEG2000Lossless));
    EXPECT_EQ(output, image.pixels);
}
