#pragma once
// Text conversions of the platform: the ANSI code page of this system is
// Windows-1252 (every byte maps to one UTF-16 unit and back, the five bytes
// the code page leaves undefined map to the C1 controls U+0081, U+008D,
// U+008F, U+0090 and U+009D as Windows maps them). UTF-8 conversions replace
// malformed input with U+FFFD.

#include <string>
#include <string_view>

namespace ovx::platform {

std::u16string AnsiToWide(std::string_view ansi);
// Characters outside Windows-1252 become '?'.
std::string WideToAnsi(std::u16string_view wide);
std::u16string Utf8ToWide(std::string_view utf8);
std::string WideToUtf8(std::u16string_view wide);

// Windows-1252 text to and from UTF-8 (file names on disk are UTF-8).
std::string AnsiToUtf8(std::string_view ansi);
std::string Utf8ToAnsi(std::string_view utf8);

// Case folding as the system compares names (registry, INI, file names):
// upper case of the Windows-1252 letters.
char AnsiToUpper(char c);
bool AnsiEqualNoCase(std::string_view a, std::string_view b);

}  // namespace ovx::platform
