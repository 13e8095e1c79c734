// The accessor over the settings file: reading, writing, deleting, counting
// and enumerating, checked against an independent reading of the file.

#include "settings_test_support.h"

#include <settings/settings_accessor.h>
#include <settings/settings_keys.h>

#include <win/kernel.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

// Prefix of every stored category name. WriteBody expands "~" into it and Dump folds it back, so
// test texts and expected dumps write only the part after the root.
constexpr char kRoot[] = "Software\\Tamvik Technologies, Inc.\\OVX\\";

// "~" in a test's text stands for the default root.
std::string Expand(const std::string& text) {
    // Each '~' becomes the whole root, so "~OVX" turns into kRoot followed by "OVX". No test text
    // can hold a literal '~'.
    std::string out;
    for (char c : text) {
        if (c == '~') out += kRoot;
        else out += c;
    }
    return out;
}

// Writes the file's bytes directly, with the declaration and the OVXSettings root around the body,
// so the accessor meets a file it did not write itself. Bodies use single-quoted attributes, which
// XML accepts.
void WriteBody(const char* body) {
    WriteSettingsFileBytes("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<OVXSettings>" + Expand(body) + "</OVXSettings>\n");
}

// The file as "category[name=~OVX] setting[name=A type=boolean value=1] ...",
// attributes in document order, the default root shown as "~".
std::string Dump() {
    // The file is read independently of the accessor. "(unparsable)" matches no expected dump, so
    // a change that leaves the file unreadable fails the comparison.
    const StoredFile file = ReadStoredFile();
    if (!file.parsed) return "(unparsable)";
    std::string out;
    // Appends one element as name[attr=value ...], with a space before every element but the
    // first. Attributes keep their stored order, so an added, dropped or reordered attribute
    // changes the dump.
    const auto element = [&](const StoredElement& e) {
        if (!out.empty()) out += ' ';
        out += e.element + "[";
        for (std::size_t i = 0; i < e.attributes.size(); ++i) {
            std::string value = e.attributes[i].second;
            // Only a value that starts with the root is shortened, and this holds for any
            // attribute, not just name. A value holding the root elsewhere is shown unchanged.
            if (value.rfind(kRoot, 0) == 0) value = "~" + value.substr(std::strlen(kRoot));
            out += (i ? " " : "") + e.attributes[i].first + "=" + value;
        }
        out += "]";
    };
    // Categories come in document order, each followed by its own settings. A category with no
    // settings still shows up, which is how DeleteKeepsTheEmptyCategory sees the category survive.
    for (const StoredCategory& c : file.categories) {
        element(c.element);
        for (const StoredElement& s : c.settings) element(s);
    }
    return out;
}

using SettingsAccessorTest = SettingsStoreTest;

// The fixture starts without a settings file. The first operation creates the empty document,
// fails because nothing is stored, and leaves the caller's 410 in place.
TEST_F(SettingsAccessorTest, FirstUseCreatesTheEmptyDocumentAndTheReadKeepsItsDefault) {
    ASSERT_FALSE(SettingsFileExists());
    SettingsAccessor settings;
    int resetDuration = 410;
    EXPECT_FALSE(settings.ReadInt(SettingsKeys::Ovx::kCategory, SettingsKeys::Ovx::RESET_DURATION, resetDuration));
    EXPECT_EQ(resetDuration, 410);
    ASSERT_TRUE(SettingsFileExists());
    const StoredFile file = ReadStoredFile();
    EXPECT_TRUE(file.parsed);
    EXPECT_EQ(file.rootName, "OVXSettings");
    EXPECT_TRUE(file.categories.empty());
    // The declaration is searched for anywhere in the bytes, so its position and the whitespace
    // around it are not fixed.
    EXPECT_NE(ReadSettingsFileBytes().find("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"), std::string::npos);
}

// ---- Reading ---------------------------------------------------------------

struct ReadCase {
    const char* what;
    const char* body;
    const char* category;
    const char* key;
    bool found;
    // For a found case, ReadBool is expected to give number != 0. That makes the ReadInt result
    // decide the bool too.
    const char* text;  // ReadString's result when found
    int number;        // ReadInt's result when found
    // -1 means Exists agrees with found. 0 or 1 gives Exists its own answer, which only
    // AttributelessSettingIsUnreadable needs.
    int exists = -1;   // Exists, when it differs from `found`
};

// Combines the store fixture with a ReadCase parameter, so every case below starts from the same
// empty state and writes its own body.
class SettingsReadCases : public SettingsStoreTest, public testing::WithParamInterface<ReadCase> {};

