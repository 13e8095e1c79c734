// The monitor's arithmetic against its worked numbers: battery and signal
// bars and their zones, the error texts, placement, and the registered
// sensors read from the settings.
#include "wireless/monitor_rules.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <string>

namespace {

using ovxdi::Zone;

// The bar is (battery - 194) x 256 / 29, truncated and held to 0 .. 256. For example, 203 gives 9
// x 256 / 29 = 79.4, which is 79 and yellow, and 204 gives 88.3, which is 88 and just green.
TEST(MonitorBattery, BarValuesAndZones) {
    struct Case { int battery, bar; Zone zone; };
    // On the bar's range 0 .. 255 red is below 15, yellow below 86; the bar
    // clamps 256 to 255.
    const Case cases[] = {{223, 256, Zone::Green}, {255, 256, Zone::Green}, {196, 17, Zone::Yellow},
                          {195, 8, Zone::Red},     {194, 0, Zone::Red},     {0, 0, Zone::Red},
                          {203, 79, Zone::Yellow}, {204, 88, Zone::Green},
                          // A forged status carries any int: byte - 194 is taken
                          // wide, so the ends of the range clamp like any value.
                          {INT_MIN, 0, Zone::Red}, {INT_MIN + 193, 0, Zone::Red},
                          {-1, 0, Zone::Red},      {INT_MAX, 256, Zone::Green}};
    for (const Case& c : cases) {
        EXPECT_EQ(ovxdi::BatteryBarValue(c.battery), c.bar) << c.battery;
        EXPECT_EQ(ovxdi::ZoneOf(c.bar, 255, ovxdi::kBatteryRedPercent, ovxdi::kBatteryYellowPercent), c.zone)
            << c.battery;
    }
}

// Method 0 takes signal - 3 over noise, with noise 0 read as 1. The quality is 20 log10 of the
// ratio, truncated, at least 1 and at most 40. Method 1 takes the signal less the noise instead,
// and method 2 gives 0.
TEST(MonitorSignal, QualityByMethod) {
    struct Case { std::uint8_t signal, noise; int method, quality; };
    const Case cases[] = {
        {0x53, 0x0A, 0, 18},   // s = 80: 20 log10(8) = 18.06
        {0x50, 0x00, 0, 38},   // noise 0 taken as 1: 20 log10(80) = 38.06
        {0xFF, 0x00, 0, 40},   // 20 log10(252) = 48: at most 40
        {0x0B, 0x08, 0, 1},    // s = 8 = n
        {0x53, 0x0A, 1, 36},   // 20 log10(70) = 36.9
        {0x08, 0x09, 1, 1},
        {0x53, 0x0A, 2, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(ovxdi::SignalQuality(c.signal, c.noise, c.method), c.quality) << int(c.signal);
    // On the range 0 .. 40 with thresholds 20 and 40: red below 8, yellow below 16.
    EXPECT_EQ(ovxdi::ZoneOf(18, 40, 20, 40), Zone::Green);
    EXPECT_EQ(ovxdi::ZoneOf(15, 40, 20, 40), Zone::Yellow);
    EXPECT_EQ(ovxdi::ZoneOf(7, 40, 20, 40), Zone::Red);
    EXPECT_EQ(ovxdi::ZoneOf(-5, 40, 20, 40), Zone::Red);
    EXPECT_EQ(ovxdi::ZoneOf(500, 40, 20, 40), Zone::Green);
}

// The bits are tried in the order 0x20, 0x01, 0x02, 0x08, 0x04, 0x10, 0x40. So 0x0C reads as 0x08
// and 0x50 as 0x10. Only 0x20 forgets the channel, and the battery flag is set only when 0x40
// decides, not for 0x41.
TEST(MonitorErrors, FirstMatchingBitDecides) {
    using ovxdi::MonitorIcon;
    struct Case { std::uint8_t bits; int stringId; MonitorIcon icon; bool noChannel, battery; };
    const Case cases[] = {
        {0x00, 110, MonitorIcon::Normal, false, false},      {0x20, 111, MonitorIcon::Stop, true, false},
        {0x21, 111, MonitorIcon::Stop, true, false},         {0x01, 112, MonitorIcon::Exclamation, false, false},
        {0x41, 112, MonitorIcon::Exclamation, false, false}, {0x02, 113, MonitorIcon::Exclamation, false, false},
        {0x0C, 114, MonitorIcon::Exclamation, false, false}, {0x04, 115, MonitorIcon::Stop, false, false},
        {0x50, 116, MonitorIcon::Stop, false, false},        {0x40, 117, MonitorIcon::Stop, false, true},
        {0x80, 118, MonitorIcon::Stop, false, false},
    };
    for (const Case& c : cases) {
        const auto display = ovxdi::ErrorDisplayOf(c.bits);
        EXPECT_EQ(display.stringId, c.stringId) << int(c.bits);
        EXPECT_EQ(display.icon, c.icon) << int(c.bits);
        EXPECT_EQ(display.noChannel, c.noChannel) << int(c.bits);
        EXPECT_EQ(display.batteryLow, c.battery) << int(c.bits);
    }
}

// The screen is 0 .. 1920 by 0 .. 1080, and the window is 200 x 150. A position such as 0.999 x
// 1920 = 1918 stays even though the window overhangs the screen. A factor of 1.0 reaches 1920 and
// is pulled back to 1920 - 200 = 1720. Negative factors and NaN give 0.
TEST(MonitorPlacement, FactorsOfAnyValueStayOnTheScreen) {
    struct Case { double fx, fy; int x, y; };
    // Screen 1920 x 1080, window 200 x 150.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {{0.5, 0.5, 960, 540},    {0.0, 0.0, 0, 0},          {0.999, 0.99, 1918, 1069},
                          {1.0, 1.0, 1720, 930},   {-0.5, -3.0, 0, 0},        {21474836.47, 1e300, 1720, 930},
                          {nan, nan, 0, 0},        {0.1, 0.25, 192, 270}};
    for (const Case& c : cases) {
        const auto p = ovxdi::MonitorPosition(c.fx, c.fy, 0, 0, 1920, 1080, 1920, 1080, 200, 150);
        EXPECT_EQ(p.x, c.x) << c.fx;
        EXPECT_EQ(p.y, c.y) << c.fy;
    }
    // Of an owner's area: (left + right) x fx.
    const auto p = ovxdi::MonitorPosition(0.5, 0.5, 100, 50, 700, 450, 1920, 1080, 200, 150);
    EXPECT_EQ(p.x, 400);
    EXPECT_EQ(p.y, 250);
}

// The factor is edge x 100 / screen, rounded: 640 gives 33.3, which is 33, and 1280 gives 66.7,
// which is 67. A zero screen gives 0.
TEST(MonitorPlacement, FactorsAreRoundedPercentages) {
    EXPECT_EQ(ovxdi::PositionFactor(960, 1920), 50);
    EXPECT_EQ(ovxdi::PositionFactor(640, 1920), 33);
    EXPECT_EQ(ovxdi::PositionFactor(1280, 1920), 67);
    EXPECT_EQ(ovxdi::PositionFactor(0, 1920), 0);
    EXPECT_EQ(ovxdi::PositionFactor(10, 0), 0);
}

TEST(MonitorPlacement, FactorsBeyondTheRangeOfAnIntAreClamped) {
    struct Case { int edge, screen, factor; };
    const Case cases[] = {
        {21474836, 1, 2147483600},      // 2 147 483 600 still fits
        {-21474836, 1, -2147483600},
        {21474837, 1, INT_MAX},         // 2 147 483 700 does not
        {-21474837, 1, INT_MIN},
        {INT_MAX, 1, INT_MAX},          // 214 748 364 700
        {INT_MIN, 1, INT_MIN},
        {INT_MAX, 1920, 111848107},     // 2 147 483 647 / 1920 x 100 = 111 848 106.6
    };
    for (const Case& c : cases) EXPECT_EQ(ovxdi::PositionFactor(c.edge, c.screen), c.factor) << c.edge << " / " << c.screen;
}

// A serial may be negative, but the size may not. A sign, a space, a third part, any other
// character or a serial beyond 2 147 483 647 makes the value invalid.
TEST(RegisteredSensors, OnlyTwoWholeNumbersJoinedByAnUnderscore) {
    struct Case { const char* value; bool good; long serial; int size; };
    const Case cases[] = {
        {"70000_1", true, 70000, 1},  {"0_0", true, 0, 0},    {"-5_2", true, -5, 2},  // the menu skips serials below 1
        {"700001", false, 0, 0},      {"", false, 0, 0},      {"_", false, 0, 0},
        {"70000_", false, 0, 0},      {"_1", false, 0, 0},    {"7x000_1", false, 0, 0},
        {"70000_1a", false, 0, 0},    {" 70000_1", false, 0, 0}, {"70000_-1", false, 0, 0},
        {"99999999999999999999_1", false, 0, 0}, {"2147483648_1", false, 0, 0},
        {"70000_1_2", false, 0, 0},   {"+70000_1", false, 0, 0},
    };
    for (const Case& c : cases) {
        const auto sensor = ovxdi::ParseRegisteredSensor(c.value);
        ASSERT_EQ(sensor.has_value(), c.good) << c.value;
        if (!sensor) continue;
        EXPECT_EQ(sensor->serial, c.serial) << c.value;
        EXPECT_EQ(sensor->size, c.size) << c.value;
    }
    // A serial of 5000 digits is refused in the same way as a shorter serial that overflows.
    EXPECT_FALSE(ovxdi::ParseRegisteredSensor(std::string(5000, '7') + "_1"));
}

}  // namespace
