// The image mapping on images made by the server's classes: the modules and
// elements an export writes for each kind, the pixel module's defaults and
// its transfer syntax, the anatomy sequences, the checksum of the pixel
// bytes as written, and what an import reads back.

#include "mapping/ImageMapping.h"

#include "mapping/ImageSecurity.h"

#include "ImageTestSupport.h"
#include "TestSupport.h"

#include <dicom/DicomFile.h>

#include <string>

namespace {

using namespace mappingtest;

constexpr double k20050314 = 38425.0;
// 09:30:15 as a fraction of a day: 34215 / 86400.
constexpr double k0930_15 = (9 * 3600 + 30 * 60 + 15) / 86400.0;

// A shorter name for MakeTag.
constexpr DicomTag Tag(std::uint16_t group, std::uint16_t element) { return MakeTag(group, element); }

// The element's text without the pad byte of either kind.
std::string Text(const DicomDataSet& set, DicomTag tag)
{
    // VR_UN reads the element's bytes as text whatever its VR. Text of odd length is padded to an
    // even length with a space or a NUL, so the loop strips both; "L " compares as "L".
    std::string text = set.GetString(tag, VR_UN);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0'))
        text.pop_back();
    return text;
}

std::size_t ItemCount(const DicomDataSet& set, DicomTag tag)
{
    DicomItemList* items = nullptr;
    // Gives 0 for an absent sequence and also for an empty one, so a test pairs it with Exists to
    // tell the two apart.
    return set.FindItems(tag, items) && items ? items->size() : 0;
}

std::string CodeValueOf(const DicomDataSet& set, DicomTag tag, std::size_t index)
{
    DicomItemList* items = nullptr;
    // An absent sequence, an index past the end and an item with an empty code value all give the
    // empty text.
    if (!set.FindItems(tag, items) || !items || index >= items->size())
        return {};
    return (*items)[index]->GetString(Tag(0x0008, 0x0100), VR_SH);
}

// series, image and image2 come from ImageObjects; image2 carries the IOVXImage2 properties of the
// image that is exported.
class ImageExport : public ImageObjects {
protected:
    // An intra-oral image of an "IO" series with every exported attribute set.
    void MakeIntraOralImage()
    {
        Put(series.Get(), &IOVXSeries::put_Modality, "IO");
        Put(image.Get(), &IOVXImage::put_ClassUID, "1.2.840.10008.5.1.4.1.1.1.3");
        Put(image.Get(), &IOVXImage::put_UID, "1.2.826.0.1.3680043.2.1125.9");
        image->put_ImageSource(0);
        // A 4 x 3 image of 8 bits.
        FillImage(image.Get(), 4, 3, 8, ImagePixels(4, 3, 8));
        // A time of day on the date, so both the content date and the content time are written.
        image->put_ImageDate(k20050314 + k0930_15);
        image->put_Number(-3);
        Put(image.Get(), &IOVXImage::put_ImageType, "DERIVED\\PRIMARY");
        Put(image.Get(), &IOVXImage::put_Laterality, "L");
        Put(image.Get(), &IOVXImage::put_Comments, "Recall");
        Put(image.Get(), &IOVXImage::put_SensorType, "Size 2");
        Put(image.Get(), &IOVXImage::put_SensorNumber, "SN7");
        Put(image.Get(), &IOVXImage::put_SensorMode, "HR");
        // 19 and 20 micrometres are written in millimetres with six decimals, once for rows and
        // once for columns: "0.019000\0.019000".
        image->put_MicronsPerPixel(19);
        image->put_MicronsPerPixelCal(20);
        image->put_Rotation(90);
        // -1 is written as flip "YES"; an import of "YES" gives 1.
        image->put_HorizontalFlip(-1);
        Put(image.Get(), &IOVXImage::put_AnatomicRegion, ",T-11170,T-11180");
        Put(image.Get(), &IOVXImage::put_AnatomicRegionMod, "T-11180");
        Put(image.Get(), &IOVXImage::put_AnatomicStructure, "T-54210,T-54220");
    }
};

TEST_F(ImageExport, WritesTheModulesOfAnIntraOralImage)
{
    MakeIntraOralImage();
    DicomDataSet set;
    ASSERT_TRUE(ExportImage(image.Get(), set, true));

    // Each element must exist and must read, pad stripped, as its text; an empty text means the
    // element is written empty, as the acquisition date (0008,0022) is for an image without one.
    const struct {
        DicomTag tag;
        const char* text;
    } expected[] = {
        {Tag(0x0008, 0x0016), "1.2.840.10008.5.1.4.1.1.1.3"},
        {Tag(0x0008, 0x0018), "1.2.826.0.1.3680043.2.1125.9"},
        {Tag(0x0008, 0x0023), "20050314"},
        {Tag(0x0008, 0x0033), "093015"},
        {Tag(0x0008, 0x0022), ""},
        {Tag(0x0020, 0x4000), "Recall"},
        {Tag(0x0020, 0x0013), "-3"},
        {Tag(0x0008, 0x0008), "DERIVED\\PRIMARY"},
        {Tag(0x0020, 0x0062), "L"},
        {Tag(0x0018, 0x7004), "SCINTILLATOR"},
        {Tag(0x0018, 0x700A), "SN7"},
        {Tag(0x0018, 0x7006), "Size 2"},
        {Tag(0x0018, 0x7008), "HR"},
        {Tag(0x0018, 0x702A), "Tamvik Technologies, Inc."},
        {Tag(0x0018, 0x702B), "Size 2"},
        {Tag(0x0018, 0x7022), "0.019000\\0.019000"},
        {Tag(0x0018, 0x1164), "0.020000\\0.020000"},
        {Tag(0x0018, 0x7032), "90"},
        {Tag(0x0018, 0x7034), "YES"},
        {Tag(0x0018, 0x7030), "0\\0"},
        {Tag(0x0018, 0x1508), "NONE"},
        {Tag(0x0008, 0x0068), "FOR PRESENTATION"},
        {Tag(0x0028, 0x1040), "LIN"},
        {Tag(0x0028, 0x1052), "0"},
        {Tag(0x0028, 0x1053), "1"},
        {Tag(0x0028, 0x1054), "US"},
        {Tag(0x0028, 0x2110), "00"},
        {Tag(0x0028, 0x0004), "MONOCHROME1"},
        {Tag(0x2050, 0x0020), "INVERSE"},
        {Tag(0x0028, 0x0301), "NO"},
        {Tag(0x0020, 0x0020), "L\\F"},
    };
    for (const auto& e : expected) {
        EXPECT_TRUE(set.Exists(e.tag)) << std::hex << e.tag;
        EXPECT_EQ(Text(set, e.tag), e.text) << std::hex << e.tag;
    }
    // (0028,1041) must be a binary SS of value 1, not text.
    EXPECT_EQ(set.GetElement(Tag(0x0028, 0x1041))->vr, VR_SS);
    EXPECT_EQ(set.GetSS(Tag(0x0028, 0x1041)), 1);
    // (0040,0555) is written as a sequence with no items.
    ASSERT_TRUE(set.Exists(Tag(0x0040, 0x0555)));
    EXPECT_EQ(ItemCount(set, Tag(0x0040, 0x0555)), 0u);

    // One region item for a list whose first piece is empty, both teeth, and
    // no region modifier for an intra-oral image named by its teeth.
    ASSERT_EQ(ItemCount(set, Tag(0x0008, 0x2218)), 1u);
    EXPECT_EQ(CodeValueOf(set, Tag(0x0008, 0x2218), 0), "T-11170");
    // The code scheme and meaning of the region item come from its code value T-11170.
    const DicomDataSet& region = *(*set.GetItems(Tag(0x0008, 0x2218)))[0];
    EXPECT_EQ(region.GetString(Tag(0x0008, 0x0102), VR_SH), "SNM3");
    EXPECT_EQ(region.GetString(Tag(0x0008, 0x0104), VR_LO), "Maxilla");
    ASSERT_EQ(ItemCount(set, Tag(0x0008, 0x2228)), 2u);
    EXPECT_EQ(CodeValueOf(set, Tag(0x0008, 0x2228), 1), "T-54220");
    EXPECT_FALSE(set.Exists(Tag(0x0008, 0x2220)));
    EXPECT_FALSE(set.Exists(Tag(0x0008, 0x2230)));
}

TEST_F(ImageExport, TheKindChoosesThePresentationModules)
{
    // Where these cases reach: the positioner element (0018,1508) is written for source 0 or
    // modality IO, and the presentation elements also for sources 30 and 50 or modality PX.
    // Modality "io" in lower case matches neither.
    const struct {
        LONG source;
        const char* modality;
        bool positioner;
        bool presentation;
    } cases[] = {
        {0, "OT", true, true},   {40, "IO", true, true},   {-1, "IO", true, true},  {30, "OT", false, true},
        {50, "OT", false, true}, {-1, "PX", false, true},  {10, "XC", false, false}, {40, "XC", false, false},
        {40, "OT", false, false}, {-1, "io", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.source) + " " + c.modality);
        Put(series.Get(), &IOVXSeries::put_Modality, c.modality);
        image->put_ImageSource(c.source);
        // The class stays the DX class in every case, so only source and modality vary.
        Put(image.Get(), &IOVXImage::put_ClassUID, "1.2.840.10008.5.1.4.1.1.1.1");
        ComPtr<IOVXImageLUT> lut;
        image->GetImageLUT(lut.Put());
        // A window width is set so that (0028,1051) is written wherever the presentation elements
        // are.
        lut->put_WindowWidth(400);
        DicomDataSet set;
        ASSERT_TRUE(ExportImage(image.Get(), set, false));
        EXPECT_EQ(set.Exists(Tag(0x0018, 0x1508)), c.positioner);
        for (DicomTag tag : {Tag(0x0028, 0x1040), Tag(0x2050, 0x0020), Tag(0x0040, 0x0555), Tag(0x0008, 0x0068),
                             Tag(0x0028, 0x1051)})
            EXPECT_EQ(set.Exists(tag), c.presentation) << std::hex << tag;
        // Every kind carries its anatomy and detector.
        EXPECT_TRUE(set.Exists(Tag(0x0020, 0x0062)));
        EXPECT_TRUE(set.Exists(Tag(0x0018, 0x7004)));
    }
    // A null image is refused, even with a new set.
    EXPECT_FALSE(ExportImage(nullptr, *std::make_unique<DicomDataSet>(), true));
}

