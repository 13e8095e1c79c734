// Reading and writing the properties of the data objects: text crosses
// between BSTRs and 8-bit data-set text through the ANSI code page, byte
// data between array variants and element values. The results of the
// property calls are not examined: a failed get reads as empty text, 0 or
// the null date.
#pragma once

#include "dicom/DicomDataSet.h"
#include "mapping/DicomValues.h"

#include <win/kernel.h>
#include <win/oleauto.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mapping_detail {

inline std::string TextFromBstr(BSTR text)
{
    const UINT length = SysStringLen(text);
    if (!text || length == 0)
        return {};
    const int n = WideCharToMultiByte(CP_ACP, 0, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    if (n > 0)
        WideCharToMultiByte(CP_ACP, 0, text, static_cast<int>(length), out.data(), n, nullptr, nullptr);
    return out;
}

// Owns a BSTR made from 8-bit text for the length of one put.
class BstrFromText {
public:
    explicit BstrFromText(std::string_view text)
    {
        const int n = text.empty()
                          ? 0
                          : MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
        bstr_ = SysAllocStringLen(nullptr, static_cast<UINT>(n > 0 ? n : 0));
        if (bstr_ && n > 0)
            MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), bstr_, n);
    }
    ~BstrFromText() { SysFreeString(bstr_); }
    BstrFromText(const BstrFromText&) = delete;
    BstrFromText& operator=(const BstrFromText&) = delete;
    operator BSTR() const { return bstr_; }

private:
    BSTR bstr_;
};

template <class I>
std::string GetText(I* object, HRESULT (I::*getter)(BSTR*))
{
    BSTR value = nullptr;
    (object->*getter)(&value);
    std::string text = TextFromBstr(value);
    SysFreeString(value);
    return text;
}

template <class I>
void PutText(I* object, HRESULT (I::*putter)(BSTR), std::string_view text)
{
    BstrFromText value(text);
    (object->*putter)(value);
}

template <class I, class T>
T GetValue(I* object, HRESULT (I::*getter)(T*))
{
    T value{};
    (object->*getter)(&value);
    return value;
}

// Puts the element's text, trimmed by the VR, into the property when the
// element is present.
template <class I>
void ImportText(const DicomDataSet& set, DicomTag tag, DicomVR vr, I* object, HRESULT (I::*putter)(BSTR))
{
    std::string text;
    if (set.TryGetString(tag, vr, text))
        PutText(object, putter, text);
}

// Replaces the element with the property's text.
template <class I>
void ExportText(I* object, HRESULT (I::*getter)(BSTR*), DicomDataSet& set, DicomTag tag, DicomVR vr)
{
    set.SetString(tag, vr, GetText(object, getter));
}

// A DA with its TM: only a present, non-empty DA that forms a valid date
// reaches the property.
template <class I>
void ImportDate(const DicomDataSet& set, DicomTag daTag, DicomTag tmTag, I* object, HRESULT (I::*putter)(DATE))
{
    std::string da, tm;
    if (!set.TryGetString(daTag, VR_DA, da) || da.empty())
        return;
    const bool hasTime = tmTag != 0 && set.TryGetString(tmTag, VR_TM, tm) && !tm.empty();
    const DicomDate date = hasTime ? ParseDateAndTime(da, tm) : ParseDicomDate(da);
    if (date.valid)
        (object->*putter)(date.value);
}

template <class I>
void ExportDate(I* object, HRESULT (I::*getter)(DATE*), DicomDataSet& set, DicomTag daTag, DicomTag tmTag)
{
    const DicomDate date{GetValue(object, getter), true};
    set.SetString(daTag, VR_DA, FormatDicomDate(date));
    if (tmTag != 0)
        set.SetString(tmTag, VR_TM, FormatDicomTime(date));
}

// Replaces the element with a US value of `count` 16-bit numbers.
void SetUSValues(DicomDataSet& set, DicomTag tag, const std::uint16_t* values, std::size_t count);

// Up to `limit` bytes from the start of the array a variant holds; nothing
// when it holds no array.
std::optional<std::vector<std::uint8_t>> ArrayBytes(const VARIANT& value, std::size_t limit);
// A one-dimensional array variant of `length` bytes as elements of the type
// (VT_UI1 or VT_UI2); VT_EMPTY when out of memory. The caller clears it.
VARIANT MakeArrayVariant(VARTYPE elementType, const std::uint8_t* bytes, std::size_t length);

}  // namespace mapping_detail
