// The two-scale enhancement (ops 40 and 43) against the plain model and the
// worked numbers, and its background scans in both forms.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "buffer_harness.h"
#include "ovx/imaging/enhance_context.h"
#include "ovx/imaging/pixel_kernels.h"
#include "ovx/imaging/tone_kernels.h"
#include "ovx/imaging/two_scale_kernels.h"
#include "ovx/imaging/two_scale_steps.h"
#include "two_scale_reference.h"

namespace imaging_test {
namespace {

ClearTakeParams ToRecord(const ref::TwoScaleParams& p) {
    ClearTakeParams record;
    std::memcpy(record.values, p.v, sizeof(record.values));
    return record;
}

// A smooth image with structure at both scales and grain.
std::vector<int> MakeScene(const DepthCase& d, int w, int h, uint32_t seed) {
    Lcg rng{seed};
    std::vector<int> out;
    const int max = d.MaxStored();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double v = 0.2 + 0.3 * x / w + 0.2 * y / h + (((x / 5 + y / 7) % 3) == 0 ? 0.15 : 0.0);
            int s = static_cast<int>(v * max * 0.9) + static_cast<int>(rng.Next() % (max / 16 + 1));
            s = std::min(s, max - 1);
            int noise = d.Shift() > 0 ? static_cast<int>(rng.Next() % (1u << d.Shift())) : 0;
            out.push_back((s << d.Shift()) | noise);
        }
    return out;
}

std::vector<int> RunEnhance(const DepthCase& d, int w, int h, const std::vector<int>& stored,
                            const ref::TwoScaleParams& p, bool byLevel, bool* ok = nullptr) {
    TestImage image(d, w, h, stored);
    const ClearTakeParams record = ToRecord(p);
    std::vector<int> out;
    bool done = image.RunTone(
        [&](auto& b) {
            b.SetEnhanceParams(&record);
            return byLevel ? b.TwoScaleEnhanceByLevel() : b.TwoScaleEnhance();
        },
        out);
    if (ok != nullptr) *ok = done;
    return out;
}

struct ParamCase {
    const char* name;
    ref::TwoScaleParams p;
};

const std::vector<ParamCase>& ParamCases() {
    static const std::vector<ParamCase> cases = {
        {"Defaults", {}},
        {"NoExtraPairs", {{1, 21, 20, 1, 81, 40, 40, 0, 1, 0, 0}}},
        {"NegativePairs", {{1, 21, 20, 1, 81, 40, 40, -3, 0, 0, 0}}},
        {"ThreePairsNoSpots", {{1, 9, 30, 1, 50, 30, 40, 3, 0, 0, 0}}},
        {"OnlyTheImage", {{1, 21, 0, 1, 81, 0, 100, 2, 1, 0, 0}}},
        {"OnlyFirstDetail", {{1, 21, 100, 1, 81, -5, 0, 1, 0, 0, 0}}},
        {"WeightsAbove100", {{1, 21, 90, 1, 81, 90, 90, 2, 0, 0, 0}}},
        {"WideBands", {{1, 200, 50, 1, 255, 50, 50, 2, 0x100, 0, 0}}},
        // Sums of weighted samples beyond 32 bits.
        {"HeavyWeights", {{1, 21, 20000, 1, 81, 20000, 30000, 1, 1, 0, 0}}},
    };
    return cases;
}

// Every depth of the buffers, and the wide depths below 16 bits stored,
// where the stretch's top value (2^bits stored - 1) is not 65535.
const std::vector<DepthCase>& EnhanceDepths() {
    static const std::vector<DepthCase> depths = [] {
        std::vector<DepthCase> all = Depths();
        all.push_back({"Gray13", true, 15, 13});
        all.push_back({"Gray14", true, 13, 14});  // right-aligned
        all.push_back({"Gray15", true, 15, 15});
        return all;
    }();
    return depths;
}

class TwoScaleModel
    : public ::testing::TestWithParam<std::tuple<DepthCase, ParamCase, bool>> {};

TEST_P(TwoScaleModel, MatchesThePlainModel) {
    const auto& [d, pc, byLevel] = GetParam();
    const int w = 37, h = 29;
    const std::vector<int> stored = MakeScene(d, w, h, 7);
    bool ok = false;
    const std::vector<int> got = RunEnhance(d, w, h, stored, pc.p, byLevel, &ok);
    ASSERT_TRUE(ok);
    const ref::Image want =
        ref::TwoScale(Aligned(d, stored), w, h, d.Model(), pc.p, byLevel);
    EXPECT_EQ(got, Stored(d, want));
}

INSTANTIATE_TEST_SUITE_P(
    Depths, TwoScaleModel,
    ::testing::Combine(::testing::ValuesIn(EnhanceDepths()), ::testing::ValuesIn(ParamCases()),
                       ::testing::Bool()),
    [](const auto& info) {
        return std::get<0>(info.param).name + "_" + std::get<1>(info.param).name +
               (std::get<2>(info.param) ? "_ByLevel" : "_Plain");
    });

// Worked numbers: a constant 8-bit image of 100 gives 101 everywhere; with
// only the unfiltered image it is the stretched image, 253.
TEST(TwoScaleWorked, ConstantImage) {
    const DepthCase d = Depths()[0];
    const int w = 16, h = 12;
    const std::vector<int> stored(w * h, 100);
    EXPECT_EQ(RunEnhance(d, w, h, stored, {}, false), std::vector<int>(w * h, 101));
    ref::TwoScaleParams only{{1, 21, 0, 1, 81, 0, 100, 2, 1, 0, 0}};
    EXPECT_EQ(RunEnhance(d, w, h, stored, only, false), std::vector<int>(w * h, 253));
}

// Above 12 bits stored the stretch maps onto the image's own range: on 14
// bits, samples of 1000 and 3000 with the unfiltered image alone give
// trunc(1000 × 16384 / 3000) = 5461 and min(16383, 16384) = 16383.
TEST(TwoScaleWorked, WideStretchTopsOutAtTheBitsStored) {
    const DepthCase d{"Gray14", true, 13, 14};
    const int w = 8, h = 6;
    std::vector<int> stored(w * h, 1000);
    std::fill(stored.begin() + w * h / 2, stored.end(), 3000);
    std::vector<int> want(w * h, 5461);
    std::fill(want.begin() + w * h / 2, want.end(), 16383);
    ref::TwoScaleParams only{{1, 21, 0, 1, 81, 0, 100, 2, 0, 0, 0}};
    EXPECT_EQ(RunEnhance(d, w, h, stored, only, false), want);
    EXPECT_EQ(RunEnhance(d, w, h, stored, only, true), want) << "the level weights leave it alone";
}

TEST(TwoScaleWorked, LevelWeightsAtMidGray) {
    EXPECT_EQ(ref::LevelWeights(0, 256, 20, 40), (std::vector<int>{0, 0, 100}));
    EXPECT_EQ(ref::LevelWeights(128, 256, 20, 40), (std::vector<int>{19, 39, 42}));
    EXPECT_EQ(ref::LevelWeights(2048, 4096, 20, 40), (std::vector<int>{19, 39, 42}));
}

TEST(TwoScaleWorked, WeightsAbove100SaturateInsteadOfWrapping) {
    const DepthCase d = Depths()[0];
    const int w = 8, h = 8;
    const std::vector<int> stored(w * h, 100);
    // The stretched image is 253; 253 × 200 / 100 would wrap to 250.
    ref::TwoScaleParams p{{1, 21, 0, 1, 81, 0, 200, 2, 0, 0, 0}};
    EXPECT_EQ(RunEnhance(d, w, h, stored, p, false), std::vector<int>(w * h, 255));
    // By level: the derived weight 100 − a1 − a2 is negative near mid-gray
    // and counts as 0 instead.
    ref::TwoScaleParams q{{1, 21, 90, 1, 81, 90, 100, 2, 0, 0, 0}};
    const std::vector<int> ramp = [] {
        std::vector<int> r;
        for (int i = 0; i < 64; ++i) r.push_back(60 + i);
        return r;
    }();
    const std::vector<int> got = RunEnhance(d, w, h, ramp, q, true);
    EXPECT_EQ(got, ref::TwoScale(ramp, w, h, d.Model(), q, true));
}

TEST(TwoScaleWorked, SixteenBitBandsScaleWithBitsStored) {
    // On 12 bits the bands become 336 and 1296: a constant 12-bit image of
    // 1600 is estimated at 1600 + 168 by every scan.
    const int w = 9, h = 7;
    std::vector<uint16_t> image(w * h, 1600);
    std::vector<uint16_t> out(w * h);
    std::vector<uint32_t> sums(w * h, 12345);  // left over from earlier use
    ASSERT_TRUE(TwoScaleBackground16(out.data(), sums.data(), image.data(), w, h, 21 * 16, 2,
                                     4095));
    EXPECT_EQ(out, std::vector<uint16_t>(w * h, 1768));
    // Estimates are clamped to the top level.
    std::vector<uint16_t> bright(w * h, 4000);
    ASSERT_TRUE(TwoScaleBackground16(out.data(), sums.data(), bright.data(), w, h, 81 * 16, 0,
                                     4095));
    EXPECT_EQ(out, std::vector<uint16_t>(w * h, 4095));
}

TEST(TwoScaleFaults, FewerThanEightBitsStoredIsRefused) {
    const DepthCase d{"Gray7", true, 6, 7};
    bool ok = true;
    RunEnhance(d, 8, 8, std::vector<int>(64, 50), {}, false, &ok);
    EXPECT_FALSE(ok);
}

TEST(TwoScaleFaults, BitsAboveTheBitsStoredAreMasked) {
    // 12 bits right-aligned with noise in the four bits above them.
    const DepthCase d{"Gray12LowBits", true, 11, 12};
    const int w = 21, h = 17;
    std::vector<int> stored = MakeScene(d, w, h, 3);
    Lcg rng{99};
    std::vector<int> dirty = stored;
    for (int& v : dirty) v |= static_cast<int>(rng.Next() % 16) << 12;
    const std::vector<int> got = RunEnhance(d, w, h, dirty, {}, false);
    EXPECT_EQ(got, ref::TwoScale(stored, w, h, d.Model(), {}, false));
}

TEST(TwoScaleFaults, NoContextOrNoImageGivesNull) {
    Gray8Buffer empty(0, 0, nullptr);
    empty.BeginOp(nullptr, true);
    EXPECT_EQ(empty.TwoScaleEnhance(), nullptr);
    EXPECT_EQ(empty.TwoScaleEnhanceByLevel(), nullptr);
}

TEST(TwoScaleFaults, PairsAreBounded) {
    EXPECT_EQ(ScanPairs(0), 0);
    EXPECT_EQ(ScanPairs(-4), 0);
    EXPECT_EQ(ScanPairs(0x10002), 2);  // a signed 16-bit value
    EXPECT_EQ(ScanPairs(30000), kMaxScanPairs);
    // (8 + 8n) estimates of 65535 fit the 32-bit sums.
    EXPECT_LE((8ull + 8ull * kMaxScanPairs) * 65535ull, 0xFFFFFFFFull);
}

// The background in both forms against the model, also on images smaller
// than the scan steps.
struct ScanCase {
    int w, h, n, band;
};

class TwoScaleScans : public ::testing::TestWithParam<ScanCase> {};

TEST_P(TwoScaleScans, BothFormsMatchTheModel) {
    const ScanCase c = GetParam();
    Lcg rng{static_cast<uint32_t>(c.w * 131 + c.h * 7 + c.n)};
    std::vector<uint8_t> image8(static_cast<size_t>(c.w) * c.h);
    std::vector<uint16_t> image16(image8.size());
    ref::Image model8, model16;
    for (size_t i = 0; i < image8.size(); ++i) {
        image8[i] = static_cast<uint8_t>(rng.Next() % 256);
        image16[i] = static_cast<uint16_t>(rng.Next() % 1024);
        model8.push_back(image8[i]);
        model16.push_back(image16[i]);
    }
    const ref::Image want8 = ref::Background(model8, c.w, c.h, c.band, c.n, 255);
    const ref::Image want16 = ref::Background(model16, c.w, c.h, c.band * 4, c.n, 1023);
    for (ScanForm form : {ScanForm::kStreaming, ScanForm::kDirect}) {
        std::vector<uint8_t> out8(image8.size(), 0);
        std::vector<uint16_t> out16(image8.size(), 0);
        std::vector<uint32_t> sums(image8.size(), 0xDEADBEEF);
        ASSERT_TRUE(TwoScaleBackground8(out8.data(), sums.data(), image8.data(), c.w, c.h,
                                        static_cast<uint16_t>(c.band), c.n, form));
        EXPECT_EQ(ref::Image(out8.begin(), out8.end()), want8);
        ASSERT_TRUE(TwoScaleBackground16(out16.data(), sums.data(), image16.data(), c.w, c.h,
                                         static_cast<uint16_t>(c.band * 4), c.n, 1023, form));
        EXPECT_EQ(ref::Image(out16.begin(), out16.end()), want16);
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, TwoScaleScans,
                         ::testing::Values(ScanCase{1, 1, 2, 21}, ScanCase{1, 9, 3, 21},
                                           ScanCase{9, 1, 3, 21}, ScanCase{2, 3, 5, 10},
                                           ScanCase{3, 2, 5, 81}, ScanCase{40, 31, 2, 21},
                                           ScanCase{31, 40, 4, 5}, ScanCase{17, 13, 0, 0},
                                           ScanCase{64, 5, 7, 40}));

}  // namespace
}  // namespace imaging_test

