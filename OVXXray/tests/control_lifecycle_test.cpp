// The control as a host meets it: registered by its own DllRegisterServer,
// created through the registry, its interfaces, its holds on the
// acquisition library across instances, re-initialisation, image status
// and automatic acquisition, all against the stand-in library's call log.

#include "control_host.h"

#include <ovxxray/typelib.h>
#include <settings/settings_accessor.h>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using namespace ovxxray::testing;
using ovx::com::ComPtr;

// Each test registers the loaded control and checks that unregistration restores every class key.
class Control : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(CoInitialize(nullptr), S_OK);
        ClearCallLog();
        // Taken before registration so TearDown can compare the keys afterwards.
        before_ = ClassesRoot();
        // host_ has already loaded the library while being constructed; a null module means the
        // copy or load failed.
        ASSERT_NE(host_.Module(), nullptr);
        ASSERT_EQ(host_.Register(), S_OK);
    }
    void TearDown() override {
        EXPECT_EQ(host_.Unregister(), S_OK);
        EXPECT_EQ(ClassesRoot(), before_) << "unregistration leaves every key as it was";
        CoUninitialize();
    }
    ControlHost host_;
    std::set<std::string> before_;
};

// Only the presence of the keys compared against "<no key>" is checked, not their values.
TEST_F(Control, RegistrationWritesEveryKeyOfTheControl) {
    const std::string clsid = "CLSID\\{6C9D8966-37F2-11D5-81CB-00B0D0403E92}";
    const std::string path = std::string(kInstallFolder) + "\\OVXXray.so";
    EXPECT_EQ(ClassesValue(clsid), "AcquireCtrl Class");
    EXPECT_EQ(ClassesValue(clsid + "\\ProgID"), "OVXXray.AcquireCtrl.1");
    EXPECT_EQ(ClassesValue(clsid + "\\VersionIndependentProgID"), "OVXXray.AcquireCtrl");
    EXPECT_EQ(ClassesValue(clsid + "\\InprocServer32"), path);
    EXPECT_EQ(ClassesValue(clsid + "\\InprocServer32", "ThreadingModel"), "Apartment");
    EXPECT_NE(ClassesValue(clsid + "\\Programmable"), "<no key>");
    EXPECT_NE(ClassesValue(clsid + "\\Control"), "<no key>");
    EXPECT_NE(ClassesValue(clsid + "\\Insertable"), "<no key>");
    EXPECT_EQ(ClassesValue(clsid + "\\MiscStatus"), "0");
    // The same number comes back from GetMiscStatus further down.
    EXPECT_EQ(ClassesValue(clsid + "\\MiscStatus\\1"), "132497");
    EXPECT_EQ(ClassesValue(clsid + "\\ToolboxBitmap32"), path + ", 9005");
    EXPECT_EQ(ClassesValue(clsid + "\\TypeLib"), "{6C9D8963-37F2-11D5-81CB-00B0D0403E92}");
    EXPECT_EQ(ClassesValue(clsid + "\\Version"), "1.0");
    EXPECT_EQ(ClassesValue("OVXXray.AcquireCtrl.1"), "AcquireCtrl Class");
    EXPECT_EQ(ClassesValue("OVXXray.AcquireCtrl.1\\CLSID"), "{6C9D8966-37F2-11D5-81CB-00B0D0403E92}");
    EXPECT_EQ(ClassesValue("OVXXray.AcquireCtrl"), "AcquireCtrl Class");
    EXPECT_EQ(ClassesValue("OVXXray.AcquireCtrl\\CLSID"), "{6C9D8966-37F2-11D5-81CB-00B0D0403E92}");
    EXPECT_EQ(ClassesValue("OVXXray.AcquireCtrl\\CurVer"), "OVXXray.AcquireCtrl.1");
    EXPECT_EQ(ClassesValue("AppID\\{6C9D8964-37F2-11D5-81CB-00B0D0403E92}"), "OVXXray");
    EXPECT_EQ(ClassesValue("AppID\\OVXXray.EXE", "AppID"), "{6C9D8964-37F2-11D5-81CB-00B0D0403E92}");
    EXPECT_NE(ClassesValue("TypeLib\\{6C9D8963-37F2-11D5-81CB-00B0D0403E92}\\1.0"), "<no key>");
}