TEST_F(ImageExport, AnImageWithoutUidIsGivenOne)
{
    DicomDataSet set;
    ASSERT_TRUE(ExportImage(image.Get(), set, false));
    const std::string uid = Get(image.Get(), &IOVXImage::get_UID);
    // The new UID starts with the UID root and kind field 5. It is stored on the image and written
    // as (0008,0018).
    EXPECT_EQ(uid.rfind("1.2.840.775533.400.5.", 0), 0u) << uid;
    EXPECT_EQ(set.GetString(Tag(0x0008, 0x0018), VR_UI), uid);
}

// MONOCHROME2 pixels are shown as they are: their presentation LUT shape is
// IDENTITY (INVERSE would show them inverted).
TEST_F(ImageExport, PresentationLutShapeFollowsThePhotometric)
{
    Put(series.Get(), &IOVXSeries::put_Modality, "IO");
    const struct {
        PHOTOMETRIC_REPRESENTATION photometric;
        const char* shape;
    } cases[] = {{PHOTO_REP_UNDEFINED, "INVERSE"}, {PHOTO_REP_MONOCHROME1, "INVERSE"}, {PHOTO_REP_MONOCHROME2, "IDENTITY"}};
    for (const auto& c : cases) {
        image2->put_Photometric(c.photometric);
        DicomDataSet set;
        ExportImage(image.Get(), set, false);
        EXPECT_EQ(set.GetString(Tag(0x2050, 0x0020), VR_CS), c.shape) << c.photometric;
    }
}

