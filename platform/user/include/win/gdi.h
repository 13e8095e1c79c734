/*
 * Declares the memory-backed drawing interface. Colours are packed into a COLORREF by the macros
 * below, and the bitmap and font records keep exact byte layouts that the static_asserts check.
 * Every drawing call takes an HDC. A caller gets a context from CreateCompatibleDC, CreateDCA or
 * the window manager, selects pens, brushes, fonts, bitmaps and palettes into it with
 * SelectObject, draws, and reads state back through the Get functions. Typed handles such as HPEN
 * reach the generic HGDIOBJ functions through inline overloads that only cast. Printing uses the
 * same contexts: StartDocA, then StartPage and EndPage around each page, then EndDoc or AbortDoc.
 */
#pragma once
// GDI into memory: device contexts, bitmaps and DIB sections, pens,
// brushes, fonts with fixed, deterministic metrics, palettes, lines,
// rectangles, text, bit-block transfers, printer device contexts.
//
// Fonts: every face has the same metrics. A font of height h pixels
// (|lfHeight|, 16 when 0) has ascent h - h/4, descent h/4, average and
// maximum character width h/2 (at least 1), plus 1 for weights of 600 and
// more; every character (a fixed-pitch face) is that wide. Glyphs are the
// window system's own built-in bitmap font, scaled to the cell.

#include <win/types.h>

// ---- Colours ------------------------------------------------------------------
using COLORREF = DWORD;
using LPCOLORREF = DWORD*;
// Packs red into bits 0-7, green into bits 8-15 and blue into bits 16-23, leaving the top byte
// zero. Each argument is first cut to a BYTE, so RGB(0x112, 0x34, 0x56) gives 0x00563412 and the
// stray 0x100 of red is dropped.
#define RGB(r, g, b) \
    (static_cast<COLORREF>(static_cast<BYTE>(r) | (static_cast<WORD>(static_cast<BYTE>(g)) << 8) | \
                           (static_cast<DWORD>(static_cast<BYTE>(b)) << 16)))
// The three extractors undo RGB by shift and mask only, so a flag in the top byte is ignored:
// GetRValue(PALETTERGB(1, 2, 3)) is 1, and GetBValue(0x00563412) is 0x56.
#define GetRValue(c) (static_cast<BYTE>((c) & 0xFF))
#define GetGValue(c) (static_cast<BYTE>(((c) >> 8) & 0xFF))
#define GetBValue(c) (static_cast<BYTE>(((c) >> 16) & 0xFF))
// Keeps only the low 16 bits of the index and sets 0x01 in the top byte, so PALETTEINDEX(5) is
// 0x01000005 and PALETTEINDEX(0x10005) is also 0x01000005.
#define PALETTEINDEX(i) (static_cast<COLORREF>(0x01000000 | static_cast<DWORD>(static_cast<WORD>(i))))
// Packs the same way as RGB but with 0x02 in the top byte: PALETTERGB(1, 2, 3) is 0x02030201.
#define PALETTERGB(r, g, b) (0x02000000 | RGB(r, g, b))
// CLR_INVALID and CLR_NONE are the same all-ones value, so a returned colour cannot show which of
// the two was meant. Neither can come out of RGB, whose top byte is always zero.
#define CLR_INVALID 0xFFFFFFFFu
#define CLR_NONE 0xFFFFFFFFu
#define CLR_DEFAULT 0xFF000000u