TEST_P(SettingsReadCases, ReadExistsAndReadIntAgree) {
    const ReadCase& c = GetParam();
    WriteBody(c.body);
    const std::string before = ReadSettingsFileBytes();
    SettingsAccessor settings;
    // Exists is asked first, before any read, so it must find the setting on its own.
    EXPECT_EQ(settings.Exists(c.category, c.key), c.exists < 0 ? c.found : c.exists == 1);

    char buffer[64];
    // Filling the buffer with 'Z' shows whether a failed ReadString wrote anything. Only byte 0 is
    // checked, since a failed read is expected to leave even the first byte alone.
    std::memset(buffer, 'Z', sizeof buffer);
    // -31 matches no found case's number, so an overwrite on failure is visible.
    int number = -31;
    bool flag = false;
    EXPECT_EQ(settings.ReadString(c.category, c.key, buffer, sizeof buffer), c.found);
    EXPECT_EQ(settings.ReadInt(c.category, c.key, number), c.found);
    EXPECT_EQ(settings.ReadBool(c.category, c.key, flag), c.found);
    if (c.found) {
        EXPECT_STREQ(buffer, c.text);
        EXPECT_EQ(number, c.number);
        // Shows a bool as any nonzero integer: "2" reads true, and "yes" parses to 0 and reads
        // false, though both are found.
        EXPECT_EQ(flag, c.number != 0);
    } else {
        EXPECT_EQ(buffer[0], 'Z');
        EXPECT_EQ(number, -31);
        EXPECT_FALSE(flag);
    }
    // Any of the four calls may create or save the file; comparing the bytes shows that reads
    // neither rewrite nor reformat it.
    EXPECT_EQ(ReadSettingsFileBytes(), before) << "a read changes nothing";
}

// The cases fix the reading rules. Category and setting names match without regard to case. A
// category matches only as a whole name, so a child category does not count as its parent. The
// first match in document order wins across categories that differ by case. ReadInt takes leading
// digits after spaces, so "  -12x" gives -12, and gives 0 for text. A setting with no value
// attribute reads empty. A nameless setting exists for the key "" but is unreadable. Quotes and
// query-like text in names match literally. The what field becomes the test name, so it must be
// unique.
INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsReadCases,
    testing::Values(
        ReadCase{"ExactNames", "<category name='~OVX'><setting name='EXP_TIME' type='numerical' value='15'/></category>",
                 "OVX", "EXP_TIME", true, "15", 15},
        ReadCase{"SpellingsShareOneSetting",
                 "<category name='~ovx'><setting name='Devicedll' type='string' value='OVXGRAB.dll'/></category>", "OVX",
                 "DEVICEDLL", true, "OVXGRAB.dll", 0},
        ReadCase{"CategoryIgnoresCase", "<category name='~OVX\\ClearTake'><setting name='image2_weight' value='3'/></category>",
                 "ovx\\cleartake", "IMAGE2_WEIGHT", true, "3", 3},
        ReadCase{"TwoIsTrue", "<category name='~OVX'><setting name='CALIBRATE' type='boolean' value='2'/></category>",
                 "OVX", "CALIBRATE", true, "2", 2},
        ReadCase{"YesIsFalse", "<category name='~OVX'><setting name='CALIBRATE' type='boolean' value='yes'/></category>",
                 "OVX", "CALIBRATE", true, "yes", 0},
        ReadCase{"LeadingDigitsOnly", "<category name='~OVX'><setting name='PORT' type='string' value='  -12x'/></category>",
                 "OVX", "PORT", true, "  -12x", -12},
        ReadCase{"MissingKey", "<category name='~OVX'><setting name='PORT' value='768'/></category>", "OVX", "RAMPUP",
                 false, "", 0},
        ReadCase{"MissingCategory", "<category name='~OVX'><setting name='PORT' value='768'/></category>", "USB", "PORT",
                 false, "", 0},
        ReadCase{"CategoryBelowAnotherIsAnother", "<category name='~OVX\\ClearTake'><setting name='PORT' value='1'/></category>",
                 "OVX", "PORT", false, "", 0},
        // It exists (the query finds it) but cannot be read.
        ReadCase{"AttributelessSettingIsUnreadable", "<category name='~OVX'><setting/></category>", "OVX", "", false, "", 0, 1},
        ReadCase{"SettingWithoutValueReadsEmpty", "<category name='~OVX'><setting name='FRAME' type='numerical'/></category>",
                 "OVX", "frame", true, "", 0},
        ReadCase{"DuplicateCategoriesByCase",
                 "<category name='~OVX'/><category name='~ovx'><setting name='Mapping' value='-1'/></category>", "Ovx",
                 "MAPPING", true, "-1", -1},
        ReadCase{"FirstMatchInDocumentOrder",
                 "<category name='~ovx'><setting name='Mapping' value='4'/></category>"
                 "<category name='~OVX'><setting name='MAPPING' value='5'/></category>",
                 "OVX", "Mapping", true, "4", 4},
        ReadCase{"ApostropheInNames", "<category name=\"~O'Cat\"><setting name=\"it's\" value='v'/></category>",
                 "o'cat", "IT'S", true, "v", 0},
        ReadCase{"BothQuotesInNames", "<category name='~A&quot;&apos;B'><setting name='x&quot;&apos;' value='7'/></category>",
                 "a\"'b", "X\"'", true, "7", 7},
        ReadCase{"QueryTextInANameIsJustText",
                 "<category name='~OVX'><setting name='PORT' value='768'/></category>", "OVX",
                 "x') or ('1'='1", false, "", 0},
        // The document is UTF-8, the interface Windows-1252: "Größe" and "été",
        // and the euro sign (0x80 in the code page).
        ReadCase{"AnsiCodePage",
                 "<category name='~Institution'><setting name='Gr\xC3\xB6\xC3\x9F" "e' value='\xC3\xA9t\xC3\xA9 \xE2\x82\xAC'/></category>",
                 "Institution", "GR\xD6\xDF" "E", true, "\xE9t\xE9 \x80", 0},
        ReadCase{"CharactersOutsideTheCodePageBecomeQuestionMarks",
                 "<category name='~Institution'><setting name='Name' value='\xCE\xA9mega'/></category>", "Institution",
                 "Name", true, "?mega", 0}),
    [](const testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.what); });

