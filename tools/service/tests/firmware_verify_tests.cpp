// The firmware programmer's file helpers and Verify, against the simulated
// remote in the kernel host through usbovx. The firmware images come from
// the driver-interface library beside the test program, read as data; the
// simulator's own image generator is the reference for their bytes, and
// the system's message texts for what the user is told.
#include "service_test_support.h"

#include <ovxservice/firmware_files.h>
#include <ovxservice/verify.h>

#include <ovx/platform/machine_root.h>
#include <ovx/platform/ui_automation.h>
#include <ovx/sim/firmware.h>
#include <ovxusb/firmware_files.h>
#include <ovxusb/remote_request.h>
#include <win/kernel.h>
#include <win/profile.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <iterator>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using ovxservice::TempFolder;

Bytes ReadAt(const std::string& windowsPath) {
    std::ifstream file(ovx::platform::HostPath(windowsPath), std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(file), {});
}
bool Exists(const std::string& windowsPath) { return GetFileAttributesA(windowsPath.c_str()) != INVALID_FILE_ATTRIBUTES; }

using service_test::Entries;

TEST(ProgrammerFiles, TheTemporaryFolderIsTheRunsOwnWithoutItsBackslash) {
    const std::string folder = TempFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_NE(folder.back(), '\\');
    EXPECT_EQ(TempFolder(), folder);
    char system[MAX_PATH] = {};
    GetTempPathA(sizeof system, system);
    EXPECT_EQ(folder.rfind(system, 0), 0u) << folder;
    EXPECT_GT(folder.size(), std::string(system).size());  // a folder of its own, not the shared one
    EXPECT_NE(GetFileAttributesA(folder.c_str()) & FILE_ATTRIBUTE_DIRECTORY, 0u);
}

TEST(ProgrammerFiles, ExtractsTheLibrarysImagesByteExactly) {
    for (const char* name : {"initfw34.bin", "QTUDRAM.OBJ", "qtudram.fix"}) {
        ASSERT_TRUE(ovxservice::ExtractFirmwareResource(name)) << name;
        const std::string path = TempFolder() + "\\" + name;
        EXPECT_EQ(ReadAt(path), ovx::sim::FirmwareNamed(name)->bytes) << name;
        ovxservice::DeleteTempFile(name);
        EXPECT_FALSE(Exists(path)) << name;
    }
    ovxservice::DeleteTempFile("never-there.bin");  // no failure
    EXPECT_TRUE(Entries(TempFolder()).empty());
}

TEST(ProgrammerFiles, RefusesPathsAndMissingResourcesLeavingNothing) {
    for (const char* name : {"..\\initfw34.bin", "sub\\initfw34.bin", "C:initfw34.bin", "/initfw34.bin", "NOSUCH.BIN", ""})
        EXPECT_FALSE(ovxservice::ExtractFirmwareResource(name)) << name;
    EXPECT_FALSE(ovxservice::ExtractFirmwareResource(nullptr));
    EXPECT_TRUE(Entries(TempFolder()).empty());
}

// A link planted under an image's name is replaced, never written through.
TEST(ProgrammerFiles, ALinkUnderTheNameIsNotFollowed) {
    ASSERT_TRUE(WritePrivateProfileStringA("victim", "keep", "1", "victim.ini"));
    char windows[MAX_PATH] = {};
    GetWindowsDirectoryA(windows, sizeof windows);
    const std::string victim = std::string(windows) + "\\victim.ini";
    const Bytes before = ReadAt(victim);
    const std::string planted = TempFolder() + "\\initfw34.bin";
    ASSERT_EQ(symlink(ovx::platform::HostPath(victim).c_str(), ovx::platform::HostPath(planted).c_str()), 0);
    ASSERT_TRUE(ovxservice::ExtractFirmwareResource("initfw34.bin"));
    EXPECT_EQ(ReadAt(victim), before);
    EXPECT_EQ(ReadAt(planted), ovx::sim::FirmwareNamed("INITFW34.BIN")->bytes);
    ovxservice::DeleteTempFile("initfw34.bin");
}

// The newest resident image the driver-interface library beside the
// program carries, read as data: the library carries revision 34.
TEST(ProgrammerFiles, TheNewestImageOfTheLibraryBesideTheProgram) {
    EXPECT_EQ(ovxusb::FindNewestFirmwareRevision(nullptr), 34);
    EXPECT_EQ(GetModuleHandleA("OVXDI.DLL"), nullptr);
}

TEST(ProgrammerFiles, FileExistsNeedsBothTexts) {
    const std::string folder = TempFolder() + "\\";
    ASSERT_TRUE(ovxservice::ExtractFirmwareResource("qtudram.obj"));
    const struct {
        std::string folder, name;
        bool exists;
    } cases[] = {{folder, "qtudram.obj", true}, {folder, "QTUDRAM.OBJ", true}, {folder, "absent", false},
                 {"", "qtudram.obj", false},    {folder, "", false}};
    for (const auto& c : cases) EXPECT_EQ(ovxservice::FileExists(c.folder, c.name), c.exists) << c.name;
    ovxservice::DeleteTempFile("qtudram.obj");
}

