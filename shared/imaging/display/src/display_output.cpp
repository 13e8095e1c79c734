/*
 * Turns image pixels, icons and bitmap colour tables into GDI objects for display.
 * CreateBitmapFromPixelImage converts an image to an 8-bit gray display image and passes it to
 * CreateDibSection, which builds the header and colour table, then copies each unpadded image row
 * into the padded section row. CreatePaletteFromDib reads a section's colour table back into a
 * logical palette, and StretchIconToBitmap draws an icon over a solid colour and stretches the
 * result. Every function releases the device contexts, brushes and bitmaps it creates along the
 * way, and the caller owns the handle it returns.
 */
#include "ovx/imaging/display_output.h"

#include <cstring>
#include <vector>

namespace ovx::imaging {

namespace {

// Holds the screen DC for one scope; GetDC can fail, so a null DC is not released.
struct ScreenDc {
    HDC dc = GetDC(nullptr);
    ~ScreenDc() {
        if (dc != nullptr) ReleaseDC(nullptr, dc);
    }
};

}  // namespace

void SwapRedBlue(uint8_t* pixels, int32_t count) {
    if (pixels == nullptr) return;
    // Works in place on 3 × count bytes, which the caller must provide.
    for (int32_t i = 0; i < count; ++i) std::swap(pixels[i * 3], pixels[i * 3 + 2]);
}

HBITMAP CreateDibSection(const uint8_t* palette, int width, int height, int bitCount,
                         const void* pixels, bool polarity) {
    if (width < 1 || height < 1 || bitCount < 8 || pixels == nullptr) return nullptr;
    if (bitCount != 8 && bitCount != 24 && bitCount != 32 && bitCount != 16) return nullptr;
    const bool indexed = bitCount == 8;
    // Room for the header, plus a 256-entry RGBQUAD colour table for 8-bit sections.
    std::vector<uint8_t> header(sizeof(BITMAPINFOHEADER) + (indexed ? 256 * sizeof(RGBQUAD) : 4));
    auto* info = reinterpret_cast<BITMAPINFO*>(header.data());
    BITMAPINFOHEADER& h = info->bmiHeader;
    h.biSize = sizeof(BITMAPINFOHEADER);
    h.biWidth = width;
    h.biHeight = -height;  // rows top-down
    h.biPlanes = 1;
    h.biBitCount = static_cast<WORD>(bitCount);
    h.biCompression = BI_RGB;
    h.biClrUsed = h.biClrImportant = indexed ? 256 : 0;
    if (indexed) {
        auto* table = reinterpret_cast<RGBQUAD*>(header.data() + sizeof(BITMAPINFOHEADER));
        for (int i = 0; i < 256; ++i) {
            RGBQUAD& q = table[i];
            if (palette != nullptr) {
                const uint8_t* e = palette + i * 4;
                // With polarity clear each channel is inverted; for example, a blue of 10 becomes
                // 245.
                q.rgbBlue = polarity ? e[0] : static_cast<BYTE>(255 - e[0]);
                q.rgbGreen = polarity ? e[1] : static_cast<BYTE>(255 - e[1]);
                q.rgbRed = polarity ? e[2] : static_cast<BYTE>(255 - e[2]);
            } else {
                // With polarity set, index 0 is white (255) and index 255 is black; without it,
                // the ramp runs the other way.
                const auto v = static_cast<BYTE>(polarity ? 255 - i : i);
                q.rgbBlue = q.rgbGreen = q.rgbRed = v;
            }
            q.rgbReserved = 0;
        }
    }
    ScreenDc screen;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(screen.dc, info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (bitmap != nullptr && bits != nullptr) {
        // Section rows are padded to 4 bytes; the image rows are not.
        const std::size_t rowBytes = static_cast<std::size_t>(width) * (bitCount / 8);
        // Section rows round up to whole 32-bit words: a width of 10 at 24 bits gives 30 image
        // bytes per row but a stride of (240 + 31) / 32 × 4 = 32.
        const std::size_t stride = (static_cast<std::size_t>(width) * bitCount + 31) / 32 * 4;
        for (int y = 0; y < height; ++y) {
            auto* row = static_cast<uint8_t*>(bits) + stride * y;
            std::memcpy(row, static_cast<const uint8_t*>(pixels) + rowBytes * y, rowBytes);
            // The swap runs on the section's copy, so the caller's pixels stay as they were.
            if (bitCount == 24) SwapRedBlue(row, width);
        }
    }
    return bitmap;
}

HBITMAP CreateBitmapFromPixelImage(PixelImage& image, int width, int height) {
    PixelImage view(image, false);
    if (!view.IsValid() || (view.Buffer8() == nullptr && view.Buffer16() == nullptr))
        return nullptr;
    int w = width < 1 ? image.Width() : width;
    const int h = height < 1 ? image.Height() : height;
    // For example, a width of 150 becomes 148; an 8-bit row of a multiple of 4 bytes then has a
    // stride equal to its length.
    w -= w % 4;  // rows need no filler
    if (w < 1 || h < 1) return nullptr;
    PixelImage display(w, h, nullptr, Gray8, true);
    if (!display.GetGray8Image(view, true)) return nullptr;
    uint8_t palette[1024];
    // An RGB image never gets the false-colour table; a null palette gives CreateDibSection its
    // gray ramp.
    const bool falseColour = image.FalseColor() && image.Type() != Rgb24;
    if (falseColour) FillFalseColorPalette(palette);
    return CreateDibSection(falseColour ? palette : nullptr, w, h, display.BitsPerPixel(),
                            display.Data(), image.Polarity());
}

HPALETTE CreatePaletteFromDib(HDC dc, HBITMAP bitmap) {
    if (dc == nullptr || bitmap == nullptr) return nullptr;
    // Only a device with RC_PALETTE gets a palette.
    if ((GetDeviceCaps(dc, RASTERCAPS) & RC_PALETTE) == 0) return nullptr;
    BITMAP bm{};
    if (GetObjectA(bitmap, sizeof(bm), &bm) == 0 || bm.bmBitsPixel > 8 || bm.bmBitsPixel < 1)
        return nullptr;
    // One entry for each value the bits can hold: 256 for 8 bits, 16 for 4.
    const UINT n = 1u << bm.bmBitsPixel;
    std::vector<RGBQUAD> table(n);
    // GetDIBColorTable reads the bitmap that is selected into the DC, so the bitmap is selected
    // only for the read and the old object is put back.
    HGDIOBJ old = SelectObject(dc, bitmap);
    const UINT got = GetDIBColorTable(dc, 0, n, table.data());
    SelectObject(dc, old);
    if (got == 0) return nullptr;
    std::vector<uint8_t> block(sizeof(LOGPALETTE) + n * sizeof(PALETTEENTRY));
    auto* logical = reinterpret_cast<LOGPALETTE*>(block.data());
    logical->palVersion = 0x300;
    logical->palNumEntries = static_cast<WORD>(n);
    for (UINT i = 0; i < n; ++i) {
        // RGBQUAD stores blue, green, red; PALETTEENTRY wants red, green, blue and flags, here 0.
        logical->palPalEntry[i] = {table[i].rgbRed, table[i].rgbGreen, table[i].rgbBlue, 0};
    }
    return CreatePalette(logical);
}

HBITMAP StretchIconToBitmap(HICON icon, int width, int height, COLORREF colour) {
    if (icon == nullptr || width < 1 || height < 1) return nullptr;
    ICONINFO info{};
    if (!GetIconInfo(icon, &info)) return nullptr;
    BITMAP bm{};
    // A monochrome icon has no colour bitmap; its mask stacks the AND and XOR halves, which is why
    // the height is halved below.
    HBITMAP colourBitmap = info.hbmColor != nullptr ? info.hbmColor : info.hbmMask;
    const bool sized = GetObjectA(colourBitmap, sizeof(bm), &bm) != 0;
    const int iw = bm.bmWidth;
    const int ih = info.hbmColor != nullptr ? bm.bmHeight : bm.bmHeight / 2;
    HBITMAP result = nullptr;
    if (sized && iw > 0 && ih > 0) {
        ScreenDc screen;
        HDC source = CreateCompatibleDC(screen.dc);
        HDC target = CreateCompatibleDC(screen.dc);
        HBITMAP plain = CreateBitmap(iw, ih, 1, bm.bmBitsPixel, nullptr);
        result = CreateBitmap(width, height, 1, bm.bmBitsPixel, nullptr);
        HBRUSH brush = CreateSolidBrush(colour);
        if (source != nullptr && target != nullptr && plain != nullptr && result != nullptr &&
            brush != nullptr) {
            HGDIOBJ oldSource = SelectObject(source, plain);
            RECT all{0, 0, iw, ih};
            // The background colour goes down first, so the parts the icon's mask leaves open show
            // it.
            FillRect(source, &all, brush);
            DrawIconEx(source, 0, 0, icon, iw, ih, 0, nullptr, DI_NORMAL);
            HGDIOBJ oldTarget = SelectObject(target, result);
            // COLORONCOLOR drops rows and columns instead of blending them, so the colours stay as
            // drawn.
            SetStretchBltMode(target, COLORONCOLOR);
            StretchBlt(target, 0, 0, width, height, source, 0, 0, iw, ih, SRCCOPY);
            // Both bitmaps are deselected before their DCs are deleted, so the result is free to
            // be returned.
            SelectObject(target, oldTarget);
            SelectObject(source, oldSource);
        } else if (result != nullptr) {
            DeleteObject(result);
            result = nullptr;
        }
        if (brush != nullptr) DeleteObject(brush);
        if (plain != nullptr) DeleteObject(plain);
        if (target != nullptr) DeleteDC(target);
        if (source != nullptr) DeleteDC(source);
    }
    // GetIconInfo gives the caller its own mask and colour bitmaps, which are deleted here on
    // every path.
    if (info.hbmColor != nullptr) DeleteObject(info.hbmColor);
    if (info.hbmMask != nullptr) DeleteObject(info.hbmMask);
    return result;
}

}  // namespace ovx::imaging