// The stored value is 10 characters plus a NUL, 11 bytes in all. Of the 29 '#' bytes, the 18 past
// them must stay, so ReadString does not pad the rest of the buffer.
TEST_F(SettingsAccessorTest, ReadStringCopiesTheValueAndItsNulOnly) {
    WriteBody("<category name='~OVX'><setting name='DEVICE' value='USBOVX.SYS'/></category>");
    SettingsAccessor settings;
    char buffer[29];
    std::memset(buffer, '#', sizeof buffer);
    ASSERT_TRUE(settings.ReadString("OVX", "DEVICE", buffer, sizeof buffer));
    EXPECT_EQ(std::string(buffer, 11), std::string("USBOVX.SYS\0", 11));
    EXPECT_EQ(std::count(buffer + 11, buffer + sizeof buffer, '#'), 18) << "11 bytes copied, no more";
}

// A size of 10 is one short of the 11 bytes needed. The read fails without writing even a
// truncated prefix. A zero size and a null buffer fail too, and exactly 11 bytes succeeds.
TEST_F(SettingsAccessorTest, ReadStringOfAValueThatDoesNotFitFailsAndWritesNothing) {
    WriteBody("<category name='~OVX'><setting name='DEVICE' value='USBOVX.SYS'/></category>");
    SettingsAccessor settings;
    char buffer[16];
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_FALSE(settings.ReadString("OVX", "DEVICE", buffer, 10));
    EXPECT_EQ(std::count(buffer, buffer + sizeof buffer, '#'), 16);
    EXPECT_FALSE(settings.ReadString("OVX", "DEVICE", buffer, 0));
    EXPECT_FALSE(settings.ReadString("OVX", "DEVICE", nullptr, 16));
    EXPECT_TRUE(settings.ReadString("OVX", "DEVICE", buffer, 11));
    EXPECT_STREQ(buffer, "USBOVX.SYS");
}

// ---- Writing and deleting --------------------------------------------------

struct WriteCase {
    const char* what;
    // nullptr writes no file, so the accessor starts from the file it creates itself.
    const char* body;
    // Runs one changing operation on the accessor and returns what that operation reported.
    std::function<bool(SettingsAccessor&)> change;
    bool result;
    // "" stands for a document with no categories at all.
    const char* after;  // the file's dump afterwards
};

class SettingsWriteCases : public SettingsStoreTest, public testing::WithParamInterface<WriteCase> {};

TEST_P(SettingsWriteCases, ChangeTheFileAsStored) {
    const WriteCase& c = GetParam();
    // With no body the test writes nothing, so the case starts from no file.
    if (c.body) WriteBody(c.body);
    SettingsAccessor settings;
    EXPECT_EQ(c.change(settings), c.result);
    EXPECT_EQ(Dump(), c.after);
}

