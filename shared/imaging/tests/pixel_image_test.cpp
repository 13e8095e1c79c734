// The pixel image: dispatch of every operation code with its defaults and
// null cases, orientation, conversions and the palettes.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "ovx/imaging/pixel_block.h"
#include "ovx/imaging/pixel_image.h"
#include "reference_model.h"

namespace {

using namespace ovx::imaging;

template <typename T>
std::vector<int> Values(const void* block, std::size_t count) {
    // Reads count samples of type T from a raw block and widens them to int. This lets 8-bit and
    // 16-bit results be compared with each other and with reference images as int vectors.
    const T* p = static_cast<const T*>(block);
    return std::vector<int>(p, p + count);
}

// An image of the given type holding a pseudo-random pattern.
std::unique_ptr<PixelImage> MakeImage(PixelType type, int w, int h, uint32_t seed = 5) {
    // The image allocates its own pixels. They are then filled byte by byte over DataSize, so the
    // 16-bit types get two random bytes per sample.
    auto image = std::make_unique<PixelImage>(w, h, nullptr, type, true);
    auto* bytes = static_cast<uint8_t*>(image->Data());
    uint32_t s = seed;
    const bool sixteen = type == Gray12 || type == Gray16;
    const std::size_t n = image->DataSize();
    for (std::size_t i = 0; i < n; ++i) {
        // Linear congruential step. Only the top byte of the state is used, because the low bits
        // of such a generator repeat with short periods.
        s = s * 1664525u + 1013904223u;
        bytes[i] = static_cast<uint8_t>(s >> 24);
    }
    if (sixteen) {
        // Samples in the stored alignment: 12 bits in the high bits for Gray12,
        // right-aligned for Gray16 (high bit 11).
        auto* v = static_cast<uint16_t*>(image->Data());
        for (std::size_t i = 0; i < n / 2; ++i)
            v[i] = static_cast<uint16_t>(type == Gray12 ? (v[i] & 0xFFF0) : (v[i] & 0x0FFF));
    }
    // ResetState runs once the pixels are in place and before any operation is applied.
    image->ResetState();
    return image;
}

TEST(PixelImageTypes, FromBits) {
    EXPECT_EQ(PixelTypeFromBits(10), Gray16);
    EXPECT_EQ(PixelTypeFromBits(16), Gray16);
    EXPECT_EQ(PixelTypeFromBits(12), Gray12);
    EXPECT_EQ(PixelTypeFromBits(8), Gray8);
    EXPECT_EQ(PixelTypeFromBits(0), Gray8);
    EXPECT_EQ(PixelTypeFromBits(24), Rgb24);
    EXPECT_EQ(PixelTypeFromBits(0x1000C), Gray12);  // only the low 16 bits count
    PixelImage g16(2, 2, nullptr, Gray16, true);
    // A Gray16 image defaults to right-aligned 12-bit samples: high bit 11 and maximum 2^12 − 1.
    // Its 2 × 2 samples of two bytes each make 8 bytes.
    EXPECT_EQ(g16.HighBit(), 11);
    EXPECT_EQ(g16.BitsStored(), 12);
    EXPECT_EQ(g16.MaxValue(), 4095);
    EXPECT_EQ(g16.DataSize(), 8u);
}

// Each code through ApplyOp against the buffer operation it stands for, run
// with the defaults the table gives on a twin image.
struct DispatchCase {
    const char* name;
    int32_t op;
    // Integer parameters handed to ApplyOp. An empty list makes ApplyOp use its defaults, which
    // the direct calls spell out.
    std::vector<int32_t> params;
    // The same operation called straight on the twin's 8-bit buffer, which serves both Gray8 and
    // Rgb24.
    std::function<uint8_t*(PixelBuffer<uint8_t>&)> direct8;
    std::function<uint16_t*(PixelBuffer<uint16_t>&)> direct16;
    // Passed to the twin's BeginOp and EndOp. The geometric cases pass false, which matches how
    // ApplyOp runs them.
    bool normalize = true;
};

// Expands to two lambdas, one per sample type, that make the same buffer call; together they fill
// direct8 and direct16.
#define BOTH(call) [](PixelBuffer<uint8_t>& b) { return b.call; }, [](PixelBuffer<uint16_t>& b) { return b.call; }

const std::vector<DispatchCase>& DispatchCases() {
    // Defaults visible here: Equalize takes 99, and a level of 255 or 128 becomes 100 or 50. The
    // 16-bit level steps are 16 times the 8-bit ones (6 → 96, 4 → 64). A step is read as 16 bits:
    // signed for raise (0xFFFF → −1) and with the upper bits dropped for widen (0x10003 → 3).
    static const std::vector<DispatchCase> cases = {
        {"Invert", 11, {}, BOTH(Invert())},
        {"Sharpen", 12, {}, BOTH(Sharpen())},
        {"RemoveSpots", 13, {}, BOTH(RemoveSpots())},
        {"EqualizeDefault", 14, {}, BOTH(Equalize(99, nullptr))},
        {"Equalize50", 14, {50}, BOTH(Equalize(50, nullptr))},
        {"Emboss", 15, {}, BOTH(Emboss())},
        {"Mirror", 21, {}, BOTH(MirrorHorizontal()), false},
        {"Flip", 22, {}, BOTH(FlipVertical()), false},
        {"Rotate180", 23, {}, BOTH(Rotate180()), false},
        {"Rotate270", 24, {}, BOTH(Rotate270(false)), false},
        {"Rotate90", 25, {}, BOTH(Rotate90(false)), false},
        {"SetLevels", 30, {10, 200},
         [](PixelBuffer<uint8_t>& b) { b.SetLow(10); b.SetHigh(200); return b.ApplyLevels(); },
         [](PixelBuffer<uint16_t>& b) { b.SetLow(10); b.SetHigh(200); return b.ApplyLevels(); }},
        {"EqualizeHistogramDefault", 31, {}, BOTH(EqualizeHistogram(0, 99, nullptr, false, nullptr))},
        {"EqualizeHistogramLevel255", 31, {255}, BOTH(EqualizeHistogram(0, 100, nullptr, false, nullptr))},
        {"EqualizeHistogramLevel128", 31, {128}, BOTH(EqualizeHistogram(0, 50, nullptr, false, nullptr))},
        {"EqualizeHistogramBand", 31, {10, 90, 0, 1}, BOTH(EqualizeHistogram(10, 90, nullptr, true, nullptr))},
        {"ResetLevels", 32, {}, BOTH(ResetLevels())},
        {"TwoScale", 40, {}, BOTH(TwoScaleEnhance())},
        {"Resample", 42, {5, 3}, BOTH(Resample(5, 3))},
        {"TwoScaleByLevel", 43, {}, BOTH(TwoScaleEnhanceByLevel())},
        {"WidenDefault", 50, {},
         [](PixelBuffer<uint8_t>& b) { return b.WidenLevels(6); },
         [](PixelBuffer<uint16_t>& b) { return b.WidenLevels(96); }},
        {"NarrowDefault", 51, {},
         [](PixelBuffer<uint8_t>& b) { return b.NarrowLevels(6); },
         [](PixelBuffer<uint16_t>& b) { return b.NarrowLevels(96); }},
        {"RaiseDefault", 52, {},
         [](PixelBuffer<uint8_t>& b) { return b.RaiseLevels(4); },
         [](PixelBuffer<uint16_t>& b) { return b.RaiseLevels(64); }},
        {"LowerDefault", 53, {},
         [](PixelBuffer<uint8_t>& b) { return b.LowerLevels(4); },
         [](PixelBuffer<uint16_t>& b) { return b.LowerLevels(64); }},
        {"RaiseNegativeStep", 52, {0xFFFF},  // a signed 16-bit step
         BOTH(RaiseLevels(-1))},
        {"WidenUnsignedStep", 50, {0x10003}, BOTH(WidenLevels(3))},
    };
    return cases;
}

std::string DispatchName(const ::testing::TestParamInfo<std::tuple<DispatchCase, PixelType>>& info) {
    // Indexes names by the PixelType value, so it relies on Gray8, Gray12, Gray16 and Rgb24 having
    // the values 0 to 3 in that order.
    static const char* names[] = {"Gray8", "Gray12", "Gray16", "Rgb24"};
    return std::string(std::get<0>(info.param).name) + "_" + names[std::get<1>(info.param)];
}

class Dispatch : public ::testing::TestWithParam<std::tuple<DispatchCase, PixelType>> {};

TEST_P(Dispatch, MatchesTheBufferOperationWithItsDefaults) {
    const auto& [c, type] = GetParam();
    const int w = 9, h = 7;
    auto image = MakeImage(type, w, h);
    // Two images made from the same seed hold identical pixels. One goes through ApplyOp and the
    // other straight through its buffer.
    auto twin = MakeImage(type, w, h);
    std::vector<OpParam> params(c.params.begin(), c.params.end());
    // No region is passed, so the whole image is the work area on both paths.
    void* got = image->ApplyOp(c.op, nullptr, params);
    void* want;
    std::size_t samples;
    // Gray8 and Rgb24 images expose an 8-bit buffer; the 16-bit types expose a 16-bit one.
    if (twin->Buffer8() != nullptr) {
        auto& b = *twin->Buffer8();
        b.BeginOp(nullptr, c.normalize);
        want = b.EndOp(c.direct8(b), c.normalize);
        // For colour a work sample is three bytes, so the byte count is the work count times the
        // units per sample. Resampling makes this differ from the image size.
        samples = static_cast<std::size_t>(b.WorkCount()) * b.UnitsPerSample();
    } else {
        auto& b = *twin->Buffer16();
        b.BeginOp(nullptr, c.normalize);
        want = b.EndOp(c.direct16(b), c.normalize);
        samples = static_cast<std::size_t>(b.WorkCount());
    }
    ASSERT_NE(want, nullptr);
    ASSERT_NE(got, nullptr);
    if (type == Gray12 || type == Gray16) {
        EXPECT_EQ(Values<uint16_t>(got, samples), Values<uint16_t>(want, samples));
    } else {
        EXPECT_EQ(Values<uint8_t>(got, samples), Values<uint8_t>(want, samples));
    }
    // The level window the operation left is the same too.
    EXPECT_EQ(image->GetLow(), twin->GetLow());
    EXPECT_EQ(image->GetHigh(), twin->GetHigh());
    // Each result is freed by the image that produced it.
    image->FreeResult(got);
    twin->FreeResult(want);
}

// Every case in the table runs once for each of the four pixel types.
INSTANTIATE_TEST_SUITE_P(Codes, Dispatch,
                         ::testing::Combine(::testing::ValuesIn(DispatchCases()),
                                            ::testing::Values(Gray8, Gray12, Gray16, Rgb24)),
                         DispatchName);

TEST(PixelImageOps, NullCasesAndParameters) {
    for (PixelType type : {Gray8, Gray12, Gray16, Rgb24}) {
        auto image = MakeImage(type, 6, 4);
        // Op 41 needs a pointer parameter and op 42 needs two sizes, so a missing or short list
        // gives null.
        EXPECT_EQ(image->ApplyOp(41), nullptr);
        EXPECT_EQ(image->ApplyOp(42, nullptr, {5}), nullptr);
        // An integer where a pointer belongs is not taken for one.
        EXPECT_EQ(image->ApplyOp(41, nullptr, {12345}), nullptr);
        // Codes outside the table give null, including the gaps between the groups and a negative
        // code.
        for (int32_t op : {0, 1, 10, 16, 20, 26, 33, 44, 54, 62, 63, -1})
            EXPECT_EQ(image->ApplyOp(op), nullptr) << op;
        // More than five parameters are cut to five.
        void* r = image->ApplyOp(30, nullptr, {1, 2, 3, 4, 5, 6, 7});
        // OpParams reports the stored parameters: five of the seven given.
        EXPECT_EQ(image->OpParams().size(), 5u);
        image->FreeResult(r);
        // Op 60 returns a palette only for the gray types. Colour images get null from both 60 and
        // 61, and FreeResult accepts that null.
        void* palette = image->ApplyOp(60);
        if (type == Rgb24) {
            EXPECT_EQ(palette, nullptr);
            EXPECT_EQ(image->ApplyOp(61), nullptr);
        } else {
            EXPECT_NE(palette, nullptr);
        }
        image->FreeResult(palette);
    }
    // A default-constructed image has no pixels, so both the operation and SetPixels refuse it.
    PixelImage empty;
    EXPECT_EQ(empty.ApplyOp(11), nullptr);
    EXPECT_FALSE(empty.SetPixels(empty.Data(), false, false, false));
}

TEST(PixelImageOps, PointerParametersTravelWhole) {
    auto image = MakeImage(Gray8, 6, 4);
    std::vector<uint8_t> other(24, 7);
    // The pointer reaches the operation whole, not cut to 16 bits like an integer parameter, so op
    // 41 subtracts the 24-byte image of 7s.
    void* r = image->ApplyOp(41, nullptr, {other.data()});
    ASSERT_NE(r, nullptr);
    std::vector<int> a = Values<uint8_t>(image->Data(), 24);
    ref::Image want = ref::Subtract(a, ref::Image(24, 7), {false, 8});
    EXPECT_EQ(Values<uint8_t>(r, 24), want);
    image->FreeResult(r);
    // outcome starts at 5 so that a write by the operation shows. Op 14 takes the pointer as its
    // second parameter and op 31 as its third; here they write 0 and 1.
    int32_t outcome = 5;
    r = image->ApplyOp(14, nullptr, {99, &outcome});
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(outcome, 0);
    image->FreeResult(r);
    outcome = 5;
    r = image->ApplyOp(31, nullptr, {0, 99, &outcome, 0, 0});
    EXPECT_EQ(outcome, 1);
    image->FreeResult(r);
}

TEST(PixelImagePalettes, WorkedEntries) {
    auto image = MakeImage(Gray8, 2, 2);
    auto* p = static_cast<uint8_t*>(image->ApplyOp(60));
    ASSERT_NE(p, nullptr);
    // Each entry is four bytes stored as blue, green, red and then a fourth byte; rgb reorders
    // them to red, green, blue, fourth.
    auto rgb = [&p](int i) { return std::vector<int>{p[i * 4 + 2], p[i * 4 + 1], p[i * 4], p[i * 4 + 3]}; };
    EXPECT_EQ(rgb(0), (std::vector<int>{170, 0, 0, 0}));
    EXPECT_EQ(rgb(21), (std::vector<int>{170, 42, 0, 0}));
    EXPECT_EQ(rgb(42), (std::vector<int>{170, 85, 0, 0}));
    EXPECT_EQ(rgb(43), (std::vector<int>{170, 85, 0, 0}));
    EXPECT_EQ(rgb(255), (std::vector<int>{170, 80, 170, 0}));
    image->FreeResult(p);
    p = static_cast<uint8_t*>(image->ApplyOp(61));
    ASSERT_NE(p, nullptr);
    // Palette 61 is a falling gray ramp: entry i is 255 − i in each colour and 0 in the fourth
    // byte.
    for (int i = 0; i < 256; ++i) ASSERT_EQ(rgb(i), (std::vector<int>{255 - i, 255 - i, 255 - i, 0}));
    image->FreeResult(p);
}

// Runs op and copies its result back.
void Apply(PixelImage& image, int32_t op) {
    void* r = image.ApplyOp(op);
    // A failed assertion returns only from this helper, so the calling test keeps running with a
    // failure recorded.
    ASSERT_NE(r, nullptr) << op;
    ASSERT_TRUE(image.SetPixels(r, true, false, false));
}

TEST(PixelImageOrientation, RecordAndRestore) {
    // Square, so that turned pixels fit the same rect.
    auto image = MakeImage(Gray8, 5, 5);
    const std::vector<int> original = Values<uint8_t>(image->Data(), 25);
    // Mirroring twice brings back the original pixels and clears the record: angle 0, not
    // mirrored.
    Apply(*image, 21);
    Apply(*image, 21);
    EXPECT_EQ(Values<uint8_t>(image->Data(), 25), original);
    EXPECT_EQ(image->AngleA(), 0);
    EXPECT_FALSE(image->Mirrored());

    // Never turned: op 20 does nothing.
    EXPECT_EQ(image->ApplyOp(20), nullptr);

    // Op 24 records AngleA as 90. The restoring op is 25 or 24 depending on the flag, and 0 in the
    // second place means no second op.
    Apply(*image, 24);
    EXPECT_EQ(image->AngleA(), 90);
    EXPECT_EQ(image->RestoreOrientationOps(true), std::make_pair(25, 0));
    EXPECT_EQ(image->RestoreOrientationOps(false), std::make_pair(24, 0));
    // Op 20 applies the restoring ops and clears the record.
    Apply(*image, 20);
    EXPECT_EQ(Values<uint8_t>(image->Data(), 25), original);
    EXPECT_EQ(image->AngleA(), 0);

    Apply(*image, 21);
    Apply(*image, 24);
    // With a mirror recorded as well, each restore pairs a turn with a mirror or a flip: 25 with
    // 21, or 24 with 22.
    EXPECT_EQ(image->RestoreOrientationOps(true), std::make_pair(25, 21));
    EXPECT_EQ(image->RestoreOrientationOps(false), std::make_pair(24, 22));
    Apply(*image, 20);
    EXPECT_EQ(Values<uint8_t>(image->Data(), 25), original);
    EXPECT_EQ(image->AngleA(), 0);
    EXPECT_EQ(image->AngleB(), 0);
    EXPECT_FALSE(image->Mirrored());
}

TEST(PixelImageOrientation, TableOfRecords) {
    // A 2 × 2 square image. Its pixels are never checked, only the record.
    PixelImage image(2, 2, nullptr, Gray8, true);
    struct Step {
        int32_t op;
        int32_t a, b;
        bool mirrored;
    };
    // A sequence through every op, with the record after each.
    const Step steps[] = {{21, 180, 0, true},  {24, 90, 270, true}, {22, 90, 90, false},
                          {25, 0, 0, false},    {23, 180, 180, false}, {24, 270, 270, false}};
    for (const Step& s : steps) {
        void* r = image.ApplyOp(s.op);
        // Results are freed at once without SetPixels, yet the checks after each op show that the
        // record changes anyway.
        image.FreeResult(r);
        EXPECT_EQ(image.AngleA(), s.a) << s.op;
        EXPECT_EQ(image.AngleB(), s.b) << s.op;
        EXPECT_EQ(image.Mirrored(), s.mirrored) << s.op;
    }
}

TEST(PixelImageOrientation, RestoreOnANonSquareImageFlipsTheTurnedSize) {
    // 3 × 2 with a record that restores by a quarter turn and a mirror; the
    // image keeps its rect, so the mirror must still see the turned size.
    auto image = MakeImage(Gray8, 3, 2);
    const std::vector<int> original = Values<uint8_t>(image->Data(), 6);
    image->RecordOrientation(180, 0);   // mirrored
    image->RecordOrientation(270, 270); // then a quarter turn
    ASSERT_EQ(image->RestoreOrientationOps(true), std::make_pair(25, 21));
    void* r = image->ApplyOp(20);
    ASSERT_NE(r, nullptr);
    const ref::Image turned = ref::Geometry(original, 3, 2, ref::Turn::Rotate90);
    const ref::Image want = ref::Geometry(turned, 2, 3, ref::Turn::MirrorHorizontal);
    EXPECT_EQ(Values<uint8_t>(r, 6), want);
    image->FreeResult(r);
}

TEST(PixelImageOrientation, AdjustRectOnRotateSwapsTheRect) {
    auto image = MakeImage(Gray16, 4, 3);
    // With the rect adjusted on rotation, a quarter turn swaps the width and height of the 4 × 3
    // image.
    image->SetAdjustRectOnRotate(true);
    void* r = image->ApplyOp(25);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(image->Width(), 3);
    EXPECT_EQ(image->Height(), 4);
    image->FreeResult(r);
}

TEST(PixelImageGray8, SixteenBitWithAndWithoutDisplayTable) {
    auto source = MakeImage(Gray12, 4, 3);  // high bit 15
    const std::vector<int> s = Values<uint16_t>(source->Data(), 12);
    PixelImage gray(4, 3, nullptr, Gray8, true);
    ASSERT_TRUE(gray.GetGray8Image(*source, true));
    EXPECT_EQ(gray.Type(), Gray8);
    std::vector<int> want;
    // A Gray12 sample keeps its value in the top twelve bits, so the gray byte is the top eight: v
    // >> 8.
    for (int v : s) want.push_back(v >> 8);
    EXPECT_EQ(Values<uint8_t>(gray.Data(), 12), want);

    std::vector<uint16_t> table(100);
    // Entry i of the display table is 0x300 + 2i.
    for (int i = 0; i < 100; ++i) table[i] = static_cast<uint16_t>(0x300 + i * 2);
    auto low = MakeImage(Gray16, 4, 3);  // right-aligned 12 bits
    auto* v = static_cast<uint16_t*>(low->Data());
    for (int i = 0; i < 12; ++i) v[i] = static_cast<uint16_t>(i * 17);  // 0 … 187
    low->SetDisplayLut(table.data(), 100);
    // Asked with no buffer, GetDisplayLut reports the table's entry count.
    EXPECT_EQ(low->GetDisplayLut(nullptr, 0), 100);
    PixelImage gray2(4, 3, nullptr, Gray8, true);
    ASSERT_TRUE(gray2.GetGray8Image(*low, true));
    want.clear();
    // Samples 0 to 85 fall inside the table and take the low byte of their entry, 2v kept to eight
    // bits (68 gives 136). Samples from 102 up lie past the end and give 0.
    for (int i = 0; i < 12; ++i) want.push_back(i * 17 < 100 ? ((i * 17 * 2) & 0xFF) : 0);
    EXPECT_EQ(Values<uint8_t>(gray2.Data(), 12), want);
    // An image cannot be converted from itself.
    EXPECT_FALSE(gray2.GetGray8Image(gray2, true));
}

TEST(PixelImageCopy, CopyPixelsAverageAndConvert) {
    PixelImage gray(3, 2, nullptr, Gray8, true);
    auto* block = static_cast<uint16_t*>(AllocPixelBlock(12));
    // Six 16-bit samples fill the 12-byte block; the largest, 6 × 0x1230 = 0x6D20, still fits.
    for (int i = 0; i < 6; ++i) block[i] = static_cast<uint16_t>(0x1230 * (i + 1));
    ASSERT_TRUE(gray.CopyPixels(block, true, true, true, 11, 12));  // shift 4, block freed
    std::vector<int> want;
    // Shift right by 4, then keep eight bits: 0x1230 becomes 0x123, stored as 0x23 = 35.
    for (int i = 0; i < 6; ++i) want.push_back((0x1230 * (i + 1) >> 4) & 0xFF);
    EXPECT_EQ(Values<uint8_t>(gray.Data(), 6), want);

    auto a = MakeImage(Gray16, 3, 2, 1), b = MakeImage(Gray16, 3, 2, 2), c = MakeImage(Gray16, 3, 2, 3);
    // The average is taken sample by sample: the sum of the three divided by 3, capped at 4095.
    auto avg = AverageImages({a.get(), b.get(), c.get()});
    ASSERT_NE(avg, nullptr);
    for (int i = 0; i < 6; ++i) {
        int sum = static_cast<const uint16_t*>(a->Data())[i] + static_cast<const uint16_t*>(b->Data())[i] +
                  static_cast<const uint16_t*>(c->Data())[i];
        EXPECT_EQ(static_cast<const uint16_t*>(avg->Data())[i], std::min(sum / 3, 4095));
    }
    auto other = MakeImage(Gray16, 2, 3);
    // Images of different sizes give no average, and neither does an empty list.
    EXPECT_EQ(AverageImages({a.get(), other.get()}), nullptr);
    EXPECT_EQ(AverageImages({}), nullptr);
    auto single = AverageImages({a.get()});
    ASSERT_NE(single, nullptr);
    EXPECT_EQ(single->Data(), a->Data());  // shares the pixels

    // Colour into gray: the luminance (worked pixel 100, 150, 200 → 159).
    PixelImage colour(1, 1, nullptr, Rgb24, true);
    const uint8_t px[3] = {100, 150, 200};
    std::memcpy(colour.Data(), px, 3);
    PixelImage target(1, 1, nullptr, Gray8, true);
    target.Convert(colour, nullptr, false, false);
    EXPECT_EQ(static_cast<const uint8_t*>(target.Data())[0], 159);
}

TEST(PixelImageCopy, AssignSharesAndOwnershipMovesOnlyWhenOwned) {
    auto owner = MakeImage(Gray8, 4, 4);
    {
        // Constructing with false shares the pixels without taking ownership.
        PixelImage share(*owner, false);
        EXPECT_EQ(share.Data(), owner->Data());
        EXPECT_FALSE(share.OwnsData());
    }
    PixelImage taker;
    // With these flags ownership moves: the taker owns the pixels and the source no longer does.
    ASSERT_TRUE(taker.Assign(*owner, true, true, true));
    EXPECT_TRUE(taker.OwnsData());
    EXPECT_FALSE(owner->OwnsData());
    // A second taker cannot take what the first one owns through a non-owner.
    PixelImage second;
    ASSERT_TRUE(second.Assign(*owner, true, false, false));
    EXPECT_FALSE(second.OwnsData());
    // MakeOwnCopy gives second its own block holding the same bytes as the taker's.
    second.MakeOwnCopy();
    EXPECT_TRUE(second.OwnsData());
    EXPECT_NE(second.Data(), taker.Data());
    EXPECT_EQ(Values<uint8_t>(second.Data(), 16), Values<uint8_t>(taker.Data(), 16));
}

TEST(PixelImageRegions, KeysAndClamp) {
    PixelImage image(10, 8, nullptr, Gray8, true);
    // SetRegion with two sizes fills the view and display regions under their keys.
    image.SetRegion(4, 4, 0, kViewRegionKey);
    image.SetRegion(4, 4, 0, kDisplayRegionKey);
    // A region given by four edges with value 7 under key 0, then one given as a PixelRect with
    // value 8 under key 1.
    image.SetRegion(1, 1, 3, 3, 7, 0);
    image.SetRegion(PixelRect{0, 1, 0, 1}, 8, 1);
    // Keys 0 and 1 are taken, so the first free key is 2; once key 0 is removed, it is 0 again.
    EXPECT_EQ(image.FirstFreeRegionKey(), 2);
    ASSERT_NE(image.GetRegion(0), nullptr);
    EXPECT_EQ(image.GetRegion(0)->value, 7);
    EXPECT_TRUE(image.RemoveRegion(0));
    EXPECT_FALSE(image.RemoveRegion(0));
    EXPECT_EQ(image.FirstFreeRegionKey(), 0);
    PixelRect r{-3, 40, 9, 2};
    // On the 10 × 8 image, left −3 rises to 0, right 40 drops to 10, and top 9 and bottom 2 end at
    // 7 and 8.
    image.ClampRect(r);
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.right, 10);
    EXPECT_EQ(r.top, 7);
    EXPECT_EQ(r.bottom, 8);
    uint32_t v = 50;
    // For bounds 30 and 10, ClampValue leaves 30 in v; it also accepts a null pointer.
    ClampValue(&v, 30, 10);
    EXPECT_EQ(v, 30u);
    ClampValue(nullptr, 1, 2);
}

}  // namespace

