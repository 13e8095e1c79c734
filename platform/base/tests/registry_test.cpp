// The registry: Windows rules of the API, and several processes at once.

#include <ovx/platform/machine_root.h>
#include <ovx/testing/machine.h>
#include <win/kernel.h>
#include <win/registry.h>

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// Checks that the registry API keeps the rules of Windows. Names compare without case but keep
// their first spelling, and a query with no buffer reports the size including the NUL. REG_SZ data
// is stored terminated, enumeration follows creation order, a key with subkeys refuses plain
// deletion, and overlong names are refused. The Registry fixture creates one key under
// HKEY_LOCAL_MACHINE before each test and deletes its whole tree afterwards. The process tests
// start children declared with OVX_CHILD_PROCESS by name with string arguments, then read their
// writes back once Wait returns exit code 0.
const BYTE* Bytes(const char* s) { return reinterpret_cast<const BYTE*>(s); }

// A fatal failure in SetUp makes gtest skip the test body, so no test runs with a null key_.
class Registry : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Tamvik Technologies\\OVX", 0, nullptr, 0,
                                  KEY_ALL_ACCESS, nullptr, &key_, nullptr),
                  ERROR_SUCCESS);
    }
    void TearDown() override {
        // RegDeleteTreeA then removes the key with every subkey and value the test left, such as
        // "Path" or "Sub", so none of them reaches the next test.
        RegCloseKey(key_);
        RegDeleteTreeA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Tamvik Technologies\\OVX");
    }
    // The handle every fixture test works under; relative paths in the tests start from it.
    HKEY key_ = nullptr;
};

TEST_F(Registry, CreateReportsNewOrExistingAndOpenFindsAnyCase) {
    HKEY k = nullptr;
    DWORD disposition = 0;
    ASSERT_EQ(RegCreateKeyExA(key_, "Sub\\Deeper", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
    RegCloseKey(k);
    // The second create spells both parts in another case yet finds the key made above, so the
    // disposition reports that it existed.
    ASSERT_EQ(RegCreateKeyExA(key_, "SUB\\deeper", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
    RegCloseKey(k);
    // A full path from the hive, in yet another mix of case, reaches the same key.
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "software\\TAMVIK TECHNOLOGIES\\ovx\\sub\\DEEPER", 0, KEY_READ, &k),
              ERROR_SUCCESS);
    RegCloseKey(k);
    EXPECT_EQ(RegOpenKeyExA(key_, "Missing", 0, KEY_READ, &k), ERROR_FILE_NOT_FOUND);
    // A failed open also stores nullptr in the out handle.
    EXPECT_EQ(k, nullptr);
    // A leading backslash, and an empty part between two backslashes, are refused as bad paths
    // rather than looked up.
    EXPECT_EQ(RegOpenKeyExA(key_, "\\Sub", 0, KEY_READ, &k), ERROR_BAD_PATHNAME);
    EXPECT_EQ(RegOpenKeyExA(key_, "Sub\\\\Deeper", 0, KEY_READ, &k), ERROR_BAD_PATHNAME);
    // A value that was never handed out as a handle is refused with ERROR_INVALID_HANDLE.
    EXPECT_EQ(RegOpenKeyExA(reinterpret_cast<HKEY>(0x12344), "x", 0, KEY_READ, &k), ERROR_INVALID_HANDLE);
    // The hives keep keys apart.
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "SOFTWARE\\Tamvik Technologies\\OVX", 0, KEY_READ, &k),
              ERROR_FILE_NOT_FOUND);
}

