// Display LUTs and LUT descriptors.

#include "mapping/DisplayLuts.h"

#include "ObjectProperties.h"

#include <ovx/com/object.h>
#include <win/oleauto.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

using namespace mapping_detail;
using ovx::com::ComPtr;

namespace {

constexpr DicomTag kWindowCenter = MakeTag(0x0028, 0x1050);
constexpr DicomTag kWindowWidth = MakeTag(0x0028, 0x1051);
constexpr DicomTag kVoiLutSequence = MakeTag(0x0028, 0x3010);
constexpr DicomTag kLutDescriptor = MakeTag(0x0028, 0x3002);
constexpr DicomTag kLutData = MakeTag(0x0028, 0x3006);

using PaletteGetter = HRESULT (STDMETHODCALLTYPE IOVXImage2::*)(IOVXImageLUT**);
// One row per palette colour: the image's getter for that LUT with its descriptor and data tags,
// so export and import run one loop over the three.
struct PaletteColour {
    PaletteGetter get;
    DicomTag descriptor;
    DicomTag data;
};
constexpr PaletteColour kPaletteColours[] = {
    {&IOVXImage2::GetRedLUT, MakeTag(0x0028, 0x1101), MakeTag(0x0028, 0x1201)},
    {&IOVXImage2::GetGreenLUT, MakeTag(0x0028, 0x1102), MakeTag(0x0028, 0x1202)},
    {&IOVXImage2::GetBlueLUT, MakeTag(0x0028, 0x1103), MakeTag(0x0028, 0x1203)},
};

// A descriptor entry count of 0 means 65536 entries, since a US cannot hold 65536.
std::size_t EntryCount(std::uint16_t described) { return described == 0 ? 65536 : described; }

// The value of a DS's leading integer digits (with its sign): "2047.5" is
// 2047. Values beyond a LONG are held at its limits.
LONG LeadingInteger(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = std::min<long long>(value * 10 + (text[i] - '0'), 0x80000000LL);
    if (negative)
        value = -value;
    return static_cast<LONG>(std::clamp<long long>(value, -0x7FFFFFFFLL - 1, 0x7FFFFFFFLL));
}

}  // namespace

bool ImportLut(IOVXImageLUT* lut, const DicomDataSet& set, DicomTag descriptorTag, DicomTag dataTag)
{
    if (!lut)
        return false;
    std::uint16_t entries = 0, base = 0, bits = 0;
    // Each descriptor value (entry count, base, bits) is put only when present; a missing count
    // leaves entries 0, which EntryCount reads as 65536.
    if (set.TryGetUS(descriptorTag, entries, 0))
        lut->put_NumEntries(static_cast<SHORT>(entries));
    if (set.TryGetUS(descriptorTag, base, 1))
        lut->put_LutBase(static_cast<SHORT>(base));
    if (set.TryGetUS(descriptorTag, bits, 2))
        lut->put_LutBits(static_cast<SHORT>(bits));

    const std::size_t count = EntryCount(entries);
    DicomValuePtr data;
    // The data must be exactly two bytes per entry: 256 entries need 512 bytes. LutBits is read
    // back from the LUT, so a bit count of 0, from the set or left from before, rejects the data.
    if (!set.FindElement(dataTag, data) || !data || !data->data || GetValue(lut, &IOVXImageLUT::get_LutBits) == 0 ||
        data->length != count * 2)
        return false;
    // The words go into a VT_UI2 array variant; VT_EMPTY means it could not be made. The variant
    // is cleared after put_LutData whatever its result.
    VARIANT value = MakeArrayVariant(VT_UI2, data->data.get(), count * 2);
    if (value.vt == VT_EMPTY)
        return false;
    const HRESULT hr = lut->put_LutData(value);
    VariantClear(&value);
    return SUCCEEDED(hr);
}