namespace imaging_test {
namespace {

// Samples above the clamp value (the kernel's own contract allows them) and
// bands near the limits of the narrow line state agree with the model.
TEST(TwoScaleScanLimits, LargeSamplesAndBands) {
    const int w = 23, h = 19;
    Lcg rng{77};
    std::vector<uint16_t> image(w * h);
    ref::Image model;
    for (uint16_t& v : image) {
        v = static_cast<uint16_t>(rng.Next() % 65536);
        model.push_back(v);
    }
    for (int band : {0, 1, 300, 32767, 40000, 65535}) {
        std::vector<uint16_t> out(w * h);
        std::vector<uint32_t> sums(w * h);
        ASSERT_TRUE(TwoScaleBackground16(out.data(), sums.data(), image.data(), w, h,
                                         static_cast<uint16_t>(band), 1, 4095));
        EXPECT_EQ(ref::Image(out.begin(), out.end()), ref::Background(model, w, h, band, 1, 4095))
            << band;
    }
    std::vector<uint16_t> small(w * h);
    for (uint16_t& v : small) v = static_cast<uint16_t>(rng.Next() % 4096);
    ref::Image smallModel(small.begin(), small.end());
    for (int band : {28671, 28672, 30000}) {  // 4095 + band either side of 32767
        std::vector<uint16_t> out(w * h);
        std::vector<uint32_t> sums(w * h);
        ASSERT_TRUE(TwoScaleBackground16(out.data(), sums.data(), small.data(), w, h,
                                         static_cast<uint16_t>(band), 2, 4095));
        EXPECT_EQ(ref::Image(out.begin(), out.end()), ref::Background(smallModel, w, h, band, 2, 4095))
            << band;
    }
}

}  // namespace
}  // namespace imaging_test