// The cases fix the writing rules. A new setting takes its type from the method: boolean,
// numerical or string, with true and false stored as 1 and 0. A rewrite finds the setting and
// category in any case and keeps the stored name, spelling and type, so WriteInt on a boolean
// stays boolean. A new setting goes into a category only when its name matches exactly; otherwise
// a second category is appended. A setting with no value attribute gets none and still reports
// success. Delete matches both names exactly and keeps the emptied category.
INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsWriteCases,
    testing::Values(
        WriteCase{"NewBoolIsBoolean", nullptr, [](SettingsAccessor& s) { return s.WriteBool("OVX", "AUTO_ACCEPT", true); },
                  true, "category[name=~OVX] setting[name=AUTO_ACCEPT type=boolean value=1]"},
        WriteCase{"NewIntIsNumerical", nullptr, [](SettingsAccessor& s) { return s.WriteInt("OVX", "Mapping", -12); }, true,
                  "category[name=~OVX] setting[name=Mapping type=numerical value=-12]"},
        WriteCase{"NewStringIsString", nullptr,
                  [](SettingsAccessor& s) { return s.WriteString("Data", "Library", "OVXData"); }, true,
                  "category[name=~Data] setting[name=Library type=string value=OVXData]"},
        WriteCase{"FalseIsZero", nullptr, [](SettingsAccessor& s) { return s.WriteBool("OVX", "EQUALIZE", false); }, true,
                  "category[name=~OVX] setting[name=EQUALIZE type=boolean value=0]"},
        WriteCase{"RewriteKeepsTheType",
                  "<category name='~OVX'><setting name='AUTO_ACCEPT' type='boolean' value='1'/></category>",
                  [](SettingsAccessor& s) { return s.WriteInt("OVX", "AUTO_ACCEPT", 5); }, true,
                  "category[name=~OVX] setting[name=AUTO_ACCEPT type=boolean value=5]"},
        WriteCase{"RewriteFindsAnyCase",
                  "<category name='~ovx'><setting name='Devicedll' type='string' value='OVXGRAB.dll'/></category>",
                  [](SettingsAccessor& s) { return s.WriteString("OVX", "DEVICEDLL", "OTHER.DLL"); }, true,
                  "category[name=~ovx] setting[name=Devicedll type=string value=OTHER.DLL]"},
        WriteCase{"NewSettingBesideOthers", "<category name='~OVX'><setting name='PORT' type='numerical' value='768'/></category>",
                  [](SettingsAccessor& s) { return s.WriteInt("OVX", "RAMPUP", 8); }, true,
                  "category[name=~OVX] setting[name=PORT type=numerical value=768] "
                  "setting[name=RAMPUP type=numerical value=8]"},
        WriteCase{"CreateComparesTheCategoryExactly",
                  "<category name='~ovx'><setting name='PORT' type='numerical' value='768'/></category>",
                  [](SettingsAccessor& s) { return s.WriteInt("OVX", "RAMPUP", 8); }, true,
                  "category[name=~ovx] setting[name=PORT type=numerical value=768] category[name=~OVX] "
                  "setting[name=RAMPUP type=numerical value=8]"},
        WriteCase{"SettingWithoutValueStaysWithout",
                  "<category name='~OVX'><setting name='frame' type='numerical'/></category>",
                  [](SettingsAccessor& s) { return s.WriteInt("OVX", "frame", 3); }, true,
                  "category[name=~OVX] setting[name=frame type=numerical]"},
        WriteCase{"NamesWithQuotesAreStoredAsGiven", nullptr,
                  [](SettingsAccessor& s) { return s.WriteString("O'Cat\"", "it's \"x\"", "<&'\">"); }, true,
                  "category[name=~O'Cat\"] setting[name=it's \"x\" type=string value=<&'\">]"},
        WriteCase{"DeleteComparesExactly",
                  "<category name='~OVX'><setting name='Devicedll' type='string' value='OVXGRAB.dll'/></category>",
                  [](SettingsAccessor& s) { return s.Delete("OVX", "DEVICEDLL"); }, false,
                  "category[name=~OVX] setting[name=Devicedll type=string value=OVXGRAB.dll]"},
        WriteCase{"DeleteComparesTheCategoryExactly",
                  "<category name='~ovx'><setting name='Devicedll' type='string' value='OVXGRAB.dll'/></category>",
                  [](SettingsAccessor& s) { return s.Delete("OVX", "Devicedll"); }, false,
                  "category[name=~ovx] setting[name=Devicedll type=string value=OVXGRAB.dll]"},
        WriteCase{"DeleteKeepsTheEmptyCategory",
                  "<category name='~OVX'><setting name='Devicedll' type='string' value='OVXGRAB.dll'/></category>",
                  [](SettingsAccessor& s) { return s.Delete("OVX", "Devicedll"); }, true, "category[name=~OVX]"},
        WriteCase{"DeleteTakesOnlyTheNamedSetting",
                  "<category name='~OVX'><setting name='A' value='1'/><setting name='B' value='2'/></category>",
                  [](SettingsAccessor& s) { return s.Delete("OVX", "A"); }, true,
                  "category[name=~OVX] setting[name=B value=2]"},
        WriteCase{"ADocumentWithAnotherRootTakesNoNewSetting", nullptr,
                  [](SettingsAccessor& s) {
                      // The file is replaced after the accessor exists, so the write meets a
                      // document whose root is not OVXSettings. It reports false, and the empty
                      // dump shows no category was added.
                      WriteSettingsFileBytes("<Other/>");
                      return s.WriteInt("OVX", "PORT", 1);
                  },
                  false, ""}),
    [](const testing::TestParamInfo<WriteCase>& info) { return std::string(info.param.what); });

