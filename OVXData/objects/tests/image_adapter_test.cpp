// The image adapter over the server's image objects: pixels loaded with the
// pixel type of their depth, the display table from the LUT or the window
// (the window from the samples when there is none), the change list replayed
// with its pending levels and equalisation, and the bitmap beside dcmtk's
// rendering of the same pixels.

#include "server_test_support.h"

#include <dicom/DicomFile.h>
#include <ovx/imaging/enhance_context.h>
#include <ovx/testing/machine.h>
#include <ovxdata/image_adapter.h>
#include <win/gdi.h>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

using namespace ovxdata_test;
using ovx::imaging::PixelImage;
namespace op = ovx::imaging;

// 12-bit samples running from low to high over the image, every value
// between them present.
std::vector<std::uint16_t> Ramp(int width, int height, std::uint16_t low, std::uint16_t high) {
    // Each sample is low plus its index's share of the span, with integer division, so index 0 is
    // low and the last index is high. For Ramp(64, 32, 1000, 3000), index 1023 gives 1000 +
    // 1023·2000/2047 = 1999.
    std::vector<std::uint16_t> samples(std::size_t(width) * std::size_t(height));
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = std::uint16_t(low + (i * (high - low)) / (samples.size() - 1));
    return samples;
}

// The linear VOI function onto 0..255, written from the DICOM standard's
// formula for one sample.
int Window(double x, double centre, double width) {
    // The formula shifts the centre down by 0.5 and narrows the width by 1. For centre 2048 and
    // width 400, c = 2047.5 and w = 399, so every x up to 1848 maps to 0 and every x from 2248
    // maps to 255.
    const double c = centre - 0.5, w = width - 1.0;
    if (x <= c - w / 2) return 0;
    if (x > c + w / 2) return 255;
    // The int conversion truncates, so the middle value 2048 in that window gives (0.5/399 +
    // 0.5)·255 = 127.8, which becomes 127.
    return int(((x - c) / w + 0.5) * 255.0);
}

// Each field is written as four bytes, low byte first. This is the byte layout the change items'
// data is built in here.
std::vector<std::uint8_t> LittleEndian(std::initializer_list<std::int32_t> fields) {
    std::vector<std::uint8_t> bytes;
    for (std::int32_t f : fields)
        for (int b = 0; b < 4; ++b) bytes.push_back(std::uint8_t(std::uint32_t(f) >> (8 * b)));
    return bytes;
}

// The low level fills the low 16 bits and the high level the upper 16. The casts through unsigned
// types keep a negative low value from sign-extending over the high half, so LevelPair(100, 3000)
// is 100 | 3000 << 16.
std::int32_t LevelPair(std::int16_t low, std::int16_t high) {
    return std::int32_t(std::uint32_t(std::uint16_t(low)) | std::uint32_t(std::uint16_t(high)) << 16);
}

// Builds a one-dimensional VARIANT array of count elements copied from data. The caller owns it
// and releases it with VariantClear. When count is zero nothing is copied.
VARIANT ArrayOf(VARTYPE vt, const void* data, ULONG count, ULONG elementSize) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VARTYPE(VT_ARRAY | vt);
    v.parray = SafeArrayCreateVector(vt, 0, count);
    void* into = nullptr;
    SafeArrayAccessData(v.parray, &into);
    if (count) std::memcpy(into, data, std::size_t(count) * elementSize);
    SafeArrayUnaccessData(v.parray);
    return v;
}

// What a replay does for one operation: the result replaces the pixels.
void Apply(PixelImage& image, int32_t code, std::initializer_list<op::OpParam> params = {}) {
    // A null result leaves the image's pixels unchanged. This matches a replay that skips an
    // operation with no output.
    if (void* result = image.ApplyOp(code, nullptr, params)) image.SetPixels(result, true, true, true);
}

std::vector<std::uint8_t> BytesOf(const PixelImage& image) {
    // Copies the image's whole buffer so images can be compared byte for byte. An image with no
    // data gives an empty vector.
    const auto* b = static_cast<const std::uint8_t*>(image.Data());
    return b ? std::vector<std::uint8_t>(b, b + image.DataSize()) : std::vector<std::uint8_t>{};
}

