// The USB hardware page on the simulated remote, run alone in the wizard:
// the edge cases of its checks (no remote, firmware against the installed
// version and the newest image the driver-interface library carries,
// obsolete APS sensors, an emulator without a calibration file), the
// report lines of its actions, the remote test from its button, "Program
// Remote" through the real firmware programmer, and its picture.
#include "remote_test_support.h"

#include "report.h"
#include "usb_hardware_page.h"
#include "wizard_sheet.h"

#include <algorithm>
#include <chrono>
#include <filesystem>

namespace {

using namespace remote_test;
using ovxdiag::UsbHardwarePage;

constexpr int kValueControls[] = {IDC_HW_OVX_VERSION, IDC_HW_USB_DEVICE, IDC_HW_FIRMWARE,
                                  IDC_HW_MINIMAL_VERSION, IDC_HW_SENSOR,     IDC_HW_CALIBRATION};

// What the page showed once its checks were done.
struct PageSeen {
    std::vector<std::string> list;
    std::vector<std::string> values;  // OVX version, USB device, firmware, minimal version, sensor, calibration
    std::vector<int> rows;
    bool testEnabled = false, infoEnabled = false, programEnabled = false;
    int checkedBoxes = 0;
};

class HardwarePage : public RemoteFixture {
protected:
    void SetUp() override {
        RemoteFixture::SetUp();
        CreateDirectoryA("C:\\OVX", nullptr);
        InstallProgram(PROGRAM_FILE_V45);
        // The installation's driver-interface library, where its firmware is found.
        ASSERT_TRUE(CopyFileA(OVXDI_PATH, "C:\\OVX\\OVXDI.so", FALSE));
    }

    static void InstallProgram(const char* file) {
        std::filesystem::copy_file(file, ovx::platform::HostPath("C:\\OVX\\OVX.EXE"),
                                   std::filesystem::copy_options::overwrite_existing);
        RegisterAppPath("OVX.EXE", "C:\\OVX\\OVX.EXE");
        ovxservice::Installation().selectedProgram = "OVX.EXE";
        ovxservice::Installation().installFolder = "C:\\OVX\\";
    }

    using Action = std::function<void(UsbHardwarePage&, HWND page)>;

    // Whether the page has settled: its checks are done and, when they found
    // the remote, its timer has enabled the test and information buttons.
    // Waiting for that, rather than for a span of time, keeps a loaded
    // machine, where the timer comes late, from catching the buttons still
    // disabled.
    static bool Settled(const UsbHardwarePage& checks, HWND page) {
        if (checks.State() != ovxdiag::kPageChecked) return false;
        if (checks.StatusOf(ovxdiag::kUsbDeviceRow) != ovxdiag::kRowOk) return true;  // no remote, no timer
        return ovx::ui::IsEnabled(GetDlgItem(page, IDC_TEST_REMOTE)) &&
               ovx::ui::IsEnabled(GetDlgItem(page, IDC_REMOTE_INFO));
    }

