// GDI into memory, read back from DIB sections: strides, row order,
// colour tables, fills and lines, text metrics, BitBlt and mirrored
// StretchBlt, palettes, and the count of live objects.

#include <gtest/gtest.h>
#include <ovx/platform/ui_automation.h>
#include <win/gdi.h>
#include <win/user.h>

#include <cstring>
#include <vector>

namespace {

// Owns a DIB section selected into its own memory DC; bits is the memory GDI draws into. The
// destructor puts the old bitmap back before deleting the DC and then the bitmap, because a
// selected bitmap cannot be deleted (see the live-object test).
struct Dib {
    HBITMAP bmp = nullptr;
    HDC dc = nullptr;
    HGDIOBJ old = nullptr;
    std::uint8_t* bits = nullptr;
    Dib(int w, int h, int bpp, bool topDown, const std::vector<RGBQUAD>& colors = {}) {
        // Room for the header and 256 colour entries, the largest table an 8-bit DIB uses.
        std::vector<std::uint8_t> buf(sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD));
        auto* bi = reinterpret_cast<BITMAPINFO*>(buf.data());
        // A negative height asks for top-down rows; biClrUsed is the number of table entries
        // passed, 0 for 24- and 32-bit formats.
        bi->bmiHeader = BITMAPINFOHEADER{40, w, topDown ? -h : h, 1, static_cast<WORD>(bpp), BI_RGB, 0, 0, 0,
                                         static_cast<DWORD>(colors.size()), 0};
        if (!colors.empty()) std::memcpy(bi->bmiColors, colors.data(), colors.size() * sizeof(RGBQUAD));
        void* p = nullptr;
        bmp = CreateDIBSection(nullptr, bi, DIB_RGB_COLORS, &p, nullptr, 0);
        bits = static_cast<std::uint8_t*>(p);
        // Compatible with the screen; the DIB selected into it sets its format.
        dc = CreateCompatibleDC(nullptr);
        old = SelectObject(dc, bmp);
    }
    ~Dib() {
        SelectObject(dc, old);
        DeleteDC(dc);
        DeleteObject(bmp);
    }
};

// Entry i is gray level i, so an 8-bit index reads back through GetPixel as RGB(i, i, i).
std::vector<RGBQUAD> Gray() {
    std::vector<RGBQUAD> c(256);
    for (int i = 0; i < 256; ++i) c[static_cast<size_t>(i)] = RGBQUAD{static_cast<BYTE>(i), static_cast<BYTE>(i), static_cast<BYTE>(i), 0};
    return c;
}

struct StrideCase {
    int width, bpp, stride;
};
class DibStride : public ::testing::TestWithParam<StrideCase> {};

TEST_P(DibStride, RowsArePaddedToFourBytes) {
    auto c = GetParam();
    // Formats up to 8 bits need a table of 1 << bpp entries (2 for 1-bit, 256 for 8-bit), left all
    // zero here; deeper formats take none.
    std::vector<RGBQUAD> colors(c.bpp <= 8 ? (1u << c.bpp) : 0u);
    Dib d(c.width, 3, c.bpp, true, colors);
    ASSERT_NE(d.bits, nullptr);
    DIBSECTION ds{};
    // A return of the full DIBSECTION size shows the handle is known as a DIB section and not only
    // as a plain bitmap.
    ASSERT_EQ(GetObjectA(d.bmp, sizeof ds, &ds), static_cast<int>(sizeof ds));
    EXPECT_EQ(ds.dsBm.bmWidthBytes, c.stride);
    EXPECT_EQ(ds.dsBm.bmBits, d.bits);
    EXPECT_EQ(ds.dsBm.bmBitsPixel, c.bpp);
}

// Stride = ((width * bits + 31) / 32) * 4.
INSTANTIATE_TEST_SUITE_P(Formats, DibStride,
                         ::testing::Values(StrideCase{1, 1, 4}, StrideCase{33, 1, 8}, StrideCase{3, 8, 4}, StrideCase{5, 8, 8},
                                           StrideCase{3, 24, 12}, StrideCase{5, 24, 16}, StrideCase{7, 32, 28}));

