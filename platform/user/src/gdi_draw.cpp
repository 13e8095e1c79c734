// Drawing into memory: pixels, lines, rectangles, ellipses, polygons, fills,
// bit-block transfers with raster operations and mirroring, DIB transfers and
// text. A printer DC records what is drawn for its PDF instead.

#include "gdi_internal.h"

#include <win/user.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace ovx::user::gdi {
void ReleaseWindowDc(HDC hdc);
}

using namespace ovx::user;
using namespace ovx::user::gdi;

namespace {

// The state of one drawing call. dc and bmp are shared pointers, so the DC and its bitmap stay
// alive for the call. clip is in device pixels with right and bottom excluded. For a printer DC,
// bmp and clip stay unset.
struct Canvas {
    std::shared_ptr<Dc> dc;
    std::shared_ptr<Bitmap> bmp;
    RECT clip{};
    bool printer = false;
};

// Opens a DC for drawing (the table lock is held by the caller).
bool Open(HDC hdc, Canvas& c) {
    auto& t = Table::Get();
    c.dc = t.Find<Dc>(hdc);
    if (!c.dc) return false;
    // A printer DC returns before a target is looked up, so every caller must test c.printer
    // before using bmp or clip.
    if (c.dc->kind == DcKind::Printer) {
        c.printer = true;
        return true;
    }
    c.bmp = TargetOf(*c.dc);
    // A memory DC with no bitmap to draw into cannot be opened.
    if (!c.bmp) return false;
    c.clip = ClipOf(*c.dc, *c.bmp);
    return true;
}

// The binary raster operation of pen and brush drawing, on raw pixel values cut to the bitmap's
// bits. For example, with an 8-bit mask of 0xFF, R2_NOT on 0x0F gives 0xF0. Modes not listed draw
// as a plain pen copy.
std::uint32_t ApplyRop2(int rop2, std::uint32_t dst, std::uint32_t pen, std::uint32_t mask) {
    switch (rop2) {
        case R2_BLACK: return 0;
        case R2_WHITE: return mask;
        case R2_NOT: return ~dst & mask;
        case R2_XORPEN: return (dst ^ pen) & mask;
        case R2_NOP: return dst;
        default: return pen;
    }
}

// Low bits that a pixel value holds: 4 bpp gives 0xF. Both 24 and 32 bpp give 0xFFFFFF, so
// inverting or whitening never touches a 32-bit pixel's top byte.
std::uint32_t MaskOf(const Bitmap& b) { return b.bpp >= 24 ? 0xFFFFFFu : (1u << b.bpp) - 1; }

void Plot(Canvas& c, int x, int y, std::uint32_t raw) {
    if (x < c.clip.left || x >= c.clip.right || y < c.clip.top || y >= c.clip.bottom) return;
    // R2_COPYPEN skips the read of the destination.
    if (c.dc->s.rop2 == R2_COPYPEN) {
        c.bmp->WriteRaw(x, y, raw);
        return;
    }
    c.bmp->WriteRaw(x, y, ApplyRop2(c.dc->s.rop2, c.bmp->ReadRaw(x, y), raw, MaskOf(*c.bmp)));
}

void HSpan(Canvas& c, int y, int x0, int x1, std::uint32_t raw) {
    // Spans are half-open [x0, x1), clamped to the clip. A copy-pen span is written at once with
    // FillSpan; any other mode goes pixel by pixel through Plot.
    if (y < c.clip.top || y >= c.clip.bottom) return;
    x0 = std::max<int>(x0, c.clip.left);
    x1 = std::min<int>(x1, c.clip.right);
    if (x0 >= x1) return;
    if (c.dc->s.rop2 == R2_COPYPEN) {
        c.bmp->FillSpan(y, x0, x1, raw);
        return;
    }
    for (int x = x0; x < x1; ++x) Plot(c, x, y, raw);
}

std::shared_ptr<Pen> PenOf(Dc& dc) { return Table::Get().Find<Pen>(dc.s.pen); }

// A DC pen takes the DC's current pen colour instead of its own.
COLORREF PenColor(Dc& dc, const Pen& p) { return ResolveColor(dc, p.dcPen ? dc.s.dcPenColor : p.color); }


// Fills device rectangle r (already in device pixels) with a brush.
void FillWithBrush(Canvas& c, RECT r, const Brush* brush, COLORREF sysColor, bool useSys) {
    // r is clipped first, so every later loop stays inside the clip and the bitmap.
    IntersectRect(&r, &r, &c.clip);
    if (IsRectEmpty(&r)) return;
    auto& dc = *c.dc;
    // useSys carries a system colour from FillRect with no brush object behind it.
    if (useSys) {
        std::uint32_t raw = c.bmp->Encode(sysColor);
        for (int y = r.top; y < r.bottom; ++y) HSpan(c, y, r.left, r.right, raw);
        return;
    }
    if (!brush || brush->style == BS_NULL) return;
    if (brush->style == BS_SOLID) {
        COLORREF col = ResolveColor(dc, brush->dcBrush ? dc.s.dcBrushColor : brush->color);
        std::uint32_t raw = c.bmp->Encode(col);
        for (int y = r.top; y < r.bottom; ++y) HSpan(c, y, r.left, r.right, raw);
        return;
    }
    if (brush->style == BS_HATCHED) {
        std::uint32_t fg = c.bmp->Encode(ResolveColor(dc, brush->color));
        std::uint32_t bg = c.bmp->Encode(ResolveColor(dc, dc.s.bkColor));
        bool opaque = dc.s.bkMode == OPAQUE;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x) {
                // The hatch is an 8×8 cell anchored at device pixel coordinates, so separate fills
                // line up. For example, HS_FDIAGONAL sets (3, 11), because 3 & 7 and 11 & 7 are
                // both 3.
                int px = x & 7, py = y & 7;
                bool on = false;
                switch (brush->hatch) {
                    case HS_HORIZONTAL: on = py == 4; break;
                    case HS_VERTICAL: on = px == 4; break;
                    case HS_FDIAGONAL: on = px == py; break;
                    case HS_BDIAGONAL: on = px == 7 - py; break;
                    case HS_CROSS: on = px == 4 || py == 4; break;
                    case HS_DIAGCROSS: on = px == py || px == 7 - py; break;
                }
                // In transparent background mode, the gaps between hatch lines keep the
                // destination.
                if (on)
                    Plot(c, x, y, fg);
                else if (opaque)
                    Plot(c, x, y, bg);
            }
        return;
    }
    if (brush->style == BS_PATTERN && brush->pattern) {
        auto& p = *brush->pattern;
        // Only a 1-bit device-dependent pattern is monochrome: its set bits take the DC's
        // background colour and its clear bits the text colour. Any other pattern gives its own
        // colours.
        bool mono = p.bpp == 1 && !p.dib;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x) {
                // The pattern tiles from device pixel (0, 0).
                std::uint32_t v = p.ReadRaw(x % p.width, y % p.height);
                COLORREF col = mono ? (v ? dc.s.bkColor : dc.s.textColor) : p.Decode(v);
                Plot(c, x, y, c.bmp->Encode(col));
            }
    }
}

