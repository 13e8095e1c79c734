// The computer page: each check at its threshold, with the machine's
// figures and system set by the test (expected lines: the page's own
// strings filled in by hand from the figures), the fields and rows, the
// bridge search on both system lines and control sets, the device manager
// started as each system line starts it, and the end of the report run on
// cancel.
#include "page_test_support.h"

#include "report.h"
#include "resource_ids.h"

namespace {

using namespace page_test;
using ovx::platform::WindowsVersion;
using ovxdiag::RowStatus;

// Row values are indices into the page's seven status rows, top to bottom, so seen.rows[c.row]
// picks a case's row; their order must match the rows Look reads.
enum Row { kComputer, kSystem, kRam, kBridge, kVideo, kDisk, kPageFile };
// The value-field control of each Row in the same order, so kFields[c.row] is the one field a
// threshold case asks Look to read and then compares.
constexpr int kFields[] = {IDC_COMPUTER_VALUE, IDC_OS_VALUE,        IDC_RAM_VALUE, IDC_BRIDGE_VALUE,
                           IDC_VIDEO_VALUE,    IDC_DISK_VALUE,      IDC_PAGE_FILE_VALUE};

// One mebibyte in bytes; the figures handed to SetMemoryFigures and SetDiskFigures are built from
// it, so 19 * kMb free disk shows as "19 MBytes".
constexpr std::uint64_t kMb = 1ull << 20;

// One threshold case: machine changes the figures before the wizard runs, list is the whole
// expected check list including its summary, and only the one row and value field named here are
// compared, leaving the other six rows unchecked.
struct ComputerCase {
    const char* what;
    std::function<void()> machine;
    std::vector<std::string> list;
    Row row;                // the row the case is about
    RowStatus status;
    std::string field;      // its value field
};
// Lets gtest name a failing case by its what text rather than dumping the struct's bytes, which
// include a std::function.
void PrintTo(const ComputerCase& c, std::ostream* os) { *os << c.what; }

// RegDeleteTreeA drops the key with all its subkeys, so every device entry the fixture wrote under
// it is gone before a case writes its own.
void RemoveKey(const char* key) { RegDeleteTreeA(HKEY_LOCAL_MACHINE, key); }
// Empties the current control set's PCI tree and writes one USB-class device under ControlSet001
// only, so the bridge is found only if the search also reads that control set.
void MoveBridgeToControlSet001() {
    RemoveKey("SYSTEM\\CurrentControlSet\\Enum\\PCI");
    SetRegistryText("SYSTEM\\ControlSet001\\Enum\\PCI\\VEN_1106&DEV_3038\\0", "Class", "USB");
    SetRegistryText("SYSTEM\\ControlSet001\\Enum\\PCI\\VEN_1106&DEV_3038\\0", "DeviceDesc",
                    "VIA Rev 5 or later USB Universal Host Controller");
}

// The list holds only this summary when no check errs or warns; cases that pass expect exactly
// this one line.
const char* const kSummaryOk = "Computer Resources page - 0 error(s), 0 warning(s)";

class ComputerThresholds : public PageFixture, public ::testing::WithParamInterface<ComputerCase> {};

// seen is filled inside the wizard callback and compared after RunWizard returns; Look reads seven
// rows plus the case's single field.
TEST_P(ComputerThresholds, EachCheckPassesAboveItsThresholdOnly) {
    const ComputerCase& c = GetParam();
    c.machine();
    PageSeen seen;
    RunWizard(ovxdiag::kComputerPageBit, [&](HWND, HWND page) {
        seen = Look(page, sheet_.Computer(), 7, {kFields[c.row]});
        return true;
    });
    EXPECT_EQ(seen.list, c.list);
    // Asserted first so the index below cannot run past the rows actually read.
    ASSERT_EQ(seen.rows.size(), 7u);
    EXPECT_EQ(seen.rows[c.row], c.status);
    EXPECT_EQ(seen.fields[kFields[c.row]], c.field);
}

// Each check is tried on both sides of its threshold. RAM: 40960 KB is 40 MB and passes, 39999 KB
// is 39 MB (39999 / 1024 truncated) and errs; 10240 of 40960 KB free gives 25 %. Page file: 5 MB
// free of 100 MB is 5 % and passes, 4 % warns. The last lambda names each test after its what
// text.
INSTANTIATE_TEST_SUITE_P(
    Computer, ComputerThresholds,
    ::testing::Values(
        ComputerCase{"Ram40960KbPasses",
                     [] { ovx::platform::SetMemoryFigures({40960 * 1024ull, 10240 * 1024ull, 1248 * kMb, 900 * kMb}); },
                     {kSummaryOk}, kRam, ovxdiag::kRowOk, "40 MBytes (25 % free)"},
        ComputerCase{"Ram39999KbFails",
                     [] { ovx::platform::SetMemoryFigures({39999 * 1024ull, 10240 * 1024ull, 1248 * kMb, 900 * kMb}); },
                     {"Error: Your RAM amount 39 MBytes (25 % free) doesn't meet OVX system requirements for USB. ", "",
                      "Computer Resources page - 1 error(s), 0 warning(s)"},
                     kRam, ovxdiag::kRowError, "39 MBytes (25 % free)"},
        ComputerCase{"Video1024x768x16Passes",
                     [] {
                         // 1024 x 768 at 16-bit color passes; the failing case's text needs two
                         // list lines.
                         ovx::ui::SetScreenSize(1024, 768);
                         ovx::ui::SetScreenColorDepth(16);
                     },
                     {kSummaryOk}, kVideo, ovxdiag::kRowOk, "1024 x 768 x 16"},
        ComputerCase{"Video800x600x4Fails",
                     [] {
                         // 800 x 600 at 4 bits fails; the second line of the error is indented by
                         // eight spaces, as the page continues long lines.
                         ovx::ui::SetScreenSize(800, 600);
                         ovx::ui::SetScreenColorDepth(4);
                     },
                     {"Error: Your video resolution * colors 800 x 600 x 4 do not meet OVX system requirements for USB. Check the",
                      "        Display settings in Control Panel.",
                      "",
                      "Computer Resources page - 1 error(s), 0 warning(s)"},
                     kVideo, ovxdiag::kRowError, "800 x 600 x 4"},
        ComputerCase{"Disk20MbPasses", [] { ovx::platform::SetDiskFigures(20 * kMb, 4000 * kMb); }, {kSummaryOk},
                     kDisk, ovxdiag::kRowOk, "20 MBytes"},
        ComputerCase{"Disk19MbWarns",
                     [] { ovx::platform::SetDiskFigures(19 * kMb, 4000 * kMb); },
                     {"Warning: 19 MBytes of hard disk space left on this computer.", "",
                      "Computer Resources page - 0 error(s), 1 warning(s)"},
                     kDisk, ovxdiag::kRowWarning, "19 MBytes"},
        ComputerCase{"PageFile5PercentPasses",
                     [] { ovx::platform::SetMemoryFigures({512 * kMb, 300 * kMb, 100 * kMb, 5 * kMb}); }, {kSummaryOk},
                     kPageFile, ovxdiag::kRowOk, "100 MBytes (5 % free)"},
        ComputerCase{"PageFile4PercentWarns",
                     [] { ovx::platform::SetMemoryFigures({512 * kMb, 300 * kMb, 100 * kMb, 4 * kMb}); },
                     {"Warning: The following usage of page file 100 MBytes (4 % free) was detected. This may be not sufficient for",
                      "        optimal system performance.",
                      "",
                      "Computer Resources page - 0 error(s), 1 warning(s)"},
                     kPageFile, ovxdiag::kRowWarning, "100 MBytes (4 % free)"},
        ComputerCase{"NoUsbClassPciDeviceIsTheBridgeError",
                     [] {
                         // The only PCI device left has class System, not USB, so no device
                         // qualifies as the bridge: the field reads "not available" and the row
                         // errs.
                         RemoveKey("SYSTEM\\CurrentControlSet\\Enum\\PCI");
                         SetRegistryText("SYSTEM\\CurrentControlSet\\Enum\\PCI\\VEN_8086&DEV_7190\\0", "Class", "System");
                     },
                     {"Error: PCI to USB bridge name is not available.", "",
                      "Computer Resources page - 1 error(s), 0 warning(s)"},
                     kBridge, ovxdiag::kRowError, "not available"},
        ComputerCase{"TheBridgeOfControlSet001IsFound", [] { MoveBridgeToControlSet001(); }, {kSummaryOk}, kBridge,
                     ovxdiag::kRowOk, "VIA Rev 5 or later USB Universal Host Controller"},
        ComputerCase{"Windows98SearchesItsOwnEnumerationKey",
                     [] {
                         // On this system line the bridge is still found with the current control
                         // set's PCI tree gone, so the search does not depend on that key here.
                         ovx::platform::SetWindowsVersion(WindowsVersion::Windows98);
                         RemoveKey("SYSTEM\\CurrentControlSet\\Enum\\PCI");
                     },
                     {kSummaryOk}, kBridge, ovxdiag::kRowOk,
                     "Intel(R) 82801DB/DBM USB Universal Host Controller - 24C2"},
        ComputerCase{"Windows98WithoutItsKeyHasNoBridge",
                     [] {
                         // Removing Enum\PCI on this system line leaves no bridge, so that is the
                         // key the search reads there.
                         ovx::platform::SetWindowsVersion(WindowsVersion::WindowsMe);
                         RemoveKey("Enum\\PCI");
                     },
                     {"Error: PCI to USB bridge name is not available.", "",
                      "Computer Resources page - 1 error(s), 0 warning(s)"},
                     kBridge, ovxdiag::kRowError, "not available"},
        ComputerCase{"Windows2000NamesItsBuild",
                     [] { ovx::platform::SetWindowsVersion(WindowsVersion::Windows2000); }, {kSummaryOk}, kSystem,
                     ovxdiag::kRowOk, "Windows NT 5.0 Build 2195"},
        ComputerCase{"AnEmptyProcessorIdentifierGivesWayToItsCpuValue",
                     [] {
                         // With an empty Identifier the computer field takes the CPU value after
                         // the computer name.
                         SetRegistryText("Hardware\\Description\\System\\CentralProcessor\\0", "Identifier", "");
                         SetRegistryText("Hardware\\Description\\System\\CentralProcessor\\0", "CPU", "Pentium III");
                     },
                     {kSummaryOk}, kComputer, ovxdiag::kRowOk, "DENTAL-PC Pentium III"}),
    [](const auto& info) { return std::string(info.param.what); });

// Every line of the page reaches the report, in the page's order; the
// wizard's cancel ends the run.
TEST_F(PageFixture, TheComputerPagesLinesReachTheReportAndCancelEndsTheRun) {
    // 19 MB free disk makes the run's fifth line a warning among the actions.
    ovx::platform::SetDiskFigures(19 * kMb, 4000 * kMb);
    RunWizard(ovxdiag::kComputerPageBit, [&](HWND sheet, HWND) {
        EXPECT_TRUE(ovx::ui::RenderToPng(sheet, PicturePath("computer_page")));
        return true;
    });
    // Expected report: a time line, a blank line, then the seven checks numbered in page order,
    // which puts the bridge last although it is row 3, and "End of Session" written when the
    // wizard's cancel ends the run. The page-file line shows 900 of 1248 MB free as 72 % and RAM
    // 300 of 512 MB as 58 %: both percentages are truncated.
    const std::vector<std::string> expected{
        " Mon Mar 14 09:30:15 2005",
        "",
        " 1. Action: The following computer info was detected 'DENTAL-PC x86 Family 6 Model 15 Stepping 6'.",
        " 2. Action: Windows NT 5.1 Build 2600 operating system was detected.",
        " 3. Action: 512 MBytes (58 % free) of RAM were detected.",
        " 4. Action: 1024 x 768 x 32 video settings were recognized on this computer.",
        " 5. Warning: 19 MBytes of hard disk space left on this computer.",
        " 6. Action: The following usage of page file 1248 MBytes (72 % free) was detected.",
        " 7. Action: The Intel(R) 82801DB/DBM USB Universal Host Controller - 24C2 compatible with USB Remote was "
        "detected.",
        " End of Session",
        ""};
    EXPECT_EQ(ovxdiag::ReadReportLines(true), expected);
}

// Only the settings button is shown on this page; the hardware-info one stays hidden.
TEST_F(PageFixture, TheHardwareInfoButtonIsHidden) {
    RunWizard(ovxdiag::kComputerPageBit, [&](HWND, HWND page) {
        EXPECT_FALSE(IsWindowVisible(GetDlgItem(page, IDC_HARDWARE_INFO)));
        EXPECT_TRUE(IsWindowVisible(GetDlgItem(page, IDC_EDIT_SETTINGS)));
        return true;
    });
}

// One system line, the file name the page starts from the system folder on it, and the exact
// command line that program is expected to log.
struct DeviceManagerCase {
    WindowsVersion system;
    const char* program;
    const char* commandLine;
};

TEST_F(PageFixture, DeviceManagerStartsTheSystemsOwnProgram) {
    const DeviceManagerCase cases[] = {
        {WindowsVersion::WindowsXP, "mmc.exe", "C:\\WINDOWS\\system32\\mmc.exe C:\\WINDOWS\\system32\\devmgmt.msc /s\n"},
        {WindowsVersion::Windows98, "rundll32.exe", "rundll32.exe shell32.dll,Control_RunDLL Sysdm.cpl,@0,1\n"},
    };
    // Each round clears the run log, places the program, clicks the settings button and waits for
    // the done marker, because the page starts the program and returns without waiting. It then
    // deletes the marker and the program so the next round and the final check start without them.
    for (const DeviceManagerCase& c : cases) {
        DeleteFileA("C:\\SystemProgram\\runs.txt");
        ovx::platform::SetWindowsVersion(c.system);
        PlaceSystemProgram(c.program, "exit");
        RunWizard(ovxdiag::kComputerPageBit, [&](HWND, HWND page) {
            ovx::ui::Click(GetDlgItem(page, IDC_EDIT_SETTINGS));
            return true;
        });
        // Not waited for: the program runs on its own.
        ASSERT_TRUE(ovx::testing::WaitUntil([] { return Exists("C:\\SystemProgram\\done"); })) << c.program;
        EXPECT_EQ(SystemProgramRuns(), c.commandLine);
        DeleteFileA("C:\\SystemProgram\\done");
        DeleteFileA((std::string("C:\\WINDOWS\\system32\\") + c.program).c_str());
    }
    // A started program shows no message box.
    EXPECT_TRUE(ovx::ui::MessageBoxes().empty());
    // Without the program: the message, and nothing else happens.
    RunWizard(ovxdiag::kComputerPageBit, [&](HWND, HWND page) {
        ovx::ui::Click(GetDlgItem(page, IDC_EDIT_SETTINGS));
        return true;
    });
    ASSERT_EQ(ovx::ui::MessageBoxes().size(), 1u);
    EXPECT_EQ(ovx::ui::MessageBoxes()[0].text, "Cannot create process");
    EXPECT_EQ(ovx::ui::MessageBoxes()[0].caption, "Diagnostic Utility Error");
    // Only the icon bits of the box type are compared, masked out with MB_ICONMASK.
    EXPECT_EQ(ovx::ui::MessageBoxes()[0].type & MB_ICONMASK, static_cast<UINT>(MB_ICONSTOP));
}

}  // namespace