// ---- Bitmaps --------------------------------------------------------------------
#pragma pack(push, 2)
struct BITMAPFILEHEADER {
    WORD bfType;
    DWORD bfSize;
    WORD bfReserved1;
    WORD bfReserved2;
    DWORD bfOffBits;
};
#pragma pack(pop)
struct BITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    LONG biHeight;  // negative: rows top-down
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
};
using LPBITMAPINFOHEADER = BITMAPINFOHEADER*;
// Stored blue first, the reverse of a COLORREF's low-to-high byte order. Turning RGB(r, g, b) into
// an RGBQUAD therefore means putting GetBValue into rgbBlue and GetRValue into rgbRed, not copying
// the four bytes.
struct RGBQUAD {
    BYTE rgbBlue;
    BYTE rgbGreen;
    BYTE rgbRed;
    BYTE rgbReserved;
};
struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    // sizeof(BITMAPINFO) counts only one colour entry. A header with a longer colour table needs a
    // buffer sized for the header plus all of its RGBQUADs.
    RGBQUAD bmiColors[1];
};
using LPBITMAPINFO = BITMAPINFO*;
// Width and height are unsigned 16-bit here, so this older header cannot express a negative
// (top-down) height. Its first DWORD holds the header size just as biSize does, 12 here against
// 40, which is how a reader can tell the two headers apart.
struct BITMAPCOREHEADER {
    DWORD bcSize;
    WORD bcWidth;
    WORD bcHeight;
    WORD bcPlanes;
    WORD bcBitCount;
};
// The file header's 14 bytes depend on the pack(push, 2) around it. With natural alignment bfSize
// would start at offset 4 and the struct would grow to 16 bytes, out of step with the 14-byte
// header of a .bmp file. The info header's eleven fields add up to 40 bytes with no padding, which
// the next assertion holds.
static_assert(sizeof(BITMAPFILEHEADER) == 14);
static_assert(sizeof(BITMAPINFOHEADER) == 40);
#define BI_RGB 0L
#define BI_RLE8 1L
#define BI_RLE4 2L
#define BI_BITFIELDS 3L

struct BITMAP {
    LONG bmType;
    LONG bmWidth;
    LONG bmHeight;
    LONG bmWidthBytes;
    WORD bmPlanes;
    WORD bmBitsPixel;
    LPVOID bmBits;
};
// Begins with a whole BITMAP, so its first sizeof(BITMAP) bytes read the same as a plain bitmap's
// description. dsBitfields holds the three colour masks that go with BI_BITFIELDS.
struct DIBSECTION {
    BITMAP dsBm;
    BITMAPINFOHEADER dsBmih;
    DWORD dsBitfields[3];
    HANDLE dshSection;
    DWORD dsOffset;
};

#define DIB_RGB_COLORS 0
#define DIB_PAL_COLORS 1
// Passed as CreateDIBitmap's init argument to say that bits and info hold initial pixels to copy
// in.
#define CBM_INIT 0x04L

HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section, DWORD offset);
HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits);
HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height);
HBITMAP CreateDIBitmap(HDC dc, const BITMAPINFOHEADER* header, DWORD init, const void* bits,
                       const BITMAPINFO* info, UINT usage);
int GetDIBits(HDC dc, HBITMAP bitmap, UINT start, UINT lines, LPVOID bits, LPBITMAPINFO info, UINT usage);
int SetDIBits(HDC dc, HBITMAP bitmap, UINT start, UINT lines, const void* bits, const BITMAPINFO* info,
              UINT usage);
UINT GetDIBColorTable(HDC dc, UINT start, UINT count, RGBQUAD* colors);
UINT SetDIBColorTable(HDC dc, UINT start, UINT count, const RGBQUAD* colors);
LONG GetBitmapBits(HBITMAP bitmap, LONG size, LPVOID bits);
BOOL GetBitmapDimensionEx(HBITMAP bitmap, SIZE* size);
// Flushes pending drawing (nothing is pending here).
BOOL GdiFlush();

