// The compiler's output against the resource layouts as Windows documents
// them; every expected byte below was worked out by hand from those
// layouts, not produced by the compiler.

#include <cstring>
#include <map>

#include "ovx/resources/blob_format.h"
#include "rc_test_support.h"

namespace ovx::rc::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A string id n lands in block (n >> 4) + 1 at slot n & 15, so 7 goes to block 1 slot 7 and 17 to
// block 2 slot 1. A block is sixteen length-prefixed UTF-16 strings, with each empty slot a zero
// count word. Block 1 is 16 × 2 = 32 bytes of counts plus 4 bytes for "Hi". Slot 7's count sits at
// 7 × 2 = 14 because the seven empty slots before it take two bytes each. The comma after an id is
// optional, and \t in the script becomes a tab character.
TEST(ResourceCompiler, StringTableGoesIntoBlocksOfSixteenCountedStrings) {
    ScriptFolder f;
    auto out = CompileText(f, "STRINGTABLE BEGIN 7 \"Hi\" 17, \"A\\tB\" END\n");
    const CompiledResource* block1 = FindById(out, 6, 1);
    const CompiledResource* block2 = FindById(out, 6, 2);
    ASSERT_NE(block1, nullptr);
    ASSERT_NE(block2, nullptr);
    Bytes expected1(32 + 4, 0);
    expected1[14] = 2;  // slot 7: count 2, then "Hi"
    expected1[16] = 'H';
    expected1[18] = 'i';
    EXPECT_EQ(block1->data, expected1);
    Bytes expected2(32 + 6, 0);
    expected2[2] = 3;  // slot 1: "A\tB"
    expected2[4] = 'A';
    expected2[6] = '\t';
    expected2[8] = 'B';
    EXPECT_EQ(block2->data, expected2);
}

// The count is 5 characters, not the 7 UTF-8 bytes, because each two-byte sequence becomes one
// UTF-16 unit. Id 0 is slot 0 of block 1, so character k sits at 2 + 2k, putting the third and
// fourth characters at 6 and 8. The final letter is written as \x65 because a C++ hex escape takes
// every following hex digit, and a plain e would have joined the \x9F escape.
TEST(ResourceCompiler, NonAsciiStringsBecomeUtf16) {
    ScriptFolder f;
    auto out = CompileText(f, "STRINGTABLE BEGIN 0 \"Gr\xC3\xBC\xC3\x9F\x65\" END\n");  // "Grüße" in UTF-8
    const CompiledResource* block = FindById(out, 6, 1);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(U16(block->data, 0), 5);
    EXPECT_EQ(U16(block->data, 2 + 2 * 2), 0x00FC);
    EXPECT_EQ(U16(block->data, 2 + 3 * 2), 0x00DF);
}

// Type 5 is the dialog type. The header is style, extended style, control count and the four
// 16-bit coordinates 10, 20, 100, 50, 18 bytes in all. One word each for menu and class and the
// caption follow, ending at 18 + 2 + 2 + 6 = 28, already a multiple of four, so no padding
// precedes the control. WS_POPUP 0x80000000 | WS_CAPTION 0x00C00000 gives 0x80C00000, stored
// little-endian. The button's 0x50010000 is WS_CHILD 0x40000000, WS_VISIBLE 0x10000000 and
// WS_TABSTOP 0x00010000, with BS_PUSHBUTTON being zero.
TEST(ResourceCompiler, DialogMatchesDlgTemplateLayout) {
    ScriptFolder f;
    auto out = CompileText(f,
                           "5 DIALOG 10, 20, 100, 50\n"
                           "STYLE WS_POPUP | WS_CAPTION\n"
                           "CAPTION \"Hi\"\n"
                           "BEGIN\n"
                           "    PUSHBUTTON \"OK\", IDOK, 1, 2, 30, 14\n"
                           "END\n");
    const CompiledResource* d = FindById(out, 5, 5);
    ASSERT_NE(d, nullptr);
    // The control is 18 fixed bytes with a 16-bit id, 4 for the class ordinal, 6 for "OK" and 2
    // for the creation-data count, so the template ends at 58 with no trailing padding.
    const Bytes expected = {
        0x00, 0x00, 0xC0, 0x80,  // style WS_POPUP | WS_CAPTION
        0x00, 0x00, 0x00, 0x00,  // extended style
        0x01, 0x00,              // one control
        0x0A, 0x00, 0x14, 0x00, 0x64, 0x00, 0x32, 0x00,
        0x00, 0x00,              // no menu
        0x00, 0x00,              // default class
        'H', 0, 'i', 0, 0, 0,    // caption
        // control, DWORD-aligned at 28
        0x00, 0x00, 0x01, 0x50,  // WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON
        0x00, 0x00, 0x00, 0x00,
        0x01, 0x00, 0x02, 0x00, 0x1E, 0x00, 0x0E, 0x00,
        0x01, 0x00,              // id IDOK
        0xFF, 0xFF, 0x80, 0x00,  // class: button ordinal
        'O', 0, 'K', 0, 0, 0,
        0x00, 0x00};             // no creation data
    EXPECT_EQ(d->data, expected);
}