// The fixture adds three things to the series image from ImageOfSeries: its IOVXImage2 interface,
// its LUT object and its change list. Every test here reaches the image through these.
class Adapter : public ImageOfSeries {
protected:
    void SetUp() override {
        ImageOfSeries::SetUp();
        // If the base setup failed, the image cannot be queried, so the fixture stops before the
        // asserts below.
        if (HasFatalFailure()) return;
        ASSERT_EQ(image->QueryInterface(IOVXImage2::iid, image2.PutVoid()), S_OK);
        ASSERT_EQ(image->GetImageLUT(lut.Put()), S_OK);
        ASSERT_EQ(image->GetChangeList(changes.Put()), S_OK);
    }
    void TearDown() override {
        // The references to the image's interface, LUT and change list are dropped before the base
        // TearDown releases the image itself.
        changes.Reset();
        lut.Reset();
        image2.Reset();
        ImageOfSeries::TearDown();
    }
    void Put(const void* bytes, LONG size, LONG width, LONG height, LONG depth) {
        PutPixels(image.Get(), bytes, size, width, height, depth);
    }
    // A monochrome 12-bit image of these samples.
    void Put12(const std::vector<std::uint16_t>& samples, LONG width, LONG height) {
        // The buffer size is two bytes per sample. Bits stored 12 with high bit 11 makes every
        // sample from Ramp fit the stored range.
        Put(samples.data(), LONG(samples.size() * 2), width, height, 12);
        image2->put_BitsStored(12);
        image2->put_HighBit(11);
        image2->put_Photometric(PHOTO_REP_MONOCHROME2);
    }
    // The item gets data only when data is non-empty, so an empty vector makes an item with no
    // data at all. A failing ASSERT here ends only this helper, not the calling test.
    void AddChange(SHORT code, const std::vector<std::uint8_t>& data) {
        ComPtr<IOVXChangeItem> item = CreateAs<IOVXChangeItem>("OVXData.OVXChangeItem");
        ASSERT_TRUE(item);
        item->put_ChangeOp(code);
        if (!data.empty()) {
            VARIANT array = ArrayOf(VT_UI1, data.data(), ULONG(data.size()), 1);
            ASSERT_EQ(item->SetData(array, LONG(data.size())), S_OK);
            VariantClear(&array);
        }
        ASSERT_EQ(changes->Add(item.Get()), S_OK);
    }
    // Room is made for 65536 entries, then the vector is cut to the count GetDisplayLut returns.
    // An image with no display table therefore gives an empty vector.
    std::vector<std::uint16_t> Table(const PixelImage& target) {
        std::vector<std::uint16_t> table(65536);
        table.resize(std::size_t(target.GetDisplayLut(table.data(), 65536)));
        return table;
    }
    // The image's own pixels, loaded as the reference starts from them.
    void LoadPlain(PixelImage& reference) {
        // The third argument false skips the change-list replay and the fourth false keeps the
        // object's pixels. The tests on the replay and the free flag show these meanings.
        ASSERT_TRUE(ovxdata::LoadPixelImageFromObject(reference, image.Get(), false, false));
    }

    ComPtr<IOVXImage2> image2;
    ComPtr<IOVXImageLUT> lut;
    ComPtr<IOVXChangeList> changes;
};

// ---- Loading ------------------------------------------------------------------------------
struct LoadCase {
    LONG depth;
    int bytesPerPixel;
    bool loads;
    op::PixelType type;
};

// Depth 10 loads as Gray16 and depth 12 as Gray12. Depths 32, 4 and 17 are expected to be refused;
// their type field is never checked.
const LoadCase kLoadCases[] = {
    {8, 1, true, op::Gray8},   {12, 2, true, op::Gray12}, {10, 2, true, op::Gray16},
    {16, 2, true, op::Gray16}, {24, 3, true, op::Rgb24},  {32, 4, false, op::Gray8},
    {4, 1, false, op::Gray8},  {17, 3, false, op::Gray8},
};

TEST_F(Adapter, LoadsWithThePixelTypeOfTheDepthAndRefusesDepthsItCannotHold) {
    for (const LoadCase& c : kLoadCases) {
        const LONG width = 6, height = 5;
        // The buffer holds exactly width·height·bytesPerPixel bytes. The fill i·5+1 wraps modulo
        // 256, so neighbouring bytes differ.
        std::vector<std::uint8_t> bytes(std::size_t(width * height * c.bytesPerPixel));
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = std::uint8_t(i * 5 + 1);
        // Masking every second byte keeps two-byte samples below 4096. This holds for depths 10
        // and 16 as well as 12.
        if (c.bytesPerPixel == 2)
            for (std::size_t i = 1; i < bytes.size(); i += 2) bytes[i] &= 0x0F;  // within 12 bits
        Put(bytes.data(), LONG(bytes.size()), width, height, c.depth);
        PixelImage target;
        EXPECT_EQ(ovxdata::LoadPixelImageFromObject(target, image.Get(), false, false), c.loads) << c.depth;
        if (c.loads) {
            EXPECT_EQ(target.Type(), c.type) << c.depth;
            EXPECT_EQ(target.Width(), width);
            EXPECT_EQ(target.Height(), height);
            // The loaded buffer must equal the input byte for byte, so loading must not convert or
            // rescale the samples.
            EXPECT_EQ(BytesOf(target), bytes) << c.depth;
        }
    }
}