// ---- Device contexts --------------------------------------------------------------
// The "screen" is a 32-bit device unless its palette capability is switched
// on (ovx/platform/ui_automation.h), then it reports 8 bits and RC_PALETTE.
HDC CreateCompatibleDC(HDC dc);
HDC CreateDCA(LPCSTR driver, LPCSTR device, LPCSTR output, const void* initData);
HDC CreateICA(LPCSTR driver, LPCSTR device, LPCSTR output, const void* initData);
// DeleteDC is for contexts made by CreateCompatibleDC, CreateDCA or CreateICA. A context from
// GetDC or BeginPaint goes back through ReleaseDC or EndPaint instead.
BOOL DeleteDC(HDC dc);
// SaveDC returns a level number for RestoreDC. A negative value passed to RestoreDC counts back
// from the latest save, with -1 meaning the last one.
int SaveDC(HDC dc);
BOOL RestoreDC(HDC dc, int saved);
// Index values for GetDeviceCaps below. RASTERCAPS answers with a set of RC_ bits, so test a
// capability with &, as in GetDeviceCaps(dc, RASTERCAPS) & RC_PALETTE. Per the screen note above,
// that test is nonzero for the screen only while its palette capability is on.
#define HORZSIZE 4
#define VERTSIZE 6
#define HORZRES 8
#define VERTRES 10
#define BITSPIXEL 12
#define PLANES 14
#define NUMCOLORS 24
#define RASTERCAPS 38
#define LOGPIXELSX 88
#define LOGPIXELSY 90
#define SIZEPALETTE 104
#define NUMRESERVED 106
#define COLORRES 108
#define PHYSICALWIDTH 110
#define PHYSICALHEIGHT 111
#define PHYSICALOFFSETX 112
#define PHYSICALOFFSETY 113
// TECHNOLOGY answers DT_RASDISPLAY or DT_RASPRINTER, which is one way to tell a printer context
// from a display one.
#define TECHNOLOGY 2
#define DT_RASDISPLAY 1
#define DT_RASPRINTER 2
#define RC_BITBLT 1
#define RC_PALETTE 0x0100
#define RC_DIBTODEV 0x0200
#define RC_STRETCHBLT 0x0800
#define RC_STRETCHDIB 0x2000
int GetDeviceCaps(HDC dc, int index);
// SelectObject returns the object of the same kind that was selected before. Selecting that one
// back before DeleteObject keeps the context from holding a deleted object.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
HGDIOBJ GetCurrentObject(HDC dc, UINT type);
BOOL DeleteObject(HGDIOBJ object);
int GetObjectA(HGDIOBJ object, int size, LPVOID buffer);
DWORD GetObjectType(HGDIOBJ object);
#define OBJ_PEN 1
#define OBJ_BRUSH 2
#define OBJ_DC 3
#define OBJ_PAL 5
#define OBJ_FONT 6
#define OBJ_BITMAP 7
#define OBJ_REGION 8
#define OBJ_MEMDC 10
#define OBJ_EXTPEN 11
// Both are all ones. GDI_ERROR is the 32-bit number for numeric results. HGDI_ERROR is a handle
// built from LONG_PTR -1, so every bit of the pointer is set, and it is what SelectObject's result
// is compared against.
#define GDI_ERROR 0xFFFFFFFFu
#define HGDI_ERROR (reinterpret_cast<HGDIOBJ>(static_cast<LONG_PTR>(-1)))

// Indices for GetStockObject. HOLLOW_BRUSH is NULL_BRUSH under another name, so both ask for the
// same stock brush.
#define WHITE_BRUSH 0
#define LTGRAY_BRUSH 1
#define GRAY_BRUSH 2
#define DKGRAY_BRUSH 3
#define BLACK_BRUSH 4
#define NULL_BRUSH 5
#define HOLLOW_BRUSH NULL_BRUSH
#define WHITE_PEN 6
#define BLACK_PEN 7
#define NULL_PEN 8
#define OEM_FIXED_FONT 10
#define ANSI_FIXED_FONT 11
#define ANSI_VAR_FONT 12
#define SYSTEM_FONT 13
#define DEVICE_DEFAULT_FONT 14
#define DEFAULT_PALETTE 15
#define SYSTEM_FIXED_FONT 16
#define DEFAULT_GUI_FONT 17
#define DC_BRUSH 18
#define DC_PEN 19
HGDIOBJ GetStockObject(int index);

// Every kind of GDI handle passes where any GDI object is taken, as with
// Windows' strict handle types.
#define OVX_GDI_OBJECT_OVERLOADS(H)                                                                       \
    inline HGDIOBJ SelectObject(HDC dc, H object) { return SelectObject(dc, reinterpret_cast<HGDIOBJ>(object)); } \
    inline BOOL DeleteObject(H object) { return DeleteObject(reinterpret_cast<HGDIOBJ>(object)); }           \
    inline int GetObjectA(H object, int size, LPVOID buffer) {                                            \
        return GetObjectA(reinterpret_cast<HGDIOBJ>(object), size, buffer);                               \
    }                                                                                                     \
    inline DWORD GetObjectType(H object) { return GetObjectType(reinterpret_cast<HGDIOBJ>(object)); }