TEST(Gdi, BottomUpAndTopDownRowsLieOppositeInMemory) {
    for (bool topDown : {true, false}) {
        Dib d(4, 4, 32, topDown);
        SetPixel(d.dc, 1, 0, RGB(10, 20, 30));  // the top row on screen
        size_t row = topDown ? 0 : 3;
        // Each row of four 32-bit pixels is 16 bytes, and +4 picks x = 1. A bottom-up DIB stores
        // the top screen row last, in memory row 3.
        const std::uint8_t* p = d.bits + row * 16 + 4;
        EXPECT_EQ(p[0], 30) << topDown;  // blue, green, red in memory
        EXPECT_EQ(p[1], 20) << topDown;
        EXPECT_EQ(p[2], 10) << topDown;
    }
}

TEST(Gdi, IndexedDibMapsColoursToTheNearestTableEntry) {
    // RGBQUAD lists blue, green, red, so entry 1 is red and entry 3 blue.
    std::vector<RGBQUAD> table{{0, 0, 0, 0}, {0, 0, 255, 0}, {0, 255, 0, 0}, {255, 0, 0, 0}};
    Dib d(4, 1, 8, true, table);
    SetPixel(d.dc, 0, 0, RGB(250, 10, 10));   // nearest: red (entry 1)
    SetPixel(d.dc, 1, 0, RGB(5, 240, 20));    // green (2)
    SetPixel(d.dc, 2, 0, RGB(0, 0, 200));     // blue (3)
    EXPECT_EQ(d.bits[0], 1);
    EXPECT_EQ(d.bits[1], 2);
    EXPECT_EQ(d.bits[2], 3);
    // GetPixel returns the table colour, not the one that was set: (250, 10, 10) reads back as
    // (255, 0, 0).
    EXPECT_EQ(GetPixel(d.dc, 0, 0), RGB(255, 0, 0));
    RGBQUAD back[4];
    EXPECT_EQ(GetDIBColorTable(d.dc, 0, 4, back), 4u);
    EXPECT_EQ(back[3].rgbBlue, 255);
}

TEST(Gdi, FillRectAndRectangleCoverTheirPixelsOnly) {
    Dib d(10, 10, 32, true);
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    RECT r{2, 3, 5, 7};
    // The fill covers x 2..4 and y 3..6, 3 × 4 pixels.
    FillRect(d.dc, &r, red);
    int count = 0;
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) count += GetPixel(d.dc, x, y) == RGB(255, 0, 0);
    EXPECT_EQ(count, 3 * 4);  // right and bottom edges excluded
    EXPECT_EQ(GetPixel(d.dc, 4, 6), RGB(255, 0, 0));
    EXPECT_EQ(GetPixel(d.dc, 5, 6), RGB(0, 0, 0));
    // Rectangle: a black outline inside, the brush within.
    HGDIOBJ ob = SelectObject(d.dc, red);
    Rectangle(d.dc, 0, 0, 4, 4);
    EXPECT_EQ(GetPixel(d.dc, 0, 0), RGB(0, 0, 0));
    // (3, 3) was red from FillRect, so black there shows the outline drew over it at the exclusive
    // corner minus one.
    EXPECT_EQ(GetPixel(d.dc, 3, 3), RGB(0, 0, 0));
    EXPECT_EQ(GetPixel(d.dc, 1, 1), RGB(255, 0, 0));
    SelectObject(d.dc, ob);
    DeleteObject(red);
}

TEST(Gdi, ClippingAndOriginsLimitAndShiftDrawing) {
    Dib d(10, 10, 32, true);
    HBRUSH white = reinterpret_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    RECT all{0, 0, 10, 10};
    int saved = SaveDC(d.dc);
    IntersectClipRect(d.dc, 2, 2, 8, 8);
    // Intersecting leaves x and y 2..8. Cutting away x 0..4 leaves x 4..8, still one rectangle,
    // hence SIMPLEREGION.
    EXPECT_EQ(ExcludeClipRect(d.dc, 0, 0, 4, 10), SIMPLEREGION);  // a band along the left edge
    FillRect(d.dc, &all, white);
    // Restoring the saved state undoes both clip changes; the pixels already drawn remain.
    RestoreDC(d.dc, saved);
    int lit = 0;
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) lit += GetPixel(d.dc, x, y) == RGB(255, 255, 255);
    EXPECT_EQ(lit, 4 * 6);  // x 4..7, y 2..7
    RECT box;
    GetClipBox(d.dc, &box);
    EXPECT_EQ(box.right, 10);  // restored: no clipping
    // A viewport origin of (3, 4) sends logical (0, 0) to device (3, 4).
    SetViewportOrgEx(d.dc, 3, 4, nullptr);
    SetPixel(d.dc, 0, 0, RGB(1, 2, 3));
    SetViewportOrgEx(d.dc, 0, 0, nullptr);
    EXPECT_EQ(GetPixel(d.dc, 3, 4), RGB(1, 2, 3));
}

