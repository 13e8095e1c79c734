#pragma once
// GDI objects behind their handles, and the pixel access that every drawing
// operation goes through.

#include <win/gdi.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace ovx::user::gdi {

struct Object {
    DWORD type = 0;
    bool stock = false;
    int selections = 0;  // how many DCs have it selected
    virtual ~Object() = default;
};

struct Pen : Object {
    int style = PS_SOLID;
    int width = 1;
    COLORREF color = 0;
    bool dcPen = false;  // DC_PEN: the DC's pen colour
};

struct Brush : Object {
    int style = BS_SOLID;
    COLORREF color = 0;
    int hatch = 0;
    std::shared_ptr<struct Bitmap> pattern;
    bool sysColor = false;
    bool dcBrush = false;  // DC_BRUSH: the DC's brush colour
};

struct Font : Object {
    LOGFONTA lf{};
};

struct Palette : Object {
    std::vector<PALETTEENTRY> entries;
};

struct Region : Object {
    std::vector<RECT> rects;  // union of disjoint rectangles
};

struct Bitmap : Object {
    int width = 0;
    int height = 0;
    int bpp = 32;
    int stride = 0;
    bool topDown = true;
    bool dib = false;
    std::uint8_t* bits = nullptr;
    std::vector<std::uint8_t> storage;
    std::vector<RGBQUAD> colors;  // colour table (<= 8 bits); empty for mono device bitmaps
    void* dc = nullptr;           // the DC it is selected into

    std::uint8_t* Row(int y) { return bits + static_cast<std::ptrdiff_t>(topDown ? y : height - 1 - y) * stride; }
    // Pixel value for a colour (nearest colour-table index for indexed formats).
    std::uint32_t Encode(COLORREF c) const;
    COLORREF Decode(std::uint32_t v) const;
    std::uint32_t ReadRaw(int x, int y);
    void WriteRaw(int x, int y, std::uint32_t v);
    COLORREF Read(int x, int y) { return Decode(ReadRaw(x, y)); }
    void Write(int x, int y, COLORREF c) { WriteRaw(x, y, Encode(c)); }
    void FillSpan(int y, int x0, int x1, std::uint32_t raw);
};

struct PageRecord;  // printer pages (print.cpp)
struct PrintJob;

struct DcState {
    HGDIOBJ pen = nullptr;
    HGDIOBJ brush = nullptr;
    HGDIOBJ font = nullptr;
    HGDIOBJ bitmap = nullptr;
    HGDIOBJ palette = nullptr;
    COLORREF textColor = 0;
    COLORREF bkColor = 0xFFFFFF;
    COLORREF dcBrushColor = 0xFFFFFF;
    COLORREF dcPenColor = 0;
    int bkMode = OPAQUE;
    int rop2 = R2_COPYPEN;
    int stretchMode = BLACKONWHITE;
    UINT textAlign = 0;
    POINT pos{};
    POINT viewportOrg{};
    POINT windowOrg{};
    bool clipped = false;
    RECT clip{};  // device coordinates, when clipped
};

enum class DcKind { Memory, Window, Screen, Printer, Info };

struct Dc : Object {
    DcKind kind = DcKind::Memory;
    DcState s;
    std::vector<DcState> saved;
    // Window and screen DCs draw into a surface at an origin, clipped to a
    // rectangle (both in surface pixels).
    std::shared_ptr<Bitmap> surface;
    POINT origin{};
    RECT bounds{};
    HWND window = nullptr;
    std::shared_ptr<PrintJob> job;  // printer DCs
    std::shared_ptr<Bitmap> defaultBitmap;
};

// The object table. Handles are 32-bit values; stock objects are never
// counted or deleted.
class Table {
public:
    static Table& Get();
    std::recursive_mutex mu;
    std::unordered_map<DWORD, std::shared_ptr<Object>> objects;
    DWORD next = 0x00200004;
    HGDIOBJ Insert(std::shared_ptr<Object> obj);
    template <typename T>
    std::shared_ptr<T> Find(const void* handle) {
        auto it = objects.find(static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(handle)));
        return it == objects.end() ? nullptr : std::dynamic_pointer_cast<T>(it->second);
    }
    long LiveCount();
    bool palettized = false;  // the screen's palette capability
    int screenBitsPerPixel = 32;  // the display's colour depth when it has no palette
};

inline HGDIOBJ ToHandle(DWORD v) { return reinterpret_cast<HGDIOBJ>(static_cast<ULONG_PTR>(v)); }

std::shared_ptr<Bitmap> NewBitmap(int width, int height, int bpp, bool topDown);
// The bitmap a DC draws into (null for information DCs).
std::shared_ptr<Bitmap> TargetOf(Dc& dc);
// Logical to surface pixels.
POINT ToDevice(const Dc& dc, int x, int y);
// The clip rectangle in surface pixels (intersected with the surface).
RECT ClipOf(Dc& dc, const Bitmap& target);
COLORREF ResolveColor(Dc& dc, COLORREF c);

// A DC on a window's top-level surface (BeginPaint, GetDC).
HDC CreateWindowDc(HWND hwnd, std::shared_ptr<Bitmap> surface, POINT origin, RECT bounds);
std::shared_ptr<Bitmap> BitmapOf(HBITMAP handle);

// Text in the built-in font.
struct FontMetrics {
    int height, ascent, descent, charWidth;
};
FontMetrics MetricsOf(const LOGFONTA& lf);
LOGFONTA DefaultFont();
const LOGFONTA* FontOfDc(Dc& dc);
void DrawGlyphs(Dc& dc, int x, int y, const char* text, int count, COLORREF color, const LOGFONTA& lf);

// Printing (print.cpp): a printer DC records its pages.
void PrinterDrawText(Dc& dc, int x, int y, const std::string& text, const LOGFONTA& lf, COLORREF color);
void PrinterDrawLine(Dc& dc, int x0, int y0, int x1, int y1, COLORREF color, int width);
void PrinterDrawRect(Dc& dc, const RECT& r, COLORREF fill, bool filled, COLORREF frame, bool framed, int penWidth);
void PrinterDrawImage(Dc& dc, const RECT& dest, const Bitmap& src, const RECT& srcRect);
void PrinterDcCaps(int index, int& value, bool& known);

}  // namespace ovx::user::gdi
