// Image files of every kind, written through the mapping from the server's
// objects, read by real peers (dcmtk's dcmdump, GDCM's gdcmdump and
// gdcmconv, dicom3tools' dciodvfy), and a peer's colour JPEG read back.

#include "mapping/ImageMapping.h"
#include "mapping/ImageSecurity.h"
#include "mapping/RecordModules.h"

#include "ImageTestSupport.h"
#include "TestSupport.h"

#include <dicom/DicomFile.h>

#include <cmath>
#include <string>

namespace {

using namespace mappingtest;
using dicomtest::ReadBytes;
using dicomtest::RunTool;
using dicomtest::ScratchDir;
using dicomtest::ToString;

std::string Quote(const std::string& text) { return "'" + text + "'"; }

struct KindCase {
    const char* name;
    LONG source;
    const char* modality;
    const char* sopClass;
    LONG depth;
    DICOM_COMPRESSION compression;
    const char* iod;  // as dciodvfy names the definition it checks
    // The errors dciodvfy reports that the mapping causes, each a text its
    // line holds (see the note at the test).
    std::vector<const char*> errors;
};

// Errors dciodvfy finds that the mapping causes: Type 1 and 2 elements it
// does not write for a kind.
//  - Patient Orientation (0020,0020), type 2C in the general image module
//    (required when there is no plane position), is written with the DX
//    presentation elements only, so photographs and secondary captures
//    lack it;
//  - Acquisition Context Sequence (0040,0555), type 2 for photographs, is
//    written for the x-ray kinds only;
//  - Conversion Type (0008,0064), type 1 in the secondary-capture equipment
//    module, is written by no module of the mapping;
//  - colour JPEG is coded as RGB and labelled so (the codec's choice),
//    where the photograph definition expects lossy JPEG colour labelled
//    YBR_FULL_422.
// The x-ray kinds need a window (VOI LUT) when they are for presentation,
// which the image's LUT gives them here, as the acquisition gives it.
const KindCase kKinds[] = {
    {"intra-oral", 0, "IO", "1.2.840.10008.5.1.4.1.1.1.3", 12, DICOM_UNCOMPRESSED, "IntraoralImageForPresentation", {}},
    {"digital x-ray", 30, "PX", "1.2.840.10008.5.1.4.1.1.1.1", 12, DICOM_RLE, "DXImageForPresentation", {}},
    {"photograph", 10, "XC", "1.2.840.10008.5.1.4.1.1.77.1.4", 24, DICOM_JPEG, "VLPhotographicImage",
     {"<PatientOrientation> Module=<GeneralImage>", "<AcquisitionContextSequence> Module=<AcquisitionContext>",
      "<RGB> for value 1 of attribute <Photometric Interpretation>"}},
    {"secondary capture", 40, "OT", "1.2.840.10008.5.1.4.1.1.7", 8, DICOM_JPEG_2000_LOSSLESS, "SCImage",
     {"<ConversionType> Module=<SCEquipment>", "<PatientOrientation> Module=<GeneralImage>"}},
};

class ImagePeerFiles : public ImageObjects {
protected:
    void WriteKind(const KindCase& kind, const std::string& file)
    {
        UseInstitution("Fjord Dental Clinic");
        Put(patient.Get(), &IOVXPatient::put_FirstName, "John");
        Put(patient.Get(), &IOVXPatient::put_LastName, "Doe");
        Put(patient.Get(), &IOVXPatient::put_IDNumber, "P-17");
        Put(patient.Get(), &IOVXPatient::put_Sex, "M");
        patient->put_BirthDate(25570.0);
        Put(study.Get(), &IOVXStudy::put_StudyID, "S1");
        study->put_Date(38425.0);
        Put(series.Get(), &IOVXSeries::put_Modality, kind.modality);
        Put(series.Get(), &IOVXSeries::put_Number, "3");
        Put(image.Get(), &IOVXImage::put_ClassUID, kind.sopClass);
        image->put_ImageSource(kind.source);
        image->put_Number(1);
        image->put_ImageDate(38425.5);
        image->put_AcqDate(38425.5);
        Put(image.Get(), &IOVXImage::put_Laterality, "L");
        Put(image.Get(), &IOVXImage::put_AnatomicRegion, "T-11170");
        Put(image.Get(), &IOVXImage::put_AnatomicStructure, "T-54210,T-54220");
        Put(image.Get(), &IOVXImage::put_SensorType, "Size 2");
        Put(image.Get(), &IOVXImage::put_SensorNumber, "SN7");
        image->put_MicronsPerPixel(19);
        image->put_MicronsPerPixelCal(19);
        FillImage(image.Get(), 64, 48, kind.depth, ImagePixels(64, 48, kind.depth));
        image2->put_Compression(kind.compression);
        image2->put_Photometric(kind.depth == 24 ? PHOTO_REP_RGB : PHOTO_REP_MONOCHROME2);
        ComPtr<IOVXImageLUT> lut;
        image->GetImageLUT(lut.Put());
        lut->put_WindowCenter(kind.depth == 12 ? 2048 : 128);
        lut->put_WindowWidth(kind.depth == 12 ? 4096 : 256);

        DicomDataSet set;
        ASSERT_TRUE(ExportPatient(patient.Get(), set));
        ASSERT_TRUE(ExportStudy(study.Get(), set));
        ASSERT_TRUE(ExportSeries(series.Get(), set));
        ASSERT_TRUE(ExportImage(image.Get(), set, true));
        ASSERT_TRUE(WriteDicomFile(set, file));
    }