// Creation compares exactly, so RAMPUP lands in a new "OVX" category after "ovx". Reads match any
// case, so each setting is found through either spelling, and CountSettings adds up both
// categories to give 2.
TEST_F(SettingsAccessorTest, ASettingWrittenBelowAnotherCaseOfItsCategoryIsFoundThroughEither) {
    WriteBody("<category name='~ovx'><setting name='PORT' type='numerical' value='768'/></category>");
    SettingsAccessor settings;
    ASSERT_TRUE(settings.WriteInt("OVX", "RAMPUP", 8));
    int port = 0, rampUp = 0;
    EXPECT_TRUE(settings.ReadInt("OVX", "PORT", port));
    EXPECT_TRUE(settings.ReadInt("ovx", "RAMPUP", rampUp));
    EXPECT_EQ(port, 768);
    EXPECT_EQ(rampUp, 8);
    int count = 0;
    ASSERT_TRUE(settings.CountSettings("OVX", count));
    EXPECT_EQ(count, 2);
}

TEST_F(SettingsAccessorTest, TextsRoundTripThroughTheCodePage) {
    SettingsAccessor settings;
    // The text mixes code-page bytes above 0x7F, XML special characters, both quotes, a tab and a
    // newline. The round trip below needs each one stored and read back unchanged.
    const char* value = "Praxis M\xFCller & S\xF6hne \x80 <1> \"q\" 'a'\ttab\nline";
    ASSERT_TRUE(settings.WriteString("Institution", "Name", value));
    char buffer[128] = {};
    // The read uses other cases of both names than the write did.
    ASSERT_TRUE(settings.ReadString("INSTITUTION", "name", buffer, sizeof buffer));
    EXPECT_STREQ(buffer, value);
    // On disk the document is UTF-8.
    EXPECT_NE(ReadSettingsFileBytes().find("M\xC3\xBCller"), std::string::npos);
    // The 0x80 byte, the euro sign in the code page, is stored as its three-byte UTF-8 form.
    EXPECT_NE(ReadSettingsFileBytes().find("\xE2\x82\xAC"), std::string::npos);
}

TEST_F(SettingsAccessorTest, RootsJoinCategoriesIntoOneStoredName) {
    SettingsAccessor lists;
    // The stored category name is the root followed by the category given to each call, so
    // changing the root moves every name this accessor reaches.
    lists.SetRoot(SettingsKeys::DeviceLists::kRoot);
    // A null root is ignored, so Root still returns the root set before; the check compares its
    // text.
    lists.SetRoot(nullptr);  // changes nothing
    EXPECT_STREQ(lists.Root(), SettingsKeys::DeviceLists::kRoot);
    ASSERT_TRUE(lists.WriteString(SettingsKeys::DeviceLists::kDevices, "USB", "USB sensor"));
    SettingsAccessor settings;
    char buffer[1024] = {};
    EXPECT_TRUE(settings.ReadString(SettingsKeys::DeviceLists::kDevicesCategory, "usb", buffer, sizeof buffer));
    EXPECT_STREQ(buffer, "USB sensor");
    // Both accessors reach one stored name: the default root plus OVX\Devices. The value written
    // through the lists root is read back through the default root.
    EXPECT_EQ(Dump(), "category[name=~OVX\\Devices] setting[name=USB type=string value=USB sensor]");
}

