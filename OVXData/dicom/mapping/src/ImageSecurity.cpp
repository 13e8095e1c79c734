// The image checksum and the compression of an image's transfer syntax.

#include "mapping/ImageSecurity.h"

#include "mapping/PrivateBlocks.h"

#include <array>

namespace {

constexpr std::uint8_t kChecksumElement = 0x01;

const std::array<std::uint32_t, 256>& CrcTable()
{
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> entries{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            entries[n] = c;
        }
        return entries;
    }();
    return table;
}

}  // namespace

std::uint32_t Crc32(const std::uint8_t* bytes, std::size_t length)
{
    if (!bytes || length == 0)
        return 0;
    const auto& table = CrcTable();
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < length; ++i)
        crc = table[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

std::uint32_t ComputeImageChecksum(DicomDataSet& set, const std::uint8_t* bytes, std::uint32_t length)
{
    if (TransferSyntaxToCompression(set.transferSyntax) == DICOM_UNCOMPRESSED)
        return Crc32(bytes, length);
    if (set.CompressPixelData() == 0)
        return 0;
    const std::uint32_t checksum = Crc32(set.pixelCache.bytes.get(), set.pixelCache.length);
    set.pixelCache.checksum = checksum;
    return checksum;
}

std::uint32_t ReadImageChecksum(const DicomDataSet& set)
{
    const int block = set.FindPrivateBlock(kImageSecurityGroup, kImageSecurityCreator);
    std::uint32_t checksum = 0;
    if (block < 0 || !set.TryGetUL(PrivateTag(kImageSecurityGroup, block, kChecksumElement), checksum))
        return 0;
    return checksum;
}

bool WriteImageChecksum(DicomDataSet& set, std::uint32_t checksum)
{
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
        return bitsStored == 8 ? TransferSyntax::JPEGBaseline : TransferSyntax::JPEGExtended;
    case DICOM_JPEG_2000:
        return bitsStored == 8 ? TransferSyntax::JPEG2000 : TransferSyntax::JPEG2000Lossless;
    case DICOM_JPEG_2000_LOSSLESS:
        return TransferSyntax::JPEG2000Lossless;
    default:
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
        return DICOM_UNCOMPRESSED;
    }
}