TEST_F(ImageExport, PixelModuleDefaultsComeFromTheDepth)
{
    // In every case the high bit is bits allocated minus 1 and the pixel representation is 0.
    // Depth 24 becomes three 8-bit samples, RGB, with planar configuration 0. Depth 10 is written
    // as 8 bits.
    const struct {
        LONG depth;
        std::uint16_t bitsAllocated, bitsStored, highBit, samples;
        const char* photometric;
        DicomVR pixelVR;
    } cases[] = {
        {8, 8, 8, 7, 1, "MONOCHROME1", VR_OB},  {12, 16, 12, 15, 1, "MONOCHROME1", VR_OW},
        {16, 16, 16, 15, 1, "MONOCHROME1", VR_OW}, {24, 8, 8, 7, 3, "RGB", VR_OB},
        {10, 8, 8, 7, 1, "MONOCHROME1", VR_OB},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.depth);
        const LONG width = 5, height = 2;
        const std::vector<std::uint8_t> pixels =
            ImagePixels(width, height, c.depth == 10 ? 8 : c.depth);
        FillImage(image.Get(), width, height, c.depth, pixels);
        DicomDataSet set;
        ExportImage(image.Get(), set, true);
        EXPECT_EQ(set.GetUS(Tag(0x0028, 0x0010)), height);
        EXPECT_EQ(set.GetUS(Tag(0x0028, 0x0011)), width);
        EXPECT_EQ(set.GetUS(Tag(0x0028, 0x0100)), c.bitsAllocated);
        EXPECT_EQ(set.GetUS(Tag(0x0028, 0x0101)), c.bitsStored);
        EXPECT_EQ(set.GetUS(Tag(0x0028, 0x0102)), c.highBit);
        EXPECT_EQ(set.GetUS(Tag(0x0028, 0x0103)), 0);
        EXPECT_EQ(set.GetUS(Tag(0x0028, 0x0002)), c.samples);
        EXPECT_EQ(set.Exists(Tag(0x0028, 0x0006)), c.samples > 1);
        if (c.samples > 1) {
            EXPECT_EQ(set.GetUS(Tag(0x0028, 0x0006)), 0);
        }
        EXPECT_EQ(set.GetString(Tag(0x0028, 0x0004), VR_CS), c.photometric);
        // The native pixel module is always written as explicit VR little endian.
        EXPECT_EQ(set.transferSyntax, TransferSyntax::ExplicitVRLittleEndian);
        // Words of more than 8 bits are OW, so explicit VR says what they are.
        ASSERT_TRUE(set.Exists(kPixelDataTag));
        EXPECT_EQ(set.GetElement(kPixelDataTag)->vr, c.pixelVR);
        // The pixel element must hold the image's bytes unchanged.
        EXPECT_EQ(ElementBytes(set, kPixelDataTag), pixels);
    }
}

TEST_F(ImageExport, SetPixelModuleValuesReplaceTheDefaults)
{
    FillImage(image.Get(), 2, 2, 12, ImagePixels(2, 2, 12));
    image2->put_BitsStored(10);
    image2->put_HighBit(9);
    image2->put_PixelRep(1);
    image2->put_SamplesPerPixel(0);  // not above 0: the default stays
    image2->put_Photometric(static_cast<PHOTOMETRIC_REPRESENTATION>(17));  // no name: the default stays
    DicomDataSet set;
    ExportImage(image.Get(), set, true);
    // Bits allocated stays the 16 that depth 12 gives; stored bits, high bit and representation
    // come from the set values.
    EXPECT_EQ(set.GetUS(Tag(0x0028, 0x0100)), 16);
    EXPECT_EQ(set.GetUS(Tag(0x0028, 0x0101)), 10);
    EXPECT_EQ(set.GetUS(Tag(0x0028, 0x0102)), 9);
    EXPECT_EQ(set.GetUS(Tag(0x0028, 0x0103)), 1);
    EXPECT_EQ(set.GetUS(Tag(0x0028, 0x0002)), 1);
    EXPECT_EQ(set.GetString(Tag(0x0028, 0x0004), VR_CS), "MONOCHROME1");
}

TEST_F(ImageExport, CompressionChoosesTheSyntaxAndMarksLossyImages)
{
    Put(series.Get(), &IOVXSeries::put_Modality, "OT");
    const struct {
        DICOM_COMPRESSION compression;
        LONG depth;
        LONG source;
        TransferSyntax syntax;
        const char* lossy;  // (0028,2110), null when absent
    } cases[] = {
        {DICOM_JPEG_2000, 12, 40, TransferSyntax::JPEG2000Lossless, nullptr},
        {DICOM_JPEG_2000, 8, 40, TransferSyntax::JPEG2000, "01"},
        {DICOM_JPEG, 8, 40, TransferSyntax::JPEGBaseline, "01"},
        {DICOM_JPEG, 12, 40, TransferSyntax::JPEGExtended, "01"},
        {DICOM_RLE, 12, 40, TransferSyntax::RLELossless, nullptr},
        {DICOM_JPEG_2000_LOSSLESS, 8, 40, TransferSyntax::JPEG2000Lossless, nullptr},
        // The pixel module comes first, so the DX "00" does not replace it.
        {DICOM_JPEG, 8, 30, TransferSyntax::JPEGBaseline, "01"},
        {DICOM_RLE, 8, 30, TransferSyntax::RLELossless, "00"},
    };
    // The fixture image is reused, so each case refills it at 16 x 8 in its own depth before
    // choosing source and compression.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.compression) + " " + std::to_string(c.depth) + " " + std::to_string(c.source));
        FillImage(image.Get(), 16, 8, c.depth, ImagePixels(16, 8, c.depth));
        image->put_ImageSource(c.source);
        image2->put_Compression(c.compression);
        DicomDataSet set;
        ExportImage(image.Get(), set, true);
        EXPECT_EQ(set.transferSyntax, c.syntax);
        EXPECT_EQ(set.Exists(Tag(0x0028, 0x2110)), c.lossy != nullptr);
        if (c.lossy) {
            EXPECT_EQ(set.GetString(Tag(0x0028, 0x2110), VR_CS), c.lossy);
        }
        // The checksum covers the compressed bytes the writer is told to take.
        ASSERT_TRUE(set.pixelCache.HoldsBytes());
        EXPECT_EQ(ReadImageChecksum(set), ReferenceCrc(set.pixelCache.bytes.get(), set.pixelCache.length));
        // The cache records the same checksum that the set holds.
        EXPECT_EQ(set.pixelCache.checksum, ReadImageChecksum(set));
    }
}

