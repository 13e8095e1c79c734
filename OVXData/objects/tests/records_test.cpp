// Patients, studies and series as a host meets them: a patient created
// through the registry, its studies and their series made by their parents,
// ancestors reached from their children with the ancestors' own identity,
// and the records' comparisons, copies and clearing.

#include "server_test_support.h"

namespace {

using namespace ovxdata_test;

class Records : public RecordChain {};

// A child's QueryInterface for an ancestor's interface hands back the ancestor object itself, so
// the raw pointer compares equal to the fixture's patient and its identity differs from the
// series' own.
TEST_F(Records, ChildrenAnswerForTheirAncestorsWithTheAncestorsIdentity) {
    // The last name is written first so that, once every other reference is gone, reading it
    // through the series proves the same patient object was kept alive.
    Write(patient.Get(), &IOVXPatient::put_LastName, u"Nordmann");
    ComPtr<IOVXPatient> fromSeries;
    ASSERT_EQ(series->QueryInterface(IOVXPatient::iid, fromSeries.PutVoid()), S_OK);
    EXPECT_EQ(fromSeries.Get(), patient.Get());
    EXPECT_TRUE(ovx::com::SameIdentity(fromSeries.Get(), patient.Get()));
    EXPECT_FALSE(ovx::com::SameIdentity(fromSeries.Get(), series.Get()));
    ComPtr<IOVXStudy> studyFromSeries;
    ASSERT_EQ(series->QueryInterface(IOVXStudy::iid, studyFromSeries.PutVoid()), S_OK);
    // Only identity is checked for the study, not raw pointer equality as for the patient.
    EXPECT_TRUE(ovx::com::SameIdentity(studyFromSeries.Get(), study.Get()));
    ComPtr<IOVXPatient> fromStudy;
    ASSERT_EQ(study->QueryInterface(IOVXPatient::iid, fromStudy.PutVoid()), S_OK);
    EXPECT_TRUE(ovx::com::SameIdentity(fromStudy.Get(), patient.Get()));

    // Nothing below answers for its descendants, and a patient has no ancestors.
    ComPtr<IUnknown> none;
    // Each failed query must leave the shared out-pointer null, which the check after the three
    // calls relies on.
    EXPECT_EQ(study->QueryInterface(IOVXSeries::iid, none.PutVoid()), E_NOINTERFACE);
    EXPECT_EQ(patient->QueryInterface(IOVXStudy::iid, none.PutVoid()), E_NOINTERFACE);
    EXPECT_EQ(series->QueryInterface(IOVXImage::iid, none.PutVoid()), E_NOINTERFACE);
    EXPECT_FALSE(none);

    // GetPatient and GetStudy give the same objects; a null out-pointer is E_NOINTERFACE.
    ComPtr<IOVXPatient> got;
    EXPECT_EQ(study->GetPatient(got.Put()), S_OK);
    EXPECT_EQ(got.Get(), patient.Get());
    ComPtr<IOVXStudy> gotStudy;
    EXPECT_EQ(series->GetStudy(gotStudy.Put()), S_OK);
    EXPECT_TRUE(ovx::com::SameIdentity(gotStudy.Get(), study.Get()));
    // This contrasts with CreateStudy and CreateSeries, which answer a null out-pointer with
    // E_POINTER.
    EXPECT_EQ(study->GetPatient(nullptr), E_NOINTERFACE);
    EXPECT_EQ(series->GetStudy(nullptr), E_NOINTERFACE);

    // The series alone keeps the whole chain alive.
    got.Reset();
    gotStudy.Reset();
    fromSeries.Reset();
    studyFromSeries.Reset();
    fromStudy.Reset();
    patient.Reset();
    study.Reset();
    ComPtr<IOVXPatient> kept;
    // The query still succeeds with only the series alive, so the series must own a reference to
    // its study and, through it, the patient.
    ASSERT_EQ(series->QueryInterface(IOVXPatient::iid, kept.PutVoid()), S_OK);
    EXPECT_EQ(Read(kept.Get(), &IOVXPatient::get_LastName), u"Nordmann");
    kept.Reset();
    // S_FALSE means the server still counts live objects, here the series and the ancestors it
    // holds.
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
    series.Reset();
    // S_OK here shows that no other object kept the study or patient: the series held the last
    // references to both.
    EXPECT_EQ(DllCanUnloadNow(), S_OK) << "releasing the series releases its study and patient";
}

TEST_F(Records, ClearEmptiesEveryFieldAndKeepsTheParent) {
    Write(study.Get(), &IOVXStudy::put_Description, u"Bitewings");
    Write(study.Get(), &IOVXStudy::put_ReferringPhysician, u"Dr. Holm");
    // The date is stored as a DATE double; any nonzero value is enough, because the check after
    // Clear is that it reads back as exactly 0.0.
    EXPECT_EQ(study->put_Date(44927.0), S_OK);
    EXPECT_EQ(study->Clear(), S_OK);
    EXPECT_EQ(Read(study.Get(), &IOVXStudy::get_Description), u"");
    EXPECT_EQ(Read(study.Get(), &IOVXStudy::get_ReferringPhysician), u"");
    // -1 is a sentinel that get_Date must overwrite, so the 0.0 read below comes from the call and
    // not from the initial value.
    DATE d = -1;
    EXPECT_EQ(study->get_Date(&d), S_OK);
    EXPECT_EQ(d, 0.0);
    ComPtr<IOVXPatient> parent;
    EXPECT_EQ(study->GetPatient(parent.Put()), S_OK);
    // Clear resets field values only; the study still answers with the very same patient pointer.
    EXPECT_EQ(parent.Get(), patient.Get());

    Write(patient.Get(), &IOVXPatient::put_UID, u"1.2.3");
    EXPECT_EQ(patient->put_BirthDate(29221.0), S_OK);
    // The out-of-range put still returns S_OK, so a caller cannot tell from the HRESULT that the
    // value was dropped; only reading back shows 29221.0 kept.
    EXPECT_EQ(patient->put_BirthDate(2958466.0), S_OK);  // past 31 December 9999: ignored
    EXPECT_EQ(patient->get_BirthDate(&d), S_OK);
    EXPECT_EQ(d, 29221.0);
    EXPECT_EQ(patient->Clear(), S_OK);
    EXPECT_EQ(Read(patient.Get(), &IOVXPatient::get_UID), u"");
    EXPECT_EQ(patient->get_BirthDate(&d), S_OK);
    EXPECT_EQ(d, 0.0);

    Write(series.Get(), &IOVXSeries::put_Number, u"7");
    EXPECT_EQ(series->Clear(), S_OK);
    EXPECT_EQ(Read(series.Get(), &IOVXSeries::get_Number), u"");
    ComPtr<IOVXStudy> parentStudy;
    // Only success is checked: a cleared series still reaches a parent study.
    EXPECT_EQ(series->GetStudy(parentStudy.Put()), S_OK);
}

TEST_F(Records, NoDatabaseAndNoViewSetsYet) {
    // 7 is neither VARIANT_TRUE (-1) nor VARIANT_FALSE (0), so any write by a failing call would
    // show in the final check.
    VARIANT_BOOL untouched = 7;
    EXPECT_EQ(patient->AddNew(&untouched), E_NOTIMPL);
    EXPECT_EQ(patient->Update(&untouched), E_NOTIMPL);
    EXPECT_EQ(study->AddNew(&untouched), E_NOTIMPL);
    EXPECT_EQ(study->Update(&untouched), E_NOTIMPL);
    EXPECT_EQ(series->AddNew(&untouched), E_NOTIMPL);
    EXPECT_EQ(series->Update(&untouched), E_NOTIMPL);
    EXPECT_EQ(untouched, 7);

    // The out-pointer starts non-null, pointing at a local that is never dereferenced, so the null
    // afterwards proves CreateViewSet clears it even when it fails.
    IOVXViewSet* viewSet = reinterpret_cast<IOVXViewSet*>(&untouched);
    EXPECT_EQ(series->CreateViewSet(&viewSet), E_NOTIMPL);
    EXPECT_EQ(viewSet, nullptr);

    // Unlike GetPatient and GetStudy, the creating methods reject a null out-pointer with
    // E_POINTER.
    EXPECT_EQ(patient->CreateStudy(nullptr), E_POINTER);
    EXPECT_EQ(study->CreateSeries(nullptr), E_POINTER);
}

// ---- IsSameAs -------------------------------------------------------------------------
struct PatientFields {
    const char16_t* uid;
    const char16_t* firstName;
    const char16_t* lastName;
    const char16_t* idNumber;
};
// One IsSameAs case: a label for failure messages, the fields for the fixture's patient (self) and
// for a fresh patient (other), and the expected flag and HRESULT.
struct SamePatientCase {
    const char* what;
    PatientFields self, other;
    // Expected as 1, not VARIANT_TRUE; in every row 1 pairs with S_OK and 0 with S_FALSE.
    VARIANT_BOOL same;
    HRESULT hr;
};

// The rows expect a match when both UIDs are equal and non-empty, or when first name, last name
// and ID number are all equal with case counted; for example UIDs ending .1 and .2 with equal
// names and ID "17" match, but the same pair with IDs "17" and "18" does not, and "Ola" against
// "OLA" does not.
const SamePatientCase kSamePatientCases[] = {
    {"same non-empty UID, different names", {u"1.2.840.1", u"Ola", u"Nordmann", u"17"},
     {u"1.2.840.1", u"Kari", u"Hansen", u"99"}, 1, S_OK},
    {"different UIDs, same names and ID", {u"1.2.840.1", u"Ola", u"Nordmann", u"17"},
     {u"1.2.840.2", u"Ola", u"Nordmann", u"17"}, 1, S_OK},
    {"empty own UID, other last name", {u"", u"Ola", u"Nordmann", u"17"}, {u"", u"Ola", u"Hansen", u"17"}, 0, S_FALSE},
    {"first names differ only in case", {u"", u"Ola", u"Nordmann", u"17"}, {u"", u"OLA", u"Nordmann", u"17"}, 0,
     S_FALSE},
    {"empty own UID, other's UID set, same names", {u"", u"Ola", u"Nordmann", u"17"},
     {u"1.2.840.9", u"Ola", u"Nordmann", u"17"}, 1, S_OK},
    {"different ID numbers", {u"1.2.840.1", u"Ola", u"Nordmann", u"17"}, {u"1.2.840.2", u"Ola", u"Nordmann", u"18"},
     0, S_FALSE},
    {"two empty records", {u"", u"", u"", u""}, {u"", u"", u"", u""}, 1, S_OK},
};

// All four fields are written each time, so reusing one patient across cases leaves nothing behind
// from the previous case.
void Fill(IOVXPatient* p, const PatientFields& f) {
    Write(p, &IOVXPatient::put_UID, f.uid);
    Write(p, &IOVXPatient::put_FirstName, f.firstName);
    Write(p, &IOVXPatient::put_LastName, f.lastName);
    Write(p, &IOVXPatient::put_IDNumber, f.idNumber);
}

TEST_F(Records, PatientsAreTheSameByIdentityUidOrNameAndIdNumber) {
    // The fixture's patient is reused for every case while other is created fresh, which is why
    // Fill must overwrite every compared field.
    for (const SamePatientCase& c : kSamePatientCases) {
        ComPtr<IOVXPatient> other = CreateAs<IOVXPatient>("OVXData.OVXPatient");
        Fill(patient.Get(), c.self);
        Fill(other.Get(), c.other);
        // 5 is a sentinel the call must replace with 0 or 1.
        VARIANT_BOOL same = 5;
        EXPECT_EQ(patient->IsSameAs(other.Get(), &same), c.hr) << c.what;
        EXPECT_EQ(same, c.same) << c.what;
    }
    // The same object, handed out by its study, is the same patient whatever it holds.
    Fill(patient.Get(), {u"", u"Ola", u"Nordmann", u"17"});
    ComPtr<IOVXPatient> viaStudy;
    // viaStudy is the same object as patient reached through its study, so identity decides the
    // result before any field is looked at.
    ASSERT_EQ(study->QueryInterface(IOVXPatient::iid, viaStudy.PutVoid()), S_OK);
    VARIANT_BOOL same = 0;
    EXPECT_EQ(patient->IsSameAs(viaStudy.Get(), &same), S_OK);
    EXPECT_EQ(same, 1);
    // A null argument or a null result pointer is E_POINTER, in contrast with the null-output rule
    // of GetPatient.
    EXPECT_EQ(patient->IsSameAs(nullptr, &same), E_POINTER);
    EXPECT_EQ(patient->IsSameAs(viaStudy.Get(), nullptr), E_POINTER);
}

// Two studies of one patient with equal descriptions differ until their UIDs are set equal; fields
// other than the UID are not compared.
TEST_F(Records, StudiesAndSeriesAreTheSameOnlyByIdentityOrUid) {
    ComPtr<IOVXStudy> other;
    ASSERT_EQ(patient->CreateStudy(other.Put()), S_OK);
    Write(study.Get(), &IOVXStudy::put_Description, u"Full mouth");
    Write(other.Get(), &IOVXStudy::put_Description, u"Full mouth");
    Write(study.Get(), &IOVXStudy::put_UID, u"1.2.3.1");
    Write(other.Get(), &IOVXStudy::put_UID, u"1.2.3.2");
    VARIANT_BOOL same = 5;
    EXPECT_EQ(study->IsSameAs(other.Get(), &same), S_FALSE);
    EXPECT_EQ(same, 0);
    Write(other.Get(), &IOVXStudy::put_UID, u"1.2.3.1");
    EXPECT_EQ(study->IsSameAs(other.Get(), &same), S_OK);
    EXPECT_EQ(same, 1);
    Write(study.Get(), &IOVXStudy::put_UID, u"");  // an empty UID matches nothing
    Write(other.Get(), &IOVXStudy::put_UID, u"");
    EXPECT_EQ(study->IsSameAs(other.Get(), &same), S_FALSE);
    EXPECT_EQ(same, 0);
    // Identity still matches with an empty UID, so a study is always the same as itself.
    EXPECT_EQ(study->IsSameAs(study.Get(), &same), S_OK);
    EXPECT_EQ(same, 1);

    ComPtr<IOVXSeries> otherSeries;
    ASSERT_EQ(other->CreateSeries(otherSeries.Put()), S_OK);
    Write(series.Get(), &IOVXSeries::put_Modality, u"IO");
    Write(otherSeries.Get(), &IOVXSeries::put_Modality, u"IO");
    // Equal modality alone does not make two series the same; only equal UIDs do.
    EXPECT_EQ(series->IsSameAs(otherSeries.Get(), &same), S_FALSE);
    EXPECT_EQ(same, 0);
    Write(series.Get(), &IOVXSeries::put_UID, u"1.2.3.4.5");
    Write(otherSeries.Get(), &IOVXSeries::put_UID, u"1.2.3.4.5");
    EXPECT_EQ(series->IsSameAs(otherSeries.Get(), &same), S_OK);
    EXPECT_EQ(same, 1);
    EXPECT_EQ(series->IsSameAs(nullptr, &same), E_POINTER);
}

// ---- CopyFrom -------------------------------------------------------------------------
TEST_F(Records, CopyTakesEveryFieldButTheParent) {
    // The source is a standalone patient made through the registry, not part of the fixture's
    // chain.
    ComPtr<IOVXPatient> source = CreateAs<IOVXPatient>("OVXData.OVXPatient");
    Fill(source.Get(), {u"1.2.840.77", u"Kari", u"Hansen", u"4711"});
    Write(source.Get(), &IOVXPatient::put_Sex, u"F");
    Write(source.Get(), &IOVXPatient::put_OtherID, u"B-12");
    Write(source.Get(), &IOVXPatient::put_Comments, u"allergic to latex");
    EXPECT_EQ(source->put_BirthDate(30000.0), S_OK);
    // All seven text fields and the birth date are expected on the fixture's patient after one
    // call.
    EXPECT_EQ(patient->CopyFrom(source.Get()), S_OK);
    EXPECT_EQ(Read(patient.Get(), &IOVXPatient::get_UID), u"1.2.840.77");
    EXPECT_EQ(Read(patient.Get(), &IOVXPatient::get_FirstName), u"Kari");
    EXPECT_EQ(Read(patient.Get(), &IOVXPatient::get_LastName), u"Hansen");
    EXPECT_EQ(Read(patient.Get(), &IOVXPatient::get_IDNumber), u"4711");
    EXPECT_EQ(Read(patient.Get(), &IOVXPatient::get_Sex), u"F");
    EXPECT_EQ(Read(patient.Get(), &IOVXPatient::get_OtherID), u"B-12");
    EXPECT_EQ(Read(patient.Get(), &IOVXPatient::get_Comments), u"allergic to latex");
    DATE d = 0;
    EXPECT_EQ(patient->get_BirthDate(&d), S_OK);
    EXPECT_EQ(d, 30000.0);
    // Onto itself (through another pointer): nothing changes.
    ComPtr<IOVXPatient> self;
    // self is the fixture's patient reached through its study, so source and target are one
    // object.
    ASSERT_EQ(study->GetPatient(self.Put()), S_OK);
    // Copying an object onto itself must succeed and leave every field as it was.
    EXPECT_EQ(patient->CopyFrom(self.Get()), S_OK);
    EXPECT_EQ(Read(patient.Get(), &IOVXPatient::get_FirstName), u"Kari");
    EXPECT_EQ(patient->CopyFrom(nullptr), E_POINTER);

    // A study copied from one of another patient keeps its own patient.
    ComPtr<IOVXStudy> foreign;
    // foreign belongs to the source patient, so after the copy the fixture's study must still
    // answer with the fixture's patient.
    ASSERT_EQ(source->CreateStudy(foreign.Put()), S_OK);
    Write(foreign.Get(), &IOVXStudy::put_Accession, u"ACC-9");
    Write(foreign.Get(), &IOVXStudy::put_ViewSetUID, u"1.9.9");
    EXPECT_EQ(foreign->put_Date(45000.25), S_OK);
    EXPECT_EQ(study->CopyFrom(foreign.Get()), S_OK);
    EXPECT_EQ(Read(study.Get(), &IOVXStudy::get_Accession), u"ACC-9");
    EXPECT_EQ(Read(study.Get(), &IOVXStudy::get_ViewSetUID), u"1.9.9");
    EXPECT_EQ(study->get_Date(&d), S_OK);
    EXPECT_EQ(d, 45000.25);
    ComPtr<IOVXPatient> parent;
    ASSERT_EQ(study->GetPatient(parent.Put()), S_OK);
    // The copied fields do not include the parent link.
    EXPECT_EQ(parent.Get(), patient.Get());

    ComPtr<IOVXSeries> foreignSeries;
    ASSERT_EQ(foreign->CreateSeries(foreignSeries.Put()), S_OK);
    Write(foreignSeries.Get(), &IOVXSeries::put_BodyPart, u"JAW");
    Write(foreignSeries.Get(), &IOVXSeries::put_Operator, u"RDH Lie");
    // Likewise for series: fields come from a series of another study, but the parent stays the
    // fixture's study.
    EXPECT_EQ(series->CopyFrom(foreignSeries.Get()), S_OK);
    EXPECT_EQ(Read(series.Get(), &IOVXSeries::get_BodyPart), u"JAW");
    EXPECT_EQ(Read(series.Get(), &IOVXSeries::get_Operator), u"RDH Lie");
    ComPtr<IOVXStudy> parentStudy;
    ASSERT_EQ(series->GetStudy(parentStudy.Put()), S_OK);
    EXPECT_TRUE(ovx::com::SameIdentity(parentStudy.Get(), study.Get()));
}

// A patient of another library whose OtherID cannot be read.
class BrokenPatient : public ovx::com::Object<BrokenPatient, ovx::com::Dual<IOVXPatient>> {
public:
// Each expansion gives a getter returning a newly allocated BSTR of fixed text and a setter that
// accepts and ignores any value.
#define OVX_FIXED_TEXT(Name, text)                                                    \
    STDMETHODIMP get_##Name(BSTR* v) override { return (*v = SysAllocString(text)), S_OK; } \
    STDMETHODIMP put_##Name(BSTR) override { return S_OK; }
    // These values are what a successful partial copy will show on the real patient, and what the
    // IsSameAs check compares against.
    OVX_FIXED_TEXT(FirstName, u"Per")
    OVX_FIXED_TEXT(LastName, u"Berg")
    OVX_FIXED_TEXT(IDNumber, u"55")
    OVX_FIXED_TEXT(Sex, u"M")
    OVX_FIXED_TEXT(Comments, u"never copied")
    OVX_FIXED_TEXT(UID, u"9.9")
#undef OVX_FIXED_TEXT
    STDMETHODIMP get_OtherID(BSTR*) override { return E_UNEXPECTED; }
    // Only the getter fails; the setter still reports S_OK.
    STDMETHODIMP put_OtherID(BSTR) override { return S_OK; }
    // A fixed nonzero birth date, so a copy that reached this field would be visible.
    STDMETHODIMP get_BirthDate(DATE* v) override { return (*v = 100.0), S_OK; }
    STDMETHODIMP put_BirthDate(DATE) override { return S_OK; }
    // The remaining methods answer E_NOTIMPL; the tests only pass this object as the argument of
    // the real patient's CopyFrom and IsSameAs.
    STDMETHODIMP AddNew(VARIANT_BOOL*) override { return E_NOTIMPL; }
    STDMETHODIMP Update(VARIANT_BOOL*) override { return E_NOTIMPL; }
    STDMETHODIMP CreateStudy(IOVXStudy**) override { return E_NOTIMPL; }
    STDMETHODIMP CopyFrom(IOVXPatient*) override { return E_NOTIMPL; }
    STDMETHODIMP IsSameAs(IOVXPatient*, VARIANT_BOOL*) override { return E_NOTIMPL; }
    STDMETHODIMP Clear() override { return E_NOTIMPL; }
};

TEST_F(Records, CopyStopsAtTheFirstFieldThatCannotBeRead) {
    ComPtr<BrokenPatient> broken = ComPtr<BrokenPatient>::Adopt(BrokenPatient::Make());
    // Comments is set beforehand so that still reading "kept" afterwards proves no field after
    // OtherID was written.
    Write(patient.Get(), &IOVXPatient::put_Comments, u"kept");
    // The getter's E_UNEXPECTED is returned unchanged, and the fields read before it stay copied,
    // not rolled back.
    EXPECT_EQ(patient->CopyFrom(broken.Get()), E_UNEXPECTED);
    // LastName, FirstName, IDNumber and Sex come before OtherID; Comments, UID and BirthDate after.
    EXPECT_EQ(Read(patient.Get(), &IOVXPatient::get_LastName), u"Berg");
    EXPECT_EQ(Read(patient.Get(), &IOVXPatient::get_FirstName), u"Per");
    EXPECT_EQ(Read(patient.Get(), &IOVXPatient::get_IDNumber), u"55");
    EXPECT_EQ(Read(patient.Get(), &IOVXPatient::get_Sex), u"M");
    EXPECT_EQ(Read(patient.Get(), &IOVXPatient::get_Comments), u"kept");
    // The UID stays empty instead of becoming "9.9", so copying stopped before it.
    EXPECT_EQ(Read(patient.Get(), &IOVXPatient::get_UID), u"");
    // Compared with it, a field it cannot give is no match: its UID differs and so does nothing else.
    Fill(patient.Get(), {u"", u"Per", u"Berg", u"55"});
    VARIANT_BOOL same = 0;
    // The result is S_OK with 1 even though OtherID cannot be read: first name, last name and ID
    // number all match, as in the table rows with different UIDs.
    EXPECT_EQ(patient->IsSameAs(broken.Get(), &same), S_OK);
    EXPECT_EQ(same, 1);
}

// ---- Late bound ------------------------------------------------------------------------
TEST_F(Records, TheTreeIsWalkedLateBoundByNameAndByDispid) {
    // All calls in this test go through IDispatch, as a script host would make them.
    ComPtr<IDispatch> p;
    ASSERT_EQ(patient->QueryInterface(IDispatch::iid, p.PutVoid()), S_OK);
    VARIANT made;
    // The created study comes back as a VT_DISPATCH variant.
    ASSERT_EQ(CallByName(p.Get(), u"CreateStudy", DISPATCH_METHOD, {}, &made), S_OK);
    ASSERT_EQ(made.vt, VT_DISPATCH);
    // s is taken from the variant before VariantClear releases the variant's reference.
    ComPtr<IDispatch> s = made.pdispVal;
    VariantClear(&made);
    // CreateSeries by its dispid.
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    VariantInit(&made);
    // The call passes no arguments and expects the new series as a VT_DISPATCH result.
    ASSERT_EQ(s->Invoke(1112, IID_NULL, 0, DISPATCH_METHOD, &none, &made, nullptr, nullptr), S_OK);
    ASSERT_EQ(made.vt, VT_DISPATCH);
    ComPtr<IDispatch> se = made.pdispVal;
    VariantClear(&made);
    VARIANT r;
    // The lowercase name still resolves, so name lookup ignores case.
    ASSERT_EQ(CallByName(se.Get(), u"getstudy", DISPATCH_METHOD, {}, &r), S_OK);
    ASSERT_EQ(r.vt, VT_DISPATCH);
    // The late-bound GetStudy returns an object with the study's identity, matching the
    // early-bound rule.
    EXPECT_TRUE(ovx::com::SameIdentity(r.pdispVal, s.Get()));
    VariantClear(&r);
    ASSERT_EQ(CallByName(s.Get(), u"GetPatient", DISPATCH_METHOD, {}, &r), S_OK);
    ASSERT_EQ(r.vt, VT_DISPATCH);
    EXPECT_TRUE(ovx::com::SameIdentity(r.pdispVal, patient.Get()));
    VariantClear(&r);
    // IsSameAs reports 1 (not -1) late-bound too.
    ASSERT_EQ(CallByName(p.Get(), u"IsSameAs", DISPATCH_METHOD, {Dispatch(p.Get())}, &r), S_OK);
    EXPECT_EQ(r.vt, VT_BOOL);
    EXPECT_EQ(r.boolVal, 1);
    // CreateImage is called on the series made above; the resulting image is queried for its
    // parent next.
    ASSERT_EQ(CallByName(se.Get(), u"CreateImage", DISPATCH_METHOD, {}, &r), S_OK);
    ASSERT_EQ(r.vt, VT_DISPATCH);
    ComPtr<IOVXSeries> imageSeries;
    // An image answers for IOVXSeries as studies and series answer for their ancestors.
    EXPECT_EQ(r.pdispVal->QueryInterface(IOVXSeries::iid, imageSeries.PutVoid()), S_OK);
    EXPECT_TRUE(ovx::com::SameIdentity(imageSeries.Get(), se.Get())) << "the image's parent is its series";
    imageSeries.Reset();
    VariantClear(&r);
    // E_NOTIMPL from the vtable method reaches the late-bound caller unchanged.
    EXPECT_EQ(CallByName(se.Get(), u"CreateViewSet", DISPATCH_METHOD, {}, &r), E_NOTIMPL);
    EXPECT_EQ(CallByName(se.Get(), u"AddNew", DISPATCH_METHOD, {}, &r), E_NOTIMPL);
    // A null result variant is accepted for a method that returns nothing.
    EXPECT_EQ(CallByName(p.Get(), u"Clear", DISPATCH_METHOD, {}, nullptr), S_OK);
    // Copying a series onto itself late-bound succeeds, as the early-bound self-copy of a patient
    // does.
    ASSERT_EQ(CallByName(se.Get(), u"CopyFrom", DISPATCH_METHOD, {Dispatch(se.Get())}, nullptr), S_OK);
}

}  // namespace
