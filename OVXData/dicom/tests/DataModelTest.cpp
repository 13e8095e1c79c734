// The in-memory model: text padding and trimming, numeric readers, element
// order, add/set rules, deep copy and the counted pointer's rules.
#include "dicom/DicomDataSet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

// Counts live instances, so a test can see exactly when a CountedPtr destroys what it holds.
struct Tracked {
    static int alive;
    Tracked() { ++alive; }
    ~Tracked() { --alive; }
};
int Tracked::alive = 0;

// The stored bytes, padding included, as opposed to what GetString returns after trimming.
std::string Bytes(const DicomValuePtr& value)
{
    return std::string(reinterpret_cast<const char*>(value->data.get()), value->length);
}

}  // namespace

// Odd-length text is padded to even length by VR: CS with a space, UI with a NUL. So "ABC" is
// stored as 4 bytes and read back as "ABC". An empty value has length 0 and no data block.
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

// LO and DS lose spaces on both sides, PN and ST only trailing ones, UI its trailing NUL, and OB
// is left as it is.
TEST(DicomValue, TrimmingRulesByVr)
{
    struct Case { DicomVR vr; const char* stored; const char* expected; } cases[] = {
        {VR_LO, "  a b  ", "a b"}, {VR_DS, " 1.5 ", "1.5"}, {VR_PN, " Doe ", " Doe"},
        {VR_ST, " x ", " x"}, {VR_UI, "1.2\0", "1.2"}, {VR_OB, " x ", " x "},
    };
    for (const Case& c : cases) {
        // strlen stops at the NUL, so the UI case adds it back: "1.2\0" is stored as 4 bytes.
        const std::string stored(c.stored, std::strlen(c.stored) + (c.vr == VR_UI ? 1 : 0));
        EXPECT_EQ(TrimForVR(stored, c.vr), c.expected) << c.stored;
    }
}

TEST(DicomValue, MultiValueTextAndShortNumbers)
{
    DicomDataSet set;
    set.AddString(0x00280030, VR_DS, "1\\2\\3");
    // Backslash separates values; index 2 of 1\2\3 is "3", and index 3, past the end, reads as
    // empty.
    EXPECT_EQ(set.GetStringAt(0x00280030, VR_DS, 2), "3");
    EXPECT_EQ(set.GetStringAt(0x00280030, VR_DS, 3), "");

    set.AddUS(0x00280010, 512);
    std::uint16_t out = 77;
    EXPECT_EQ(set.GetUS(0x00280010, 0), 512);
    // A missing value index reads as 0 through GetUS, while TryGetUS reports false and leaves out
    // at 77.
    EXPECT_EQ(set.GetUS(0x00280010, 1), 0);
    EXPECT_FALSE(set.TryGetUS(0x00280010, out, 1));
    EXPECT_EQ(out, 77);
    EXPECT_TRUE(set.TryGetUS(0x00280010, out, 0));
    EXPECT_EQ(out, 512);

    set.AddFD(0x00181164, 0.125);
    EXPECT_DOUBLE_EQ(set.GetFD(0x00181164), 0.125);
    // A tag not in the set reads as 0 or as empty text.
    EXPECT_EQ(set.GetUL(0x00990099), 0u);
    EXPECT_EQ(set.GetString(0x00990099, VR_LO), "");
}

TEST(SplitValues, EmptyAndTrailingPieces)
{
    // Splitting keeps empty pieces: "" gives one empty piece, and a trailing separator adds an
    // empty last piece.
    EXPECT_EQ(SplitValues(""), std::vector<std::string>{""});
    EXPECT_EQ(SplitValues("a\\"), (std::vector<std::string>{"a", ""}));
    EXPECT_EQ(SplitValues("1,2", ','), (std::vector<std::string>{"1", "2"}));
}

TEST(BstrToString, ConvertsToWindows1252)
{
    const char16_t text[] = {u'A', 0x00E9, 0x20AC, 0x4E2D, 0};
    // Windows-1252: U+00E9 keeps its byte 0xE9, the euro sign U+20AC maps to 0x80, and a character
    // with no code page byte becomes '?'.
    EXPECT_EQ(BstrToString(text), std::string("A\xE9\x80?"));
    EXPECT_EQ(BstrToString(nullptr), "");
}