// Each expansion adds SelectObject, DeleteObject, GetObjectA and GetObjectType overloads for one
// handle type. Each overload casts the handle to HGDIOBJ and calls the generic function, so typed
// handles pass without casts at the call site. HDC gets only GetObjectType, added by hand after
// the list. The macro is undefined right afterwards so its name does not reach includers.
OVX_GDI_OBJECT_OVERLOADS(HPEN)
OVX_GDI_OBJECT_OVERLOADS(HBRUSH)
OVX_GDI_OBJECT_OVERLOADS(HFONT)
OVX_GDI_OBJECT_OVERLOADS(HBITMAP)
OVX_GDI_OBJECT_OVERLOADS(HPALETTE)
OVX_GDI_OBJECT_OVERLOADS(HRGN)
#undef OVX_GDI_OBJECT_OVERLOADS
inline DWORD GetObjectType(HDC dc) { return GetObjectType(reinterpret_cast<HGDIOBJ>(dc)); }

// Coordinates: MM_TEXT only; the viewport and window origins shift drawing.
#define MM_TEXT 1
int SetMapMode(HDC dc, int mode);
int GetMapMode(HDC dc);
BOOL SetViewportOrgEx(HDC dc, int x, int y, LPPOINT old);
BOOL GetViewportOrgEx(HDC dc, LPPOINT point);
BOOL SetWindowOrgEx(HDC dc, int x, int y, LPPOINT old);
BOOL GetWindowOrgEx(HDC dc, LPPOINT point);
BOOL OffsetViewportOrgEx(HDC dc, int x, int y, LPPOINT old);
// Under MM_TEXT a logical point maps to device coordinates as logical minus window origin plus
// viewport origin, and DPtoLP goes the other way. With window origin (10, 0) and viewport origin
// (0, 0), logical x 15 lands on device x 5. Both calls convert count points in place.
BOOL DPtoLP(HDC dc, LPPOINT points, int count);
BOOL LPtoDP(HDC dc, LPPOINT points, int count);

// Clipping by one rectangle (an intersection of the rectangles asked for).
#define NULLREGION 1
// Results of the clip and region calls; ERROR, being 0, is the failure value. The RGN_ values are
// the modes of CombineRgn.
#define SIMPLEREGION 2
#define COMPLEXREGION 3
#define ERROR 0
#define RGN_AND 1
#define RGN_OR 2
#define RGN_XOR 3
#define RGN_DIFF 4
#define RGN_COPY 5
// By the one-rectangle rule above, intersecting a clip of (0, 0, 100, 100) with (50, 50, 200, 200)
// leaves (50, 50, 100, 100).
int IntersectClipRect(HDC dc, int left, int top, int right, int bottom);
int ExcludeClipRect(HDC dc, int left, int top, int right, int bottom);
int GetClipBox(HDC dc, LPRECT rect);
int SelectClipRgn(HDC dc, HRGN region);
HRGN CreateRectRgn(int left, int top, int right, int bottom);
HRGN CreateRectRgnIndirect(const RECT* rect);
int CombineRgn(HRGN dest, HRGN a, HRGN b, int mode);
int GetRgnBox(HRGN region, LPRECT rect);
BOOL PtInRegion(HRGN region, int x, int y);

// ---- Pens, brushes and colours of a DC ------------------------------------------
#define PS_SOLID 0
#define PS_DASH 1
#define PS_DOT 2
#define PS_DASHDOT 3
#define PS_DASHDOTDOT 4
#define PS_NULL 5
#define PS_INSIDEFRAME 6
// lopnWidth is a POINT, and the pen width is its x member.
struct LOGPEN {
    UINT lopnStyle;
    POINT lopnWidth;
    COLORREF lopnColor;
};
HPEN CreatePen(int style, int width, COLORREF color);
HPEN CreatePenIndirect(const LOGPEN* pen);
// These brush styles share the BS_ prefix with the button styles of the window manager header and
// overlap their values (BS_HATCHED and BS_CHECKBOX are both 2), so only the call they are passed
// to decides their meaning. BS_NULL and BS_HOLLOW are the same value.
#define BS_SOLID 0
#define BS_NULL 1
#define BS_HOLLOW 1
#define BS_HATCHED 2
#define BS_PATTERN 3
#define HS_HORIZONTAL 0
#define HS_VERTICAL 1
#define HS_FDIAGONAL 2
#define HS_BDIAGONAL 3
#define HS_CROSS 4
#define HS_DIAGCROSS 5
struct LOGBRUSH {
    UINT lbStyle;
    COLORREF lbColor;
    // Holds an HS_ value for BS_HATCHED brushes. It is pointer-sized, so a bitmap handle also
    // fits, as BS_PATTERN takes.
    ULONG_PTR lbHatch;
};
HBRUSH CreateSolidBrush(COLORREF color);
HBRUSH CreateHatchBrush(int hatch, COLORREF color);
HBRUSH CreatePatternBrush(HBITMAP bitmap);
HBRUSH CreateBrushIndirect(const LOGBRUSH* brush);
COLORREF SetDCBrushColor(HDC dc, COLORREF color);
COLORREF SetDCPenColor(HDC dc, COLORREF color);

