#pragma once
// Test support: a host of the acquisition control. The control library is
// installed (copied) into a folder of the machine beside a stand-in
// acquisition library and its companion, registered by its own
// DllRegisterServer and created through the registry, as a host program
// meets it. Late-bound calls by dispid and by name; a property-change sink.

#include "fake_grab/fake_grab_folder.h"

#include <ovx/com/object.h>
#include <ovx/com/registration.h>
#include <ovx/testing/classes_root.h>
#include <ovxxray/classes.h>
#include <win/kernel.h>
#include <win/oleidl.h>
#include <win/registry.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace ovxxray::testing {

using ovx::com::ComPtr;

inline constexpr char kInstallFolder[] = "C:\\Program Files\\OVX";

using ovx::testing::ClassesRoot;
inline std::string ClassesValue(const std::string& key, const char* name = nullptr) {
    return ovx::testing::ClassesRootValue(key, name);
}

// The control installed beside a stand-in library (variant) and registered.
class ControlHost {
public:
    explicit ControlHost(const std::string& variant = "fakegrab_full", const std::string& folder = kInstallFolder)
        : folder_(folder) {
        PlantLibrary(folder, variant, "OVXGRAB.DLL");
        std::filesystem::copy_file(OVXXRAY_PATH, ovx::platform::HostPath(folder + "\\OVXXray.so"),
                                   std::filesystem::copy_options::overwrite_existing);
        module_ = LoadLibraryA((folder + "\\OVXXray.DLL").c_str());
    }
    ~ControlHost() {
        if (module_) FreeLibrary(module_);
    }
    HMODULE Module() const { return module_; }
    template <class Fn>
    Fn Export(const char* name) const {
        return reinterpret_cast<Fn>(GetProcAddress(module_, name));
    }
    HRESULT Register() const { return Export<HRESULT (*)()>("DllRegisterServer")(); }
    HRESULT Unregister() const { return Export<HRESULT (*)()>("DllUnregisterServer")(); }

    // A new control through the registry, by its ProgID.
    static ComPtr<IAcquireCtrl> Create() {
        CLSID clsid{};
        EXPECT_EQ(CLSIDFromProgID(u"OVXXray.AcquireCtrl.1", &clsid), S_OK);
        ComPtr<IAcquireCtrl> control;
        EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IAcquireCtrl::iid, control.PutVoid()), S_OK);
        return control;
    }

private:
    std::string folder_;
    HMODULE module_ = nullptr;
};

// A test of one control, made through the registry after the control's own
// registration; the stand-in's call log starts empty.
class HostedControlTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(CoInitialize(nullptr), S_OK);
        ASSERT_EQ(host_.Register(), S_OK);
        control_ = ControlHost::Create();
        ASSERT_TRUE(control_);
        ClearCallLog();
    }
    void TearDown() override {
        control_.Reset();
        host_.Unregister();
        CoUninitialize();
    }
    ControlHost host_;
    ComPtr<IAcquireCtrl> control_;
};

// ---- Late binding ----------------------------------------------------------------------
inline VARIANT Short(SHORT v) {
    VARIANT x;
    VariantInit(&x);
    x.vt = VT_I2;
    x.iVal = v;
    return x;
}
inline VARIANT Bool(bool v) {
    VARIANT x;
    VariantInit(&x);
    x.vt = VT_BOOL;
    x.boolVal = v ? VARIANT_TRUE : VARIANT_FALSE;
    return x;
}
inline VARIANT Long(LONG v) {
    VARIANT x;
    VariantInit(&x);
    x.vt = VT_I4;
    x.lVal = v;
    return x;
}

inline DISPID DispidOf(IDispatch* d, const std::u16string& name) {
    OLECHAR* names[] = {const_cast<OLECHAR*>(name.c_str())};
    DISPID id = DISPID_UNKNOWN;
    EXPECT_EQ(d->GetIDsOfNames(IID_NULL, names, 1, 0, &id), S_OK);
    return id;
}

inline HRESULT PutProperty(IDispatch* d, DISPID id, VARIANT value) {
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS args{&value, &named, 1, 1};
    return d->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYPUT, &args, nullptr, nullptr, nullptr);
}

// The value, converted to a 32-bit integer (texts stay in *text).
inline LONG GetProperty(IDispatch* d, DISPID id, std::u16string* text = nullptr, HRESULT* result = nullptr) {
    VARIANT v;
    VariantInit(&v);
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    const HRESULT hr = d->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &v, nullptr, nullptr);
    if (result) *result = hr;
    LONG out = 0;
    if (v.vt == VT_BSTR) {
        if (text) *text = v.bstrVal ? std::u16string(v.bstrVal) : u"";
    } else if (v.vt == VT_I2 || v.vt == VT_BOOL) {
        out = v.iVal;
    } else if (v.vt == VT_I4) {
        out = v.lVal;
    }
    VariantClear(&v);
    return out;
}

// ---- Property-change sink ----------------------------------------------------------------
class PropertySink : public ovx::com::Object<PropertySink, IPropertyNotifySink> {
public:
    std::vector<std::string> heard;
    HRESULT requestAnswer = S_OK;
    STDMETHODIMP OnChanged(DISPID id) override {
        heard.push_back("changed " + std::to_string(id));
        return S_OK;
    }
    STDMETHODIMP OnRequestEdit(DISPID id) override {
        heard.push_back("request " + std::to_string(id));
        return requestAnswer;
    }
};

inline DWORD Connect(IUnknown* control, IUnknown* sink, const IID& iid) {
    ComPtr<IConnectionPointContainer> container;
    EXPECT_EQ(control->QueryInterface(IConnectionPointContainer::iid, container.PutVoid()), S_OK);
    ComPtr<IConnectionPoint> point;
    EXPECT_EQ(container->FindConnectionPoint(iid, point.Put()), S_OK);
    DWORD cookie = 0;
    EXPECT_EQ(point->Advise(sink, &cookie), S_OK);
    return cookie;
}

}  // namespace ovxxray::testing
