// The image's display LUT to and from the VOI LUT module, and one LUT object
// to and from a LUT descriptor (entries, first mapped value, bits; 0 entries
// meaning 65536) with its 16-bit data.
#pragma once

#include "dicom/DicomDataSet.h"

#include <ovxdata/interfaces.h>

// Descriptor values into NumEntries, LutBase and LutBits (each when
// present); the data into LutData only when LutBits is not 0 and the data
// hold exactly the described entries. True when the data were taken.
bool ImportLut(IOVXImageLUT* lut, const DicomDataSet& set, DicomTag descriptorTag, DicomTag dataTag);
// Adds the descriptor and, when LutData can be read, the described entries
// as OW (entries the array lacks are written as 0). True when a LUT is given.
bool ExportLut(IOVXImageLUT* lut, DicomDataSet& set, DicomTag descriptorTag, DicomTag dataTag);

// Clears the LUT, then reads Window Center and Width (their integer part)
// and the first item of the VOI LUT Sequence. True when a LUT is given.
bool ImportVoiLut(const DicomDataSet& set, IOVXImageLUT* lut);
// Window elements when WindowWidth is above 0 (otherwise those the set
// holds stay); the VOI LUT Sequence when UseLUT is set, and none when not.
bool ExportVoiLut(IOVXImageLUT* lut, DicomDataSet& set);

// The image's red, green and blue LUTs (made when missing) as the palette
// colour descriptors (0028,1101-1103) and data (0028,1201-1203), added as
// ExportLut adds them; and back, each colour read as ImportLut reads it.
// Nothing happens for a null image.
void ExportPaletteLuts(IOVXImage2* image, DicomDataSet& set);
void ImportPaletteLuts(const DicomDataSet& set, IOVXImage2* image);
