// The view-set window: where its boxes go (the 1024 x 638 band of the
// logical screen scaled uniformly, centred, the caption strip kept at its
// pixel height, mirroring), the order of its boxes, the box list, the
// selection by mouse with Shift and Ctrl, copying and updating items.

#include "view_set_scene.h"

#include <ovx/platform/clock.h>
#include <win/commctrl.h>

namespace {

using namespace viewset_test;
using ovxdata::OVXViewBox;

// One item (L 100, T 200, W 150, H 120, C 20: right 249, bottom 319) and one
// at the band's top-left corner (L 0, T 130, W 100, H 100, C 0).
const Slot kInner{1, 1, 100, 200, 150, 120, 20};
// The expected results below put the band's top edge at logical y 130: this item lands at row 0,
// and kInner's T 200 becomes 70 rows down.
const Slot kCorner{2, 2, 0, 130, 100, 100, 0};

// One layout case: the window size, its flags, the item, and where its box must land.
struct LayoutCase {
    const char* name;
    int cx, cy;
    bool mirrored, caption;
    Slot slot;
    RECT expected;  // left, top, right, bottom in the window
};

// Expected places worked by hand from the scale rule:
//  512 x 319: sx = sy = 0.5, s = sx, no offsets. Inner: left 50, right
//    trunc(124.5) = 124, top trunc(70 * 0.5) = 35, bottom trunc(169 * 0.5) = 84.
//  1024 x 319 (twice the band's shape): sx = 1 > sy = 0.5, s = 0.5,
//    offX = trunc(1024 - 512) / 2 = 256, offY = 0.
//  300 x 300: s = sx = 0.29296875, offY = trunc(300 - 186.914) / 2 = 56.
//    Inner: left trunc(29.30) = 29, right trunc(72.95) = 72, top
//    trunc(20.51) + 56 = 76, bottom trunc(49.51) + 56 = 105 (+ 20 with the
//    caption); mirrored: left 300 - 72 = 228, right 300 - 29 = 271.
//  Corner in 512 x 319: right trunc(49.5) = 49, bottom trunc(99 * 0.5) = 49;
//    mirrored: 512 - 49 = 463 to 512.
const LayoutCase kLayouts[] = {
    {"ExactRatio", 512, 319, false, false, kInner, {50, 35, 124, 84}},
    {"TwiceAsWide", 1024, 319, false, false, kInner, {306, 35, 380, 84}},
    {"Truncated", 300, 300, false, false, kInner, {29, 76, 72, 105}},
    {"TruncatedWithCaption", 300, 300, false, true, kInner, {29, 76, 72, 125}},
    {"TruncatedMirrored", 300, 300, true, false, kInner, {228, 76, 271, 105}},
    {"CornerAtTopLeft", 512, 319, false, false, kCorner, {0, 0, 49, 49}},
    {"CornerMirroredAtRightEdge", 512, 319, true, false, kCorner, {463, 0, 512, 49}},
};

class Layout : public Scene, public testing::WithParamInterface<LayoutCase> {};

// Shows a single item at the case's size and checks all four edges of its box in client
// coordinates.
TEST_P(Layout, PlacesTheBoxByTheScaleRule) {
    const LayoutCase& c = GetParam();
    AddSlot(c.slot);
    Show(c.cx, c.cy, c.mirrored, c.caption);
    ASSERT_EQ(window.GetBoxCount(), 1);
    const RECT r = BoxRect(window.GetBoxAt(0));
    EXPECT_EQ(r.left, c.expected.left);
    EXPECT_EQ(r.top, c.expected.top);
    EXPECT_EQ(r.right, c.expected.right);
    EXPECT_EQ(r.bottom, c.expected.bottom);
}

INSTANTIATE_TEST_SUITE_P(Windows, Layout, testing::ValuesIn(kLayouts),
                         [](const auto& info) { return std::string(info.param.name); });

using ViewSetWindow = Scene;

TEST_F(ViewSetWindow, TheCaptionStripKeepsItsPixelHeightAtEveryScale) {
    AddSlot(kInner);
    // Sizes with and without the band's 1024 x 638 shape. At each size the box is measured without
    // a caption, then with one.
    for (SIZE size : {SIZE{300, 300}, SIZE{512, 319}, SIZE{1024, 638}, SIZE{777, 401}, SIZE{200, 640}}) {
        Show(size.cx, size.cy, false, false);
        const RECT plain = BoxRect(window.GetBoxAt(0));
        window.SetBoxDisplayFlags(true, true, true, false);  // lays the window out again by itself
        const RECT captioned = BoxRect(window.GetBoxAt(0));
        // The strip adds kInner's 20 pixels whatever the scale; for example, at 300 x 300 the box
        // grows from 29 rows (76 to 105) to 49 (76 to 125).
        EXPECT_EQ((captioned.bottom - captioned.top) - (plain.bottom - plain.top), 20) << size.cx << " x " << size.cy;
        // The top stays put, so the strip is added below the scaled rectangle.
        EXPECT_EQ(captioned.top, plain.top);
    }
}

TEST_F(ViewSetWindow, BadRectanglesAndAnEmptyWindowLayOutNothingHarmful) {
    // Negative positions, zero and negative sizes, the SHORT extremes and a caption taller than
    // the item.
    AddSlots({{1, 1, -50, 900, -10, 0, 400}, {2, 2, 2000, -3000, 32767, -32768, -5}, {3, 3, 0, 130, 0, 0, 0}});
    // A 0 x 0 window still makes one box per item.
    Show(0, 0);
    EXPECT_EQ(window.GetBoxCount(), 3);
    Show(400, 250);
    for (int i = 0; i < window.GetBoxCount(); ++i) {
        const RECT r = BoxRect(window.GetBoxAt(i));
        // After a real layout, no box may have a negative width or height.
        EXPECT_GE(r.right, r.left);
        EXPECT_GE(r.bottom, r.top);
    }
}

TEST_F(ViewSetWindow, BoxesRunByOrderOrByNumber) {
    // Orders 3, 1, 2 for Numbers 1, 2, 3, so sorting by Order gives 2, 3, 1 and sorting by Number
    // gives 1, 2, 3.
    AddSlots({{1, 3, 0, 130, 50, 50, 0}, {2, 1, 100, 130, 50, 50, 0}, {3, 2, 200, 130, 50, 50, 0}});
    Show(512, 319);
    // Turns box positions into item Numbers through BoxOf.
    auto numbers = [&] {
        std::vector<int> out;
        for (int i = 0; i < window.GetBoxCount(); ++i)
            for (SHORT n : {1, 2, 3})
                if (BoxOf(n) == window.GetBoxAt(i)) out.push_back(n);
        return out;
    };
    EXPECT_EQ(numbers(), (std::vector<int>{2, 3, 1}));
    // true sorts by Number; false sorts by Order again, as the layout did.
    window.SortBoxes(true);
    EXPECT_EQ(numbers(), (std::vector<int>{1, 2, 3}));
    window.SortBoxes(false);
    EXPECT_EQ(numbers(), (std::vector<int>{2, 3, 1}));
}

TEST_F(ViewSetWindow, ABoxWithoutItemSortsAfterEveryOther) {
    AddSlots({{1, 2, 0, 130, 50, 50, 0}, {2, 1, 100, 130, 50, 50, 0}});
    Show(512, 319);
    // Two boxes with no item, added after the two items' boxes.
    window.AddBox(std::make_unique<OVXViewBox>(nullptr));
    window.AddBox(std::make_unique<OVXViewBox>(nullptr));
    window.SortBoxes(false);
    ASSERT_EQ(window.GetBoxCount(), 4);
    EXPECT_EQ(window.GetBoxAt(0), BoxOf(2));
    EXPECT_EQ(window.GetBoxAt(1), BoxOf(1));
    // Both item-less boxes land at the end, after the boxes sorted by Order.
    for (int i : {2, 3}) EXPECT_EQ(ComPtr<IDispatch>::Adopt(window.GetBoxAt(i)->GetItem()).Get(), nullptr);
}

TEST_F(ViewSetWindow, TheBoxListAnswersOutOfRangeIndexesSafely) {
    AddSlots({{1, 1, 0, 130, 50, 50, 0}, {2, 2, 100, 130, 50, 50, 0}, {3, 3, 200, 130, 50, 50, 0}});
    Show(512, 319);
    OVXViewBox* first = window.GetBoxAt(0);
    OVXViewBox* second = window.GetBoxAt(1);
    EXPECT_EQ(window.GetBoxAt(3), nullptr);
    EXPECT_EQ(window.GetBoxAt(-1), nullptr);
    EXPECT_EQ(window.FindBox(second->m_hWnd), second);
    EXPECT_EQ(window.FindBox(window.m_hWnd), nullptr);
    EXPECT_EQ(window.IndexOfBox(second), 1);
    OVXViewBox foreign(nullptr);
    // A box outside the list gives 0, the same as the first box's index.
    EXPECT_EQ(window.IndexOfBox(&foreign), 0);
    window.RemoveBoxAt(3);  // the count: nothing
    EXPECT_EQ(window.GetBoxCount(), 3);
    HWND firstWindow = first->m_hWnd;
    window.RemoveBoxAt(-5);  // the first box
    EXPECT_EQ(window.GetBoxCount(), 2);
    EXPECT_EQ(window.GetBoxAt(0), second);
    // Removing a box also destroys its window.
    EXPECT_FALSE(IsWindow(firstWindow)) << "a removed box's window goes with it";
    window.DestroyBoxes();
    EXPECT_EQ(window.GetBoxCount(), 0);
}

TEST_F(ViewSetWindow, ClicksSelectOneBoxOrAddWithShiftOrCtrl) {
    // Three 100-pixel items spaced apart in a window of the band's size, so each click lands in
    // exactly one box.
    AddSlots({{1, 1, 0, 130, 100, 100, 0}, {2, 2, 200, 130, 100, 100, 0}, {3, 3, 400, 130, 100, 100, 0}});
    Show(1024, 638);
    auto selected = [&] {
        std::vector<int> out;
        for (SHORT n : {1, 2, 3})
            if (BoxOf(n)->IsSelected()) out.push_back(n);
        return out;
    };
    // A plain click selects only the box clicked; Shift and Ctrl add to the selection.
    ovx::ui::ClickAt(BoxOf(2)->m_hWnd, 10, 10);
    EXPECT_EQ(selected(), (std::vector<int>{2}));
    ovx::ui::ClickAt(BoxOf(1)->m_hWnd, 10, 10, MK_SHIFT);
    EXPECT_EQ(selected(), (std::vector<int>{1, 2}));
    ovx::ui::ClickAt(BoxOf(3)->m_hWnd, 10, 10, MK_CONTROL);
    EXPECT_EQ(selected(), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(window.GetSelectedCount(), 3);
    // Selected boxes are counted in box order, so index 2 is the third and index 3 is out of
    // range.
    EXPECT_EQ(window.GetSelectedBox(2), BoxOf(3));
    EXPECT_EQ(window.GetSelectedBox(3), nullptr);
    // A plain click on a selected box keeps only that box selected.
    ovx::ui::ClickAt(BoxOf(3)->m_hWnd, 10, 10);
    EXPECT_EQ(selected(), (std::vector<int>{3}));
    window.SelectAll(false);
    EXPECT_EQ(window.GetSelectedCount(), 0);
    EXPECT_EQ(window.GetSelectedBox(0), nullptr);
}

TEST_F(ViewSetWindow, CopyBoxesFromTakesTheOtherWindowsViewSetMirroringAndBoxes) {
    AddSlots({{1, 2, 0, 130, 100, 100, 0}, {2, 1, 200, 130, 100, 100, 0}});
    Show(512, 319, true);
    // An 8 x 4 picture at one byte per pixel, so all 32 bytes are set to 200.
    ovx::imaging::PixelImage picture(8, 4);
    std::memset(picture.Data(), 200, 32);
    window.GetBoxAt(0)->CopyThumbnailFrom(picture);

    ovxdata::CViewSetWnd copy;
    // A second window under the first one in the host, with control id 7.
    ASSERT_TRUE(copy.Create(nullptr, "Copy", WS_CHILD | WS_VISIBLE, RECT{0, 320, 512, 639}, host.m_hWnd, 7));
    // A failed copy leaves the target without a view set.
    EXPECT_FALSE(copy.CopyBoxesFrom(&host)) << "the host is no view-set window";
    EXPECT_EQ(copy.GetViewSet(), nullptr);
    ASSERT_TRUE(copy.CopyBoxesFrom(&window));
    EXPECT_TRUE(copy.GetMirrored());
    // GetViewSet hands over a reference that Adopt takes; SameIdentity compares COM identities,
    // not pointers.
    ComPtr<IDispatch> shown = ComPtr<IDispatch>::Adopt(copy.GetViewSet());
    EXPECT_TRUE(ovx::com::SameIdentity(shown.Get(), viewSet.Get()));
    ASSERT_EQ(copy.GetBoxCount(), 2);
    // In the source's order (by Order), without sorting again.
    for (int i = 0; i < 2; ++i) {
        ComPtr<IDispatch> a = ComPtr<IDispatch>::Adopt(copy.GetBoxAt(i)->GetItem());
        ComPtr<IDispatch> b = ComPtr<IDispatch>::Adopt(window.GetBoxAt(i)->GetItem());
        EXPECT_TRUE(ovx::com::SameIdentity(a.Get(), b.Get())) << i;
    }
    // The copied box's control id.
    EXPECT_EQ(GetDlgCtrlID(copy.GetBoxAt(1)->m_hWnd), 2001);
    const ovx::imaging::PixelImage& thumbnail = copy.GetBoxAt(0)->Thumbnail();
    ASSERT_EQ(thumbnail.Width(), 8);
    // The thumbnail is copied into a buffer of its own; byte 5 still holds the 200.
    EXPECT_NE(thumbnail.Data(), picture.Data()) << "pixels of its own";
    EXPECT_EQ(static_cast<const std::uint8_t*>(thumbnail.Data())[5], 200);
    copy.DestroyWindow();
}

TEST_F(ViewSetWindow, UpdateItemCopiesIntoTheItemOfTheSameNumber) {
    // The item Numbers 4 and 7 differ from their positions, so a match by position would fail.
    AddSlots({{4, 1, 0, 130, 100, 100, 0}, {7, 2, 200, 130, 100, 100, 0}});
    Show(512, 319);
    ComPtr<IOVXViewSetItem> changed;
    ASSERT_EQ(CoCreateInstance(ovxdata::CLSID_OVXViewSetItem, nullptr, CLSCTX_ALL, IOVXViewSetItem::iid,
                               changed.PutVoid()),
              S_OK);
    changed->put_Number(7);
    changed->put_Order(9);
    changed->put_ViewRectLeft(300);
    // Only Number picks the target; Order and the left edge are copied into the item numbered 7.
    EXPECT_TRUE(window.UpdateItem(changed.Get()));
    ComPtr<IOVXViewSetItem> second;
    // The view set's second item, the one numbered 7.
    ASSERT_EQ(viewSet->get_Item(2, second.Put()), S_OK);
    SHORT order = 0, left = 0;
    second->get_Order(&order);
    second->get_ViewRectLeft(&left);
    EXPECT_EQ(order, 9);
    EXPECT_EQ(left, 300);
    changed->put_Number(8);
    EXPECT_FALSE(window.UpdateItem(changed.Get())) << "no item numbered 8";
    // The view set passes as IDispatch, but it is no view-set item, so nothing is updated.
    EXPECT_FALSE(window.UpdateItem(viewSet.Get())) << "a view set is no item";
    ovxdata::CViewSetWnd empty;
    // A window with no view set and no boxes refuses both calls.
    EXPECT_FALSE(empty.UpdateItem(changed.Get()));
    EXPECT_FALSE(empty.CreateBoxes());
}

}  // namespace

namespace {

TEST_F(ViewSetWindow, ABoxsTooltipShowsItsTextWhileTheMouseRestsOnIt) {
    // One item fully inside the band, so the box has a window to hover over.
    AddSlot({1, 1, 100, 230, 100, 100, 0});
    Show(1024, 638);
    OVXViewBox* box = window.GetBoxAt(0);
    EXPECT_EQ(box->GetToolTip(), nullptr) << "off by default";
    box->SetToolTipText("Upper right molars");
    ASSERT_TRUE(box->EnableToolTip(true));
    HWND tip = box->GetToolTip();
    ASSERT_NE(tip, nullptr);
    EXPECT_TRUE(box->EnableToolTip(true));
    EXPECT_EQ(box->GetToolTip(), tip) << "a second call keeps the one there is";
    EXPECT_EQ(SendMessageA(tip, TTM_GETTOOLCOUNT, 0, 0), 1);
    // The host is made active before the hover.
    SetActiveWindow(host.m_hWnd);

    ovx::ui::MouseMessage(box->m_hWnd, WM_MOUSEMOVE, 20, 20);
    // RunUntil pumps messages until the tip is visible, for at most 5000 ms.
    ASSERT_TRUE(ovx::ui::RunUntil([&] { return IsWindowVisible(tip) != FALSE; }, 5000));
    EXPECT_EQ(ovx::ui::Text(tip), "Upper right molars");
    // A click on the box hides a visible tip.
    ovx::ui::ClickAt(box->m_hWnd, 20, 20);
    EXPECT_FALSE(IsWindowVisible(tip)) << "a click takes the tip away";
    EXPECT_TRUE(box->IsSelected()) << "and still selects the box";

    // Turning the tip off destroys its window.
    EXPECT_TRUE(box->EnableToolTip(false));
    EXPECT_FALSE(IsWindow(tip));
    EXPECT_EQ(box->GetToolTip(), nullptr);

    // Without a text the tooltip asks the box, which has none to give.
    box->SetToolTipText("");
    ASSERT_TRUE(box->EnableToolTip(true));
    tip = box->GetToolTip();
    // On the manual clock the pumping advances the time, so the tip's delay
    // passes within the span whatever the machine's load.
    ovx::platform::UseManualClock();
    ovx::ui::MouseMessage(box->m_hWnd, WM_MOUSEMOVE, 30, 20);
    // With no text to show, the tip must stay hidden for the whole 1500 ms span.
    EXPECT_FALSE(ovx::ui::RunUntil([&] { return IsWindowVisible(tip) != FALSE; }, 1500));
    // The real clock is restored for the tests that follow.
    ovx::platform::UseRealClock();
}

}  // namespace
