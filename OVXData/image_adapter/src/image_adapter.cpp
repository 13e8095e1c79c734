/*
 * Brings an image object's pixels into a PixelImage and prepares how they are shown.
 * LoadPixelImageFromObject loads the object's data if needed and locks its pixels. TakePixels
 * checks the buffer against Width, Height and Depth, then hands it to the target. The change list
 * is replayed next, and ApplyImageObjectLut sets the display table last. Pixels are released on
 * every path once they are locked. That table comes from the object's explicit LUT, from its
 * window, or from a default window that spans the sample range ScanSamples finds.
 */
#include <ovxdata/image_adapter.h>

#include "array_data.h"

#include <ovx/com/object.h>
#include <ovx/imaging/display_output.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace ovxdata {
namespace {

using ovx::com::ComPtr;
using ovx::imaging::PixelImage;
using ovx::imaging::PixelType;

// Empty for a null object or one that lacks the interface; the result of QueryInterface is not
// checked, so an empty pointer is the only sign of failure.
template <class I>
ComPtr<I> Ask(IUnknown* object) {
    ComPtr<I> answer;
    if (object) object->QueryInterface(I::iid, answer.PutVoid());
    return answer;
}

// The pixel type of a depth and the bytes each of its pixels takes; false
// for a depth the image library cannot hold.
bool PixelLayoutOf(LONG depth, PixelType* type, int* bytesPerPixel) {
    // Depth 12 is tested before the 9..16 range so it keeps Gray12; other depths in that range,
    // such as 10 or 14, become Gray16.
    if (depth == 8) *type = ovx::imaging::Gray8, *bytesPerPixel = 1;
    else if (depth == 12) *type = ovx::imaging::Gray12, *bytesPerPixel = 2;
    else if (depth >= 9 && depth <= 16) *type = ovx::imaging::Gray16, *bytesPerPixel = 2;
    else if (depth == 24) *type = ovx::imaging::Rgb24, *bytesPerPixel = 3;
    else return false;
    return true;
}

// The image's pixels into `target`, with its bits and polarity; false when
// the buffer cannot hold what Width, Height and Depth say.
bool TakePixels(PixelImage& target, IOVXImage* image, void* pixels) {
    LONG depth = 0, width = 0, height = 0, size = 0;
    image->get_Depth(&depth);
    image->get_Width(&width);
    image->get_Height(&height);
    image->get_ImageSize(&size);
    PixelType type{};
    int bytesPerPixel = 0;
    if (!PixelLayoutOf(depth, &type, &bytesPerPixel) || width < 1 || height < 1) return false;
    // Example: 512 × 512 at depth 16 needs 512 × 2 × 512 = 524288 bytes, and a smaller ImageSize
    // is refused; the product is taken in 64 bits so it cannot overflow LONG.
    if (std::int64_t{size} < std::int64_t{height} * bytesPerPixel * width) return false;
    target.Create(int(width), int(height), nullptr, type, true, true, true);
    if (!target.SetPixels(pixels, false, true, true)) return false;
    // Bits are set only when both HighBit and BitsStored are read and positive; only MONOCHROME2
    // changes the polarity here.
    if (ComPtr<IOVXImage2> image2 = Ask<IOVXImage2>(image)) {
        SHORT highBit = 0, bitsStored = 0;
        if (SUCCEEDED(image2->get_HighBit(&highBit)) && SUCCEEDED(image2->get_BitsStored(&bitsStored)) &&
            highBit > 0 && bitsStored > 0)
            target.SetBits(highBit, bitsStored);
        PHOTOMETRIC_REPRESENTATION photometric = PHOTO_REP_UNDEFINED;
        if (SUCCEEDED(image2->get_Photometric(&photometric)) && photometric == PHOTO_REP_MONOCHROME2)
            target.SetPolarity(false);
    }
    return true;
}

// The smallest and largest 16-bit sample of the image's locked buffer;
// false when there is no buffer of 2 × Width × Height bytes to read.
bool ScanSamples(IOVXImage* image, uint16_t* smallest, uint16_t* largest) {
    LONG width = 0, height = 0;
    image->get_Width(&width);
    image->get_Height(&height);
    LONG_PTR address = 0;
    // This function takes its own lock and releases it on every path, even when the buffer turns
    // out unreadable.
    image->LockPixels(&address);
    LONG size = 0;
    image->get_ImageSize(&size);
    const std::int64_t samples = std::int64_t{width} * height;
    const bool readable = address != 0 && width > 0 && height > 0 && std::int64_t{size} >= 2 * samples;
    if (readable) {
        const auto* sample = reinterpret_cast<const uint16_t*>(address);
        // The extremes start at opposite ends so the first sample replaces both; samples 100,
        // 4000, 50 give 50 and 4000.
        uint16_t lo = 0xFFFF, hi = 0;
        for (std::int64_t i = 0; i < samples; ++i) {
            lo = std::min(lo, sample[i]);
            hi = std::max(hi, sample[i]);
        }
        *smallest = lo;
        *largest = hi;
    }
    image->ReleasePixels();
    return readable;
}

// The linear VOI window onto 0..255 over 2^bits entries.
std::vector<uint16_t> WindowTable(int bits, LONG centre, LONG width) {
    // Example, bits 12, centre 2048, width 4096: c = 2047.5, lo = 0, hi = 4095; entry 0 gives 0,
    // 2048 gives trunc(127.53) = 127, 4095 gives 255.
    std::vector<uint16_t> table(std::size_t{1} << bits);
    const double c = double(centre) - 0.5;
    const double w1 = double(width) - 1.0;
    const double h = w1 / 2.0;
    const double lo = std::trunc(c - h), hi = std::trunc(c + h);
    for (std::size_t i = 0; i < table.size(); ++i) {
        const double x = double(i);
        if (x <= lo) table[i] = 0;
        else if (x > hi) table[i] = 255;
        else table[i] = uint16_t(uint8_t(int(std::trunc(((x - c) / w1 + 0.5) * 255.0))));
    }
    return table;
}

bool ApplyExplicitLut(PixelImage& target, IOVXImageLUT* lut) {
    SHORT entries = 0;
    VARIANT data;
    VariantInit(&data);
    bool applied = false;
    if (SUCCEEDED(lut->get_NumEntries(&entries)) && SUCCEEDED(lut->get_LutData(&data)) && entries >= 0) {
        // NumEntries 0 stands for 65536 entries, which a SHORT cannot hold; a longer array is cut
        // to the count.
        const std::uint64_t count = entries == 0 ? 65536u : std::uint64_t(entries);
        // Only a plain list of 16-bit entries is a table.
        ArrayData table(data);
        if (table.Accessed() && table.Dimensions() == 1 && table.ElementSize() == 2 && table.Count() >= count) {
            target.SetDisplayLut(reinterpret_cast<const uint16_t*>(table.Data()), int32_t(count));
            applied = true;
        }
    }
    // The view's block has ended, so the array is no longer accessed when the VARIANT is cleared.
    VariantClear(&data);
    return applied;
}

}  // namespace

