// The printer: a 300 dpi Letter page with a quarter-inch unprintable margin.
// A printer DC records each page as PDF drawing operators (text in
// Courier at the font's height and fixed character width, lines, rectangles, images); EndDoc writes
// the document as a PDF file that any viewer opens.

#include "gdi_internal.h"

#include <ovx/platform/host_files.h>
#include <ovx/platform/machine_root.h>

#include <win/user.h>

#include <cstdio>
#include <memory>
#include <ostream>
#include <mutex>
#include <sstream>
#include <sys/stat.h>

namespace ovx::user::gdi {

namespace {
// Device pixels per inch. Pt turns device pixels into PDF points at 72 per inch, so 300 px become
// 72 pt.
constexpr int kDpi = 300;
constexpr int kPhysicalWidth = 2550;   // 8.5 in
constexpr int kPhysicalHeight = 3300;  // 11 in
// The unprintable margin in device pixels on every side. Printable sizes subtract it twice, e.g.
// HORZRES = 2550 - 2 * 75 = 2400.
constexpr int kOffset = 75;            // 0.25 in

// Guards g_printed, which holds the output path of every PDF that EndDoc wrote successfully.
std::mutex g_printedMu;
std::vector<std::string> g_printed;

// The physical page maps exactly onto the PDF MediaBox: 2550 px give 612 pt and 3300 px give 792
// pt.
double Pt(double px) { return px * 72.0 / kDpi; }

// Formats a number with two decimals for the content stream, e.g. 0.5 becomes "0.50".
std::string Num(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f", v);
    return buf;
}

// Gives the three 0..1 components that precede an rg (fill) or RG (stroke) operator. For example,
// RGB(255, 0, 128) becomes "1.00 0.00 0.50".
std::string Color(COLORREF c) {
    return Num(GetRValue(c) / 255.0) + " " + Num(GetGValue(c) / 255.0) + " " + Num(GetBValue(c) / 255.0);
}

}  // namespace

// The document being printed on one printer DC. Drawing appends operators to current and image
// objects to currentImages. EndPage moves both into pages and images at the same index, and
// WritePdf relies on that pairing.
struct PrintJob {
    std::string device;
    std::string docName;
    std::string output;
    std::vector<std::string> pages;
    std::vector<std::vector<std::string>> images;  // per page: image XObject streams (header + data)
    std::string current;
    std::vector<std::string> currentImages;
    bool inDoc = false;
    bool inPage = false;
};

std::shared_ptr<PrintJob> NewPrintJob(const char* device) {
    auto job = std::make_shared<PrintJob>();
    job->device = device ? device : "OVX Printer";
    return job;
}

// Answers GetDeviceCaps for a printer DC. known is false and value 0 for any index not listed.
// Sizes in millimetres use integer division: HORZSIZE = 2400 * 254 / 3000 = 203, and VERTSIZE =
// 3150 * 254 / 3000 = 266.
void PrinterDcCaps(int index, int& value, bool& known) {
    known = true;
    switch (index) {
        case TECHNOLOGY: value = DT_RASPRINTER; return;
        case HORZRES: value = kPhysicalWidth - 2 * kOffset; return;
        case VERTRES: value = kPhysicalHeight - 2 * kOffset; return;
        case HORZSIZE: value = (kPhysicalWidth - 2 * kOffset) * 254 / (kDpi * 10); return;
        case VERTSIZE: value = (kPhysicalHeight - 2 * kOffset) * 254 / (kDpi * 10); return;
        case LOGPIXELSX:
        case LOGPIXELSY: value = kDpi; return;
        case PHYSICALWIDTH: value = kPhysicalWidth; return;
        case PHYSICALHEIGHT: value = kPhysicalHeight; return;
        case PHYSICALOFFSETX:
        case PHYSICALOFFSETY: value = kOffset; return;
        case BITSPIXEL: value = 24; return;
        case PLANES: value = 1; return;
        case NUMCOLORS: value = -1; return;
        case RASTERCAPS: value = RC_BITBLT | RC_STRETCHBLT | RC_DIBTODEV | RC_STRETCHDIB; return;
    }
    known = false;
    value = 0;
}

namespace {

// PDF user space: points from the bottom left of the physical page.
double PdfX(const Dc& dc, int x) { return Pt(ToDevice(dc, x, 0).x + kOffset); }
// PDF y grows upward from the page bottom, while device y grows downward from the printable area's
// top. Device y 0 therefore maps to 3300 - 75 = 3225 px, which is 774 pt.
double PdfY(const Dc& dc, int y) { return Pt(kPhysicalHeight - (ToDevice(dc, 0, y).y + kOffset)); }

// Drawing outside a StartPage/EndPage pair is dropped silently.
bool Recording(Dc& dc) { return dc.job && dc.job->inPage; }

// Backslash-escapes parentheses and backslashes so the PDF string literal stays balanced, and
// turns control bytes into spaces. For example, "a(b" becomes "a\(b".
std::string Escape(const std::string& s) {
    std::string out;
    for (unsigned char c : s) {
        if (c == '(' || c == ')' || c == '\\') out += '\\';
        if (c < 32) c = ' ';
        out += static_cast<char>(c);
    }
    return out;
}

}  // namespace

// Records one text run on the open page. Bold fonts pick Courier-Bold.
void PrinterDrawText(Dc& dc, int x, int y, const std::string& text, const LOGFONTA& lf, COLORREF color) {
    if (!Recording(dc)) return;
    FontMetrics m = MetricsOf(lf);
    // Courier (0.6 em per character) at an em of the cell height, squeezed
    // horizontally so each character takes exactly the layout's fixed width:
    // the page shows what GetTextExtentPoint32A measured.
    double size = Pt(m.height);
    // Tz is a horizontal scale in percent. With a height of 50 px and a charWidth of 25, the
    // result is 100 * 25 / 30 = 83.33, so each glyph is narrowed to the measured width. The font
    // size is Pt(50) = 12 pt.
    double squeeze = 100.0 * m.charWidth / (0.6 * m.height);
    // /F1 and /F2 are the two fonts that every page's resources name, as objects 3 and 4 in
    // WritePdf.
    const char* font = lf.lfWeight >= FW_SEMIBOLD ? "/F2" : "/F1";
    // Td places the baseline, while y is the top of the text cell, so the ascent is added before
    // the flip.
    dc.job->current += "BT " + std::string(font) + " " + Num(size) + " Tf " + Num(squeeze) + " Tz " + Color(color) + " rg " +
                       Num(PdfX(dc, x)) + " " + Num(PdfY(dc, y + m.ascent)) + " Td (" + Escape(text) + ") Tj ET\n";
}

// Strokes one segment. The pen width becomes points, and RG sets the stroke colour, separate from
// the rg fill colour.
void PrinterDrawLine(Dc& dc, int x0, int y0, int x1, int y1, COLORREF color, int width) {
    if (!Recording(dc)) return;
    dc.job->current += Num(Pt(width)) + " w " + Color(color) + " RG " + Num(PdfX(dc, x0)) + " " + Num(PdfY(dc, y0)) +
                       " m " + Num(PdfX(dc, x1)) + " " + Num(PdfY(dc, y1)) + " l S\n";
}

void PrinterDrawRect(Dc& dc, const RECT& r, COLORREF fill, bool filled, COLORREF frame, bool framed, int penWidth) {
    if (!Recording(dc)) return;
    // The re operator takes the lower-left corner, so the bottom edge is used for y. The same box
    // is filled first and stroked second, so the frame lies over the fill.
    std::string box = Num(PdfX(dc, r.left)) + " " + Num(PdfY(dc, r.bottom)) + " " + Num(Pt(r.right - r.left)) + " " +
                      Num(Pt(r.bottom - r.top)) + " re ";
    if (filled) dc.job->current += Color(fill) + " rg " + box + "f\n";
    if (framed) dc.job->current += Num(Pt(penWidth)) + " w " + Color(frame) + " RG " + box + "S\n";
}

// Embeds the source rectangle as an uncompressed 8-bit RGB image object. Three bytes per pixel are
// stored in row order from the top.
void PrinterDrawImage(Dc& dc, const RECT& dest, const Bitmap& src, const RECT& srcRect) {
    if (!Recording(dc)) return;
    int w = srcRect.right - srcRect.left, h = srcRect.bottom - srcRect.top;
    if (w <= 0 || h <= 0) return;
    std::string data;
    data.reserve(static_cast<size_t>(w) * h * 3);
    auto& s = const_cast<Bitmap&>(src);
    for (int y = srcRect.top; y < srcRect.bottom; ++y)
        for (int x = srcRect.left; x < srcRect.right; ++x) {
            // Source pixels outside the bitmap are written as white.
            COLORREF c = (x >= 0 && y >= 0 && x < s.width && y < s.height) ? s.Read(x, y) : 0xFFFFFF;
            data += static_cast<char>(GetRValue(c));
            data += static_cast<char>(GetGValue(c));
            data += static_cast<char>(GetBValue(c));
        }
    // Names run /Im1, /Im2, … per page. WritePdf gives the i-th image of a page the name /Im(i+1)
    // in that page's resources, so the two must stay in step.
    std::string name = "/Im" + std::to_string(dc.job->currentImages.size() + 1);
    dc.job->currentImages.push_back("<< /Type /XObject /Subtype /Image /Width " + std::to_string(w) + " /Height " +
                                    std::to_string(h) + " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Length " +
                                    std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream");
    // cm maps the image's unit square onto the destination width and height at its lower-left
    // corner. The q/Q pair keeps that transform from reaching later operators.
    dc.job->current += "q " + Num(Pt(dest.right - dest.left)) + " 0 0 " + Num(Pt(dest.bottom - dest.top)) + " " +
                       Num(PdfX(dc, dest.left)) + " " + Num(PdfY(dc, dest.bottom)) + " cm " + name + " Do Q\n";
}

namespace {

// Objects are numbered from 1: the catalog, the page tree, then the two fonts. Each page adds its
// images, its content stream and its page object. One page with one image therefore yields 5
// (image), 6 (content) and 7 (page), with Kids "7 0 R".
bool WritePdf(const PrintJob& job, const std::string& path) {
    std::vector<std::string> objects;  // bodies, numbered from 1
    objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
    // A placeholder, because Kids is known only after every page is emitted. The catalog and each
    // page's Parent already refer to it as object 2.
    objects.push_back("");  // pages, filled in below
    objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding >>");
    objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Courier-Bold /Encoding /WinAnsiEncoding >>");
    std::string kids;
    for (size_t p = 0; p < job.pages.size(); ++p) {
        std::string xobjects;
        for (size_t i = 0; i < job.images[p].size(); ++i) {
            objects.push_back(job.images[p][i]);
            xobjects += "/Im" + std::to_string(i + 1) + " " + std::to_string(objects.size()) + " 0 R ";
        }
        // Length counts the page's bytes. Every recorded operator ends with a newline, so
        // endstream starts its own line.
        objects.push_back("<< /Length " + std::to_string(job.pages[p].size()) + " >>\nstream\n" + job.pages[p] +
                          "endstream");
        size_t content = objects.size();
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " + std::to_string(content) +
                          " 0 R /Resources << /Font << /F1 3 0 R /F2 4 0 R >> /XObject << " + xobjects + ">> >> >>");
        kids += std::to_string(objects.size()) + " 0 R ";
    }
    objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(job.pages.size()) + " >>";
    std::ostringstream out;
    // The second line holds bytes above 127, as PDF files customarily do so that tools treat the
    // file as binary.
    out << "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
    // Each object's byte offset is taken just before it is written, for the xref table.
    std::vector<std::streamoff> offsets;
    for (size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(out.tellp());
        out << (i + 1) << " 0 obj\n" << objects[i] << "\nendobj\n";
    }
    std::streamoff xref = out.tellp();
    // Entry 0 is the head of the free list. Every entry is exactly 20 bytes: a 10-digit offset, a
    // 5-digit generation and the n/f flag.
    out << "xref\n0 " << objects.size() + 1 << "\n0000000000 65535 f \n";
    for (auto off : offsets) {
        char line[24];
        std::snprintf(line, sizeof line, "%010lld 00000 n \n", static_cast<long long>(off));
        out << line;
    }
    // Size counts object 0 as well, and startxref gives the byte offset of the xref keyword.
    out << "trailer\n<< /Size " << objects.size() + 1 << " /Root 1 0 R /Info << /Title (" << Escape(job.docName)
        << ") >> >>\nstartxref\n"
        << xref << "\n%%EOF\n";
    // A FIFO or device under the name fails at once instead of waiting for a reader.
    const std::unique_ptr<std::streambuf> file =
        ovx::platform::OpenHostFileBuffer(path, std::ios::out | std::ios::trunc | std::ios::binary);
    // The whole document is built in memory first, so nothing is written when the file cannot be
    // opened. The result reflects the stream state after the flush.
    if (!file) return false;
    std::ostream f(file.get());
    f << out.str() << std::flush;
    return static_cast<bool>(f);
}

// Returns a DC only when it is a printer DC, and null otherwise. The callers above hold the table
// lock around this lookup.
std::shared_ptr<Dc> PrinterOf(HDC hdc) {
    auto& t = Table::Get();
    auto dc = t.Find<Dc>(hdc);
    return dc && dc->kind == DcKind::Printer ? dc : nullptr;
}

}  // namespace

// Returns a copy taken under the lock, so callers can iterate over it without holding the lock.
std::vector<std::string> PrintedDocuments() {
    std::lock_guard lock(g_printedMu);
    return g_printed;
}

}  // namespace ovx::user::gdi

