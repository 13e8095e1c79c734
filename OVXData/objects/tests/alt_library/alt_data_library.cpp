// A second data library, for the tests of the factory's plug-in seam and of
// the query dialog: it serves the ProgIDs "OVXAltData.OVXPatient",
// "OVXAltData.OVXDataQuery" and "OVXAltData.Settings" with classes built on
// the default library's; its records can be told from the default
// library's, and its searches find what a test scripts.

#include "data_query.h"
#include "data_settings.h"
#include "records.h"
#include "alt_query_script.h"

#include <ovx/com/connection.h>
#include <ovx/com/registration.h>

#include <vector>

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

// A search of this library reports the records a test gave it (one new
// patient when it was given none), through the operations the default query
// keeps for libraries built on it and, unless told otherwise, through
// ProcessMatch events, stopping when a sink answers "stop".
class AltQuery : public ovxdata::OVXDataQuery, public MadeAs<AltQuery> {
public:
    using MadeAs<AltQuery>::Make;
    AltQuery() : container_(this), script_(this) { points_.Add(&container_, DIOVXDataQueryEvents::iid); }

    STDMETHODIMP DoQuery(VARIANT SearchLevel, LONG* Total) override {
        ++searches_;
        levelAsked_ = SearchLevel.vt == VT_I4 ? SearchLevel.lVal : -1;
        ReleaseAllResults();
        std::vector<ovx::com::ComPtr<IDispatch>> found = records_;
        if (found.empty()) {
            ovx::com::ComPtr<AltPatient> match = ovx::com::ComPtr<AltPatient>::Adopt(AltPatient::Make());
            if (!match) return E_OUTOFMEMORY;
            found.emplace_back(static_cast<IDispatch*>(static_cast<IOVXPatient*>(match.Get())));
        }
        LONG reported = 0;
        for (const auto& record : found) {
            const HRESULT hr = AddMatch(record.Get());
            if (FAILED(hr)) return hr;
            ++reported;
            if (!(flags_ & kAltNoEvents) && !RaiseMatch(record.Get())) break;
        }
        lastSearchLevel_ = levelAsked_ >= 0 && levelAsked_ <= 3 ? SEARCH_LEVEL(levelAsked_) : PATIENT_LEVEL;
        if (flags_ & kAltFailSearch) return E_FAIL;
        if (Total) *Total = reported;
        return S_OK;
    }
    STDMETHODIMP get_Count(LONG* pVal) override {
        const HRESULT hr = OVXDataQuery::get_Count(pVal);
        if (SUCCEEDED(hr) && (flags_ & kAltCountTooHigh)) ++*pVal;
        return hr;
    }
    HRESULT QueryOther(REFIID riid, void** object) override {
        if (riid == IConnectionPointContainer::iid && !(flags_ & kAltNoEvents)) *object = &container_;
        else if (riid == IAltQueryScript::iid) *object = &script_;
        else return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }

private:
    // The event's second argument goes by reference: the sink writes it.
    bool RaiseMatch(IDispatch* record) {
        VARIANT_BOOL proceed = VARIANT_TRUE;
        VARIANT args[2];
        VariantInit(&args[0]);
        VariantInit(&args[1]);
        args[0].vt = VT_DISPATCH;
        args[0].pdispVal = record;
        args[1].vt = VT_BOOL | VT_BYREF;
        args[1].pboolVal = &proceed;
        ++eventsRaised_;
        points_.Get(DIOVXDataQueryEvents::iid)->Fire(1, {args[0], args[1]});
        if (proceed == 0) ++stopAnswers_;
        return proceed != 0;
    }

    // A further interface of the query, sharing its identity and count.
    template <class I>
    class Part : public I {
    public:
        explicit Part(AltQuery* owner) : owner_(owner) {}
        STDMETHODIMP QueryInterface(REFIID riid, void** object) override { return owner_->QueryInterface(riid, object); }
        STDMETHODIMP_(ULONG) AddRef() override { return owner_->AddRef(); }
        STDMETHODIMP_(ULONG) Release() override { return owner_->Release(); }

    protected:
        AltQuery* owner_;
    };

    class Container final : public Part<IConnectionPointContainer> {
    public:
        using Part::Part;
        STDMETHODIMP EnumConnectionPoints(IEnumConnectionPoints** points) override {
            return owner_->points_.Enumerate(owner_->Identity(), points);
        }
        STDMETHODIMP FindConnectionPoint(REFIID riid, IConnectionPoint** point) override {
            return owner_->points_.Find(riid, point);
        }
    };

    class Script final : public Part<IAltQueryScript> {
    public:
        using Part::Part;
        STDMETHODIMP AddRecord(IDispatch* record) override {
            if (!record) return E_POINTER;
            owner_->records_.emplace_back(record);
            return S_OK;
        }
        STDMETHODIMP SetBehaviour(LONG flags) override {
            owner_->flags_ = flags;
            return S_OK;
        }
        LONG STDMETHODCALLTYPE EventsRaised() override { return owner_->eventsRaised_; }
        LONG STDMETHODCALLTYPE StopAnswers() override { return owner_->stopAnswers_; }
        LONG STDMETHODCALLTYPE LevelAsked() override { return owner_->levelAsked_; }
        LONG STDMETHODCALLTYPE Searches() override { return owner_->searches_; }
    };

    Container container_;
    Script script_;
    ovx::com::ConnectionPoints points_;
    std::vector<ovx::com::ComPtr<IDispatch>> records_;
    LONG flags_ = 0;
    LONG eventsRaised_ = 0;
    LONG stopAnswers_ = 0;
    LONG levelAsked_ = -2;
    LONG searches_ = 0;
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
