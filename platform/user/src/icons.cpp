// Icons, cursors and bitmaps: from a module's resources (icon groups with
// their DIB images, packed-DIB bitmaps) or the system's own stock icons.

#include "gdi_internal.h"
#include "window_system.h"

#include <win/resources.h>

#include <cstring>
#include <mutex>
#include <unordered_map>

namespace ovx::user {
namespace {

// One icon's pixels: a 32-bit colour bitmap and a 1-bit mask of the same size. When shared is set,
// DestroyIcon leaves the icon in place.
struct Icon {
    HBITMAP color = nullptr;  // 32-bit
    HBITMAP mask = nullptr;   // 1-bit: 1 where transparent
    int width = 32, height = 32;
    bool shared = false;
};

// Handles are DWORD keys taken from next, which grows by 4 per icon. all maps each handle to its
// bitmaps, and shared maps a LoadIconA key to the handle it returned. mu guards all three fields.
struct Icons {
    std::mutex mu;
    std::unordered_map<DWORD, Icon> all;
    std::unordered_map<std::string, HICON> shared;  // LoadIcon results, never destroyed
    DWORD next = 0x00500004;
};

// Allocated once and never deleted, so the table stays valid through static destruction.
Icons& Table() {
    static auto* t = new Icons;
    return *t;
}

// Hands out a new handle under the lock on each call. The HICON value is the map key itself, which
// is how IconParts and DestroyIcon find the entry again.
HICON Insert(const Icon& icon) {
    auto& t = Table();
    std::lock_guard lock(t.mu);
    DWORD h = t.next;
    t.next += 4;
    t.all[h] = icon;
    return reinterpret_cast<HICON>(static_cast<ULONG_PTR>(h));
}

// Flags the bitmap as stock in the GDI object table. StockIcon does this for both of its bitmaps.
void MarkSystemOwned(HBITMAP b) {
    auto& g = gdi::Table::Get();
    std::lock_guard lock(g.mu);
    if (auto o = g.Find<gdi::Object>(b)) o->stock = true;
}

// A stock icon: a coloured disc with a letter, 32 x 32.
HICON StockIcon(int id) {
    // Defaults for any id without a case below: a blue disc with "i".
    COLORREF fill = RGB(0, 0, 192);
    const char* letter = "i";
    switch (id) {
        case 32513: fill = RGB(192, 0, 0), letter = "X"; break;
        case 32514: fill = RGB(0, 0, 192), letter = "?"; break;
        case 32515: fill = RGB(224, 192, 0), letter = "!"; break;
        case 32512: fill = RGB(0, 128, 128), letter = "A"; break;
    }
    Icon icon;
    icon.color = CreateBitmap(32, 32, 1, 32, nullptr);
    icon.mask = CreateBitmap(32, 32, 1, 1, nullptr);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, icon.mask);
    // The mask starts all white, meaning fully transparent. The black disc that follows marks the
    // opaque pixels.
    PatBlt(dc, 0, 0, 32, 32, WHITENESS);
    HGDIOBJ ob = SelectObject(dc, GetStockObject(BLACK_BRUSH));
    HGDIOBJ op = SelectObject(dc, GetStockObject(NULL_PEN));
    // GDI excludes the right and bottom edges of the bounding box, so 33 makes the disc reach
    // pixel 31 on each axis.
    Ellipse(dc, 0, 0, 33, 33);
    SelectObject(dc, icon.color);
    HBRUSH b = CreateSolidBrush(fill);
    SelectObject(dc, b);
    // The same disc in the fill colour, now on the colour bitmap. NULL_PEN is still selected, so
    // neither disc gets an outline.
    Ellipse(dc, 0, 0, 33, 33);
    SelectObject(dc, ob);
    SelectObject(dc, op);
    DeleteObject(b);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(255, 255, 255));
    HFONT f = CreateFontA(20, 0, 0, 0, FW_BOLD, 0, 0, 0, 0, 0, 0, 0, 0, "MS Sans Serif");
    HGDIOBJ of = SelectObject(dc, f);
    RECT r{0, 0, 32, 32};
    // DT_VCENTER only takes effect together with DT_SINGLELINE.
    DrawTextA(dc, letter, 1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    SelectObject(dc, of);
    DeleteObject(f);
    SelectObject(dc, old);
    DeleteDC(dc);
    MarkSystemOwned(icon.color);
    MarkSystemOwned(icon.mask);
    // Stock icons are shared, so DestroyIcon never frees them.
    icon.shared = true;
    return Insert(icon);
}

// Looks up, loads and locks a resource, filling data and size. Returns true only when both are
// non-zero.
bool Resource(HINSTANCE instance, LPCSTR name, LPCSTR type, const std::uint8_t*& data, DWORD& size) {
    HRSRC res = FindResourceA(instance, name, type);
    if (!res) return false;
    HGLOBAL g = LoadResource(instance, res);
    data = g ? static_cast<const std::uint8_t*>(LockResource(g)) : nullptr;
    size = SizeofResource(instance, res);
    return data && size;
}

// An RT_ICON image: a DIB whose height counts the colour rows and the mask rows.
HICON IconFromImage(const std::uint8_t* p, DWORD size) {
    // For example, a 32x32 4-bit image has biHeight 64, so h is 32. That gives 16 colours,
    // colorStride ((32*4+31)/32)*4 = 16 and maskStride 4. The check below then needs 40+64+512+128
    // = 744 bytes.
    if (size < sizeof(BITMAPINFOHEADER)) return nullptr;
    BITMAPINFOHEADER hdr;
    std::memcpy(&hdr, p, sizeof hdr);
    if (hdr.biSize < 40 || hdr.biWidth <= 0 || hdr.biWidth > 256 || hdr.biHeight <= 0 || hdr.biHeight > 512) return nullptr;
    int w = hdr.biWidth, h = hdr.biHeight / 2;
    int bpp = hdr.biBitCount;
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32) return nullptr;
    size_t colors = bpp <= 8 ? (hdr.biClrUsed ? hdr.biClrUsed : (1u << bpp)) : 0;
    size_t colorStride = static_cast<size_t>(((w * bpp + 31) / 32) * 4);
    size_t maskStride = static_cast<size_t>(((w + 31) / 32) * 4);
    size_t need = hdr.biSize + colors * 4 + colorStride * static_cast<size_t>(h) + maskStride * static_cast<size_t>(h);
    if (need > size) return nullptr;
    // Holds the header and palette. biHeight is rewritten to h so the DIB section covers only the
    // colour rows and not the mask rows.
    std::vector<std::uint8_t> info(hdr.biSize + colors * 4 + 8);
    std::memcpy(info.data(), p, hdr.biSize + colors * 4);
    auto* bi = reinterpret_cast<BITMAPINFO*>(info.data());
    bi->bmiHeader.biHeight = h;
    bi->bmiHeader.biSizeImage = 0;
    Icon icon;
    icon.width = w;
    icon.height = h;
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(nullptr, bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!dib) return nullptr;
    // The raw colour rows go into the DIB section. Blitting that into a 32-bit bitmap converts any
    // bit depth to 32-bit.
    std::memcpy(bits, p + hdr.biSize + colors * 4, colorStride * static_cast<size_t>(h));
    icon.color = CreateBitmap(w, h, 1, 32, nullptr);
    icon.mask = CreateBitmap(w, h, 1, 1, nullptr);
    HDC a = CreateCompatibleDC(nullptr), b = CreateCompatibleDC(nullptr);
    HGDIOBJ oa = SelectObject(a, dib), ob = SelectObject(b, icon.color);
    BitBlt(b, 0, 0, w, h, a, 0, 0, SRCCOPY);
    SelectObject(a, oa);
    SelectObject(b, ob);
    DeleteDC(a);
    DeleteDC(b);
    DeleteObject(dib);
    // The AND mask, bottom-up like the colour rows.
    auto mask = gdi::BitmapOf(icon.mask);
    const std::uint8_t* m = p + hdr.biSize + colors * 4 + colorStride * static_cast<size_t>(h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The mask rows are bottom-up, so top-down row y reads source row h-1-y. Within a
            // byte, the most significant bit is the leftmost pixel.
            bool transparent = (m[static_cast<size_t>(h - 1 - y) * maskStride + static_cast<size_t>(x / 8)] >> (7 - x % 8)) & 1;
            mask->WriteRaw(x, y, transparent ? 1 : 0);
        }
    return Insert(icon);
}

