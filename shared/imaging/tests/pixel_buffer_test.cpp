// The buffer framework: work areas and regions, the normalising shift,
// sample access, bit settings, the level window and buffer ownership.

#include <gtest/gtest.h>

#include <numeric>

#include "buffer_harness.h"
#include "ovx/imaging/kernel_settings.h"
#include "ovx/imaging/rgb_buffer.h"

namespace imaging_test {
namespace {

std::vector<uint8_t> Ramp8(int count) {
    std::vector<uint8_t> v(count);
    for (int i = 0; i < count; ++i) v[i] = static_cast<uint8_t>(i * 7 + i / 100);
    return v;
}

TEST(BeginOp, UsableRegionBecomesACopiedWorkArea) {
    std::vector<uint8_t> data = Ramp8(100 * 100);
    Gray8Buffer buffer(100, 100, data.data());
    // PixelRect fields run left, right, top, bottom, so this region spans columns 10 to 19 and
    // rows 5 to 14: a 10 × 10 area.
    PixelRect region{10, 20, 5, 15};
    ASSERT_TRUE(buffer.BeginOp(&region, true));
    EXPECT_EQ(buffer.WorkWidth(), 10);
    EXPECT_EQ(buffer.WorkHeight(), 10);
    // A usable region is copied out, so Work points at a new block whose rows are 10 samples wide;
    // work sample (x, y) comes from image sample (10 + x, 5 + y).
    ASSERT_NE(buffer.Work(), data.data());
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x)
            EXPECT_EQ(buffer.Work()[y * 10 + x], data[(5 + y) * 100 + 10 + x]);
    // Invert returns a new block in work-area layout holding 255 minus each sample. EndOp with
    // normalisation on hands back that same pointer, and the caller frees it with FreePixelBlock.
    uint8_t* result = buffer.Invert();
    ASSERT_EQ(buffer.EndOp(result, true), result);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x)
            EXPECT_EQ(result[y * 10 + x], 255 - data[(5 + y) * 100 + 10 + x]);
    FreePixelBlock(result);
}

TEST(BeginOp, UnusableRegionsUseTheWholeImage) {
    std::vector<uint8_t> data = Ramp8(30 * 20);
    Gray8Buffer buffer(30, 20, data.data());
    // Each rectangle below is empty, reaches outside the 30 × 20 image or has its edges the wrong
    // way round. BeginOp still succeeds for all of them and falls back to the whole image.
    const PixelRect unusable[] = {
        {5, 5, 0, 10},    // width 0
        {-1, 10, 0, 10},  // negative left
        {0, 10, -3, 10},  // negative top
        {0, 31, 0, 10},   // wider than the image
        {25, 31, 0, 5},   // right edge outside the image
        {0, 10, 15, 21},  // bottom edge outside the image
        {8, 4, 0, 5},     // left after right
        {0, 4, 9, 9},     // height 0
    };
    for (const PixelRect& r : unusable) {
        ASSERT_TRUE(buffer.BeginOp(&r, true));
        EXPECT_EQ(buffer.WorkWidth(), 30);
        EXPECT_EQ(buffer.WorkHeight(), 20);
        // With no usable region nothing is copied: Work is the caller's pixel memory itself.
        EXPECT_EQ(buffer.Work(), data.data());
        // EndOp accepts a null result and closes the operation before the next rectangle is tried.
        buffer.EndOp(nullptr, true);
    }
}

