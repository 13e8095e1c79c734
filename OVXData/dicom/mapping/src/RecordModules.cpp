// The record modules and the equipment module.

#include "mapping/RecordModules.h"

#include "MappedTags.h"
#include "ObjectProperties.h"
#include "mapping/DicomValues.h"

#include <settings/settings_accessor.h>
#include <settings/settings_keys.h>

using namespace mapping_detail;

namespace {

constexpr DicomTag kPatientName = MakeTag(0x0010, 0x0010);
constexpr DicomTag kPatientId = MakeTag(0x0010, 0x0020);
constexpr DicomTag kPatientBirthDate = MakeTag(0x0010, 0x0030);
constexpr DicomTag kPatientSex = MakeTag(0x0010, 0x0040);
constexpr DicomTag kOtherPatientIds = MakeTag(0x0010, 0x1000);
constexpr DicomTag kPatientComments = MakeTag(0x0010, 0x4000);
constexpr DicomTag kReferencedPatientSequence = MakeTag(0x0008, 0x1120);
constexpr DicomTag kReferencedSopClassUid = MakeTag(0x0008, 0x1150);
constexpr DicomTag kReferencedSopInstanceUid = MakeTag(0x0008, 0x1155);
// The SOP class UID written into the referenced patient item.
constexpr const char* kDetachedPatientManagementClass = "1.2.840.10008.3.1.2.1.1";

constexpr DicomTag kStudyInstanceUid = MakeTag(0x0020, 0x000D);
constexpr DicomTag kAccessionNumber = MakeTag(0x0008, 0x0050);
constexpr DicomTag kStudyId = MakeTag(0x0020, 0x0010);
constexpr DicomTag kReferringPhysician = MakeTag(0x0008, 0x0090);
constexpr DicomTag kStudyDescription = MakeTag(0x0008, 0x1030);
constexpr DicomTag kStudyComments = MakeTag(0x0032, 0x4000);
constexpr DicomTag kStudyDate = MakeTag(0x0008, 0x0020);
constexpr DicomTag kStudyTime = MakeTag(0x0008, 0x0030);

constexpr DicomTag kSeriesDescription = MakeTag(0x0008, 0x103E);
constexpr DicomTag kPerformingPhysician = MakeTag(0x0008, 0x1050);
constexpr DicomTag kOperatorsName = MakeTag(0x0008, 0x1070);
constexpr DicomTag kSeriesDate = MakeTag(0x0008, 0x0021);
constexpr DicomTag kSeriesTime = MakeTag(0x0008, 0x0031);
constexpr DicomTag kBodyPartExamined = MakeTag(0x0018, 0x0015);

// An empty UID is first given a new one of the kind; an element the set
// already holds is kept.
template <class I>
void ExportUid(I* object, HRESULT (I::*getter)(BSTR*), HRESULT (I::*putter)(BSTR), unsigned kind,
               DicomDataSet& set, DicomTag tag)
{
    // The UID is read back after the put, so the object and the set receive the same generated
    // value. When the set already holds the element, only the object takes the new UID.
    if (GetText(object, getter).empty())
        PutText(object, putter, NewUid(kind));
    set.AddString(tag, VR_UI, GetText(object, getter));
}

}  // namespace

bool ImportPatient(const DicomDataSet& set, IOVXPatient* patient)
{
    std::string name, firstName, lastName;
    // The result is not checked. An absent name splits as empty text, and both name properties
    // below are then overwritten with empty text.
    set.TryGetString(kPatientName, VR_PN, name);
    SplitPersonName(name, firstName, lastName);
    PutText(patient, &IOVXPatient::put_LastName, lastName);
    PutText(patient, &IOVXPatient::put_FirstName, firstName);
    // Tag 0 means no TM is read, so the birth date is taken from the DA alone.
    ImportDate(set, kPatientBirthDate, 0, patient, &IOVXPatient::put_BirthDate);
    ImportText(set, kPatientId, VR_LO, patient, &IOVXPatient::put_IDNumber);
    ImportText(set, kPatientSex, VR_CS, patient, &IOVXPatient::put_Sex);
    ImportText(set, kPatientComments, VR_LT, patient, &IOVXPatient::put_Comments);
    ImportText(set, kOtherPatientIds, VR_LO, patient, &IOVXPatient::put_OtherID);
    std::string uid;
    // The UID property changes only when the first referenced patient item holds a referenced SOP
    // instance UID.
    if (ImportReferencedPatient(set, uid))
        PutText(patient, &IOVXPatient::put_UID, uid);
    return true;
}

