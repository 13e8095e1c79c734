// Hand-computed cases: the system's worked numbers for the kernels and tone
// operations, and the kernels the acquisition library calls directly.

#include <gtest/gtest.h>

#include <numeric>

#include "buffer_harness.h"
#include "ovx/imaging/kernel_settings.h"
#include "ovx/imaging/pixel_kernels.h"
#include "ovx/imaging/tone_kernels.h"

namespace imaging_test {
namespace {

// Runs an 8-bit operation on a w × h image and returns the result.
template <typename Op>
std::vector<int> Run8(std::vector<uint8_t> data, int w, int h, Op op) {
    Gray8Buffer buffer(w, h, data.data());
    buffer.ResetState(nullptr, true);
    buffer.BeginOp(nullptr, true);
    uint8_t* r = buffer.EndOp(op(buffer), true);
    std::vector<int> out;
    if (r != nullptr) out.assign(r, r + buffer.WorkCount());
    FreePixelBlock(r);
    return out;
}

template <typename Op>
std::vector<int> Run16(std::vector<uint16_t> data, int w, int h, int highBit, int bitsStored,
                       Op op) {
    Gray16Buffer buffer(w, h, data.data());
    buffer.SetBits(highBit, bitsStored);
    buffer.ResetState(nullptr, true);
    buffer.BeginOp(nullptr, true);
    uint16_t* r = buffer.EndOp(op(buffer), true);
    std::vector<int> out;
    if (r != nullptr) out.assign(r, r + buffer.WorkCount());
    FreePixelBlock(r);
    return out;
}

TEST(RemoveSpots, BrightSampleGoesToTheNeighbourMeanAndBordersStay) {
    std::vector<uint8_t> data(5 * 5, 100);
    data[1 * 5 + 1] = 110;  // t = 100 + 6 = 106: replaced
    data[3 * 5 + 3] = 106;  // not above t: stays
    data[4 * 5 + 0] = 250;  // border: never changed
    std::vector<int> out = Run8(data, 5, 5, [](auto& b) { return b.RemoveSpots(); });
    ASSERT_EQ(out.size(), 25u);
    EXPECT_EQ(out[1 * 5 + 1], 100);
    EXPECT_EQ(out[3 * 5 + 3], 106);
    EXPECT_EQ(out[4 * 5 + 0], 250);
    // (1, 3) has the 250 among its neighbours: m = (250 + 7 × 100) >> 3 =
    // 118; the darker centre stays.
    EXPECT_EQ(out[3 * 5 + 1], 100);
}

TEST(RemoveSpots, SixteenBitNeighboursLoseTheirLowFourBits) {
    // Neighbours of 0x000F count as 0, so the mean is 0 and the centre (5)
    // lies above it.
    std::vector<uint16_t> source(9, 0x000F), out(9);
    source[4] = 5;
    RemoveSpotsKernel16(out.data(), source.data(), 3, 3, 4095);
    EXPECT_EQ(out[4], 0);
    EXPECT_EQ(out[0], 0x000F);
}

TEST(Sharpen, ConstantImageKeepsItsValue) {
    for (int v : {0, 1, 77, 255}) {
        std::vector<int> out =
            Run8(std::vector<uint8_t>(9 * 7, static_cast<uint8_t>(v)), 9, 7,
                 [](auto& b) { return b.Sharpen(); });
        EXPECT_EQ(out, std::vector<int>(9 * 7, v)) << v;
    }
    // 16-bit: neighbours of 0x000F count as 0, so S = 60 × 15 and the
    // interior becomes 900 / 20 = 45.
    std::vector<int> out = Run16(std::vector<uint16_t>(5 * 5, 0x000F), 5, 5, 15, 16,
                                 [](auto& b) { return b.Sharpen(); });
    EXPECT_EQ(out[12], 45);
    EXPECT_EQ(out[0], 0x000F);
}

TEST(Sharpen, ExtremeNeighbourhoodsSaturate) {
    // All positive weights at 255 and all negative at 0: S = 76 × 255, far
    // above 255 × 20; the reverse gives S = −56 × 255, below 0.
    std::vector<uint8_t> bright(25, 0), dark(25, 255);
    const int positive[][2] = {{0, 0}, {0, -1}, {0, 1}, {1, 0}};  // (row, column)
    for (const auto& p : positive) {
        bright[(2 + p[0]) * 5 + 2 + p[1]] = 255;
        dark[(2 + p[0]) * 5 + 2 + p[1]] = 0;
    }
    EXPECT_EQ(Run8(bright, 5, 5, [](auto& b) { return b.Sharpen(); })[12], 255);
    EXPECT_EQ(Run8(dark, 5, 5, [](auto& b) { return b.Sharpen(); })[12], 0);
    // A 16-bit image with 16 bits stored: the same extremes at 65535.
    std::vector<uint16_t> bright16(bright.begin(), bright.end());
    for (auto& v : bright16) v = static_cast<uint16_t>(v * 257);
    EXPECT_EQ(Run16(bright16, 5, 5, 15, 16, [](auto& b) { return b.Sharpen(); })[12], 65535);
}

TEST(Emboss, ConstantImageGivesMidGray) {
    std::vector<int> out = Run8(std::vector<uint8_t>(6 * 6, 200), 6, 6,
                                [](auto& b) { return b.Emboss(); });
    for (int y = 2; y < 4; ++y)
        for (int x = 2; x < 4; ++x) EXPECT_EQ(out[y * 6 + x], 128);
    EXPECT_EQ(out[0], 200);
    // A 12-bit image gives half16 = 2048, in the stored alignment.
    std::vector<int> out16 = Run16(std::vector<uint16_t>(5 * 5, 0x5550), 5, 5, 15, 12,
                                   [](auto& b) { return b.Emboss(); });
    EXPECT_EQ(out16[12], 2048 << 4);
}

TEST(Emboss, WeightsAreTheSystemsAsymmetricSet) {
    // One bright sample at (0, 0) seen from (2, 2): weight +2 at (−2, −2).
    std::vector<uint8_t> data(5 * 5, 0);
    data[0] = 10;
    std::vector<int> out = Run8(data, 5, 5, [](auto& b) { return b.Emboss(); });
    EXPECT_EQ(out[12], 128 + 20);
    // At (4, 4), seen as (+2, +2): weight −2.
    data.assign(25, 0);
    data[24] = 10;
    out = Run8(data, 5, 5, [](auto& b) { return b.Emboss(); });
    EXPECT_EQ(out[12], 128 - 20);
}

TEST(SubtractImage, ConstantsGiveZeroWithOffset) {
    std::vector<uint8_t> other(12, 30);
    std::vector<int> out = Run8(std::vector<uint8_t>(12, 10), 4, 3,
                                [&](auto& b) { return b.SubtractImage(other.data()); });
    EXPECT_EQ(out, std::vector<int>(12, 0));  // 10 − 30 + 20
    // Differences wider than 16 signed bits cannot make a sample negative.
    std::vector<uint16_t> a = {0, 100}, b = {40000, 0}, r(2);
    SubtractKernel16(r.data(), a.data(), b.data(), 2, 65535);
    EXPECT_EQ(r[0], 0);
    EXPECT_EQ(r[1], 100);
}

TEST(SubtractImage, WithoutOtherImageGivesNoResult) {
    std::vector<int> out = Run8(std::vector<uint8_t>(4, 1), 2, 2,
                                [](auto& b) { return b.SubtractImage(nullptr); });
    EXPECT_TRUE(out.empty());
}

TEST(Equalize, WorkedPercentileCases) {
    int32_t code = 5;
    // All 100 at 99 %: t = 101, scale 648, (100 × 648) >> 8 = 253.
    std::vector<int> out = Run8(std::vector<uint8_t>(50, 100), 10, 5,
                                [&](auto& b) { return b.Equalize(99, &code); });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(out, std::vector<int>(50, 253));

    // More than 1 % of the samples at 255: bin 255 is never counted, so the
    // 99 % threshold is not reached; the result is an unchanged copy.
    std::vector<uint8_t> bright(100, 40);
    bright[3] = 255;
    bright[70] = 255;
    out = Run8(bright, 10, 10, [&](auto& b) { return b.Equalize(99, &code); });
    EXPECT_EQ(code, -1);
    EXPECT_EQ(out, std::vector<int>(bright.begin(), bright.end()));

    // p = 0: 0 stays 0, every other level goes to 255.
    out = Run8(std::vector<uint8_t>{0, 1, 128, 255}, 2, 2,
               [&](auto& b) { return b.Equalize(0, &code); });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(out, (std::vector<int>{0, 255, 255, 255}));

    // Without out the code is not stored anywhere; the result is the same.
    out = Run8(std::vector<uint8_t>(4, 100), 2, 2,
               [&](auto& b) { return b.Equalize(99, nullptr); });
    EXPECT_EQ(out, std::vector<int>(4, 253));
}

TEST(Equalize, KernelsOnHandComputedHistograms) {
    // 8-bit: threshold 2 is reached at level 10: t = 11, scale 5957.
    std::vector<uint8_t> bytes = {0, 10, 20, 30};
    ASSERT_EQ(EqualizeKernel8(bytes.data(), bytes.data(), 4, 2), 0);  // in place
    EXPECT_EQ(bytes, (std::vector<uint8_t>{0, 232, 255, 255}));
    // Not reached: −1 and the destination untouched.
    std::vector<uint8_t> dst(4, 7);
    std::vector<uint8_t> all255(4, 255);
    EXPECT_EQ(EqualizeKernel8(dst.data(), all255.data(), 4, 1), -1);
    EXPECT_EQ(dst, std::vector<uint8_t>(4, 7));

    // 12-bit: threshold 2 reached at 100: t = 101, scale 648, >> 4, capped
    // at max16.
    ASSERT_TRUE(SetKernelBits16(15, 12));
    std::vector<uint16_t> words = {0, 100, 200, 4095}, out(4);
    ASSERT_EQ(EqualizeKernel12(out.data(), words.data(), 4, 2), 0);
    EXPECT_EQ(out, (std::vector<uint16_t>{0, 4050, 4095, 4095}));

    // Wide: threshold 3 reached at k = 2000: scale 65536 / 2000.
    words = {0, 1000, 2000, 65535};
    ASSERT_EQ(EqualizeKernelWide(out.data(), words.data(), 4, 3, 65535), 0);
    EXPECT_EQ(out, (std::vector<uint16_t>{0, 32768, 65535, 65535}));
    // k = 0: 0 stays, everything else goes to the top.
    ASSERT_EQ(EqualizeKernelWide(out.data(), words.data(), 4, 1, 65535), 0);
    EXPECT_EQ(out, (std::vector<uint16_t>{0, 65535, 65535, 65535}));
}

TEST(EqualizeHistogram, FullBandKeeps255AndSpreadsTheRest) {
    int32_t code = 5;
    // lo 0, hi 255, T = 4: c = 2, 3, 4 → 127, 191, 255.
    std::vector<int> out = Run8(std::vector<uint8_t>{0, 0, 100, 200, 255, 255}, 3, 2,
                                [&](auto& b) { return b.EqualizeHistogram(0, 100, &code, false, nullptr); });
    EXPECT_EQ(code, 1);
    EXPECT_EQ(out, (std::vector<int>{127, 127, 191, 255, 255, 255}));
}

TEST(EqualizeHistogram, KeepOutsideShiftsTheMapIntoTheBand) {
    int32_t code = 5;
    // 20 %..60 %: lo 51, hi 153, R = 102; inside samples 60, 60, 100:
    // c = 2, 3 → 68 + 51, 102 + 51; 10 and 200 stay.
    std::vector<int> out = Run8(std::vector<uint8_t>{10, 60, 60, 100, 200, 153}, 3, 2,
                                [&](auto& b) { return b.EqualizeHistogram(20, 60, &code, true, nullptr); });
    EXPECT_EQ(code, 1);
    EXPECT_EQ(out, (std::vector<int>{10, 119, 119, 153, 200, 153}));
}

TEST(EqualizeHistogram, GivenHistogramIsUsedAndOverwritten) {
    std::vector<uint8_t> data = {0, 0, 100, 200};
    uint32_t histogram[256] = {};
    histogram[0] = 2;
    histogram[100] = 1;
    histogram[200] = 1;
    int32_t code = 0;
    std::vector<int> out = Run8(data, 2, 2, [&](auto& b) {
        return b.EqualizeHistogram(0, 100, &code, false, histogram);
    });
    EXPECT_EQ(out, (std::vector<int>{127, 127, 191, 255}));
    EXPECT_EQ(histogram[254], 4u);  // running sums now
}

TEST(EqualizeHistogram, EmptyOrInvalidBandsGiveNoResult) {
    struct Case {
        int a, b;
    };
    for (Case c : {Case{0, 0}, Case{60, 50}, Case{-10, 50}, Case{0, 140}}) {
        int32_t code = 5;
        std::vector<int> out = Run8(std::vector<uint8_t>{1, 2, 3, 4}, 2, 2, [&](auto& b) {
            return b.EqualizeHistogram(c.a, c.b, &code, false, nullptr);
        });
        EXPECT_TRUE(out.empty()) << c.a << ".." << c.b;
        EXPECT_EQ(code, 0);
    }
    // No sample inside the band: T = 0.
    int32_t code = 5;
    std::vector<int> out = Run8(std::vector<uint8_t>(4, 250), 2, 2, [&](auto& b) {
        return b.EqualizeHistogram(0, 50, &code, false, nullptr);
    });
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(code, 0);
}

TEST(Levels, NarrowingBy200CollapsesTheWindowTo128) {
    std::vector<uint8_t> data = {0, 50, 128, 255};
    Gray8Buffer buffer(2, 2, data.data());
    buffer.ResetState(nullptr, true);
    buffer.BeginOp(nullptr, true);
    uint8_t* r = buffer.EndOp(buffer.NarrowLevels(200), true);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(buffer.GetLow(), 128);
    EXPECT_EQ(buffer.GetHigh(), 128);
    EXPECT_EQ(std::vector<int>(r, r + 4), std::vector<int>(4, 128));
    FreePixelBlock(r);
}

TEST(Levels, FullWindowIsTheIdentity) {
    std::vector<uint8_t> data(256);
    std::iota(data.begin(), data.end(), 0);
    std::vector<int> out = Run8(data, 16, 16, [](auto& b) { return b.ApplyLevels(); });
    EXPECT_EQ(out, std::vector<int>(data.begin(), data.end()));
}

TEST(Levels, HalfWindowMapsPairsOfLevels) {
    // Window 0..127: step 0.5, so level i maps to trunc(i / 2).
    std::vector<uint8_t> data = {0, 1, 2, 3, 254, 255};
    std::vector<int> out = Run8(data, 3, 2, [](auto& b) {
        b.SetLow(0);
        b.SetHigh(127);
        return b.ApplyLevels();
    });
    EXPECT_EQ(out, (std::vector<int>{0, 0, 1, 1, 127, 127}));
}

TEST(Levels, StepIsScaledToTheBitsStoredAsASigned16BitValue) {
    std::vector<uint16_t> data(4, 0);
    Gray16Buffer buffer(2, 2, data.data());  // 12 bits stored: d = 16 × step
    buffer.ResetState(nullptr, true);
    buffer.BeginOp(nullptr, true);
    FreePixelBlock(buffer.EndOp(buffer.WidenLevels(96), true));
    EXPECT_EQ(buffer.GetLow(), -1536);
    EXPECT_EQ(buffer.GetHigh(), 4095 + 1536);

    // 16 bits stored: 200 × 256 = 51200 wraps to −14336.
    ASSERT_TRUE(buffer.SetBits(15, 16));
    buffer.ResetState(nullptr, true);
    buffer.BeginOp(nullptr, true);
    FreePixelBlock(buffer.EndOp(buffer.WidenLevels(200), true));
    EXPECT_EQ(buffer.GetLow(), 14336);
    EXPECT_EQ(buffer.GetHigh(), 65535 - 14336);

    // 8 bits: the step itself.
    std::vector<uint8_t> bytes(4, 0);
    Gray8Buffer buffer8(2, 2, bytes.data());
    buffer8.ResetState(nullptr, true);
    buffer8.BeginOp(nullptr, true);
    FreePixelBlock(buffer8.EndOp(buffer8.RaiseLevels(4), true));
    EXPECT_EQ(buffer8.GetLow(), 4);
    EXPECT_EQ(buffer8.GetHigh(), 259);
}

TEST(ApplyLut, NullRulesDifferBySampleSize) {
    const uint8_t table8[1] = {42};
    std::vector<int> out = Run8(std::vector<uint8_t>{0, 9, 200, 255}, 2, 2,
                                [&](auto& b) { return b.ApplyLut(nullptr, 256); });
    EXPECT_TRUE(out.empty());
    out = Run8(std::vector<uint8_t>{0, 9, 200, 255}, 2, 2,
               [&](auto& b) { return b.ApplyLut(table8, 0); });
    EXPECT_TRUE(out.empty());
    out = Run8(std::vector<uint8_t>{0, 9, 200, 255}, 2, 2,
               [&](auto& b) { return b.ApplyLut(table8, 1); });
    EXPECT_EQ(out, std::vector<int>(4, 42));  // every sample kept to the one entry

    const uint16_t table16[2] = {7, 9};
    out = Run16(std::vector<uint16_t>{0, 1, 2, 3}, 2, 2, 11, 12,
                [&](auto& b) { return b.ApplyLut(table16, 1); });
    EXPECT_TRUE(out.empty());
    out = Run16(std::vector<uint16_t>{0, 1, 2, 3}, 2, 2, 11, 12,
                [&](auto& b) { return b.ApplyLut(table16, 2); });
    EXPECT_EQ(out, (std::vector<int>{7, 9, 9, 9}));
}

TEST(TableIndexes, SamplesAboveTheStoredRangeTakeTheLastEntry) {
    // Right-aligned 12-bit image (high bit 11) whose unused high bits are
    // set: the samples index level tables and histograms only within them.
    const std::vector<uint16_t> data = {0xF000, 0x1FFF, 0x0FFF, 0x0800};
    std::vector<int> out = Run16(data, 2, 2, 11, 12, [](auto& b) {
        b.SetLow(0);
        b.SetHigh(2047);  // step 0.5: level v maps to v / 2
        return b.ApplyLevels();
    });
    EXPECT_EQ(out, (std::vector<int>{2047, 2047, 2047, 1024}));
    int32_t code = 5;
    // 4096 bins; the three high samples count in bin 4095, which is never
    // summed, so 50 % (threshold 2) fails and gives an unchanged copy.
    out = Run16(data, 2, 2, 11, 12, [&](auto& b) { return b.Equalize(50, &code); });
    EXPECT_EQ(code, -1);
    EXPECT_EQ(out, (std::vector<int>{0xF000, 0x1FFF, 0x0FFF, 0x0800}));
    // 25 %: threshold 1 reached at 0x800: t = 2049, scale 31.
    out = Run16(data, 2, 2, 11, 12, [&](auto& b) { return b.Equalize(25, &code); });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(out, (std::vector<int>{4095, 4095, 4095, 3968}));
    out = Run16(data, 2, 2, 11, 12, [&](auto& b) {
        return b.EqualizeHistogram(0, 100, &code, false, nullptr);
    });
    EXPECT_EQ(code, 1);  // only 0x800 lies below hi = 4095
    EXPECT_EQ(out, (std::vector<int>{4095, 4095, 4095, 4095}));
    // 8-bit buffers with fewer bits stored: the level table has 2^7 entries.
    std::vector<uint8_t> bytes = {0, 127, 128, 255};
    Gray8Buffer buffer(2, 2, bytes.data());
    ASSERT_TRUE(buffer.SetBits(6, 7));
    buffer.ResetState(nullptr, true);
    buffer.BeginOp(nullptr, true);
    uint8_t* r = buffer.EndOp(buffer.ApplyLevels(), true);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(std::vector<int>(r, r + 4), (std::vector<int>{0, 127, 127, 127}));
    FreePixelBlock(r);
    buffer.SetBits(7, 8);
}

TEST(ShiftKernels, RowGapAndInPlaceUse) {
    const std::vector<uint16_t> source = {0x10, 0x20, 0x30, 9, 9, 0x40, 0x50, 0x65, 9, 9};
    std::vector<uint16_t> out(6);
    ShiftRight4Kernel16(out.data(), source.data(), 3, 2, 2);
    EXPECT_EQ(out, (std::vector<uint16_t>{1, 2, 3, 4, 5, 6}));

    std::vector<uint16_t> words = {0xF001, 0x0FFF, 0x1234};
    ShiftLeft4Kernel16(words.data(), words.data(), 3, 1, 0);
    EXPECT_EQ(words, (std::vector<uint16_t>{0x0010, 0xFFF0, 0x2340}));
    ShiftRight4Kernel16(words.data(), words.data(), 3, 1, 0);
    EXPECT_EQ(words, (std::vector<uint16_t>{0x0001, 0x0FFF, 0x0234}));
}

TEST(CopyFrom16, KeepsTheLowByteOfTheShiftedSample) {
    std::vector<uint8_t> data(3, 0);
    Gray8Buffer buffer(3, 1, data.data());
    const uint16_t source[3] = {0x0FF0, 0xABCD, 0x1234};
    ASSERT_TRUE(buffer.CopyFrom16(source, 4));
    EXPECT_EQ(data, (std::vector<uint8_t>{0xFF, 0xBC, 0x23}));
    ASSERT_TRUE(buffer.CopyFrom16(source, 8));
    EXPECT_EQ(data, (std::vector<uint8_t>{0x0F, 0xAB, 0x12}));
    EXPECT_FALSE(buffer.CopyFrom16(source, 16));
    EXPECT_FALSE(buffer.CopyFrom16(source, -1));
}

}  // namespace
}  // namespace imaging_test
