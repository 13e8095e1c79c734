#pragma once
// What the image's and the view set's DICOM members share: the file name a
// host passes, and the new UIDs of the series and study above an object
// that is about to be written.

#include <win/oleauto.h>

#include <string>

namespace ovxdata {

// A host's file name as text (a Windows path); empty for none.
std::string FileNameText(BSTR name);
// Where the toolkit opens that file: the name mapped into the machine root.
std::string HostFileName(const std::string& windowsName);
// The series' and then the study's UID that the object reaches, when it can
// be read and is empty, becomes a new UID of its kind.
void PrepareRecordUids(IUnknown* object);

}  // namespace ovxdata