// The fifth header value, 77, becomes the dialog's help id. The extended header is version,
// signature, help id, extended style, style, count and coordinates, 26 bytes. Three empty words
// for menu, class and caption bring it to 32. The font's size, weight 400 = 0x0190, italic byte
// and charset byte bring it to 38, and "Tahoma" with its NUL to 52, which is aligned. DS_SETFONT
// 0x40 with WS_CHILD gives 0x40000040. CONTROL adds WS_CHILD | WS_VISIBLE to PBS_SMOOTH 1 but no
// WS_TABSTOP.
TEST(ResourceCompiler, DialogExMatchesDlgTemplateExLayout) {
    ScriptFolder f;
    auto out = CompileText(f,
                           "6 DIALOGEX 0, 0, 80, 40, 77\n"
                           "STYLE DS_SETFONT | WS_CHILD\n"
                           "EXSTYLE WS_EX_CONTROLPARENT\n"
                           "FONT 9, \"Tahoma\", 400, 1, 0\n"
                           "{\n"
                           "    CONTROL \"x\", 300, \"msctls_progress32\", PBS_SMOOTH, 5, 6, 70, 8, WS_EX_STATICEDGE, 12\n"
                           "}\n");
    const CompiledResource* d = FindById(out, 5, 6);
    ASSERT_NE(d, nullptr);
    Bytes expected = {
        0x01, 0x00, 0xFF, 0xFF,  // version 1, signature
        0x4D, 0x00, 0x00, 0x00,  // help id 77
        0x00, 0x00, 0x01, 0x00,  // WS_EX_CONTROLPARENT
        0x40, 0x00, 0x00, 0x40,  // WS_CHILD | DS_SETFONT
        0x01, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x50, 0x00, 0x28, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // menu, class, caption
        0x09, 0x00, 0x90, 0x01, 0x01, 0x00,  // 9 pt, weight 400, italic, charset 0
        'T', 0, 'a', 0, 'h', 0, 'o', 0, 'm', 0, 'a', 0, 0, 0,
        // control at 52
        0x0C, 0x00, 0x00, 0x00,  // help id 12
        0x00, 0x00, 0x02, 0x00,  // WS_EX_STATICEDGE
        0x01, 0x00, 0x00, 0x50,  // WS_CHILD | WS_VISIBLE | PBS_SMOOTH
        0x05, 0x00, 0x06, 0x00, 0x46, 0x00, 0x08, 0x00,
        0x2C, 0x01, 0x00, 0x00};  // id 300, 32 bits
    // The class has no predefined ordinal, so its 17 characters are written as UTF-16 from 52 + 24
    // = 76. The 24 fixed control bytes are help id, extended style, style, coordinates and a
    // 32-bit id.
    for (char c : std::string("msctls_progress32")) {
        expected.push_back(static_cast<std::uint8_t>(c));
        expected.push_back(0);
    }
    // The class name's NUL comes first, then the title "x" with its NUL, then a zero creation-data
    // word; the data ends at 118, unpadded.
    const Bytes tail = {0, 0, 'x', 0, 0, 0, 0, 0};
    expected.insert(expected.end(), tail.begin(), tail.end());
    EXPECT_EQ(d->data, expected);
}

