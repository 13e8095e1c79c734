/*
 * Window and image helpers for the acquisition dialogs. They size and centre windows from the
 * screen, convert child rectangles to and from dialog client coordinates, fit a frame to an
 * image's proportions, and paint an image into a frame control through a temporary bitmap.
 */
#include "dialogs/image_frame.h"

#include "acquisition/image_members.h"

#include <ovx/imaging/display_output.h>
#include <ovxdata/image_adapter.h>
#include <win/gdi.h>

#include <algorithm>

namespace ovxxray {

int NinetyPercentOf(int screenSide) {
    const float ninety = 0.9f;
    // 0.9f widened to double is slightly under 0.9, so exact products fall one short: 1920 gives
    // 1727.99… and returns 1727.
    return int(double(screenSide) * double(ninety));
}

SIZE ScreenSize() { return SIZE{GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)}; }

void CentreOnScreen(HWND window, int width, int height) {
    const SIZE screen = ScreenSize();
    const int x = std::max(0, (screen.cx - width) / 2);
    const int y = std::max(0, (screen.cy - height) / 2);
    SetWindowPos(window, nullptr, x, y, width, height, SWP_NOZORDER);
}

RECT ChildRect(HWND dialog, int id) {
    RECT r{};
    HWND child = GetDlgItem(dialog, id);
    if (!child) return r;
    GetWindowRect(child, &r);
    // A RECT is two POINTs, so mapping two points moves the rectangle from screen to client
    // coordinates.
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

void PlaceChild(HWND dialog, int id, const RECT& rect) {
    if (HWND child = GetDlgItem(dialog, id))
        MoveWindow(child, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, TRUE);
}

RECT FitFrameToImage(const RECT& frame, LONG imageWidth, LONG imageHeight, bool centreHorizontally) {
    if (imageWidth <= 0 || imageHeight <= 0) return frame;
    const LONG frameWidth = frame.right - frame.left;
    const LONG frameHeight = frame.bottom - frame.top;
    const double across = double(frameWidth) / double(imageWidth);
    const double down = double(frameHeight) / double(imageHeight);
    // This also catches a frame with no width or height.
    if (across <= 0.0 || down <= 0.0) return frame;
    const double scale = std::min(across, down);
    // Frame 400 x 300 and image 400 x 800 give ratios 1.0 and 0.375, so the result is 150 x 300;
    // when centred it moves right by (400 - 150) / 2 = 125.
    const LONG width = LONG(double(imageWidth) * scale);
    const LONG height = LONG(double(imageHeight) * scale);
    const LONG left = frame.left + (centreHorizontally ? (frameWidth - width) / 2 : 0);
    return RECT{left, frame.top, left + width, frame.top + height};
}

SIZE ImageSizeOf(IDispatch* image) {
    const LateBound object(image);
    return SIZE{object.NumberOr(image_dispid::kWidth), object.NumberOr(image_dispid::kHeight)};
}

void PaintImageIntoFrame(HWND frame, IDispatch* image) {
    // Returns without drawing for a missing frame or image, or for an image that is not loaded.
    if (!frame || !image || !LateBound(image).CallBool(image_dispid::kIsLoaded)) return;
    HBITMAP bitmap = ovxdata::CreateBitmapFromImageObject(image, true, false);
    if (!bitmap) return;
    BITMAP shape{};
    GetObjectA(bitmap, sizeof shape, &shape);
    RECT client{};
    GetClientRect(frame, &client);
    HDC dc = GetDC(frame);
    HDC source = CreateCompatibleDC(dc);
    // StretchBlt needs the bitmap selected into a memory DC as its source; the palette is realised
    // into the frame's DC so palette displays show the image's colours.
    HGDIOBJ previousBitmap = SelectObject(source, bitmap);
    HPALETTE palette = ovx::imaging::CreatePaletteFromDib(dc, bitmap);
    HPALETTE previousPalette = nullptr;
    if (palette) {
        previousPalette = SelectPalette(dc, palette, FALSE);
        RealizePalette(dc);
    }
    // COLORONCOLOR drops rows and columns when shrinking instead of blending them.
    SetStretchBltMode(dc, COLORONCOLOR);
    SetStretchBltMode(source, COLORONCOLOR);
    StretchBlt(dc, client.left, client.top, client.right - client.left + 1, client.bottom - client.top + 1, source,
               0, 0, shape.bmWidth, shape.bmHeight, SRCCOPY);
    if (palette) {
        SelectPalette(dc, previousPalette, FALSE);
        DeleteObject(palette);
    }
    // Old objects are selected back first, because a bitmap or palette still selected into a DC
    // cannot be deleted.
    SelectObject(source, previousBitmap);
    DeleteDC(source);
    ReleaseDC(frame, dc);
    DeleteObject(bitmap);
}

}  // namespace ovxxray