TEST_F(Control, TheClassIdentifierExport) {
    GUID clsid{};
    // The export returns 0 and fills in the control's class identifier.
    EXPECT_EQ(host_.Export<int (*)(GUID*)>("GetAcquisitionCLSID")(&clsid), 0);
    EXPECT_TRUE(clsid == ovxxray::CLSID_AcquireCtrl);
}

TEST_F(Control, InterfacesAnsweredAndTheDescriptionsOwnIdentifierRefused) {
    ComPtr<IAcquireCtrl> control = ControlHost::Create();
    ASSERT_TRUE(control);
    const IID answered[] = {IAcquireCtrl::iid, IDispatch::iid, IViewObjectEx::iid, IViewObject2::iid,
                            IViewObject::iid, IOleInPlaceObjectWindowless::iid, IOleInPlaceObject::iid,
                            IOleWindow::iid, IOleInPlaceActiveObject::iid, IOleControl::iid, IOleObject::iid,
                            IPersistStreamInit::iid, IPersist::iid, ISupportErrorInfo::iid,
                            ISpecifyPropertyPages::iid, IQuickActivate::iid, IPersistStorage::iid,
                            IDataObject::iid, IProvideClassInfo::iid, IProvideClassInfo2::iid,
                            IConnectionPointContainer::iid, ICalibProps::iid};
    for (const IID& iid : answered) {
        ComPtr<IUnknown> p;
        // A failing interface is named in the message by its GUID text.
        EXPECT_EQ(control->QueryInterface(iid, p.PutVoid()), S_OK) << ovx::com::GuidText(iid);
    }
    ComPtr<IUnknown> none;
    // Refused, and the out-pointer is set to null.
    EXPECT_EQ(control->QueryInterface(IOVXAcquire::iid, none.PutVoid()), E_NOINTERFACE);
    EXPECT_EQ(none.Get(), nullptr);
    // IDispatch is the dual of IAcquireCtrl.
    ComPtr<IDispatch> dispatch;
    control->QueryInterface(IDispatch::iid, dispatch.PutVoid());
    // The same pointer for both: IDispatch is not a separate object.
    EXPECT_EQ(static_cast<IDispatch*>(control.Get()), dispatch.Get());

    ComPtr<ISpecifyPropertyPages> pages;
    control->QueryInterface(ISpecifyPropertyPages::iid, pages.PutVoid());
    CAUUID list{};
    // Exactly two pages, the acquisition page first and the calibration page second; the array is
    // freed by the caller.
    ASSERT_EQ(pages->GetPages(&list), S_OK);
    ASSERT_EQ(list.cElems, 2u);
    EXPECT_TRUE(list.pElems[0] == ovxxray::CLSID_AcquireProps);
    EXPECT_TRUE(list.pElems[1] == ovxxray::CLSID_CalibProps);
    CoTaskMemFree(list.pElems);

    ComPtr<IProvideClassInfo2> info;
    control->QueryInterface(IProvideClassInfo2::iid, info.PutVoid());
    GUID source{};
    EXPECT_EQ(info->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &source), S_OK);
    EXPECT_TRUE(source == IOVXAcquireEvents::iid);
    ComPtr<ITypeInfo> coclass;
    ASSERT_EQ(info->GetClassInfo(coclass.Put()), S_OK);
    TYPEATTR* attr = nullptr;
    // The attribute block is borrowed and must be handed back with ReleaseTypeAttr.
    ASSERT_EQ(coclass->GetTypeAttr(&attr), S_OK);
    EXPECT_TRUE(attr->guid == ovxxray::CLSID_AcquireCtrl);
    coclass->ReleaseTypeAttr(attr);

    ComPtr<IOleObject> ole;
    control->QueryInterface(IOleObject::iid, ole.PutVoid());
    DWORD status = 0;
    EXPECT_EQ(ole->GetMiscStatus(DVASPECT_CONTENT, &status), S_OK);
    EXPECT_EQ(status, 132497u);
    // Of the bits in 132497, at least these three named ones are set.
    EXPECT_EQ(status & (OLEMISC_INVISIBLEATRUNTIME | OLEMISC_ACTIVATEWHENVISIBLE | OLEMISC_SETCLIENTSITEFIRST),
              static_cast<DWORD>(OLEMISC_INVISIBLEATRUNTIME | OLEMISC_ACTIVATEWHENVISIBLE | OLEMISC_SETCLIENTSITEFIRST));
    ComPtr<ISupportErrorInfo> errors;
    control->QueryInterface(ISupportErrorInfo::iid, errors.PutVoid());
    EXPECT_EQ(errors->InterfaceSupportsErrorInfo(IAcquireCtrl::iid), S_OK);
}