TEST(BeginOp, Gray12HandsTheKernelsRightAlignedSamplesAndReturnsStoredAlignment) {
    std::vector<uint16_t> data = {0x0010, 0xFFF0, 0x0800, 0x1234};
    const std::vector<uint16_t> original = data;
    Gray16Buffer buffer(2, 2, data.data());  // high bit 15, 12 bits stored
    // Normalisation shifts each sample right by high bit + 1 − bits stored = 15 + 1 − 12 = 4, in a
    // copy. So 0x0010 becomes 1, 0xFFF0 becomes 4095, 0x0800 becomes 0x80 and 0x1234 becomes
    // 0x123.
    ASSERT_TRUE(buffer.BeginOp(nullptr, true));
    // The mean of what the operations see: (1 + 4095 + 0x80 + 0x123) / 4.
    EXPECT_EQ(buffer.Mean(), (1 + 4095 + 0x80 + 0x123) / 4);
    // Once BeginOp has run, the shared 16-bit settings follow the stored bit count: the largest
    // value is 2^12 − 1 and the half value is 2^11.
    EXPECT_EQ(Settings16().max16, 4095);
    EXPECT_EQ(Settings16().half16, 2048);
    // Invert maps 1 to 4094 and 4095 to 0; the result comes back shifted.
    uint16_t* result = buffer.EndOp(buffer.Invert(), true);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result[0], 4094 << 4);
    EXPECT_EQ(result[1], 0);
    // 0x80 is 128, so the third sample inverts to 3967 and comes back as 3967 << 4.
    EXPECT_EQ(result[2], (4095 - 0x80) << 4);
    EXPECT_EQ(data, original);  // the image keeps its stored form, low bits too
    FreePixelBlock(result);
}

TEST(BeginOp, FiltersOnAStoredHighImageSeeRightAlignedSamples) {
    // A 3 × 3 image: only the centre is computed. Neighbours 0x0100 (16 once
    // right-aligned, still 16 without their low four bits), centre 0x0FF0
    // (255): m = 16, t = 17, so the centre becomes 16 and returns as 0x0100.
    std::vector<uint16_t> data(9, 0x0100 | 0x7);
    data[4] = 0x0FF0;
    // Kept to show that the right shift happens in a copy and not in the caller's data.
    const std::vector<uint16_t> original = data;
    Gray16Buffer buffer(3, 3, data.data());
    ASSERT_TRUE(buffer.BeginOp(nullptr, true));
    uint16_t* result = buffer.EndOp(buffer.RemoveSpots(), true);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result[4], 0x0100);
    EXPECT_EQ(result[0], 0x0100);  // border: right-aligned and back, low bits gone
    EXPECT_EQ(data, original);
    FreePixelBlock(result);
}

TEST(BeginOp, Gray16WithLowHighBitNeedsNoShift) {
    std::vector<uint16_t> data = {1, 4095, 2048, 7};
    Gray16Buffer buffer(2, 2, data.data());
    // High bit 11 with 12 bits stored means the samples are already right-aligned. The shift is 0,
    // so BeginOp works on the data in place.
    ASSERT_TRUE(buffer.SetBits(11, 12));
    ASSERT_TRUE(buffer.BeginOp(nullptr, true));
    EXPECT_EQ(buffer.Work(), data.data());
    uint16_t* result = buffer.EndOp(buffer.Invert(), true);
    ASSERT_NE(result, nullptr);
    // Each sample becomes 4095 − v: 1 → 4094, 4095 → 0, 2048 → 2047, 7 → 4088. They are written
    // without any shift.
    EXPECT_EQ(std::vector<uint16_t>(result, result + 4), (std::vector<uint16_t>{4094, 0, 2047, 4088}));
    FreePixelBlock(result);
}

TEST(BeginOp, RegionOfAStoredHighImageIsShiftedInItsCopyOnly) {
    std::vector<uint16_t> data(6 * 4);
    // Sample number i holds i × 100 in the high twelve bits with all four low bits set, so
    // right-aligning gives back exactly i × 100. The largest, i = 23, is 2300 << 4 = 36800 and
    // still fits in 16 bits.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint16_t>((i * 100) << 4 | 0xF);
    const std::vector<uint16_t> original = data;
    Gray16Buffer buffer(6, 4, data.data());
    // Left 1, right 4, top 1, bottom 3 gives a 3 × 2 copy starting at image column 1, row 1. Work
    // index 5 is therefore work (2, 1), which is image (3, 2).
    PixelRect region{1, 4, 1, 3};
    ASSERT_TRUE(buffer.BeginOp(&region, true));
    EXPECT_EQ(buffer.Work()[0], 700);  // sample (1, 1) = number 7
    uint16_t* result = buffer.EndOp(buffer.Invert(), true);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result[0], (4095 - 700) << 4);
    EXPECT_EQ(result[5], (4095 - 1500) << 4);  // sample (3, 2) = number 15
    EXPECT_EQ(data, original);
    FreePixelBlock(result);
}