TEST_F(SettingsAccessorTest, SavesLeaveNoTemporaryFile) {
    SettingsAccessor settings;
    // Each of the five writes and the delete saves the file, six saves in all. None of them may
    // leave any other entry in the folder.
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(settings.WriteInt("OVX", "EXP_TIME", i));
    ASSERT_TRUE(settings.Delete("OVX", "EXP_TIME"));
    EXPECT_EQ(SettingsFolderEntries(), std::vector<std::string>{"OVXSettings.xml"});
}

TEST_F(SettingsAccessorTest, AWriteWhoseSaveFailsReportsFailureAndChangesNothing) {
    SettingsAccessor settings;
    ASSERT_TRUE(settings.WriteInt("OVX", "EXP_TIME", 15));
    const std::string before = ReadSettingsFileBytes();
    // The save's temporary file cannot be made where a folder of its name is.
    std::filesystem::create_directory(SettingsFileHostPath() + ".tmp");
    // A rewrite, a new setting and a delete are tried in turn. All three fail, and the bytes show
    // that none of them reached the file.
    EXPECT_FALSE(settings.WriteInt("OVX", "EXP_TIME", 16));
    EXPECT_FALSE(settings.WriteInt("OVX", "NEW_KEY", 1));
    EXPECT_FALSE(settings.Delete("OVX", "EXP_TIME"));
    EXPECT_EQ(ReadSettingsFileBytes(), before);
    std::filesystem::remove(SettingsFileHostPath() + ".tmp");
    // Once the folder is gone, the same accessor saves again, so a failed save does not block
    // later writes.
    EXPECT_TRUE(settings.WriteInt("OVX", "EXP_TIME", 16));
}

TEST_F(SettingsAccessorTest, AReadOnlySettingsFileIsReadButNotReplaced) {
    SettingsAccessor settings;
    ASSERT_TRUE(settings.WriteInt("OVX", "EXP_TIME", 15));
    const std::string before = ReadSettingsFileBytes();
    // A read-only settings file still serves reads, but it cannot be replaced by a save.
    ASSERT_TRUE(SetFileAttributesA(SettingsFileWindowsPath().c_str(), FILE_ATTRIBUTE_READONLY));
    int exposure = 0;
    EXPECT_TRUE(settings.ReadInt("OVX", "EXP_TIME", exposure));
    EXPECT_EQ(exposure, 15);
    EXPECT_FALSE(settings.WriteInt("OVX", "EXP_TIME", 16));
    EXPECT_EQ(ReadSettingsFileBytes(), before);
    // The failed save also removes the temporary file it had made, so only the settings file
    // remains.
    EXPECT_EQ(SettingsFolderEntries(), std::vector<std::string>{"OVXSettings.xml"}) << "no temporary file left";
    // Clearing the attribute shows that writing resumes on the same accessor.
    ASSERT_TRUE(SetFileAttributesA(SettingsFileWindowsPath().c_str(), FILE_ATTRIBUTE_NORMAL));
    EXPECT_TRUE(settings.WriteInt("OVX", "EXP_TIME", 16));
}

// ---- Counting and enumerating ------------------------------------------------

struct ListCase {
    const char* what;
    const char* body;
    const char* category;
    // CountSettings' result, which is 0 when the category is missing or empty.
    int count;
    // The size EnumerateNames reports for a null buffer. It is two more than the length of the
    // names text: "a|bb|" has 5 characters and reports 7.
    int size;
    const char* names;
    // What EnumerateNames returns. It is false for a missing or empty category, even though the
    // size is still set to 2.
    bool found;
};

class SettingsListCases : public SettingsStoreTest, public testing::WithParamInterface<ListCase> {};

TEST_P(SettingsListCases, CountAndEnumerate) {
    const ListCase& c = GetParam();
    WriteBody(c.body);
    SettingsAccessor settings;
    // Starting at -1 shows that CountSettings sets the count even when it finds no category.
    int count = -1;
    EXPECT_TRUE(settings.CountSettings(c.category, count));
    EXPECT_EQ(count, c.count);
    int size = -1;
    // The null-buffer call only measures, and sets size whatever it returns.
    EXPECT_EQ(settings.EnumerateNames(c.category, nullptr, size), c.found);
    EXPECT_EQ(size, c.size);
    // The buffer is the reported size plus four '#' guard bytes. Its first size bytes are zeroed
    // because EnumerateNames appends to the text already there.
    std::vector<char> buffer(static_cast<std::size_t>(size) + 4, '#');
    std::fill(buffer.begin(), buffer.begin() + size, '\0');
    // Passing back the measured size must be enough for the names and their NUL.
    EXPECT_EQ(settings.EnumerateNames(c.category, buffer.data(), size), c.found);
    EXPECT_STREQ(buffer.data(), c.names);
    // The guard bytes past the given size must be untouched.
    EXPECT_EQ(std::count(buffer.begin() + size, buffer.end(), '#'), 4) << "nothing past the size";
}