// Draws a line of the DC's pen from a to b (device pixels); the end point
// is not drawn, as on Windows.
void PenLine(Canvas& c, POINT a, POINT b, bool includeLast = false) {
    auto pen = PenOf(*c.dc);
    if (!pen || pen->style == PS_NULL) return;
    std::uint32_t raw = c.bmp->Encode(PenColor(*c.dc, *pen));
    int w = pen->width;
    // Bresenham's line with the error term err = dx + dy, where dy is stored negative, so one walk
    // serves all eight directions.
    int dx = std::abs(b.x - a.x), dy = -std::abs(b.y - a.y);
    int sx = a.x < b.x ? 1 : -1, sy = a.y < b.y ? 1 : -1;
    int err = dx + dy;
    int x = a.x, y = a.y;
    int step = 0;
    for (;;) {
        bool last = x == b.x && y == b.y;
        // Stopping before the end point means joined lines (LineTo chains, frame sides, polygon
        // edges) draw each shared vertex once.
        if (last && !includeLast) break;
        bool on = true;
        if (w == 1) {
            switch (pen->style) {
                // Dash patterns count steps along the line and apply only to one-pixel pens; wider
                // pens draw solid. PS_DASH is on for 18 steps and off for 6, and PS_DOT alternates
                // 3 and 3.
                case PS_DASH: on = step % 24 < 18; break;
                case PS_DOT: on = step % 6 < 3; break;
                case PS_DASHDOT: on = step % 30 < 18 || (step % 30 >= 24 && step % 30 < 27); break;
                case PS_DASHDOTDOT: on = step % 36 < 18 || (step % 36 >= 24 && step % 36 < 27) || (step % 36 >= 30 && step % 36 < 33); break;
            }
        }
        if (on) {
            if (w == 1) {
                Plot(c, x, y, raw);
            } else {
                // A wide pen stamps a w×w square centred on each point. For w = 3, h0 = -1 and h1
                // = 2 cover y-1 through y+1.
                int h0 = -(w / 2), h1 = h0 + w;
                for (int yy = y + h0; yy < y + h1; ++yy) HSpan(c, yy, x + h0, x + h1, raw);
            }
        }
        if (last) break;
        ++step;
        int e2 = 2 * err;
        // Both steps can run on one iteration, which makes a diagonal move.
        if (e2 >= dy) err += dy, x += sx;
        if (e2 <= dx) err += dx, y += sy;
    }
}

void Frame(Canvas& c, RECT r) {
    // The outline runs through the rectangle's outer pixels. A wide pen is
    // centred on it (half its width outside the rectangle), but for an
    // inside-frame pen, which stays within.
    auto pen = PenOf(*c.dc);
    if (!pen || pen->style == PS_NULL || r.right <= r.left || r.bottom <= r.top) return;
    int w = pen->width;
    if (w > 1) {
        std::uint32_t raw = c.bmp->Encode(PenColor(*c.dc, *pen));
        const bool inside = pen->style == PS_INSIDEFRAME;
        // Where each side's band of w pixels starts.
        const int left = inside ? r.left : r.left - w / 2;
        const int top = inside ? r.top : r.top - w / 2;
        const int right = inside ? r.right - w : r.right - 1 - w / 2;
        const int bottom = inside ? r.bottom - w : r.bottom - 1 - w / 2;
        for (int i = 0; i < w; ++i) {
            // Horizontal bands run the full outer width (left to right + w), so the vertical bands
            // below overlap them at the corners.
            HSpan(c, top + i, left, right + w, raw);
            HSpan(c, bottom + i, left, right + w, raw);
        }
        for (int y = top; y < bottom + w; ++y) {
            HSpan(c, y, left, left + w, raw);
            HSpan(c, y, right, right + w, raw);
        }
        return;
    }
    // A thin outline traces the rectangle's outer pixels, right - 1 and bottom - 1. Each side
    // stops short of its end point, so each corner is drawn once, by the side that starts there.
    PenLine(c, {r.left, r.top}, {r.right - 1, r.top});
    PenLine(c, {r.right - 1, r.top}, {r.right - 1, r.bottom - 1});
    PenLine(c, {r.right - 1, r.bottom - 1}, {r.left, r.bottom - 1});
    PenLine(c, {r.left, r.bottom - 1}, {r.left, r.top});
}

RECT DeviceRect(const Dc& dc, int l, int t, int r, int b) {
    POINT a = ToDevice(dc, l, t), z = ToDevice(dc, r, b);
    // Corners are ordered after mapping, so reversed coordinates or a mirrored mapping still give
    // a rectangle with left ≤ right and top ≤ bottom.
    return RECT{std::min(a.x, z.x), std::min(a.y, z.y), std::max(a.x, z.x), std::max(a.y, z.y)};
}

// Same ordering without mapping, for printer calls, which take logical coordinates.
RECT LogicalRect(int l, int t, int r, int b) {
    return RECT{std::min(l, r), std::min(t, b), std::max(l, r), std::max(t, b)};
}

COLORREF BrushColorForPrinter(Dc& dc, const Brush* b, bool& filled) {
    // Only one colour reaches the printer, so a hatched or pattern brush is recorded as its colour
    // field. A missing or null brush gives no fill.
    filled = b && b->style != BS_NULL;
    if (!b) return 0;
    return ResolveColor(dc, b->dcBrush ? dc.s.dcBrushColor : b->color);
}

}  // namespace

// ---- Pixels and lines ----------------------------------------------------------------------

COLORREF SetPixel(HDC hdc, int x, int y, COLORREF color) {
    auto& t = Table::Get();
    std::lock_guard lock(t.mu);
    Canvas c;
    // A printer DC has no pixels to set, so CLR_INVALID is returned.
    if (!Open(hdc, c) || c.printer) return CLR_INVALID;
    POINT p = ToDevice(*c.dc, x, y);
    if (p.x < c.clip.left || p.x >= c.clip.right || p.y < c.clip.top || p.y >= c.clip.bottom) return CLR_INVALID;
    std::uint32_t raw = c.bmp->Encode(ResolveColor(*c.dc, color));
    // SetPixel writes directly, without the DC's ROP2. The colour returned is the stored value
    // decoded again, which is the nearest colour the bitmap can hold.
    c.bmp->WriteRaw(p.x, p.y, raw);
    return c.bmp->Decode(raw);
}

BOOL SetPixelV(HDC hdc, int x, int y, COLORREF color) { return SetPixel(hdc, x, y, color) != CLR_INVALID; }

COLORREF GetPixel(HDC hdc, int x, int y) {
    auto& t = Table::Get();
    std::lock_guard lock(t.mu);
    Canvas c;
    if (!Open(hdc, c) || c.printer) return CLR_INVALID;
    POINT p = ToDevice(*c.dc, x, y);
    if (p.x < c.clip.left || p.x >= c.clip.right || p.y < c.clip.top || p.y >= c.clip.bottom) return CLR_INVALID;
    return c.bmp->Read(p.x, p.y);
}

