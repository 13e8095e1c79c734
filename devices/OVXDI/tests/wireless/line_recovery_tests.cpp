// The wireless transfer's block check and line repair: worked cases, and
// random transfers against the literal model of recovery_reference.h.
#include "wireless/line_recovery.h"

#include "frames/frame_helpers.h"
#include "recovery_reference.h"

#include <settings/settings_accessor.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <random>
#include <vector>

namespace {

using ovxdi::RecoveryOptions;
using Transfer = std::vector<std::uint16_t>;

// Mark samples and lines the repair cannot bridge take this value, as the cases below expect; a
// line the repair copies or averages keeps its mark sample instead.
constexpr std::uint16_t kWhite = 0xFFFF;

// W lines of H samples, line n holding base + 10 x n + s at sample s >= 1
// and 0 (no mark) at sample 0, then 2 x H reference samples of `dark`.
Transfer Ramp(int W, int H, int base = 1000, std::uint16_t dark = 0) {
    // Every sample, the 2 x H reference samples after the W lines included, starts at `dark`. For
    // example, Ramp(12, 6, 1000, 400) is 72 line samples followed by 12 reference samples of 400.
    Transfer t(static_cast<std::size_t>(W) * H + 2u * H, dark);
    for (int n = 0; n < W; ++n) {
        t[static_cast<std::size_t>(n) * H] = 0;
        for (int s = 1; s < H; ++s) t[static_cast<std::size_t>(n) * H + s] = static_cast<std::uint16_t>(base + 10 * n + s);
    }
    return t;
}

// Line-major indexing: each line is H consecutive samples, and sample 0 of a line is its mark.
std::uint16_t& At(Transfer& t, int H, int line, int s) { return t[static_cast<std::size_t>(line) * H + s]; }

// The defaults match what ReadRecoveryOptions returns with no settings written: method 1, mark 2,
// dark method 3, range 7, dark range 25.
RecoveryOptions Method(int method, int mark = 2, int darkMethod = 3, int range = 7, int darkRange = 25) {
    RecoveryOptions o;
    o.method = method;
    o.mark = mark;
    o.darkMethod = darkMethod;
    o.range = range;
    o.darkRange = darkRange;
    return o;
}

// ---- the block and the transfer size -----------------------------------

TEST(WirelessBlock, OnlyAnExactBufferOfAtLeastTwoLinesFits) {
    struct Case { std::uint16_t width, height; std::uint32_t length; bool fits; };
    const Case cases[] = {
        {1000, 1500, 3000000, true}, {1, 2, 4, true},
        {1000, 1500, 3000002, false},  // longer than the image: the copy would leave it short of what B says
        {1000, 1500, 2999998, false},  // shorter: the copy would write past it
        {1000, 1, 2000, false},        // H - 1 = 0 divides the line means
        {1000, 0, 0, false}, {0, 1500, 0, false},
        {65535, 65535, 4294705154u, false}};  // 2 x W x H taken modulo 2^32 is not a match
    for (const Case& c : cases) {
        AcquisitionParams p{};
        p.width = c.width;
        p.height = c.height;
        p.bufferLength = c.length;
        EXPECT_EQ(ovxdi::WirelessBlockFits(p), c.fits) << c.width << "x" << c.height << " B=" << c.length;
    }
    AcquisitionParams p{};
    p.width = 1000;
    p.height = 1500;
    p.bufferLength = 3000000;
    // The transfer is B plus the 2 x H reference samples of two bytes each: 3 000 000 + 2 x 2 x
    // 1500 = 3 006 000.
    EXPECT_EQ(ovxdi::WirelessTransferBytes(p), 3000000u + 6000u);
}

TEST(ReferenceLevel, MeanOfSixteenthsTimesSixteen) {
    const std::uint16_t reference[] = {15, 17, 33, 65535, 100};
    EXPECT_EQ(ovxdi::ReferenceLevel(reference, 1), 0);        // 15 / 16 = 0
    EXPECT_EQ(ovxdi::ReferenceLevel(reference, 3), 16);       // (0 + 1 + 2) / 3 x 16
    EXPECT_EQ(ovxdi::ReferenceLevel(reference, 4), 16384);    // (0 + 1 + 2 + 4095) / 4 = 1024, x 16
    // A count of zero gives 0 instead of dividing by it.
    EXPECT_EQ(ovxdi::ReferenceLevel(reference, 0), 0);
}

// ---- worked cases --------------------------------------------------------

TEST(RecoverLines, WithoutBadLinesNothingChangesWhateverTheMethod) {
    // 5 and -1 are outside the named methods. With no line marked, even these change nothing and
    // give an empty summary.
    for (int method : {0, 1, 2, 5, -1}) {
        // The reference of 400 gives method 2 a nonzero dark level, so any subtraction of it would
        // show in the comparison.
        Transfer t = Ramp(12, 6, 1000, 400), before = t;
        const auto counts = ovxdi::RecoverLines(t.data(), 12, 6, Method(method));
        EXPECT_EQ(counts.bad, 0);
        EXPECT_EQ(t, before) << method;
        EXPECT_EQ(ovxdi::RecoverySummary(counts, method), "");
    }
}

TEST(RecoverLines, CountOnlyLeavesTheSamplesAndLogsTheCounts) {
    Transfer t = Ramp(10, 4);
    At(t, 4, 2, 0) = 1;
    At(t, 4, 5, 0) = 2;
    At(t, 4, 7, 0) = 3;
    const Transfer before = t;
    const auto counts = ovxdi::RecoverLines(t.data(), 10, 4, Method(0));
    EXPECT_EQ(t, before);
    EXPECT_EQ(counts.bad, 3);
    EXPECT_EQ(counts.image, 2);
    EXPECT_EQ(counts.dark, 2);
    EXPECT_EQ(ovxdi::RecoverySummary(counts, 0), "\nTotal Bad Rows: 3, Image: 2, Dark: 2\n");
}

TEST(RecoverLines, MiddleLineIsTheMeanOfItsNeighboursWithSampleOneMarked) {
    const int W = 10, H = 5;
    Transfer t = Ramp(W, H);
    At(t, H, 4, 3) = 7;  // lines 4 and 6 differ by more than a ramp step here
    At(t, H, 5, 0) = 1;
    const auto counts = ovxdi::RecoverLines(t.data(), W, H, Method(1, 2));
    EXPECT_EQ(At(t, H, 5, 1), kWhite);
    EXPECT_EQ(At(t, H, 5, 2), (1042 + 1062) / 2);
    EXPECT_EQ(At(t, H, 5, 3), (7 + 1063) / 2);
    EXPECT_EQ(At(t, H, 5, 4), (1044 + 1064) / 2);
    EXPECT_EQ(At(t, H, 5, 0), 1);  // the mark stays
    EXPECT_EQ(counts.repaired, 1);
    EXPECT_EQ(ovxdi::RecoverySummary(counts, 1), "\nTotal Bad Rows: 1, Image: 1, Dark: 0 Recovered: 1\n");
}

TEST(RecoverLines, LeadingDamagedLinesCopyTheFirstGoodLine) {
    const int W = 8, H = 4;
    Transfer t = Ramp(W, H);
    At(t, H, 0, 0) = 1;
    At(t, H, 1, 0) = 1;
    ovxdi::RecoverLines(t.data(), W, H, Method(1, 1, 3, 7));
    for (int line : {0, 1})
        for (int s = 1; s < H; ++s) EXPECT_EQ(At(t, H, line, s), At(t, H, 2, s)) << line << ":" << s;
}

TEST(RecoverLines, TrailingDamagedLinesCopyTheLastGoodLineWithinRange) {
    const int W = 8, H = 4;
    Transfer t = Ramp(W, H);
    At(t, H, 7, 0) = 1;
    EXPECT_TRUE(ovxdi::InterpolateLine(t.data(), 7, H, W, 2));  // W - before = 8 - 6 = 2
    for (int s = 1; s < H; ++s) EXPECT_EQ(At(t, H, 7, s), At(t, H, 6, s));
    Transfer u = Ramp(W, H);
    At(u, H, 7, 0) = 1;
    // When the range falls short, the call fails and leaves the line white, without RecoverLines
    // marking it.
    EXPECT_FALSE(ovxdi::InterpolateLine(u.data(), 7, H, W, 1));
    for (int s = 1; s < H; ++s) EXPECT_EQ(At(u, H, 7, s), kWhite);
}

// A run is bridged only when its two good neighbours are no farther apart than the range. Here
// they are 9 apart, beyond 7, so all eight lines go white and none counts as repaired.
TEST(RecoverLines, RunWiderThanTheRangeTurnsWhite) {
    const int W = 14, H = 4;
    Transfer t = Ramp(W, H);
    for (int line = 2; line <= 9; ++line) At(t, H, line, 0) = 1;  // good lines 1 and 10: 9 apart
    const auto counts = ovxdi::RecoverLines(t.data(), W, H, Method(1, 2, 3, 7));
    for (int line = 2; line <= 9; ++line)
        for (int s = 1; s < H; ++s) EXPECT_EQ(At(t, H, line, s), kWhite);
    EXPECT_EQ(counts.repaired, 0);
    // One wider range bridges it.
    Transfer u = Ramp(W, H);
    for (int line = 2; line <= 9; ++line) At(u, H, line, 0) = 1;
    EXPECT_EQ(ovxdi::RecoverLines(u.data(), W, H, Method(1, 1, 3, 9)).repaired, 8);
}

TEST(RecoverLines, InterpolatingBetweenEqualLinesGivesTheirValueExactly) {
    // Weights like 1 - 1/3 are not exact in binary; the repair must still
    // give back the value of two equal neighbours at every distance.
    for (int gap = 2; gap <= 12; ++gap) {
        const int W = gap + 1, H = 3;
        Transfer t(static_cast<std::size_t>(W) * H + 2u * H, 0);
        for (int n = 0; n < W; ++n) {
            At(t, H, n, 0) = n == 0 || n == gap ? 0 : 1;
            At(t, H, n, 1) = 65535;
            At(t, H, n, 2) = 9999;
        }
        ovxdi::RecoverLines(t.data(), W, H, Method(1, 1, 3, 12));
        for (int n = 1; n < gap; ++n) {
            EXPECT_EQ(At(t, H, n, 1), 65535) << gap << "/" << n;
            EXPECT_EQ(At(t, H, n, 2), 9999) << gap << "/" << n;
        }
    }
}

// A mark below 2 whitens nothing: the line is the plain mean 1050 + s. A mark beyond H whitens
// every sample of the line but stays within it.
TEST(RecoverLines, MarkBelowTwoLeavesNoVisibleMarkAndAboveHMarksTheWholeLine) {
    for (int mark : {-3, 0, 1}) {
        Transfer t = Ramp(10, 5);
        At(t, 5, 5, 0) = 1;
        ovxdi::RecoverLines(t.data(), 10, 5, Method(1, mark));
        for (int s = 1; s < 5; ++s) EXPECT_EQ(At(t, 5, 5, s), (1040 + s + 1060 + s) / 2) << mark;
    }
    Transfer t = Ramp(10, 5);
    At(t, 5, 5, 0) = 1;
    ovxdi::RecoverLines(t.data(), 10, 5, Method(1, 99));
    for (int s = 1; s < 5; ++s) EXPECT_EQ(At(t, 5, 5, s), kWhite);
    EXPECT_EQ(At(t, 5, 6, 1), 1061);  // the next line is untouched
}

TEST(RecoverLines, DarkMethodsOffsetADarkOnlyLine) {
    // Reference samples 40 .. 47 (ten lines of 4): level over H = 4 samples
    // is (2 + 2 + 2 + 2) / 4 x 16 = 32.
    const int W = 10, H = 4;
    auto make = [&] {
        Transfer t = Ramp(W, H);
        for (int i = 0; i < 2 * H; ++i) t[static_cast<std::size_t>(W) * H + i] = static_cast<std::uint16_t>(40 + i);
        At(t, H, 5, 0) = 2;
        // The dark-only line sits 300 above the ramp, the offset that dark methods 3 and 7
        // estimate and remove.
        for (int s = 1; s < H; ++s) At(t, H, 5, s) = static_cast<std::uint16_t>(At(t, H, 5, s) + 300);
        return t;
    };
    struct Case { int darkMethod; int offset; };
    // Estimate: line 5's mean (1351 + 1352 + 1353) / 3 = 1352 less the mean
    // of lines 4 (1042) and 6 (1062) = 300.
    const Case cases[] = {{0, 0}, {2, 32}, {3, 300}, {7, 300}};
    for (const Case& c : cases) {
        Transfer t = make();
        const auto counts = ovxdi::RecoverLines(t.data(), W, H, Method(1, 1, c.darkMethod));
        EXPECT_EQ(counts.dark, 1);
        EXPECT_EQ(counts.image, 0);
        for (int s = 1; s < H; ++s) EXPECT_EQ(At(t, H, 5, s), 1050 + s + 300 - c.offset) << c.darkMethod;
    }
    // 1: the line is interpolated instead, and counted as image-damaged.
    Transfer t = make();
    const auto counts = ovxdi::RecoverLines(t.data(), W, H, Method(1, 1, 1));
    // With dark method 1, the mark 2 is rewritten as 3. The line is then interpolated like an
    // image-damaged one, which takes the 300 away with it.
    EXPECT_EQ(At(t, H, 5, 0), 3);
    EXPECT_EQ(counts.image, 1);
    EXPECT_EQ(counts.repaired, 1);
    for (int s = 1; s < H; ++s) EXPECT_EQ(At(t, H, 5, s), 1050 + s);
}

// EstimateLineDark takes the transfer, the line, H, W and the dark range. It returns -1 when no
// usable neighbour lies within range. Here every line is dark-marked, so dark-marked lines are not
// usable neighbours either.
TEST(EstimateLineDark, NoNeighbourInRangeGivesMinusOneAndLowEstimatesZero) {
    const int W = 6, H = 3;
    Transfer t = Ramp(W, H);
    for (int n = 0; n < W; ++n) At(t, H, n, 0) = 2;
    EXPECT_EQ(ovxdi::EstimateLineDark(t.data(), 2, H, W, 25), -1);
    // A line darker than its neighbours has no offset.
    Transfer u = Ramp(W, H);
    At(u, H, 2, 0) = 2;
    At(u, H, 2, 1) = At(u, H, 2, 2) = 0;
    // The line's mean lies below its neighbours', and a negative estimate becomes 0.
    EXPECT_EQ(ovxdi::EstimateLineDark(u.data(), 2, H, W, 25), 0);
    // An image-damaged neighbour does not count: line 1 is skipped for 0.
    Transfer v = Ramp(W, H);
    At(v, H, 1, 0) = 1;
    At(v, H, 2, 0) = 2;
    EXPECT_EQ(ovxdi::EstimateLineDark(v.data(), 2, H, W, 2), -1);     // 0 and 3 are 3 apart
    EXPECT_EQ(ovxdi::EstimateLineDark(v.data(), 2, H, W, 3), 0);      // a ramp has no offset
    // Line indices outside 0 .. W - 1 give -1.
    EXPECT_EQ(ovxdi::EstimateLineDark(v.data(), -1, H, W, 3), -1);
    EXPECT_EQ(ovxdi::EstimateLineDark(v.data(), W, H, W, 3), -1);
}

TEST(RecoverLines, SubtractionAndBlankingOfMarkedLines) {
    const int W = 10, H = 4;
    Transfer t = Ramp(W, H);
    const std::uint16_t reference[] = {160, 170, 180, 190, 200, 210, 220, 230};  // /16: 10 10 11 11 12 13 13 14 = 94
    for (int i = 0; i < 2 * H; ++i) t[static_cast<std::size_t>(W) * H + i] = reference[i];
    const int D = 94 / 8 * 16;  // 176
    At(t, H, 2, 0) = 2;
    At(t, H, 3, 0) = 3;
    At(t, H, 4, 0) = 1;
    At(t, H, 6, 0) = 2;
    At(t, H, 6, 1) = 100;  // below D
    const auto counts = ovxdi::RecoverLines(t.data(), W, H, Method(2));
    EXPECT_EQ(At(t, H, 2, 0), 0);  // sample 0 (2) is below D too
    for (int s = 1; s < H; ++s) EXPECT_EQ(At(t, H, 2, s), 1020 + s - D);
    for (int line : {3, 4})
        for (int s = 0; s < H; ++s) EXPECT_EQ(At(t, H, line, s), kWhite);
    EXPECT_EQ(At(t, H, 6, 1), 0);
    EXPECT_EQ(At(t, H, 6, 2), 1062 - D);
    EXPECT_EQ(At(t, H, 5, 1), 1051);
    EXPECT_EQ(ovxdi::RecoverySummary(counts, 2), "\nTotal Bad Rows: 4, Image: 2, Dark: 3\n");
}

TEST(RecoverLines, SubtractionSkippedWhenEveryLineIsDarkMarked) {
    const int W = 6, H = 3;
    // The reference of 800 would give a nonzero level, so an applied subtraction would change the
    // transfer.
    Transfer t = Ramp(W, H, 1000, 800);
    for (int n = 0; n < W; ++n) At(t, H, n, 0) = 2;
    const Transfer before = t;
    EXPECT_EQ(ovxdi::RecoverLines(t.data(), W, H, Method(2)).dark, W);
    EXPECT_EQ(t, before);
    // W - 1 dark lines is still too many for either method's dark level.
    At(t, H, 0, 0) = 0;
    Transfer one = t;
    ovxdi::RecoverLines(t.data(), W, H, Method(2));
    EXPECT_EQ(t, one);
    ovxdi::RecoverLines(t.data(), W, H, Method(1, 1, 2));
    EXPECT_EQ(t, one);
}

// A line of one sample (H = 1), zero lines and a null transfer all return with nothing counted and
// nothing written.
TEST(RecoverLines, TooSmallTransfersAreLeftAlone) {
    Transfer t = {1, 5, 2, 7, 3, 3};
    const Transfer before = t;
    EXPECT_EQ(ovxdi::RecoverLines(t.data(), 2, 1, Method(1)).bad, 0);
    EXPECT_EQ(ovxdi::RecoverLines(t.data(), 0, 2, Method(2)).bad, 0);
    EXPECT_EQ(ovxdi::RecoverLines(nullptr, 2, 2, Method(2)).bad, 0);
    EXPECT_FALSE(ovxdi::InterpolateLine(t.data(), 0, 1, 2, 7));
    EXPECT_EQ(t, before);
}

// ---- against the model ---------------------------------------------------

struct RandomCase {
    int W, H;
};
// Names each instantiation in the test output as W x H.
void PrintTo(const RandomCase& c, std::ostream* out) { *out << c.W << "x" << c.H; }

class RecoveryModel : public ::testing::TestWithParam<RandomCase> {};

TEST_P(RecoveryModel, MatchesTheLiteralModelBitForBit) {
    const auto [W, H] = GetParam();
    // Seeding from the size makes each size replay the same 300 rounds, so a mismatch reported by
    // round can be reproduced.
    std::mt19937 random(static_cast<unsigned>(W * 131 + H));
    // The ranges reach past the named values: method -1, dark methods -1 and 4, marks from -1 to H
    // + 2 and range 0. The model and the library must agree on these too.
    std::uniform_int_distribution<int> sample(0, 65535), marks(0, 9), method(-1, 3), darkMethod(-1, 4),
        mark(-1, H + 2), range(0, 12), darkRange(0, 30), dense(0, 2);
    for (int round = 0; round < 300; ++round) {
        Transfer t(static_cast<std::size_t>(W) * H + 2u * H);
        // Dark-ish reference samples; lines with runs of marks of varied density.
        for (auto& v : t) v = static_cast<std::uint16_t>(sample(random));
        for (int i = 0; i < 2 * H; ++i) t[static_cast<std::size_t>(W) * H + i] = static_cast<std::uint16_t>(sample(random) % 4000);
        const int density = dense(random);
        for (int n = 0; n < W; ++n) {
            std::uint16_t& first = t[static_cast<std::size_t>(n) * H];
            // Clears both mark bits. Then, by density: 0 leaves about 8 in 10 lines unmarked, 1
            // leaves about 4 in 10, and 2 marks every line with 1, 2 or 3.
            first = static_cast<std::uint16_t>(first & ~3u);
            const int m = marks(random);
            if (density == 0 && m < 8) continue;
            if (density == 1 && m < 4) continue;
            first = static_cast<std::uint16_t>(first | (m % 3 + 1));
        }
        RecoveryOptions o = Method(method(random), mark(random), darkMethod(random), range(random), darkRange(random));
        // The model repairs its own copy, so the two results can be compared sample for sample.
        Transfer model = t;
        recovery_reference::Transfer reference(model, W, H);
        const auto expected = reference.recover({o.method, o.mark, o.darkMethod, o.range, o.darkRange});
        const auto counts = ovxdi::RecoverLines(t.data(), W, H, o);
        ASSERT_EQ(t, model) << "round " << round << " method " << o.method << " dark " << o.darkMethod;
        ASSERT_EQ(counts.bad, expected.bad);
        ASSERT_EQ(counts.image, expected.image);
        ASSERT_EQ(counts.dark, expected.dark);
        ASSERT_EQ(counts.repaired, expected.repaired);
    }
}

// 1 x 2 is the smallest block WirelessBlockFits accepts.
INSTANTIATE_TEST_SUITE_P(Sizes, RecoveryModel,
                         ::testing::Values(RandomCase{1, 2}, RandomCase{2, 2}, RandomCase{3, 5}, RandomCase{17, 9},
                                           RandomCase{40, 3}, RandomCase{64, 33}));

// The repaired transfer goes to the caller's buffer through the transposing
// copy: pixel (row r, column c) is sample H - 1 - r of line c.
TEST(RecoverLines, RepairedTransferTransposesIntoTheImage) {
    const int W = 4, H = 3;
    Transfer t = Ramp(W, H);
    At(t, H, 1, 0) = 1;
    ovxdi::RecoverLines(t.data(), W, H, Method(1, 1));
    std::vector<std::uint16_t> image(static_cast<std::size_t>(W) * H, 0);
    ovxdi::TransposeCopy(image.data(), t.data(), H, W, static_cast<std::size_t>(W) * (H - 1));
    EXPECT_EQ(image[0 * W + 1], 1012);  // row 0 = sample 2: (1002 + 1022) / 2
    EXPECT_EQ(image[1 * W + 1], 1011);
    EXPECT_EQ(image[2 * W + 1], 1);     // row 2 = sample 0, the mark
    EXPECT_EQ(image[0 * W + 3], 1032);
}

TEST(RecoveryOptions, ReadFromTheSettings) {
    const RecoveryOptions defaults = ovxdi::ReadRecoveryOptions();
    EXPECT_EQ(defaults.method, 1);
    EXPECT_EQ(defaults.mark, 2);
    EXPECT_EQ(defaults.darkMethod, 3);
    EXPECT_EQ(defaults.range, 7);
    EXPECT_EQ(defaults.darkRange, 25);
    // Each value written differs from its default, so each read is seen to come from its own key.
    SettingsAccessor settings;
    ASSERT_TRUE(settings.WriteInt("OVXDI", "Recovery_Method", 2));
    ASSERT_TRUE(settings.WriteInt("OVXDI", "Recovery_Mark", 0));
    ASSERT_TRUE(settings.WriteInt("OVXDI", "Dark_Method", 1));
    ASSERT_TRUE(settings.WriteInt("OVXDI", "Recovery_Range", 3));
    ASSERT_TRUE(settings.WriteInt("OVXDI", "Recovery_Dark_Range", 4));
    const RecoveryOptions read = ovxdi::ReadRecoveryOptions();
    EXPECT_EQ(read.method, 2);
    EXPECT_EQ(read.mark, 0);
    EXPECT_EQ(read.darkMethod, 1);
    EXPECT_EQ(read.range, 3);
    EXPECT_EQ(read.darkRange, 4);
}

}  // namespace