// Picks one image from an icon group and builds it. count sits at offset 4, and each 14-byte entry
// starts at offset 6. An empty group, or one too short for its entries, yields null.
HICON IconFromGroup(HINSTANCE instance, LPCSTR name, int want) {
    const std::uint8_t* p;
    DWORD size;
    if (!Resource(instance, name, RT_GROUP_ICON, p, size) || size < 6) return nullptr;
    WORD count;
    std::memcpy(&count, p + 4, 2);
    if (size < 6u + 14u * count || count == 0) return nullptr;
    // GRPICONDIRENTRY: width, height, colours, reserved, planes, bit count, bytes, id.
    int best = 0, bestScore = 1 << 30;
    for (int i = 0; i < count; ++i) {
        const std::uint8_t* e = p + 6 + 14 * i;
        // A width byte of 0 stands for 256.
        int w = e[0] ? e[0] : 256;
        WORD bits;
        std::memcpy(&bits, e + 6, 2);
        // Width distance weighs 100 per pixel, and bit depth breaks ties. For want 32, a 16-wide
        // 8-bit entry scores 1592, a 32-wide 4-bit entry scores -4, and a 32-wide 32-bit entry
        // scores -32. The lowest score wins, so the last one is chosen.
        int score = std::abs(w - want) * 100 - bits;
        if (score < bestScore) bestScore = score, best = i;
    }
    WORD id;
    // The RT_ICON id sits at offset 12 in the entry.
    std::memcpy(&id, p + 6 + 14 * best + 12, 2);
    const std::uint8_t* img;
    DWORD imgSize;
    if (!Resource(instance, MAKEINTRESOURCEA(id), RT_ICON, img, imgSize)) return nullptr;
    return IconFromImage(img, imgSize);
}

}  // namespace

