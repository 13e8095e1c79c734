// Every kernel and operation at every bit depth and on awkward sizes
// (single samples, images smaller than the 5 × 5 kernels, odd sizes)
// against the reference model; the image must come out untouched.

#include <gtest/gtest.h>

#include <tuple>

#include "buffer_harness.h"

namespace imaging_test {
namespace {

// Width and height in samples; used both for the parameterised image sizes and for the resample
// targets.
struct Size {
    int w, h;
};

// Covers a single sample, a single row and a single column, sizes where no sample lies two in from
// every edge (2 × 3, 4 × 5), exactly one such sample (5 × 5), and odd larger sizes.
const Size kSizes[] = {{1, 1}, {2, 3}, {3, 3}, {4, 5}, {5, 5}, {6, 2}, {7, 9},
                       {17, 13}, {64, 1}, {1, 40}, {33, 31}, {70, 45}};

// Each test instance runs every operation on the same stored image and compares each result with
// the model run on the same input.
class KernelTest : public ::testing::TestWithParam<std::tuple<DepthCase, Size>> {
protected:
    void SetUp() override {
        depth = std::get<0>(GetParam());
        size = std::get<1>(GetParam());
        // The seed depends on the size, so each size gets different content; for example, 17 × 13
        // gives 1234 + 527 + 13 = 1774.
        stored = MakeStored(depth, size.w, size.h, 1234u + size.w * 31u + size.h);
        image = std::make_unique<TestImage>(depth, size.w, size.h, stored);
    }
    void TearDown() override {
        // No operation may write the image.
        EXPECT_EQ(image->Pixels(), stored);
    }

    // In passes the stored samples through Aligned to make the model's input; Expect passes the
    // model's result through Stored so it can be compared with what Run writes to out.
    ref::Image In() const { return Aligned(depth, stored); }
    std::vector<int> Expect(const ref::Image& aligned) const { return Stored(depth, aligned); }

