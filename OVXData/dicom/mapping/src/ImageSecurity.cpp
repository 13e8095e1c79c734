// The image checksum and the compression of an image's transfer syntax.

#include "mapping/ImageSecurity.h"

#include "mapping/PrivateBlocks.h"

namespace {

// The element byte of the checksum inside the private block reserved in kImageSecurityGroup.
constexpr std::uint8_t kChecksumElement = 0x01;

bool HoldsBytesInSyntax(const DicomPixelCache& cache, TransferSyntax syntax)
{
    return cache.HoldsBytes() && cache.syntax == syntax;
}

}  // namespace

std::uint32_t ComputeImageChecksum(DicomDataSet& set, const std::uint8_t* bytes, std::uint32_t length)
{
    // Uncompressed pixels are checksummed as they are given.
    if (TransferSyntaxToCompression(set.transferSyntax) == DICOM_UNCOMPRESSED)
        return Crc32(bytes, length);
    // A caller may have written into the pixels since the cache was made:
    // only bytes that still hold them are kept.
    const bool keep = HoldsBytesInSyntax(set.pixelCache, set.transferSyntax) && set.pixelCache.sourceCrc &&
                      *set.pixelCache.sourceCrc == Crc32(bytes, length);
    // A failed compression gives 0 and leaves the cached checksum as it was.
    if (!keep && set.CompressPixelData() == 0)
        return 0;
    // The checksum covers the compressed bytes as they will be written, and the cache keeps it
    // too.
    const std::uint32_t checksum = Crc32(set.pixelCache.bytes.get(), set.pixelCache.length);
    set.pixelCache.checksum = checksum;
    return checksum;
}

std::uint32_t StoredPixelCrc(const DicomDataSet& set, const std::uint8_t* bytes, std::uint32_t length)
{
    // Cached bytes in the current syntax are what gets stored, so they decide. Otherwise the CRC
    // covers the raw bytes plus the zero byte that pads an odd length, as in the value
    // CopyPixelsIntoSet stores.
    if (HoldsBytesInSyntax(set.pixelCache, set.transferSyntax))
        return Crc32(set.pixelCache.bytes.get(), set.pixelCache.length);
    const std::uint32_t crc = Crc32(bytes, length);
    const std::uint8_t pad = 0;
    return (length & 1) ? Crc32Extend(crc, &pad, 1) : crc;
}

std::uint32_t ReadImageChecksum(const DicomDataSet& set)
{
    const int block = set.FindPrivateBlock(kImageSecurityGroup, kImageSecurityCreator);
    std::uint32_t checksum = 0;
    // A missing block or element gives 0, the same as a stored checksum of 0.
    if (block < 0 || !set.TryGetUL(PrivateTag(kImageSecurityGroup, block, kChecksumElement), checksum))
        return 0;
    return checksum;
}

bool WriteImageChecksum(DicomDataSet& set, std::uint32_t checksum)
{
    // Nothing is written when no block can be reserved for the creator.
    const int block = set.ReservePrivateBlock(kImageSecurityGroup, kImageSecurityCreator);
    if (block < 0)
        return false;
    set.SetUL(PrivateTag(kImageSecurityGroup, block, kChecksumElement), checksum);
    return true;
}

TransferSyntax CompressionToTransferSyntax(LONG compression, int bitsStored)
{
    switch (compression) {
    case DICOM_RLE:
        return TransferSyntax::RLELossless;
    case DICOM_JPEG:
        // With 8 bits stored, DICOM_JPEG picks the baseline syntax and DICOM_JPEG_2000 the plain
        // JPEG2000 syntax; any other depth gives the extended and lossless syntaxes.
        return bitsStored == 8 ? TransferSyntax::JPEGBaseline : TransferSyntax::JPEGExtended;
    case DICOM_JPEG_2000:
        return bitsStored == 8 ? TransferSyntax::JPEG2000 : TransferSyntax::JPEG2000Lossless;
    case DICOM_JPEG_2000_LOSSLESS:
        return TransferSyntax::JPEG2000Lossless;
    default:
        // An unknown compression value is exported as explicit VR little endian.
        return TransferSyntax::ExplicitVRLittleEndian;
    }
}

DICOM_COMPRESSION TransferSyntaxToCompression(TransferSyntax syntax)
{
    switch (syntax) {
    case TransferSyntax::RLELossless:
        return DICOM_RLE;
    case TransferSyntax::JPEGBaseline:
    case TransferSyntax::JPEGExtended:
        return DICOM_JPEG;
    case TransferSyntax::JPEG2000Lossless:
        return DICOM_JPEG_2000_LOSSLESS;
    case TransferSyntax::JPEG2000:
        return DICOM_JPEG_2000;
    default:
        // Every other syntax, explicit little endian and Unknown included, reads back as
        // uncompressed.
        return DICOM_UNCOMPRESSED;
    }
}
