// The installation context: kinds and where their settings live, the
// application paths, the look-up and extraction of firmware files (the
// driver-interface library read as data), the fonts, the wait for a
// started program and the selection dialog with its start-up check for a
// remote with obsolete firmware. Expected values are the system's names,
// texts and renaming rules, the bytes the resources were built from, and
// the simulator's view of the remote.
#include "service_test_support.h"

#include <ovxservice/firmware_files.h>
#include <ovxservice/firmware_lookup.h>
#include <ovxservice/font_resource.h>
#include <ovxservice/installation.h>
#include <ovxservice/remote_failure.h>
#include <ovxservice/select_install_dialog.h>
#include <ovxservice/service_resources.h>
#include <ovxservice/service_settings.h>
#include <ovxservice/started_program.h>
#include <ovxservice/usb_remote.h>
#include <ovxservice/xml_settings_store.h>

#include <ovx/platform/machine_root.h>
#include <ovx/platform/ui_automation.h>
#include <ovx/sim/firmware.h>
#include <settings/settings_accessor.h>
#include <win/kernel.h>
#include <win/profile.h>
#include <win/registry.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace ovxservice;
using Bytes = std::vector<std::uint8_t>;

std::string ReadText(const std::string& windowsPath) {
    std::ifstream file(ovx::platform::HostPath(windowsPath), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}
bool Exists(const std::string& windowsPath) { return GetFileAttributesA(windowsPath.c_str()) != INVALID_FILE_ATTRIBUTES; }
void WriteText(const std::string& windowsPath, const std::string& text) {
    HANDLE file = CreateFileA(windowsPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << windowsPath;
    DWORD written = 0;
    WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(file);
}

constexpr const char* kAppPaths = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\";

void RegisterProgram(const std::string& program, const std::string& path, const char* sharedFolder = nullptr) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, (kAppPaths + program).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                   static_cast<DWORD>(path.size() + 1));
    if (sharedFolder)
        RegSetValueExA(key, "SharedFolder", 0, REG_SZ, reinterpret_cast<const BYTE*>(sharedFolder),
                       static_cast<DWORD>(std::string(sharedFolder).size() + 1));
    RegCloseKey(key);
}

// The context starts empty for every test; the XML store is the utility's.
class InstallationTest : public ::testing::Test {
protected:
    void SetUp() override {
        UseXmlSettingsStore();
        Select("");
        Installation().tempFirmwareFolder.reset();
        Installation().deviceType = kNoSystemDevice;
        RegDeleteTreeA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths");
        CreateDirectoryA("C:\\OVX", nullptr);
        ovx::ui::ClearMessageBoxes();
        ovx::ui::ClearDialogHandlers();
    }
    void TearDown() override { Installation().tempFirmwareFolder.reset(); }
    static void Select(const std::string& program) { Installation().selectedProgram = program; }
};

// ---- kinds and settings ------------------------------------------------------------

TEST_F(InstallationTest, KindsFollowTheProgramName) {
    const struct {
        const char* program;
        int kind;
    } cases[] = {{"OVX.EXE", 1},      {"DAVO.EXE", 1},    {"OVXDICOM.EXE", 2}, {"OVXDicom.EXE", 2},
                 {"ovx.exe", 1},      {"", 0},            {"XRAY.EXE", 0},     {"DAVOX.EXE", 0},
                 {"MYOVXTOOL.EXE", 1}};
    for (const auto& c : cases) {
        EXPECT_EQ(InstallationKindOf(c.program), c.kind) << c.program;
        Select(c.program);
        EXPECT_EQ(GetInstallationKind(), c.kind) << c.program;
    }
}