// The cases fix the listing rules. Each name is followed by '|'. Categories that differ only by
// case are listed together in document order, and other categories between them are skipped. Names
// come in the code page, so the two-byte é in "Série" counts as one byte: 6 characters report a
// size of 8.
INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsListCases,
    testing::Values(
        ListCase{"OneAndTwoCharacters", "<category name='~OVX\\Devices'><setting name='a' value='1'/><setting name='bb' value='2'/></category>",
                 "OVX\\Devices", 2, 7, "a|bb|", true},
        ListCase{"ThreeLetters",
                 "<category name='~OVX'><setting name='a'/><setting name='b'/><setting name='c'/></category>", "ovx", 3, 8,
                 "a|b|c|", true},
        ListCase{"MissingCategory", "<category name='~OVX'><setting name='a'/></category>", "USB", 0, 2, "", false},
        ListCase{"EmptyCategory", "<category name='~OVX'/>", "OVX", 0, 2, "", false},
        ListCase{"DuplicateCategoriesByCaseTogether",
                 "<category name='~OVX\\DeviceDlls'><setting name='One' value='a.dll'/></category>"
                 "<category name='~USB'><setting name='x'/></category>"
                 "<category name='~ovx\\devicedlls'><setting name='Two' value='b.dll'/></category>",
                 "OVX\\DeviceDlls", 2, 10, "One|Two|", true},
        ListCase{"NamesInTheCodePage", "<category name='~OVXDI\\Sensors'><setting name='S\xC3\xA9rie' value='1'/></category>",
                 "OVXDI\\Sensors", 1, 8, "S\xE9rie|", true}),
    [](const testing::TestParamInfo<ListCase>& info) { return std::string(info.param.what); });

TEST_F(SettingsAccessorTest, EnumerateAppendsToTheTextInTheBufferWithinItsSize) {
    WriteBody("<category name='~OVX'><setting name='a'/><setting name='bb'/></category>");
    SettingsAccessor settings;
    char buffer[16];
    std::memset(buffer, '#', sizeof buffer);
    // The buffer holds "x", its NUL and then '#' bytes, so the test sees whether the names are
    // appended after the existing text.
    std::strcpy(buffer, "x");
    int size = 8;  // "x" + "a|bb|" + NUL
    ASSERT_TRUE(settings.EnumerateNames("OVX", buffer, size));
    EXPECT_STREQ(buffer, "xa|bb|");
    // Bytes 7 to 15, nine in all, stay '#'. Byte 7 lies inside the size of 8 but is not written
    // either, so nothing goes past the new NUL.
    EXPECT_EQ(std::count(buffer + 7, buffer + sizeof buffer, '#'), 9);

    std::memset(buffer, 0, sizeof buffer);
    buffer[10] = '#';
    // A size too small for the list makes the call fail. The zeroed first ten bytes and the '#' at
    // byte 10 show that no partial list is written.
    size = 5;  // one short of "a|bb|" + NUL
    EXPECT_FALSE(settings.EnumerateNames("OVX", buffer, size));
    EXPECT_EQ(std::count(buffer, buffer + 10, '\0'), 10);
    EXPECT_EQ(buffer[10], '#');
}

TEST_F(SettingsAccessorTest, EnumerateFailsForANameThatCannotFitItsSlot) {
    const std::string fits(259, 'n');
    const std::string tooLong(260, 'm');
    SettingsAccessor settings;
    // WriteInt accepts a name of this length.
    ASSERT_TRUE(settings.WriteInt("OVX\\Devices", fits.c_str(), 1));
    int size = 0;
    ASSERT_TRUE(settings.EnumerateNames("OVX\\Devices", nullptr, size));
    // 259 characters plus '|' make 260, and the reported size adds 2, giving 262.
    EXPECT_EQ(size, 262);
    ASSERT_TRUE(settings.WriteInt("OVX\\Devices", tooLong.c_str(), 1));
    size = 0;
    // With one name over the limit, even the measuring call fails, and size stays at the 0 it was
    // given.
    EXPECT_FALSE(settings.EnumerateNames("OVX\\Devices", nullptr, size));
    EXPECT_EQ(size, 0);
    int count = 0;
    // Counting has no such limit and still sees both settings.
    EXPECT_TRUE(settings.CountSettings("OVX\\Devices", count));
    EXPECT_EQ(count, 2);
}

