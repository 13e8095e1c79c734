/*
 * Moves a DICOM data set into or out of one object. It asks the object for the patient, study,
 * series and image interfaces in that order and runs the matching import or export for each
 * interface it offers. An object offering several interfaces adds several modules to the same set.
 * Image export, which labels the character set last, therefore follows the other modules. Both
 * directions always return true.
 */
#include "mapping/ObjectMapping.h"

#include "mapping/ImageMapping.h"
#include "mapping/RecordModules.h"

#include <ovx/com/object.h>

using ovx::com::ComPtr;

namespace {

// The object's interface I, or null when it offers none.
template <class I>
ComPtr<I> Offered(IUnknown* object)
{
    ComPtr<I> offered;
    // A null object yields an empty pointer without any call, and a failed query also returns
    // empty.
    if (object && FAILED(object->QueryInterface(I::iid, offered.PutVoid())))
        offered.Reset();
    return offered;
}

}  // namespace

bool ImportObjects(const DicomDataSet& set, IUnknown* object, std::string_view implementationClassUid)
{
    if (const ComPtr<IOVXPatient> patient = Offered<IOVXPatient>(object))
        ImportPatient(set, patient.Get());
    if (const ComPtr<IOVXStudy> study = Offered<IOVXStudy>(object))
        ImportStudy(set, study.Get());
    if (const ComPtr<IOVXSeries> series = Offered<IOVXSeries>(object))
        ImportSeries(set, series.Get());
    if (const ComPtr<IOVXImage> image = Offered<IOVXImage>(object))
        ImportImage(set, image.Get(), implementationClassUid);
    return true;
}

bool ExportObjects(IUnknown* object, DicomDataSet& set, bool includePixels)
{
    if (const ComPtr<IOVXPatient> patient = Offered<IOVXPatient>(object))
        ExportPatient(patient.Get(), set);
    if (const ComPtr<IOVXStudy> study = Offered<IOVXStudy>(object))
        ExportStudy(study.Get(), set);
    if (const ComPtr<IOVXSeries> series = Offered<IOVXSeries>(object))
        ExportSeries(series.Get(), set);
    if (const ComPtr<IOVXImage> image = Offered<IOVXImage>(object))
        ExportImage(image.Get(), set, includePixels);
    return true;
}
