// Image objects for the image mapping's tests: an image of a series made as
// a host makes it, filled with pixels through its pixel interface, and the
// reference CRC the checksums are checked against.
#pragma once

#include "MappingTestSupport.h"

#include <codecs/PixelCodecs.h>

#include <cstdint>
#include <vector>

namespace mappingtest {

// Bit by bit, without a table, from the definition of CRC-32.
inline std::uint32_t ReferenceCrc(const std::uint8_t* bytes, std::size_t length)
{
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < length; ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return length ? ~crc : 0;
}
inline std::uint32_t ReferenceCrc(const std::vector<std::uint8_t>& bytes)
{
    return ReferenceCrc(bytes.data(), bytes.size());
}

// Width x height pixels of the depth (8, 12, 16 or 24 bits); 12 and 16 bits
// are little-endian 16-bit words, 24 bits RGB triples. Smooth ramps with a
// little noise, so that every codec has something to do.
inline std::vector<std::uint8_t> ImagePixels(LONG width, LONG height, LONG depth, std::uint32_t seed = 5)
{
    std::vector<std::uint8_t> bytes;
    std::uint32_t state = seed;
    const std::uint32_t top = depth == 12 ? 4095 : depth == 16 ? 65535 : 255;
    for (LONG y = 0; y < height; ++y) {
        for (LONG x = 0; x < width; ++x) {
            state = state * 1664525u + 1013904223u;
            const std::uint32_t ramp = static_cast<std::uint32_t>((x * 3 + y * 5) * (top + 1) / (3 * width + 5 * height));
            const std::uint32_t value = std::min(top, ramp + ((state >> 29) & 3));
            if (depth == 12 || depth == 16) {
                bytes.push_back(static_cast<std::uint8_t>(value));
                bytes.push_back(static_cast<std::uint8_t>(value >> 8));
            } else if (depth == 24) {
                bytes.push_back(static_cast<std::uint8_t>(value));
                bytes.push_back(static_cast<std::uint8_t>(255 - value));
                bytes.push_back(static_cast<std::uint8_t>(value / 2 + 60));
            } else {
                bytes.push_back(static_cast<std::uint8_t>(value));
            }
        }
    }
    return bytes;
}

// Shape and pixels of an image, as the acquisition control gives them.
inline void FillImage(IOVXImage* image, LONG width, LONG height, LONG depth, const std::vector<std::uint8_t>& pixels)
{
    image->put_Width(width);
    image->put_Height(height);
    image->put_Depth(depth);
    ASSERT_EQ(image->AllocPixelData(static_cast<LONG>(pixels.size())), S_OK);
    LONG_PTR address = 0;
    ASSERT_EQ(image->LockPixels(&address), S_OK);
    if (!pixels.empty())
        std::memcpy(reinterpret_cast<void*>(address), pixels.data(), pixels.size());
    image->ReleasePixels();
}

// The image's pixel bytes.
inline std::vector<std::uint8_t> PixelsOf(IOVXImage* image)
{
    LONG size = 0;
    image->get_ImageSize(&size);
    LONG_PTR address = 0;
    image->LockPixels(&address);
    std::vector<std::uint8_t> bytes;
    if (address && size > 0)
        bytes.assign(reinterpret_cast<const std::uint8_t*>(address), reinterpret_cast<const std::uint8_t*>(address) + size);
    image->ReleasePixels();
    return bytes;
}

// A patient, study and series with an image of the series.
class ImageObjects : public RecordObjects {
protected:
    void SetUp() override
    {
        RecordObjects::SetUp();
        RegisterPixelCodecs();
        ASSERT_EQ(series->CreateImage(image.Put()), S_OK);
        image->QueryInterface(IOVXImage2::iid, image2.PutVoid());
        ASSERT_TRUE(image2);
    }
    void TearDown() override
    {
        image2.Reset();
        image.Reset();
        RecordObjects::TearDown();
    }

    // A fresh image of a fresh patient, study and series.
    ComPtr<IOVXImage> FreshImage(ComPtr<IOVXPatient>& owner)
    {
        owner = Create<IOVXPatient>(ovxdata::CLSID_OVXPatient);
        ComPtr<IOVXStudy> newStudy;
        ComPtr<IOVXSeries> newSeries;
        ComPtr<IOVXImage> newImage;
        owner->CreateStudy(newStudy.Put());
        newStudy->CreateSeries(newSeries.Put());
        newSeries->CreateImage(newImage.Put());
        return newImage;
    }

    ComPtr<IOVXImage> image;
    ComPtr<IOVXImage2> image2;
};

}  // namespace mappingtest