TEST_F(Registry, QueryFollowsTheSizeRules) {
    // "C:\\OVX" is six characters, so 7 bytes includes its NUL.
    ASSERT_EQ(RegSetValueExA(key_, "Path", 0, REG_SZ, Bytes("C:\\OVX"), 7), ERROR_SUCCESS);
    DWORD type = 0, size = 0;
    // A null data pointer asks for the size, which counts the NUL.
    ASSERT_EQ(RegQueryValueExA(key_, "PATH", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(size, 7u);
    // A 4-byte buffer is too small: the call fails with ERROR_MORE_DATA and still writes the
    // needed size, 7, into size.
    char small[4] = {'x', 'x', 'x', 'x'};
    size = sizeof small;
    EXPECT_EQ(RegQueryValueExA(key_, "Path", nullptr, &type, reinterpret_cast<LPBYTE>(small), &size),
              ERROR_MORE_DATA);
    EXPECT_EQ(size, 7u);
    // An exact 7-byte buffer succeeds and receives the NUL, so EXPECT_STREQ can read it; the type
    // pointer may be null when the type is not wanted.
    char exact[7];
    size = sizeof exact;
    ASSERT_EQ(RegQueryValueExA(key_, "path", nullptr, nullptr, reinterpret_cast<LPBYTE>(exact), &size),
              ERROR_SUCCESS);
    EXPECT_STREQ(exact, "C:\\OVX");
    // A data buffer without a size pointer is refused.
    EXPECT_EQ(RegQueryValueExA(key_, "Path", nullptr, nullptr, reinterpret_cast<LPBYTE>(exact), nullptr),
              ERROR_INVALID_PARAMETER);
    // A missing value reports ERROR_FILE_NOT_FOUND even when only its size is asked for.
    EXPECT_EQ(RegQueryValueExA(key_, "Nope", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
}

// One row of the typed-value table: the value name, the type, the bytes written (exactly
// written.size() of them) and the bytes a query must return, compared together with their length.
struct ValueCase {
    const char* name;
    DWORD type;
    std::string written;
    std::string stored;  // what a query gives back
};

// Runs the Registry fixture once per ValueCase, so each row works in a freshly created key.
class RegistryValues : public Registry, public ::testing::WithParamInterface<ValueCase> {};

TEST_P(RegistryValues, StoreTypedValues) {
    const ValueCase& c = GetParam();
    // std::string keeps embedded NULs, so a row like "abc\0" writes all 4 bytes, not the 3 that
    // strlen would give.
    ASSERT_EQ(RegSetValueExA(key_, c.name, 0, c.type, Bytes(c.written.data()), static_cast<DWORD>(c.written.size())),
              ERROR_SUCCESS);
    // 64 bytes fits every row; size comes back as the stored length and the comparison uses it, so
    // the buffer's zeroed tail is never compared.
    BYTE buffer[64] = {};
    DWORD type = 0, size = sizeof buffer;
    ASSERT_EQ(RegQueryValueExA(key_, c.name, nullptr, &type, buffer, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, c.type);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), size), c.stored);
}

// Uncounted writes 3 bytes and reads back 4, and Empty writes 0 and reads back one NUL; REG_BINARY
// gets no terminator, so NoData stays empty. The row named "" is the key's default value.
INSTANTIATE_TEST_SUITE_P(
    Table, RegistryValues,
    ::testing::Values(ValueCase{"Text", REG_SZ, std::string("abc\0", 4), std::string("abc\0", 4)},
                      // Counted without the NUL: kept terminated.
                      ValueCase{"Uncounted", REG_SZ, "abc", std::string("abc\0", 4)},
                      ValueCase{"Empty", REG_SZ, "", std::string(1, '\0')},
                      ValueCase{"Count", REG_DWORD, std::string("\x2A\x00\x00\x80", 4), std::string("\x2A\x00\x00\x80", 4)},
                      ValueCase{"Blob", REG_BINARY, std::string("\x00\x01\xFF\x00", 4), std::string("\x00\x01\xFF\x00", 4)},
                      ValueCase{"NoData", REG_BINARY, "", ""},
                      ValueCase{"", REG_SZ, std::string("default\0", 8), std::string("default\0", 8)},
                      ValueCase{"Multi", REG_MULTI_SZ, std::string("a\0b\0\0", 5), std::string("a\0b\0\0", 5)}),
    [](const ::testing::TestParamInfo<ValueCase>& info) {
        // Test names must be non-empty, so the default value's empty name is shown as "Default".
        return std::string(*info.param.name ? info.param.name : "Default");
    });

TEST_F(Registry, NamesCompareWithoutCaseButKeepTheirSpelling) {
    const DWORD one = 1, two = 2;
    ASSERT_EQ(RegSetValueExA(key_, "Setting", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4), ERROR_SUCCESS);
    // The second set, spelled in upper case, replaces the first: the key still counts one value,
    // which now holds 2, under the spelling first written.
    ASSERT_EQ(RegSetValueExA(key_, "SETTING", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&two), 4), ERROR_SUCCESS);
    DWORD values = 0;
    ASSERT_EQ(RegQueryInfoKeyA(key_, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr, nullptr,
                               nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(values, 1u);
    char name[32];
    DWORD nameSize = sizeof name, value = 0, size = 4;
    ASSERT_EQ(RegEnumValueA(key_, 0, name, &nameSize, nullptr, nullptr, reinterpret_cast<LPBYTE>(&value), &size),
              ERROR_SUCCESS);
    EXPECT_STREQ(name, "Setting");  // first spelling stays
    EXPECT_EQ(value, 2u);
    // Windows-1252 letters fold too: "Été" and "éTÉ" are one name.
    ASSERT_EQ(RegSetValueExA(key_, "\xC9t\xE9", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4), ERROR_SUCCESS);
    size = 4;
    // The query spelled with the other case finds the value set just above.
    EXPECT_EQ(RegQueryValueExA(key_, "\xE9T\xC9", nullptr, nullptr, reinterpret_cast<LPBYTE>(&value), &size),
              ERROR_SUCCESS);
}

TEST_F(Registry, EnumerationIsInCreationOrderAndReportsItsEnd) {
    // Created out of alphabetical order, so an enumeration that sorted would fail the comparisons
    // below.
    for (const char* k : {"Zeta", "alpha", "Mid"}) {
        HKEY sub = nullptr;
        ASSERT_EQ(RegCreateKeyA(key_, k, &sub), ERROR_SUCCESS);
        RegCloseKey(sub);
    }
    // Each value is 2 bytes, "1" and its NUL, which is where maxValue 2 comes from below.
    for (const char* v : {"z", "A", "m"}) ASSERT_EQ(RegSetValueExA(key_, v, 0, REG_SZ, Bytes("1"), 2), ERROR_SUCCESS);
    std::vector<std::string> keys, values;
    char name[64];
    // Loops until ERROR_NO_MORE_ITEMS rather than to a known count, so the end marker itself is
    // tested; size comes back as the name's length without the NUL.
    for (DWORD i = 0;; ++i) {
        DWORD size = sizeof name;
        const LONG r = RegEnumKeyExA(key_, i, name, &size, nullptr, nullptr, nullptr, nullptr);
        if (r == ERROR_NO_MORE_ITEMS) break;
        ASSERT_EQ(r, ERROR_SUCCESS);
        EXPECT_EQ(size, std::strlen(name));
        keys.emplace_back(name);
    }
    for (DWORD i = 0;; ++i) {
        DWORD size = sizeof name;
        const LONG r = RegEnumValueA(key_, i, name, &size, nullptr, nullptr, nullptr, nullptr);
        if (r == ERROR_NO_MORE_ITEMS) break;
        ASSERT_EQ(r, ERROR_SUCCESS);
        values.emplace_back(name);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"Zeta", "alpha", "Mid"}));
    EXPECT_EQ(values, (std::vector<std::string>{"z", "A", "m"}));
    // A name buffer without room for the NUL.
    DWORD size = 4;
    // Index 0 is "Zeta", four characters: a size of 4 leaves no room for the NUL, so the call
    // reports ERROR_MORE_DATA.
    EXPECT_EQ(RegEnumKeyExA(key_, 0, name, &size, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
    // RegEnumKeyA takes the buffer size by value: 6 fits "alpha", index 1 in creation order, plus
    // its NUL.
    EXPECT_EQ(RegEnumKeyA(key_, 1, name, 6), ERROR_SUCCESS);
    EXPECT_STREQ(name, "alpha");
    size = 1;
    // A size of 1 cannot hold even "z" and its NUL.
    EXPECT_EQ(RegEnumValueA(key_, 0, name, &size, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
    DWORD subKeys = 0, maxSubKey = 0, maxValueName = 0, maxValue = 0;
    // Name maxima are counted without the NUL: "alpha" gives 5 and every value name gives 1, while
    // maxValue counts data bytes, 2.
    ASSERT_EQ(RegQueryInfoKeyA(key_, nullptr, nullptr, nullptr, &subKeys, &maxSubKey, nullptr, nullptr, &maxValueName,
                               &maxValue, nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(subKeys, 3u);
    EXPECT_EQ(maxSubKey, 5u);
    EXPECT_EQ(maxValueName, 1u);
    EXPECT_EQ(maxValue, 2u);
}

TEST_F(Registry, DeleteKeyRefusesSubkeysDeleteTreeRemovesAll) {
    HKEY sub = nullptr;
    ASSERT_EQ(RegCreateKeyA(key_, "Tree\\Branch\\Leaf", &sub), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(sub, "v", 0, REG_SZ, Bytes("x"), 2), ERROR_SUCCESS);
    // Tree still has the subkey Branch, so a plain delete refuses with ERROR_ACCESS_DENIED.
    EXPECT_EQ(RegDeleteKeyA(key_, "Tree"), ERROR_ACCESS_DENIED);
    // RegDeleteKeyA accepts a path; Leaf, its last part, has no subkeys and can be deleted.
    EXPECT_EQ(RegDeleteKeyA(key_, "Tree\\Branch\\Leaf"), ERROR_SUCCESS);
    // The open handle now names a deleted key.
    EXPECT_EQ(RegSetValueExA(sub, "v", 0, REG_SZ, Bytes("x"), 2), ERROR_KEY_DELETED);
    RegCloseKey(sub);
    // Recreated so that RegDeleteTreeA has a chain of subkeys to remove; "TREE", in another case,
    // still finds it.
    ASSERT_EQ(RegCreateKeyA(key_, "Tree\\Branch\\Leaf", &sub), ERROR_SUCCESS);
    RegCloseKey(sub);
    EXPECT_EQ(RegDeleteTreeA(key_, "TREE"), ERROR_SUCCESS);
    EXPECT_EQ(RegOpenKeyA(key_, "Tree", &sub), ERROR_FILE_NOT_FOUND);
    // Deleting a key that is already gone reports not found rather than success.
    EXPECT_EQ(RegDeleteKeyA(key_, "Tree"), ERROR_FILE_NOT_FOUND);
    // Without a subkey the key stays and loses its content.
    ASSERT_EQ(RegCreateKeyA(key_, "Kept\\Child", &sub), ERROR_SUCCESS);
    RegCloseKey(sub);
    ASSERT_EQ(RegOpenKeyA(key_, "Kept", &sub), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(sub, "v", 0, REG_SZ, Bytes("x"), 2), ERROR_SUCCESS);
    // A null subkey means the handle's own key: Child and the value go, while Kept stays open and
    // can still be queried.
    EXPECT_EQ(RegDeleteTreeA(sub, nullptr), ERROR_SUCCESS);
    // The counts start at 9, so a call that left them untouched would fail the zero checks.
    DWORD subKeys = 9, values = 9;
    ASSERT_EQ(RegQueryInfoKeyA(sub, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, &values, nullptr, nullptr,
                               nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(subKeys, 0u);
    EXPECT_EQ(values, 0u);
    RegCloseKey(sub);
    EXPECT_EQ(RegDeleteValueA(key_, "never"), ERROR_FILE_NOT_FOUND);
}

TEST_F(Registry, OldStyleDefaultValueFunctions) {
    // RegSetValueA writes the default value of the subkey CLSID, creating that subkey; the length
    // is given as 0, yet the stored size comes back as 7, the string plus its NUL.
    ASSERT_EQ(RegSetValueA(key_, "CLSID", REG_SZ, "{1234}", 0), ERROR_SUCCESS);
    char buffer[16];
    LONG size = sizeof buffer;
    // The lower-case "clsid" finds the subkey; size is a LONG here and comes back as 7.
    ASSERT_EQ(RegQueryValueA(key_, "clsid", buffer, &size), ERROR_SUCCESS);
    EXPECT_STREQ(buffer, "{1234}");
    EXPECT_EQ(size, 7);
    HKEY sub = nullptr;
    ASSERT_EQ(RegCreateKeyA(key_, "NoDefault", &sub), ERROR_SUCCESS);
    RegCloseKey(sub);
    size = sizeof buffer;
    // A subkey with no default value reads as an empty string of size 1 rather than failing.
    ASSERT_EQ(RegQueryValueA(key_, "NoDefault", buffer, &size), ERROR_SUCCESS);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(size, 1);
    // The old setter accepts only REG_SZ.
    EXPECT_EQ(RegSetValueA(key_, "x", REG_DWORD, "1", 0), ERROR_INVALID_PARAMETER);
}

TEST_F(Registry, OverlongNamesAreRefused) {
    HKEY k = nullptr;
    const std::string longName(256, 'k');
    // 256 characters is one over the limit.
    EXPECT_EQ(RegCreateKeyA(key_, longName.c_str(), &k), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegCreateKeyA(key_, longName.substr(1).c_str(), &k), ERROR_SUCCESS);  // 255 is the limit
    RegCloseKey(k);
    const std::string longValue(16384, 'v');
    // A value name of 16384 characters is refused as well.
    EXPECT_EQ(RegSetValueExA(key_, longValue.c_str(), 0, REG_SZ, Bytes("x"), 2), ERROR_INVALID_PARAMETER);
    // Large data is fine.
    const std::string big(1 << 20, 'd');
    ASSERT_EQ(RegSetValueExA(key_, "Big", 0, REG_BINARY, Bytes(big.data()), static_cast<DWORD>(big.size())),
              ERROR_SUCCESS);
    DWORD size = 0;
    // The size query reports the full 1048576 bytes.
    ASSERT_EQ(RegQueryValueExA(key_, "Big", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, big.size());
    // Closing a handle that was never handed out fails rather than being ignored.
    EXPECT_EQ(RegCloseKey(reinterpret_cast<HKEY>(0x7777)), ERROR_INVALID_HANDLE);
}

// Has no fixture: it reads a class key under HKEY_CLASSES_ROOT that the machine's installation
// supplies, not one the test writes.
TEST(RegistryInstallation, CarriesTheXmlParserClass) {
    HKEY k = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, "CLSID\\{88D969C0-F192-11D4-A65F-0040963251E5}", 0, KEY_READ, &k),
              ERROR_SUCCESS);
    RegCloseKey(k);
}

// Runs in the child: args[0] is the value name and args[1] the text, written with size() + 1 bytes
// so that the NUL is stored. Exit codes 1 and 2 tell a failed create from a failed set.
OVX_CHILD_PROCESS(WriteRegistryValue) {
    HKEY k = nullptr;
    if (RegCreateKeyA(HKEY_CURRENT_USER, "Software\\Shared", &k) != ERROR_SUCCESS) return 1;
    const LONG r = RegSetValueExA(k, args[0].c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(args[1].c_str()),
                                  static_cast<DWORD>(args[1].size() + 1));
    RegCloseKey(k);
    return r == ERROR_SUCCESS ? 0 : 2;
}

// The parent holds a handle opened before the child writes, so the read goes through a handle that
// already existed when another process changed the key; the lower-case "greeting" matches
// "Greeting".
TEST(RegistryProcesses, AValueWrittenByOneProcessIsReadByAnother) {
    HKEY k = nullptr;
    ASSERT_EQ(RegCreateKeyA(HKEY_CURRENT_USER, "Software\\Shared", &k), ERROR_SUCCESS);  // open before
    auto child = ovx::testing::StartChild("WriteRegistryValue", {"Greeting", "hello from the child"});
    ASSERT_EQ(child.Wait(), 0);
    char buffer[64];
    DWORD size = sizeof buffer;
    ASSERT_EQ(RegQueryValueExA(k, "greeting", nullptr, nullptr, reinterpret_cast<LPBYTE>(buffer), &size),
              ERROR_SUCCESS);
    EXPECT_STREQ(buffer, "hello from the child");
    RegCloseKey(k);
}

// args[0] names a subkey of Software\Load and args[1] gives the count. Each round reopens the key,
// so creates race with the other writers, and each writer overwrites "last" directly under
// HKEY_LOCAL_MACHINE, contending on one name. Exit codes 1 to 3 tell which call failed.
OVX_CHILD_PROCESS(WriteManyValues) {
    const int count = std::stoi(args[1]);
    for (int i = 0; i < count; ++i) {
        HKEY k = nullptr;
        const std::string key = "Software\\Load\\" + args[0];
        if (RegCreateKeyA(HKEY_LOCAL_MACHINE, key.c_str(), &k) != ERROR_SUCCESS) return 1;
        const DWORD value = static_cast<DWORD>(i);
        const std::string name = "v" + std::to_string(i);
        if (RegSetValueExA(k, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4) != ERROR_SUCCESS)
            return 2;
        // A value that every writer touches.
        if (RegSetValueExA(HKEY_LOCAL_MACHINE, "last", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4) !=
            ERROR_SUCCESS)
            return 3;
        RegCloseKey(k);
    }
    return 0;
}

// Four processes and two threads each write v0..v59 holding 0..59, under subkeys P0..P3 and T0,
// T1. Afterwards Software\Load must hold exactly those six subkeys with every value intact.
TEST(RegistryProcesses, ConcurrentWritersLoseNothing) {
    constexpr int kProcesses = 4, kValues = 60;
    std::vector<ovx::testing::ChildProcess> children;
    for (int p = 0; p < kProcesses; ++p)
        children.push_back(ovx::testing::StartChild("WriteManyValues", {"P" + std::to_string(p), std::to_string(kValues)}));
    // This process writes as well, from two threads.
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t)
        threads.emplace_back([t] {
            HKEY k = nullptr;
            ASSERT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE, ("Software\\Load\\T" + std::to_string(t)).c_str(), &k),
                      ERROR_SUCCESS);
            for (int i = 0; i < kValues; ++i) {
                const DWORD value = static_cast<DWORD>(i);
                ASSERT_EQ(RegSetValueExA(k, ("v" + std::to_string(i)).c_str(), 0, REG_DWORD,
                                         reinterpret_cast<const BYTE*>(&value), 4),
                          ERROR_SUCCESS);
            }
            RegCloseKey(k);
        });
    // Both the threads and the children must finish before anything is read back.
    for (auto& t : threads) t.join();
    for (auto& c : children) ASSERT_EQ(c.Wait(), 0);
    HKEY load = nullptr;
    ASSERT_EQ(RegOpenKeyA(HKEY_LOCAL_MACHINE, "Software\\Load", &load), ERROR_SUCCESS);
    DWORD subKeys = 0;
    ASSERT_EQ(RegQueryInfoKeyA(load, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr),
              ERROR_SUCCESS);
    // 4 processes plus 2 threads gives 6 subkeys.
    EXPECT_EQ(subKeys, static_cast<DWORD>(kProcesses + 2));
    for (DWORD i = 0; i < subKeys; ++i) {
        char name[16];
        // 16 bytes holds any of the names P0..P3 and T0, T1.
        ASSERT_EQ(RegEnumKeyA(load, i, name, sizeof name), ERROR_SUCCESS);
        HKEY k = nullptr;
        ASSERT_EQ(RegOpenKeyA(load, name, &k), ERROR_SUCCESS);
        for (int v = 0; v < kValues; ++v) {
            // value starts at 0xFFFF, outside 0..59, so a read that stored nothing would fail the
            // comparison.
            DWORD value = 0xFFFF, size = 4;
            ASSERT_EQ(RegQueryValueExA(k, ("v" + std::to_string(v)).c_str(), nullptr, nullptr,
                                       reinterpret_cast<LPBYTE>(&value), &size),
                      ERROR_SUCCESS)
                << name << " v" << v;
            EXPECT_EQ(value, static_cast<DWORD>(v));
        }
        RegCloseKey(k);
    }
    RegCloseKey(load);
}

}  // namespace