// An image first written uncompressed into a held set ("00") and then
// coded lossy says so; "01" stays when it is later written losslessly.
TEST_F(ImageExport, ALossyReExportReplacesTheLosslessMark)
{
    Put(series.Get(), &IOVXSeries::put_Modality, "IO");
    FillImage(image.Get(), 16, 8, 8, ImagePixels(16, 8, 8));
    DicomDataSet set;
    ExportImage(image.Get(), set, true);
    // An uncompressed export into a new set marks the image "00".
    EXPECT_EQ(set.GetString(Tag(0x0028, 0x2110), VR_CS), "00");
    image2->put_Compression(DICOM_JPEG);
    ExportImage(image.Get(), set, false);
    EXPECT_EQ(set.GetString(Tag(0x0028, 0x2110), VR_CS), "01");
    image2->put_Compression(DICOM_RLE);
    ExportImage(image.Get(), set, false);
    EXPECT_EQ(set.GetString(Tag(0x0028, 0x2110), VR_CS), "01");
}

// Texts above 0x7F are labelled ISO_IR 100, whichever module holds them.
TEST_F(ImageExport, ExtendedTextIsLabelled)
{
    DicomDataSet set;
    ExportImage(image.Get(), set, false);
    EXPECT_FALSE(set.Exists(Tag(0x0008, 0x0005)));
    Put(image.Get(), &IOVXImage::put_Comments, "Kontroll \xE5r");
    ExportImage(image.Get(), set, false);
    // Re-exporting into the same set adds the character set label once the comment holds a byte
    // above 0x7F.
    EXPECT_EQ(set.GetString(Tag(0x0008, 0x0005), VR_CS), "ISO_IR 100");
}

TEST_F(ImageExport, AnOddImageIsPaddedAndItsChecksumCoversThePad)
{
    std::vector<std::uint8_t> pixels = ImagePixels(1001, 1, 8);
    FillImage(image.Get(), 1001, 1, 8, pixels);
    DicomDataSet set;
    ExportImage(image.Get(), set, true);
    const std::vector<std::uint8_t> value = ElementBytes(set, kPixelDataTag);
    // 1001 bytes are padded to the even length 1002 with a 0 byte.
    ASSERT_EQ(value.size(), 1002u);
    EXPECT_EQ(value.back(), 0);
    pixels.push_back(0);
    EXPECT_EQ(value, pixels);
    // The checksum is that of the padded 1002 bytes, not the 1001 of the image.
    EXPECT_EQ(ReadImageChecksum(set), ReferenceCrc(pixels));
    // The private creator of the image security group is written with its identifying text.
    EXPECT_EQ(set.GetString(Tag(0x0029, 0x0010), VR_LO), "TAMVIK TECHNOLOGIES - Image Security Creator ID");
}

// An element that the export writes from an attribute is taken out of a
// set written before when the attribute is now empty; what the export does
// not write (a peer's element, one the intra-oral rules skip) stays.
TEST_F(ImageExport, ReExportRemovesTheAnatomyOfEmptiedAttributesOnly)
{
    MakeIntraOralImage();
    // With modality PX the intra-oral rules do not apply, so all four anatomy sequences and the
    // structure modifier are written.
    Put(series.Get(), &IOVXSeries::put_Modality, "PX");
    Put(image.Get(), &IOVXImage::put_AnatomicStructureMod, "T-11180");
    DicomDataSet set;
    ExportImage(image.Get(), set, false);
    ASSERT_TRUE(set.Exists(Tag(0x0008, 0x2218)));
    ASSERT_TRUE(set.Exists(Tag(0x0008, 0x2220)));
    ASSERT_TRUE(set.Exists(Tag(0x0008, 0x2228)));
    ASSERT_TRUE(set.Exists(Tag(0x0008, 0x2230)));
    // An element the export never writes, which must survive every re-export.
    set.AddString(Tag(0x0008, 0x103E), VR_LO, "a peer's description");

    // Back to IO, so the intra-oral rules apply to the second export into the same set.
    Put(series.Get(), &IOVXSeries::put_Modality, "IO");
    for (auto putter : {&IOVXImage::put_AnatomicRegion, &IOVXImage::put_AnatomicRegionMod,
                        &IOVXImage::put_AnatomicStructureMod})
        Put(image.Get(), putter, "");
    ExportImage(image.Get(), set, false);
    EXPECT_FALSE(set.Exists(Tag(0x0008, 0x2218))) << "emptied region";
    EXPECT_TRUE(set.Exists(Tag(0x0008, 0x2220))) << "not written for an intra-oral image with teeth";
    // The structure is still named, so its two items are written again.
    EXPECT_EQ(ItemCount(set, Tag(0x0008, 0x2228)), 2u);
    EXPECT_TRUE(set.Exists(Tag(0x0008, 0x2230))) << "not written for an intra-oral image";
    EXPECT_TRUE(set.Exists(Tag(0x0008, 0x103E)));

    Put(image.Get(), &IOVXImage::put_AnatomicStructure, "");
    ExportImage(image.Get(), set, false);
    EXPECT_FALSE(set.Exists(Tag(0x0008, 0x2228)));
    // Once no teeth are named, the region modifier is written again; being empty, it is removed.
    EXPECT_FALSE(set.Exists(Tag(0x0008, 0x2220))) << "written, and so removed, once no teeth are named";
}

