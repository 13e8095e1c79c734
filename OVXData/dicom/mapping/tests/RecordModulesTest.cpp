// The patient, study and series modules both ways, and the equipment module,
// on records made by the data server's classes.

#include "mapping/RecordModules.h"

#include "MappingTestSupport.h"

#include <settings/settings_accessor.h>

#include <string>

namespace {

using namespace mappingtest;

// 2005-03-14 is OLE day 38425, 1970-01-02 day 25570.
constexpr double k20050314 = 38425.0;
// Fraction of a day: 34215 / 86400 ≈ 0.39601. It is not exact in binary, so the date checks use a
// 1e-9 tolerance.
constexpr double k0930_15 = (9 * 3600 + 30 * 60 + 15) / 86400.0;

// One expected element: its tag, its VR, and its value as a string.
struct Element {
    DicomTag tag;
    DicomVR vr;
    const char* value;
};

// The ASSERT on the lookup leaves the function at the first missing tag, so later entries go
// unchecked. The tag is printed in hex on each failure.
void ExpectElements(const DicomDataSet& set, std::initializer_list<Element> elements)
{
    for (const Element& e : elements) {
        DicomValuePtr value;
        ASSERT_TRUE(set.FindElement(e.tag, value)) << std::hex << e.tag;
        EXPECT_EQ(value->vr, e.vr) << std::hex << e.tag;
        EXPECT_EQ(set.GetString(e.tag, e.vr), e.value) << std::hex << e.tag;
    }
}

// The records come from the RecordObjects fixture. FillRecords sets every property the three
// modules export.
class RecordModules : public RecordObjects {
protected:
    void FillRecords()
    {
        // The names carry single non-ASCII bytes 0xF6 and 0xFC. Export must write them into the PN
        // value byte for byte.
        Put(patient.Get(), &IOVXPatient::put_FirstName, "J\xF6rg");
        Put(patient.Get(), &IOVXPatient::put_LastName, "M\xFCller");
        Put(patient.Get(), &IOVXPatient::put_IDNumber, "P-17");
        Put(patient.Get(), &IOVXPatient::put_Sex, "M");
        // Day 25570 is 1970-01-02, so the birth date is written as DA 19700102.
        patient->put_BirthDate(25570.0);
        Put(patient.Get(), &IOVXPatient::put_OtherID, "X9");
        Put(patient.Get(), &IOVXPatient::put_Comments, "Allergic to latex");
        Put(patient.Get(), &IOVXPatient::put_UID, "1.2.3.4");

        Put(study.Get(), &IOVXStudy::put_UID, "1.2.3.5");
        Put(study.Get(), &IOVXStudy::put_Accession, "A1");
        Put(study.Get(), &IOVXStudy::put_StudyID, "S1");
        Put(study.Get(), &IOVXStudy::put_ReferringPhysician, "Smith^Ann");
        Put(study.Get(), &IOVXStudy::put_Description, "Bitewings");
        Put(study.Get(), &IOVXStudy::put_Comments, "Recall in six months");
        // The view-set UID is set but has no element, which the element count of 24 confirms.
        Put(study.Get(), &IOVXStudy::put_ViewSetUID, "1.2.3.9");
        // A date with a time part splits into DA 20050314 and TM 093015. The series date at
        // midnight writes an empty TM.
        study->put_Date(k20050314 + k0930_15);

        Put(series.Get(), &IOVXSeries::put_UID, "1.2.3.6");
        Put(series.Get(), &IOVXSeries::put_Modality, "IO");
        Put(series.Get(), &IOVXSeries::put_Number, "3");
        Put(series.Get(), &IOVXSeries::put_Description, "Left side");
        Put(series.Get(), &IOVXSeries::put_Physician, "Lee^Kim");
        Put(series.Get(), &IOVXSeries::put_Operator, "Berg^Ola");
        Put(series.Get(), &IOVXSeries::put_BodyPart, "JAW");
        series->put_Date(k20050314);
    }
};

TEST_F(RecordModules, ExportWritesEveryElementOfTheThreeModules)
{
    FillRecords();
    DicomDataSet set;
    EXPECT_TRUE(ExportPatient(patient.Get(), set));
    EXPECT_TRUE(ExportStudy(study.Get(), set));
    EXPECT_TRUE(ExportSeries(series.Get(), set));
    ExpectElements(set, {
                            {MakeTag(0x0010, 0x0010), VR_PN, "M\xFCller^J\xF6rg"},
                            {MakeTag(0x0010, 0x0030), VR_DA, "19700102"},
                            {MakeTag(0x0010, 0x0020), VR_LO, "P-17"},
                            {MakeTag(0x0010, 0x0040), VR_CS, "M"},
                            {MakeTag(0x0010, 0x4000), VR_LT, "Allergic to latex"},
                            {MakeTag(0x0010, 0x1000), VR_LO, "X9"},
                            {MakeTag(0x0020, 0x000D), VR_UI, "1.2.3.5"},
                            {MakeTag(0x0008, 0x0050), VR_SH, "A1"},
                            {MakeTag(0x0020, 0x0010), VR_SH, "S1"},
                            {MakeTag(0x0008, 0x0090), VR_PN, "Smith^Ann"},
                            {MakeTag(0x0008, 0x1030), VR_LO, "Bitewings"},
                            {MakeTag(0x0032, 0x4000), VR_LT, "Recall in six months"},
                            {MakeTag(0x0008, 0x0020), VR_DA, "20050314"},
                            {MakeTag(0x0008, 0x0030), VR_TM, "093015"},
                            {MakeTag(0x0020, 0x000E), VR_UI, "1.2.3.6"},
                            {MakeTag(0x0008, 0x0060), VR_CS, "IO"},
                            {MakeTag(0x0020, 0x0011), VR_IS, "3"},
                            {MakeTag(0x0008, 0x103E), VR_LO, "Left side"},
                            {MakeTag(0x0008, 0x1050), VR_PN, "Lee^Kim"},
                            {MakeTag(0x0008, 0x1070), VR_PN, "Berg^Ola"},
                            {MakeTag(0x0008, 0x0021), VR_DA, "20050314"},
                            {MakeTag(0x0008, 0x0031), VR_TM, ""},  // midnight
                            {MakeTag(0x0018, 0x0015), VR_CS, "JAW"},
                        });
    DicomItemList* items = nullptr;
    // The patient UID is not a module element. It goes into one referenced-patient item holding
    // exactly two elements: a fixed class UID and the patient UID.
    ASSERT_TRUE(set.FindItems(MakeTag(0x0008, 0x1120), items));
    ASSERT_EQ(items->size(), 1u);
    ExpectElements(*items->front(), {{MakeTag(0x0008, 0x1150), VR_UI, "1.2.840.10008.3.1.2.1.1"},
                                     {MakeTag(0x0008, 0x1155), VR_UI, "1.2.3.4"}});
    EXPECT_EQ(items->front()->elements.size(), 2u);
    // 23 module elements and the reference; the view-set UID takes no part.
    EXPECT_EQ(set.elements.size(), 24u);
}

TEST_F(RecordModules, EmptyRecordsExportEmptyElementsAndGetNewUids)
{
    DicomDataSet set;
    ExportPatient(patient.Get(), set);
    ExportStudy(study.Get(), set);
    ExportSeries(series.Get(), set);
    // Empty first and last names still join to "^". Empty dates write an empty DA and an empty TM
    // rather than leaving them out.
    ExpectElements(set, {{MakeTag(0x0010, 0x0010), VR_PN, "^"},
                         {MakeTag(0x0010, 0x0030), VR_DA, ""},
                         {MakeTag(0x0010, 0x0020), VR_LO, ""},
                         {MakeTag(0x0008, 0x0020), VR_DA, ""},
                         {MakeTag(0x0008, 0x0030), VR_TM, ""},
                         {MakeTag(0x0008, 0x0021), VR_DA, ""},
                         {MakeTag(0x0008, 0x0031), VR_TM, ""},
                         {MakeTag(0x0018, 0x0015), VR_CS, ""}});
    EXPECT_FALSE(set.Exists(MakeTag(0x0008, 0x1120))) << "no reference without a patient UID";

    // Export fills empty study and series UIDs with new ones and writes them back to the records.
    // rfind(prefix, 0) == 0 checks that each starts with its fixed root, ending .3. for studies
    // and .4. for series.
    const std::string studyUid = Get(study.Get(), &IOVXStudy::get_UID);
    const std::string seriesUid = Get(series.Get(), &IOVXSeries::get_UID);
    EXPECT_EQ(studyUid.rfind("1.2.840.775533.400.3.", 0), 0u) << studyUid;
    EXPECT_EQ(seriesUid.rfind("1.2.840.775533.400.4.", 0), 0u) << seriesUid;
    EXPECT_EQ(set.GetString(MakeTag(0x0020, 0x000D), VR_UI), studyUid);
    EXPECT_EQ(set.GetString(MakeTag(0x0020, 0x000E), VR_UI), seriesUid);
}

TEST_F(RecordModules, ExportKeepsUidElementsTheSetHoldsAndReplacesTheOthers)
{
    FillRecords();
    DicomDataSet set;
    // UID elements already in the set win over the records' UIDs. Other elements, such as the
    // accession number and the patient name, are overwritten.
    set.SetString(MakeTag(0x0020, 0x000D), VR_UI, "9.8.7");
    set.SetString(MakeTag(0x0020, 0x000E), VR_UI, "9.8.8");
    set.SetString(MakeTag(0x0008, 0x0050), VR_SH, "OLD");
    set.SetString(MakeTag(0x0010, 0x0010), VR_PN, "Old^Name");
    ExportPatient(patient.Get(), set);
    ExportStudy(study.Get(), set);
    ExportSeries(series.Get(), set);
    EXPECT_EQ(set.GetString(MakeTag(0x0020, 0x000D), VR_UI), "9.8.7");
    EXPECT_EQ(set.GetString(MakeTag(0x0020, 0x000E), VR_UI), "9.8.8");
    EXPECT_EQ(set.GetString(MakeTag(0x0008, 0x0050), VR_SH), "A1");
    EXPECT_EQ(set.GetString(MakeTag(0x0010, 0x0010), VR_PN), "M\xFCller^J\xF6rg");
    EXPECT_EQ(Get(study.Get(), &IOVXStudy::get_UID), "1.2.3.5") << "a UID that is set is not replaced";
}

TEST_F(RecordModules, ImportSplitsPatientNamesAndEmptiesThemWhenMissing)
{
    const struct {
        const char* pn;  // null: no element
        const char* last;
        const char* first;
    } cases[] = {{"Doe^John^M^^", "Doe", "John^M"}, {"Doe", "Doe", ""}, {nullptr, "", ""}, {"Doe^John ", "Doe", "John"}};
    for (const auto& c : cases) {
        // Both names are reset to "Before" on each pass, so a case that should empty them cannot
        // pass on the previous case's result.
        Put(patient.Get(), &IOVXPatient::put_LastName, "Before");
        Put(patient.Get(), &IOVXPatient::put_FirstName, "Before");
        DicomDataSet set;
        if (c.pn)
            set.SetString(MakeTag(0x0010, 0x0010), VR_PN, c.pn);
        EXPECT_TRUE(ImportPatient(set, patient.Get()));
        EXPECT_EQ(Get(patient.Get(), &IOVXPatient::get_LastName), c.last) << (c.pn ? c.pn : "(none)");
        EXPECT_EQ(Get(patient.Get(), &IOVXPatient::get_FirstName), c.first) << (c.pn ? c.pn : "(none)");
    }
}

TEST_F(RecordModules, ImportReadsDatesWithTheirTimesAndLeavesBadOnesAlone)
{
    const struct {
        const char* da;
        const char* tm;  // null: no element
        double expected;
    } cases[] = {
        {"20050314", "093015.250", k20050314 + k0930_15},
        {"20050314", nullptr, k20050314},
        {"20050314", "", k20050314},
        {"20051399", "093015", 36526.0},  // not a date: unchanged
        {"2005031", nullptr, 36526.0},
        {"", "093015", 36526.0},  // an empty DA is not read
    };
    for (const auto& c : cases) {
        // A fixed starting date on each pass shows which inputs leave the date unchanged.
        series->put_Date(36526.0);
        study->put_Date(36526.0);
        DicomDataSet set;
        set.SetString(MakeTag(0x0008, 0x0021), VR_DA, c.da);
        set.SetString(MakeTag(0x0008, 0x0020), VR_DA, c.da);
        if (c.tm) {
            set.SetString(MakeTag(0x0008, 0x0031), VR_TM, c.tm);
            set.SetString(MakeTag(0x0008, 0x0030), VR_TM, c.tm);
        }
        ImportSeries(set, series.Get());
        ImportStudy(set, study.Get());
        EXPECT_NEAR(Get(series.Get(), &IOVXSeries::get_Date), c.expected, 1e-9) << c.da;
        EXPECT_NEAR(Get(study.Get(), &IOVXStudy::get_Date), c.expected, 1e-9) << c.da;
    }

    patient->put_BirthDate(36526.0);
    DicomDataSet set;
    // 30 February is not a date, so the birth date keeps its starting value. 19700102 then reads
    // as day 25570.
    set.SetString(MakeTag(0x0010, 0x0030), VR_DA, "19700230");
    ImportPatient(set, patient.Get());
    EXPECT_EQ(Get(patient.Get(), &IOVXPatient::get_BirthDate), 36526.0);
    set.SetString(MakeTag(0x0010, 0x0030), VR_DA, "19700102");
    ImportPatient(set, patient.Get());
    EXPECT_EQ(Get(patient.Get(), &IOVXPatient::get_BirthDate), 25570.0);
}

TEST_F(RecordModules, MissingElementsLeaveTheirPropertiesAndPresentOnesAreTrimmed)
{
    FillRecords();
    DicomDataSet empty;
    // A set with none of the elements changes no property, dates included.
    ImportStudy(empty, study.Get());
    ImportSeries(empty, series.Get());
    EXPECT_EQ(Get(study.Get(), &IOVXStudy::get_Accession), "A1");
    EXPECT_EQ(Get(study.Get(), &IOVXStudy::get_UID), "1.2.3.5");
    EXPECT_EQ(Get(series.Get(), &IOVXSeries::get_Operator), "Berg^Ola");
    EXPECT_NEAR(Get(study.Get(), &IOVXStudy::get_Date), k20050314 + k0930_15, 1e-9);

    DicomDataSet set;
    // Leading and trailing spaces are both trimmed: "  A2 " is read as A2.
    set.SetString(MakeTag(0x0008, 0x0050), VR_SH, "  A2 ");
    set.SetString(MakeTag(0x0020, 0x000E), VR_UI, "1.2.9");  // stored with its NUL pad
    // A present but empty element sets its property to empty, unlike a missing element.
    set.SetString(MakeTag(0x0008, 0x0060), VR_CS, "");
    ImportStudy(set, study.Get());
    ImportSeries(set, series.Get());
    EXPECT_EQ(Get(study.Get(), &IOVXStudy::get_Accession), "A2");
    EXPECT_EQ(Get(series.Get(), &IOVXSeries::get_UID), "1.2.9");
    EXPECT_EQ(Get(series.Get(), &IOVXSeries::get_Modality), "") << "present and empty";
}

TEST_F(RecordModules, ReferencedPatientNeedsTheFirstItemsInstanceUid)
{
    std::string uid = "unchanged";
    DicomDataSet set;
    // Three set shapes fail and leave uid alone: no sequence, a sequence with no items, and a
    // first item without the instance UID.
    EXPECT_FALSE(ImportReferencedPatient(set, uid));
    set.SetSequence(MakeTag(0x0008, 0x1120), std::make_unique<DicomItemList>());
    EXPECT_FALSE(ImportReferencedPatient(set, uid)) << "no item";
    auto items = std::make_unique<DicomItemList>();
    items->push_back(CountedPtr<DicomDataSet>(new DicomDataSet));
    set.SetSequence(MakeTag(0x0008, 0x1120), std::move(items));
    EXPECT_FALSE(ImportReferencedPatient(set, uid)) << "an item without (0008,1155)";
    EXPECT_EQ(uid, "unchanged");

    // Exporting the reference and reading it back round-trips the UID. ImportPatient also takes
    // the patient UID from that reference.
    EXPECT_TRUE(ExportReferencedPatient(set, "1.2.3.4"));
    EXPECT_TRUE(ImportReferencedPatient(set, uid));
    EXPECT_EQ(uid, "1.2.3.4");
    ImportPatient(set, patient.Get());
    EXPECT_EQ(Get(patient.Get(), &IOVXPatient::get_UID), "1.2.3.4");
}

TEST_F(RecordModules, EquipmentIsAddedOnceFromTheInstitutionSettings)
{
    const SettingsAccessor settings;
    ASSERT_TRUE(settings.WriteString("Institution", "Name", "Fjord Dental Clinic"));
    ASSERT_TRUE(settings.WriteString("Institution", "Address", "Strandgata 1, 9008 Troms\xF8"));
    // Department is deleted so that its element is checked as added empty. The existing
    // manufacturer below is checked as kept.
    settings.Delete("Institution", "Department");

    DicomDataSet set;
    set.SetString(MakeTag(0x0008, 0x0070), VR_LO, "Another Maker");
    ExportEquipment(set);
    ExpectElements(set, {{MakeTag(0x0008, 0x0070), VR_LO, "Another Maker"},
                         {MakeTag(0x0008, 0x1090), VR_LO, "OVX DICOM for Windows"},
                         {MakeTag(0x0018, 0x1020), VR_LO, "4.5.0.99"},
                         {MakeTag(0x0008, 0x0080), VR_LO, "Fjord Dental Clinic"},
                         {MakeTag(0x0008, 0x0081), VR_ST, "Strandgata 1, 9008 Troms\xF8"},
                         {MakeTag(0x0008, 0x1040), VR_LO, ""}});  // no setting: added empty

    // The station name needs room for the terminator within 15 characters.
    char computer[64] = {};
    // size is the buffer capacity on entry and the name length, without its terminator, on return.
    // A name shorter than 15 is expected as the SH station name.
    DWORD size = sizeof computer;
    ASSERT_TRUE(GetComputerNameA(computer, &size));
    if (size < 15)
        ExpectElements(set, {{MakeTag(0x0008, 0x1010), VR_SH, computer}});
    else
        EXPECT_FALSE(set.Exists(MakeTag(0x0008, 0x1010)));

    DicomDataSet fresh;
    // A set with no manufacturer gets the fixed default maker name.
    ExportEquipment(fresh);
    EXPECT_EQ(fresh.GetString(MakeTag(0x0008, 0x0070), VR_LO), "Tamvik Technologies, Inc.");

    // After the name setting changes, exporting again into a set that already has these elements
    // adds none and keeps the old name. Each element is written only where it is absent.
    ASSERT_TRUE(settings.WriteString("Institution", "Name", "Another Clinic"));
    const std::size_t count = set.elements.size();
    ExportEquipment(set);
    EXPECT_EQ(set.elements.size(), count);
    EXPECT_EQ(set.GetString(MakeTag(0x0008, 0x0080), VR_LO), "Fjord Dental Clinic") << "a second export changes nothing";
}

}  // namespace
