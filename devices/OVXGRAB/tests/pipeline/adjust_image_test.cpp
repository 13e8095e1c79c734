// adjust_image byte for byte against the independent model, for every
// combination of its options on 8- and 16-bit calibrations with defect lists,
// and the worked cases of its steps.
#include "pipeline_fixture.h"
#include "reference_model.h"

#include <ovx/platform/ui_automation.h>

#include <cstdlib>

namespace {

using namespace pipeline_test;
using ovxgrab::testing::CalibrationFile;

// The serial of most calibrations written here. The traces below show its file name as ST2468.COR.
constexpr int kSerial = 2468;

// A linear congruential generator whose 32-bit state wraps modulo 2^32. Next drops the low 8 bits
// and returns a 24-bit value. A fixed seed gives the same sequence on every run.
struct Lcg {
    std::uint32_t state;
    std::uint32_t Next() {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    }
};

// A frame with dark corners, a bright patch at full scale and noise.
std::vector<int> Frame(int width, int height, std::uint32_t seed) {
    // Each pixel starts as noise 0 to 1999 plus a ramp of 16·(37x + 11y). The 3 × 3 top-left
    // corner is replaced by 0 to 39. A patch 5 columns by 4 rows right of centre is replaced by
    // 0xFFFD to 0xFFFF. Every value is then clamped to 0xFFFF. The extra draws for the corner and
    // patch shift the noise of later pixels, but one seed still gives one frame.
    Lcg rng{seed};
    std::vector<int> px(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            int v = static_cast<int>(rng.Next() % 2000) + 16 * (x * 37 + y * 11);
            if (x < 3 && y < 3) v = static_cast<int>(rng.Next() % 40);
            if (x > width / 2 && x < width / 2 + 6 && y > 4 && y < 9) v = 0xFFFF - static_cast<int>(rng.Next() % 3);
            px[static_cast<std::size_t>(y) * width + x] = std::min(v, 0xFFFF);
        }
    return px;
}

// The frame becomes a malloc'd block of 16-bit samples handed to adjust_image. The tests free only
// the pointer it returns, which for an unsized frame is this same block.
void* MallocFrame(const std::vector<int>& px) {
    auto* block = static_cast<std::uint16_t*>(std::malloc(px.size() * 2));
    for (std::size_t i = 0; i < px.size(); ++i) block[i] = static_cast<std::uint16_t>(px[i]);
    return block;
}

std::vector<std::uint8_t> Bytes(const void* block, std::size_t count) {
    const auto* b = static_cast<const std::uint8_t*>(block);
    return std::vector<std::uint8_t>(b, b + count);
}

// Wide means 16-bit gains and Narrow 8-bit. Crowded overfills the pixel list, while Listed keeps
// it short.
enum class Kind { WideListed, WideCrowded, NarrowListed, NarrowCrowded };

// Defects of every sort: single pixels, a cluster, edge pixels, rows and
// columns (adjacent runs, the image's edges). "Crowded" fills the pixel list
// with repeated positions first, so that the rows and columns stay in their
// lists and are interpolated.
CalibrationFile MakeCalibration(Kind kind, int width, int height) {
    const bool wide = kind == Kind::WideListed || kind == Kind::WideCrowded;
    const bool crowded = kind == Kind::WideCrowded || kind == Kind::NarrowCrowded;
    CalibrationFile f;
    f.width = static_cast<std::uint16_t>(width);
    f.height = static_cast<std::uint16_t>(height);
    f.depth = wide ? 16 : 8;
    // Wide gains span 0 to 0xFFFF and narrow ones 0 to 0xFF. Gain 5 is forced to the top of its
    // range so the saturating end of the gain step is always covered.
    Lcg rng{77};
    f.gain.resize(static_cast<std::size_t>(width) * height);
    for (auto& g : f.gain) g = static_cast<std::uint16_t>(wide ? rng.Next() & 0xFFFF : rng.Next() & 0xFF);
    f.gain[5] = wide ? 0xFFFF : 0xFF;
    auto at = [&](int x, int y) { return static_cast<std::uint32_t>(y * width + x); };
    // These are a six-pixel cluster around (10, 10), both image corners, the adjacent pair (40, 2)
    // and (41, 2), and the lone pixel (70, 30).
    f.badPixels = {at(10, 10), at(10, 11), at(11, 10), at(9, 10), at(10, 9), at(9, 9),   // a cluster
                   at(0, 0),   at(width - 1, height - 1), at(40, 2), at(41, 2), at(70, 30)};
    // 11 + 32760 gives 32771 entries, more than the 32767 that fill the list in the column test
    // below.
    if (crowded) f.badPixels.insert(f.badPixels.end(), 32760, at(50, 50));
    // The columns are unsorted and include the edges 0 and width − 1, which have a neighbour on
    // one side only. 3, 4, 5 is an adjacent run, and so is the row pair 20, 21.
    f.badColumns = {3, 4, 5, 0, static_cast<std::uint16_t>(width - 1), 60};
    f.badRows = {20, 21, static_cast<std::uint16_t>(height - 1), 44};
    f.trailerWord = 9;
    return f;
}

reference::Calibration ModelOf(const CalibrationFile& f) {
    reference::Calibration c;
    c.width = f.width;
    c.height = f.height;
    // Wideness comes from WideGain(depth), so the model reads the depth the same way the library
    // does.
    c.wide = ovxgrab::testing::WideGain(f.depth);
    c.gain.assign(f.gain.begin(), f.gain.end());
    c.columns.assign(f.badColumns.begin(), f.badColumns.end());
    c.rows.assign(f.badRows.begin(), f.badRows.end());
    c.pixels.assign(f.badPixels.begin(), f.badPixels.end());
    return c;
}

struct MappingCase {
    int mapping;
    int nonLinear;
    bool mapAuto;
};
// These are the mapping, non-linear and auto-threshold combinations tried. The first entry must
// stay first, because 16-bit runs test only kMappings[0].
constexpr MappingCase kMappings[] = {{-1, 0, false}, {-1, 1, false}, {0, 1, false}, {0, 1, true},
                                     {1, 0, false},  {1, 0, true},   {2, 1, false}, {2, 1, true}};

struct AllFlagsCase {
    Kind kind;
    int acquire12;
};

class AdjustAllFlags : public PipelineTest, public ::testing::WithParamInterface<AllFlagsCase> {};

TEST_P(AdjustAllFlags, MatchesTheModelByteForByte) {
    const int width = 120;
    const int height = 100;
    const std::size_t n = static_cast<std::size_t>(width) * height;
    const CalibrationFile file = MakeCalibration(GetParam().kind, width, height);
    ASSERT_TRUE(WriteCalibration(kSerial, file));
    const reference::Calibration model = ModelOf(file);
    const std::vector<int> frame = Frame(width, height, 5);
    const std::vector<int> dark = Frame(width, height, 9);
    host_.technology = 1;
    host_.boardType = 1;
    // Dividing by 40 keeps dark values at most 0xFFFF / 40 = 1638, while most frame pixels lie far
    // above that.
    for (int d : dark) host_.dark.push_back(static_cast<std::uint16_t>(d / 40));
    std::vector<int> darkModel(host_.dark.begin(), host_.dark.end());
    // The setting and o.mapHigh must hold the same 90, or the library and the model stretch
    // differently.
    ASSERT_TRUE(SettingsAccessor().WriteInt("OVX", "MapHighThresh", 90));

    // Prepare builds the model's defect lists from the calibration. They are passed to the model
    // only in the cached stage, when the library has them too.
    const reference::Defects defects = reference::Prepare(model);

    // The cached calibration: none, then the file's. A take with the gain
    // step reads it itself; one without finds it only when cached before.
    ovxgrab::DropCalibration();
    for (int stage = 0; stage < 2; ++stage) {
        const bool cached = stage == 1;
        if (cached) {
            ASSERT_TRUE(ovxgrab::read_corr(kSerial));
        }
        // Five bits give 32 option sets. For example, bits = 13 (binary 01101) means dark
        // subtraction, defect replacement and equalisation, with threshold 9950.
        for (int bits = 0; bits < 32; ++bits) {
            reference::Options o;
            o.dark = bits & 1;
            o.calibrate = bits & 2;
            o.replaceBad = bits & 4;
            o.equalize = bits & 8;
            o.eqThresh = (bits & 16) ? 0 : 9950;
            // In stage 0 a gain step would read the file and fill the cache. That would break the
            // model's null calibration and the cache check below.
            if (!cached && o.calibrate) continue;  // it would fill the cache
            o.acquire12 = GetParam().acquire12;
            o.mapHigh = 90;
            for (const MappingCase& m : kMappings) {
                // Without the 8-bit conversion the table does not matter.
                if (o.acquire12 == 1 && &m != &kMappings[0]) break;
                o.mapping = m.mapping;
                o.nonLinear = m.nonLinear;
                o.mapAuto = m.mapAuto;
                SCOPED_TRACE(::testing::Message()
                             << "dark " << o.dark << " calibrate " << o.calibrate << " replace " << o.replaceBad
                             << " equalize " << o.equalize << " eqThresh " << o.eqThresh << " cached " << cached
                             << " mapping " << m.mapping << " nonLinear " << m.nonLinear << " auto " << m.mapAuto);
                SetWord(WOPT_DARK_SUB, o.dark);
                SetWord(WOPT_CALIBRATE, o.calibrate);
                SetWord(WOPT_REPLACE_BAD, o.replaceBad);
                SetWord(WOPT_EQUALIZE, o.equalize);
                SetWord(WOPT_EQ_THRESH, o.eqThresh);
                SetWord(WOPT_ACQUIRE_12BITS, o.acquire12);
                SetWord(WOPT_MAPPING, o.mapping);
                SetWord(WOPT_NON_LINEAR, o.nonLinear);
                SetWord(WOPT_MAP_AUTO_THRESH, o.mapAuto);

                const reference::Result expected =
                    reference::Adjust(frame, width, height, o, cached ? &model : nullptr, o.dark ? &darkModel : nullptr,
                                      cached ? &defects : nullptr);
                // The -1 preset makes a call that never writes the flags fail the comparison.
                int flags = -1;
                void* out = ovxgrab::adjust_image(MallocFrame(frame), width, height, kSerial, &flags);
                ASSERT_NE(out, nullptr);
                EXPECT_EQ(flags, expected.flags);
                // The output length follows the flags: 120 × 100 gives 12000 bytes with
                // ADJUST_8BIT and 24000 without.
                const std::size_t size = (flags & ADJUST_8BIT) ? n : 2 * n;
                ASSERT_EQ(size, expected.bytes.size());
                const std::vector<std::uint8_t> actual = Bytes(out, size);
                std::free(out);
                // ASSERT_TRUE on the whole comparison stops at the first mismatch without printing
                // up to 24000 bytes.
                ASSERT_TRUE(actual == expected.bytes);
                // The cache state must survive every take. Nothing in stage 0 fills it and nothing
                // in stage 1 drops it.
                EXPECT_EQ(ovxgrab::CachedCalibration() != nullptr, cached);
                if (o.acquire12 == 1) {
                    // In 16-bit output only the gain and dark flags may appear. With replacement
                    // on, every little-endian sample's low byte must have its four low bits clear.
                    EXPECT_EQ(flags & ~(ADJUST_GAIN | ADJUST_DARK), 0);
                    if (o.replaceBad) {
                        for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(actual[2 * i] & 0x0F, 0) << i;
                    }
                }
            }
        }
    }
}

// Only acquire12 = 1 gives 16-bit output. The values 0, 2 and −1 all exercise the 8-bit path, each
// with the full mapping table.
INSTANTIATE_TEST_SUITE_P(Calibrations, AdjustAllFlags,
                         ::testing::Values(AllFlagsCase{Kind::WideListed, 0}, AllFlagsCase{Kind::WideListed, 1},
                                           AllFlagsCase{Kind::WideCrowded, 0}, AllFlagsCase{Kind::WideCrowded, 2},
                                           AllFlagsCase{Kind::NarrowListed, 0}, AllFlagsCase{Kind::NarrowListed, 1},
                                           AllFlagsCase{Kind::NarrowCrowded, 0}, AllFlagsCase{Kind::NarrowCrowded, -1}));

class AdjustImage : public PipelineTest {
protected:
    // Dark subtraction, gain and replacement start off, so each test below enables just the step
    // it checks.
    void SetUp() override {
        PipelineTest::SetUp();
        SetWord(WOPT_DARK_SUB, 0);
        SetWord(WOPT_CALIBRATE, 0);
        SetWord(WOPT_REPLACE_BAD, 0);
    }