bool ExportPatient(IOVXPatient* patient, DicomDataSet& set)
{
    std::string name;
    // Both halves of the name always reach the PN element, even when empty.
    JoinPersonName(GetText(patient, &IOVXPatient::get_FirstName), GetText(patient, &IOVXPatient::get_LastName),
                   name);
    set.SetString(kPatientName, VR_PN, name);
    // Tag 0 writes only the DA. The date is marked valid, so even a property left at the null date
    // is formatted and written.
    ExportDate(patient, &IOVXPatient::get_BirthDate, set, kPatientBirthDate, 0);
    ExportText(patient, &IOVXPatient::get_IDNumber, set, kPatientId, VR_LO);
    ExportText(patient, &IOVXPatient::get_Sex, set, kPatientSex, VR_CS);
    ExportText(patient, &IOVXPatient::get_Comments, set, kPatientComments, VR_LT);
    ExportText(patient, &IOVXPatient::get_OtherID, set, kOtherPatientIds, VR_LO);
    const std::string uid = GetText(patient, &IOVXPatient::get_UID);
    // An empty UID writes no sequence, and one the set already holds is left as it is.
    if (!uid.empty())
        ExportReferencedPatient(set, uid);
    return true;
}

bool ImportReferencedPatient(const DicomDataSet& set, std::string& uid)
{
    DicomItemList* items = nullptr;
    // Only the first item is read. The sequence must exist, hold at least one item, and that item
    // must not be null.
    if (!set.FindItems(kReferencedPatientSequence, items) || !items || items->empty() || !items->front())
        return false;
    return items->front()->TryGetString(kReferencedSopInstanceUid, VR_UI, uid);
}

bool ExportReferencedPatient(DicomDataSet& set, std::string_view uid)
{
    // The whole sequence is replaced by one item.
    CountedPtr<DicomDataSet> item(new DicomDataSet);
    item->SetString(kReferencedSopClassUid, VR_UI, kDetachedPatientManagementClass);
    item->SetString(kReferencedSopInstanceUid, VR_UI, uid);
    auto items = std::make_unique<DicomItemList>();
    items->push_back(std::move(item));
    set.SetSequence(kReferencedPatientSequence, std::move(items));
    return true;
}

bool ImportStudy(const DicomDataSet& set, IOVXStudy* study)
{
    // Each property changes only when its element is present, so absent elements leave the study's
    // values.
    ImportText(set, kStudyInstanceUid, VR_UI, study, &IOVXStudy::put_UID);
    ImportText(set, kAccessionNumber, VR_SH, study, &IOVXStudy::put_Accession);
    ImportText(set, kStudyId, VR_SH, study, &IOVXStudy::put_StudyID);
    ImportText(set, kReferringPhysician, VR_PN, study, &IOVXStudy::put_ReferringPhysician);
    ImportText(set, kStudyDescription, VR_LO, study, &IOVXStudy::put_Description);
    ImportText(set, kStudyComments, VR_LT, study, &IOVXStudy::put_Comments);
    // The study date takes its time from the study time when that is present and non-empty.
    ImportDate(set, kStudyDate, kStudyTime, study, &IOVXStudy::put_Date);
    return true;
}

bool ExportStudy(IOVXStudy* study, DicomDataSet& set)
{
    // An empty study UID is generated before it is written. The other properties overwrite their
    // elements even when empty.
    ExportUid(study, &IOVXStudy::get_UID, &IOVXStudy::put_UID, kStudyUidKind, set, kStudyInstanceUid);
    ExportText(study, &IOVXStudy::get_Accession, set, kAccessionNumber, VR_SH);
    ExportText(study, &IOVXStudy::get_StudyID, set, kStudyId, VR_SH);
    ExportText(study, &IOVXStudy::get_ReferringPhysician, set, kReferringPhysician, VR_PN);
    ExportText(study, &IOVXStudy::get_Description, set, kStudyDescription, VR_LO);
    ExportText(study, &IOVXStudy::get_Comments, set, kStudyComments, VR_LT);
    ExportDate(study, &IOVXStudy::get_Date, set, kStudyDate, kStudyTime);
    return true;
}

