// The frame routines against their worked numbers and against a plain
// sample-by-sample model (frame_reference.h) over random frames of odd
// sizes, including the overlapping APS sub-frames.
#include "frames/frame_helpers.h"

#include "frame_reference.h"

#include <settings/settings_accessor.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <tuple>
#include <vector>

namespace {

using ovxdi::ApsAssembly;
using ovxdi::ApsOptions;
using Frame = std::vector<std::uint16_t>;

// Samples that often sit at the edges of the arithmetic (0, 65535, the
// 65520 clamp) and otherwise anywhere.
Frame RandomFrame(std::size_t count, std::mt19937& random) {
    static const std::uint16_t edges[] = {0, 1, 2, 65535, 65534, 65520, 65521, 32760, 32768};
    Frame frame(count);
    std::uniform_int_distribution<int> pick(0, 15), any(0, 65535), edge(0, 8);
    for (auto& v : frame) v = static_cast<std::uint16_t>(pick(random) == 0 ? edges[edge(random)] : any(random));
    return frame;
}

// A frame of L lines whose lines from `edge` on are bright (an exposure
// starting there) and dark before; `low`/`high` bound the two levels.
Frame StepFrame(int S, int L, int edge, int low, int high, std::mt19937& random) {
    Frame frame(static_cast<std::size_t>(S) * L);
    std::uniform_int_distribution<int> dark(0, low), bright(high, high + 200);
    for (int n = 0; n < L; ++n)
        for (int k = 0; k < S; ++k)
            frame[static_cast<std::size_t>(n) * S + k] = static_cast<std::uint16_t>(n >= edge ? bright(random) : dark(random));
    return frame;
}

// ---- worked numbers ------------------------------------------------------

TEST(SubtractDarkFrame, SaturatesAtZero) {
    struct Case { std::uint16_t sample, dark, expected; };
    const Case cases[] = {{90, 100, 0}, {100, 90, 10}, {100, 100, 0}, {65535, 0, 65535}, {0, 65535, 0}};
    for (const Case& c : cases) {
        // Long enough for every vector path plus a tail.
        Frame samples(77, c.sample), dark(77, c.dark);
        ovxdi::SubtractDarkFrame(samples.data(), dark.data(), samples.size());
        for (auto v : samples) ASSERT_EQ(v, c.expected) << c.sample << " - " << c.dark;
    }
}

TEST(TransposeCopy, TwoByThreeGoesBottomUp) {
    const Frame source = {1, 2, 3, 4, 5, 6};  // W = 3 lines of H = 2 samples
    Frame image(6, 0xAAAA);
    ovxdi::TransposeCopy(image.data(), source.data(), 2, 3, 3 * (2 - 1));
    EXPECT_EQ(image, (Frame{2, 4, 6, 1, 3, 5}));
    // A start that would put the top row before the image copies nothing.
    Frame untouched(6, 0xAAAA);
    ovxdi::TransposeCopy(untouched.data(), source.data(), 2, 3, 2);
    EXPECT_EQ(untouched, Frame(6, 0xAAAA));
}

TEST(AddThree, SumsAboveTheLimitStore65520) {
    const int S = 19, L = 5;
    Frame destination(S * L, 40000), second(S * L, 20000), third(S * L, 6000);
    ovxdi::AddThree(destination.data(), second.data(), third.data(), S, L, 2);
    for (int i = 0; i < S * L; ++i)
        ASSERT_EQ(destination[i], i < 2 * S ? 65520 : 60000) << i;  // 66000 clamped; 60000 below the limit
}

TEST(CombineFrames, WithoutAnEdgeAddsSubFrameOneIntoLinesZeroToFourOnly) {
    const int S = 24, L = 12;  // H samples per line, W lines
    Frame f0(S * L, 100), f1(S * L, 7), f2(S * L, 3);
    ASSERT_EQ(ovxdi::FindStart(f1.data(), nullptr, S, L, 50, -1), -1);
    ASSERT_EQ(ovxdi::FindStart(f2.data(), nullptr, S, L, 100, -1), -1);
    ovxdi::CombineFrames(f0.data(), f1.data(), f2.data(), S, L, 50, 0);
    for (int i = 0; i < S * L; ++i) ASSERT_EQ(f0[i], i < 5 * S ? 107 : 100) << i;
}

TEST(ApsTransferSize, HundredByHundred) {
    EXPECT_EQ(ovxdi::ApsTransferSize(100, 100), 2u * 396 * 100 + 65536);
    EXPECT_EQ(ovxdi::ApsTransferSize(100, 100), 144736u);
    EXPECT_EQ(ovxdi::ApsTransferSize(1, 1), 65536u);
    EXPECT_EQ(ovxdi::ApsTransferSize(0, 100), 0u);
    EXPECT_EQ(ovxdi::ApsTransferSize(100, 0), 0u);
    // Too large for value and index of the request.
    EXPECT_EQ(ovxdi::ApsTransferSize(65535, 65535), 0u);
}

TEST(FindStart, DirectionAndBackground) {
    const int S = 30, L = 9;
    Frame frame(S * L, 10), background(S * L, 0);
    for (int k = 0; k < S; ++k) {
        frame[2 * S + k] = 500;
        frame[6 * S + k] = 500;
    }
    EXPECT_EQ(ovxdi::FindStart(frame.data(), nullptr, S, L, 100, -1), 6);
    EXPECT_EQ(ovxdi::FindStart(frame.data(), nullptr, S, L, 100, 1), 2);
    EXPECT_EQ(ovxdi::FindStart(frame.data(), nullptr, S, L, 500, 1), -1);  // must exceed
    EXPECT_EQ(ovxdi::FindStart(frame.data(), nullptr, S, L, 100, 0), -1);
    // A background as bright as line 6 takes it out; one brighter than the
    // sample counts 0, not a negative value.
    for (int k = 0; k < S; ++k) background[6 * S + k] = 600;
    EXPECT_EQ(ovxdi::FindStart(frame.data(), background.data(), S, L, 100, -1), 2);
    EXPECT_EQ(ovxdi::FindStart(frame.data(), background.data(), S, L, -1, -1), 8);
    EXPECT_EQ(ovxdi::LineAverage(frame.data(), background.data(), S, 6), 0);
}

TEST(LineAverage, ThreeSamplesStartingAtTheLineIndex) {
    // S = 25: positions n mod 25, then + 2 and + 4 (25 / 10 = 2), wrapping.
    const int S = 25, L = 30;
    Frame frame(S * L, 0);
    const int n = 27;  // p = 2, 4, 6
    frame[n * S + 2] = 3;
    frame[n * S + 4] = 5;
    frame[n * S + 6] = 10;
    frame[n * S + 8] = 1000;  // not visited
    EXPECT_EQ(ovxdi::LineAverage(frame.data(), nullptr, S, n), 6);  // 18 / 3
    // Wrapping: line 24 starts at 24, then (24 + 2) mod 25 = 1, then 3.
    frame[24 * S + 24] = 9;
    frame[24 * S + 1] = 9;
    frame[24 * S + 3] = 10;
    EXPECT_EQ(ovxdi::LineAverage(frame.data(), nullptr, S, 24), 9);  // 28 / 3
}

TEST(AddFrames, RangeAndTable) {
    const int S = 5, L = 6;
    Frame source(S * L), destination(S * L);
    for (int i = 0; i < S * L; ++i) {
        source[i] = static_cast<std::uint16_t>(1000 + i);
        destination[i] = static_cast<std::uint16_t>(10 * i);
    }
    std::vector<std::uint16_t> table(65536, 0);
    table[10 * 12] = 5000;   // sum 1132 not above: kept
    table[10 * 13] = 100;    // sum 1143 above: 1043
    Frame d = destination;
    ovxdi::AddFrames(d.data(), source.data(), S, L, 2, 1, table.data());
    for (int i = 0; i < S * L; ++i) {
        int line = i / S, expected = destination[i];
        if (line < 2) expected = source[i];
        else if (line <= 3) expected = std::min(destination[i] + source[i], 65520);
        if (i == 13) expected = 1143 - 100;
        ASSERT_EQ(d[i], expected) << i;
    }
}

// The inclusive range reaching past the frame (first + count = L after the
// count is lowered) stops at the last line: the line after the frame is
// never touched.
TEST(AddFrames, RangeNeverPassesTheLastLine) {
    const int S = 7, L = 4;
    struct Case { int first, count; };
    const Case cases[] = {{0, 100}, {-3, 4}, {1, 3}, {3, 1}, {4, 0}, {9, 2}};
    for (const Case& c : cases) {
        Frame destination(S * (L + 1), 1), source(S * (L + 1), 2);
        ovxdi::AddFrames(destination.data(), source.data(), S, L, c.first, c.count, nullptr);
        Frame expected(S * (L + 1), 1);
        frame_reference::Add(expected.data(), source.data(), S, L, c.first, c.count, nullptr);
        for (int k = 0; k < S; ++k) ASSERT_EQ(destination[L * S + k], 1) << c.first << "," << c.count;
        ASSERT_EQ(destination, expected) << c.first << "," << c.count;
    }
}

// ---- against the model, random frames of odd sizes -----------------------

struct Size { int S, L; };
// Each size with the AVX2 loops and with the SSE2 loops.
class FrameModel : public ::testing::TestWithParam<std::tuple<Size, bool>> {
protected:
    void SetUp() override { ovxdi::AllowAvx2ForTesting(std::get<1>(GetParam())); }
    void TearDown() override { ovxdi::AllowAvx2ForTesting(true); }
    Size size_ = std::get<0>(GetParam());
    std::mt19937 random_{static_cast<unsigned>(size_.S * 7919 + size_.L)};
};

TEST_P(FrameModel, SubtractAndTranspose) {
    const auto [H, W] = size_;
    const std::size_t n = static_cast<std::size_t>(H) * W;
    Frame samples = RandomFrame(n, random_), dark = RandomFrame(n, random_);
    Frame expected = samples;
    frame_reference::Subtract(expected.data(), dark.data(), n);
    ovxdi::SubtractDarkFrame(samples.data(), dark.data(), n);
    EXPECT_EQ(samples, expected);

    Frame image(n, 0x5555), model(n, 0);
    frame_reference::Transpose(model.data(), samples.data(), H, W);
    ovxdi::TransposeCopy(image.data(), samples.data(), H, W, static_cast<std::size_t>(W) * (H - 1));
    EXPECT_EQ(image, model);
}

TEST_P(FrameModel, Sums) {
    const auto [S, L] = size_;
    const std::size_t n = static_cast<std::size_t>(S) * L;
    Frame table(65536);
    for (auto& v : table) v = static_cast<std::uint16_t>(random_() % 70000);
    for (int first : {-2, 0, 1, L / 2, L - 1, L}) {
        for (int count : {-1, 0, 3, L - 1, L + 4}) {
            for (bool withTable : {false, true}) {
                Frame d = RandomFrame(n, random_), s = RandomFrame(n, random_);
                Frame expected = d;
                const std::uint16_t* t = withTable ? table.data() : nullptr;
                frame_reference::Add(expected.data(), s.data(), S, L, first, count, t);
                ovxdi::AddFrames(d.data(), s.data(), S, L, first, count, t);
                ASSERT_EQ(d, expected) << first << " " << count << " " << withTable;
            }
        }
        Frame d = RandomFrame(n, random_), s = RandomFrame(n, random_), t = RandomFrame(n, random_);
        Frame expected = d;
        frame_reference::AddThree(expected.data(), s.data(), t.data(), S, L, first);
        ovxdi::AddThree(d.data(), s.data(), t.data(), S, L, first);
        ASSERT_EQ(d, expected) << first;
    }
}

TEST_P(FrameModel, SearchAndCombine) {
    const auto [S, L] = size_;
    for (int trial = 0; trial < 12; ++trial) {
        const int edge1 = static_cast<int>(random_() % (L + 2)) - 1;
        const int edge2 = static_cast<int>(random_() % (L + 2)) - 1;
        const int t = 300 + static_cast<int>(random_() % 400);
        Frame f0 = StepFrame(S, L, L, 2 * t, 0, random_);
        Frame f1 = StepFrame(S, L, edge1 < 0 ? L : edge1, t, t + 1, random_);
        Frame f2 = StepFrame(S, L, edge2 < 0 ? L : edge2, t, 2 * t + 1, random_);
        Frame background = StepFrame(S, L, L, t, 0, random_);
        for (int direction : {-1, 1})
            ASSERT_EQ(ovxdi::FindStart(f1.data(), background.data(), S, L, t / 2, direction),
                      frame_reference::Start(f1.data(), background.data(), S, L, t / 2, direction));
        for (int kind : {0, 7, 3}) {
            Frame d = f0, expected = f0;
            frame_reference::Combine(expected.data(), f1.data(), f2.data(), S, L, t, kind);
            ovxdi::CombineFrames(d.data(), f1.data(), f2.data(), S, L, t, kind);
            ASSERT_EQ(d, expected) << "kind " << kind << " edges " << edge1 << " " << edge2;
        }
    }
}

// The whole APS path over one transfer buffer whose sub-frames overlap.
TEST_P(FrameModel, ApsAssembly) {
    const auto [H, W] = size_;
    if (W < 2) GTEST_SKIP() << "APS frames have at least two lines";
    const std::size_t bytes = ovxdi::ApsTransferSize(W, H);
    ASSERT_GE(bytes, ovxdi::ApsBytesRead(W, H));
    const std::uint16_t trigger = 400 << 6;
    for (int frame : {0, 1, 2, 3, 4, 5, -1}) {
        for (int darkSub : {0, 1}) {
            Frame work(bytes / 2, 0);
            const std::size_t spacing = static_cast<std::size_t>(W - 1) * H;
            // Exposures with edges at random lines, a dim dark frame.
            const int edges[3] = {static_cast<int>(random_() % W), static_cast<int>(random_() % W),
                                  static_cast<int>(random_() % W)};
            for (int k = 0; k < 4; ++k) {
                Frame sub = k == 3 ? StepFrame(H, W, W, 300, 0, random_)
                                   : StepFrame(H, W, edges[k], 500, 900 + 2000 * k, random_);
                std::copy(sub.begin(), sub.end(), work.begin() + static_cast<long>(k * spacing));
            }
            work[0] = 1;
            Frame model = work, image(static_cast<std::size_t>(W) * H, 0x1234);
            Frame expected = image;
            frame_reference::Aps(expected.data(), model.data(), W, H, trigger, 0, darkSub, frame);
            ApsOptions options;
            options.darkSub = darkSub;
            options.frame = frame;
            ASSERT_EQ(ovxdi::AssembleApsFrame(image.data(), image.size() * 2, work.data(), bytes, W, H, trigger,
                                              options),
                      ApsAssembly::Assembled);
            ASSERT_EQ(image, expected) << "frame " << frame << " dark_sub " << darkSub;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(OddSizes, FrameModel,
                         ::testing::Combine(::testing::Values(Size{1, 1}, Size{1, 9}, Size{9, 1}, Size{7, 13},
                                                              Size{17, 33}, Size{31, 9}, Size{41, 67},
                                                              Size{100, 100}, Size{129, 75}, Size{250, 17}),
                                            ::testing::Bool()),
                         [](const auto& info) {
                             const Size size = std::get<0>(info.param);
                             return std::to_string(size.S) + "x" + std::to_string(size.L) +
                                    (std::get<1>(info.param) ? "_avx2" : "_sse2");
                         });

// ---- the APS assembly's own cases -----------------------------------------

class ApsFrame : public ::testing::Test {
protected:
    static constexpr int W = 12, H = 10;
    void SetUp() override {
        work_.assign(ovxdi::ApsTransferSize(W, H) / 2, 0);
        for (std::size_t i = 0; i < work_.size(); ++i) work_[i] = static_cast<std::uint16_t>(1000 + i % 977);
    }
    ApsAssembly Assemble(const ApsOptions& options, std::size_t workBytes = 0, std::size_t imageBytes = 0) {
        return ovxdi::AssembleApsFrame(image_.data(), imageBytes ? imageBytes : image_.size() * 2, work_.data(),
                                       workBytes ? workBytes : work_.size() * 2, W, H, 0, options);
    }
    // Sub-frame k as the image shows it: pixel (r, c) = sample H - 1 - r of
    // line c, lines (W - 1) x H samples apart.
    std::uint16_t SubFramePixel(const Frame& work, int k, int r, int c) const {
        return work[static_cast<std::size_t>(k) * (W - 1) * H + static_cast<std::size_t>(c) * H + (H - 1 - r)];
    }
    Frame work_;
    Frame image_ = Frame(W * H, 0x7777);
};

TEST_F(ApsFrame, FrameFourIsTheDarkFrameAndFiveLeavesTheImage) {
    ApsOptions options;
    options.frame = 4;  // dark subtraction on: it changes only the exposures
    const Frame before = work_;
    ASSERT_EQ(Assemble(options), ApsAssembly::Assembled);
    for (int r = 0; r < H; ++r)
        for (int c = 0; c < W; ++c) ASSERT_EQ(image_[r * W + c], SubFramePixel(before, 3, r, c)) << r << "," << c;

    image_.assign(W * H, 0x7777);
    options.frame = 5;
    ASSERT_EQ(Assemble(options), ApsAssembly::Assembled);
    EXPECT_EQ(image_, Frame(W * H, 0x7777));
}

TEST_F(ApsFrame, FirstSampleZeroWritesMinusOneUnlessDebugThree) {
    work_[0] = 0;
    ApsOptions options;
    options.frame = 1;
    options.darkSub = 0;
    ASSERT_EQ(Assemble(options), ApsAssembly::NoImage);
    std::int32_t code = 0;
    std::memcpy(&code, image_.data(), 4);
    EXPECT_EQ(code, -1);
    EXPECT_EQ(image_[2], 0x7777);

    options.debug = 3;
    ASSERT_EQ(Assemble(options), ApsAssembly::Assembled);
    EXPECT_EQ(image_[(H - 1) * W], 0);  // sample 0 of line 0 is the bottom-left pixel
}

// Buffers too short for W x H are refused before anything is read or
// written, including the transfer of exactly the size asked for when H is
// so large that the sub-frames as laid out reach past it.
TEST(ApsBuffers, ShortBuffersAreRefused) {
    struct Case { int W, H; std::size_t workBytes, imageBytes; };
    const int tallW = 2, tallH = 40000;
    const Case cases[] = {
        {12, 10, ovxdi::ApsBytesRead(12, 10) - 2, 12 * 10 * 2},
        {12, 10, ovxdi::ApsBytesRead(12, 10), 12 * 10 * 2 - 2},
        {tallW, tallH, ovxdi::ApsTransferSize(tallW, tallH), std::size_t{tallW} * tallH * 2},
        {0, 10, 100000, 100000},
        {12, 0, 100000, 100000},
    };
    for (const Case& c : cases) {
        Frame work(c.workBytes / 2 + 1, 9), image(c.imageBytes / 2 + 1, 0x7777);
        const Frame workBefore = work, imageBefore = image;
        ApsOptions options;
        EXPECT_EQ(ovxdi::AssembleApsFrame(image.data(), c.imageBytes, work.data(), c.workBytes, c.W, c.H, 0, options),
                  ApsAssembly::BadBuffer)
            << c.W << "x" << c.H;
        EXPECT_EQ(work, workBefore);
        EXPECT_EQ(image, imageBefore);
    }
    EXPECT_GT(ovxdi::ApsBytesRead(tallW, tallH), ovxdi::ApsTransferSize(tallW, tallH));
}

// The assembly's settings: category "OVX", dark_sub on by default.
TEST(ApsOptions, ReadFromTheSettings) {
    ApsOptions defaults = ovxdi::ReadApsOptions();
    EXPECT_EQ(defaults.debug, 0);
    EXPECT_EQ(defaults.darkSub, 1);
    EXPECT_EQ(defaults.frame, 0);
    SettingsAccessor settings;
    ASSERT_TRUE(settings.WriteInt("OVX", "DEBUG", 3));
    ASSERT_TRUE(settings.WriteInt("OVX", "dark_sub", 0));
    ASSERT_TRUE(settings.WriteInt("OVX", "frame", 4));
    ApsOptions read = ovxdi::ReadApsOptions();
    EXPECT_EQ(read.debug, 3);
    EXPECT_EQ(read.darkSub, 0);
    EXPECT_EQ(read.frame, 4);
}

// A dark frame lying a few samples behind the samples it is subtracted
// from gives what a front-to-back loop gives.
TEST(SubtractDarkFrame, OverlapBehindMatchesAFrontToBackLoop) {
    std::mt19937 random(5);
    for (bool avx2 : {true, false}) {
        ovxdi::AllowAvx2ForTesting(avx2);
        for (std::size_t distance : {1u, 3u, 8u, 15u, 16u, 31u, 33u}) {
            Frame buffer = RandomFrame(300, random), model = buffer;
            frame_reference::Subtract(model.data() + distance, model.data(), 250);
            ovxdi::SubtractDarkFrame(buffer.data() + distance, buffer.data(), 250);
            ASSERT_EQ(buffer, model) << distance;
            Frame sum = RandomFrame(300, random), sumModel = sum;
            frame_reference::Add(sumModel.data() + distance, sumModel.data(), 10, 25, 0, 30, nullptr);
            ovxdi::AddFrames(sum.data() + distance, sum.data(), 10, 25, 0, 30, nullptr);
            ASSERT_EQ(sum, sumModel) << distance;
        }
    }
    ovxdi::AllowAvx2ForTesting(true);
}

}  // namespace