TEST(ResetState, WindowIsTheFullRangeOrTheSourceWindow) {
    std::vector<uint16_t> data(4);
    Gray16Buffer buffer(2, 2, data.data());
    buffer.SetLow(100);
    buffer.SetHigh(200);
    // With no source, ResetState drops the window set above and spans the full stored range, 0 to
    // 2^12 − 1.
    buffer.ResetState(nullptr, true);
    EXPECT_EQ(buffer.GetLow(), 0);
    EXPECT_EQ(buffer.GetHigh(), 4095);
    ASSERT_TRUE(buffer.SetBits(15, 16));
    buffer.ResetState(nullptr, true);
    EXPECT_EQ(buffer.GetHigh(), 65535);

    Gray16Buffer source(2, 2, data.data());
    source.SetLow(-30);
    source.SetHigh(5000);
    // With a source, the window is copied from it as it stands, even values outside the stored
    // range such as −30 and 5000. The work size is cleared to 0.
    buffer.ResetState(&source, true);
    EXPECT_EQ(buffer.GetLow(), -30);
    EXPECT_EQ(buffer.GetHigh(), 5000);
    EXPECT_EQ(buffer.WorkWidth(), 0);
}

TEST(SampleAccess, BoundedByTheWorkSizeAndTheImage) {
    std::vector<uint16_t> data = {0x0123, 0x0FFF, 0xF001, 5, 6, 7};
    Gray16Buffer buffer(3, 2, data.data());
    // After ResetState the work size is 0: every position is refused.
    buffer.ResetState(nullptr, true);
    EXPECT_EQ(buffer.GetSample(0), 0);
    EXPECT_FALSE(buffer.SetSample(0, 9));
    // BeginOp and EndOp without normalisation and without a result still set the work size to the
    // whole 3 × 2 image. That is what makes positions 0 to 5 usable.
    buffer.BeginOp(nullptr, false);
    buffer.EndOp(nullptr, false);
    EXPECT_EQ(buffer.GetSample(0), 0x1230);  // shifted left by 4
    EXPECT_EQ(buffer.GetSample(1), 0xFFF0);
    EXPECT_EQ(buffer.GetSample(2), 0x0010);  // kept to 16 bits
    EXPECT_EQ(buffer.GetSample(6), 0);       // workWidth × workHeight is refused
    EXPECT_EQ(buffer.GetSample(-1), 0);
    // SetSample stores the value as given, without the left shift that GetSample applies on the
    // way out.
    EXPECT_TRUE(buffer.SetSample(5, 0xABCD));
    EXPECT_EQ(data[5], 0xABCD);  // stored unchanged
    EXPECT_FALSE(buffer.SetSample(6, 1));

    // Upsampling makes the work size larger than the image: access still
    // stays inside the image.
    buffer.BeginOp(nullptr, true);
    // Resampling to 30 × 20 raises the work size to 600 positions. GetSample and SetSample still
    // refuse any position at or past the image's 6 samples.
    uint16_t* result = buffer.EndOp(buffer.Resample(30, 20), true);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(buffer.WorkWidth(), 30);
    EXPECT_EQ(buffer.GetSample(6), 0);
    EXPECT_FALSE(buffer.SetSample(599, 1));
    // The mean reads no more than the image either: (0x0123 + 0x0FFF +
    // 0xF001 + 5 + 6 + 0xABCD) / 6.
    EXPECT_EQ(buffer.Mean(), (0x0123 + 0x0FFF + 0xF001 + 5 + 6 + 0xABCD) / 6);
    FreePixelBlock(result);

    // A 2 × 2 colour image has 12 bytes, so byte positions 0 to 11 are accepted and 12 is refused.
    std::vector<uint8_t> rgb(2 * 2 * 3, 9);
    Rgb24Buffer colour(2, 2, rgb.data());
    colour.BeginOp(nullptr, false);
    colour.EndOp(nullptr, false);
    EXPECT_TRUE(colour.SetSample(11, 200));  // positions count bytes
    EXPECT_EQ(colour.GetSample(11), 200);
    EXPECT_FALSE(colour.SetSample(12, 1));
}