namespace imaging_test {
namespace {

TEST(ThreePlaneBlend, WeightsOf104And76And76) {
    std::vector<uint8_t> a = {255, 100, 0, 10}, b = {255, 200, 0, 0}, c = {255, 50, 255, 0};
    BlendThreePlanes8(a.data(), b.data(), c.data(), 2, 2);
    // (104·100 + 76·200 + 76·50) >> 8 = 29400 >> 8 = 114; 76·255 >> 8 = 75; 1040 >> 8 = 4
    EXPECT_EQ(a, (std::vector<uint8_t>{255, 114, 75, 4}));
}

}  // namespace
}  // namespace imaging_test

namespace imaging_test {
namespace {

// The passes after the scans give what the general kernels give: the
// stretch at 100 % from the largest sample as the histogram stretch with
// the threshold at the sample count, the detail image as the subtraction.
TEST(TwoScaleSteps, MatchTheGeneralKernels) {
    Lcg rng{4242};
    for (int top : {0, 1, 100, 254, 255, 1000, 4094, 4095, 4200}) {
        const std::size_t count = 1000 + static_cast<std::size_t>(top);
        std::vector<uint16_t> a(count), b(count);
        for (std::size_t i = 0; i < count; ++i) {
            a[i] = static_cast<uint16_t>(rng.Next() % (top + 1));
            b[i] = static_cast<uint16_t>(rng.Next() % (top + 1));
        }
        a[count / 2] = static_cast<uint16_t>(top);
        std::vector<uint16_t> want(count, 7), got(count, 7);
        const int code = EqualizeKernel12(want.data(), a.data(), static_cast<int32_t>(count),
                                          static_cast<int32_t>(count));
        const bool done = StretchKernel12(got.data(), a.data(), count,
                                          LargestSample16(a.data(), count), 4095);
        EXPECT_EQ(done, code == 0) << top;
        EXPECT_EQ(got, want) << top;
        SubtractKernel16(want.data(), a.data(), b.data(), count, 4095);
        const uint16_t largest = DetailKernel16(got.data(), a.data(), b.data(), count, 4095);
        EXPECT_EQ(got, want) << top;
        EXPECT_EQ(largest, *std::max_element(want.begin(), want.end())) << top;
        if (top > 255) continue;
        std::vector<uint8_t> a8(a.begin(), a.end()), b8(b.begin(), b.end());
        std::vector<uint8_t> want8(count, 7), got8(count, 7);
        const int code8 = EqualizeKernel8(want8.data(), a8.data(), static_cast<int32_t>(count),
                                          static_cast<int32_t>(count));
        EXPECT_EQ(StretchKernel8(got8.data(), a8.data(), count, LargestSample8(a8.data(), count)),
                  code8 == 0)
            << top;
        EXPECT_EQ(got8, want8) << top;
        SubtractKernel8(want8.data(), a8.data(), b8.data(), count);
        const uint8_t largest8 = DetailKernel8(got8.data(), a8.data(), b8.data(), count);
        EXPECT_EQ(got8, want8) << top;
        EXPECT_EQ(largest8, *std::max_element(want8.begin(), want8.end())) << top;
    }
}

}  // namespace
}  // namespace imaging_test

namespace imaging_test {
namespace {

// A tall image: the mix and its spot removal run a strip of rows at a time
// and meet at the strips' edges.
TEST(TwoScaleModelTall, StripsMeetAsTheWholeImage) {
    const int w = 23, h = 150;
    for (const DepthCase& d : EnhanceDepths()) {
        const std::vector<int> stored = MakeScene(d, w, h, 11);
        for (bool byLevel : {false, true}) {
            bool ok = false;
            const std::vector<int> got = RunEnhance(d, w, h, stored, {}, byLevel, &ok);
            ASSERT_TRUE(ok) << d.name;
            EXPECT_EQ(got, Stored(d, ref::TwoScale(Aligned(d, stored), w, h, d.Model(), {}, byLevel)))
                << d.name << (byLevel ? " by level" : "");
        }
    }
}

}  // namespace
}  // namespace imaging_test
