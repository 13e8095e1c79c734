/*
 * Writes data sets to a stream in the byte order and VR encoding of a transfer syntax.
 * `WriteDataSet` first writes a group-length element when the set starts in group 0000 or 0002,
 * sized by `GroupLength` and `EncodedSize`, then hands each element to `WriteElement`. Sequences
 * and items are written with undefined lengths and closed by delimitation tags, so their contents
 * never need measuring while they are written. In encapsulated syntaxes, pixel data comes from the
 * set's pixel cache. Errors call `Fail()` and return 0, and the element loop stops once the stream
 * goes bad.
 */
#include "dicom/DicomStream.h"

#include "ByteOrder.h"

#include "dicom/DicomDictionary.h"

#include <algorithm>
#include <cstring>

namespace {

// A value counts as a sequence whenever it holds an item list, whatever its `vr` field says.
bool IsSequence(const DicomValue& value) { return value.items != nullptr; }

}  // namespace

DicomWriter::DicomWriter(std::ostream& output, TransferSyntax syntax)
    : out_(output), syntax_(syntax), explicitVR_(IsExplicitVR(syntax)), bigEndian_(IsBigEndian(syntax))
{
}

// The byte count is returned whether or not the stream accepted the write; callers check
// `out_.good()` instead.
std::uint32_t DicomWriter::WriteU16(std::uint16_t value)
{
    if (bigEndian_)
        value = Swap16(value);
    out_.write(reinterpret_cast<const char*>(&value), 2);
    return 2;
}

std::uint32_t DicomWriter::WriteU32(std::uint32_t value)
{
    if (bigEndian_)
        value = Swap32(value);
    out_.write(reinterpret_cast<const char*>(&value), 4);
    return 4;
}

std::uint32_t DicomWriter::WriteTag(DicomTag tag)
{
    WriteU16(TagGroup(tag));
    WriteU16(TagElement(tag));
    return 4;
}

// Only a UN value is looked up in the dictionary; every other VR is written as it is stored.
DicomVR DicomWriter::EffectiveVR(DicomTag tag, const DicomValue& value) const
{
    DicomVR vr = value.vr;
    if (vr == VR_UN)
        DicomDictionary::Instance().Lookup(tag, vr);
    return vr;
}

// Matches what `WriteDataSet` emits for an item's contents. That includes the 12-byte group-length
// element (tag 4, then VR and length 4 or a 32-bit length 4, then a 4-byte value), which is added
// whenever the first group is 0000 or 0002.
std::uint64_t DicomWriter::DataSetSize(const DicomDataSet& set) const
{
    if (set.elements.empty())
        return 0;
    std::uint64_t size = 0;
    const std::uint16_t firstGroup = TagGroup(set.elements.begin()->first);
    if (firstGroup == 0x0000 || firstGroup == 0x0002)
        size += 12;  // the group-length element written ahead of the group
    for (const auto& [tag, value] : set.elements) {
        if (value)
            size += EncodedSize(tag, *value);
    }
    return size;
}

// The header is tag plus length: 8 bytes, or 12 for an explicit long-form VR. A sequence adds 16
// bytes per item (item header plus item delimitation) and 8 for the sequence delimitation. For
// example, an explicit SQ with one empty item is 12 + 8 + 16 = 36 bytes.
std::uint64_t DicomWriter::EncodedSize(DicomTag tag, const DicomValue& value) const
{
    std::uint64_t header = 8;
    if (explicitVR_ && HasLongLengthForm(EffectiveVR(tag, value)))
        header = 12;
    if (IsSequence(value)) {
        if (value.items->empty())
            return header;
        std::uint64_t size = header + 8;  // the sequence delimitation
        for (const auto& item : *value.items)
            size += 16 + (item ? DataSetSize(*item) : 0);
        return size;
    }
    return header + (value.length == kUndefinedLength ? 0 : value.length);
}

// Sums the encoded size of every element in the set. The group-length element itself is not
// counted.
std::uint64_t DicomWriter::GroupLength(const DicomDataSet& set) const
{
    std::uint64_t sum = 0;
    for (const auto& [tag, value] : set.elements) {
        if (value)
            sum += EncodedSize(tag, *value);
    }
    return sum;
}

// Each whole unit is reversed into a 64 KiB stack buffer in chunks that are multiples of the unit.
// A trailing partial unit is written unswapped, as the reader keeps it. For example, length 7 with
// unit 2 swaps 6 bytes and copies the last one as it is.
std::uint64_t DicomWriter::WriteSwapped(const std::uint8_t* bytes, std::uint32_t length, unsigned unit)
{
    std::uint8_t buffer[65536];
    const std::uint32_t whole = length / unit * unit;
    std::uint32_t done = 0;
    while (done < whole) {
        const std::uint32_t chunk = std::min<std::uint32_t>(whole - done, sizeof(buffer) / unit * unit);
        for (std::uint32_t i = 0; i < chunk; i += unit) {
            for (unsigned b = 0; b < unit; ++b)
                buffer[i + b] = bytes[done + i + unit - 1 - b];
        }
        out_.write(reinterpret_cast<const char*>(buffer), chunk);
        done += chunk;
    }
    if (whole < length)
        out_.write(reinterpret_cast<const char*>(bytes + whole), length - whole);
    return length;
}

std::uint64_t DicomWriter::WriteValue(const DicomValue& value)
{
    if (IsSequence(value))
        return WriteSequence(*value.items);
    // A value with no bytes, zero length or undefined length writes nothing and reports 0.
    if (!value.data || value.length == 0 || value.length == kUndefinedLength)
        return 0;
    const unsigned unit = SwapUnitSize(value.vr);
    if (bigEndian_ && unit > 1)
        return WriteSwapped(value.data.get(), value.length, unit);
    out_.write(reinterpret_cast<const char*>(value.data.get()), value.length);
    return value.length;
}

