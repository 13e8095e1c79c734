// The control on the simulated remote: the real acquisition library and
// its driver interface beside the control, the kernel host with the
// driver, a plugged remote. The control binds the library and answers for
// the simulated sensor; a second process binds too but finds acquisition
// held by this one ("not initialised"); another program reaches the
// calibration interface late-bound, as the diagnostic utility does.

#include "calibration_file_writer.h"

#include <ovx/com/object.h>
#include <ovx/kernel/kernel_control.h>
#include <ovx/platform/clock.h>
#include <ovx/platform/machine_root.h>
#include <ovx/platform/ui_automation.h>
#include <ovx/testing/machine.h>
#include <ovxgrab/ovxgrab.h>
#include <ovxxray/classes.h>
#include <settings/settings_accessor.h>
#include <win/kernel.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

extern "C" HRESULT DllRegisterServer();
extern "C" HRESULT DllUnregisterServer();

namespace {

using ovx::com::ComPtr;
using ovx::kernel::KernelControl;

constexpr int kSerial = 2004711;
// Size code 1 in the identification block (the serial's first digit would say 2).
const std::string kRemote = "sensor=vlsta serial=" + std::to_string(kSerial) + " size=1 width=120 height=90 noise=0";

ComPtr<IAcquireCtrl> CreateControl() {
    ComPtr<IAcquireCtrl> control;
    EXPECT_EQ(CoCreateInstance(ovxxray::CLSID_AcquireCtrl, nullptr, CLSCTX_INPROC_SERVER, IAcquireCtrl::iid,
                               control.PutVoid()),
              S_OK);
    return control;
}

std::u16string Text(ICalibProps* calib, HRESULT (ICalibProps::*get)(BSTR*)) {
    BSTR b = nullptr;
    EXPECT_EQ((calib->*get)(&b), S_OK);
    std::u16string s = b ? b : u"";
    SysFreeString(b);
    return s;
}

template <class Fn>
Fn LibraryExport(const char* name) {
    return reinterpret_cast<Fn>(GetProcAddress(GetModuleHandleA("OVXGRAB.DLL"), name));
}

class OnTheRemote : public testing::Test {
protected:
    void SetUp() override {
        ovx::platform::SetTimeScale(20);
        ovx::ui::SetMessageBoxPolicy(ovx::ui::MessageBoxPolicy::DefaultButton);
        const std::string system = ovx::platform::KnownFolderPath(ovx::platform::KnownFolder::System);
        ASSERT_TRUE(CopyFileA(USBOVX2_FILE, (system + "\\usbovx2.sys").c_str(), FALSE));
        ASSERT_TRUE(SettingsAccessor().WriteString("USB", "upgrade_override", "YES"));
        kernel_ = KernelControl::Connect();
        ASSERT_NE(kernel_, nullptr);
        for (int port : kernel_->Ports()) kernel_->Unplug(port);
        LONG status = -1;
        port_ = kernel_->Plug("ovxsim", kRemote, &status);
        ASSERT_GT(port_, 0);
        ASSERT_EQ(CoInitialize(nullptr), S_OK);
        ASSERT_EQ(DllRegisterServer(), S_OK);
    }
    void TearDown() override {
        DllUnregisterServer();
        CoUninitialize();
        if (kernel_)
            for (int port : kernel_->Ports()) kernel_->Unplug(port);
    }
    std::unique_ptr<KernelControl> kernel_;
    int port_ = -1;
};

// Exit codes: 0 when the control bound the library and a take reports
// "not initialised"; otherwise which step failed.
OVX_CHILD_PROCESS(SecondHost) {
    if (CoInitialize(nullptr) != S_OK) return 10;
    int result = 0;
    {
        ComPtr<IAcquireCtrl> control = CreateControl();
        VARIANT_BOOL loaded = 0;
        if (!control || control->IsDriverLoaded(&loaded) != S_OK || loaded != 1) {
            result = 11;
        } else {
            auto take = LibraryExport<OVX_take_xray_fn>("OVX_take_xray");
            std::vector<std::uint8_t> image(2 * 120 * 90);
            const int taken = take ? take(0, 0, image.data()) : 0;
            result = taken == OVX_ERR_NOT_INITIALIZED ? 0 : 20 + (taken < 0 ? -taken : 9);
        }
    }
    CoUninitialize();
    return result;
}

// The calibration interface late-bound by dispid, from a program that
// creates the control by its ProgID. Exit codes: 0, or the step that failed.
OVX_CHILD_PROCESS(CalibrationByDispid) {
    if (CoInitialize(nullptr) != S_OK) return 10;
    int result = 0;
    {
        CLSID clsid{};
        ComPtr<IUnknown> control;
        ComPtr<IDispatch> calibration;
        if (CLSIDFromProgID(u"OVXXray.AcquireCtrl.1", &clsid) != S_OK ||
            CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IUnknown::iid, control.PutVoid()) != S_OK ||
            control->QueryInterface(ICalibProps::iid, calibration.PutVoid()) != S_OK)
            return 11;
        auto invoke = [&](DISPID id, WORD kind, std::vector<VARIANT> args, VARIANT* out) {
            DISPID named = DISPID_PROPERTYPUT;
            DISPPARAMS params{args.data(), kind == DISPATCH_PROPERTYPUT ? &named : nullptr,
                              static_cast<UINT>(args.size()), kind == DISPATCH_PROPERTYPUT ? 1u : 0u};
            return calibration->Invoke(id, IID_NULL, 0, kind, &params, out, nullptr, nullptr);
        };
        auto text = [](const char16_t* s) {
            VARIANT v;
            VariantInit(&v);
            v.vt = VT_BSTR;
            v.bstrVal = SysAllocString(s);
            return v;
        };
        VARIANT folder;
        VariantInit(&folder);
        if (invoke(3126, DISPATCH_PROPERTYGET, {}, &folder) != S_OK || folder.vt != VT_BSTR ||
            std::u16string(folder.bstrVal) != u"C:\\Sensors")
            result = 12;
        VariantClear(&folder);

        VARIANT_BOOL found = 0;
        BSTR path = nullptr;
        VARIANT lookup[3];
        VariantInit(&lookup[0]);
        lookup[0].vt = VT_BOOL | VT_BYREF;
        lookup[0].pboolVal = &found;
        VariantInit(&lookup[1]);
        lookup[1].vt = VT_BSTR | VT_BYREF;
        lookup[1].pbstrVal = &path;
        VariantInit(&lookup[2]);
        lookup[2].vt = VT_I4;
        lookup[2].lVal = kSerial;
        if (!result && (invoke(3127, DISPATCH_METHOD, {lookup[0], lookup[1], lookup[2]}, nullptr) != S_OK || found != 1 ||
                        !path || std::u16string(path) != u"C:\\Sensors\\ST2004711.COR"))
            result = 13;
        SysFreeString(path);

        for (VARIANT_BOOL expected : {VARIANT_BOOL(1), VARIANT_BOOL(0)}) {  // the second finds the file there
            VARIANT_BOOL installed = 5;
            VARIANT install[2];
            VariantInit(&install[0]);
            install[0].vt = VT_BOOL | VT_BYREF;
            install[0].pboolVal = &installed;
            install[1] = text(u"C:\\Incoming\\ST2004712.COR");
            if (!result && (invoke(3128, DISPATCH_METHOD, {install[0], install[1]}, nullptr) != S_OK ||
                            installed != expected))
                result = expected ? 14 : 15;
            VariantClear(&install[1]);
        }

        VARIANT other = text(u"C:\\Other Sensors");
        VARIANT back;
        VariantInit(&back);
        if (!result && (invoke(3126, DISPATCH_PROPERTYPUT, {other}, nullptr) != S_OK ||
                        invoke(3126, DISPATCH_PROPERTYGET, {}, &back) != S_OK || back.vt != VT_BSTR ||
                        std::u16string(back.bstrVal) != u"C:\\Other Sensors"))
            result = 16;
        VariantClear(&other);
        VariantClear(&back);
    }
    CoUninitialize();
    return result;
}