    // Runs the wizard with the hardware page alone. Each time the page has
    // settled what it shows is taken, then the next action runs; after the
    // last, the wizard is cancelled. The bound on each wait is a safety net
    // in real time that a passing run never reaches.
    std::vector<PageSeen> RunPage(std::vector<Action> actions = {}) {
        struct Context {
            UsbHardwarePage* page;
            std::vector<Action> actions;
            std::vector<PageSeen>* seen;
            HWND sheet = nullptr;
            bool busy = false;
            bool gaveUp = false;
            std::chrono::steady_clock::time_point deadline;
        };
        static Context* context = nullptr;
        ovxdiag::DiagWizardSheet sheet;
        std::vector<PageSeen> seen;
        Context here{&sheet.UsbHardware(), std::move(actions), &seen};
        here.deadline = std::chrono::steady_clock::now() + kSettleLimit;
        context = &here;
        ovx::ui::OnDialog([](HWND dialog) {
            if (!GetDlgItem(dialog, ID_WIZNEXT)) return;
            context->sheet = dialog;
            SetTimer(dialog, kLookTimer, 50, [](HWND, UINT, UINT_PTR, DWORD) {
                Context& c = *context;
                if (c.busy) return;
                HWND page = PropSheet_GetCurrentPageHwnd(c.sheet);
                if (!page || !Settled(*c.page, page)) {
                    if (std::chrono::steady_clock::now() < c.deadline) return;
                    if (!c.gaveUp) ADD_FAILURE() << "the page did not settle";
                    c.gaveUp = true;  // pressed again until the page lets the wizard go
                    PostMessageA(c.sheet, PSM_PRESSBUTTON, PSBTN_CANCEL, 0);
                    return;
                }
                PageSeen s;
                s.list = ovx::ui::Items(GetDlgItem(page, IDC_CHECK_LIST));
                for (int id : kValueControls) s.values.push_back(ovx::ui::Text(GetDlgItem(page, id)));
                for (int row = 0; row < ovxdiag::kHardwareRows; ++row) s.rows.push_back(c.page->StatusOf(row));
                s.testEnabled = ovx::ui::IsEnabled(GetDlgItem(page, IDC_TEST_REMOTE));
                s.infoEnabled = ovx::ui::IsEnabled(GetDlgItem(page, IDC_REMOTE_INFO));
                s.programEnabled = ovx::ui::IsEnabled(GetDlgItem(page, IDC_PROGRAM_REMOTE));
                for (int box = IDC_DRIVER_APS0; box <= IDC_DRIVER_CCD2; ++box) s.checkedBoxes += ovx::ui::IsChecked(GetDlgItem(page, box));
                c.seen->push_back(s);
                if (c.seen->size() > c.actions.size()) {
                    KillTimer(c.sheet, kLookTimer);
                    PostMessageA(c.sheet, PSM_PRESSBUTTON, PSBTN_CANCEL, 0);
                    return;
                }
                c.busy = true;  // an action may run a modal loop of its own
                c.actions[c.seen->size() - 1](*c.page, page);
                c.busy = false;
                c.deadline = std::chrono::steady_clock::now() + kSettleLimit;
            });
        });
        sheet.Run(nullptr, ovxdiag::kUsbHardwarePageBit);
        ovx::ui::ClearDialogHandlers();
        context = nullptr;
        return seen;
    }

    static constexpr std::chrono::seconds kSettleLimit{60};
    // The fixture's own timer on the wizard, which looks at the page.
    static constexpr UINT_PTR kLookTimer = 77;

    // Whether a line of the list begins with the text.
    static bool Holds(const std::vector<std::string>& list, const std::string& text) {
        return std::any_of(list.begin(), list.end(), [&](const std::string& line) { return line.rfind(text, 0) == 0; });
    }
    // The report's lines of the run in progress without their numbers.
    static std::vector<std::string> ReportTexts() {
        std::vector<std::string> texts;
        for (const std::string& line : ovxdiag::ReadReportLines(false)) {
            // " 9. text", "10. text"
            const std::size_t digits = line.find_first_not_of(' ');
            const std::size_t dot = line.find(". ");
            const bool numbered = digits != std::string::npos && dot != std::string::npos && dot > digits &&
                                  line.find_first_not_of("0123456789", digits) == dot;
            texts.push_back(numbered ? line.substr(dot + 2) : line);
        }
        return texts;
    }
};

constexpr const char* kNotLatest = "Warning: Your OVX Kestrel USB device doesn't have the latest firmvare revision.";
constexpr const char* kIncompatible =
    "Error: Your firmware revision is not compatible with OVX version. Install the next version of OVX or use";
constexpr const char* kUnsupportedSensor = "Error: Current revision of firmware doesn't support this type of sensors.";

TEST_F(HardwarePage, WithoutARemoteOnlyTheUsbErrorIsCounted) {
    const auto seen = RunPage();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].list, (std::vector<std::string>{
                                "Error: USB communication failure. Check USB cable/sensor connection and click 'Find USB' button.",
                                "", "OVX Hardware page - 1 error(s), 0 warning(s)"}));
    EXPECT_EQ(seen[0].values[1], "Cannot establish USB communication");
    for (std::size_t i : {2u, 3u, 4u, 5u}) EXPECT_EQ(seen[0].values[i], "not available") << i;
    EXPECT_EQ(seen[0].values[0].rfind("4.5.0.12 ", 0), 0u) << seen[0].values[0];
    EXPECT_FALSE(seen[0].testEnabled);
    EXPECT_FALSE(seen[0].infoEnabled);
    EXPECT_FALSE(seen[0].programEnabled);
    EXPECT_EQ(seen[0].checkedBoxes, 0);
    EXPECT_EQ(seen[0].rows, (std::vector<int>{0, 2, 2, 2, 2, 2, 2}));
}

