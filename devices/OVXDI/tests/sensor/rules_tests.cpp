// The arithmetic of an exposure: ramp-up wait, trigger count and time-out,
// the parameter block against its buffer.
#include "sensor/sensor_rules.h"

#include <gtest/gtest.h>

namespace {

using ovxdi::kNoImage;

TEST(RampUpWait, WholeWithoutAnImageElseWhatIsLeft) {
    struct Case {
        std::uint32_t last, now;
        int seconds;
        std::uint32_t wait;
    } cases[] = {
        {kNoImage, 50000, 6, 6000},     // no image yet
        {48000, 50000, 6, 4000},        // an image 2 s ago: about 4 s more
        {44000, 50000, 6, 0},           // ramp-up over exactly now
        {10000, 50000, 6, 0},           // long ago
        {50000, 50000, 6, 6000},        // the clock not past the last image
        {60000, 50000, 6, 6000},        // the clock turned over
        {0xFFFFF000u, 0xFFFFF800u, 6, 3952},  // near the end of the tick range
        {48000, 50000, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ovxdi::RampUpWaitMs(c.last, c.now, c.seconds), c.wait) << c.last << " " << c.now;
}

TEST(TriggerCount, FourTimesForApsSensorsAtMost255) {
    EXPECT_EQ(ovxdi::TriggerCountSent(70, 2), 255);
    EXPECT_EQ(ovxdi::TriggerCountSent(50, 2), 200);
    EXPECT_EQ(ovxdi::TriggerCountSent(63, 2), 252);
    EXPECT_EQ(ovxdi::TriggerCountSent(64, 2), 255);
    EXPECT_EQ(ovxdi::TriggerCountSent(70, 5), 70);
    EXPECT_EQ(ovxdi::TriggerCountSent(40, 1), 40);
}

TEST(TriggerTimeout, ScaledByTheFrameNeverBelowTheExposureTimeOut) {
    EXPECT_EQ(ovxdi::TriggerTimeoutSent(15, 500000, 600, 800), 16);  // t = 15.625
    EXPECT_EQ(ovxdi::TriggerTimeoutSent(15, 500000, 1500, 2000), 15);
    EXPECT_EQ(ovxdi::TriggerTimeoutSent(10, 500000, 500, 500), 20);
    EXPECT_EQ(ovxdi::TriggerTimeoutSent(15, -5, 600, 800), 15);
    // One byte travels: longer time-outs are sent as the longest.
    EXPECT_EQ(ovxdi::TriggerTimeoutSent(15, 500000, 100, 100), 255);     // 750 s
    EXPECT_EQ(ovxdi::TriggerTimeoutSent(15, 512000, 100, 100), 255);     // 768 s, not 0
    EXPECT_EQ(ovxdi::TriggerTimeoutSent(4000000000u, 500000, 2, 2), 255);
    EXPECT_EQ(ovxdi::TriggerTimeoutSent(15, 500000, 200, 200), 188);     // 187.5 rounded
}

TEST(FrameFitsBuffer, GeometryAgainstTheBufferLength) {
    struct Case {
        std::uint16_t width, height;
        std::uint32_t length;
        bool fits;
    } cases[] = {{600, 800, 960000, true},  {600, 800, 959999, false}, {600, 800, 2000000, true},
                 {0, 800, 960000, false},   {600, 0, 960000, false},   {1, 800, 960000, false},
                 {2, 2, 8, true},           {65535, 65535, 0xFFFFFFFFu, false}};
    for (const Case& c : cases) {
        AcquisitionParams params{};
        params.width = c.width;
        params.height = c.height;
        params.bufferLength = c.length;
        EXPECT_EQ(ovxdi::FrameFitsBuffer(params), c.fits) << c.width << "x" << c.height << " " << c.length;
    }
}

}  // namespace
