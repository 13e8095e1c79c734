// One value of a multi-valued text element, taken with work in proportion
// to the element's text, however many values it holds. A program of its
// own, as it watches the thread's allocations.
#include "dicom/DicomDataSet.h"

#include <ovx/testing/allocations.h>

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr DicomTag kPixelSpacing = 0x00280030;

TEST(MultiValueText, EachValueOfAListIsFoundWhereverItStands)
{
    struct Case {
        const char* stored;
        std::size_t index;
        const char* expected;
    };
    const Case cases[] = {
        {"0.1\\0.2", 0, "0.1"}, {"0.1\\0.2", 1, "0.2"}, {"0.1\\0.2", 2, ""},  {" 0.1 \\ 0.2 ", 0, "0.1 "},
        {" 0.1 \\ 0.2 ", 1, " 0.2"}, {"\\\\7", 2, "7"}, {"\\\\7", 1, ""},       {"7", 0, "7"},
        {"7", 1, ""},           {"", 0, ""},
    };
    for (const Case& c : cases) {
        DicomDataSet set;
        set.AddString(kPixelSpacing, VR_DS, c.stored);
        EXPECT_EQ(set.GetStringAt(kPixelSpacing, VR_DS, c.index), c.expected) << c.stored << " at " << c.index;
    }
}

// A hostile file's value of a million empty values: taking its first, its
// last or one beyond costs a few copies of its text, not a string for each.
TEST(MultiValueText, AValueOfALongListCostsAFewCopiesOfItsText)
{
    const std::string many(1 << 20, '\\');
    DicomDataSet set;
    set.AddString(kPixelSpacing, VR_DS, many + "9");
    for (const std::size_t index : {std::size_t{0}, many.size(), many.size() + 1}) {
        std::string value;
        std::size_t bytes = 0;
        {
            const ovx::testing::AllocatedBytes allocated;
            value = set.GetStringAt(kPixelSpacing, VR_DS, index);
            bytes = allocated.Bytes();
        }
        EXPECT_EQ(value, index == many.size() ? "9" : "") << index;
        EXPECT_LE(bytes, 4 * many.size()) << index;
    }
}

}  // namespace