TEST_F(Adapter, ABufferShorterThanItsAttributesSayIsNotRead) {
    std::vector<std::uint16_t> samples = Ramp(8, 8, 0, 4095);
    Put12(samples, 8, 8);
    // The buffer is unchanged while the attributes claim a ninth row, so the claimed pixel count
    // no longer fits the bytes held.
    image->put_Height(9);  // one row more than the buffer holds
    PixelImage target;
    EXPECT_FALSE(ovxdata::LoadPixelImageFromObject(target, image.Get(), false, false));
    image->put_Height(8);
    // 70000 × 8 = 560000 pixels against a 128-byte buffer. A size check done in 16 bits would wrap
    // here and could wrongly pass.
    image->put_Width(70000);  // a size whose pixel count passes 16 bits and more
    EXPECT_FALSE(ovxdata::LoadPixelImageFromObject(target, image.Get(), false, false));
    // Without pixels the image is not loaded.
    image->put_Width(8);
    // With no pixel data at all, both loading and bitmap creation must fail: the load returns
    // false and the bitmap is null.
    image->FreePixelData();
    EXPECT_FALSE(ovxdata::LoadPixelImageFromObject(target, image.Get(), false, false));
    EXPECT_EQ(ovxdata::CreateBitmapFromImageObject(image.Get(), false, false), nullptr);
}

TEST_F(Adapter, TheFreeFlagReleasesTheObjectsPixelsAfterTheCopy) {
    // Sixteen 12-bit samples take two bytes each, so the copy holds 32 bytes even after the
    // object's own buffer is freed.
    Put12(Ramp(4, 4, 10, 20), 4, 4);
    PixelImage target;
    ASSERT_TRUE(ovxdata::LoadPixelImageFromObject(target, image.Get(), false, true));
    LONG size = -1;
    image->get_ImageSize(&size);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(target.DataSize(), 32u);
    EXPECT_FALSE(target.Polarity()) << "MONOCHROME2 shows low samples dark";
}

// ---- Display table --------------------------------------------------------------------------
TEST_F(Adapter, WithoutAWindowTheSamplesGiveIt) {
    // 12-bit samples from 1000 to 3000: width 2000, centre 2000.
    Put12(Ramp(64, 32, 1000, 3000), 64, 32);
    // Widths 0 and 1 both count as no window. With width 1 the given centre 2048 is ignored too,
    // and the scan's range decides. For samples 1000 to 3000 the scan gives centre 2000 and width
    // 2000, so c = 1999.5 and w = 1999: 1000 and below map to 0, and 3000 and above map to 255.
    for (LONG givenWidth : {0L, 1L}) {
        lut->put_WindowWidth(givenWidth);
        lut->put_WindowCenter(givenWidth ? 2048 : 0);
        PixelImage target;
        ASSERT_TRUE(ovxdata::LoadPixelImageFromObject(target, image.Get(), false, false));
        const std::vector<std::uint16_t> table = Table(target);
        // 4096 entries is 2^12, one entry per value of the 12 stored bits.
        ASSERT_EQ(table.size(), 4096u);
        for (int i : {0, 999, 1000}) EXPECT_EQ(table[std::size_t(i)], 0) << i;
        for (int i : {3000, 3001, 4095}) EXPECT_EQ(table[std::size_t(i)], 255) << i;
        for (int i = 0; i < 4096; ++i) ASSERT_EQ(table[std::size_t(i)], Window(i, 2000, 2000)) << i;
    }
    // A usable window is taken as it is, without a scan.
    lut->put_WindowWidth(400);
    lut->put_WindowCenter(2048);
    PixelImage target;
    // ApplyImageObjectLut works on a target that was never loaded. The table's length comes from
    // the object's bits stored, not from the target's pixels.
    ASSERT_TRUE(ovxdata::ApplyImageObjectLut(target, image.Get()));
    const std::vector<std::uint16_t> table = Table(target);
    ASSERT_EQ(table.size(), 4096u);
    EXPECT_EQ(table[1848], 0);
    EXPECT_EQ(table[2248], 255);
    for (int i = 0; i < 4096; ++i) ASSERT_EQ(table[std::size_t(i)], Window(i, 2048, 400)) << i;
}

