// Code pages: Windows-1252 as the ANSI code page, UTF-8, and the Windows
// return-value rules of MultiByteToWideChar / WideCharToMultiByte.

#include <ovx/platform/text.h>
#include <win/kernel.h>

#include "internal.h"

#include <array>
#include <cstring>

namespace ovx::platform {
namespace {

// 0x80..0x9F of Windows-1252. The five bytes the code page leaves undefined
// map to the C1 control of the same value, as Windows' own table does, so
// every byte survives a round trip.
constexpr std::array<char16_t, 32> kHighBlock = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Maps one Windows-1252 byte to its UTF-16 unit. Only bytes 0x80..0x9F go through the table,
// indexed by the byte minus 0x80. Every other byte keeps its own value as the unit.
char16_t AnsiUnit(unsigned char b) {
    if (b >= 0x80 && b < 0xA0) return kHighBlock[b - 0x80];
    return b;
}

// -1 when the unit has no Windows-1252 byte.
int AnsiByte(char16_t u) {
    // This is the reverse of AnsiUnit, so units it passes through unchanged come straight back as
    // bytes. A unit in 0x80..0x9F comes back only if the table holds it, at its index plus 0x80.
    if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) return u;
    // Linear search of the 32 entries, where the first match wins. A unit outside both the
    // pass-through ranges and the table gives -1.
    for (int i = 0; i < 32; ++i)
        if (kHighBlock[i] == u) return 0x80 + i;
    return -1;
}

// Encodes one code point as UTF-8 in 1 to 4 bytes, chosen by range. For example, U+00E9 is below
// 0x800: 0xC0|(0xE9>>6) gives 0xC3, then 0x80|(0xE9&0x3F) gives 0xA9.
void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Decodes one code point at `i`; malformed input (overlong forms, surrogates,
// truncated sequences, values past U+10FFFF) yields U+FFFD and one byte.
char32_t DecodeUtf8(std::string_view s, std::size_t& i, bool& bad) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    bad = false;
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    // The lead byte's high bits fix how many continuation bytes follow, and its low bits start the
    // value. min is the smallest value that length may encode, used below to reject overlong
    // forms.
    int extra = 0;
    char32_t cp = 0;
    char32_t min = 0;
    if ((b0 & 0xE0) == 0xC0) {
        extra = 1, cp = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        extra = 2, cp = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        extra = 3, cp = b0 & 0x07, min = 0x10000;
    } else {
        // A continuation byte (10xxxxxx), or a byte from 0xF8 up, cannot start a sequence.
        ++i;
        bad = true;
        return 0xFFFD;
    }
    for (int k = 1; k <= extra; ++k) {
        // Stops at the end of input or at any byte not of the form 10xxxxxx. Only the lead byte is
        // consumed, so the next call resumes right after it and a truncated sequence's tail
        // decodes on its own.
        if (i + k >= s.size() || (static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) {
            ++i;
            bad = true;
            return 0xFFFD;
        }
        cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    }
    // For example, C0 80 decodes to 0, which is below min 0x80, so it is rejected. The lone 0x80
    // that follows then gives a second U+FFFD.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++i;
        bad = true;
        return 0xFFFD;
    }
    // The lead and all continuation bytes are consumed only on success.
    i += extra + 1;
    return cp;
}

std::u16string Utf8ToWideChecked(std::string_view s, bool& anyBad) {
    std::u16string out;
    // Each input byte yields at most one UTF-16 unit (a four-byte sequence yields two), so the
    // output never outgrows the input's length.
    out.reserve(s.size());
    anyBad = false;
    for (std::size_t i = 0; i < s.size();) {
        bool bad = false;
        char32_t cp = DecodeUtf8(s, i, bad);
        anyBad |= bad;
        // Code points above U+FFFF become a surrogate pair. U+1F600 minus 0x10000 is 0xF600; its
        // top ten bits 0x3D give 0xD83D and its low ten bits 0x200 give 0xDE00. U+FFFD from bad
        // input stays a single unit.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    return out;
}

std::string WideToUtf8Checked(std::u16string_view w, bool& anyBad) {
    std::string out;
    out.reserve(w.size());
    anyBad = false;
    for (std::size_t i = 0; i < w.size(); ++i) {
        char32_t u = w[i];
        // A high surrogate followed by a low one joins into one code point, and the low unit is
        // skipped. This is the reverse of the split done in Utf8ToWideChecked.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < w.size() && w[i + 1] >= 0xDC00 && w[i + 1] <= 0xDFFF) {
            u = 0x10000 + ((u - 0xD800) << 10) + (w[i + 1] - 0xDC00);
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            u = 0xFFFD;  // a lone surrogate has no UTF-8 form
            anyBad = true;
        }
        AppendUtf8(out, u);
    }
    return out;
}

}  // namespace

