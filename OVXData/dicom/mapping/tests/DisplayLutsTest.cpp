// The display LUT to and from the VOI LUT module, and LUT descriptors with
// their data, on LUT objects made by the data server's class.

#include "mapping/DisplayLuts.h"

#include "MappingTestSupport.h"

#include <cstring>
#include <string>

namespace {

using namespace mappingtest;

// Tags of the window and the VOI LUT module that the export writes and the import reads.
constexpr DicomTag kWindowCenter = MakeTag(0x0028, 0x1050);
constexpr DicomTag kWindowWidth = MakeTag(0x0028, 0x1051);
constexpr DicomTag kVoiLutSequence = MakeTag(0x0028, 0x3010);
constexpr DicomTag kLutDescriptor = MakeTag(0x0028, 0x3002);
constexpr DicomTag kLutData = MakeTag(0x0028, 0x3006);

// Wraps the 16-bit values in an array VARIANT, passes it to put_LutData, then clears the test's
// own VARIANT; the call must succeed.
void PutEntries(IOVXImageLUT* lut, const std::vector<std::uint16_t>& entries)
{
    VARIANT value = ArrayVariant(entries);
    EXPECT_EQ(lut->put_LutData(value), S_OK);
    VariantClear(&value);
}

// The VARIANT is initialized first so get_LutData fills an empty value; the result of the call is
// not checked.
std::vector<std::uint16_t> Entries(IOVXImageLUT* lut)
{
    VARIANT value;
    VariantInit(&value);
    lut->get_LutData(&value);
    return ArrayValues<std::uint16_t>(value);
}

// The element's raw bytes as 16-bit words in host order; an absent element or one without data
// gives an empty vector. An odd length drops its last byte, so 7 bytes give 3 words.
std::vector<std::uint16_t> Words(const DicomDataSet& set, DicomTag tag)
{
    const DicomValuePtr value = set.GetElement(tag);
    if (!value || !value->data)
        return {};
    std::vector<std::uint16_t> words(value->length / 2);
    std::memcpy(words.data(), value->data.get(), words.size() * 2);
    return words;
}

// A VOI LUT item as a peer writes it.
void SetVoiItem(DicomDataSet& set, std::vector<std::uint16_t> descriptor, std::size_t dataBytes)
{
    // Builds one item whose descriptor is raw US words and whose data are dataBytes raw OW bytes,
    // and sets it as the VOI LUT sequence of the set.
    auto item = CountedPtr<DicomDataSet>(new DicomDataSet);
    auto bytes = std::make_unique<std::uint8_t[]>(descriptor.size() * 2);
    std::memcpy(bytes.get(), descriptor.data(), descriptor.size() * 2);
    item->SetRaw(kLutDescriptor, VR_US, static_cast<std::uint32_t>(descriptor.size() * 2), std::move(bytes));
    auto data = std::make_unique<std::uint8_t[]>(dataBytes);
    // Even bytes are i/2 and odd bytes i/512, so read as little-endian words, entry k holds k. For
    // k = 300 the bytes are 600/2 = 300 mod 256 = 44 and 601/512 = 1, which is 0x012C = 300.
    for (std::size_t i = 0; i < dataBytes; ++i)
        data[i] = static_cast<std::uint8_t>(i % 2 ? i / 512 : i / 2);
    item->SetRaw(kLutData, VR_OW, static_cast<std::uint32_t>(dataBytes), std::move(data));
    auto items = std::make_unique<DicomItemList>();
    items->push_back(std::move(item));
    set.SetSequence(kVoiLutSequence, std::move(items));
}

// Each test gets a new LUT object from the server's class; it is released before the base class
// tears down.
class DisplayLuts : public ServerObjects {
protected:
    void SetUp() override
    {
        ServerObjects::SetUp();
        lut = Create<IOVXImageLUT>(ovxdata::CLSID_OVXImageLUT);
        ASSERT_TRUE(lut);
    }
    void TearDown() override
    {
        lut.Reset();
        ServerObjects::TearDown();
    }
    ComPtr<IOVXImageLUT> lut;
};

// The window is written as DS text, and one sequence item holds the descriptor (entries, first
// mapped value, bits) as US and the data as OW. Importing the set into a new LUT must then give
// back every property.
TEST_F(DisplayLuts, ExportWritesTheWindowAndTheLutItem)
{
    lut->put_WindowWidth(4000);
    lut->put_WindowCenter(-120);
    lut->put_UseLUT(1);
    lut->put_NumEntries(4);
    lut->put_LutBase(16);
    lut->put_LutBits(12);
    PutEntries(lut.Get(), {0, 100, 2000, 4095});
    DicomDataSet set;
    ASSERT_TRUE(ExportVoiLut(lut.Get(), set));
    EXPECT_EQ(set.GetElement(kWindowWidth)->vr, VR_DS);
    EXPECT_EQ(set.GetString(kWindowWidth, VR_DS), "4000");
    EXPECT_EQ(set.GetString(kWindowCenter, VR_DS), "-120");
    DicomItemList* items = nullptr;
    ASSERT_TRUE(set.FindItems(kVoiLutSequence, items));
    ASSERT_EQ(items->size(), 1u);
    const DicomDataSet& item = *items->front();
    EXPECT_EQ(item.GetElement(kLutDescriptor)->vr, VR_US);
    // Entries 4, base 16 and bits 12 become the descriptor {4, 16, 12}.
    EXPECT_EQ(Words(item, kLutDescriptor), (std::vector<std::uint16_t>{4, 16, 12}));
    EXPECT_EQ(item.GetElement(kLutData)->vr, VR_OW);
    EXPECT_EQ(Words(item, kLutData), (std::vector<std::uint16_t>{0, 100, 2000, 4095}));

    auto back = Create<IOVXImageLUT>(ovxdata::CLSID_OVXImageLUT);
    ASSERT_TRUE(ImportVoiLut(set, back.Get()));
    EXPECT_EQ(Get(back.Get(), &IOVXImageLUT::get_UseLUT), 1);
    EXPECT_EQ(Get(back.Get(), &IOVXImageLUT::get_WindowWidth), 4000);
    EXPECT_EQ(Get(back.Get(), &IOVXImageLUT::get_WindowCenter), -120);
    EXPECT_EQ(Get(back.Get(), &IOVXImageLUT::get_NumEntries), 4);
    EXPECT_EQ(Get(back.Get(), &IOVXImageLUT::get_LutBase), 16);
    EXPECT_EQ(Get(back.Get(), &IOVXImageLUT::get_LutBits), 12);
    EXPECT_EQ(Entries(back.Get()), (std::vector<std::uint16_t>{0, 100, 2000, 4095}));
}

// A set written before keeps its window when the width is now 0, but loses
// a LUT that is no longer in use.
TEST_F(DisplayLuts, ZeroWidthKeepsTheSetsWindowAndAnUnusedLutRemovesItsSequence)
{
    DicomDataSet set;
    set.SetString(kWindowCenter, VR_DS, "2047.5");
    set.SetString(kWindowWidth, VR_DS, "4095");
    SetVoiItem(set, {2, 0, 8}, 4);
    ASSERT_TRUE(ExportVoiLut(lut.Get(), set));  // width 0, no LUT in use
    EXPECT_EQ(set.GetString(kWindowCenter, VR_DS), "2047.5");
    EXPECT_EQ(set.GetString(kWindowWidth, VR_DS), "4095");
    EXPECT_FALSE(set.Exists(kVoiLutSequence));
    // A null LUT is refused with false.
    EXPECT_FALSE(ExportVoiLut(nullptr, set));
}

// A LUT of 0 entries is written as 65536 words, the size a descriptor count of 0 stands for.
TEST_F(DisplayLuts, NoEntriesMeansAFullTableOf65536)
{
    lut->put_UseLUT(1);
    lut->put_NumEntries(0);
    lut->put_LutBits(16);
    PutEntries(lut.Get(), {7, 8, 9});  // shorter than described: the rest is written as 0
    DicomDataSet set;
    ExportVoiLut(lut.Get(), set);
    const DicomDataSet& item = *set.GetItems(kVoiLutSequence)->front();
    const std::vector<std::uint16_t> words = Words(item, kLutData);
    // 65536 words, that is 131072 bytes; words past the three given entries are 0.
    ASSERT_EQ(words.size(), 65536u);
    EXPECT_EQ(words[0], 7);
    EXPECT_EQ(words[2], 9);
    EXPECT_EQ(words[3], 0);
    EXPECT_EQ(words[65535], 0);

    auto back = Create<IOVXImageLUT>(ovxdata::CLSID_OVXImageLUT);
    // The import reads the descriptor's 0 as 65536 entries again and accepts the 131072 bytes.
    ASSERT_TRUE(ImportVoiLut(set, back.Get()));
    EXPECT_EQ(Get(back.Get(), &IOVXImageLUT::get_UseLUT), 1);
    EXPECT_EQ(Entries(back.Get()).size(), 65536u);
}

TEST_F(DisplayLuts, ImportTakesDataOnlyWhenTheyMatchTheDescriptor)
{
    // The data are taken only when the descriptor has three words, its bits are not 0, and the
    // data are exactly 2 bytes per entry, with 0 entries meaning 65536, so 131072 bytes.
    const struct {
        std::vector<std::uint16_t> descriptor;
        std::size_t dataBytes;
        bool taken;
    } cases[] = {
        {{4, 0, 12}, 8, true},
        {{4, 0, 12}, 6, false},        // short data
        {{4, 0, 12}, 10, false},       // long data
        {{0, 0, 16}, 131072, true},    // 0 entries means 65536
        {{0, 0, 16}, 8, false},
        {{4, 0, 0}, 8, false},         // no bits
        {{4}, 8, false},               // bits missing
    };
    for (const auto& c : cases) {
        DicomDataSet set;
        set.SetString(kWindowCenter, VR_DS, "2047.5");
        set.SetString(kWindowWidth, VR_DS, " 4095 ");
        SetVoiItem(set, c.descriptor, c.dataBytes);
        // The one fixture LUT serves every case, so UseLUT is set to 1 before each import to show
        // that a rejected table clears it.
        lut->put_UseLUT(1);
        ASSERT_TRUE(ImportVoiLut(set, lut.Get()));
        EXPECT_EQ(Get(lut.Get(), &IOVXImageLUT::get_UseLUT), c.taken ? 1 : 0) << c.dataBytes;
        // The window is read in every case: "2047.5" loses its fraction and gives 2047, and the
        // spaces around " 4095 " are trimmed.
        EXPECT_EQ(Get(lut.Get(), &IOVXImageLUT::get_WindowCenter), 2047);
        EXPECT_EQ(Get(lut.Get(), &IOVXImageLUT::get_WindowWidth), 4095);
        // The entry count is the descriptor's first word even when the data are rejected; it is
        // compared as the SHORT the property holds.
        EXPECT_EQ(Get(lut.Get(), &IOVXImageLUT::get_NumEntries), static_cast<SHORT>(c.descriptor[0]));
        EXPECT_EQ(Entries(lut.Get()).size(), c.taken ? c.dataBytes / 2 : 0u) << c.dataBytes;
    }
}

// ExportLut and ImportLut take any descriptor and data tags; the red palette tags serve here.
TEST_F(DisplayLuts, DescriptorAndDataUnderOtherTagsAreAddedNotReplaced)
{
    lut->put_NumEntries(2);
    lut->put_LutBits(8);
    PutEntries(lut.Get(), {1, 2});
    DicomDataSet set;
    const DicomTag redDescriptor = MakeTag(0x0028, 0x1101), redData = MakeTag(0x0028, 0x1201);
    ASSERT_TRUE(ExportLut(lut.Get(), set, redDescriptor, redData));
    // Two entries with the default base 0 and 8 bits give the descriptor {2, 0, 8}.
    EXPECT_EQ(Words(set, redDescriptor), (std::vector<std::uint16_t>{2, 0, 8}));
    EXPECT_EQ(Words(set, redData), (std::vector<std::uint16_t>{1, 2}));
    // A second export with 3 entries leaves the existing descriptor at {2, 0, 8}.
    lut->put_NumEntries(3);
    ExportLut(lut.Get(), set, redDescriptor, redData);
    EXPECT_EQ(Words(set, redDescriptor), (std::vector<std::uint16_t>{2, 0, 8}));

    auto back = Create<IOVXImageLUT>(ovxdata::CLSID_OVXImageLUT);
    EXPECT_TRUE(ImportLut(back.Get(), set, redDescriptor, redData));
    EXPECT_EQ(Entries(back.Get()), (std::vector<std::uint16_t>{1, 2}));
    // Tags with no elements in the set make the import give false.
    EXPECT_FALSE(ImportLut(back.Get(), set, MakeTag(0x0028, 0x1102), MakeTag(0x0028, 0x1202)));
    EXPECT_FALSE(ExportLut(nullptr, set, redDescriptor, redData));

    // A LUT without data writes only its descriptor.
    auto empty = Create<IOVXImageLUT>(ovxdata::CLSID_OVXImageLUT);
    DicomDataSet only;
    // The export still gives true for a LUT with no data.
    EXPECT_TRUE(ExportLut(empty.Get(), only, redDescriptor, redData));
    EXPECT_TRUE(only.Exists(redDescriptor));
    EXPECT_FALSE(only.Exists(redData));
}

}  // namespace