// 0xFFFAFFFA sorts last, so tags are compared as unsigned 32-bit values, not signed ones.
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

// Both ways of filling the map, emplace and AppendAsRead followed by FinishReading, must give tag
// order and keep the first value of a repeated tag. Inserting 5 with 50 and then 5 with 51 holds
// 50.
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
            // The AppendAsRead pass calls FinishReading before anything is looked up or compared.
            if (asRead)
                map.FinishReading();
            const std::vector<std::pair<DicomTag, int>> held(map.begin(), map.end());
            EXPECT_EQ(held, c.held) << c.name << (asRead ? ", as read" : ", emplaced");
            for (const auto& [tag, value] : c.held) {
                ASSERT_NE(map.find(tag), map.end()) << c.name;
                EXPECT_EQ(map.find(tag)->second, value) << c.name;
                EXPECT_EQ(map.count(tag), 1u) << c.name;
            }
            // Tag 4 lies in none of the cases, so both lookups of an absent tag are checked.
            EXPECT_EQ(map.find(4), map.end()) << c.name;
            EXPECT_EQ(map.count(4), 0u) << c.name;
        }
    }
}

TEST(DicomElementMap, EmplaceTellsWhetherItAddedAndEraseRemovesOneTag)
{
    DicomElementMap<int> map;
    EXPECT_TRUE(map.emplace(7, 70).second);
    // A second emplace of a present tag adds nothing and returns the held entry, whose value stays
    // 70.
    const auto [at, added] = map.emplace(7, 71);
    EXPECT_FALSE(added);
    EXPECT_EQ(at->second, 70);
    EXPECT_TRUE(map.emplace(3, 30).second);
    EXPECT_EQ(map.emplace(5, 50).first->first, 5u);
    EXPECT_EQ(map.size(), 3u);
    // erase returns how many entries went: 1, then 0 once the tag is gone.
    EXPECT_EQ(map.erase(5), 1u);
    EXPECT_EQ(map.erase(5), 0u);
    EXPECT_EQ((std::vector<std::pair<DicomTag, int>>(map.begin(), map.end())),
              (std::vector<std::pair<DicomTag, int>>{{3, 30}, {7, 70}}));
    map.clear();
    EXPECT_TRUE(map.empty());
}

// Twelve entries added one by one must sit at consecutive addresses, as in one array.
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

