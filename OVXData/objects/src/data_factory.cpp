#include "data_factory.h"

#include "property_routines.h"

#include <settings/settings_accessor.h>
#include <settings/settings_keys.h>

namespace ovxdata {
namespace {

using ovx::com::ComPtr;
namespace Keys = SettingsKeys::Data;

constexpr char kDefaultLibrary[] = "OVXData";
constexpr char kLibrarySuffix[] = ".DLL";

std::string ConfiguredLibrary() {
    char name[MAX_PATH] = {};
    if (!SettingsAccessor().ReadString(Keys::kCategory, Keys::Library, name, sizeof name))
        return kDefaultLibrary;
    std::string library = name;
    // A file name in the setting names the library too, but only in these
    // exact letters: "OVXData.dll" stays as it is (and resolves nothing).
    const std::size_t n = sizeof kLibrarySuffix - 1;
    if (library.size() >= n && library.compare(library.size() - n, n, kLibrarySuffix) == 0)
        library.resize(library.size() - n);
    return library;
}

}  // namespace

OVXDataFactory::OVXDataFactory() : libraryName_(ConfiguredLibrary()) {}

HRESULT OVXDataFactory::CreateFromLibrary(const char* className, REFIID riid, void** object) {
    BSTR progId = BstrFromAnsi(libraryName_ + "." + className);
    if (!progId) return E_OUTOFMEMORY;
    CLSID clsid{};
    HRESULT hr = CLSIDFromProgID(progId, &clsid);
    SysFreeString(progId);
    if (FAILED(hr)) return hr;
    return CoCreateInstance(clsid, nullptr, CLSCTX_ALL, riid, object);
}

STDMETHODIMP OVXDataFactory::CreatePatient(IOVXPatient** ppPatient) {
    return CreateFromLibrary("OVXPatient", IOVXPatient::iid, reinterpret_cast<void**>(ppPatient));
}

STDMETHODIMP OVXDataFactory::CreateDataQuery(IOVXDataQuery** ppQuery) {
    return CreateFromLibrary("OVXDataQuery", IOVXDataQuery::iid, reinterpret_cast<void**>(ppQuery));
}

STDMETHODIMP OVXDataFactory::CreateDataSettings(IOVXDataSettings** ppSettings) {
    return CreateFromLibrary("Settings", IOVXDataSettings::iid, reinterpret_cast<void**>(ppSettings));
}

HRESULT OVXDataFactory::CreateUnassignedSeries(ComPtr<IOVXSeries>* series) {
    ComPtr<IOVXPatient> patient;
    HRESULT hr = CreatePatient(patient.Put());  // through the configured library
    if (FAILED(hr)) return hr;
    ComPtr<IOVXStudy> study;
    hr = patient->CreateStudy(study.Put());
    if (FAILED(hr)) return hr;
    return study->CreateSeries(series->Put());
}

// The image or view set keeps its series, which keeps its study, which
// keeps its patient: the caller's one reference holds the whole chain.
template <class Made>
HRESULT OVXDataFactory::CreateUnassigned(HRESULT (STDMETHODCALLTYPE IOVXSeries::*create)(Made**), Made** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    ComPtr<IOVXSeries> series;
    HRESULT hr = CreateUnassignedSeries(&series);
    if (FAILED(hr)) return hr;
    ComPtr<Made> made;
    hr = (series.Get()->*create)(made.Put());
    if (FAILED(hr)) return hr;
    return made->QueryInterface(Made::iid, reinterpret_cast<void**>(out));
}

STDMETHODIMP OVXDataFactory::CreateUnassignedImage(IOVXImage** ppImage) {
    return CreateUnassigned(&IOVXSeries::CreateImage, ppImage);
}

STDMETHODIMP OVXDataFactory::CreateUnassignedViewSet(IOVXViewSet** ppViewSet) {
    return CreateUnassigned(&IOVXSeries::CreateViewSet, ppViewSet);
}

STDMETHODIMP OVXDataFactory::get_LibraryName(BSTR* pVal) {
    if (pVal) *pVal = BstrFromAnsi(libraryName_);
    return S_OK;
}

// A new name is taken only when its library serves patients and queries;
// it then holds for every later factory, in any process.
STDMETHODIMP OVXDataFactory::put_LibraryName(BSTR newVal) {
    const std::string kept = libraryName_;
    libraryName_ = AnsiFromWide(newVal, SysStringLen(newVal));
    ComPtr<IOVXPatient> patient;
    ComPtr<IOVXDataQuery> query;
    HRESULT hr = CreatePatient(patient.Put());
    if (SUCCEEDED(hr)) hr = CreateDataQuery(query.Put());
    if (FAILED(hr)) {
        libraryName_ = kept;
        return S_FALSE;
    }
    SettingsAccessor().WriteString(Keys::kCategory, Keys::Library, libraryName_.c_str());
    return S_OK;
}

}  // namespace ovxdata
