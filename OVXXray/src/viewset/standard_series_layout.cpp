// The layout of a standard series: each mouth area's boxes placed in the
// area's own rectangle, the rectangles first pushed clear of the areas
// already placed, and the whole then centred on the screen.

#include "viewset/standard_series_page.h"

#include "viewset/layout_items.h"

#include <algorithm>
#include <vector>

namespace ovxxray {
namespace {

// Where each area may lie before the others push it (index = area).
struct DefaultArea {
    std::int32_t left, top, right, bottom;
};
constexpr DefaultArea kDefaultAreas[9] = {
    {0, 0, 0, 0},
    {515, 150, 1020, 448},  // Maxillary Left
    {190, 280, 835, 620},   // Maxillary Center
    {4, 150, 509, 448},     // Maxillary Right
    {515, 280, 1020, 620},  // Bitewing Left
    {4, 280, 509, 620},     // Bitewing Right
    {515, 454, 1020, 750},  // Mandibular Left
    {190, 280, 835, 620},   // Mandibular Center
    {4, 454, 509, 750},     // Mandibular Right
};

constexpr int kLargestGap = 10;
constexpr int kSmallestGap = 2;
// Between the two center areas, and between them and what they push.
constexpr int kAnteriorSpacing = 6;
constexpr int kClearance = 10;

constexpr int kScreenWidth = 1024;
constexpr int kScreenHeight = 768;
// Logical rows above the part of the screen that is shown.
constexpr int kUnusedTop = 130;
constexpr int kShownHeight = kScreenHeight - kUnusedTop;

// Halving toward minus infinity, as an arithmetic shift does.
int HalfDown(int value) { return value >> 1; }

}  // namespace

int StandardSeriesPage::LimitBefore(int a, int b, int c, int floor) {
    int result = c;
    if (a && b) result = std::min(a, b) - kClearance;
    else if (a) result = a < c ? a - kClearance : c;
    else if (b) result = b < c ? b - kClearance : c;
    return std::max(result, floor);
}

int StandardSeriesPage::LimitAfter(int a, int b, int c, int ceiling) {
    int result = c;
    if (a && b) result = std::max(a, b) + kClearance;
    else if (a) result = a > c ? a + kClearance : c;
    else if (b) result = b > c ? b + kClearance : c;
    return std::min(result, ceiling);
}

void StandardSeriesPage::ResetLayout() {
    for (int t = 0; t < kAreas; ++t)
        areas_[t] = Area{kDefaultAreas[t].left, kDefaultAreas[t].top, kDefaultAreas[t].right, kDefaultAreas[t].bottom};
    ResetViewSet(WorkingCopy(), kStandardSeries);
    itemCounter_ = 0;
}

void StandardSeriesPage::BuildArea(int t, int ah, int av) {
    Area& area = areas_[t];
    const int h = horizontal_[t];
    const int v = vertical_[t];
    const int n = h + v;
    if (n == 0) {
        area = Area{0, 0, 0, 0};
        return;
    }
    // A row when the boxes fit side by side, else a column; the gap shares
    // out the room left over.
    int gap = kLargestGap;
    bool column = false;
    if (n >= 2) {
        const int rowWidth = h * kHorizontalBoxWidth + v * kVerticalBoxWidth;
        int room;
        if (rowWidth > area.right - area.left) {
            column = true;
            room = (area.bottom - area.top) - (h * kHorizontalBoxHeight + v * kVerticalBoxHeight);
        } else {
            room = (area.right - area.left) - rowWidth;
        }
        gap = std::clamp(room / (n - 1), kSmallestGap, kLargestGap);
    }
    int width, height;
    if (column) {
        height = (n - 1) * gap + v * kVerticalBoxHeight + h * kHorizontalBoxHeight;
        width = v > 0 ? kVerticalBoxWidth : kHorizontalBoxWidth;
    } else {
        width = h * kHorizontalBoxWidth + (n - 1) * gap + v * kVerticalBoxWidth;
        height = v > 0 ? kVerticalBoxHeight : kHorizontalBoxHeight;
    }
    const int left = area.left + HalfDown(ah * (area.right - width - area.left));
    const int top = area.top + HalfDown(av * (area.bottom - height - area.top));
    area = Area{left, top, left + width, top + height};

    int x = left;
    int y = top;
    auto place = [&](SHORT orientation, int boxWidth, int boxHeight) {
        const LayoutBox box{x, y, boxWidth, boxHeight, orientation, static_cast<SHORT>(t)};
        if (!AppendLayoutItem(WorkingCopy(), box, static_cast<SHORT>(itemCounter_ + 1))) return;
        ++itemCounter_;
        if (column) y += gap + boxHeight;
        else x += gap + boxWidth;
    };
    for (int i = 0; i < h; ++i) place(kHorizontal, kHorizontalBoxWidth, kHorizontalBoxHeight);
    for (int i = 0; i < v; ++i) place(kVertical, kVerticalBoxWidth, kVerticalBoxHeight);
}

void StandardSeriesPage::BuildLayout() {
    enum { kMaxillaryLeft = 1, kMaxillaryCenter, kMaxillaryRight, kBitewingLeft, kBitewingRight, kMandibularLeft,
           kMandibularCenter, kMandibularRight };
    Area* a = areas_;
    ResetLayout();

    // The anterior areas first: maxillary above mandibular when both have boxes.
    int anteriorBottom = 0;
    if (!HasBoxes(kMandibularCenter)) {
        BuildArea(kMaxillaryCenter, 1, 1);
        anteriorBottom = a[kMaxillaryCenter].bottom + kAnteriorSpacing;
    } else {
        a[kMaxillaryCenter].bottom = 448;
        BuildArea(kMaxillaryCenter, 1, 2);
    }
    if (!HasBoxes(kMaxillaryCenter)) {
        BuildArea(kMandibularCenter, 1, 1);
        if (a[kMandibularCenter].top != 0) a[kMaxillaryCenter].top = a[kMandibularCenter].top - kAnteriorSpacing;
    } else {
        a[kMandibularCenter].top = a[kMaxillaryCenter].bottom + kAnteriorSpacing;
        BuildArea(kMandibularCenter, 1, 0);
    }
    if (a[kMandibularCenter].bottom != 0) anteriorBottom = a[kMandibularCenter].bottom;

    // The side areas: pushed outwards by anterior boxes, else pulled
    // towards the middle. The patient's right (areas 3, 5, 8) is on the
    // viewer's left.
    const bool anterior = HasBoxes(kMaxillaryCenter) || HasBoxes(kMandibularCenter);
    const int sideRight = anterior ? 0 : 2;
    const int sideLeft = anterior ? 2 : 0;

    a[kBitewingRight].right =
        LimitBefore(a[kMaxillaryCenter].left, a[kMandibularCenter].left, a[kBitewingRight].right, 0);
    BuildArea(kBitewingRight, sideRight, 1);
    a[kBitewingLeft].left =
        LimitAfter(a[kMaxillaryCenter].right, a[kMandibularCenter].right, a[kBitewingLeft].left, 999);
    BuildArea(kBitewingLeft, sideLeft, 1);
    a[kMaxillaryLeft].bottom =
        LimitBefore(a[kMaxillaryCenter].top, a[kBitewingLeft].top, a[kMaxillaryLeft].bottom, 254);
    BuildArea(kMaxillaryLeft, sideLeft, 2);
    a[kMandibularLeft].top = LimitAfter(anteriorBottom, a[kBitewingLeft].bottom, a[kMandibularLeft].top, 644);
    BuildArea(kMandibularLeft, sideLeft, 0);
    a[kMaxillaryRight].bottom =
        LimitBefore(a[kMaxillaryCenter].top, a[kBitewingRight].top, a[kMaxillaryRight].bottom, 254);
    BuildArea(kMaxillaryRight, sideRight, 2);
    a[kMandibularRight].top = LimitAfter(anteriorBottom, a[kBitewingRight].bottom, a[kMandibularRight].top, 644);
    BuildArea(kMandibularRight, sideRight, 0);

    CentreLayout();
}

void StandardSeriesPage::CentreLayout() {
    struct Placed {
        LateBound item;
        dispid::ItemGeometry at;
    };
    std::vector<Placed> items;
    int minLeft = kScreenWidth, maxRight = 0, minTop = kScreenHeight, maxBottom = kUnusedTop;
    for (LateBound& item : ItemsOf(WorkingCopy())) {
        dispid::ItemGeometry at;
        if (!dispid::GetItemGeometry(item.Get(), &at)) continue;
        minLeft = std::min(minLeft, at.left);
        maxRight = std::max(maxRight, at.Right());
        minTop = std::min(minTop, at.top);
        maxBottom = std::max(maxBottom, at.Bottom() - at.caption);
        items.push_back(Placed{std::move(item), at});
    }
    if (items.empty()) return;
    const int dx = HalfDown(kScreenWidth - (maxRight - minLeft)) - minLeft;
    const int dy = HalfDown(kShownHeight - (maxBottom - minTop)) - minTop + kUnusedTop;
    for (const Placed& p : items) {
        const int left = std::max(std::min(p.at.left + dx, kScreenWidth - p.at.width), 0);
        const int top = std::max(std::min(p.at.top + dy, kScreenHeight - p.at.height), kUnusedTop);
        p.item.PutShort(dispid::kItemViewRectLeft, static_cast<SHORT>(left));
        p.item.PutShort(dispid::kItemViewRectTop, static_cast<SHORT>(top));
    }
}

}  // namespace ovxxray
