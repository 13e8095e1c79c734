// The mappings applied to a whole object chain: each record the object
// answers for is mapped, in the order patient, study, series, image; what
// it does not answer for is left alone.

#include "mapping/ObjectMapping.h"

#include "MappingTestSupport.h"

namespace {

using namespace mappingtest;

// One element per record level: Patient's Name for the patient, Study and Series Description for
// the study and series, and SOP Instance UID for the image. A data set therefore shows which
// levels a call reached.
constexpr DicomTag kPatientName = MakeTag(0x0010, 0x0010);
constexpr DicomTag kStudyDescription = MakeTag(0x0008, 0x1030);
constexpr DicomTag kSeriesDescription = MakeTag(0x0008, 0x103E);
constexpr DicomTag kSopInstanceUid = MakeTag(0x0008, 0x0018);

// The fixture gives each level its own text, so that an export or an import can be traced to
// exactly the records it touched.
class ObjectMapping : public RecordObjects {
protected:
    void SetUp() override
    {
        RecordObjects::SetUp();
        // Only the last name is set, so the patient name comes out as "Nordmann^", with an empty
        // first component after the caret.
        Put(patient.Get(), &IOVXPatient::put_LastName, "Nordmann");
        Put(study.Get(), &IOVXStudy::put_Description, "Recall");
        Put(series.Get(), &IOVXSeries::put_Description, "Bitewings");
        ASSERT_EQ(series->CreateImage(image.Put()), S_OK);
        Put(image.Get(), &IOVXImage::put_UID, "1.2.826.0.1.3680043.2.1125.5.9");
    }
    void TearDown() override
    {
        image.Reset();
        RecordObjects::TearDown();
    }
    ComPtr<IOVXImage> image;
};

TEST_F(ObjectMapping, EachRecordTheObjectAnswersForIsWrittenAndRead)
{
    // Each row names the object handed to the export and the levels expected in the set. An image
    // reaches all four records and a patient reaches only itself. A null object still returns true
    // but writes nothing.
    const struct {
        const char* name;
        IUnknown* object;
        bool patient, study, series, image;
    } cases[] = {
        {"image", image.Get(), true, true, true, true},
        {"series", series.Get(), true, true, true, false},
        {"study", study.Get(), true, true, false, false},
        {"patient", patient.Get(), true, false, false, false},
        {"nothing", nullptr, false, false, false, false},
    };
    for (const auto& c : cases) {
        DicomDataSet set;
        EXPECT_TRUE(ExportObjects(c.object, set, false)) << c.name;
        EXPECT_EQ(set.GetString(kPatientName, VR_PN) == "Nordmann^", c.patient) << c.name;
        EXPECT_EQ(set.GetString(kStudyDescription, VR_LO) == "Recall", c.study) << c.name;
        EXPECT_EQ(set.GetString(kSeriesDescription, VR_LO) == "Bitewings", c.series) << c.name;
        EXPECT_EQ(set.GetString(kSopInstanceUid, VR_UI) == "1.2.826.0.1.3680043.2.1125.5.9", c.image) << c.name;
    }

    // Every level gets a value that differs from the records, so the import shows which records it
    // changed.
    DicomDataSet other;
    other.SetString(kPatientName, VR_PN, "Hansen^Ola");
    other.SetString(kStudyDescription, VR_LO, "Check-up");
    other.SetString(kSeriesDescription, VR_LO, "Periapicals");
    other.SetString(kSopInstanceUid, VR_UI, "1.2.826.0.1.3680043.2.1125.5.10");
    // Imported through the study, only the patient and the study change. The series keeps
    // "Bitewings" and the image keeps its UID, so an import reaches upward and never down.
    // "Hansen^Ola" sets the last name "Hansen".
    EXPECT_TRUE(ImportObjects(other, study.Get()));
    EXPECT_EQ(Get(patient.Get(), &IOVXPatient::get_LastName), "Hansen");
    EXPECT_EQ(Get(study.Get(), &IOVXStudy::get_Description), "Check-up");
    EXPECT_EQ(Get(series.Get(), &IOVXSeries::get_Description), "Bitewings") << "a study reaches no series";
    EXPECT_EQ(Get(image.Get(), &IOVXImage::get_UID), "1.2.826.0.1.3680043.2.1125.5.9");
    // Through the image, the series and the image are reached as well.
    EXPECT_TRUE(ImportObjects(other, image.Get()));
    EXPECT_EQ(Get(series.Get(), &IOVXSeries::get_Description), "Periapicals");
    EXPECT_EQ(Get(image.Get(), &IOVXImage::get_UID), "1.2.826.0.1.3680043.2.1125.5.10");
    // With no object there is nothing to import, and the call still returns true.
    EXPECT_TRUE(ImportObjects(other, nullptr));
}

}  // namespace
