#include "dicom/Crc32.h"
#include "dicom/DicomStream.h"

#include "ByteOrder.h"

#include "dicom/DicomDictionary.h"
#include "dicom/PixelCodec.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

namespace {

bool IsWordLookupTable(DicomTag tag)
{
    switch (tag) {
    case 0x00281201: case 0x00281202: case 0x00281203:
    case 0x00281221: case 0x00281222: case 0x00281223:
        return true;
    default:
        return false;
    }
}

}  // namespace

DicomReader::DicomReader(std::istream& input, TransferSyntax syntax, bool legacyUT)
    : in_(input), syntax_(syntax), legacyUT_(legacyUT), explicitVR_(IsExplicitVR(syntax)),
      bigEndian_(IsBigEndian(syntax))
{
    // The stream's size bounds every length taken from it, so nothing is
    // allocated for data the stream cannot hold.
    if (in_.good()) {
        const std::istream::pos_type start = in_.tellg();
        if (start != std::istream::pos_type(-1) && in_.seekg(0, std::ios::end)) {
            const std::istream::pos_type end = in_.tellg();
            in_.seekg(start);
            if (end != std::istream::pos_type(-1) && in_.good()) {
                position_ = static_cast<std::int64_t>(start);
                end_ = static_cast<std::int64_t>(end);
            }
        }
        in_.clear(in_.rdstate() & ~(std::ios::failbit | std::ios::eofbit));
    }
}

bool DicomReader::Fits(std::uint64_t count) const
{
    return end_ < 0 || count <= static_cast<std::uint64_t>(end_ - position_);
}

bool DicomReader::ReadBytes(void* to, std::uint64_t count)
{
    if (!in_.good())
        return false;
    if (!Fits(count)) {
        truncated_ = true;
        in_.setstate(std::ios::failbit | std::ios::eofbit);
        return false;
    }
    in_.read(static_cast<char*>(to), static_cast<std::streamsize>(count));
    const std::streamsize got = in_.gcount();
    position_ += got;
    if (static_cast<std::uint64_t>(got) != count) {
        truncated_ = true;
        return false;
    }
    return true;
}

std::uint16_t DicomReader::ReadU16()
{
    std::uint16_t v = 0;
    if (!ReadBytes(&v, 2))
        return 0;
    return bigEndian_ ? Swap16(v) : v;
}

std::uint32_t DicomReader::ReadU32()
{
    std::uint32_t v = 0;
    if (!ReadBytes(&v, 4))
        return 0;
    return bigEndian_ ? Swap32(v) : v;
}

DicomTag DicomReader::ReadTag()
{
    const std::uint16_t group = ReadU16();
    const std::uint16_t element = ReadU16();
    return MakeTag(group, element);
}

bool DicomReader::ReadElementTag(DicomTag& tag)
{
    // An input that ends before the first byte of a top-level element ends
    // on a boundary; anywhere else it is truncated.
    if (!in_.good())
        return false;
    std::uint16_t words[2] = {0, 0};
    in_.read(reinterpret_cast<char*>(words), 4);
    const std::streamsize got = in_.gcount();
    position_ += got;
    if (got != 4) {
        if (got > 0 || depth_ > 0)
            truncated_ = true;
        return false;
    }
    if (bigEndian_) {
        words[0] = Swap16(words[0]);
        words[1] = Swap16(words[1]);
    }
    tag = MakeTag(words[0], words[1]);
    return true;
}

void DicomReader::SwapUnits(std::uint8_t* bytes, std::uint32_t length, DicomVR vr) const
{
    const unsigned unit = SwapUnitSize(vr);
    if (!bigEndian_ || unit == 1)
        return;
    // A trailing partial unit (a malformed value) is kept as it stands.
    const std::uint32_t units = length / unit;
    for (std::uint32_t i = 0; i < units; ++i) {
        std::uint8_t* p = bytes + static_cast<std::size_t>(i) * unit;
        for (unsigned a = 0, b = unit - 1; a < b; ++a, --b)
            std::swap(p[a], p[b]);
    }
}

