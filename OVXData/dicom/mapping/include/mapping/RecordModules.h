// The patient, study and series records to and from the Patient, General
// Study and General Series modules, and the General Equipment module of
// every file this system writes. Imports take the data set first, exports
// the object first; the objects must not be null. A missing element leaves
// its property as it was (the patient's name excepted), and a date element
// that forms no valid date leaves its date property as it was too.
#pragma once

#include "dicom/DicomDataSet.h"

#include <ovxdata/interfaces.h>

#include <string>
#include <string_view>

bool ImportPatient(const DicomDataSet& set, IOVXPatient* patient);
bool ExportPatient(IOVXPatient* patient, DicomDataSet& set);
bool ImportStudy(const DicomDataSet& set, IOVXStudy* study);
bool ExportStudy(IOVXStudy* study, DicomDataSet& set);
bool ImportSeries(const DicomDataSet& set, IOVXSeries* series);
bool ExportSeries(IOVXSeries* series, DicomDataSet& set);

// (0008,1155) of the first item of (0008,1120); false when there is none.
bool ImportReferencedPatient(const DicomDataSet& set, std::string& uid);
// Replaces (0008,1120) with one item referring to the patient `uid`.
bool ExportReferencedPatient(DicomDataSet& set, std::string_view uid);

// Manufacturer, model, software version, station name and the institution
// settings; every element is added only where the set does not hold it.
void ExportEquipment(DicomDataSet& set);