bool ApplyImageObjectLut(PixelImage& target, IUnknown* object) {
    ComPtr<IOVXImage> image = Ask<IOVXImage>(object);
    if (!image) return false;
    ComPtr<IOVXImage2> image2 = Ask<IOVXImage2>(object);
    PHOTOMETRIC_REPRESENTATION photometric = PHOTO_REP_MONOCHROME1;
    if (image2) {
        if (FAILED(image2->get_Photometric(&photometric))) photometric = PHOTO_REP_MONOCHROME1;
        // Polarity is set only when IOVXImage2 answers; a failed read counts as MONOCHROME1, which
        // sets polarity true.
        target.SetPolarity(photometric != PHOTO_REP_MONOCHROME2);
    }
    ComPtr<IOVXImageLUT> lut = Ask<IOVXImageLUT>(object);
    if (!lut) return false;
    VARIANT_BOOL useLut = 0;
    lut->get_UseLUT(&useLut);
    // With UseLUT on, the result is the explicit table's alone; a failed table does not fall back
    // to the window.
    if (useLut) return ApplyExplicitLut(target, lut.Get());

    LONG bits = 0;
    SHORT bitsStored = 0;
    // BitsStored is preferred over Depth; a 24-bit depth falls outside 1..16 and gets no window.
    if (image2 && SUCCEEDED(image2->get_BitsStored(&bitsStored))) bits = bitsStored;
    else image->get_Depth(&bits);
    // Colour images get no window.
    if (bits < 1 || bits > 16 || (photometric != PHOTO_REP_MONOCHROME1 && photometric != PHOTO_REP_MONOCHROME2))
        return false;
    LONG centre = 0, width = 0;
    lut->get_WindowCenter(&centre);
    lut->get_WindowWidth(&width);
    if (width < 2 || centre == 0) {
        if (bits <= 8) return false;  // 8-bit pixels are shown as they are
        // Default full range: bits 12 gives width 4096 and centre 2048. Samples 100..3000 then
        // narrow it to width 2900 and centre 1550.
        width = LONG{1} << bits;
        centre = LONG{1} << (bits - 1);
        uint16_t smallest = 0, largest = 0;
        // A largest sample beyond the stored bits keeps the full-range default.
        if (ScanSamples(image.Get(), &smallest, &largest) && largest < (1u << bits)) {
            width = LONG{largest} - smallest;
            centre = (LONG{smallest} + largest) / 2;
        }
    }
    const std::vector<uint16_t> table = WindowTable(int(bits), centre, width);
    target.SetDisplayLut(table.data(), int32_t(table.size()));
    return true;
}

bool LoadPixelImageFromObject(PixelImage& target, IUnknown* object, bool replayChanges, bool freePixels) {
    ComPtr<IOVXImage> image = Ask<IOVXImage>(object);
    if (!image) return false;
    VARIANT_BOOL loaded = 0;
    if (FAILED(image->IsLoaded(&loaded)) || !loaded) {
        loaded = 0;
        if (FAILED(image->LoadImageData(&loaded)) || !loaded) return false;
    }
    bool result = false;
    LONG_PTR address = 0;
    // From here on, ReleasePixels runs on every path, even when the address is 0 or TakePixels
    // fails.
    image->LockPixels(&address);
    if (address != 0 && TakePixels(target, image.Get(), reinterpret_cast<void*>(address))) {
        if (ComPtr<IOVXChangeList> changes = Ask<IOVXChangeList>(object)) {
            LONG count = 0;
            // The replay's own result is not used: the load succeeds even when an item fails.
            if (SUCCEEDED(changes->get_Count(&count)) && replayChanges && count > 0)
                ReplayChangeList(target, changes.Get());
        }
        // The display table is set after the replay, and its result does not affect the load.
        ApplyImageObjectLut(target, object);
        result = true;
    }
    image->ReleasePixels();
    // Freed after the release, whether or not the load succeeded.
    if (freePixels) image->FreePixelData();
    return result;
}

HBITMAP CreateBitmapFromImageObject(IUnknown* object, bool replayChanges, bool freePixels) {
    PixelImage image;
    if (!LoadPixelImageFromObject(image, object, replayChanges, freePixels)) return nullptr;
    // Width and Height are read after the replay, so any change it made to the rectangle is used.
    return ovx::imaging::CreateBitmapFromPixelImage(image, image.Width(), image.Height());
}

}  // namespace ovxdata