// Returns the icon's own bitmaps, not copies, so callers must not delete them.
bool IconParts(HICON icon, HBITMAP& color, HBITMAP& mask, int& w, int& h) {
    auto& t = Table();
    std::lock_guard lock(t.mu);
    auto it = t.all.find(static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(icon)));
    if (it == t.all.end()) return false;
    color = it->second.color;
    mask = it->second.mask;
    w = it->second.width;
    h = it->second.height;
    return true;
}

}  // namespace ovx::user

using namespace ovx::user;

// The key joins the instance value with "#id" for an integer name, or with the name text. A null
// string name becomes empty. A cache hit returns the same handle again.
HICON LoadIconA(HINSTANCE instance, LPCSTR name) {
    std::string key = std::to_string(reinterpret_cast<ULONG_PTR>(instance)) + "|" +
                      (IS_INTRESOURCE(name) ? "#" + std::to_string(reinterpret_cast<ULONG_PTR>(name)) : std::string(name ? name : ""));
    {
        auto& t = Table();
        std::lock_guard lock(t.mu);
        auto it = t.shared.find(key);
        if (it != t.shared.end()) return it->second;
    }
    HICON icon = nullptr;
    int id = IS_INTRESOURCE(name) ? static_cast<int>(reinterpret_cast<ULONG_PTR>(name)) : 0;
    // A null instance with an id in this range gets a drawn stock icon. Every other request loads
    // a 32-pixel image from the module's icon group.
    if (!instance && id >= 32512 && id <= 32517)
        icon = StockIcon(id);
    else
        icon = IconFromGroup(instance, name, 32);
    if (!icon) return nullptr;
    auto& t = Table();
    std::lock_guard lock(t.mu);
    // Marked shared so that DestroyIcon on a cached handle keeps it alive for later LoadIconA
    // calls.
    t.all[static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(icon))].shared = true;
    t.shared[key] = icon;
    return icon;
}

// The instance is ignored. Any integer cursor id becomes the application icon, and a string name
// is looked up with a null instance.
HCURSOR LoadCursorA(HINSTANCE, LPCSTR name) { return LoadIconA(nullptr, IS_INTRESOURCE(name) ? IDI_APPLICATION : name); }