std::uint64_t DicomWriter::WriteElement(DicomTag tag, const DicomValue& value)
{
    const DicomVR vr = EffectiveVR(tag, value);
    std::uint32_t length = value.length;
    if (IsSequence(value)) {
        // An empty sequence gets length 0; a non-empty one gets the undefined length, closed later
        // by `WriteSequence`.
        length = value.items->empty() ? 0 : kUndefinedLength;
    } else if (length == kUndefinedLength || (length != 0 && !value.data)) {
        Fail();  // no bytes to write for the length it claims
        return 0;
    }
    const bool longForm = HasLongLengthForm(vr);
    // For example, a 70000-byte LO fails in an explicit syntax. Implicit syntaxes carry every
    // length in 32 bits.
    if (explicitVR_ && !longForm && length > 0xFFFF) {
        Fail();  // the 16-bit length field cannot carry it
        return 0;
    }

    std::uint64_t written = WriteTag(tag);
    if (explicitVR_) {
        // The VR keeps its first letter in the low byte.
        const char letters[2] = {static_cast<char>(vr & 0xFF), static_cast<char>(vr >> 8)};
        out_.write(letters, 2);
        written += 2;
        if (longForm) {
            // Long-form VRs have two reserved zero bytes before their 32-bit length.
            written += WriteU16(0);
            written += WriteU32(length);
        } else {
            written += WriteU16(static_cast<std::uint16_t>(length));
        }
    } else {
        written += WriteU32(length);
    }
    if (length != 0)
        written += WriteValue(value);
    return written;
}

// Takes the set as non-const because writing encapsulated pixels may compress them into the set's
// pixel cache.
std::uint64_t DicomWriter::WriteDataSet(DicomDataSet& set)
{
    if (set.elements.empty())
        return 0;
    std::uint64_t written = 0;
    const std::uint16_t firstGroup = TagGroup(set.elements.begin()->first);
    if (firstGroup == 0x0000 || firstGroup == 0x0002) {
        const std::uint64_t groupLength = GroupLength(set);
        if (groupLength > 0xFFFFFFFE) {
            Fail();
            return 0;
        }
        written += WriteTag(MakeTag(firstGroup, 0x0000));
        if (explicitVR_) {
            out_.write("UL", 2);
            written += 2 + WriteU16(4);
        } else {
            written += WriteU32(4);
        }
        written += WriteU32(static_cast<std::uint32_t>(groupLength));
    }
    const bool encapsulated = IsEncapsulated(syntax_);
    for (const auto& [tag, value] : set.elements) {
        // Stops at the first stream failure, so `written` counts only what was attempted before
        // it.
        if (!out_.good())
            break;
        if (!value)
            continue;
        if (tag == kPixelDataTag && encapsulated)
            written += WriteEncapsulatedPixels(set);
        else
            written += WriteElement(tag, *value);
    }
    return written;
}

// Each item is framed by 16 bytes: an item header of undefined length and an item delimitation of
// length 0. `EncodedSize` assumes the same figure.
std::uint64_t DicomWriter::WriteItem(DicomDataSet& item)
{
    std::uint64_t written = WriteTag(kItemTag);
    written += WriteU32(kUndefinedLength);
    written += WriteDataSet(item);
    written += WriteTag(kItemDelimitationTag);
    written += WriteU32(0);
    return written;
}

std::uint64_t DicomWriter::WriteSequence(const DicomItemList& items)
{
    std::uint64_t written = 0;
    for (const auto& item : items) {
        if (item) {
            written += WriteItem(*item);
        } else {
            // A null item slot is written as an empty item, so the item count is kept.
            DicomDataSet empty;
            written += WriteItem(empty);
        }
    }
    written += WriteTag(kSequenceDelimitationTag);
    written += WriteU32(0);
    return written;
}

// Writes Pixel Data as OB with undefined length, then an empty offset-table item, then one
// fragment holding the whole cache, then a sequence delimitation. This is the layout
// `ReadEncapsulatedPixels` joins back together.
std::uint64_t DicomWriter::WriteEncapsulatedPixels(DicomDataSet& set)
{
    DicomPixelCache& cache = set.pixelCache;
    // Bytes over which the image-security checksum was computed are written
    // as they are, when they were made in the syntax being written;
    // otherwise the native pixels are compressed afresh.
    const bool keepCached = cache.HoldsBytes() && cache.checksum != 0 && cache.syntax == syntax_;
    // A compression result of 0 is taken as failure.
    if (!keepCached && set.CompressPixelData() == 0) {
        Fail();
        return 0;
    }
    const std::uint32_t length = cache.length;
    const bool pad = (length & 1) != 0;
    // An odd length is padded by one byte, so 1001 becomes 1002. 0xFFFFFFFF cannot grow in a
    // 32-bit length.
    if (pad && length == 0xFFFFFFFF) {
        Fail();
        return 0;
    }

    std::uint64_t written = WriteTag(kPixelDataTag);
    out_.write("OB", 2);
    written += 2 + WriteU16(0) + WriteU32(kUndefinedLength);
    written += WriteTag(kItemTag) + WriteU32(0);  // empty basic offset table
    written += WriteTag(kItemTag) + WriteU32(length + (pad ? 1 : 0));
    out_.write(reinterpret_cast<const char*>(cache.bytes.get()), length);
    if (pad)
        out_.put('\0');  // fragments are of even length
    written += length + (pad ? 1 : 0);
    written += WriteTag(kSequenceDelimitationTag) + WriteU32(0);
    // Clearing the checksum means a later write reuses the cached bytes only if a checksum is set
    // again; otherwise it compresses afresh.
    cache.checksum = 0;
    return written;
}
