// The in-memory DICOM model: values, item lists, data sets and the cache of
// compressed pixel bytes. No knowledge of files or streams; nothing is locked.
#pragma once

#include "dicom/CountedPtr.h"
#include "dicom/DicomElementMap.h"
#include "dicom/DicomTypes.h"
#include "dicom/DicomValueBytes.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class DicomDataSet;

// The items of one sequence, in order.
using DicomItemList = std::vector<CountedPtr<DicomDataSet>>;

// Length of a sequence or of encapsulated pixel data while it is read.
inline constexpr std::uint32_t kUndefinedLength = 0xFFFFFFFF;

// Trims text as the VR's rule says: leading and trailing spaces for AE, SH,
// LO, CS, DS, IS; trailing spaces for DA, TM, PN, LT, ST; trailing NULs for UI;
// nothing for other VRs.
std::string TrimForVR(std::string_view text, DicomVR vr);

// The pieces between delimiters in order: an empty text gives one empty piece
// and a trailing delimiter a trailing empty piece.
std::vector<std::string> SplitValues(std::string_view text, char delimiter = '\\');

// A BSTR (UTF-16, NUL-terminated) in the process's 8-bit code page,
// Windows-1252; characters it cannot hold become '?'. Empty for null.
std::string BstrToString(const char16_t* bstr);

// One element's value. Text is stored as it will be written: the text, then
// one pad byte when its length is odd (NUL for UI, OB and UN, else a space).
class DicomValue {
public:
    DicomVR vr = VR_UN;
    std::uint32_t length = 0;                // kUndefinedLength for sequences
    DicomValueBytes data;                    // machine byte order, or none
    std::unique_ptr<DicomItemList> items;    // sequences only

    explicit DicomValue(DicomVR valueVR);
    DicomValue(DicomVR valueVR, std::uint32_t valueLength, std::unique_ptr<std::uint8_t[]> bytes);
    DicomValue(DicomVR valueVR, std::string_view text);
    // A copy of `valueLength` bytes.
    DicomValue(DicomVR valueVR, const void* bytes, std::uint32_t valueLength);
    // A sequence: length 0 when the list is empty, else undefined.
    explicit DicomValue(std::unique_ptr<DicomItemList> list);

    DicomValue(const DicomValue&) = delete;
    DicomValue& operator=(const DicomValue&) = delete;

    // For values that hold no bytes yet.
    void SetRaw(DicomVR valueVR, std::uint32_t valueLength, std::unique_ptr<std::uint8_t[]> bytes);
    // Makes the value a sequence of these items (length undefined).
    void SetItems(std::unique_ptr<DicomItemList> list);

    std::string GetString(DicomVR trimVR) const;
    std::string GetStringAt(DicomVR trimVR, std::size_t index) const;

    std::uint16_t GetUS(std::size_t index = 0) const;
    std::int16_t GetSS(std::size_t index = 0) const;
    std::uint32_t GetUL(std::size_t index = 0) const;
    std::int32_t GetSL(std::size_t index = 0) const;
    float GetFL(std::size_t index = 0) const;
    double GetFD(std::size_t index = 0) const;

    bool TryGetUS(std::uint16_t& out, std::size_t index = 0) const;
    bool TryGetSS(std::int16_t& out, std::size_t index = 0) const;
    bool TryGetUL(std::uint32_t& out, std::size_t index = 0) const;
    bool TryGetSL(std::int32_t& out, std::size_t index = 0) const;
    bool TryGetFL(float& out, std::size_t index = 0) const;
    bool TryGetFD(double& out, std::size_t index = 0) const;

private:
    bool ReadUnit(void* out, std::size_t size, std::size_t index) const;
};

using DicomValuePtr = CountedPtr<DicomValue>;

// Compressed pixel bytes kept beside a data set: the bytes read from a file,
// or the bytes the next write puts into the file.
class DicomPixelCache {
public:
    std::unique_ptr<std::uint8_t[]> bytes;
    std::uint32_t length = 0;
    TransferSyntax syntax = TransferSyntax::Unknown;
    // CRC-32 of the bytes when the image-security code computed it over them;
    // non-zero marks them as the bytes to write at the next write.
    std::uint32_t checksum = 0;
    // CRC-32 of the native pixel value the bytes hold (recorded when they
    // were decoded into it or compressed from it): while the value still has
    // it, the bytes can be written again instead of compressing afresh.
    std::optional<std::uint32_t> sourceCrc;

    DicomPixelCache() = default;
    DicomPixelCache(const DicomPixelCache&) = delete;
    DicomPixelCache& operator=(const DicomPixelCache&) = delete;
    virtual ~DicomPixelCache() = default;

    bool HoldsBytes() const { return bytes && length > 0; }
    void Clear();
};

class DicomDataSet {
public:
    using ElementMap = DicomElementMap<DicomValuePtr>;
    using InsertResult = std::pair<ElementMap::iterator, bool>;

