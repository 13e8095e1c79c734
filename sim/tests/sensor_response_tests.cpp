// The simulated sensor's own response: the text that describes it, and the
// samples it gives.

#include <ovx/sim/remote.h>
#include <ovx/sim/sensor_response.h>

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace ovx::sim {
namespace {

// Tests that parse a text description of the simulated sensor's response and check the samples it
// produces. Empty text gives the ideal sensor with unity gain 4096. Refused text comes with a
// reason and leaves the earlier response untouched. Row, column and pixel defects replace samples,
// and the last defect covering a pixel decides. The dark level is added and the result clamped to
// 16 bits. Gain is a per-pixel pattern fixed by its pattern number. Parsed records a failure with
// the text and the reason, but still returns the response so the test can go on.
SensorResponse Parsed(const std::string& text) {
    SensorResponse response;
    std::string problem;
    EXPECT_TRUE(ParseSensorResponse(text, response, problem)) << text << ": " << problem;
    return response;
}

TEST(SensorResponse, IdealWithoutText) {
    SensorResponse response = Parsed("");
    // With no text every sample passes through unchanged across the whole 16-bit range, 0 and
    // 0xFFFF included.
    for (std::uint16_t value : {0, 1, 0x1234, 0xFFFF}) EXPECT_EQ(ApplySensorResponse(response, 3, 4, value), value);
    PixelResponse at = SensorResponseAt(response, 3, 4);
    // 4096 is unity: the gain test below shows a sample is ideal × gain / 4096.
    EXPECT_EQ(at.gain, 4096u);
    EXPECT_FALSE(at.defective);
}

TEST(SensorResponse, BadTextIsRefusedWithAReason) {
    // Each text is refused: missing or extra fields, numbers out of range or not numbers, a key
    // given twice, an unknown key, and an empty or trailing element.
    const char* bad[] = {"gain",        "gain:50:1",    "gain:10",       "gain:10:1,gain:5:2", "dark:65536",
                         "dark:1,dark:2", "pixel:1",     "pixel:1:2:3:4", "row:x",              "col:-1",
                         "row:1:70000", "light:5",      "gain:10:1,",    ",",                  "pixel:0x8000:1"};
    for (const char* text : bad) {
        // Starting from dark 5 lets the check below prove that a refused parse writes nothing, not
        // even part of the text.
        SensorResponse response = Parsed("dark:5");
        std::string problem;
        EXPECT_FALSE(ParseSensorResponse(text, response, problem)) << text;
        EXPECT_FALSE(problem.empty()) << text;
        EXPECT_EQ(response.dark, 5) << "unchanged after " << text;
    }
    std::string many;
    // Builds "pixel:0:1,pixel:1:1,…,pixel:64:1": 65 well-formed defects, refused for their number
    // alone.
    for (int i = 0; i < 65; ++i) many += (i ? ",pixel:" : "pixel:") + std::to_string(i) + ":1";
    SensorResponse response;
    std::string problem;
    EXPECT_FALSE(ParseSensorResponse(many, response, problem)) << "65 defects";
}

TEST(SensorResponse, DefectsAndDarkLevel) {
    // The dark level 0x100 = 256 is added to every sample no defect covers. Row 40 is fixed at
    // 4000 and column 33 at 65535. Pixel (10,12) with no value reads 0. Pixel (40,33) lies under
    // the row, the column and its own defect with 7.
    SensorResponse response = Parsed("dark:0x100,pixel:10:12,row:40:4000,col:33:65535,pixel:40:33:7");
    // Worked samples: ideal 1000 everywhere.
    const struct {
        int row, column;
        std::uint16_t expected;
    } cases[] = {
        {0, 0, 1256},       // dark level added
        {10, 12, 0},        // dead pixel
        {10, 13, 1256},     // its neighbour
        {40, 0, 4000},      // the row
        {41, 5, 1256},
        {7, 33, 65535},     // the column
        {40, 33, 7},        // the last defect covering a pixel decides
    };
    // Each case feeds ideal 1000. For example (0,0) gives 1000 + 256 = 1256, while defective
    // pixels ignore both the ideal value and the dark level.
    for (const auto& c : cases) EXPECT_EQ(ApplySensorResponse(response, c.row, c.column, 1000), c.expected) << c.row << "," << c.column;
    // 0xFFF0 + 0x100 = 0x100F0 does not fit 16 bits and comes out as 0xFFFF.
    EXPECT_EQ(ApplySensorResponse(response, 0, 0, 0xFFF0), 0xFFFF) << "clamped";
    // A row defect covers every column, so (40,99), far from the other defects, still reads 4000.
    EXPECT_TRUE(SensorResponseAt(response, 40, 99).defective);
    EXPECT_EQ(SensorResponseAt(response, 40, 99).value, 4000);
}

TEST(SensorResponse, GainStaysWithinItsSpreadAndIsReproducible) {
    SensorResponse response = Parsed("gain:20:7");
    SensorResponse other = Parsed("gain:20:8");
    // ±20 % of 4096 is ±819.
    std::uint32_t lowest = 0xFFFFFFFF, highest = 0;
    double sum = 0;
    int differ = 0;
    std::set<std::uint32_t> distinct;
    for (int row = 0; row < 100; ++row)
        for (int column = 0; column < 100; ++column) {
            std::uint32_t gain = SensorResponseAt(response, row, column).gain;
            lowest = std::min(lowest, gain);
            highest = std::max(highest, gain);
            sum += gain;
            distinct.insert(gain);
            // Counts the pixels where pattern number 8 gives another gain than pattern number 7.
            differ += gain != SensorResponseAt(other, row, column).gain;
            // A fresh parse of the same text gives the same gain, so the pattern depends only on
            // the text and the position.
            ASSERT_EQ(gain, SensorResponseAt(Parsed("gain:20:7"), row, column).gain) << "same on every parse";
            // The sample is ideal × gain / 4096, truncated.
            ASSERT_EQ(ApplySensorResponse(response, row, column, 0x4000), (0x4000u * gain) >> 12);
        }
    EXPECT_GE(lowest, 4096u - 819);
    EXPECT_LE(highest, 4096u + 819);
    // Extremes past ±700 show that the pattern nearly fills the ±819 it may use.
    EXPECT_LT(lowest, 4096u - 700) << "the spread is used";
    EXPECT_GT(highest, 4096u + 700);
    // A mean within 20 of 4096 over 10,000 pixels shows the gains are centred on unity.
    EXPECT_NEAR(sum / 10000, 4096, 20);
    EXPECT_GT(distinct.size(), 1000u);
    // More than 99 % of pixels differ between the two pattern numbers.
    EXPECT_GT(differ, 9900) << "another pattern number, another pattern";
}

TEST(SensorResponse, IsAKeyOfTheRemotesConfiguration) {
    std::string error;
    // The same text under the response key lands in config.response, with row:3 as its only
    // defect.
    RemoteConfig config = ParseRemoteConfig("sensor=vlsta response=gain:5:1,row:3 noise=0", &error);
    EXPECT_TRUE(error.empty()) << error;
    EXPECT_EQ(config.response.gainPercent, 5);
    ASSERT_EQ(config.response.defects.size(), 1u);
    EXPECT_EQ(config.response.defects[0].kind, SensorDefect::Kind::Row);

    // A spread of 77 % is refused, and ParseRemoteConfig reports it through the error string.
    ParseRemoteConfig("sensor=vlsta response=gain:77:1", &error);
    EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace ovx::sim