TEST(SetBits, PairsThatDoNotFitAreRefused) {
    std::vector<uint16_t> data16(4);
    Gray16Buffer buffer16(2, 2, data16.data());
    struct Case {
        int highBit, bitsStored;
        bool fits;
    };
    // Every accepted pair has 1 ≤ bits stored ≤ 16, 0 ≤ high bit ≤ 15 and high bit ≥ bits stored −
    // 1. For example, 10/12 fails the last test because 10 < 11.
    const Case cases16[] = {{15, 12, true}, {11, 12, true}, {15, 16, true}, {0, 1, true},
                            {15, 0, false}, {15, 17, false}, {16, 12, false}, {10, 12, false},
                            {-1, 1, false}, {15, -4, false}};
    for (const Case& c : cases16) {
        // Each case starts from 15/12. This lets a refused pair be checked to leave the high bit,
        // the bits stored and the shared 16-bit maximum unchanged.
        ASSERT_TRUE(buffer16.SetBits(15, 12));
        EXPECT_EQ(buffer16.SetBits(c.highBit, c.bitsStored), c.fits) << c.highBit << "/" << c.bitsStored;
        if (!c.fits) {
            EXPECT_EQ(buffer16.HighBit(), 15);
            EXPECT_EQ(buffer16.BitsStored(), 12);
            EXPECT_EQ(Settings16().max16, 4095);
        }
    }
    std::vector<uint8_t> data8(4);
    Gray8Buffer buffer8(2, 2, data8.data());
    // For 8-bit samples the limits are 8 and 7 instead of 16 and 15. 7/9 and 8/8 exceed them, and
    // 6/8 puts the stored bits above the high bit.
    const Case cases8[] = {{7, 8, true}, {6, 7, true}, {7, 9, false}, {8, 8, false},
                           {6, 8, false}, {7, 0, false}};
    for (const Case& c : cases8) {
        ASSERT_TRUE(buffer8.SetBits(7, 8));
        EXPECT_EQ(buffer8.SetBits(c.highBit, c.bitsStored), c.fits) << c.highBit << "/" << c.bitsStored;
    }
    buffer8.SetBits(7, 8);
    // After the loop the buffer is back to 7/8, and the shared 8-bit maximum is 2^8 − 1.
    EXPECT_EQ(Settings8().max8, 255);
}

TEST(Construction, SidesAbove32767AreRefused) {
    std::vector<uint8_t> data(16);
    // A negative side or one above 32767 leaves the buffer at 0 × 0. BeginOp then fails and
    // operations return null, while EndOp still accepts a null result.
    Gray8Buffer tooWide(40000, 1, data.data());
    EXPECT_EQ(tooWide.Width(), 0);
    EXPECT_EQ(tooWide.Height(), 0);
    EXPECT_FALSE(tooWide.BeginOp(nullptr, true));
    EXPECT_EQ(tooWide.Invert(), nullptr);
    tooWide.EndOp(nullptr, true);
    Gray8Buffer negative(-4, 4, data.data());
    EXPECT_EQ(negative.Width(), 0);
    Gray8Buffer fine(4, 4, data.data());
    EXPECT_EQ(fine.Width(), 4);
}