TEST_F(Adapter, EightBitAndColourImagesGetNoWindow) {
    std::vector<std::uint8_t> bytes(16, 7);
    // The 8-bit case, the RGB case and the 17-bit case are each refused. Between the checks the
    // target is reused, since a refused call leaves it with no table.
    Put(bytes.data(), 16, 4, 4, 8);
    image2->put_BitsStored(8);
    image2->put_Photometric(PHOTO_REP_MONOCHROME2);
    PixelImage target;
    EXPECT_FALSE(ovxdata::ApplyImageObjectLut(target, image.Get()));
    image2->put_BitsStored(12);
    image2->put_Photometric(PHOTO_REP_RGB);
    EXPECT_FALSE(ovxdata::ApplyImageObjectLut(target, image.Get()));
    image2->put_Photometric(PHOTO_REP_MONOCHROME2);
    image2->put_BitsStored(17);
    EXPECT_FALSE(ovxdata::ApplyImageObjectLut(target, image.Get()));
}

TEST_F(Adapter, TheWindowScanReadsOnlyABufferThatHoldsEverySample) {
    // 12 bits stored over 8-bit pixels: the scan would need 2 × W × H bytes.
    std::vector<std::uint8_t> bytes(64, 200);
    // 64 bytes of 8-bit pixels cannot hold 64 samples of 12 bits, which would need 128 bytes. The
    // scan is skipped and the window falls back to the full range.
    Put(bytes.data(), 64, 8, 8, 8);
    image2->put_BitsStored(12);
    image2->put_Photometric(PHOTO_REP_MONOCHROME2);
    PixelImage target;
    ASSERT_TRUE(ovxdata::ApplyImageObjectLut(target, image.Get()));
    // The full range of 12 bits, as without a scan.
    const std::vector<std::uint16_t> table = Table(target);
    ASSERT_EQ(table.size(), 4096u);
    // The full range gives centre 2048 and width 4096, so c = 2047.5 and w = 4095. Only sample 0
    // maps to 0, and sample 4095 reaches exactly 255.
    for (int i = 0; i < 4096; ++i) ASSERT_EQ(table[std::size_t(i)], Window(i, 2048, 4096)) << i;
}

// One explicit LUT case: the entry count put on the LUT, the element type and length of the array,
// whether it should apply, and the table length expected afterwards.
struct ExplicitLutCase {
    const char* name;
    SHORT numEntries;
    VARTYPE vt;
    ULONG elements;
    bool applies;
    std::size_t tableSize;
};

// A count of 0 stands for 65536 entries. VT_I2 is accepted as well as VT_UI2, but elements of any
// width other than two bytes are refused.
const ExplicitLutCase kExplicitLuts[] = {
    {"0 entries means 65536: 4096 are too few", 0, VT_UI2, 4096, false, 0},
    {"4096 entries from 4096", 4096, VT_UI2, 4096, true, 4096},
    {"0 entries from 65536", 0, VT_I2, 65536, true, 65536},
    {"a short array", 4096, VT_UI2, 4095, false, 0},
    {"a negative count", -4, VT_UI2, 4096, false, 0},
    {"4-byte elements are no table", 256, VT_I4, 4096, false, 0},
    {"1-byte elements are no table", 256, VT_UI1, 4096, false, 0},
};

