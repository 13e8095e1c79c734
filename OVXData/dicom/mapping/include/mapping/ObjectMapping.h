// The record and image mappings applied to a whole object chain. An image or
// a view set answers for its series, study and patient through its parent,
// so the one object is all these functions need to be handed.
#pragma once

#include "dicom/DicomDataSet.h"
#include "dicom/DicomFile.h"

#include <ovxdata/interfaces.h>

#include <string_view>

// For each of IOVXPatient, IOVXStudy, IOVXSeries and IOVXImage that the
// object offers, in that order, the import of that record. The image's
// pixels are not copied: they stay in the set. The implementation class UID
// is that of the file the set was read from (the image's overlay was laid
// out differently by earlier versions). True.
bool ImportObjects(const DicomDataSet& set, IUnknown* object,
                   std::string_view implementationClassUid = kImplementationClassUid);
// The same order with the exports; the image's pixels are written only with
// includePixels. True.
bool ExportObjects(IUnknown* object, DicomDataSet& set, bool includePixels);