namespace {

// One step of a sequence run on a DicomElementMap and on std::map side by
// side: an insertion, an erasure, a walk that erases the tags divisible by
// `tag` as it goes, or the reader's appending and its end.
struct MapStep {
    // Insert and Erase act on tag; EraseWhileWalking uses tag as the divisor; FinishReading
    // ignores both fields.
    enum Kind { Insert, Erase, EraseWhileWalking, AppendAsRead, FinishReading } kind;
    DicomTag tag;
    int value;
};

struct MapCase {
    const char* name;
    std::vector<MapStep> steps;
};

// Tags 10, 20, 30, ...: the gaps leave tag - 1 and tag + 1 absent for the neighbour lookups in
// RunMapCase.
std::vector<DicomTag> SpacedTags(std::size_t count)
{
    std::vector<DicomTag> tags(count);
    for (std::size_t i = 0; i < count; ++i)
        tags[i] = static_cast<DicomTag>(10 * (i + 1));  // room for absent tags between
    return tags;
}

// A fixed seed gives the same order on every run with one standard library.
std::vector<DicomTag> Shuffled(std::vector<DicomTag> tags, unsigned seed)
{
    std::shuffle(tags.begin(), tags.end(), std::mt19937(seed));
    return tags;
}

std::vector<DicomTag> Reversed(std::vector<DicomTag> tags)
{
    std::reverse(tags.begin(), tags.end());
    return tags;
}

std::vector<DicomTag> FirstOf(std::vector<DicomTag> tags, std::size_t count)
{
    tags.resize(count);
    return tags;
}

// Each step's value is its tag plus value, e.g. tag 30 with 1 gives 31, so a later pass over
// present tags shows whether the first value survived.
void AddSteps(std::vector<MapStep>& steps, MapStep::Kind kind, const std::vector<DicomTag>& tags, int value = 0)
{
    for (const DicomTag tag : tags)
        steps.push_back({kind, tag, static_cast<int>(tag) + value});
}

std::vector<MapCase> MapCases()
{
    // 300 spaced tags, 10 to 3000, serve every case.
    const std::vector<DicomTag> tags = SpacedTags(300);
    std::vector<MapCase> cases;
    auto add = [&cases](const char* name) -> std::vector<MapStep>& { return cases.emplace_back(MapCase{name, {}}).steps; };

    AddSteps(add("ascending"), MapStep::Insert, tags);
    AddSteps(add("descending"), MapStep::Insert, Reversed(tags));
    AddSteps(add("random"), MapStep::Insert, Shuffled(tags, 1));
    {
        auto& steps = add("a tag again, before and after others");
        AddSteps(steps, MapStep::Insert, Shuffled(tags, 2));
        // Every tag is present already, so this pass must add nothing and leave the first values.
        AddSteps(steps, MapStep::Insert, Shuffled(tags, 3), 1);
        AddSteps(steps, MapStep::Erase, Shuffled(tags, 4));
        // After the erase pass all tags are gone, so this pass inserts them anew with value tag +
        // 2, and the next pass adds nothing.
        AddSteps(steps, MapStep::Insert, Reversed(tags), 2);
        AddSteps(steps, MapStep::Insert, tags, 3);
    }
    // The same filled set is emptied in three orders, then refilled from empty.
    for (const auto& [name, erased] : {std::pair{"erased ascending", tags}, std::pair{"erased descending", Reversed(tags)},
                                      std::pair{"erased in random order", Shuffled(tags, 5)}}) {
        auto& steps = add(name);
        AddSteps(steps, MapStep::Insert, Shuffled(tags, 6));
        AddSteps(steps, MapStep::Erase, erased);
        AddSteps(steps, MapStep::Erase, {5, 10, 3000, 3010});  // no longer or never there
        AddSteps(steps, MapStep::Insert, Shuffled(tags, 7), 1);
    }
    {
        auto& steps = add("erased during walks");
        AddSteps(steps, MapStep::Insert, Shuffled(tags, 8));
        // Walks that erase multiples of 3, then of 2, leave only tags that are multiples of
        // neither before the set is refilled.
        steps.push_back({MapStep::EraseWhileWalking, 3, 0});
        steps.push_back({MapStep::EraseWhileWalking, 2, 0});
        AddSteps(steps, MapStep::Insert, Shuffled(tags, 9), 1);
        steps.push_back({MapStep::EraseWhileWalking, 7, 0});
        steps.push_back({MapStep::EraseWhileWalking, 1, 0});
        AddSteps(steps, MapStep::Insert, Reversed(tags), 2);
    }
    {
        auto& steps = add("inserts and erasures mixed");
        std::mt19937 random(10);
        for (int i = 0; i < 3000; ++i) {
            // About a third of the steps erase; tags repeat among 0 to 1990, so both present and
            // absent tags are hit.
            const DicomTag tag = static_cast<DicomTag>(10 * (random() % 200));
            steps.push_back({random() % 3 == 0 ? MapStep::Erase : MapStep::Insert, tag, i});
        }
    }
    {
        auto& steps = add("read out of order with repeated tags, then changed");
        // Appended out of order, then every tag a second time with value + 1; FinishReading must
        // keep the first.
        AddSteps(steps, MapStep::AppendAsRead, Shuffled(tags, 11));
        AddSteps(steps, MapStep::AppendAsRead, Shuffled(tags, 12), 1);
        steps.push_back({MapStep::FinishReading, 0, 0});
        AddSteps(steps, MapStep::Erase, Shuffled(tags, 13));
        AddSteps(steps, MapStep::Insert, Shuffled(tags, 14), 2);
    }
    {
        auto& steps = add("read in order, then changed");
        AddSteps(steps, MapStep::AppendAsRead, tags);
        steps.push_back({MapStep::FinishReading, 0, 0});
        // Tags just around and outside the read range go in after reading ends.
        AddSteps(steps, MapStep::Insert, {5, 15, 2995, 3005});
        AddSteps(steps, MapStep::Erase, Shuffled(tags, 15));
    }
    // The extremes of the unsigned range, with 0 and 0xFFFFFFFF inserted twice.
    AddSteps(add("the lowest and highest tags"), MapStep::Insert,
             {0x80000000, 0x7FFFFFFF, 0xFFFFFFFF, 0, 1, 0xFFFFFFFE, 0x80000001, 0x7FFFFFFE, 0xFFFFFFFF, 0});
    return cases;
}

// Replays a case on a DicomElementMap with blocks of BlockSize entries and on std::map as the
// model. After each step, the contents, size, emptiness and lookups at tag - 1, tag and tag + 1
// must agree.
template <std::size_t BlockSize>
void RunMapCase(const MapCase& c)
{
    SCOPED_TRACE(::testing::Message() << c.name << ", blocks of " << BlockSize);
    DicomElementMap<int, BlockSize> map;
    std::map<DicomTag, int> model;
    using Entry = std::pair<DicomTag, int>;
    using Entries = std::vector<Entry>;
    bool reading = false;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
        const MapStep& step = c.steps[i];
        SCOPED_TRACE(::testing::Message() << "step " << i << ", tag " << step.tag);
        switch (step.kind) {
        case MapStep::Insert: {
            // Both report whether the tag was added and, when it was present already, hold the
            // same earlier value.
            const auto [at, added] = map.emplace(step.tag, step.value);
            const auto [expected, expectedAdded] = model.emplace(step.tag, step.value);
            ASSERT_EQ(added, expectedAdded);
            ASSERT_EQ(at->first, step.tag);
            ASSERT_EQ(at->second, expected->second);
            break;
        }
        case MapStep::Erase:
            ASSERT_EQ(map.erase(step.tag), model.erase(step.tag));
            break;
        case MapStep::EraseWhileWalking: {
            Entries walked;
            // erase(at) returns the entry after the erased one, which must be the one std::map
            // gives next; the walk continues from it without skipping or repeating.
            for (auto at = map.begin(); at != map.end();) {
                walked.push_back(*at);
                if (at->first % step.tag != 0) {
                    ++at;
                    continue;
                }
                const auto expectedNext = model.erase(model.find(at->first));
                at = map.erase(at);
                ASSERT_EQ(at == map.end(), expectedNext == model.end());
                if (at != map.end()) {
                    ASSERT_EQ(*at, Entry(*expectedNext));
                }
            }
            // Each entry is visited once: those walked equal those left plus those erased, e.g.
            // 300 walked = 200 left + 100 multiples of 3.
            ASSERT_EQ(walked.size(), model.size() + static_cast<std::size_t>(std::count_if(
                                         walked.begin(), walked.end(),
                                         [&step](const auto& entry) { return entry.first % step.tag == 0; })));
            break;
        }
        case MapStep::AppendAsRead:
            map.AppendAsRead(step.tag, step.value);
            model.emplace(step.tag, step.value);
            reading = true;
            break;
        case MapStep::FinishReading:
            map.FinishReading();
            reading = false;
            break;
        }
        if (reading)
            continue;  // nothing is looked up while a reader appends
        // Compared in full after every step, so a wrong order shows at the step that made it.
        ASSERT_EQ(Entries(map.begin(), map.end()), Entries(model.begin(), model.end()));
        ASSERT_EQ(map.size(), model.size());
        ASSERT_EQ(map.empty(), model.empty());
        for (const DicomTag tag : {step.tag - 1, step.tag, step.tag + 1}) {
            const auto found = map.find(tag);
            const auto expected = model.find(tag);
            ASSERT_EQ(found == map.end(), expected == model.end()) << tag;
            if (found != map.end()) {
                ASSERT_EQ(*found, Entry(*expected)) << tag;
            }
            ASSERT_EQ(map.count(tag), model.count(tag)) << tag;
        }
    }
    // clear must leave begin equal to end as well as empty.
    map.clear();
    EXPECT_TRUE(map.empty());
    EXPECT_EQ(map.begin(), map.end());
}