TEST(Resample, ZeroOrOversizedTargetsGiveNoResult) {
    std::vector<uint8_t> data = {1, 2, 3, 4};
    Gray8Buffer buffer(4, 1, data.data());
    // Zero or negative sides, and a side above 32767, make Resample return null. EndOp passes that
    // null through.
    for (auto [w, h] : {std::pair{0, 1}, std::pair{2, 0}, std::pair{-3, 1}, std::pair{40000, 1}}) {
        buffer.BeginOp(nullptr, true);
        EXPECT_EQ(buffer.EndOp(buffer.Resample(w, h), true), nullptr) << w << " x " << h;
    }
}

TEST(Resample, WorkedExamples) {
    std::vector<uint8_t> data = {10, 20, 30, 40};
    Gray8Buffer buffer(4, 1, data.data());
    struct Case {
        int w;
        std::vector<uint8_t> expected;
    };
    // The expected rows agree with taking source column x × 4 / w, rounded down. For w = 3 that is
    // columns 0, 1 and 2; for w = 8 each source sample appears twice.
    const Case cases[] = {{2, {10, 30}},
                          {8, {10, 10, 20, 20, 30, 30, 40, 40}},
                          {3, {10, 20, 30}}};
    for (const Case& c : cases) {
        buffer.BeginOp(nullptr, true);
        uint8_t* r = buffer.EndOp(buffer.Resample(c.w, 1), true);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(std::vector<uint8_t>(r, r + c.w), c.expected);
        // After resampling, EndOp leaves the work width at the new width, not at the image width.
        EXPECT_EQ(buffer.WorkWidth(), c.w);
        FreePixelBlock(r);
    }
}

TEST(QuarterTurns, WorkedExampleAndRoundTrip) {
    std::vector<uint8_t> data = {1, 2, 3, 4, 5, 6};
    Gray8Buffer buffer(3, 2, data.data());
    buffer.BeginOp(nullptr, false);
    // The turn is clockwise: the first column 1, 4, read from the bottom, becomes the first row 4,
    // 1. The buffer's width and height swap to 2 × 3.
    uint8_t* turned = buffer.EndOp(buffer.Rotate90(true), false);
    ASSERT_NE(turned, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(turned, turned + 6), (std::vector<uint8_t>{4, 1, 5, 2, 6, 3}));
    EXPECT_EQ(buffer.Width(), 2);  // swapped
    EXPECT_EQ(buffer.Height(), 3);
    // The turned block becomes the buffer's data so that Rotate270 can turn it back. Both blocks
    // belong to the caller and are freed only after the second turn.
    buffer.SetData(turned);
    buffer.BeginOp(nullptr, false);
    uint8_t* back = buffer.EndOp(buffer.Rotate270(true), false);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(back, back + 6), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(buffer.Width(), 3);
    FreePixelBlock(turned);
    FreePixelBlock(back);
}

TEST(QuarterTurns, AnyRegionGivesNoResult) {
    std::vector<uint8_t> data = Ramp8(8 * 6);
    Gray8Buffer buffer(8, 6, data.data());
    PixelRect region{1, 5, 1, 4};
    // With any usable region the quarter turns return null, and the image size is left as it was.
    buffer.BeginOp(&region, false);
    EXPECT_EQ(buffer.Rotate90(true), nullptr);
    EXPECT_EQ(buffer.Rotate270(true), nullptr);
    buffer.EndOp(nullptr, false);
    EXPECT_EQ(buffer.Width(), 8);
    // The other geometric operations work on the region.
    buffer.BeginOp(&region, false);
    uint8_t* flipped = buffer.EndOp(buffer.FlipVertical(), false);
    ASSERT_NE(flipped, nullptr);
    // FlipVertical works on the 4 × 3 region copy, so its first sample is the region's bottom-left
    // one: image column 1, row 3.
    EXPECT_EQ(flipped[0], data[3 * 8 + 1]);
    FreePixelBlock(flipped);
}