std::u16string AnsiToWide(std::string_view ansi) {
    std::u16string out;
    // One unit per byte, so the output has exactly the input's length.
    out.resize(ansi.size());
    for (std::size_t i = 0; i < ansi.size(); ++i) out[i] = AnsiUnit(static_cast<unsigned char>(ansi[i]));
    return out;
}

std::string WideToAnsi(std::u16string_view wide) {
    std::string out;
    out.resize(wide.size());
    for (std::size_t i = 0; i < wide.size(); ++i) {
        const int b = AnsiByte(wide[i]);
        // Units with no Windows-1252 byte become '?', which keeps one byte per unit.
        out[i] = b < 0 ? '?' : static_cast<char>(b);
    }
    return out;
}

std::u16string Utf8ToWide(std::string_view utf8) {
    bool bad = false;
    // The bad flag is dropped here, so malformed bytes simply come out as U+FFFD.
    return Utf8ToWideChecked(utf8, bad);
}

std::string WideToUtf8(std::u16string_view wide) {
    bool bad = false;
    return WideToUtf8Checked(wide, bad);
}

std::string AnsiToUtf8(std::string_view ansi) {
    bool plain = true;
    // Bytes below 0x80 mean the same in Windows-1252 and UTF-8, so an all-ASCII string is copied
    // without the round trip through UTF-16.
    for (char c : ansi) plain &= static_cast<unsigned char>(c) < 0x80;
    if (plain) return std::string(ansi);
    return WideToUtf8(AnsiToWide(ansi));
}

std::string Utf8ToAnsi(std::string_view utf8) {
    bool plain = true;
    for (char c : utf8) plain &= static_cast<unsigned char>(c) < 0x80;
    if (plain) return std::string(utf8);
    // Characters outside Windows-1252 come out as '?', one per UTF-16 unit.
    return WideToAnsi(Utf8ToWide(utf8));
}

char AnsiToUpper(char c) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 'a' && b <= 'z') return static_cast<char>(b - 32);
    if (b < 0x80) return c;
    // Latin-1 letters, except the division sign; ÿ and the letters of the
    // 0x80 block pair with their capitals elsewhere in the page.
    if (b >= 0xE0 && b <= 0xFE && b != 0xF7) return static_cast<char>(b - 32);
    // These lower-case letters have capitals outside the minus-32 pattern, so each is mapped on
    // its own. Any other high byte, capitals included, is returned unchanged.
    switch (b) {
        case 0x9A: return static_cast<char>(0x8A);  // š
        case 0x9C: return static_cast<char>(0x8C);  // œ
        case 0x9E: return static_cast<char>(0x8E);  // ž
        case 0xFF: return static_cast<char>(0x9F);  // ÿ
        default: return c;
    }
}

bool AnsiEqualNoCase(std::string_view a, std::string_view b) {
    // Each byte is one character in this page, so strings of different lengths never match. Equal
    // bytes skip the case fold.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i] && AnsiToUpper(a[i]) != AnsiToUpper(b[i])) return false;
    return true;
}

}  // namespace ovx::platform

using namespace ovx::platform;

#define MB_ERR_INVALID_CHARS_FLAG 0x00000008
#define WC_ERR_INVALID_CHARS_FLAG 0x00000080
#define ERROR_NO_UNICODE_TRANSLATION_CODE 1113

