// GDI objects: the handle table with its stock objects, pens, brushes,
// fonts, palettes, regions, bitmaps and DIB sections, device contexts and
// their attributes.

#include "gdi_internal.h"

#include <win/kernel.h>

#include <win/user.h>

#include <algorithm>
#include <cstring>

namespace ovx::user::gdi {

namespace {

// Stock handles are kStockBase plus four times the stock index, so GetStockObject can compute them
// without a table lookup.
constexpr DWORD kStockBase = 0x00100000;
constexpr int kStockCount = 20;
// The default memory-DC bitmap sits at index 31, outside the 0..kStockCount-1 range, so
// GetStockObject never hands it out even though it is stored and marked stock like the others.
constexpr DWORD kDefaultBitmap = kStockBase + 4 * 31;

// Squared Euclidean distance in RGB, from 0 for an exact match up to 3*255*255 = 195075; callers
// only compare it to pick the nearest colour.
int Distance(const RGBQUAD& q, COLORREF c) {
    int dr = q.rgbRed - static_cast<int>(GetRValue(c));
    int dg = q.rgbGreen - static_cast<int>(GetGValue(c));
    int db = q.rgbBlue - static_cast<int>(GetBValue(c));
    return dr * dr + dg * dg + db * db;
}

// Creates a default object and stamps its type; the stock setup uses it, while the public creators
// set the type themselves.
template <typename T>
std::shared_ptr<T> Make(DWORD type) {
    auto o = std::make_shared<T>();
    o->type = type;
    return o;
}

// Stores o under its computed stock handle and flags it, which makes DeleteObject report success
// without removing it and keeps it out of LiveCount.
void AddStock(Table& t, int index, std::shared_ptr<Object> o) {
    o->stock = true;
    t.objects[kStockBase + 4 * static_cast<DWORD>(index)] = std::move(o);
}

// Runs once from Table::Get before any handle is handed out, so every stock handle resolves on
// first use.
void InitStock(Table& t) {
    auto brush = [&](int idx, int style, COLORREF c) {
        auto b = Make<Brush>(OBJ_BRUSH);
        b->style = style;
        b->color = c;
        AddStock(t, idx, b);
    };
    brush(WHITE_BRUSH, BS_SOLID, RGB(255, 255, 255));
    brush(LTGRAY_BRUSH, BS_SOLID, RGB(192, 192, 192));
    brush(GRAY_BRUSH, BS_SOLID, RGB(128, 128, 128));
    brush(DKGRAY_BRUSH, BS_SOLID, RGB(64, 64, 64));
    brush(BLACK_BRUSH, BS_SOLID, RGB(0, 0, 0));
    brush(NULL_BRUSH, BS_NULL, 0);
    auto pen = [&](int idx, int style, COLORREF c) {
        auto p = Make<Pen>(OBJ_PEN);
        p->style = style;
        p->color = c;
        AddStock(t, idx, p);
    };
    pen(WHITE_PEN, PS_SOLID, RGB(255, 255, 255));
    pen(BLACK_PEN, PS_SOLID, 0);
    pen(NULL_PEN, PS_NULL, 0);
    for (int idx : {OEM_FIXED_FONT, ANSI_FIXED_FONT, ANSI_VAR_FONT, SYSTEM_FONT, DEVICE_DEFAULT_FONT,
                    SYSTEM_FIXED_FONT, DEFAULT_GUI_FONT}) {
        auto f = Make<Font>(OBJ_FONT);
        f->lf = DefaultFont();
        // Only the two system fonts differ from the built-in default, by bold weight.
        if (idx == SYSTEM_FONT || idx == SYSTEM_FIXED_FONT) f->lf.lfWeight = FW_BOLD;
        AddStock(t, idx, f);
    }
    // The default palette: the 20 static colours of a palette device.
    auto pal = Make<Palette>(OBJ_PAL);
    const BYTE statics[20][3] = {{0, 0, 0},       {128, 0, 0},     {0, 128, 0},     {128, 128, 0},
                                 {0, 0, 128},     {128, 0, 128},   {0, 128, 128},   {192, 192, 192},
                                 {192, 220, 192}, {166, 202, 240}, {255, 251, 240}, {160, 160, 164},
                                 {128, 128, 128}, {255, 0, 0},     {0, 255, 0},     {255, 255, 0},
                                 {0, 0, 255},     {255, 0, 255},   {0, 255, 255},   {255, 255, 255}};
    for (auto& s : statics) pal->entries.push_back(PALETTEENTRY{s[0], s[1], s[2], 0});
    AddStock(t, DEFAULT_PALETTE, pal);
    // DC_BRUSH and DC_PEN carry only a flag; their colour comes from the DC's dcBrushColor and
    // dcPenColor in DcState.
    auto dcBrush = Make<Brush>(OBJ_BRUSH);
    dcBrush->dcBrush = true;
    AddStock(t, DC_BRUSH, dcBrush);
    auto dcPen = Make<Pen>(OBJ_PEN);
    dcPen->dcPen = true;
    AddStock(t, DC_PEN, dcPen);
    // A 1x1 monochrome bitmap that every new memory DC starts with.
    auto bmp = NewBitmap(1, 1, 1, true);
    bmp->stock = true;
    t.objects[kDefaultBitmap] = bmp;
}

// Adjusts the selection count of the object behind h; unknown or null handles are ignored, so a
// null slot (a non-memory DC's bitmap) costs nothing.
void Select(Table& t, HGDIOBJ h, int delta, Dc* dc) {
    auto o = t.Find<Object>(h);
    if (!o) return;
    o->selections += delta;
    // A bitmap records the DC when selected; on release the pointer is cleared only once no
    // selection remains, so a bitmap still held by a saved state keeps its owner.
    if (auto b = std::dynamic_pointer_cast<Bitmap>(o)) b->dc = delta > 0 ? dc : (b->selections > 0 ? b->dc : nullptr);
}

// Applies delta to all five object slots of one state; callers pair +1 on creation or save with -1
// on deletion or restore so the counts balance.
void SelectState(Table& t, const DcState& s, int delta, Dc* dc) {
    for (auto h : {s.pen, s.brush, s.font, s.bitmap, s.palette}) Select(t, h, delta, dc);
}

// Every DC starts with the black pen, white brush, system font and default palette; only memory
// DCs get the default bitmap. The state's objects are not counted until the caller runs
// SelectState.
std::shared_ptr<Dc> NewDc(DcKind kind) {
    auto dc = Make<Dc>(kind == DcKind::Memory ? OBJ_MEMDC : OBJ_DC);
    dc->kind = kind;
    dc->s.pen = ToHandle(kStockBase + 4 * BLACK_PEN);
    dc->s.brush = ToHandle(kStockBase + 4 * WHITE_BRUSH);
    dc->s.font = ToHandle(kStockBase + 4 * SYSTEM_FONT);
    dc->s.palette = ToHandle(kStockBase + 4 * DEFAULT_PALETTE);
    dc->s.bitmap = kind == DcKind::Memory ? ToHandle(kDefaultBitmap) : nullptr;
    return dc;
}

}  // namespace

// The table is built on first use (a function-local static's initialiser runs once even with
// concurrent callers) and is never destroyed, so it stays valid during shutdown.
Table& Table::Get() {
    static Table* t = [] {
        auto* table = new Table;
        InitStock(*table);
        return table;
    }();
    return *t;
}

// Handles are handed out in steps of four from next and never reused, so a stale handle finds
// nothing rather than a newer object.
HGDIOBJ Table::Insert(std::shared_ptr<Object> obj) {
    std::lock_guard lock(mu);
    DWORD h = next;
    next += 4;
    objects[h] = std::move(obj);
    return ToHandle(h);
}

// Counts everything that is not stock, DCs included.
long Table::LiveCount() {
    std::lock_guard lock(mu);
    long n = 0;
    for (auto& [h, o] : objects)
        if (!o->stock) ++n;
    return n;
}

// Rows are padded to 32 bits: width 10 at 24 bpp gives (240+31)/32*4 = 32 bytes. Storage is
// zero-filled and bits points into it; only 1 bpp gets a colour table (black then white), other
// indexed depths start with an empty table that the caller fills.
std::shared_ptr<Bitmap> NewBitmap(int width, int height, int bpp, bool topDown) {
    auto b = std::make_shared<Bitmap>();
    b->type = OBJ_BITMAP;
    b->width = width;
    b->height = height;
    b->bpp = bpp;
    b->topDown = topDown;
    b->stride = ((width * bpp + 31) / 32) * 4;
    b->storage.assign(static_cast<size_t>(b->stride) * static_cast<size_t>(height), 0);
    b->bits = b->storage.data();
    if (bpp == 1) b->colors = {RGBQUAD{0, 0, 0, 0}, RGBQUAD{255, 255, 255, 0}};
    return b;
}

// Takes the table lock itself, so callers may use it without holding the lock.
std::shared_ptr<Bitmap> BitmapOf(HBITMAP handle) {
    auto& t = Table::Get();
    std::lock_guard lock(t.mu);
    return t.Find<Bitmap>(handle);
}

// Packs a colour into the pixel format: 32 and 24 bpp as 0x00RRGGBB, 16 bpp as 5-5-5 by dropping
// the low three bits of each channel, so RGB(255,128,0) becomes 31<<10 | 16<<5 = 0x7E00.
std::uint32_t Bitmap::Encode(COLORREF c) const {
    switch (bpp) {
        case 32:
        case 24: return static_cast<std::uint32_t>(GetBValue(c)) | (GetGValue(c) << 8) | (GetRValue(c) << 16);
        case 16: return static_cast<std::uint32_t>((GetBValue(c) >> 3) | ((GetGValue(c) >> 3) << 5) | ((GetRValue(c) >> 3) << 10));
        // Indexed formats take the nearest table entry, the first one on ties; the loop stops as
        // soon as an exact match is found. With no table every colour encodes as index 0.
        default: {
            if (colors.empty()) return 0;
            int best = 0, bestD = Distance(colors[0], c);
            for (size_t i = 1; i < colors.size() && bestD; ++i) {
                int d = Distance(colors[i], c);
                if (d < bestD) best = static_cast<int>(i), bestD = d;
            }
            return static_cast<std::uint32_t>(best);
        }
    }
}

COLORREF Bitmap::Decode(std::uint32_t v) const {
    switch (bpp) {
        case 32:
        // Decodes 0x00RRGGBB; any top byte is ignored.
        case 24: return RGB((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
        case 16: {
            // Widens 5-bit channels by repeating their top bits, so 31 becomes 255 and 0 stays 0,
            // but 16 becomes 132; 16-bit colours do not always round-trip exactly.
            int b = v & 31, g = (v >> 5) & 31, r = (v >> 10) & 31;
            return RGB((r << 3) | (r >> 2), (g << 3) | (g >> 2), (b << 3) | (b >> 2));
        }
        default:
            // Indices past the table, and any value when the table is empty, decode to black.
            if (v < colors.size()) return RGB(colors[v].rgbRed, colors[v].rgbGreen, colors[v].rgbBlue);
            return 0;
    }
}

// No bounds check: x and y must lie inside the bitmap. Row handles bottom-up storage, so y always
// counts from the top.
std::uint32_t Bitmap::ReadRaw(int x, int y) {
    const std::uint8_t* row = Row(y);
    switch (bpp) {
        case 32: {
            std::uint32_t v;
            // memcpy avoids an unaligned 32-bit load; the fourth byte is masked off so the value
            // compares equal to Encode output.
            std::memcpy(&v, row + 4 * x, 4);
            return v & 0xFFFFFF;
        }
        case 24: return row[3 * x] | (row[3 * x + 1] << 8) | (row[3 * x + 2] << 16);
        case 16: return static_cast<std::uint32_t>(row[2 * x] | (row[2 * x + 1] << 8));
        case 8: return row[x];
        // At 4 bpp the even pixel is the high nibble: x = 3 reads the low nibble of byte 1.
        case 4: return (row[x / 2] >> ((x & 1) ? 0 : 4)) & 0xF;
        // At 1 bpp the leftmost pixel is the most significant bit: x = 10 reads bit 5 of byte 1.
        case 1: return (row[x / 8] >> (7 - (x & 7))) & 1;
    }
    // Unsupported depths read as 0.
    return 0;
}

// Same layout as ReadRaw; sub-byte formats read-modify-write so the neighbouring pixels in the
// byte are kept. Unknown depths write nothing.
void Bitmap::WriteRaw(int x, int y, std::uint32_t v) {
    std::uint8_t* row = Row(y);
    switch (bpp) {
        // All four bytes are written, so the fourth byte comes from v's top byte; Encode always
        // leaves it zero.
        case 32: std::memcpy(row + 4 * x, &v, 4); break;
        case 24:
            row[3 * x] = static_cast<std::uint8_t>(v);
            row[3 * x + 1] = static_cast<std::uint8_t>(v >> 8);
            row[3 * x + 2] = static_cast<std::uint8_t>(v >> 16);
            break;
        case 16:
            row[2 * x] = static_cast<std::uint8_t>(v);
            row[2 * x + 1] = static_cast<std::uint8_t>(v >> 8);
            break;
        case 8: row[x] = static_cast<std::uint8_t>(v); break;
        case 4: {
            int shift = (x & 1) ? 0 : 4;
            row[x / 2] = static_cast<std::uint8_t>((row[x / 2] & ~(0xF << shift)) | ((v & 0xF) << shift));
            break;
        }
        case 1: {
            int bit = 7 - (x & 7);
            row[x / 8] = static_cast<std::uint8_t>((row[x / 8] & ~(1 << bit)) | ((v & 1) << bit));
            break;
        }
    }
}

// Fills the half-open range [x0, x1) of row y with a raw pixel value; an empty or reversed range
// does nothing, and the range must already be clipped to the bitmap.
void Bitmap::FillSpan(int y, int x0, int x1, std::uint32_t raw) {
    if (x0 >= x1) return;
    std::uint8_t* row = Row(y);
    if (bpp == 32) {
        // 32 and 8 bpp fill memory directly; every other depth goes pixel by pixel through
        // WriteRaw so packing and partial bytes are handled.
        auto* p = reinterpret_cast<std::uint32_t*>(row) + x0;
        std::fill(p, p + (x1 - x0), raw);
    } else if (bpp == 8) {
        std::memset(row + x0, static_cast<int>(raw), static_cast<size_t>(x1 - x0));
    } else {
        for (int x = x0; x < x1; ++x) WriteRaw(x, y, raw);
    }
}

// Memory DCs draw into whatever bitmap is selected (the 1x1 default if none was chosen), window
// and screen DCs into their surface; printer and information DCs have no surface and yield null.
std::shared_ptr<Bitmap> TargetOf(Dc& dc) {
    if (dc.kind == DcKind::Memory) return std::dynamic_pointer_cast<Bitmap>(Table::Get().Find<Bitmap>(dc.s.bitmap));
    return dc.surface;
}

// Only translations apply: logical (10,10) with window origin (5,0), viewport origin (0,0) and DC
// origin (100,50) maps to surface pixel (105,60).
POINT ToDevice(const Dc& dc, int x, int y) {
    return POINT{x - dc.s.windowOrg.x + dc.s.viewportOrg.x + dc.origin.x,
                 y - dc.s.windowOrg.y + dc.s.viewportOrg.y + dc.origin.y};
}

// Starts from the whole target, narrows window and screen DCs to their bounds, then to the clip
// rectangle; the clip is kept relative to the DC origin, so it is shifted by the origin first.
RECT ClipOf(Dc& dc, const Bitmap& target) {
    RECT r{0, 0, target.width, target.height};
    if (dc.kind == DcKind::Window || dc.kind == DcKind::Screen) IntersectRect(&r, &r, &dc.bounds);
    if (dc.s.clipped) {
        RECT c = dc.s.clip;
        OffsetRect(&c, dc.origin.x, dc.origin.y);
        IntersectRect(&r, &r, &c);
    }
    return r;
}

// A colour whose top byte is 1 is a palette index: the low 16 bits select an entry of the DC's
// selected palette, and an index beyond it gives black. Any other top byte is dropped.
COLORREF ResolveColor(Dc& dc, COLORREF c) {
    if ((c & 0xFF000000u) == 0x01000000u) {
        auto pal = Table::Get().Find<Palette>(dc.s.palette);
        WORD idx = static_cast<WORD>(c & 0xFFFF);
        if (pal && idx < pal->entries.size()) {
            auto& e = pal->entries[idx];
            return RGB(e.peRed, e.peGreen, e.peBlue);
        }
        return 0;
    }
    return c & 0x00FFFFFFu;
}

// Without a surface the DC becomes an information DC that has nothing to draw into. The default
// objects are counted before the DC gets its handle, and ReleaseWindowDc undoes that.
HDC CreateWindowDc(HWND hwnd, std::shared_ptr<Bitmap> surface, POINT origin, RECT bounds) {
    auto dc = NewDc(surface ? DcKind::Window : DcKind::Info);
    dc->surface = std::move(surface);
    dc->origin = origin;
    dc->bounds = bounds;
    dc->window = hwnd;
    auto& t = Table::Get();
    std::lock_guard lock(t.mu);
    SelectState(t, dc->s, +1, dc.get());
    return reinterpret_cast<HDC>(t.Insert(dc));
}

}  // namespace ovx::user::gdi

using namespace ovx::user;
using namespace ovx::user::gdi;

// ---- Stock objects, selection, deletion -----------------------------------------------

HGDIOBJ GetStockObject(int index) {
    // Makes sure the stock objects exist before returning a handle to one.
    Table::Get();
    // Index 9 and anything outside 0..kStockCount-1 yield null.
    if (index < 0 || index >= kStockCount || index == 9) return nullptr;
    return ToHandle(kStockBase + 4 * static_cast<DWORD>(index));
}

// Returns the previously selected object of the same kind, or null when either handle is unknown
// or the kind cannot be selected.
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ object) {
    auto& t = Table::Get();
    std::lock_guard lock(t.mu);
    auto dc = t.Find<Dc>(hdc);
    auto o = t.Find<Object>(object);
    if (!dc || !o) return nullptr;
    HGDIOBJ* slot = nullptr;
    switch (o->type) {
        case OBJ_PEN: slot = &dc->s.pen; break;
        case OBJ_BRUSH: slot = &dc->s.brush; break;
        case OBJ_FONT: slot = &dc->s.font; break;
        case OBJ_BITMAP: {
            // Bitmaps go only into memory DCs.
            if (dc->kind != DcKind::Memory) return nullptr;
            auto b = std::static_pointer_cast<Bitmap>(o);
            // A bitmap lives in one memory DC at a time.
            if (b->dc && b->dc != dc.get()) return nullptr;
            slot = &dc->s.bitmap;
            break;
        }
        // A region is neither stored nor counted: its bounding box becomes the clip rectangle, and
        // the return value is a region-type code cast to a handle, not an object.
        case OBJ_REGION: {
            auto r = std::static_pointer_cast<Region>(o);
            RECT box{};
            GetRgnBox(reinterpret_cast<HRGN>(object), &box);
            dc->s.clipped = true;
            dc->s.clip = box;
            return reinterpret_cast<HGDIOBJ>(static_cast<ULONG_PTR>(SIMPLEREGION));
        }
        default: return nullptr;
    }
    HGDIOBJ old = *slot;
    // Reselecting the current object changes no counts.
    if (old == object) return old;
    // The old object is released before the new one is counted.
    Select(t, old, -1, dc.get());
    *slot = object;
    Select(t, object, +1, dc.get());
    return old;
}

// Regions are not kept as selected objects, so OBJ_REGION and other types give null.
HGDIOBJ GetCurrentObject(HDC hdc, UINT type) {
    auto& t = Table::Get();
    std::lock_guard lock(t.mu);
    auto dc = t.Find<Dc>(hdc);
    if (!dc) return nullptr;
    switch (type) {
        case OBJ_PEN: return dc->s.pen;
        case OBJ_BRUSH: return dc->s.brush;
        case OBJ_FONT: return dc->s.font;
        case OBJ_BITMAP: return dc->s.bitmap;
        case OBJ_PAL: return dc->s.palette;
    }
    return nullptr;
}

// Stock objects report success but stay; DCs must go through DeleteDC or the window DC path.
BOOL DeleteObject(HGDIOBJ object) {
    auto& t = Table::Get();
    std::lock_guard lock(t.mu);
    auto o = t.Find<Object>(object);
    if (!o) return FALSE;
    if (o->stock) return TRUE;
    if (o->type == OBJ_DC || o->type == OBJ_MEMDC) return FALSE;
    // Deleting what a DC still has selected would leave the DC drawing with
    // freed state: refused, so the leak shows instead.
    if (o->selections > 0) return FALSE;
    // The table drops its reference; a pattern brush still holding the bitmap through its shared
    // pointer keeps the pixels alive.
    t.objects.erase(static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(object)));
    return TRUE;
}