TEST(Gdi, LineLeavesOutItsEndPoint) {
    Dib d(10, 10, 32, true);
    // The white background lets the default black pen show.
    PatBlt(d.dc, 0, 0, 10, 10, WHITENESS);
    MoveToEx(d.dc, 1, 1, nullptr);
    LineTo(d.dc, 6, 1);
    for (int x = 1; x < 6; ++x) EXPECT_EQ(GetPixel(d.dc, x, 1), RGB(0, 0, 0)) << x;
    EXPECT_EQ(GetPixel(d.dc, 6, 1), RGB(255, 255, 255));
    POINT p;
    GetCurrentPositionEx(d.dc, &p);
    // The current position moves to the end point even though that pixel is not drawn.
    EXPECT_EQ(p.x, 6);
}

TEST(Gdi, TextMetricsFollowTheFixedRule) {
    Dib d(100, 30, 32, true);
    struct Case {
        int height, weight, ascent, descent, width;
    } cases[] = {{-13, FW_NORMAL, 10, 3, 6}, {16, FW_NORMAL, 12, 4, 8}, {20, FW_BOLD, 15, 5, 11}, {0, FW_NORMAL, 12, 4, 8}};
    for (auto& c : cases) {
        HFONT f = CreateFontA(c.height, 0, 0, 0, c.weight, 0, 0, 0, 0, 0, 0, 0, 0, "Arial");
        HGDIOBJ old = SelectObject(d.dc, f);
        TEXTMETRICA tm;
        ASSERT_TRUE(GetTextMetricsA(d.dc, &tm));
        EXPECT_EQ(tm.tmAscent, c.ascent) << c.height;
        EXPECT_EQ(tm.tmDescent, c.descent) << c.height;
        EXPECT_EQ(tm.tmAveCharWidth, c.width) << c.height;
        SIZE sz;
        GetTextExtentPoint32A(d.dc, "Hello", 5, &sz);
        // The extent is five times the average width, so every character has the same advance.
        EXPECT_EQ(sz.cx, 5 * c.width);
        EXPECT_EQ(sz.cy, tm.tmHeight);
        SelectObject(d.dc, old);
        DeleteObject(f);
    }
}

TEST(Gdi, TextDrawsInTheTextColourWithinItsExtent) {
    Dib d(60, 20, 32, true);
    PatBlt(d.dc, 0, 0, 60, 20, WHITENESS);
    SetTextColor(d.dc, RGB(0, 0, 255));
    SetBkMode(d.dc, TRANSPARENT);
    TextOutA(d.dc, 5, 2, "H", 1);
    int blue = 0, outside = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 60; ++x) {
            bool isBlue = GetPixel(d.dc, x, y) == RGB(0, 0, 255);
            // The expected cell is 6 × 13 pixels at (5, 2), the width and height the -13 case
            // gives; a blue pixel anywhere else fails.
            bool inCell = x >= 5 && x < 5 + 6 && y >= 2 && y < 2 + 13;
            blue += isBlue && inCell;
            outside += isBlue && !inCell;
        }
    // More than eight blue pixels shows a glyph was drawn.
    EXPECT_GT(blue, 8);
    EXPECT_EQ(outside, 0);
}