// Kinds 0 and 1 read the INI file, kind 2 the shared settings file; each
// sees only its own value. The profile-only keys stay in "ovx.ini".
TEST_F(InstallationTest, KindsRouteTheSettingsReadsAndWrites) {
    ASSERT_TRUE(WritePrivateProfileStringA("OVX", "Threshold", "17", "ovx.ini"));
    ASSERT_TRUE(WritePrivateProfileStringA("OVX", "Label", "from the ini", "ovx.ini"));
    ASSERT_TRUE(SettingsAccessor().WriteInt("OVX", "Threshold", 29));
    ASSERT_TRUE(SettingsAccessor().WriteString("OVX", "Label", "from the settings file"));
    const struct {
        const char* program;
        int threshold;
        const char* label;
    } cases[] = {{"", 17, "from the ini"}, {"DAVO.EXE", 17, "from the ini"}, {"OVXDICOM.EXE", 29, "from the settings file"}};
    for (const auto& c : cases) {
        Select(c.program);
        EXPECT_EQ(ReadSettingInt("OVX", "threshold", -1, "ovx.ini"), c.threshold) << c.program;
        EXPECT_EQ(ReadSettingInt("OVX", "missing", -7, "ovx.ini"), -7) << c.program;
        char label[64] = {};
        ReadSettingString("ovx", "LABEL", "none", label, sizeof label, "ovx.ini");
        EXPECT_STREQ(label, c.label) << c.program;
        char fallback[64] = {};
        ReadSettingString("OVX", "missing", "fallback", fallback, sizeof fallback, "ovx.ini");
        EXPECT_STREQ(fallback, "fallback") << c.program;
    }
    // Results: kind 2 tells whether the setting existed; the INI kinds count.
    char cut[8] = {};
    Select("OVXDICOM.EXE");
    EXPECT_EQ(ReadSettingString("OVX", "Label", "none", cut, sizeof cut, "ovx.ini"), 1);
    EXPECT_STREQ(cut, "from th");  // cut to size - 1 and terminated
    EXPECT_EQ(ReadSettingString("OVX", "missing", "a long default", cut, sizeof cut, "ovx.ini"), 0);
    EXPECT_STREQ(cut, "a long ");
    Select("OVX.EXE");
    EXPECT_EQ(ReadSettingString("OVX", "Label", "none", cut, sizeof cut, "ovx.ini"), 7);
    EXPECT_STREQ(cut, "from th");

    // Writes go where the kind reads.
    Select("OVXDICOM.EXE");
    ASSERT_TRUE(WriteSettingInt("OVXDI", "SKIP_STARTUP_LOAD", 1, "ovx.ini"));
    int value = 0;
    EXPECT_TRUE(SettingsAccessor().ReadInt("OVXDI", "SKIP_STARTUP_LOAD", value));
    EXPECT_EQ(value, 1);
    EXPECT_EQ(GetPrivateProfileIntA("OVXDI", "SKIP_STARTUP_LOAD", -1, "ovx.ini"), static_cast<UINT>(-1));
    Select("OVX.EXE");
    ASSERT_TRUE(WriteSettingInt("OVXDI", "SKIP_STARTUP_LOAD", 5, "ovx.ini"));
    EXPECT_EQ(GetPrivateProfileIntA("OVXDI", "SKIP_STARTUP_LOAD", -1, "ovx.ini"), 5u);

    // The USB debug switch is read from "ovx.ini" whatever the kind.
    Select("OVXDICOM.EXE");
    ASSERT_TRUE(SettingsAccessor().WriteInt("USB", "debug", 0));
    ASSERT_TRUE(WritePrivateProfileStringA("USB", "debug", "1", "ovx.ini"));
    EXPECT_EQ(RemoteDebugSetting(), 1);
}

TEST_F(InstallationTest, OverLongSettingTextsAreCut) {
    const std::string longText(5000, 'x');
    ASSERT_TRUE(SettingsAccessor().WriteString("OVX", "Long", longText.c_str()));
    Select("OVXDICOM.EXE");
    std::vector<char> buffer(300, '\x7f');
    EXPECT_EQ(ReadSettingString("OVX", "Long", "", buffer.data(), 260, "ovx.ini"), 1);
    EXPECT_EQ(std::string(buffer.data()), std::string(259, 'x'));
    EXPECT_EQ(buffer[260], '\x7f');  // nothing past the buffer
}

// ---- application paths ------------------------------------------------------------