using namespace ovx::user;
using namespace ovx::user::gdi;

// Fails while a document is already open. The job is reset to a fresh PrintJob that keeps only the
// device name, which discards anything left from an earlier document.
int StartDocA(HDC hdc, const DOCINFOA* info) {
    auto& t = Table::Get();
    std::lock_guard lock(t.mu);
    auto dc = PrinterOf(hdc);
    if (!dc || !info || dc->job->inDoc) return SP_ERROR;
    auto& job = *dc->job;
    job = PrintJob{job.device};
    job.docName = info->lpszDocName ? info->lpszDocName : "Document";
    // A non-empty lpszOutput is mapped to a host path. Otherwise the file goes into the machine's
    // printer folder, and mkdir's result is ignored so that an existing folder is accepted.
    if (info->lpszOutput && *info->lpszOutput) {
        job.output = ovx::platform::HostPath(info->lpszOutput);
    } else {
        std::string folder = ovx::platform::MachineRoot() + "/printer";
        ::mkdir(folder.c_str(), 0700);
        std::string safe;
        // Path and drive separators and NUL bytes become '_', so the name stays a single file in
        // the folder. For example, "a/b:c" becomes "a_b_c.pdf", and an empty name, "." or ".."
        // becomes "Document".
        for (char c : job.docName) safe += (c == '/' || c == '\\' || c == ':' || c == 0) ? '_' : c;
        if (safe.empty() || safe == "." || safe == "..") safe = "Document";
        job.output = folder + "/" + safe + ".pdf";
    }
    job.inDoc = true;
    return 1;
}