struct CheckCase {
    const char* what;
    const char* configuration;
    bool oldProduct;             // 2.4.1.0 installed instead of 4.5.0.12
    const char* firmwareText;
    const char* minimalText;
    std::vector<int> rows;
    const char* summary;
    std::vector<const char*> lines;    // lines (or their first list line) the list must hold
    std::vector<const char*> absent;   // and must not
};
void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.what; }

class HardwareChecks : public HardwarePage, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(HardwareChecks, RowsTextsAndLines) {
    const CheckCase& c = GetParam();
    if (c.oldProduct) InstallProgram(PROGRAM_FILE_V24);
    Plug(c.configuration);
    const auto seen = RunPage();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].values[2], c.firmwareText);
    EXPECT_EQ(seen[0].values[3], c.minimalText);
    EXPECT_EQ(seen[0].rows, c.rows);
    EXPECT_EQ(seen[0].list.back(), c.summary);
    for (const char* line : c.lines) EXPECT_TRUE(Holds(seen[0].list, line)) << line;
    for (const char* line : c.absent) EXPECT_FALSE(Holds(seen[0].list, line)) << line;
    EXPECT_TRUE(seen[0].testEnabled);
    EXPECT_TRUE(seen[0].infoEnabled);
    EXPECT_EQ(seen[0].checkedBoxes, 6);
}

INSTANTIATE_TEST_SUITE_P(
    Simulator, HardwareChecks,
    ::testing::Values(
        CheckCase{"old_firmware_for_old_product", "sensor=emulator revision=0x23 level=0", true, "23 ", "2.50",
                  {0, 0, 0, 2, 0, 0, 0}, "OVX Hardware page - 1 error(s), 0 warning(s)", {kIncompatible}, {}},
        CheckCase{"current_firmware", "sensor=emulator revision=0x34 level=26", false, "34.00 /4 ", "2.60",
                  {0, 0, 0, 0, 0, 0, 0}, "OVX Hardware page - 0 error(s), 0 warning(s)", {}, {kNotLatest}},
        CheckCase{"older_than_the_newest", "sensor=emulator revision=0x33 level=26 suffix=5 protocol=2", false,
                  "33.05 /2 ", "2.60", {0, 0, 1, 0, 0, 0, 0}, "OVX Hardware page - 0 error(s), 1 warning(s)",
                  {kNotLatest}, {}},
        CheckCase{"obsolete_aps_on_0x17", "sensor=aps revision=0x17 level=0", false, "17 ", "1.84",
                  {0, 0, 1, 0, 0, 2, 0}, "OVX Hardware page - 1 error(s), 1 warning(s)", {},
                  {kUnsupportedSensor}},
        CheckCase{"obsolete_aps_on_0x19", "sensor=aps revision=0x19 level=0", false, "19 ", "2.10",
                  {0, 0, 1, 0, 2, 2, 0}, "OVX Hardware page - 2 error(s), 1 warning(s)", {kUnsupportedSensor}, {}},
        CheckCase{"unknown_firmware", "sensor=emulator revision=0x40 level=0", false, "40.00 /4 ", "not available",
                  {0, 0, 2, 0, 0, 0, 0}, "OVX Hardware page - 1 error(s), 0 warning(s)",
                  {"Error: You have an obsolete revision of firmware. Use 'Program Remote' button"},
                  {}}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(HardwarePage, AnEmulatorNeedsNoCalibrationFile) {
    Plug("sensor=emulator revision=0x34 serial=31337");
    const auto seen = RunPage();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].values[4], "Emulator  Serial Number: 31337");
    EXPECT_EQ(seen[0].values[5], "not available");
    EXPECT_EQ(seen[0].rows[ovxdiag::kCalibrationRow], ovxdiag::kRowOk);
}

