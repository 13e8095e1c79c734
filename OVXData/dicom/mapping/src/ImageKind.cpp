// The kind of an image file and its photometric names.

#include "mapping/ImageKind.h"

#include "MappedTags.h"

using namespace mapping_detail;

namespace {

// True only when text equals one of values exactly; an empty list of values gives false.
bool IsAnyOf(const std::string& text, std::initializer_list<const char*> values)
{
    for (const char* value : values) {
        if (text == value)
            return true;
    }
    return false;
}

}  // namespace

// If either tag is missing the result is kUnknownKind, even when the other tag alone would decide
// the kind. The checks run in order, so the secondary capture class wins over a modality of "IO",
// "PX" or "XC".
LONG ImageSourceFromDataSet(const DicomDataSet& set)
{
    std::string sopClass, modality;
    if (!set.TryGetString(kSopClassUidTag, VR_UI, sopClass) || !set.TryGetString(kModalityTag, VR_CS, modality))
        return kUnknownKind;
    if (sopClass == "1.2.840.10008.5.1.4.1.1.7")
        return kSecondaryCaptureKind;
    if (modality == "IO" || IsAnyOf(sopClass, {"1.2.840.10008.5.1.4.1.1.1.3", "1.2.840.10008.5.1.4.1.1.1.3.1"}))
        return kIntraOralKind;
    if (modality == "PX")
        return kDigitalXrayKind;
    if (modality == "XC" || IsAnyOf(sopClass, {"1.2.840.10008.5.1.4.1.1.77.1.4", "1.2.840.10008.5.1.4.1.1.77.1.1",
                                               "1.2.840.10008.5.1.4.1.1.77.1.2", "1.2.840.10008.5.1.4.1.1.77.1.3"}))
        return kPhotographKind;
    return kUnknownKind;
}

// The index in kPhotometricNames is the enum value, and a name not in the table falls back to
// MONOCHROME1.
PHOTOMETRIC_REPRESENTATION PhotometricFromName(std::string_view name)
{
    for (std::size_t i = 0; i < std::size(kPhotometricNames); ++i) {
        if (name == kPhotometricNames[i])
            return static_cast<PHOTOMETRIC_REPRESENTATION>(i);
    }
    return PHOTO_REP_MONOCHROME1;
}