BOOL MoveToEx(HDC hdc, int x, int y, LPPOINT old) {
    auto& t = Table::Get();
    std::lock_guard lock(t.mu);
    auto dc = t.Find<Dc>(hdc);
    if (!dc) return FALSE;
    // The current position is kept in logical coordinates.
    if (old) *old = dc->s.pos;
    dc->s.pos = POINT{x, y};
    return TRUE;
}

BOOL LineTo(HDC hdc, int x, int y) {
    auto& t = Table::Get();
    std::lock_guard lock(t.mu);
    Canvas c;
    if (!Open(hdc, c)) return FALSE;
    POINT from = c.dc->s.pos;
    // The position moves even when nothing is drawn, for example with a null pen or a printer DC.
    c.dc->s.pos = POINT{x, y};
    if (c.printer) {
        auto pen = PenOf(*c.dc);
        if (pen && pen->style != PS_NULL)
            PrinterDrawLine(*c.dc, from.x, from.y, x, y, PenColor(*c.dc, *pen), pen->width);
        return TRUE;
    }
    PenLine(c, ToDevice(*c.dc, from.x, from.y), ToDevice(*c.dc, x, y));
    return TRUE;
}

BOOL Polyline(HDC hdc, const POINT* points, int count) {
    if (!points || count < 2) return FALSE;
    auto& t = Table::Get();
    std::lock_guard lock(t.mu);
    POINT saved{};
    GetCurrentPositionEx(hdc, &saved);
    // Polyline goes through MoveToEx and LineTo and then puts the old position back, so it leaves
    // the current position unchanged.
    MoveToEx(hdc, points[0].x, points[0].y, nullptr);
    for (int i = 1; i < count; ++i) LineTo(hdc, points[i].x, points[i].y);
    MoveToEx(hdc, saved.x, saved.y, nullptr);
    return TRUE;
}

BOOL Polygon(HDC hdc, const POINT* points, int count) {
    if (!points || count < 2) return FALSE;
    auto& t = Table::Get();
    std::lock_guard lock(t.mu);
    Canvas c;
    if (!Open(hdc, c)) return FALSE;
    if (c.printer) {
        for (int i = 0; i < count; ++i) {
            auto& a = points[i];
            // The last point joins the first, which closes the shape. A printer DC records only
            // the outline, without any fill.
            auto& b = points[(i + 1) % count];
            auto pen = PenOf(*c.dc);
            if (pen && pen->style != PS_NULL) PrinterDrawLine(*c.dc, a.x, a.y, b.x, b.y, PenColor(*c.dc, *pen), pen->width);
        }
        return TRUE;
    }
    std::vector<POINT> d(static_cast<size_t>(count));
    int minY = INT32_MAX, maxY = INT32_MIN;
    for (int i = 0; i < count; ++i) {
        d[static_cast<size_t>(i)] = ToDevice(*c.dc, points[i].x, points[i].y);
        minY = std::min<int>(minY, d[static_cast<size_t>(i)].y);
        maxY = std::max<int>(maxY, d[static_cast<size_t>(i)].y);
    }
    auto brush = Table::Get().Find<Brush>(c.dc->s.brush);
    if (brush && brush->style != BS_NULL) {
        // Alternate fill: pixel centres between crossings of odd parity.
        for (int y = std::max<int>(minY, c.clip.top); y < std::min<int>(maxY, c.clip.bottom); ++y) {
            double yc = y + 0.5;
            std::vector<double> xs;
            for (int i = 0; i < count; ++i) {
                POINT a = d[static_cast<size_t>(i)], b = d[static_cast<size_t>((i + 1) % count)];
                // The half-open test (one end at or below yc, the other above) counts a vertex
                // shared by two edges once and never counts a horizontal edge, so crossings pair
                // up.
                if ((a.y <= yc && b.y > yc) || (b.y <= yc && a.y > yc))
                    xs.push_back(a.x + (yc - a.y) * (b.x - a.x) / static_cast<double>(b.y - a.y));
            }
            std::sort(xs.begin(), xs.end());
            for (size_t k = 0; k + 1 < xs.size(); k += 2) {
                // A span covers the pixels whose centres lie between two crossings. For crossings
                // 2.3 and 7.8, x0 = ceil(1.8) = 2 and x1 = ceil(7.3) = 8, so pixels 2 through 7
                // are filled.
                int x0 = static_cast<int>(std::ceil(xs[k] - 0.5)), x1 = static_cast<int>(std::ceil(xs[k + 1] - 0.5));
                RECT span{x0, y, x1, y + 1};
                FillWithBrush(c, span, brush.get(), 0, false);
            }
        }
    }
    // The outline is drawn after the fill, so the pen covers the fill's edge pixels.
    for (int i = 0; i < count; ++i) PenLine(c, d[static_cast<size_t>(i)], d[static_cast<size_t>((i + 1) % count)]);
    return TRUE;
}

// ---- Rectangles and ellipses ---------------------------------------------------------------

BOOL Rectangle(HDC hdc, int left, int top, int right, int bottom) {
    auto& t = Table::Get();
    std::lock_guard lock(t.mu);
    Canvas c;
    if (!Open(hdc, c)) return FALSE;
    auto brush = t.Find<Brush>(c.dc->s.brush);
    auto pen = PenOf(*c.dc);
    bool nullPen = !pen || pen->style == PS_NULL;
    if (c.printer) {
        bool filled;
        COLORREF fill = BrushColorForPrinter(*c.dc, brush.get(), filled);
        PrinterDrawRect(*c.dc, LogicalRect(left, top, right, bottom), fill, filled, nullPen ? 0 : PenColor(*c.dc, *pen),
                        !nullPen, nullPen ? 0 : pen->width);
        return TRUE;
    }
    RECT r = DeviceRect(*c.dc, left, top, right, bottom);
    // Without a pen the filled area is one pixel smaller on the right and bottom.
    RECT fill = r;
    // For (0,0,10,10) with a null pen, the fill covers 0–8 in both directions. With a pen, the
    // fill covers 0–9 and the frame then draws over the outer pixels.
    if (nullPen) fill.right -= 1, fill.bottom -= 1;
    FillWithBrush(c, fill, brush.get(), 0, false);
    Frame(c, r);
    return TRUE;
}

// The corner sizes are ignored; a rounded rectangle is drawn as a plain rectangle.
BOOL RoundRect(HDC hdc, int left, int top, int right, int bottom, int, int) { return Rectangle(hdc, left, top, right, bottom); }