std::uint64_t DicomReader::ReadElement(DicomElement& element)
{
    DicomTag tag = 0;
    if (!ReadElementTag(tag))
        return 0;
    std::uint64_t consumed = 4;
    element.tag = tag;
    element.value = DicomValuePtr();

    if (tag == kItemTag || tag == kSequenceDelimitationTag) {
        in_.setstate(std::ios::failbit);
        return consumed;
    }
    if (tag == kItemDelimitationTag) {
        const std::uint32_t length = ReadU32();
        consumed += 4;
        if (length != 0)
            in_.setstate(std::ios::failbit);
        return consumed;
    }

    DicomVR vr = VR_UN;
    std::uint32_t length = 0;
    if (explicitVR_) {
        std::uint8_t letters[2] = {0, 0};
        ReadBytes(letters, 2);
        vr = MakeVR(static_cast<char>(letters[0]), static_cast<char>(letters[1]));
        length = ReadU16();
        consumed += 4;
        if (HasLongLengthForm(vr) && !(vr == VR_UT && legacyUT_)) {
            length = ReadU32();
            consumed += 4;
        } else if (!IsKnownVR(vr)) {
            // Two letters that are no VR: the value came with the 16-bit
            // length and is kept as UN, so that it is written in the form
            // every reader takes for a value whose VR it does not know.
            vr = VR_UN;
        }
    } else {
        length = ReadU32();
        consumed += 4;
    }
    if (!in_.good())
        return consumed;

    // Pixel data is exempt from the general limit: it is read whenever the
    // stream holds it (checked below before anything is allocated), so every
    // file this system writes reads back.
    if (length != kUndefinedLength && length > kMaxValueLength && tag != kPixelDataTag) {
        in_.setstate(std::ios::failbit);
        return consumed;
    }

    if (!explicitVR_ && TagGroup(tag) != 0x0000) {
        if (tag == kPixelDataTag || DicomDictionary::kOverlayData.Matches(tag) || IsWordLookupTable(tag))
            vr = VR_OW;
        else if (DicomDictionary::kCurveData.Matches(tag))
            vr = VR_OB;
        else
            DicomDictionary::Instance().Lookup(tag, vr);
    }

    element.value = DicomValuePtr::Make(vr);
    DicomValue* value = element.value.get();
    if (length == 0) {
        if (vr == VR_SQ)
            value->items = std::make_unique<DicomItemList>();  // an empty sequence
        return consumed;
    }

    if (length == kUndefinedLength || vr == VR_SQ) {
        if ((vr == VR_OB || vr == VR_OW) && length == kUndefinedLength) {
            value->length = kUndefinedLength;  // encapsulated pixel data follows
            return consumed;
        }
        if (depth_ >= kMaxSequenceDepth) {
            in_.setstate(std::ios::failbit);
            return consumed;
        }
        value->SetItems(std::make_unique<DicomItemList>());
        ++depth_;
        consumed += ReadItems(*value->items, length == kUndefinedLength
                                                 ? std::numeric_limits<std::uint64_t>::max()
                                                 : length);
        --depth_;
        return consumed;
    }

    if (!Fits(length)) {
        truncated_ = true;
        in_.setstate(std::ios::failbit | std::ios::eofbit);
        return consumed;
    }
    std::unique_ptr<std::uint8_t[]> bytes(new (std::nothrow) std::uint8_t[length]);
    if (!bytes) {
        in_.setstate(std::ios::failbit);
        return consumed;
    }
    if (!ReadBytes(bytes.get(), length))
        return consumed;
    consumed += length;
    SwapUnits(bytes.get(), length, vr);
    value->SetRaw(vr, length, std::move(bytes));
    return consumed;
}

