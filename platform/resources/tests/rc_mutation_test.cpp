// Scripts damaged at random (a fixed seed, so every run is the same):
// each either compiles or is refused with a CompileError; none crashes,
// hangs or fails in another way.

#include <random>

#include "rc_test_support.h"

namespace ovx::rc::test {
namespace {

// The script uses every statement kind the compiler tests cover, plus macros and escaped quotes,
// so random damage can reach each parser.
const char kScript[] =
    "#define IDD_MAIN 100\n"
    "#define IDC_EDIT (1000 + 1)\n"
    "STRINGTABLE BEGIN 1 \"One\" 2, \"Two \\\"quoted\\\"\" END\n"
    "IDD_MAIN DIALOGEX 0, 0, 200, 100, 5\n"
    "STYLE DS_SETFONT | WS_POPUP | WS_CAPTION | NOT WS_SYSMENU\n"
    "CAPTION \"Main\"\n"
    "FONT 8, \"MS Shell Dlg\", 400, 0, 1\n"
    "BEGIN\n"
    "    LTEXT \"Name:\", -1, 5, 5, 40, 8\n"
    "    EDITTEXT IDC_EDIT, 50, 5, 100, 12, ES_AUTOHSCROLL\n"
    "    CONTROL \"\", 1002, \"SysListView32\", LVS_REPORT, 5, 20, 190, 60, WS_EX_CLIENTEDGE\n"
    "    DEFPUSHBUTTON \"OK\", IDOK, 145, 80, 50, 14\n"
    "END\n"
    "200 MENU BEGIN POPUP \"&File\" BEGIN MENUITEM \"&Open\", 101, CHECKED MENUITEM SEPARATOR END END\n"
    "MINIMUM_RES_VER OVX_RESOURCE_VERSION { 3, 6, 0L, \"x\" }\n"
    "1 VERSIONINFO FILEVERSION 3,6,0,7 PRODUCTVERSION 3,6,0,7\n"
    "BEGIN BLOCK \"StringFileInfo\" BEGIN BLOCK \"040904B0\" BEGIN VALUE \"A\", \"b\" END END\n"
    "BLOCK \"VarFileInfo\" BEGIN VALUE \"Translation\", 0x409, 1200 END END\n";

TEST(ResourceScriptMutations, EachCompilesOrIsRefused) {
    ScriptFolder f;
    // The standard fixes std::mt19937's output sequence, so this seed damages the script the same
    // way on every platform.
    std::mt19937 random(20261214);
    const std::string alphabet = "{}(),|\"\\#LBEGINEND0x9-~ \n/*";
    int refused = 0, compiled = 0;
    for (int round = 0; round < 400; ++round) {
        std::string s = kScript;
        // One to four edits per round.
        const int edits = 1 + static_cast<int>(random() % 4);
        for (int e = 0; e < edits; ++e) {
            std::size_t at = random() % s.size();
            // Deletions remove 1 to 8 characters, and erase stops at the end of the string.
            // Insertions add one of the punctuation and keyword characters. Overwrites put in any
            // byte value, NUL and high bytes included.
            switch (random() % 3) {
                case 0: s.erase(at, 1 + random() % 8); break;
                case 1: s.insert(at, 1, alphabet[random() % alphabet.size()]); break;
                default: s[at] = static_cast<char>(random() % 256); break;
            }
            // Keeps the script non-empty so the next random() % s.size() never divides by zero.
            if (s.empty()) s = "x";
        }
        // BuildBlob runs too because duplicates are refused only there; any exception other than
        // CompileError escapes and fails the test.
        try {
            auto out = CompileText(f, s);
            BuildBlob(out.resources);
            ++compiled;
        } catch (const CompileError&) {
            ++refused;
        }
    }
    EXPECT_EQ(compiled + refused, 400);
    // At least one damaged script must be refused.
    EXPECT_GT(refused, 0);
}

}  // namespace
}  // namespace ovx::rc::test