BOOL Ellipse(HDC hdc, int left, int top, int right, int bottom) {
    auto& t = Table::Get();
    std::lock_guard lock(t.mu);
    Canvas c;
    if (!Open(hdc, c)) return FALSE;
    auto brush = t.Find<Brush>(c.dc->s.brush);
    auto pen = PenOf(*c.dc);
    if (c.printer) {
        bool filled;
        COLORREF fill = BrushColorForPrinter(*c.dc, brush.get(), filled);
        // The ellipse's bounds go to the same printer rectangle call that Rectangle uses.
        PrinterDrawRect(*c.dc, LogicalRect(left, top, right, bottom), fill, filled, pen ? PenColor(*c.dc, *pen) : 0,
                        pen && pen->style != PS_NULL, pen ? pen->width : 0);
        return TRUE;
    }
    RECT r = DeviceRect(*c.dc, left, top, right, bottom);
    double cx = (r.left + r.right) / 2.0, cy = (r.top + r.bottom) / 2.0;
    // For r = {0,0,10,6}: cx = 5, cy = 3, rx = 5 and ry = 3. A zero width or height draws nothing
    // but still succeeds.
    double rx = (r.right - r.left) / 2.0, ry = (r.bottom - r.top) / 2.0;
    if (rx <= 0 || ry <= 0) return TRUE;
    auto inside = [&](int x, int y) {
        double u = (x + 0.5 - cx) / rx, v = (y + 0.5 - cy) / ry;
        return u * u + v * v <= 1.0;
    };
    bool hasPen = pen && pen->style != PS_NULL;
    std::uint32_t penRaw = hasPen ? c.bmp->Encode(PenColor(*c.dc, *pen)) : 0;
    for (int y = r.top; y < r.bottom; ++y) {
        double v = (y + 0.5 - cy) / ry;
        if (v * v > 1) continue;
        // half is the ellipse's half-width at this row's centre line.
        double half = rx * std::sqrt(1 - v * v);
        // x0 is the first pixel whose centre is at or right of cx - half; x1 is one past the last
        // pixel whose centre is at or left of cx + half.
        int x0 = static_cast<int>(std::ceil(cx - half - 0.5)), x1 = static_cast<int>(std::floor(cx + half - 0.5)) + 1;
        RECT span{x0, y, x1, y + 1};
        FillWithBrush(c, span, brush.get(), 0, false);
        if (hasPen)
            for (int x = x0; x < x1; ++x)
                if (!inside(x - 1, y) || !inside(x + 1, y) || !inside(x, y - 1) || !inside(x, y + 1)) Plot(c, x, y, penRaw);
    }
    return TRUE;
}

int FillRect(HDC hdc, const RECT* rect, HBRUSH brush) {
    if (!rect) return 0;
    auto& t = Table::Get();
    std::lock_guard lock(t.mu);
    Canvas c;
    if (!Open(hdc, c)) return 0;
    auto v = reinterpret_cast<ULONG_PTR>(brush);
    // Handle values 1 to 32 are system colour indexes plus one, as in (HBRUSH)(COLOR_WINDOW + 1).
    // No brush object is looked up for them.
    bool sys = v > 0 && v <= 32;
    auto b = sys ? nullptr : t.Find<Brush>(brush);
    // An unknown brush handle fails with 0.
    if (!sys && !b) return 0;
    COLORREF sysColor = sys ? GetSysColor(static_cast<int>(v - 1)) : 0;
    if (c.printer) {
        COLORREF col = sys ? sysColor : ResolveColor(*c.dc, b->dcBrush ? c.dc->s.dcBrushColor : b->color);
        // A printer records one solid colour; a null brush records nothing but still reports
        // success.
        if (sys || b->style != BS_NULL) PrinterDrawRect(*c.dc, *rect, col, true, 0, false, 0);
        return 1;
    }
    FillWithBrush(c, DeviceRect(*c.dc, rect->left, rect->top, rect->right, rect->bottom), b.get(), sysColor, sys);
    return 1;
}

int FrameRect(HDC hdc, const RECT* rect, HBRUSH brush) {
    if (!rect || rect->right <= rect->left || rect->bottom <= rect->top) return 0;
    // Four one-unit strips in logical coordinates, each filled by its own FillRect call; the
    // strips overlap at the corners.
    RECT edges[4] = {{rect->left, rect->top, rect->right, rect->top + 1},
                     {rect->left, rect->bottom - 1, rect->right, rect->bottom},
                     {rect->left, rect->top, rect->left + 1, rect->bottom},
                     {rect->right - 1, rect->top, rect->right, rect->bottom}};
    for (auto& e : edges) FillRect(hdc, &e, brush);
    return 1;
}

BOOL InvertRect(HDC hdc, const RECT* rect) {
    if (!rect) return FALSE;
    // DSTINVERT reads no source, so Blit runs without a source DC.
    return PatBlt(hdc, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, DSTINVERT);
}

BOOL DrawFocusRect(HDC hdc, const RECT* rect) {
    if (!rect) return FALSE;
    auto& t = Table::Get();
    std::lock_guard lock(t.mu);
    Canvas c;
    if (!Open(hdc, c) || c.printer) return FALSE;
    RECT r = DeviceRect(*c.dc, rect->left, rect->top, rect->right, rect->bottom);
    // A dotted outline drawn by inverting every other pixel.
    auto inv = [&](int x, int y) {
        if (x < c.clip.left || x >= c.clip.right || y < c.clip.top || y >= c.clip.bottom) return;
        c.bmp->WriteRaw(x, y, ~c.bmp->ReadRaw(x, y) & MaskOf(*c.bmp));
    };
    // Top and bottom edges take every other pixel from the left.
    for (int x = r.left; x < r.right; x += 2) inv(x, r.top), inv(x, r.bottom - 1);
    // The sides start two pixels down and stop before the last row, which leaves the corners to
    // the top and bottom edges.
    for (int y = r.top + 2; y < r.bottom - 1; y += 2) inv(r.left, y), inv(r.right - 1, y);
    return TRUE;
}

// ---- Bit-block transfers -----------------------------------------------------------------------