// Returns 0 for an unknown handle; SetMapMode and GetMapMode use this as a check that the handle
// is live.
DWORD GetObjectType(HGDIOBJ object) {
    auto& t = Table::Get();
    std::lock_guard lock(t.mu);
    auto o = t.Find<Object>(object);
    return o ? o->type : 0;
}

// Every case answers a null buffer with the full size needed; otherwise it copies at most size
// bytes and returns how many.
int GetObjectA(HGDIOBJ object, int size, LPVOID buffer) {
    auto& t = Table::Get();
    std::lock_guard lock(t.mu);
    auto o = t.Find<Object>(object);
    if (!o) return 0;
    switch (o->type) {
        case OBJ_PEN: {
            auto p = std::static_pointer_cast<Pen>(o);
            // The pen width travels in the x member of lopnWidth.
            LOGPEN lp{static_cast<UINT>(p->style), POINT{p->width, 0}, p->color};
            if (!buffer) return sizeof lp;
            int n = std::min<int>(size, sizeof lp);
            std::memcpy(buffer, &lp, static_cast<size_t>(n));
            return n;
        }
        case OBJ_BRUSH: {
            auto b = std::static_pointer_cast<Brush>(o);
            LOGBRUSH lb{static_cast<UINT>(b->style), b->color, static_cast<ULONG_PTR>(b->hatch)};
            if (!buffer) return sizeof lb;
            int n = std::min<int>(size, sizeof lb);
            std::memcpy(buffer, &lb, static_cast<size_t>(n));
            return n;
        }
        case OBJ_FONT: {
            auto f = std::static_pointer_cast<Font>(o);
            if (!buffer) return sizeof(LOGFONTA);
            int n = std::min<int>(size, sizeof(LOGFONTA));
            std::memcpy(buffer, &f->lf, static_cast<size_t>(n));
            return n;
        }
        case OBJ_PAL: {
            auto p = std::static_pointer_cast<Palette>(o);
            // Palettes report only their entry count, as a WORD.
            if (!buffer || size < 2) return 2;
            WORD n = static_cast<WORD>(p->entries.size());
            std::memcpy(buffer, &n, 2);
            return 2;
        }
        case OBJ_BITMAP: {
            auto b = std::static_pointer_cast<Bitmap>(o);
            DIBSECTION ds{};
            // bmBits is given only for DIB sections; device bitmaps report a WORD-aligned row
            // width (width 10 at 1 bpp gives 2 bytes), while DIBs report their DWORD-aligned
            // stride.
            ds.dsBm = BITMAP{0, b->width, b->height, b->stride, 1, static_cast<WORD>(b->bpp), b->dib ? b->bits : nullptr};
            if (!b->dib) ds.dsBm.bmWidthBytes = ((b->width * b->bpp + 15) / 16) * 2;
            if (!buffer) return b->dib ? sizeof(DIBSECTION) : sizeof(BITMAP);
            // A DIB section with room for a whole DIBSECTION also gets the info header, with a
            // negative height for top-down storage; otherwise only the BITMAP part is copied,
            // truncated to size.
            if (b->dib && size >= static_cast<int>(sizeof(DIBSECTION))) {
                ds.dsBmih = BITMAPINFOHEADER{40, b->width, b->topDown ? -b->height : b->height, 1,
                                             static_cast<WORD>(b->bpp), BI_RGB, static_cast<DWORD>(b->stride * b->height),
                                             0, 0, static_cast<DWORD>(b->colors.size()), 0};
                std::memcpy(buffer, &ds, sizeof ds);
                return sizeof ds;
            }
            int n = std::min<int>(size, sizeof(BITMAP));
            std::memcpy(buffer, &ds.dsBm, static_cast<size_t>(n));
            return n;
        }
    }
    return 0;
}

