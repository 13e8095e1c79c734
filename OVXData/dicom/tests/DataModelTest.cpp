// The in-memory model: text padding and trimming, numeric readers, element
// order, add/set rules, deep copy and the counted pointer's rules.
#include "dicom/DicomDataSet.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

struct Tracked {
    static int alive;
    Tracked() { ++alive; }
    ~Tracked() { --alive; }
};
int Tracked::alive = 0;

std::string Bytes(const DicomValuePtr& value)
{
    return std::string(reinterpret_cast<const char*>(value->data.get()), value->length);
}

}  // namespace

TEST(DicomValue, TextIsPaddedPerVrAndTrimmedBack)
{
    DicomDataSet set;
    set.AddString(0x00080060, VR_CS, "ABC");
    set.AddString(0x00080016, VR_UI, "ABC");
    set.AddString(0x00100010, VR_PN, "");
    EXPECT_EQ(Bytes(set.GetElement(0x00080060)), std::string("ABC "));
    EXPECT_EQ(Bytes(set.GetElement(0x00080016)), std::string("ABC\0", 4));
    EXPECT_EQ(set.GetString(0x00080060, VR_CS), "ABC");
    EXPECT_EQ(set.GetString(0x00080016, VR_UI), "ABC");
    const DicomValuePtr empty = set.GetElement(0x00100010);
    EXPECT_EQ(empty->length, 0u);
    EXPECT_EQ(empty->data, nullptr);
}

TEST(DicomValue, TrimmingRulesByVr)
{
    struct Case { DicomVR vr; const char* stored; const char* expected; } cases[] = {
        {VR_LO, "  a b  ", "a b"}, {VR_DS, " 1.5 ", "1.5"}, {VR_PN, " Doe ", " Doe"},
        {VR_ST, " x ", " x"}, {VR_UI, "1.2\0", "1.2"}, {VR_OB, " x ", " x "},
    };
    for (const Case& c : cases) {
        const std::string stored(c.stored, std::strlen(c.stored) + (c.vr == VR_UI ? 1 : 0));
        EXPECT_EQ(TrimForVR(stored, c.vr), c.expected) << c.stored;
    }
}

TEST(DicomValue, MultiValueTextAndShortNumbers)
{
    DicomDataSet set;
    set.AddString(0x00280030, VR_DS, "1\\2\\3");
    EXPECT_EQ(set.GetStringAt(0x00280030, VR_DS, 2), "3");
    EXPECT_EQ(set.GetStringAt(0x00280030, VR_DS, 3), "");

    set.AddUS(0x00280010, 512);
    std::uint16_t out = 77;
    EXPECT_EQ(set.GetUS(0x00280010, 0), 512);
    EXPECT_EQ(set.GetUS(0x00280010, 1), 0);
    EXPECT_FALSE(set.TryGetUS(0x00280010, out, 1));
    EXPECT_EQ(out, 77);
    EXPECT_TRUE(set.TryGetUS(0x00280010, out, 0));
    EXPECT_EQ(out, 512);

    set.AddFD(0x00181164, 0.125);
    EXPECT_DOUBLE_EQ(set.GetFD(0x00181164), 0.125);
    EXPECT_EQ(set.GetUL(0x00990099), 0u);
    EXPECT_EQ(set.GetString(0x00990099, VR_LO), "");
}

TEST(SplitValues, EmptyAndTrailingPieces)
{
    EXPECT_EQ(SplitValues(""), std::vector<std::string>{""});
    EXPECT_EQ(SplitValues("a\\"), (std::vector<std::string>{"a", ""}));
    EXPECT_EQ(SplitValues("1,2", ','), (std::vector<std::string>{"1", "2"}));
}

TEST(BstrToString, ConvertsToWindows1252)
{
    const char16_t text[] = {u'A', 0x00E9, 0x20AC, 0x4E2D, 0};
    EXPECT_EQ(BstrToString(text), std::string("A\xE9\x80?"));
    EXPECT_EQ(BstrToString(nullptr), "");
}