    DepthCase depth;
    Size size;
    std::vector<int> stored;
    std::unique_ptr<TestImage> image;
};

// The same out vector is reused, and each run starts from the untouched image rather than from the
// previous result.
TEST_P(KernelTest, NeighbourhoodFiltersMatchTheModel) {
    std::vector<int> out;
    ASSERT_TRUE(image->RunTone([](auto& b) { return b.RemoveSpots(); }, out));
    EXPECT_EQ(out, Expect(ref::RemoveSpots(In(), size.w, size.h, depth.Model()))) << "RemoveSpots";
    ASSERT_TRUE(image->RunTone([](auto& b) { return b.Sharpen(); }, out));
    EXPECT_EQ(out, Expect(ref::Sharpen(In(), size.w, size.h, depth.Model()))) << "Sharpen";
    ASSERT_TRUE(image->RunTone([](auto& b) { return b.Emboss(); }, out));
    EXPECT_EQ(out, Expect(ref::Emboss(In(), size.w, size.h, depth.Model()))) << "Emboss";
}

TEST_P(KernelTest, PointOperationsMatchTheModel) {
    std::vector<int> out;
    ASSERT_TRUE(image->RunTone([](auto& b) { return b.Invert(); }, out));
    EXPECT_EQ(out, Expect(ref::Invert(In(), depth.Model())));

    // The other image is read as the operation sees its own samples.
    std::vector<int> otherStored = MakeStored(depth, size.w, size.h, 99u);
    ref::Image other = Aligned(depth, otherStored);
    // The aligned samples are narrowed to the element type that each buffer's SubtractImage reads.
    std::vector<uint8_t> other8(other.begin(), other.end());
    std::vector<uint16_t> other16(other.begin(), other.end());
    // Run takes one callable per buffer type, so operations whose argument type differs by depth
    // go through it rather than RunTone.
    ASSERT_TRUE(image->Run([&](Gray8Buffer& b) { return b.SubtractImage(other8.data()); },
                           [&](Gray16Buffer& b) { return b.SubtractImage(other16.data()); }, out));
    EXPECT_EQ(out, Expect(ref::Subtract(In(), other, depth.Model())));
    // An image minus itself is 0 everywhere.
    const ref::Image in = In();
    std::vector<uint8_t> self8(in.begin(), in.end());
    std::vector<uint16_t> self16(in.begin(), in.end());
    ASSERT_TRUE(image->Run([&](Gray8Buffer& b) { return b.SubtractImage(self8.data()); },
                           [&](Gray16Buffer& b) { return b.SubtractImage(self16.data()); }, out));
    // In the model every difference is 0, so the offset stays 0 and each output is 0; the expected
    // vector is all zeros in stored form, built without Expect.
    EXPECT_EQ(out, std::vector<int>(stored.size(), 0));
}

TEST_P(KernelTest, ResamplingMatchesTheModel) {
    // Covers shrinking to one sample, widening, heightening, shrinking and odd factors; for a 7 ×
    // 9 image the targets are 1×1, 14×9, 7×27, 4×3 and 11×7.
    const Size targets[] = {{1, 1}, {size.w * 2, size.h}, {size.w, size.h * 3},
                            {(size.w + 1) / 2, (size.h + 2) / 3}, {size.w * 3 / 2 + 1, 7}};
    for (const Size& t : targets) {
        std::vector<int> out;
        ASSERT_TRUE(image->RunTone([&](auto& b) { return b.Resample(t.w, t.h); }, out));
        EXPECT_EQ(out, Expect(ref::Resample(In(), size.w, size.h, t.w, t.h)))
            << t.w << " x " << t.h;
    }
}

TEST_P(KernelTest, GeometryMatchesTheModel) {
    struct Case {
        ref::Turn turn;
        // Both callables return the buffer's element pointer type, so one Case can hold the 8-bit
        // and the 16-bit form.
        std::function<uint8_t*(Gray8Buffer&)> op8;
        std::function<uint16_t*(Gray16Buffer&)> op16;
    };
    const Case cases[] = {
        {ref::Turn::FlipVertical, [](Gray8Buffer& b) { return b.FlipVertical(); },
         [](Gray16Buffer& b) { return b.FlipVertical(); }},
        {ref::Turn::MirrorHorizontal, [](Gray8Buffer& b) { return b.MirrorHorizontal(); },
         [](Gray16Buffer& b) { return b.MirrorHorizontal(); }},
        {ref::Turn::Rotate180, [](Gray8Buffer& b) { return b.Rotate180(); },
         [](Gray16Buffer& b) { return b.Rotate180(); }},
        {ref::Turn::Rotate270, [](Gray8Buffer& b) { return b.Rotate270(false); },
         [](Gray16Buffer& b) { return b.Rotate270(false); }},
        {ref::Turn::Rotate90, [](Gray8Buffer& b) { return b.Rotate90(false); },
         [](Gray16Buffer& b) { return b.Rotate90(false); }},
    };
    for (const Case& c : cases) {
        std::vector<int> out;
        // Geometry moves the stored samples as they are (no normalising).
        ASSERT_TRUE(image->Run(c.op8, c.op16, out, nullptr, false));
        // The expected result comes from the model applied to stored directly, not through In and
        // Expect; the turn is printed by its enumerator index.
        EXPECT_EQ(out, ref::Geometry(stored, size.w, size.h, c.turn)) << int(c.turn);
    }
}

TEST_P(KernelTest, LevelOperationsMatchTheModel) {
    const int n = 1 << depth.Model().bitsStored;
    std::vector<int> out;
    // Full window: the identity.
    ASSERT_TRUE(image->RunTone([](auto& b) { return b.ResetLevels(); }, out));
    // With the window [0, n−1] the step is exactly 1.0, so entry i is i.
    EXPECT_EQ(out, Expect(ref::Lookup(In(), ref::LevelTable(n, 0, n - 1))));

    struct Step {
        const char* name;
        int step;
    };
    // Window after each step operation, tracked here by the rules.
    int low = 0, high = n - 1;
    // A step of one is n/256 levels: 1 at 256 levels and 16 at 4096.
    const int unit = n / 256;
    auto check = [&](const char* what) {
        EXPECT_EQ(out, Expect(ref::Lookup(In(), ref::LevelTable(n, low, high)))) << what;
        if (depth.sixteen) {
            EXPECT_EQ(image->Buffer16()->GetLow(), low) << what;
            EXPECT_EQ(image->Buffer16()->GetHigh(), high) << what;
        } else {
            EXPECT_EQ(image->Buffer8()->GetLow(), low) << what;
            EXPECT_EQ(image->Buffer8()->GetHigh(), high) << what;
        }
    };
    ASSERT_TRUE(image->RunTone([](auto& b) { return b.WidenLevels(6); }, out));
    // These lines keep the window the test expects after each step, computed by the rules. For 256
    // levels, widen gives −6 and 261; GetLow and GetHigh must report these values even though they
    // lie outside the sample range.
    low -= int16_t(6 * unit), high += int16_t(6 * unit);
    check("widen");
    ASSERT_TRUE(image->RunTone([](auto& b) { return b.NarrowLevels(40); }, out));
    // For 256 levels: low = min(−6 + 40, 128) = 34 and high = max(261 − 40, 34) = 221. Raising
    // then gives 38 and 225, and lowering gives 8 and 195.
    low = std::min(low + int16_t(40 * unit), n / 2);
    high = std::max(high - int16_t(40 * unit), low);
    check("narrow");
    ASSERT_TRUE(image->RunTone([](auto& b) { return b.RaiseLevels(4); }, out));
    low += int16_t(4 * unit), high += int16_t(4 * unit);
    check("raise");
    ASSERT_TRUE(image->RunTone([](auto& b) { return b.LowerLevels(30); }, out));
    low -= int16_t(30 * unit), high -= int16_t(30 * unit);
    check("lower");
    ASSERT_TRUE(image->RunTone(
        [&](auto& b) {
            b.SetLow(n / 5);
            b.SetHigh(n - n / 3);
            return b.ApplyLevels();
        },
        out));
    // At 256 levels this is 51 and 171.
    low = n / 5, high = n - n / 3;
    check("set levels");
}

TEST_P(KernelTest, LookUpTablesMatchTheModel) {
    const int n = depth.sixteen ? 1 << depth.bitsStored : 256;
    std::vector<uint8_t> table8;
    std::vector<uint16_t> table16;
    std::vector<int> table;
    // Because 7 is odd and n is a power of two, i·7 + 3 mod n is a permutation: every output
    // appears exactly once, so any wrong index shows up. For n = 256, entry 0 is 3 and entry 255
    // is 252.
    for (int i = 0; i < n; ++i) table.push_back((i * 7 + 3) % n);
    table8.assign(table.begin(), table.end());
    table16.assign(table.begin(), table.end());
    std::vector<int> out;
    ASSERT_TRUE(image->Run([&](Gray8Buffer& b) { return b.ApplyLut(table8.data(), n); },
                           [&](Gray16Buffer& b) { return b.ApplyLut(table16.data(), n); }, out));
    EXPECT_EQ(out, Expect(ref::Lookup(In(), table)));
    // A short table: samples beyond it take its last entry.
    ASSERT_TRUE(image->Run([&](Gray8Buffer& b) { return b.ApplyLut(table8.data(), 5); },
                           [&](Gray16Buffer& b) { return b.ApplyLut(table16.data(), 5); }, out));
    // The model clamps the index to entry 4, so every sample of 4 or more maps to 31.
    EXPECT_EQ(out, Expect(ref::Lookup(In(), std::vector<int>(table.begin(), table.begin() + 5))));
}

TEST_P(KernelTest, EqualizeMatchesTheModel) {
    const int count = size.w * size.h;
    // Picks the model's 8-bit path, its 4096-level path, or (for any other value) its wide path.
    const int form = !depth.sixteen ? 8 : (depth.bitsStored <= 12 ? 12 : 16);
    for (int percent : {0, 1, 50, 90, 99, 100}) {
        // Starts at 7, so the test sees that Equalize wrote 0 on success or −1 on failure.
        int32_t code = 7;
        std::vector<int> out;
        ASSERT_TRUE(image->RunTone([&](auto& b) { return b.Equalize(percent, &code); }, out));
        ref::Image expected;
        // For example, 63 samples at 50 % gives 31, and 0 % gives 0, which the first bin always
        // reaches.
        long long threshold = static_cast<long long>(count) * percent / 100;
        bool ok = ref::Equalize(In(), threshold, form, depth.Model().max(), 65535, expected);
        EXPECT_EQ(code, ok ? 0 : -1) << percent;
        // When the model fails, the operation must leave the samples as they were.
        EXPECT_EQ(out, ok ? Expect(expected) : Expect(In())) << percent;
    }
}

TEST_P(KernelTest, EqualizeHistogramMatchesTheModel) {
    const bool eight = !depth.sixteen;
    const int top = eight ? 255 : (1 << depth.bitsStored) - 1;
    const int levels = eight ? 256 : (depth.bitsStored <= 12 ? 4096 : top + 1);
    const bool wide = depth.sixteen && depth.bitsStored > 12;
    struct Band {
        int a, b;
        bool keep;
    };
    // Band ends are percentages of top; with top 255, {10, 60} becomes [25, 153). {0, 0} and {50,
    // 40} give an empty band, for which the model returns false.
    for (Band band : {Band{0, 99, false}, Band{0, 100, false}, Band{10, 60, true},
                      Band{25, 75, false}, Band{0, 0, false}, Band{50, 40, true}}) {
        int32_t code = 7;
        std::vector<int> out;
        bool got = image->RunTone(
            [&](auto& b) { return b.EqualizeHistogram(band.a, band.b, &code, band.keep, nullptr); },
            out);
        ref::Image expected;
        bool ok = ref::EqualizeBand(In(), band.a * top / 100, band.b * top / 100, band.keep,
                                    levels, top, wide, expected);
        // The run's own success must match the model's. Unlike Equalize, the code is 1 on success
        // and 0 on failure.
        ASSERT_EQ(got, ok) << band.a << "-" << band.b;
        EXPECT_EQ(code, ok ? 1 : 0);
        if (ok) {
            EXPECT_EQ(out, Expect(expected)) << band.a << "-" << band.b;
        }
    }
}

TEST_P(KernelTest, MeanIsTheFlooredAverageOfTheWorkArea) {
    long long sum = 0;
    for (int v : stored) sum += v;
    if (depth.sixteen) {
        image->Buffer16()->BeginOp(nullptr, false);
        // Stored samples are non-negative, so integer division is the floor; BeginOp and EndOp
        // bracket the call directly because Mean returns a value rather than an output image.
        EXPECT_EQ(image->Buffer16()->Mean(), sum / (size.w * size.h));
        image->Buffer16()->EndOp(nullptr, false);
    } else {
        image->Buffer8()->BeginOp(nullptr, false);
        EXPECT_EQ(image->Buffer8()->Mean(), sum / (size.w * size.h));
        image->Buffer8()->EndOp(nullptr, false);
    }
}

TEST_P(KernelTest, OperationsOnARegionMatchTheModelOnThatRegion) {
    // The inner region, one sample in from each edge; on images too small
    // for one it is unusable and the operations take the whole image.
    const PixelRect region{1, static_cast<int16_t>(size.w - 1), 1, static_cast<int16_t>(size.h - 1)};
    // For 2 × 3 the margin is 0 and the whole 2 × 3 image is used; for 4 × 5 the region is 2 × 3.
    const bool usable = size.w >= 3 && size.h >= 3;
    const int margin = usable ? 1 : 0;
    const int rw = size.w - 2 * margin, rh = size.h - 2 * margin;
    std::vector<int> regionStored;
    for (int y = margin; y < size.h - margin; ++y)
        for (int x = margin; x < size.w - margin; ++x) regionStored.push_back(stored[y * size.w + x]);
    const ref::Image in = Aligned(depth, regionStored);
    const ref::Depth model = depth.Model();
    std::vector<int> out;
    ASSERT_TRUE(image->RunTone([](auto& b) { return b.Invert(); }, out, &region));
    // out is compared with the model's result for the region's samples alone.
    EXPECT_EQ(out, Expect(ref::Invert(in, model)));
    ASSERT_TRUE(image->RunTone([](auto& b) { return b.Sharpen(); }, out, &region));
    EXPECT_EQ(out, Expect(ref::Sharpen(in, rw, rh, model)));
    ASSERT_TRUE(image->RunTone([](auto& b) { return b.RemoveSpots(); }, out, &region));
    EXPECT_EQ(out, Expect(ref::RemoveSpots(in, rw, rh, model)));
    const int n = 1 << model.bitsStored;
    ASSERT_TRUE(image->RunTone(
        [&](auto& b) {
            b.SetLow(n / 8);
            b.SetHigh(n / 2);
            return b.ApplyLevels();
        },
        out, &region));
    EXPECT_EQ(out, Expect(ref::Lookup(in, ref::LevelTable(n, n / 8, n / 2))));
    int32_t code = 0;
    ASSERT_TRUE(image->RunTone([&](auto& b) { return b.Equalize(50, &code); }, out, &region));
    ref::Image expected;
    const int form = !depth.sixteen ? 8 : (depth.bitsStored <= 12 ? 12 : 16);
    // The threshold counts only the region's samples.
    const bool ok = ref::Equalize(in, static_cast<long long>(rw * rh) * 50 / 100, form,
                                  model.max(), 65535, expected);
    EXPECT_EQ(code, ok ? 0 : -1);
    EXPECT_EQ(out, Expect(ok ? expected : in));
    ASSERT_TRUE(image->RunTone([](auto& b) { return b.Resample(5, 3); }, out, &region));
    EXPECT_EQ(out, Expect(ref::Resample(in, rw, rh, 5, 3)));
}

// Images large enough for the wide look-up paths (at least 16 samples per
// table entry) and for histograms counted in several rounds, against the
// model.
TEST(LargeImages, LookUpsAndEqualisationMatchTheModel) {
    struct Case {
        DepthCase depth;
        Size size;
    };
    std::vector<Case> cases;
    for (const DepthCase& depth : Depths()) {
        // 301 × 223 = 67123 samples.
        cases.push_back({depth, {301, 223}});
        // 16-bit histograms count in rounds of 8 × 65535 samples.
        if (depth.sixteen) cases.push_back({depth, {811, 701}});
    }
    for (const Case& c : cases) {
        const DepthCase& depth = c.depth;
        const int w = c.size.w, h = c.size.h;
        const std::vector<int> stored = MakeStored(depth, w, h, 777u);
        TestImage image(depth, w, h, stored);
        const ref::Image in = Aligned(depth, stored);
        const int n = depth.sixteen ? 1 << depth.bitsStored : 256;
        std::vector<int> out;
        ASSERT_TRUE(image.RunTone(
            [&](auto& b) {
                b.SetLow(n / 3);
                b.SetHigh(n - 7);
                return b.ApplyLevels();
            },
            out));
        EXPECT_EQ(out, Stored(depth, ref::Lookup(in, ref::LevelTable(n, n / 3, n - 7)))) << depth.name;
        int32_t code = 0;
        ASSERT_TRUE(image.RunTone([&](auto& b) { return b.Equalize(97, &code); }, out));
        ref::Image expected;
        const int form = !depth.sixteen ? 8 : (depth.bitsStored <= 12 ? 12 : 16);
        const bool ok = ref::Equalize(in, static_cast<long long>(w) * h * 97 / 100, form,
                                      depth.Model().max(), 65535, expected);
        EXPECT_EQ(code, ok ? 0 : -1) << depth.name;
        EXPECT_EQ(out, Stored(depth, ok ? expected : in)) << depth.name;
        // Without a fixture, the untouched-image check is made here, after both operations have
        // run.
        EXPECT_EQ(image.Pixels(), stored) << depth.name;
    }
}

std::string Name(const ::testing::TestParamInfo<KernelTest::ParamType>& info) {
    const Size s = std::get<1>(info.param);
    // For example, a depth's name followed by "_17x13".
    return std::get<0>(info.param).name + "_" + std::to_string(s.w) + "x" + std::to_string(s.h);
}

// Every depth from Depths() is crossed with each of the 12 entries of kSizes.
INSTANTIATE_TEST_SUITE_P(AllDepthsAndSizes, KernelTest,
                         ::testing::Combine(::testing::ValuesIn(Depths()),
                                            ::testing::ValuesIn(kSizes)),
                         Name);

}  // namespace
}  // namespace imaging_test
