// Code pages: Windows-1252 and UTF-8 against iconv, and the return-value
// rules of the conversion functions.

#include <ovx/platform/text.h>
#include <win/kernel.h>

#include <gtest/gtest.h>

#include <iconv.h>

#include <cstring>
#include <string>

using namespace ovx::platform;

namespace {

// iconv as the independent reference; empty when it cannot convert.
std::u16string IconvToUtf16(const std::string& from, const std::string& text) {
    // iconv_open reports failure as (iconv_t)-1, not null, so that value is checked before any
    // conversion is tried.
    iconv_t cd = iconv_open("UTF-16LE", from.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) return {};
    std::string in = text;
    // Four output bytes per input byte is enough here: a CP1252 byte gives one UTF-16 unit (2
    // bytes), and a UTF-8 sequence never gives more units than it has bytes. The extra 8 bytes are
    // slack.
    std::string out(text.size() * 4 + 8, '\0');
    char* ip = in.data();
    char* op = out.data();
    size_t il = in.size(), ol = out.size();
    // Invalid or cut-short input makes iconv return (size_t)-1. The empty result then tells
    // callers that there is no reference to compare against.
    const size_t r = iconv(cd, &ip, &il, &op, &ol);
    iconv_close(cd);
    if (r == static_cast<size_t>(-1)) return {};
    // ol counts the unused output bytes, so out.size() - ol is the number of bytes written, and
    // halving it gives code units. For example, "caf\xC3\xA9" gets a 28-byte buffer; iconv leaves
    // 20 unused, so (28 - 20) / 2 = 4 units.
    std::u16string result((out.size() - ol) / 2, u'\0');
    std::memcpy(result.data(), out.data(), result.size() * 2);
    return result;
}

// Every byte value must convert to exactly one unit and convert back to the same byte without the
// default character.
TEST(CodePage1252, EveryByteMapsAsWindowsMapsIt) {
    // These bytes are checked against their own value instead of against iconv's CP1252 table.
    const unsigned char undefined[] = {0x81, 0x8D, 0x8F, 0x90, 0x9D};
    for (int b = 0; b < 256; ++b) {
        const std::string one(1, static_cast<char>(b));
        WCHAR wide[2] = {};
        ASSERT_EQ(MultiByteToWideChar(CP_ACP, 0, one.data(), 1, wide, 2), 1) << b;
        bool isUndefined = false;
        for (unsigned char u : undefined) isUndefined |= u == b;
        if (isUndefined) {
            EXPECT_EQ(wide[0], static_cast<WCHAR>(b)) << b;  // the C1 control of the same value
        } else {
            const std::u16string reference = IconvToUtf16("CP1252", one);
            ASSERT_EQ(reference.size(), 1u) << b;
            EXPECT_EQ(wide[0], reference[0]) << b;
        }
        char back[2] = {};
        // usedDefault starts TRUE, so EXPECT_FALSE proves the call wrote FALSE instead of leaving
        // the flag untouched.
        BOOL usedDefault = TRUE;
        ASSERT_EQ(WideCharToMultiByte(CP_ACP, 0, wide, 1, back, 2, nullptr, &usedDefault), 1);
        EXPECT_EQ(static_cast<unsigned char>(back[0]), b);
        EXPECT_FALSE(usedDefault);
        // The std::string helpers must agree with the raw API for every byte, including the
        // pass-through ones.
        EXPECT_EQ(WideToAnsi(AnsiToWide(one)), one);
    }
}

TEST(CodePage1252, UnmappableCharactersBecomeTheDefault) {
    // U+0100 and U+4E2D have no CP1252 byte, so each becomes one default byte. The count stays 4
    // because each input unit writes one byte.
    const WCHAR text[] = {u'A', 0x0100, 0x4E2D, u'z'};
    char out[8] = {};
    // This flag starts FALSE, the opposite of the round-trip test, so EXPECT_TRUE proves the call
    // set it.
    BOOL usedDefault = FALSE;
    ASSERT_EQ(WideCharToMultiByte(CP_ACP, 0, text, 4, out, 8, nullptr, &usedDefault), 4);
    EXPECT_EQ(std::string(out, 4), "A??z");
    EXPECT_TRUE(usedDefault);
    const char star = '*';
    // A caller-given default byte replaces '?', and a null usedDefault pointer must be accepted.
    ASSERT_EQ(WideCharToMultiByte(CP_ACP, 0, text, 4, out, 8, &star, nullptr), 4);
    EXPECT_EQ(std::string(out, 4), "A**z");
    // U+20AC maps to a real CP1252 byte, while U+4E2D still falls back to '?'.
    EXPECT_EQ(WideToAnsi(u"\u20AC\u4E2D"), "\x80?");
}

TEST(CodePages, ReturnValueRules) {
    WCHAR wide[16];
    // Size query: no output buffer.
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", 3, nullptr, 0), 3);
    // -1: the NUL is converted and counted.
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", -1, nullptr, 0), 4);
    // With a real buffer, the same -1 call writes the terminator as the fourth unit.
    ASSERT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", -1, wide, 16), 4);
    EXPECT_EQ(wide[3], 0);
    // Too small a buffer.
    SetLastError(0);
    // "abcdef" plus its NUL needs 7 units but only 3 are given. The call returns 0 instead of
    // writing a truncated string.
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abcdef", -1, wide, 3), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    // Empty input is an error.
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "", 0, wide, 16), 0);
    // The error is not reset after the previous check, so this also shows that the empty-input
    // call overwrote ERROR_INSUFFICIENT_BUFFER.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    const WCHAR hello[] = u"h\u00E9llo";
    // U+00E9 takes two UTF-8 bytes, so h, é, l, l, o and NUL count 1+2+1+1+1+1 = 7.
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, hello, -1, nullptr, 0, nullptr, nullptr), 7);
    char narrow[4];
    // UTF-8 output follows the same rule: 4 bytes cannot hold 7, so the call returns 0 instead of
    // a truncated string.
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, hello, -1, narrow, 4, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
}

