// A picture object over a DIB section: its properties late-bound and
// through IPicture, and rendering into a memory bitmap.

#include <ovx/com/object.h>
#include <win/gdi.h>
#include <ovx/platform/ui_automation.h>
#include <win/user.h>

#include <gtest/gtest.h>

namespace {

using ovx::com::ComPtr;

// A 4 x 3 DIB section, top-down, each pixel a colour made from its place.
HBITMAP MakeBitmap(int w, int h, DWORD** bits) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = w;
    // A negative height makes the bitmap top-down, so row y starts at bits[y * w].
    info.bmiHeader.biHeight = -h;
    info.bmiHeader.biPlanes = 1;
    // At 32 bits per pixel, each pixel is one DWORD and rows need no padding.
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* p = nullptr;
    HBITMAP b = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &p, nullptr, 0);
    *bits = static_cast<DWORD*>(p);
    return b;
}

// Every position gets a distinct colour; for example, (1, 2) gives RGB(50, 140, 90).
COLORREF ColourAt(int x, int y) { return RGB(40 * x + 10, 60 * y + 20, 90); }

// HIMETRIC is 2540 units per inch, rounded to the nearest unit; for example, 4 pixels at 96 dpi
// gives 105.83 + 0.5, truncated to 106.
LONG Himetric(LONG pixels, int dpi) { return LONG((pixels * 2540.0) / dpi + 0.5); }

TEST(Picture, OverADibSection) {
    DWORD* bits = nullptr;
    HBITMAP bitmap = MakeBitmap(4, 3, &bits);
    ASSERT_NE(bitmap, nullptr);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) {
            const COLORREF c = ColourAt(x, y);  // DIB pixels are B, G, R, 0 in memory
            bits[y * 4 + x] = DWORD(GetBValue(c)) | (DWORD(GetGValue(c)) << 8) | (DWORD(GetRValue(c)) << 16);
        }
    PICTDESC desc{};
    desc.cbSizeofstruct = sizeof desc;
    desc.picType = PICTYPE_BITMAP;
    desc.bmp.hbitmap = bitmap;
    ComPtr<IPictureDisp> disp;
    // With TRUE the picture owns the bitmap and deletes it on release, as the ownership test
    // checks.
    ASSERT_EQ(OleCreatePictureIndirect(&desc, IPictureDisp::iid, TRUE, disp.PutVoid()), S_OK);

    // A memory DC compatible with the screen is used only to read the horizontal and vertical dpi.
    HDC screen = CreateCompatibleDC(nullptr);
    const int dpiX = GetDeviceCaps(screen, LOGPIXELSX), dpiY = GetDeviceCaps(screen, LOGPIXELSY);
    DeleteDC(screen);

    // Late-bound, by dispid and by name.
    auto get = [&](DISPID id) {
        // Property gets take no arguments. Dispids 3, 4 and 5 and DISPID_VALUE return type, width,
        // height and handle.
        DISPPARAMS none{nullptr, nullptr, 0, 0};
        VARIANT v;
        VariantInit(&v);
        EXPECT_EQ(disp->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &v, nullptr, nullptr), S_OK);
        return v;
    };
    EXPECT_EQ(get(3).iVal, PICTYPE_BITMAP);
    EXPECT_EQ(get(4).lVal, Himetric(4, dpiX));
    EXPECT_EQ(get(5).lVal, Himetric(3, dpiY));
    EXPECT_EQ(get(DISPID_VALUE).ullVal, reinterpret_cast<ULONG_PTR>(bitmap));
    // The lowercase name resolves to the same dispid 5 used for the height above.
    LPOLESTR names[1] = {const_cast<LPOLESTR>(u"height")};
    DISPID id = 0;
    EXPECT_EQ(disp->GetIDsOfNames(IID_NULL, names, 1, 0, &id), S_OK);
    EXPECT_EQ(id, 5);

    ComPtr<IPicture> picture;
    ASSERT_EQ(disp.As(&picture), S_OK);
    OLE_XSIZE_HIMETRIC hmWidth = 0;
    OLE_YSIZE_HIMETRIC hmHeight = 0;
    picture->get_Width(&hmWidth);
    picture->get_Height(&hmHeight);

    // Render upright at twice the size, then mirrored top to bottom.
    DWORD* target = nullptr;
    HBITMAP canvas = MakeBitmap(8, 6, &target);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, canvas);
    // HIMETRIC source coordinates run bottom-up, so starting at hmHeight with a negative height
    // draws the picture upright. Doubled, canvas (5, 3) shows source (2, 1).
    ASSERT_EQ(picture->Render(dc, 0, 0, 8, 6, 0, hmHeight, hmWidth, -hmHeight, nullptr), S_OK);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x) EXPECT_EQ(GetPixel(dc, x, y), ColourAt(x / 2, y / 2)) << x << "," << y;
    // Starting at 0 with a positive height flips the image into the top-left 4 x 3 area: canvas
    // row 0 shows source row 2.
    ASSERT_EQ(picture->Render(dc, 0, 0, 4, 3, 0, 0, hmWidth, hmHeight, nullptr), S_OK);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(GetPixel(dc, x, y), ColourAt(x, 2 - y)) << x << "," << y;
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(canvas);

    // Saved as a BMP file: header "BM", the size in the header.
    ComPtr<IStream> stream;
    CreateStreamOnHGlobal(nullptr, TRUE, stream.Put());
    LONG size = 0;
    ASSERT_EQ(picture->SaveAsFile(stream.Get(), TRUE, &size), S_OK);
    // 14 (file header) + 40 (info header) + 4 bytes × 3 rows × 4 columns = 102.
    EXPECT_EQ(size, 14 + 40 + 4 * 3 * 4);
    LARGE_INTEGER zero{};
    stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    char magic[2] = {};
    stream->Read(magic, 2, nullptr);
    EXPECT_EQ(magic[0], 'B');
    EXPECT_EQ(magic[1], 'M');
}