std::uint64_t DicomReader::ReadElements(DicomDataSet& target, std::uint64_t limit)
{
    target.Clear();
    // Elements are appended as they come and put in order once at the end
    // (or before the pixels are decoded, which looks up the image's shape).
    struct Finish {
        DicomDataSet& set;
        ~Finish() { set.elements.FinishReading(); }
    } finish{target};
    std::uint64_t consumed = 0;
    while (consumed < limit) {
        DicomElement element;
        const std::uint64_t count = ReadElement(element);
        consumed += count;
        if (!in_.good() || count == 0 || !element.value)
            break;
        if (element.tag == kTrailingPaddingTag)
            break;
        DicomValue& value = *element.value;
        if (element.tag == kPixelDataTag && !value.data && value.length == kUndefinedLength) {
            const std::uint64_t pixels = ReadEncapsulatedPixels(value);
            if (pixels == 0)
                return 0;
            consumed += pixels;
            target.elements.FinishReading();
            if (DecompressPixels(target, value) == 0)
                return 0;
            target.Insert(element.tag, element.value);
            break;
        }
        if (TagElement(element.tag) != 0x0000)
            target.elements.AppendAsRead(element.tag, std::move(element.value));
    }
    return consumed;
}

std::uint64_t DicomReader::ReadItemHeader(DicomTag& tag, std::uint32_t& length)
{
    if (!ReadElementTag(tag)) {
        truncated_ = true;
        return 0;
    }
    length = ReadU32();
    return in_.good() ? 8 : 0;
}

std::uint64_t DicomReader::ReadItem(DicomDataSet& item, DicomTag& tag)
{
    std::uint32_t length = 0;
    if (ReadItemHeader(tag, length) == 0)
        return 0;
    if (tag == kItemTag) {
        const std::uint64_t limit =
            length == kUndefinedLength ? std::numeric_limits<std::uint64_t>::max() : length;
        return 8 + ReadElements(item, limit);
    }
    if (!(tag == kSequenceDelimitationTag && length == 0))
        in_.setstate(std::ios::failbit);
    return 8;
}

std::uint64_t DicomReader::ReadItems(DicomItemList& items, std::uint64_t limit)
{
    std::uint64_t consumed = 0;
    while (consumed < limit) {
        auto item = CountedPtr<DicomDataSet>::Make();
        DicomTag tag = 0;
        const std::uint64_t count = ReadItem(*item, tag);
        consumed += count;
        if (!in_.good() || count == 0 || tag != kItemTag)
            break;
        items.push_back(item);
    }
    return consumed;
}

std::uint64_t DicomReader::ReadEncapsulatedPixels(DicomValue& pixels)
{
    DicomTag tag = 0;
    std::uint32_t length = 0;
    if (ReadItemHeader(tag, length) == 0)
        return 0;
    std::uint64_t consumed = 8;

    // The basic offset table: its offsets are not needed.
    if (length == kUndefinedLength || !Fits(length)) {
        truncated_ = true;
        in_.setstate(std::ios::failbit | std::ios::eofbit);
        return 0;
    }
    in_.ignore(length);
    position_ += in_.gcount();
    if (static_cast<std::uint64_t>(in_.gcount()) != length) {
        truncated_ = true;
        return 0;
    }
    consumed += length;

    // The fragments are joined in a block that at least doubles when a
    // fragment outgrows it, so that a stream in many small fragments is
    // copied a few times over, not once per fragment. No block is larger
    // than what has been read plus what the stream still holds.
    std::unique_ptr<std::uint8_t[]> joined;
    std::uint64_t capacity = 0;
    std::uint64_t total = 0;
    for (;;) {
        if (ReadItemHeader(tag, length) == 0)
            return 0;
        consumed += 8;
        if (length == 0 || tag == kSequenceDelimitationTag)
            break;
        if (length != kUndefinedLength && !Fits(length)) {
            truncated_ = true;
            in_.setstate(std::ios::failbit | std::ios::eofbit);
            return 0;
        }
        if (length == kUndefinedLength || total + length > kMaxPixelBytes)
            return 0;
        if (total + length > capacity) {
            std::uint64_t grownCapacity = std::min(std::max(total + length, 2 * total), kMaxPixelBytes);
            if (end_ >= 0)
                grownCapacity = std::min(grownCapacity, total + static_cast<std::uint64_t>(end_ - position_));
            std::unique_ptr<std::uint8_t[]> grown(new (std::nothrow) std::uint8_t[grownCapacity]);
            if (!grown)
                return 0;
            if (total)
                std::memcpy(grown.get(), joined.get(), total);
            joined = std::move(grown);
            capacity = grownCapacity;
        }
        if (!ReadBytes(joined.get() + total, length))
            return 0;
        total += length;
        consumed += length;
    }
    if (total == 0)
        return 0;
    // The value owns a block of its exact length, as every other value does.
    if (capacity != total) {
        std::unique_ptr<std::uint8_t[]> exact(new (std::nothrow) std::uint8_t[total]);
        if (!exact)
            return 0;
        std::memcpy(exact.get(), joined.get(), total);
        joined = std::move(exact);
    }
    pixels.SetRaw(pixels.vr, static_cast<std::uint32_t>(total), std::move(joined));
    return consumed;
}