// ---- Pens, brushes, fonts --------------------------------------------------------------

HPEN CreatePen(int style, int width, COLORREF color) {
    auto p = std::make_shared<Pen>();
    p->type = OBJ_PEN;
    p->style = style;
    // Widths below 1, including 0, become 1.
    p->width = std::max(1, width);
    p->color = color;
    return reinterpret_cast<HPEN>(Table::Get().Insert(p));
}

HPEN CreatePenIndirect(const LOGPEN* pen) {
    return pen ? CreatePen(static_cast<int>(pen->lopnStyle), pen->lopnWidth.x, pen->lopnColor) : nullptr;
}

HBRUSH CreateBrushIndirect(const LOGBRUSH* lb) {
    if (!lb) return nullptr;
    auto b = std::make_shared<Brush>();
    b->type = OBJ_BRUSH;
    b->style = static_cast<int>(lb->lbStyle);
    b->color = lb->lbColor;
    b->hatch = static_cast<int>(lb->lbHatch);
    // For pattern brushes lbHatch carries the bitmap handle; the brush shares ownership of the
    // bitmap, so it keeps working after that handle is deleted. An unknown handle leaves the
    // pattern null.
    if (b->style == BS_PATTERN) b->pattern = BitmapOf(reinterpret_cast<HBITMAP>(lb->lbHatch));
    return reinterpret_cast<HBRUSH>(Table::Get().Insert(b));
}

HBRUSH CreateSolidBrush(COLORREF color) {
    LOGBRUSH lb{BS_SOLID, color, 0};
    return CreateBrushIndirect(&lb);
}

HBRUSH CreateHatchBrush(int hatch, COLORREF color) {
    LOGBRUSH lb{BS_HATCHED, color, static_cast<ULONG_PTR>(hatch)};
    return CreateBrushIndirect(&lb);
}

// Unknown bitmaps are rejected before any brush is made.
HBRUSH CreatePatternBrush(HBITMAP bitmap) {
    if (!BitmapOf(bitmap)) return nullptr;
    LOGBRUSH lb{BS_PATTERN, 0, reinterpret_cast<ULONG_PTR>(bitmap)};
    return CreateBrushIndirect(&lb);
}

HFONT CreateFontIndirectA(const LOGFONTA* lf) {
    if (!lf) return nullptr;
    auto f = std::make_shared<Font>();
    f->type = OBJ_FONT;
    f->lf = *lf;
    // Forces termination of the face name whatever the caller passed.
    f->lf.lfFaceName[LF_FACESIZE - 1] = 0;
    return reinterpret_cast<HFONT>(Table::Get().Insert(f));
}

