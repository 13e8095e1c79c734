// Byte data of the data objects' array variants, and US values.

#include "ObjectProperties.h"

#include <algorithm>
#include <cstring>

namespace mapping_detail {

// The values are copied byte for byte, so they reach the element in the host's byte order. A count
// of 3 gives a 6-byte value.
void SetUSValues(DicomDataSet& set, DicomTag tag, const std::uint16_t* values, std::size_t count)
{
    auto bytes = std::make_unique<std::uint8_t[]>(count * 2);
    std::memcpy(bytes.get(), values, count * 2);
    set.SetRaw(tag, VR_US, static_cast<std::uint32_t>(count * 2), std::move(bytes));
}

std::optional<std::vector<std::uint8_t>> ArrayBytes(const VARIANT& value, std::size_t limit)
{
    // Only an array held directly, not by reference, and with a descriptor is read; anything else
    // gives nullopt. An array with no elements gives an empty vector, not nullopt.
    if (!(value.vt & VT_ARRAY) || (value.vt & VT_BYREF) || !value.parray)
        return std::nullopt;
    SAFEARRAY* array = value.parray;
    // Starts from the element size and multiplies in each dimension's element count: 2-byte
    // elements with bounds 0..4 and 1..3 give 2 × 5 × 3 = 30 bytes. A dimension whose upper bound
    // is below its lower one makes the total 0.
    std::size_t available = SafeArrayGetElemsize(array);
    for (UINT dimension = 1; dimension <= SafeArrayGetDim(array); ++dimension) {
        LONG lower = 0, upper = -1;
        SafeArrayGetLBound(array, dimension, &lower);
        SafeArrayGetUBound(array, dimension, &upper);
        available *= upper >= lower ? static_cast<std::size_t>(upper - lower) + 1 : 0;
    }
    std::vector<std::uint8_t> bytes;
    void* data = nullptr;
    if (available > 0 && SUCCEEDED(SafeArrayAccessData(array, &data))) {
        const auto* first = static_cast<const std::uint8_t*>(data);
        // Reads while the data is locked; `limit` caps the copy.
        bytes.assign(first, first + std::min(available, limit));
        SafeArrayUnaccessData(array);
    }
    return bytes;
}

VARIANT MakeArrayVariant(VARTYPE elementType, const std::uint8_t* bytes, std::size_t length)
{
    VARIANT value;
    VariantInit(&value);
    // `length` is cut to whole elements: VT_UI2 with 5 bytes gives 2 elements and copies 4 bytes.
    const std::size_t unit = elementType == VT_UI2 ? 2 : 1;
    SAFEARRAY* array = SafeArrayCreateVector(elementType, 0, static_cast<ULONG>(length / unit));
    // The variant is still VT_EMPTY here.
    if (!array)
        return value;
    void* data = nullptr;
    if (length > 0 && SUCCEEDED(SafeArrayAccessData(array, &data))) {
        std::memcpy(data, bytes, length / unit * unit);
        SafeArrayUnaccessData(array);
    }
    value.vt = static_cast<VARTYPE>(VT_ARRAY | elementType);
    value.parray = array;
    return value;
}

}  // namespace mapping_detail