TEST_F(InstallationTest, ApplicationPaths) {
    std::string out = "untouched";
    EXPECT_EQ(AppPathDefault("", out), 0);
    EXPECT_EQ(out, "untouched");
    EXPECT_EQ(AppPathDefault("OVX.EXE", out), 0);
    EXPECT_EQ(out, "");
    RegisterProgram("OVX.EXE", "C:\\Program Files\\OVX\\OVX.EXE");
    EXPECT_EQ(AppPathDefault("ovx.exe", out), 28);
    EXPECT_EQ(out, "C:\\Program Files\\OVX\\OVX.EXE");
    RegisterProgram("LONG.EXE", "C:\\" + std::string(400, 'a'));
    EXPECT_EQ(AppPathDefault("LONG.EXE", out), 259);

    RegisterProgram("OVXDicom.EXE", "C:\\OVXDicom\\OVXDicom.EXE", "C:\\Shared");
    Select("");
    out = "untouched";
    EXPECT_EQ(AppPathShared("OVXDI.dll", out), 0);
    EXPECT_EQ(out, "untouched");
    Select("OVX.EXE");
    EXPECT_EQ(AppPathShared("OVXDI.dll", out), 30);
    EXPECT_EQ(out, "C:\\Program Files\\OVX\\OVXDI.dll");
    Select("OVXDICOM.EXE");
    EXPECT_EQ(AppPathShared("OVXDI.dll", out), 19);
    EXPECT_EQ(out, "C:\\Shared\\OVXDI.dll");
}

// Both separators, "." and ".." resolved; ".." at the drive's root stays
// there, as the file system takes it.
TEST_F(InstallationTest, ProgramPathsAreResolvedBeforeTheirFolderIsTaken) {
    const struct {
        const char* registered;
        const char* resolved;
        const char* folder;
    } cases[] = {
        {"C:\\OVX\\OVX.EXE", "C:\\OVX\\OVX.EXE", "C:\\OVX\\"},
        {"C:\\WINDOWS\\system32\\x/../../../OVX/OVX.EXE", "C:\\OVX\\OVX.EXE", "C:\\OVX\\"},
        {"C:/OVX/OVX.EXE", "C:\\OVX\\OVX.EXE", "C:\\OVX\\"},
        {"C:\\.\\OVX\\.\\OVX.EXE", "C:\\OVX\\OVX.EXE", "C:\\OVX\\"},
        {"C:\\..\\..\\OVX\\OVX.EXE", "C:\\OVX\\OVX.EXE", "C:\\OVX\\"},
        {"C:\\OVX\\\\Bin\\..\\OVX.EXE", "C:\\OVX\\OVX.EXE", "C:\\OVX\\"},
        {"C:\\Program Files\\OVX\\..\\..\\WINDOWS\\system32\\OVX.EXE", "C:\\WINDOWS\\system32\\OVX.EXE",
         "C:\\WINDOWS\\system32\\"},
        {"OVX.EXE", "OVX.EXE", ""},  // no folder named
        {"", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ResolvedProgramPath(c.registered), c.resolved) << c.registered;
        EXPECT_EQ(ProgramFolderOf(c.registered), c.folder) << c.registered;
    }
}

// The programmer and the driver-interface library are looked for in the
// folder that holds the program, never in one its registered path passes
// through.
TEST_F(InstallationTest, APathThroughAnotherFolderNamesTheProgramsOwnFolder) {
    RegisterProgram("OVX.EXE", "C:\\WINDOWS\\system32\\x/../../../OVX/OVX.EXE");
    WriteText("C:\\WINDOWS\\system32\\ovxflash.exe", "not the installation's");
    WriteText("C:\\OVX\\ovxflash.exe", "the installation's");
    EXPECT_EQ(GetFlashProgramPath("OVX.EXE"), "C:\\OVX\\ovxflash.exe");
    Select("OVX.EXE");
    std::string out;
    EXPECT_EQ(AppPathShared("OVXDI.dll", out), 16);
    EXPECT_EQ(out, "C:\\OVX\\OVXDI.dll");
}

TEST_F(InstallationTest, TheProgrammerIsLookedForWhereItExists) {
    EXPECT_EQ(GetFlashProgramPath("OVX.EXE"), "");  // no application path
    CreateDirectoryA("C:\\Install", nullptr);
    CreateDirectoryA("C:\\Shared", nullptr);
    RegisterProgram("OVX.EXE", "C:\\Install\\OVX.EXE", "C:\\Shared");
    // Neither installation folder has it: the one beside the running program
    // (the build's folder holds the built programmer).
    EXPECT_EQ(GetFlashProgramPath("OVX.EXE"), ovxusb::ModuleFolder(nullptr) + "ovxflash.exe");
    WriteText("C:\\Shared\\ovxflash.exe", "x");
    EXPECT_EQ(GetFlashProgramPath("OVX.EXE"), "C:\\Shared\\ovxflash.exe");
    WriteText("C:\\Install\\ovxflash", "x");  // installed without its extension
    EXPECT_EQ(GetFlashProgramPath("OVX.EXE"), "C:\\Install\\ovxflash.exe");
}