// The pixel fragment and stored checksum of a file as the reader keeps them.
struct StoredPixels {
    // The coded bytes from the pixel cache when the reader keeps them, else the bytes of the
    // native pixel element.
    std::vector<std::uint8_t> fragment;
    std::uint32_t checksum = 0;
    TransferSyntax syntax;
};

StoredPixels ReadStoredPixels(const std::string& file)
{
    DicomDataSet set;
    // Each call reads the file into a new set, so only what was written to disk is compared.
    EXPECT_TRUE(ReadDicomFile(set, file));
    StoredPixels stored;
    if (set.pixelCache.HoldsBytes())
        stored.fragment.assign(set.pixelCache.bytes.get(), set.pixelCache.bytes.get() + set.pixelCache.length);
    else
        stored.fragment = ElementBytes(set, kPixelDataTag);
    stored.checksum = ReadImageChecksum(set);
    stored.syntax = set.transferSyntax;
    return stored;
}

// An image read from a file and written again into the set it was read
// into: the bytes read are written again only while pixels and syntax are
// those read; the checksum is always that of the bytes written.
TEST_F(ImageExport, ReExportChecksumsTheBytesItWrites)
{
    dicomtest::ScratchDir dir;
    // A secondary capture image of 12 bits in JPEG; the compression table above makes that JPEG
    // extended.
    Put(image.Get(), &IOVXImage::put_ClassUID, "1.2.840.10008.5.1.4.1.1.7");
    Put(series.Get(), &IOVXSeries::put_Modality, "OT");
    FillImage(image.Get(), 64, 48, 12, ImagePixels(64, 48, 12));
    image2->put_Compression(DICOM_JPEG);
    DicomDataSet written;
    ExportImage(image.Get(), written, true);
    ASSERT_TRUE(WriteDicomFile(written, dir.File("first.dcm")));

    // The file is read into a set that is kept, imported into a new image, and later exported back
    // into that same set.
    DicomDataSet held;
    DicomFileMeta meta;
    ASSERT_TRUE(ReadDicomFile(held, dir.File("first.dcm"), &meta));
    ComPtr<IOVXPatient> owner;
    ComPtr<IOVXImage> back = FreshImage(owner);
    ImportImage(held, back.Get(), meta.ImplementationClassUid());
    const StoredPixels first = ReadStoredPixels(dir.File("first.dcm"));
    ASSERT_EQ(first.syntax, TransferSyntax::JPEGExtended);
    ASSERT_EQ(first.checksum, ReferenceCrc(first.fragment));

    // Nothing has changed yet, so the fragment written again must be byte for byte the one read.
    ExportImage(back.Get(), held, false);
    ASSERT_TRUE(WriteDicomFile(held, dir.File("again.dcm")));
    const StoredPixels again = ReadStoredPixels(dir.File("again.dcm"));
    EXPECT_EQ(again.fragment, first.fragment) << "unchanged lossy bytes are not coded a second time";
    EXPECT_EQ(again.checksum, ReferenceCrc(again.fragment));

    // A caller writes into the pixels (the image's buffer is this value):
    // white over the first rows, which coarse lossy coding cannot lose.
    std::uint8_t* words = held.GetData(kPixelDataTag);
    for (std::size_t i = 0; i < 64 * 8; ++i) {
        words[2 * i] = 0xFF;
        words[2 * i + 1] = 0x0F;
    }
    // With the pixels changed, the export codes them again, and the checksum follows the new
    // bytes.
    ExportImage(back.Get(), held, false);
    ASSERT_TRUE(WriteDicomFile(held, dir.File("changed.dcm")));
    const StoredPixels changed = ReadStoredPixels(dir.File("changed.dcm"));
    EXPECT_NE(changed.fragment, first.fragment);
    EXPECT_EQ(changed.checksum, ReferenceCrc(changed.fragment));

    // The native pixels after the change, which each lossless file must give back.
    const std::vector<std::uint8_t> pixels = ElementBytes(held, kPixelDataTag);
    for (DICOM_COMPRESSION compression : {DICOM_RLE, DICOM_UNCOMPRESSED}) {
        SCOPED_TRACE(compression);
        ComPtr<IOVXImage2> back2;
        // The IOVXImage2 interface is queried to switch the compression of the imported image.
        back->QueryInterface(IOVXImage2::iid, back2.PutVoid());
        back2->put_Compression(compression);
        ExportImage(back.Get(), held, false);
        const std::string file = dir.File("syntax" + std::to_string(compression) + ".dcm");
        ASSERT_TRUE(WriteDicomFile(held, file));
        const StoredPixels stored = ReadStoredPixels(file);
        EXPECT_EQ(stored.checksum, ReferenceCrc(stored.fragment));
        DicomDataSet reread;
        ASSERT_TRUE(ReadDicomFile(reread, file));
        // RLE and uncompressed are lossless, so each file must read back to exactly these pixels.
        EXPECT_EQ(ElementBytes(reread, kPixelDataTag), pixels);
        // Native words of 16 bits are OW, also when they were read from a
        // compressed file (whose pixel element was OB).
        if (compression == DICOM_UNCOMPRESSED) {
            EXPECT_EQ(reread.GetElement(kPixelDataTag)->vr, VR_OW);
        }
    }
}

// ---- Import ---------------------------------------------------------------------------

class ImageImport : public ImageObjects {};

