#pragma once
// Text values of the system's registry as the pages read them: a value of
// any length or type is read safely; what is not text within the limit
// reads as empty.

#include <win/types.h>

#include <string>

namespace ovxdiag {

// The value of an open key, at most `limit` bytes with its terminator;
// empty when it is missing, longer, or not text.
std::string ReadTextValue(HKEY key, const char* name, DWORD limit);

// The same of a key opened for the read (HKLM and the like as `root`).
std::string ReadKeyText(HKEY root, const char* subKey, const char* name, DWORD limit);

}  // namespace ovxdiag