TEST(DicomDataSet, ElementsAreOrderedAsUnsignedTags)
{
    DicomDataSet set;
    set.AddString(0x00080016, VR_UI, "1");
    set.AddString(0xFFFAFFFA, VR_UN, "1");
    set.AddString(0x00020010, VR_UI, "1");
    std::vector<DicomTag> order;
    for (const auto& entry : set.elements)
        order.push_back(entry.first);
    EXPECT_EQ(order, (std::vector<DicomTag>{0x00020010, 0x00080016, 0xFFFAFFFA}));
}

TEST(DicomElementMap, AnyInsertionOrderGivesTagOrderAndKeepsTheFirstValueOfATag)
{
    const struct {
        const char* name;
        std::vector<std::pair<DicomTag, int>> inserted;
        std::vector<std::pair<DicomTag, int>> held;
    } cases[] = {
        {"ascending", {{1, 10}, {2, 20}, {0xFFFFFFFF, 30}}, {{1, 10}, {2, 20}, {0xFFFFFFFF, 30}}},
        {"descending", {{0xFFFFFFFF, 30}, {2, 20}, {1, 10}}, {{1, 10}, {2, 20}, {0xFFFFFFFF, 30}}},
        {"into the middle", {{1, 10}, {9, 90}, {5, 50}, {7, 70}, {3, 30}}, {{1, 10}, {3, 30}, {5, 50}, {7, 70}, {9, 90}}},
        {"a tag again", {{5, 50}, {2, 20}, {5, 51}, {2, 21}, {8, 80}, {8, 81}}, {{2, 20}, {5, 50}, {8, 80}}},
        {"high group bit", {{0x80000000, 1}, {0x7FFFFFFF, 2}}, {{0x7FFFFFFF, 2}, {0x80000000, 1}}},
    };
    for (const auto& c : cases) {
        for (const bool asRead : {false, true}) {
            DicomElementMap<int> map;
            for (const auto& [tag, value] : c.inserted) {
                if (asRead)
                    map.AppendAsRead(tag, value);
                else
                    map.emplace(tag, value);
            }
            if (asRead)
                map.FinishReading();
            const std::vector<std::pair<DicomTag, int>> held(map.begin(), map.end());
            EXPECT_EQ(held, c.held) << c.name << (asRead ? ", as read" : ", emplaced");
            for (const auto& [tag, value] : c.held) {
                ASSERT_NE(map.find(tag), map.end()) << c.name;
                EXPECT_EQ(map.find(tag)->second, value) << c.name;
                EXPECT_EQ(map.count(tag), 1u) << c.name;
            }
            EXPECT_EQ(map.find(4), map.end()) << c.name;
            EXPECT_EQ(map.count(4), 0u) << c.name;
        }
    }
}

TEST(DicomElementMap, EmplaceTellsWhetherItAddedAndEraseRemovesOneTag)
{
    DicomElementMap<int> map;
    EXPECT_TRUE(map.emplace(7, 70).second);
    const auto [at, added] = map.emplace(7, 71);
    EXPECT_FALSE(added);
    EXPECT_EQ(at->second, 70);
    EXPECT_TRUE(map.emplace(3, 30).second);
    EXPECT_EQ(map.emplace(5, 50).first->first, 5u);
    EXPECT_EQ(map.size(), 3u);
    EXPECT_EQ(map.erase(5), 1u);
    EXPECT_EQ(map.erase(5), 0u);
    EXPECT_EQ((std::vector<std::pair<DicomTag, int>>(map.begin(), map.end())),
              (std::vector<std::pair<DicomTag, int>>{{3, 30}, {7, 70}}));
    map.clear();
    EXPECT_TRUE(map.empty());
}

