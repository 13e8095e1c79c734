// The record and image mappings applied to a whole object chain. An image or
// a view set answers for its series, study and patient through its parent,
// so the one object is all these functions need to be handed.
#pragma once

#include "dicom/DicomDataSet.h"

#include <ovxdata/interfaces.h>

// For each of IOVXPatient, IOVXStudy, IOVXSeries and IOVXImage that the
// object offers, in that order, the import of that record. The image's
// pixels are not copied: they stay in the set. True.
bool ImportObjects(const DicomDataSet& set, IUnknown* object);
// The same order with the exports; the image's pixels are written only with
// includePixels. True.
bool ExportObjects(IUnknown* object, DicomDataSet& set, bool includePixels);
