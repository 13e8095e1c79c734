// The character set label of a data set about to be written. Texts are kept
// in the system's 8-bit code page (Windows-1252); its bytes from 0xA0 on are
// Latin-1, so such texts are labelled "ISO_IR 100". Only 0x80 to 0x9F, which
// Latin-1 lacks, may show wrongly in a peer. Import reads no character set.
#pragma once

#include "dicom/DicomDataSet.h"

// True when a text value of the set, or of an item of its sequences, holds a
// byte above 0x7F.
bool HoldsExtendedText(const DicomDataSet& set);
// Adds (0008,0005) "ISO_IR 100" when the set holds extended text; a label
// the set already holds stays. True when the set carries a label afterwards.
bool LabelCharacterSet(DicomDataSet& set);
