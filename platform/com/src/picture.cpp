// Picture objects over a bitmap (a DIB section of the window system) or an
// icon: IPicture for drawing and IPictureDisp for late-bound callers.

#include <ovx/com/object.h>
#include <win/gdi.h>
#include <win/user.h>

#include <cstring>
#include <vector>

OVX_DESCRIBE_DISPINTERFACE(IPictureDisp);

namespace ovx::com {
namespace {

// HIMETRIC units (0.01 mm) from pixels at the screen's resolution.
LONG ToHimetric(LONG pixels, int dpi) {
    // Rounds to the nearest unit at 2540 HIMETRIC units per inch: 100 pixels at 96 dpi gives
    // (254000 + 48) / 96 = 2646.
    return LONG((static_cast<long long>(pixels) * 2540 + dpi / 2) / dpi);
}

// Reads the resolution from a memory DC compatible with the screen, and falls back to 96 when no
// DC can be made or it reports a non-positive value.
int ScreenDpi(int axis) {
    HDC dc = CreateCompatibleDC(nullptr);
    int dpi = dc ? GetDeviceCaps(dc, axis) : 0;
    if (dc) DeleteDC(dc);
    return dpi > 0 ? dpi : 96;
}

// Holds either a bitmap (with optional palette) or an icon, chosen by type_. The pixel size is
// read once at construction and the HIMETRIC size is derived from it. own_ decides whether the
// destructor frees the handle.
class Picture : public Object<Picture, IPicture, DispatchSink<IPictureDisp>> {
public:
    // Any type other than bitmap or icon leaves both handles null and the size at zero, so Width
    // and Height report 0.
    Picture(const PICTDESC& desc, bool own) : type_(SHORT(desc.picType)), own_(own) {
        if (type_ == PICTYPE_BITMAP) {
            bitmap_ = desc.bmp.hbitmap;
            palette_ = desc.bmp.hpal;
            BITMAP bm{};
            if (bitmap_ && GetObjectA(bitmap_, sizeof bm, &bm)) size_ = {bm.bmWidth, bm.bmHeight};
        } else if (type_ == PICTYPE_ICON) {
            icon_ = desc.icon.hicon;
            ICONINFO info{};
            // GetIconInfo hands back its own copies of the icon's color and mask bitmaps, which
            // are deleted below once the size has been read.
            if (icon_ && GetIconInfo(icon_, &info)) {
                BITMAP bm{};
                // A monochrome icon has no color bitmap, and its mask holds the AND and XOR halves
                // stacked, so its height is half the mask's (a 32x64 mask is a 32x32 icon).
                HBITMAP shape = info.hbmColor ? info.hbmColor : info.hbmMask;
                if (shape && GetObjectA(shape, sizeof bm, &bm))
                    size_ = {bm.bmWidth, info.hbmColor ? bm.bmHeight : bm.bmHeight / 2};
                if (info.hbmColor) DeleteObject(info.hbmColor);
                if (info.hbmMask) DeleteObject(info.hbmMask);
            }
        }
        // Each axis uses its own screen DPI and is fixed here, so Width and Height do not follow
        // later resolution changes.
        himetric_ = {ToHimetric(size_.cx, ScreenDpi(LOGPIXELSX)), ToHimetric(size_.cy, ScreenDpi(LOGPIXELSY))};
    }
    // Only the bitmap or icon is freed, never palette_, and nothing at all when the picture does
    // not own its handle.
    ~Picture() override {
        if (!own_) return;
        if (bitmap_) DeleteObject(bitmap_);
        if (icon_) DestroyIcon(icon_);
    }