namespace {
// CP_ACP, CP_THREAD_ACP and the page's own number all mean Windows-1252 here.
bool IsAnsiPage(UINT cp) { return cp == CP_ACP || cp == 3 || cp == 1252; }
}  // namespace

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR text, int size, LPWSTR wide, int wideSize) {
    // Rejects null input, a zero length, lengths below -1, a negative output size, and a positive
    // output size with a null buffer. Each of these fails with ERROR_INVALID_PARAMETER.
    if (!text || size == 0 || size < -1 || wideSize < 0 || (wideSize > 0 && !wide)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // A size of -1 means a zero-terminated string whose terminator is converted too. For example,
    // "abc" gives a length of 4, so the result counts 4 units including the trailing zero.
    const std::size_t length = size == -1 ? std::strlen(text) + 1 : static_cast<std::size_t>(size);
    const std::string_view in(text, length);
    std::u16string out;
    if (IsAnsiPage(codePage)) {
        out = AnsiToWide(in);
    } else if (codePage == CP_UTF8) {
        bool bad = false;
        out = Utf8ToWideChecked(in, bad);
        // Without the flag, malformed bytes quietly become U+FFFD and the call succeeds.
        if (bad && (flags & MB_ERR_INVALID_CHARS_FLAG)) {
            SetLastError(ERROR_NO_UNICODE_TRANSLATION_CODE);
            return 0;
        }
    } else {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // An output size of 0 only asks for the needed count; nothing is written.
    if (wideSize == 0) return static_cast<int>(out.size());
    // A buffer that is too small gets nothing written and the call returns 0, never a truncated
    // result.
    if (out.size() > static_cast<std::size_t>(wideSize)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(wide, out.data(), out.size() * sizeof(char16_t));
    return static_cast<int>(out.size());
}

int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wide, int wideSize, LPSTR text, int size,
                        LPCSTR defaultChar, LPBOOL usedDefault) {
    if (!wide || wideSize == 0 || wideSize < -1 || size < 0 || (size > 0 && !text)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::size_t length = 0;
    // Counts units up to the zero, then adds one so the terminator is converted too.
    if (wideSize == -1) {
        while (wide[length]) ++length;
        ++length;
    } else {
        length = static_cast<std::size_t>(wideSize);
    }
    const std::u16string_view in(wide, length);
    std::string out;
    // Cleared before conversion, so it reports only this call's substitutions.
    if (usedDefault) *usedDefault = FALSE;
    if (IsAnsiPage(codePage)) {
        // Only the first byte of defaultChar is used; without one, '?' replaces each unmappable
        // unit.
        const char fallback = defaultChar ? *defaultChar : '?';
        out.resize(in.size());
        for (std::size_t i = 0; i < in.size(); ++i) {
            const int b = AnsiByte(in[i]);
            if (b < 0) {
                out[i] = fallback;
                if (usedDefault) *usedDefault = TRUE;
            } else {
                out[i] = static_cast<char>(b);
            }
        }
    } else if (codePage == CP_UTF8) {
        // For UTF-8, a non-null defaultChar or usedDefault fails the whole call, even though no
        // character would need a substitute.
        if (defaultChar || usedDefault) {  // not allowed for UTF-8, as on Windows
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        bool bad = false;
        out = WideToUtf8Checked(in, bad);
        // Without the flag, lone surrogates become U+FFFD, encoded as three bytes, and the call
        // succeeds.
        if (bad && (flags & WC_ERR_INVALID_CHARS_FLAG)) {
            SetLastError(ERROR_NO_UNICODE_TRANSLATION_CODE);
            return 0;
        }
    } else {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // As in MultiByteToWideChar, an output size of 0 returns the byte count needed and writes
    // nothing.
    if (size == 0) return static_cast<int>(out.size());
    if (out.size() > static_cast<std::size_t>(size)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(text, out.data(), out.size());
    return static_cast<int>(out.size());
}
