// The data factory, the default query and the settings object as a host
// meets them: the data library named by the setting, the plug-in seam with
// a second library, unassigned images and view sets, the query that finds
// nothing, the boxes of the default library (also from a language library),
// object safety, and the server's unload answer.

#include "server_test_support.h"

#include <ovx/platform/machine_root.h>
#include <ovx/platform/ui_automation.h>
#include <ovx/settings/registry_settings.h>
#include <ovx/testing/machine.h>
#include <settings/settings_accessor.h>
#include <settings/settings_location.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>

namespace {

using namespace ovxdata_test;

// Expected text of the box the default library's settings object shows; in
// TheDefaultLibrarysDialogsAreBoxesWithAnOkButton it must be the fourth and last box recorded.
constexpr char kNoSettingsText[] = "There are no settings available for this configuration of OVXData Objects.";
// Expected text of the box the default query shows; ShowDialog with an out pointer, ShowDialog
// with null and ShowWorklist each show it once, which gives the first three boxes recorded.
constexpr char kNoQueryText[] = "This configuration of OVXData objects does not permit query and retrieval.";

// Returns the raw settings file, or nullopt when no folder is known or the file cannot be opened;
// two nullopts compare equal, so a missing file before and after a refused put still counts as
// unchanged.
std::optional<std::string> SettingsFileBytes() {
    const std::optional<std::string> folder = GetSettingsFolder();
    if (!folder) return std::nullopt;
    // Binary mode keeps every byte as stored, so the before and after snapshots compare exactly.
    std::ifstream in(ovx::platform::HostPath(*folder + GetSettingsFileName()), std::ios::binary);
    if (!in) return std::nullopt;
    // The stream buffer iterators copy every byte, whitespace included, up to end of file; the
    // braces give the end iterator.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// EXPECT rather than ASSERT, so a failing get is recorded and the caller still gets a string to
// compare; the BSTR is freed once its text is copied.
std::u16string LibraryName(IOVXDataFactory* factory) {
    BSTR name = nullptr;
    EXPECT_EQ(factory->get_LibraryName(&name), S_OK);
    std::u16string text = Text(name);
    SysFreeString(name);
    return text;
}

// A null name is passed on as a null BSTR, which is how the tests put a null name; the string is
// freed right after the call, so the factory has to copy any name it keeps.
HRESULT SetLibraryName(IOVXDataFactory* factory, const char16_t* name) {
    BSTR b = name ? SysAllocString(name) : nullptr;
    const HRESULT hr = factory->put_LibraryName(b);
    SysFreeString(b);
    return hr;
}

// std::system returns the command's exit status, and the tests treat 0 as success.
int RunCommand(const std::string& command) { return std::system(command.c_str()); }
// The trailing space in both prefixes separates the flags from the quoted library path appended to
// them.
const std::string kRegister = std::string(OVXREGSVR_PATH) + " /s ";
const std::string kUnregister = std::string(OVXREGSVR_PATH) + " /u /s ";

class Factory : public Server {
protected:
    // Each test starts from the default library whatever an earlier test saved, with message boxes
    // answered by their default button instead of waiting, and with an empty record so box counts
    // hold only this test's boxes.
    void SetUp() override {
        Server::SetUp();
        SettingsAccessor().Delete("Data", "Library");  // the default library, whatever ran before
        ovx::ui::SetMessageBoxPolicy(ovx::ui::MessageBoxPolicy::DefaultButton);
        ovx::ui::ClearMessageBoxes();
    }
    // Each call makes a new factory, and a new factory reads the library setting at that moment.
    ComPtr<IOVXDataFactory> NewFactory() { return CreateAs<IOVXDataFactory>("OVXData.OVXDataFactory"); }
};

// ---- The library name -----------------------------------------------------------------
struct LibraryCase {
    const char* setting;  // null: no setting
    // The name the factory is expected to report for this setting.
    const char16_t* name;
    // What CreatePatient must return; the patient pointer must be set exactly when this is S_OK.
    HRESULT createPatient;
};

// The reported name is the setting with one trailing upper-case ".DLL" removed, so
// "OVXData.DLL.DLL" becomes "OVXData.DLL". That name, like "OVXData.dll", names no class, so
// CreatePatient returns CO_E_CLASSSTRING. With no setting the name is "OVXData".
const LibraryCase kLibraryCases[] = {
    {nullptr, u"OVXData", S_OK},
    {"OVXData", u"OVXData", S_OK},
    {"OVXData.DLL", u"OVXData", S_OK},
    {"OVXData.dll", u"OVXData.dll", CO_E_CLASSSTRING},  // only the upper-case suffix is cut
    {"OVXData.DLL.DLL", u"OVXData.DLL", CO_E_CLASSSTRING},
    {"NoSuchLibrary", u"NoSuchLibrary", CO_E_CLASSSTRING},
};

TEST_F(Factory, ReadsTheLibraryNameFromTheSettingWhenItIsMade) {
    for (const LibraryCase& c : kLibraryCases) {
        SettingsAccessor settings;
        if (c.setting) {
            ASSERT_TRUE(settings.WriteString("Data", "Library", c.setting));
        } else {
            // Deleting the value keeps the previous case's setting from leaking into the
            // no-setting case.
            settings.Delete("Data", "Library");
        }
        ComPtr<IOVXDataFactory> factory = NewFactory();
        ASSERT_TRUE(factory);
        // The setting is streamed into the message so a failure names its case.
        EXPECT_EQ(LibraryName(factory.Get()), c.name) << (c.setting ? c.setting : "(none)");
        ComPtr<IOVXPatient> patient;
        EXPECT_EQ(factory->CreatePatient(patient.Put()), c.createPatient) << (c.setting ? c.setting : "(none)");
        EXPECT_EQ(bool(patient), c.createPatient == S_OK);
    }
    // The name is read when the factory is made, not later.
    SettingsAccessor().WriteString("Data", "Library", "OVXData");
    // The factory is made while the setting names OVXData; the write on the next line comes too
    // late to change it.
    ComPtr<IOVXDataFactory> factory = NewFactory();
    SettingsAccessor().WriteString("Data", "Library", "Elsewhere");
    EXPECT_EQ(LibraryName(factory.Get()), u"OVXData");
    // A null out pointer is accepted with S_OK for the name, while CreatePatient rejects one with
    // E_POINTER.
    EXPECT_EQ(factory->get_LibraryName(nullptr), S_OK);
    EXPECT_EQ(factory->CreatePatient(nullptr), E_POINTER);
}

// Each refused name, including the null and empty ones, returns S_FALSE rather than a failure
// code, and the factory keeps "OVXData". "OVXData.DLL" is refused here even though the same text
// as a setting is read as "OVXData", so the suffix is cut only when the setting is read.
TEST_F(Factory, ANameWhoseLibraryCannotServeIsRefusedAndNothingIsSaved) {
    ComPtr<IOVXDataFactory> factory = NewFactory();
    // The snapshot is taken before any put, so the comparison below covers all four refusals.
    const std::optional<std::string> before = SettingsFileBytes();
    for (const char16_t* name : {u"NoSuchLibrary", u"", static_cast<const char16_t*>(nullptr), u"OVXData.DLL"}) {
        EXPECT_EQ(SetLibraryName(factory.Get(), name), S_FALSE);
        EXPECT_EQ(LibraryName(factory.Get()), u"OVXData");
    }
    EXPECT_EQ(SettingsFileBytes(), before) << "the settings file is left as it was";
    // A library that serves both is taken and saved, and used by later factories.
    EXPECT_EQ(SetLibraryName(factory.Get(), u"ovxdata"), S_OK);  // ProgIDs match without regard to case
    // 64 bytes easily holds "ovxdata" and its terminator.
    char saved[64] = {};
    ASSERT_TRUE(SettingsAccessor().ReadString("Data", "Library", saved, sizeof saved));
    // The name is saved as it was given, in lower case, and not turned into the registered
    // spelling.
    EXPECT_STREQ(saved, "ovxdata");
    // A new factory reads the saved name, so the change outlives the factory that made it.
    EXPECT_EQ(LibraryName(NewFactory().Get()), u"ovxdata");
}

TEST_F(Factory, CreatesTheConfiguredLibrarysObjects) {
    ComPtr<IOVXDataFactory> factory = NewFactory();
    ComPtr<IOVXPatient> patient;
    ASSERT_EQ(factory->CreatePatient(patient.Put()), S_OK);
    ComPtr<IOVXDataQuery> query;
    ASSERT_EQ(factory->CreateDataQuery(query.Put()), S_OK);
    ComPtr<IOVXDataSettings> settings, again;
    ASSERT_EQ(factory->CreateDataSettings(settings.Put()), S_OK);
    ASSERT_EQ(factory->CreateDataSettings(again.Put()), S_OK);
    EXPECT_TRUE(ovx::com::SameIdentity(settings.Get(), again.Get())) << "one settings object per process";
    // Creation by ProgID returns the same settings object the factory hands out.
    ComPtr<IOVXDataSettings> byProgId = CreateAs<IOVXDataSettings>("OVXData.Settings");
    EXPECT_TRUE(ovx::com::SameIdentity(settings.Get(), byProgId.Get()));
    // Two patients are two objects.
    ComPtr<IOVXPatient> second;
    // Patients are not shared the way the settings object is.
    ASSERT_EQ(factory->CreatePatient(second.Put()), S_OK);
    EXPECT_FALSE(ovx::com::SameIdentity(patient.Get(), second.Get()));
}

TEST_F(Factory, UnassignedImagesAndViewSetsComeWithTheirSeries) {
    {
        ComPtr<IOVXDataFactory> factory = NewFactory();
        // The raw pointer starts out non-null; the failing call further down must set it to null.
        IOVXImage* image = reinterpret_cast<IOVXImage*>(&image);
        ASSERT_EQ(factory->CreateUnassignedImage(&image), S_OK);
        ASSERT_NE(image, nullptr);
        // The image alone holds its series, study and patient.
        factory.Reset();
        ComPtr<IOVXPatient> patient;
        // The image answers for its patient through QueryInterface.
        EXPECT_EQ(image->QueryInterface(IOVXPatient::iid, patient.PutVoid()), S_OK);
        ComPtr<IOVXSeries> series;
        EXPECT_EQ(image->GetSeries(series.Put()), S_OK);
        EXPECT_TRUE(patient && series);
        // Every reference is dropped, and the raw image released by hand, before asking; any one
        // left would make DllCanUnloadNow return S_FALSE.
        patient.Reset();
        series.Reset();
        image->Release();
        EXPECT_EQ(DllCanUnloadNow(), S_OK) << "the image's release lets go of its whole chain";
        factory = NewFactory();
        IOVXViewSet* viewSet = nullptr;
        ASSERT_EQ(factory->CreateUnassignedViewSet(&viewSet), S_OK);
        ASSERT_NE(viewSet, nullptr);
        factory.Reset();
        EXPECT_EQ(viewSet->QueryInterface(IOVXPatient::iid, patient.PutVoid()), S_OK);
        EXPECT_TRUE(patient);
        patient.Reset();
        viewSet->Release();
        EXPECT_EQ(DllCanUnloadNow(), S_OK) << "the view set's release lets go of its whole chain";
        factory = NewFactory();
        EXPECT_EQ(factory->CreateUnassignedImage(nullptr), E_POINTER);
        EXPECT_EQ(factory->CreateUnassignedViewSet(nullptr), E_POINTER);
        // With a library that cannot make patients, that failure comes first.
        SettingsAccessor().WriteString("Data", "Library", "NoSuchLibrary");
        ComPtr<IOVXDataFactory> broken = NewFactory();
        // The library's failure to make a patient is returned as is, and the out pointer is
        // cleared to null.
        EXPECT_EQ(broken->CreateUnassignedImage(&image), CO_E_CLASSSTRING);
        EXPECT_EQ(image, nullptr);
        // Non-null garbage again, so the null check after the failing call proves the call cleared
        // it.
        viewSet = reinterpret_cast<IOVXViewSet*>(&viewSet);
        EXPECT_EQ(broken->CreateUnassignedViewSet(&viewSet), CO_E_CLASSSTRING);
        EXPECT_EQ(viewSet, nullptr);
    }
    // Nothing made on the way, including by the failed calls, may outlive the block.
    EXPECT_EQ(DllCanUnloadNow(), S_OK) << "the patient, study and series made on the way are released";
}

TEST_F(Factory, TheServerStaysLoadedWhileAnyObjectOrLockLives) {
    // SetUp leaves no objects alive, so the server starts out able to unload.
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
    ComPtr<IOVXDataFactory> factory = NewFactory();
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
    ComPtr<IOVXDataSettings> settings;
    ASSERT_EQ(factory->CreateDataSettings(settings.Put()), S_OK);
    factory.Reset();
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE) << "a held settings object keeps the server loaded";
    // The versioned ProgID reaches the same settings object.
    ComPtr<IOVXDataSettings> again = CreateAs<IOVXDataSettings>("OVXData.Settings.1");
    settings.Reset();
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
    again.Reset();
    // The settings object kept for the process does not by itself hold the server, only outside
    // references do.
    EXPECT_EQ(DllCanUnloadNow(), S_OK) << "the kept settings object alone does not";
    // A lock on a class object counts too.
    ComPtr<IClassFactory> classObject;
    ASSERT_EQ(CoGetClassObject(ovxdata::CLSID_OVXDataQuery, CLSCTX_INPROC_SERVER, nullptr, IClassFactory::iid,
                               classObject.PutVoid()),
              S_OK);
    // Holding a class object without a lock does not keep the server loaded.
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
    // Each LockServer(TRUE) holds the server until the matching LockServer(FALSE).
    classObject->LockServer(TRUE);
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
    classObject->LockServer(FALSE);
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
    // A series keeps its study and patient, and so the server.
    ComPtr<IOVXPatient> patient = CreateAs<IOVXPatient>("OVXData.OVXPatient");
    ComPtr<IOVXStudy> study;
    ASSERT_EQ(patient->CreateStudy(study.Put()), S_OK);
    ComPtr<IOVXSeries> series;
    ASSERT_EQ(study->CreateSeries(series.Put()), S_OK);
    // With patient and study released, the series alone holds them and thus the server.
    patient.Reset();
    study.Reset();
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
    series.Reset();
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

TEST_F(Factory, EveryMemberLateBound) {
    ComPtr<IDispatch> factory = Create("OVXData.OVXDataFactory");
    VARIANT r;
    // Members are looked up by name through IDispatch, as a script would call them.
    ASSERT_EQ(CallByName(factory.Get(), u"LibraryName", DISPATCH_PROPERTYGET, {}, &r), S_OK);
    EXPECT_EQ(Text(r.bstrVal), u"OVXData");
    VariantClear(&r);
    // Each creation method returns its object as a dispatch pointer.
    for (const char16_t* member : {u"CreatePatient", u"CreateDataQuery", u"CreateDataSettings"}) {
        ASSERT_EQ(CallByName(factory.Get(), member, DISPATCH_METHOD, {}, &r), S_OK);
        EXPECT_EQ(r.vt, VT_DISPATCH);
        VariantClear(&r);
    }
    // An empty argument list for the calls made by dispatch id instead of by name.
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    VariantInit(&r);
    ASSERT_EQ(factory->Invoke(4, IID_NULL, 0, DISPATCH_METHOD, &none, &r, nullptr, nullptr), S_OK);
    EXPECT_EQ(r.vt, VT_DISPATCH);
    VariantClear(&r);
    // The member at id 5 must return an object that answers IOVXViewSet.
    ASSERT_EQ(factory->Invoke(5, IID_NULL, 0, DISPATCH_METHOD, &none, &r, nullptr, nullptr), S_OK);
    ASSERT_EQ(r.vt, VT_DISPATCH);
    ComPtr<IOVXViewSet> viewSet;
    EXPECT_EQ(r.pdispVal->QueryInterface(IOVXViewSet::iid, viewSet.PutVoid()), S_OK) << "a view set";
    viewSet.Reset();
    VariantClear(&r);
    VARIANT name;
    VariantInit(&name);
    name.vt = VT_BSTR;
    name.bstrVal = SysAllocString(u"NoSuchLibrary");
    // Through dispatch an unknown library is refused with S_FALSE, just as through the vtable.
    EXPECT_EQ(CallByName(factory.Get(), u"LibraryName", DISPATCH_PROPERTYPUT, {name}, nullptr), S_FALSE);
    VariantClear(&name);

    ComPtr<IDispatch> settings = Create("OVXData.Settings");
    EXPECT_EQ(CallByName(settings.Get(), u"LoadSettings", DISPATCH_METHOD, {}, nullptr), E_NOTIMPL);
    EXPECT_EQ(CallByName(settings.Get(), u"SaveSettings", DISPATCH_METHOD, {}, nullptr), E_NOTIMPL);
    // A call by id with no result slot succeeds on the settings object.
    EXPECT_EQ(settings->Invoke(1001, IID_NULL, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr), S_OK);
}

// ---- The default query -------------------------------------------------------------------
TEST_F(Factory, TheDefaultQueryFindsNothing) {
    ComPtr<IOVXDataQuery> query = CreateAs<IOVXDataQuery>("OVXData.OVXDataQuery");
    // Preset to another level so the read proves it is overwritten with UNDEFINED_LEVEL.
    SEARCH_LEVEL level = PATIENT_LEVEL;
    EXPECT_EQ(query->get_LastSearchLevel(&level), S_OK);
    EXPECT_EQ(level, UNDEFINED_LEVEL);
    EXPECT_EQ(query->get_LastSearchLevel(nullptr), E_POINTER);
    VARIANT atPatients;
    VariantInit(&atPatients);
    atPatients.vt = VT_I4;
    atPatients.lVal = PATIENT_LEVEL;
    // 99 proves each search writes 0 rather than leaving the total alone; a null total is accepted
    // too.
    LONG total = 99;
    EXPECT_EQ(query->DoQuery(atPatients, &total), S_FALSE);
    EXPECT_EQ(total, 0);
    EXPECT_EQ(query->DoQuery(atPatients, nullptr), S_FALSE);
    total = 99;
    EXPECT_EQ(query->DoRetrieval(atPatients, &total), S_FALSE);
    EXPECT_EQ(total, 0);
    total = 99;
    EXPECT_EQ(query->DoWorklist(atPatients, &total), S_FALSE);
    EXPECT_EQ(total, 0);
    LONG count = -1;
    EXPECT_EQ(query->get_Count(&count), S_OK);
    EXPECT_EQ(count, 0);
    ComPtr<IDispatch> item;
    // With no matches every index fails, 1 here and 0 through GetData.
    EXPECT_EQ(query->get_Item(1, item.Put()), E_FAIL);
    EXPECT_EQ(query->GetData(0, item.Put()), E_FAIL);
    ComPtr<IUnknown> enumerator;
    ASSERT_EQ(query->get__NewEnum(enumerator.Put()), S_OK);
    ComPtr<IEnumVARIANT> e;
    ASSERT_EQ(enumerator->QueryInterface(IEnumVARIANT::iid, e.PutVoid()), S_OK);
    VARIANT v;
    // Preset to 5 so the check proves Next writes 0 while returning S_FALSE.
    ULONG fetched = 5;
    EXPECT_EQ(e->Next(1, &v, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 0u);
    // Clear keeps the search level.
    Write(query.Get(), &IOVXDataQuery::put_Image_SensorType, u"size 2");
    // Clear resets a text criterion to "" and a date criterion to 0.0.
    EXPECT_EQ(query->put_Study_DateStart(44000.0), S_OK);
    EXPECT_EQ(query->Clear(), S_OK);
    EXPECT_EQ(Read(query.Get(), &IOVXDataQuery::get_Image_SensorType), u"");
    DATE d = 1;
    EXPECT_EQ(query->get_Study_DateStart(&d), S_OK);
    EXPECT_EQ(d, 0.0);
    EXPECT_EQ(query->get_LastSearchLevel(&level), S_OK);
    EXPECT_EQ(level, UNDEFINED_LEVEL);
}

TEST_F(Factory, QueriesWithARecordTakeItsCriteriaAndKeepTheRest) {
    ComPtr<IOVXPatient> patient = CreateAs<IOVXPatient>("OVXData.OVXPatient");
    Write(patient.Get(), &IOVXPatient::put_FirstName, u"Ola");
    Write(patient.Get(), &IOVXPatient::put_LastName, u"Nordmann");
    Write(patient.Get(), &IOVXPatient::put_IDNumber, u"17");
    Write(patient.Get(), &IOVXPatient::put_UID, u"1.2.840.1");
    ComPtr<IOVXStudy> study;
    ASSERT_EQ(patient->CreateStudy(study.Put()), S_OK);
    Write(study.Get(), &IOVXStudy::put_UID, u"1.2.840.1.5");
    Write(study.Get(), &IOVXStudy::put_Description, u"not a criterion");
    ComPtr<IOVXSeries> series;
    ASSERT_EQ(study->CreateSeries(series.Put()), S_OK);
    Write(series.Get(), &IOVXSeries::put_UID, u"1.2.840.1.5.3");
    // VT_ERROR with DISP_E_PARAMNOTFOUND is the usual marker for an optional argument that was
    // left out.
    VARIANT level;
    VariantInit(&level);  // optional, not given
    level.vt = VT_ERROR;
    level.scode = DISP_E_PARAMNOTFOUND;

    ComPtr<IOVXDataQuery> query = CreateAs<IOVXDataQuery>("OVXData.OVXDataQuery");
    // Criteria not taken from the record, here comments and modality, must survive the query.
    Write(query.Get(), &IOVXDataQuery::put_Patient_Comments, u"kept");
    Write(query.Get(), &IOVXDataQuery::put_Series_Modality, u"IO");
    LONG total = 99;
    ComPtr<IDispatch> record;
    ASSERT_EQ(series->QueryInterface(IDispatch::iid, record.PutVoid()), S_OK);
    // From a series the query takes the patient's names and ID, the study UID and the series UID,
    // but not the patient UID or the study description; it still finds nothing, so S_FALSE and 0.
    EXPECT_EQ(query->DoQueryWithSeries(record.Get(), level, &total), S_FALSE);
    EXPECT_EQ(total, 0);
    EXPECT_EQ(Read(query.Get(), &IOVXDataQuery::get_Patient_FirstName), u"Ola");
    EXPECT_EQ(Read(query.Get(), &IOVXDataQuery::get_Patient_LastName), u"Nordmann");
    EXPECT_EQ(Read(query.Get(), &IOVXDataQuery::get_Patient_IDNumber), u"17");
    EXPECT_EQ(Read(query.Get(), &IOVXDataQuery::get_Patient_UID), u"") << "the patient's UID is no criterion";
    EXPECT_EQ(Read(query.Get(), &IOVXDataQuery::get_Study_UID), u"1.2.840.1.5");
    EXPECT_EQ(Read(query.Get(), &IOVXDataQuery::get_Study_Description), u"");
    EXPECT_EQ(Read(query.Get(), &IOVXDataQuery::get_Series_UID), u"1.2.840.1.5.3");
    EXPECT_EQ(Read(query.Get(), &IOVXDataQuery::get_Patient_Comments), u"kept");
    EXPECT_EQ(Read(query.Get(), &IOVXDataQuery::get_Series_Modality), u"IO");

    // A patient given to the study query: only the patient group changes.
    ComPtr<IOVXDataQuery> second = CreateAs<IOVXDataQuery>("OVXData.OVXDataQuery");
    // A study criterion set beforehand shows that a patient record changes only the patient group.
    Write(second.Get(), &IOVXDataQuery::put_Study_UID, u"9.9");
    ComPtr<IDispatch> patientRecord;
    ASSERT_EQ(patient->QueryInterface(IDispatch::iid, patientRecord.PutVoid()), S_OK);
    EXPECT_EQ(second->DoQueryWithStudy(patientRecord.Get(), level, &total), S_FALSE);
    EXPECT_EQ(Read(second.Get(), &IOVXDataQuery::get_Patient_LastName), u"Nordmann");
    EXPECT_EQ(Read(second.Get(), &IOVXDataQuery::get_Study_UID), u"9.9");
    // A study given to the patient query: its patient answers.
    ComPtr<IOVXDataQuery> third = CreateAs<IOVXDataQuery>("OVXData.OVXDataQuery");
    ComPtr<IDispatch> studyRecord;
    ASSERT_EQ(study->QueryInterface(IDispatch::iid, studyRecord.PutVoid()), S_OK);
    // A study given to the patient query yields its patient's fields; a null total is accepted
    // here too.
    EXPECT_EQ(third->DoQueryWithPatient(studyRecord.Get(), level, nullptr), S_FALSE);
    EXPECT_EQ(Read(third.Get(), &IOVXDataQuery::get_Patient_FirstName), u"Ola");
    // A null record is no error and gives the same S_FALSE.
    EXPECT_EQ(third->DoQueryWithPatient(nullptr, level, &total), S_FALSE);
    // Late bound, with the level left out.
    ComPtr<IDispatch> late;
    ASSERT_EQ(query->QueryInterface(IDispatch::iid, late.PutVoid()), S_OK);
    VARIANT r;
    // Only the record is passed, so the level is left out; the total comes back as the VT_I4
    // result, 0 here.
    EXPECT_EQ(CallByName(late.Get(), u"DoQueryWithPatient", DISPATCH_METHOD, {Dispatch(patientRecord.Get())}, &r),
              S_FALSE);
    EXPECT_EQ(r.vt, VT_I4);
    EXPECT_EQ(r.lVal, 0);
}

TEST_F(Factory, TheDefaultLibrarysDialogsAreBoxesWithAnOkButton) {
    ComPtr<IOVXDataQuery> query = CreateAs<IOVXDataQuery>("OVXData.OVXDataQuery");
    IDispatch* chosen = reinterpret_cast<IDispatch*>(&chosen);  // garbage the call must not leave
    // The dialog clears the chosen pointer, since nothing can be chosen.
    EXPECT_EQ(query->ShowDialog(&chosen), S_OK);
    EXPECT_EQ(chosen, nullptr);
    EXPECT_EQ(query->ShowDialog(nullptr), S_OK);
    chosen = reinterpret_cast<IDispatch*>(&chosen);
    EXPECT_EQ(query->ShowWorklist(&chosen), S_OK);
    EXPECT_EQ(chosen, nullptr);
    ComPtr<IOVXDataSettings> settings = CreateAs<IOVXDataSettings>("OVXData.Settings");
    EXPECT_EQ(settings->ShowDialog(), S_OK);
    EXPECT_EQ(settings->LoadSettings(), E_NOTIMPL);
    EXPECT_EQ(settings->SaveSettings(), E_NOTIMPL);
    // Four boxes: three from the query and one from ShowDialog on the settings; LoadSettings and
    // SaveSettings show none.
    const std::vector<ovx::ui::MessageBoxRecord> boxes = ovx::ui::MessageBoxes();
    ASSERT_EQ(boxes.size(), 4u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(boxes[i].text, kNoQueryText);
    EXPECT_EQ(boxes[3].text, kNoSettingsText);
    for (const auto& box : boxes) {
        // MB_TYPEMASK keeps only the button set, which must be OK alone; IDOK follows from the
        // default-button policy set in SetUp.
        EXPECT_EQ(box.type & MB_TYPEMASK, UINT(MB_OK));
        EXPECT_EQ(box.answer, IDOK);
    }
}

// Runs in a child process; codes 10 to 16 stop at the step that failed, while 17 to 19 record a
// wrong box and let the other checks run.
OVX_CHILD_PROCESS(BoxesInTheLanguageLibrary) {
    if (CoInitialize(nullptr) != S_OK) return 10;
    int rc = 0;
    {
        // The child does not run SetUp, so it sets its own box policy, and its record starts
        // empty.
        ovx::ui::SetMessageBoxPolicy(ovx::ui::MessageBoxPolicy::DefaultButton);
        ComPtr<IDispatch> query, settings;
        CLSID clsid{};
        if (CLSIDFromProgID(u"OVXData.OVXDataQuery", &clsid) != S_OK) return 11;
        if (CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IDispatch::iid, query.PutVoid()) != S_OK) return 12;
        if (CoCreateInstance(ovxdata::CLSID_Settings, nullptr, CLSCTX_ALL, IDispatch::iid, settings.PutVoid()) != S_OK)
            return 13;
        VARIANT r;
        if (CallByName(query.Get(), u"ShowDialog", DISPATCH_METHOD, {}, &r) != S_OK) return 14;
        if (CallByName(settings.Get(), u"ShowDialog", DISPATCH_METHOD, {}, nullptr) != S_OK) return 15;
        const auto boxes = ovx::ui::MessageBoxes();
        if (boxes.size() != 2) return 16;
        // The language library's texts are compared byte for byte with the recorded ones.
        if (boxes[0].text != "Diese Konfiguration der OVXData-Objekte erlaubt keine Suche.") rc = 17;
        if (boxes[1].text != "F\xfcr diese Konfiguration der OVXData-Objekte gibt es keine Einstellungen.") rc = 18;
        for (const auto& box : boxes)
            if ((box.type & MB_TYPEMASK) != MB_OK) rc = 19;
        // The boxes are printed so a nonzero exit can be read from the child's output.
        for (const auto& box : boxes) std::fprintf(stderr, "box: %s\n", box.text.c_str());
    }
    // The block has released query and settings before COM is shut down.
    CoUninitialize();
    return rc;
}

TEST_F(Factory, TheBoxesComeFromTheLanguageLibraryWhenOneIsLoaded) {
    // 0 means every check in the child passed with the test language loaded.
    EXPECT_EQ(RunWithTestLanguage("BoxesInTheLanguageLibrary"), 0);
}

// ---- Object safety -----------------------------------------------------------------------
TEST_F(Factory, QueryAndSettingsAreSafeForUntrustedCallers) {
    for (const char* progId : {"OVXData.OVXDataQuery", "OVXData.Settings"}) {
        ComPtr<IObjectSafety> safety = CreateAs<IObjectSafety>(progId);
        ASSERT_TRUE(safety) << progId;
        // Each object is also checked on its own interface, not only on IDispatch.
        const IID own = std::string(progId) == "OVXData.Settings" ? IOVXDataSettings::iid : IOVXDataQuery::iid;
        // 9 proves the outputs are written.
        DWORD supported = 9, enabled = 9;
        EXPECT_EQ(safety->GetInterfaceSafetyOptions(IDispatch::iid, &supported, &enabled), S_OK);
        EXPECT_EQ(supported, DWORD(INTERFACESAFE_FOR_UNTRUSTED_CALLER));
        // Nothing is enabled until a caller asks.
        EXPECT_EQ(enabled, 0u);
        EXPECT_EQ(safety->SetInterfaceSafetyOptions(own, INTERFACESAFE_FOR_UNTRUSTED_CALLER,
                                                    INTERFACESAFE_FOR_UNTRUSTED_CALLER),
                  S_OK);
        EXPECT_EQ(safety->GetInterfaceSafetyOptions(own, &supported, &enabled), S_OK);
        EXPECT_EQ(enabled, DWORD(INTERFACESAFE_FOR_UNTRUSTED_CALLER));
        // Asking for more than it supports fails and changes nothing.
        EXPECT_EQ(safety->SetInterfaceSafetyOptions(own, INTERFACESAFE_FOR_UNTRUSTED_CALLER |
                                                             INTERFACESAFE_FOR_UNTRUSTED_DATA, 0),
                  E_FAIL);
        EXPECT_EQ(safety->GetInterfaceSafetyOptions(own, &supported, &enabled), S_OK);
        EXPECT_EQ(enabled, DWORD(INTERFACESAFE_FOR_UNTRUSTED_CALLER));
        // A mask with the bit but enabled 0 clears it.
        EXPECT_EQ(safety->SetInterfaceSafetyOptions(own, INTERFACESAFE_FOR_UNTRUSTED_CALLER, 0), S_OK);
        EXPECT_EQ(safety->GetInterfaceSafetyOptions(own, &supported, &enabled), S_OK);
        EXPECT_EQ(enabled, 0u);
        // An interface it lacks.
        EXPECT_EQ(safety->SetInterfaceSafetyOptions(IOVXPatient::iid, INTERFACESAFE_FOR_UNTRUSTED_CALLER, 1),
                  E_NOINTERFACE);
        // For an interface it lacks the call fails and reports no supported options.
        EXPECT_EQ(safety->GetInterfaceSafetyOptions(IOVXPatient::iid, &supported, &enabled), E_NOINTERFACE);
        EXPECT_EQ(supported, 0u);
        // A null pointer for the supported options is rejected before anything is written.
        EXPECT_EQ(safety->GetInterfaceSafetyOptions(own, nullptr, &enabled), E_POINTER);
    }
}

// ---- The plug-in seam --------------------------------------------------------------------
OVX_CHILD_PROCESS(FactoryOfTheOtherLibrary) {
    if (CoInitialize(nullptr) != S_OK) return 10;
    int rc = 0;
    {
        CLSID clsid{};
        if (CLSIDFromProgID(u"OVXData.OVXDataFactory", &clsid) != S_OK) return 11;
        ComPtr<IOVXDataFactory> factory;
        if (CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IOVXDataFactory::iid, factory.PutVoid()) != S_OK) return 12;
        BSTR name = nullptr;
        factory->get_LibraryName(&name);
        if (Text(name) != u"OVXAltData") rc = 13;
        SysFreeString(name);
        ComPtr<IOVXPatient> patient;
        if (factory->CreatePatient(patient.Put()) != S_OK) return 14;
        BSTR origin = nullptr;
        patient->get_Comments(&origin);
        if (Text(origin) != u"OVXAltData patient") rc = 15;
        SysFreeString(origin);
        ComPtr<IOVXDataQuery> query;
        if (factory->CreateDataQuery(query.Put()) != S_OK) return 16;
        VARIANT level;
        // VariantInit leaves the level VT_EMPTY; that library must still find one match at patient
        // level.
        VariantInit(&level);
        LONG total = 0;
        if (query->DoQuery(level, &total) != S_OK || total != 1) rc = 17;
        ComPtr<IDispatch> match;
        if (query->GetData(1, match.Put()) != S_OK) rc = 18;
        SEARCH_LEVEL searched = UNDEFINED_LEVEL;
        if (query->get_LastSearchLevel(&searched) != S_OK || searched != PATIENT_LEVEL) rc = 19;
        // The unassigned image starts with the other library's patient too.
        ComPtr<IOVXImage> image;
        // The unassigned image's patient must also come from OVXAltData.
        if (factory->CreateUnassignedImage(image.Put()) != S_OK || !image) return 20;
        ComPtr<IOVXPatient> owner;
        if (image->QueryInterface(IOVXPatient::iid, owner.PutVoid()) != S_OK) return 21;
        BSTR from = nullptr;
        owner->get_Comments(&from);
        if (Text(from) != u"OVXAltData patient") rc = 22;
        SysFreeString(from);
    }
    CoUninitialize();
    return rc;
}

TEST_F(Factory, AnotherDataLibraryTakesOverForEveryLaterFactory) {
    const std::string other = OVXALTDATA_PATH;
    // The path is quoted so that spaces in it survive the command line.
    ASSERT_EQ(RunCommand(kRegister + "\"" + other + "\""), 0);
    {
        ComPtr<IOVXDataFactory> factory = NewFactory();
        // Putting the name both switches this factory and saves the setting that the child reads.
        EXPECT_EQ(SetLibraryName(factory.Get(), u"OVXAltData"), S_OK);
        EXPECT_EQ(LibraryName(factory.Get()), u"OVXAltData");
        ComPtr<IOVXPatient> patient;
        ASSERT_EQ(factory->CreatePatient(patient.Put()), S_OK);
        EXPECT_EQ(Read(patient.Get(), &IOVXPatient::get_Comments), u"OVXAltData patient");
        // A settings object of the other library is its own.
        ComPtr<IOVXDataSettings> settings;
        EXPECT_EQ(factory->CreateDataSettings(settings.Put()), S_OK);
    }
    // The child starts only after the block has released the parent's objects from the other
    // library.
    auto child = ovx::testing::StartChild("FactoryOfTheOtherLibrary");
    EXPECT_EQ(child.Wait(), 0);
    // Back to the default library, then the other one leaves the machine.
    EXPECT_EQ(SetLibraryName(NewFactory().Get(), u"OVXData"), S_OK);
    EXPECT_EQ(RunCommand(kUnregister + "\"" + other + "\""), 0);
    EXPECT_EQ(LibraryName(NewFactory().Get()), u"OVXData");
}

}  // namespace
