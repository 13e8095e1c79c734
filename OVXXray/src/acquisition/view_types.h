#pragma once
// What the intra-oral view types 1 to 8 of a view-set item mean for a new
// image (its anatomic region, the teeth it shows and its laterality), and
// how each sensor technology describes itself in an image.

#include <win/types.h>

namespace ovxxray {

// The item types, maxillary, bitewing and mandibular, left to right.
enum IntraoralViewType : SHORT {
    kLeftMaxillary = 1,
    kCenterMaxillary = 2,
    kRightMaxillary = 3,
    kLeftBitewing = 4,
    kRightBitewing = 5,
    kLeftMandibular = 6,
    kCenterMandibular = 7,
    kRightMandibular = 8,
};

struct ViewAnatomy {
    const char* region;     // anatomic region code
    const char* structure;  // tooth codes, comma-separated
    const char* laterality; // "L", "B" (both) or "R"
};

// The anatomy of a view type; every text empty for a type outside 1 to 8.
const ViewAnatomy& AnatomyOf(SHORT viewType);

struct SensorDescription {
    const char* sensorType;
    SHORT microns;  // pixel size in micrometres (0: not known)
};

// By SensorTechnology; "UNKNOWN" and 0 for any other value.
const SensorDescription& DescribeTechnology(int technology);

}  // namespace ovxxray
