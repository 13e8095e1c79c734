/*
 * Holds the query's criteria and gives it searches that find nothing, since this library keeps no
 * records. The record-based searches copy a few fields of the given record into the criteria, then
 * run DoQuery. Clear empties the criteria groups and the result list.
 */
#include "data_query.h"

#include "server_messages.h"

namespace ovxdata {
namespace {

using ovx::com::ComPtr;

// Copies a text of a record into a criterion when the record can give it.
template <class Record>
void TakeText(Record* record, HRESULT (STDMETHODCALLTYPE Record::*get)(BSTR*), std::string& criterion) {
    // A failed getter leaves the criterion as it was; a successful one replaces it, and the
    // returned string is freed afterwards.
    BSTR text = nullptr;
    if (FAILED((record->*get)(&text))) return;
    PutBstrProperty(criterion, text);
    SysFreeString(text);
}

template <class I>
ComPtr<I> AsRecord(IDispatch* record) {
    ComPtr<I> typed;
    if (record) record->QueryInterface(I::iid, typed.PutVoid());
    return typed;
}

}  // namespace

// The searches here never change this level, so it stays UNDEFINED_LEVEL unless a derived library
// sets it.
STDMETHODIMP OVXDataQuery::get_LastSearchLevel(SEARCH_LEVEL* pVal) {
    if (!pVal) return E_POINTER;
    *pVal = lastSearchLevel_;
    return S_OK;
}

STDMETHODIMP OVXDataQuery::Clear() {
    // The last search level is not reset here.
    ClearPatientCriteria();
    ClearStudyCriteria();
    ClearSeriesCriteria();
    ClearImageCriteria();
    ReleaseAllResults();
    return S_OK;
}

// This library keeps no records: every search finds nothing.
STDMETHODIMP OVXDataQuery::DoQuery(VARIANT, LONG* Total) {
    // Total may be null; S_FALSE is a success code meaning no match.
    if (Total) *Total = 0;
    return S_FALSE;
}

STDMETHODIMP OVXDataQuery::DoRetrieval(VARIANT, LONG* Total) {
    if (Total) *Total = 0;
    return S_FALSE;
}

// Nothing can be chosen, so the caller gets no record (never an unwritten
// pointer under S_OK).
STDMETHODIMP OVXDataQuery::ShowDialog(IDispatch** pData) {
    // The message is shown on every call, before the out pointer is cleared.
    ShowServerMessage(IDS_NO_QUERY);
    if (pData) *pData = nullptr;
    return S_OK;
}

STDMETHODIMP OVXDataQuery::DoQueryWithPatient(IDispatch* pRecord, VARIANT SearchLevel, LONG* Total) {
    // A record that is not a patient leaves the criteria as they were, and the search still runs.
    if (auto patient = AsRecord<IOVXPatient>(pRecord)) SetPatientCriteria(patient.Get());
    return DoQuery(SearchLevel, Total);
}

STDMETHODIMP OVXDataQuery::DoQueryWithStudy(IDispatch* pRecord, VARIANT SearchLevel, LONG* Total) {
    // One record is tried as each kind; criteria from earlier calls stay for any kind it does not
    // answer.
    if (auto patient = AsRecord<IOVXPatient>(pRecord)) SetPatientCriteria(patient.Get());
    if (auto study = AsRecord<IOVXStudy>(pRecord)) SetStudyCriteria(study.Get());
    return DoQuery(SearchLevel, Total);
}

STDMETHODIMP OVXDataQuery::DoQueryWithSeries(IDispatch* pRecord, VARIANT SearchLevel, LONG* Total) {
    if (auto patient = AsRecord<IOVXPatient>(pRecord)) SetPatientCriteria(patient.Get());
    if (auto study = AsRecord<IOVXStudy>(pRecord)) SetStudyCriteria(study.Get());
    if (auto series = AsRecord<IOVXSeries>(pRecord)) SetSeriesCriteria(series.Get());
    return DoQuery(SearchLevel, Total);
}

// ---- Criteria groups --------------------------------------------------------------------
void OVXDataQuery::ClearPatientCriteria() {
    // Text criteria are emptied and both date bounds are set null.
    for (std::string* text : {&patientFirstName_, &patientLastName_, &patientIdNumber_, &patientComments_, &patientUid_})
        text->clear();
    SetNullDate(patientBirthDateStart_);
    SetNullDate(patientBirthDateEnd_);
}

void OVXDataQuery::SetPatientCriteria(IOVXPatient* patient) {
    // Only these three fields are taken; the patient's comments and UID criteria are left as they
    // were.
    TakeText(patient, &IOVXPatient::get_FirstName, patientFirstName_);
    TakeText(patient, &IOVXPatient::get_LastName, patientLastName_);
    TakeText(patient, &IOVXPatient::get_IDNumber, patientIdNumber_);
}

void OVXDataQuery::ClearStudyCriteria() {
    for (std::string* text : {&studyUid_, &studyIdNumber_, &studyAccession_, &studyDescription_, &studyComments_})
        text->clear();
    SetNullDate(studyDateStart_);
    SetNullDate(studyDateEnd_);
}

void OVXDataQuery::SetStudyCriteria(IOVXStudy* study) { TakeText(study, &IOVXStudy::get_UID, studyUid_); }

void OVXDataQuery::ClearSeriesCriteria() {
    for (std::string* text : {&seriesUid_, &seriesIdNumber_, &seriesModality_}) text->clear();
    SetNullDate(seriesDateStart_);
    SetNullDate(seriesDateEnd_);
}

void OVXDataQuery::SetSeriesCriteria(IOVXSeries* series) { TakeText(series, &IOVXSeries::get_UID, seriesUid_); }

void OVXDataQuery::ClearImageCriteria() {
    for (std::string* text : {&imageUid_, &imageType_, &imageComments_, &imageNumber_, &imageSensorNumber_,
                              &imageSensorType_})
        text->clear();
    SetNullDate(imageAcqDateStart_);
    SetNullDate(imageAcqDateEnd_);
}

}  // namespace ovxdata
