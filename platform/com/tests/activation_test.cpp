// Activation and registration: class keys as the class scripts write them
// (controls included), ProgIDs with CurVer, classes registered in the
// process, shared instances, and interfaces handed out for other objects.

#include <ovx/com/object.h>
#include <ovx/com/registration.h>
#include <win/oleidl.h>
#include <win/registry.h>

#include <gtest/gtest.h>

#include <string>

// ITestParent's member list holds one property getter, Generation, taking a LONG pointer.
// ITestChild's list below holds one getter, Age.
#define ITestParent_MEMBERS(M) M(PROPGET, 1, Generation, (LONG * value))
OVX_DUAL_INTERFACE(ITestParent, IDispatch, "{6A1D1B10-0000-4000-8000-00000000B001}");
#define ITestChild_MEMBERS(M) M(PROPGET, 1, Age, (LONG * value))
OVX_DUAL_INTERFACE(ITestChild, IDispatch, "{6A1D1B10-0000-4000-8000-00000000B002}");
OVX_DESCRIBE_INTERFACE(ITestParent);
OVX_DESCRIBE_INTERFACE(ITestChild);

namespace {

using ovx::com::ComPtr;

// These fixed identifiers are used only by these tests. kControlClass's text form reappears in the
// registry key paths checked below.
constexpr CLSID kParentClass = OVX_GUID("{6A1D1B10-0000-4000-8000-00000000C001}");
constexpr CLSID kControlClass = OVX_GUID("{6A1D1B10-0000-4000-8000-00000000C002}");
constexpr GUID kLib = OVX_GUID("{6A1D1B10-0000-4000-8000-00000000D001}");
constexpr GUID kApp = OVX_GUID("{6A1D1B10-0000-4000-8000-00000000E001}");

// Reports a constant Generation of 1, which the in-process activation test checks.
class Parent : public ovx::com::Object<Parent, ovx::com::Dual<ITestParent>> {
public:
    STDMETHODIMP get_Generation(LONG* v) override { return *v = 1, S_OK; }
};

// A child answers its parent's interface with the parent's own pointer.
class Child : public ovx::com::Object<Child, ovx::com::Dual<ITestChild>> {
public:
    // The child keeps a reference to its parent for its whole life.
    explicit Child(ITestParent* parent) : parent_(parent) {}
    STDMETHODIMP get_Age(LONG* v) override { return *v = 7, S_OK; }
    // Returning the parent's pointer gives the caller an interface whose identity is the parent's,
    // not the child's. Any other IID, or a missing parent, gives E_NOINTERFACE.
    HRESULT QueryOther(REFIID riid, void** object) {
        if (riid == ITestParent::iid && parent_) return parent_->QueryInterface(riid, object);
        return E_NOINTERFACE;
    }

private:
    ComPtr<ITestParent> parent_;
};

// Reads one string value under HKEY_CLASSES_ROOT, where a null name means the key's default value.
// "<no key>" and "<no value>" separate a missing key from a key that exists without that value.
std::string Value(const std::string& key, const char* name = nullptr) {
    HKEY k = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return "<no key>";
    // The zeroed buffer keeps short results terminated. A value too long for 512 bytes fails the
    // query and reads as "<no value>".
    char data[512] = {};
    DWORD size = sizeof data, type = 0;
    const LONG rc = RegQueryValueExA(k, name, nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
    RegCloseKey(k);
    return rc == ERROR_SUCCESS ? std::string(data) : "<no value>";
}

class Activation : public testing::Test {
protected:
    // Each test runs in a freshly initialised apartment. The ASSERT stops the test if COM was
    // already initialised, since CoInitialize would then return S_FALSE.
    void SetUp() override { ASSERT_EQ(CoInitialize(nullptr), S_OK); }
    void TearDown() override { CoUninitialize(); }
};

// As a plain test without the fixture, it starts with COM uninitialised. CoInitialize calls are
// counted: the second returns S_FALSE, and activation fails again only after both CoUninitialize
// calls.
TEST(ActivationWithoutInit, NeedsCoInitialize) {
    ComPtr<IUnknown> p;
    EXPECT_EQ(CoCreateInstance(kParentClass, nullptr, CLSCTX_ALL, IUnknown::iid, p.PutVoid()), CO_E_NOTINITIALIZED);
    EXPECT_EQ(CoInitialize(nullptr), S_OK);
    EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
    CoUninitialize();
    CoUninitialize();
    EXPECT_EQ(CoCreateInstance(kParentClass, nullptr, CLSCTX_ALL, IUnknown::iid, p.PutVoid()), CO_E_NOTINITIALIZED);
}

TEST_F(Activation, ControlClassKeysAndTheirRemoval) {
    ovx::com::ClassRegistration r;
    r.clsid = kControlClass;
    r.name = "TestCtrl";
    r.progId = "Test.TestCtrl.1";
    r.versionIndependentProgId = "Test.TestCtrl";
    r.typeLib = &kLib;
    r.control = true;
    r.insertable = true;
    // Stored as decimal text under MiscStatus\1, as checked below.
    r.miscStatus = 131473;
    r.toolboxBitmap = 101;
    r.version = "1.0";
    r.appId = &kApp;
    // The server path is only written into the keys, so no such file is needed.
    ASSERT_EQ(ovx::com::RegisterServerClass(r, "C:\\OVX\\OVXXray.dll"), S_OK);
    const std::string key = "CLSID\\{6A1D1B10-0000-4000-8000-00000000C002}";
    EXPECT_EQ(Value(key), "TestCtrl Class");
    EXPECT_EQ(Value(key, "AppID"), "{6A1D1B10-0000-4000-8000-00000000E001}");
    // Control and Insertable are marker keys that exist but carry no default value.
    EXPECT_EQ(Value(key + "\\Control"), "<no value>");  // present, without a value
    EXPECT_EQ(Value(key + "\\Insertable"), "<no value>");
    // MiscStatus keeps "0" as its default value and puts the given value under subkey 1.
    EXPECT_EQ(Value(key + "\\MiscStatus"), "0");
    EXPECT_EQ(Value(key + "\\MiscStatus\\1"), "131473");
    // The bitmap key joins the server path and the resource number with a comma and a space.
    EXPECT_EQ(Value(key + "\\ToolboxBitmap32"), "C:\\OVX\\OVXXray.dll, 101");
    EXPECT_EQ(Value(key + "\\Version"), "1.0");
    EXPECT_EQ(Value(key + "\\InprocServer32"), "C:\\OVX\\OVXXray.dll");
    // r sets no threading model, yet Apartment is expected under InprocServer32.
    EXPECT_EQ(Value(key + "\\InprocServer32", "ThreadingModel"), "Apartment");
    // CurVer under the version-independent ProgID names the versioned one.
    EXPECT_EQ(Value("Test.TestCtrl\\CurVer"), "Test.TestCtrl.1");
    LPOLESTR progId = nullptr;
    // ProgIDFromCLSID allocates the string, so it is freed with CoTaskMemFree.
    ASSERT_EQ(ProgIDFromCLSID(kControlClass, &progId), S_OK);
    EXPECT_EQ(std::u16string(progId), u"Test.TestCtrl.1");
    CoTaskMemFree(progId);
    // Unregistering removes whole keys: the CLSID key and both ProgID keys.
    EXPECT_EQ(ovx::com::UnregisterServerClass(r), S_OK);
    EXPECT_EQ(Value(key), "<no key>");
    EXPECT_EQ(Value("Test.TestCtrl"), "<no key>");
    EXPECT_EQ(Value("Test.TestCtrl.1"), "<no key>");
}

// With only a CLSID and a name, no ProgID, VersionIndependentProgID or TypeLib subkeys are
// written. The Programmable marker key is still written.
TEST_F(Activation, ClassWithoutProgIdOrTypeLibHasNoSuchValues) {
    ovx::com::ClassRegistration r;
    r.clsid = kParentClass;
    r.name = "OVXDataListDlg";
    ASSERT_EQ(ovx::com::RegisterServerClass(r, "/x/OVXData.so"), S_OK);
    const std::string key = "CLSID\\{6A1D1B10-0000-4000-8000-00000000C001}";
    EXPECT_EQ(Value(key), "OVXDataListDlg Class");
    EXPECT_EQ(Value(key + "\\ProgID"), "<no key>");
    EXPECT_EQ(Value(key + "\\VersionIndependentProgID"), "<no key>");
    EXPECT_EQ(Value(key + "\\TypeLib"), "<no key>");
    EXPECT_EQ(Value(key + "\\Programmable"), "<no value>");
    ovx::com::UnregisterServerClass(r);
}

TEST_F(Activation, ProgIdFollowsCurVerWhenItHasNoClsidOfItsOwn) {
    HKEY k;
    // Builds a version-independent ProgID whose CurVer names a versioned ProgID that holds the
    // CLSID. 13 is the byte count of "Test.Thing.2" with its terminator.
    RegCreateKeyA(HKEY_CLASSES_ROOT, "Test.Thing\\CurVer", &k);
    RegSetValueExA(k, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>("Test.Thing.2"), 13);
    RegCloseKey(k);
    RegCreateKeyA(HKEY_CLASSES_ROOT, "Test.Thing.2\\CLSID", &k);
    const char* text = "{6A1D1B10-0000-4000-8000-00000000C001}";
    RegSetValueExA(k, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), DWORD(strlen(text) + 1));
    RegCloseKey(k);
    CLSID clsid{};
    // The lowercase name still resolves, reaching the CLSID through CurVer, so the lookup ignores
    // case.
    EXPECT_EQ(CLSIDFromProgID(u"test.thing", &clsid), S_OK);
    EXPECT_TRUE(clsid == kParentClass);
    EXPECT_EQ(CLSIDFromProgID(u"Test.Nothing", &clsid), CO_E_CLASSSTRING);
    // A loop of CurVer values ends.
    RegCreateKeyA(HKEY_CLASSES_ROOT, "Test.Loop\\CurVer", &k);
    // CurVer names its own key, and 10 is the byte count of "Test.Loop" with its terminator. The
    // lookup must stop and fail instead of following it forever.
    RegSetValueExA(k, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>("Test.Loop"), 10);
    RegCloseKey(k);
    EXPECT_EQ(CLSIDFromProgID(u"Test.Loop", &clsid), CO_E_CLASSSTRING);
}

// The class starts unknown. CoRegisterClassObject makes CoCreateInstance use the factory, and
// revoking it returns to the unknown state.
TEST_F(Activation, ClassesRegisteredInTheProcessComeFirst) {
    ComPtr<IUnknown> p;
    EXPECT_EQ(CoCreateInstance(kParentClass, nullptr, CLSCTX_ALL, IUnknown::iid, p.PutVoid()), REGDB_E_CLASSNOTREG);
    ComPtr<IClassFactory> factory;
    ASSERT_EQ((ovx::com::MakeClassObject<ovx::com::ClassFactory<Parent>>(IClassFactory::iid, factory.PutVoid())), S_OK);
    DWORD cookie = 0;
    ASSERT_EQ(CoRegisterClassObject(kParentClass, factory.Get(), CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie),
              S_OK);
    ComPtr<ITestParent> parent;
    ASSERT_EQ(CoCreateInstance(kParentClass, nullptr, CLSCTX_ALL, ITestParent::iid, parent.PutVoid()), S_OK);
    LONG g = 0;
    parent->get_Generation(&g);
    EXPECT_EQ(g, 1);
    // The Parent's pointer is offered as an outer unknown. ClassFactory<Parent> refuses
    // aggregation with CLASS_E_NOAGGREGATION.
    ComPtr<IUnknown> outer = parent.Get(), aggregated;
    EXPECT_EQ(CoCreateInstance(kParentClass, outer.Get(), CLSCTX_ALL, IUnknown::iid, aggregated.PutVoid()),
              CLASS_E_NOAGGREGATION);
    EXPECT_EQ(CoRevokeClassObject(cookie), S_OK);
    // A cookie can be revoked once; the second revoke reports CO_E_OBJNOTREG.
    EXPECT_EQ(CoRevokeClassObject(cookie), CO_E_OBJNOTREG);
    EXPECT_EQ(CoCreateInstance(kParentClass, nullptr, CLSCTX_ALL, IUnknown::iid, p.PutVoid()), REGDB_E_CLASSNOTREG);
}

TEST_F(Activation, SingletonClassObjectHandsOutOneInstance) {
    ComPtr<IClassFactory> factory;
    ASSERT_EQ((ovx::com::MakeClassObject<ovx::com::SingletonFactory<Parent>>(IClassFactory::iid, factory.PutVoid())),
              S_OK);
    // The count is taken after the factory exists, so only the instances' effect is compared.
    const long locks = ovx::com::ModuleLockCount();
    ComPtr<IUnknown> a, b;
    ASSERT_EQ(factory->CreateInstance(nullptr, IUnknown::iid, a.PutVoid()), S_OK);
    ASSERT_EQ(factory->CreateInstance(nullptr, ITestParent::iid, b.PutVoid()), S_OK);
    // Both requests return the same object, even under different IIDs.
    EXPECT_TRUE(ovx::com::SameIdentity(a.Get(), b.Get()));
    EXPECT_EQ(ovx::com::ModuleLockCount(), locks + 1);  // held from outside: the server stays loaded
    a.Reset();
    // Releasing one of two outside references keeps the lock.
    EXPECT_EQ(ovx::com::ModuleLockCount(), locks + 1);
    b.Reset();
    EXPECT_EQ(ovx::com::ModuleLockCount(), locks);  // kept only by its class object: it may unload
    // Once no outside reference is left, a new request adds the lock again.
    EXPECT_EQ(factory->CreateInstance(nullptr, IUnknown::iid, a.PutVoid()), S_OK);
    EXPECT_EQ(ovx::com::ModuleLockCount(), locks + 1);
    a.Reset();
    // LockServer(TRUE) adds a lock of its own, which LockServer(FALSE) below removes so later
    // tests see the same count.
    EXPECT_EQ(factory->LockServer(TRUE), S_OK);
    EXPECT_EQ(ovx::com::ModuleLockCount(), locks + 1);
    factory->LockServer(FALSE);
}

TEST_F(Activation, AChildAnswersItsParentsInterfaceWithTheParentsIdentity) {
    ComPtr<Parent> parent = ComPtr<Parent>::Adopt(Parent::Make());
    ComPtr<Child> child = ComPtr<Child>::Adopt(Child::Make(static_cast<ITestParent*>(parent.Get())));
    ComPtr<ITestParent> viaChild;
    // The query goes through the child's own interface, yet the exact parent pointer comes back.
    ASSERT_EQ(static_cast<ITestChild*>(child.Get())->QueryInterface(ITestParent::iid, viaChild.PutVoid()), S_OK);
    EXPECT_EQ(viaChild.Get(), static_cast<ITestParent*>(parent.Get()));
    EXPECT_TRUE(ovx::com::SameIdentity(viaChild.Get(), parent->Identity()));
    // The interface belongs to the parent's identity, not the child's.
    EXPECT_FALSE(ovx::com::SameIdentity(viaChild.Get(), child->Identity()));
    ComPtr<IStream> none;
    // An IID that neither object implements still fails.
    EXPECT_EQ(static_cast<ITestChild*>(child.Get())->QueryInterface(IStream::iid, none.PutVoid()), E_NOINTERFACE);
}

// Each live object holds one module lock, which is dropped when its last reference ends with the
// scope.
TEST_F(Activation, ModuleLocksFollowObjects) {
    const long before = ovx::com::ModuleLockCount();
    {
        ComPtr<Parent> p = ComPtr<Parent>::Adopt(Parent::Make());
        EXPECT_EQ(ovx::com::ModuleLockCount(), before + 1);
    }
    EXPECT_EQ(ovx::com::ModuleLockCount(), before);
}

// A control answers the whole chain of each interface it implements.
class ControlShape : public ovx::com::Object<ControlShape, IViewObjectEx, IOleInPlaceObjectWindowless, IOleObject> {
public:
    // Most members are stubs that return fixed results. Only GetViewStatus's answer is checked
    // below; the rest exist so that all three interfaces are implemented.
    STDMETHODIMP Draw(DWORD, LONG, void*, DVTARGETDEVICE*, HDC, HDC, LPCRECTL, LPCRECTL, ContinueDrawing,
                      ULONG_PTR) override { return S_OK; }
    STDMETHODIMP GetColorSet(DWORD, LONG, void*, DVTARGETDEVICE*, HDC, LOGPALETTE**) override { return E_NOTIMPL; }
    STDMETHODIMP Freeze(DWORD, LONG, void*, DWORD*) override { return E_NOTIMPL; }
    STDMETHODIMP Unfreeze(DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP SetAdvise(DWORD, DWORD, IAdviseSink*) override { return E_NOTIMPL; }
    STDMETHODIMP GetAdvise(DWORD*, DWORD*, IAdviseSink**) override { return E_NOTIMPL; }
    STDMETHODIMP GetExtent(DWORD, LONG, DVTARGETDEVICE*, LPSIZEL) override { return E_NOTIMPL; }
    STDMETHODIMP GetRect(DWORD, LPRECTL) override { return E_NOTIMPL; }
    STDMETHODIMP GetViewStatus(DWORD* status) override { return *status = VIEWSTATUS_OPAQUE, S_OK; }
    STDMETHODIMP QueryHitPoint(DWORD, LPCRECT, POINT, LONG, DWORD*) override { return E_NOTIMPL; }
    STDMETHODIMP QueryHitRect(DWORD, LPCRECT, LPCRECT, LONG, DWORD*) override { return E_NOTIMPL; }
    STDMETHODIMP GetNaturalExtent(DWORD, LONG, DVTARGETDEVICE*, HDC, DVEXTENTINFO*, LPSIZEL) override {
        return E_NOTIMPL;
    }
    // A windowless object has no window, so GetWindow clears the handle and fails.
    STDMETHODIMP GetWindow(HWND* hwnd) override { return *hwnd = nullptr, E_FAIL; }
    STDMETHODIMP ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP InPlaceDeactivate() override { return S_OK; }
    STDMETHODIMP UIDeactivate() override { return S_OK; }
    STDMETHODIMP SetObjectRects(LPCRECT, LPCRECT) override { return S_OK; }
    STDMETHODIMP ReactivateAndUndo() override { return E_NOTIMPL; }
    // S_FALSE tells the container that the message was not handled.
    STDMETHODIMP OnWindowMessage(UINT, WPARAM, LPARAM, LRESULT*) override { return S_FALSE; }
    STDMETHODIMP GetDropTarget(IDropTarget**) override { return E_NOTIMPL; }
    STDMETHODIMP SetClientSite(IOleClientSite*) override { return S_OK; }
    STDMETHODIMP GetClientSite(IOleClientSite** site) override { return *site = nullptr, S_OK; }
    STDMETHODIMP SetHostNames(LPCOLESTR, LPCOLESTR) override { return S_OK; }
    STDMETHODIMP Close(DWORD) override { return S_OK; }
    STDMETHODIMP SetMoniker(DWORD, IMoniker*) override { return E_NOTIMPL; }
    STDMETHODIMP GetMoniker(DWORD, DWORD, IMoniker**) override { return E_NOTIMPL; }
    STDMETHODIMP InitFromData(IDataObject*, BOOL, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP GetClipboardData(DWORD, IDataObject**) override { return E_NOTIMPL; }
    STDMETHODIMP DoVerb(LONG, LPMSG, IOleClientSite*, LONG, HWND, LPCRECT) override { return S_OK; }
    // OLE_S_USEREG asks the caller to read the verbs, and likewise the user type below, from the
    // registry.
    STDMETHODIMP EnumVerbs(IEnumOLEVERB**) override { return OLE_S_USEREG; }
    STDMETHODIMP Update() override { return S_OK; }
    STDMETHODIMP IsUpToDate() override { return S_OK; }
    STDMETHODIMP GetUserClassID(CLSID* clsid) override { return *clsid = kControlClass, S_OK; }
    STDMETHODIMP GetUserType(DWORD, LPOLESTR*) override { return OLE_S_USEREG; }
    // These are IOleObject's extent methods, which accept any value. The GetExtent overload above
    // belongs to IViewObject2.
    STDMETHODIMP SetExtent(DWORD, SIZEL*) override { return S_OK; }
    STDMETHODIMP GetExtent(DWORD, SIZEL*) override { return S_OK; }
    STDMETHODIMP Advise(IAdviseSink*, DWORD*) override { return E_NOTIMPL; }
    STDMETHODIMP Unadvise(DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP EnumAdvise(IEnumSTATDATA**) override { return E_NOTIMPL; }
    STDMETHODIMP GetMiscStatus(DWORD, DWORD* status) override { return *status = OLEMISC_ACTIVATEWHENVISIBLE, S_OK; }
    STDMETHODIMP SetColorScheme(LOGPALETTE*) override { return E_NOTIMPL; }
};

TEST(ControlInterfaces, EveryAncestorIsAnsweredWithOneIdentity) {
    ComPtr<ControlShape> control = ComPtr<ControlShape>::Adopt(ControlShape::Make());
    // Each implemented interface is listed with all its base interfaces down to IUnknown. Every
    // one must be answered with the same object identity.
    const IID chain[] = {IViewObjectEx::iid,     IViewObject2::iid, IViewObject::iid,
                         IOleInPlaceObjectWindowless::iid, IOleInPlaceObject::iid, IOleWindow::iid,
                         IOleObject::iid,        IUnknown::iid};
    for (const IID& iid : chain) {
        ComPtr<IUnknown> p;
        // On failure, the message shows the IID as text.
        ASSERT_EQ(control->Identity()->QueryInterface(iid, p.PutVoid()), S_OK) << ovx::com::GuidText(iid);
        EXPECT_TRUE(ovx::com::SameIdentity(p.Get(), control->Identity()));
    }
    ComPtr<IViewObjectEx> view;
    control->Identity()->QueryInterface(IViewObjectEx::iid, view.PutVoid());
    DWORD status = 0;
    EXPECT_EQ(view->GetViewStatus(&status), S_OK);
    EXPECT_EQ(status, DWORD(VIEWSTATUS_OPAQUE));
    ComPtr<IUnknown> none;
    // Interfaces outside the class's list are refused, IDispatch included, since ControlShape has
    // no dual interface.
    EXPECT_EQ(control->Identity()->QueryInterface(IOleInPlaceActiveObject::iid, none.PutVoid()), E_NOINTERFACE);
    EXPECT_EQ(control->Identity()->QueryInterface(IDispatch::iid, none.PutVoid()), E_NOINTERFACE);
}

}  // namespace
