// The utility's shell on the simulated remote: the installation selection
// at start-up and on "Configuration", the wizard's pages for each kind of
// installation, the report that two runs leave (against a file kept beside
// the tests), unsupported systems, a remote that does not answer, and the
// windows as pictures.
#include "shell_test_support.h"

#include "report.h"
#include "resource_ids.h"

#include <ovx/platform/system_version.h>
#include <ovx/testing/host_file_text.h>

#include <fstream>
#include <iterator>

namespace {

using diag_test::RegisterProgram;
using diag_test::WizardPageSeen;

using ovx::testing::ReadHostFile;

std::vector<std::string> Captions(const std::vector<WizardPageSeen>& pages) {
    std::vector<std::string> captions;
    for (const auto& page : pages) captions.push_back(page.caption);
    return captions;
}

class Shell : public diag_test::ShellFixture {};

struct KindCase {
    const char* what;
    const char* program;  // registered installation; null: none
    std::vector<std::string> captions;
    const char* report;   // the report the run leaves, kept beside the tests
};

void PrintTo(const KindCase& c, std::ostream* os) { *os << c.what; }

class ShellKinds : public Shell, public ::testing::WithParamInterface<KindCase> {};

TEST_P(ShellKinds, TheWizardShowsThePagesOfTheInstallation) {
    const KindCase& c = GetParam();
    Plug("sensor=ccd serial=12345");
    if (c.program) RegisterProgram(c.program, std::string("C:\\OVX\\") + c.program);
    Start();
    const std::vector<WizardPageSeen> pages = RunWizard();
    EXPECT_EQ(Captions(pages), c.captions);
    ASSERT_FALSE(pages.empty());
    // The computer page's operating-system check passes; its summary closes the list.
    const std::vector<std::string> computerList{"Computer Resources page - 0 error(s), 0 warning(s)"};
    EXPECT_EQ(pages.front().list, computerList);
    EXPECT_EQ(pages.back().sheetTitle, "Current Report");
    // The run begins with its header and the computer page's lines.
    std::vector<std::string> report{" Mon Mar 14 09:30:15 2005", ""};
    for (const std::string& line : diag_test::ComputerReportLines()) report.push_back(line);
    ASSERT_GE(pages.back().list.size(), report.size());
    EXPECT_EQ(std::vector<std::string>(pages.back().list.begin(), pages.back().list.begin() + report.size()), report);
    EXPECT_EQ(ReadHostFile(ovx::platform::HostPath(ovxdiag::ReportFilePath())),
              ReadHostFile(std::string(DATA_DIR "/") + c.report));
}

INSTANTIATE_TEST_SUITE_P(
    Installations, ShellKinds,
    ::testing::Values(
        KindCase{"none", nullptr, {"Computer Resources", "OVX Acquisition", "OVX Hardware", ""}, "wizard_none.log"},
        KindCase{"plain",
                 "OVX.EXE",
                 {"Computer Resources", "OVX Configuration", "OVX Acquisition", "OVX Hardware", ""},
                 "wizard_plain.log"},
        KindCase{"dicom", "OVXDicom.EXE", {"Computer Resources", "OVX Acquisition", "OVX Hardware", ""},
                 "wizard_dicom.log"}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(Shell, TwoRunsLeaveTheKeptReport) {
    Plug("sensor=ccd");
    RegisterProgram("OVX.EXE", "C:\\OVX\\OVX.EXE");
    Start();
    EXPECT_EQ(RunWizard().size(), 5u);
    EXPECT_EQ(RunWizard().size(), 5u);
    EXPECT_EQ(ReadHostFile(ovx::platform::HostPath(ovxdiag::ReportFilePath())),
              ReadHostFile(DATA_DIR "/wizard_two_runs.log"));
}

// The mode button shows the whole file; the title names it, the button offers the run.
TEST_F(Shell, TheReportPageTogglesToTheWholeFile) {
    Plug("sensor=ccd");
    Start();
    EXPECT_EQ(RunWizard().size(), 4u);
    const std::size_t printed = ovx::ui::PrintedDocuments().size();
    const std::vector<WizardPageSeen> pages = RunWizard("", true);
    ASSERT_EQ(ovx::ui::PrintedDocuments().size(), printed + 1);
    std::ifstream pdf(ovx::ui::PrintedDocuments().back(), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(pdf), {}).rfind("%PDF", 0), 0u);
    ASSERT_EQ(pages.size(), 5u);
    EXPECT_EQ(pages[4].caption, "Current Report");
    EXPECT_EQ(pages[4].sheetTitle, "All Reports");
    // The second run only, then the whole file: both runs, the first ended.
    const std::vector<std::string>& run = pages[3].list;
    ASSERT_GT(run.size(), 9u);
    EXPECT_EQ(run[0], " Mon Mar 14 09:30:15 2005");
    // It ends with what the hardware page finds on a remote with a CCD
    // sensor (whose type byte names no known technology) of that serial
    // number, no product version and no calibration file.
    const std::vector<std::string> hardware{
        "17. Action: OVX Kestrel USB device detected.",
        "18. Action: Firmware revision 34.00 /4  was detected.",
        "19. Warning: OVX software is not installed. The compatability of your firmware cannot be defined.",
        "20. Error: Cannot recognize sensor type/size.",
        "21. Action: Unknown Type/Size  Serial Number: 1000001 sensor is currently connected to your OVX",
        "        system.",
        "22. Error: No calibration file for currently connected sensor was detected."};
    EXPECT_EQ(std::vector<std::string>(run.end() - static_cast<long>(hardware.size()), run.end()), hardware);
    std::vector<std::string> all = run;
    all.push_back(" End of Session");
    all.push_back("");
    all.insert(all.end(), run.begin(), run.end());
    EXPECT_EQ(pages[4].list, all);
}

TEST_F(Shell, UnsupportedSystemsGetTheMessageAndNoPage) {
    using ovx::platform::WindowsVersion;
    Plug("sensor=ccd");
    Start();
    for (WindowsVersion version : {WindowsVersion::Windows95, WindowsVersion::WindowsNT4, WindowsVersion::Win32s}) {
        ovx::platform::SetWindowsVersion(version);
        ovx::ui::ClearMessageBoxes();
        EXPECT_TRUE(RunWizard().empty());
        ASSERT_EQ(ovx::ui::MessageBoxes().size(), 1u);
        EXPECT_EQ(ovx::ui::MessageBoxes()[0].text,
                  "This configuration is not supported by your version of Diagnostic Utility.");
        EXPECT_EQ(ovx::ui::MessageBoxes()[0].caption, "Diagnostic Utility Error");
        EXPECT_EQ(ovx::ui::MessageBoxes()[0].type & MB_ICONMASK, static_cast<UINT>(MB_ICONSTOP));
    }
    ovx::platform::SetWindowsVersion(WindowsVersion::WindowsMe);
    EXPECT_EQ(RunWizard().size(), 4u);
}

TEST_F(Shell, ChoosingConfigurationAgainAddsTheItemOnce) {
    Plug("sensor=ccd");
    RegisterProgram("OVX.EXE", "C:\\OVX\\OVX.EXE");
    Start();
    ASSERT_EQ(GetMenuItemCount(ProgramMenu()), 3);
    char item[64] = {};
    GetMenuStringA(ProgramMenu(), 2, item, sizeof item, MF_BYPOSITION);
    EXPECT_STREQ(item, "Configuration");
    for (int round = 0; round < 2; ++round) {
        const std::string before = ovxservice::TempFirmwareFolder();
        SendMessageA(app_->MainFrame()->Window(), WM_COMMAND, ovxdiag::kConfigurationCommand, 0);
        ASSERT_TRUE(ovx::ui::RunUntil([&] { return ovxservice::TempFirmwareFolder() != before; }, 10000));
        EXPECT_EQ(GetMenuItemCount(ProgramMenu()), 3);
    }
}

// A remote that does not answer its identification at start-up leaves the
// utility running with a session that was never opened.
TEST_F(Shell, ARemoteThatDoesNotAnswerLeavesTheUtilityRunning) {
    Plug("sensor=ccd");
    ASSERT_EQ(Call("fault stall 72"), "ok");
    ovxdiag::DiagApp& app = Start();
    ASSERT_NE(app.MainFrame(), nullptr);
    EXPECT_TRUE(IsWindow(app.MainFrame()->Window()));
    EXPECT_EQ(app.MainFrame()->Device()->Remote().GetRevision(), 0);
    EXPECT_EQ(RunWizard().size(), 4u);
}

TEST_F(Shell, AnotherDeviceOfTheSystemGetsTheNotSupportedWarning) {
    Plug("pid=0xFFF3");
    Start();
    EXPECT_EQ(ovxservice::Installation().deviceType, ovxservice::kOtherSystemDevice);
    EXPECT_EQ(service_test::BoxTexts(),
              std::vector<std::string>{"Detected device driver is not supported by Diagnostic Utility.\n"
                                       "Only OVX software configuration will be checked."});
}

TEST_F(Shell, ClosingRemovesTheExtractedFirmwareFolder) {
    Plug("sensor=ccd");
    Start();
    const std::string folder = ovxservice::TempFirmwareFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_NE(GetFileAttributesA(folder.c_str()), INVALID_FILE_ATTRIBUTES);
    SendMessageA(app_->MainFrame()->Window(), WM_COMMAND, ovxdiag::kExitCommand, 0);
    EXPECT_EQ(app_->MainFrame()->Window(), nullptr);
    EXPECT_EQ(GetFileAttributesA(folder.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_TRUE(WaitForRemote());
}

TEST_F(Shell, AboutShowsTheVersion) {
    Plug("sensor=ccd");
    Start();
    static std::string version;
    ovx::ui::OnDialog([](HWND dialog) {
        version = ovx::ui::Text(GetDlgItem(dialog, 2007));
        PostMessageA(dialog, WM_COMMAND, IDOK, 0);
    });
    SendMessageA(app_->MainFrame()->Window(), WM_COMMAND, ovxdiag::kAboutCommand, 0);
    EXPECT_EQ(version, "4.5.0.99");
}

// A client area narrower than twice the Check text: the button is as wide
// as the client area and keeps its height.
TEST_F(Shell, TheCheckButtonFitsANarrowWindow) {
    Plug("sensor=ccd");
    Start();
    HWND window = app_->MainFrame()->Window();
    UpdateWindow(window);
    RECT wide{};
    GetWindowRect(app_->MainFrame()->CheckButton(), &wide);
    MoveWindow(window, 0, 0, 300, 400, TRUE);
    UpdateWindow(window);
    RECT client{}, narrow{};
    GetClientRect(window, &client);
    GetWindowRect(app_->MainFrame()->CheckButton(), &narrow);
    EXPECT_EQ(narrow.right - narrow.left, client.right);
    EXPECT_EQ(narrow.bottom - narrow.top, wide.bottom - wide.top);
}

TEST_F(Shell, TheWindowsAsPictures) {
    Plug("sensor=ccd");
    RegisterProgram("OVX.EXE", "C:\\OVX\\OVX.EXE");
    Start();
    EXPECT_TRUE(ovx::ui::RenderToPng(app_->MainFrame()->Window(), diag_test::PicturePath("main_window")));
    RECT button{}, client{};
    GetWindowRect(app_->MainFrame()->CheckButton(), &button);
    GetClientRect(app_->MainFrame()->Window(), &client);
    EXPECT_GT(button.right - button.left, 0);
    EXPECT_LE(button.right - button.left, client.right);
    EXPECT_EQ(RunWizard("wizard").size(), 5u);
}

}  // namespace
