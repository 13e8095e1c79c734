// The emulator's frame against its known picture, drawn here as a
// background of 48 with rectangles over it, independently of the runs
// the simulator keeps.
#include "sim_test_support.h"

namespace sim_test {
namespace {

using namespace ovx::sim;

// A filled rectangle of the reference picture; the bounds are rows and columns of a 256 x 256
// frame.
struct Rect {
    int top, bottom, left, right;  // inclusive
    std::uint8_t value;
};

// Applied in order, so where rectangles overlap a later one overwrites an earlier one.
constexpr Rect kPicture[] = {
    // Top bar: bright over dark.
    {0, 7, 96, 159, 208},
    {8, 15, 96, 159, 32},
    // The field and its side marks.
    {21, 152, 40, 215, 64},
    {49, 112, 0, 7, 208},
    {49, 112, 8, 15, 32},
    {49, 112, 240, 247, 32},
    {49, 112, 248, 255, 208},
    // Four digit shapes.
    {165, 196, 56, 63, 208},
    {165, 196, 200, 207, 208},
    {165, 196, 88, 95, 208},
    {165, 172, 96, 127, 208},
    {181, 188, 96, 127, 208},
    {165, 172, 136, 175, 208},
    {181, 188, 136, 175, 208},
    {173, 180, 168, 175, 208},
    {189, 196, 136, 143, 208},
    {197, 204, 40, 79, 208},
    {197, 204, 88, 127, 208},
    {197, 204, 136, 175, 208},
    {197, 204, 184, 223, 208},
};
// One grey level for each 32-column band of the bottom wedge.
constexpr std::uint8_t kWedge[8] = {16, 38, 60, 82, 104, 126, 148, 240};

// Row-major, pixel (r, c) at r * 256 + c. Rows 224 to 255 are overwritten last with the wedge:
// column 100 lies in band 100 / 32 = 3, so it gets 82.
std::vector<std::uint8_t> Picture() {
    std::vector<std::uint8_t> picture(256 * 256, 48);
    for (const Rect& rect : kPicture)
        for (int r = rect.top; r <= rect.bottom; ++r)
            for (int c = rect.left; c <= rect.right; ++c) picture[r * 256 + c] = rect.value;
    for (int r = 224; r < 256; ++r)
        for (int c = 0; c < 256; ++c) picture[r * 256 + c] = kWedge[c / 32];
    return picture;
}

TEST(EmulatorPicture, ReferenceHasTheKnownMean) {
    auto picture = Picture();
    double sum = 0;
    for (auto v : picture) sum += v;
    // 71.890625 x 65536 = 4711424, the sum of every pixel.
    EXPECT_DOUBLE_EQ(sum / (256 * 256), 71.890625);
}

TEST(EmulatorPicture, PatternFunctionMatchesTheReference) {
    auto picture = Picture();
    int mismatches = 0;
    for (int r = 0; r < 256; ++r)
        for (int c = 0; c < 256; ++c)
            if (EmulatorPattern(r, c) != picture[r * 256 + c]) ++mismatches;
    EXPECT_EQ(mismatches, 0);
}

class EmulatorFrame : public RemoteTest, public ::testing::WithParamInterface<int> {};

TEST_P(EmulatorFrame, HighBytesAreThePictureLowBytesTheNoise) {
    const int noise = GetParam();
    // The noise value bounds the low bytes: at 0 they all stay 0, at 255 they may span the whole
    // byte.
    Make("sensor=emulator fwstate=1 revision=0x33 noise=" + std::to_string(noise));
    std::vector<std::uint8_t> reply;
    // The trigger arms the sensor, so the expose below succeeds.
    ASSERT_EQ(In(kTrigger, 0, 128, 16, reply), UsbReply::Ack);
    ASSERT_EQ(Call("expose"), "ok");
    // 131072 bytes: two per pixel, the low byte noise and the high byte the picture.
    const std::size_t n = 256 * 256 * 2;
    auto frame = BulkRead(n);
    ASSERT_TRUE(frame);
    ASSERT_EQ(frame->size(), n);
    const auto& f = *frame;
    // The end word leads the last row: 34 12 AF DE.
    EXPECT_EQ(f[n - 512], 0x34);
    EXPECT_EQ(f[n - 511], 0x12);
    EXPECT_EQ(f[n - 510], 0xAF);
    EXPECT_EQ(f[n - 509], 0xDE);
    auto picture = Picture();
    int mismatches = 0, largestLow = 0, lowNonZero = 0;
    for (int i = 0; i < 256 * 256; ++i) {
        // The end word's two pixels are left out of the picture comparison.
        if (i == 255 * 256 || i == 255 * 256 + 1) continue;  // the end word
        // Pixel 0 is checked on its own below, because its low byte must not be 0 whatever the
        // noise.
        if (i == 0) continue;  // below: the first byte is never empty
        if (f[2 * i + 1] != picture[i]) ++mismatches;
        largestLow = std::max<int>(largestLow, f[2 * i]);
        lowNonZero += f[2 * i] != 0;
    }
    EXPECT_EQ(mismatches, 0);
    EXPECT_EQ(f[1], picture[0]);
    EXPECT_NE(f[0], 0) << "an empty first byte means no image";
    EXPECT_LE(largestLow, noise);
    if (noise == 0) {
        EXPECT_EQ(lowNonZero, 0);
    } else {
        // With any noise, more than half the low bytes are non-zero.
        EXPECT_GT(lowNonZero, 256 * 256 / 2);
    }
}

INSTANTIATE_TEST_SUITE_P(Noise, EmulatorFrame, ::testing::Values(0, 10, 255));

TEST_F(RemoteTest, SameSeedSameFrame) {
    auto shoot = [&](const std::string& seed) {
        Make("sensor=emulator fwstate=1 revision=0x34 seed=" + seed);
        std::vector<std::uint8_t> reply;
        EXPECT_EQ(In(kTrigger, 0, 2, 16, reply), UsbReply::Ack);
        EXPECT_EQ(Call("expose"), "ok");
        return *BulkRead(256 * 256 * 2);
    };
    // Two shots with seed 7 must be byte for byte equal, and one with seed 8 must differ.
    auto a = shoot("7"), b = shoot("7"), c = shoot("8");
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
}

// Pattern noise moves the high bytes by at most its amplitude either way,
// differently in every frame, the same again for the same seed; the low
// bytes keep their own noise.
TEST_F(RemoteTest, PatternNoiseMovesHighBytesWithinItsAmplitude) {
    // Departures run from -5 to 5: 11 values, each counted in seen.
    constexpr int kAmplitude = 5;
    auto shoot = [&](const std::string& configuration, int frames) {
        Make("sensor=emulator fwstate=1 revision=0x33 noise=0 " + configuration);
        std::vector<std::vector<std::uint8_t>> shots;
        for (int i = 0; i < frames; ++i) {
            std::vector<std::uint8_t> reply;
            EXPECT_EQ(In(kTrigger, 0, 128, 16, reply), UsbReply::Ack);
            EXPECT_EQ(Call("expose"), "ok");
            shots.push_back(*BulkRead(256 * 256 * 2));
        }
        return shots;
    };
    const auto shots = shoot("seed=9 pattern-noise=" + std::to_string(kAmplitude), 2);
    const auto picture = Picture();
    for (std::uint32_t frame = 0; frame < 2; ++frame) {
        const auto& f = shots[frame];
        int largest = 0, moved = 0, mismatches = 0;
        std::vector<int> seen(2 * kAmplitude + 1, 0);
        // Starting at 1 leaves out pixel 0, and stopping before 255 * 256 leaves out the last row
        // with its end word.
        for (int i = 1; i < 255 * 256; ++i) {
            const int departure = f[2 * i + 1] - picture[i];
            largest = std::max(largest, std::abs(departure));
            moved += departure != 0;
            if (std::abs(departure) <= kAmplitude) ++seen[departure + kAmplitude];
            // EmulatorHighByte takes the frame number, so each frame is matched against its own
            // noise.
            if (f[2 * i + 1] != EmulatorHighByte(9, kAmplitude, frame, i / 256, i % 256)) ++mismatches;
            EXPECT_EQ(f[2 * i], 0) << i;  // noise=0 keeps the low bytes clean
        }
        EXPECT_EQ(largest, kAmplitude);
        EXPECT_GT(moved, 255 * 256 / 2);
        // Each of the 11 departures must occur more than 65280 / 11 / 2 = 2967 times in integer
        // arithmetic, about half of an even share.
        for (int count : seen) EXPECT_GT(count, 255 * 256 / (2 * kAmplitude + 1) / 2);  // every departure occurs
        EXPECT_EQ(mismatches, 0) << frame;
    }
    EXPECT_NE(shots[0], shots[1]);
    // The same seed gives the first frame again; another seed changes it.
    EXPECT_EQ(shoot("seed=9 pattern-noise=5", 1)[0], shots[0]);
    EXPECT_NE(shoot("seed=10 pattern-noise=5", 1)[0], shots[0]);
    // Held within a byte where the pattern is near its ends.
    for (int column : {0, 255})
        for (std::uint32_t frame = 0; frame < 50; ++frame) {
            // At amplitude 255 the value never drops below 0, and at amplitude 0 it is the plain
            // pattern.
            EXPECT_GE(EmulatorHighByte(1, 255, frame, 230, column), 0);
            EXPECT_EQ(EmulatorHighByte(1, 0, frame, 230, column), EmulatorPattern(230, column));
        }
}

}  // namespace
}  // namespace sim_test