TEST(DicomElementMap, EntriesLieSideBySide)
{
    DicomDataSet set;
    for (std::uint16_t element = 1; element <= 12; ++element)
        set.AddUS(MakeTag(0x0009, static_cast<std::uint16_t>(0x1000 + element)), element);
    const auto* first = &*set.elements.begin();
    std::size_t index = 0;
    for (const auto& entry : set.elements)
        EXPECT_EQ(&entry, first + index++) << "no node of its own per element";
}

TEST(DicomValueBytes, UpToEightBytesAreKeptInTheValueAndLongerOnesInABlock)
{
    const std::uint8_t source[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    for (std::uint32_t length = 1; length <= 12; ++length) {
        for (const bool fromBlock : {false, true}) {
            DicomValuePtr value;
            if (fromBlock) {
                auto block = std::make_unique<std::uint8_t[]>(length);
                std::memcpy(block.get(), source, length);
                value = DicomValuePtr::Make(VR_OB, length, std::move(block));
            } else {
                value = DicomValuePtr::Make(VR_OB, source, length);
            }
            ASSERT_TRUE(value->data) << length;
            EXPECT_EQ(std::vector<std::uint8_t>(value->data.get(), value->data.get() + length),
                      std::vector<std::uint8_t>(source, source + length))
                << length;
            const auto* begin = reinterpret_cast<const std::uint8_t*>(value.get());
            const bool inValue = value->data.get() >= begin && value->data.get() < begin + sizeof(DicomValue);
            EXPECT_EQ(inValue, length <= 8) << length << (fromBlock ? " from a block" : " copied");
        }
    }
    DicomDataSet set;
    set.AddUS(0x00280010, 512);
    set.AddFD(0x00181164, 0.125);
    set.AddString(0x00080060, VR_CS, "SR");
    set.AddString(0x00080018, VR_UI, "1.2.826.0.1.3680043.2.1125.41");
    for (const DicomTag tag : {0x00280010u, 0x00181164u, 0x00080060u}) {
        const DicomValuePtr value = set.GetElement(tag);
        const auto* begin = reinterpret_cast<const std::uint8_t*>(value.get());
        EXPECT_TRUE(value->data.get() >= begin && value->data.get() < begin + sizeof(DicomValue)) << std::hex << tag;
    }
    EXPECT_EQ(set.GetUS(0x00280010), 512);
    EXPECT_DOUBLE_EQ(set.GetFD(0x00181164), 0.125);
    EXPECT_EQ(set.GetString(0x00080060, VR_CS), "SR");
    EXPECT_EQ(set.GetString(0x00080018, VR_UI), "1.2.826.0.1.3680043.2.1125.41");
}

TEST(DicomValueBytes, ReplacedResetAndTakenAsABlock)
{
    const std::uint8_t four[4] = {9, 8, 7, 6};
    DicomValue value(VR_OB, four, 4);
    value.data[1] = 0x55;  // changed in place, as a held value may be
    std::unique_ptr<std::uint8_t[]> block = value.data.TakeBlock(4);
    EXPECT_EQ(value.data, nullptr);
    EXPECT_EQ(std::vector<std::uint8_t>(block.get(), block.get() + 4), (std::vector<std::uint8_t>{9, 0x55, 7, 6}));

    value.SetRaw(VR_OW, 16, std::make_unique<std::uint8_t[]>(16));
    std::uint8_t* held = value.data.get();
    EXPECT_EQ(value.data.TakeBlock(16).get(), held) << "a block is handed over as it is";
    value.data = std::make_unique<std::uint8_t[]>(2);
    EXPECT_TRUE(value.data);
    value.data.reset();
    EXPECT_FALSE(value.data);
    value.data = nullptr;
    EXPECT_EQ(value.data, nullptr);
}

TEST(CountedPtr, AnObjectMadeWithItsCountFollowsTheSameRules)
{
    {
        auto a = CountedPtr<Tracked>::Make();
        EXPECT_EQ(Tracked::alive, 1);
        EXPECT_EQ(a.UseCount(), 1u);
        CountedPtr<Tracked> b(a);
        CountedPtr<Tracked> c;
        c = b;
        EXPECT_EQ(a.UseCount(), 3u);
        CountedPtr<Tracked> moved(std::move(c));
        EXPECT_EQ(a.UseCount(), 3u);
        EXPECT_FALSE(c);
        b.Release();
        moved.Release();
        EXPECT_EQ(a.UseCount(), 1u);
        EXPECT_EQ(Tracked::alive, 1);
    }
    EXPECT_EQ(Tracked::alive, 0);

    auto a = CountedPtr<Tracked>::Make();
    CountedPtr<Tracked> b(a);
    Tracked* old = a.get();
    a.Reset(new Tracked);  // b keeps the made object
    EXPECT_EQ(b.get(), old);
    EXPECT_EQ(b.UseCount(), 1u);
    EXPECT_EQ(a.UseCount(), 1u);
    EXPECT_EQ(Tracked::alive, 2);
    b.Reset(new Tracked);  // the last holder of the made object: it goes
    EXPECT_EQ(Tracked::alive, 2);
    EXPECT_EQ(b.UseCount(), 1u);
    b = CountedPtr<Tracked>::Make();
    EXPECT_EQ(Tracked::alive, 2);
    a.Release();
    b.Release();
    EXPECT_EQ(Tracked::alive, 0);

    const auto text = CountedPtr<std::string>::Make(3, 'x');
    EXPECT_EQ(*text, "xxx");
}

TEST(DicomDataSet, AddKeepsAndSetReplaces)
{
    DicomDataSet set;
    EXPECT_TRUE(set.AddString(0x00100010, VR_PN, "OLD").second);
    EXPECT_FALSE(set.AddString(0x00100010, VR_PN, "NEW").second);
    EXPECT_EQ(set.GetString(0x00100010, VR_PN), "OLD");
    EXPECT_TRUE(set.SetString(0x00100010, VR_PN, "NEW").second);
    EXPECT_EQ(set.GetString(0x00100010, VR_PN), "NEW");
    EXPECT_EQ(set.Erase(0x00100010), 1u);
    EXPECT_EQ(set.Erase(0x00100010), 0u);
}

TEST(DicomDataSet, SequenceLengthFollowsItemCount)
{
    DicomDataSet set;
    set.AddSequence(0x00081140, std::make_unique<DicomItemList>());
    auto items = std::make_unique<DicomItemList>();
    items->emplace_back(new DicomDataSet);
    set.AddSequence(0x00081150, std::move(items));
    EXPECT_EQ(set.GetElement(0x00081140)->length, 0u);
    EXPECT_EQ(set.GetElement(0x00081150)->length, 0xFFFFFFFFu);
}

TEST(DicomDataSet, DeepCopyClonesItemsAndSharesValues)
{
    DicomDataSet source;
    source.AddString(0x00100010, VR_PN, "DOE");
    auto items = std::make_unique<DicomItemList>();
    CountedPtr<DicomDataSet> item(new DicomDataSet);
    item->AddString(0x00080100, VR_SH, "T-1");
    items->push_back(item);
    source.AddSequence(0x00082218, std::move(items));
    source.transferSyntax = TransferSyntax::RLELossless;

    const std::uint32_t before = source.GetElement(0x00100010).UseCount();
    DicomDataSet copy(source);
    EXPECT_EQ(copy.transferSyntax, TransferSyntax::RLELossless);
    EXPECT_EQ(copy.GetElement(0x00100010).get(), source.GetElement(0x00100010).get());
    EXPECT_EQ(source.GetElement(0x00100010).UseCount(), before + 1);
    DicomDataSet* copiedItem = (*copy.GetItems(0x00082218))[0].get();
    EXPECT_NE(copiedItem, item.get());
    copiedItem->AddString(0x00080102, VR_SH, "X");
    EXPECT_FALSE(item->Exists(0x00080102));
    EXPECT_EQ(copy.CountElements(true), 4u);
    EXPECT_EQ(source.CountElements(true), 3u);
    EXPECT_FALSE(copy.pixelCache.HoldsBytes());
}

TEST(DicomDataSet, CopyElementsSharesListedTagsWithoutReplacing)
{
    DicomDataSet source;
    source.AddString(0x00100010, VR_PN, "DOE");
    source.AddString(0x00100020, VR_LO, "ID1");
    DicomDataSet target;
    target.AddString(0x00100020, VR_LO, "KEEP");
    const DicomTag tags[] = {0x00100010, 0x00100020, 0x00100030, 0};
    target.CopyElements(tags, source);
    EXPECT_EQ(target.GetElement(0x00100010).get(), source.GetElement(0x00100010).get());
    EXPECT_EQ(target.GetString(0x00100020, VR_LO), "KEEP");
    EXPECT_FALSE(target.Exists(0x00100030));
}

TEST(DicomDataSet, PrivateBlocks)
{
    DicomDataSet set;
    set.AddString(0x00090010, VR_LO, "OTHER CREATOR");
    EXPECT_EQ(set.ReservePrivateBlock(0x0009, "TAMVIK TECHNOLOGIES - Viewset Creator ID"), 0x11);
    EXPECT_EQ(set.GetString(0x00090011, VR_LO), "TAMVIK TECHNOLOGIES - Viewset Creator ID");
    EXPECT_EQ(set.ReservePrivateBlock(0x0009, "TAMVIK TECHNOLOGIES - Viewset Creator ID"), 0x11);
    EXPECT_EQ(set.CountElements(false), 2u);
    set.AddString(0x00210010, VR_LO, "NOTES  ");
    EXPECT_EQ(set.FindPrivateBlock(0x0021, "NOTES"), 0x10);
    EXPECT_EQ(set.FindPrivateBlock(0x0008, "NOTES"), -1);
    EXPECT_EQ(set.ReservePrivateBlock(0x0008, "NOTES"), -1);
    for (int b = 0x10; b <= 0xFF; ++b)
        set.AddString(MakeTag(0x0011, static_cast<std::uint16_t>(b)), VR_LO, "X");
    EXPECT_EQ(set.ReservePrivateBlock(0x0011, "NEW"), -1);
}

TEST(CountedPtr, CopyAssignReleaseShareOneCount)
{
    {
        CountedPtr<Tracked> a(new Tracked);
        CountedPtr<Tracked> b(a);
        EXPECT_EQ(a.UseCount(), 2u);
        CountedPtr<Tracked> c(new Tracked);
        EXPECT_EQ(Tracked::alive, 2);
        c = a;  // c's old object had no other holder
        EXPECT_EQ(Tracked::alive, 1);
        EXPECT_EQ(a.UseCount(), 3u);
        c = a;  // same object: nothing
        EXPECT_EQ(a.UseCount(), 3u);
        b.Release();
        EXPECT_EQ(a.UseCount(), 2u);
        EXPECT_FALSE(b);
    }
    EXPECT_EQ(Tracked::alive, 0);
    CountedPtr<Tracked> null(nullptr);
    EXPECT_EQ(null.UseCount(), 1u);
}

TEST(CountedPtr, ResetKeepsOtherHoldersAndReusesALastCount)
{
    CountedPtr<Tracked> a(new Tracked);
    CountedPtr<Tracked> b(a);
    Tracked* old = a.get();
    a.Reset(new Tracked);
    EXPECT_EQ(b.get(), old);
    EXPECT_EQ(b.UseCount(), 1u);
    EXPECT_EQ(a.UseCount(), 1u);
    EXPECT_EQ(Tracked::alive, 2);
    a.Reset(a.get());  // the same pointer: nothing happens
    EXPECT_EQ(Tracked::alive, 2);
    b.Reset(new Tracked);  // last holder: the old object goes
    EXPECT_EQ(Tracked::alive, 2);
    EXPECT_EQ(b.UseCount(), 1u);
    a.Release();
    b.Release();
    EXPECT_EQ(Tracked::alive, 0);
}