HFONT CreateFontA(int height, int width, int escapement, int orientation, int weight, DWORD italic, DWORD underline,
                  DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision, DWORD quality,
                  DWORD pitchAndFamily, LPCSTR faceName) {
    LOGFONTA lf{};
    lf.lfHeight = height;
    lf.lfWidth = width;
    lf.lfEscapement = escapement;
    lf.lfOrientation = orientation;
    lf.lfWeight = weight;
    lf.lfItalic = static_cast<BYTE>(italic);
    lf.lfUnderline = static_cast<BYTE>(underline);
    lf.lfStrikeOut = static_cast<BYTE>(strikeOut);
    lf.lfCharSet = static_cast<BYTE>(charSet);
    lf.lfOutPrecision = static_cast<BYTE>(outPrecision);
    lf.lfClipPrecision = static_cast<BYTE>(clipPrecision);
    lf.lfQuality = static_cast<BYTE>(quality);
    lf.lfPitchAndFamily = static_cast<BYTE>(pitchAndFamily);
    // lf is zero-initialised and at most LF_FACESIZE - 1 characters are copied, so the name stays
    // terminated.
    if (faceName) std::strncpy(lf.lfFaceName, faceName, LF_FACESIZE - 1);
    return CreateFontIndirectA(&lf);
}

// ---- Palettes ---------------------------------------------------------------------------

HPALETTE CreatePalette(const LOGPALETTE* lp) {
    // Needs a non-empty palette with palVersion 0x300; the entries are copied, so the caller's
    // LOGPALETTE may go away afterwards.
    if (!lp || lp->palNumEntries == 0 || lp->palVersion != 0x300) return nullptr;
    auto p = std::make_shared<Palette>();
    p->type = OBJ_PAL;
    p->entries.assign(lp->palPalEntry, lp->palPalEntry + lp->palNumEntries);
    return reinterpret_cast<HPALETTE>(Table::Get().Insert(p));
}

HPALETTE CreateHalftonePalette(HDC) {
    auto p = std::make_shared<Palette>();
    p->type = OBJ_PAL;
    // A 6x6x6 colour cube of 216 entries in steps of 51 from 0 to 255; the entry for channel steps
    // r, g, b sits at r*36 + g*6 + b. The DC argument is ignored.
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
            for (int b = 0; b < 6; ++b)
                p->entries.push_back(PALETTEENTRY{static_cast<BYTE>(r * 51), static_cast<BYTE>(g * 51),
                                                  static_cast<BYTE>(b * 51), 0});
    return reinterpret_cast<HPALETTE>(Table::Get().Insert(p));
}

// The old palette is released and the new one counted, with no early return when they are the
// same; the background flag is ignored.
HPALETTE SelectPalette(HDC hdc, HPALETTE palette, BOOL) {
    auto& t = Table::Get();
    std::lock_guard lock(t.mu);
    auto dc = t.Find<Dc>(hdc);
    if (!dc || !t.Find<Palette>(palette)) return nullptr;
    HGDIOBJ old = dc->s.palette;
    Select(t, old, -1, dc.get());
    dc->s.palette = reinterpret_cast<HGDIOBJ>(palette);
    Select(t, dc->s.palette, +1, dc.get());
    return reinterpret_cast<HPALETTE>(old);
}

UINT RealizePalette(HDC hdc) {
    auto& t = Table::Get();
    std::lock_guard lock(t.mu);
    auto dc = t.Find<Dc>(hdc);
    if (!dc) return GDI_ERROR;
    // Without a palette device nothing is realised; with one, the stock palette maps nothing and
    // any other palette maps at most 236 entries, the slots GetSystemPaletteEntries leaves between
    // its ten leading and ten trailing static colours.
    if (!t.palettized) return 0;
    auto p = t.Find<Palette>(dc->s.palette);
    return p && !p->stock ? static_cast<UINT>(std::min<size_t>(p->entries.size(), 236)) : 0;
}

UINT GetPaletteEntries(HPALETTE palette, UINT start, UINT count, PALETTEENTRY* entries) {
    auto& t = Table::Get();
    std::lock_guard lock(t.mu);
    auto p = t.Find<Palette>(palette);
    if (!p) return 0;
    // A null buffer asks for the entry count.
    if (!entries) return static_cast<UINT>(p->entries.size());
    UINT n = 0;
    // Copies from start, stopping at count or at the end of the palette; returns how many were
    // copied, 0 when start is past the end.
    for (; n < count && start + n < p->entries.size(); ++n) entries[n] = p->entries[start + n];
    return n;
}

UINT SetPaletteEntries(HPALETTE palette, UINT start, UINT count, const PALETTEENTRY* entries) {
    auto& t = Table::Get();
    std::lock_guard lock(t.mu);
    auto p = t.Find<Palette>(palette);
    // Stock palettes are read-only; entries are replaced in place and the palette never grows.
    if (!p || !entries || p->stock) return 0;
    UINT n = 0;
    for (; n < count && start + n < p->entries.size(); ++n) p->entries[start + n] = entries[n];
    return n;
}

UINT GetNearestPaletteIndex(HPALETTE palette, COLORREF color) {
    auto& t = Table::Get();
    std::lock_guard lock(t.mu);
    auto p = t.Find<Palette>(palette);
    if (!p || p->entries.empty()) return CLR_INVALID;
    UINT best = 0;
    // Starts above the largest possible distance, so the first entry always becomes the candidate;
    // ties keep the lower index.
    int bestD = 1 << 30;
    for (UINT i = 0; i < p->entries.size(); ++i) {
        auto& e = p->entries[i];
        // Distance takes an RGBQUAD, so the entry is rebuilt in blue, green, red order.
        int d = Distance(RGBQUAD{e.peBlue, e.peGreen, e.peRed, 0}, color);
        if (d < bestD) bestD = d, best = i;
    }
    return best;
}

UINT GetSystemPaletteEntries(HDC, UINT start, UINT count, PALETTEENTRY* entries) {
    auto& t = Table::Get();
    if (!t.palettized) return 0;
    auto def = t.Find<Palette>(GetStockObject(DEFAULT_PALETTE));
    // A null buffer asks for the size of the system palette, 256.
    if (!entries) return 256;
    // Index 246 maps to default entry 10 and 255 to entry 19, so the top ten system entries are
    // the second half of the static colours; the 236 entries between read as black.
    for (UINT i = 0; i < count && start + i < 256; ++i) {
        UINT idx = start + i;
        // The first ten and last ten entries are the static colours.
        if (idx < 10)
            entries[i] = def->entries[idx];
        else if (idx >= 246)
            entries[i] = def->entries[idx - 236];
        else
            entries[i] = PALETTEENTRY{0, 0, 0, 0};
    }
    return count;
}

// ---- Regions (rectangles only) ------------------------------------------------------------

HRGN CreateRectRgn(int left, int top, int right, int bottom) {
    auto r = std::make_shared<Region>();
    r->type = OBJ_REGION;
    // Coordinates are normalised, so (10,20,0,5) becomes (0,5,10,20); an empty rectangle makes a
    // region with no rectangles, which GetRgnBox reports as NULLREGION.
    RECT rc{std::min(left, right), std::min(top, bottom), std::max(left, right), std::max(top, bottom)};
    if (!IsRectEmpty(&rc)) r->rects.push_back(rc);
    return reinterpret_cast<HRGN>(Table::Get().Insert(r));
}

HRGN CreateRectRgnIndirect(const RECT* rc) { return rc ? CreateRectRgn(rc->left, rc->top, rc->right, rc->bottom) : nullptr; }

