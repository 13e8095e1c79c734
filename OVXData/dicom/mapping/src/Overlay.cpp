// The annotation picture and overlay group 6000.

#include "mapping/Overlay.h"

#include "dicom/DicomFile.h"

#include <ovx/com/object.h>
#include <win/gdi.h>
#include <win/ocidl.h>

#include <cstring>
#include <cstdlib>

using ovx::com::ComPtr;

namespace {

// Overlay rows and columns are written as one US each, so both are capped at 0xFFFF below.
constexpr DicomTag kOverlayRows = MakeTag(0x6000, 0x0010);
constexpr DicomTag kOverlayColumns = MakeTag(0x6000, 0x0011);
constexpr DicomTag kOverlayType = MakeTag(0x6000, 0x0040);
constexpr DicomTag kOverlayOrigin = MakeTag(0x6000, 0x0050);
constexpr DicomTag kOverlayBitsAllocated = MakeTag(0x6000, 0x0100);
constexpr DicomTag kOverlayBitPosition = MakeTag(0x6000, 0x0102);
constexpr DicomTag kOverlayData = MakeTag(0x6000, 0x3000);
constexpr DicomTag kOverlayNumber = MakeTag(0x0020, 0x0022);

// Every element the export writes. The overlay number is in group 0020, but it is erased and
// checked together with the group 6000 elements.
constexpr DicomTag kOverlayElements[] = {kOverlayType,          kOverlayNumber,      kOverlayOrigin, kOverlayBitsAllocated,
                                         kOverlayBitPosition,   kOverlayRows,        kOverlayColumns, kOverlayData};

// One bit per pixel, packed straight across row ends with no row padding and rounded up to whole
// bytes: 3 rows of 5 columns are 15 bits, so 2 bytes.
std::size_t PackedBytes(std::size_t rows, std::size_t columns) { return (rows * columns + 7) / 8; }

// A bitmap's row `row` counted from the top.
const std::uint8_t* RowFromTop(const DIBSECTION& dib, std::size_t row)
{
    const std::size_t rows = static_cast<std::size_t>(std::labs(dib.dsBm.bmHeight));
    // A positive biHeight stores rows bottom-up, so top row 0 of a 4-row bitmap is stored row 3. A
    // negative height stores rows top-down. bmWidthBytes is the stored stride, padding included.
    const bool bottomUp = dib.dsBmih.biHeight > 0;
    const std::size_t stored = bottomUp ? rows - 1 - row : row;
    return static_cast<const std::uint8_t*>(dib.dsBm.bmBits) + stored * static_cast<std::size_t>(dib.dsBm.bmWidthBytes);
}

}  // namespace

void ExportOverlayPicture(IPictureDisp* picture, DicomDataSet& set)
{
    ComPtr<IPicture> bitmapPicture;
    ULONG_PTR handle = 0;
    SHORT type = PICTYPE_NONE;
    if (picture)
        picture->QueryInterface(IPicture::iid, bitmapPicture.PutVoid());
    // A handle is taken only from a bitmap picture. A null picture, one without IPicture, or a
    // picture of another type leaves the handle at 0, and the overlay is erased.
    if (bitmapPicture && SUCCEEDED(bitmapPicture->get_Type(&type)) && type == PICTYPE_BITMAP)
        bitmapPicture->get_Handle(&handle);
    if (handle == 0) {
        for (DicomTag tag : kOverlayElements)
            set.Erase(tag);
        return;
    }

    DIBSECTION dib{};
    // A bitmap that is not a one-bit DIB section with reachable bits writes nothing, and any
    // overlay elements the set holds are left as they were.
    if (GetObjectA(reinterpret_cast<HBITMAP>(handle), sizeof dib, &dib) != static_cast<int>(sizeof dib) ||
        dib.dsBm.bmBitsPixel != 1 || !dib.dsBm.bmBits)
        return;
    const std::size_t rows = static_cast<std::size_t>(std::labs(dib.dsBm.bmHeight));
    const std::size_t columns = static_cast<std::size_t>(dib.dsBm.bmWidth);
    if (rows == 0 || columns == 0 || rows > 0xFFFF || columns > 0xFFFF)
        return;

    // Even length, as every DICOM value; the pad bits are 0.
    const std::size_t length = (PackedBytes(rows, columns) + 1) & ~static_cast<std::size_t>(1);
    // make_unique value-initialises the array, so every bit starts at 0 and only set pixels are
    // written. For 1 row of 3 columns, 1 packed byte is padded to 2.
    auto bits = std::make_unique<std::uint8_t[]>(length);
    std::size_t index = 0;
    for (std::size_t row = 0; row < rows; ++row) {
        const std::uint8_t* source = RowFromTop(dib, row);
        for (std::size_t column = 0; column < columns; ++column, ++index) {
            // Source bits go most significant first in each byte. Overlay bits go least
            // significant first and run on across rows: with 5 columns, pixel (1, 4) is index 9,
            // in byte 1 at bit 1.
            if (source[column >> 3] & (0x80 >> (column & 7)))
                bits[index >> 3] |= static_cast<std::uint8_t>(1 << (index & 7));
        }
    }

    set.SetString(kOverlayType, VR_CS, "G");
    // The import below requires this element before it reads anything else.
    set.SetString(kOverlayNumber, VR_IS, "12");
    const std::int16_t origin[2] = {1, 1};
    auto originBytes = std::make_unique<std::uint8_t[]>(sizeof origin);
    std::memcpy(originBytes.get(), origin, sizeof origin);
    // Two SS values of 1, four bytes in all. These are the bytes the import checks.
    set.SetRaw(kOverlayOrigin, VR_SS, sizeof origin, std::move(originBytes));
    set.SetUS(kOverlayBitsAllocated, 1);
    set.SetUS(kOverlayBitPosition, 0);
    set.SetUS(kOverlayRows, static_cast<std::uint16_t>(rows));
    set.SetUS(kOverlayColumns, static_cast<std::uint16_t>(columns));
    set.SetRaw(kOverlayData, VR_OB, static_cast<std::uint32_t>(length), std::move(bits));
}