// Without a STYLE line the dialog takes its default style, and its header with an empty caption
// word ends at 24. Each statement adds WS_CHILD | WS_VISIBLE (0x50000000) to its own defaults.
// LTEXT gives SS_LEFT (0) with WS_GROUP 0x00020000. EDITTEXT starts with WS_BORDER and WS_TABSTOP;
// ES_AUTOHSCROLL 0x80 is added and NOT WS_BORDER clears 0x00800000. NOT WS_TABSTOP leaves the
// checkbox as plain BS_AUTOCHECKBOX 3. The name "Button" in CONTROL maps to ordinal 0x80, like the
// predefined statements.
TEST(ResourceCompiler, ControlStatementsCarryTheirDefaultStylesAndNotClearsBits) {
    ScriptFolder f;
    // A macro defined in the script itself is expanded in a control id, giving 1001.
    auto out = CompileText(f,
                           "#define IDC_NAME 1001\n"
                           "9 DIALOG 0, 0, 10, 10\n"
                           "BEGIN\n"
                           "  LTEXT \"a\", -1, 0, 0, 1, 1\n"
                           "  EDITTEXT IDC_NAME, 0, 0, 1, 1, ES_AUTOHSCROLL | NOT WS_BORDER\n"
                           "  AUTOCHECKBOX \"c\", 3, 0, 0, 1, 1, NOT WS_TABSTOP\n"
                           "  COMBOBOX 4, 0, 0, 1, 1, CBS_DROPDOWNLIST | WS_VSCROLL\n"
                           "  CONTROL \"\", 5, \"Button\", BS_GROUPBOX, 0, 0, 1, 1\n"
                           "END\n");
    const CompiledResource* d = FindById(out, 5, 9);
    ASSERT_NE(d, nullptr);
    // Default dialog style without STYLE: WS_POPUP | WS_BORDER | WS_SYSMENU.
    EXPECT_EQ(U32(d->data, 0), 0x80880000u);
    // Walk the controls by their known sizes: header 18 + menu 2 + class 2 + caption 2 = 24.
    struct Expect {
        // Byte offset of the control within the template, the style it must have, its 16-bit id,
        // and the ordinal its class must map to.
        std::size_t at;
        std::uint32_t style;
        std::uint16_t id;
        std::uint16_t classOrdinal;
    };
    // LTEXT "a": 18 + 4 (class) + 4 ("a") + 2 = 28 bytes
    // EDITTEXT: 18 + 4 + 2 (empty) + 2 = 26 -> next at 80 (aligned)
    const Expect expects[] = {
        {24, 0x50020000u, 0xFFFF, 0x82},   // SS_LEFT | WS_GROUP
        {52, 0x50010080u, 1001, 0x81},     // ES_AUTOHSCROLL | WS_TABSTOP, border removed
        {80, 0x50000003u, 3, 0x80},        // BS_AUTOCHECKBOX without WS_TABSTOP
        {108, 0x50210003u, 4, 0x85},       // CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP
        {136, 0x50000007u, 5, 0x80},       // "Button" becomes the button ordinal
    };
    // The checkbox with "c" repeats LTEXT's 28 bytes, from 80 to 108. The textless combo box
    // repeats EDITTEXT's 26, padded from 134 to 136. Within each control the id follows style,
    // extended style and four coordinates at +16. The class is the 0xFFFF marker at +18 followed
    // by the ordinal at +20: 0x80 is button, 0x81 edit, 0x82 static, 0x85 combo box.
    for (const auto& e : expects) {
        // Labels any failure with the control's offset.
        SCOPED_TRACE(e.at);
        EXPECT_EQ(U32(d->data, e.at), e.style);
        EXPECT_EQ(U16(d->data, e.at + 16), e.id);
        EXPECT_EQ(U16(d->data, e.at + 18), 0xFFFF);
        EXPECT_EQ(U16(d->data, e.at + 20), e.classOrdinal);
    }
}

