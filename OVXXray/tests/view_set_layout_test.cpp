// The view-set editor's arithmetic without its windows: the grid plan with
// its shrink-to-fit and its limits, the edges that keep standard-series
// areas apart, an item's width, and the numbers a numeric field accepts.
// Expected values are worked by hand from the layout rules.

#include "ui/numeric_fields.h"
#include "viewset/grid_layout.h"
#include "viewset/standard_series_page.h"

#include <gtest/gtest.h>

namespace {

using namespace ovxxray;

struct GridCase {
    const char* name;
    GridRequest request;
    std::size_t boxes;
    LayoutBox first;  // the first box made
    LayoutBox last;   // the last box made
};

// Boxes: left, top (screen units, 150 below the usable area's top), box
// width and height, orientation, type.
const GridCase kGridCases[] = {
    // 6 x 170 = 1020 fits as it is: centred from x 2, top 150 + (618 - 128) / 2.
    {"SixColumnsFit", {6, 1, 0, 0, 3, 2, false}, 6, {2, 395, 168, 124, 0, 3}, {852, 395, 168, 124, 0, 3}},
    // 7 columns shrink 24 steps to 144 x 100 (1022 wide), from x 1 at top 407.
    {"SevenColumnsShrink", {7, 1, 0, 0, 1, 2, false}, 7, {1, 407, 144, 100, 0, 1}, {877, 407, 144, 100, 0, 1}},
    // 4 + 3 rows of one column: only the heights shrink, 57 steps.
    {"StackedRowsShrinkHeights", {1, 4, 1, 3, 6, 7, false}, 7, {427, 150, 168, 67, 0, 6}, {449, 654, 124, 111, 1, 7}},
    // The same with the verticals on top.
    {"VerticalsOnTop", {1, 4, 1, 3, 6, 7, true}, 7, {449, 150, 124, 111, 1, 7}, {427, 698, 168, 67, 0, 6}},
    // A negative count makes its group absent; the other group stands alone.
    {"NegativeCountDropsItsGroup", {-3, 2, 2, 1, 1, 5, false}, 2, {386, 373, 124, 168, 1, 5}, {512, 373, 124, 168, 1, 5}},
    // No group at all: nothing to place.
    {"NothingPresent", {0, 5, 3, 0, 1, 2, false}, 0, {}, {}},
};

void PrintTo(const GridCase& c, std::ostream* out) { *out << c.name; }

class GridPlan : public ::testing::TestWithParam<GridCase> {};

TEST_P(GridPlan, PlacesTheWorkedLayout) {
    const GridCase& c = GetParam();
    const auto boxes = PlanGrid(c.request);
    ASSERT_TRUE(boxes);
    ASSERT_EQ(boxes->size(), c.boxes);
    if (boxes->empty()) return;
    for (const auto& [got, want] : {std::pair{boxes->front(), c.first}, std::pair{boxes->back(), c.last}}) {
        EXPECT_EQ(got.left, want.left);
        EXPECT_EQ(got.top, want.top);
        EXPECT_EQ(got.width, want.width);
        EXPECT_EQ(got.height, want.height);
        EXPECT_EQ(got.orientation, want.orientation);
        EXPECT_EQ(got.type, want.type);
    }
}

INSTANTIATE_TEST_SUITE_P(Grids, GridPlan, ::testing::ValuesIn(kGridCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(GridPlanLimits, RefusesWhatCannotShrinkToFitOrOverflowsSixteenBits) {
    // 20 rows of 20 columns would need boxes below the smallest size.
    EXPECT_FALSE(PlanGrid({20, 20, 0, 0, 1, 2, false}));
    // 771 x 170 = 131,070 wraps to -2 in 16 bits and would pass the fit test.
    EXPECT_FALSE(PlanGrid({771, 1, 0, 0, 1, 2, false}));
    EXPECT_FALSE(PlanGrid({1, 0, 1, 261, 1, 2, false}));  // 261 x 170 rows of verticals
    // A huge count of an absent group takes no room at all.
    const auto single = PlanGrid({771, 0, 1, 1, 1, 2, false});
    ASSERT_TRUE(single);
    EXPECT_EQ(single->size(), 1u);
    // 15 columns fit after 102 steps at 66 x 22; 16 would need boxes 19 high.
    const auto narrow = PlanGrid({15, 1, 0, 0, 1, 2, false});
    ASSERT_TRUE(narrow);
    EXPECT_EQ(narrow->front().width, 66);
    EXPECT_EQ(narrow->front().height, 22);
    EXPECT_FALSE(PlanGrid({16, 1, 0, 0, 1, 2, false}));
}

TEST(LayoutItems, ItemWidthKeepsTheImageAreaProportions) {
    EXPECT_EQ(ItemWidth(168, 124), 148);
    EXPECT_EQ(ItemWidth(124, 168), 113);
    EXPECT_EQ(ItemWidth(144, 100), 123);  // 144 - trunc(21.6)
    EXPECT_EQ(ItemWidth(168, 67), 131);   // 168 - trunc(37.61)
}

TEST(StandardSeriesLimits, KeepAnAreaClearOfItsNeighbours) {
    StandardSeriesPage page{LateBound(), false};
    struct Case {
        int a, b, c, floor, ceiling, before, after;
    } const cases[] = {
        {0, 0, 509, 0, 999, 509, 509},      // both neighbours empty: the edge stays
        {450, 0, 509, 0, 999, 440, 509},    // one neighbour, before the edge
        {0, 600, 509, 0, 999, 509, 610},    // one neighbour, after the edge
        {450, 300, 509, 0, 999, 290, 460},  // both: the nearer one / the farther one
        {5, 0, 509, 0, 999, 0, 509},        // never before the floor
        {300, 200, 500, 254, 999, 254, 310},
        {700, 690, 500, 0, 644, 680, 644},  // never after the ceiling
    };
    for (const Case& c : cases) {
        EXPECT_EQ(page.LimitBefore(c.a, c.b, c.c, c.floor), c.before) << c.a << " " << c.b << " " << c.c;
        EXPECT_EQ(page.LimitAfter(c.a, c.b, c.c, c.ceiling), c.after) << c.a << " " << c.b << " " << c.c;
    }
}

TEST(NumericFields, AcceptOnlyWholeNumbersTheFieldCanHold) {
    struct Case {
        const char* text;
        bool allowMinus;
        std::optional<long long> value;
    } const cases[] = {
        {"12", true, 12},          {"  7 ", true, 7},         {"-4", true, -4},         {"+3", true, 3},
        {"", true, std::nullopt},  {"   ", true, std::nullopt}, {"1x", true, std::nullopt}, {"1 2", true, std::nullopt},
        {"-", true, std::nullopt}, {"2147483647", true, 2147483647}, {"2147483648", true, std::nullopt},
        {"-2147483648", true, -2147483648LL}, {"-1", false, std::nullopt}, {"4294967295", false, 4294967295LL},
        {"4294967296", false, std::nullopt}, {"99999999999999999999999", true, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseWholeNumber(c.text, c.allowMinus), c.value) << '"' << c.text << '"';
}

}  // namespace