    // Run16 forces acquire12 = 1 so that the output is two bytes per pixel, copies px.size()
    // samples out, and frees the result.
    std::vector<std::uint16_t> Run16(const std::vector<int>& px, int width, int height, int* flags) {
        SetWord(WOPT_ACQUIRE_12BITS, 1);
        void* out = ovxgrab::adjust_image(MallocFrame(px), width, height, kSerial, flags);
        std::vector<std::uint16_t> samples(px.size());
        std::memcpy(samples.data(), out, px.size() * 2);
        std::free(out);
        return samples;
    }
};

// The gain product needs 33 bits: bright pixels at high gain saturate
// instead of wrapping to dark.
TEST_F(AdjustImage, GainSaturatesAtFullScale) {
    CalibrationFile wide;
    wide.width = 4;
    wide.height = 1;
    wide.gain = {0xFFFF, 0xFFFF, 0x8000, 0x0000};
    ASSERT_TRUE(WriteCalibration(kSerial, wide));
    SetWord(WOPT_CALIBRATE, 1);
    int flags = 0;
    // The results fit a factor of (g + 0x8000) / 0x10000. Gain 0 halves 0x1234 to 0x091A, and
    // 0x8000 keeps it. 0xFFFF lifts 0x8000 to 0xBFFF and would push 0xFFFF to about 0x17FFE, which
    // clamps to 0xFFFF.
    EXPECT_EQ(Run16({0xFFFF, 0x8000, 0x1234, 0x1234}, 4, 1, &flags),
              (std::vector<std::uint16_t>{0xFFFF, 0xBFFF, 0x1234, 0x091A}));
    EXPECT_EQ(flags, ADJUST_GAIN);

    CalibrationFile narrow;
    narrow.width = 3;
    narrow.height = 1;
    narrow.depth = 8;
    narrow.gain = {255, 0, 128};
    ASSERT_TRUE(WriteCalibration(kSerial + 1, narrow));
    // The 8-bit gains fit (g + 128) / 256. 255 saturates 0xFFFF, 0 halves 0x1000 to 0x0800, and
    // 128 keeps 0x4321. The bytes are little-endian, and acquire12 is still 1 from Run16.
    void* out = ovxgrab::adjust_image(MallocFrame({0xFFFF, 0x1000, 0x4321}), 3, 1, kSerial + 1, &flags);
    EXPECT_EQ(Bytes(out, 6), (std::vector<std::uint8_t>{0xFF, 0xFF, 0x00, 0x08, 0x21, 0x43}));
    std::free(out);
    EXPECT_EQ(flags, ADJUST_GAIN);
}

TEST_F(AdjustImage, CalibrationOfAnotherSizeSkipsTheGain) {
    CalibrationFile f;
    f.width = 8;
    f.height = 4;
    // A calibration of 8 × 4 against a 10 × 5 frame must skip the gain, which flags 0 confirms.
    // The result must still match the model given that same calibration, which compares 50 samples
    // as 100 bytes.
    f.gain.assign(32, 0);  // would halve every pixel
    f.badPixels = {9};
    ASSERT_TRUE(WriteCalibration(kSerial, f));
    SetWord(WOPT_CALIBRATE, 1);
    SetWord(WOPT_REPLACE_BAD, 1);
    const std::vector<int> frame = Frame(10, 5, 3);
    int flags = -1;
    const std::vector<std::uint16_t> out = Run16(frame, 10, 5, &flags);
    EXPECT_EQ(flags, 0);
    reference::Options o;
    o.acquire12 = 1;
    o.replaceBad = true;
    reference::Calibration model = ModelOf(f);
    const reference::Result expected = reference::Adjust(frame, 10, 5, o, &model, nullptr);
    EXPECT_EQ(Bytes(out.data(), 100), expected.bytes);
}

TEST_F(AdjustImage, DefectsOfAnotherSensorAreNotApplied) {
    CalibrationFile f;
    f.width = 4;
    f.height = 4;
    f.badPixels = {5};
    ASSERT_TRUE(WriteCalibration(kSerial + 5, f));
    // The cache holds the defects of serial kSerial + 5, but the take is for kSerial. Pixel 5 is
    // not interpolated, and replacement only clears the low four bits of each sample.
    ASSERT_TRUE(ovxgrab::read_corr(kSerial + 5));
    SetWord(WOPT_REPLACE_BAD, 1);
    std::vector<int> frame(16, 0x0F1F);
    frame[5] = 0x0FFF;
    int flags = -1;
    const std::vector<std::uint16_t> out = Run16(frame, 4, 4, &flags);
    EXPECT_EQ(out[5], 0x0FF0);  // only the low bits cleared
    EXPECT_EQ(out[0], 0x0F10);
}

// 8-bit output on the i >> 4 table; bin 10 holds one pixel fewer than the
// threshold of 950000 (95 % of 1000 × 1000), so the stretch ends at level
// 100: scale 65535 / 101 = 648, level 10 -> 25, level 100 -> 253.
TEST_F(AdjustImage, EqualizationThresholdIs95PercentWhenTheOptionIsZero) {
    const int side = 1000;
    std::vector<int> frame(static_cast<std::size_t>(side) * side, 10 * 256);
    // The first 50001 pixels hold level 100 and the other 949999 hold level 10, so bytes 0 and
    // 50000 are bright and byte 50001 is the first dark one.
    std::fill(frame.begin(), frame.begin() + 50001, 100 * 256);
    SetWord(WOPT_ACQUIRE_12BITS, 0);
    SetWord(WOPT_MAPPING, -1);
    SetWord(WOPT_NON_LINEAR, 0);
    SetWord(WOPT_EQUALIZE, 1);
    SetWord(WOPT_EQ_THRESH, 0);
    int flags = -1;
    void* out = ovxgrab::adjust_image(MallocFrame(frame), side, side, kSerial, &flags);
    EXPECT_EQ(flags, ADJUST_8BIT);
    const auto* bytes = static_cast<const std::uint8_t*>(out);
    EXPECT_EQ(bytes[0], 253);
    EXPECT_EQ(bytes[50000], 253);
    EXPECT_EQ(bytes[50001], 25);
    EXPECT_EQ(bytes[side * side - 1], 25);
    std::free(out);
}

// The option is read as unsigned 16 bits: -1 asks for 655.35 % of the
// pixels, a threshold never reached, and the stretch leaves the image alone.
TEST_F(AdjustImage, EqualizationThresholdIsUnsigned) {
    const int side = 100;
    std::vector<int> frame(static_cast<std::size_t>(side) * side);
    // The values (i % 200) · 256 make the plain 8-bit result i % 200. Matching every byte shows
    // the stretch changed nothing.
    for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<int>(i % 200) * 256;
    SetWord(WOPT_ACQUIRE_12BITS, 0);
    SetWord(WOPT_MAPPING, -1);
    SetWord(WOPT_NON_LINEAR, 0);
    SetWord(WOPT_EQUALIZE, 1);
    SetWord(WOPT_EQ_THRESH, -1);
    int flags = -1;
    void* out = ovxgrab::adjust_image(MallocFrame(frame), side, side, kSerial, &flags);
    EXPECT_EQ(flags, ADJUST_8BIT);
    const auto* bytes = static_cast<const std::uint8_t*>(out);
    for (std::size_t i = 0; i < frame.size(); ++i) ASSERT_EQ(bytes[i], i % 200) << i;
    std::free(out);
}

// The sensor given to the host, whether its dark read succeeds, whether a dark frame must be
// requested, and whether it must be subtracted.
struct DarkCase {
    int technology;
    int board;
    bool succeeds;
    bool taken;
    bool subtracted;
};

class DarkFrames : public AdjustImage, public ::testing::WithParamInterface<DarkCase> {};

TEST_P(DarkFrames, OnlyWhereTheSensorTakesOne) {
    const DarkCase& c = GetParam();
    host_.technology = c.technology;
    host_.boardType = c.board;
    host_.darkSucceeds = c.succeeds;
    host_.dark = {100, 100, 100, 100};
    SetWord(WOPT_DARK_SUB, 1);
    int flags = -1;
    // Subtracting 100 clamps at zero: 50 gives 0, 150 gives 50, 0xFFFF gives 0xFF9B, and 100 gives
    // 0.
    const std::vector<std::uint16_t> out = Run16({50, 150, 0xFFFF, 100}, 2, 2, &flags);
    EXPECT_EQ(host_.darkCalls, c.taken ? 1 : 0);
    EXPECT_EQ(flags, c.subtracted ? ADJUST_DARK : 0);
    if (c.subtracted)
        EXPECT_EQ(out, (std::vector<std::uint16_t>{0, 50, 0xFF9B, 0}));
    else
        EXPECT_EQ(out, (std::vector<std::uint16_t>{50, 150, 0xFFFF, 100}));
}

// Only technology 1 on board 1 and technology 8 on board 4 request a dark frame. A failed read is
// requested but subtracts nothing, and the flags stay 0.
INSTANTIATE_TEST_SUITE_P(Sensors, DarkFrames,
                         ::testing::Values(DarkCase{1, 1, true, true, true}, DarkCase{8, 4, true, true, true},
                                           DarkCase{1, 6, true, false, false}, DarkCase{2, 1, true, false, false},
                                           DarkCase{5, 1, true, false, false}, DarkCase{6, 1, true, false, false},
                                           DarkCase{1, 1, false, true, false}));

// The library's own host asks the driver interface, which has no device
// here: the dark read fails and nothing is subtracted.
TEST_F(AdjustImage, WithoutADeviceNoDarkFrameIsSubtracted) {
    // A null host restores the library's own. The fixture host's darkCalls staying 0 shows the
    // request went elsewhere.
    ovxgrab::SetPipelineHost(nullptr);
    SetWord(WOPT_DARK_SUB, 1);
    int flags = -1;
    EXPECT_EQ(Run16({50, 150, 0xFFFF, 100}, 2, 2, &flags), (std::vector<std::uint16_t>{50, 150, 0xFFFF, 100}));
    EXPECT_EQ(flags, 0);
    EXPECT_EQ(host_.darkCalls, 0);
}

// The dark frame is read from the start of a legacy-sized buffer (1682 bytes
// a line); a wider frame gets a buffer that holds it.
TEST_F(AdjustImage, DarkFrameBufferHoldsTheWholeFrame) {
    host_.technology = 1;
    host_.boardType = 1;
    // 1682 bytes is 841 samples a line. Width 1000 needs 1000 × 3 × 2 = 6000 bytes, so the buffer
    // grows. Width 500 fits, so the length is 3 × 1682 = 5046.
    host_.dark.assign(1000 * 3, 7);
    std::uint16_t* dark = ovxgrab::scan_dark(1000, 3);
    ASSERT_NE(dark, nullptr);
    EXPECT_EQ(host_.darkLength, 6000u);
    EXPECT_EQ(host_.darkWidth, 1000);
    EXPECT_EQ(host_.darkHeight, 3);
    EXPECT_EQ(dark[2999], 7);
    std::free(dark);
    dark = ovxgrab::scan_dark(500, 3);
    ASSERT_NE(dark, nullptr);
    EXPECT_EQ(host_.darkLength, 3u * 1682u);
    std::free(dark);
    host_.technology = 5;
    // Technology 5 takes no dark frame, and a zero width gives no buffer. Both answer null.
    EXPECT_EQ(ovxgrab::scan_dark(500, 3), nullptr);
    EXPECT_EQ(ovxgrab::scan_dark(0, 3), nullptr);
}

TEST_F(AdjustImage, NoSizeLeavesThePixelsAlone) {
    std::vector<int> frame = {1, 2, 3, 4};
    void* block = MallocFrame(frame);
    int flags = -1;
    // A zero width or negative height returns the same block unchanged with flags 0. It is freed
    // once here because adjust_image handed it back.
    EXPECT_EQ(ovxgrab::adjust_image(block, 0, 4, kSerial, &flags), block);
    EXPECT_EQ(flags, 0);
    EXPECT_EQ(ovxgrab::adjust_image(block, 4, -1, kSerial, &flags), block);
    std::free(block);
}

// The traces of a take at debug level 2, in order, as message boxes
// captioned "ACQUIRE.DLL Message".
TEST_F(AdjustImage, TracesAtLevelTwo) {
    // Boxes are answered with their default button, and each one is recorded with its caption and
    // text.
    ovx::ui::SetMessageBoxPolicy(ovx::ui::MessageBoxPolicy::DefaultButton);
    ovxgrab::State().debugLevel = 2;
    CalibrationFile f;
    f.width = 2;
    f.height = 2;
    ASSERT_TRUE(WriteCalibration(kSerial, f));
    host_.technology = 1;
    host_.boardType = 1;
    host_.dark.assign(4, 1);
    SetWord(WOPT_DARK_SUB, 1);
    SetWord(WOPT_CALIBRATE, 1);
    SetWord(WOPT_REPLACE_BAD, 1);
    SetWord(WOPT_EQUALIZE, 1);
    SetWord(WOPT_SEARCH_DIRS, 0);
    // For 2468 the dark read succeeds and the file is found, so the gain step runs. For 2469 the
    // dark read fails first, traced as "Error reading device", and the missing file is traced
    // three times. No correct step follows.
    const std::vector<std::vector<std::string>> expected = {
        {"adjust_image entered", "after scan dark", "before read corr", "found cal file ST2468.COR at C:\\OVX\\Cal",
         "before correct", "after correct", "after converting from 12 to 8 bits", "after 8-bit equalize",
         "before replacing bad cols, rows & pixels", "after replacing bad cols, rows & pixels", "adjust_image end"},
        {"adjust_image entered", "Error reading device", "after scan dark", "before read corr",
         "could not find cal file ST2469.COR", "read_file: could not open file ST2469.COR",
         "read_corr: could not read corr file for s/n 2469", "after converting from 12 to 8 bits",
         "after 8-bit equalize", "before replacing bad cols, rows & pixels",
         "after replacing bad cols, rows & pixels", "adjust_image end"},
    };
    for (int serial : {kSerial, kSerial + 1}) {
        host_.darkSucceeds = serial == kSerial;
        ovx::ui::ClearMessageBoxes();
        int flags = -1;
        std::free(ovxgrab::adjust_image(MallocFrame({100, 200, 300, 400}), 2, 2, serial, &flags));
        std::vector<std::string> texts;
        for (const auto& box : ovx::ui::MessageBoxes()) {
            EXPECT_EQ(box.caption, "ACQUIRE.DLL Message");
            texts.push_back(box.text);
        }
        // serial − kSerial selects the expected list for this pass: 0 or 1.
        EXPECT_EQ(texts, expected[static_cast<std::size_t>(serial - kSerial)]);
    }
    // The level returns to 0 before the test ends.
    ovxgrab::State().debugLevel = 0;
}

// ---- Defect replacement, worked by hand ---------------------------------------------

class Defects : public PipelineTest {};

// Bad columns 3, 4 and 5 that stay in the column list (the pixel list is
// full) of an image 10 pixels wide: left 2, right 6, weights 0.75/0.25,
// 0.5/0.5 and 0.25/0.75.
TEST_F(Defects, ColumnRunIsInterpolatedBetweenItsNeighbours) {
    CalibrationFile f;
    f.width = 10;
    f.height = 3;
    // 32767 repeats of one position fill the pixel list, so columns 3 to 5 stay in the column
    // list.
    f.badPixels.assign(32767, 29);
    f.badColumns = {5, 3, 4};
    ASSERT_TRUE(WriteCalibration(kSerial, f));
    ASSERT_TRUE(ovxgrab::read_corr(kSerial));
    // Reading the file sorts the columns, turning {5, 3, 4} into {3, 4, 5}.
    ASSERT_EQ(ovxgrab::CachedCalibration()->badColumns, (std::vector<std::uint16_t>{3, 4, 5}));
    std::vector<std::uint8_t> image(30, 0);
    for (int y = 0; y < 3; ++y) {
        // Every row has 100 at x = 2 and 200 at x = 6. These are the run's outer neighbours, and
        // all other pixels are 0.
        image[static_cast<std::size_t>(y * 10 + 2)] = 100;
        image[static_cast<std::size_t>(y * 10 + 6)] = 200;
    }
    ovxgrab::ReplaceDefects(image.data(), 10, 3);
    for (int y = 0; y < 3; ++y) {
        EXPECT_EQ(image[static_cast<std::size_t>(y * 10 + 3)], 125);
        EXPECT_EQ(image[static_cast<std::size_t>(y * 10 + 4)], 150);
        EXPECT_EQ(image[static_cast<std::size_t>(y * 10 + 5)], 175);
    }
}

// Value 10 x + y at (x, y). The centre (3, 3), its four direct neighbours
// and the two left diagonals are bad; the centre takes its right diagonals
// (7 each) and, its left side being all bad, the column x = 1 (4, 5, 4):
// (7·42 + 7·44 + 4·12 + 5·13 + 4·14) / 27 = 771 / 27 = 28. The left
// neighbour (2, 3): left 13 (10), diagonals 12 and 14 (7 each), its right
// side all bad so (4, 2) and (4, 4) count 4 each, (4, 3) is bad:
// (130 + 84 + 98 + 168 + 176) / 32 = 656 / 32 = 20. All replacements come
// from values before any was written.
TEST_F(Defects, NeighbourFillReachesFurtherWhenASideIsBad) {
    CalibrationFile f;
    f.width = 7;
    f.height = 7;
    auto at = [](int x, int y) { return static_cast<std::uint32_t>(y * 7 + x); };
    f.badPixels = {at(3, 3), at(3, 2), at(3, 4), at(2, 3), at(4, 3), at(2, 2), at(2, 4)};
    ASSERT_TRUE(WriteCalibration(kSerial, f));
    ASSERT_TRUE(ovxgrab::read_corr(kSerial));
    std::vector<std::uint8_t> bytes(49);
    std::vector<std::uint16_t> samples(49);
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 7; ++x) {
            bytes[at(x, y)] = static_cast<std::uint8_t>(10 * x + y);
            samples[at(x, y)] = static_cast<std::uint16_t>(10 * x + y);
        }
    // ReplaceDefects accepts both 8- and 16-bit buffers. Each must give the same replacements, 28
    // at the centre and 20 to its left.
    ovxgrab::ReplaceDefects(bytes.data(), 7, 7);
    ovxgrab::ReplaceDefects(samples.data(), 7, 7);
    EXPECT_EQ(bytes[at(3, 3)], 28);
    EXPECT_EQ(bytes[at(2, 3)], 20);
    EXPECT_EQ(samples[at(3, 3)], 28);
    EXPECT_EQ(samples[at(2, 3)], 20);
    EXPECT_EQ(bytes[at(1, 3)], 13);  // good pixels stay
}

TEST_F(Defects, NothingWithoutACalibration) {
    // Without a calibration read first, replacement leaves all 16 bytes at 255.
    std::vector<std::uint8_t> bytes(16, 255);
    ovxgrab::ReplaceDefects(bytes.data(), 4, 4);
    EXPECT_EQ(bytes, std::vector<std::uint8_t>(16, 255));
}

}  // namespace