bool ImportOverlayPicture(const DicomDataSet& set, bool earlierLayout, IPictureDisp** picture)
{
    // On every false return *picture is null. Type, origin, bits allocated and bit position pass
    // when they are absent. Number, rows, columns and data must be present.
    if (!picture)
        return false;
    *picture = nullptr;
    if (!set.Exists(kOverlayNumber))
        return false;
    std::string type;
    if (set.TryGetString(kOverlayType, VR_CS, type) && type.size() != 1)
        return false;
    // SS 1\1, or the older UL 0x00010001: the same four bytes.
    DicomValuePtr origin;
    std::uint16_t first = 0, second = 0;
    // The element found with no value object fails the check too.
    if (set.FindElement(kOverlayOrigin, origin) &&
        (!origin || origin->length != 4 || !origin->TryGetUS(first, 0) || !origin->TryGetUS(second, 1) ||
         first != 1 || second != 1))
        return false;
    std::uint16_t value = 0;
    if (set.TryGetUS(kOverlayBitsAllocated, value) && value != 1)
        return false;
    if (set.TryGetUS(kOverlayBitPosition, value) && value != 0)
        return false;
    std::uint16_t rows = 0, columns = 0;
    if (!set.TryGetUS(kOverlayRows, rows) || !set.TryGetUS(kOverlayColumns, columns) || rows == 0 || columns == 0)
        return false;
    DicomValuePtr data;
    const std::size_t needed = PackedBytes(rows, columns);
    // The data must hold at least the packed bits: 3 × 5 needs 2 bytes. Any extra bytes, such as
    // the pad, are ignored.
    if (!set.FindElement(kOverlayData, data) || !data || !data->data || data->length == kUndefinedLength ||
        data->length < needed)
        return false;

    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = columns;
    // A negative height makes the DIB top-down, so row 0 is the top row, in the same order as the
    // export.
    info.bmiHeader.biHeight = -static_cast<LONG>(rows);
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 1;
    info.bmiHeader.biCompression = BI_RGB;
    info.bmiHeader.biClrUsed = 1;
    info.bmiHeader.biClrImportant = 1;
    void* bitsAddress = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bitsAddress, nullptr, 0);
    // The bitmap is deleted here only when it exists but gave no bits address.
    if (!bitmap || !bitsAddress) {
        if (bitmap)
            DeleteObject(bitmap);
        return false;
    }
    auto* bits = static_cast<std::uint8_t*>(bitsAddress);
    const std::uint8_t* source = data->data.get();
    if (earlierLayout) {
        // The earlier layout copies the first `needed` packed bytes into the DIB as they stand,
        // with no bit reordering and no row stride applied.
        std::memcpy(bits, source, needed);
    } else {
        // DIB rows are padded to 4-byte multiples: 5 columns take 4 bytes, and 33 columns take 8.
        const std::size_t stride = (static_cast<std::size_t>(columns) + 31) / 32 * 4;
        std::size_t index = 0;
        for (std::size_t row = 0; row < rows; ++row) {
            std::uint8_t* target = bits + row * stride;
            for (std::size_t column = 0; column < columns; ++column, ++index) {
                // This reverses the export's mapping: packed LSB-first index bits become MSB-first
                // bits in each padded row. CreateDIBSection's memory is relied on to start at 0.
                if (source[index >> 3] & (1 << (index & 7)))
                    target[column >> 3] |= static_cast<std::uint8_t>(0x80 >> (column & 7));
            }
        }
    }

    PICTDESC description{};
    description.cbSizeofstruct = sizeof description;
    description.picType = PICTYPE_BITMAP;
    description.bmp.hbitmap = bitmap;
    // With fOwn TRUE the picture takes over the bitmap. This code deletes the bitmap only when
    // creation fails.
    if (FAILED(OleCreatePictureIndirect(&description, IPictureDisp::iid, TRUE, reinterpret_cast<void**>(picture)))) {
        DeleteObject(bitmap);
        *picture = nullptr;
        return false;
    }
    return true;
}

void ExportOverlay(IOVXImage* image, DicomDataSet& set)
{
    ComPtr<IPictureDisp> picture;
    // A failed get_Annotations leaves the set untouched. A successful call with no picture erases
    // the overlay elements.
    if (!image || FAILED(image->get_Annotations(picture.Put())))
        return;
    ExportOverlayPicture(picture.Get(), set);
}

bool ImportOverlay(const DicomDataSet& set, IOVXImage* image, std::string_view implementationClassUid)
{
    ComPtr<IPictureDisp> picture;
    if (!image ||
        !ImportOverlayPicture(set, IsEarlierImplementation(implementationClassUid, kImplementationClassUid),
                              picture.Put()))
        return false;
    return SUCCEEDED(image->put_Annotations(picture.Get()));
}