TEST_F(HardwarePage, ASensorWithoutItsCalibrationFileIsAnError) {
    Plug("sensor=vlsta size=1 revision=0x34 serial=555");
    auto seen = RunPage();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].values[4], "APS Size 1  Serial Number: 555");
    EXPECT_EQ(seen[0].rows[ovxdiag::kCalibrationRow], ovxdiag::kRowError);
    EXPECT_TRUE(Holds(seen[0].list, "Error: No calibration file for currently connected sensor was detected."));
    // With the file in the installation's folder it is found.
    ASSERT_TRUE(WritePrivateProfileStringA("OVX", "System_Path", "C:\\OVX", "ovx.ini"));
    HANDLE file = CreateFileA("C:\\OVX\\st555.cor", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    CloseHandle(file);
    seen = RunPage();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].values[5], "available");
    EXPECT_EQ(seen[0].rows[ovxdiag::kCalibrationRow], ovxdiag::kRowOk);
}

// The first activation reports every line once; "Find USB Device" checks
// again in state 5 and reports them all again.
TEST_F(HardwarePage, FindUsbDeviceReportsEveryLineAgain) {
    Plug("sensor=emulator revision=0x33 level=26");
    const auto before = ReportTexts().size();
    const auto seen = RunPage({[](UsbHardwarePage&, HWND page) { ovx::ui::Click(GetDlgItem(page, IDC_FIND_USB_DEVICE)); }});
    ASSERT_EQ(seen.size(), 2u);
    const auto lines = ReportTexts();
    const std::vector<std::string> once(lines.begin() + static_cast<long>(before), lines.end());
    const std::vector<std::string> expected = {
        "Action: OVX Kestrel USB device detected.",
        "Action: Firmware revision 33.00 /4  was detected.",
        "Warning: Your OVX Kestrel USB device doesn't have the latest firmvare revision. You can use the 'Program "
        "Remote' button to upgrade the remote.",
        "Action: Emulator  Serial Number: 1000001 sensor is currently connected to your OVX system.",
    };
    std::vector<std::string> body;
    for (const std::string& line : once)
        if (line.rfind("Action:", 0) == 0 || line.rfind("Warning:", 0) == 0 || line.rfind("Error:", 0) == 0)
            body.push_back(line);
    std::vector<std::string> twice = expected;
    twice.insert(twice.end(), expected.begin(), expected.end());
    EXPECT_EQ(body, twice);
    EXPECT_EQ(seen[1].list, seen[0].list);
}

// The remote test from the page's button: its end code becomes the
// report's line, and the page waits for the restarted remote.
std::vector<std::string> testLines;

TEST_F(HardwarePage, TestRemoteReportsItsEndCode) {
    SetUsb("IMAGE_LOOP", "2");
    Plug("sensor=emulator expose-after=50");
    ovx::ui::OnDialog([](HWND dialog) {
        if (!GetDlgItem(dialog, IDC_TEST_REPEAT) || !GetDlgItem(dialog, IDC_TEST_LINE_FIRST)) return;
        SetTimer(dialog, 78, 50, [](HWND dialog, UINT, UINT_PTR, DWORD) {
            if (!ovx::ui::IsVisible(GetDlgItem(dialog, IDC_TEST_REPEAT))) return;  // stopped, or the results are shown
            KillTimer(dialog, 78);
            for (int line = 0; line < ovxdiag::kTestLines; ++line) testLines.push_back(ovx::ui::Text(GetDlgItem(dialog, IDC_TEST_LINE_FIRST + line)));
            PostMessageA(dialog, WM_COMMAND, IDOK, 0);
        });
    });
    const auto seen = RunPage({[](UsbHardwarePage& page, HWND) { page.TestRemoteAction(); }});
    ASSERT_EQ(seen.size(), 2u);
    ASSERT_EQ(testLines.size(), 13u);
    EXPECT_EQ(testLines[12], "* Test completed") << testLines[0] << testLines[1] << testLines[2];
    EXPECT_TRUE(Holds(ReportTexts(), "Action: The OVXKestrel Remote is tested successfully."));
    EXPECT_EQ(Call("frames"), "2");
}