TEST_F(ImageImport, ReadsTheAttributesOfTheModules)
{
    DicomDataSet set;
    // The transfer syntax sets the compression: RLE lossless gives DICOM_RLE.
    set.transferSyntax = TransferSyntax::RLELossless;
    set.AddString(Tag(0x0008, 0x0016), VR_UI, "1.2.840.10008.5.1.4.1.1.1.1");
    set.AddString(Tag(0x0008, 0x0018), VR_UI, "1.2.3.9");
    // The DX class with modality PX gives source 30.
    set.AddString(Tag(0x0008, 0x0060), VR_CS, "PX");
    set.AddString(Tag(0x0008, 0x0023), VR_DA, "20050314");
    // The content time, fraction dropped, is added to the content date; the acquisition date alone
    // gives its midnight.
    set.AddString(Tag(0x0008, 0x0033), VR_TM, "093015.250");
    set.AddString(Tag(0x0008, 0x0022), VR_DA, "20050314");
    // The date (0018,700C) with an empty time (0018,700E) gives the calibration date at midnight.
    set.AddString(Tag(0x0018, 0x700C), VR_DA, "20050314");
    set.AddString(Tag(0x0018, 0x700E), VR_TM, "");
    set.AddString(Tag(0x0020, 0x4000), VR_LT, "Recall");
    // IS text with spaces reads as 12.
    set.AddString(Tag(0x0020, 0x0013), VR_IS, " 12 ");
    // The image type is kept as written, trailing backslash included.
    set.AddString(Tag(0x0008, 0x0008), VR_CS, "ORIGINAL\\PRIMARY\\");
    set.AddString(Tag(0x0020, 0x0062), VR_CS, "R");
    set.AddString(Tag(0x0018, 0x700A), VR_SH, "SN7");
    set.AddString(Tag(0x0018, 0x7006), VR_LT, "Size 1");
    set.AddString(Tag(0x0018, 0x7008), VR_LT, "HR");
    set.AddString(Tag(0x0018, 0x7022), VR_DS, "1.001000\\1.001000");
    // 0.0195 mm is 19.5 micrometres, cut to 19.
    set.AddString(Tag(0x0018, 0x1164), VR_DS, "0.0195\\0.02");
    set.AddString(Tag(0x0018, 0x7032), VR_DS, "270");
    set.AddString(Tag(0x0018, 0x7034), VR_CS, "YES");
    auto structures = std::make_unique<DicomItemList>();
    // The empty code of the middle item is skipped when the codes are joined: "T-54210,T-54220".
    for (const char* code : {"T-54210", "", "T-54220"}) {
        CountedPtr<DicomDataSet> item(new DicomDataSet);
        item->AddString(Tag(0x0008, 0x0100), VR_SH, code);
        structures->push_back(std::move(item));
    }
    set.AddSequence(Tag(0x0008, 0x2228), std::move(structures));
    set.AddUS(Tag(0x0028, 0x0010), 3);
    set.AddUS(Tag(0x0028, 0x0011), 4);
    set.AddUS(Tag(0x0028, 0x0100), 8);
    set.AddUS(Tag(0x0028, 0x0101), 8);
    set.AddUS(Tag(0x0028, 0x0102), 7);
    set.AddUS(Tag(0x0028, 0x0103), 0);
    // Three samples of 8 bits give depth 24; planar configuration 1 and RGB are kept.
    set.AddUS(Tag(0x0028, 0x0002), 3);
    set.AddUS(Tag(0x0028, 0x0006), 1);
    set.AddString(Tag(0x0028, 0x0004), VR_CS, "RGB");
    ASSERT_TRUE(ImportImage(set, image.Get()));

    EXPECT_EQ(Get(image.Get(), &IOVXImage::get_ClassUID), "1.2.840.10008.5.1.4.1.1.1.1");
    EXPECT_EQ(Get(image.Get(), &IOVXImage::get_UID), "1.2.3.9");
    EXPECT_EQ(Get(image.Get(), &IOVXImage::get_ImageSource), 30);
    EXPECT_NEAR(Get(image.Get(), &IOVXImage::get_ImageDate), k20050314 + k0930_15, 1e-9);
    EXPECT_EQ(Get(image.Get(), &IOVXImage::get_AcqDate), k20050314);
    EXPECT_EQ(Get(image.Get(), &IOVXImage::get_CalibDate), k20050314);
    EXPECT_EQ(Get(image.Get(), &IOVXImage::get_Comments), "Recall");
    EXPECT_EQ(Get(image.Get(), &IOVXImage::get_Number), 12);
    EXPECT_EQ(Get(image.Get(), &IOVXImage::get_ImageType), "ORIGINAL\\PRIMARY\\");
    EXPECT_EQ(Get(image.Get(), &IOVXImage::get_Laterality), "R");
    EXPECT_EQ(Get(image.Get(), &IOVXImage::get_SensorNumber), "SN7");
    EXPECT_EQ(Get(image.Get(), &IOVXImage::get_SensorType), "Size 1");
    EXPECT_EQ(Get(image.Get(), &IOVXImage::get_SensorMode), "HR");
    // 1.001 mm reads back as 1001 um, not 1000; a true fraction is cut.
    EXPECT_EQ(Get(image.Get(), &IOVXImage::get_MicronsPerPixel), 1001);
    EXPECT_EQ(Get(image.Get(), &IOVXImage::get_MicronsPerPixelCal), 19);
    EXPECT_EQ(Get(image.Get(), &IOVXImage::get_Rotation), 270);
    EXPECT_EQ(Get(image.Get(), &IOVXImage::get_HorizontalFlip), 1);
    EXPECT_EQ(Get(image.Get(), &IOVXImage::get_AnatomicStructure), "T-54210,T-54220");
    EXPECT_EQ(Get(image.Get(), &IOVXImage::get_Height), 3);
    EXPECT_EQ(Get(image.Get(), &IOVXImage::get_Width), 4);
    EXPECT_EQ(Get(image.Get(), &IOVXImage::get_Depth), 24);
    EXPECT_EQ(Get(image2.Get(), &IOVXImage2::get_SamplesPerPixel), 3);
    EXPECT_EQ(Get(image2.Get(), &IOVXImage2::get_PlanarConfig), 1);
    EXPECT_EQ(Get(image2.Get(), &IOVXImage2::get_BitsAlloc), 8);
    EXPECT_EQ(Get(image2.Get(), &IOVXImage2::get_Photometric), PHOTO_REP_RGB);
    EXPECT_EQ(Get(image2.Get(), &IOVXImage2::get_Compression), DICOM_RLE);
}