TEST(Picture, OwnsItsBitmapOnlyWhenAsked) {
    // The live GDI object count shows whether releasing the picture deleted the bitmap.
    const long before = ovx::ui::LiveGdiObjects();
    DWORD* bits = nullptr;
    PICTDESC desc{};
    desc.cbSizeofstruct = sizeof desc;
    desc.picType = PICTYPE_BITMAP;
    desc.bmp.hbitmap = MakeBitmap(2, 2, &bits);
    {
        ComPtr<IPicture> p;
        ASSERT_EQ(OleCreatePictureIndirect(&desc, IPicture::iid, FALSE, p.PutVoid()), S_OK);
    }
    EXPECT_EQ(ovx::ui::LiveGdiObjects(), before + 1);  // still the caller's
    {
        ComPtr<IPicture> p;
        ASSERT_EQ(OleCreatePictureIndirect(&desc, IPicture::iid, TRUE, p.PutVoid()), S_OK);
    }
    // With TRUE, release of the picture deletes the bitmap and the count returns to its starting
    // value.
    EXPECT_EQ(ovx::ui::LiveGdiObjects(), before);
    // A picType the function does not accept is refused with E_INVALIDARG.
    PICTDESC bad{sizeof(PICTDESC), 9, {}};
    ComPtr<IPicture> p;
    EXPECT_EQ(OleCreatePictureIndirect(&bad, IPicture::iid, TRUE, p.PutVoid()), E_INVALIDARG);
}

TEST(Picture, OverAnIcon) {
    // A 16 x 16 icon: a colour bitmap and its mask.
    DWORD* colour = nullptr;
    DWORD* mask = nullptr;
    ICONINFO info{};
    info.fIcon = TRUE;
    info.hbmColor = MakeBitmap(16, 16, &colour);
    info.hbmMask = MakeBitmap(16, 16, &mask);
    for (int i = 0; i < 256; ++i) colour[i] = 0x00FF0000;  // red (B, G, R, 0 in memory)
    HICON icon = CreateIconIndirect(&info);
    // CreateIconIndirect copies both bitmaps, so they can be deleted at once.
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    ASSERT_NE(icon, nullptr);
    PICTDESC desc{};
    desc.cbSizeofstruct = sizeof desc;
    desc.picType = PICTYPE_ICON;
    desc.icon.hicon = icon;
    ComPtr<IPicture> picture;
    ASSERT_EQ(OleCreatePictureIndirect(&desc, IPicture::iid, TRUE, picture.PutVoid()), S_OK);
    SHORT type = 0;
    picture->get_Type(&type);
    EXPECT_EQ(type, PICTYPE_ICON);
    HDC screen = CreateCompatibleDC(nullptr);
    const int dpiX = GetDeviceCaps(screen, LOGPIXELSX);
    DeleteDC(screen);
    OLE_XSIZE_HIMETRIC width = 0;
    picture->get_Width(&width);
    EXPECT_EQ(width, Himetric(16, dpiX));
    DWORD attributes = 0;
    picture->get_Attributes(&attributes);
    EXPECT_EQ(attributes, DWORD(PICTURE_TRANSPARENT));
    ULONG_PTR handle = 0;
    picture->get_Handle(&handle);
    EXPECT_EQ(handle, reinterpret_cast<ULONG_PTR>(icon));
    DWORD* target = nullptr;
    HBITMAP canvas = MakeBitmap(16, 16, &target);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, canvas);
    // The icon is square, so the width doubles as the source height.
    EXPECT_EQ(picture->Render(dc, 0, 0, 16, 16, 0, 0, width, width, nullptr), S_OK);
    EXPECT_EQ(GetPixel(dc, 8, 8), RGB(255, 0, 0));
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(canvas);
}

}  // namespace
