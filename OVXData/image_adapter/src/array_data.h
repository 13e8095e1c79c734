#pragma once
// The data of the array a VARIANT holds (directly or through one level of
// reference), accessed for as long as the view lives.

#include <win/oleauto.h>

#include <cstddef>
#include <cstdint>

namespace ovxdata {

class ArrayData {
public:
    explicit ArrayData(const VARIANT& value) {
        if (!(value.vt & VT_ARRAY)) return;
        SAFEARRAY* array = (value.vt & VT_BYREF) ? (value.pparray ? *value.pparray : nullptr) : value.parray;
        if (!array || FAILED(SafeArrayAccessData(array, &data_))) return;
        array_ = array;
        count_ = array->cDims ? 1 : 0;
        for (USHORT d = 0; d < array->cDims; ++d) count_ *= array->rgsabound[d].cElements;
    }
    ~ArrayData() {
        if (array_) SafeArrayUnaccessData(array_);
    }
    ArrayData(const ArrayData&) = delete;
    ArrayData& operator=(const ArrayData&) = delete;

    bool Accessed() const { return array_ != nullptr; }
    UINT Dimensions() const { return array_ ? array_->cDims : 0; }
    ULONG ElementSize() const { return array_ ? array_->cbElements : 0; }
    std::uint64_t Count() const { return count_; }
    std::uint64_t Bytes() const { return count_ * ElementSize(); }
    const std::uint8_t* Data() const { return static_cast<const std::uint8_t*>(data_); }

private:
    SAFEARRAY* array_ = nullptr;
    void* data_ = nullptr;
    std::uint64_t count_ = 0;
};

}  // namespace ovxdata
