#include "viewset/grid_layout.h"

#include <cstdint>

namespace ovxxray {
namespace {

constexpr int kScreenWidth = 1024;
constexpr int kUsableHeight = 618;
// Logical rows above the usable area.
constexpr int kTopMargin = 150;
constexpr int kGap = 2;
// Below these a box is too small to show an x-ray.
constexpr int kMinimumLongSide = 27;
constexpr int kMinimumShortSide = 20;

enum FitFailure : unsigned { kFits = 0, kHorizontals = 1, kVerticals = 2 };

// One group of boxes; its totals include the gap after every box. The
// totals are 16-bit numbers, as the fit test compares them.
struct Group {
    int columns = 0;
    int rows = 0;
    int boxWidth = 0;
    int boxHeight = 0;
    std::int16_t totalWidth = 0;
    std::int16_t totalHeight = 0;
    SHORT orientation = kHorizontal;
    SHORT type = 0;

    bool Present() const { return columns >= 1 && rows >= 1; }
};

// A group whose counts are not both at least 1 is absent: it takes no room.
// Totals beyond 16 bits would wrap and pass the fit test, so such a group
// is refused.
bool MakeGroup(int columns, int rows, int boxWidth, int boxHeight, SHORT orientation, SHORT type, Group& group) {
    if (columns < 1 || rows < 1) columns = rows = 0;
    const long long width = static_cast<long long>(columns) * (boxWidth + kGap);
    const long long height = static_cast<long long>(rows) * (boxHeight + kGap);
    if (width > INT16_MAX || height > INT16_MAX) return false;
    group = Group{columns, rows, boxWidth, boxHeight, static_cast<std::int16_t>(width),
                  static_cast<std::int16_t>(height), orientation, type};
    return true;
}

unsigned FitTest(const Group& h, const Group& v) {
    if (h.Present() && (h.totalWidth > kScreenWidth || h.totalHeight > kUsableHeight)) return kHorizontals;
    if (v.Present() && (v.totalWidth > kScreenWidth || v.totalHeight > kUsableHeight)) return kVerticals;
    if (h.Present() && v.Present() && static_cast<std::int16_t>(h.totalHeight + v.totalHeight) > kUsableHeight)
        return kHorizontals | kVerticals;
    return kFits;
}

// One step smaller: the height always, the width only when the group alone
// is too big (when both are, only their stacked heights are).
void Shrink(Group& group, bool heightOnly) {
    if (!group.Present()) return;
    --group.boxHeight;
    group.totalHeight = static_cast<std::int16_t>(group.totalHeight - group.rows);
    if (heightOnly) return;
    --group.boxWidth;
    group.totalWidth = static_cast<std::int16_t>(group.totalWidth - group.columns);
}

void Place(const Group& group, int top, std::vector<LayoutBox>& boxes) {
    const int left = (kScreenWidth - group.totalWidth) / 2;
    for (int row = 0; row < group.rows; ++row)
        for (int column = 0; column < group.columns; ++column)
            boxes.push_back(LayoutBox{left + column * (group.boxWidth + kGap),
                                      top + row * (group.boxHeight + kGap) + kTopMargin, group.boxWidth,
                                      group.boxHeight, group.orientation, group.type});
}

}  // namespace

std::optional<std::vector<LayoutBox>> PlanGrid(const GridRequest& request) {
    Group h, v;
    if (!MakeGroup(request.horizontalColumns, request.horizontalRows, kHorizontalBoxWidth, kHorizontalBoxHeight,
                   kHorizontal, request.horizontalType, h) ||
        !MakeGroup(request.verticalColumns, request.verticalRows, kVerticalBoxWidth, kVerticalBoxHeight, kVertical,
                   request.verticalType, v))
        return std::nullopt;

    for (unsigned failure = FitTest(h, v); failure != kFits; failure = FitTest(h, v)) {
        if (failure & kHorizontals) Shrink(h, failure & kVerticals);
        if (failure & kVerticals) Shrink(v, failure & kHorizontals);
        if (h.boxWidth < kMinimumLongSide || h.boxHeight < kMinimumShortSide || v.boxWidth < kMinimumShortSide ||
            v.boxHeight < kMinimumLongSide)
            return std::nullopt;
    }

    const Group& first = request.verticalsFirst ? v : h;
    const Group& second = request.verticalsFirst ? h : v;
    int top = (kUsableHeight - (h.totalHeight + v.totalHeight + kGap)) / 2;
    if (top < 0) top = 0;
    std::vector<LayoutBox> boxes;
    Place(first, top, boxes);
    if (first.Present()) top += first.totalHeight + kGap;
    Place(second, top, boxes);
    return boxes;
}

}  // namespace ovxxray