// A page can start only inside a document and when no page is open. The buffers for the new page
// are cleared.
int StartPage(HDC hdc) {
    auto& t = Table::Get();
    std::lock_guard lock(t.mu);
    auto dc = PrinterOf(hdc);
    if (!dc || !dc->job->inDoc || dc->job->inPage) return 0;
    dc->job->inPage = true;
    dc->job->current.clear();
    dc->job->currentImages.clear();
    return 1;
}

int EndPage(HDC hdc) {
    auto& t = Table::Get();
    std::lock_guard lock(t.mu);
    auto dc = PrinterOf(hdc);
    if (!dc || !dc->job->inPage) return 0;
    // The page text and its images are pushed together, keeping their indexes paired for WritePdf.
    dc->job->pages.push_back(dc->job->current);
    dc->job->images.push_back(dc->job->currentImages);
    dc->job->inPage = false;
    return 1;
}

// Writes the document while holding the table lock. The output path is recorded afterwards under
// g_printedMu alone.
int EndDoc(HDC hdc) {
    std::string path;
    {
        auto& t = Table::Get();
        std::lock_guard lock(t.mu);
        auto dc = PrinterOf(hdc);
        if (!dc || !dc->job->inDoc) return 0;
        // A page left open is closed as EndPage would close it.
        if (dc->job->inPage) {
            dc->job->pages.push_back(dc->job->current);
            dc->job->images.push_back(dc->job->currentImages);
            dc->job->inPage = false;
        }
        // The document counts as ended even when writing fails; a failed write returns 0 and
        // records no path.
        dc->job->inDoc = false;
        if (!WritePdf(*dc->job, dc->job->output)) return 0;
        path = dc->job->output;
    }
    std::lock_guard lock(g_printedMu);
    g_printed.push_back(path);
    return 1;
}

// Ends the document without writing anything. The next StartDocA resets the rest of the job.
int AbortDoc(HDC hdc) {
    auto& t = Table::Get();
    std::lock_guard lock(t.mu);
    auto dc = PrinterOf(hdc);
    if (!dc) return 0;
    dc->job->inDoc = dc->job->inPage = false;
    dc->job->pages.clear();
    return 1;
}

// The callback is not stored; this only reports 1 for a printer DC.
int SetAbortProc(HDC hdc, BOOL(CALLBACK*)(HDC, int)) { return PrinterOf(hdc) ? 1 : 0; }