TEST_F(Adapter, AnExplicitLutNeedsAListOfEnoughSixteenBitEntries) {
    Put12(Ramp(8, 8, 0, 4095), 8, 8);
    for (const ExplicitLutCase& c : kExplicitLuts) {
        // The table counts down: entry i holds 4095 − i mod 4096. Only the low `size` bytes of
        // each 32-bit value are copied into the packed buffer.
        lut->put_UseLUT(1);
        lut->put_NumEntries(c.numEntries);
        std::vector<std::uint32_t> data(c.elements);
        for (std::size_t i = 0; i < data.size(); ++i) data[i] = std::uint32_t(4095 - i % 4096);
        std::vector<std::uint8_t> packed(c.elements * 4);
        const ULONG size = c.vt == VT_I4 ? 4 : c.vt == VT_UI1 ? 1 : 2;
        for (std::size_t i = 0; i < data.size(); ++i) std::memcpy(&packed[i * size], &data[i], size);
        VARIANT array = ArrayOf(c.vt, packed.data(), c.elements, size);
        ASSERT_EQ(lut->put_LutData(array), S_OK);
        VariantClear(&array);
        PixelImage target;
        // The target already holds a Gray12 image. A refused LUT must not leave a display table on
        // it.
        target.Create(8, 8, nullptr, op::Gray12, true, true, true);
        EXPECT_EQ(ovxdata::ApplyImageObjectLut(target, image.Get()), c.applies) << c.name;
        EXPECT_EQ(Table(target).size(), c.tableSize) << c.name << ": a refused table leaves none";
        if (c.applies) {
            const std::vector<std::uint16_t> table = Table(target);
            ASSERT_EQ(table.size(), c.tableSize) << c.name;
            // A countdown table maps sample 0 to 4095 and sample 4095 to 0. This shows the LUT's
            // values are taken over unchanged.
            EXPECT_EQ(table[0], 4095);
            EXPECT_EQ(table[4095], 0);
        }
    }
    // A two-dimensional array is no table either.
    SAFEARRAYBOUND bounds[2] = {{64, 0}, {64, 0}};
    VARIANT grid;
    VariantInit(&grid);
    grid.vt = VT_ARRAY | VT_UI2;
    grid.parray = SafeArrayCreate(VT_UI2, 2, bounds);
    lut->put_NumEntries(4096);
    lut->put_LutData(grid);
    VariantClear(&grid);
    PixelImage target;
    EXPECT_FALSE(ovxdata::ApplyImageObjectLut(target, image.Get()));
}

// ---- Change replay -------------------------------------------------------------------------
class Replay : public Adapter {
protected:
    void SetUp() override {
        Adapter::SetUp();
        // A textured 12-bit image, so that each operation leaves its mark.
        std::vector<std::uint16_t> samples(std::size_t(kWidth * kHeight));
        // Samples stay between 300 and 2196, since 1200 ± 900 plus a remainder below 97 keeps them
        // within 12 bits. The texture means almost any operation changes some bytes.
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                samples[std::size_t(y * kWidth + x)] =
                    std::uint16_t(1200 + 900 * std::sin(x / 5.0) * std::cos(y / 7.0) + (x * y) % 97);
        Put12(samples, kWidth, kHeight);
    }
    // Loads without replay, then replays the change list. The bytes are returned even when the
    // replay fails, so a test can check what a failed replay left behind.
    std::vector<std::uint8_t> Replayed(bool* result = nullptr) {
        PixelImage target;
        const bool loaded = ovxdata::LoadPixelImageFromObject(target, image.Get(), false, false);
        EXPECT_TRUE(loaded);
        const bool replayed = ovxdata::ReplayChangeList(target, changes.Get());
        if (result) *result = replayed;
        return BytesOf(target);
    }
    // 96 × 64 pixels, enough for the texture to vary across the image.
    static constexpr int kWidth = 96, kHeight = 64;
};

TEST_F(Replay, LevelsAndEqualisationWaitForTheEndAndOnlyTheLastApplies) {
    op::ClearTakeParams params;
    // The first 44 bytes of the parameter struct become the enhance item's data. Replay hands them
    // to the 16-bit buffer before the enhancement, as the reference below does with
    // SetEnhanceParams.
    params.values[1] = 17;
    std::vector<std::uint8_t> record(44);
    std::memcpy(record.data(), &params, 44);
    AddChange(op::kOpTwoScaleEnhance, record);
    // A levels record is four 32-bit fields: the packed pair, two zeros, then a flag. A flag of 1
    // makes it a reset, as the reset tests show.
    AddChange(op::kOpSetLevels, LittleEndian({LevelPair(100, 3000), 0, 0, 0}));
    AddChange(op::kOpSetLevels, LittleEndian({LevelPair(200, 2500), 0, 0, 0}));
    // The histogram equalisation's two data bytes read as the 16-bit value 128, low byte first.
    AddChange(op::kOpEqualizeHistogram, {128, 0});
    bool ok = false;
    const std::vector<std::uint8_t> replayed = Replayed(&ok);
    EXPECT_TRUE(ok);

    // Op 40 with the record, then once SetLevels (200, 2500), then op 31 with 128.
    PixelImage reference;
    LoadPlain(reference);
    reference.Buffer16()->SetEnhanceParams(&params);
    Apply(reference, op::kOpTwoScaleEnhance);
    Apply(reference, op::kOpSetLevels, {200, 2500, 0, 0});
    Apply(reference, op::kOpEqualizeHistogram, {128});
    EXPECT_EQ(replayed, BytesOf(reference));

    // The same edits applied as they come give another image.
    PixelImage eager;
    LoadPlain(eager);
    eager.Buffer16()->SetEnhanceParams(&params);
    Apply(eager, op::kOpTwoScaleEnhance);
    Apply(eager, op::kOpSetLevels, {100, 3000, 0, 0});
    Apply(eager, op::kOpSetLevels, {200, 2500, 0, 0});
    Apply(eager, op::kOpEqualizeHistogram, {128});
    EXPECT_NE(replayed, BytesOf(eager));
}

