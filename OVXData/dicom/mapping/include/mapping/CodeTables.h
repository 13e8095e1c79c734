// The anatomic codes that the image's anatomy attributes hold, and the
// meaning each carries into a code sequence of a written image.
#pragma once

#include "dicom/DicomDataSet.h"

#include <array>
#include <memory>
#include <string>
#include <string_view>

struct AnatomicCode {
    const char* code;
    const char* meaning;
};

// The tooth tables also place each tooth: quadrant, and tooth number counted
// from the central incisor towards the back of the jaw.
struct ToothCode {
    const char* code;
    const char* meaning;
    int quadrant;
    int tooth;
};

extern const std::array<AnatomicCode, 73> AnatomicRegionCodes;
extern const std::array<AnatomicCode, 4> JawRegionCodes;
extern const std::array<AnatomicCode, 9> IntraOralViewCodes;
extern const std::array<ToothCode, 32> PermanentToothCodes;
extern const std::array<ToothCode, 20> DeciduousToothCodes;

// The meaning of the first row whose code equals `code` exactly (case and
// blanks count), searching anatomic regions, jaw regions, intra-oral views,
// permanent and deciduous teeth in that order; "Unknown" when none does.
const char* CodeMeaning(std::string_view code);

// A new item list with one code item: (0008,0100) Code Value SH,
// (0008,0102) Coding Scheme Designator SH and (0008,0104) Code Meaning LO.
std::unique_ptr<DicomItemList> MakeCodeSequence(std::string_view value, std::string_view scheme,
                                                std::string_view meaning);
// The (0008,0100) values of the items that hold a non-empty one, in item
// order, joined with ",".
std::string JoinCodeValues(const DicomItemList& items);
