// RegistrySettings on the registry of a fresh machine root: paths, reads
// and writes with their buffer rules, deleting, counting, and a value
// shared between processes.

#include <gtest/gtest.h>

#include <win/registry.h>

#include <cstring>
#include <string>
#include <vector>

#include <ovx/testing/machine.h>

#include "ovx/settings/registry_settings.h"

namespace ovx::settings {
namespace {

// The base path BasePath reports by default; the raw reads and writes below build full key paths
// from it.
constexpr char kBase[] = "Software\\Tamvik Technologies, Inc.\\OVX\\";

// Values put into the registry directly, not through the class under test.
void SetRaw(const std::string& key, const char* name, DWORD type, const void* data, DWORD size) {
    HKEY k = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &k, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(k, name, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
    RegCloseKey(k);
}
void SetRawString(const std::string& key, const char* name, const std::string& text) {
    // The size counts the terminating NUL, as REG_SZ data needs.
    SetRaw(key, name, REG_SZ, text.c_str(), static_cast<DWORD>(text.size() + 1));
}
bool RawDword(const std::string& key, const char* name, DWORD& value, DWORD& type) {
    HKEY k = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return false;
    DWORD size = sizeof value;
    LONG r = RegQueryValueExA(k, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
    RegCloseKey(k);
    // True only for a successful read of exactly four bytes; type reports what the value was
    // stored as.
    return r == ERROR_SUCCESS && size == 4;
}

TEST(RegistrySettings, BasePathStartsAtTheCompanyKeyAndEndsInOneBackslash) {
    RegistrySettings s(HKEY_LOCAL_MACHINE);
    EXPECT_EQ(s.BasePath(), kBase);
    struct Case {
        const char* text;
        const char* expected;
    };
    const Case cases[] = {{"Software\\Other", "Software\\Other\\"},
                          {"Software\\Other\\", "Software\\Other\\"},
                          {"X", "X\\"},
                          {"", ""}};
    for (const Case& c : cases) {
        // A path gets one trailing backslash unless it already ends in one; an empty path stays
        // empty.
        s.SetBasePath(c.text);
        EXPECT_EQ(s.BasePath(), c.expected) << c.text;
    }
    // A null path is ignored, so the empty path set last remains.
    s.SetBasePath(nullptr);
    EXPECT_EQ(s.BasePath(), "");  // unchanged
}

TEST(RegistrySettings, WritesCreateMissingKeysAndReadBack) {
    RegistrySettings s(HKEY_LOCAL_MACHINE);
    // Neither New nor New\Deep exists in the fresh root; the write creates both.
    EXPECT_TRUE(s.WriteDword("New\\Deep", "Count", 1234));
    DWORD raw = 0, type = 0;
    ASSERT_TRUE(RawDword(std::string(kBase) + "New\\Deep", "Count", raw, type));
    EXPECT_EQ(raw, 1234u);
    EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
    int value = 0;
    EXPECT_TRUE(s.ReadDword("New\\Deep", "count", &value));  // names without regard to case
    EXPECT_EQ(value, 1234);

    EXPECT_TRUE(s.WriteBool("New", "Flag", true));
    ASSERT_TRUE(RawDword(std::string(kBase) + "New", "Flag", raw, type));
    // WriteBool stores true as the DWORD 1.
    EXPECT_EQ(raw, 1u);
    bool flag = false;
    EXPECT_TRUE(s.ReadBool("New", "Flag", &flag));
    EXPECT_TRUE(flag);
    EXPECT_TRUE(s.WriteBool("New", "Flag", false));
    EXPECT_TRUE(s.ReadBool("New", "Flag", &flag));
    EXPECT_FALSE(flag);

    EXPECT_TRUE(s.WriteString("New", "Text", "hello"));
    char text[16] = "x";
    EXPECT_TRUE(s.ReadString("New", "Text", text, sizeof text));
    EXPECT_STREQ(text, "hello");
}

TEST(RegistrySettings, ReadDwordTakesAtMostFourBytesOfAnyType) {
    const std::string key = std::string(kBase) + "Raw";
    const std::uint8_t eight[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    const std::uint8_t two[2] = {0x34, 0x12};
    SetRaw(key, "Eight", REG_BINARY, eight, sizeof eight);
    SetRaw(key, "Two", REG_BINARY, two, sizeof two);
    SetRawString(key, "Digit", "7");
    RegistrySettings s(HKEY_LOCAL_MACHINE);
    // The 0x55 pattern shows which bytes a read changes.
    int value = 0x55555555;
    EXPECT_FALSE(s.ReadDword("Raw", "Eight", &value));  // longer than four bytes
    EXPECT_EQ(value, 0x55555555);
    EXPECT_FALSE(s.ReadDword("Raw", "Missing", &value));
    EXPECT_FALSE(s.ReadDword("NoKey", "Two", &value));
    EXPECT_EQ(value, 0x55555555);
    EXPECT_TRUE(s.ReadDword("Raw", "Two", &value));
    // The two little-endian bytes 0x34, 0x12 replace only the low half: 0x55555555 becomes
    // 0x55551234.
    EXPECT_EQ(value, 0x55551234);  // only the bytes the value has
    value = 0;
    EXPECT_TRUE(s.ReadDword("Raw", "Digit", &value));
    EXPECT_EQ(value, '7');  // the text's bytes: '7' and its NUL
    bool flag = false;
    const std::uint8_t zero[1] = {0};
    const DWORD high = 0x01000000;
    SetRaw(key, "ZeroByte", REG_BINARY, zero, 1);
    SetRaw(key, "High", REG_DWORD, &high, 4);
    // Only the top byte of High is set, yet it reads as true, so all four bytes are tested.
    EXPECT_TRUE(s.ReadBool("Raw", "High", &flag));
    EXPECT_TRUE(flag);
    EXPECT_TRUE(s.ReadBool("Raw", "ZeroByte", &flag));
    EXPECT_FALSE(flag);  // no bytes of an earlier read leak into a short value
}

struct StringRead {
    const char* stored;
    int size;
    bool ok;
    const char* result;
};

class ReadStringSizes : public ::testing::TestWithParam<StringRead> {};

TEST_P(ReadStringSizes, NeverWriteMoreThanSizeAndLeaveTheBufferOnFailure) {
    const StringRead& c = GetParam();
    SetRawString(std::string(kBase) + "Strings", "Value", c.stored);
    RegistrySettings s(HKEY_LOCAL_MACHINE);
    // The buffer is 64 bytes of '#' with "before" in its first seven; byte size+7 lies past both
    // the allowed size and those seven bytes, so it stays '#' unless the read wrote beyond its
    // limit.
    std::vector<char> buffer(64, '#');
    std::strcpy(buffer.data(), "before");
    EXPECT_EQ(s.ReadString("Strings", "Value", buffer.data(), c.size), c.ok);
    EXPECT_STREQ(buffer.data(), c.result);
    // A negative size has no such byte to check.
    if (c.size >= 0) {
        EXPECT_EQ(buffer[static_cast<std::size_t>(c.size) + 7], '#');
    }
}

// abc needs four bytes with its NUL, so size 4 fits and size 3 fails; zero and negative sizes
// fail, and each failure leaves "before" in place.
INSTANTIATE_TEST_SUITE_P(Cases, ReadStringSizes,
                         ::testing::Values(StringRead{"abc", 16, true, "abc"},
                                           StringRead{"abc", 4, true, "abc"},     // value with NUL fits exactly
                                           StringRead{"abc", 3, false, "before"}, // larger than the buffer
                                           StringRead{"", 1, true, ""},
                                           StringRead{"abc", 0, false, "before"},
                                           StringRead{"abc", -5, false, "before"}));

TEST(RegistrySettings, ReadStringDefaultFallsBackToTheDefaultCut) {
    SetRawString(std::string(kBase) + "Strings", "Present", "stored");
    RegistrySettings s(HKEY_LOCAL_MACHINE);
    char buffer[8];
    // The return is the length of the text placed in the buffer: 6 for the stored value, 4 for
    // "dflt".
    EXPECT_EQ(s.ReadStringDefault("Strings", "Present", buffer, sizeof buffer, "default"), 6);
    EXPECT_STREQ(buffer, "stored");
    EXPECT_EQ(s.ReadStringDefault("Strings", "Absent", buffer, sizeof buffer, "dflt"), 4);
    EXPECT_STREQ(buffer, "dflt");
    // With five bytes the default is cut to four characters and a NUL, and the length is 4.
    EXPECT_EQ(s.ReadStringDefault("Strings", "Absent", buffer, 5, "a long default"), 4);
    EXPECT_STREQ(buffer, "a lo");
    std::strcpy(buffer, "kept");
    // A null default leaves the buffer as it was, and the result is still 4, the length of "kept".
    EXPECT_EQ(s.ReadStringDefault("Strings", "Absent", buffer, sizeof buffer, nullptr), 4);
    EXPECT_STREQ(buffer, "kept");
}

TEST(RegistrySettings, DeleteValueNeedsAName) {
    RegistrySettings s(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(s.WriteDword("Del", "Gone", 1));
    EXPECT_TRUE(s.ValueExists("Del", "Gone"));
    // Value names are matched without regard to case when deleting.
    EXPECT_TRUE(s.DeleteValue("Del", "gone"));
    EXPECT_FALSE(s.ValueExists("Del", "Gone"));
    // A second delete of the same name fails because the value is gone.
    EXPECT_FALSE(s.DeleteValue("Del", "Gone"));
    EXPECT_FALSE(s.DeleteValue("Del", nullptr));
    // Deleting from a key that does not exist fails, yet the key opened for the delete is created,
    // as the check below shows.
    EXPECT_FALSE(s.DeleteValue("NewKeyByDelete", "x"));
    HKEY k = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, (std::string(kBase) + "NewKeyByDelete").c_str(), 0, KEY_READ, &k),
              ERROR_SUCCESS);  // the key was created for writing
    RegCloseKey(k);
}

TEST(RegistrySettings, WriteToAnUnusableRootReportsFailure) {
    // A made-up handle that the registry does not know as a root, so every write must report
    // failure.
    RegistrySettings s(reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x12345678)));
    EXPECT_FALSE(s.WriteDword("A", "B", 1));
    EXPECT_FALSE(s.WriteString("A", "B", "x"));
    EXPECT_FALSE(s.WriteBool("A", "B", true));
    EXPECT_FALSE(s.WriteString("A", "B", nullptr));
}

TEST(RegistrySettings, ASetThatFailsOnAnOpenKeyIsReported) {
    // The key opens; the registry refuses the value (its name is longer
    // than any value name may be), so the write must not claim success.
    RegistrySettings s(HKEY_LOCAL_MACHINE);
    const std::string tooLong(20000, 'n');
    EXPECT_FALSE(s.WriteDword("Refused", tooLong.c_str(), 1));
    EXPECT_FALSE(s.WriteBool("Refused", tooLong.c_str(), true));
    EXPECT_FALSE(s.WriteString("Refused", tooLong.c_str(), "x"));
    // The same key takes a short name, so the failures above come from the name alone.
    EXPECT_TRUE(s.WriteDword("Refused", "short", 1));
}

struct CountCase {
    const char* name;
    std::vector<std::string> values;
    // 1 counts only names that read as numbers above zero; 0 and 2 count every name.
    int numericOnly;
    int expected;
};

class CountValuesCases : public ::testing::TestWithParam<CountCase> {};

TEST_P(CountValuesCases, CountsNamesAndNumericNamesAboveZero) {
    const CountCase& c = GetParam();
    const std::string section = std::string("Count\\") + c.name;  // a key of its own per case
    const std::string key = std::string(kBase) + section;
    for (const auto& v : c.values) {
        if (v == "<long data>") {
            std::string data(2000, 'd');
            SetRawString(key, "77", data);  // longer than the enumeration's data buffer
        } else if (v == "<long name>") {
            SetRawString(key, (std::string("5") + std::string(299, 'n')).c_str(), "x");
        } else {
            SetRawString(key, v.c_str(), "x");
        }
    }
    RegistrySettings s(HKEY_LOCAL_MACHINE);
    // The cases behave as if each name were read as leading blanks, an optional sign and digits,
    // with any tail ignored: " 7", "12abc", "007" and "+4" count, while "-3", "x1" and "0" do not.
    EXPECT_EQ(s.CountValues(section.c_str(), c.numericOnly), c.expected);
}

// A data value too long for the enumeration buffer and a 300-character name starting with 5 are
// both still counted; EmptyKey writes nothing, so its key never exists.
INSTANTIATE_TEST_SUITE_P(
    Cases, CountValuesCases,
    ::testing::Values(CountCase{"NumericOnly", {"1", "2", "Name", "0"}, 1, 2},
                      CountCase{"All", {"1", "2", "Name", "0"}, 0, 4},
                      CountCase{"OtherFlagCountsAll", {"1", "Name"}, 2, 2},
                      CountCase{"SignsBlanksAndTails", {"-3", " 7", "12abc", "007", "+4", "x1"}, 1, 4},
                      CountCase{"LongDataDoesNotStopTheCount", {"1", "<long data>", "3"}, 1, 3},
                      CountCase{"LongNameIsCounted", {"1", "<long name>"}, 1, 2},
                      CountCase{"EmptyKey", {}, 0, 0}),
    [](const ::testing::TestParamInfo<CountCase>& info) { return std::string(info.param.name); });

TEST(RegistrySettings, CountValuesOfAMissingKeyIsZero) {
    RegistrySettings s(HKEY_LOCAL_MACHINE);
    EXPECT_EQ(s.CountValues("Nowhere", 0), 0);
}

OVX_CHILD_PROCESS(WriteSetting) {
    // The child writes under HKEY_CURRENT_USER and exits 0 only when both writes succeed.
    RegistrySettings s(HKEY_CURRENT_USER);
    return s.WriteDword("Shared", args.at(0).c_str(), std::stoi(args.at(1))) &&
                   s.WriteString("Shared", "Text", "from the child")
               ? 0
               : 1;
}

TEST(RegistrySettings, AValueWrittenByOneProcessIsReadByAnother) {
    auto child = ovx::testing::StartChild("WriteSetting", {"Number", "4711"});
    ASSERT_TRUE(child.Started());
    // The child has exited before the parent reads, so both values must already be in the registry
    // the two processes share.
    ASSERT_EQ(child.Wait(), 0);
    RegistrySettings s(HKEY_CURRENT_USER);
    int value = 0;
    EXPECT_TRUE(s.ReadDword("Shared", "Number", &value));
    EXPECT_EQ(value, 4711);
    char text[32] = "";
    EXPECT_TRUE(s.ReadString("Shared", "Text", text, sizeof text));
    EXPECT_STREQ(text, "from the child");
}

}  // namespace
}  // namespace ovx::settings
