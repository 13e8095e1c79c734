#pragma once
// The data factory: the host's entry into the data server and its plug-in
// seam. Patients, queries and settings objects come from the data library
// that the setting Data/Library names (by the ProgID "<library>.<class>"),
// so another library serving the same interfaces can take this one's place.
// Unassigned images and view sets come with a fresh patient, study and
// series above them.

#include <ovx/com/object.h>
#include <ovxdata/classes.h>

#include <string>

namespace ovxdata {

class OVXDataFactory : public ovx::com::Object<OVXDataFactory, ovx::com::Dual<IOVXDataFactory>> {
public:
    OVXDataFactory();  // reads the library name

    STDMETHODIMP CreatePatient(IOVXPatient** ppPatient) override;
    STDMETHODIMP CreateDataQuery(IOVXDataQuery** ppQuery) override;
    STDMETHODIMP CreateDataSettings(IOVXDataSettings** ppSettings) override;
    STDMETHODIMP CreateUnassignedImage(IOVXImage** ppImage) override;
    STDMETHODIMP CreateUnassignedViewSet(IOVXViewSet** ppViewSet) override;
    STDMETHODIMP get_LibraryName(BSTR* pVal) override;
    STDMETHODIMP put_LibraryName(BSTR newVal) override;

private:
    // An object of the configured library's class, by its ProgID.
    HRESULT CreateFromLibrary(const char* className, REFIID riid, void** object);
    // A new patient (of the configured library), its study and their series.
    HRESULT CreateUnassignedSeries(ovx::com::ComPtr<IOVXSeries>* series);
    // A new record of that series (its CreateImage or CreateViewSet).
    template <class Made>
    HRESULT CreateUnassigned(HRESULT (STDMETHODCALLTYPE IOVXSeries::*create)(Made**), Made** out);

    std::string libraryName_;
};

}  // namespace ovxdata