TEST_F(Replay, AResetDropsThePendingEqualisation) {
    AddChange(op::kOpEqualizeHistogram, {128, 0});
    // The flag in the fourth field is 1, so this item is a reset. The equalisation recorded before
    // it is dropped, so the result is the reset alone.
    AddChange(op::kOpResetLevels, LittleEndian({LevelPair(0, 4095), 0, 0, 1}));
    const std::vector<std::uint8_t> replayed = Replayed();
    PixelImage reference;
    LoadPlain(reference);
    Apply(reference, op::kOpResetLevels);
    EXPECT_EQ(replayed, BytesOf(reference));
    PixelImage equalised;
    LoadPlain(equalised);
    Apply(equalised, op::kOpResetLevels);
    Apply(equalised, op::kOpEqualizeHistogram, {128});
    EXPECT_NE(replayed, BytesOf(equalised)) << "the equalisation would have shown";
}

TEST_F(Replay, ALevelsItemIsDecidedByItsResetFlagNotItsCode) {
    // The code says reset but the flag is 0, so the item acts as SetLevels(300, 2000).
    AddChange(op::kOpResetLevels, LittleEndian({LevelPair(300, 2000), 0, 0, 0}));
    const std::vector<std::uint8_t> replayed = Replayed();
    PixelImage reference;
    LoadPlain(reference);
    Apply(reference, op::kOpSetLevels, {300, 2000, 0, 0});
    EXPECT_EQ(replayed, BytesOf(reference));
}

TEST_F(Replay, AnItemThatCannotBeAppliedStopsTheReplayAndLeavesWhatCameBefore) {
    struct Bad {
        const char* name;
        SHORT code;
        std::vector<std::uint8_t> data;
    };
    // Each item is refused for its data length or its kind. Equalise needs four bytes, enhance
    // needs the 44-byte record, levels needs 16 bytes, the two palette operations are refused, and
    // invert must carry no data.
    const Bad bad[] = {
        {"equalise with 2 bytes", op::kOpEqualize, {10, 0}},
        {"enhance with 20 bytes", op::kOpTwoScaleEnhance, std::vector<std::uint8_t>(20, 1)},
        {"levels with 12 bytes", op::kOpSetLevels, LittleEndian({LevelPair(1, 2), 0, 0})},
        {"the false-colour palette", op::kOpFalseColorPalette, {}},
        {"the inverse gray palette", op::kOpInverseGrayPalette, {}},
        {"invert with data", op::kOpInvert, {1, 2, 3, 4}},
    };
    for (const Bad& b : bad) {
        changes->Clear();
        AddChange(op::kOpInvert, {});
        // Each bad item sits between an invert and a mirror. The replay must report failure and
        // keep the invert, and the mirror must never run.
        AddChange(b.code, b.data);
        AddChange(op::kOpMirrorHorizontal, {});
        bool ok = true;
        const std::vector<std::uint8_t> replayed = Replayed(&ok);
        EXPECT_FALSE(ok) << b.name;
        PixelImage reference;
        LoadPlain(reference);
        Apply(reference, op::kOpInvert);
        EXPECT_EQ(replayed, BytesOf(reference)) << b.name << ": only the first item is applied";
    }
    // Equalise with its four bytes: the percentile divided by 100.
    changes->Clear();
    // Four bytes for equalise: 9550 divided by 100 truncates to 95.
    AddChange(op::kOpEqualize, LittleEndian({9550}));
    bool ok = false;
    const std::vector<std::uint8_t> replayed = Replayed(&ok);
    EXPECT_TRUE(ok);
    PixelImage reference;
    LoadPlain(reference);
    Apply(reference, op::kOpEqualize, {95});
    EXPECT_EQ(replayed, BytesOf(reference));
}