// ---- Verify ------------------------------------------------------------------

class Verify : public service_test::ServiceRemoteFixture {
protected:
    void SetUp() override {
        ServiceRemoteFixture::SetUp();
        UseTimeScale(100);  // resets and the remote's return pass fast
    }
    void ExpectOneBox(const std::string& text, const std::string& caption) {
        const auto boxes = ovx::ui::MessageBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, text);
        EXPECT_EQ(boxes[0].caption, caption);
        // Nothing extracted stays behind.
        EXPECT_TRUE(Entries(TempFolder()).empty());
    }
};

TEST_F(Verify, AGoodRemoteIsVerifiedAndStarted) {
    Plug("revision=0x34");
    EXPECT_EQ(ovxservice::VerifyFirmware(nullptr), ovxservice::kVerified);
    ExpectOneBox("Firmware verified. No errors found.", "Firmware revision 34");
    EXPECT_EQ(Count(ovxusb::REQ_READ_DATA), 1);
    EXPECT_EQ(Count(ovxusb::REQ_START_FIRMWARE), 1);
}

TEST_F(Verify, AWrongByteFailsSixComparisons) {
    Plug("revision=0x34");
    ASSERT_EQ(Call("fault flash-byte 5"), "ok");
    EXPECT_EQ(ovxservice::VerifyFirmware(nullptr), ovxservice::kMismatch);
    ExpectOneBox("Verification error: The content of your remote does not match firmware revision",
                 "Firmware revision 34");
    EXPECT_EQ(Count(ovxusb::REQ_READ_DATA), 6);
    EXPECT_EQ(Count(ovxusb::REQ_START_FIRMWARE), 0);
    EXPECT_EQ(Count(ovxusb::REQ_RESET), 1);  // restarted when the session ended
}

TEST_F(Verify, WithoutARemoteTheImageOfRevision0IsMissing) {
    EXPECT_EQ(ovxservice::VerifyFirmware(nullptr), ovxservice::kImageMissing);
    ExpectOneBox("Error: Cannot open file initfw0.bin", "Verification");
    EXPECT_EQ(control_->OpenHandles(), 0u);
}

TEST_F(Verify, ARefusedLoaderDownloadIsReported) {
    Plug("revision=0x34");
    ASSERT_EQ(Call("fault stall 255"), "ok");
    EXPECT_EQ(ovxservice::VerifyFirmware(nullptr), ovxservice::kLoaderRefused);
    ExpectOneBox("Error: Failed to load firmware driver", "Firmware revision 34");
    EXPECT_EQ(Count(ovxusb::REQ_READ_DATA), 0);
}

TEST_F(Verify, ARevisionWithoutAnImageEndsBeforeAnyRequestButTheIdentification) {
    Plug("revision=0x35");
    EXPECT_EQ(ovxservice::VerifyFirmware(nullptr), ovxservice::kImageMissing);
    ExpectOneBox("Error: Cannot open file initfw35.bin", "Verification");
    EXPECT_EQ(Count(ovxusb::REQ_LOADER_STREAM), 0);
}

// A numbered failure of the remote access layer is string 118 + n with the
// program's title; with the debug setting, its text with the caption.
TEST_F(Verify, AFailedReadBackIsShownByItsCodeOrText) {
    Plug("revision=0x34");
    ASSERT_EQ(Call("fault stall 78"), "ok");
    EXPECT_EQ(ovxservice::VerifyFirmware(nullptr), ovxservice::kRemoteFailed);
    ExpectOneBox("Error: Cannot send USB request", "ovx_service_verify_tests");
    ovx::ui::ClearMessageBoxes();
    ASSERT_TRUE(WaitForRemote());
    SetDebug(1);
    EXPECT_EQ(ovxservice::VerifyFirmware(nullptr), ovxservice::kRemoteFailed);
    ExpectOneBox("Error: Cannot send USB request 78 (value = 0, index = 2049)", "Firmware revision 34");
    // The session's end restarted the remote: the test ends once it answers
    // again, so that it cannot come back into a later test.
    EXPECT_TRUE(WaitForRemote());
}

// A remote that is found but does not answer its identification: the
// failure comes while the bundle is made, and only the files are cleaned up.
TEST_F(Verify, ARemoteThatDoesNotIdentifyItselfFailsWithItsCode) {
    Plug("revision=0x34");
    ASSERT_EQ(Call("fault stall 72"), "ok");
    EXPECT_EQ(ovxservice::VerifyFirmware(nullptr), ovxservice::kRemoteFailed);
    ExpectOneBox("Error: Cannot send request on sensor field", "ovx_service_verify_tests");
    EXPECT_EQ(Count(ovxusb::REQ_RESET), 0);
}

}  // namespace
