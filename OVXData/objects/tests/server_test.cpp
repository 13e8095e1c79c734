// The data server as a host meets it: registered by its own
// DllRegisterServer (and by the registration program), its value classes
// created by ProgID and CLSID through the registry, every member called
// late-bound by name, by dispid and through the vtable, and unregistration
// leaving the registry as it was.

#include "server_test_support.h"

#include <cstdlib>

namespace {

using namespace ovxdata_test;

// One served class: its name builds the ProgIDs "OVXData.<name>" and "OVXData.<name>.1" and the
// description "<name> Class"; the interface is what instances are queried for; the type library
// text is compared against the class's TypeLib key.
struct ServedClass {
    const char* name;
    CLSID clsid;
    IID iid;
    const char* typeLib;
};

// Library identifiers in registry text form, braces included, so they compare directly with values
// read back.
constexpr char kDataLib[] = "{8D82B9C6-374C-48F9-AE2A-A51FB7F44752}";
constexpr char kDefaultLib[] = "{C606B4A4-C3FF-4E01-8348-B5EB197EC3FC}";

// Every class of the table that has a class object here.
const ServedClass kServedClasses[] = {
    {"OVXViewSetItem", ovxdata::CLSID_OVXViewSetItem, IOVXViewSetItem::iid, kDataLib},
    {"OVXNoteItem", ovxdata::CLSID_OVXNoteItem, IOVXNoteItem::iid, kDataLib},
    {"OVXNoteList", ovxdata::CLSID_OVXNoteList, IOVXNoteList::iid, kDataLib},
    {"OVXChangeItem", ovxdata::CLSID_OVXChangeItem, IOVXChangeItem::iid, kDataLib},
    {"OVXChangeList", ovxdata::CLSID_OVXChangeList, IOVXChangeList::iid, kDataLib},
    {"OVXImageLUT", ovxdata::CLSID_OVXImageLUT, IOVXImageLUT::iid, kDataLib},
    {"OVXDataFactory", ovxdata::CLSID_OVXDataFactory, IOVXDataFactory::iid, kDataLib},
    {"OVXPatient", ovxdata::CLSID_OVXPatient, IOVXPatient::iid, kDefaultLib},
    {"OVXDataQuery", ovxdata::CLSID_OVXDataQuery, IOVXDataQuery::iid, kDefaultLib},
    {"Settings", ovxdata::CLSID_Settings, IOVXDataSettings::iid, kDefaultLib},
    {"OVXImageList", ovxdata::CLSID_OVXImageList, IOVXImageList::iid, kDataLib},
};

// For each served class the whole set of class and ProgID keys is checked, then the dialog classes
// are checked to have only their minimal keys.
TEST_F(Server, WritesTheClassScriptsKeys) {
    for (const ServedClass& c : kServedClasses) {
        const std::string clsid = ovx::com::GuidText(c.clsid);
        const std::string key = "CLSID\\" + clsid;
        const std::string progId = std::string("OVXData.") + c.name + ".1";
        const std::string independent = std::string("OVXData.") + c.name;
        // The CLSID key's default value is the class name plus " Class", the same text as the
        // versioned ProgID's default value.
        EXPECT_EQ(Value(key), std::string(c.name) + " Class");
        EXPECT_EQ(Value(key + "\\ProgID"), progId);
        EXPECT_EQ(Value(key + "\\VersionIndependentProgID"), independent);
        EXPECT_TRUE(KeyExists(key + "\\Programmable"));
        // Every served class is registered with the Apartment threading model.
        EXPECT_EQ(Value(key + "\\InprocServer32", "ThreadingModel"), "Apartment");
        // Only a substring of the server path is checked, so the test does not depend on where the
        // library was built.
        EXPECT_NE(Value(key + "\\InprocServer32").find("OVXData"), std::string::npos);
        EXPECT_EQ(Value(key + "\\TypeLib"), c.typeLib);
        EXPECT_EQ(Value(progId), std::string(c.name) + " Class");
        EXPECT_EQ(Value(progId + "\\CLSID"), clsid);
        EXPECT_EQ(Value(independent + "\\CLSID"), clsid);
        // The version-independent ProgID points at the ".1" ProgID through CurVer.
        EXPECT_EQ(Value(independent + "\\CurVer"), progId);
        // The interface is known with a type library that describes it.
        const std::string lib = Value("Interface\\" + ovx::com::GuidText(c.iid) + "\\TypeLib");
        // The interface may be described by either library, not necessarily the one named under
        // the class.
        EXPECT_TRUE(lib == kDataLib || lib == kDefaultLib) << c.name;
    }
    // The dialog classes: their description, server and Programmable key, and nothing else.
    for (const char* dialog : {"OVXDataListDlg", "OVXOrderDlg"}) {
        // The CLSID is chosen by comparing the dialog's name.
        const CLSID clsid = std::string(dialog) == "OVXDataListDlg" ? ovxdata::CLSID_OVXDataListDlg
                                                                     : ovxdata::CLSID_OVXOrderDlg;
        const std::string key = "CLSID\\" + ovx::com::GuidText(clsid);
        HKEY k = nullptr;
        // ASSERT here ends the whole test on the first dialog that is not registered.
        ASSERT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &k), ERROR_SUCCESS) << dialog;
        std::set<std::string> keys;
        // Judging by the expected set, entries appear as "" for the key itself, "\\sub" for a
        // subkey and "|name=value" for a value, with "|=" for a default value.
        ovx::testing::DumpRegistryKey(k, "", keys);
        RegCloseKey(k);
        const std::string server = Value(key + "\\InprocServer32");
        const std::string nul(1, '\0');  // string values are dumped with their terminator
        // An exact set, so any ProgID, TypeLib or VersionIndependentProgID key under a dialog
        // class fails the test.
        EXPECT_EQ(keys, (std::set<std::string>{"", "|=" + std::string(dialog) + " Class" + nul, "\\Programmable",
                                               "\\InprocServer32", "\\InprocServer32|=" + server + nul,
                                               "\\InprocServer32|ThreadingModel=Apartment" + nul}));
        EXPECT_NE(server.find("OVXData"), std::string::npos);
        // No ProgID key exists for a dialog; Value reports a missing key as "<no key>".
        EXPECT_EQ(Value(std::string("OVXData.") + dialog + "\\CLSID"), "<no key>");
    }
    // The data library is registered as version 1.0 with the name OVXDATALib.
    EXPECT_EQ(Value("TypeLib\\{8D82B9C6-374C-48F9-AE2A-A51FB7F44752}\\1.0"), "OVXDATALib");
    // The other library is registered under version 1.0, locale 0, for win32.
    EXPECT_TRUE(KeyExists("TypeLib\\{C606B4A4-C3FF-4E01-8348-B5EB197EC3FC}\\1.0\\0\\win32"));
}

