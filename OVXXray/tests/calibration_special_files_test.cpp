// A FIFO named like a calibration file in the calibration folder: the list
// the calibration page fills shows it as a file it cannot read, at once,
// beside the files it can.

#include "calibration/calibration_folder.h"

#include <ovx/platform/machine_root.h>
#include <ovx/testing/fifo.h>
#include <win/kernel.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using ovxxray::CalibrationFileEntry;

void WriteCalibrationHeader(const char* path, int width, int height) {
    unsigned char header[14] = {};
    header[10] = static_cast<unsigned char>(width);
    header[11] = static_cast<unsigned char>(width >> 8);
    header[12] = static_cast<unsigned char>(height);
    header[13] = static_cast<unsigned char>(height >> 8);
    HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(file, header, sizeof header, &written, nullptr));
    CloseHandle(file);
}

TEST(CalibrationFolder, AFifoIsListedAtOnceAsAFileThatCannotBeRead) {
    ASSERT_TRUE(CreateDirectoryA("C:\\Cal", nullptr));
    WriteCalibrationHeader("C:\\Cal\\st1.cor", 640, 480);
    const std::string fifo = ovx::platform::HostPath("C:\\Cal") + "/st2.cor";
    ASSERT_TRUE(ovx::testing::MakeFifo(fifo));
    std::vector<CalibrationFileEntry> entries;
    EXPECT_TRUE(ovx::testing::ReturnsWithin(1000, {fifo}, [&] { entries = ovxxray::ListCalibrationFiles("C:\\Cal"); }));
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].serial, "1");
    EXPECT_EQ(entries[0].width, 640);
    EXPECT_EQ(entries[0].height, 480);
    EXPECT_EQ(entries[1].serial, "2");
    EXPECT_EQ(entries[1].width, 0);
    EXPECT_EQ(entries[1].height, 0);
    EXPECT_EQ(entries[1].date, "Unknown");
}

}  // namespace