// Returns FALSE for an unknown handle, and TRUE without freeing anything for a shared one.
// Otherwise the entry is erased under the lock, and its bitmaps are deleted after the lock is
// released.
BOOL DestroyIcon(HICON icon) {
    auto& t = Table();
    Icon victim;
    {
        std::lock_guard lock(t.mu);
        auto it = t.all.find(static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(icon)));
        if (it == t.all.end()) return FALSE;
        if (it->second.shared) return TRUE;  // shared icons belong to the system
        victim = it->second;
        t.all.erase(it);
    }
    DeleteObject(victim.color);
    DeleteObject(victim.mask);
    return TRUE;
}

// The hotspot is set to the icon's centre, and fIcon is TRUE.
BOOL GetIconInfo(HICON icon, ICONINFO* info) {
    HBITMAP color, mask;
    int w, h;
    if (!info || !IconParts(icon, color, mask, w, h)) return FALSE;
    // The caller owns copies, as on Windows.
    auto copy = [&](HBITMAP src, int bpp) {
        HBITMAP dst = CreateBitmap(w, h, 1, static_cast<UINT>(bpp), nullptr);
        HDC a = CreateCompatibleDC(nullptr), b = CreateCompatibleDC(nullptr);
        HGDIOBJ oa = SelectObject(a, src), ob = SelectObject(b, dst);
        BitBlt(b, 0, 0, w, h, a, 0, 0, SRCCOPY);
        SelectObject(a, oa);
        SelectObject(b, ob);
        DeleteDC(a);
        DeleteDC(b);
        return dst;
    };
    *info = ICONINFO{TRUE, static_cast<DWORD>(w / 2), static_cast<DWORD>(h / 2), copy(mask, 1), copy(color, 32)};
    return TRUE;
}

// The size comes from the colour bitmap. Both source bitmaps are copied into new ones, so the
// caller keeps ownership of its own bitmaps. The new icon is not shared.
HICON CreateIconIndirect(ICONINFO* info) {
    if (!info || !info->hbmColor || !info->hbmMask) return nullptr;
    BITMAP bm{};
    if (!GetObjectA(info->hbmColor, sizeof bm, &bm)) return nullptr;
    Icon icon;
    icon.width = bm.bmWidth;
    icon.height = bm.bmHeight;
    icon.color = CreateBitmap(bm.bmWidth, bm.bmHeight, 1, 32, nullptr);
    icon.mask = CreateBitmap(bm.bmWidth, bm.bmHeight, 1, 1, nullptr);
    HDC a = CreateCompatibleDC(nullptr), b = CreateCompatibleDC(nullptr);
    HGDIOBJ oa = SelectObject(a, info->hbmColor), ob = SelectObject(b, icon.color);
    BitBlt(b, 0, 0, bm.bmWidth, bm.bmHeight, a, 0, 0, SRCCOPY);
    SelectObject(a, info->hbmMask);
    SelectObject(b, icon.mask);
    BitBlt(b, 0, 0, bm.bmWidth, bm.bmHeight, a, 0, 0, SRCCOPY);
    SelectObject(a, oa);
    SelectObject(b, ob);
    DeleteDC(a);
    DeleteDC(b);
    return Insert(icon);
}

// A round trip through GetIconInfo and CreateIconIndirect. The intermediate bitmaps are deleted,
// and the copy is never shared, even when the source is.
HICON CopyIcon(HICON icon) {
    ICONINFO ii{};
    if (!GetIconInfo(icon, &ii)) return nullptr;
    HICON copy = CreateIconIndirect(&ii);
    DeleteObject(ii.hbmColor);
    DeleteObject(ii.hbmMask);
    return copy;
}