    ElementMap elements;
    TransferSyntax transferSyntax = TransferSyntax::Unknown;
    DicomPixelCache pixelCache;

    DicomDataSet() = default;
    // A copy deep-copies sequences, shares other values and starts with an
    // empty pixel cache; an assigned set keeps its own cache.
    DicomDataSet(const DicomDataSet& other);
    DicomDataSet& operator=(const DicomDataSet& other);
    ~DicomDataSet() = default;

    void DeepCopy(const DicomDataSet& other);

    InsertResult Insert(DicomTag tag, DicomValuePtr value);
    InsertResult AddEmpty(DicomTag tag, DicomVR vr);
    InsertResult AddRaw(DicomTag tag, DicomVR vr, std::uint32_t length, std::unique_ptr<std::uint8_t[]> bytes);
    InsertResult AddSequence(DicomTag tag, std::unique_ptr<DicomItemList> items);
    InsertResult AddString(DicomTag tag, DicomVR vr, std::string_view text);
    InsertResult AddUS(DicomTag tag, std::uint16_t value);
    InsertResult AddSS(DicomTag tag, std::int16_t value);
    InsertResult AddUL(DicomTag tag, std::uint32_t value);
    InsertResult AddSL(DicomTag tag, std::int32_t value);
    InsertResult AddFL(DicomTag tag, float value);
    InsertResult AddFD(DicomTag tag, double value);

    std::size_t Erase(DicomTag tag);

    InsertResult SetString(DicomTag tag, DicomVR vr, std::string_view text);
    InsertResult SetUS(DicomTag tag, std::uint16_t value);
    InsertResult SetUL(DicomTag tag, std::uint32_t value);
    InsertResult SetRaw(DicomTag tag, DicomVR vr, std::uint32_t length, std::unique_ptr<std::uint8_t[]> bytes);
    InsertResult SetSequence(DicomTag tag, std::unique_ptr<DicomItemList> items);

    void Clear();
    // Inserts every tag of the zero-terminated list that the other set holds,
    // sharing its value; existing tags are left alone.
    void CopyElements(const DicomTag* tags, const DicomDataSet& other);
    std::size_t CountElements(bool recursive) const;

    bool Exists(DicomTag tag) const;
    DicomValuePtr GetElement(DicomTag tag) const;
    std::uint8_t* GetData(DicomTag tag) const;
    DicomItemList* GetItems(DicomTag tag) const;
    std::string GetString(DicomTag tag, DicomVR trimVR) const;
    std::string GetStringAt(DicomTag tag, DicomVR trimVR, std::size_t index) const;
    std::uint16_t GetUS(DicomTag tag, std::size_t index = 0) const;
    std::int16_t GetSS(DicomTag tag, std::size_t index = 0) const;
    std::uint32_t GetUL(DicomTag tag, std::size_t index = 0) const;
    std::int32_t GetSL(DicomTag tag, std::size_t index = 0) const;
    float GetFL(DicomTag tag, std::size_t index = 0) const;
    double GetFD(DicomTag tag, std::size_t index = 0) const;

    bool FindElement(DicomTag tag, DicomValuePtr& out) const;
    bool FindData(DicomTag tag, std::uint8_t*& out) const;
    bool FindItems(DicomTag tag, DicomItemList*& out) const;
    bool TryGetString(DicomTag tag, DicomVR trimVR, std::string& out) const;
    bool TryGetStringAt(DicomTag tag, DicomVR trimVR, std::string& out, std::size_t index) const;
    bool TryGetUS(DicomTag tag, std::uint16_t& out, std::size_t index = 0) const;
    bool TryGetSS(DicomTag tag, std::int16_t& out, std::size_t index = 0) const;
    bool TryGetUL(DicomTag tag, std::uint32_t& out, std::size_t index = 0) const;
    bool TryGetSL(DicomTag tag, std::int32_t& out, std::size_t index = 0) const;
    bool TryGetFL(DicomTag tag, float& out, std::size_t index = 0) const;
    bool TryGetFD(DicomTag tag, double& out, std::size_t index = 0) const;

    // Private blocks: the creator text is an LO value in (group,00bb), bb
    // 0x10 to 0xFF; the block's elements are (group,bbxx). -1 for an even
    // group, for no such block, or when all 240 creator slots are taken.
    int ReservePrivateBlock(std::uint16_t group, std::string_view creator);
    int FindPrivateBlock(std::uint16_t group, std::string_view creator) const;

    // Replaces the pixel cache with a copy of the bytes, in this set's
    // transfer syntax; the checksum stays as it was. False when out of memory.
    bool SetCompressedPixels(const std::uint8_t* bytes, std::uint32_t length);
    // Compresses (7FE0,0010) into the pixel cache with this set's syntax;
    // the compressed length, 0 on failure.
    std::uint32_t CompressPixelData();
};
