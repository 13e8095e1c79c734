#pragma once
// What both pages of the view-set editor make: a view set emptied for a new
// layout, and one item per box, on the logical 1024 x 768 screen of the
// view-set window.

#include "viewset/late_bound.h"

namespace ovxxray {

// Orientation of a box: a horizontal film or a vertical one.
inline constexpr SHORT kHorizontal = 0;
inline constexpr SHORT kVertical = 1;
// Height of an item's caption strip.
inline constexpr SHORT kItemCaptionHeight = 15;

// Full-size boxes, before any shrinking: 2 units more than their item in
// each direction leaves the gap between neighbours.
inline constexpr int kHorizontalBoxWidth = 168;
inline constexpr int kHorizontalBoxHeight = 124;
inline constexpr int kVerticalBoxWidth = kHorizontalBoxHeight;
inline constexpr int kVerticalBoxHeight = kHorizontalBoxWidth;

// Values of a view set's Type.
inline constexpr LONG kStandardSeries = 0;
inline constexpr LONG kGridSeries = 1;

struct LayoutBox {
    int left;
    int top;
    int width;   // of the box; its item is narrower
    int height;
    SHORT orientation;
    SHORT type;  // mouth area, 1 to 8
};

// The width of a box's item: the box keeps its image area's proportions
// once the caption strip is taken off, so the width loses
// trunc(width / height * caption height).
int ItemWidth(int boxWidth, int boxHeight);

// Clear, then Type and Mode 0 for a new layout of that type.
void ResetViewSet(const LateBound& viewSet, LONG type);

// Makes the box's item by ProgID, fills it and appends it with `number` as
// its Number and Order; false (and nothing appended) when the item cannot
// be made or taken.
bool AppendLayoutItem(const LateBound& viewSet, const LayoutBox& box, SHORT number);

}  // namespace ovxxray
