#pragma once
// A PNG written by the window system's renderer, read back as RGB pixels
// for the tests of any area to look at. Header only: a program that
// includes it links PNG::PNG and the window system's headers.

#include <win/user.h>

#include <png.h>

#include <string>
#include <vector>

namespace ovx::testing {

struct Picture {
    int width = 0, height = 0;
    std::vector<png_byte> rgb;
    COLORREF At(int x, int y) const {
        size_t i = (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3;
        return RGB(rgb[i], rgb[i + 1], rgb[i + 2]);
    }
};

// An empty picture (0 × 0) when the file cannot be read.
inline Picture ReadPng(const std::string& path) {
    Picture pic;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return pic;
    image.format = PNG_FORMAT_RGB;
    pic.rgb.resize(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, pic.rgb.data(), 0, nullptr)) {
        pic.width = static_cast<int>(image.width);
        pic.height = static_cast<int>(image.height);
    }
    return pic;
}

}  // namespace ovx::testing