TEST(Mean, SumsBeyond32Bits) {
    // 32767 × 200 samples of 65535 sum to more than 2^32.
    const int w = 32767, h = 200;
    std::vector<uint16_t> data(static_cast<size_t>(w) * h, 65535);
    Gray16Buffer buffer(w, h, data.data());
    // Sixteen stored bits at high bit 15 mean no shift. Every sample stays 65535, so the mean
    // needs a sum of about 4.3 × 10^11 kept without wrap-around.
    ASSERT_TRUE(buffer.SetBits(15, 16));
    buffer.BeginOp(nullptr, true);
    EXPECT_EQ(buffer.Mean(), 65535);
    buffer.EndOp(nullptr, true);
}

TEST(Ownership, ResultsBelongToTheCallerAndKeptBuffersAreReused) {
    std::vector<uint8_t> data = Ramp8(16);
    {
        Gray8Buffer buffer(4, 4, data.data());
        buffer.BeginOp(nullptr, true);
        uint8_t* r = buffer.EndOp(buffer.Invert(), true);
        // Result reports the block the buffer last handed out.
        EXPECT_EQ(buffer.Result(), r);
        // Destroying the buffer leaves the caller's result alone (ASan would
        // report a double free below otherwise).
        FreePixelBlock(r);
        // ForgetResult makes the buffer drop its record of r, which the caller has already freed.
        // Destroying the buffer at the end of this scope then leaves r alone.
        buffer.ForgetResult(r);
    }
    Gray8Buffer buffer(4, 4, data.data());
    buffer.BeginOp(nullptr, true);
    uint8_t* handedOver = buffer.EndOp(buffer.Invert(), true);
    // Switching kept buffers on returns false here, and switching them off later returns true;
    // each return matches the setting before the call. handedOver was obtained before keeping
    // began and stays the caller's.
    EXPECT_FALSE(buffer.SetKeepBuffers(true));
    buffer.BeginOp(nullptr, true);
    uint8_t* kept1 = buffer.EndOp(buffer.Invert(), true);
    buffer.BeginOp(nullptr, true);
    uint8_t* kept2 = buffer.EndOp(buffer.Sharpen(), true);
    EXPECT_EQ(kept1, kept2);  // reused
    EXPECT_TRUE(buffer.SetKeepBuffers(false));  // frees the kept result
    // Only the block obtained before keeping began is freed here. kept1 and kept2 were released by
    // SetKeepBuffers(false).
    FreePixelBlock(handedOver);
}

TEST(Rgb24, BitsAndWindowAreStoredAndSubtractionCoversAllBytes) {
    std::vector<uint8_t> data = {10, 20, 30, 40, 50, 60};
    Rgb24Buffer colour(2, 1, data.data());
    EXPECT_EQ(colour.HighBit(), 7);
    EXPECT_EQ(colour.BitsStored(), 8);
    // The colour buffer keeps 8-bit limits, so 15/12 is refused while 6/7 is stored.
    EXPECT_FALSE(colour.SetBits(15, 12));
    EXPECT_TRUE(colour.SetBits(6, 7));
    EXPECT_EQ(colour.BitsStored(), 7);
    colour.SetLow(3);
    colour.SetHigh(250);
    EXPECT_EQ(colour.GetLow(), 3);
    // The window set on the colour buffer is the one Inner reports.
    EXPECT_EQ(colour.Inner()->GetHigh(), 250);

    std::vector<uint8_t> other = {15, 20, 20, 40, 40, 60};
    colour.BeginOp(nullptr, true);
    // Each byte becomes a − b + offset, with offset 5: 10 − 15 + 5 = 0 and 30 − 20 + 5 = 15, so no
    // byte goes below 0.
    uint8_t* r = colour.EndOp(colour.SubtractImage(other.data()), true);
    ASSERT_NE(r, nullptr);
    // offset = largest b − a = 5
    EXPECT_EQ(std::vector<uint8_t>(r, r + 6), (std::vector<uint8_t>{0, 5, 15, 5, 15, 5}));
    FreePixelBlock(r);

    // Resampling and turns move whole three-byte samples.
    colour.BeginOp(nullptr, true);
    // Doubling the width to 4 repeats each three-byte pixel whole, never splitting its bytes.
    r = colour.EndOp(colour.Resample(4, 1), true);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(r, r + 12),
              (std::vector<uint8_t>{10, 20, 30, 10, 20, 30, 40, 50, 60, 40, 50, 60}));
    FreePixelBlock(r);
    colour.BeginOp(nullptr, false);
    // A clockwise turn of a 2 × 1 image gives a 1 × 2 image with the pixels in the same order.
    r = colour.EndOp(colour.Rotate90(false), false);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(r, r + 6), (std::vector<uint8_t>{10, 20, 30, 40, 50, 60}));
    FreePixelBlock(r);
    colour.BeginOp(nullptr, false);
    r = colour.EndOp(colour.MirrorHorizontal(), false);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(r, r + 6), (std::vector<uint8_t>{40, 50, 60, 10, 20, 30}));
    FreePixelBlock(r);
}