TEST_F(Server, CreatesEachClassByProgIdAndClsid) {
    for (const ServedClass& c : kServedClasses) {
        // Both the versioned and the version-independent ProgID must create an object exposing the
        // class's interface.
        for (const std::string& progId : {std::string("OVXData.") + c.name + ".1", std::string("OVXData.") + c.name}) {
            ComPtr<IDispatch> d = Create(progId);
            // A null result means creation failed for that ProgID.
            ASSERT_TRUE(d) << progId;
            ComPtr<IUnknown> typed;
            EXPECT_EQ(d->QueryInterface(c.iid, typed.PutVoid()), S_OK) << progId;
        }
        ComPtr<IUnknown> byClsid;
        EXPECT_EQ(CoCreateInstance(c.clsid, nullptr, CLSCTX_ALL, IUnknown::iid, byClsid.PutVoid()), S_OK);
    }
    CLSID clsid;
    // An unknown ProgID yields CO_E_CLASSSTRING rather than some generic failure.
    EXPECT_EQ(CLSIDFromProgID(u"OVXData.OVXNoSuchThing", &clsid), CO_E_CLASSSTRING);
    // The dialogs are made by class identifier only.
    ComPtr<IUnknown> queryDialog, orderDialog;
    // Dialogs have no ProgID, so only CoCreateInstance with their CLSID and their own interface is
    // tried.
    EXPECT_EQ(CoCreateInstance(ovxdata::CLSID_OVXDataListDlg, nullptr, CLSCTX_ALL, IOVXDataListDlg::iid,
                               queryDialog.PutVoid()),
              S_OK);
    EXPECT_EQ(CoCreateInstance(ovxdata::CLSID_OVXOrderDlg, nullptr, CLSCTX_ALL, IOVXOrderDlg::iid,
                               orderDialog.PutVoid()),
              S_OK);
    EXPECT_TRUE(orderDialog);
}