// ---- firmware files ---------------------------------------------------------------

struct RenameCase {
    const char* asked;
    const char* written;
};

TEST_F(InstallationTest, ResourcesAreExtractedRenamedByteExactly) {
    ASSERT_TRUE(NewTempFirmwareFolder());
    const std::string folder = TempFirmwareFolder();
    ASSERT_EQ(folder.back(), '\\');
    const RenameCase cases[] = {
        {"ccd17.fix", "ccddrv.fix"},       {"ccd17.obj", "ccddrv.obj"},
        {"vlsta17.fix", "vlstdrv.fix"},    {"vlsta17.obj", "vlstdrv.obj"},
        {"vlstb17.fix", "vlstbdrv.fix"},   {"vlstb17.obj", "vlstbdrv.obj"},
        {"old_usbovx.sys", "usbovx2.sys"}, {"usbovx_ovxkestrel.inf", "usbovx2.sys"},
        {"ovxkestrel.inf", "ovxkestrel_2.inf"}, {"plain.bin", "plain.bin"},
        {"VLSTA17.OBJ", "VLSTA17.OBJ"},  // compared with case, found without
    };
    for (const RenameCase& c : cases) {
        std::string name = c.asked;
        ASSERT_EQ(ExtractFileResource(name), 0) << c.asked;
        EXPECT_EQ(name, c.written);
        std::string resource = c.asked;
        for (char& ch : resource) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        EXPECT_EQ(ReadText(folder + c.written), resource) << c.asked;
        DeleteFileA((folder + c.written).c_str());
    }
}

TEST_F(InstallationTest, MissingRefusedOrUnwritableResourcesLeaveNoFile) {
    ASSERT_TRUE(NewTempFirmwareFolder());
    const std::string folder = TempFirmwareFolder();
    for (const char* asked : {"absent.bin", "..\\plain.bin", "sub/plain.bin", ""}) {
        std::string name = asked;
        EXPECT_EQ(ExtractFileResource(name), -2) << asked;
        EXPECT_EQ(name, asked);
    }
    // A folder that is gone cannot be written into.
    DeleteTempFolder(folder);
    EXPECT_FALSE(Exists(folder.substr(0, folder.size() - 1)));
    EXPECT_EQ(TempFirmwareFolder(), "");
    std::string name = "plain.bin";
    EXPECT_EQ(ExtractFileResource(name), -1);
    EXPECT_FALSE(Exists(folder + "plain.bin"));
}

TEST_F(InstallationTest, TheDriverInterfaceIsReadAsDataWithTheStartupLoadSwitchedOff) {
    ASSERT_TRUE(NewTempFirmwareFolder());
    for (const char* program : {"", "OVXDICOM.EXE"}) {
        Select(program);
        std::string path;
        EXPECT_EQ(LoadDriverInterfaceResources("initfw34.bin", path), kFromDriverInterface) << program;
        EXPECT_EQ(path, TempFirmwareFolder() + "initfw34.bin");
        const Bytes expected = ovx::sim::FirmwareNamed("INITFW34.BIN")->bytes;
        EXPECT_EQ(ReadText(path), std::string(expected.begin(), expected.end()));
        EXPECT_EQ(ReadSettingInt("OVXDI", "SKIP_STARTUP_LOAD", -1, "ovx.ini"), 0) << program;
        // Nothing of the library was loaded as code.
        EXPECT_EQ(GetModuleHandleA("OVXDI.DLL"), nullptr);
        // A name that exists nowhere leaves the switch off too.
        EXPECT_EQ(LoadDriverInterfaceResources("nowhere.bin", path), kFileNotFound);
        EXPECT_EQ(path, "");
        EXPECT_EQ(ReadSettingInt("OVXDI", "SKIP_STARTUP_LOAD", -1, "ovx.ini"), 0) << program;
    }
}

