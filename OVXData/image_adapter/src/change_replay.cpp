// The replay of an image's editing history. A change item stores one image
// operation: its code, and its parameters as little-endian fields in a
// one-dimensional array whose element count is the operation's data length.

#include <ovxdata/image_adapter.h>

#include "array_data.h"

#include <ovx/com/object.h>
#include <ovx/imaging/enhance_context.h>
#include <win/user.h>

namespace ovxdata {
namespace {

using ovx::com::ComPtr;
using ovx::imaging::PixelImage;
namespace op = ovx::imaging;

// Data lengths the operations with parameters store.
constexpr LONG kEqualizeLength = 4;
constexpr LONG kLevelsLength = 16;
constexpr LONG kEqualizeHistogramLength = 2;
constexpr LONG kTwoScaleLength = sizeof(op::ClearTakeParams);

constexpr char kExceptionText[] =
    "An Exception occurred while applying changes to this image.  The image may be corrupt.";

int32_t ReadI32(const uint8_t* at) {
    return int32_t(uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24);
}
uint16_t ReadU16(const uint8_t* at) { return uint16_t(at[0] | at[1] << 8); }

// An operation's result becomes the image's pixels; no result leaves them.
void TakeResult(PixelImage& target, void* result) {
    if (result) target.SetPixels(result, true, true, true);
}

void Run(PixelImage& target, int32_t code, std::initializer_list<op::OpParam> params = {}) {
    TakeResult(target, target.ApplyOp(code, nullptr, params));
}

void ApplyLevels(PixelImage& target, const PendingChanges& levels) {
    if (levels.reset) Run(target, op::kOpResetLevels);
    else Run(target, op::kOpSetLevels, {levels.low, levels.high, levels.second, levels.third});
}

// The length the operation's data must have; -1 for a code that cannot be
// replayed with data.
LONG DataLengthOf(SHORT code) {
    switch (code) {
    case op::kOpEqualize: return kEqualizeLength;
    case op::kOpSetLevels: case op::kOpResetLevels: return kLevelsLength;
    case op::kOpEqualizeHistogram: return kEqualizeHistogramLength;
    case op::kOpTwoScaleEnhance: return kTwoScaleLength;
    default: return -1;
    }
}

bool ApplyWithData(PixelImage& target, SHORT code, const uint8_t* data, PendingChanges* pending) {
    switch (code) {
    case op::kOpEqualize:
        Run(target, op::kOpEqualize, {ReadI32(data) / 100});
        return true;
    case op::kOpSetLevels:
    case op::kOpResetLevels: {
        // The reset flag, not the code, says which of the two applies.
        const int32_t pair = ReadI32(data);
        PendingChanges levels;
        levels.low = int16_t(pair & 0xFFFF);
        levels.high = int16_t(uint32_t(pair) >> 16);
        levels.second = ReadI32(data + 4);
        levels.third = ReadI32(data + 8);
        levels.reset = ReadI32(data + 12);
        if (!pending) {
            ApplyLevels(target, levels);
            return true;
        }
        pending->levels = true;
        pending->low = levels.low;
        pending->high = levels.high;
        pending->second = levels.second;
        pending->third = levels.third;
        pending->reset = levels.reset;
        if (levels.reset) pending->equalize = false;
        return true;
    }
    case op::kOpEqualizeHistogram: {
        const uint16_t band = ReadU16(data);
        if (!pending) {
            Run(target, op::kOpEqualizeHistogram, {int32_t(band)});
            return true;
        }
        pending->equalize = true;
        pending->band = band;
        return true;
    }
    case op::kOpTwoScaleEnhance:
        target.SetEnhanceParams(data);
        Run(target, op::kOpTwoScaleEnhance);
        return true;
    default:
        return false;
    }
}

struct OwnedVariant {
    VARIANT value;
    OwnedVariant() { VariantInit(&value); }
    ~OwnedVariant() { VariantClear(&value); }
    OwnedVariant(const OwnedVariant&) = delete;
    OwnedVariant& operator=(const OwnedVariant&) = delete;
};

}  // namespace

bool ApplyChangeItem(PixelImage& target, IUnknown* changeItem, PendingChanges* pending) {
    ComPtr<IOVXChangeItem> item;
    if (!changeItem || FAILED(changeItem->QueryInterface(IOVXChangeItem::iid, item.PutVoid()))) return false;
    SHORT code = 0;
    if (FAILED(item->get_ChangeOp(&code))) return false;
    LONG length = 0;
    item->get_DataLength(&length);
    try {
        if (length == 0) {
            // The palette operations make a colour table, not pixels: they
            // cannot be replayed onto the image.
            if (code == op::kOpFalseColorPalette || code == op::kOpInverseGrayPalette) return false;
            if (code == op::kOpToggleFalseColor) target.SetFalseColor(!target.FalseColor());
            else Run(target, code);
            return true;
        }
        if (length != DataLengthOf(code)) return false;
        OwnedVariant data;
        if (FAILED(item->GetData(&data.value))) return false;
        ArrayData array(data.value);
        // The fields are read from the array's memory: it must hold them all.
        return array.Accessed() && array.Bytes() >= std::uint64_t(length) &&
               ApplyWithData(target, code, array.Data(), pending);
    } catch (...) {
        MessageBoxA(nullptr, kExceptionText, nullptr, MB_OK | MB_ICONERROR);
        return false;
    }
}

bool ReplayChangeList(PixelImage& target, IUnknown* changeList) {
    ComPtr<IOVXChangeList> list;
    if (!changeList || FAILED(changeList->QueryInterface(IOVXChangeList::iid, list.PutVoid()))) return false;
    // Quarter turns swap the image rectangle too while the history replays.
    target.SetAdjustRectOnRotate(true);
    PendingChanges pending;
    bool result = true;
    LONG count = 0;
    if (SUCCEEDED(list->get_Count(&count))) {
        for (LONG i = 1; i <= count; ++i) {
            ComPtr<IOVXChangeItem> item;
            if (FAILED(list->get_Item(i, item.Put())) || !item) continue;
            if (!ApplyChangeItem(target, item.Get(), &pending)) {
                result = false;
                break;
            }
        }
    }
    target.SetAdjustRectOnRotate(false);
    if (pending.levels) ApplyLevels(target, pending);
    if (pending.equalize) Run(target, op::kOpEqualizeHistogram, {int32_t(pending.band)});
    return result;
}

}  // namespace ovxdata
