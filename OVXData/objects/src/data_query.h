#pragma once
// The default data library's query: the criteria a host or the query
// dialog fills in, and the list of records a search found. This library
// keeps nothing but memory, so its searches find nothing; a data library
// built on this class keeps the criteria and the result list and fills the
// list through the virtual operations below.

#include "item_collection.h"
#include "object_safety.h"
#include "property_routines.h"

#include <ovx/com/object.h>
#include <ovxdata/classes.h>

#include <string>

namespace ovxdata {

class OVXDataQuery : public ovx::com::Object<OVXDataQuery, ovx::com::Dual<IOVXDataQuery>, IObjectSafety> {
public:
    OVX_TEXT_PROPERTY(Patient_FirstName, patientFirstName_)
    OVX_TEXT_PROPERTY(Patient_LastName, patientLastName_)
    OVX_TEXT_PROPERTY(Patient_IDNumber, patientIdNumber_)
    OVX_TEXT_PROPERTY(Patient_Comments, patientComments_)
    OVX_DATE_PROPERTY(Patient_BirthDateStart, patientBirthDateStart_)
    OVX_DATE_PROPERTY(Patient_BirthDateEnd, patientBirthDateEnd_)
    OVX_TEXT_PROPERTY(Patient_UID, patientUid_)
    OVX_TEXT_PROPERTY(Study_UID, studyUid_)
    OVX_TEXT_PROPERTY(Study_IDNumber, studyIdNumber_)
    OVX_TEXT_PROPERTY(Study_Accession, studyAccession_)
    OVX_TEXT_PROPERTY(Study_Description, studyDescription_)
    OVX_TEXT_PROPERTY(Study_Comments, studyComments_)
    OVX_DATE_PROPERTY(Study_DateStart, studyDateStart_)
    OVX_DATE_PROPERTY(Study_DateEnd, studyDateEnd_)
    OVX_TEXT_PROPERTY(Series_UID, seriesUid_)
    OVX_TEXT_PROPERTY(Series_IDNumber, seriesIdNumber_)
    OVX_TEXT_PROPERTY(Series_Modality, seriesModality_)
    OVX_DATE_PROPERTY(Series_DateStart, seriesDateStart_)
    OVX_DATE_PROPERTY(Series_DateEnd, seriesDateEnd_)
    OVX_TEXT_PROPERTY(Image_UID, imageUid_)
    OVX_DATE_PROPERTY(Image_AcqDateStart, imageAcqDateStart_)
    OVX_DATE_PROPERTY(Image_AcqDateEnd, imageAcqDateEnd_)
    OVX_TEXT_PROPERTY(Image_Type, imageType_)
    OVX_TEXT_PROPERTY(Image_Comments, imageComments_)
    OVX_TEXT_PROPERTY(Image_Number, imageNumber_)
    OVX_TEXT_PROPERTY(Image_SensorNumber, imageSensorNumber_)
    OVX_TEXT_PROPERTY(Image_SensorType, imageSensorType_)
    STDMETHODIMP get_LastSearchLevel(SEARCH_LEVEL* pVal) override;
    STDMETHODIMP get_Count(LONG* pVal) override { return results_.Count(pVal); }
    STDMETHODIMP get_Item(LONG Index, IDispatch** pVal) override { return results_.GetItem(Index, pVal); }
    STDMETHODIMP get__NewEnum(IUnknown** ppUnk) override { return results_.NewEnum(Identity(), ppUnk); }
    STDMETHODIMP Clear() override;
    STDMETHODIMP DoQuery(VARIANT SearchLevel, LONG* Total) override;
    STDMETHODIMP GetData(LONG Index, IDispatch** pData) override { return get_Item(Index, pData); }
    STDMETHODIMP ShowDialog(IDispatch** pData) override;
    STDMETHODIMP DoRetrieval(VARIANT SearchLevel, LONG* Total) override;
    STDMETHODIMP DoWorklist(VARIANT SearchLevel, LONG* Total) override { return DoQuery(SearchLevel, Total); }
    STDMETHODIMP ShowWorklist(IDispatch** pData) override { return ShowDialog(pData); }
    STDMETHODIMP DoQueryWithPatient(IDispatch* pRecord, VARIANT SearchLevel, LONG* Total) override;
    STDMETHODIMP DoQueryWithStudy(IDispatch* pRecord, VARIANT SearchLevel, LONG* Total) override;
    STDMETHODIMP DoQueryWithSeries(IDispatch* pRecord, VARIANT SearchLevel, LONG* Total) override;

    OVX_OBJECT_SAFETY(safety_)

    // ---- Operations for data libraries built on this class (in this slot order) ----
    virtual HRESULT PutResult(LONG index, IDispatch* record) { return results_.PutItem(index, record); }
    virtual HRESULT AddResult(IDispatch* record) { return results_.Add(record); }
    virtual HRESULT RemoveResult(LONG index) { return results_.Remove(index); }
    virtual HRESULT ReleaseAllResults() { return results_.ReleaseAll(); }
    // One match of a running search.
    virtual HRESULT AddMatch(IDispatch* record) { return AddResult(record); }
    virtual void ClearPatientCriteria();
    // Copies FirstName, LastName and IDNumber, each only when it can be read.
    virtual void SetPatientCriteria(IOVXPatient* patient);
    virtual void ClearStudyCriteria();
    virtual void SetStudyCriteria(IOVXStudy* study);  // its UID
    virtual void ClearSeriesCriteria();
    virtual void SetSeriesCriteria(IOVXSeries* series);  // its UID
    virtual void ClearImageCriteria();
    // After the operations above: interfaces beyond the query's own, for a
    // data library built on this class (a connection point container for its
    // match events); none here.
    virtual HRESULT QueryOther(REFIID, void**) { return E_NOINTERFACE; }

protected:
    SEARCH_LEVEL lastSearchLevel_ = UNDEFINED_LEVEL;

private:
    std::string patientFirstName_, patientLastName_, patientIdNumber_, patientComments_, patientUid_;
    DateProperty patientBirthDateStart_, patientBirthDateEnd_;
    std::string studyUid_, studyIdNumber_, studyAccession_, studyDescription_, studyComments_;
    DateProperty studyDateStart_, studyDateEnd_;
    std::string seriesUid_, seriesIdNumber_, seriesModality_;
    DateProperty seriesDateStart_, seriesDateEnd_;
    std::string imageUid_, imageType_, imageComments_, imageNumber_, imageSensorNumber_, imageSensorType_;
    DateProperty imageAcqDateStart_, imageAcqDateEnd_;
    ItemCollection<IDispatch> results_;
    SafetyOptions safety_;
};

}  // namespace ovxdata
