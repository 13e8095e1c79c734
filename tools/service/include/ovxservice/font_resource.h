#pragma once
// The service programs' fonts, kept as resources of type "OVX_FONT": a
// LOGFONT record stored up to its face name's terminating zero (101 Arial
// bold, 102 Courier New bold, 103 Courier New, all 20 high).

#include <win/gdi.h>

namespace ovxservice {

// Finds the font resource in the language resource library, else in the
// program itself, copies at most a LOGFONT's 60 bytes of it into a
// zero-filled record (the face name always ends within its 32 bytes) and
// creates the font into `font`. False when the resource is missing, empty
// or cannot be loaded, or no font was made.
bool LoadFontResource(HFONT* font, int resourceId);

}  // namespace ovxservice