    // A PICTYPE_NONE picture yields the null bitmap handle.
    STDMETHODIMP get_Handle(ULONG_PTR* handle) override {
        if (!handle) return E_POINTER;
        *handle = type_ == PICTYPE_ICON ? reinterpret_cast<ULONG_PTR>(icon_) : reinterpret_cast<ULONG_PTR>(bitmap_);
        return S_OK;
    }
    // Returns the palette from the PICTDESC or from the last set_hPal call.
    STDMETHODIMP get_hPal(ULONG_PTR* palette) override {
        if (!palette) return E_POINTER;
        *palette = reinterpret_cast<ULONG_PTR>(palette_);
        return S_OK;
    }
    STDMETHODIMP get_Type(SHORT* type) override {
        if (!type) return E_POINTER;
        *type = type_;
        return S_OK;
    }
    STDMETHODIMP get_Width(OLE_XSIZE_HIMETRIC* width) override {
        if (!width) return E_POINTER;
        *width = himetric_.cx;
        return S_OK;
    }
    STDMETHODIMP get_Height(OLE_YSIZE_HIMETRIC* height) override {
        if (!height) return E_POINTER;
        *height = himetric_.cy;
        return S_OK;
    }
    // The source rectangle is in HIMETRIC with y counted up from the bottom
    // edge, as containers pass it: (0, Height, Width, -Height) is the whole
    // picture upright.
    STDMETHODIMP Render(HDC dc, LONG x, LONG y, LONG cx, LONG cy, OLE_XPOS_HIMETRIC xSrc, OLE_YPOS_HIMETRIC ySrc,
                        OLE_XSIZE_HIMETRIC cxSrc, OLE_YSIZE_HIMETRIC cySrc, LPCRECT) override {
        if (!dc) return E_INVALIDARG;
        // Icons are stretched to cx by cy with DrawIconEx, and the source rectangle plays no part.
        if (type_ == PICTYPE_ICON) return icon_ && DrawIconEx(dc, x, y, icon_, cx, cy, 0, nullptr, DI_NORMAL) ? S_OK : E_FAIL;
        // An empty (PICTYPE_NONE) picture draws nothing and succeeds; an uninitialized picture or
        // a bitmap picture without a handle gives E_UNEXPECTED.
        if (type_ != PICTYPE_BITMAP || !bitmap_) return type_ == PICTYPE_NONE ? S_OK : E_UNEXPECTED;
        // The conversion below divides by these totals.
        if (himetric_.cx == 0 || himetric_.cy == 0) return S_OK;
        // Scales HIMETRIC to pixels in proportion to the total, rounding half away from zero: with
        // 2646 HIMETRIC over 100 pixels, 2646 maps to (264600 + 1323) / 2646 = 100.
        auto px = [](LONG hm, LONG hmTotal, LONG pixels) {
            return int((static_cast<long long>(hm) * pixels + (hm >= 0 ? hmTotal / 2 : -hmTotal / 2)) / hmTotal);
        };
        const int sx = px(xSrc, himetric_.cx, size_.cx);
        const int sw = px(cxSrc, himetric_.cx, size_.cx);
        // Flips the bottom-up HIMETRIC y into a top-down pixel row. For the whole picture (ySrc =
        // Height, cySrc = -Height) this gives sy = 0 and sh = +height.
        const int sy = size_.cy - px(ySrc, himetric_.cy, size_.cy);
        const int sh = -px(cySrc, himetric_.cy, size_.cy);
        // The bitmap has to sit in a DC of its own to be the StretchBlt source.
        HDC source = CreateCompatibleDC(dc);
        if (!source) return E_FAIL;
        HGDIOBJ old = SelectObject(source, bitmap_);
        // A source height of the other sign than cy turns the picture upside down.
        const BOOL ok = StretchBlt(dc, x, y, cx, cy, source, sx, sy, sw, sh, SRCCOPY);
        // Puts back the DC's original object so the bitmap is no longer selected when the DC is
        // deleted.
        SelectObject(source, old);
        DeleteDC(source);
        return ok ? S_OK : E_FAIL;
    }
    // The previous palette is replaced without being deleted.
    STDMETHODIMP set_hPal(ULONG_PTR palette) override {
        palette_ = reinterpret_cast<HPALETTE>(palette);
        return S_OK;
    }
    STDMETHODIMP get_CurDC(HDC* dc) override {
        if (!dc) return E_POINTER;
        *dc = currentDc_;
        return S_OK;
    }
    // Selects the bitmap into dcIn and reports two things: the DC this picture was last selected
    // into, and the object dcIn held before. dcIn then becomes the DC that get_CurDC returns.
    STDMETHODIMP SelectPicture(HDC dcIn, HDC* dcOut, ULONG_PTR* bitmapOut) override {
        if (type_ != PICTYPE_BITMAP) return E_FAIL;
        HGDIOBJ previous = SelectObject(dcIn, bitmap_);
        if (dcOut) *dcOut = currentDc_;
        if (bitmapOut) *bitmapOut = reinterpret_cast<ULONG_PTR>(previous);
        currentDc_ = dcIn;
        return S_OK;
    }
    STDMETHODIMP get_KeepOriginalFormat(BOOL* keep) override {
        if (!keep) return E_POINTER;
        *keep = keep_;
        return S_OK;
    }
    // Stored only; nothing else in this class reads keep_.
    STDMETHODIMP put_KeepOriginalFormat(BOOL keep) override {
        keep_ = keep;
        return S_OK;
    }
    // Nothing is recomputed, so Width and Height keep the values from construction.
    STDMETHODIMP PictureChanged() override { return S_OK; }
    // A bitmap is saved as a BMP file of 32-bit pixels.
    STDMETHODIMP SaveAsFile(IStream* stream, BOOL, LONG* size) override {
        if (!stream) return E_POINTER;
        if (type_ != PICTYPE_BITMAP || !bitmap_) return E_FAIL;
        // A positive height asks for bottom-up rows. At 32 bits per pixel every row is a whole
        // number of DWORDs, so the buffer is exactly width * height * 4 bytes.
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = size_.cx;
        info.bmiHeader.biHeight = size_.cy;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        std::vector<BYTE> bits(std::size_t(size_.cx) * std::size_t(size_.cy) * 4);
        HDC dc = CreateCompatibleDC(nullptr);
        // GetDIBits converts the bitmap into the requested 32-bit layout. Unless every row comes
        // back, nothing is written to the stream.
        const int lines = GetDIBits(dc, bitmap_, 0, UINT(size_.cy), bits.data(), &info, DIB_RGB_COLORS);
        DeleteDC(dc);
        if (lines != size_.cy) return E_FAIL;
        BITMAPFILEHEADER file{};
        file.bfType = 0x4D42;  // "BM"
        // With 32-bit BI_RGB pixels there is no color table, so the pixels follow the two headers
        // directly.
        file.bfOffBits = sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER);
        file.bfSize = DWORD(file.bfOffBits + bits.size());
        // Writes the file header, the info header and the pixels in that order. The first failing
        // write stops the rest, and *size is set only when all three succeed.
        HRESULT hr = stream->Write(&file, sizeof file, nullptr);
        if (SUCCEEDED(hr)) hr = stream->Write(&info.bmiHeader, sizeof(BITMAPINFOHEADER), nullptr);
        if (SUCCEEDED(hr)) hr = stream->Write(bits.data(), ULONG(bits.size()), nullptr);
        if (SUCCEEDED(hr) && size) *size = LONG(file.bfSize);
        return hr;
    }
    // Icons are reported as transparent, bitmaps with no attributes.
    STDMETHODIMP get_Attributes(DWORD* attributes) override {
        if (!attributes) return E_POINTER;
        *attributes = type_ == PICTYPE_ICON ? PICTURE_TRANSPARENT : 0;
        return S_OK;
    }

private:
    // The picType passed in, which may also be PICTYPE_NONE or PICTYPE_UNINITIALIZED.
    SHORT type_;
    bool own_;
    HBITMAP bitmap_ = nullptr;
    HPALETTE palette_ = nullptr;
    HICON icon_ = nullptr;
    // Pixel size; stays zero when the handle is missing or cannot be read.
    SIZE size_{0, 0};
    SIZE himetric_{0, 0};
    // Set only by SelectPicture.
    HDC currentDc_ = nullptr;
    BOOL keep_ = TRUE;
};

}  // namespace
}  // namespace ovx::com

HRESULT OleCreatePictureIndirect(PICTDESC* desc, REFIID riid, BOOL own, LPVOID* picture) {
    if (!picture) return E_POINTER;
    *picture = nullptr;
    PICTDESC none{sizeof(PICTDESC), PICTYPE_NONE, {}};
    // A null description makes an empty PICTYPE_NONE picture.
    if (!desc) desc = &none;
    // Only these four picture types are accepted; any other type is refused before an object is
    // made.
    if (desc->picType != PICTYPE_BITMAP && desc->picType != PICTYPE_ICON && desc->picType != PICTYPE_NONE &&
        desc->picType != UINT(PICTYPE_UNINITIALIZED))
        return E_INVALIDARG;
    auto* p = ovx::com::Picture::Make(*desc, own != FALSE);
    if (!p) return E_OUTOFMEMORY;
    // On a failed QueryInterface, *picture stays null from above; the Release drops the reference
    // held through p.
    const HRESULT hr = p->QueryInterface(riid, picture);
    p->Release();
    return hr;
}
