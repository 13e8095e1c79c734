// Rows of the generated dictionary tables (see tools/gen_dictionary.py).
#pragma once

#include <cstddef>
#include <cstdint>

namespace dicom_tables {

// One row of a generated table; Fill in DicomDictionary.cpp turns it into a map entry, casting vr
// to DicomVR.
struct DictionaryRow {
    std::uint32_t tag;
    std::uint32_t vr;  // the 16-bit DicomVR code
    const char* name;
};

// The arrays are declared here without bounds, so each comes with a separate count that Fill uses
// as its length.
extern const DictionaryRow kCommandRows[];
extern const std::size_t kCommandRowsCount;
extern const DictionaryRow kFileMetaRows[];
extern const std::size_t kFileMetaRowsCount;
extern const DictionaryRow kDirectoryRows[];
extern const std::size_t kDirectoryRowsCount;
extern const DictionaryRow kCurveRows[];
extern const std::size_t kCurveRowsCount;
extern const DictionaryRow kOverlayRows[];
extern const std::size_t kOverlayRowsCount;
extern const DictionaryRow kMainRows[];
extern const std::size_t kMainRowsCount;

}  // namespace dicom_tables