TEST_F(ImageImport, OddValuesLeaveOrSetTheirAttributesSafely)
{
    const struct {
        const char* what;
        DicomTag tag;
        DicomVR vr;
        const char* text;
    } cases[] = {
        {"date too short", Tag(0x0008, 0x0023), VR_DA, "2005"},
        {"date of letters", Tag(0x0008, 0x0022), VR_DA, "abcdefgh"},
        {"date out of the calendar", Tag(0x0018, 0x700C), VR_DA, "20051399"},
        {"flip in lower case", Tag(0x0018, 0x7034), VR_CS, "yes"},
        {"number without digits", Tag(0x0020, 0x0013), VR_IS, "x"},
        {"unknown photometric", Tag(0x0028, 0x0004), VR_CS, "YBR_ICT"},
        {"spacing without a number", Tag(0x0018, 0x7022), VR_DS, "\\"},
        {"rotation without digits", Tag(0x0018, 0x7032), VR_DS, "-"},
    };
    // Each case resets the attributes to known values, then imports a new set holding only the one
    // odd element.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        image->put_ImageDate(k20050314);
        image->put_AcqDate(k20050314);
        image->put_CalibDate(k20050314);
        image->put_HorizontalFlip(1);
        image->put_Number(5);
        image->put_MicronsPerPixel(19);
        image->put_Rotation(90);
        image2->put_Photometric(PHOTO_REP_RGB);
        image2->put_Compression(DICOM_JPEG);
        // Without a known syntax, the compression stays JPEG; without class or modality, the
        // source is -1.
        DicomDataSet set;  // its transfer syntax is unknown
        set.AddString(c.tag, c.vr, c.text);
        ASSERT_TRUE(ImportImage(set, image.Get()));
        EXPECT_EQ(Get(image.Get(), &IOVXImage::get_ImageDate), k20050314);
        EXPECT_EQ(Get(image.Get(), &IOVXImage::get_AcqDate), k20050314);
        EXPECT_EQ(Get(image.Get(), &IOVXImage::get_CalibDate), k20050314);
        // Lower-case "yes" clears the flip to 0 instead of leaving it at 1.
        EXPECT_EQ(Get(image.Get(), &IOVXImage::get_HorizontalFlip), c.tag == Tag(0x0018, 0x7034) ? 0 : 1);
        // IS text without digits sets the number to 0 instead of leaving it at 5.
        EXPECT_EQ(Get(image.Get(), &IOVXImage::get_Number), c.tag == Tag(0x0020, 0x0013) ? 0 : 5);
        EXPECT_EQ(Get(image.Get(), &IOVXImage::get_MicronsPerPixel), 19);
        EXPECT_EQ(Get(image.Get(), &IOVXImage::get_Rotation), 90);
        // An unknown photometric name gives MONOCHROME1, as PhotometricFromName does.
        EXPECT_EQ(Get(image2.Get(), &IOVXImage2::get_Photometric),
                  c.tag == Tag(0x0028, 0x0004) ? PHOTO_REP_MONOCHROME1 : PHOTO_REP_RGB);
        EXPECT_EQ(Get(image2.Get(), &IOVXImage2::get_Compression), DICOM_JPEG);
        EXPECT_EQ(Get(image.Get(), &IOVXImage::get_ImageSource), -1);
    }
}