// Type 4 is the menu type. After the 4-byte header, a popup is a flags word and its text, while a
// plain item has flags, a 16-bit id and text, with nothing padded. MF_END 0x80 marks the last item
// of each level: the separator closes the popup and "H" closes the top level. The popup "F"
// carries only MF_POPUP 0x10 because an item follows it. MF_HELP 0x4000 | MF_END | MF_GRAYED 1
// gives 0x4081, and id 101 is 0x65.
TEST(ResourceCompiler, MenuMatchesMenuTemplateLayout) {
    ScriptFolder f;
    auto out = CompileText(f,
                           "7 MENU\n"
                           "BEGIN\n"
                           "  POPUP \"F\"\n"
                           "  BEGIN\n"
                           "    MENUITEM \"O\", 101, CHECKED\n"
                           "    MENUITEM SEPARATOR\n"
                           "  END\n"
                           "  MENUITEM \"H\", 9, HELP, GRAYED\n"
                           "END\n");
    const CompiledResource* m = FindById(out, 4, 7);
    ASSERT_NE(m, nullptr);
    const Bytes expected = {
        0x00, 0x00, 0x00, 0x00,              // header: version 0, offset 0
        0x10, 0x00, 'F', 0, 0, 0,            // MF_POPUP "F"
        0x08, 0x00, 0x65, 0x00, 'O', 0, 0, 0,  // MF_CHECKED, 101, "O"
        0x80, 0x00, 0x00, 0x00, 0, 0,        // separator, last of its popup
        0x81, 0x40, 0x09, 0x00, 'H', 0, 0, 0};  // MF_HELP | MF_END | MF_GRAYED, 9
    EXPECT_EQ(m->data, expected);
}

// Every node is a length, a value length and a type word (1 text, 0 binary). Then come a
// NUL-terminated UTF-16 key padded to a multiple of four, the value padded likewise, and the
// children. The root key VS_VERSION_INFO takes 6 + 32 = 38 bytes, padded to 40. The 52-byte fixed
// block of 13 DWORDs brings the first child to 92, and the root's length is the whole 240.
TEST(ResourceCompiler, VersionInfoMatchesVsVersionInfoLayout) {
    ScriptFolder f;
    auto out = CompileText(f,
                           "1 VERSIONINFO\n"
                           "FILEVERSION 1,2,3,4\n"
                           "PRODUCTVERSION 5,6,7,8\n"
                           "FILEFLAGSMASK 0x3F\n"
                           "FILEFLAGS 0\n"
                           "FILEOS VOS_NT_WINDOWS32\n"
                           "FILETYPE VFT_DLL\n"
                           "FILESUBTYPE 0\n"
                           "BEGIN\n"
                           "  BLOCK \"StringFileInfo\"\n"
                           "  BEGIN\n"
                           "    BLOCK \"040904B0\"\n"
                           "    BEGIN\n"
                           "      VALUE \"A\", \"xy\"\n"
                           "    END\n"
                           "  END\n"
                           "  BLOCK \"VarFileInfo\"\n"
                           "  BEGIN\n"
                           "    VALUE \"Translation\", 0x409, 1200\n"
                           "  END\n"
                           "END\n");
    const CompiledResource* v = FindById(out, 16, 1);
    ASSERT_NE(v, nullptr);
    const Bytes& b = v->data;
    ASSERT_EQ(b.size(), 240u);
    // root: length, value length 52, binary
    EXPECT_EQ(U16(b, 0), 240);
    EXPECT_EQ(U16(b, 2), 52);
    EXPECT_EQ(U16(b, 4), 0);
    EXPECT_EQ(U16(b, 6), 'V');
    // VS_FIXEDFILEINFO at 40
    const std::uint32_t fixed[] = {0xFEEF04BD, 0x00010000, 0x00010002, 0x00030004, 0x00050006, 0x00070008,
                                   0x3F,       0,          0x40004,    2,          0,          0,
                                   0};
    // The fixed block holds signature 0xFEEF04BD and structure version 1.0. Each version follows
    // as two DWORDs of high and low 16-bit parts, so 1,2,3,4 gives 0x00010002 and 0x00030004. Then
    // come the flags mask and flags, VOS_NT_WINDOWS32 0x40004, VFT_DLL 2, the subtype and a zero
    // date.
    for (int i = 0; i < 13; ++i) EXPECT_EQ(U32(b, 40 + 4 * i), fixed[i]) << i;
    // StringFileInfo at 92, StringTable at 128, String at 152
    EXPECT_EQ(U16(b, 92), 78);
    EXPECT_EQ(U16(b, 96), 1);
    EXPECT_EQ(U16(b, 98), 'S');
    // The 9-character key "040904B0" with NUL brings the string table's header to 24 bytes, so its
    // child starts at 152; 42 bytes reach 170.
    EXPECT_EQ(U16(b, 128), 42);
    EXPECT_EQ(U16(b, 134), '0');
    // The VALUE "A" node's header and key "A" with NUL end at 162, padded to 164. Then "xy" with
    // NUL, 6 bytes, ends at 170, hence a length of 18.
    EXPECT_EQ(U16(b, 152), 18);
    EXPECT_EQ(U16(b, 154), 3);  // characters, with the NUL
    EXPECT_EQ(U16(b, 156), 1);
    EXPECT_EQ(U16(b, 158), 'A');
    EXPECT_EQ(U16(b, 164), 'x');
    EXPECT_EQ(U16(b, 166), 'y');
    EXPECT_EQ(U16(b, 168), 0);
    // VarFileInfo at 172, Var at 204, value at 236
    EXPECT_EQ(U16(b, 172), 68);
    EXPECT_EQ(U16(b, 178), 'V');
    // The Translation Var's header and 24-byte key end at 234, padded to 236, and its binary value
    // ends at 240. For a binary value the value length counts bytes, so it is 4, with type 0.
    EXPECT_EQ(U16(b, 204), 36);
    EXPECT_EQ(U16(b, 206), 4);
    EXPECT_EQ(U16(b, 208), 0);
    // Each language and code page pair puts the language in the low word: 0x409 and 1200 = 0x04B0
    // give 0x04B00409.
    EXPECT_EQ(U32(b, 236), 0x04B00409u);
}