TEST_F(InstallationTest, FirmwareFilesAreFoundInTheirPlacesInOrder) {
    ASSERT_TRUE(NewTempFirmwareFolder());
    std::string path = "stale";
    EXPECT_EQ(FindFirmwareFile("nowhere.bin", path), kFileNotFound);
    EXPECT_EQ(path, "");
    EXPECT_EQ(FindFirmwareFile("plain.bin", path), kFromOwnResources);
    EXPECT_EQ(path, TempFirmwareFolder() + "plain.bin");
    EXPECT_EQ(FindFirmwareFile("initfw34.bin", path), kFromDriverInterface);

    // The network installation's library is not there: the file is looked
    // for beside the program, then beside the library of a DICOM installation.
    CreateDirectoryA("C:\\Install", nullptr);
    CreateDirectoryA("C:\\Shared", nullptr);
    RegisterProgram("OVX.EXE", "C:\\Install\\OVX.EXE");
    RegisterProgram("OVXDicom.EXE", "C:\\Install\\OVXDicom.EXE", "C:\\Shared");
    WriteText("C:\\Install\\site.cfg", "install");
    WriteText("C:\\Shared\\shared.cfg", "shared");
    Select("OVX.EXE");
    EXPECT_EQ(LoadDriverInterfaceResources("site.cfg", path), kFromInstallFolder);
    EXPECT_EQ(path, "C:\\Install\\site.cfg");
    Select("OVXDICOM.EXE");
    EXPECT_EQ(FindFirmwareFile("shared.cfg", path), kFromSharedFolder);
    EXPECT_EQ(path, "C:\\Shared\\shared.cfg");
}

// ---- fonts -----------------------------------------------------------------------------

TEST_F(InstallationTest, FontsComeFromTheirRecords) {
    const struct {
        int id;
        LONG height, weight;
        const char* face;
    } cases[] = {{101, 20, 700, "Arial"}, {102, 20, 700, "Courier New"}, {103, 20, 400, "Courier New"},
                 {110, 12, 400, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcde"}};  // cut to 31 characters
    for (const auto& c : cases) {
        HFONT font = nullptr;
        ASSERT_TRUE(LoadFontResource(&font, c.id)) << c.id;
        LOGFONTA record{};
        ASSERT_EQ(GetObjectA(font, sizeof record, &record), static_cast<int>(sizeof record));
        EXPECT_EQ(record.lfHeight, c.height) << c.id;
        EXPECT_EQ(record.lfWeight, c.weight) << c.id;
        EXPECT_EQ(record.lfItalic, 0) << c.id;
        EXPECT_STREQ(record.lfFaceName, c.face) << c.id;
        DeleteObject(font);
    }
    HFONT none = nullptr;
    EXPECT_FALSE(LoadFontResource(&none, 999));
    EXPECT_FALSE(LoadFontResource(nullptr, 101));
}

// ---- started programs and the selection ---------------------------------------------------

class Selection : public InstallationTest {
protected:
    void SetUp() override {
        InstallationTest::SetUp();
        ovx::testing::UseTimeScale(100);
        control_ = ovx::kernel::KernelControl::Connect();
        ASSERT_NE(control_, nullptr);
        for (int port : control_->Ports()) control_->Unplug(port);
        ovx::ui::SetMessageBoxPolicy(ovx::ui::MessageBoxPolicy::DefaultButton);
    }
    void TearDown() override {
        // The remotes go before the session ends, so the end restarts none:
        // a remote still away when the restart's bounded wait gave up would
        // come back into a later test.
        if (control_)
            for (int port : control_->Ports()) control_->Unplug(port);
        device_.reset();
        ovx::testing::UseTimeScale(1);
        InstallationTest::TearDown();
    }
    void Plug(const std::string& configuration) {
        LONG status = -1;
        ASSERT_GT(control_->Plug("ovxsim", configuration, &status), 0);
    }
    INT_PTR RunSelection() {
        device_ = std::make_unique<RemoteDevice>();
        SelectInstallDialog dialog(device_.get());
        return dialog.DoModal(nullptr);
    }
    std::unique_ptr<ovx::kernel::KernelControl> control_;
    std::unique_ptr<RemoteDevice> device_;
};

// A program has ended when its process has, even with the exit code 259
// that a waiter polling the code would take for "still running".
TEST_F(Selection, AStartedProgramHasEndedWhateverItsExitCode) {
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    ASSERT_TRUE(CopyFileA(WAITABLE_PROGRAM, "C:\\OVX\\waitable.exe", FALSE));
    // The program's marks say what this run did, not an earlier run's.
    DeleteFileA("C:\\OVX\\program_runs.txt");
    DeleteFileA("C:\\OVX\\program_done.txt");
    char line[] = "waitable.exe hold";
    ASSERT_TRUE(CreateProcessA("C:\\OVX\\waitable.exe", line, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                               &process));
    ASSERT_TRUE(ovx::testing::WaitUntil([] { return Exists("C:\\OVX\\program_runs.txt"); }));
    EXPECT_FALSE(ProgramHasEnded(process.hProcess));
    ASSERT_TRUE(TerminateProcess(process.hProcess, 259));
    WaitForProgramEnd(process.hProcess);
    EXPECT_TRUE(ProgramHasEnded(process.hProcess));
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeProcess(process.hProcess, &code));
    EXPECT_EQ(code, 259u);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);

    DWORD own = 0;
    EXPECT_TRUE(RunProgramAndWait("C:\\OVX\\waitable.exe", "waitable.exe again", &own));
    EXPECT_EQ(own, 7u);
    EXPECT_EQ(ReadText("C:\\OVX\\program_done.txt"), "done\n");  // it had ended when the wait returned
    EXPECT_FALSE(RunProgramAndWait("C:\\OVX\\absent.exe", "absent.exe"));
}