TEST_F(Control, TheEventPointAcceptsSinksAndNothingIsFired) {
    ComPtr<IAcquireCtrl> control = ControlHost::Create();
    ComPtr<PropertySink> sink = ComPtr<PropertySink>::Adopt(PropertySink::Make());
    Connect(control.Get(), sink->Identity(), IPropertyNotifySink::iid);
    ComPtr<IConnectionPointContainer> container;
    control->QueryInterface(IConnectionPointContainer::iid, container.PutVoid());
    ComPtr<IConnectionPoint> events;
    EXPECT_EQ(container->FindConnectionPoint(IOVXAcquireEvents::iid, events.Put()), S_OK);
    ComPtr<IEnumConnectionPoints> all;
    ASSERT_EQ(container->EnumConnectionPoints(all.Put()), S_OK);
    // Three slots are asked for, and two are filled: property change and IOVXAcquireEvents.
    IConnectionPoint* points[3] = {};
    ULONG fetched = 0;
    all->Next(3, points, &fetched);
    EXPECT_EQ(fetched, 2u);
    // Next adds a reference to each point it returns.
    for (ULONG i = 0; i < fetched; ++i) points[i]->Release();
}

TEST_F(Control, CreationBindsInitialisesAndPushesTheSettings) {
    ComPtr<IAcquireCtrl> control = ControlHost::Create();
    VARIANT_BOOL loaded = 0;
    ASSERT_EQ(control->IsDriverLoaded(&loaded), S_OK);
    EXPECT_EQ(loaded, 1);  // 1, not VARIANT_TRUE
    const auto log = CallLog();
    // Binding, then one OVX_init whose text starts "OVX_init 15 40 15 ", then option calls; only
    // the first at index 2 and the one at index 16 are pinned.
    ASSERT_GE(log.size(), 17u);
    EXPECT_EQ(log[0], "OVX_init_acquire");
    // rfind with position 0 tests for a prefix.
    EXPECT_EQ(log[1].rfind("OVX_init 15 40 15 ", 0), 0u) << log[1];
    EXPECT_EQ(log[2], "OVX_set_woption 1 1");
    EXPECT_EQ(log[16], "OVX_set_woption 15 0");
}

TEST_F(Control, TwoInstancesShareOneBindingUntilTheLastIsReleased) {
    ComPtr<IAcquireCtrl> first = ControlHost::Create();
    ComPtr<IAcquireCtrl> second = ControlHost::Create();
    // The second instance reuses the first's binding.
    EXPECT_EQ(CallsOf("OVX_init_acquire").size(), 1u);
    first.Reset();
    // Releasing one of two holders does not unbind.
    EXPECT_TRUE(CallsOf("OVX_uninit_acquire").empty());
    VARIANT_BOOL loaded = 0;
    second->IsDriverLoaded(&loaded);
    EXPECT_EQ(loaded, 1);
    second.Reset();
    EXPECT_EQ(CallsOf("OVX_uninit_acquire").size(), 1u);
}