// Plain numbers become 16-bit words and an L suffix a 32-bit value. Narrow strings become their
// bytes and L strings UTF-16 units, both without a NUL. -1 becomes 0xFFFF. That makes 2 + 2 + 4 +
// 2 + 2 + 2 = 14 bytes. A type that is no known keyword stays text.
TEST(ResourceCompiler, RawDataTakesWordsDwordsAndStrings) {
    ScriptFolder f;
    auto out = CompileText(f, "MINIMUM_RES_VER OVX_RESOURCE_VERSION { 3, 6, 0L, \"ab\", L\"c\", -1 }\n");
    ASSERT_EQ(out.resources.size(), 1u);
    const CompiledResource& r = out.resources[0];
    EXPECT_TRUE(r.type.isText);
    EXPECT_EQ(r.type.text, "OVX_RESOURCE_VERSION");
    EXPECT_EQ(r.name.text, "MINIMUM_RES_VER");
    const Bytes expected = {3, 0, 6, 0, 0, 0, 0, 0, 'a', 'b', 'c', 0, 0xFF, 0xFF};
    EXPECT_EQ(r.data, expected);
}

// The file holds zero and 0xFF bytes and 1005 bytes in all (i * 7 wraps modulo 256), so the
// resource must be a byte-exact copy. FILE is kept as a text type, while the lower-case keyword
// rcdata still maps to numeric type 10. The quoted name is upper-cased with its space kept.
TEST(ResourceCompiler, FileResourcesCarryTheFileBytes) {
    ScriptFolder f;
    Bytes firmware = {0x02, 0x00, 0xFF, 0x10, 0x00};
    for (int i = 0; i < 1000; ++i) firmware.push_back(static_cast<std::uint8_t>(i * 7));
    f.Write("fw/remote.hex", firmware);
    auto out = CompileText(f, "FIRMWARE1 FILE \"fw/remote.hex\"\n\"lower name\" rcdata \"fw/remote.hex\"\n");
    ASSERT_EQ(out.resources.size(), 2u);
    EXPECT_EQ(out.resources[0].type.text, "FILE");
    EXPECT_EQ(out.resources[0].data, firmware);
    EXPECT_FALSE(out.resources[1].type.isText);
    EXPECT_EQ(out.resources[1].type.id, 10);
    EXPECT_EQ(out.resources[1].name.text, "LOWER NAME");
    // the firmware file is a dependency of the build
    bool listed = false;
    for (const auto& d : out.dependencies) listed = listed || d.find("remote.hex") != std::string::npos;
    EXPECT_TRUE(listed);
}

// The file header is 'BM', the file size 58 = 14 + 40 + 4, and the pixel offset 54. The info
// header gives size 40, width 1, height 1, one plane and 24 bits, and the single 3-byte row is
// padded to 4. Only the 44 bytes after the file header become the type-2 resource.
TEST(ResourceCompiler, BitmapLosesItsFileHeader) {
    ScriptFolder f;
    // A 1 x 1 24-bit BMP: 14-byte file header, 40-byte info header, one padded row.
    Bytes bmp = {'B', 'M', 58, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0};
    Bytes dib = {40, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 24, 0};
    dib.resize(40, 0);
    dib.insert(dib.end(), {0x10, 0x20, 0x30, 0x00});
    bmp.insert(bmp.end(), dib.begin(), dib.end());
    f.Write("one.bmp", bmp);
    auto out = CompileText(f, "IDB_ONE BITMAP \"one.bmp\"\n");
    ASSERT_EQ(out.resources.size(), 1u);
    EXPECT_EQ(out.resources[0].type.id, 2);
    EXPECT_EQ(out.resources[0].data, dib);
}