bool ExportLut(IOVXImageLUT* lut, DicomDataSet& set, DicomTag descriptorTag, DicomTag dataTag)
{
    if (!lut)
        return false;
    // Each descriptor value is truncated to 16 bits and copied in host byte order as three US
    // values.
    const std::uint16_t descriptor[3] = {static_cast<std::uint16_t>(GetValue(lut, &IOVXImageLUT::get_NumEntries)),
                                         static_cast<std::uint16_t>(GetValue(lut, &IOVXImageLUT::get_LutBase)),
                                         static_cast<std::uint16_t>(GetValue(lut, &IOVXImageLUT::get_LutBits))};
    auto descriptorBytes = std::make_unique<std::uint8_t[]>(sizeof descriptor);
    std::memcpy(descriptorBytes.get(), descriptor, sizeof descriptor);
    set.AddRaw(descriptorTag, VR_US, sizeof descriptor, std::move(descriptorBytes));

    VARIANT data;
    VariantInit(&data);
    lut->get_LutData(&data);
    // The length follows the exported count: NumEntries 0 gives 65536 entries, that is 131072
    // bytes.
    const std::size_t length = EntryCount(descriptor[0]) * 2;
    // When the LUT data yield no bytes, only the descriptor is written and the result is still
    // true.
    if (const auto entries = ArrayBytes(data, length)) {
        auto bytes = std::make_unique<std::uint8_t[]>(length);  // zeroed: entries the array lacks are 0
        std::copy(entries->begin(), entries->end(), bytes.get());
        set.AddRaw(dataTag, VR_OW, static_cast<std::uint32_t>(length), std::move(bytes));
    }
    VariantClear(&data);
    return true;
}

bool ImportVoiLut(const DicomDataSet& set, IOVXImageLUT* lut)
{
    if (!lut)
        return false;
    // Clearing first keeps a window or LUT absent from the set from leaving the LUT's earlier
    // values in place.
    lut->Clear();
    std::string text;
    if (set.TryGetString(kWindowCenter, VR_DS, text))
        lut->put_WindowCenter(LeadingInteger(text));
    if (set.TryGetString(kWindowWidth, VR_DS, text))
        lut->put_WindowWidth(LeadingInteger(text));
    DicomItemList* items = nullptr;
    // Only the first item of the VOI LUT sequence is read, and UseLUT is set only once that item's
    // LUT imported.
    if (set.FindItems(kVoiLutSequence, items) && items && !items->empty() && items->front() &&
        ImportLut(lut, *items->front(), kLutDescriptor, kLutData))
        lut->put_UseLUT(1);
    return true;
}

bool ExportVoiLut(IOVXImageLUT* lut, DicomDataSet& set)
{
    if (!lut)
        return false;
    const LONG width = GetValue(lut, &IOVXImageLUT::get_WindowWidth);
    // The window is written only for a positive width; the center is written together with it.
    if (width > 0) {
        char text[16];
        std::snprintf(text, sizeof text, "%ld", static_cast<long>(width));
        set.SetString(kWindowWidth, VR_DS, text);
        std::snprintf(text, sizeof text, "%ld", static_cast<long>(GetValue(lut, &IOVXImageLUT::get_WindowCenter)));
        set.SetString(kWindowCenter, VR_DS, text);
    }
    // A LUT no longer in use takes its sequence out of a set written before,
    // which would otherwise still apply it.
    if (!GetValue(lut, &IOVXImageLUT::get_UseLUT)) {
        set.Erase(kVoiLutSequence);
        return true;
    }
    // A LUT in use replaces the sequence with one item holding its descriptor and data.
    CountedPtr<DicomDataSet> item(new DicomDataSet);
    auto items = std::make_unique<DicomItemList>();
    if (ExportLut(lut, *item, kLutDescriptor, kLutData))
        items->push_back(std::move(item));
    set.SetSequence(kVoiLutSequence, std::move(items));
    return true;
}

void ExportPaletteLuts(IOVXImage2* image, DicomDataSet& set)
{
    if (!image)
        return;
    for (const PaletteColour& colour : kPaletteColours) {
        ComPtr<IOVXImageLUT> lut;
        (image->*colour.get)(lut.Put());
        ExportLut(lut.Get(), set, colour.descriptor, colour.data);
    }
}

void ImportPaletteLuts(const DicomDataSet& set, IOVXImage2* image)
{
    if (!image)
        return;
    for (const PaletteColour& colour : kPaletteColours) {
        ComPtr<IOVXImageLUT> lut;
        (image->*colour.get)(lut.Put());
        ImportLut(lut.Get(), set, colour.descriptor, colour.data);
    }
}
