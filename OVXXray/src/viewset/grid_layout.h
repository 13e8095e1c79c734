#pragma once
// The arithmetic of a grid series: a group of horizontal boxes and a group
// of vertical boxes, each by rows and columns, stacked one above the other
// and centred in the usable 1024 x 618 units of the logical screen. Boxes
// that do not fit shrink one unit per step until they do, or until they
// would be too small to show an x-ray.

#include "viewset/layout_items.h"

#include <optional>
#include <vector>

namespace ovxxray {

struct GridRequest {
    int horizontalColumns = 0;
    int horizontalRows = 0;
    int verticalColumns = 0;
    int verticalRows = 0;
    SHORT horizontalType = 1;
    SHORT verticalType = 2;
    bool verticalsFirst = false;
};

// The boxes in creation order (group by group, row by row), with the top
// already moved below the screen's unused top rows; nothing when the grid
// holds too many views to fit.
std::optional<std::vector<LayoutBox>> PlanGrid(const GridRequest& request);

}  // namespace ovxxray
