/*
 * Holds the steps that the image's and the view set's DICOM import and export share. EnsureUid
 * works through whichever record interface the object answers, and PrepareRecordUids applies it
 * first to the series and then to the study.
 */
#include "dicom_files.h"

#include "property_routines.h"

#include <mapping/DicomValues.h>
#include <ovx/com/object.h>
#include <ovx/platform/machine_root.h>
#include <ovxdata/interfaces.h>

namespace ovxdata {
namespace {

// Gives the record's UID a new value of `kind` when it reads empty.
template <class Record>
void EnsureUid(IUnknown* object, unsigned kind) {
    ovx::com::ComPtr<Record> record;
    if (FAILED(object->QueryInterface(Record::iid, record.PutVoid())) || !record) return;
    BSTR uid = nullptr;
    // A UID that cannot be read counts as not empty and is left alone.
    const bool empty = SUCCEEDED(record->get_UID(&uid)) && SysStringLen(uid) == 0;
    SysFreeString(uid);
    if (!empty) return;
    BSTR fresh = BstrFromAnsi(NewUid(kind));
    record->put_UID(fresh);
    SysFreeString(fresh);
}

}  // namespace

HRESULT TakeFileName(BSTR name, VARIANT_BOOL* result, std::string& text) {
    if (!result) return E_POINTER;
    *result = 0;
    // SysStringLen of a null name is 0, so a null name is handled the same as an empty one.
    text = AnsiFromWide(name, SysStringLen(name));
    return text.empty() ? STG_E_FILENOTFOUND : S_OK;
}

std::string HostFileName(const std::string& windowsName) { return ovx::platform::HostPath(windowsName); }

void PrepareRecordUids(IUnknown* object) {
    EnsureUid<IOVXSeries>(object, kSeriesUidKind);
    EnsureUid<IOVXStudy>(object, kStudyUidKind);
}

}  // namespace ovxdata
