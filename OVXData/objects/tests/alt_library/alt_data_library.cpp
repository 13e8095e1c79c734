// A second data library, for the tests of the factory's plug-in seam: it
// serves the ProgIDs "OVXAltData.OVXPatient", "OVXAltData.OVXDataQuery" and
// "OVXAltData.Settings" with classes built on the default library's, and
// its records and searches can be told from the default library's.

#include "data_query.h"
#include "data_settings.h"
#include "records.h"

#include <ovx/com/registration.h>

#define ALT_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr CLSID kAltPatient = OVX_GUID("{6A3C51E2-0F7B-4D8E-9C1A-2B4D6E8F0A11}");
constexpr CLSID kAltQuery = OVX_GUID("{6A3C51E2-0F7B-4D8E-9C1A-2B4D6E8F0A12}");
constexpr CLSID kAltSettings = OVX_GUID("{6A3C51E2-0F7B-4D8E-9C1A-2B4D6E8F0A13}");

// A class built on one of the default library's: made as itself, with one
// reference for the caller.
template <class Derived>
struct MadeAs {
    static Derived* Make() {
        auto* made = new (std::nothrow) Derived;
        if (made) made->AddRef();
        return made;
    }
};

// Every patient of this library says where it comes from.
class AltPatient : public ovxdata::OVXPatient, public MadeAs<AltPatient> {
public:
    using MadeAs<AltPatient>::Make;
    AltPatient() {
        BSTR origin = SysAllocString(u"OVXAltData patient");
        put_Comments(origin);
        SysFreeString(origin);
    }
};

// A search of this library finds one patient, through the operations the
// default query keeps for libraries built on it.
class AltQuery : public ovxdata::OVXDataQuery, public MadeAs<AltQuery> {
public:
    using MadeAs<AltQuery>::Make;
    STDMETHODIMP DoQuery(VARIANT, LONG* Total) override {
        ReleaseAllResults();
        ovx::com::ComPtr<AltPatient> match = ovx::com::ComPtr<AltPatient>::Adopt(AltPatient::Make());
        if (!match) return E_OUTOFMEMORY;
        const HRESULT hr = AddMatch(static_cast<IDispatch*>(static_cast<IOVXPatient*>(match.Get())));
        if (FAILED(hr)) return hr;
        lastSearchLevel_ = PATIENT_LEVEL;
        if (Total) *Total = 1;
        return S_OK;
    }
};

template <class T>
HRESULT ClassObjectOf(REFIID riid, void** object) {
    return ovx::com::MakeClassObject<ovx::com::ClassFactory<T>>(riid, object);
}

ovx::com::ClassRegistration Row(const CLSID& clsid, const char* name, const char* progId,
                                const char* independent) {
    ovx::com::ClassRegistration r;
    r.clsid = clsid;
    r.name = name;
    r.progId = progId;
    r.versionIndependentProgId = independent;
    return r;
}

const ovx::com::ClassEntry kClasses[] = {
    {Row(kAltPatient, "OVXPatient", "OVXAltData.OVXPatient.1", "OVXAltData.OVXPatient"), &ClassObjectOf<AltPatient>},
    {Row(kAltQuery, "OVXDataQuery", "OVXAltData.OVXDataQuery.1", "OVXAltData.OVXDataQuery"), &ClassObjectOf<AltQuery>},
    {Row(kAltSettings, "Settings", "OVXAltData.Settings.1", "OVXAltData.Settings"),
     &ClassObjectOf<ovxdata::Settings>},
};
constexpr std::size_t kCount = sizeof kClasses / sizeof kClasses[0];

}  // namespace

ALT_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, LPVOID* object) {
    return ovx::com::ServerGetClassObject(kClasses, kCount, clsid, riid, object);
}

ALT_EXPORT HRESULT DllCanUnloadNow() { return ovx::com::ModuleLockCount() == 0 ? S_OK : S_FALSE; }

ALT_EXPORT HRESULT DllRegisterServer() {
    const std::string path = ovx::com::ModulePathOf(reinterpret_cast<const void*>(&DllRegisterServer));
    return ovx::com::ServerRegisterClasses(kClasses, kCount, path.c_str());
}

ALT_EXPORT HRESULT DllUnregisterServer() { return ovx::com::ServerUnregisterClasses(kClasses, kCount); }
