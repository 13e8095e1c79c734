// The 12-to-8-bit tables: worked values, windows without width, and every
// shape against the independent model over a spread of windows.
#include "pipeline_fixture.h"
#include "reference_model.h"

#include <settings/settings_accessor.h>

namespace {

using namespace pipeline_test;
using ovxgrab::BuildLut;
using ovxgrab::FindHistogramWindow;
using ovxgrab::MakeWindowLut;

std::vector<std::uint8_t> Table(int (*make)(int, std::uint8_t*, int, int), int len, int w, int c) {
    std::vector<std::uint8_t> out(static_cast<std::size_t>(len), 0xCC);
    EXPECT_EQ(make(len, out.data(), w, c), 0);
    return out;
}

TEST(ToneTables, SineRampEndsAt254WithTheTablesHalfPi) {
    std::vector<std::uint8_t> out(4096);
    ASSERT_EQ(ovxgrab::MakeSineLut8(4096, out.data()), 0);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[4095], 254);
    const std::vector<int> expected = reference::SineRamp(4096);
    for (int i = 0; i < 4096; ++i) ASSERT_EQ(out[static_cast<std::size_t>(i)], expected[static_cast<std::size_t>(i)]) << i;
}

TEST(ToneTables, LinearWindowOverTheFullRange) {
    const auto out = Table(ovxgrab::MakeLinearWindowLut, 4096, 4096, 2048);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[4095], 255);
    // Mid-range: ((2048 - 2047.5) / 4095 + 0.5) * 255 = 127.53...
    EXPECT_EQ(out[2048], 127);
}

struct WindowCase {
    int w;
    int c;
};

class WindowShapes : public ::testing::TestWithParam<WindowCase> {};

