// Calibration files: names and serial numbers, the search over the known
// folders (one named twice, folders longer than a short settings buffer),
// the check for the connected sensor's file, and the installation from the
// floppy disk and through the acquisition control's calibration interface:
// the real control installed and registered as a host meets it, beside its
// test library or, on the simulated remote, beside the real acquisition
// library with a generated calibration file.
#include "calibration_files.h"
#include "report.h"

#include "calibration_file_writer.h"
#include "control_host.h"
#include "remote_fixture.h"

#include <ovxservice/installation.h>

#include <ovx/platform/clock.h>
#include <ovx/platform/machine_root.h>
#include <ovx/platform/ui_automation.h>
#include <settings/settings_accessor.h>
#include <win/kernel.h>
#include <win/objbase.h>
#include <win/profile.h>
#include <win/registry.h>
#include <win/user.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace ovxdiag;

// Longer than 29 characters, as a folder under Program Files usually is.
constexpr const char* kCalibrationFolder = "C:\\Program Files\\Tamvik Technologies\\OVX\\Calibration";

std::string ReadFile(const std::string& windowsPath) {
    std::ifstream file(ovx::platform::HostPath(windowsPath), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}
void WriteFile(const std::string& windowsPath, const std::string& bytes) {
    std::ofstream file(ovx::platform::HostPath(windowsPath), std::ios::binary | std::ios::trunc);
    file << bytes;
}
void MakeFolders(const std::string& windowsPath) {
    for (std::size_t at = 0; at != std::string::npos;) {
        at = windowsPath.find('\\', at + 1);
        CreateDirectoryA(windowsPath.substr(0, at).c_str(), nullptr);
    }
}
// A calibration file's bytes: every byte value, so a copy that changes any is seen.
std::string CalibrationBytes(char seed) {
    std::string bytes;
    for (int i = 0; i < 4096; ++i) bytes += static_cast<char>((i * 7 + seed) & 0xFF);
    return bytes;
}
std::string LastReportLine() {
    const std::vector<std::string> lines = ReadReportLines(true);
    return lines.empty() ? std::string() : lines.back();
}

class Calibration : public ::testing::Test {
protected:
    void SetUp() override {
        CoInitialize(nullptr);
        ovxservice::Installation() = ovxservice::InstallationContext{};
        ovxservice::Installation().installFolder = "C:\\OVX\\";
        MakeFolders("C:\\OVX");
        MakeFolders(kCalibrationFolder);
        ovx::ui::ClearMessageBoxes();
    }
    void TearDown() override { CoUninitialize(); }
    static void SelectKind(const char* program) { ovxservice::Installation().selectedProgram = program; }
};

// ---- names and the search -------------------------------------------------------------------

TEST(CalibrationNames, OnlyStDigitsDotCorStandsForASerialNumber) {
    const struct {
        const char* name;
        bool valid;
        std::uint32_t serial;
    } cases[] = {{"st12345.cor", true, 12345},       {"ST77.COR", true, 77},         {"st0012.cor", true, 12},
                 {"st4294967295.cor", true, 4294967295u}, {"st.cor", false, 0},     {"stabc.cor", false, 0},
                 {"st12a.cor", false, 0},            {"st99999999999.cor", false, 0}, {"st4294967296.cor", false, 0},
                 {"s", false, 0}};
    for (const auto& c : cases) {
        std::uint32_t serial = 0;
        EXPECT_EQ(SerialOfFileName(c.name, serial), c.valid) << c.name;
        if (c.valid) {
            EXPECT_EQ(serial, c.serial) << c.name;
        }
    }
}

TEST_F(Calibration, TheSearchListsEveryFolderOnceAndFindsTheSerial) {
    for (const char* name : {"st12345.cor", "st.cor", "stabc.cor", "st99999999999.cor"})
        WriteFile(std::string(kCalibrationFolder) + "\\" + name, "x");
    MakeFolders("C:\\OVXDicom\\obj");
    WriteFile("C:\\OVXDicom\\obj\\st7.cor", "y");
    ASSERT_TRUE(WritePrivateProfileStringA("OVX", "System_Path", kCalibrationFolder, "ovx.ini"));
    ASSERT_TRUE(WritePrivateProfileStringA("OVX", "XPath", kCalibrationFolder, "ovx.ini"));
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Tamvik Technologies\\OVX\\DICOM", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const char appDir[] = "C:\\OVXDicom";
    RegSetValueExA(key, "AppDir", 0, REG_SZ, reinterpret_cast<const BYTE*>(appDir), sizeof appDir);
    RegCloseKey(key);

    HWND list = CreateWindowExA(0, "ListBox", "", WS_POPUP, 0, 0, 300, 200, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(SearchCalibrationFiles(list, 0, nullptr), 5);
    std::vector<std::string> lines = ovx::ui::Items(list);
    std::sort(lines.begin(), lines.end());
    const std::string folder = kCalibrationFolder;
    std::vector<std::string> expected{folder + "  ", folder + "  12345", folder + "  99999999999", folder + "  abc",
                                      "C:\\OVXDicom\\obj  7"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(lines, expected);
    DestroyWindow(list);

    std::string path;
    EXPECT_EQ(SearchCalibrationFiles(nullptr, 12345, &path), 1);
    EXPECT_EQ(path, folder + "\\st12345.cor");
    EXPECT_EQ(SearchCalibrationFiles(nullptr, 7, &path), 1);
    EXPECT_EQ(path, "C:\\OVXDicom\\obj\\st7.cor");
    // 99999999999 does not fit a serial number: it matches none, also not its low 32 bits.
    path.clear();
    EXPECT_NE(SearchCalibrationFiles(nullptr, static_cast<std::uint32_t>(99999999999ull), &path), 1);
    EXPECT_NE(SearchCalibrationFiles(nullptr, 54321, &path), 1);
    EXPECT_TRUE(path.empty());
}

TEST_F(Calibration, CheckOfTheConnectedSensorsFile) {
    WriteFile(std::string(kCalibrationFolder) + "\\st12345.cor", "x");
    ASSERT_TRUE(WritePrivateProfileStringA("OVX", "System_Path", kCalibrationFolder, "ovx.ini"));
    SelectKind("OVX.EXE");
    std::string path;
    EXPECT_EQ(CheckCalibrationFile(12345, 0x93, &path), kCalibrationFound);
    EXPECT_EQ(path, std::string(kCalibrationFolder) + "\\st12345.cor");
    EXPECT_EQ(CheckCalibrationFile(12346, 0x93, nullptr), kCalibrationMissing);
    EXPECT_EQ(CheckCalibrationFile(0, 0x93, nullptr), kCalibrationMissing);
    for (std::uint8_t emulator : {0x50, 0x53, 0x5F}) EXPECT_EQ(CheckCalibrationFile(55, emulator, nullptr), kCalibrationNotNeeded);
    EXPECT_EQ(CheckCalibrationFile(55, 0x60, nullptr), kCalibrationMissing);
}

// ---- the DICOM installation: through the control's calibration interface -----------------------------

// Without the acquisition control registered there is nobody to ask: the
// file is missing. The control itself, installed and registered, asked for
// a sensor whose file is nowhere, answers "missing" too.
TEST_F(Calibration, TheRealControlAnswersForAMissingFile) {
    SelectKind("OVXDICOM.EXE");
    EXPECT_EQ(CheckCalibrationFile(12345, 0x93, nullptr), kCalibrationMissing);
    ovxxray::testing::ControlHost host;
    ASSERT_EQ(host.Register(), S_OK);
    EXPECT_EQ(CheckCalibrationFile(54321, 0x93, nullptr), kCalibrationMissing);
}

// The control installed beside the real acquisition library and driver
// interface, registered, with a simulated sensor plugged in: the utility's
// calls go through the control to the library's own search and to the
// control's copy into its calibration folder.
class ThroughTheRealControl : public usb_test::RemoteFixture {
protected:
    static constexpr int kSerial = 2004711;
    static constexpr const char* kSensors = "C:\\Sensors";

    void SetUp() override {
        ovx::platform::SetTimeScale(20);
        ovx::ui::SetMessageBoxPolicy(ovx::ui::MessageBoxPolicy::DefaultButton);
        ovx::ui::ClearMessageBoxes();
        const std::string system = ovx::platform::KnownFolderPath(ovx::platform::KnownFolder::System);
        ASSERT_TRUE(CopyFileA(USBOVX2_FILE, (system + "\\usbovx2.sys").c_str(), FALSE));
        ASSERT_TRUE(SettingsAccessor().WriteString("USB", "upgrade_override", "YES"));
        ASSERT_TRUE(SettingsAccessor().WriteString("OVX", "SYSTEM_PATH", kSensors));
        RemoteFixture::SetUp();
        if (HasFatalFailure()) return;
        Plug("sensor=vlsta serial=" + std::to_string(kSerial) + " size=1 width=120 height=90 noise=0");
        // The test library and companion the host planted give way to the real ones.
        namespace fs = std::filesystem;
        const fs::path folder = ovx::platform::HostPath(ovxxray::testing::kInstallFolder);
        fs::copy_file(OVXGRAB_PATH, folder / "OVXGRAB.so", fs::copy_options::overwrite_existing);
        fs::copy_file(OVXDI_PATH, folder / "OVXDI.so", fs::copy_options::overwrite_existing);
        ASSERT_EQ(CoInitialize(nullptr), S_OK);
        ASSERT_EQ(host_.Register(), S_OK);
        ovxservice::Installation() = ovxservice::InstallationContext{};
        ovxservice::Installation().installFolder = "C:\\OVX\\";
        ovxservice::Installation().selectedProgram = "OVXDICOM.EXE";
        MakeFolders("C:\\OVX");
    }
    void TearDown() override {
        host_.Unregister();
        CoUninitialize();
        RemoteFixture::TearDown();
    }
    static std::string WriteFileFor(const std::string& folder, int serial) {
        ovxgrab::testing::CalibrationFile file;
        file.width = 120;
        file.height = 90;
        EXPECT_TRUE(ovxgrab::testing::WriteCalibrationFile(folder, serial, file));
        return folder + "\\ST" + std::to_string(serial) + ".COR";
    }
    ovxxray::testing::ControlHost host_;
};

TEST_F(ThroughTheRealControl, ThePresentFileIsFoundAndAnAbsentOneMissing) {
    const std::string present = WriteFileFor(kSensors, kSerial);
    std::string path;
    EXPECT_EQ(CheckCalibrationFile(kSerial, 0x93, &path), kCalibrationFound);
    EXPECT_EQ(path, present);
    // A sensor whose file lies outside the calibration folder has none.
    WriteFileFor("C:\\Incoming", kSerial + 1);
    path = "unchanged";
    EXPECT_EQ(CheckCalibrationFile(kSerial + 1, 0x93, &path), kCalibrationMissing);
    EXPECT_EQ(path, "unchanged");
    ASSERT_TRUE(DeleteFileA(present.c_str()));
    EXPECT_EQ(CheckCalibrationFile(kSerial, 0x93, nullptr), kCalibrationMissing);
}

TEST_F(ThroughTheRealControl, TheInstalledFileIsByteIdenticalToItsSource) {
    MakeFolders(kSensors);
    const std::string source = WriteFileFor("C:\\Incoming", kSerial);
    const std::string bytes = ReadFile(source);
    ASSERT_FALSE(bytes.empty());
    ovx::ui::QueueOpenFileAnswer(source);  // the control asks the user for the file
    std::string name = "unchanged";
    EXPECT_TRUE(InstallCalibrationFileAction(nullptr, &name));
    EXPECT_EQ(name, "");
    EXPECT_EQ(ReadFile(std::string(kSensors) + "\\ST" + std::to_string(kSerial) + ".COR"), bytes);
    ASSERT_FALSE(ovx::ui::CommonDialogs().empty());
    EXPECT_EQ(ovx::ui::CommonDialogs().back().kind, "open");
    EXPECT_EQ(LastReportLine(), " 1. Action: The Sensor Calibration File  is installed successfully.");
    // Now found through the control; a second installation of the same file,
    // which the control never copies over, is reported as failed.
    EXPECT_EQ(CheckCalibrationFile(kSerial, 0x93, nullptr), kCalibrationFound);
    ovx::ui::QueueOpenFileAnswer(source);
    EXPECT_FALSE(InstallCalibrationFileAction(nullptr));
    EXPECT_EQ(LastReportLine(), " 2. Error: Failed to install the Sensor Calibration File .");
    // A cancelled choice installs nothing.
    ovx::ui::QueueOpenFileAnswer(std::nullopt);
    EXPECT_FALSE(InstallCalibrationFileAction(nullptr));
}

// ---- the floppy disk --------------------------------------------------------------------------------

class FloppyInstall : public Calibration {
protected:
    void SetUp() override {
        Calibration::SetUp();
        CreateDirectoryA("A:\\", nullptr);
        SelectKind("OVX.EXE");
    }
};

TEST_F(FloppyInstall, CopiesTheFirstFileByteForByteIntoTheLongSystemPath) {
    ASSERT_TRUE(WritePrivateProfileStringA("OVX", "System_Path", kCalibrationFolder, "ovx.ini"));
    const std::string bytes = CalibrationBytes(11);
    WriteFile("A:\\st12345.cor", bytes);
    WriteFile(std::string(kCalibrationFolder) + "\\st12345.cor", "an older file");
    std::string name;
    EXPECT_TRUE(InstallCalibrationFileAction(nullptr, &name));
    EXPECT_EQ(name, "st12345.cor");
    EXPECT_EQ(ReadFile(std::string(kCalibrationFolder) + "\\st12345.cor"), bytes);
    ASSERT_EQ(ovx::ui::MessageBoxes().size(), 1u);
    EXPECT_EQ(ovx::ui::MessageBoxes()[0].caption, "Diagnostic Utility Message");
    EXPECT_EQ(LastReportLine(), " 1. Action: The Sensor Calibration File st12345.cor is installed successfully.");
}

TEST_F(FloppyInstall, WithoutSystemPathTheInstallFolderGetsTheFile) {
    const std::string bytes = CalibrationBytes(5);
    WriteFile("A:\\st9.cor", bytes);
    EXPECT_TRUE(InstallCalibrationFileAction(nullptr));
    EXPECT_EQ(ReadFile("C:\\OVX\\st9.cor"), bytes);
}

TEST_F(FloppyInstall, AnEmptyDiskIsReported) {
    EXPECT_FALSE(InstallCalibrationFileAction(nullptr));
    ASSERT_EQ(ovx::ui::MessageBoxes().size(), 2u);
    EXPECT_EQ(ovx::ui::MessageBoxes()[1].text,
              "Drive a: is not ready or disk doesn't contain the Sensor Calibration File.");
    EXPECT_EQ(LastReportLine(), " 1. Error: Failed to install the Sensor Calibration File .");
}

// A copy that cannot be made leaves the file in place as it was.
TEST_F(FloppyInstall, AFailedCopyLeavesTheTargetAndReportsFailure) {
    ASSERT_TRUE(WritePrivateProfileStringA("OVX", "System_Path", kCalibrationFolder, "ovx.ini"));
    WriteFile("A:\\st12345.cor", CalibrationBytes(1));
    const std::string target = std::string(kCalibrationFolder) + "\\st12345.cor";
    WriteFile(target, "kept");
    ASSERT_TRUE(SetFileAttributesA(target.c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_FALSE(InstallCalibrationFileAction(nullptr));
    EXPECT_EQ(ReadFile(target), "kept");
    EXPECT_EQ(LastReportLine(), " 1. Error: Failed to install the Sensor Calibration File st12345.cor.");
    // A folder that does not exist fails as well.
    ASSERT_TRUE(WritePrivateProfileStringA("OVX", "System_Path", "C:\\No such folder", "ovx.ini"));
    EXPECT_FALSE(InstallCalibrationFileAction(nullptr));
}

}  // namespace