TEST_F(Server, StaysLoadedWhileItsObjectsLive) {
    {
        // lut lives only inside this block, so the server must report it cannot unload while the
        // block runs.
        ComPtr<IDispatch> lut = Create("OVXData.OVXImageLUT");
        EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
    }
    // After the block releases the last object, DllCanUnloadNow returns S_OK.
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
}


TEST_F(Server, EveryPropertyIsReachableByNameByDispidAndThroughTheVtable) {
    int properties = 0;
    for (const ServedClass& c : kServedClasses) {
        // The factory is skipped; its one property names the data library.
        if (c.clsid == ovxdata::CLSID_OVXDataFactory) continue;  // its one property names the data library
        // CheckEveryProperty returns how many properties it exercised, and the counts are summed
        // for the total check below.
        properties += CheckEveryProperty(Create(std::string("OVXData.") + c.name).Get(), c.iid, c.name);
    }
    // Studies and series come only from their parents.
    ComPtr<IOVXPatient> patient;
    ASSERT_EQ(Create("OVXData.OVXPatient")->QueryInterface(IOVXPatient::iid, patient.PutVoid()), S_OK);
    ComPtr<IOVXStudy> study;
    ASSERT_EQ(patient->CreateStudy(study.Put()), S_OK);
    ComPtr<IOVXSeries> series;
    ASSERT_EQ(study->CreateSeries(series.Put()), S_OK);
    // Study and series are checked against their own interfaces after being made through their
    // parents.
    properties += CheckEveryProperty(study.Get(), IOVXStudy::iid, "OVXStudy");
    properties += CheckEveryProperty(series.Get(), IOVXSeries::iid, "OVXSeries");
    ComPtr<IOVXImage> image;
    ASSERT_EQ(series->CreateImage(image.Put()), S_OK);
    ComPtr<IDispatch> imageDispatch;
    ASSERT_EQ(image->QueryInterface(IDispatch::iid, imageDispatch.PutVoid()), S_OK);
    // The image is checked through IDispatch against IOVXImage2.
    properties += CheckEveryProperty(imageDispatch.Get(), IOVXImage2::iid, "OVXImage");
    // 14 + 5 + 1 + 4 + 1 + 7 put properties of the value classes (the lists'
    // Item put takes an index), 8 of each record, 27 criteria of the query,
    // 25 + 8 of the image (its annotation picture aside).
    EXPECT_EQ(properties, 14 + 5 + 4 + 7 + 1 + 1 + 8 * 3 + 27 + 25 + 8);
}