std::uint32_t DicomReader::DecompressPixels(DicomDataSet& target, DicomValue& pixels)
{
    const std::uint64_t rows = target.GetUS(MakeTag(0x0028, 0x0010));
    const std::uint64_t columns = target.GetUS(MakeTag(0x0028, 0x0011));
    const std::uint16_t bitsAllocated = target.GetUS(MakeTag(0x0028, 0x0100));
    const std::uint64_t bytesPerSample = (bitsAllocated + 7u) / 8u;

    std::uint64_t expected = rows * columns * bytesPerSample;
    expected += expected & 1;
    // Colour pixels are three samples whatever their size.
    const bool rgb = target.GetString(MakeTag(0x0028, 0x0004), VR_CS) == "RGB" ||
                     target.GetUS(MakeTag(0x0028, 0x0002)) == 3;
    if (rgb)
        expected *= 3;
    if (expected == 0 || expected > kMaxPixelBytes || !pixels.data)
        return 0;

    std::unique_ptr<std::uint8_t[]> output(new (std::nothrow) std::uint8_t[expected]);
    if (!output)
        return 0;
    std::uint32_t outputLength = static_cast<std::uint32_t>(expected);
    CodecParams params;
    params.output = output.get();
    params.input = pixels.data.get();
    params.outputLength = &outputLength;
    params.inputLength = pixels.length;
    params.columns = static_cast<std::uint32_t>(columns);
    params.rows = static_cast<std::uint32_t>(rows);
    params.bitsAllocated = static_cast<std::uint8_t>(bitsAllocated);
    params.bitsStored = static_cast<std::uint8_t>(target.GetUS(MakeTag(0x0028, 0x0101)));
    params.highBit = static_cast<std::uint8_t>(target.GetUS(MakeTag(0x0028, 0x0102)));
    params.bytesPerSample = static_cast<std::uint32_t>(bytesPerSample);
    params.implementationClassUid = implementationClassUid_.empty() ? nullptr : implementationClassUid_.c_str();
    if (!PixelCodec(syntax_).Decompress(params))
        return 0;
    // Colour coded as luminance and chrominance (JPEG 2000 with the
    // multi-component transform, labelled YBR_RCT or YBR_ICT; JPEG of other
    // writers, labelled YBR_FULL or YBR_FULL_422) decodes to RGB here, so
    // the pixels now held are labelled so.
    const std::string photometric = target.GetString(MakeTag(0x0028, 0x0004), VR_CS);
    const bool jpeg2000 = syntax_ == TransferSyntax::JPEG2000Lossless || syntax_ == TransferSyntax::JPEG2000;
    const bool jpeg = syntax_ == TransferSyntax::JPEGBaseline || syntax_ == TransferSyntax::JPEGExtended;
    if ((jpeg2000 && (photometric == "YBR_RCT" || photometric == "YBR_ICT")) ||
        (jpeg && (photometric == "YBR_FULL" || photometric == "YBR_FULL_422")))
        target.SetString(MakeTag(0x0028, 0x0004), VR_CS, "RGB");

    // The compressed bytes move into the pixel cache; the value holds the
    // decoded pixels from now on.
    target.transferSyntax = syntax_;
    target.pixelCache.Clear();
    target.pixelCache.length = pixels.length;
    target.pixelCache.bytes = pixels.data.TakeBlock(pixels.length);
    target.pixelCache.syntax = syntax_;
    target.pixelCache.sourceCrc = Crc32(output.get(), static_cast<std::size_t>(expected));
    pixels.SetRaw(pixels.vr, static_cast<std::uint32_t>(expected), std::move(output));
    return static_cast<std::uint32_t>(expected);
}