TEST_F(Selection, WithoutAnInstallationTheCurrentFolderIsExamined) {
    EXPECT_EQ(RunSelection(), IDOK);
    char current[MAX_PATH] = {};
    GetCurrentDirectoryA(sizeof current, current);
    EXPECT_EQ(Installation().installFolder, std::string(current) + "\\");
    EXPECT_EQ(Installation().selectedProgram, "");
    EXPECT_EQ(GetInstallationKind(), kKindPlain);
    EXPECT_EQ(Installation().deviceType, kNoSystemDevice);
    EXPECT_EQ(device_->Loader().GetBaseStationMode(), 1);
    // A private folder of its own, made afresh.
    const std::string temp = TempFirmwareFolder();
    ASSERT_FALSE(temp.empty());
    EXPECT_NE(GetFileAttributesA(temp.c_str()) & FILE_ATTRIBUTE_DIRECTORY, 0u);
    EXPECT_TRUE(ovx::ui::MessageBoxes().empty());
}

TEST_F(Selection, OneInstallationIsTakenUnseen) {
    WriteText("C:\\OVX\\OVX.EXE", "program");
    RegisterProgram("OVX.EXE", "C:\\OVX\\OVX.EXE");
    Plug("revision=0x34");
    int shown = 0;
    ovx::ui::OnDialog([&](HWND dialog) { shown += IsWindowVisible(dialog) ? 1 : 0; });
    EXPECT_EQ(RunSelection(), IDOK);
    EXPECT_EQ(shown, 0);
    EXPECT_EQ(Installation().selectedProgram, "OVX.EXE");
    EXPECT_EQ(Installation().installFolder, "C:\\OVX\\");
    EXPECT_EQ(GetInstallationKind(), kKindNetwork);
    EXPECT_EQ(Installation().deviceType, kCurrentRemote);
    EXPECT_EQ(device_->Loader().GetBaseStationMode(), 0);
    // A current remote: no upgrade offered, so no programmer started.
    EXPECT_TRUE(ovx::ui::MessageBoxes().empty());
}

TEST_F(Selection, AMissingProgramFileMakesTheUtilitysFolderTheInstallFolder) {
    RegisterProgram("OVXDicom.EXE", "C:\\Gone\\OVXDicom.EXE");
    Plug("pid=0xFFF3");
    EXPECT_EQ(RunSelection(), IDOK);
    EXPECT_EQ(Installation().selectedProgram, "OVXDICOM.EXE");
    EXPECT_EQ(Installation().installFolder, ovxusb::ModuleFolder(nullptr));
    EXPECT_EQ(Installation().deviceType, kOtherSystemDevice);
}

// However the registered path spells it, the install folder is the one
// that holds the program found, never a folder the path passes through.
TEST_F(Selection, TheInstallFolderIsTheOneThatHoldsTheProgram) {
    WriteText("C:\\OVX\\OVX.EXE", "program");
    for (const char* registered : {"C:\\WINDOWS\\system32\\x/../../../OVX/OVX.EXE", "C:/OVX/OVX.EXE",
                                   "C:\\.\\OVX\\.\\OVX.EXE", "C:\\..\\..\\OVX\\OVX.EXE"}) {
        RegisterProgram("OVX.EXE", registered);
        Installation().installFolder.clear();
        Installation().selectedProgram.clear();
        device_.reset();
        EXPECT_EQ(RunSelection(), IDOK) << registered;
        EXPECT_EQ(Installation().selectedProgram, "OVX.EXE") << registered;
        EXPECT_EQ(Installation().installFolder, "C:\\OVX\\") << registered;
    }
}

