#pragma once
// The bridge from an image object (anything that answers IOVXImage) to the
// image library: its pixels loaded into a PixelImage with the pixel type of
// its depth, its change list replayed onto them, and the display table that
// its LUT or its window describes. Every failure is a false result (or a
// null bitmap); the object's pixels are locked only while they are read.

#include <ovx/imaging/pixel_image.h>
#include <ovxdata/interfaces.h>
#include <win/gdi.h>

#include <cstdint>

namespace ovxdata {

// The levels and the equalisation that one replay holds back until its end,
// so that only the last of each is applied, once, after every other edit.
struct PendingChanges {
    bool levels = false;
    bool equalize = false;
    int32_t low = 0, high = 0, second = 0, third = 0;
    int32_t reset = 0;
    uint16_t band = 0;
};

// Loads the pixels of `object` into `target`; replays its change list when
// asked and frees the object's pixels afterwards when asked.
bool LoadPixelImageFromObject(ovx::imaging::PixelImage& target, IUnknown* object, bool replayChanges,
                              bool freePixels);
// Gives `target` the display table of the object's LUT, or of its window
// (taken from the samples when it has none); true when a table was set.
bool ApplyImageObjectLut(ovx::imaging::PixelImage& target, IUnknown* object);
// Applies every item of the change list in order; false when an item failed
// (the replay stops there, the pending levels and equalisation still apply).
bool ReplayChangeList(ovx::imaging::PixelImage& target, IUnknown* changeList);
// Applies one change item, or with `pending` holds back its levels or
// equalisation there.
bool ApplyChangeItem(ovx::imaging::PixelImage& target, IUnknown* changeItem, PendingChanges* pending);
// A bitmap of the object's full width and height, or null.
HBITMAP CreateBitmapFromImageObject(IUnknown* object, bool replayChanges, bool freePixels);

}  // namespace ovxdata
