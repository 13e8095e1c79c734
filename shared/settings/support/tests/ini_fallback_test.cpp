// The INI fallback: which keys a section lists, and when "OVX.INI" is read
// instead of the registry. The INI file is written here as plain text into
// the Windows folder of the machine root, not through the profile
// functions under test.

#include <gtest/gtest.h>

#include <win/registry.h>

#include <cstring>
#include <fstream>
#include <string>

#include <ovx/platform/machine_root.h>

#include "ovx/settings/registry_settings.h"

namespace ovx::settings {
namespace {

// Binary mode keeps the \r\n line ends as written; each call replaces the whole file, so every
// test starts from its own contents.
void WriteIni(const std::string& name, const std::string& text) {
    using ovx::platform::HostPath;
    using ovx::platform::KnownFolder;
    using ovx::platform::KnownFolderPath;
    std::ofstream(HostPath(KnownFolderPath(KnownFolder::Windows) + "\\" + name), std::ios::binary) << text;
}

const char kIni[] =
    "[Camera]\r\n"
    "Gain=12\r\n"
    "Mode=fast\r\n"
    "Nada=1\r\n"
    "[Other]\r\n"
    "x=1\r\n";

// One row of the parameterized test: the section and key asked for, and whether IniKeyExists must
// find them.
struct KeyCase {
    const char* section;
    const char* key;
    bool exists;
};

class IniKeyExistsCases : public ::testing::TestWithParam<KeyCase> {};

TEST_P(IniKeyExistsCases, ListsTheSectionsKeys) {
    WriteIni("OVX.INI", kIni);
    RegistrySettings s(HKEY_LOCAL_MACHINE);
    const KeyCase& c = GetParam();
    // The section and key go into the failure message, so a failing row names itself.
    EXPECT_EQ(s.IniKeyExists(c.section, c.key, "OVX.INI"), c.exists) << c.section << "/" << c.key;
}

INSTANTIATE_TEST_SUITE_P(Cases, IniKeyExistsCases,
                         ::testing::Values(KeyCase{"Camera", "Gain", true},
                                           KeyCase{"camera", "MODE", true},   // without regard to case
                                           KeyCase{"Camera", "x", false},     // another section's key
                                           KeyCase{"Camera", "Gai", false},
                                           KeyCase{"Camera", "Nada", true},   // a real key of that name
                                           KeyCase{"Missing", "Nada", false}, // not the missing section's default
                                           KeyCase{"Missing", "Gain", false}));

TEST(IniKeyExists, LongKeyListsAreReadWhole) {
    // Key names far beyond the first 1024-byte list, the wanted one last.
    std::string text = "[Big]\r\n";
    // Each name is 12 to 14 characters, so the 400 of them run to over 5000 bytes before LastKey.
    for (int i = 0; i < 400; ++i) text += "Key" + std::to_string(i) + "_padding=1\r\n";
    text += "LastKey=1\r\n";
    WriteIni("OVX.INI", text);
    RegistrySettings s(HKEY_LOCAL_MACHINE);
    EXPECT_TRUE(s.IniKeyExists("Big", "LastKey", "OVX.INI"));
    // A lowercase spelling of the last padded key is found, as key names match without regard to
    // case.
    EXPECT_TRUE(s.IniKeyExists("Big", "key399_padding", "OVX.INI"));
    // The loop stops at Key399, so Key400_padding is absent.
    EXPECT_FALSE(s.IniKeyExists("Big", "Key400_padding", "OVX.INI"));
}

TEST(IniKeyExists, MissingFileHasNoKeys) {
    RegistrySettings s(HKEY_LOCAL_MACHINE);
    EXPECT_FALSE(s.IniKeyExists("Camera", "Gain", "NOFILE.INI"));
    // A null key name gives false rather than listing the section.
    EXPECT_FALSE(s.IniKeyExists("Camera", nullptr, "OVX.INI"));
}

TEST(IniFallback, RegistryValueWinsEvenWhenItsReadFails) {
    WriteIni("OVX.INI", "[Sensor]\r\nGain=12\r\n");
    RegistrySettings s(HKEY_LOCAL_MACHINE);
    // Eight zero bytes are longer than the four that a DWORD read accepts, so the registry value
    // exists but cannot be read as an integer.
    const std::uint8_t eight[8] = {0};
    HKEY k = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Tamvik Technologies, Inc.\\OVX\\Sensor", 0, nullptr, 0,
                              KEY_WRITE, nullptr, &k, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(k, "Gain", 0, REG_BINARY, eight, sizeof eight), ERROR_SUCCESS);
    RegCloseKey(k);
    int value = 99;
    EXPECT_FALSE(s.IniReadInt("Sensor", "Gain", &value));  // never the INI's 12
    EXPECT_EQ(value, 99);
    // Once a readable DWORD replaces the binary value under the same name, IniReadInt returns it.
    ASSERT_TRUE(s.WriteDword("Sensor", "Gain", 5));
    EXPECT_TRUE(s.IniReadInt("Sensor", "Gain", &value));
    EXPECT_EQ(value, 5);
}

TEST(IniFallback, IniIsReadOnlyForKeysTheRegistryLacks) {
    WriteIni("OVX.INI", kIni);
    RegistrySettings s(HKEY_LOCAL_MACHINE);
    int value = 99;
    EXPECT_TRUE(s.IniReadInt("Camera", "Gain", &value));
    EXPECT_EQ(value, 12);
    value = 99;
    // A key that neither the registry nor the INI holds gives false and leaves the output
    // untouched; so does a section missing from the file.
    EXPECT_FALSE(s.IniReadInt("Camera", "Absent", &value));
    EXPECT_EQ(value, 99);
    EXPECT_FALSE(s.IniReadInt("Missing", "Nada", &value));
    EXPECT_EQ(value, 99);

    char text[16] = "incoming";
    EXPECT_TRUE(s.IniReadString("Camera", "Mode", text, sizeof text));
    EXPECT_STREQ(text, "fast");
    std::strcpy(text, "incoming");
    EXPECT_FALSE(s.IniReadString("Camera", "Absent", text, sizeof text));
    EXPECT_STREQ(text, "incoming");
    // A zero-size buffer gives false even for a key that exists.
    EXPECT_FALSE(s.IniReadString("Camera", "Mode", text, 0));

    bool flag = false;
    EXPECT_TRUE(s.IniReadBool("Camera", "Nada", &flag));
    EXPECT_TRUE(flag);
    // Writing the value to the registry makes the registry, not the INI's 1, answer the next read.
    ASSERT_TRUE(s.WriteBool("Camera", "Nada", false));
    EXPECT_TRUE(s.IniReadBool("Camera", "Nada", &flag));
    EXPECT_FALSE(flag);  // now from the registry
}

TEST(IniFallback, IniStringIsCutToTheBuffer) {
    WriteIni("OVX.INI", "[S]\r\nLong=abcdefghij\r\n");
    RegistrySettings s(HKEY_LOCAL_MACHINE);
    char text[6] = "";
    // A ten-character value in a six-byte buffer keeps five characters and the NUL, and the read
    // still counts as found.
    EXPECT_TRUE(s.IniReadString("S", "Long", text, sizeof text));
    EXPECT_STREQ(text, "abcde");
}

}  // namespace
}  // namespace ovx::settings