TEST_F(Server, MethodsAndCollectionsLateBound) {
    ComPtr<IDispatch> list = Create("OVXData.OVXNoteList");
    ComPtr<IDispatch> a = Create("OVXData.OVXNoteItem");
    ComPtr<IDispatch> b = Create("OVXData.OVXNoteItem");
    VARIANT text;
    VariantInit(&text);
    text.vt = VT_BSTR;
    text.bstrVal = SysAllocString(u"caries distal 36");
    VARIANT r;
    // NoteText is set late-bound with a BSTR variant; the variant is cleared after the call, so
    // the callee keeps its own copy.
    ASSERT_EQ(CallByName(a.Get(), u"NoteText", DISPATCH_PROPERTYPUT, {text}, nullptr), S_OK);
    VariantClear(&text);
    // The lowercase method name resolves because lookup ignores case.
    ASSERT_EQ(CallByName(b.Get(), u"copyfrom", DISPATCH_METHOD, {Dispatch(a.Get())}, nullptr), S_OK);
    ASSERT_EQ(CallByName(b.Get(), u"NoteText", DISPATCH_PROPERTYGET, {}, &r), S_OK);
    EXPECT_EQ(std::u16string(r.bstrVal), u"caries distal 36");
    VariantClear(&r);

    ASSERT_EQ(CallByName(list.Get(), u"Add", DISPATCH_METHOD, {Dispatch(a.Get())}, nullptr), S_OK);
    ASSERT_EQ(CallByName(list.Get(), u"Add", DISPATCH_METHOD, {Dispatch(b.Get())}, nullptr), S_OK);
    ASSERT_EQ(CallByName(list.Get(), u"Count", DISPATCH_PROPERTYGET, {}, &r), S_OK);
    // Count comes back as a long; lVal is read without checking vt.
    EXPECT_EQ(r.lVal, 2);
    // Item is the default member: list(2).
    DISPPARAMS index{nullptr, nullptr, 0, 0};
    // The index goes in as the only argument of the DISPPARAMS.
    VARIANT two = Long(2);
    index.rgvarg = &two;
    index.cArgs = 1;
    // Calling DISPID_VALUE with method and property-get flags reaches Item; with 1-based indexes,
    // 2 is b, the second note added.
    ASSERT_EQ(list->Invoke(DISPID_VALUE, IID_NULL, 0, DISPATCH_METHOD | DISPATCH_PROPERTYGET, &index, &r, nullptr,
                           nullptr),
              S_OK);
    ASSERT_EQ(r.vt, VT_DISPATCH);
    EXPECT_TRUE(ovx::com::SameIdentity(r.pdispVal, b.Get()));
    VariantClear(&r);
    // Index 3 is past a count of 2 and fails with E_FAIL.
    EXPECT_EQ(CallByName(list.Get(), u"Item", DISPATCH_PROPERTYGET, {Long(3)}, &r), E_FAIL);
    // _NewEnum through its dispid.
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    // The enumerator comes back as VT_UNKNOWN and is queried for IEnumVARIANT.
    ASSERT_EQ(list->Invoke(DISPID_NEWENUM, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &r, nullptr, nullptr), S_OK);
    ASSERT_EQ(r.vt, VT_UNKNOWN);
    ComPtr<IEnumVARIANT> e;
    ASSERT_EQ(r.punkVal->QueryInterface(IEnumVARIANT::iid, e.PutVoid()), S_OK);
    VariantClear(&r);
    VARIANT items[2];
    ULONG fetched = 0;
    // Asking for exactly the two items present gives S_OK and a fetched count of 2.
    EXPECT_EQ(e->Next(2, items, &fetched), S_OK);
    EXPECT_EQ(fetched, 2u);
    // Each fetched variant holds a reference that must be released.
    VariantClear(&items[0]);
    VariantClear(&items[1]);
    // Item put, Remove and Clear.
    EXPECT_EQ(CallByName(list.Get(), u"Item", DISPATCH_PROPERTYPUT, {Long(1), Dispatch(b.Get())}, nullptr), S_OK);
    EXPECT_EQ(CallByName(list.Get(), u"Remove", DISPATCH_METHOD, {Long(2)}, nullptr), S_OK);
    ASSERT_EQ(CallByName(list.Get(), u"Count", DISPATCH_PROPERTYGET, {}, &r), S_OK);
    EXPECT_EQ(r.lVal, 1);
    // Clear empties the list, so Count reads 0.
    EXPECT_EQ(CallByName(list.Get(), u"Clear", DISPATCH_METHOD, {}, nullptr), S_OK);
    ASSERT_EQ(CallByName(list.Get(), u"Count", DISPATCH_PROPERTYGET, {}, &r), S_OK);
    EXPECT_EQ(r.lVal, 0);

    // The change item's data and the LUT's copy, late-bound.
    ComPtr<IDispatch> change = Create("OVXData.OVXChangeItem.1");
    VARIANT bytes;
    VariantInit(&bytes);
    bytes.vt = VT_ARRAY | VT_UI1;
    // A 44-element byte array, the length checked through DataLength afterwards.
    bytes.parray = SafeArrayCreateVector(VT_UI1, 0, 44);
    EXPECT_EQ(CallByName(change.Get(), u"SetData", DISPATCH_METHOD, {bytes, Long(0)}, nullptr), S_OK);
    VariantClear(&bytes);
    ASSERT_EQ(CallByName(change.Get(), u"DataLength", DISPATCH_PROPERTYGET, {}, &r), S_OK);
    EXPECT_EQ(r.lVal, 44);
    ASSERT_EQ(CallByName(change.Get(), u"GetData", DISPATCH_METHOD, {}, &r), S_OK);
    EXPECT_EQ(r.vt, VT_ARRAY | VT_UI1);
    VariantClear(&r);
    ComPtr<IDispatch> changes = Create("OVXData.OVXChangeList");
    EXPECT_EQ(CallByName(changes.Get(), u"Add", DISPATCH_METHOD, {Dispatch(change.Get())}, nullptr), S_OK);
    ComPtr<IDispatch> copy = Create("OVXData.OVXChangeList");
    // The copied list's first item must carry the same 44-byte data as the original.
    EXPECT_EQ(CallByName(copy.Get(), u"CopyFrom", DISPATCH_METHOD, {Dispatch(changes.Get())}, nullptr), S_OK);
    ASSERT_EQ(CallByName(copy.Get(), u"Item", DISPATCH_PROPERTYGET, {Long(1)}, &r), S_OK);
    VARIANT len;
    ASSERT_EQ(CallByName(r.pdispVal, u"DataLength", DISPATCH_PROPERTYGET, {}, &len), S_OK);
    EXPECT_EQ(len.lVal, 44);
    VariantClear(&r);

    ComPtr<IDispatch> lut = Create("OVXData.OVXImageLUT");
    ComPtr<IDispatch> lut2 = Create("OVXData.OVXImageLUT");
    // WindowWidth travels through CopyFrom, and Clear sets it back to 0.
    EXPECT_EQ(CallByName(lut.Get(), u"WindowWidth", DISPATCH_PROPERTYPUT, {Long(4000)}, nullptr), S_OK);
    EXPECT_EQ(CallByName(lut2.Get(), u"CopyFrom", DISPATCH_METHOD, {Dispatch(lut.Get())}, nullptr), S_OK);
    ASSERT_EQ(CallByName(lut2.Get(), u"WindowWidth", DISPATCH_PROPERTYGET, {}, &r), S_OK);
    EXPECT_EQ(r.lVal, 4000);
    EXPECT_EQ(CallByName(lut2.Get(), u"Clear", DISPATCH_METHOD, {}, nullptr), S_OK);
    ASSERT_EQ(CallByName(lut2.Get(), u"WindowWidth", DISPATCH_PROPERTYGET, {}, &r), S_OK);
    EXPECT_EQ(r.lVal, 0);

    // The image list takes only images: a note is the wrong type.
    ComPtr<IDispatch> images = Create("OVXData.OVXImageList");
    // The type mismatch is returned and the note is not added, so Count stays 0.
    EXPECT_EQ(CallByName(images.Get(), u"Add", DISPATCH_METHOD, {Dispatch(a.Get())}, nullptr), DISP_E_TYPEMISMATCH);
    ASSERT_EQ(CallByName(images.Get(), u"Count", DISPATCH_PROPERTYGET, {}, &r), S_OK);
    EXPECT_EQ(r.lVal, 0);
}