namespace {

bool NeedsSource(DWORD rop) {
    // The third byte of a raster operation is its 8-entry truth table. The source is needed when
    // any pattern and destination pair gives different results for S = 0 and S = 1. PATCOPY's
    // table is 0xF0: it is 1 for every P = 1 entry and 0 for every P = 0 entry, so no source is
    // read.
    DWORD code = (rop >> 16) & 0xFF;
    // The source matters when the result differs for S=0 and S=1.
    for (int p = 0; p < 2; ++p)
        for (int d = 0; d < 2; ++d) {
            int i0 = (p << 2) | (0 << 1) | d, i1 = (p << 2) | (1 << 1) | d;
            if (((code >> i0) & 1) != ((code >> i1) & 1)) return true;
        }
    return false;
}

// Ternary raster operation on each bit: the operation code's bit at index
// (P << 2 | S << 1 | D) is the result.
std::uint32_t Rop3(DWORD rop, std::uint32_t p, std::uint32_t s, std::uint32_t d, std::uint32_t mask) {
    // Common codes are taken directly; any other code is worked out bit by bit from its table. The
    // operation acts on raw values, so for indexed bitmaps it combines palette indexes, not
    // colours.
    switch (rop) {
        case SRCCOPY: return s;
        case SRCPAINT: return s | d;
        case SRCAND: return s & d;
        case SRCINVERT: return s ^ d;
        case NOTSRCCOPY: return ~s & mask;
        case PATCOPY: return p;
        case BLACKNESS: return 0;
        case WHITENESS: return mask;
        case DSTINVERT: return ~d & mask;
    }
    DWORD code = (rop >> 16) & 0xFF;
    std::uint32_t out = 0;
    for (int bit = 0; bit < 24; ++bit) {
        std::uint32_t m = 1u << bit;
        // The mask's bits are contiguous from bit 0, so the first clear bit ends the loop.
        if (!(mask & m)) break;
        int idx = ((p & m) ? 4 : 0) | ((s & m) ? 2 : 0) | ((d & m) ? 1 : 0);
        if ((code >> idx) & 1) out |= m;
    }
    return out;
}

// Colour conversion of source pixels into the destination's pixel values.
struct Converter {
    Bitmap* src = nullptr;
    Bitmap* dst = nullptr;
    // For sources of 8 bpp or fewer, lut holds the destination value for each source index, built
    // once per blit.
    std::vector<std::uint32_t> lut;  // indexed sources
    bool monoSrc = false, monoDst = false, direct = false;
    COLORREF srcBk = 0;
    void Init(Dc& srcDc, Dc& dstDc) {
        // Monochrome here means a 1-bit device-dependent bitmap; a 1-bit DIB keeps its own colour
        // table.
        monoSrc = src->bpp == 1 && !src->dib;
        monoDst = dst->bpp == 1 && !dst->dib;
        srcBk = ResolveColor(srcDc, srcDc.s.bkColor);
        if (src->bpp <= 8) {
            size_t n = static_cast<size_t>(1) << src->bpp;
            lut.resize(n);
            for (size_t i = 0; i < n; ++i) {
                COLORREF col;
                if (monoSrc && !monoDst)
                    col = i ? ResolveColor(dstDc, dstDc.s.bkColor) : ResolveColor(dstDc, dstDc.s.textColor);
                else
                    col = src->Decode(static_cast<std::uint32_t>(i));
                if (monoDst && !monoSrc)
                    lut[i] = col == srcBk ? 1 : 0;
                else if (monoDst && monoSrc)
                    lut[i] = static_cast<std::uint32_t>(i);
                else if (src->bpp == dst->bpp && src->colors.size() == dst->colors.size() &&
                         std::equal(src->colors.begin(), src->colors.end(), dst->colors.begin(),
                                    [](const RGBQUAD& a, const RGBQUAD& b) {
                                        return a.rgbRed == b.rgbRed && a.rgbGreen == b.rgbGreen && a.rgbBlue == b.rgbBlue;
                                    }))
                    lut[i] = static_cast<std::uint32_t>(i);  // same table: indexes carry over
                else
                    lut[i] = dst->Encode(col);
            }
        } else {
            // direct is true when the destination is 24 or 32 bpp; raw values are passed on
            // unchanged only when the source is also 24 or 32 bpp.
            direct = dst->bpp >= 24;
        }
    }
    std::uint32_t operator()(int x, int y) {
        std::uint32_t v = src->ReadRaw(x, y);
        if (!lut.empty()) return lut[v];
        if (direct && src->bpp >= 24) return v;
        COLORREF col = src->Decode(v);
        if (monoDst) return col == srcBk ? 1 : 0;
        return dst->Encode(col);
    }
};

BOOL Blit(HDC dest, int x, int y, int w, int h, HDC source, int sx, int sy, int sw, int sh, DWORD rop) {
    auto& t = Table::Get();
    std::lock_guard lock(t.mu);
    Canvas dc;
    if (!Open(dest, dc)) return FALSE;
    bool needSrc = NeedsSource(rop);
    Canvas sc;
    if (needSrc) {
        if (!Open(source, sc) || sc.printer) return FALSE;
    }
    if (dc.printer) {
        if (needSrc) PrinterDrawImage(*dc.dc, LogicalRect(x, y, x + w, y + h), *sc.bmp,
                                      DeviceRect(*sc.dc, sx, sy, sx + sw, sy + sh));
        return TRUE;
    }
    // Zero extents draw nothing but succeed.
    if (w == 0 || h == 0 || (needSrc && (sw == 0 || sh == 0))) return TRUE;
    // Destination rectangle in device pixels, with the mirroring that the
    // signs of the two widths (and heights) give. Each rectangle lies between
    // its corner and the corner plus its extent, whichever sign the extent
    // has, the far edge excluded as in every rectangle: a negative extent
    // mirrors the very pixels that the positive one covers.
    POINT d0 = ToDevice(*dc.dc, x, y);
    int dw = std::abs(w), dh = std::abs(h);
    // For w = -10 at device x 50, dx0 = 40, so the target covers columns 40–49, the same as w = 10
    // from 40. flipX holds when exactly one of w and sw is negative.
    int dx0 = w < 0 ? d0.x + w : d0.x;
    int dy0 = h < 0 ? d0.y + h : d0.y;
    bool flipX = (w < 0) != (sw < 0);
    bool flipY = (h < 0) != (sh < 0);
    int aw = std::abs(sw), ah = std::abs(sh);
    int sx0 = 0, sy0 = 0;
    if (needSrc) {
        POINT s0 = ToDevice(*sc.dc, sx, sy);
        sx0 = sw < 0 ? s0.x + sw : s0.x;
        sy0 = sh < 0 ? s0.y + sh : s0.y;
    }
    RECT target{dx0, dy0, dx0 + dw, dy0 + dh};
    RECT clipped;
    if (!IntersectRect(&clipped, &target, &dc.clip)) return TRUE;
    Bitmap& dst = *dc.bmp;
    std::uint32_t mask = MaskOf(dst);
    // The pattern: the destination's brush as one colour (solid brushes).
    std::uint32_t pat = 0;
    // The pattern is only the brush's single colour, so a hatched or pattern brush acts as its
    // colour field here. With no brush found, the pattern stays 0.
    if (auto b = t.Find<Brush>(dc.dc->s.brush))
        pat = dst.Encode(ResolveColor(*dc.dc, b->dcBrush ? dc.dc->s.dcBrushColor : b->color));
    Converter conv;
    std::vector<int> colMap;
    if (needSrc) {
        conv.src = sc.bmp.get();
        conv.dst = &dst;
        conv.Init(*sc.dc, *dc.dc);
        colMap.resize(static_cast<size_t>(dw));
        for (int i = 0; i < dw; ++i) {
            // Nearest-neighbour scaling, computed in long long so large extents do not overflow.
            // For dw = 4 and aw = 2, columns 0–3 map to 0, 0, 1, 1; mirrored, they map to 1, 1, 0,
            // 0.
            int si = static_cast<int>(static_cast<long long>(i) * aw / dw);
            if (flipX) si = aw - 1 - si;
            colMap[static_cast<size_t>(i)] = sx0 + si;
        }
    }
    // A row can be copied as bytes only when it is unscaled and unmirrored horizontally and both
    // bitmaps share one depth of at least 8. The lut test requires an indexed pair to have a table
    // and a direct pair to have none.
    bool plainCopy = rop == SRCCOPY && needSrc && !flipX && aw == dw && conv.src->bpp == dst.bpp && dst.bpp >= 8 &&
                     !conv.lut.empty() == (dst.bpp <= 8);
    for (int yy = clipped.top; yy < clipped.bottom; ++yy) {
        int srow = 0;
        if (needSrc) {
            int j = yy - dy0;
            int sj = static_cast<int>(static_cast<long long>(j) * ah / dh);
            if (flipY) sj = ah - 1 - sj;
            srow = sy0 + sj;
            // Rows that fall outside the source leave the destination unchanged.
            if (srow < 0 || srow >= sc.bmp->height) continue;
        }
        // For indexed bitmaps, the byte copy also requires an identity lut, which means indexes
        // mean the same colours in both bitmaps.
        if (plainCopy && (dst.bpp > 8 || std::all_of(conv.lut.begin(), conv.lut.end(), [i = 0u](std::uint32_t v) mutable { return v == i++; }))) {
            int first = colMap[static_cast<size_t>(clipped.left - dx0)];
            int x0 = clipped.left, x1 = clipped.right;
            // The copied run is trimmed on both sides to the source's columns.
            if (first < 0) x0 += -first, first = 0;
            if (first + (x1 - x0) > sc.bmp->width) x1 = x0 + (sc.bmp->width - first);
            if (x1 > x0) {
                int bytes = dst.bpp / 8;
                std::memcpy(dst.Row(yy) + static_cast<size_t>(x0) * bytes, sc.bmp->Row(srow) + static_cast<size_t>(first) * bytes,
                            static_cast<size_t>(x1 - x0) * bytes);
            }
            continue;
        }
        // Fast path for 8-bit indexed or 32-bit sources into a 32-bit destination; it skips Rop3
        // and the per-pixel converter calls.
        if (rop == SRCCOPY && needSrc && dst.bpp == 32 && (conv.src->bpp == 8 || conv.src->bpp == 32)) {
            // The display path (indexed or 32-bit pictures into a 32-bit view): straight loops.
            auto* drow = reinterpret_cast<std::uint32_t*>(dst.Row(yy));
            const std::uint8_t* srcRow = sc.bmp->Row(srow);
            int width = sc.bmp->width;
            bool indexed = conv.src->bpp == 8;
            for (int xx = clipped.left; xx < clipped.right; ++xx) {
                int scol = colMap[static_cast<size_t>(xx - dx0)];
                if (scol < 0 || scol >= width) continue;
                if (indexed) {
                    drow[xx] = conv.lut[srcRow[scol]];
                } else {
                    std::uint32_t v;
                    std::memcpy(&v, srcRow + 4 * scol, 4);
                    // The source's top byte is dropped, as MaskOf does.
                    drow[xx] = v & 0xFFFFFFu;
                }
            }
            continue;
        }
        for (int xx = clipped.left; xx < clipped.right; ++xx) {
            std::uint32_t s = 0;
            if (needSrc) {
                int scol = colMap[static_cast<size_t>(xx - dx0)];
                if (scol < 0 || scol >= sc.bmp->width) continue;
                s = conv(scol, srow);
            }
            // The destination is read only for operations whose result depends on it.
            std::uint32_t d = (rop == SRCCOPY || rop == PATCOPY || rop == BLACKNESS || rop == WHITENESS) ? 0 : dst.ReadRaw(xx, yy);
            dst.WriteRaw(xx, yy, Rop3(rop, pat, s, d, mask));
        }
    }
    return TRUE;
}

}  // namespace

BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC src, int srcX, int srcY, DWORD rop) {
    // BitBlt uses the destination extents for the source, so there is no scaling.
    return Blit(dest, x, y, width, height, src, srcX, srcY, width, height, rop);
}

BOOL StretchBlt(HDC dest, int x, int y, int width, int height, HDC src, int srcX, int srcY, int srcWidth, int srcHeight,
                DWORD rop) {
    return Blit(dest, x, y, width, height, src, srcX, srcY, srcWidth, srcHeight, rop);
}

BOOL PatBlt(HDC hdc, int x, int y, int width, int height, DWORD rop) {
    // PATCOPY fills through FillWithBrush, so hatched and pattern brushes draw their pattern and
    // the DC's ROP2 applies. Other operations use Blit's single-colour pattern.
    if (rop == PATCOPY) {
        // The brush fills as FillRect does (hatches and patterns included).
        auto& t = Table::Get();
        std::lock_guard lock(t.mu);
        Canvas c;
        if (!Open(hdc, c)) return FALSE;
        auto brush = t.Find<Brush>(c.dc->s.brush);
        RECT lr = LogicalRect(x, y, x + width, y + height);
        if (c.printer) {
            bool filled;
            COLORREF col = BrushColorForPrinter(*c.dc, brush.get(), filled);
            if (filled) PrinterDrawRect(*c.dc, lr, col, true, 0, false, 0);
            return TRUE;
        }
        FillWithBrush(c, DeviceRect(*c.dc, lr.left, lr.top, lr.right, lr.bottom), brush.get(), 0, false);
        return TRUE;
    }
    return Blit(hdc, x, y, width, height, nullptr, 0, 0, width, height, rop);
}

namespace {
// A DIB given by pointer, seen as a bitmap in a temporary memory DC.
struct DibSource {
    HDC dc = nullptr;
    HBITMAP bmp = nullptr;
    HGDIOBJ old = nullptr;
    bool Make(HDC ref, const void* bits, const BITMAPINFO* info, UINT usage) {
        void* p = nullptr;
        // The bits are copied into a new DIB section so Blit can read them through an ordinary
        // memory DC; the copy size comes from the section's own storage.
        bmp = CreateDIBSection(ref, info, usage, &p, nullptr, 0);
        if (!bmp || !p) return false;
        auto b = BitmapOf(bmp);
        std::memcpy(p, bits, b->storage.size());
        dc = CreateCompatibleDC(ref);
        old = SelectObject(dc, bmp);
        return true;
    }
    ~DibSource() {
        if (dc) {
            // The old object is selected back before the DC is deleted, and the bitmap is deleted
            // last, once no DC holds it.
            SelectObject(dc, old);
            DeleteDC(dc);
        }
        if (bmp) DeleteObject(bmp);
    }
};
}  // namespace

int StretchDIBits(HDC hdc, int x, int y, int width, int height, int srcX, int srcY, int srcWidth, int srcHeight,
                  const void* bits, const BITMAPINFO* info, UINT usage, DWORD rop) {
    if (!bits || !info) return 0;
    DibSource s;
    if (!s.Make(hdc, bits, info, usage)) return 0;
    // Source coordinates of a DIB count from its bottom row for bottom-up DIBs.
    auto b = BitmapOf(s.bmp);
    // A bottom-up DIB counts source rows from its bottom. For a height of 100, srcY = 10 and
    // srcHeight = 20, the rows start at 70 from the top.
    int top = b->topDown ? srcY : b->height - srcY - srcHeight;
    if (!StretchBlt(hdc, x, y, width, height, s.dc, srcX, top, srcWidth, srcHeight, rop)) return 0;
    // On success, the number of source rows is reported as the lines drawn.
    return srcHeight;
}

int SetDIBitsToDevice(HDC hdc, int x, int y, DWORD width, DWORD height, int srcX, int srcY, UINT startScan,
                      UINT scanLines, const void* bits, const BITMAPINFO* info, UINT usage) {
    // Only transfers starting at scan 0 are taken.
    if (!bits || !info || startScan != 0) return 0;
    DibSource s;
    if (!s.Make(hdc, bits, info, usage)) return 0;
    auto b = BitmapOf(s.bmp);
    int h = static_cast<int>(height);
    int top = b->topDown ? srcY : b->height - srcY - h;
    if (!BitBlt(hdc, x, y, static_cast<int>(width), h, s.dc, srcX, top, SRCCOPY)) return 0;
    return static_cast<int>(scanLines);
}

