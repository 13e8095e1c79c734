// The kind of an image file from SOP class and modality, and photometric
// names.

#include "mapping/ImageKind.h"

#include <gtest/gtest.h>

namespace {

// With either element absent the kind is -1. The DX class gives 0 with modality IO, 30 with PX and
// -1 with DX, while both intra-oral classes give 0 even with OT. The modality is matched
// case-sensitively after its spaces are trimmed.
TEST(ImageSourceFromDataSet, SopClassAndModalitySettleTheKind)
{
    const struct {
        const char* sopClass;  // null: no element
        const char* modality;
        LONG kind;
    } cases[] = {
        {"1.2.840.10008.5.1.4.1.1.7", "IO", 40},          // secondary capture first
        {"1.2.840.10008.5.1.4.1.1.1.3", "OT", 0},         // intra-oral for presentation
        {"1.2.840.10008.5.1.4.1.1.1.3.1", "OT", 0},       // intra-oral for processing
        {"1.2.840.10008.5.1.4.1.1.1.1", "IO", 0},         // DX class, modality IO
        {"1.2.840.10008.5.1.4.1.1.1.1", "PX", 30},
        {"1.2.840.10008.5.1.4.1.1.77.1.4", "OT", 10},     // VL photographic
        {"1.2.840.10008.5.1.4.1.1.77.1.1", "ES", 10},
        {"1.2.840.10008.5.1.4.1.1.77.1.3", "GM", 10},
        {"1.2.840.10008.5.1.4.1.1.2", "XC", 10},
        {"1.2.840.10008.5.1.4.1.1.1.1", "DX", -1},
        {"1.2.840.10008.5.1.4.1.1.1.1", "io", -1},        // case counts
        {"1.2.840.10008.5.1.4.1.1.1.1", " IO ", 0},       // CS is trimmed
        {nullptr, "IO", -1},
        {"1.2.840.10008.5.1.4.1.1.7", nullptr, -1},
    };
    // A new set for each case, holding only the elements the case names; "-" marks an absent one
    // in the failure message.
    for (const auto& c : cases) {
        DicomDataSet set;
        if (c.sopClass)
            set.SetString(MakeTag(0x0008, 0x0016), VR_UI, c.sopClass);
        if (c.modality)
            set.SetString(MakeTag(0x0008, 0x0060), VR_CS, c.modality);
        EXPECT_EQ(ImageSourceFromDataSet(set), c.kind)
            << (c.sopClass ? c.sopClass : "-") << " " << (c.modality ? c.modality : "-");
    }
}

// Only an exact, case-sensitive match of the ten names gives that name's value; any other text,
// the empty one included, gives MONOCHROME1.
TEST(PhotometricFromName, GivesTheIndexOfTheExactNameElseMonochromeOne)
{
    const struct {
        const char* name;
        PHOTOMETRIC_REPRESENTATION value;
    } cases[] = {
        {"MONOCHROME1", PHOTO_REP_MONOCHROME1},   {"MONOCHROME2", PHOTO_REP_MONOCHROME2},
        {"PALETTE COLOR", PHOTO_REP_PALETTE_COLOR}, {"RGB", PHOTO_REP_RGB},
        {"HSV", PHOTO_REP_HSV},                   {"ARGB", PHOTO_REP_ARGB},
        {"CMYK", PHOTO_REP_CMYK},                 {"YBR_FULL", PHOTO_REP_YBR_FULL},
        {"YBR_FULL_422", PHOTO_REP_YBR_FULL_422}, {"YBR_PARTIAL_422", PHOTO_REP_YBR_PARTIAL_422},
        {"YBR_ICT", PHOTO_REP_MONOCHROME1},       {"rgb", PHOTO_REP_MONOCHROME1},
        {"", PHOTO_REP_MONOCHROME1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PhotometricFromName(c.name), c.value) << c.name;
}

}  // namespace