// The step, brush and flags arguments are ignored. A cx or cy of 0 or less falls back to the
// icon's own size.
BOOL DrawIconEx(HDC dc, int x, int y, HICON icon, int cx, int cy, UINT, HBRUSH, UINT) {
    HBITMAP color, mask;
    int w, h;
    if (!IconParts(icon, color, mask, w, h)) return FALSE;
    if (cx <= 0) cx = w;
    if (cy <= 0) cy = h;
    HDC mem = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(mem, mask);
    // When a 1-bit source is blitted onto colour, 0 bits take the text colour and 1 bits take the
    // background. With SRCAND, black clears the opaque pixels and white keeps what is under the
    // transparent ones.
    COLORREF oldText = SetTextColor(dc, RGB(0, 0, 0));
    COLORREF oldBk = SetBkColor(dc, RGB(255, 255, 255));
    StretchBlt(dc, x, y, cx, cy, mem, 0, 0, w, h, SRCAND);
    SelectObject(mem, color);
    // Opaque pixels: the AND left black, the colour is ORed in; transparent
    // pixels need a black colour, which the mask gives them here.
    HBITMAP masked = CreateBitmap(w, h, 1, 32, nullptr);
    HDC tmp = CreateCompatibleDC(dc);
    HGDIOBJ ot = SelectObject(tmp, masked);
    BitBlt(tmp, 0, 0, w, h, mem, 0, 0, SRCCOPY);
    SelectObject(mem, mask);
    SetTextColor(tmp, RGB(0, 0, 0));
    SetBkColor(tmp, RGB(255, 255, 255));
    BitBlt(tmp, 0, 0, w, h, mem, 0, 0, 0x00220326u);  // DSna: clear where the mask is 1
    StretchBlt(dc, x, y, cx, cy, tmp, 0, 0, w, h, SRCPAINT);
    SelectObject(tmp, ot);
    DeleteDC(tmp);
    DeleteObject(masked);
    SetTextColor(dc, oldText);
    SetBkColor(dc, oldBk);
    SelectObject(mem, old);
    DeleteDC(mem);
    return TRUE;
}

// Draws at the icon's natural size.
BOOL DrawIcon(HDC dc, int x, int y, HICON icon) { return DrawIconEx(dc, x, y, icon, 0, 0, 0, nullptr, DI_NORMAL); }

// Reads a packed DIB: header, then palette, then pixels. Up to 8 bits per pixel uses biClrUsed or
// 2^bpp palette entries, and BI_BITFIELDS uses three masks. A negative, top-down height is
// measured by its absolute value.
HBITMAP LoadBitmapA(HINSTANCE instance, LPCSTR name) {
    const std::uint8_t* p;
    DWORD size;
    if (!Resource(instance, name, RT_BITMAP, p, size) || size < sizeof(BITMAPINFOHEADER)) return nullptr;
    auto* bi = reinterpret_cast<const BITMAPINFO*>(p);
    BITMAPINFOHEADER hdr;
    std::memcpy(&hdr, p, sizeof hdr);
    if (hdr.biSize < 40) return nullptr;
    size_t colors = hdr.biBitCount <= 8 ? (hdr.biClrUsed ? hdr.biClrUsed : (1u << hdr.biBitCount)) : 0;
    if (hdr.biCompression == BI_BITFIELDS) colors = 3;
    int h = hdr.biHeight < 0 ? -hdr.biHeight : hdr.biHeight;
    size_t stride = static_cast<size_t>(((hdr.biWidth * hdr.biBitCount + 31) / 32) * 4);
    size_t offset = hdr.biSize + colors * 4;
    if (hdr.biWidth <= 0 || offset + stride * static_cast<size_t>(h) > size) return nullptr;
    void* bits = nullptr;
    HBITMAP b = CreateDIBSection(nullptr, bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!b) return nullptr;
    std::memcpy(bits, p + offset, stride * static_cast<size_t>(h));
    return b;
}

HANDLE LoadImageA(HINSTANCE instance, LPCSTR name, UINT type, int cx, int, UINT) {
    switch (type) {
        case IMAGE_BITMAP: return LoadBitmapA(instance, name);
        case IMAGE_ICON:
        case IMAGE_CURSOR:
            // A null instance, or a cx of 0 or 32, goes through the LoadIconA cache. Any other
            // size builds a fresh, unshared icon on each call, which DestroyIcon does free. cy and
            // the flags are ignored, and an unknown type gives null.
            if (!instance || cx == 0 || cx == 32) return LoadIconA(instance, name);
            return IconFromGroup(instance, name, cx);
    }
    return nullptr;
}