// A value that counts how often the entries holding it are moved.
struct MoveCounted {
    // Moves are counted across all instances; copying is deleted, so the map can only move
    // entries.
    static std::size_t moves;
    MoveCounted() = default;
    MoveCounted(const MoveCounted&) = delete;
    MoveCounted& operator=(const MoveCounted&) = delete;
    MoveCounted(MoveCounted&&) noexcept { ++moves; }
    MoveCounted& operator=(MoveCounted&&) noexcept
    {
        ++moves;
        return *this;
    }
};
std::size_t MoveCounted::moves = 0;

enum class TagOrder { Ascending, Descending, Random };

// Random order uses a fixed seed, so each measurement repeats from run to run.
std::vector<DicomTag> TagsInOrder(std::size_t count, TagOrder order)
{
    const std::vector<DicomTag> tags = SpacedTags(count);
    return order == TagOrder::Ascending ? tags : order == TagOrder::Descending ? Reversed(tags) : Shuffled(tags, 16);
}

// Entry moves per tag inserted in `order` (or, with `erasing`, per tag
// erased in that order from a set built in tag order).
double MovesPerTag(std::size_t count, TagOrder order, bool erasing)
{
    DicomElementMap<MoveCounted> map;
    const std::vector<DicomTag> tags = TagsInOrder(count, order);
    // Erasing first fills the set in tag order, and the counter is reset after that, so only the
    // measured insertions or erasures are counted.
    if (erasing) {
        for (const DicomTag tag : SpacedTags(count))
            map.emplace(tag, MoveCounted());
    }
    MoveCounted::moves = 0;
    for (const DicomTag tag : tags) {
        if (erasing)
            map.erase(tag);
        else
            map.emplace(tag, MoveCounted());
    }
    EXPECT_EQ(map.size(), erasing ? 0 : count);
    // The mean over all tags, e.g. 3,000 moves for 1,000 tags give 3.0.
    return static_cast<double>(MoveCounted::moves) / static_cast<double>(count);
}

}  // namespace