COLORREF SetTextColor(HDC dc, COLORREF color);
COLORREF GetTextColor(HDC dc);
COLORREF SetBkColor(HDC dc, COLORREF color);
COLORREF GetBkColor(HDC dc);
#define TRANSPARENT 1
#define OPAQUE 2
int SetBkMode(HDC dc, int mode);
int GetBkMode(HDC dc);
#define R2_BLACK 1
#define R2_NOT 6
#define R2_XORPEN 7
#define R2_NOP 11
#define R2_COPYPEN 13
#define R2_WHITE 16
int SetROP2(HDC dc, int mode);
int GetROP2(HDC dc);
#define BLACKONWHITE 1
#define WHITEONBLACK 2
#define COLORONCOLOR 3
#define HALFTONE 4
int SetStretchBltMode(HDC dc, int mode);
int GetStretchBltMode(HDC dc);

// ---- Drawing ------------------------------------------------------------------------
COLORREF SetPixel(HDC dc, int x, int y, COLORREF color);
// SetPixel returns a colour, while SetPixelV returns only success, for callers that do not need
// the colour.
BOOL SetPixelV(HDC dc, int x, int y, COLORREF color);
COLORREF GetPixel(HDC dc, int x, int y);
// MoveToEx sets the current position without drawing. LineTo draws from that position to the given
// point and leaves the position there, so a chain of LineTo calls draws connected segments.
BOOL MoveToEx(HDC dc, int x, int y, LPPOINT old);
BOOL LineTo(HDC dc, int x, int y);
BOOL GetCurrentPositionEx(HDC dc, LPPOINT point);
BOOL Polyline(HDC dc, const POINT* points, int count);
BOOL Polygon(HDC dc, const POINT* points, int count);
BOOL Rectangle(HDC dc, int left, int top, int right, int bottom);
BOOL RoundRect(HDC dc, int left, int top, int right, int bottom, int width, int height);
BOOL Ellipse(HDC dc, int left, int top, int right, int bottom);
BOOL PatBlt(HDC dc, int x, int y, int width, int height, DWORD rop);

// Raster operations of the blits.
#define SRCCOPY 0x00CC0020u
#define SRCPAINT 0x00EE0086u
#define SRCAND 0x008800C6u
#define SRCINVERT 0x00660046u
#define SRCERASE 0x00440328u
#define NOTSRCCOPY 0x00330008u
#define NOTSRCERASE 0x001100A6u
#define MERGEPAINT 0x00BB0226u
#define PATCOPY 0x00F00021u
#define PATINVERT 0x005A0049u
#define DSTINVERT 0x00550009u
#define BLACKNESS 0x00000042u
#define WHITENESS 0x00FF0062u
// BitBlt copies width by height pixels at the same scale. StretchBlt below scales the source
// rectangle onto the destination rectangle under the mode set by SetStretchBltMode.
BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC src, int srcX, int srcY, DWORD rop);
// A negative width or height on either side mirrors the picture.
BOOL StretchBlt(HDC dest, int x, int y, int width, int height, HDC src, int srcX, int srcY, int srcWidth,
                int srcHeight, DWORD rop);
int StretchDIBits(HDC dc, int x, int y, int width, int height, int srcX, int srcY, int srcWidth, int srcHeight,
                  const void* bits, const BITMAPINFO* info, UINT usage, DWORD rop);
int SetDIBitsToDevice(HDC dc, int x, int y, DWORD width, DWORD height, int srcX, int srcY, UINT startScan,
                      UINT scanLines, const void* bits, const BITMAPINFO* info, UINT usage);

