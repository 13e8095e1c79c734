#pragma once
// Text conversions of the settings store: the interface's 8-bit texts are in
// the ANSI code page (through the platform), the document's in UTF-8, and
// the file object's interface in UTF-16.

#include <string>
#include <string_view>

std::u16string WideFromAnsi(std::string_view text);
// Characters the code page lacks become "?".
std::string AnsiFromWide(std::u16string_view text);

// Unpaired surrogates and malformed sequences become U+FFFD.
std::string Utf8FromWide(std::u16string_view text);
std::u16string WideFromUtf8(std::string_view text);

// Decodes one code point at `pos` and advances past it (U+FFFD for a
// malformed sequence, one byte skipped).
char32_t NextCodePoint(std::string_view utf8, std::size_t& pos);

// The integer conversion of a stored value, as atoi does it: leading
// blanks, an optional sign, decimal digits up to the first other character;
// no digits give 0. Values beyond the int range saturate.
int ParseStoredInt(std::string_view text);