TEST(DicomElementMap, AnySequenceOfChangesMatchesAnOrderedMap)
{
    for (const MapCase& c : MapCases()) {
        RunMapCase<4>(c);    // many blocks, halved and joined often
        RunMapCase<64>(c);   // the data set's own
    }
}

// However a set was built or shrunk, its entries lie side by side in runs
// of a quarter of a block (16 entries) or more on average: no node per
// entry, and no trail of near-empty blocks after many erasures.
TEST(DicomElementMap, EntriesStayInFewBlocksHoweverTheSetWasBuiltOrShrunk)
{
    // 1,000 tags; the erasing cases leave 100.
    const std::vector<DicomTag> tags = SpacedTags(1000);
    const struct {
        const char* name;
        std::vector<DicomTag> inserted, erased;
    } cases[] = {
        {"built ascending", tags, {}},
        {"built descending", Reversed(tags), {}},
        {"built in random order", Shuffled(tags, 17), {}},
        {"nine in ten erased in random order", Shuffled(tags, 18), FirstOf(Shuffled(tags, 19), 900)},
        {"nine in ten erased ascending", tags, FirstOf(tags, 900)},
        {"all but every tenth erased", Shuffled(tags, 20), [&tags] {
             std::vector<DicomTag> erased;
             for (std::size_t i = 0; i < tags.size(); ++i) {
                 if (i % 10 != 0)
                     erased.push_back(tags[i]);
             }
             return erased;
         }()},
    };
    for (const auto& c : cases) {
        DicomElementMap<int> map;
        for (const DicomTag tag : c.inserted)
            map.emplace(tag, 0);
        for (const DicomTag tag : c.erased)
            map.erase(tag);
        ASSERT_EQ(map.size(), c.inserted.size() - c.erased.size()) << c.name;
        std::size_t runs = 0;
        const std::pair<DicomTag, int>* previous = nullptr;
        for (const auto& entry : map) {
            // A run ends wherever the next entry does not sit directly after the previous one in
            // memory.
            if (!previous || &entry != previous + 1)
                ++runs;
            previous = &entry;
        }
        // E.g. 100 entries left may lie in at most 100 / 16 + 1 = 7 runs.
        EXPECT_LE(runs, map.size() / 16 + 1) << c.name;
    }
}