TEST_F(Control, UninitializeFreesOnlyThisInstancesHold) {
    ComPtr<IAcquireCtrl> first = ControlHost::Create();
    ComPtr<IAcquireCtrl> second = ControlHost::Create();
    // 9 is no possible answer, so the assertions prove the method wrote it.
    VARIANT_BOOL done = 9;
    ASSERT_EQ(first->Uninitialize(&done), S_OK);
    EXPECT_EQ(done, 0);  // the other still holds it
    // Again, and releasing the control afterwards: still the other's hold.
    ASSERT_EQ(first->Uninitialize(&done), S_OK);
    EXPECT_EQ(done, 0);
    // Releasing this control after its Uninitialize must not take away the second control's hold.
    first.Reset();
    VARIANT_BOOL loaded = 0;
    second->IsDriverLoaded(&loaded);
    EXPECT_EQ(loaded, 1);
    EXPECT_TRUE(CallsOf("OVX_uninit_acquire").empty());
    ASSERT_EQ(second->Uninitialize(&done), S_OK);
    // The last holder's Uninitialize reports 1 and unbinds once.
    EXPECT_EQ(done, 1);  // the last holder: freed
    EXPECT_EQ(CallsOf("OVX_uninit_acquire").size(), 1u);
    // Initialize binds again.
    ASSERT_EQ(second->Initialize(&done), S_OK);
    EXPECT_EQ(done, 1);
    // Counted since SetUp: the two creations shared one binding, and Initialize adds the second.
    EXPECT_EQ(CallsOf("OVX_init_acquire").size(), 2u);
}

TEST_F(Control, ReinitializeOfTheOnlyHolderReloadsTheLibrary) {
    ComPtr<IAcquireCtrl> control = ControlHost::Create();
    ClearCallLog();
    VARIANT_BOOL ok = 0;
    ASSERT_EQ(control->Reinitialize(&ok), S_OK);
    EXPECT_EQ(ok, 1);
    const auto log = CallLog();
    ASSERT_GE(log.size(), 5u);
    EXPECT_EQ(log[0], "OVX_uninit_acquire");  // directly
    EXPECT_EQ(log[1], "OVX_uninit_acquire");  // the last hold dropped
    EXPECT_EQ(log[2], "OVX_init_acquire");    // loaded again
    EXPECT_EQ(log[3].rfind("OVX_init ", 0), 0u);
    // The reload ends by applying the control's automatic-acquisition flag, which is still off
    // here.
    EXPECT_EQ(log.back(), "OVX_set_auto_acquire 15 15 40 0");
}

TEST_F(Control, ReleasingANewerInstanceLeavesTheOlderOneItsReinitialisation) {
    ComPtr<IAcquireCtrl> older = ControlHost::Create();
    ComPtr<IAcquireCtrl> newer = ControlHost::Create();
    // The newer instance goes away first, yet the older one's reinitialisation still reaches the
    // library.
    newer.Reset();
    ClearCallLog();
    VARIANT_BOOL ok = 0;
    ASSERT_EQ(older->Reinitialize(&ok), S_OK);
    EXPECT_EQ(ok, 1);
    EXPECT_FALSE(CallsOf("OVX_init ").empty()) << "the older control's request was served";
    EXPECT_EQ(CallsOf("OVX_set_auto_acquire").size(), 1u);
}