// Each 16-byte directory entry holds width, height, colour count, reserved, planes, bit count, a
// 32-bit size and a 32-bit file offset, so the images start at 6 + 2 × 16 = 38 and 38 + 3 = 41.
// The images become type-3 resources numbered 1 and 2 in order. The type-14 group 128 copies the
// header and each entry's first 12 bytes, replacing the offset with the image's 16-bit id, for 6 +
// 2 × 14 = 34 bytes.
TEST(ResourceCompiler, IconBecomesGroupAndImages) {
    ScriptFolder f;
    // ICO with two images of 3 and 2 bytes (contents do not matter here).
    Bytes ico = {0, 0, 1, 0, 2, 0};
    Bytes e1 = {16, 16, 0, 0, 1, 0, 32, 0, 3, 0, 0, 0, 38, 0, 0, 0};
    Bytes e2 = {32, 32, 0, 0, 1, 0, 8, 0, 2, 0, 0, 0, 41, 0, 0, 0};
    ico.insert(ico.end(), e1.begin(), e1.end());
    ico.insert(ico.end(), e2.begin(), e2.end());
    ico.insert(ico.end(), {0xA1, 0xA2, 0xA3, 0xB1, 0xB2});
    f.Write("app.ico", ico);
    auto out = CompileText(f, "128 ICON \"app.ico\"\n");
    const CompiledResource* image1 = FindById(out, 3, 1);
    const CompiledResource* image2 = FindById(out, 3, 2);
    const CompiledResource* group = FindById(out, 14, 128);
    ASSERT_TRUE(image1 && image2 && group);
    EXPECT_EQ(image1->data, (Bytes{0xA1, 0xA2, 0xA3}));
    EXPECT_EQ(image2->data, (Bytes{0xB1, 0xB2}));
    const Bytes expected = {0, 0, 1, 0, 2, 0,
                            16, 16, 0, 0, 1, 0, 32, 0, 3, 0, 0, 0, 1, 0,
                            32, 32, 0, 0, 1, 0, 8, 0, 2, 0, 0, 0, 2, 0};
    EXPECT_EQ(group->data, expected);
}

// The script still compiles with the header included twice and <windows.h> included once. The
// declaration in the header is ignored, and the trailing comment is not part of IDD_MAIN's value.
// WITH_EXTRA comes only from the options and selects "extra". IDS_NEXT evaluates to 42, which is
// block (42 >> 4) + 1 = 3. IDD_MAIN is 0x64 = 100, so the first branch wins over the #elif and
// gives {1} as a word. An undefined name is no error: it stays a text name, upper-cased.
TEST(ResourceCompiler, PreprocessorDefinesConditionsAndHeaders) {
    ScriptFolder f;
    f.Write("inc/ids.h",
            "#pragma once\n"
            "#define IDD_MAIN 0x64  /* dialog */\n"
            "#define IDS_BASE 40\n"
            "#define IDS_NEXT (IDS_BASE + 2)\n"
            "#define MAKE(a) a\n"
            "int declarations_are_ignored(void);\n");
    CompileOptions options;
    options.includeDirs.push_back(f.Path() + "/inc");
    options.defines["WITH_EXTRA"] = 1;
    auto out = CompileText(f,
                           "#include \"ids.h\"\n"
                           "#include \"ids.h\"\n"
                           "#include <windows.h>\n"
                           "#ifdef WITH_EXTRA\n"
                           "STRINGTABLE BEGIN IDS_NEXT \"extra\" END\n"
                           "#else\n"
                           "STRINGTABLE BEGIN IDS_NEXT \"plain text\" END\n"
                           "#endif\n"
                           "#if defined(IDD_MAIN) && IDD_MAIN == 100\n"
                           "IDD_MAIN RCDATA { 1 }\n"
                           "#elif 1\n"
                           "IDD_MAIN RCDATA { 2 }\n"
                           "#endif\n"
                           "NotDefined RCDATA { 3 }\n",
                           options);
    const CompiledResource* block = FindById(out, 6, (42 >> 4) + 1);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(U16(block->data, 2 * 10), 5);  // slot 42 & 15 = 10 holds "extra"
    EXPECT_EQ(U16(block->data, 2 * 10 + 2), 'e');
    const CompiledResource* data = FindById(out, 10, 100);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->data, (Bytes{1, 0}));
    bool named = false;
    for (const auto& r : out.resources) named = named || (r.name.isText && r.name.text == "NOTDEFINED");
    EXPECT_TRUE(named);
}

