/*
 * Implements the patient, study and series records. MakeChild creates a child, takes the requested
 * interface from it and links it to the parent interface obtained from the creator's identity;
 * GetPatient and GetStudy hand that parent back. CopyFrom copies every property from another
 * record through the record's own setters and stops at the first failure. IsSameAs matches by COM
 * identity or by an equal non-empty UID, and patients also match on first name, last name and ID
 * number. Clear empties every text and nulls the date.
 */
#include "records.h"

#include "image_object.h"
#include "property_copy.h"

namespace ovxdata {
namespace {

// Exact comparison of a record's text with another record's.
bool SameText(const std::string& own, BSTR other) {
    // Our ANSI text is widened first so that both sides are BSTRs, and a failed allocation counts
    // as different. With no flags the comparison is case-sensitive.
    BSTR mine = BstrFromAnsi(own);
    const bool same = mine && VarBstrCmp(mine, other, 0, 0) == VARCMP_EQ;
    SysFreeString(mine);
    return same;
}

// Reads a text of another record and compares it with ours; false when the
// read fails.
template <class Record>
bool ReadsSame(const std::string& own, Record* other, HRESULT (STDMETHODCALLTYPE Record::*get)(BSTR*)) {
    BSTR text = nullptr;
    if (FAILED((other->*get)(&text))) return false;
    const bool same = SameText(own, text);
    SysFreeString(text);
    return same;
}

// The identity and UID steps shared by every record's IsSameAs; returns
// whether they found a match (the result is then written).
template <class Record>
bool SameObjectOrUid(IUnknown* self, const std::string& uid, Record* other, VARIANT_BOOL* result) {
    // The identity test comes first. An empty own UID never matches, so two records with blank
    // UIDs are not treated as the same.
    if (IsSameObject(self, other) || (!uid.empty() && ReadsSame(uid, other, &Record::get_UID))) {
        *result = 1;
        return true;
    }
    return false;
}

// A new child record made inside the server, linked to its parent (the
// parent's own interface, as this record hands it out).
template <class Child, class ChildInterface, class ParentInterface>
HRESULT MakeChild(IUnknown* parentIdentity, ChildInterface** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    ComPtr<Child> child;
    HRESULT hr = S_OK;
    // The requires-expression picks the path at compile time: children that have Create use it and
    // may fail, and all others are built with Make.
    if constexpr (requires { Child::Create(&child); }) {
        // A record that makes objects of its own on creation may fail.
        hr = Child::Create(&child);
        if (FAILED(hr)) return hr;
    } else {
        child = ComPtr<Child>::Adopt(Child::Make());
        if (!child) return E_OUTOFMEMORY;
    }
    ComPtr<ChildInterface> made;
    hr = child->QueryInterface(ChildInterface::iid, made.PutVoid());
    if (FAILED(hr)) return hr;
    ComPtr<ParentInterface> parent;
    // The parent link is set even if this query fails, and then it is null. The child is still
    // handed out, so a caller can get that failure code together with a valid object in *out.
    hr = parentIdentity->QueryInterface(ParentInterface::iid, parent.PutVoid());
    child->SetParent(parent.Get());
    *out = made.Detach();
    return hr;
}

// The parent's interface for a child's GetPatient or GetStudy.
template <class Parent>
HRESULT GetParentAs(const ComPtr<Parent>& parent, Parent** out) {
    // A child with no parent yet answers E_NOINTERFACE, and so does a null out-pointer.
    if (!out || !parent) return E_NOINTERFACE;
    *out = nullptr;
    return parent->QueryInterface(Parent::iid, reinterpret_cast<void**>(out));
}

}  // namespace

// ---- Patient ----------------------------------------------------------------------------
STDMETHODIMP OVXPatient::CreateStudy(IOVXStudy** ppStudy) {
    return MakeChild<OVXStudy, IOVXStudy, IOVXPatient>(Identity(), ppStudy);
}

STDMETHODIMP OVXPatient::CopyFrom(IOVXPatient* pPatient) {
    if (!pPatient) return E_POINTER;
    const ComPtr<IOVXPatient> held(pPatient);
    // Copying from itself does nothing, because the identity test runs before any getter.
    if (IsSameObject(Identity(), pPatient)) return S_OK;
    IOVXPatient* source = pPatient;
    OVX_COPY_TEXT(LastName);
    OVX_COPY_TEXT(FirstName);
    OVX_COPY_TEXT(IDNumber);
    OVX_COPY_TEXT(Sex);
    OVX_COPY_TEXT(OtherID);
    OVX_COPY_TEXT(Comments);
    OVX_COPY_TEXT(UID);
    // A null birth date on the source reads back as 0.0, which is in range, so the copy ends with
    // a valid date of 0.0.
    OVX_COPY_VALUE(DATE, BirthDate);
    return S_OK;
}

STDMETHODIMP OVXPatient::IsSameAs(IOVXPatient* pPatient, VARIANT_BOOL* Result) {
    if (!Result || !pPatient) return E_POINTER;
    *Result = 0;
    // SameObjectOrUid writes 1 into Result when it finds a match.
    if (SameObjectOrUid(Identity(), uid_, pPatient, Result)) return S_OK;
    // The same person by name and ID number, with every field readable.
    if (ReadsSame(firstName_, pPatient, &IOVXPatient::get_FirstName) &&
        ReadsSame(lastName_, pPatient, &IOVXPatient::get_LastName) &&
        ReadsSame(idNumber_, pPatient, &IOVXPatient::get_IDNumber)) {
        *Result = 1;
        return S_OK;
    }
    // When no step matches, the result is S_FALSE and Result stays 0.
    return S_FALSE;
}

STDMETHODIMP OVXPatient::Clear() {
    // The birth date becomes null here (valid false), unlike a new patient, whose date starts as
    // valid at 0.0.
    for (std::string* text : {&lastName_, &firstName_, &idNumber_, &sex_, &otherId_, &comments_, &uid_}) text->clear();
    SetNullDate(birthDate_);
    return S_OK;
}

// ---- Study ------------------------------------------------------------------------------
HRESULT OVXStudy::QueryOther(REFIID riid, void** object) {
    // Only the patient interface is passed up. The request goes to the parent's own
    // QueryInterface, so the identity that answers is the patient's.
    if (riid != IOVXPatient::iid || !parent_) return E_NOINTERFACE;
    return parent_->QueryInterface(riid, object);
}

STDMETHODIMP OVXStudy::GetPatient(IOVXPatient** ppPatient) { return GetParentAs(parent_, ppPatient); }

STDMETHODIMP OVXStudy::CreateSeries(IOVXSeries** ppSeries) {
    return MakeChild<OVXSeries, IOVXSeries, IOVXStudy>(Identity(), ppSeries);
}

STDMETHODIMP OVXStudy::CopyFrom(IOVXStudy* pStudy) {
    if (!pStudy) return E_POINTER;
    const ComPtr<IOVXStudy> held(pStudy);
    if (IsSameObject(Identity(), pStudy)) return S_OK;
    IOVXStudy* source = pStudy;
    OVX_COPY_TEXT(UID);
    OVX_COPY_VALUE(DATE, Date);
    OVX_COPY_TEXT(StudyID);
    OVX_COPY_TEXT(Accession);
    OVX_COPY_TEXT(Description);
    OVX_COPY_TEXT(Comments);
    OVX_COPY_TEXT(ViewSetUID);
    OVX_COPY_TEXT(ReferringPhysician);
    return S_OK;
}

STDMETHODIMP OVXStudy::IsSameAs(IOVXStudy* pStudy, VARIANT_BOOL* Result) {
    if (!Result || !pStudy) return E_POINTER;
    *Result = 0;
    return SameObjectOrUid(Identity(), uid_, pStudy, Result) ? S_OK : S_FALSE;
}

STDMETHODIMP OVXStudy::Clear() {
    for (std::string* text : {&uid_, &studyId_, &accession_, &description_, &comments_, &viewSetUid_,
                              &referringPhysician_})
        text->clear();
    SetNullDate(date_);
    return S_OK;
}

// ---- Series -----------------------------------------------------------------------------
HRESULT OVXSeries::QueryOther(REFIID riid, void** object) {
    // Both study and patient requests go to the study, which passes the patient request up one
    // more level.
    if ((riid != IOVXStudy::iid && riid != IOVXPatient::iid) || !parent_) return E_NOINTERFACE;
    return parent_->QueryInterface(riid, object);
}

STDMETHODIMP OVXSeries::GetStudy(IOVXStudy** ppStudy) { return GetParentAs(parent_, ppStudy); }

STDMETHODIMP OVXSeries::CreateImage(IOVXImage** ppImage) {
    return MakeChild<OVXImage, IOVXImage, IOVXSeries>(Identity(), ppImage);
}

STDMETHODIMP OVXSeries::CreateViewSet(IOVXViewSet** ppViewSet) {
    if (ppViewSet) *ppViewSet = nullptr;
    return E_NOTIMPL;
}

STDMETHODIMP OVXSeries::CopyFrom(IOVXSeries* pSeries) {
    if (!pSeries) return E_POINTER;
    const ComPtr<IOVXSeries> held(pSeries);
    if (IsSameObject(Identity(), pSeries)) return S_OK;
    IOVXSeries* source = pSeries;
    OVX_COPY_TEXT(UID);
    OVX_COPY_VALUE(DATE, Date);
    OVX_COPY_TEXT(Number);
    OVX_COPY_TEXT(Modality);
    OVX_COPY_TEXT(Physician);
    OVX_COPY_TEXT(Operator);
    OVX_COPY_TEXT(Description);
    OVX_COPY_TEXT(BodyPart);
    return S_OK;
}

STDMETHODIMP OVXSeries::IsSameAs(IOVXSeries* pSeries, VARIANT_BOOL* Result) {
    if (!Result || !pSeries) return E_POINTER;
    *Result = 0;
    return SameObjectOrUid(Identity(), uid_, pSeries, Result) ? S_OK : S_FALSE;
}

STDMETHODIMP OVXSeries::Clear() {
    for (std::string* text : {&uid_, &number_, &modality_, &physician_, &operator_, &description_, &bodyPart_})
        text->clear();
    SetNullDate(date_);
    return S_OK;
}

}  // namespace ovxdata
