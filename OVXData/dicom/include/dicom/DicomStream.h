// The element-level coder: DicomReader decodes a byte stream into a data set
// and DicomWriter encodes one, in any transfer syntax of the toolkit.
// Failure is reported through the stream's state (the fail bit), never by
// exceptions.
#pragma once

#include "dicom/DicomDataSet.h"

#include <cstdint>
#include <istream>
#include <ostream>
#include <string>

// Value lengths from 40,000,001 to 0xFFFFFFFE are refused (native pixel data
// is limited only by what the stream holds).
inline constexpr std::uint32_t kMaxValueLength = 40000000;
// Sequences nested deeper than this fail the read instead of exhausting the
// stack.
inline constexpr int kMaxSequenceDepth = 64;

struct DicomElement {
    DicomTag tag = 0;
    DicomValuePtr value;
};

class DicomReader {
public:
    DicomReader(std::istream& input, TransferSyntax syntax, bool legacyUT = false);

    // For a body whose syntax is not supported: read it with the VR form its
    // first element shows (pixel data then cannot be decoded).
    void SetExplicitVR(bool explicitVR) { explicitVR_ = explicitVR; }
    // Passed on to the pixel codecs (see CodecParams).
    void SetImplementationClassUid(std::string uid) { implementationClassUid_ = std::move(uid); }

    std::uint16_t ReadU16();
    std::uint32_t ReadU32();
    DicomTag ReadTag();

    // Counts are bytes consumed.
    std::uint64_t ReadElement(DicomElement& element);
    std::uint64_t ReadElements(DicomDataSet& target, std::uint64_t limit);
    std::uint64_t ReadItems(DicomItemList& items, std::uint64_t limit);
    std::uint64_t ReadItem(DicomDataSet& item, DicomTag& tag);
    std::uint64_t ReadItemHeader(DicomTag& tag, std::uint32_t& length);
    std::uint64_t ReadEncapsulatedPixels(DicomValue& pixels);
    std::uint32_t DecompressPixels(DicomDataSet& target, DicomValue& pixels);

    // True when the input ended inside an element, an item or a sequence
    // (as opposed to on a boundary between top-level elements).
    bool Truncated() const { return truncated_; }

private:
    bool ReadBytes(void* to, std::uint64_t count);
    bool Fits(std::uint64_t count) const;
    bool ReadElementTag(DicomTag& tag);
    void SwapUnits(std::uint8_t* bytes, std::uint32_t length, DicomVR vr) const;

    std::istream& in_;
    TransferSyntax syntax_;
    bool legacyUT_;
    bool explicitVR_;
    bool bigEndian_;
    bool truncated_ = false;
    int depth_ = 0;
    std::int64_t position_ = 0;  // stream position, counted by this reader
    std::int64_t end_ = -1;      // stream size when known
    std::string implementationClassUid_;
};

class DicomWriter {
public:
    DicomWriter(std::ostream& output, TransferSyntax syntax);

    std::uint32_t WriteU16(std::uint16_t value);
    std::uint32_t WriteU32(std::uint32_t value);
    std::uint32_t WriteTag(DicomTag tag);

    std::uint64_t WriteElement(DicomTag tag, const DicomValue& value);
    std::uint64_t WriteValue(const DicomValue& value);
    std::uint64_t WriteDataSet(DicomDataSet& set);
    std::uint64_t WriteItem(DicomDataSet& item);
    std::uint64_t WriteSequence(const DicomItemList& items);
    std::uint64_t WriteEncapsulatedPixels(DicomDataSet& set);
    // The encoded length of every element of the set (headers and values).
    std::uint64_t GroupLength(const DicomDataSet& set) const;

private:
    DicomVR EffectiveVR(DicomTag tag, const DicomValue& value) const;
    std::uint64_t EncodedSize(DicomTag tag, const DicomValue& value) const;
    std::uint64_t DataSetSize(const DicomDataSet& set) const;
    std::uint64_t WriteSwapped(const std::uint8_t* bytes, std::uint32_t length, unsigned unit);
    void Fail() { out_.setstate(std::ios::failbit); }

    std::ostream& out_;
    TransferSyntax syntax_;
    bool explicitVR_;
    bool bigEndian_;
};
