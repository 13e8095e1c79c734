// The store's pure text rules: the atoi reading of stored values, the
// case-insensitive name comparison and the category path.

#include "settings_name_compare.h"
#include "settings_text.h"

#include <settings/xml_settings_file.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>

namespace {

TEST(StoredIntReading, MatchesTheCLibraryAtoi) {
    // The C library's atoi is the reference for every text whose value fits
    // an int.
    const char* texts[] = {"15",  "-7",   "+3",        "  42abc", "\t\n 9", "yes", "",     "-",        "+-1",
                           "0x1F", "007", "12 34",     "-0",      " -410x", "2.5", "1e3",  "2147483647", "-2147483648",
                           " +",  "- 5", "99999999"};
    for (const char* text : texts) EXPECT_EQ(ParseStoredInt(text), std::atoi(text)) << '"' << text << '"';
}

TEST(StoredIntReading, SaturatesBeyondTheIntRange) {
    EXPECT_EQ(ParseStoredInt("2147483648"), INT_MAX);
    EXPECT_EQ(ParseStoredInt("99999999999999999999999"), INT_MAX);
    EXPECT_EQ(ParseStoredInt("-2147483649"), INT_MIN);
    EXPECT_EQ(ParseStoredInt("-99999999999999999999999"), INT_MIN);
}

struct NameCase {
    const char* a;
    const char* b;
    bool ignoreCase;
    int expected;
};

class SettingNameComparison : public testing::TestWithParam<NameCase> {};

TEST_P(SettingNameComparison, GivesTheOrderOfTheFoldedNames) {
    const NameCase& c = GetParam();
    EXPECT_EQ(CompareSettingNames(c.a, c.b, c.ignoreCase), c.expected) << c.a << " / " << c.b;
    EXPECT_EQ(CompareSettingNames(c.b, c.a, c.ignoreCase), -c.expected) << c.b << " / " << c.a;
}

// Names as the document holds them, in UTF-8.
INSTANTIATE_TEST_SUITE_P(
    Cases, SettingNameComparison,
    testing::Values(NameCase{"DEVICEDLL", "Devicedll", true, 0}, NameCase{"DEVICEDLL", "Devicedll", false, -1},
                    NameCase{"reset_duration", "RESET_DURATION", true, 0}, NameCase{"abc", "abd", true, -1},
                    NameCase{"ab", "abc", true, -1}, NameCase{"", "", true, 0}, NameCase{"a", "B", true, -1},
                    NameCase{"a", "B", false, 1},
                    // Windows-1252 letters with a case partner: Ä/ä, É/é, Þ/þ, Œ/œ, Š/š, Ž/ž, Ÿ/ÿ.
                    NameCase{"\xC3\x84rger", "\xC3\xA4RGER", true, 0}, NameCase{"\xC3\x89t\xC3\xA9", "\xC3\xA9T\xC3\x89", true, 0},
                    NameCase{"\xC3\x9E", "\xC3\xBE", true, 0}, NameCase{"\xC5\x92uvre", "\xC5\x93UVRE", true, 0},
                    NameCase{"\xC5\xA0", "\xC5\xA1", true, 0}, NameCase{"\xC5\xBD", "\xC5\xBE", true, 0},
                    NameCase{"\xC5\xB8", "\xC3\xBF", true, 0},
                    // The multiplication and division signs are no letters.
                    NameCase{"\xC3\x97", "\xC3\xB7", true, -1},
                    // Sharp s has no single capital.
                    NameCase{"stra\xC3\x9F" "e", "STRASSE", true, 1}));

struct PathCase {
    const char16_t* root;
    const char16_t* category;
    const char16_t* expected;
};

class CategoryPathRule : public testing::TestWithParam<PathCase> {};

TEST_P(CategoryPathRule, JoinsRootAndCategory) {
    const PathCase& c = GetParam();
    EXPECT_EQ(XmlSettingsFile::CategoryPath(c.root, c.category), std::u16string(c.expected));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CategoryPathRule,
    testing::Values(PathCase{u"Software\\Tamvik Technologies, Inc.\\OVX\\", u"OVX", u"Software\\Tamvik Technologies, Inc.\\OVX\\OVX"},
                    PathCase{u"Software\\Tamvik Technologies, Inc.\\OVX\\", u"Data\\DataListDialog",
                             u"Software\\Tamvik Technologies, Inc.\\OVX\\Data\\DataListDialog"},
                    PathCase{u"Software\\Tamvik Technologies, Inc.\\OVX\\", u"", u"Software\\Tamvik Technologies, Inc.\\OVX"},
                    PathCase{u"Software\\Tamvik Technologies, Inc.\\OVX\\OVX\\", u"Devices",
                             u"Software\\Tamvik Technologies, Inc.\\OVX\\OVX\\Devices"},
                    // Exactly one backslash joins; one leading backslash of the category goes.
                    PathCase{u"Root", u"Cat", u"Root\\Cat"}, PathCase{u"Root", u"\\Cat", u"Root\\Cat"},
                    PathCase{u"Root\\", u"\\\\Cat", u"Root\\\\Cat"},
                    // Every trailing backslash of the whole is trimmed.
                    PathCase{u"Root\\", u"Cat\\\\\\", u"Root\\Cat"}, PathCase{u"Root\\\\", u"", u"Root"},
                    PathCase{u"", u"Cat", u"\\Cat"}));

}  // namespace
