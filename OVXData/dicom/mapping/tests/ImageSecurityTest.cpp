// The image checksum, against the check values of CRC-32 and a bitwise
// reference written from its definition, and the compression of an image's
// transfer syntax.

#include "mapping/ImageSecurity.h"

#include "TestImages.h"
#include "TestSupport.h"

#include <dicom/DicomFile.h>

#include <gtest/gtest.h>

#include <string>

namespace {

// Bit by bit, without a table.
std::uint32_t ReferenceCrc(const std::vector<std::uint8_t>& bytes)
{
    // Starts from all ones, the CRC-32 preset. With the inversion at the end this is the reflected
    // CRC-32 the checks below expect, so "123456789" gives 0xCBF43926.
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::uint8_t byte : bytes) {
        crc ^= byte;
        // Each step shifts right and XORs the reflected polynomial 0xEDB88320 only when the low
        // bit was 1. 0u - 1 is all ones and lets the polynomial through, while 0u - 0 is zero and
        // masks it out.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    // The final inversion. An empty input leaves 0xFFFFFFFF, which inverts to 0, the value the
    // test expects for "".
    return ~crc;
}

std::uint32_t Crc(const std::string& text)
{
    // The cast only views the string's own storage as bytes, so its characters are hashed in
    // order.
    return Crc32(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

TEST(Crc32, GivesTheCheckValuesOfIso3309)
{
    EXPECT_EQ(Crc("123456789"), 0xCBF43926u);
    EXPECT_EQ(Crc("The quick brown fox jumps over the lazy dog"), 0x414FA339u);
    EXPECT_EQ(Crc("a"), 0xE8B7BE43u);
    EXPECT_EQ(Crc(""), 0u);
    // A null pointer with a nonzero length is expected to give 0, the same as empty input.
    EXPECT_EQ(Crc32(nullptr, 5), 0u);
    // 100003 bytes is 12500 steps of eight plus a tail of 3.
    const auto pixels = dicomtest::TestPixels(100003, 8);
    EXPECT_EQ(Crc32(pixels.data(), pixels.size()), ReferenceCrc(pixels));
    // A CRC extended by more bytes is the CRC of all of them, wherever the
    // split falls in the eight-byte steps.
    for (std::size_t split : {0, 1, 7, 8, 9, 100, 99999}) {
        // The head's finished CRC is the state Crc32Extend continues from. Split 0 gives a head of
        // 0 (the empty CRC), and 99999 leaves a tail of 4 bytes.
        const std::uint32_t head = Crc32(pixels.data(), split);
        EXPECT_EQ(Crc32Extend(head, pixels.data() + split, pixels.size() - split), ReferenceCrc(pixels)) << split;
    }
}

TEST(ImageChecksum, CoversTheBytesAsTheFileStoresThem)
{
    dicomtest::ScratchDir dir;
    const auto pixels = dicomtest::TestPixels(40 * 30 * 2, 16);
    for (TransferSyntax syntax : {TransferSyntax::ExplicitVRLittleEndian, TransferSyntax::RLELossless}) {
        DicomDataSet set = dicomtest::MakeImage(30, 40, 16, "MONOCHROME2", pixels, syntax);
        const std::uint32_t checksum =
            ComputeImageChecksum(set, set.GetData(kPixelDataTag), set.GetElement(kPixelDataTag)->length);
        ASSERT_TRUE(WriteImageChecksum(set, checksum));
        // The creator at (0029,0010) reserves block 10, so the checksum element is (0029,1001).
        EXPECT_EQ(set.GetString(MakeTag(0x0029, 0x0010), VR_LO), "TAMVIK TECHNOLOGIES - Image Security Creator ID");
        EXPECT_EQ(set.GetElement(MakeTag(0x0029, 0x1001))->vr, VR_UL);
        const std::string file = dir.File("checksum" + std::to_string(int(syntax)) + ".dcm");
        ASSERT_TRUE(WriteDicomFile(set, file));

        DicomDataSet back;
        ASSERT_TRUE(ReadDicomFile(back, file));
        EXPECT_EQ(ReadImageChecksum(back), checksum) << int(syntax);
        // Under RLE the file stores an encoded fragment, so the checksum is compared with the
        // bytes the reader cached. Uncompressed storage holds the pixels themselves.
        if (syntax == TransferSyntax::RLELossless) {
            // The fragment the reader kept is what the checksum covers.
            ASSERT_TRUE(back.pixelCache.HoldsBytes());
            EXPECT_EQ(ReferenceCrc({back.pixelCache.bytes.get(), back.pixelCache.bytes.get() + back.pixelCache.length}),
                      checksum);
        } else {
            EXPECT_EQ(checksum, ReferenceCrc(pixels));
        }
    }
}

TEST(ImageChecksum, ReadsZeroWithoutTheBlockOrItsElement)
{
    DicomDataSet set;
    EXPECT_EQ(ReadImageChecksum(set), 0u);
    // Reserving the block writes no checksum element, so the read still gives 0.
    set.ReservePrivateBlock(0x0029, "TAMVIK TECHNOLOGIES - Image Security Creator ID");
    EXPECT_EQ(ReadImageChecksum(set), 0u);
    // Overwriting (0029,0010) hands block 10 to another creator, so its (0029,1001) value 77 is
    // not read as a checksum.
    set.SetString(MakeTag(0x0029, 0x0010), VR_LO, "OTHER VENDOR");
    set.SetUL(MakeTag(0x0029, 0x1001), 77);
    EXPECT_EQ(ReadImageChecksum(set), 0u) << "a block of another creator";
    // With block 10 taken, the write lands in the next block, 11, at (0029,1101).
    ASSERT_TRUE(WriteImageChecksum(set, 0xDEADBEEF));
    EXPECT_EQ(set.GetUL(MakeTag(0x0029, 0x1101)), 0xDEADBEEFu);
    EXPECT_EQ(ReadImageChecksum(set), 0xDEADBEEFu);
}

TEST(Compression, MapsToTransferSyntaxesByBitsStoredAndBack)
{
    const struct {
        LONG compression;
        int bitsStored;
        TransferSyntax syntax;
    } forward[] = {
        {DICOM_UNCOMPRESSED, 12, TransferSyntax::ExplicitVRLittleEndian},
        {DICOM_RLE, 12, TransferSyntax::RLELossless},
        {DICOM_JPEG, 8, TransferSyntax::JPEGBaseline},
        {DICOM_JPEG, 12, TransferSyntax::JPEGExtended},
        {DICOM_JPEG_2000, 8, TransferSyntax::JPEG2000},
        {DICOM_JPEG_2000, 12, TransferSyntax::JPEG2000Lossless},  // lossless above 8 bits
        {DICOM_JPEG_2000_LOSSLESS, 8, TransferSyntax::JPEG2000Lossless},
        {5, 8, TransferSyntax::ExplicitVRLittleEndian},
        {-1, 8, TransferSyntax::ExplicitVRLittleEndian},
    };
    // Codes outside the known set, here 5 and -1, fall back to Explicit VR Little Endian.
    for (const auto& c : forward)
        EXPECT_EQ(CompressionToTransferSyntax(c.compression, c.bitsStored), c.syntax) << c.compression << " " << c.bitsStored;

    const struct {
        TransferSyntax syntax;
        DICOM_COMPRESSION compression;
    } back[] = {
        {TransferSyntax::ImplicitVRLittleEndian, DICOM_UNCOMPRESSED}, {TransferSyntax::ExplicitVRLittleEndian, DICOM_UNCOMPRESSED},
        {TransferSyntax::ExplicitVRBigEndian, DICOM_UNCOMPRESSED},    {TransferSyntax::RLELossless, DICOM_RLE},
        {TransferSyntax::JPEGBaseline, DICOM_JPEG},                   {TransferSyntax::JPEGExtended, DICOM_JPEG},
        {TransferSyntax::JPEG2000Lossless, DICOM_JPEG_2000_LOSSLESS}, {TransferSyntax::JPEG2000, DICOM_JPEG_2000},
        {TransferSyntax::Unknown, DICOM_UNCOMPRESSED},
    };
    // Every uncompressed syntax, and Unknown, maps back to DICOM_UNCOMPRESSED. Both JPEG processes
    // map to DICOM_JPEG, so the bit depth that chose between them does not survive the round trip.
    for (const auto& c : back)
        EXPECT_EQ(TransferSyntaxToCompression(c.syntax), c.compression) << int(c.syntax);
}

}  // namespace
