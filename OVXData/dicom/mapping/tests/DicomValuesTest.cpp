// Dates, times, person names and new UIDs. OLE dates of the cases are
// counted by hand: 2000-01-01 is day 36526, so 2005-03-14 is day 38425.

#include "mapping/DicomValues.h"

#include <ovx/testing/machine.h>
#include <win/kernel.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// Midnight of the date most cases use; a time of day is added to it as a fraction of one day.
constexpr double k20050314 = 38425.0;
// Turns a clock time into a fraction of a day. For example, 9:30:15 is 32400 + 1800 + 15 = 34215
// seconds, and 34215 / 86400 is about 0.396.
constexpr double Seconds(int h, int m, int s) { return (h * 3600 + m * 60 + s) / 86400.0; }

// One input text, whether the parser must accept it, and the value it must give; the value is
// compared only when valid is true.
struct ParseCase {
    const char* text;
    bool valid;
    double value;
};

TEST(ParseDicomDate, TakesTheFirstEightCharactersAtMidnight)
{
    // Day 0 is 1899-12-30, and the day before it reads as -1, so dates before day 0 parse too. The
    // last case repeats the first after the rejected texts and must still parse the same way.
    const ParseCase cases[] = {
        {"20050314", true, k20050314},
        {"20000101", true, 36526.0},
        {"19700101", true, 25569.0},
        {"18991230", true, 0.0},
        {"18991229", true, -1.0},
        {"200503140930", true, k20050314},  // a time is not read
        {"2005031", false, 0.0},            // shorter than 8
        {"", false, 0.0},
        {"20051314", false, 0.0},  // month 13
        {"20050230", false, 0.0},  // 30 February
        {"00990101", false, 0.0},  // year 99 is before the calendar's range
        {"2005-03-14", false, 0.0},  // "-0" has no leading digits: month 0
        {"20050314", true, k20050314},
    };
    // The text is streamed into each failure message so a failing case names itself; an invalid
    // result's value is not checked.
    for (const ParseCase& c : cases) {
        const DicomDate date = ParseDicomDate(c.text);
        EXPECT_EQ(date.valid, c.valid) << c.text;
        if (c.valid) {
            EXPECT_DOUBLE_EQ(date.value, c.value) << c.text;
        }
    }
}

TEST(ParseDicomDateTime, ReadsHourMinuteAndSecondWhereTheTextReachesThem)
{
    // Each time field is read only when the text holds both of its digits: 10 characters for the
    // hour, 12 for the minute and 14 for the second. A fraction after the seconds is dropped. Hour
    // 24 and minute 60 are rejected, and "2005" is too short for the date itself.
    const ParseCase cases[] = {
        {"20050314093015", true, k20050314 + Seconds(9, 30, 15)},
        {"20050314093015.250", true, k20050314 + Seconds(9, 30, 15)},
        {"200503140", true, k20050314},                           // 9 characters: no hour
        {"2005031409", true, k20050314 + Seconds(9, 0, 0)},       // hour only
        {"20050314093", true, k20050314 + Seconds(9, 0, 0)},      // 11: no minute
        {"200503140930", true, k20050314 + Seconds(9, 30, 0)},    // 12: minute
        {"2005031409301", true, k20050314 + Seconds(9, 30, 0)},   // 13: no second
        {"20050314235959", true, k20050314 + Seconds(23, 59, 59)},
        {"20050314240000", false, 0.0},
        {"20050314096000", false, 0.0},
        {"2005", false, 0.0},
    };
    for (const ParseCase& c : cases) {
        const DicomDate date = ParseDicomDateTime(c.text);
        EXPECT_EQ(date.valid, c.valid) << c.text;
        if (c.valid) {
            // A near match is used because day fractions such as Seconds(9, 30, 15) are not exact
            // in binary; 1e-9 of a day is under 0.1 ms.
            EXPECT_NEAR(date.value, c.value, 1e-9) << c.text;
        }
    }

    // ParseDateAndTime joins separate date and time texts; the ".250" fraction is dropped as in
    // the combined text.
    const DicomDate withTime = ParseDateAndTime("20050314", "093015.250");
    ASSERT_TRUE(withTime.valid);
    EXPECT_NEAR(withTime.value, k20050314 + Seconds(9, 30, 15), 1e-9);
    // An empty time gives the date's midnight exactly, so an exact comparison holds.
    const DicomDate withoutTime = ParseDateAndTime("20050314", "");
    ASSERT_TRUE(withoutTime.valid);
    EXPECT_DOUBLE_EQ(withoutTime.value, k20050314);
}

