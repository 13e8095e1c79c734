// The image object's checksum test and its compression's transfer syntax,
// on an image that holds the data set the mapping wrote or a file gave.

#include "mapping/ImageMapping.h"
#include "mapping/ImageSecurity.h"

#include "ImageTestSupport.h"
#include "TestSupport.h"
#include "image_object.h"

#include <dicom/DicomFile.h>

namespace {

using namespace mappingtest;
using ovxdata::OVXImage;

class HeldDataSet : public ImageObjects {
protected:
    void SetUp() override
    {
        ImageObjects::SetUp();
        ASSERT_EQ(OVXImage::Create(&object), S_OK);
    }
    void TearDown() override
    {
        object.Reset();
        ImageObjects::TearDown();
    }

    // A new data set held by the image, as an export makes one.
    DicomDataSet& Hold()
    {
        auto set = std::make_unique<DicomDataSet>();
        DicomDataSet& held = *set;
        object->AttachDataSet(std::move(set));
        return held;
    }

    // ChecksumOK's flag, with its result checked to agree.
    VARIANT_BOOL Checked()
    {
        VARIANT_BOOL ok = -7;
        const HRESULT hr = object->ChecksumOK(&ok);
        EXPECT_EQ(hr, ok ? S_OK : S_FALSE);
        return ok;
    }

    void FlipPixelBit(std::size_t index)
    {
        LONG_PTR address = 0;
        object->LockPixels(&address);
        reinterpret_cast<std::uint8_t*>(address)[index] ^= 1;
        object->ReleasePixels();
    }

    ComPtr<OVXImage> object;
};

// An odd image is written with a zero pad byte, which the stored checksum
// covers; the check counts it too.
TEST_F(HeldDataSet, AnOddImageChecksAgainstItsPaddedBytes)
{
    FillImage(object.Get(), 1001, 1, 8, ImagePixels(1001, 1, 8));
    DicomDataSet& held = Hold();
    EXPECT_EQ(Checked(), 0) << "no checksum stored yet";
    ASSERT_TRUE(ExportImage(object.Get(), held, true));
    EXPECT_EQ(Checked(), 1);
    FlipPixelBit(500);
    EXPECT_EQ(Checked(), 0);
}

TEST_F(HeldDataSet, ChecksTheCompressedBytesOrThePixelsAFileGave)
{
    dicomtest::ScratchDir dir;
    const struct {
        DICOM_COMPRESSION compression;
        LONG depth;
    } cases[] = {{DICOM_UNCOMPRESSED, 12}, {DICOM_RLE, 12}, {DICOM_JPEG, 8}, {DICOM_JPEG_2000_LOSSLESS, 24}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.compression);
        ASSERT_EQ(OVXImage::Create(&object), S_OK);
        Put(static_cast<IOVXImage*>(object.Get()), &IOVXImage::put_ClassUID, "1.2.840.10008.5.1.4.1.1.7");
        FillImage(object.Get(), 32, 24, c.depth, ImagePixels(32, 24, c.depth));
        object->put_Compression(c.compression);
        DicomDataSet& held = Hold();
        ExportImage(object.Get(), held, true);
        EXPECT_EQ(Checked(), 1) << "against the bytes the file will store";
        const std::string file = dir.File("checked" + std::to_string(c.compression) + ".dcm");
        ASSERT_TRUE(WriteDicomFile(held, file));

        // Read as an import leaves it: the image's buffer is the pixel value.
        auto read = std::make_unique<DicomDataSet>();
        ASSERT_TRUE(ReadDicomFile(*read, file));
        DicomDataSet& fromFile = *read;
        ASSERT_EQ(OVXImage::Create(&object), S_OK);
        object->AttachDataSet(std::move(read));
        ASSERT_TRUE(object->PixelsInDataSet());
        EXPECT_EQ(Checked(), 1);
        // The compressed bytes are what the file stored; a write into the
        // decoded pixels does not change them.
        FlipPixelBit(3);
        EXPECT_EQ(Checked(), c.compression == DICOM_UNCOMPRESSED ? 0 : 1);
        fromFile.Erase(MakeTag(0x0029, 0x1001));
        EXPECT_EQ(Checked(), 0) << "without a stored checksum";
    }
    EXPECT_EQ(object->ChecksumOK(nullptr), E_POINTER);
}

TEST_F(HeldDataSet, TheCompressionPutSetsTheHeldSetsSyntax)
{
    DicomDataSet& held = Hold();
    const struct {
        SHORT bitsStored;
        DICOM_COMPRESSION compression;
        TransferSyntax syntax;
    } cases[] = {
        {12, DICOM_JPEG, TransferSyntax::JPEGExtended},     {8, DICOM_JPEG, TransferSyntax::JPEGBaseline},
        {8, DICOM_JPEG_2000, TransferSyntax::JPEG2000},     {12, DICOM_JPEG_2000, TransferSyntax::JPEG2000Lossless},
        {12, DICOM_RLE, TransferSyntax::RLELossless},       {12, DICOM_UNCOMPRESSED, TransferSyntax::ExplicitVRLittleEndian},
    };
    for (const auto& c : cases) {
        object->put_BitsStored(c.bitsStored);
        EXPECT_EQ(object->put_Compression(c.compression), S_OK);
        EXPECT_EQ(held.transferSyntax, c.syntax) << c.bitsStored << " " << c.compression;
    }
}

}  // namespace