bool ImportSeries(const DicomDataSet& set, IOVXSeries* series)
{
    // The series UID, modality and number tags are shared through MappedTags.
    ImportText(set, kSeriesInstanceUidTag, VR_UI, series, &IOVXSeries::put_UID);
    ImportText(set, kModalityTag, VR_CS, series, &IOVXSeries::put_Modality);
    ImportText(set, kSeriesNumberTag, VR_IS, series, &IOVXSeries::put_Number);
    ImportText(set, kSeriesDescription, VR_LO, series, &IOVXSeries::put_Description);
    ImportText(set, kPerformingPhysician, VR_PN, series, &IOVXSeries::put_Physician);
    ImportText(set, kOperatorsName, VR_PN, series, &IOVXSeries::put_Operator);
    ImportDate(set, kSeriesDate, kSeriesTime, series, &IOVXSeries::put_Date);
    ImportText(set, kBodyPartExamined, VR_CS, series, &IOVXSeries::put_BodyPart);
    return true;
}

bool ExportSeries(IOVXSeries* series, DicomDataSet& set)
{
    // The series UID follows the same rule as the study UID.
    ExportUid(series, &IOVXSeries::get_UID, &IOVXSeries::put_UID, kSeriesUidKind, set, kSeriesInstanceUidTag);
    ExportText(series, &IOVXSeries::get_Modality, set, kModalityTag, VR_CS);
    ExportText(series, &IOVXSeries::get_Number, set, kSeriesNumberTag, VR_IS);
    ExportText(series, &IOVXSeries::get_Description, set, kSeriesDescription, VR_LO);
    ExportText(series, &IOVXSeries::get_Physician, set, kPerformingPhysician, VR_PN);
    ExportText(series, &IOVXSeries::get_Operator, set, kOperatorsName, VR_PN);
    ExportDate(series, &IOVXSeries::get_Date, set, kSeriesDate, kSeriesTime);
    ExportText(series, &IOVXSeries::get_BodyPart, set, kBodyPartExamined, VR_CS);
    return true;
}

void ExportEquipment(DicomDataSet& set)
{
    // These are added with AddString, as ExportUid adds its UID, so values the set already holds
    // are not replaced.
    set.AddString(MakeTag(0x0008, 0x0070), VR_LO, "Tamvik Technologies, Inc.");
    set.AddString(MakeTag(0x0008, 0x1090), VR_LO, "OVX DICOM for Windows");
    set.AddString(MakeTag(0x0018, 0x1020), VR_LO, "4.5.0.99");

    // Room for 15 characters with the terminator: a 15-character name does
    // not fit, and the station name is then left out.
    char computer[15] = {};
    DWORD size = sizeof computer;
    // On success the buffer holds the name with its terminator, so it is passed as C text.
    if (GetComputerNameA(computer, &size))
        set.AddString(MakeTag(0x0008, 0x1010), VR_SH, computer);

    namespace Keys = SettingsKeys::Institution;
    // The three institution values are read from one settings category.
    const SettingsAccessor settings;
    const auto addSetting = [&](DicomTag tag, DicomVR vr, const char* key) {
        char value[260] = {};
        // A failed read still adds the element, with empty text.
        if (!settings.ReadString(Keys::kCategory, key, value, sizeof value))
            value[0] = '\0';
        set.AddString(tag, vr, value);
    };
    // The name and department are LO; the address is ST.
    addSetting(MakeTag(0x0008, 0x0080), VR_LO, Keys::Name);
    addSetting(MakeTag(0x0008, 0x0081), VR_ST, Keys::Address);
    addSetting(MakeTag(0x0008, 0x1040), VR_LO, Keys::Department);
}
