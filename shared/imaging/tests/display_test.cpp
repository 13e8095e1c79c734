// Display output read back pixel by pixel, and a picture of the two-scale
// enhancement for a person to look at.

#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ovx/imaging/display_output.h"
#include "ovx/imaging/pixel_block.h"
#include "ovx/imaging/pixel_image.h"
#include "ovx/platform/ui_automation.h"

namespace {

using namespace ovx::imaging;

// A colour read back from a section, compared whole in the expectations.
struct Rgb {
    int r, g, b;
    bool operator==(const Rgb&) const = default;
};

// A section read back: its header and each pixel's colour.
struct Section {
    // The header as the section stores it, used to check row direction and colour-table size.
    BITMAPINFOHEADER header{};
    int width = 0, height = 0, bits = 0;
    std::vector<Rgb> pixels;
};

// Reads a DIB section back into one colour per pixel, row by row from the start of its bits. The
// tests expect top-down rows, so row 0 is the first in memory.
Section ReadBack(HBITMAP bitmap) {
    Section s;
    DIBSECTION dib{};
    EXPECT_NE(GetObjectA(bitmap, sizeof(dib), &dib), 0);
    s.header = dib.dsBmih;
    s.width = dib.dsBm.bmWidth;
    s.height = dib.dsBm.bmHeight;
    s.bits = dib.dsBm.bmBitsPixel;
    // In 8-bit sections each byte indexes this 256-entry colour table, fetched by selecting the
    // bitmap into a memory DC.
    std::vector<RGBQUAD> table(256);
    if (s.bits == 8) {
        HDC dc = CreateCompatibleDC(nullptr);
        HGDIOBJ old = SelectObject(dc, bitmap);
        EXPECT_EQ(GetDIBColorTable(dc, 0, 256, table.data()), 256u);
        // The previous object is put back before the DC is deleted.
        SelectObject(dc, old);
        DeleteDC(dc);
    }
    const auto* bits = static_cast<const uint8_t*>(dib.dsBm.bmBits);
    // Rows are bmWidthBytes apart, which can exceed width × bytes per pixel because rows are
    // padded.
    const int stride = dib.dsBm.bmWidthBytes;
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x) {
            const uint8_t* p = bits + y * stride + x * (s.bits / 8);
            if (s.bits == 8) {
                s.pixels.push_back({table[*p].rgbRed, table[*p].rgbGreen, table[*p].rgbBlue});
            } else {
                // Deeper sections store blue, green, red in memory, so the bytes are reversed into
                // Rgb.
                s.pixels.push_back({p[2], p[1], p[0]});
            }
        }
    return s;
}

TEST(DisplayOutput, GrayRampAndPolarity) {
    PixelImage image(8, 2, nullptr, Gray8, true);
    auto* p = static_cast<uint8_t*>(image.Data());
    // A ramp 0, 17, … 255 over the 16 pixels of both rows.
    for (int i = 0; i < 16; ++i) p[i] = static_cast<uint8_t>(i * 17);
    for (bool polarity : {true, false}) {
        image.SetPolarity(polarity);
        HBITMAP bitmap = CreateBitmapFromPixelImage(image, 0, 0);
        ASSERT_NE(bitmap, nullptr);
        Section s = ReadBack(bitmap);
        EXPECT_EQ(s.header.biHeight, -2);  // rows top-down
        EXPECT_EQ(s.header.biClrUsed, 256u);
        ASSERT_EQ(s.pixels.size(), 16u);
        for (int i = 0; i < 16; ++i) {
            // With polarity set, value v shows as 255 − v.
            const int v = polarity ? 255 - i * 17 : i * 17;
            EXPECT_EQ(s.pixels[i], (Rgb{v, v, v})) << i;
        }
        DeleteObject(bitmap);
    }
}

