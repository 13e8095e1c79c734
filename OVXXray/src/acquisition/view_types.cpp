/*
 * Maps view types 1 to 8 to fixed anatomy rows and sensor technology numbers to descriptions, each
 * by indexing a constant table. A value out of range gets a shared empty anatomy or the "UNKNOWN"
 * description.
 */
#include "acquisition/view_types.h"

namespace ovxxray {
namespace {

constexpr ViewAnatomy kAnatomy[8] = {
    {"T-11170", "T-54320,T-54330,T-54340,T-54350,T-54360", "L"},
    {"T-11170", "T-54260,T-54270,T-54280,T-54290,T-54300,T-54310", "B"},
    {"T-11170", "T-54210,T-54220,T-54230,T-54240,T-54250", "R"},
    {"T-D1213", "T-54320,T-54330,T-54340,T-54350,T-54360,T-54370,T-54380,T-54390,T-54400,T-54410", "L"},
    {"T-D1213", "T-54210,T-54220,T-54230,T-54240,T-54250,T-54480,T-54490,T-54500,T-54510,T-54520", "R"},
    {"T-11180", "T-54370,T-54380,T-54390,T-54400,T-54410", "L"},
    {"T-11180", "T-54420,T-54430,T-54440,T-54450,T-54460,T-54470", "B"},
    {"T-11180", "T-54480,T-54490,T-54500,T-54510,T-54520", "R"},
};
constexpr ViewAnatomy kNoAnatomy = {"", "", ""};

constexpr SensorDescription kTechnologies[10] = {
    {"UNKNOWN", 0},         {"CCD SENSOR", 48},    {"APS SENSOR", 40}, {"VIDEO CAMERA", 0},
    {"PANO SENSOR", 96},    {"APS SENSOR", 40},    {"APS SENSOR", 40}, {"SCANNER", 0},
    {"WIRELESS SENSOR", 40}, {"SENSOR EMULATOR", 40},
};

}  // namespace

const ViewAnatomy& AnatomyOf(SHORT viewType) {
    // The range check keeps the index within the eight rows; for example, type 5 reads row 4, the
    // right bitewing.
    return viewType >= kLeftMaxillary && viewType <= kRightMandibular ? kAnatomy[viewType - 1] : kNoAnatomy;
}

const SensorDescription& DescribeTechnology(int technology) {
    // Technologies index the table directly because row 0 is the fallback: 9 reads the last row,
    // and 0 or 10 read row 0.
    return technology >= 1 && technology <= 9 ? kTechnologies[technology] : kTechnologies[0];
}

}  // namespace ovxxray
