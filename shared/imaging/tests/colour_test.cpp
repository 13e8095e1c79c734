// The colour tables, their cache files and the operations on luminance.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ovx/imaging/pixel_block.h"
#include "ovx/imaging/rgb_buffer.h"
#include "ovx/imaging/yiq_converter.h"

#include <ovx/testing/fifo.h>

namespace {

using namespace ovx::imaging;

// A plain model: coefficients as decimal fractions, products formed exactly.
long long Entry(long long tenThousandths, long long j) {
    // Same formula as the converter's Fixed, computed separately in long long so each table entry
    // is checked against an independent result.
    return tenThousandths * j * 65536 / 10000;
}
// Own copies of the coefficients, so a changed coefficient in the library shows up as a mismatch.
const long long kF[9] = {1144, 5866, 2989, -3218, -2741, 5959, 3113, -5227, 2113};
const long long kB[3][3] = {{10000, -11053, 17020}, {10000, -2717, -6485}, {10000, 9562, 6210}};

struct Yiq {
    int y, i, q;
};
Yiq ModelToYiq(int b0, int b1, int b2) {
    long long sy = Entry(kF[0], b0) + Entry(kF[1], b1) + Entry(kF[2], b2);
    long long si = Entry(kF[3], b0) + Entry(kF[4], b1) + Entry(kF[5], b2);
    long long sq = Entry(kF[6], b0) + Entry(kF[7], b1) + Entry(kF[8], b2);
    int y = sy <= 0 ? 0 : static_cast<int>(std::min(255LL, sy >> 16));
    int i = static_cast<int>((si >> 16) + 152), q = static_cast<int>((sq >> 16) + 134);
    return {y, std::max(i, 0), std::max(q, 0)};
}
// Mirrors YiqToRgb: removes the offsets again and keeps each output byte in 0..255.
std::vector<int> ModelToRgb(Yiq p) {
    std::vector<int> out;
    for (int b = 0; b < 3; ++b) {
        long long s = Entry(kB[b][0], p.y) + Entry(kB[b][1], p.i - 152) + Entry(kB[b][2], p.q - 134);
        out.push_back(s <= 0 ? 0 : static_cast<int>(std::min(255LL, s >> 16)));
    }
    return out;
}

// Returns an empty vector when the file cannot be opened.
std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Rebuilds entry index from its four bytes, taking the highest byte first, which undoes the
// converter's lowest-first order.
int32_t LittleEndianAt(const std::vector<uint8_t>& bytes, std::size_t index) {
    uint32_t v = 0;
    for (int b = 3; b >= 0; --b) v = (v << 8) | bytes[index * 4 + b];
    return static_cast<int32_t>(v);
}

class ColourTables : public ::testing::Test {
protected:
    // Each test gets a fresh folder. Setting it before any converter is built makes the
    // constructors write their cache files there.
    void SetUp() override {
        char pattern[] = "/tmp/ovx-lut-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder_ = pattern;
        SetTableCacheFolder(folder_);
    }
    void TearDown() override {
        // Cleared first so converters in later tests write nothing into the removed folder; rmdir
        // succeeds only if nothing else was left behind.
        SetTableCacheFolder("");
        for (const char* name : {"rgbtoyiq.lut", "yiqtorgb.lut", "victim", "other"})
            ::unlink((folder_ + "/" + name).c_str());
        ::rmdir(folder_.c_str());
    }
    std::string Path(const char* name) const { return folder_ + "/" + name; }
    std::string folder_;
};

TEST_F(ColourTables, WorkedCheckValuesAndTheWholeTables) {
    const auto& f = YiqConverter::RgbToYiqTable();
    const auto& b = YiqConverter::YiqToRgbTable();
    // Check values: 1144 × 128 × 65536 / 10000 = 959656.7552 gives 959656; 2989 × 255 gives
    // 4995121; -3218 × 1 gives -21089 after truncation toward zero.
    EXPECT_EQ(f[0 * 256 + 128], 959656);
    EXPECT_EQ(f[2 * 256 + 255], 4995121);
    EXPECT_EQ(f[3 * 256 + 1], -21089);
    EXPECT_EQ(b[255], 16711680);
    EXPECT_EQ(b[256], 11010415);
    for (int t = 0; t < 9; ++t)
        for (int j = 0; j < 256; ++j) ASSERT_EQ(f[t * 256 + j], Entry(kF[t], j)) << t << " " << j;
    for (int k = 0; k < 3; ++k) {
        for (int j = 0; j < 256; ++j) ASSERT_EQ(b[k * 830 + j], Entry(kB[k][0], j));
        for (int j = 0; j <= 304; ++j) ASSERT_EQ(b[k * 830 + 256 + j], Entry(kB[k][1], j - 152));
        for (int j = 0; j <= 268; ++j) ASSERT_EQ(b[k * 830 + 561 + j], Entry(kB[k][2], j - 134));
    }
}

TEST_F(ColourTables, WorkedPixelsThereAndBack) {
    struct Case {
        uint8_t px[3];
        Yiq yiq;
        uint8_t back[3];
    };
    // Black gives the bare offsets. White does not come back exactly, because each truncation
    // loses a little.
    const Case cases[] = {{{0, 0, 0}, {0, 152, 134}, {0, 0, 0}},
                          {{255, 255, 255}, {254, 152, 133}, {252, 254, 253}},
                          {{100, 150, 200}, {159, 197, 128}, {99, 150, 198}}};
    YiqConverter converter;
    for (const Case& c : cases) {
        // Each round trip needs its own RgbToYiq, since the YiqToRgb before it released the
        // planes.
        ASSERT_TRUE(converter.RgbToYiq(c.px, 1));
        EXPECT_EQ(converter.YPlane()[0], c.yiq.y);
        EXPECT_EQ(converter.IPlane()[0], c.yiq.i);
        EXPECT_EQ(converter.QPlane()[0], c.yiq.q);
        uint8_t y = converter.YPlane()[0];
        uint8_t out[3] = {};
        ASSERT_TRUE(converter.YiqToRgb(out, &y, 1));
        EXPECT_EQ(std::vector<uint8_t>(out, out + 3), std::vector<uint8_t>(c.back, c.back + 3));
    }
    // Without planes or pixels there is nothing to do.
    uint8_t y = 0, out[3];
    EXPECT_FALSE(converter.YiqToRgb(out, &y, 1));
    EXPECT_FALSE(converter.RgbToYiq(nullptr, 1));
}

TEST_F(ColourTables, CacheFilesAreWrittenByteExactAndReplacedWhenWrong) {
    { YiqConverter first; }
    std::vector<uint8_t> forward = ReadFile(Path("rgbtoyiq.lut"));
    std::vector<uint8_t> inverse = ReadFile(Path("yiqtorgb.lut"));
    // 2304 forward and 2490 inverse entries of four bytes each.
    ASSERT_EQ(forward.size(), 9216u);
    ASSERT_EQ(inverse.size(), 9960u);
    for (int t = 0; t < 9; ++t)
        for (int j = 0; j < 256; ++j) ASSERT_EQ(LittleEndianAt(forward, t * 256 + j), Entry(kF[t], j));
    EXPECT_EQ(LittleEndianAt(inverse, 256), 11010415);
    // Entry 830 + 561 is the first Q entry of the second block: stored Q 0, standing for -134.
    EXPECT_EQ(LittleEndianAt(inverse, 830 + 561), Entry(kB[1][2], -134));

    // A short file and a file with one wrong byte are replaced.
    std::vector<uint8_t> shortFile(forward.begin(), forward.end() - 1);
    // One file is a byte short and the other has one flipped bit. FileEquals rejects the first by
    // length and the second by content.
    std::ofstream(Path("rgbtoyiq.lut"), std::ios::binary)
        .write(reinterpret_cast<const char*>(shortFile.data()), 9215);
    std::vector<uint8_t> wrong = inverse;
    wrong[1000] ^= 1;
    std::ofstream(Path("yiqtorgb.lut"), std::ios::binary)
        .write(reinterpret_cast<const char*>(wrong.data()), static_cast<std::streamsize>(wrong.size()));
    { YiqConverter second; }
    // The second converter has rewritten both files to the exact bytes.
    EXPECT_EQ(ReadFile(Path("rgbtoyiq.lut")), forward);
    EXPECT_EQ(ReadFile(Path("yiqtorgb.lut")), inverse);
}

TEST_F(ColourTables, APlantedLinkIsReplacedNotFollowed) {
    std::ofstream(Path("victim")) << "keep me";
    // The cache name is made a link to an unrelated file before any converter runs.
    ASSERT_EQ(::symlink(Path("victim").c_str(), Path("rgbtoyiq.lut").c_str()), 0);
    { YiqConverter converter; }
    // Opening with O_NOFOLLOW fails on the link, and the rename replaces the link itself, so the
    // target keeps its text.
    EXPECT_EQ(ReadFile(Path("victim")), std::vector<uint8_t>({'k', 'e', 'e', 'p', ' ', 'm', 'e'}));
    struct stat st {};
    ASSERT_EQ(::lstat(Path("rgbtoyiq.lut").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(ReadFile(Path("rgbtoyiq.lut")).size(), 9216u);
}

TEST_F(ColourTables, APlantedFifoIsReplacedWithoutWaitingForAWriter) {
    // Without O_NONBLOCK, opening a FIFO for reading would wait for a writer; ReturnsWithin bounds
    // how long the constructor may take.
    ASSERT_TRUE(ovx::testing::MakeFifo(Path("rgbtoyiq.lut")));
    EXPECT_TRUE(ovx::testing::ReturnsWithin(1000, {Path("rgbtoyiq.lut")}, [] { YiqConverter converter; }));
    struct stat st {};
    ASSERT_EQ(::lstat(Path("rgbtoyiq.lut").c_str(), &st), 0);
    // FileEquals rejected the FIFO as not a regular file, and the rename put a regular file in its
    // place.
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(ReadFile(Path("rgbtoyiq.lut")).size(), 9216u);
}

TEST(ColourTablesWithoutFolder, TablesWorkWithoutCache) {
    // With no folder set, LoadTables writes nothing and reports false.
    SetTableCacheFolder("");
    YiqConverter converter;
    EXPECT_FALSE(converter.LoadTables());
    const uint8_t px[3] = {100, 150, 200};
    ASSERT_TRUE(converter.RgbToYiq(px, 1));
    // The same 159 as traced for (100, 150, 200), now from the in-memory tables alone.
    EXPECT_EQ(converter.YPlane()[0], 159);
}

// Operations on luminance change Y only: the model converts, applies the
// gray operation to Y and converts back with the pixel's own I and Q.
TEST(ColourOps, LuminanceOperationsKeepTheChrominance) {
    const int w = 7, h = 5;
    std::vector<uint8_t> data;
    // A varied but fixed pattern over all three bytes of each of the 35 pixels.
    for (int k = 0; k < w * h * 3; ++k) data.push_back(static_cast<uint8_t>((k * 37 + 11) % 256));
    Rgb24Buffer colour(w, h, data.data());
    colour.ResetState(nullptr, true);
    colour.BeginOp(nullptr, true);
    uint8_t* r = colour.EndOp(colour.Invert(), true);
    ASSERT_NE(r, nullptr);
    for (int p = 0; p < w * h; ++p) {
        Yiq m = ModelToYiq(data[p * 3], data[p * 3 + 1], data[p * 3 + 2]);
        m.y = 255 - m.y;
        const std::vector<int> want = ModelToRgb(m);
        ASSERT_EQ(std::vector<int>(r + p * 3, r + p * 3 + 3), want) << p;
    }
    // ForgetResult comes before the block is freed, as in the gray harness.
    colour.ForgetResult(r);
    FreePixelBlock(r);

    // A look-up on luminance; a null table or an empty one gives null.
    std::vector<uint8_t> table(256);
    // Halving table, so the model divides Y by 2.
    for (int k = 0; k < 256; ++k) table[k] = static_cast<uint8_t>(k / 2);
    colour.BeginOp(nullptr, true);
    r = colour.EndOp(colour.ApplyLut(table.data(), 256), true);
    ASSERT_NE(r, nullptr);
    for (int p = 0; p < w * h; ++p) {
        Yiq m = ModelToYiq(data[p * 3], data[p * 3 + 1], data[p * 3 + 2]);
        m.y /= 2;
        ASSERT_EQ(std::vector<int>(r + p * 3, r + p * 3 + 3), ModelToRgb(m)) << p;
    }
    colour.ForgetResult(r);
    FreePixelBlock(r);
    colour.BeginOp(nullptr, true);
    // A null table and a zero length both fail in the operation itself, inside one BeginOp.
    EXPECT_EQ(colour.ApplyLut(nullptr, 256), nullptr);
    EXPECT_EQ(colour.ApplyLut(table.data(), 0), nullptr);
    // An op the luminance path does not handle returns the current result.
    EXPECT_EQ(colour.ColourOpOnLuminance(99), colour.Result());
    // Closes the operation opened above with a null result.
    colour.EndOp(nullptr, true);

    // Both enhancement codes run op 40 on luminance with default parameters.
    colour.BeginOp(nullptr, true);
    // Both enhancement entry points must give byte-identical images.
    uint8_t* a = colour.EndOp(colour.TwoScaleEnhance(), true);
    ASSERT_NE(a, nullptr);
    std::vector<uint8_t> plain(a, a + w * h * 3);
    colour.ForgetResult(a);
    FreePixelBlock(a);
    colour.BeginOp(nullptr, true);
    uint8_t* b = colour.EndOp(colour.TwoScaleEnhanceByLevel(), true);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(b, b + w * h * 3), plain);
    colour.ForgetResult(b);
    FreePixelBlock(b);
    // The image itself is untouched by every operation.
    for (int k = 0; k < w * h * 3; ++k) ASSERT_EQ(data[k], static_cast<uint8_t>((k * 37 + 11) % 256));
}

}  // namespace