// ---- Text ----------------------------------------------------------------------------------

BOOL GetTextMetricsA(HDC hdc, TEXTMETRICA* tm) {
    auto& t = Table::Get();
    std::lock_guard lock(t.mu);
    auto dc = t.Find<Dc>(hdc);
    if (!dc || !tm) return FALSE;
    const LOGFONTA* lf = FontOfDc(*dc);
    LOGFONTA def = DefaultFont();
    if (!lf) lf = &def;
    // Metrics come from one fixed character width and height for the font.
    FontMetrics m = MetricsOf(*lf);
    *tm = TEXTMETRICA{};
    tm->tmHeight = m.height;
    tm->tmAscent = m.ascent;
    tm->tmDescent = m.descent;
    tm->tmAveCharWidth = m.charWidth;
    tm->tmMaxCharWidth = m.charWidth;
    // A weight of 0 (don't care) is reported as FW_NORMAL.
    tm->tmWeight = lf->lfWeight ? lf->lfWeight : FW_NORMAL;
    tm->tmDigitizedAspectX = tm->tmDigitizedAspectY = 96;
    tm->tmFirstChar = 32;
    tm->tmLastChar = 255;
    tm->tmDefaultChar = '?';
    tm->tmBreakChar = ' ';
    tm->tmItalic = lf->lfItalic;
    tm->tmUnderlined = lf->lfUnderline;
    tm->tmStruckOut = lf->lfStrikeOut;
    tm->tmPitchAndFamily = FF_SWISS;
    tm->tmCharSet = lf->lfCharSet;
    return TRUE;
}

BOOL GetTextExtentPoint32A(HDC hdc, LPCSTR text, int count, SIZE* size) {
    auto& t = Table::Get();
    std::lock_guard lock(t.mu);
    auto dc = t.Find<Dc>(hdc);
    if (!dc || !size || count < 0 || (!text && count)) return FALSE;
    const LOGFONTA* lf = FontOfDc(*dc);
    LOGFONTA def = DefaultFont();
    FontMetrics m = MetricsOf(lf ? *lf : def);
    *size = SIZE{m.charWidth * count, m.height};
    return TRUE;
}

BOOL GetTextExtentPointA(HDC hdc, LPCSTR text, int count, SIZE* size) { return GetTextExtentPoint32A(hdc, text, count, size); }

int GetTextFaceA(HDC hdc, int size, LPSTR face) {
    auto& t = Table::Get();
    std::lock_guard lock(t.mu);
    auto dc = t.Find<Dc>(hdc);
    if (!dc) return 0;
    const LOGFONTA* lf = FontOfDc(*dc);
    std::string name = lf && lf->lfFaceName[0] ? lf->lfFaceName : "MS Sans Serif";
    // With no buffer, the length including the terminator is returned. Otherwise at most size - 1
    // characters are copied and their count returned; for "Arial" and size 4, "Ari" and 3.
    if (!face) return static_cast<int>(name.size()) + 1;
    if (size <= 0) return 0;
    int n = std::min<int>(size - 1, static_cast<int>(name.size()));
    std::memcpy(face, name.data(), static_cast<size_t>(n));
    face[n] = 0;
    return n;
}

BOOL ExtTextOutA(HDC hdc, int x, int y, UINT options, const RECT* rect, LPCSTR text, UINT count, const INT*) {
    auto& t = Table::Get();
    std::lock_guard lock(t.mu);
    Canvas c;
    if (!Open(hdc, c)) return FALSE;
    auto& dc = *c.dc;
    const LOGFONTA* lfp = FontOfDc(dc);
    LOGFONTA lf = lfp ? *lfp : DefaultFont();
    FontMetrics m = MetricsOf(lf);
    // With no text, nothing is drawn except an ETO_OPAQUE rectangle.
    int n = text ? static_cast<int>(count) : 0;
    int width = m.charWidth * n;
    UINT align = dc.s.textAlign;
    if (align & TA_UPDATECP) x = dc.s.pos.x, y = dc.s.pos.y;
    int left = x;
    // TA_CENTER contains TA_RIGHT's bit, and TA_BASELINE contains TA_BOTTOM's, so the equality
    // tests must come first. For a width of 70 at x = 100, centring gives left = 65.
    if ((align & TA_CENTER) == TA_CENTER)
        left = x - width / 2;
    else if (align & TA_RIGHT)
        left = x - width;
    int top = y;
    if ((align & TA_BASELINE) == TA_BASELINE)
        top = y - m.ascent;
    else if (align & TA_BOTTOM)
        top = y - m.height;
    // With TA_UPDATECP, the position moves past the text, or to its left edge for right alignment.
    if (align & TA_UPDATECP) dc.s.pos.x = (align & TA_RIGHT) ? left : left + width;
    COLORREF textColor = ResolveColor(dc, dc.s.textColor);
    if (c.printer) {
        if (rect && (options & ETO_OPAQUE)) PrinterDrawRect(dc, *rect, ResolveColor(dc, dc.s.bkColor), true, 0, false, 0);
        if (n) PrinterDrawText(dc, left, top, std::string(text, static_cast<size_t>(n)), lf, textColor);
        return TRUE;
    }
    // ETO_CLIPPED narrows the DC's clip only for this call; the saved state is restored
    // afterwards, except for the position updated above.
    DcState savedState = dc.s;
    if (rect && (options & ETO_OPAQUE)) {
        RECT r = DeviceRect(dc, rect->left, rect->top, rect->right, rect->bottom);
        IntersectRect(&r, &r, &c.clip);
        std::uint32_t raw = c.bmp->Encode(ResolveColor(dc, dc.s.bkColor));
        // The opaque rectangle is clipped to the DC's own clip and written with FillSpan, so the
        // DC's ROP2 does not apply to it.
        for (int yy = r.top; yy < r.bottom; ++yy) c.bmp->FillSpan(yy, r.left, r.right, raw);
    }
    if (rect && (options & ETO_CLIPPED)) {
        RECT r = DeviceRect(dc, rect->left, rect->top, rect->right, rect->bottom);
        // The clip rectangle is stored without the DC's origin offset, so it is shifted back here.
        OffsetRect(&r, -dc.origin.x, -dc.origin.y);
        if (dc.s.clipped)
            IntersectRect(&dc.s.clip, &dc.s.clip, &r);
        else
            dc.s.clip = r, dc.s.clipped = true;
    }
    // A background box is painted behind the text in opaque mode, unless the opaque rectangle has
    // already painted it.
    if (n && dc.s.bkMode == OPAQUE && !(rect && (options & ETO_OPAQUE))) {
        RECT r = DeviceRect(dc, left, top, left + width, top + m.height);
        // ClipOf is read again so that the narrowing from ETO_CLIPPED applies; c.clip was computed
        // before it.
        RECT clip = ClipOf(dc, *c.bmp);
        IntersectRect(&r, &r, &clip);
        std::uint32_t raw = c.bmp->Encode(ResolveColor(dc, dc.s.bkColor));
        for (int yy = r.top; yy < r.bottom; ++yy) c.bmp->FillSpan(yy, r.left, r.right, raw);
    }
    if (n) DrawGlyphs(dc, left, top, text, n, textColor, lf);
    POINT pos = dc.s.pos;
    dc.s = savedState;
    dc.s.pos = pos;
    return TRUE;
}