// A tag put before the end, or taken from before the end, moves a bounded
// number of entries, not all the later ones: the moves per tag stay about
// the same for a set sixteen times larger (a cost logarithmic in the size
// would grow by half; one linear in it, sixteen times).
TEST(DicomElementMap, EntriesMovedPerTagDoNotGrowWithTheSetsSize)
{
    const struct {
        const char* name;
        TagOrder order;
        bool erasing;
    } cases[] = {
        {"built ascending", TagOrder::Ascending, false},   {"built descending", TagOrder::Descending, false},
        {"built in random order", TagOrder::Random, false}, {"emptied ascending", TagOrder::Ascending, true},
        {"emptied descending", TagOrder::Descending, true}, {"emptied in random order", TagOrder::Random, true},
    };
    for (const auto& c : cases) {
        const double small = MovesPerTag(1000, c.order, c.erasing);
        const double large = MovesPerTag(16000, c.order, c.erasing);
        // The limit is twice the small figure and at least 2: 0.4 moves per tag allows 2.0 for
        // 16,000 tags, and 3 allows 6.
        EXPECT_LE(large, 2 * std::max(small, 1.0)) << c.name << ": " << small << " moves per tag for 1,000 tags, "
                                                   << large << " for 16,000";
    }
}

TEST(DicomValueBytes, UpToEightBytesAreKeptInTheValueAndLongerOnesInABlock)
{
    const std::uint8_t source[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    // Lengths 1 to 12 cross the 8-byte line, each made both from a copied buffer and from a
    // handed-over block.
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
            // Inline storage shows as a data pointer inside the DicomValue object itself.
            const bool inValue = value->data.get() >= begin && value->data.get() < begin + sizeof(DicomValue);
            EXPECT_EQ(inValue, length <= 8) << length << (fromBlock ? " from a block" : " copied");
        }
    }
    DicomDataSet set;
    set.AddUS(0x00280010, 512);
    set.AddFD(0x00181164, 0.125);
    set.AddString(0x00080060, VR_CS, "SR");
    set.AddString(0x00080018, VR_UI, "1.2.826.0.1.3680043.2.1125.41");
    // A US (2 bytes), an FD (8) and the 2-byte CS fit inline; the UI is longer and is only read
    // back.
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
    // TakeBlock hands the 4 inline bytes out as a block, changes included, and leaves data null.
    std::unique_ptr<std::uint8_t[]> block = value.data.TakeBlock(4);
    EXPECT_EQ(value.data, nullptr);
    EXPECT_EQ(std::vector<std::uint8_t>(block.get(), block.get() + 4), (std::vector<std::uint8_t>{9, 0x55, 7, 6}));

    value.SetRaw(VR_OW, 16, std::make_unique<std::uint8_t[]>(16));
    std::uint8_t* held = value.data.get();
    EXPECT_EQ(value.data.TakeBlock(16).get(), held) << "a block is handed over as it is";
    // data also takes a block by assignment and drops it by reset or by assigning null.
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
        // Make keeps the object and its count together, and it must obey the same counting as a
        // separately allocated object.
        auto a = CountedPtr<Tracked>::Make();
        EXPECT_EQ(Tracked::alive, 1);
        EXPECT_EQ(a.UseCount(), 1u);
        CountedPtr<Tracked> b(a);
        CountedPtr<Tracked> c;
        c = b;
        EXPECT_EQ(a.UseCount(), 3u);
        // Moving hands over the holding without changing the count and leaves the source empty.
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
    // Assignment drops b's previous object, so the made object that replaces it leaves 2 alive.
    b = CountedPtr<Tracked>::Make();
    EXPECT_EQ(Tracked::alive, 2);
    a.Release();
    b.Release();
    EXPECT_EQ(Tracked::alive, 0);

    // Make passes its arguments to the constructor: std::string(3, 'x').
    const auto text = CountedPtr<std::string>::Make(3, 'x');
    EXPECT_EQ(*text, "xxx");
}