    ScratchDir dir;
};

std::vector<std::string> LinesWith(const std::string& report, const char* word)
{
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < report.size();) {
        const std::size_t end = std::min(report.find('\n', start), report.size());
        const std::string line = report.substr(start, end - start);
        if (line.find(word) != std::string::npos)
            lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

TEST_F(ImagePeerFiles, EveryKindParsesWithDcmtkAndGdcm)
{
    if (!dicomtest::HaveTool("dcmdump") || !dicomtest::HaveTool("gdcmdump"))
        GTEST_SKIP() << "dcmdump or gdcmdump is not installed";
    for (const KindCase& kind : kKinds) {
        SCOPED_TRACE(kind.name);
        const std::string file = dir.File(std::string(kind.name) + ".dcm");
        WriteKind(kind, file);
        const std::string out = dir.File("dump.txt");
        ASSERT_EQ(RunTool("dcmdump -Un " + Quote(file), out), 0);
        const std::string dump = ToString(ReadBytes(out));
        EXPECT_TRUE(LinesWith(dump, "E: ").empty()) << dump;
        EXPECT_TRUE(LinesWith(dump, "W: ").empty()) << dump;
        EXPECT_NE(dump.find("(0029,0010) LO [TAMVIK TECHNOLOGIES - Image Security Creator ID]"), std::string::npos);
        EXPECT_NE(dump.find("(0018,7022) DS [0.019000\\0.019000]"), std::string::npos);
        ASSERT_EQ(RunTool("gdcmdump " + Quote(file), out), 0);
        EXPECT_NE(ToString(ReadBytes(out)).find("(0008,0016) UI [" + std::string(kind.sopClass)), std::string::npos);
    }
}

TEST_F(ImagePeerFiles, DciodvfyFindsOnlyTheErrorsTheMappingCauses)
{
    if (!dicomtest::HaveTool("dciodvfy"))
        GTEST_SKIP() << "dciodvfy is not installed";
    for (const KindCase& kind : kKinds) {
        SCOPED_TRACE(kind.name);
        const std::string file = dir.File(std::string(kind.name) + ".dcm");
        WriteKind(kind, file);
        const std::string out = dir.File("dciodvfy.txt");
        RunTool("dciodvfy " + Quote(file), out);
        const std::string report = ToString(ReadBytes(out));
        EXPECT_NE(report.find(kind.iod), std::string::npos) << report;
        const std::vector<std::string> errors = LinesWith(report, "Error");
        EXPECT_EQ(errors.size(), kind.errors.size()) << report;
        for (std::size_t i = 0; i < std::min(errors.size(), kind.errors.size()); ++i)
            EXPECT_NE(errors[i].find(kind.errors[i]), std::string::npos) << report;
    }
}

}  // namespace

namespace {

// A colour JPEG of a peer, labelled YBR_FULL_422 by dcmcjpeg, decodes to RGB
// here: the set is relabelled, the image takes RGB, and a re-export says RGB.
TEST_F(ImagePeerFiles, APeersColourJpegImportsAsRgb)
{
    if (!dicomtest::HaveTool("dcmcjpeg"))
        GTEST_SKIP() << "dcmcjpeg is not installed";
    const KindCase photograph = {"photograph", 10, "XC", "1.2.840.10008.5.1.4.1.1.77.1.4", 24, DICOM_UNCOMPRESSED, "", {}};
    const std::string plain = dir.File("plain.dcm"), peer = dir.File("peer-jpeg.dcm");
    WriteKind(photograph, plain);
    ASSERT_EQ(RunTool("dcmcjpeg +eb " + Quote(plain) + " " + Quote(peer)), 0);
    ASSERT_EQ(RunTool("dcmdump " + Quote(peer), dir.File("dump.txt")), 0);
    const std::string dump = ToString(ReadBytes(dir.File("dump.txt")));
    ASSERT_NE(dump.find("[YBR_FULL_422]"), std::string::npos) << dump;

    DicomDataSet held;
    ASSERT_TRUE(ReadDicomFile(held, peer));
    EXPECT_EQ(held.GetString(MakeTag(0x0028, 0x0004), VR_CS), "RGB");
    ComPtr<IOVXPatient> owner;
    ComPtr<IOVXImage> back = FreshImage(owner);
    ImportImage(held, back.Get());
    ComPtr<IOVXImage2> back2;
    back->QueryInterface(IOVXImage2::iid, back2.PutVoid());
    EXPECT_EQ(Get(back2.Get(), &IOVXImage2::get_Photometric), PHOTO_REP_RGB);
    EXPECT_EQ(Get(back.Get(), &IOVXImage::get_Depth), 24);

    // The decoded samples are the original colours, as lossy coding keeps them.
    const std::vector<std::uint8_t> original = ImagePixels(64, 48, 24);
    const std::vector<std::uint8_t> decoded = ElementBytes(held, kPixelDataTag);
    ASSERT_GE(decoded.size(), original.size());
    double squared = 0;
    for (std::size_t i = 0; i < original.size(); ++i)
        squared += (double(decoded[i]) - original[i]) * (double(decoded[i]) - original[i]);
    const double psnr = 10 * std::log10(255.0 * 255.0 / (squared / original.size() + 1e-9));
    EXPECT_GE(psnr, 30) << "the samples decode to RGB";

    ExportImage(back.Get(), held, false);
    EXPECT_EQ(held.GetString(MakeTag(0x0028, 0x0004), VR_CS), "RGB");
    const std::string again = dir.File("again.dcm");
    ASSERT_TRUE(WriteDicomFile(held, again));
    DicomDataSet reread;
    ASSERT_TRUE(ReadDicomFile(reread, again));
    EXPECT_EQ(reread.GetString(MakeTag(0x0028, 0x0004), VR_CS), "RGB");
}

}  // namespace