BOOL TextOutA(HDC hdc, int x, int y, LPCSTR text, int count) {
    if (count < 0) return FALSE;
    return ExtTextOutA(hdc, x, y, 0, nullptr, text, static_cast<UINT>(count), nullptr);
}

int DrawTextA(HDC hdc, LPCSTR text, int count, LPRECT rect, UINT format) {
    if (!rect || !text) return 0;
    // A negative count means the text ends at its terminating zero.
    std::string s = count < 0 ? std::string(text) : std::string(text, static_cast<size_t>(count));
    // '&' marks a mnemonic: not drawn ("&&" draws one).
    if (!(format & DT_NOPREFIX)) {
        std::string out;
        for (size_t i = 0; i < s.size(); ++i) {
            if (s[i] == '&') {
                // "Save &As" becomes "Save As", "A&&B" becomes "A&B", and a trailing '&' is
                // dropped.
                if (i + 1 < s.size() && s[i + 1] == '&') out += '&', ++i;
                continue;
            }
            out += s[i];
        }
        s = out;
    }
    if (format & DT_EXPANDTABS) {
        std::string out;
        for (char ch : s) {
            if (ch == '\t')
                do out += ' '; while (out.size() % 8);
            else
                out += ch;
        }
        s = out;
    }
    TEXTMETRICA tm{};
    if (!GetTextMetricsA(hdc, &tm)) return 0;
    int cw = tm.tmAveCharWidth, lh = tm.tmHeight;
    int boxW = rect->right - rect->left;
    std::vector<std::string> lines;
    if (format & DT_SINGLELINE) {
        for (auto& ch : s)
            if (ch == '\n' || ch == '\r') ch = ' ';
        lines.push_back(s);
    } else {
        size_t start = 0;
        // The loop runs while start ≤ size, so an empty string, or one ending in '\n', ends with
        // an empty line.
        while (start <= s.size()) {
            size_t nl = s.find('\n', start);
            std::string para = s.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
            if (!para.empty() && para.back() == '\r') para.pop_back();
            if ((format & DT_WORDBREAK) && cw > 0 && boxW > 0) {
                size_t maxChars = static_cast<size_t>(std::max(1, boxW / cw));
                while (para.size() > maxChars) {
                    // A line breaks at the last space at or before maxChars, with a hard cut when
                    // there is none. For boxW = 50 and cw = 7, maxChars is 7, and "hello world"
                    // becomes "hello" and "world".
                    size_t cut = para.rfind(' ', maxChars);
                    if (cut == std::string::npos || cut == 0) cut = maxChars;
                    lines.push_back(para.substr(0, cut));
                    para = para.substr(cut);
                    while (!para.empty() && para.front() == ' ') para.erase(0, 1);
                }
            }
            lines.push_back(para);
            if (nl == std::string::npos) break;
            start = nl + 1;
        }
    }
    if ((format & DT_END_ELLIPSIS) && cw > 0 && boxW > 0) {
        size_t maxChars = static_cast<size_t>(std::max(0, boxW / cw));
        for (auto& l : lines)
            if (l.size() > maxChars) l = maxChars >= 3 ? l.substr(0, maxChars - 3) + "..." : l.substr(0, maxChars);
    }
    int totalH = lh * static_cast<int>(lines.size());
    // DT_CALCRECT only measures: the width is the widest line times the character width, the
    // height is the line count times the line height, and nothing is drawn.
    if (format & DT_CALCRECT) {
        size_t widest = 0;
        for (auto& l : lines) widest = std::max(widest, l.size());
        rect->right = rect->left + static_cast<LONG>(widest) * cw;
        rect->bottom = rect->top + totalH;
        return totalH;
    }
    int y = rect->top;
    // Vertical centring and bottom placement apply only to single-line text; multi-line text
    // always starts at the top.
    if (format & DT_SINGLELINE) {
        if (format & DT_VCENTER)
            y = rect->top + (rect->bottom - rect->top - lh) / 2;
        else if (format & DT_BOTTOM)
            y = rect->bottom - lh;
    }
    // SaveDC and RestoreDC undo the clip narrowing made for drawing.
    int saved = SaveDC(hdc);
    if (!(format & DT_NOCLIP)) IntersectClipRect(hdc, rect->left, rect->top, rect->right, rect->bottom);
    for (auto& l : lines) {
        int w = cw * static_cast<int>(l.size());
        int x = rect->left;
        if (format & DT_CENTER)
            x = rect->left + (boxW - w) / 2;
        else if (format & DT_RIGHT)
            x = rect->right - w;
        // Each line is drawn left- and top-aligned, so the DC's own alignment, including
        // TA_UPDATECP, does not move it; the old alignment is put back after each line.
        UINT oldAlign = SetTextAlign(hdc, TA_LEFT | TA_TOP);
        TextOutA(hdc, x, y, l.data(), static_cast<int>(l.size()));
        SetTextAlign(hdc, oldAlign);
        y += lh;
    }
    RestoreDC(hdc, saved);
    return totalH;
}

// ---- Edges of the plain look ---------------------------------------------------------------

BOOL DrawEdge(HDC hdc, LPRECT rect, UINT edge, UINT flags) {
    if (!rect) return FALSE;
    COLORREF light = RGB(255, 255, 255), shadow = RGB(128, 128, 128), dark = RGB(64, 64, 64);
    // Raised edges get white top and left with dark bottom and right; sunken edges get grey top
    // and left with white bottom and right. Each side is one pixel wide, and the rectangle is not
    // adjusted.
    bool raised = edge & (BDR_RAISEDOUTER | BDR_RAISEDINNER);
    COLORREF tl = raised ? light : shadow, br = raised ? dark : light;
    HBRUSH a = CreateSolidBrush(tl), b = CreateSolidBrush(br);
    RECT r = *rect;
    if (flags & BF_TOP) {
        RECT e{r.left, r.top, r.right, r.top + 1};
        FillRect(hdc, &e, a);
    }
    if (flags & BF_LEFT) {
        RECT e{r.left, r.top, r.left + 1, r.bottom};
        FillRect(hdc, &e, a);
    }
    // Bottom and right sides are drawn after top and left, so they take the shared corner pixels.
    if (flags & BF_BOTTOM) {
        RECT e{r.left, r.bottom - 1, r.right, r.bottom};
        FillRect(hdc, &e, b);
    }
    if (flags & BF_RIGHT) {
        RECT e{r.right - 1, r.top, r.right, r.bottom};
        FillRect(hdc, &e, b);
    }
    DeleteObject(a);
    DeleteObject(b);
    (void)shadow;
    return TRUE;
}
