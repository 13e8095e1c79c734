// The code tables and their lookup.

#include "mapping/CodeTables.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// Both the prefixed and unprefixed forms of a code map to the same meaning, while lowercase, a
// leading or trailing space, an empty string and a bare "T-" all give "Unknown", so the lookup
// must neither trim nor fold case nor match a prefix.
TEST(CodeMeaning, SearchesTheTablesInOrderAndComparesExactly)
{
    const struct {
        const char* code;
        const char* meaning;
    } cases[] = {
        {"T-11170", "Maxilla"},  // jaw regions
        {"11170", "Maxilla"},    // anatomic regions
        {"D1217", "Maxilla and mandible"},
        {"T-D1217", "Maxilla and mandible"},
        {"T-54520", "Mandibular right third molar tooth"},            // last permanent tooth
        {"T-54750", "Deciduous mandibular right second molar tooth"},  // last deciduous tooth
        {"T-54210", "Maxillary right third molar tooth"},
        {"T-54610", "Deciduous maxillary right central incisor tooth"},
        {"D3000", "Chest"},
        {"D6151", "Uterus and fallopian tubes"},
        {"280A0", "Apex of Lung"},
        {"5100D", "Occlusal"},
        {"51005", "Anterior 1"},
        {"T-D1213", "Jaw Region"},
        {"t-54210", "Unknown"},
        {" T-54210", "Unknown"},
        {"T-54210 ", "Unknown"},
        {"", "Unknown"},
        {"T-", "Unknown"},
    };
    // The code is quoted in the message so that a stray space shows in a failure.
    for (const auto& c : cases)
        EXPECT_STREQ(CodeMeaning(c.code), c.meaning) << "'" << c.code << "'";
}

TEST(CodeTables, HoldTheirRowsWithTheTeethPlaced)
{
    // Fixed rows and positions are pinned, so reordering or editing a table breaks this test.
    EXPECT_STREQ(AnatomicRegionCodes.front().code, "D3000");
    EXPECT_STREQ(AnatomicRegionCodes.back().code, "D6151");
    EXPECT_STREQ(JawRegionCodes[2].meaning, "Maxilla");
    EXPECT_STREQ(IntraOralViewCodes[5].code, "5100A");
    EXPECT_STREQ(IntraOralViewCodes[5].meaning, "Molar 1");

    // Each quadrant holds its teeth once: 8 permanent, 5 deciduous.
    for (const auto& [table, firstQuadrant, teeth] :
         {std::tuple{&PermanentToothCodes[0], 1, 8}, std::tuple{&DeciduousToothCodes[0], 5, 5}}) {
        // The loop holds only a pointer to each table's first row, so the row count is chosen by
        // the teeth count: 8 picks the permanent table, any other value picks the deciduous one.
        const std::size_t rows = teeth == 8 ? PermanentToothCodes.size() : DeciduousToothCodes.size();
        // The set drops duplicate (quadrant, tooth) pairs, so its size equals the row count only
        // if no place appears twice.
        std::set<std::pair<int, int>> places;
        for (std::size_t i = 0; i < rows; ++i) {
            // Quadrants must run from firstQuadrant to three above it: 1 to 4 for permanent teeth,
            // 5 to 8 for deciduous teeth.
            EXPECT_GE(table[i].quadrant, firstQuadrant);
            EXPECT_LT(table[i].quadrant, firstQuadrant + 4);
            EXPECT_GE(table[i].tooth, 1);
            EXPECT_LE(table[i].tooth, teeth);
            places.emplace(table[i].quadrant, table[i].tooth);
        }
        EXPECT_EQ(places.size(), rows);
    }
    EXPECT_EQ(PermanentToothCodes[16].quadrant, 3);  // "T-54370", lower left third molar
    EXPECT_EQ(PermanentToothCodes[16].tooth, 8);
    // With five teeth a quadrant, rows 10 and 15 open the third and fourth groups of five; the
    // expected quadrants and codes fix which teeth those rows hold.
    EXPECT_EQ(DeciduousToothCodes[10].quadrant, 7);  // "T-54760" comes before the lower right teeth
    EXPECT_STREQ(DeciduousToothCodes[10].code, "T-54760");
    EXPECT_EQ(DeciduousToothCodes[15].quadrant, 8);
    EXPECT_STREQ(DeciduousToothCodes[15].code, "T-54710");
}

TEST(MakeCodeSequence, GivesOneCodeItem)
{
    // The result is an owning pointer to an item list that is dereferenced here, so it must not be
    // null.
    const auto items = MakeCodeSequence("T-54210", "SNM3", "Maxillary right third molar tooth");
    ASSERT_EQ(items->size(), 1u);
    const DicomDataSet& item = *items->front();
    // Exactly three elements are expected, one each for the code, scheme and meaning, with nothing
    // else added.
    EXPECT_EQ(item.elements.size(), 3u);
    EXPECT_EQ(item.GetString(MakeTag(0x0008, 0x0100), VR_SH), "T-54210");
    // The element's stored VR is checked directly, since GetString is handed a VR and so would not
    // show what the element itself holds.
    EXPECT_EQ(item.GetElement(MakeTag(0x0008, 0x0100))->vr, VR_SH);
    EXPECT_EQ(item.GetString(MakeTag(0x0008, 0x0102), VR_SH), "SNM3");
    EXPECT_EQ(item.GetElement(MakeTag(0x0008, 0x0104))->vr, VR_LO);
    EXPECT_EQ(item.GetString(MakeTag(0x0008, 0x0104), VR_LO), "Maxillary right third molar tooth");
}

TEST(JoinCodeValues, JoinsTheNonEmptyCodeValuesInItemOrder)
{
    DicomItemList items;
    // The values cover an empty string, an item without the tag, and a value padded with spaces;
    // only the three real codes must survive, trimmed and joined by commas with no spaces.
    for (const char* value : std::initializer_list<const char*>{"T-54210", "", nullptr, " T-54220 ", "T-11170"}) {
        items.push_back(CountedPtr<DicomDataSet>(new DicomDataSet));
        if (value)
            items.back()->SetString(MakeTag(0x0008, 0x0100), VR_SH, value);
    }
    // A null entry in the list must be skipped rather than dereferenced.
    items.push_back(CountedPtr<DicomDataSet>());  // an empty entry
    EXPECT_EQ(JoinCodeValues(items), "T-54210,T-54220,T-11170");
    // An empty list gives an empty string, and a single item gives its value with no comma.
    EXPECT_EQ(JoinCodeValues(DicomItemList{}), "");
    EXPECT_EQ(JoinCodeValues(*MakeCodeSequence("T-D1217", "SNM3", "Maxilla and mandible")), "T-D1217");
}

}  // namespace