TEST(FormatDicomDate, WritesDateAndTimeUnlessNullOrMidnight)
{
    // A date to format with the date text and time text it must give; the combined text is checked
    // as their concatenation.
    const struct {
        DicomDate date;
        const char* da;
        const char* tm;
    } cases[] = {
        {{k20050314, true}, "20050314", ""},  // midnight: no time
        {{k20050314 + Seconds(9, 30, 15), true}, "20050314", "093015"},
        {{k20050314 + Seconds(23, 59, 59), true}, "20050314", "235959"},
        {{0.0, true}, "", ""},  // the null date
        {{0.5, true}, "", "120000"},  // noon of 1899-12-30
        {{-1.0, true}, "18991229", ""},
        {{36526.0, true}, "20000101", ""},
        {{k20050314 + Seconds(9, 30, 15), false}, "", ""},
        {{1e12, true}, "", ""},  // beyond the calendar
    };
    // The combined form must equal date text then time text, so midnight gives just the eight date
    // digits, and the null date gives nothing.
    for (const auto& c : cases) {
        EXPECT_EQ(FormatDicomDate(c.date), c.da) << c.date.value;
        EXPECT_EQ(FormatDicomTime(c.date), c.tm) << c.date.value;
        EXPECT_EQ(FormatDicomDateTime(c.date), std::string(c.da) + c.tm) << c.date.value;
    }
}

TEST(PersonNames, SplitAtTheFirstCaretAndJoinLastFirst)
{
    // The name is cut only at the first caret: everything after it, further carets included,
    // becomes the first part ("John^M", "^^Dr"). A name without a caret is all last part. Bytes
    // above 0x7F pass through unchanged.
    const struct {
        const char* pn;
        const char* last;
        const char* first;
    } splits[] = {
        {"Doe^John^M^^", "Doe", "John^M"},
        {"Doe^John", "Doe", "John"},
        {"Doe", "Doe", ""},
        {"", "", ""},
        {"^", "", ""},
        {"^John", "", "John"},
        {"Doe^^^Dr", "Doe", "^^Dr"},
        {"M\xFCller^J\xF6rg", "M\xFCller", "J\xF6rg"},
    };
    for (const auto& c : splits) {
        // Both outputs start non-empty, so each case also proves that an empty part overwrites
        // them.
        std::string first = "x", last = "y";
        EXPECT_TRUE(SplitPersonName(c.pn, first, last));
        EXPECT_EQ(last, c.last) << c.pn;
        EXPECT_EQ(first, c.first) << c.pn;
    }

    // The join writes last, a caret, then first; the caret is kept even when first, or both parts,
    // are empty, so "" and "" give "^".
    const struct {
        const char* first;
        const char* last;
        const char* pn;
    } joins[] = {{"John", "Doe", "Doe^John"}, {"", "", "^"}, {"John^M", "Doe", "Doe^John^M"}, {"", "Doe", "Doe^"}};
    for (const auto& c : joins) {
        std::string pn;
        EXPECT_TRUE(JoinPersonName(c.first, c.last, pn));
        EXPECT_EQ(pn, c.pn);
    }
}