// "Program Remote" starts the real programmer and waits for it: the remote
// at 0x33 gets the newest image the driver-interface library carries (34),
// the page finds it after its new check, and the report says so; a
// programming that never completes makes the programmer fail, and the
// report says that instead.
struct ProgramCase {
    const char* what;
    const char* fault;
    const char* firmwareAfter;
    const char* reportLine;
};
void PrintTo(const ProgramCase& c, std::ostream* os) { *os << c.what; }
class ProgramRemote : public HardwarePage, public ::testing::WithParamInterface<ProgramCase> {};

// While the programmer runs (the page's state 5) the wizard refuses to be
// cancelled; the page checks again afterwards, and only then is it left.
TEST_P(ProgramRemote, FollowsTheProgrammersExitCode) {
    const ProgramCase& c = GetParam();
    ASSERT_TRUE(CopyFileA(FLASH_PROGRAM_PATH, "C:\\OVX\\ovxflash.exe", FALSE));
    Plug("sensor=emulator revision=0x33 level=26 program-ms=500");
    if (c.fault) {
        ASSERT_EQ(Call(c.fault), "ok");
    }
    const auto seen = RunPage({[](UsbHardwarePage& checks, HWND page) {
        EXPECT_TRUE(ovx::ui::IsEnabled(GetDlgItem(page, IDC_PROGRAM_REMOTE)));
        // Cancel is pressed once, queued before the click: the first look at
        // the messages after it takes it, in the programmer's wait or else
        // before the page's new check, state 5 either way.
        PostMessageA(GetParent(page), PSM_PRESSBUTTON, PSBTN_CANCEL, 0);
        ovx::ui::Click(GetDlgItem(page, IDC_PROGRAM_REMOTE));
        EXPECT_EQ(checks.State(), ovxdiag::kPageBusy);
        EXPECT_TRUE(ovx::ui::IsEnabled(GetDlgItem(page, IDC_FIND_USB_DEVICE)));  // enabled again
    }});
    ASSERT_EQ(seen.size(), 2u);  // still there after the cancel
    EXPECT_EQ(seen[0].values[2], "33.00 /4 ");
    EXPECT_EQ(seen[1].values[2], c.firmwareAfter);
    const auto lines = ReportTexts();
    EXPECT_TRUE(Holds(lines, c.reportLine)) << lines.back();
}

INSTANTIATE_TEST_SUITE_P(
    Programmer, ProgramRemote,
    ::testing::Values(ProgramCase{"programmed", nullptr, "34.00 /4 ",
                                  "Action: The OVX Kestrel USB Remote is programmed successfully."},
                      ProgramCase{"stuck", "fault program-stuck", "33.00 /4 ",
                                  "Error: System failed to program the OVX Kestrel USB Remote. (error = 1)"}),
    [](const auto& info) { return std::string(info.param.what); });

