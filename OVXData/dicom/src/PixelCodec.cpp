/*
 * Compresses and decompresses pixel data by transfer syntax. RLE is done in-process, while the
 * JPEG and JPEG 2000 syntaxes go through a process-wide table of external codec function pointers
 * guarded by one mutex. RegisterExternalPixelCodecs replaces the whole table, and each Compress or
 * Decompress call copies it under the lock once, so a registration made during a call does not
 * change the codecs that call uses. DicomDataSet::CompressPixelData reads the geometry and
 * photometric tags, compresses in the set's own transfer syntax, and keeps the result in
 * pixelCache with a CRC of the uncompressed bytes.
 */
#include "dicom/PixelCodec.h"

#include "dicom/Crc32.h"
#include "dicom/DicomDataSet.h"

#include <mutex>
#include <new>

namespace {

std::mutex& RegistryLock()
{
    static std::mutex lock;
    return lock;
}

// Read and written only while RegistryLock is held; callers get copies, never a reference.
ExternalPixelCodecs& Registry()
{
    static ExternalPixelCodecs codecs;
    return codecs;
}

// JPEG output goes into an array of input length + 5000 bytes that the
// dispatcher allocates; the codec fails when its stream does not fit.
constexpr std::uint32_t kJpegOutputMargin = 5000;

// Allocates the codec's output itself. On success the caller owns params.output; on codec failure
// it is freed and cleared here. Out of memory returns true with no output, which CompressPixelData
// turns into 0.
bool CompressJpeg(CodecParams& params, int (*codec)(CodecParams&))
{
    if (!codec)
        return false;
    // Summed in 64 bits so an input length near 4 GiB plus the margin does not wrap.
    const std::uint64_t capacity = static_cast<std::uint64_t>(params.inputLength) + kJpegOutputMargin;
    std::uint8_t* output = new (std::nothrow) std::uint8_t[capacity];
    if (!output) {
        // Out of memory is "no output", which callers see as length 0.
        *params.outputLength = 0;
        params.output = nullptr;
        return true;
    }
    params.output = output;
    *params.outputLength = 0;
    if (codec(params) == 0) {
        delete[] output;
        params.output = nullptr;
        *params.outputLength = 0;
        return false;
    }
    return true;
}

}  // namespace

void RegisterExternalPixelCodecs(const ExternalPixelCodecs& codecs)
{
    std::lock_guard<std::mutex> guard(RegistryLock());
    Registry() = codecs;
}

ExternalPixelCodecs RegisteredExternalPixelCodecs()
{
    std::lock_guard<std::mutex> guard(RegistryLock());
    return Registry();
}

bool PixelCodec::Compress(CodecParams& params) const
{
    if (!params.input || params.inputLength == 0 || !params.outputLength)
        return false;
    // Never let a codec read past the pixels it was given.
    const std::uint64_t samples = params.colour == kColourRGB ? 3 : 1;
    // E.g. 512 x 512 RGB with 12 bits allocated: 512 * 512 * 3 * 2 = 1,572,864 bytes, which must
    // fit both the limit and the input.
    const std::uint64_t needed = static_cast<std::uint64_t>(params.rows) * params.columns * samples *
                                 ((params.bitsAllocated + 7u) / 8u);
    if (needed == 0 || needed > kMaxPixelBytes || needed > params.inputLength)
        return false;
    // Any exception from copying the table or from a codec becomes false.
    try {
        const ExternalPixelCodecs codecs = RegisteredExternalPixelCodecs();
        switch (syntax_) {
        case TransferSyntax::RLELossless:
            return RleCompress(params);
        case TransferSyntax::JPEGBaseline:
            return CompressJpeg(params, codecs.jpeg8Compress);
        case TransferSyntax::JPEGExtended:
            return CompressJpeg(params, codecs.jpeg12Compress);
        case TransferSyntax::JPEG2000Lossless:
        case TransferSyntax::JPEG2000:
            return codecs.jpeg2000Compress && codecs.jpeg2000Compress(params, syntax_);
        default:
            return false;
        }
    } catch (...) {
        return false;
    }
}

bool PixelCodec::Decompress(CodecParams& params) const
{
    // Unlike Compress, the caller supplies the output buffer here.
    if (!params.output || !params.outputLength || !params.input)
        return false;
    try {
        const ExternalPixelCodecs codecs = RegisteredExternalPixelCodecs();
        switch (syntax_) {
        case TransferSyntax::RLELossless:
            return RleDecompress(params);
        case TransferSyntax::JPEGBaseline:
            return codecs.jpeg8Decompress && codecs.jpeg8Decompress(params) != 0;
        case TransferSyntax::JPEGExtended:
            return codecs.jpeg12Decompress && codecs.jpeg12Decompress(params) != 0;
        case TransferSyntax::JPEG2000Lossless:
        case TransferSyntax::JPEG2000:
            return codecs.jpeg2000Decompress && codecs.jpeg2000Decompress(params, syntax_);
        default:
            return false;
        }
    } catch (...) {
        return false;
    }
}

std::uint32_t DicomDataSet::CompressPixelData()
{
    // Dropped first, so a failed compression leaves no earlier result behind.
    if (pixelCache.HoldsBytes())
        pixelCache.Clear();

    std::uint32_t outputLength = 0;
    CodecParams params;
    params.outputLength = &outputLength;
    params.rows = GetUS(MakeTag(0x0028, 0x0010));
    params.columns = GetUS(MakeTag(0x0028, 0x0011));
    params.bitsAllocated = static_cast<std::uint8_t>(GetUS(MakeTag(0x0028, 0x0100)));
    params.bitsStored = static_cast<std::uint8_t>(GetUS(MakeTag(0x0028, 0x0101)));
    params.highBit = static_cast<std::uint8_t>(GetUS(MakeTag(0x0028, 0x0102)));

    // Padding of the photometric value is ignored whether it is a space (as
    // written here) or a NUL (as some writers pad).
    DicomValuePtr photometric = GetElement(MakeTag(0x0028, 0x0004));
    // Without the element, params.colour keeps its default; an unrecognised value stops with 0.
    if (photometric) {
        std::string text = photometric->GetString(VR_UN);
        while (!text.empty() && (text.back() == ' ' || text.back() == '\0'))
            text.pop_back();
        if (text == "RGB")
            params.colour = kColourRGB;
        else if (text == "MONOCHROME2" || text == "MONOCHROME1" || text == "PALETTE COLOR")
            params.colour = kColourGrey;
        else
            return 0;
    }

    const DicomValuePtr pixels = GetElement(kPixelDataTag);
    // Undefined length marks pixel data already held as fragments.
    if (!pixels || !pixels->data || pixels->length == 0 || pixels->length == kUndefinedLength)
        return 0;
    params.input = pixels->data.get();
    params.inputLength = pixels->length;

    // A null output or a zero length also counts as failure; delete[] of a null output does
    // nothing.
    if (!PixelCodec(transferSyntax).Compress(params) || outputLength == 0 || !params.output) {
        delete[] params.output;
        return 0;
    }
    pixelCache.bytes.reset(params.output);
    pixelCache.length = outputLength;
    pixelCache.syntax = transferSyntax;
    // The CRC covers the uncompressed source, not the compressed bytes.
    pixelCache.sourceCrc = Crc32(params.input, params.inputLength);
    return outputLength;
}