// ---- Palettes ---------------------------------------------------------------------------
struct PALETTEENTRY {
    // Red comes first, the same low-to-high order as a COLORREF and the reverse of RGBQUAD.
    BYTE peRed;
    BYTE peGreen;
    BYTE peBlue;
    BYTE peFlags;
};
// palNumEntries gives the real number of entries, but sizeof(LOGPALETTE) covers only one. A
// palette of n entries needs room for the two WORDs plus n PALETTEENTRY records.
struct LOGPALETTE {
    WORD palVersion;
    WORD palNumEntries;
    PALETTEENTRY palPalEntry[1];
};
#define PC_RESERVED 0x01
#define PC_EXPLICIT 0x02
#define PC_NOCOLLAPSE 0x04
HPALETTE CreatePalette(const LOGPALETTE* palette);
HPALETTE CreateHalftonePalette(HDC dc);
HPALETTE SelectPalette(HDC dc, HPALETTE palette, BOOL forceBackground);
UINT RealizePalette(HDC dc);
UINT GetPaletteEntries(HPALETTE palette, UINT start, UINT count, PALETTEENTRY* entries);
UINT SetPaletteEntries(HPALETTE palette, UINT start, UINT count, const PALETTEENTRY* entries);
UINT GetNearestPaletteIndex(HPALETTE palette, COLORREF color);
UINT GetSystemPaletteEntries(HDC dc, UINT start, UINT count, PALETTEENTRY* entries);

// ---- Fonts and text ------------------------------------------------------------------------
#define LF_FACESIZE 32
// lfFaceName holds LF_FACESIZE CHARs including the terminating zero, so a face name can have at
// most 31 characters.
struct LOGFONTA {
    LONG lfHeight;
    LONG lfWidth;
    LONG lfEscapement;
    LONG lfOrientation;
    LONG lfWeight;
    BYTE lfItalic;
    BYTE lfUnderline;
    BYTE lfStrikeOut;
    BYTE lfCharSet;
    BYTE lfOutPrecision;
    BYTE lfClipPrecision;
    BYTE lfQuality;
    BYTE lfPitchAndFamily;
    CHAR lfFaceName[LF_FACESIZE];
};
// Five LONGs (20 bytes), eight BYTEs and the 32-byte face name make 60 bytes, which also pins LONG
// at 4 bytes.
static_assert(sizeof(LOGFONTA) == 60);
using LPLOGFONTA = LOGFONTA*;
// By the metrics stated at the top, FW_SEMIBOLD (600) is the first weight that widens characters.
// A 16-pixel font is 8 pixels wide at FW_NORMAL and 9 wide at FW_SEMIBOLD or FW_BOLD.
#define FW_DONTCARE 0
#define FW_THIN 100
#define FW_LIGHT 300
#define FW_NORMAL 400
#define FW_MEDIUM 500
#define FW_SEMIBOLD 600
#define FW_BOLD 700
#define FW_HEAVY 900
#define ANSI_CHARSET 0
#define DEFAULT_CHARSET 1
#define OUT_DEFAULT_PRECIS 0
#define CLIP_DEFAULT_PRECIS 0
#define DEFAULT_QUALITY 0
#define DEFAULT_PITCH 0
// lfPitchAndFamily combines one pitch value in the low bits with one family in the high nibble:
// FIXED_PITCH | FF_MODERN is 0x31.
#define FIXED_PITCH 1
#define VARIABLE_PITCH 2
#define FF_DONTCARE 0x00
#define FF_ROMAN 0x10
#define FF_SWISS 0x20
#define FF_MODERN 0x30
// The arguments follow the LOGFONTA fields in order, with faceName standing for lfFaceName;
// CreateFontIndirectA takes the same data as a record.
HFONT CreateFontA(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                  DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision,
                  DWORD quality, DWORD pitchAndFamily, LPCSTR faceName);
HFONT CreateFontIndirectA(const LOGFONTA* font);

