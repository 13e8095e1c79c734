// The built programmer as a process of its own, started with the command
// line the driver interface gives it from the folder it shares with the
// library: its exit code, and its upload read back from the wire by tshark.
#include "programmer_test_support.h"

#include "usb_capture.h"

#include <ovx/testing/machine.h>
#include <ovxusb/firmware_files.h>

#include <gtest/gtest.h>

namespace flash_test {
namespace {

constexpr const char* kFolder = "C:\\OVX\\bin";

class ProgrammerProcess : public ProgrammerFixture {
protected:
    void SetUp() override {
        ProgrammerFixture::SetUp();
        CreateDirectoryA("C:\\OVX", nullptr);
        CreateDirectoryA(kFolder, nullptr);
        ASSERT_TRUE(CopyFileA(FLASH_PROGRAM_PATH, (std::string(kFolder) + "\\ovxflash").c_str(), FALSE));
        ASSERT_TRUE(CopyFileA(OVXDI_PATH, (std::string(kFolder) + "\\OVXDI.so").c_str(), FALSE));
    }
    // Starts "ovxflash.exe" as the library does and waits for it; its exit
    // code, or -1 when it did not start.
    static long RunProgrammer(const std::string& commandLine) {
        PROCESS_INFORMATION process{};
        if (!ovxusb::StartProgram(std::string(kFolder) + "\\ovxflash.exe", commandLine, process)) return -1;
        WaitForSingleObject(process.hProcess, INFINITE);
        DWORD code = 0;
        GetExitCodeProcess(process.hProcess, &code);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        return static_cast<long>(code);
    }
};

// A 2047-byte image on the wire: the control word, words at 0x8002 to
// 0x8800, 0xDEAF at 0x8802, then REQ_PROGRAM with 2048 at 0x8002.
TEST_F(ProgrammerProcess, ProgramsTheRemoteAndEndsWith0) {
    Plug("sensor=vlsta revision=0x33");
    const std::string capture = ovx::testing::RootPath() + "/flash.pcap";
    ASSERT_TRUE(control_->StartCapture(capture));
    EXPECT_EQ(RunProgrammer("path ovxdi.dll!flag 2!revision 0"), 0);
    control_->StopCapture();
    EXPECT_EQ(RemoteRevisionByte(), 0x34);
    const Bytes image = Image("initfw34.bin");
    EXPECT_EQ(ProgramMemory(image.size()), image);

    if (!usb_test::HaveTshark()) GTEST_SKIP() << "tshark is not installed";
    std::vector<usb_test::SetupRow> upload;
    for (const auto& row : usb_test::ControlSetups(capture))
        if (row.request == 0x50 || row.request == 0x51) upload.push_back(row);
    ASSERT_EQ(upload.size(), 1u + 1024 + 1 + 1);
    EXPECT_EQ(upload[0].value, 0x0101);
    EXPECT_EQ(upload[0].index, 0xC018);
    for (std::size_t k = 0; k < 1024; ++k) {
        const auto& row = upload[1 + k];
        const long high = 2 * k + 1 < image.size() ? image[2 * k + 1] : -1;
        ASSERT_EQ(row.type, 0x40) << k;
        ASSERT_EQ(row.request, 0x50) << k;
        ASSERT_EQ(row.index, static_cast<long>(0x8002 + 2 * k)) << k;
        ASSERT_EQ(row.length, 0) << k;
        if (high >= 0) {
            ASSERT_EQ(row.value, image[2 * k] | high << 8) << k;
        } else {
            ASSERT_EQ(row.value & 0xFF, image[2 * k]) << "the odd last byte goes as the low byte";
        }
    }
    EXPECT_EQ(upload[1025].value, 0xDEAF);
    EXPECT_EQ(upload[1025].index, 0x8802);
    EXPECT_EQ(upload[1026].request, 0x51);
    EXPECT_EQ(upload[1026].value, 2048);
    EXPECT_EQ(upload[1026].index, 0x8002);
}

TEST_F(ProgrammerProcess, EndsWith1WhenProgrammingFails) {
    Plug("sensor=vlsta revision=0x33");
    ASSERT_EQ(Call("fault program-stuck"), "ok");
    EXPECT_EQ(RunProgrammer("path ovxdi.dll!flag 2!revision 0"), 1);
    ASSERT_EQ(Call("clear"), "ok");
    EXPECT_EQ(RemoteRevisionByte(), 0x33);
}

TEST_F(ProgrammerProcess, EndsWith1WithoutARemote) {
    EXPECT_EQ(RunProgrammer("path ovxdi.dll!flag 2!revision 0"), 1);
}

}  // namespace
}  // namespace flash_test