TEST(DicomDataSet, AddKeepsAndSetReplaces)
{
    DicomDataSet set;
    // Add keeps a present value (second is false); Set replaces it and still reports true.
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
    // A sequence with no items has length 0; one with items gets the undefined length 0xFFFFFFFF.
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

    // The copy shares element values, raising their use count by one, but clones sequence items,
    // so adding to a copied item leaves the source's item as it was.
    const std::uint32_t before = source.GetElement(0x00100010).UseCount();
    DicomDataSet copy(source);
    EXPECT_EQ(copy.transferSyntax, TransferSyntax::RLELossless);
    EXPECT_EQ(copy.GetElement(0x00100010).get(), source.GetElement(0x00100010).get());
    EXPECT_EQ(source.GetElement(0x00100010).UseCount(), before + 1);
    DicomDataSet* copiedItem = (*copy.GetItems(0x00082218))[0].get();
    EXPECT_NE(copiedItem, item.get());
    copiedItem->AddString(0x00080102, VR_SH, "X");
    EXPECT_FALSE(item->Exists(0x00080102));
    // Counting nested elements: the source has the PN, the sequence and the item's SH (3); the
    // copy adds the item's X (4).
    EXPECT_EQ(copy.CountElements(true), 4u);
    EXPECT_EQ(source.CountElements(true), 3u);
    // The pixel cache is not carried into the copy.
    EXPECT_FALSE(copy.pixelCache.HoldsBytes());
}

TEST(DicomDataSet, CopyElementsSharesListedTagsWithoutReplacing)
{
    DicomDataSet source;
    source.AddString(0x00100010, VR_PN, "DOE");
    source.AddString(0x00100020, VR_LO, "ID1");
    DicomDataSet target;
    target.AddString(0x00100020, VR_LO, "KEEP");
    // The list ends at tag 0. A tag the target holds keeps its value, and one the source lacks is
    // skipped.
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
    // Creators sit in (gggg,0010) to (gggg,00FF). With 0x10 taken, the first free slot 0x11 gets
    // the new creator, and asking again returns the same slot without adding an element.
    EXPECT_EQ(set.ReservePrivateBlock(0x0009, "TAMVIK TECHNOLOGIES - Viewset Creator ID"), 0x11);
    EXPECT_EQ(set.GetString(0x00090011, VR_LO), "TAMVIK TECHNOLOGIES - Viewset Creator ID");
    EXPECT_EQ(set.ReservePrivateBlock(0x0009, "TAMVIK TECHNOLOGIES - Viewset Creator ID"), 0x11);
    EXPECT_EQ(set.CountElements(false), 2u);
    set.AddString(0x00210010, VR_LO, "NOTES  ");
    // The creator was stored with trailing spaces, yet the search finds it.
    EXPECT_EQ(set.FindPrivateBlock(0x0021, "NOTES"), 0x10);
    // Group 0x0008 is even and has no private blocks, so both calls give -1.
    EXPECT_EQ(set.FindPrivateBlock(0x0008, "NOTES"), -1);
    EXPECT_EQ(set.ReservePrivateBlock(0x0008, "NOTES"), -1);
    // Fills all 240 creator slots, 0x10 to 0xFF, so none is left to reserve.
    for (int b = 0x10; b <= 0xFF; ++b)
        set.AddString(MakeTag(0x0011, static_cast<std::uint16_t>(b)), VR_LO, "X");
    EXPECT_EQ(set.ReservePrivateBlock(0x0011, "NEW"), -1);
    // Only (gggg,0010) to (gggg,00FF) name creators; the first in block order wins.
    set.AddString(0x00130005, VR_LO, "LOW");
    set.AddString(0x00131000, VR_LO, "HIGH");
    set.AddString(0x00130030, VR_LO, "TWICE");
    set.AddString(0x00130020, VR_LO, "TWICE");
    set.AddString(0x001300FF, VR_LO, "LAST");
    EXPECT_EQ(set.FindPrivateBlock(0x0013, "LOW"), -1);
    EXPECT_EQ(set.FindPrivateBlock(0x0013, "HIGH"), -1);
    EXPECT_EQ(set.FindPrivateBlock(0x0013, "TWICE"), 0x20);
    EXPECT_EQ(set.FindPrivateBlock(0x0013, "LAST"), 0xFF);
    // LOW sits at element 0x05, outside the creator range, so slot 0x10 is still free.
    EXPECT_EQ(set.ReservePrivateBlock(0x0013, "LOW"), 0x10);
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
    // Even a null holder reports a use count of 1.
    CountedPtr<Tracked> null(nullptr);
    EXPECT_EQ(null.UseCount(), 1u);
}

TEST(CountedPtr, ResetKeepsOtherHoldersAndReusesALastCount)
{
    CountedPtr<Tracked> a(new Tracked);
    CountedPtr<Tracked> b(a);
    Tracked* old = a.get();
    // Reset on a shared holder leaves the others with the old object and gives this one a count of
    // its own.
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