// The box is the union of all rectangles, empty for an empty region; the result classifies by
// count only, so several rectangles give COMPLEXREGION even when together they form one rectangle.
int GetRgnBox(HRGN region, LPRECT rect) {
    auto& t = Table::Get();
    std::lock_guard lock(t.mu);
    auto r = t.Find<Region>(region);
    if (!r || !rect) return ERROR;
    SetRectEmpty(rect);
    for (auto& rc : r->rects) UnionRect(rect, rect, &rc);
    return r->rects.empty() ? NULLREGION : r->rects.size() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

BOOL PtInRegion(HRGN region, int x, int y) {
    auto& t = Table::Get();
    std::lock_guard lock(t.mu);
    auto r = t.Find<Region>(region);
    if (!r) return FALSE;
    // PtInRect includes the left and top edges and excludes the right and bottom ones.
    for (auto& rc : r->rects)
        if (PtInRect(&rc, POINT{x, y})) return TRUE;
    return FALSE;
}

// The result is built in a fresh vector before dest is replaced, so dest may be the same region as
// a or b.
int CombineRgn(HRGN dest, HRGN a, HRGN b, int mode) {
    auto& t = Table::Get();
    std::lock_guard lock(t.mu);
    auto d = t.Find<Region>(dest);
    auto ra = t.Find<Region>(a);
    auto rb = t.Find<Region>(b);
    if (!d || !ra) return ERROR;
    std::vector<RECT> out;
    // RGN_COPY ignores b, which may then be null.
    if (mode == RGN_COPY) {
        out = ra->rects;
    } else {
        if (!rb) return ERROR;
        // Split on the grid of all edges; keep the cells that the mode selects.
        std::vector<LONG> xs, ys;
        for (auto* r : {ra.get(), rb.get()})
            for (auto& rc : r->rects) {
                xs.push_back(rc.left), xs.push_back(rc.right);
                ys.push_back(rc.top), ys.push_back(rc.bottom);
            }
        std::sort(xs.begin(), xs.end());
        xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
        std::sort(ys.begin(), ys.end());
        ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
        auto inside = [](const Region& r, POINT p) {
            for (auto& rc : r.rects)
                if (PtInRect(&rc, p)) return true;
            return false;
        };
        // Each grid cell lies wholly inside or outside every source rectangle, so its top-left
        // corner decides the whole cell. For a = (0,0,10,10) and b = (5,0,15,10) the cells span x
        // 0-5, 5-10 and 10-15, and RGN_AND keeps (5,0,10,10).
        for (size_t j = 0; j + 1 < ys.size(); ++j)
            for (size_t i = 0; i + 1 < xs.size(); ++i) {
                POINT p{xs[i], ys[j]};
                bool ia = inside(*ra, p), ib = inside(*rb, p);
                // Any mode other than AND, OR and XOR acts as a difference, a without b.
                bool keep = mode == RGN_AND ? (ia && ib) : mode == RGN_OR ? (ia || ib) : mode == RGN_XOR ? (ia != ib) : (ia && !ib);
                // Cells are not merged, so the result can hold one rectangle per kept cell,
                // growing with the number of distinct edges.
                if (keep) out.push_back(RECT{xs[i], ys[j], xs[i + 1], ys[j + 1]});
            }
    }
    d->rects = std::move(out);
    return d->rects.empty() ? NULLREGION : d->rects.size() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

// ---- Bitmaps ------------------------------------------------------------------------------

HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits) {
    // Only one plane and the six listed depths are accepted.
    if (width <= 0 || height <= 0 || planes != 1) return nullptr;
    int bpp = static_cast<int>(bitsPerPixel);
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return nullptr;
    auto b = NewBitmap(width, height, bpp, true);
    // Indexed device bitmaps take the default palette's colours, padded with black to 256 entries
    // at 8 bpp; at 4 bpp the resize keeps only the first 16.
    if (bpp == 4 || bpp == 8) {
        auto def = Table::Get().Find<Palette>(GetStockObject(DEFAULT_PALETTE));
        for (auto& e : def->entries) b->colors.push_back(RGBQUAD{e.peBlue, e.peGreen, e.peRed, 0});
        b->colors.resize(static_cast<size_t>(1) << bpp, RGBQUAD{0, 0, 0, 0});
    }
    if (bits) {
        // Device bitmap rows are WORD-aligned.
        int srcStride = ((width * bpp + 15) / 16) * 2;
        for (int y = 0; y < height; ++y)
            std::memcpy(b->Row(y), static_cast<const std::uint8_t*>(bits) + static_cast<size_t>(y) * srcStride,
                        static_cast<size_t>(srcStride));
    }
    return reinterpret_cast<HBITMAP>(Table::Get().Insert(b));
}

HBITMAP CreateCompatibleBitmap(HDC hdc, int width, int height) {
    // Non-positive sizes give a 1x1 monochrome bitmap rather than failing.
    if (width <= 0 || height <= 0) return CreateBitmap(1, 1, 1, 1, nullptr);
    auto& t = Table::Get();
    {
        std::lock_guard lock(t.mu);
        auto dc = t.Find<Dc>(hdc);
        if (!dc) return nullptr;
        // A memory DC is compatible with the bitmap it holds.
        if (dc->kind == DcKind::Memory) {
            auto cur = t.Find<Bitmap>(dc->s.bitmap);
            // A non-stock bitmap that is not 32-bit gives the same depth and a copy of its colour
            // table.
            if (cur && !cur->stock && cur->bpp != 32) {
                auto b = NewBitmap(width, height, cur->bpp, true);
                b->colors = cur->colors;
                return reinterpret_cast<HBITMAP>(t.Insert(b));
            }
            // A memory DC still on its default bitmap yields monochrome bitmaps, since the default
            // is 1x1 monochrome.
            if (cur && cur->stock) return CreateBitmap(width, height, 1, 1, nullptr);
        }
    }
    // Every other DC, and memory DCs holding a 32-bit bitmap, get a 32-bit bitmap.
    return CreateBitmap(width, height, 1, 32, nullptr);
}

namespace {

// Reads the header and colour table of a packed BITMAPINFO.
bool ParseInfo(const BITMAPINFO* info, UINT usage, HDC hdc, int& w, int& h, int& bpp, bool& topDown,
               std::vector<RGBQUAD>& colors) {
    // ParseInfo uses Find, so its callers hold the table lock while it runs (CreateDIBSection and
    // SetDIBits do).
    if (!info) return false;
    const auto& hdr = info->bmiHeader;
    // Core headers have no top-down flag and a 3-byte colour entry in blue, green, red order,
    // which maps straight onto RGBQUAD.
    if (hdr.biSize == sizeof(BITMAPCOREHEADER)) {
        auto* core = reinterpret_cast<const BITMAPCOREHEADER*>(info);
        w = core->bcWidth;
        h = core->bcHeight;
        bpp = core->bcBitCount;
        topDown = false;
        if (bpp <= 8) {
            auto* tri = reinterpret_cast<const BYTE*>(info) + core->bcSize;
            for (int i = 0; i < (1 << bpp); ++i)
                colors.push_back(RGBQUAD{tri[3 * i], tri[3 * i + 1], tri[3 * i + 2], 0});
        }
        return w > 0 && h > 0;
    }
    // Other headers must be at least the 40-byte info header; only uncompressed and bitfield
    // layouts pass, and dimensions are capped at 65536.
    if (hdr.biSize < 40) return false;
    if (hdr.biCompression != BI_RGB && hdr.biCompression != BI_BITFIELDS) return false;
    w = hdr.biWidth;
    // A negative height marks top-down storage: -4 gives h = 4 with topDown true.
    h = hdr.biHeight < 0 ? -hdr.biHeight : hdr.biHeight;
    topDown = hdr.biHeight < 0;
    bpp = hdr.biBitCount;
    if (w <= 0 || h <= 0 || w > 65536 || h > 65536) return false;
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return false;
    if (bpp <= 8) {
        // biClrUsed of 0 means a full table, and larger counts are capped at 1 << bpp. The table
        // starts right after the header, at biSize.
        DWORD n = hdr.biClrUsed ? hdr.biClrUsed : (1u << bpp);
        n = std::min<DWORD>(n, 1u << bpp);
        const BYTE* table = reinterpret_cast<const BYTE*>(info) + hdr.biSize;
        // With DIB_PAL_COLORS the table holds WORD indices into the DC's selected palette; an
        // unknown DC, no palette, or an index beyond it gives black.
        if (usage == DIB_PAL_COLORS) {
            auto& t = Table::Get();
            auto dc = t.Find<Dc>(hdc);
            auto pal = dc ? t.Find<Palette>(dc->s.palette) : nullptr;
            auto* idx = reinterpret_cast<const WORD*>(table);
            for (DWORD i = 0; i < n; ++i) {
                PALETTEENTRY e{};
                if (pal && idx[i] < pal->entries.size()) e = pal->entries[idx[i]];
                colors.push_back(RGBQUAD{e.peBlue, e.peGreen, e.peRed, 0});
            }
        } else {
            auto* q = reinterpret_cast<const RGBQUAD*>(table);
            colors.assign(q, q + n);
        }
        // Pads with black to the full table, so every raw index decodes.
        colors.resize(static_cast<size_t>(1) << bpp, RGBQUAD{0, 0, 0, 0});
    }
    return true;
}

}  // namespace

HBITMAP CreateDIBSection(HDC hdc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE, DWORD) {
    // Clears the output first so every failure leaves it null.
    if (bits) *bits = nullptr;
    int w, h, bpp;
    bool topDown;
    std::vector<RGBQUAD> colors;
    {
        auto& t = Table::Get();
        std::lock_guard lock(t.mu);
        if (!ParseInfo(info, usage, hdc, w, h, bpp, topDown, colors)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
    }
    // The pixel memory starts zeroed and belongs to the bitmap; the pointer given back stays valid
    // while the Bitmap object lives.
    auto b = NewBitmap(w, h, bpp, topDown);
    b->dib = true;
    b->colors = std::move(colors);
    if (bits) *bits = b->bits;
    return reinterpret_cast<HBITMAP>(Table::Get().Insert(b));
}

// Writes lines from the caller's packed DIB into an existing bitmap, converting each pixel through
// COLORREF, so any source depth can feed any destination depth.
int SetDIBits(HDC hdc, HBITMAP bitmap, UINT start, UINT lines, const void* bits, const BITMAPINFO* info, UINT usage) {
    auto dst = BitmapOf(bitmap);
    int w, h, bpp;
    bool topDown;
    std::vector<RGBQUAD> colors;
    {
        auto& t = Table::Get();
        std::lock_guard lock(t.mu);
        if (!dst || !bits || !ParseInfo(info, usage, hdc, w, h, bpp, topDown, colors)) return 0;
    }
    // src only wraps the caller's buffer; nothing is copied and its storage stays empty.
    Bitmap src;
    src.width = w;
    src.height = h;
    src.bpp = bpp;
    src.topDown = topDown;
    src.stride = ((w * bpp + 31) / 32) * 4;
    src.bits = const_cast<std::uint8_t*>(static_cast<const std::uint8_t*>(bits));
    src.colors = colors;
    // Scan lines count from the bottom of the DIB.
    int copied = 0;
    for (UINT i = 0; i < lines; ++i) {
        int dibRow = static_cast<int>(start + i);  // bottom-up row number
        if (dibRow >= h) break;
        int srcY = topDown ? dibRow : h - 1 - dibRow;
        // The bits given hold only the lines asked for.
        std::uint8_t* rowBits = src.bits + static_cast<size_t>(i) * src.stride;
        // Line numbers count from the bottom: with a destination 4 rows high, start 0 and two
        // lines fill rows 3 and 2 from the top, unless the source header is top-down.
        int dstY = dst->height - 1 - dibRow;
        if (topDown) dstY = dibRow;
        if (dstY < 0 || dstY >= dst->height) continue;
        // A one-row view over the current buffer row lets Read decode it with the source's format
        // and colour table.
        Bitmap rowView = src;
        rowView.height = 1;
        rowView.topDown = true;
        rowView.bits = rowBits;
        (void)srcY;
        // Columns beyond the narrower of the two widths are left alone.
        for (int x = 0; x < std::min(w, dst->width); ++x) dst->Write(x, dstY, rowView.Read(x, 0));
        ++copied;
    }
    // Returns the lines written; lines past the DIB height end the loop, and rows outside the
    // destination are skipped without being counted.
    return copied;
}

// Reads lines of a bitmap into the caller's DIB buffer in the format the header asks for.
int GetDIBits(HDC hdc, HBITMAP bitmap, UINT start, UINT lines, LPVOID bits, LPBITMAPINFO info, UINT usage) {
    auto src = BitmapOf(bitmap);
    if (!src || !info) return 0;
    auto& hdr = info->bmiHeader;
    if (hdr.biSize < 40) return 0;
    if (hdr.biBitCount == 0 || !bits) {
        // Fill in the header only (and the colour table for indexed bitmaps).
        if (hdr.biBitCount == 0) {
            // biBitCount of 0 means query: the header is filled from the bitmap and the call
            // returns 1 without touching pixels. A negative height is reported only for top-down
            // DIB sections.
            hdr.biWidth = src->width;
            hdr.biHeight = src->topDown && src->dib ? -src->height : src->height;
            hdr.biPlanes = 1;
            hdr.biBitCount = static_cast<WORD>(src->bpp);
            hdr.biCompression = BI_RGB;
            hdr.biSizeImage = static_cast<DWORD>(src->stride * src->height);
            hdr.biClrUsed = 0;
            return 1;
        }
        // With a depth but no buffer, the colour table is copied only when the bitmap already has
        // that indexed depth; the result is lines, or 1 when lines is 0.
        if (hdr.biBitCount <= 8 && src->bpp == hdr.biBitCount) {
            auto* q = reinterpret_cast<RGBQUAD*>(reinterpret_cast<BYTE*>(info) + hdr.biSize);
            for (size_t i = 0; i < src->colors.size(); ++i) q[i] = src->colors[i];
        }
        return static_cast<int>(lines ? lines : 1);
    }
    int w = hdr.biWidth;
    int h = hdr.biHeight < 0 ? -hdr.biHeight : hdr.biHeight;
    bool topDown = hdr.biHeight < 0;
    int bpp = hdr.biBitCount;
    // The requested width must equal the bitmap's; the height may differ.
    if (w != src->width || h <= 0) return 0;
    Bitmap dst;
    dst.width = w;
    dst.height = h;
    dst.bpp = bpp;
    dst.topDown = topDown;
    dst.stride = ((w * bpp + 31) / 32) * 4;
    dst.bits = static_cast<std::uint8_t*>(bits);
    auto* table = reinterpret_cast<RGBQUAD*>(reinterpret_cast<BYTE*>(info) + hdr.biSize);
    if (bpp <= 8) {
        // The same indexed depth keeps the bitmap's own table, so raw indices can be copied
        // unchanged.
        if (src->bpp == bpp && !src->colors.empty()) {
            dst.colors = src->colors;
        } else {
            // A gray ramp (1 bit: black and white) is the table given back.
            int n = 1 << bpp;
            for (int i = 0; i < n; ++i) {
                // At 4 bpp the ramp goes in steps of 17 (0, 17, ... 255); at 1 bpp it is black and
                // white.
                BYTE v = static_cast<BYTE>(i * 255 / (n - 1));
                dst.colors.push_back(RGBQUAD{v, v, v, 0});
            }
        }
        // The table is written back right after the caller's header, so it matches the indices in
        // the buffer.
        for (size_t i = 0; i < dst.colors.size(); ++i) table[i] = dst.colors[i];
        (void)usage;
        (void)hdc;
    }
    int copied = 0;
    for (UINT i = 0; i < lines; ++i) {
        int dibRow = static_cast<int>(start + i);  // bottom-up numbering
        // Stops at the shorter of the requested and actual heights.
        if (dibRow >= h || dibRow >= src->height) break;
        // srcY counts from the top; Row maps it to storage for either orientation.
        int srcY = src->height - 1 - dibRow;
        Bitmap rowView = dst;
        rowView.height = 1;
        rowView.topDown = true;
        // Bottom-up buffers hold the lines asked for from their first; a
        // top-down buffer is the whole picture from its top row.
        size_t bufferRow = topDown ? static_cast<size_t>(h - 1 - dibRow) : i;
        rowView.bits = dst.bits + bufferRow * static_cast<size_t>(dst.stride);
        // The same depth copies raw bytes, since both strides are DWORD-aligned for the same
        // width. 32 bpp goes through Read and Write instead, which leave the fourth byte of each
        // pixel zero.
        if (src->bpp == bpp && bpp != 32) {
            std::memcpy(rowView.bits, src->Row(srcY), static_cast<size_t>(dst.stride));
        } else {
            for (int x = 0; x < w; ++x) rowView.Write(x, 0, src->Read(x, srcY));
        }
        ++copied;
    }
    return copied;
}

HBITMAP CreateDIBitmap(HDC hdc, const BITMAPINFOHEADER* header, DWORD init, const void* bits, const BITMAPINFO* info,
                       UINT usage) {
    if (!header) return nullptr;
    int w = header->biWidth;
    int h = header->biHeight < 0 ? -header->biHeight : header->biHeight;
    HBITMAP b = CreateCompatibleBitmap(hdc, w, h);
    if (b && (init & CBM_INIT) && bits && info) SetDIBits(hdc, b, 0, static_cast<UINT>(h), bits, info, usage);
    return b;
}

// Works on the bitmap selected in a memory DC; other DCs have no selected bitmap and give 0.
UINT GetDIBColorTable(HDC hdc, UINT start, UINT count, RGBQUAD* colors) {
    auto& t = Table::Get();
    std::lock_guard lock(t.mu);
    auto dc = t.Find<Dc>(hdc);
    auto b = dc ? t.Find<Bitmap>(dc->s.bitmap) : nullptr;
    if (!b || !colors) return 0;
    UINT n = 0;
    for (; n < count && start + n < b->colors.size(); ++n) colors[n] = b->colors[start + n];
    return n;
}

UINT SetDIBColorTable(HDC hdc, UINT start, UINT count, const RGBQUAD* colors) {
    auto& t = Table::Get();
    std::lock_guard lock(t.mu);
    auto dc = t.Find<Dc>(hdc);
    auto b = dc ? t.Find<Bitmap>(dc->s.bitmap) : nullptr;
    // Only DIB sections can have their table changed; the table never grows, so entries beyond its
    // size are not written.
    if (!b || !colors || !b->dib) return 0;
    UINT n = 0;
    for (; n < count && start + n < b->colors.size(); ++n) b->colors[start + n] = colors[n];
    return n;
}

// Copies rows top to bottom in WORD-aligned form and whole rows only: with 2-byte rows and size 5,
// two rows (4 bytes) come back.
LONG GetBitmapBits(HBITMAP bitmap, LONG size, LPVOID bits) {
    auto b = BitmapOf(bitmap);
    if (!b || !bits) return 0;
    int rowBytes = ((b->width * b->bpp + 15) / 16) * 2;
    LONG total = 0;
    for (int y = 0; y < b->height && total + rowBytes <= size; ++y) {
        std::memcpy(static_cast<std::uint8_t*>(bits) + total, b->Row(y), static_cast<size_t>(rowBytes));
        total += rowBytes;
    }
    return total;
}

BOOL GetBitmapDimensionEx(HBITMAP bitmap, SIZE* size) {
    // Dimensions are never stored, so a live bitmap always reports 0 by 0.
    if (!size || !BitmapOf(bitmap)) return FALSE;
    *size = SIZE{0, 0};
    return TRUE;
}

// Nothing is queued by this code, so there is nothing to flush.
BOOL GdiFlush() { return TRUE; }

// ---- Device contexts ----------------------------------------------------------------------

HDC CreateCompatibleDC(HDC) {
    // The reference DC is ignored; the new memory DC holds the 1x1 default bitmap until another is
    // selected.
    auto& t = Table::Get();
    auto dc = NewDc(DcKind::Memory);
    std::lock_guard lock(t.mu);
    // Counting the defaults also makes the default bitmap record this DC as its owner.
    SelectState(t, dc->s, +1, dc.get());
    return reinterpret_cast<HDC>(t.Insert(dc));
}

namespace ovx::user::gdi {
// Printer DCs have no surface, so TargetOf returns null for them; the job is kept for the Printer*
// calls.
HDC NewPrinterDc(std::shared_ptr<PrintJob> job) {
    auto& t = Table::Get();
    auto dc = NewDc(DcKind::Printer);
    dc->job = std::move(job);
    std::lock_guard lock(t.mu);
    SelectState(t, dc->s, +1, dc.get());
    return reinterpret_cast<HDC>(t.Insert(dc));
}
std::shared_ptr<PrintJob> NewPrintJob(const char* device);
}  // namespace ovx::user::gdi

HDC CreateDCA(LPCSTR driver, LPCSTR device, LPCSTR, const void*) {
    std::string d = driver ? driver : "";
    // The driver name is compared case-insensitively.
    for (auto& c : d) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // "DISPLAY", or no names at all, gives an information DC with no surface; any other driver, or
    // a device without a driver, starts a print job for that device.
    if (d == "DISPLAY" || (!driver && !device)) {
        auto& t = Table::Get();
        auto dc = NewDc(DcKind::Info);
        std::lock_guard lock(t.mu);
        SelectState(t, dc->s, +1, dc.get());
        return reinterpret_cast<HDC>(t.Insert(dc));
    }
    return NewPrinterDc(NewPrintJob(device));
}

// Information contexts are created exactly like device contexts, so a printer IC also starts a
// print job.
HDC CreateICA(LPCSTR driver, LPCSTR device, LPCSTR output, const void* init) { return CreateDCA(driver, device, output, init); }

BOOL DeleteDC(HDC hdc) {
    auto& t = Table::Get();
    std::lock_guard lock(t.mu);
    auto dc = t.Find<Dc>(hdc);
    // Unknown handles and window DCs return FALSE; window DCs are left to ReleaseWindowDc.
    if (!dc || dc->kind == DcKind::Window) return dc ? FALSE : FALSE;
    SelectState(t, dc->s, -1, dc.get());
    // Saved states hold their own counts from SaveDC, so each is released too before the handle is
    // erased.
    for (auto& s : dc->saved) SelectState(t, s, -1, dc.get());
    t.objects.erase(static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(hdc)));
    return TRUE;
}

namespace ovx::user::gdi {
// Window DCs go through ReleaseDC/EndPaint.
void ReleaseWindowDc(HDC hdc) {
    auto& t = Table::Get();
    std::lock_guard lock(t.mu);
    auto dc = t.Find<Dc>(hdc);
    if (!dc) return;
    SelectState(t, dc->s, -1, dc.get());
    for (auto& s : dc->saved) SelectState(t, s, -1, dc.get());
    t.objects.erase(static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(hdc)));
}
}  // namespace ovx::user::gdi

