// The programmer's command line and the revision digits of a text, against
// the forms the driver interface and the diagnostic utility use and the
// edge cases of the command line's rules.
#include "flash_command_line.h"
#include "reprogram_dialog.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using ovxflash::ParseFlashCommandLine;
using ovxflash::RevisionDigits;

struct CommandLineCase {
    const char* line;
    bool hasRevision;
    const char* revisionText;
    int flag;
    bool fromDriverInterface;
    const char* firmwareFolder;
};

class CommandLine : public ::testing::TestWithParam<CommandLineCase> {};

TEST_P(CommandLine, Parses) {
    const CommandLineCase& c = GetParam();
    const auto parsed = ParseFlashCommandLine(c.line);
    EXPECT_EQ(parsed.hasRevision, c.hasRevision);
    EXPECT_EQ(parsed.revisionText, c.revisionText);
    EXPECT_EQ(parsed.flag, c.flag);
    EXPECT_EQ(parsed.fromDriverInterface, c.fromDriverInterface);
    EXPECT_EQ(parsed.firmwareFolder, c.firmwareFolder);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, CommandLine,
    ::testing::Values(
        // The driver interface and the diagnostic utility.
        CommandLineCase{"path ovxdi.dll!flag 2!revision 0", true, "revision 0", 2, true, ""},
        CommandLineCase{"path ovxdi.dll!flag 42!revision 0", true, "revision 0", 42, true, ""},
        CommandLineCase{"path C:\\OVX\\OVXDI.dll-ovxdi.dll!flag 2!revision 0", true, "revision 0", 2, true, ""},
        // A folder: the backslash is added once.
        CommandLineCase{"path C:\\FW!flag 22!revision 34", true, "revision 34", 22, false, "C:\\FW\\"},
        CommandLineCase{"path C:\\FW\\!flag 22!revision 34", true, "revision 34", 22, false, "C:\\FW\\"},
        // A flag without "!" after it keeps 22; no path keeps no folder.
        CommandLineCase{"revision 34 flag 5", true, "revision 34 flag 5", 22, false, ""},
        CommandLineCase{"flag 5 revision 34", true, "revision 34", 22, false, ""},
        CommandLineCase{"path !flag 2!revision 34", true, "revision 34", 2, false, ""},
        CommandLineCase{"path C:\\FW!revision 100", true, "revision 100", 22, false, "C:\\FW\\"},
        // The revision text keeps 22 characters.
        CommandLineCase{"path ovxdi.dll!flag 2!revision 0000000000000034", true, "revision 0000000000000", 2, true,
                        ""},
        // Without "revision": the main window.
        CommandLineCase{"ovxflash", false, "", 22, false, ""},
        CommandLineCase{"path C:\\FW!flag 2!", false, "", 22, false, ""},
        CommandLineCase{"", false, "", 22, false, ""}));

// Lines no caller writes: keys without values, keys at the very end, huge
// texts. Each parses to something harmless.
TEST(CommandLineHostile, KeysWithoutValuesAndHugeTexts) {
    auto parsed = ParseFlashCommandLine("flag !revision 3");
    EXPECT_EQ(parsed.flag, 0);
    EXPECT_EQ(parsed.revisionText, "revision 3");
    parsed = ParseFlashCommandLine("revision!flag ");
    EXPECT_EQ(parsed.flag, 22) << "no \"!\" after flag";
    parsed = ParseFlashCommandLine("revision 34!flag!");
    EXPECT_EQ(parsed.flag, 22) << "flag without its blank";
    parsed = ParseFlashCommandLine("path!revision 34");
    EXPECT_EQ(parsed.firmwareFolder, "");
    parsed = ParseFlashCommandLine("!path C:\\FW!revision 34");
    EXPECT_EQ(parsed.firmwareFolder, "") << "the path runs to the first \"!\" of the line";
    const std::string huge(100000, 'x');
    parsed = ParseFlashCommandLine(huge + "revision 34" + huge);
    EXPECT_EQ(parsed.revisionText.size(), ovxflash::kRevisionTextLimit);
    EXPECT_EQ(RevisionDigits(parsed.revisionText), "34");
    parsed = ParseFlashCommandLine("path " + huge + "!revision 34");
    EXPECT_EQ(parsed.firmwareFolder, huge + "\\");
    EXPECT_EQ(RevisionDigits(huge), "");
}

TEST(RevisionDigits, FirstRevisionFrom19To99FoundInTheText) {
    const struct {
        const char* text;
        const char* digits;
    } cases[] = {
        {"revision 34", "34"},     {"revision 0", ""},      {"revision 100", ""},  // 100 holds none of 19..99
        {"revision 345", "34"},    {"revision 191", "19"},  {"revision 91", "91"}, {"revision 18", ""},
        {"99", "99"},              {"9", ""},               {"", ""},              {"revision 17", ""},
        {"revision 40", "40"},     {"34 and 20", "20"},
    };
    for (const auto& c : cases) EXPECT_EQ(RevisionDigits(c.text), c.digits) << c.text;
}

TEST(ImageFile, BootImageBelowRevision18) {
    EXPECT_EQ(ovxflash::ImageFileName(0), "initboot.bin");
    EXPECT_EQ(ovxflash::ImageFileName(17), "initboot.bin");
    EXPECT_EQ(ovxflash::ImageFileName(18), "initfw18.bin");
    EXPECT_EQ(ovxflash::ImageFileName(34), "initfw34.bin");
    EXPECT_EQ(ovxflash::RevisionOfByte(0x34), 34);
    EXPECT_EQ(ovxflash::RevisionOfByte(0x99), 99);
    EXPECT_EQ(ovxflash::ImageFileName(ovxflash::RevisionOfByte(0x17)), "initboot.bin");
}

}  // namespace
