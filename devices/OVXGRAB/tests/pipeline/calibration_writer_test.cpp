// The calibration-file writer itself: the offsets of the layout, checked
// against hand-counted bytes, so that the reader's tests stand on firm ground.
#include "calibration_file_writer.h"

#include <ovx/platform/machine_root.h>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using ovxgrab::testing::BuildCalibrationFile;
using ovxgrab::testing::CalibrationFile;
using ovxgrab::testing::ColumnField;

std::uint16_t U16(const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

TEST(CalibrationWriter, SixteenBitFileWithColumnListAndTrailer) {
    CalibrationFile f;
    f.width = 3;
    f.height = 2;
    f.depth = 16;
    f.gain = {1, 2, 3, 4, 5, 0x8000};
    f.badColumns = {0, 1, 2};
    f.trailerWord = 0x1234;
    f.badPixels = {0x00010005};
    f.badRows = {1};
    const auto b = BuildCalibrationFile(f);
    // 20 header bytes, 3 column entries, 6 gain entries, trailer 2+2+4+2+2.
    ASSERT_EQ(b.size(), 20u + 6u + 12u + 12u);
    EXPECT_EQ(U16(b, 10), 3);
    EXPECT_EQ(U16(b, 12), 2);
    EXPECT_EQ(b[14], 16);
    EXPECT_EQ(U16(b, 18), 0x8003);
    EXPECT_EQ(U16(b, 20), 0);
    EXPECT_EQ(U16(b, 24), 2);
    EXPECT_EQ(U16(b, 26), 1);       // first gain entry
    EXPECT_EQ(U16(b, 36), 0x8000);  // last gain entry
    EXPECT_EQ(U16(b, 38), 0x1234);
    EXPECT_EQ(U16(b, 40), 1);
    EXPECT_EQ(U16(b, 42), 5);
    EXPECT_EQ(U16(b, 44), 1);
    EXPECT_EQ(U16(b, 46), 1);
    EXPECT_EQ(U16(b, 48), 1);
}

TEST(CalibrationWriter, EightBitFileSingleColumnCutTrailer) {
    CalibrationFile f;
    f.width = 2;
    f.height = 2;
    f.depth = 8;
    f.gain = {10, 20, 30, 40};
    f.badColumns = {5};
    f.trailerBytes = 3;
    const auto b = BuildCalibrationFile(f);
    ASSERT_EQ(b.size(), 65792u + 4u + 3u);
    EXPECT_EQ(U16(b, 18), 5);
    EXPECT_EQ(b[20], f.filler);  // nothing follows a single column
    EXPECT_EQ(b[65792], 10);
    EXPECT_EQ(b[65795], 40);
}

TEST(CalibrationWriter, RawColumnFieldAndCountOverrides) {
    CalibrationFile f;
    f.width = 1;
    f.height = 1;
    f.columnField = ColumnField::kRaw;
    f.rawColumnField = 0x8000 + 40;
    f.badColumns.assign(40, 0);
    f.badPixelCount = 7;
    const auto b = BuildCalibrationFile(f);
    EXPECT_EQ(U16(b, 18), 0x8028);
    EXPECT_EQ(U16(b, 20 + 80), 0x8000);  // the gain entry after 40 columns
    EXPECT_EQ(U16(b, 20 + 80 + 4), 7);
}

// The process works in a root of its own, made before the libraries it
// links at load time touch the machine, never the user's.
TEST(TestMachine, RootIsThisProcesssOwn) {
    const char* root = std::getenv("OVX_ROOT");
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(ovx::platform::MachineRoot(), root);
    EXPECT_NE(std::string(root).find("/ovx-test-"), std::string::npos);
}

}  // namespace