// ---- When the store cannot work ----------------------------------------------

// Every operation, each reporting whether it succeeded and changing caller
// state only on success.
void ExpectEveryOperationFails(SettingsAccessor& settings) {
    // Each value differs from anything a successful call would produce, so the checks after the
    // calls catch any out-parameter a failing call changed.
    int number = 410;
    bool flag = true;
    char text[32] = "default";
    int size = 99, count = 99;
    EXPECT_FALSE(settings.Exists("OVX", "PORT"));
    EXPECT_FALSE(settings.ReadInt("OVX", "PORT", number));
    EXPECT_FALSE(settings.ReadBool("OVX", "PORT", flag));
    EXPECT_FALSE(settings.ReadString("OVX", "PORT", text, sizeof text));
    EXPECT_FALSE(settings.WriteInt("OVX", "PORT", 1));
    EXPECT_FALSE(settings.WriteBool("OVX", "NEW", true));
    EXPECT_FALSE(settings.WriteString("OVX", "NEW", "x"));
    EXPECT_FALSE(settings.Delete("OVX", "PORT"));
    // CountSettings must fail here. A missing category alone does not make it fail, as the list
    // cases show.
    EXPECT_FALSE(settings.CountSettings("OVX", count));
    EXPECT_FALSE(settings.EnumerateNames("OVX", nullptr, size));
    EXPECT_EQ(number, 410);
    EXPECT_TRUE(flag);
    EXPECT_STREQ(text, "default");
    EXPECT_EQ(size, 99);
    EXPECT_EQ(count, 99);
}

TEST_F(SettingsAccessorTest, ADamagedFileFailsEveryOperationAndStaysByteForByte) {
    // Both the category and the root are left unclosed, so the document does not parse. It is
    // built by hand because WriteBody would close the root.
    const std::string damaged = "<?xml version=\"1.0\"?>\n<OVXSettings><category name=\"" + std::string(kRoot) +
                                "OVX\"><setting name=\"PORT\" value=\"768\"/>";
    WriteSettingsFileBytes(damaged);
    SettingsAccessor settings;
    ExpectEveryOperationFails(settings);
    // The damaged file is not replaced by a fresh document, and no temporary file is left in the
    // folder.
    EXPECT_EQ(ReadSettingsFileBytes(), damaged);
    EXPECT_EQ(SettingsFolderEntries(), std::vector<std::string>{"OVXSettings.xml"});
}

TEST_F(SettingsAccessorTest, AnEmptyFileIsDamagedToo) {
    // An empty file counts as damaged. Unlike a missing file, it is never turned into the empty
    // document.
    WriteSettingsFileBytes("");
    SettingsAccessor settings;
    ExpectEveryOperationFails(settings);
    EXPECT_EQ(ReadSettingsFileBytes(), "");
}

TEST_F(SettingsAccessorTest, WithoutTheSettingsFolderNothingIsStored) {
    // With the folder gone, every operation fails, and none of them creates the folder as a way to
    // store the file.
    std::filesystem::remove_all(SettingsFolderHostPath());
    SettingsAccessor settings;
    ExpectEveryOperationFails(settings);
    EXPECT_FALSE(std::filesystem::exists(SettingsFolderHostPath())) << "the store never creates its folder";
}

TEST_F(SettingsAccessorTest, WithoutTheXmlParserEveryOperationFails) {
    WriteBody("<category name='~OVX'><setting name='PORT' value='768'/></category>");
    const std::string before = ReadSettingsFileBytes();
    // After RemoveParserKey, every operation fails even on this well-formed file, and the bytes
    // stay the same.
    RemoveParserKey();
    SettingsAccessor settings;
    ExpectEveryOperationFails(settings);
    EXPECT_EQ(ReadSettingsFileBytes(), before);
}

TEST_F(SettingsAccessorTest, NullNamesFailWithoutTouchingTheFile) {
    SettingsAccessor settings;
    int number = 1;
    char text[8] = "x";
    int size = 0;
    // A null category, key, value or enumerated category each fails at once. The file's absence
    // afterwards shows that neither constructing the accessor nor these calls created it.
    EXPECT_FALSE(settings.ReadInt(nullptr, "PORT", number));
    EXPECT_FALSE(settings.ReadString("OVX", nullptr, text, sizeof text));
    EXPECT_FALSE(settings.WriteString("OVX", "PORT", nullptr));
    EXPECT_FALSE(settings.EnumerateNames(nullptr, nullptr, size));
    EXPECT_FALSE(SettingsFileExists());
}

}  // namespace