TEST(DisplayOutput, WidthLoweredToAMultipleOfFourAndResampled) {
    PixelImage image(301, 3, nullptr, Gray8, true);
    auto* p = static_cast<uint8_t*>(image.Data());
    // Each row repeats column indices 0..300 cut to 8 bits, so columns 256 and up hold 0..44.
    for (int i = 0; i < 301 * 3; ++i) p[i] = static_cast<uint8_t>(i % 301);
    image.SetPolarity(false);
    HBITMAP bitmap = CreateBitmapFromPixelImage(image, 0, 0);
    ASSERT_NE(bitmap, nullptr);
    Section s = ReadBack(bitmap);
    // 301 is lowered to 300, the largest multiple of four not above it.
    EXPECT_EQ(s.width, 300);
    EXPECT_EQ(s.height, 3);
    // Nearest neighbour from 301 to 300 columns: column x reads (x × step) >> 16.
    const uint64_t step = (uint64_t{301} << 16) / 300;
    for (int x = 0; x < 300; ++x) {
        const int v = static_cast<int>((x * step) >> 16) % 256;
        ASSERT_EQ(s.pixels[x], (Rgb{v, v, v})) << x;
    }
    DeleteObject(bitmap);
    EXPECT_EQ(CreateBitmapFromPixelImage(image, 3, 3), nullptr);  // lowered to 0
    PixelImage empty;
    EXPECT_EQ(CreateBitmapFromPixelImage(empty, 10, 10), nullptr);
    // Zero width, 4 bits per pixel and null bits each give no section.
    EXPECT_EQ(CreateDibSection(nullptr, 0, 4, 8, p, true), nullptr);
    EXPECT_EQ(CreateDibSection(nullptr, 4, 4, 4, p, true), nullptr);
    EXPECT_EQ(CreateDibSection(nullptr, 4, 4, 8, nullptr, true), nullptr);
}

TEST(DisplayOutput, FalseColourWithBothPolarities) {
    PixelImage image(4, 1, nullptr, Gray8, true);
    auto* p = static_cast<uint8_t*>(image.Data());
    p[0] = 0;
    p[1] = 43;
    p[2] = 21;
    p[3] = 255;
    // False colour is checked twice: with the image's starting polarity and with polarity off. The
    // expected colours are fixed values.
    image.SetFalseColor(true);
    HBITMAP bitmap = CreateBitmapFromPixelImage(image, 0, 0);
    ASSERT_NE(bitmap, nullptr);
    Section s = ReadBack(bitmap);
    EXPECT_EQ(s.pixels, (std::vector<Rgb>{{170, 0, 0}, {170, 85, 0}, {170, 42, 0}, {170, 80, 170}}));
    DeleteObject(bitmap);
    // After the polarity change only the first two pixels are checked again.
    image.SetPolarity(false);
    bitmap = CreateBitmapFromPixelImage(image, 0, 0);
    s = ReadBack(bitmap);
    EXPECT_EQ(s.pixels[0], (Rgb{85, 255, 255}));
    EXPECT_EQ(s.pixels[1], (Rgb{85, 170, 255}));
    DeleteObject(bitmap);
}

TEST(DisplayOutput, SixteenBitAndColourImages) {
    PixelImage gray(4, 1, nullptr, Gray12, true);  // high bit 15
    auto* g = static_cast<uint16_t*>(gray.Data());
    // Gray12 with high bit 15: the display keeps the top byte, so 0x1230 shows as 0x12 and 0xFFF0
    // as 0xFF.
    const uint16_t samples[4] = {0x0000, 0x1230, 0x8000, 0xFFF0};
    std::memcpy(g, samples, sizeof(samples));
    gray.SetPolarity(false);
    HBITMAP bitmap = CreateBitmapFromPixelImage(gray, 0, 0);
    ASSERT_NE(bitmap, nullptr);
    Section s = ReadBack(bitmap);
    EXPECT_EQ(s.pixels, (std::vector<Rgb>{{0, 0, 0}, {0x12, 0x12, 0x12}, {0x80, 0x80, 0x80}, {0xFF, 0xFF, 0xFF}}));
    DeleteObject(bitmap);

    PixelImage colour(4, 1, nullptr, Rgb24, true);
    auto* c = static_cast<uint8_t*>(colour.Data());
    // Bytes 10, 30, … 230, so every channel differs.
    for (int i = 0; i < 12; ++i) c[i] = static_cast<uint8_t>(10 + i * 20);
    bitmap = CreateBitmapFromPixelImage(colour, 0, 0);
    ASSERT_NE(bitmap, nullptr);
    s = ReadBack(bitmap);
    // A 24-bit section. ReadBack reverses each pixel's memory bytes, so a match with the image's
    // bytes in order means the bitmap holds them as blue, green, red.
    EXPECT_EQ(s.bits, 24);
    // The image's bytes are red, green, blue.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(s.pixels[i], (Rgb{c[i * 3], c[i * 3 + 1], c[i * 3 + 2]})) << i;
    DeleteObject(bitmap);
}