namespace {

using namespace ovx::imaging;

PixelRect Rect(int l, int r, int t, int b) {
    // Narrows each int to the int16_t fields, in left, right, top, bottom order.
    return PixelRect{static_cast<int16_t>(l), static_cast<int16_t>(r), static_cast<int16_t>(t),
                     static_cast<int16_t>(b)};
}

bool Same(const PixelRect& a, const PixelRect& b) {
    // Compares all four edges.
    return a.left == b.left && a.right == b.right && a.top == b.top && a.bottom == b.bottom;
}

TEST(PixelImageZoom, WorkedZoomSteps) {
    PixelImage image(400, 300, nullptr, Gray8, true);
    EXPECT_DOUBLE_EQ(image.ZoomFactor(), 1.0);
    EXPECT_FALSE(image.Zoom(0.5));  // would stay at 1
    EXPECT_FALSE(image.Zoom(0));
    ASSERT_TRUE(image.Zoom(2));
    // Zoom 2 halves the view about its centre: 200 × 150 inside 400 × 300, starting at (100, 75).
    EXPECT_TRUE(Same(image.ViewRect(), Rect(100, 300, 75, 225)));
    EXPECT_DOUBLE_EQ(image.ZoomFactor(), 2.0);
    ASSERT_TRUE(image.Zoom(2));
    // A second doubling halves the view again, to 100 wide, and gives factor 4.
    EXPECT_EQ(image.ViewRect().Width(), 100);
    EXPECT_DOUBLE_EQ(image.ZoomFactor(), 4.0);
    ASSERT_TRUE(image.ZoomOut());
    EXPECT_DOUBLE_EQ(image.ZoomFactor(), 2.0);
    image.ResetZoom();
    // ResetZoom brings the view back to the whole image.
    EXPECT_TRUE(Same(image.ViewRect(), Rect(0, 400, 0, 300)));
}

TEST(PixelImageZoom, CenterAndMappings) {
    PixelImage image(400, 300, nullptr, Gray8, true);
    image.SetRegion(Rect(100, 201, 50, 151), 0, kViewRegionKey);  // 101 × 101
    // Without a display rectangle: the view's left edge is added, and the
    // way back leaves the coordinate as it is.
    EXPECT_EQ(image.DisplayToImageX(10), 110);
    EXPECT_EQ(image.DisplayToImageY(10), 60);
    EXPECT_EQ(image.ImageToDisplayX(130), 130);
    image.CenterViewAt(390, 10);  // clamped; an odd size loses a sample
    EXPECT_TRUE(Same(image.ViewRect(), Rect(300, 400, 0, 100)));
    image.SetRegion(200, 50, 0, kDisplayRegionKey);  // display 200 × 50
    EXPECT_EQ(image.DisplayToImageX(10), 305);       // 300 + 10 × 100 / 200
    EXPECT_EQ(image.DisplayToImageY(10), 20);        // 0 + 10 × 100 / 50
    EXPECT_EQ(image.ImageToDisplayX(305), 10);
    EXPECT_EQ(image.ImageToDisplayY(21), 11);        // 21 × 50 / 100 + 0.5 = 11
    // Widths and heights scale by the same ratios with no offset: 33 × 200 / 100 = 66 and 5 × 100
    // / 50 = 10.
    EXPECT_EQ(image.ImageToDisplayWidth(33), 66);
    EXPECT_EQ(image.DisplayToImageHeight(5), 10);
    // The whole display maps back onto the whole view.
    auto r = image.DisplayToImage(Rect(0, 200, 0, 50));
    ASSERT_TRUE(r.has_value());
    EXPECT_TRUE(Same(*r, Rect(300, 400, 0, 100)));
    // Rectangles without area map nothing and zoom nowhere.
    image.SetRegion(Rect(5, 5, 0, 50), 0, kDisplayRegionKey);
    EXPECT_FALSE(image.DisplayToImageX(10).has_value());
    EXPECT_FALSE(image.ImageToDisplay(Rect(0, 1, 0, 1)).has_value());
    image.SetRegion(Rect(10, 10, 10, 10), 0, kViewRegionKey);
    // A view with no area has zoom factor 0, refuses to zoom and maps nothing.
    EXPECT_EQ(image.ZoomFactor(), 0.0);
    EXPECT_FALSE(image.Zoom(2));
    EXPECT_FALSE(image.ImageToDisplayY(3).has_value());
}

TEST(PixelImageZoom, ZoomInAtCentresOnThePoint) {
    PixelImage image(400, 300, nullptr, Gray8, true);
    image.SetRegion(400, 300, 0, kDisplayRegionKey);
    ASSERT_TRUE(image.ZoomInAt(200, 100));
    // View 200 × 150 centred on (200, 100): half sizes 100 and 75.
    EXPECT_TRUE(Same(image.ViewRect(), Rect(100, 300, 25, 175)));
    // Regions travel with copies and are emptied by SetPixels when asked.
    PixelImage copy(image, false);
    EXPECT_TRUE(copy.HasRegion(kViewRegionKey));
    std::vector<uint8_t> pixels(400 * 300, 1);
    // Setting the last flag to true makes SetPixels drop every region.
    ASSERT_TRUE(image.SetPixels(pixels.data(), false, false, true));
    EXPECT_EQ(image.RegionCount(), 0u);
}

}  // namespace