TEST(UidRandom, FollowsTheRuntimeGeneratorOfFifteenBits)
{
    // The runtime's rand after srand(1).
    UidRandom seeded(1);
    // Ten draws after seed 1 must match the runtime generator's sequence exactly.
    for (unsigned expected : {41u, 18467u, 6334u, 26500u, 19169u, 15724u, 11478u, 29358u, 26962u, 24464u})
        EXPECT_EQ(seeded.Next(), expected);
    // With any other seed, every one of 100000 draws must stay below 32768, the 15-bit range.
    UidRandom any(0xDEADBEEF);
    for (int i = 0; i < 100000; ++i)
        ASSERT_LT(any.Next(), 32768u);
}

// The four numeric fields that follow the fixed root of a generated UID.
struct UidParts {
    unsigned kind = 0;
    unsigned long serial = 0, guidWord = 0, random = 0;
};

// Gives true only when all four fields scan and printing them again gives the very same text. %n
// is not counted in sscanf's return, hence the 4, and it records where scanning stopped so
// trailing text fails. The reprint also rejects leading zeros: "...400.05..." scans kind 5 but
// reprints as "...400.5...".
bool ParseUid(const std::string& uid, UidParts& parts)
{
    // Every field a plain decimal: printing the parts again gives the UID.
    int end = 0;
    if (std::sscanf(uid.c_str(), "1.2.840.775533.400.%u.%lu.%lu.%lu%n", &parts.kind, &parts.serial, &parts.guidWord,
                    &parts.random, &end) != 4)
        return false;
    // Room for the root and four decimal fields; a truncated reprint would not match and would
    // give false.
    char again[96];
    std::snprintf(again, sizeof again, "1.2.840.775533.400.%u.%lu.%lu.%lu", parts.kind, parts.serial, parts.guidWord,
                  parts.random);
    return static_cast<std::size_t>(end) == uid.size() && uid == again;
}

}  // namespace

// The first UIDs of a fresh process: the generator is seeded with the first
// GUID's first word.
OVX_CHILD_PROCESS(FirstUids) {
    // Runs in a fresh process so these are its first two UIDs. The return codes 1 to 3 tell the
    // parent's Wait which step failed.
    UidParts first, second;
    if (!ParseUid(NewUid(kImageUidKind), first) || !ParseUid(NewUid(kImageUidKind), second))
        return 1;
    // A generator seeded with the first UID's GUID word must give the first UID's random part and
    // then the second's, so the generator is seeded once per process, not once per UID.
    UidRandom expected(static_cast<std::uint32_t>(first.guidWord));
    if (expected.Next() != first.random)
        return 2;
    if (expected.Next() != second.random)
        return 3;
    return 0;
}

TEST(NewUid, NamesRootKindVolumeGuidAndRandomPart)
{
    // With a null root path the call reads the current directory's volume; its serial must appear
    // in every UID.
    DWORD serial = 0;
    ASSERT_TRUE(GetVolumeInformationA(nullptr, nullptr, 0, &serial, nullptr, nullptr, nullptr, 0));
    std::string previous;
    // 4294967295 is the largest 32-bit kind, so the longest kind field must print in full and
    // still keep the UID within 64 characters, the DICOM limit for a UID.
    for (unsigned kind : {kStudyUidKind, kSeriesUidKind, kImageUidKind, kViewSetUidKind, 4294967295u}) {
        const std::string uid = NewUid(kind);
        UidParts parts;
        ASSERT_TRUE(ParseUid(uid, parts)) << uid;
        EXPECT_LE(uid.size(), 64u);
        EXPECT_EQ(parts.kind, kind);
        EXPECT_EQ(parts.serial, serial);
        EXPECT_LT(parts.random, 32768u);
        // Consecutive UIDs must differ, whatever their kind.
        EXPECT_NE(uid, previous);
        previous = uid;
    }
    // The FirstUids child exits 0 only when both random parts matched.
    EXPECT_EQ(ovx::testing::StartChild("FirstUids").Wait(), 0);
}
