// Files written with the toolkit from data sets that the mapping built from
// the server's records and lists, read by real peers: dcmtk's dcmdump,
// GDCM's gdcmdump and dicom3tools' dciodvfy; and the same files read back
// into fresh objects.

#include "mapping/DisplayLuts.h"
#include "mapping/PrivateBlocks.h"
#include "mapping/RecordModules.h"

#include "TestSupport.h"
#include "MappingTestSupport.h"

#include <dicom/DicomFile.h>

#include <cstring>
#include <string>

namespace {

using namespace mappingtest;
using dicomtest::ReadBytes;
using dicomtest::RunTool;
using dicomtest::ScratchDir;
using dicomtest::ToString;

// The dumps show this day value as the date 20050314.
constexpr double k20050314 = 38425.0;
// (9*3600+30*60+15)/86400 = 34215/86400, the part of a day that the dumps show as 093015.
constexpr double k0930_15 = (9 * 3600 + 30 * 60 + 15) / 86400.0;

// File paths are wrapped in single quotes for the tool command lines.
std::string Quote(const std::string& text) { return "'" + text + "'"; }

// The fixture holds a patient chain with text, dates and UIDs, a note list and a change list for
// one image UID, and a display LUT. WriteFile turns them into one file.
class PeerFiles : public RecordObjects {
protected:
    void SetUp() override
    {
        RecordObjects::SetUp();
        // The lists and the LUT are made through the registered classes, as the records are.
        notes = Create<IOVXNoteList>(ovxdata::CLSID_OVXNoteList);
        changes = Create<IOVXChangeList>(ovxdata::CLSID_OVXChangeList);
        lut = Create<IOVXImageLUT>(ovxdata::CLSID_OVXImageLUT);

        Put(patient.Get(), &IOVXPatient::put_FirstName, "John");
        Put(patient.Get(), &IOVXPatient::put_LastName, "Doe");
        Put(patient.Get(), &IOVXPatient::put_IDNumber, "P-17");
        Put(patient.Get(), &IOVXPatient::put_Sex, "M");
        // The day value 25570.0 appears as (0010,0030) DA [19700102] in the dcmdump test.
        patient->put_BirthDate(25570.0);
        Put(patient.Get(), &IOVXPatient::put_UID, "1.2.826.0.1.3680043.2.1125.7");
        Put(study.Get(), &IOVXStudy::put_Accession, "A1");
        Put(study.Get(), &IOVXStudy::put_StudyID, "S1");
        Put(study.Get(), &IOVXStudy::put_ReferringPhysician, "Smith^Ann");
        // The study date has a time part, so both date and time are written. The series date is a
        // whole day, so its time (0008,0031) stays empty.
        study->put_Date(k20050314 + k0930_15);
        Put(series.Get(), &IOVXSeries::put_Modality, "OT");
        Put(series.Get(), &IOVXSeries::put_Number, "3");
        Put(series.Get(), &IOVXSeries::put_Operator, "Berg^Ola");
        series->put_Date(k20050314);

        Put(notes.Get(), &IOVXNoteList::put_ImageUID, "1.2.3.7");
        auto note = Create<IOVXNoteItem>(ovxdata::CLSID_OVXNoteItem);
        Put(note.Get(), &IOVXNoteItem::put_NoteText, "Caries distal");
        note->put_NoteDate(k20050314 + k0930_15);
        // The note's coordinates come out as the US pair 12\3.
        note->put_XCoord(12);
        note->put_YCoord(3);
        notes->Add(note.Get());
        Put(changes.Get(), &IOVXChangeList::put_ImageUID, "1.2.3.7");
        auto change = Create<IOVXChangeItem>(ovxdata::CLSID_OVXChangeItem);
        Put(change.Get(), &IOVXChangeItem::put_ChangeUID, "1.2.3.8");
        change->put_ChangeOp(7);
        // The five data bytes are an odd count, so the OB element gets a zero pad byte, and the
        // read-back test finds 6 bytes.
        VARIANT value = ArrayVariant(std::vector<std::uint8_t>{1, 2, 3, 4, 5});
        change->SetData(value, 5);
        // ArrayVariant leaves clearing to the caller, so the variant is cleared once SetData has
        // taken the values.
        VariantClear(&value);
        changes->Add(change.Get());

        // The center and width are written as DS. Four 16-bit entries give the descriptor 4\0\16
        // and OW data: 16000 is 0x3e80 and 40000 is 0x9c40.
        lut->put_WindowCenter(128);
        lut->put_WindowWidth(256);
        lut->put_UseLUT(1);
        lut->put_NumEntries(4);
        lut->put_LutBits(16);
        value = ArrayVariant(std::vector<std::uint16_t>{0, 16000, 40000, 65535});
        lut->put_LutData(value);
        VariantClear(&value);
    }
    void TearDown() override
    {
        lut.Reset();
        changes.Reset();
        notes.Reset();
        RecordObjects::TearDown();
    }

