// The image's annotation picture (a 1-bit bitmap) to and from overlay group
// 6000. The overlay bits are packed as DICOM packs them: pixels row by row
// without row padding, the first pixel in the least significant bit. Files
// of earlier versions of this system held the bitmap's own bytes (rows
// padded to 32 bits, the leftmost pixel in the most significant bit, only
// as many bytes as the packed form needs); they are read that way still.
#pragma once

#include "dicom/DicomDataSet.h"

#include <ovxdata/interfaces.h>

#include <string_view>

// Replaces the overlay elements with the picture's bitmap; a null picture,
// or one without a bitmap, removes them; a bitmap that is not 1 bit per
// pixel with addressable bits, or larger than 65535 pixels a side, leaves
// them as they are.
void ExportOverlayPicture(IPictureDisp* picture, DicomDataSet& set);
// A new picture (owning a top-down 1-bit bitmap) from a valid overlay;
// false for a set without one, or whose data are shorter than its size.
bool ImportOverlayPicture(const DicomDataSet& set, bool earlierLayout, IPictureDisp** picture);

// The same for the image's Annotations: nothing happens when it cannot be
// read. Import takes the implementation class UID of the file the set came
// from; true when the overlay became the image's annotation.
void ExportOverlay(IOVXImage* image, DicomDataSet& set);
bool ImportOverlay(const DicomDataSet& set, IOVXImage* image, std::string_view implementationClassUid);