TEST_F(Replay, FalseColourTogglesAndPendingLevelsSurviveAFailure) {
    AddChange(op::kOpToggleFalseColor, {});
    AddChange(op::kOpToggleFalseColor, {});
    PixelImage target;
    LoadPlain(target);
    // Two toggles cancel out. The second replay runs all three items on the same target, which
    // starts with false colour off, so it ends on.
    ASSERT_TRUE(ovxdata::ReplayChangeList(target, changes.Get()));
    EXPECT_FALSE(target.FalseColor());
    AddChange(op::kOpToggleFalseColor, {});
    ASSERT_TRUE(ovxdata::ReplayChangeList(target, changes.Get()));
    EXPECT_TRUE(target.FalseColor());

    // Levels recorded before a failing item are still applied.
    changes->Clear();
    AddChange(op::kOpSetLevels, LittleEndian({LevelPair(500, 1500), 0, 0, 0}));
    // One byte is too short for equalise, so the replay fails. The levels record pending from
    // before it is still applied.
    AddChange(op::kOpEqualize, {1});
    bool ok = true;
    const std::vector<std::uint8_t> replayed = Replayed(&ok);
    EXPECT_FALSE(ok);
    PixelImage reference;
    LoadPlain(reference);
    Apply(reference, op::kOpSetLevels, {500, 1500, 0, 0});
    EXPECT_EQ(replayed, BytesOf(reference));

    // Without a pending record a levels item applies at once.
    ComPtr<IOVXChangeItem> item;
    // Index 1 gives the levels item, the first one added, since its result must equal the levels
    // reference. A null pending record makes ApplyChangeItem apply the levels at once.
    ASSERT_EQ(changes->get_Item(1, item.Put()), S_OK);
    PixelImage direct;
    LoadPlain(direct);
    EXPECT_TRUE(ovxdata::ApplyChangeItem(direct, item.Get(), nullptr));
    EXPECT_EQ(BytesOf(direct), BytesOf(reference));
}

TEST_F(Replay, LoadingReplaysOnlyWhenAsked) {
    AddChange(op::kOpInvert, {});
    PixelImage plain, replayed, reference;
    ASSERT_TRUE(ovxdata::LoadPixelImageFromObject(plain, image.Get(), false, false));
    // The third argument true replays the change list during loading, so the invert shows only in
    // this copy.
    ASSERT_TRUE(ovxdata::LoadPixelImageFromObject(replayed, image.Get(), true, false));
    LoadPlain(reference);
    Apply(reference, op::kOpInvert);
    EXPECT_EQ(BytesOf(replayed), BytesOf(reference));
    EXPECT_NE(BytesOf(plain), BytesOf(reference));
}

// ---- The bitmap beside dcmtk ------------------------------------------------------------------
bool HaveDcm2pnm() { return std::system("dcm2pnm --version > /dev/null 2>&1") == 0; }

// Reads the whole file as bytes. The result is empty if the file cannot be opened.
std::vector<std::uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The gray levels of a binary PGM ("P5"), row after row.
std::vector<std::uint8_t> PgmLevels(const std::vector<std::uint8_t>& file, int* width, int* height) {
    // Reads the header tokens, skipping whitespace and '#' comments. Only "P5" with a maximum of
    // 255 is accepted; anything else returns empty. Width and height are written before the
    // maximum is checked.
    std::size_t at = 0;
    auto token = [&] {
        while (at < file.size() && (std::isspace(file[at]) || file[at] == '#')) {
            if (file[at] == '#')
                while (at < file.size() && file[at] != '\n') ++at;
            else
                ++at;
        }
        std::string t;
        while (at < file.size() && !std::isspace(file[at])) t += char(file[at++]);
        return t;
    };
    if (token() != "P5") return {};
    *width = std::atoi(token().c_str());
    *height = std::atoi(token().c_str());
    if (token() != "255") return {};
    // Skips the single whitespace byte that ends the header, so the pixel levels start right after
    // it.
    ++at;
    return std::vector<std::uint8_t>(file.begin() + std::ptrdiff_t(at), file.end());
}

// A window to render: its name, used in the file names, plus its centre and width.
struct WindowCase {
    const char* name;
    LONG centre, width;
};