TEST(DisplayOutput, PalettesOnlyForPaletteDevicesAndIndexedBitmaps) {
    PixelImage gray(4, 1, nullptr, Gray8, true);
    PixelImage colour(4, 1, nullptr, Rgb24, true);
    HBITMAP eight = CreateBitmapFromPixelImage(gray, 0, 0);
    HBITMAP deep = CreateBitmapFromPixelImage(colour, 0, 0);
    ASSERT_NE(eight, nullptr);
    ASSERT_NE(deep, nullptr);
    HDC dc = CreateCompatibleDC(nullptr);
    // With the palette device off, no palette is made even for an 8-bit bitmap.
    ovx::ui::SetPaletteDevice(false);
    EXPECT_EQ(CreatePaletteFromDib(dc, eight), nullptr);
    ovx::ui::SetPaletteDevice(true);
    HDC paletteDc = CreateCompatibleDC(nullptr);
    // A DC made after the switch; the 8-bit bitmap yields a 256-entry palette.
    HPALETTE palette = CreatePaletteFromDib(paletteDc, eight);
    ASSERT_NE(palette, nullptr);
    std::vector<PALETTEENTRY> entries(256);
    EXPECT_EQ(GetPaletteEntries(palette, 0, 256, entries.data()), 256u);
    EXPECT_EQ(entries[0].peRed, 255);  // polarity 1: value 0 is white
    EXPECT_EQ(entries[255].peBlue, 0);
    // A 24-bit bitmap or a null DC gives no palette, even on a palette device.
    EXPECT_EQ(CreatePaletteFromDib(paletteDc, deep), nullptr);
    EXPECT_EQ(CreatePaletteFromDib(nullptr, eight), nullptr);
    // Switched back so later tests see a device without palettes.
    ovx::ui::SetPaletteDevice(false);
    DeleteObject(palette);
    DeleteDC(paletteDc);
    DeleteDC(dc);
    DeleteObject(eight);
    DeleteObject(deep);
    uint8_t px[6] = {1, 2, 3, 4, 5, 6};
    // Swaps bytes 0 and 2 of each 3-byte pixel; the null call after it must return normally.
    SwapRedBlue(px, 2);
    EXPECT_EQ(std::vector<uint8_t>(px, px + 6), (std::vector<uint8_t>{3, 2, 1, 6, 5, 4}));
    SwapRedBlue(nullptr, 2);
}

// Writes an 8-bit gray PNG, top row first. libpng reports errors by jumping back to the setjmp
// point, where the structures are destroyed and the file is closed.
bool WritePng(const std::string& path, const uint8_t* gray, int w, int h) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < h; ++y) png_write_row(png, gray + static_cast<std::size_t>(y) * w);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // The result of fclose is returned, so a failed final flush counts as failure.
    return std::fclose(f) == 0;
}