// Filled from the fixed metrics stated at the top. lfHeight -20 gives h 20, tmAscent 15, tmDescent
// 5, and tmAveCharWidth and tmMaxCharWidth 10. lfHeight 0 means h 16. A 1-pixel font has descent 0
// and width 1, the floor applying because 1/2 is 0.
struct TEXTMETRICA {
    LONG tmHeight;
    LONG tmAscent;
    LONG tmDescent;
    LONG tmInternalLeading;
    LONG tmExternalLeading;
    LONG tmAveCharWidth;
    LONG tmMaxCharWidth;
    LONG tmWeight;
    LONG tmOverhang;
    LONG tmDigitizedAspectX;
    LONG tmDigitizedAspectY;
    BYTE tmFirstChar;
    BYTE tmLastChar;
    BYTE tmDefaultChar;
    BYTE tmBreakChar;
    BYTE tmItalic;
    BYTE tmUnderlined;
    BYTE tmStruckOut;
    BYTE tmPitchAndFamily;
    BYTE tmCharSet;
};
BOOL GetTextMetricsA(HDC dc, TEXTMETRICA* metrics);
// Since every character has the same width, a run's width is count times the character width:
// "hello" in a 16-pixel normal-weight font measures 40.
BOOL GetTextExtentPoint32A(HDC dc, LPCSTR text, int count, SIZE* size);
BOOL GetTextExtentPointA(HDC dc, LPCSTR text, int count, SIZE* size);
int GetTextFaceA(HDC dc, int size, LPSTR face);
// TA_CENTER (6) contains TA_RIGHT's bit and TA_BASELINE (24) contains TA_BOTTOM's, so read
// alignment by masking, as (align & TA_BASELINE) == TA_BASELINE, rather than by testing single
// bits. TA_LEFT and TA_TOP are 0 and cannot be tested with & at all.
#define TA_NOUPDATECP 0
#define TA_UPDATECP 1
#define TA_LEFT 0
#define TA_RIGHT 2
#define TA_CENTER 6
#define TA_TOP 0
#define TA_BOTTOM 8
#define TA_BASELINE 24
UINT SetTextAlign(HDC dc, UINT align);
UINT GetTextAlign(HDC dc);
BOOL TextOutA(HDC dc, int x, int y, LPCSTR text, int count);
#define ETO_OPAQUE 0x0002
#define ETO_CLIPPED 0x0004
BOOL ExtTextOutA(HDC dc, int x, int y, UINT options, const RECT* rect, LPCSTR text, UINT count, const INT* dx);

// DT_TOP and DT_LEFT are 0, so they are the alignment whenever no other alignment bit is set and
// cannot be tested with &.
#define DT_TOP 0x00000000
#define DT_LEFT 0x00000000
#define DT_CENTER 0x00000001
#define DT_RIGHT 0x00000002
#define DT_VCENTER 0x00000004
#define DT_BOTTOM 0x00000008
#define DT_WORDBREAK 0x00000010
#define DT_SINGLELINE 0x00000020
#define DT_EXPANDTABS 0x00000040
#define DT_NOCLIP 0x00000100
#define DT_CALCRECT 0x00000400
#define DT_NOPREFIX 0x00000800
#define DT_END_ELLIPSIS 0x00008000
#define DT_PATH_ELLIPSIS 0x00004000
// Returns the height of the text drawn; DT_CALCRECT measures only.
int DrawTextA(HDC dc, LPCSTR text, int count, LPRECT rect, UINT format);

// Font resources the programs carry as a LOGFONT record: added for the
// process, found again by face name.
int AddFontResourceA(LPCSTR fileName);
BOOL RemoveFontResourceA(LPCSTR fileName);
HANDLE AddFontMemResourceEx(PVOID data, DWORD size, PVOID reserved, DWORD* installed);
BOOL RemoveFontMemResourceEx(HANDLE handle);

// ---- Printing ------------------------------------------------------------------------------
struct DOCINFOA {
    // cbSize takes sizeof(DOCINFOA).
    int cbSize;
    LPCSTR lpszDocName;
    LPCSTR lpszOutput;  // a file: the document is written there as PDF
    LPCSTR lpszDatatype;
    DWORD fwType;
};
// A printer device context ("WINSPOOL" driver or from the print dialog)
// records each page; EndDoc writes the pages as a PDF document into the
// output file, else into "<root>/printer/<document name>.pdf".
#define SP_ERROR (-1)
// SP_ERROR is the failure result of the job calls; StartDocA's success result is a positive job
// number.
int StartDocA(HDC dc, const DOCINFOA* info);
int EndDoc(HDC dc);
int StartPage(HDC dc);
int EndPage(HDC dc);
int AbortDoc(HDC dc);
// The abort procedure receives the printer context and an error code, and returns FALSE to cancel
// the job.
int SetAbortProc(HDC dc, BOOL(CALLBACK* proc)(HDC, int));