// Values of a peer's file that claim more than they hold are read only as
// far as they go (the sanitizer sees every read); what they cannot give
// stays unset.
TEST_F(ImageImport, ShortPeerValuesAreReadWithinTheirLengths)
{
    // Makes an element of exactly the given bytes, so its length can be shorter than its VR or
    // descriptor needs.
    auto raw = [](DicomDataSet& set, DicomTag tag, DicomVR vr, std::vector<std::uint8_t> bytes) {
        auto data = std::make_unique<std::uint8_t[]>(bytes.size());
        std::memcpy(data.get(), bytes.data(), bytes.size());
        set.SetRaw(tag, vr, static_cast<std::uint32_t>(bytes.size()), std::move(data));
    };
    DicomDataSet set;
    set.AddString(Tag(0x0008, 0x0016), VR_UI, "1.2.840.10008.5.1.4.1.1.7");
    set.AddString(Tag(0x0008, 0x0018), VR_UI, "1.2.3.10");
    set.AddString(Tag(0x0008, 0x0060), VR_CS, "OT");
    set.AddString(Tag(0x0008, 0x0023), VR_DA, "2");
    set.AddString(Tag(0x0008, 0x0033), VR_TM, "1");
    set.AddString(Tag(0x0028, 0x0004), VR_CS, "PALETTE COLOR");
    raw(set, Tag(0x0028, 0x0010), VR_US, {4});  // one byte of a US
    // Little-endian words 256, 0 and 16: 256 entries of 16 bits, for which the 4 data bytes are
    // too few.
    raw(set, Tag(0x0028, 0x1101), VR_US, {0, 1, 0, 0, 16, 0});  // 256 entries ...
    raw(set, Tag(0x0028, 0x1201), VR_OW, {1, 2, 3, 4});          // ... of 2 bytes
    // Only the entry count, 2, so no bits value.
    raw(set, Tag(0x0028, 0x1102), VR_US, {2, 0});                // the count alone
    raw(set, Tag(0x0028, 0x1202), VR_OW, {1, 2, 3, 4});
    set.AddString(Tag(0x0028, 0x1050), VR_DS, "");
    auto item = CountedPtr<DicomDataSet>(new DicomDataSet);
    // Descriptor words 0, 0, 16: 0 means 65536 entries, which need 131072 bytes, not 10.
    raw(*item, Tag(0x0028, 0x3002), VR_US, {0, 0, 0, 0, 16, 0});  // 65536 entries
    raw(*item, Tag(0x0028, 0x3006), VR_OW, std::vector<std::uint8_t>(10, 7));
    auto items = std::make_unique<DicomItemList>();
    items->push_back(std::move(item));
    set.AddSequence(Tag(0x0028, 0x3010), std::move(items));
    set.AddString(Tag(0x0020, 0x0022), VR_IS, "12");
    set.SetUS(Tag(0x6000, 0x0010), 100);
    set.SetUS(Tag(0x6000, 0x0011), 100);
    // Overlay rows and columns of 100 need 10000 bits; only 2 bytes are given.
    raw(set, Tag(0x6000, 0x3000), VR_OB, {0xFF, 0xFF});
    dicomtest::ScratchDir dir;
    // The set goes through a file so that the import reads the elements as the reader returns
    // them.
    ASSERT_TRUE(WriteDicomFile(set, dir.File("peer.dcm")));
    DicomDataSet read;
    ASSERT_TRUE(ReadDicomFile(read, dir.File("peer.dcm")));

    image->put_ImageDate(k20050314);
    ASSERT_TRUE(ImportImage(read, image.Get()));
    // The date "2" and the time "1" are too short, so the image date keeps its value.
    EXPECT_EQ(Get(image.Get(), &IOVXImage::get_ImageDate), k20050314);
    EXPECT_EQ(Get(image2.Get(), &IOVXImage2::get_Photometric), PHOTO_REP_PALETTE_COLOR);
    ComPtr<IOVXImageLUT> red, green;
    image2->GetRedLUT(red.Put());
    image2->GetGreenLUT(green.Put());
    VARIANT data;
    VariantInit(&data);
    red->get_LutData(&data);
    EXPECT_TRUE(ArrayValues<std::uint16_t>(data).empty()) << "256 entries described, 2 given";
    EXPECT_EQ(Get(red.Get(), &IOVXImageLUT::get_NumEntries), 256);
    EXPECT_EQ(Get(green.Get(), &IOVXImageLUT::get_NumEntries), 2);
    EXPECT_EQ(Get(green.Get(), &IOVXImageLUT::get_LutBits), 0) << "no bits value: the data are not taken";
    ComPtr<IOVXImageLUT> lut;
    image->GetImageLUT(lut.Put());
    EXPECT_EQ(Get(lut.Get(), &IOVXImageLUT::get_UseLUT), 0);
    ComPtr<IPictureDisp> annotations;
    image->get_Annotations(annotations.Put());
    EXPECT_FALSE(annotations) << "2 bytes of overlay for 100 x 100 pixels";
}

TEST_F(ImageImport, PaletteColourImagesBringTheirThreeLuts)
{
    const std::vector<std::uint16_t> red{0, 100, 200, 300}, green{5, 6, 7, 8}, blue{65535, 0, 1, 2};
    image2->put_Photometric(PHOTO_REP_PALETTE_COLOR);
    // Pairs of a LUT getter and its entries, used once to fill the three LUTs and again to check
    // those imported.
    const std::pair<HRESULT (STDMETHODCALLTYPE IOVXImage2::*)(IOVXImageLUT**), const std::vector<std::uint16_t>*>
        colours[] = {{&IOVXImage2::GetRedLUT, &red}, {&IOVXImage2::GetGreenLUT, &green}, {&IOVXImage2::GetBlueLUT, &blue}};
    for (const auto& [get, entries] : colours) {
        ComPtr<IOVXImageLUT> lut;
        ASSERT_EQ((image2.Get()->*get)(lut.Put()), S_OK);
        lut->put_NumEntries(4);
        lut->put_LutBase(16);
        lut->put_LutBits(16);
        VARIANT data = ArrayVariant(*entries);
        lut->put_LutData(data);
        VariantClear(&data);
    }
    FillImage(image.Get(), 2, 2, 8, {0, 1, 2, 3});
    DicomDataSet set;
    ExportImage(image.Get(), set, true);
    EXPECT_EQ(set.GetString(Tag(0x0028, 0x0004), VR_CS), "PALETTE COLOR");
    // Little-endian words 4, 16, 16 (entries, first mapped value, bits), the same for all three
    // colours.
    const std::vector<std::uint8_t> descriptor{4, 0, 16, 0, 16, 0};
    for (DicomTag tag : {Tag(0x0028, 0x1101), Tag(0x0028, 0x1102), Tag(0x0028, 0x1103)})
        EXPECT_EQ(ElementBytes(set, tag), descriptor) << std::hex << tag;
    EXPECT_EQ(set.GetElement(Tag(0x0028, 0x1203))->vr, VR_OW);
    // The blue entries as OW bytes: 65535 is FF FF, and 0, 1 and 2 are their low bytes followed by
    // 0.
    EXPECT_EQ(ElementBytes(set, Tag(0x0028, 0x1203)), (std::vector<std::uint8_t>{0xFF, 0xFF, 0, 0, 1, 0, 2, 0}));

    ComPtr<IOVXPatient> owner;
    ComPtr<IOVXImage> back = FreshImage(owner);
    // The set is imported into a new image, so every value checked comes from the set.
    ImportImage(set, back.Get());
    ComPtr<IOVXImage2> back2;
    back->QueryInterface(IOVXImage2::iid, back2.PutVoid());
    EXPECT_EQ(Get(back2.Get(), &IOVXImage2::get_Photometric), PHOTO_REP_PALETTE_COLOR);
    for (const auto& [get, entries] : colours) {
        ComPtr<IOVXImageLUT> lut;
        (back2.Get()->*get)(lut.Put());
        EXPECT_EQ(Get(lut.Get(), &IOVXImageLUT::get_LutBase), 16);
        VARIANT data;
        VariantInit(&data);
        lut->get_LutData(&data);
        EXPECT_EQ(ArrayValues<std::uint16_t>(data), *entries);
    }
}

}  // namespace