TEST_P(WindowShapes, MatchTheModel) {
    const auto [w, c] = GetParam();
    const auto sine = Table(ovxgrab::MakeSineWindowLut, 4096, w, c);
    const auto linear = Table(ovxgrab::MakeLinearWindowLut, 4096, w, c);
    const auto arcsine = Table(ovxgrab::MakeArcsineWindowLut, 4096, w, c);
    const auto rs = reference::SineWindow(4096, w, c);
    const auto rl = reference::LinearWindow(4096, w, c);
    const auto ra = reference::ArcsineWindow(4096, w, c);
    for (std::size_t i = 0; i < 4096; ++i) {
        ASSERT_EQ(sine[i], rs[i]) << "sine " << i;
        ASSERT_EQ(linear[i], rl[i]) << "linear " << i;
        ASSERT_EQ(arcsine[i], ra[i]) << "arcsine " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Windows, WindowShapes,
                         ::testing::Values(WindowCase{4096, 2048}, WindowCase{1000, 1500}, WindowCase{1, 300},
                                           WindowCase{2, 0}, WindowCase{0, 700}, WindowCase{333, 4000},
                                           WindowCase{5000, 100}, WindowCase{17, 9}));

// A window without width (an all-dark frame, a one-pixel image, a low
// percentile at or above the high one) is a step at its position instead of
// a division by zero.
TEST(ToneTables, ZeroWidthWindowsAreSteps) {
    const auto sine = Table(ovxgrab::MakeSineWindowLut, 4096, 0, 100);
    const auto linear = Table(ovxgrab::MakeLinearWindowLut, 4096, 0, 100);
    const auto arcsine = Table(ovxgrab::MakeArcsineWindowLut, 4096, 0, 100);
    for (int i : {0, 99, 100}) {
        EXPECT_EQ(sine[static_cast<std::size_t>(i)], 0) << i;
        EXPECT_EQ(linear[static_cast<std::size_t>(i)], 0) << i;
    }
    EXPECT_EQ(arcsine[99], 0);
    EXPECT_EQ(arcsine[100], 127);
    for (int i : {101, 4095}) {
        EXPECT_EQ(sine[static_cast<std::size_t>(i)], 255) << i;
        EXPECT_EQ(linear[static_cast<std::size_t>(i)], 255) << i;
        EXPECT_EQ(arcsine[static_cast<std::size_t>(i)], 255) << i;
    }
}

TEST(ToneTables, MakeWindowLutShapesAndDefaults) {
    std::vector<std::uint8_t> out(4096);
    EXPECT_EQ(MakeWindowLut(nullptr, 0, 4096, out.data(), 1, 10, 10), -1);
    const std::uint16_t pixel = 0;
    // A negative width or centre means the full range.
    ASSERT_EQ(MakeWindowLut(&pixel, 1, 4096, out.data(), 7, -1, 5), 0);
    EXPECT_EQ(out, Table(ovxgrab::MakeLinearWindowLut, 4096, 4096, 2048));
    ASSERT_EQ(MakeWindowLut(&pixel, 1, 4096, out.data(), 1, 800, 900), 0);
    EXPECT_EQ(out, Table(ovxgrab::MakeSineWindowLut, 4096, 800, 900));
    ASSERT_EQ(MakeWindowLut(&pixel, 1, 4096, out.data(), 2, 800, 900), 0);
    EXPECT_EQ(out, Table(ovxgrab::MakeArcsineWindowLut, 4096, 800, 900));
}

struct HistogramCase {
    const char* name;
    std::vector<std::uint16_t> pixels;
    int low;
    int high;
    int width;
    int centre;
};

class HistogramWindows : public ::testing::TestWithParam<HistogramCase> {};

TEST_P(HistogramWindows, WidthAndCentre) {
    const HistogramCase& c = GetParam();
    int width = -7;
    int centre = -7;
    ASSERT_EQ(FindHistogramWindow(c.pixels.data(), static_cast<int>(c.pixels.size()), 4096, &width, &centre, c.low,
                                  c.high),
              0);
    EXPECT_EQ(width, c.width);
    EXPECT_EQ(centre, c.centre);
}

std::vector<std::uint16_t> Levels(std::initializer_list<std::pair<int, int>> levelsAndCounts) {
    std::vector<std::uint16_t> out;
    for (auto [level, count] : levelsAndCounts) out.insert(out.end(), static_cast<std::size_t>(count), static_cast<std::uint16_t>(level * 16));
    return out;
}

// Worked by hand: 100 pixels, lowCount = 1, highCount = 95 at 1 % / 95 %.
INSTANTIATE_TEST_SUITE_P(
    Cases, HistogramWindows,
    ::testing::Values(
        // 1 pixel at level 10, 94 at 20, 5 at 30: the sum is 1 at 10..19
        // (lo = 19), reaches 95 at 20 (hi = 20).
        HistogramCase{"spread", Levels({{10, 1}, {20, 94}, {30, 5}}), 1, 95, 1, 19},
        // Level 0 is never counted: the sum stays 0 up to level 29 and
        // never reaches 95, so hi is the top level.
        HistogramCase{"darkIgnored", Levels({{0, 50}, {30, 50}}), 1, 95, 4066, 2062},
        // All dark: the walk never stops, lo and hi both end at 4095.
        HistogramCase{"allDark", Levels({{0, 100}}), 1, 95, 0, 4095},
        // One pixel: both counts are 0, the walk stops at once.
        HistogramCase{"onePixel", Levels({{200, 1}}), 1, 95, 0, 1},
        // Low percentile above the high one.
        HistogramCase{"lowAboveHigh", Levels({{5, 50}, {9, 50}}), 90, 10, 0, 5}),
    [](const auto& info) { return info.param.name; });

class BuildLutTest : public PipelineTest {};

TEST_F(BuildLutTest, ShapeByMappingAndNonLinear) {
    std::vector<std::uint16_t> pixels = Levels({{100, 10}, {2000, 10}});
    std::vector<std::uint8_t> table(4096);

    SetWord(WOPT_MAPPING, -1);
    SetWord(WOPT_NON_LINEAR, 0);
    EXPECT_EQ(BuildLut(pixels.data(), 20, 4096, table.data()), 0);
    EXPECT_EQ(table[4079], 254);
    EXPECT_EQ(table[4080], 255);
    EXPECT_EQ(table[4095], 255);

    SetWord(WOPT_NON_LINEAR, 1);
    EXPECT_EQ(BuildLut(pixels.data(), 20, 4096, table.data()), 1);
    EXPECT_EQ(table[4095], 254);

    SetWord(WOPT_MAPPING, 0);
    EXPECT_EQ(BuildLut(pixels.data(), 20, 4096, table.data()), 0);
    EXPECT_EQ(table, Table(ovxgrab::MakeLinearWindowLut, 4096, 4096, 2048));
    SetWord(WOPT_MAPPING, 1);
    EXPECT_EQ(BuildLut(pixels.data(), 20, 4096, table.data()), 1);
    SetWord(WOPT_MAPPING, 2);
    EXPECT_EQ(BuildLut(pixels.data(), 20, 4096, table.data()), 2);
    EXPECT_EQ(BuildLut(nullptr, 0, 4096, table.data()), 1);  // no pixels: the sine ramp
}

TEST_F(BuildLutTest, AutomaticWindowReadsItsPercentilesFromTheSettings) {
    // 1 pixel at level 10, 94 at 20, 5 at 30, as in the histogram cases.
    std::vector<std::uint16_t> pixels = Levels({{10, 1}, {20, 94}, {30, 5}});
    std::vector<std::uint8_t> table(4096);
    SetWord(WOPT_MAPPING, 0);
    SetWord(WOPT_MAP_AUTO_THRESH, 1);
    EXPECT_EQ(BuildLut(pixels.data(), 100, 4096, table.data()), 0);
    EXPECT_EQ(table, Table(ovxgrab::MakeLinearWindowLut, 4096, 1, 19));

    // 0 % .. 99 %: the sum is 0 up to level 9 (lo = 9) and reaches 99 at 30.
    ASSERT_TRUE(SettingsAccessor().WriteInt("OVX", "MapLowThresh", 0));
    ASSERT_TRUE(SettingsAccessor().WriteInt("OVX", "MapHighThresh", 99));
    EXPECT_EQ(BuildLut(pixels.data(), 100, 4096, table.data()), 0);
    EXPECT_EQ(table, Table(ovxgrab::MakeLinearWindowLut, 4096, 21, 19));
}

}  // namespace