// A synthetic exposure (tooth-like shapes on a soft ramp with grain) beside
// its two-scale enhancement, side by side in one picture.
TEST(DisplayOutput, TwoScalePictureForAPerson) {
    const int w = 320, h = 240;
    PixelImage image(w, h, nullptr, Gray12, true);
    auto* d = static_cast<uint16_t*>(image.Data());
    // The same LCG constants as the harness, seeded with 1 for a repeatable picture.
    uint32_t s = 1;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            s = s * 1664525u + 1013904223u;
            // A ramp of 900 + 4x + 2y, plus three ellipses centred at x = 70, 160 and 250, y =
            // 130, with half-axes 28 and 80, each raised by 1200 − 300 × dy.
            double v = 900 + 4.0 * x + 2.0 * y;
            for (int t = 0; t < 3; ++t) {
                const double cx = 70 + t * 90, dx = (x - cx) / 28.0, dy = (y - 130) / 80.0;
                if (dx * dx + dy * dy < 1) v += 1200 - 300 * dy;
            }
            // Grain from the LCG's top ten bits, reduced to 0..119.
            v += static_cast<int>(s >> 22) % 120;
            // Capped at 4095 and shifted left 4 into the high bits, as Gray12 with high bit 15
            // stores it.
            d[y * w + x] = static_cast<uint16_t>(std::min(4095.0, v)) << 4;
        }
    image.ResetState();
    void* r = image.ApplyOp(kOpTwoScaleEnhance);
    ASSERT_NE(r, nullptr);
    // Two images side by side, the original on the left and the enhanced one on the right, each
    // reduced to its top 8 bits.
    std::vector<uint8_t> picture(static_cast<std::size_t>(2 * w) * h);
    const auto* e = static_cast<const uint16_t*>(r);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            picture[y * 2 * w + x] = static_cast<uint8_t>(d[y * w + x] >> 8);
            picture[y * 2 * w + w + x] = static_cast<uint8_t>(e[y * w + x] >> 8);
        }
    // The enhancement changed the picture and spread its levels.
    int lo = 255, hi = 0;
    for (int i = 0; i < w * h; ++i) {
        lo = std::min<int>(lo, e[i] >> 8);
        hi = std::max<int>(hi, e[i] >> 8);
    }
    // The enhanced top bytes must span more than 100 levels.
    EXPECT_GT(hi - lo, 100);
    image.FreeResult(r);
    ::mkdir(OVX_IMAGING_PICTURES, 0755);
    // OVX_IMAGING_PICTURES is defined at build time. The mkdir above ignores its result, so a
    // folder that already exists is fine.
    const std::string path = std::string(OVX_IMAGING_PICTURES) + "/two_scale_enhance.png";
    ASSERT_TRUE(WritePng(path, picture.data(), 2 * w, h));
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // More than 1000 bytes shows that image data was written, not just headers.
    EXPECT_GT(st.st_size, 1000);
}

}  // namespace

namespace {

using namespace ovx::imaging;

TEST(DisplayOutput, StretchIconOverABackgroundColour) {
    // A 4 × 4 icon: the left half opaque red, the right half transparent.
    const int n = 4;
    // Monochrome bitmap rows are padded to 16 bits, so each 4-pixel row takes 2 bytes.
    std::vector<uint8_t> maskBits(n * 2, 0);  // rows of 2 bytes (word-aligned)
    for (int y = 0; y < n; ++y) maskBits[y * 2] = 0x30;  // columns 2 and 3 transparent
    HBITMAP mask = CreateBitmap(n, n, 1, 1, maskBits.data());
    std::vector<uint32_t> colourBits(n * n, 0);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < 2; ++x) colourBits[y * n + x] = 0x00FF0000;  // red (B, G, R, 0 in memory)
    // A 32-bit colour bitmap, four bytes per pixel.
    HBITMAP colour = CreateBitmap(n, n, 1, 32, colourBits.data());
    // TRUE makes it an icon; both hotspot fields are zero.
    ICONINFO info{TRUE, 0, 0, mask, colour};
    HICON icon = CreateIconIndirect(&info);
    ASSERT_NE(icon, nullptr);
    // Stretched to 8 × 6 over blue, so transparent pixels should show blue and the red half
    // doubles in width.
    HBITMAP stretched = StretchIconToBitmap(icon, 8, 6, RGB(0, 0, 255));
    ASSERT_NE(stretched, nullptr);
    BITMAP bm{};
    ASSERT_NE(GetObjectA(stretched, sizeof(bm), &bm), 0);
    EXPECT_EQ(bm.bmWidth, 8);
    EXPECT_EQ(bm.bmHeight, 6);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, stretched);
    // Each icon column becomes two, so columns 0–3 are red and columns 4–7 blue, the same in every
    // row.
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(GetPixel(dc, x, y), x < 4 ? RGB(255, 0, 0) : RGB(0, 0, 255)) << x << "," << y;
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(stretched);
    DestroyIcon(icon);
    DeleteObject(mask);
    DeleteObject(colour);
    // A null icon gives no bitmap.
    EXPECT_EQ(StretchIconToBitmap(nullptr, 8, 8, 0), nullptr);
}

}  // namespace