// A plain test, not a fixture: it initialises COM itself and registers through the separate
// registration program.
TEST(RegistrationProgram, RegistersAndUnregistersTheServer) {
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    // The snapshot of HKEY_CLASSES_ROOT is compared after unregistration to prove every key
    // written was removed.
    const std::set<std::string> before = ClassesRoot();
    const std::string program = OVXREGSVR_PATH;
    const std::string server = OVXDATA_PATH;
    // The server path is quoted so a path with spaces stays one argument; /s runs silently and
    // exit status 0 means success.
    ASSERT_EQ(std::system((program + " /s \"" + server + "\"").c_str()), 0);
    EXPECT_EQ(Value("OVXData.OVXViewSetItem\\CurVer"), "OVXData.OVXViewSetItem.1");
    CLSID clsid{};
    EXPECT_EQ(CLSIDFromProgID(u"OVXData.OVXViewSetItem", &clsid), S_OK);
    ComPtr<IUnknown> item;
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IOVXViewSetItem::iid, item.PutVoid()), S_OK);
    item.Reset();
    // Every served class, by both ProgIDs and by class identifier.
    for (const ServedClass& c : kServedClasses) {
        for (const std::string& progId : {std::string("OVXData.") + c.name + ".1", std::string("OVXData.") + c.name}) {
            CLSID byName{};
            // Each ProgID must resolve to the class's own CLSID, not merely to some class.
            EXPECT_EQ(CLSIDFromProgID(Wide(progId).c_str(), &byName), S_OK) << progId;
            EXPECT_TRUE(byName == c.clsid) << progId;
            ComPtr<IUnknown> made;
            EXPECT_EQ(CoCreateInstance(byName, nullptr, CLSCTX_ALL, c.iid, made.PutVoid()), S_OK) << progId;
        }
    }
    // The record tree, from a patient made by the factory the registry names.
    {
        ComPtr<IOVXDataFactory> factory;
        ASSERT_EQ(CoCreateInstance(ovxdata::CLSID_OVXDataFactory, nullptr, CLSCTX_ALL, IOVXDataFactory::iid,
                                   factory.PutVoid()),
                  S_OK);
        ComPtr<IOVXPatient> patient;
        // The patient comes from the factory rather than from its own ProgID.
        ASSERT_EQ(factory->CreatePatient(patient.Put()), S_OK);
        ComPtr<IOVXStudy> study;
        ASSERT_EQ(patient->CreateStudy(study.Put()), S_OK);
        ComPtr<IOVXSeries> series;
        ASSERT_EQ(study->CreateSeries(series.Put()), S_OK);
        ComPtr<IOVXPatient> ancestor;
        // The series reaches the patient with the patient's identity, as in the records tests.
        ASSERT_EQ(series->QueryInterface(IOVXPatient::iid, ancestor.PutVoid()), S_OK);
        EXPECT_TRUE(ovx::com::SameIdentity(ancestor.Get(), patient.Get()));
    }
    // /u with /s unregisters silently.
    ASSERT_EQ(std::system((program + " /u /s \"" + server + "\"").c_str()), 0);
    // The registry after unregistration must equal the snapshot taken before registering.
    EXPECT_EQ(ClassesRoot(), before);
    // A nonexistent library must make the program exit with a nonzero status.
    EXPECT_NE(std::system((program + " /s /no/such/library.so").c_str()), 0);
    CoUninitialize();
}

}  // namespace
