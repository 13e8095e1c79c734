#pragma once
// The server's message boxes: a string of its string table (from the
// language library when one is loaded) with an OK button.

#include <win/types.h>

namespace ovxdata {

inline constexpr UINT IDS_NO_SETTINGS = 13;  // the default data library has no settings
inline constexpr UINT IDS_NO_QUERY = 14;     // nor query and retrieval

void ShowServerMessage(UINT stringId);

}  // namespace ovxdata