// A programmer that cannot be started: the report says so with the start's error.
TEST_F(HardwarePage, AProgrammerThatDoesNotStartIsReported) {
    HANDLE file = CreateFileA("C:\\OVX\\ovxflash.exe", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD written = 0;
    WriteFile(file, "not a program", 13, &written, nullptr);
    CloseHandle(file);
    Plug("sensor=emulator revision=0x33 level=26");
    const auto seen = RunPage({[](UsbHardwarePage&, HWND page) { ovx::ui::Click(GetDlgItem(page, IDC_PROGRAM_REMOTE)); }});
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_TRUE(Holds(ReportTexts(), "Error: System failed to program the OVX Kestrel USB Remote. (error = "))
        << ReportTexts().back();
    EXPECT_FALSE(Holds(ReportTexts(), "Action: The OVX Kestrel USB Remote is programmed successfully."));
    EXPECT_EQ(seen[1].values[2], "33.00 /4 ");
}

// "Remote/Sensor Info" shows the sensor dialog; closing it restarts the
// remote, and the page waits for it before it goes on.
TEST_F(HardwarePage, RemoteInfoWaitsForTheRestartedRemote) {
    Plug("sensor=emulator revision=0x34 serial=99");
    static std::vector<std::string> fields;
    fields.clear();
    ovx::ui::OnDialog([](HWND dialog) {
        if (!GetDlgItem(dialog, IDC_SENSOR_FIELDS)) return;
        fields = ovx::ui::Items(GetDlgItem(dialog, IDC_SENSOR_FIELDS));
        PostMessageA(dialog, WM_COMMAND, IDC_SENSOR_CLOSE, 0);
    });
    static decltype(this) self = nullptr;
    self = this;
    static bool remoteBack = false;
    static int resets = -1;
    const auto seen = RunPage({[](UsbHardwarePage&, HWND page) {
        EXPECT_TRUE(ovx::ui::IsEnabled(GetDlgItem(page, IDC_REMOTE_INFO)));
        ovx::ui::Click(GetDlgItem(page, IDC_REMOTE_INFO));
        // Back from the action, the remote was restarted once and answers again.
        resets = self->Count(ovx::sim::kReset);
        ovxservice::UsbRemote remote;
        remoteBack = remote.Find(ovxservice::kRemoteId) == ovxservice::kRemoteId;
    }});
    ASSERT_EQ(seen.size(), 2u);
    ASSERT_EQ(fields.size(), 14u);
    EXPECT_EQ(fields[2], "Serial Number\t99");
    EXPECT_TRUE(remoteBack);
    EXPECT_EQ(resets, 1);
}

// On a loaded machine the page's timer may come long after its checks; the
// page is taken only once the timer has enabled the buttons.
TEST_F(HardwarePage, IsTakenOnceItsTimerHasEnabledTheButtons) {
    Plug("sensor=emulator revision=0x34");
    static bool disabledAfterTheChecks = false;
    disabledAfterTheChecks = false;
    ovx::ui::OnDialog([](HWND dialog) {
        if (!GetDlgItem(dialog, ID_WIZNEXT)) return;
        HWND page = PropSheet_GetCurrentPageHwnd(dialog);
        disabledAfterTheChecks = !ovx::ui::IsEnabled(GetDlgItem(page, IDC_TEST_REMOTE)) &&
                                 !ovx::ui::IsEnabled(GetDlgItem(page, IDC_REMOTE_INFO));
        // The page's own timer, made six times late.
        SetTimer(page, ovxdiag::kEnableButtonsTimer, 3000, nullptr);
    });
    const auto seen = RunPage();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(disabledAfterTheChecks);
    EXPECT_TRUE(seen[0].testEnabled);
    EXPECT_TRUE(seen[0].infoEnabled);
    EXPECT_EQ(seen[0].values[2], "34.00 /4 ");
}

// "Install Calibration File" without a disk: the failure line is reported,
// and the page checks again 300 ms later in state 5 (its lines reported
// once more).
TEST_F(HardwarePage, InstallingACalibrationFileChecksAgain) {
    Plug("sensor=emulator revision=0x34");
    // The run in progress is the process's: earlier tests' lines come first.
    const auto before = static_cast<long>(ReportTexts().size());
    const auto seen = RunPage({[](UsbHardwarePage&, HWND page) { ovx::ui::Click(GetDlgItem(page, IDC_INSTALL_CALIBRATION)); }});
    ASSERT_EQ(seen.size(), 2u);
    const auto all = ReportTexts();
    const std::vector<std::string> lines(all.begin() + before, all.end());
    const auto failed = std::find(lines.begin(), lines.end(), "Error: Failed to install the Sensor Calibration File .");
    ASSERT_NE(failed, lines.end());
    EXPECT_EQ(std::count(failed, lines.end(), "Action: OVX Kestrel USB device detected."), 1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Action: OVX Kestrel USB device detected."), 2);
}

TEST_F(HardwarePage, AsAPicture) {
    Plug("sensor=emulator revision=0x33 level=26 serial=4711");
    const auto seen = RunPage({[](UsbHardwarePage&, HWND page) {
        EXPECT_TRUE(ovx::ui::RenderToPng(GetParent(page), PicturePath("hardware_page")));
    }});
    ASSERT_EQ(seen.size(), 2u);
    const Picture picture = ReadPng(PicturePath("hardware_page"));
    EXPECT_GT(picture.width, 0);
}

}  // namespace