TEST(Gdi, BitBltConvertsAnIndexedSourceThroughItsTable) {
    auto gray = Gray();
    // A bottom-up 8-bit source four pixels wide has a 4-byte stride, so the 8 bytes below fill
    // both rows with 0, 30, ..., 210.
    Dib src(4, 2, 8, false, gray);
    for (int i = 0; i < 8; ++i) src.bits[i] = static_cast<std::uint8_t>(i * 30);
    Dib dst(4, 2, 32, true);
    ASSERT_TRUE(BitBlt(dst.dc, 0, 0, 4, 2, src.dc, 0, 0, SRCCOPY));
    // Bottom-up source: its first memory row is the bottom row.
    EXPECT_EQ(GetPixel(dst.dc, 0, 1), RGB(0, 0, 0));
    EXPECT_EQ(GetPixel(dst.dc, 3, 1), RGB(90, 90, 90));
    // Memory row 1 (120..210) is the top row, so (0, 0) reads 120 and (3, 1) reads 90.
    EXPECT_EQ(GetPixel(dst.dc, 0, 0), RGB(120, 120, 120));
}

struct MirrorCase {
    const char* name;
    int dw, dh;  // signs of the destination extent
    int expectTopLeft;  // source value expected at the destination's top left
};
class StretchMirror : public ::testing::TestWithParam<MirrorCase> {};

TEST_P(StretchMirror, NegativeExtentsMirror) {
    auto c = GetParam();
    auto gray = Gray();
    Dib src(3, 2, 8, true, gray);
    const std::uint8_t values[6] = {10, 20, 30, 40, 50, 60};  // rows: 10 20 30 / 40 50 60
    // Three-byte rows are padded to 4, so the second row starts at byte 4.
    std::memcpy(src.bits, values, 3), std::memcpy(src.bits + 4, values + 3, 3);
    Dib dst(6, 4, 32, true);
    // A negative extent runs from the far corner back: the same 6 x 4 rectangle.
    int x = c.dw < 0 ? 6 : 0, y = c.dh < 0 ? 4 : 0;
    ASSERT_TRUE(StretchBlt(dst.dc, x, y, 6 * c.dw, 4 * c.dh, src.dc, 0, 0, 3, 2, SRCCOPY));
    BYTE v = static_cast<BYTE>(c.expectTopLeft);
    EXPECT_EQ(GetPixel(dst.dc, 0, 0), RGB(v, v, v));
    // The 3 × 2 source stretched to 6 × 4 doubles each pixel, so (1, 1) is still in the top-left
    // pixel's block.
    EXPECT_EQ(GetPixel(dst.dc, 1, 1), RGB(v, v, v));  // doubled in both directions
}

INSTANTIATE_TEST_SUITE_P(Signs, StretchMirror,
                         ::testing::Values(MirrorCase{"Plain", 1, 1, 10}, MirrorCase{"Horizontal", -1, 1, 30},
                                           MirrorCase{"Vertical", 1, -1, 40}, MirrorCase{"Both", -1, -1, 60}),
                         [](const auto& info) { return std::string(info.param.name); });

// Each pixel of a mirrored stretch against a reference: destination pixel
// (x, y) of a w x h stretch of a 3 x 2 source shows source column
// trunc(x * 3 / w) (counted from the right when mirrored across x) and row
// trunc(y * 2 / h) (from the bottom when mirrored across y); the pixels
// around the rectangle stay as they were.
struct SignedStretch {
    const char* name;
    int x, y, w, h;        // destination corner and extent
    int sx, sy, sw, sh;    // source corner and extent
    bool mirrorX, mirrorY;
};
class StretchRectangles : public ::testing::TestWithParam<SignedStretch> {};

TEST_P(StretchRectangles, NegativeExtentsMirrorTheSameRectangle) {
    // Each case is compared pixel by pixel with the rule in the comment above SignedStretch.
    const SignedStretch c = GetParam();
    auto gray = Gray();
    Dib src(3, 2, 8, true, gray);
    const std::uint8_t values[2][3] = {{10, 20, 30}, {40, 50, 60}};
    std::memcpy(src.bits, values[0], 3), std::memcpy(src.bits + 4, values[1], 3);
    // The rectangle covers columns 1..6 and rows 1..4 of an 8 x 6 picture.
    Dib dst(8, 6, 32, true);
    RECT all{0, 0, 8, 6};
    // The white background tells untouched pixels from the gray source values and from zeroed
    // memory.
    HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
    FillRect(dst.dc, &all, white);
    DeleteObject(white);
    ASSERT_TRUE(StretchBlt(dst.dc, c.x, c.y, c.w, c.h, src.dc, c.sx, c.sy, c.sw, c.sh, SRCCOPY));
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x) {
            COLORREF expected = RGB(255, 255, 255);
            if (x >= 1 && x < 7 && y >= 1 && y < 5) {
                // Worked: x = 4, y = 3 gives column 3 × 3 / 6 = 1 and row 2 × 2 / 4 = 1, which is
                // 50 unmirrored.
                int column = (x - 1) * 3 / 6, row = (y - 1) * 2 / 4;
                if (c.mirrorX) column = 2 - column;
                if (c.mirrorY) row = 1 - row;
                const BYTE v = values[row][column];
                expected = RGB(v, v, v);
            }
            EXPECT_EQ(GetPixel(dst.dc, x, y), expected) << c.name << " at " << x << "," << y;
        }
}