TEST(CodePageUtf8, AgreesWithIconv) {
    // The samples mix plain ASCII with multi-byte sequences of several lengths, so the wide length
    // is not always the byte count.
    const std::string samples[] = {"plain", "caf\xC3\xA9", "\xE2\x82\xAC 12", "\xF0\x9F\x98\x80 smile",
                                   "\xE4\xB8\xAD\xE6\x96\x87"};
    for (const std::string& s : samples) {
        const std::u16string reference = IconvToUtf16("UTF-8", s);
        // An empty reference would mean iconv rejected the sample, which would make every
        // comparison below meaningless.
        ASSERT_FALSE(reference.empty()) << s;
        EXPECT_EQ(Utf8ToWide(s), reference) << s;
        EXPECT_EQ(WideToUtf8(reference), s);
        std::u16string wide(reference.size(), u'\0');
        // With an explicit length (no NUL), the raw API must fill exactly as many units as the
        // reference has.
        ASSERT_EQ(MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()),
                                      reinterpret_cast<LPWSTR>(wide.data()), static_cast<int>(wide.size())),
                  static_cast<int>(reference.size()));
        EXPECT_EQ(wide, reference);
    }
}

TEST(CodePageUtf8, MalformedInputBecomesReplacementCharacters) {
    // Each bad byte, or each position in a bad sequence, gets its own U+FFFD. That is why the
    // overlong form gives two, the encoded surrogate three and the cut-short sequence two.
    EXPECT_EQ(Utf8ToWide("a\xFF" "b"), u"a\uFFFDb");
    EXPECT_EQ(Utf8ToWide("\xC0\xAF"), u"\uFFFD\uFFFD");     // overlong
    EXPECT_EQ(Utf8ToWide("\xED\xA0\x80"), u"\uFFFD\uFFFD\uFFFD");  // a surrogate
    EXPECT_EQ(Utf8ToWide("x\xE2\x82"), u"x\uFFFD\uFFFD");   // cut short
    // A lone high surrogate with no low half is written as the three-byte UTF-8 form of U+FFFD.
    const std::u16string lone = {u'a', static_cast<char16_t>(0xD800), u'b'};
    EXPECT_EQ(WideToUtf8(lone), "a\xEF\xBF\xBD" "b");
    WCHAR wide[8];
    // With the strict flag, the same invalid byte fails the whole call instead of being replaced.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0x8 /*MB_ERR_INVALID_CHARS*/, "a\xFF", 2, wide, 8), 0);
    EXPECT_EQ(GetLastError(), 1113u);  // ERROR_NO_UNICODE_TRANSLATION
}

// Folding pairs accented CP1252 letters as well as ASCII ones, and strings of different lengths
// never compare equal.
TEST(CodePage1252, CaseFoldingCoversTheAccentedLetters) {
    EXPECT_TRUE(AnsiEqualNoCase("ovx.ini", "OVX.INI"));
    EXPECT_TRUE(AnsiEqualNoCase("\xE9t\xE9", "\xC9T\xC9"));  // été / ÉTÉ
    EXPECT_TRUE(AnsiEqualNoCase("\x9A\xFF", "\x8A\x9F"));    // šÿ / ŠŸ
    EXPECT_FALSE(AnsiEqualNoCase("\xF7", "\xD7"));           // ÷ and × are not a pair
    EXPECT_FALSE(AnsiEqualNoCase("ab", "abc"));
}

}  // namespace