// The script yields three resources: string block 1, the Custom resource, and RCDATA 7 holding one
// DWORD. Custom's text type and name are upper-cased to CUSTOM and ZETA. The header and entries
// are copied out with memcpy, so the vector's alignment does not matter. The total size and every
// data offset must be multiples of 16, and each entry's data must lie inside the blob.
TEST(ResourceCompiler, BlobIndexesEveryResourceWithAlignedData) {
    ScriptFolder f;
    auto out = CompileText(f,
                           "STRINGTABLE BEGIN 1 \"a\" END\n"
                           "Zeta Custom { 1, 2, 3 }\n"
                           "7 RCDATA { 9L }\n");
    Bytes blob = BuildBlob(out.resources);
    ASSERT_GE(blob.size(), sizeof(resources::BlobHeader));
    resources::BlobHeader h;
    std::memcpy(&h, blob.data(), sizeof h);
    EXPECT_EQ(std::memcmp(h.magic, "OVXRSRC1", 8), 0);
    EXPECT_EQ(h.totalSize, blob.size());
    EXPECT_EQ(h.totalSize % 16, 0u);
    ASSERT_EQ(h.entryCount, 3u);
    for (std::uint32_t i = 0; i < h.entryCount; ++i) {
        resources::BlobEntry e;
        std::memcpy(&e, blob.data() + h.entriesOffset + i * sizeof e, sizeof e);
        EXPECT_EQ(e.dataOffset % 16, 0u);
        ASSERT_LE(e.dataOffset + e.dataSize, blob.size());
        // Only the Custom entry has a text type. Its names are NUL-terminated strings at offsets
        // from namesOffset, and its data is three 16-bit words, 6 bytes.
        if (e.typeName != resources::kNoName) {
            EXPECT_STREQ(reinterpret_cast<const char*>(blob.data() + h.namesOffset + e.typeName), "CUSTOM");
            EXPECT_STREQ(reinterpret_cast<const char*>(blob.data() + h.namesOffset + e.nameName), "ZETA");
            EXPECT_EQ(e.dataSize, 6u);
        }
    }
}

// A language id is the sublanguage shifted left by ten, ORed with the primary language.
// SUBLANG_GERMAN 1 with LANG_GERMAN 7 gives 0x0407, and SUBLANG_ENGLISH_US 1 with LANG_ENGLISH 9
// gives 0x0409. The LANGUAGE inside the first STRINGTABLE overrides the file-wide one for that
// table only. So although ids 1 and 2 both fall in block 1, they produce separate blocks in two
// languages.
TEST(ResourceCompiler, LanguageOfAStringTableAppliesToItAlone) {
    ScriptFolder f;
    auto out = CompileText(f,
                           "LANGUAGE LANG_GERMAN, SUBLANG_GERMAN\n"
                           "STRINGTABLE LANGUAGE LANG_ENGLISH, SUBLANG_ENGLISH_US BEGIN 1 \"a\" END\n"
                           "STRINGTABLE BEGIN 2 \"b\" END\n"
                           "5 RCDATA { 1 }\n");
    std::map<std::uint16_t, int> languages;
    for (const auto& r : out.resources) languages[r.language]++;
    EXPECT_EQ(languages[0x0409], 1);  // the first table's block
    EXPECT_EQ(languages[0x0407], 2);  // the second table's block and the data
}

// Two resources with the same type and id compile without error; the duplicate is refused only
// when the blob is built.
TEST(ResourceCompiler, DuplicateResourcesAreRefused) {
    ScriptFolder f;
    auto out = CompileText(f, "1 RCDATA { 1 }\n1 RCDATA { 2 }\n");
    EXPECT_THROW(BuildBlob(out.resources), CompileError);
}

}  // namespace
}  // namespace ovx::rc::test
