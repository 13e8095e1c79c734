/*
 * Turns layout boxes into view-set items: ResetViewSet empties a view set and sets its type, then
 * AppendLayoutItem makes each item by ProgID, fills its rectangle, orientation, number and area,
 * and appends it. ItemWidth narrows each item so that the caption strip fits under an image area
 * with the box's proportions.
 */
#include "viewset/layout_items.h"

namespace ovxxray {

namespace {
constexpr char16_t kItemProgId[] = u"OVXData.OVXViewSetItem.1";
}  // namespace

int ItemWidth(int boxWidth, int boxHeight) {
    if (boxHeight <= 0) return boxWidth;
    // A 168 x 124 box gives 168 / 124 * 15 = 20.3, truncated to 20, so its item is 148 wide; a 124
    // x 168 box loses 11 and is 113 wide.
    return boxWidth - static_cast<int>(static_cast<double>(boxWidth) / boxHeight * kItemCaptionHeight);
}

void ResetViewSet(const LateBound& viewSet, LONG type) {
    // None of the three results are checked.
    viewSet.Call(dispid::kViewSetClear);
    viewSet.PutLong(dispid::kViewSetType, type);
    viewSet.PutLong(dispid::kViewSetMode, 0);
}

bool AppendLayoutItem(const LateBound& viewSet, const LayoutBox& box, SHORT number) {
    const LateBound item = CreateByProgId(kItemProgId);
    if (!item) return false;
    const auto width = static_cast<SHORT>(ItemWidth(box.width, box.height));
    item.PutShort(dispid::kItemViewRectLeft, static_cast<SHORT>(box.left));
    item.PutShort(dispid::kItemViewRectTop, static_cast<SHORT>(box.top));
    item.PutShort(dispid::kItemViewRectWidth, width);
    item.PutShort(dispid::kItemDefaultWidth, width);
    item.PutShort(dispid::kItemViewRectHeight, static_cast<SHORT>(box.height));
    item.PutShort(dispid::kItemDefaultHeight, static_cast<SHORT>(box.height));
    item.PutShort(dispid::kItemOrientation, box.orientation);
    item.PutShort(dispid::kItemNumber, number);
    item.PutShort(dispid::kItemOrder, number);
    item.PutShort(dispid::kItemType, box.type);
    item.PutShort(dispid::kItemCaptionHeight, kItemCaptionHeight);
    item.PutLong(dispid::kItemSource, 0);
    // The individual puts are not checked; only the Add call decides the result.
    return SUCCEEDED(viewSet.Call(dispid::kViewSetAdd, item.Get()));
}

}  // namespace ovxxray