TEST(Rgb24, GeometryAndResamplingMoveWholeSamples) {
    const int w = 11, h = 9;  // both above one 8 × 8 block and odd
    std::vector<uint8_t> data(w * h * 3);
    // Bytes follow i × 37 + 11, kept to eight bits, so neighbouring bytes of one pixel differ and
    // any channel mix-up shows.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 37 + 11);
    const ref::Image in(data.begin(), data.end());
    Rgb24Buffer colour(w, h, data.data());
    struct Case {
        ref::Turn turn;
        uint8_t* (*op)(Rgb24Buffer&);
    };
    const Case cases[] = {
        {ref::Turn::FlipVertical, [](Rgb24Buffer& b) { return b.FlipVertical(); }},
        {ref::Turn::MirrorHorizontal, [](Rgb24Buffer& b) { return b.MirrorHorizontal(); }},
        {ref::Turn::Rotate180, [](Rgb24Buffer& b) { return b.Rotate180(); }},
        {ref::Turn::Rotate270, [](Rgb24Buffer& b) { return b.Rotate270(false); }},
        {ref::Turn::Rotate90, [](Rgb24Buffer& b) { return b.Rotate90(false); }},
    };
    for (const Case& c : cases) {
        colour.BeginOp(nullptr, false);
        uint8_t* r = colour.EndOp(c.op(colour), false);
        ASSERT_NE(r, nullptr);
        // ref::Geometry with a unit of 3 bytes gives the expected layout for each turn.
        EXPECT_EQ(std::vector<int>(r, r + data.size()), ref::Geometry(in, w, h, c.turn, 3))
            << int(c.turn);
        FreePixelBlock(r);
    }
    colour.BeginOp(nullptr, true);
    uint8_t* r = colour.EndOp(colour.Resample(7, 13), true);
    ASSERT_NE(r, nullptr);
    // Resampling to 7 × 13 shrinks the width and grows the height at once. It is checked against
    // ref::Resample with 3-byte units.
    EXPECT_EQ(std::vector<int>(r, r + 7 * 13 * 3), ref::Resample(in, w, h, 7, 13, 3));
    FreePixelBlock(r);
}

TEST(EnhanceParams, RecordCopiesInAndOut) {
    std::vector<uint8_t> data(4);
    Gray8Buffer buffer(2, 2, data.data());
    int32_t defaults[11];
    buffer.GetEnhanceParams(defaults);
    // A new buffer starts from these eleven enhancement values.
    const int32_t expected[11] = {1, 21, 20, 1, 81, 40, 40, 2, 1, 0, 0};
    EXPECT_TRUE(std::equal(defaults, defaults + 11, expected));
    int32_t mine[11] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    // SetEnhanceParams copies all eleven values in, and GetEnhanceParams copies them out to the
    // caller's array.
    buffer.SetEnhanceParams(mine);
    int32_t back[11] = {};
    buffer.GetEnhanceParams(back);
    EXPECT_TRUE(std::equal(back, back + 11, mine));
}

}  // namespace
}  // namespace imaging_test
