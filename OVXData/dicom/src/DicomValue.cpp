/*
 * Helpers and accessors for element values, which hold either raw bytes (`data` with `length`) or,
 * for sequences, an item list in `items`. Text is kept with its padding: the text constructor pads
 * an odd-length string to even length with a byte chosen by VR, and `GetString` strips padding by
 * whatever VR the caller passes. Numeric getters copy one fixed-size unit at an index, in the byte
 * order in which it is stored. `BstrToString` turns a zero-terminated 16-bit string into
 * single-byte text.
 */
#include "dicom/DicomDataSet.h"

#include <cstring>

namespace {

// Null for UI, OB and UN, a space for every other VR; the text constructor uses it to make a
// string's length even.
char PadByteFor(DicomVR vr)
{
    return (vr == VR_UI || vr == VR_OB || vr == VR_UN) ? '\0' : ' ';
}

}  // namespace

// Leading and trailing spaces go for AE, SH, LO, CS, DS and IS; only trailing spaces go for DA,
// TM, PN, LT and ST; trailing nulls go for UI; other VRs come back unchanged. For example, " CT "
// read as CS gives "CT", but read as LT gives " CT".
std::string TrimForVR(std::string_view text, DicomVR vr)
{
    auto trimEnd = [&](char c) {
        while (!text.empty() && text.back() == c)
            text.remove_suffix(1);
    };
    switch (vr) {
    case VR_AE: case VR_SH: case VR_LO: case VR_CS: case VR_DS: case VR_IS:
        while (!text.empty() && text.front() == ' ')
            text.remove_prefix(1);
        trimEnd(' ');
        break;
    case VR_DA: case VR_TM: case VR_PN: case VR_LT: case VR_ST:
        trimEnd(' ');
        break;
    case VR_UI:
        trimEnd('\0');
        break;
    default:
        break;
    }
    return std::string(text);
}

// Empty pieces are kept, so n delimiters always give n+1 pieces. For example, "a\\\\b" split on a
// backslash gives "a", "" and "b", and empty text gives one empty string.
std::vector<std::string> SplitValues(std::string_view text, char delimiter)
{
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (;;) {
        const std::size_t next = text.find(delimiter, start);
        if (next == std::string_view::npos) {
            pieces.emplace_back(text.substr(start));
            return pieces;
        }
        pieces.emplace_back(text.substr(start, next - start));
        start = next + 1;
    }
}

// A null pointer gives an empty string, and conversion stops at the first zero unit. Any unit not
// in 0x00–0x7F or 0xA0–0xFF is searched for in the table and becomes 0x80 plus its index; a unit
// that matches no entry becomes '?'.
std::string BstrToString(const char16_t* bstr)
{
    // Windows-1252 places these characters in 0x80-0x9F; everything else it
    // holds is the Latin-1 code point itself.
    static constexpr char16_t kHighControls[32] = {
        0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
        0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0, 0x017D, 0,
        0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
        0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178};
    std::string text;
    if (!bstr)
        return text;
    for (const char16_t* p = bstr; *p; ++p) {
        const char16_t c = *p;
        if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
            text.push_back(static_cast<char>(c));
            continue;
        }
        char mapped = '?';
        for (int i = 0; i < 32; ++i) {
            if (kHighControls[i] == c && c != 0) {
                mapped = static_cast<char>(0x80 + i);
                break;
            }
        }
        text.push_back(mapped);
        // A surrogate pair is one character.
        if (c >= 0xD800 && c <= 0xDBFF && p[1] >= 0xDC00 && p[1] <= 0xDFFF)
            ++p;
    }
    return text;
}

DicomValue::DicomValue(DicomVR valueVR) : vr(valueVR) {}

DicomValue::DicomValue(DicomVR valueVR, std::uint32_t valueLength, std::unique_ptr<std::uint8_t[]> bytes)
    : vr(valueVR), length(valueLength)
{
    data.Take(std::move(bytes), valueLength);
}

