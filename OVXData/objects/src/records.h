#pragma once
// The upper three levels of the record tree: patient, study and series.
// A child keeps a counted reference to its parent (study to patient, series
// to study) and answers a request for an ancestor's interface by passing it
// up, so the interface handed out is the ancestor's own, with its identity.
// Parents keep no list of their children. This data library has no
// database: the records live in memory only.

#include "property_routines.h"

#include <ovx/com/object.h>
#include <ovxdata/classes.h>

#include <string>

namespace ovxdata {

using ovx::com::ComPtr;
using ovx::com::Dual;
using ovx::com::Object;

class OVXPatient : public Object<OVXPatient, Dual<IOVXPatient>> {
public:
    OVX_TEXT_PROPERTY(FirstName, firstName_)
    OVX_TEXT_PROPERTY(LastName, lastName_)
    OVX_TEXT_PROPERTY(IDNumber, idNumber_)
    OVX_TEXT_PROPERTY(Sex, sex_)
    OVX_DATE_PROPERTY(BirthDate, birthDate_)
    OVX_TEXT_PROPERTY(OtherID, otherId_)
    OVX_TEXT_PROPERTY(Comments, comments_)
    OVX_TEXT_PROPERTY(UID, uid_)
    STDMETHODIMP AddNew(VARIANT_BOOL*) override { return E_NOTIMPL; }
    STDMETHODIMP Update(VARIANT_BOOL*) override { return E_NOTIMPL; }
    STDMETHODIMP CreateStudy(IOVXStudy** ppStudy) override;
    STDMETHODIMP CopyFrom(IOVXPatient* pPatient) override;
    STDMETHODIMP IsSameAs(IOVXPatient* pPatient, VARIANT_BOOL* Result) override;
    STDMETHODIMP Clear() override;

private:
    std::string lastName_, firstName_, idNumber_, sex_;
    DateProperty birthDate_{0.0, true};
    std::string otherId_, comments_, uid_;
};

class OVXStudy : public Object<OVXStudy, Dual<IOVXStudy>> {
public:
    OVX_TEXT_PROPERTY(UID, uid_)
    OVX_DATE_PROPERTY(Date, date_)
    OVX_TEXT_PROPERTY(StudyID, studyId_)
    OVX_TEXT_PROPERTY(Accession, accession_)
    OVX_TEXT_PROPERTY(Description, description_)
    OVX_TEXT_PROPERTY(Comments, comments_)
    OVX_TEXT_PROPERTY(ViewSetUID, viewSetUid_)
    OVX_TEXT_PROPERTY(ReferringPhysician, referringPhysician_)
    STDMETHODIMP GetPatient(IOVXPatient** ppPatient) override;
    STDMETHODIMP AddNew(VARIANT_BOOL*) override { return E_NOTIMPL; }
    STDMETHODIMP Update(VARIANT_BOOL*) override { return E_NOTIMPL; }
    STDMETHODIMP CreateSeries(IOVXSeries** ppSeries) override;
    STDMETHODIMP CopyFrom(IOVXStudy* pStudy) override;
    STDMETHODIMP IsSameAs(IOVXStudy* pStudy, VARIANT_BOOL* Result) override;
    STDMETHODIMP Clear() override;

    // The patient's interface for an IOVXPatient request.
    HRESULT QueryOther(REFIID riid, void** object);
    void SetParent(IOVXPatient* patient) { parent_ = patient; }

private:
    ComPtr<IOVXPatient> parent_;
    std::string uid_;
    DateProperty date_{0.0, true};
    std::string studyId_, accession_, description_, comments_, viewSetUid_, referringPhysician_;
};

class OVXSeries : public Object<OVXSeries, Dual<IOVXSeries>> {
public:
    OVX_TEXT_PROPERTY(UID, uid_)
    OVX_DATE_PROPERTY(Date, date_)
    OVX_TEXT_PROPERTY(Description, description_)
    OVX_TEXT_PROPERTY(Modality, modality_)
    OVX_TEXT_PROPERTY(Number, number_)
    OVX_TEXT_PROPERTY(Operator, operator_)
    OVX_TEXT_PROPERTY(Physician, physician_)
    OVX_TEXT_PROPERTY(BodyPart, bodyPart_)
    STDMETHODIMP GetStudy(IOVXStudy** ppStudy) override;
    STDMETHODIMP AddNew(VARIANT_BOOL*) override { return E_NOTIMPL; }
    STDMETHODIMP Update(VARIANT_BOOL*) override { return E_NOTIMPL; }
    // View sets are made by their own class; until the series can make
    // them, CreateViewSet answers E_NOTIMPL with a null out-parameter.
    STDMETHODIMP CreateImage(IOVXImage** ppImage) override;
    STDMETHODIMP CopyFrom(IOVXSeries* pSeries) override;
    STDMETHODIMP IsSameAs(IOVXSeries* pSeries, VARIANT_BOOL* Result) override;
    STDMETHODIMP Clear() override;
    STDMETHODIMP CreateViewSet(IOVXViewSet** ppViewSet) override;

    // The study's (and through it the patient's) interfaces.
    HRESULT QueryOther(REFIID riid, void** object);
    void SetParent(IOVXStudy* study) { parent_ = study; }

private:
    ComPtr<IOVXStudy> parent_;
    std::string uid_;
    DateProperty date_{0.0, true};
    std::string number_, modality_, physician_, operator_, description_, bodyPart_;
};

}  // namespace ovxdata
