#pragma once
// What the image's and the view set's DICOM members share: the file name a
// host passes, and the new UIDs of the series and study above an object
// that is about to be written.

#include <win/oleauto.h>

#include <string>

namespace ovxdata {

// The start of every import and export: E_POINTER for a null Result, which
// is 0 from here on, STG_E_FILENOTFOUND for an empty name, else S_OK with
// the name as text (a Windows path, as the host gave it).
HRESULT TakeFileName(BSTR name, VARIANT_BOOL* result, std::string& text);
// Where the toolkit opens that file: the name mapped into the machine root.
std::string HostFileName(const std::string& windowsName);
// The series' and then the study's UID that the object reaches, when it can
// be read and is empty, becomes a new UID of its kind.
void PrepareRecordUids(IUnknown* object);

}  // namespace ovxdata
