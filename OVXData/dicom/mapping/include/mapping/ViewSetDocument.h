// A view set in its private block of group 0009 (one item block per slot),
// and the Comprehensive Structured Report document that carries it. The
// view set comes as IUnknown: it is asked for IOVXViewSet, and through its
// parents for IOVXSeries, IOVXStudy and IOVXPatient.
#pragma once

#include "dicom/DicomDataSet.h"

#include <ovxdata/interfaces.h>

#include <string_view>

// The SOP class of the documents this system writes: comprehensive SR.
inline constexpr const char* kViewSetDocumentClass = "1.2.840.10008.5.1.4.1.1.88.33";

// A structured-report SOP class that can carry a view set: basic text,
// enhanced or comprehensive.
bool IsStructuredReportClass(std::string_view sopClass);
// An SR document of such a class, of modality "SR", that holds the
// view-set block.
bool IsViewSetDocument(const DicomDataSet& set);

// Empties the view set, then fills it from the block and removes its
// duplicate slots; false when it is no view set, the set holds no view-set
// block, the view set cannot be emptied (then nothing is read into it) or
// it keeps duplicates it refuses to let go. Without keepUid, the SOP
// instance UID (then the block's UID) becomes the view set's.
bool ImportViewSet(const DicomDataSet& set, IUnknown* viewSet, bool keepUid);
// Writes the view set (without duplicate slots, with a UID) into its block,
// and, unless skipDocument, the document around it; the set is labelled
// with its character set when its texts need it. False when it is no view
// set, it keeps duplicates it refuses to let go (then nothing is written)
// or no creator slot of group 0009 is free.
bool ExportViewSet(IUnknown* viewSet, DicomDataSet& set, bool skipDocument);
// The SR document's elements and the patient, study, series and equipment
// modules; false, before anything is written, when the view set answers no
// series, study or patient.
bool ExportViewSetDocument(IUnknown* viewSet, DicomDataSet& set);
// Removes each slot whose Number, or whose four rectangle values, an earlier
// slot has; a slot that cannot be fetched ends the pass, so it and the slots
// before it stay. True once the view set holds the slots that rule keeps, in
// their order: also a host's view set that refuses put_Item, or Remove at
// one index, gets there whenever the put_Item and Remove calls it accepts
// can. False when it is no view set, or when it keeps a duplicate through
// every way tried: then its slots are left in their first order, no item
// in two slots.
bool RemoveDuplicateViewSetItems(IUnknown* viewSet);
