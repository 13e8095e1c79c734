#pragma once
// What the accept/reject and retake comparison dialogs share: their size
// from the screen's, frame controls fitted to the image they show, and the
// image painted into its frame.

#include <win/oleauto.h>
#include <win/user.h>

namespace ovxxray {

// The integer part of a screen side times 0.9 taken in single precision
// (1280 gives 1151).
int NinetyPercentOf(int screenSide);

// Sizes the window and centres it on the screen ((screen - size) / 2, 0
// when that is negative) without changing its Z order.
void CentreOnScreen(HWND window, int width, int height);

// A child's rectangle in its dialog's client coordinates, and back.
RECT ChildRect(HWND dialog, int id);
void PlaceChild(HWND dialog, int id, const RECT& rect);

// The frame scaled to the image's proportions: scale = the smaller of
// frame width / image width and frame height / image height; the frame
// keeps its top-left corner, or with `centreHorizontally` moves right by
// half the width it gave up. The frame as it was when a ratio is 0 or the
// image has no size.
RECT FitFrameToImage(const RECT& frame, LONG imageWidth, LONG imageHeight, bool centreHorizontally);

// The image's Width and Height, late-bound.
SIZE ImageSizeOf(IDispatch* image);

// Paints the whole image (its change list applied) stretched into the
// frame control's client area, when the image reports IsLoaded.
void PaintImageIntoFrame(HWND frame, IDispatch* image);

// The screen size the layouts start from.
SIZE ScreenSize();

}  // namespace ovxxray