// A negative extent on either side mirrors that axis. BothWidthsNegative mirrors twice and comes
// out upright. SourceHeightNegative starts at row 2 and runs back over rows 1 and 0.
INSTANTIATE_TEST_SUITE_P(
    Corners, StretchRectangles,
    ::testing::Values(SignedStretch{"Upright", 1, 1, 6, 4, 0, 0, 3, 2, false, false},
                      SignedStretch{"DestinationWidthNegative", 7, 1, -6, 4, 0, 0, 3, 2, true, false},
                      SignedStretch{"DestinationHeightNegative", 1, 5, 6, -4, 0, 0, 3, 2, false, true},
                      SignedStretch{"SourceHeightNegative", 1, 1, 6, 4, 0, 2, 3, -2, false, true},
                      SignedStretch{"SourceWidthNegative", 1, 1, 6, 4, 3, 0, -3, 2, true, false},
                      SignedStretch{"BothWidthsNegative", 7, 1, -6, 4, 3, 0, -3, 2, false, false},
                      SignedStretch{"SourceHeightAndDestinationWidthNegative", 7, 1, -6, 4, 0, 2, 3, -2, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

// A wide solid pen outlines a rectangle centred on its outer pixels (the
// outline of Rectangle(4, 4, 12, 12) runs through columns 4 and 11), half
// the pen's width outside; an inside-frame pen keeps within the rectangle.
TEST(Gdi, WidePensAreCentredOnTheOutlineUnlessInsideTheFrame) {
    struct Case {
        int style, width;
        int firstLeft, lastRight;  // the outermost columns the outline covers on row 8
        int innerLeft, innerRight;  // the first and last column of the brush on row 8
    };
    const Case cases[] = {
        {PS_SOLID, 2, 3, 11, 5, 9},  {PS_SOLID, 3, 3, 12, 6, 9},        {PS_SOLID, 4, 2, 12, 6, 8},
        {PS_INSIDEFRAME, 4, 4, 11, 8, 7},  // an 8-pixel rectangle full of pen
    };
    for (const Case& c : cases) {
        Dib d(16, 16, 32, true);
        RECT all{0, 0, 16, 16};
        HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
        FillRect(d.dc, &all, white);
        DeleteObject(white);
        HPEN pen = CreatePen(c.style, c.width, RGB(128, 0, 0));
        HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
        HGDIOBJ oldPen = SelectObject(d.dc, pen), oldBrush = SelectObject(d.dc, blue);
        Rectangle(d.dc, 4, 4, 12, 12);
        SelectObject(d.dc, oldPen);
        SelectObject(d.dc, oldBrush);
        DeleteObject(pen);
        DeleteObject(blue);
        for (int x = 0; x < 16; ++x) {
            COLORREF expected = RGB(255, 255, 255);
            if (x >= c.firstLeft && x <= c.lastRight) expected = RGB(128, 0, 0);
            // The brush range is applied last, so it overrides the pen's colour where the two
            // ranges overlap.
            if (x >= c.innerLeft && x <= c.innerRight) expected = RGB(0, 0, 255);
            EXPECT_EQ(GetPixel(d.dc, x, 8), expected) << "style " << c.style << ", width " << c.width << ", column " << x;
        }
    }
}

TEST(Gdi, RasterOperationsCombineSourceAndDestination) {
    Dib a(1, 1, 32, true), b(1, 1, 32, true);
    SetPixel(a.dc, 0, 0, RGB(0xF0, 0x0F, 0xAA));
    SetPixel(b.dc, 0, 0, RGB(0xFF, 0xFF, 0x0F));
    // XOR per channel: F0^FF = 0F, 0F^FF = F0, AA^0F = A5.
    BitBlt(b.dc, 0, 0, 1, 1, a.dc, 0, 0, SRCINVERT);
    EXPECT_EQ(GetPixel(b.dc, 0, 0), RGB(0x0F, 0xF0, 0xA5));
    BitBlt(b.dc, 0, 0, 1, 1, a.dc, 0, 0, SRCAND);
    // AND with the same source: 0F&F0 = 00, F0&0F = 00, A5&AA = A0.
    EXPECT_EQ(GetPixel(b.dc, 0, 0), RGB(0x00, 0x00, 0xA0));
    PatBlt(b.dc, 0, 0, 1, 1, DSTINVERT);
    // DSTINVERT inverts every bit: 00 becomes FF and A0 becomes 5F.
    EXPECT_EQ(GetPixel(b.dc, 0, 0), RGB(0xFF, 0xFF, 0x5F));
}

TEST(Gdi, GetDIBitsReadsRowsBottomUpByDefault) {
    Dib d(2, 2, 32, true);
    SetPixel(d.dc, 0, 0, RGB(1, 2, 3));
    SetPixel(d.dc, 1, 1, RGB(4, 5, 6));
    SelectObject(d.dc, d.old);  // GetDIBits wants the bitmap out of any DC on Windows; allowed either way here
    BITMAPINFO bi{};
    // A positive height asks for bottom-up output; at 24 bits a row of 2 pixels is 6 bytes padded
    // to 8, so out holds both rows.
    bi.bmiHeader = BITMAPINFOHEADER{40, 2, 2, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    std::uint8_t out[16] = {};
    HDC screen = GetDC(nullptr);
    // The result is the number of rows copied.
    EXPECT_EQ(GetDIBits(screen, d.bmp, 0, 2, out, &bi, DIB_RGB_COLORS), 2);
    ReleaseDC(nullptr, screen);
    // Reselecting stores the DC's original bitmap in d.old again, so the destructor still restores
    // it.
    d.old = SelectObject(d.dc, d.bmp);
    // First row in memory: the bottom row (4,5,6 at x = 1); 24-bit rows are 8 bytes.
    EXPECT_EQ(out[3], 6);
    EXPECT_EQ(out[4], 5);
    EXPECT_EQ(out[5], 4);
    EXPECT_EQ(out[8], 3);
    EXPECT_EQ(out[9], 2);
    EXPECT_EQ(out[10], 1);
}

TEST(Gdi, TheScreensSizeAndColourDepthAreConfigurable) {
    HDC screen = GetDC(nullptr);
    ovx::ui::SetScreenSize(800, 600);
    ovx::ui::SetScreenColorDepth(16);
    EXPECT_EQ(GetDeviceCaps(screen, HORZRES), 800);
    EXPECT_EQ(GetDeviceCaps(screen, VERTRES), 600);
    EXPECT_EQ(GetDeviceCaps(screen, BITSPIXEL) * GetDeviceCaps(screen, PLANES), 16);
    ovx::ui::SetPaletteDevice(true);  // a palette device has 8 bits whatever the depth set
    EXPECT_EQ(GetDeviceCaps(screen, BITSPIXEL), 8);
    ovx::ui::SetPaletteDevice(false);
    // Screen settings outlive this test; the palette test expects 32 bits again.
    ovx::ui::SetScreenColorDepth(32);
    ovx::ui::SetScreenSize(1024, 768);
    ReleaseDC(nullptr, screen);
}

// A simulated machine is never restarted: the request is recorded.
TEST(Gdi, ExitWindowsIsRecordedAndNotCarriedOut) {
    // Cleared first so that only this test's requests are counted.
    ovx::ui::ClearExitWindowsRequests();
    EXPECT_TRUE(ExitWindowsEx(EWX_REBOOT, 0));
    EXPECT_TRUE(ExitWindowsEx(EWX_SHUTDOWN | EWX_FORCE, 0));
    EXPECT_EQ(ovx::ui::ExitWindowsRequests(), (std::vector<UINT>{EWX_REBOOT, EWX_SHUTDOWN | EWX_FORCE}));
    ovx::ui::ClearExitWindowsRequests();
    EXPECT_TRUE(ovx::ui::ExitWindowsRequests().empty());
}

TEST(Gdi, PaletteCapabilityIsConfigurable) {
    HDC screen = GetDC(nullptr);
    ovx::ui::SetPaletteDevice(false);
    EXPECT_EQ(GetDeviceCaps(screen, RASTERCAPS) & RC_PALETTE, 0);
    EXPECT_EQ(GetDeviceCaps(screen, BITSPIXEL), 32);
    ovx::ui::SetPaletteDevice(true);
    EXPECT_NE(GetDeviceCaps(screen, RASTERCAPS) & RC_PALETTE, 0);
    EXPECT_EQ(GetDeviceCaps(screen, SIZEPALETTE), 256);
    // LOGPALETTE already holds one entry, so 255 more make 256.
    std::vector<std::uint8_t> buf(sizeof(LOGPALETTE) + 255 * sizeof(PALETTEENTRY));
    auto* lp = reinterpret_cast<LOGPALETTE*>(buf.data());
    lp->palVersion = 0x300;
    lp->palNumEntries = 256;
    // Entry i is red at level i, so the nearest entry to RGB(200, 0, 0) is index 200.
    for (int i = 0; i < 256; ++i) lp->palPalEntry[i] = PALETTEENTRY{static_cast<BYTE>(i), 0, 0, 0};
    HPALETTE pal = CreatePalette(lp);
    HPALETTE old = SelectPalette(screen, pal, FALSE);
    // Expected to map some entries now that the screen is a palette device.
    EXPECT_GT(RealizePalette(screen), 0u);
    EXPECT_EQ(GetNearestPaletteIndex(pal, RGB(200, 0, 0)), 200u);
    SelectPalette(screen, old, FALSE);
    DeleteObject(pal);
    ovx::ui::SetPaletteDevice(false);
    ReleaseDC(nullptr, screen);
}

TEST(Gdi, LiveObjectCountShowsLeaksAndSelectedObjectsAreNotDeleted) {
    // Counts are compared with this starting value, so objects alive from elsewhere do not matter.
    long before = ovx::ui::LiveGdiObjects();
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP b = CreateCompatibleBitmap(dc, 8, 8);
    HPEN pen = CreatePen(PS_SOLID, 1, 0);
    HGDIOBJ oldBmp = SelectObject(dc, b);
    HGDIOBJ oldPen = SelectObject(dc, pen);
    // Three new objects: the DC, the bitmap and the pen.
    EXPECT_EQ(ovx::ui::LiveGdiObjects(), before + 3);
    EXPECT_FALSE(DeleteObject(pen));  // still selected
    SelectObject(dc, oldPen);
    // Both objects are deselected before deletion; the DC goes last.
    SelectObject(dc, oldBmp);
    EXPECT_TRUE(DeleteObject(pen));
    EXPECT_TRUE(DeleteObject(b));
    EXPECT_TRUE(DeleteDC(dc));
    EXPECT_EQ(ovx::ui::LiveGdiObjects(), before);
    // Stock objects are not counted and survive deletion.
    EXPECT_TRUE(DeleteObject(GetStockObject(BLACK_PEN)));
    EXPECT_EQ(GetObjectType(GetStockObject(BLACK_PEN)), static_cast<DWORD>(OBJ_PEN));
}

TEST(Gdi, WindowPaintingLeaksNothing) {
    long before = ovx::ui::LiveGdiObjects();
    // The window is painted twice, once by UpdateWindow and again after the invalidation; every
    // object the painting makes must be gone afterwards.
    HWND w = CreateWindowExA(0, "Button", "Press", WS_POPUP | WS_VISIBLE | BS_PUSHBUTTON, 0, 0, 80, 24, nullptr, nullptr, nullptr, nullptr);
    UpdateWindow(w);
    InvalidateRect(w, nullptr, TRUE);
    UpdateWindow(w);
    DestroyWindow(w);
    EXPECT_EQ(ovx::ui::LiveGdiObjects(), before);
}

}  // namespace
