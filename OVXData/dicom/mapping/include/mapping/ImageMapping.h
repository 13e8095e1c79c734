// An image object to and from the modules of an image file: SOP common,
// general image, image pixel with the pixel data and its checksum, the
// overlay, the image's lists, the digital x-ray presentation elements, the
// VOI LUT, the anatomic code sequences and the detector. The image answers
// for its series (whose modality picks the kind and the anatomy rules), its
// LUT and its lists; each is used only when the image offers it.
#pragma once

#include "dicom/DicomDataSet.h"
#include "dicom/DicomFile.h"

#include <ovxdata/interfaces.h>

#include <string_view>

// Writes every module of the image in the set, and with includePixels its
// pixels as a new Pixel Data value. Either way the image-security block
// receives the checksum of the pixel bytes the set will be written with.
// False only for a null image.
bool ExportImage(IOVXImage* image, DicomDataSet& set, bool includePixels);
// Fills the image from the set; the pixels stay in the set. The overlay is
// read in the layout of the implementation that wrote the file (the
// DicomFileMeta's class UID; this version's layout by default). True.
bool ImportImage(const DicomDataSet& set, IOVXImage* image,
                 std::string_view implementationClassUid = kImplementationClassUid);

// The modules ExportImage writes, each on its own.
void ExportGeneralImage(IOVXImage* image, DicomDataSet& set);
void ExportImagePixel(IOVXImage* image, DicomDataSet& set, bool includePixels);
void ExportPositioner(IOVXImage* image, DicomDataSet& set);
void ExportPresentationIntent(IOVXImage* image, DicomDataSet& set);
void ExportDxPresentation(IOVXImage* image, DicomDataSet& set);
void ExportAcquisitionContext(IOVXImage* image, DicomDataSet& set);
void ExportAnatomy(IOVXImage* image, DicomDataSet& set);
void ExportDetector(IOVXImage* image, DicomDataSet& set);