TEST_F(OnTheRemote, AnotherProgramUsesTheCalibrationInterfaceByDispid) {
    ASSERT_TRUE(SettingsAccessor().WriteString("OVX", "SYSTEM_PATH", "C:\\Sensors"));
    ovxgrab::testing::CalibrationFile file;
    file.width = 120;
    file.height = 90;
    ASSERT_TRUE(ovxgrab::testing::WriteCalibrationFile("C:\\Sensors", kSerial, file));
    ASSERT_TRUE(ovxgrab::testing::WriteCalibrationFile("C:\\Incoming", 2004712, file));
    EXPECT_EQ(ovx::testing::StartChild("CalibrationByDispid").Wait(), 0);
    // Installed byte for byte.
    std::ifstream a(ovx::platform::HostPath("C:\\Incoming\\ST2004712.COR"), std::ios::binary);
    std::ifstream b(ovx::platform::HostPath("C:\\Sensors\\ST2004712.COR"), std::ios::binary);
    const std::string source((std::istreambuf_iterator<char>(a)), {}), copy((std::istreambuf_iterator<char>(b)), {});
    EXPECT_FALSE(source.empty());
    EXPECT_EQ(copy, source);
}

TEST_F(OnTheRemote, TheControlBindsTheLibraryAndAnswersForTheSensor) {
    ComPtr<IAcquireCtrl> control = CreateControl();
    ASSERT_TRUE(control);
    VARIANT_BOOL loaded = 0;
    ASSERT_EQ(control->IsDriverLoaded(&loaded), S_OK);
    EXPECT_EQ(loaded, 1);
    // The library the control bound is the one beside it.
    char file[MAX_PATH] = {};
    ASSERT_NE(GetModuleHandleA("OVXGRAB.DLL"), nullptr);
    GetModuleFileNameA(GetModuleHandleA("OVXGRAB.DLL"), file, sizeof file);
    EXPECT_NE(std::string(file).find("OVXGRAB.so"), std::string::npos) << file;

    ComPtr<ICalibProps> calib;
    ASSERT_EQ(control->QueryInterface(ICalibProps::iid, calib.PutVoid()), S_OK);
    EXPECT_EQ(Text(calib.Get(), &ICalibProps::get_SensorID), u"2004711");
    EXPECT_EQ(Text(calib.Get(), &ICalibProps::get_SensorSize), u"1");

    // Idle remote: what the library reports, through the calibration gate
    // (no calibration file for this sensor).
    LONG status = -1;
    ASSERT_EQ(control->GetImageStatus(&status), S_OK);
    const int raw = LibraryExport<OVX_get_image_status_fn>("OVX_get_image_status")();
    const bool gated = raw == 2 || raw == 6 || raw == 7 || raw == 8 || raw == 9;
    EXPECT_EQ(status, gated ? 11 : raw);

    // Another host in another process binds the library but cannot take.
    EXPECT_EQ(ovx::testing::StartChild("SecondHost").Wait(), 0);

    // Re-initialisation keeps the binding and the sensor.
    VARIANT_BOOL ok = 0;
    ASSERT_EQ(control->Reinitialize(&ok), S_OK);
    EXPECT_EQ(ok, 1);
    EXPECT_EQ(Text(calib.Get(), &ICalibProps::get_SensorID), u"2004711");
}

}  // namespace
