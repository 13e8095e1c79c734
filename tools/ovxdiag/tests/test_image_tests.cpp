// The remote test's frame arithmetic against worked numbers and against
// the simulator's own drawing of the emulator's picture.
#include "test_image.h"

#include <ovx/sim/remote.h>

#include <gtest/gtest.h>

#include <cstdint>

namespace {

using ovxdiag::TestImage;

void SetSample(TestImage& image, int row, int column, std::uint16_t value) {
    const std::size_t at = (static_cast<std::size_t>(row) * image.Width() + column) * 2;
    image.Frame()[at] = static_cast<std::uint8_t>(value);
    image.Frame()[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

void PutEndWord(TestImage& image) {
    std::uint8_t* last = image.Frame() + static_cast<std::size_t>(image.Height() - 1) * image.Width() * 2;
    last[0] = 0x34;
    last[1] = 0x12;
    last[2] = 0xAF;
    last[3] = 0xDE;
}

// The emulator's frame as the simulator draws it, low bytes of noise 7,
// closed by the end word.
TestImage EmulatorFrame() {
    TestImage image(256, 256);
    image.GeneratePattern();
    for (int r = 0; r < 256; ++r)
        for (int c = 0; c < 256; ++c) SetSample(image, r, c, static_cast<std::uint16_t>(ovx::sim::EmulatorPattern(r, c) << 8 | 7));
    PutEndWord(image);
    return image;
}

TEST(TestImage, PatternIsTheEmulatorsPictureWithItsKnownMean) {
    TestImage image(256, 256);
    ASSERT_EQ(image.FrameBytes(), 0x20000u);
    image.GeneratePattern();
    EXPECT_DOUBLE_EQ(image.PatternMean(), 71.890625);
    int mismatches = 0;
    for (int r = 0; r < 256; ++r)
        for (int c = 0; c < 256; ++c) mismatches += image.Pattern()[static_cast<std::size_t>(r * 256 + c)] != ovx::sim::EmulatorPattern(r, c);
    EXPECT_EQ(mismatches, 0);
    // Any other size keeps a pattern of zeros (a real sensor's picture is unknown).
    TestImage aps(451, 600);
    aps.GeneratePattern();
    EXPECT_EQ(std::count(aps.Pattern().begin(), aps.Pattern().end(), 0), 451 * 600);
}

TEST(TestImage, AFrameEqualToThePatternHasNoError) {
    TestImage image = EmulatorFrame();
    EXPECT_TRUE(image.HasEndSignature());
    EXPECT_DOUBLE_EQ(image.Mse(), 0.0);
    // Rows 1..255 of high bytes over the whole frame: the pattern's sum
    // without row 0 (96 x 48 + 64 x 208 + 96 x 48), the end word's two
    // samples counted as they are (0x12, 0xDE).
    const double sum = 71.890625 * 65536 - (192 * 48 + 64 * 208) - 2 * 16 + 0x12 + 0xDE;
    EXPECT_DOUBLE_EQ(image.Average(), sum / 65536);
}

TEST(TestImage, ErrorIsTheMeanSquareOfTheHighBytesDeparture) {
    TestImage image = EmulatorFrame();
    for (int r = 0; r < 256; ++r)
        for (int c = 0; c < 256; ++c) {
            if (r == 255 && c < 2) continue;
            SetSample(image, r, c, static_cast<std::uint16_t>((ovx::sim::EmulatorPattern(r, c) + 3) << 8));
        }
    // 3^2 over rows 1..255 without the end word's two samples.
    EXPECT_DOUBLE_EQ(image.Mse(), 9.0 * (255 * 256 - 2) / 65536);
    // Row 0 does not count.
    SetSample(image, 0, 5, 0xFFFF);
    EXPECT_DOUBLE_EQ(image.Mse(), 9.0 * (255 * 256 - 2) / 65536);
}

TEST(TestImage, ErrorOfTheLargestFrameIsSummedBeyond32Bits) {
    TestImage image(640, 900);
    for (int r = 0; r < 900; ++r)
        for (int c = 0; c < 640; ++c) SetSample(image, r, c, 0xFF00);
    const double expected = 65025.0 * (899.0 * 640 - 2) / (640.0 * 900);
    ASSERT_GT(65025.0 * (899.0 * 640 - 2), 4294967295.0);
    EXPECT_DOUBLE_EQ(image.Mse(), expected);
}

TEST(TestImage, EndSignatureIsTheEndWordAtTheStartOfTheLastRow) {
    TestImage image = EmulatorFrame();
    EXPECT_TRUE(image.HasEndSignature());
    for (int byte = 0; byte < 4; ++byte) {
        TestImage broken = EmulatorFrame();
        broken.Frame()[255 * 512 + byte] ^= 0x01;
        EXPECT_FALSE(broken.HasEndSignature()) << byte;
    }
    TestImage empty(256, 256);
    EXPECT_FALSE(empty.HasEndSignature());
}

struct LinearityCase {
    const char* what;
    int samples[8];
    bool linear;
};

TEST(TestImage, LinearityHoldsForEqualStepsWithinTwentyPercent) {
    const LinearityCase cases[] = {
        {"equal steps", {1000, 2000, 3000, 4000, 5000, 6000, 7000, 8000}, true},
        {"a step 20 % off", {1000, 2000, 3000, 4200, 5200, 6200, 7200, 8200}, true},
        {"a step 21 % off", {1000, 2000, 3000, 4210, 5210, 6210, 7210, 8210}, false},
        {"the emulator's wedge", {16 << 8, 38 << 8, 60 << 8, 82 << 8, 104 << 8, 126 << 8, 148 << 8, 240 << 8}, false},
        {"a flat row", {5000, 5000, 6000, 7000, 8000, 9000, 10000, 11000}, false},
        {"falling: never above the tolerance", {8000, 7000, 9000, 100, 50000, 7, 8, 9}, true},
    };
    for (const LinearityCase& c : cases) {
        TestImage image(256, 256);
        for (int i = 0; i < 8; ++i) SetSample(image, 240, 16 + 32 * i, static_cast<std::uint16_t>(c.samples[i]));
        EXPECT_EQ(image.Linearity(), c.linear) << c.what;
    }
    EXPECT_FALSE(EmulatorFrame().Linearity());  // the emulator's own wedge jumps from 148 to 240
    EXPECT_FALSE(TestImage(200, 256).Linearity());  // too narrow for the eight samples
}

}  // namespace