int SaveDC(HDC hdc) {
    auto& t = Table::Get();
    std::lock_guard lock(t.mu);
    auto dc = t.Find<Dc>(hdc);
    if (!dc) return 0;
    // The pushed copy keeps the same handles, and those objects are counted once more so both
    // copies hold a selection. The result is the new depth, starting at 1.
    dc->saved.push_back(dc->s);
    SelectState(t, dc->s, +1, dc.get());
    return static_cast<int>(dc->saved.size());
}

BOOL RestoreDC(HDC hdc, int saved) {
    auto& t = Table::Get();
    std::lock_guard lock(t.mu);
    auto dc = t.Find<Dc>(hdc);
    if (!dc || dc->saved.empty()) return FALSE;
    int n = static_cast<int>(dc->saved.size());
    // Negative values count back from the top: with three saved states, -1 means 3 and restores
    // only the latest, while 1 unwinds all three.
    int target = saved < 0 ? n + saved + 1 : saved;
    if (target < 1 || target > n) return FALSE;
    // Every state at or above the target is popped in turn; each pop releases the current state's
    // objects and takes the saved one, whose counts were taken at save time.
    while (static_cast<int>(dc->saved.size()) >= target) {
        SelectState(t, dc->s, -1, dc.get());
        dc->s = dc->saved.back();
        dc->saved.pop_back();
        // The restored state keeps the selections it took when saved.
        for (auto h : {dc->s.bitmap})
            if (auto b = t.Find<Bitmap>(h)) b->dc = dc.get();
    }
    return TRUE;
}