// Empty text leaves the length at 0 and no bytes are stored.
DicomValue::DicomValue(DicomVR valueVR, std::string_view text) : vr(valueVR)
{
    if (text.empty())
        return;
    // Rounds up to even. For example, "CT" (2) stays 2, while "MR1" (3) becomes 4, and its last
    // byte is the pad byte.
    const std::size_t padded = (text.size() + 1) & ~static_cast<std::size_t>(1);
    // Text no longer than kInPlace is assembled on the stack and copied into `data`. Longer text
    // gets a heap block whose ownership moves into `data`.
    std::uint8_t inPlace[DicomValueBytes::kInPlace];
    std::unique_ptr<std::uint8_t[]> block;
    if (padded > sizeof inPlace)
        block = std::make_unique<std::uint8_t[]>(padded);
    std::uint8_t* bytes = block ? block.get() : inPlace;
    std::memcpy(bytes, text.data(), text.size());
    if (padded != text.size())
        bytes[padded - 1] = static_cast<std::uint8_t>(PadByteFor(valueVR));
    length = static_cast<std::uint32_t>(padded);
    if (block)
        data = std::move(block);
    else
        data.Copy(inPlace, length);
}

DicomValue::DicomValue(DicomVR valueVR, const void* bytes, std::uint32_t valueLength) : vr(valueVR), length(valueLength)
{
    data.Copy(static_cast<const std::uint8_t*>(bytes), valueLength);
}

// A non-empty list gets the undefined length; a null or empty list gets length 0.
DicomValue::DicomValue(std::unique_ptr<DicomItemList> list) : vr(VR_SQ), items(std::move(list))
{
    length = (items && !items->empty()) ? kUndefinedLength : 0;
}

void DicomValue::SetRaw(DicomVR valueVR, std::uint32_t valueLength, std::unique_ptr<std::uint8_t[]> bytes)
{
    vr = valueVR;
    length = valueLength;
    data.Take(std::move(bytes), valueLength);
}

// Sets the undefined length even for an empty list, because the reader calls this before it fills
// the list.
void DicomValue::SetItems(std::unique_ptr<DicomItemList> list)
{
    vr = VR_SQ;
    length = kUndefinedLength;
    items = std::move(list);
}

// Zero length, undefined length or no bytes all give an empty string. The trimming follows
// `trimVR`, which need not be the value's own VR.
std::string DicomValue::GetString(DicomVR trimVR) const
{
    if (length == 0 || length == kUndefinedLength || !data)
        return std::string();
    return TrimForVR(std::string_view(reinterpret_cast<const char*>(data.get()), length), trimVR);
}

// Walks to the value asked for rather than splitting them all: a long list
// (a hostile file's millions of empty values) costs one pass over its text.
std::string DicomValue::GetStringAt(DicomVR trimVR, std::size_t index) const
{
    const std::string text = GetString(trimVR);
    std::size_t start = 0;
    for (std::size_t i = 0; i < index; ++i) {
        start = text.find('\\', start);
        if (start == std::string::npos)
            return std::string();
        ++start;
    }
    // For example, with "A\\B\\C" and index 1, `start` ends just past the first backslash and "B"
    // is returned. An index past the last value gives an empty string.
    const std::size_t end = text.find('\\', start);
    return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

bool DicomValue::ReadUnit(void* out, std::size_t size, std::size_t index) const
{
    if (!data || length == kUndefinedLength)
        return false;
    // The end is computed in 64 bits so that index times size cannot wrap. With length 6 and size
    // 2, index 2 ends at 6 and is read, but index 3 ends at 8 and fails.
    const std::uint64_t end = (static_cast<std::uint64_t>(index) + 1) * size;
    if (length < end)
        return false;
    std::memcpy(out, data.get() + index * size, size);
    return true;
}

// `Get` returns a zero-initialised value on failure, which looks the same as a stored zero.
// `TryGet` reports the failure and leaves `out` untouched.
#define OVX_NUMBER_READERS(Name, Type)                                       \
    Type DicomValue::Get##Name(std::size_t index) const                      \
    {                                                                        \
        Type value{};                                                        \
        return ReadUnit(&value, sizeof(Type), index) ? value : Type{};       \
    }                                                                        \
    bool DicomValue::TryGet##Name(Type& out, std::size_t index) const        \
    {                                                                        \
        Type value{};                                                        \
        if (!ReadUnit(&value, sizeof(Type), index))                          \
            return false;                                                    \
        out = value;                                                         \
        return true;                                                         \
    }

OVX_NUMBER_READERS(US, std::uint16_t)
OVX_NUMBER_READERS(SS, std::int16_t)
OVX_NUMBER_READERS(UL, std::uint32_t)
OVX_NUMBER_READERS(SL, std::int32_t)
OVX_NUMBER_READERS(FL, float)
OVX_NUMBER_READERS(FD, double)
#undef OVX_NUMBER_READERS