TEST_F(Adapter, TheBitmapOfATwelveBitImageMatchesDcmtksRendering) {
    if (!HaveDcm2pnm()) GTEST_SKIP() << "dcm2pnm is not installed";
    const int width = 64, height = 48;
    std::vector<std::uint16_t> samples(std::size_t(width * height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            samples[std::size_t(y * width + x)] = std::uint16_t((x * 61 + y * 23 + (x * y) % 131) % 4096);
    Put12(samples, width, height);

    // Three windows are tried: one narrow, one wide with an odd width, and one low near the bottom
    // of the range. Each is put on the object's LUT and also written into a DICOM file, so both
    // renderers see the same window.
    for (const WindowCase& w : {WindowCase{"narrow", 2048, 400}, WindowCase{"wide", 1500, 2501},
                                WindowCase{"low", 300, 128}}) {
        lut->put_WindowCenter(w.centre);
        lut->put_WindowWidth(w.width);
        // The same pixels and window in a file written with the toolkit.
        DicomDataSet set;
        set.AddString(MakeTag(0x0008, 0x0016), VR_UI, "1.2.840.10008.5.1.4.1.1.1.3");
        set.AddString(MakeTag(0x0008, 0x0018), VR_UI, "1.2.826.0.1.3680043.2.1143.77");
        set.AddString(MakeTag(0x0008, 0x0060), VR_CS, "IO");
        // The standard image attributes: one sample per pixel, MONOCHROME2, rows and columns, 16
        // bits allocated with 12 stored and high bit 11, unsigned samples, and the window centre
        // and width as DS strings.
        set.AddUS(MakeTag(0x0028, 0x0002), 1);
        set.AddString(MakeTag(0x0028, 0x0004), VR_CS, "MONOCHROME2");
        set.AddUS(MakeTag(0x0028, 0x0010), std::uint16_t(height));
        set.AddUS(MakeTag(0x0028, 0x0011), std::uint16_t(width));
        set.AddUS(MakeTag(0x0028, 0x0100), 16);
        set.AddUS(MakeTag(0x0028, 0x0101), 12);
        set.AddUS(MakeTag(0x0028, 0x0102), 11);
        set.AddUS(MakeTag(0x0028, 0x0103), 0);
        set.AddString(MakeTag(0x0028, 0x1050), VR_DS, std::to_string(w.centre));
        set.AddString(MakeTag(0x0028, 0x1051), VR_DS, std::to_string(w.width));
        // The samples are copied raw in the host's byte order as the OW pixel data, the same bytes
        // Put12 gave the object.
        const std::uint32_t bytes = std::uint32_t(samples.size() * 2);
        auto pixels = std::make_unique<std::uint8_t[]>(bytes);
        std::memcpy(pixels.get(), samples.data(), bytes);
        set.AddRaw(kPixelDataTag, VR_OW, bytes, std::move(pixels));
        const std::string dicom = ovx::testing::RootPath() + "/window-" + w.name + ".dcm";
        const std::string pgm = ovx::testing::RootPath() + "/window-" + w.name + ".pgm";
        ASSERT_TRUE(WriteDicomFile(set, dicom));
        // dcm2pnm applies the file's first stored window and writes a raw 8-bit PGM. The paths are
        // quoted for the shell.
        ASSERT_EQ(std::system(("dcm2pnm --use-window 1 --write-raw-pnm '" + dicom + "' '" + pgm + "'").c_str()), 0);
        int pgmWidth = 0, pgmHeight = 0;
        const std::vector<std::uint8_t> expected = PgmLevels(ReadFile(pgm), &pgmWidth, &pgmHeight);
        ASSERT_EQ(pgmWidth, width);
        ASSERT_EQ(pgmHeight, height);
        ASSERT_EQ(expected.size(), samples.size());

        HBITMAP bitmap = ovxdata::CreateBitmapFromImageObject(image.Get(), false, false);
        ASSERT_NE(bitmap, nullptr) << w.name;
        HDC dc = CreateCompatibleDC(nullptr);
        // The bitmap is selected into a memory DC so that GetPixel can read it. The old object is
        // selected back before the DC and the bitmap are deleted.
        HGDIOBJ old = SelectObject(dc, bitmap);
        int worst = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const COLORREF colour = GetPixel(dc, x, y);
                // Red equal to blue checks that each pixel is gray. The red channel is then taken
                // as the level.
                EXPECT_EQ(GetRValue(colour), GetBValue(colour));
                const int level = GetRValue(colour);
                worst = std::max(worst, std::abs(level - int(expected[std::size_t(y * width + x)])));
            }
        // A difference of one level is allowed for rounding between the two renderers.
        EXPECT_LE(worst, 1) << w.name;
        SelectObject(dc, old);
        DeleteDC(dc);
        DeleteObject(bitmap);
    }
}

}  // namespace
