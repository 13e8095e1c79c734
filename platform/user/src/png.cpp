// Rendering a window to PNG: the window and its children are painted into
// their top-level window's picture (frames and captions included), and the
// window's part of it is written as a 24-bit PNG file.

#include <ovx/platform/host_files.h>
#include <ovx/platform/ui_automation.h>

#include "gdi_internal.h"
#include "window_system.h"

#include <png.h>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace ovx::user {

void DrawNonClient(HWND hwnd);

namespace {

void PaintTree(HWND hwnd) {
    if (!IsWindowVisible(hwnd)) return;
    SendMessageA(hwnd, WM_NCPAINT, 1, 0);
    InvalidateRect(hwnd, nullptr, TRUE);
    SendMessageA(hwnd, WM_PAINT, 0, 0);
    // Children are painted bottom of the z-order first, so the top one shows.
    auto children = ChildrenOf(hwnd);
    for (auto it = children.rbegin(); it != children.rend(); ++it)
        if (IsWindow(*it)) PaintTree(*it);
}

bool WritePng(const std::string& path, const gdi::Bitmap& src, RECT area) {
    // A FIFO or device under the name fails at once instead of waiting for a reader.
    const int fd = ovx::platform::OpenHostFile(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC);
    FILE* f = fd >= 0 ? fdopen(fd, "wb") : nullptr;
    if (!f) {
        if (fd >= 0) close(fd);
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return false;
    }
    int w = area.right - area.left, h = area.bottom - area.top;
    std::vector<png_byte> row(static_cast<size_t>(w) * 3);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    auto& b = const_cast<gdi::Bitmap&>(src);
    for (int y = area.top; y < area.bottom; ++y) {
        for (int x = area.left; x < area.right; ++x) {
            COLORREF c = b.Read(x, y);
            size_t i = static_cast<size_t>(x - area.left) * 3;
            row[i] = GetRValue(c);
            row[i + 1] = GetGValue(c);
            row[i + 2] = GetBValue(c);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::fclose(f) == 0;
}

}  // namespace
}  // namespace ovx::user

bool ovx::ui::RenderToPng(HWND hwnd, const std::string& hostPath) {
    using namespace ovx::user;
    HWND top = TopLevelOf(hwnd);
    if (!top) return false;
    // Hidden windows are painted for the picture as if shown.
    bool hidden = !IsWindowVisible(top);
    auto topWindow = FindWindowObject(top);
    if (hidden) {
        std::lock_guard lock(WindowSystem::Get().mu);
        topWindow->style |= WS_VISIBLE;
    }
    PaintTree(top);
    HDC probe = GetWindowDC(top);  // makes sure the picture exists at the window's size
    ReleaseDC(top, probe);
    if (hidden) {
        std::lock_guard lock(WindowSystem::Get().mu);
        topWindow->style &= ~static_cast<DWORD>(WS_VISIBLE);
    }
    std::shared_ptr<gdi::Bitmap> surface;
    {
        std::lock_guard lock(WindowSystem::Get().mu);
        surface = topWindow->surface;
    }
    if (!surface) return false;
    RECT topRect{}, own{};
    GetWindowRect(top, &topRect);
    GetWindowRect(hwnd, &own);
    RECT area{own.left - topRect.left, own.top - topRect.top, own.right - topRect.left, own.bottom - topRect.top};
    RECT bounds{0, 0, surface->width, surface->height};
    IntersectRect(&area, &area, &bounds);
    if (IsRectEmpty(&area)) return false;
    return WritePng(hostPath, *surface, area);
}