int GetDeviceCaps(HDC hdc, int index) {
    auto& t = Table::Get();
    DcKind kind;
    {
        std::lock_guard lock(t.mu);
        auto dc = t.Find<Dc>(hdc);
        kind = dc ? dc->kind : DcKind::Info;
    }
    // Printer DCs answer from the printer capabilities; whether the index was known is not
    // checked, so an unknown index gives whatever value PrinterDcCaps left.
    if (kind == DcKind::Printer) {
        int v = 0;
        bool known = false;
        PrinterDcCaps(index, v, known);
        return v;
    }
    bool pal = t.palettized;
    // Every other DC, including memory and information DCs, reports the screen.
    int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
    switch (index) {
        case TECHNOLOGY: return DT_RASDISPLAY;
        case HORZRES: return w;
        case VERTRES: return h;
        // Millimetres at 96 pixels per inch: 25.4 / 96 = 254 / 960, so 1024 pixels give 270.
        case HORZSIZE: return w * 254 / 960;
        case VERTSIZE: return h * 254 / 960;
        // A palette device reports 8 bits, 20 colours for NUMCOLORS and 18-bit colour resolution;
        // otherwise the configured depth, -1 for NUMCOLORS and 24.
        case BITSPIXEL: return pal ? 8 : t.screenBitsPerPixel;
        case PLANES: return 1;
        case NUMCOLORS: return pal ? 20 : -1;
        case RASTERCAPS: return RC_BITBLT | RC_STRETCHBLT | RC_DIBTODEV | RC_STRETCHDIB | (pal ? RC_PALETTE : 0);
        case LOGPIXELSX:
        case LOGPIXELSY: return 96;
        case SIZEPALETTE: return pal ? 256 : 0;
        case NUMRESERVED: return pal ? 20 : 0;
        case COLORRES: return pal ? 18 : 24;
    }
    return 0;
}

COLORREF SetTextColor(HDC hdc, COLORREF color) {
    auto& t = Table::Get();
    std::lock_guard lock(t.mu);
    auto dc = t.Find<Dc>(hdc);
    if (!dc) return CLR_INVALID;
    // Each setter returns the previous value swapped out of the state; an unknown DC gives
    // CLR_INVALID and changes nothing. Values are stored as given, including the palette-index
    // form that ResolveColor reads.
    std::swap(dc->s.textColor, color);
    return color;
}
COLORREF GetTextColor(HDC hdc) {
    auto& t = Table::Get();
    std::lock_guard lock(t.mu);
    auto dc = t.Find<Dc>(hdc);
    return dc ? dc->s.textColor : CLR_INVALID;
}
COLORREF SetBkColor(HDC hdc, COLORREF color) {
    auto& t = Table::Get();
    std::lock_guard lock(t.mu);
    auto dc = t.Find<Dc>(hdc);
    if (!dc) return CLR_INVALID;
    std::swap(dc->s.bkColor, color);
    return color;
}
COLORREF GetBkColor(HDC hdc) {
    auto& t = Table::Get();
    std::lock_guard lock(t.mu);
    auto dc = t.Find<Dc>(hdc);
    return dc ? dc->s.bkColor : CLR_INVALID;
}
COLORREF SetDCBrushColor(HDC hdc, COLORREF color) {
    auto& t = Table::Get();
    std::lock_guard lock(t.mu);
    auto dc = t.Find<Dc>(hdc);
    if (!dc) return CLR_INVALID;
    std::swap(dc->s.dcBrushColor, color);
    return color;
}
COLORREF SetDCPenColor(HDC hdc, COLORREF color) {
    auto& t = Table::Get();
    std::lock_guard lock(t.mu);
    auto dc = t.Find<Dc>(hdc);
    if (!dc) return CLR_INVALID;
    std::swap(dc->s.dcPenColor, color);
    return color;
}

// Defines a setter that returns the previous value and a getter; both return 0 for an unknown DC,
// so 0 is also what a failed call looks like.
#define OVX_DC_INT_ATTRIBUTE(SetFn, GetFn, field)         \
    int SetFn(HDC hdc, int value) {                     \
        auto& t = Table::Get();                       \
        std::lock_guard lock(t.mu);                   \
        auto dc = t.Find<Dc>(hdc);                    \
        if (!dc) return 0;                            \
        std::swap(dc->s.field, value);                \
        return value;                                 \
    }                                                 \
    int GetFn(HDC hdc) {                              \
        auto& t = Table::Get();                       \
        std::lock_guard lock(t.mu);                   \
        auto dc = t.Find<Dc>(hdc);                    \
        return dc ? dc->s.field : 0;                  \
    }
OVX_DC_INT_ATTRIBUTE(SetBkMode, GetBkMode, bkMode)
OVX_DC_INT_ATTRIBUTE(SetROP2, GetROP2, rop2)
OVX_DC_INT_ATTRIBUTE(SetStretchBltMode, GetStretchBltMode, stretchMode)
#undef OVX_DC_INT_ATTRIBUTE

