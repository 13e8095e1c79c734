// Faulty scripts: each is refused with a message naming the fault and its
// place, never compiled into something else.

#include "rc_test_support.h"

namespace ovx::rc::test {
namespace {

// name becomes the test's suffix through the generator below, so it must be a unique identifier;
// message is matched as a substring of what().
struct BadScript {
    const char* name;
    const char* script;
    const char* message;  // part of the expected message
};

class ResourceScriptErrors : public ::testing::TestWithParam<BadScript> {};

// BuildBlob is included because some faults, such as a duplicate resource, surface only when the
// blob is built. A script that passes both steps fails the test with its text.
TEST_P(ResourceScriptErrors, AreRefusedWithTheirPlace) {
    ScriptFolder f;
    const BadScript& c = GetParam();
    try {
        auto out = CompileText(f, c.script);
        BuildBlob(out.resources);
        FAIL() << "compiled: " << c.script;
    } catch (const CompileError& e) {
        EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
}

// DuplicateResource shows that text names differing only in case collide, since names are
// upper-cased. NotABitmap and NotAnIcon point at the script itself, script.ovxrc, as a file that
// exists but has the wrong format. In NotABitmap the name X is a macro, in NotAnIcon a text name.
// StringIdOutOfRange uses 70000, which exceeds 16 bits.
const BadScript kBadScripts[] = {
    {"UnterminatedString", "STRINGTABLE BEGIN 1 \"abc END\n", "unterminated string"},
    {"StringTableWithoutEnd", "STRINGTABLE BEGIN 1 \"a\"\n", "END of STRINGTABLE expected"},
    {"DuplicateStringId", "STRINGTABLE BEGIN 1 \"a\" 1 \"b\" END\n", "defined twice"},
    {"StringIdOutOfRange", "STRINGTABLE BEGIN 70000 \"a\" END\n", "out of range"},
    {"UnknownControl", "1 DIALOG 0,0,1,1 BEGIN WIDGET \"x\", 1, 0,0,1,1 END\n", "unknown control"},
    {"UnknownSymbol", "1 DIALOG 0,0,1,1 STYLE WS_NOSUCH BEGIN END\n", "unknown symbol 'WS_NOSUCH'"},
    {"MissingComma", "1 DIALOG 0 0,1,1 BEGIN END\n", "',' expected"},
    {"DialogWithoutBegin", "1 DIALOG 0,0,1,1\n", "BEGIN of dialog expected"},
    {"MissingFile", "1 FILE \"no/such.bin\"\n", "cannot find file"},
    {"MissingInclude", "#include \"nothere.h\"\n", "cannot find include file"},
    {"IfWithoutEndif", "#ifdef X\n1 RCDATA { 1 }\n", "#if without #endif"},
    {"EndifWithoutIf", "#endif\n", "#endif without #if"},
    {"ErrorDirective", "#error stop here\n", "#error stop here"},
    {"DivisionByZero", "1 RCDATA { 4 / 0 }\n", "division by zero"},
    {"SelfReferentialMacro", "#define A (A + 1)\n1 RCDATA { A }\n", "refers to itself"},
    {"BadMenuItem", "1 MENU BEGIN ITEM \"x\", 1 END\n", "MENUITEM or POPUP expected"},
    {"BadMenuOption", "1 MENU BEGIN MENUITEM \"x\", 1, SHINY END\n", "menu option expected"},
    {"BadVersionStatement", "1 VERSIONINFO FILEVERSIONS 1 BEGIN END\n", "unknown VERSIONINFO statement"},
    {"NotABitmap", "#define X 1\nX BITMAP \"script.ovxrc\"\n", "not a BMP file"},
    {"NotAnIcon", "X ICON \"script.ovxrc\"\n", "not an ICO file"},
    {"BadNumber", "1 RCDATA { 12abc }\n", "bad number"},
    {"DuplicateResource", "A RCDATA { 1 }\na RCDATA { 2 }\n", "defined twice"},
    {"StrayPunctuation", "} \n", "unexpected '}'"},
    {"UnsupportedStatement", "ACCELERATORS BEGIN END\n", "not supported"},
};

INSTANTIATE_TEST_SUITE_P(Cases, ResourceScriptErrors, ::testing::ValuesIn(kBadScripts),
                         [](const ::testing::TestParamInfo<BadScript>& info) { return std::string(info.param.name); });

// The fault sits on the fourth line because the two leading blank lines are counted, so the
// message must carry script.ovxrc:4.
TEST(ResourceScriptErrors, MessagesNameFileAndLine) {
    ScriptFolder f;
    try {
        CompileText(f, "\n\n1 DIALOG 0,0,1,1\nSTYLE WS_NOSUCH\nBEGIN END\n");
        FAIL();
    } catch (const CompileError& e) {
        EXPECT_NE(std::string(e.what()).find("script.ovxrc:4"), std::string::npos) << e.what();
    }
}

// a.rc2 and b.rc2 include each other without guards. The nesting must end in a CompileError,
// whatever its message.
TEST(ResourceScriptErrors, IncludeCycleStopsAtTheDepthLimit) {
    ScriptFolder f;
    f.Write("a.rc2", "#include \"b.rc2\"\n");
    f.Write("b.rc2", "#include \"a.rc2\"\n");
    EXPECT_THROW(CompileText(f, "#include \"a.rc2\"\n"), CompileError);
}

}  // namespace
}  // namespace ovx::rc::test