    // The mapping's modules and blocks (the institution named in the
    // settings, without address or department), and what the test adds to
    // make it a secondary-capture image: SOP common, SC equipment, general
    // image and a 4 x 4 monochrome image.
    void WriteFile(const std::string& file)
    {
        // The settings file is shared by the process, so the institution is written again before
        // each file. The dump then shows the name and an empty address.
        UseInstitution("Fjord Dental Clinic");

        DicomDataSet set;
        set.transferSyntax = TransferSyntax::ExplicitVRLittleEndian;
        set.SetString(MakeTag(0x0008, 0x0016), VR_UI, "1.2.840.10008.5.1.4.1.1.7");
        set.SetString(MakeTag(0x0008, 0x0018), VR_UI, "1.2.826.0.1.3680043.2.1125.8");
        ASSERT_TRUE(ExportPatient(patient.Get(), set));
        ASSERT_TRUE(ExportStudy(study.Get(), set));
        ASSERT_TRUE(ExportSeries(series.Get(), set));
        ExportEquipment(set);
        ASSERT_TRUE(ExportNoteList(notes.Get(), set));
        ASSERT_TRUE(ExportChangeList(changes.Get(), set));
        ASSERT_TRUE(ExportVoiLut(lut.Get(), set));

        // Conversion type WSD, instance number 1 and an empty patient orientation complete what a
        // secondary-capture image needs, beside the mapped modules.
        set.SetString(MakeTag(0x0008, 0x0064), VR_CS, "WSD");
        set.SetString(MakeTag(0x0020, 0x0013), VR_IS, "1");
        set.SetString(MakeTag(0x0020, 0x0020), VR_CS, "");
        // The 16 pixels run 0, 16, ..., 240.
        std::vector<std::uint8_t> pixels(16);
        for (std::size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = static_cast<std::uint8_t>(i * 16);
        AddTestImage(set, 4, 4, pixels);
        ASSERT_TRUE(WriteDicomFile(set, file));
    }

    ComPtr<IOVXNoteList> notes;
    ComPtr<IOVXChangeList> changes;
    ComPtr<IOVXImageLUT> lut;
    ScratchDir dir;
};

// Each line only has to occur somewhere in the dump. The same element number can therefore be
// checked once for the note list and once for the change list, and on a miss the whole dump is
// printed.
void ExpectLines(const std::string& dump, std::initializer_list<const char*> lines)
{
    for (const char* line : lines)
        EXPECT_NE(dump.find(line), std::string::npos) << line << "\n" << dump;
}

TEST_F(PeerFiles, DcmdumpReadsTheModulesAndPrivateBlocks)
{
    if (!dicomtest::HaveTool("dcmdump"))
        GTEST_SKIP() << "dcmdump is not installed";
    const std::string file = dir.File("mapped.dcm"), out = dir.File("dcmdump.txt");
    WriteFile(file);
    ASSERT_EQ(RunTool("dcmdump -Un " + Quote(file), out), 0);
    const std::string dump = ToString(ReadBytes(out));
    // Any error or warning line from dcmdump fails the test.
    EXPECT_EQ(dump.find("E: "), std::string::npos) << dump;
    EXPECT_EQ(dump.find("W: "), std::string::npos) << dump;
    ExpectLines(dump, {
                          "(0008,0020) DA [20050314]",
                          "(0008,0021) DA [20050314]",
                          "(0008,0030) TM [093015]",
                          "(0008,0031) TM (no value available)",
                          "(0008,0060) CS [OT]",
                          "(0008,0070) LO [Tamvik Technologies, Inc.]",
                          "(0008,0080) LO [Fjord Dental Clinic]",
                          "(0008,0081) ST (no value available)",
                          "(0008,0090) PN [Smith^Ann]",
                          "(0008,1070) PN [Berg^Ola]",
                          "(0008,1090) LO [OVX DICOM for Windows]",
                          "(0008,1120) SQ",
                          "(0008,1150) UI [1.2.840.10008.3.1.2.1.1]",
                          "(0008,1155) UI [1.2.826.0.1.3680043.2.1125.7]",
                          "(0010,0010) PN [Doe^John]",
                          "(0010,0020) LO [P-17]",
                          "(0010,0030) DA [19700102]",
                          "(0010,0040) CS [M]",
                          "(0018,1020) LO [4.5.0.99]",
                          "(0020,0011) IS [3]",
                          "(0021,0010) LO [TAMVIK TECHNOLOGIES - Note List Creator ID]",
                          "(0021,0011) LO [TAMVIK TECHNOLOGIES - Change List Creator ID]",
                          "(0021,1001) UI [1.2.3.7]",
                          "(0021,1001) ST [Caries distal]",
                          "(0021,1002) DT [20050314093015]",
                          "(0021,1004) US 12\\3",
                          "(0021,1001) UI [1.2.3.8]",
                          "(0021,1002) US 7",
                          "(0021,1005) OB 01\\02\\03\\04\\05\\00 ",
                          "(0028,1050) DS [128]",
                          "(0028,1051) DS [256]",
                          "(0028,3002) US 4\\0\\16",
                          "(0028,3006) OW 0000\\3e80\\9c40\\ffff",
                      });
}

TEST_F(PeerFiles, GdcmdumpReadsTheModulesAndPrivateBlocks)
{
    if (!dicomtest::HaveTool("gdcmdump"))
        GTEST_SKIP() << "gdcmdump is not installed";
    const std::string file = dir.File("mapped.dcm"), out = dir.File("gdcmdump.txt");
    WriteFile(file);
    ASSERT_EQ(RunTool("gdcmdump " + Quote(file), out), 0);
    const std::string dump = ToString(ReadBytes(out));
    // "(0020,000d) UI [" checks only that a Study Instance UID is present, not its value.
    // "01\\02\\03\\04\\05" also matches when gdcmdump shows the pad byte after it.
    ExpectLines(dump, {
                          "(0010,0010) PN [Doe^John]",
                          "(0020,000d) UI [" ,
                          "(0008,1155) UI [1.2.826.0.1.3680043.2.1125.7]",
                          "(0021,0010) LO [TAMVIK TECHNOLOGIES - Note List Creator ID]",
                          "(0021,1002) DT [20050314093015]",
                          "(0021,1005) OB 01\\02\\03\\04\\05",
                          "(0028,3002) US 4\\0\\16",
                      });
}

// dciodvfy checks the file against the secondary-capture image definition.
// One error is the mapping's own: the series module carries no Laterality
// (0020,0060), which is required (type 2C) for paired body parts, and the
// series record holds no laterality to write. Warnings (private tags, the
// retired Other Patient IDs and Study Comments that the patient and study
// modules write) are not errors.
TEST_F(PeerFiles, DciodvfyFindsOnlyTheErrorsTheMappingCauses)
{
    if (!dicomtest::HaveTool("dciodvfy"))
        GTEST_SKIP() << "dciodvfy is not installed";
    const std::string file = dir.File("mapped.dcm"), out = dir.File("dciodvfy.txt");
    WriteFile(file);
    // The exit status is not checked, because the errors are counted from the report itself.
    RunTool("dciodvfy " + Quote(file), out);
    const std::string report = ToString(ReadBytes(out));
    std::vector<std::string> errors;
    // The last line has no newline, so find returns npos and min clamps end to the size. Then
    // start = end+1 passes the size and the loop ends.
    for (std::size_t start = 0; start < report.size();) {
        const std::size_t end = std::min(report.find('\n', start), report.size());
        const std::string line = report.substr(start, end - start);
        if (line.find("Error") != std::string::npos)
            errors.push_back(line);
        start = end + 1;
    }
    // Exactly one line mentions an error, and it must name Laterality. "SCImage" in the report
    // shows that the secondary-capture definition was applied.
    ASSERT_EQ(errors.size(), 1u) << report;
    EXPECT_NE(errors[0].find("Laterality"), std::string::npos) << report;
    EXPECT_NE(report.find("SCImage"), std::string::npos) << report;
}

TEST_F(PeerFiles, FilesReadBackIntoFreshObjects)
{
    const std::string file = dir.File("mapped.dcm");
    WriteFile(file);
    DicomDataSet set;
    ASSERT_TRUE(ReadDicomFile(set, file));
    // Fresh objects show that the file alone carries the values, with nothing held over from the
    // fixture's records.
    auto patientBack = Create<IOVXPatient>(ovxdata::CLSID_OVXPatient);
    ComPtr<IOVXStudy> studyBack;
    ComPtr<IOVXSeries> seriesBack;
    patientBack->CreateStudy(studyBack.Put());
    studyBack->CreateSeries(seriesBack.Put());
    auto notesBack = Create<IOVXNoteList>(ovxdata::CLSID_OVXNoteList);
    auto changesBack = Create<IOVXChangeList>(ovxdata::CLSID_OVXChangeList);
    auto lutBack = Create<IOVXImageLUT>(ovxdata::CLSID_OVXImageLUT);
    // The results of the three record imports are not asserted. IsSameAs below judges what they
    // produced.
    ImportPatient(set, patientBack.Get());
    ImportStudy(set, studyBack.Get());
    ImportSeries(set, seriesBack.Get());
    ASSERT_TRUE(ImportNoteList(set, notesBack.Get()));
    ASSERT_TRUE(ImportChangeList(set, changesBack.Get()));
    ASSERT_TRUE(ImportVoiLut(set, lutBack.Get()));

    VARIANT_BOOL same = 0;
    EXPECT_EQ(patientBack->IsSameAs(patient.Get(), &same), S_OK);
    EXPECT_EQ(same, 1);
    EXPECT_EQ(studyBack->IsSameAs(study.Get(), &same), S_OK);
    EXPECT_EQ(same, 1);
    EXPECT_EQ(seriesBack->IsSameAs(series.Get(), &same), S_OK);
    EXPECT_EQ(same, 1);
    EXPECT_EQ(Get(patientBack.Get(), &IOVXPatient::get_UID), "1.2.826.0.1.3680043.2.1125.7");
    EXPECT_EQ(Get(patientBack.Get(), &IOVXPatient::get_BirthDate), 25570.0);
    // The date and time pass through text in whole seconds, so only closeness within 1e-9 is
    // required.
    EXPECT_NEAR(Get(studyBack.Get(), &IOVXStudy::get_Date), k20050314 + k0930_15, 1e-9);
    EXPECT_EQ(Get(seriesBack.Get(), &IOVXSeries::get_Operator), "Berg^Ola");
    EXPECT_EQ(Get(notesBack.Get(), &IOVXNoteList::get_Count), 1);
    EXPECT_EQ(Get(changesBack.Get(), &IOVXChangeList::get_Count), 1);
    ComPtr<IOVXChangeItem> change;
    // The list has one item, and it is fetched with index 1.
    changesBack->get_Item(1, change.Put());
    EXPECT_EQ(Get(change.Get(), &IOVXChangeItem::get_DataLength), 6) << "odd data come back with their pad byte";
    EXPECT_EQ(Get(lutBack.Get(), &IOVXImageLUT::get_UseLUT), 1);
    EXPECT_EQ(Get(lutBack.Get(), &IOVXImageLUT::get_WindowWidth), 256);
}

}  // namespace