TEST_F(Selection, TheUserChoosesAmongSeveralAndTheChoiceIsKept) {
    for (const char* program : {"OVX.EXE", "DAVO.EXE", "OVXDicom.EXE"}) {
        WriteText(std::string("C:\\OVX\\") + program, "program");
        RegisterProgram(program, std::string("C:\\OVX\\") + program);
    }
    std::vector<std::string> items;
    std::string label;
    ovx::ui::OnDialog([&](HWND dialog) {
        HWND list = ovx::ui::FindControl(dialog, IDC_INSTALL_LIST);
        items = ovx::ui::Items(list);
        EXPECT_TRUE(ovx::ui::IsVisible(dialog));
        EXPECT_EQ(ovx::ui::Text(ovx::ui::FindControl(dialog, IDC_INSTALL_CURRENT)), "C:\\OVX\\OVX.EXE");
        ovx::ui::Choose(list, "C:\\OVX\\DAVO.EXE");
        label = ovx::ui::Text(ovx::ui::FindControl(dialog, IDC_INSTALL_CURRENT));
        ovx::ui::Click(ovx::ui::FindControl(dialog, IDOK));
    });
    EXPECT_EQ(RunSelection(), IDOK);
    EXPECT_EQ(items, (std::vector<std::string>{"C:\\OVX\\OVX.EXE", "C:\\OVX\\DAVO.EXE", "C:\\OVX\\OVXDicom.EXE"}));
    EXPECT_EQ(label, "C:\\OVX\\DAVO.EXE");
    EXPECT_EQ(Installation().selectedProgram, "DAVO.EXE");
    EXPECT_EQ(GetInstallationKind(), kKindNetwork);
    const std::string firstTemp = TempFirmwareFolder();

    // The next selection starts on the earlier choice and makes a new folder.
    ovx::ui::ClearDialogHandlers();
    std::string preselected;
    ovx::ui::OnDialog([&](HWND dialog) {
        preselected = ovx::ui::Text(ovx::ui::FindControl(dialog, IDC_INSTALL_CURRENT));
        ovx::ui::Click(ovx::ui::FindControl(dialog, IDOK));
    });
    device_.reset();
    EXPECT_EQ(RunSelection(), IDOK);
    EXPECT_EQ(preselected, "C:\\OVX\\DAVO.EXE");
    EXPECT_FALSE(Exists(firstTemp.substr(0, firstTemp.size() - 1)));
    EXPECT_NE(TempFirmwareFolder(), firstTemp);
}

// A remote with obsolete firmware at start-up: the user is told, and the
// firmware programmer (the real one, beside the driver-interface library)
// is started with flag 42 and waited for: it programs the newest image the
// library carries, and the remote is back as a current one when the
// selection goes on.
TEST_F(Selection, AnObsoleteRemoteStartsTheProgrammerAndWaitsForIt) {
    WriteText("C:\\OVX\\OVX.EXE", "program");
    RegisterProgram("OVX.EXE", "C:\\OVX\\OVX.EXE");
    ASSERT_TRUE(CopyFileA(FLASH_PROGRAM_PATH, "C:\\OVX\\ovxflash.exe", FALSE));
    ASSERT_TRUE(CopyFileA(OVXDI_PATH, "C:\\OVX\\OVXDI.so", FALSE));
    Plug("pid=0xFFF0 revision=0x19");
    EXPECT_EQ(RunSelection(), IDOK);
    const auto boxes = ovx::ui::MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "The obsolete firmware revision was detected.\nClick 'Ok' to upgrade your Remote");
    EXPECT_EQ(boxes[0].caption, "Diagnostic Utility Warning");
    EXPECT_EQ(boxes[0].type & 0xF0u, static_cast<UINT>(MB_ICONEXCLAMATION));
    EXPECT_EQ(Installation().deviceType, kCurrentRemote);
    device_.reset();
    // The session's end restarted it: found before it has gone, it would not
    // answer.
    ASSERT_TRUE(service_test::ServiceRemoteFixture::WaitForRemote());
    UsbRemote remote;
    ASSERT_EQ(remote.Find(kRemoteId), kRemoteId);
    EXPECT_EQ(remote.ReadIdByte(112), 0x34);
    EXPECT_EQ(remote.Find(kObsoleteRemoteId), 0);
}

}  // namespace