UINT SetTextAlign(HDC hdc, UINT align) {
    auto& t = Table::Get();
    std::lock_guard lock(t.mu);
    auto dc = t.Find<Dc>(hdc);
    if (!dc) return GDI_ERROR;
    std::swap(dc->s.textAlign, align);
    return align;
}
UINT GetTextAlign(HDC hdc) {
    auto& t = Table::Get();
    std::lock_guard lock(t.mu);
    auto dc = t.Find<Dc>(hdc);
    return dc ? dc->s.textAlign : GDI_ERROR;
}

// Only MM_TEXT is supported: any other mode, or a handle not in the table, gives 0, and nothing is
// stored either way.
int SetMapMode(HDC hdc, int mode) { return GetObjectType(reinterpret_cast<HGDIOBJ>(hdc)) && mode == MM_TEXT ? MM_TEXT : 0; }
int GetMapMode(HDC hdc) { return GetObjectType(reinterpret_cast<HGDIOBJ>(hdc)) ? MM_TEXT : 0; }

namespace {
// field selects which POINT of the state to change; old receives the value from before the change,
// and offset adds x and y instead of replacing them.
BOOL SetPointAttr(HDC hdc, POINT DcState::*field, int x, int y, LPPOINT old, bool offset) {
    auto& t = Table::Get();
    std::lock_guard lock(t.mu);
    auto dc = t.Find<Dc>(hdc);
    if (!dc) return FALSE;
    if (old) *old = dc->s.*field;
    if (offset)
        (dc->s.*field).x += x, (dc->s.*field).y += y;
    else
        dc->s.*field = POINT{x, y};
    return TRUE;
}
BOOL GetPointAttr(HDC hdc, POINT DcState::*field, LPPOINT out) {
    auto& t = Table::Get();
    std::lock_guard lock(t.mu);
    auto dc = t.Find<Dc>(hdc);
    if (!dc || !out) return FALSE;
    *out = dc->s.*field;
    return TRUE;
}
}  // namespace

BOOL SetViewportOrgEx(HDC hdc, int x, int y, LPPOINT old) { return SetPointAttr(hdc, &DcState::viewportOrg, x, y, old, false); }
BOOL OffsetViewportOrgEx(HDC hdc, int x, int y, LPPOINT old) { return SetPointAttr(hdc, &DcState::viewportOrg, x, y, old, true); }
BOOL GetViewportOrgEx(HDC hdc, LPPOINT point) { return GetPointAttr(hdc, &DcState::viewportOrg, point); }
BOOL SetWindowOrgEx(HDC hdc, int x, int y, LPPOINT old) { return SetPointAttr(hdc, &DcState::windowOrg, x, y, old, false); }
BOOL GetWindowOrgEx(HDC hdc, LPPOINT point) { return GetPointAttr(hdc, &DcState::windowOrg, point); }
BOOL GetCurrentPositionEx(HDC hdc, LPPOINT point) { return GetPointAttr(hdc, &DcState::pos, point); }

// Only the two origins apply, with no scaling and without the DC's surface origin: with viewport
// origin (10,0) and window origin (0,0), device (15,5) becomes logical (5,5). LPtoDP is the exact
// inverse.
BOOL DPtoLP(HDC hdc, LPPOINT points, int count) {
    auto& t = Table::Get();
    std::lock_guard lock(t.mu);
    auto dc = t.Find<Dc>(hdc);
    if (!dc || !points) return FALSE;
    for (int i = 0; i < count; ++i) {
        points[i].x += dc->s.windowOrg.x - dc->s.viewportOrg.x;
        points[i].y += dc->s.windowOrg.y - dc->s.viewportOrg.y;
    }
    return TRUE;
}

BOOL LPtoDP(HDC hdc, LPPOINT points, int count) {
    auto& t = Table::Get();
    std::lock_guard lock(t.mu);
    auto dc = t.Find<Dc>(hdc);
    if (!dc || !points) return FALSE;
    for (int i = 0; i < count; ++i) {
        points[i].x += dc->s.viewportOrg.x - dc->s.windowOrg.x;
        points[i].y += dc->s.viewportOrg.y - dc->s.windowOrg.y;
    }
    return TRUE;
}

// ---- Clipping -----------------------------------------------------------------------------

int IntersectClipRect(HDC hdc, int left, int top, int right, int bottom) {
    auto& t = Table::Get();
    std::lock_guard lock(t.mu);
    auto dc = t.Find<Dc>(hdc);
    if (!dc) return ERROR;
    // The clip is stored in device coordinates relative to the DC origin, which is why the origin
    // is taken back out of ToDevice's result. Later calls can only shrink it.
    POINT a = ToDevice(*dc, left, top), b = ToDevice(*dc, right, bottom);
    RECT r{a.x - dc->origin.x, a.y - dc->origin.y, b.x - dc->origin.x, b.y - dc->origin.y};
    if (dc->s.clipped)
        IntersectRect(&dc->s.clip, &dc->s.clip, &r);
    else
        dc->s.clip = r, dc->s.clipped = true;
    return IsRectEmpty(&dc->s.clip) ? NULLREGION : SIMPLEREGION;
}

int ExcludeClipRect(HDC hdc, int left, int top, int right, int bottom) {
    // Clipping is one rectangle: excluding a band that spans it along an
    // edge shrinks it; an exclusion inside it cannot be expressed and is
    // reported as a complex region without clipping anything.
    auto& t = Table::Get();
    std::lock_guard lock(t.mu);
    auto dc = t.Find<Dc>(hdc);
    if (!dc) return ERROR;
    RECT cur = dc->s.clip;
    // Unclipped, the current area is the whole target expressed relative to the DC origin;
    // information and printer DCs have no target and give ERROR.
    if (!dc->s.clipped) {
        auto target = TargetOf(*dc);
        if (!target) return ERROR;
        cur = RECT{-dc->origin.x, -dc->origin.y, target->width - dc->origin.x, target->height - dc->origin.y};
    }
    POINT a = ToDevice(*dc, left, top), b = ToDevice(*dc, right, bottom);
    RECT ex{a.x - dc->origin.x, a.y - dc->origin.y, b.x - dc->origin.x, b.y - dc->origin.y};
    RECT overlap;
    // An exclusion that misses the area leaves the clip and the clipped flag unchanged.
    if (!IntersectRect(&overlap, &cur, &ex)) return IsRectEmpty(&cur) ? NULLREGION : SIMPLEREGION;
    bool fullHeight = overlap.top == cur.top && overlap.bottom == cur.bottom;
    bool fullWidth = overlap.left == cur.left && overlap.right == cur.right;
    // Example: area (0,0,100,100) minus (0,0,20,100) becomes (20,0,100,100); excluding the whole
    // area empties it, giving NULLREGION; excluding (40,40,60,60) changes nothing and returns
    // COMPLEXREGION.
    if (fullHeight && overlap.left == cur.left) cur.left = overlap.right;
    else if (fullHeight && overlap.right == cur.right) cur.right = overlap.left;
    else if (fullWidth && overlap.top == cur.top) cur.top = overlap.bottom;
    else if (fullWidth && overlap.bottom == cur.bottom) cur.bottom = overlap.top;
    else return COMPLEXREGION;
    dc->s.clip = cur;
    dc->s.clipped = true;
    return IsRectEmpty(&cur) ? NULLREGION : SIMPLEREGION;
}

int SelectClipRgn(HDC hdc, HRGN region) {
    auto& t = Table::Get();
    std::lock_guard lock(t.mu);
    auto dc = t.Find<Dc>(hdc);
    if (!dc) return ERROR;
    // A null region removes clipping.
    if (!region) {
        dc->s.clipped = false;
        return SIMPLEREGION;
    }
    RECT box{};
    // Only the region's bounding box is used, taken as device coordinates relative to the DC
    // origin; the region is not selected or counted, so the caller may delete it right away.
    if (GetRgnBox(region, &box) == ERROR) return ERROR;
    dc->s.clipped = true;
    dc->s.clip = box;
    return IsRectEmpty(&box) ? NULLREGION : SIMPLEREGION;
}

int GetClipBox(HDC hdc, LPRECT rect) {
    auto& t = Table::Get();
    std::lock_guard lock(t.mu);
    auto dc = t.Find<Dc>(hdc);
    if (!dc || !rect) return ERROR;
    auto target = TargetOf(*dc);
    RECT r{0, 0, 0, 0};
    // Drawable DCs report ClipOf's surface rectangle, printer DCs the whole page from their device
    // caps (the lock is recursive, so GetDeviceCaps can relock it), and information DCs an empty
    // box.
    if (target) {
        r = ClipOf(*dc, *target);
    } else if (dc->kind == DcKind::Printer) {
        r = RECT{0, 0, GetDeviceCaps(hdc, HORZRES), GetDeviceCaps(hdc, VERTRES)};
    }
    // Back to logical coordinates.
    OffsetRect(&r, -dc->origin.x - dc->s.viewportOrg.x + dc->s.windowOrg.x,
               -dc->origin.y - dc->s.viewportOrg.y + dc->s.windowOrg.y);
    *rect = r;
    // Example: a surface clip of (100,50,300,250) with DC origin (100,50) and both origins at zero
    // comes back as (0,0,200,200).
    return IsRectEmpty(&r) ? NULLREGION : SIMPLEREGION;
}