TEST_F(Control, ImageStatusNeedsACalibrationFileForATake) {
    ComPtr<IAcquireCtrl> control = ControlHost::Create();
    struct Case {
        const char* status;
        const char* serial;
        const char* calibration;
        const char* technology;
        bool overridden;
        LONG expected;
    };
    // Statuses 2, 6, 7, 8 and 9 become 11 for serial 4660 with technology 2 and no file; any one
    // of a file, the override, serial 65535 or 0, or technology 9 lets 7 through, while 5 and 0
    // pass unchanged.
    const Case cases[] = {
        {"5", "4660", nullptr, "2", false, 5},   // image ready: no gate
        {"7", "4660", nullptr, "2", false, 11},  // armed without a calibration file
        {"2", "4660", nullptr, "2", false, 11},
        {"6", "4660", nullptr, "2", false, 11},
        {"8", "4660", nullptr, "2", false, 11},
        {"9", "4660", nullptr, "2", false, 11},
        {"7", "4660", "C:\\Cal\\4660.cal", "2", false, 7},
        {"7", "4660", nullptr, "2", true, 7},    // CALIB_OVERRIDE
        {"7", "65535", nullptr, "2", false, 7},  // no serial number: no gate
        {"7", "0", nullptr, "2", false, 7},
        {"7", "4660", nullptr, "9", false, 7},   // the sensor emulator
        {"0", "4660", nullptr, "2", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.status) + " serial " + c.serial);
        setenv("FAKEGRAB_STATUS", c.status, 1);
        setenv("FAKEGRAB_SERIAL", c.serial, 1);
        setenv("FAKEGRAB_TECHNOLOGY", c.technology, 1);
        // Cleared for cases without a file, so a previous case's file does not carry over.
        if (c.calibration) setenv("FAKEGRAB_CALIBRATION", c.calibration, 1);
        else unsetenv("FAKEGRAB_CALIBRATION");
        SettingsAccessor().WriteBool("OVX", "CALIB_OVERRIDE", c.overridden);
        LONG status = -1;
        ASSERT_EQ(control->GetImageStatus(&status), S_OK);
        EXPECT_EQ(status, c.expected);
    }
    EXPECT_EQ(control->GetImageStatus(nullptr), E_POINTER);
    // The variables outlive the test, so they are removed before later tests run.
    for (const char* name : {"FAKEGRAB_STATUS", "FAKEGRAB_SERIAL", "FAKEGRAB_TECHNOLOGY", "FAKEGRAB_CALIBRATION"})
        unsetenv(name);
}

TEST_F(Control, AutomaticAcquisitionWaitsForTheCalibrationGate) {
    ComPtr<IAcquireCtrl> control = ControlHost::Create();
    ClearCallLog();
    VARIANT_BOOL armed = 5;
    // Refused without an error: the flag stays 0 and the library is not called.
    ASSERT_EQ(control->put_AutoAcquire(VARIANT_TRUE), S_OK);  // no calibration file: refused quietly
    control->get_AutoAcquire(&armed);
    EXPECT_EQ(armed, 0);
    EXPECT_TRUE(CallsOf("OVX_set_auto_acquire").empty());

    // With the override the gate opens, and arming reaches the library with a final 1.
    SettingsAccessor().WriteBool("OVX", "CALIB_OVERRIDE", true);
    ASSERT_EQ(control->put_AutoAcquire(VARIANT_TRUE), S_OK);
    control->get_AutoAcquire(&armed);
    EXPECT_EQ(armed, 1);  // 1, not VARIANT_TRUE
    ASSERT_EQ(control->put_AutoAcquire(0), S_OK);
    control->get_AutoAcquire(&armed);
    EXPECT_EQ(armed, 0);
    EXPECT_EQ(CallsOf("OVX_set_auto_acquire"),
              (std::vector<std::string>{"OVX_set_auto_acquire 15 15 40 1", "OVX_set_auto_acquire 15 15 40 0"}));
    // Disarming needs no gate.
    SettingsAccessor().WriteBool("OVX", "CALIB_OVERRIDE", false);
    // Disarming goes to the library even with the gate closed again.
    EXPECT_EQ(control->put_AutoAcquire(0), S_OK);
    EXPECT_EQ(CallsOf("OVX_set_auto_acquire").size(), 3u);
    // Re-initialisation re-arms with the flag the control holds.
    SettingsAccessor().WriteBool("OVX", "CALIB_OVERRIDE", true);
    // Armed with the override, so the reload must re-arm with 1.
    control->put_AutoAcquire(VARIANT_TRUE);
    ClearCallLog();
    VARIANT_BOOL ok = 0;
    control->Reinitialize(&ok);
    EXPECT_EQ(CallLog().back(), "OVX_set_auto_acquire 15 15 40 1");
    EXPECT_EQ(control->get_AutoAcquire(nullptr), E_POINTER);
}

}  // namespace
