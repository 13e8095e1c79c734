// The kind of an image file and its photometric names: what the image
// mapping reads from a data set before it fills an image.
#pragma once

#include "dicom/DicomDataSet.h"

#include <ovxdata/interfaces.h>

#include <string_view>

// Kinds of image (the image's ImageSource).
inline constexpr LONG kIntraOralKind = 0;
inline constexpr LONG kPhotographKind = 10;
inline constexpr LONG kDigitalXrayKind = 30;
inline constexpr LONG kSecondaryCaptureKind = 40;
inline constexpr LONG kUnknownKind = -1;

// The names of PHOTOMETRIC_REPRESENTATION 0 to 9.
inline constexpr std::string_view kPhotometricNames[] = {
    "MONOCHROME1", "MONOCHROME2", "PALETTE COLOR", "RGB",          "HSV",
    "ARGB",        "CMYK",        "YBR_FULL",      "YBR_FULL_422", "YBR_PARTIAL_422",
};

// The kind from SOP class and modality (both needed); -1 when neither
// settles it.
LONG ImageSourceFromDataSet(const DicomDataSet& set);
// The index of the name that equals the text exactly; MONOCHROME1 for any
// other text.
PHOTOMETRIC_REPRESENTATION PhotometricFromName(std::string_view name);
