// Annotation pictures for the mapping's tests: 1-bit (or other) bitmaps
// over DIB sections, owned by picture objects, and their set pixels.
#pragma once

#include "MappingTestSupport.h"

#include <win/gdi.h>
#include <win/ocidl.h>

#include <cstring>
#include <utility>
#include <vector>

namespace mappingtest {

using Pixels = std::vector<std::pair<int, int>>;  // (row, column) of the set pixels, from the top

// A picture that owns the bitmap.
inline ComPtr<IPictureDisp> PictureOf(HBITMAP bitmap)
{
    PICTDESC description{};
    description.cbSizeofstruct = sizeof description;
    description.picType = PICTYPE_BITMAP;
    description.bmp.hbitmap = bitmap;
    ComPtr<IPictureDisp> picture;
    EXPECT_EQ(OleCreatePictureIndirect(&description, IPictureDisp::iid, TRUE, picture.PutVoid()), S_OK);
    return picture;
}

// A picture over a DIB section whose listed pixels are 1 (or 0xFF bytes for
// 24 bits).
inline ComPtr<IPictureDisp> MakePicture(int width, int height, WORD bitCount, bool topDown, const Pixels& set)
{
    struct {
        BITMAPINFOHEADER header;
        RGBQUAD colors[2];
    } info{};
    info.header.biSize = sizeof info.header;
    info.header.biWidth = width;
    info.header.biHeight = topDown ? -height : height;
    info.header.biPlanes = 1;
    info.header.biBitCount = bitCount;
    info.header.biCompression = BI_RGB;
    info.colors[1] = RGBQUAD{255, 255, 255, 0};
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, &bits, nullptr, 0);
    EXPECT_TRUE(bitmap && bits);
    const std::size_t stride = (static_cast<std::size_t>(width) * bitCount + 31) / 32 * 4;
    for (const auto& [row, column] : set) {
        auto* line = static_cast<std::uint8_t*>(bits) + (topDown ? row : height - 1 - row) * stride;
        if (bitCount == 1)
            line[column / 8] |= static_cast<std::uint8_t>(0x80 >> (column % 8));
        else
            std::memset(line + column * (bitCount / 8), 0xFF, bitCount / 8);
    }
    return PictureOf(bitmap);
}

// The set pixels of a 1-bit picture, from the top, with its size.
inline Pixels SetPixels(IPictureDisp* picture, int& width, int& height)
{
    ComPtr<IPicture> bitmapPicture;
    EXPECT_EQ(picture->QueryInterface(IPicture::iid, bitmapPicture.PutVoid()), S_OK);
    ULONG_PTR handle = 0;
    bitmapPicture->get_Handle(&handle);
    DIBSECTION dib{};
    EXPECT_EQ(GetObjectA(reinterpret_cast<HBITMAP>(handle), sizeof dib, &dib), static_cast<int>(sizeof dib));
    EXPECT_EQ(dib.dsBm.bmBitsPixel, 1);
    width = dib.dsBm.bmWidth;
    height = dib.dsBm.bmHeight;
    Pixels pixels;
    for (int row = 0; row < height; ++row) {
        const int stored = dib.dsBmih.biHeight < 0 ? row : height - 1 - row;
        const auto* line = static_cast<const std::uint8_t*>(dib.dsBm.bmBits) + stored * dib.dsBm.bmWidthBytes;
        for (int column = 0; column < width; ++column) {
            if (line[column / 8] & (0x80 >> (column % 8)))
                pixels.emplace_back(row, column);
        }
    }
    return pixels;
}

}  // namespace mappingtest
