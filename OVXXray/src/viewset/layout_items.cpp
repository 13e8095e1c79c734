#include "viewset/layout_items.h"

namespace ovxxray {

namespace {
constexpr char16_t kItemProgId[] = u"OVXData.OVXViewSetItem.1";
}  // namespace

int ItemWidth(int boxWidth, int boxHeight) {
    if (boxHeight <= 0) return boxWidth;
    return boxWidth - static_cast<int>(static_cast<double>(boxWidth) / boxHeight * kItemCaptionHeight);
}

void ResetViewSet(const LateBound& viewSet, LONG type) {
    viewSet.Call(ViewSetDispid::kClear);
    viewSet.PutLong(ViewSetDispid::kType, type);
    viewSet.PutLong(ViewSetDispid::kMode, 0);
}

bool AppendLayoutItem(const LateBound& viewSet, const LayoutBox& box, SHORT number) {
    const LateBound item = CreateByProgId(kItemProgId);
    if (!item) return false;
    using namespace ViewSetItemDispid;
    const auto width = static_cast<SHORT>(ItemWidth(box.width, box.height));
    item.PutShort(kViewRectLeft, static_cast<SHORT>(box.left));
    item.PutShort(kViewRectTop, static_cast<SHORT>(box.top));
    item.PutShort(kViewRectWidth, width);
    item.PutShort(kDefaultWidth, width);
    item.PutShort(kViewRectHeight, static_cast<SHORT>(box.height));
    item.PutShort(kDefaultHeight, static_cast<SHORT>(box.height));
    item.PutShort(kOrientation, box.orientation);
    item.PutShort(kNumber, number);
    item.PutShort(kOrder, number);
    item.PutShort(kType, box.type);
    item.PutShort(kCaptionHeight, kItemCaptionHeight);
    item.PutLong(kSource, 0);
    return SUCCEEDED(viewSet.Call(ViewSetDispid::kAdd, item.Get()));
}

}  // namespace ovxxray
