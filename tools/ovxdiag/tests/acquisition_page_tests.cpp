// The acquisition page: the eight settings with their defaults and what
// counts as unset, the calibration line over the files found (the first
// twenty serials named), the DICOM installation's button in place of the
// list, and "Edit Settings" through the settings applet: a test program that
// responds, hangs, exits at once or exits with 259. Expected lines: the
// page's strings filled in by hand.
#include "page_test_support.h"

#include "acquisition_page.h"
#include "report.h"
#include "resource_ids.h"

#include <ovx/platform/clock.h>

#include <set>

namespace {

using namespace page_test;
using ovxdiag::kRowOk;
using ovxdiag::kRowWarning;

// These are the ids of the eight setting fields. The tests below show 1065 with integrate_time,
// 1067 with reset_duration, 1068 with EXP_TIME, 1069 with RAMPUP and 1072 with AUTO_COUNT.
constexpr std::initializer_list<int> kSettingFields = {1065, 1066, 1067, 1068, 1069, 1070, 1071, 1072};

// Every setting set as the product writes it.
void SetAllSettings() {
    // These are the same values the page shows as defaults, so a setting that counts as unset
    // still shows the same number.
    for (const auto& [key, value] : {std::pair{"Integrate_time", "7"}, {"Velstra_integrate_time", "9"},
                                     {"Reset_duration", "410"}, {"EXP_TIME", "15"}, {"RAMPUP", "6"},
                                     {"RAMPUP_IMG", "5"}, {"AUTO_THRESH", "15"}, {"AUTO_COUNT", "40"}})
        SetIni(key, value);
}

void MakeCalibrationFiles(int count) {
    for (int i = 0; i < count; ++i) {
        // The serials start at 100001, so two files give st100001.cor and st100002.cor.
        // CREATE_ALWAYS overwrites a file that a previous test left behind.
        HANDLE file = CreateFileA(("C:\\WINDOWS\\system32\\st" + std::to_string(100001 + i) + ".cor").c_str(),
                                  GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        // The file only needs to exist, so the empty file is closed at once.
        CloseHandle(file);
    }
}

class AcquisitionPage : public PageFixture {
protected:
    // The page has eight rows and eight value fields.
    PageSeen LookAt(HWND page) { return Look(page, sheet_.Acquisition(), 8, kSettingFields); }
};

TEST_F(AcquisitionPage, SetSettingsAreShownWithTheirUnitsAndReported) {
    Select("OVX.EXE");
    SetAllSettings();
    // Integrate_time is shown as its value times 100 msec, so -5 shows as -500 msec and 9 as 900
    // msec, and the row stays OK.
    SetIni("Integrate_time", "-5");  // only -1 counts as unset here
    MakeCalibrationFiles(2);
    PageSeen seen;
    RunWizard(ovxdiag::kAcquisitionPageBit, [&](HWND sheet, HWND page) {
        seen = LookAt(page);
        EXPECT_TRUE(ovx::ui::RenderToPng(sheet, PicturePath("acquisition_page")));
        return true;
    });
    EXPECT_EQ(seen.list, std::vector<std::string>{"OVX Acquisition page - 0 error(s), 0 warning(s)"});
    const std::map<int, std::string> fields{{1065, "-5 (-500 msec)"}, {1066, "9 (900 msec)"}, {1067, "410 (mksec)"},
                                            {1068, "15 (sec)"},       {1069, "6 (sec)"},      {1070, "5 (sec)"},
                                            {1071, "15"},             {1072, "40"}};
    EXPECT_EQ(seen.fields, fields);
    EXPECT_EQ(seen.rows, std::vector<ovxdiag::RowStatus>(8, kRowOk));
    // After the report's header line and a blank line, the settings come in the page's report
    // order, with RAMPUP and RAMPUP_IMG before EXP_TIME. The calibration line is the last one.
    const std::vector<std::string> report{
        " Mon Mar 14 09:30:15 2005",
        "",
        " 1. Action: integrate_time=-5 line read from ovx.ini file.",
        " 2. Action: velstra_integrate_time=9 line read from ovx.ini file.",
        " 3. Action: reset_duration=410 line read from ovx.ini file.",
        " 4. Action: RAMPUP=6 line read from ovx.ini file.",
        " 5. Action: RAMPUP_IMG=5 line read from ovx.ini file.",
        " 6. Action: EXP_TIME=15 line read from ovx.ini file.",
        " 7. Action: AUTO_THRESH=15 line read from ovx.ini file.",
        " 8. Action: AUTO_COUNT=40 line read from ovx.ini file.",
        " 9. Action: 2 calibration file(s) were detected in your OVX system (100001, 100002)"};
    EXPECT_EQ(ovxdiag::ReadReportLines(true), report);
}

TEST_F(AcquisitionPage, UnsetSettingsShowTheirDefaultsWithAWarningEach) {
    Select("OVX.EXE");
    SetAllSettings();
    // Reset_duration counts every negative value as unset, while Integrate_time counts only -1.
    SetIni("Reset_duration", "-5");  // every negative value is unset here
    // A key that is missing from the file counts as unset as well.
    WritePrivateProfileStringA("OVX", "AUTO_COUNT", nullptr, "ovx.ini");
    SetIni("Integrate_time", "-1");
    MakeCalibrationFiles(1);
    PageSeen seen;
    RunWizard(ovxdiag::kAcquisitionPageBit, [&](HWND, HWND page) {
        seen = LookAt(page);
        return true;
    });
    const std::vector<std::string> list{"Warning: Default value integrate_time=7 is used by OVX.",
                                        "Warning: Default value reset_duration=410 is used by OVX.",
                                        "Warning: Default value AUTO_COUNT=40 is used by OVX.", "",
                                        "OVX Acquisition page - 0 error(s), 3 warning(s)"};
    EXPECT_EQ(seen.list, list);
    EXPECT_EQ(seen.fields[1065], "7 (700 msec)");
    EXPECT_EQ(seen.fields[1067], "410 (mksec)");
    EXPECT_EQ(seen.fields[1072], "40");
    // The warnings fall on rows 0, 2 and 7, which are the three unset settings, in field order.
    const std::vector<ovxdiag::RowStatus> rows{kRowWarning, kRowOk, kRowWarning, kRowOk,
                                               kRowOk,      kRowOk, kRowOk,      kRowWarning};
    EXPECT_EQ(seen.rows, rows);
}

TEST_F(AcquisitionPage, TheCalibrationLineCountsEveryFileAndNamesTwenty) {
    Select("OVX.EXE");
    SetAllSettings();
    // Twenty-five files are more than the twenty serials the report line names, but all
    // twenty-five are listed.
    MakeCalibrationFiles(25);
    PageSeen first, again;
    // The computer page comes first, so its own check runs before the acquisition page is reached
    // with Next.
    RunWizard(ovxdiag::kComputerPageBit | ovxdiag::kAcquisitionPageBit, [&](HWND sheet, HWND) {
        // Next, Back and Next again: the list is built anew each time.
        PropSheet_PressButton(sheet, PSBTN_NEXT);
        ovx::ui::PumpPending();
        first = LookAt(PropSheet_GetCurrentPageHwnd(sheet));
        PropSheet_PressButton(sheet, PSBTN_BACK);
        ovx::ui::PumpPending();
        PropSheet_PressButton(sheet, PSBTN_NEXT);
        ovx::ui::PumpPending();
        again = LookAt(PropSheet_GetCurrentPageHwnd(sheet));
        return true;
    });
    ASSERT_EQ(first.secondList.size(), 25u);
    EXPECT_EQ(again.secondList, first.secondList);
    std::string named;
    std::set<std::string> serials;
    for (std::size_t i = 0; i < 20; ++i) {
        // Each list row ends with its serial after the last space. The first twenty serials,
        // joined with ", ", must match the report line's serials in the same order.
        const std::string serial = first.secondList[i].substr(first.secondList[i].rfind(' ') + 1);
        serials.insert(serial);
        named += (i ? ", " : "") + serial;
    }
    EXPECT_EQ(serials.size(), 20u);
    std::vector<std::string> lines;
    for (const std::string& line : ovxdiag::ReadReportLines(true))
        if (line.find("calibration file(s)") != std::string::npos) lines.push_back(line);
    ASSERT_EQ(lines.size(), 1u);  // the page's dialog was new only once
    // The report line counts all twenty-five files. Its number 16 follows the lines written before
    // it in this run.
    EXPECT_EQ(lines[0], "16. Action: 25 calibration file(s) were detected in your OVX system (" + named + ")");
    EXPECT_EQ(first.list, std::vector<std::string>{"OVX Acquisition page - 0 error(s), 0 warning(s)"});
}

TEST_F(AcquisitionPage, NoCalibrationFileIsAWarning) {
    // With no installation selected, the plain list is shown and not the button.
    Select("");
    SetAllSettings();
    PageSeen seen;
    RunWizard(ovxdiag::kAcquisitionPageBit, [&](HWND, HWND page) {
        seen = LookAt(page);
        EXPECT_TRUE(IsWindowVisible(GetDlgItem(page, IDC_LIBRARY_LIST)));
        EXPECT_FALSE(IsWindowVisible(GetDlgItem(page, IDC_PRESS_TO_LIST)));
        return true;
    });
    const std::vector<std::string> list{"Warning: No calibration files were detected in your OVX system.", "",
                                        "OVX Acquisition page - 0 error(s), 1 warning(s)"};
    EXPECT_EQ(seen.list, list);
    EXPECT_TRUE(seen.secondList.empty());
}

TEST_F(AcquisitionPage, TheDicomInstallationOffersTheListButtonAndWritesNoCalibrationLine) {
    Select("OVXDICOM.EXE");
    SetAllSettings();
    MakeCalibrationFiles(3);
    RunWizard(ovxdiag::kAcquisitionPageBit, [&](HWND sheet, HWND page) {
        // The DICOM installation hides the calibration list and shows the button in its place.
        EXPECT_FALSE(IsWindowVisible(GetDlgItem(page, IDC_LIBRARY_LIST)));
        EXPECT_TRUE(IsWindowVisible(GetDlgItem(page, IDC_PRESS_TO_LIST)));
        EXPECT_TRUE(ovx::ui::RenderToPng(sheet, PicturePath("acquisition_page_dicom")));
        // Without the acquisition control: the message for "Edit Settings",
        // nothing for "Press to list".
        ovx::ui::Click(GetDlgItem(page, IDC_PRESS_TO_LIST));
        EXPECT_TRUE(ovx::ui::MessageBoxes().empty());
        ovx::ui::Click(GetDlgItem(page, IDC_EDIT_SETTINGS));
        return true;
    });
    // Three files exist, yet no report line mentions calibration.
    for (const std::string& line : ovxdiag::ReadReportLines(true))
        EXPECT_EQ(line.find("calibration"), std::string::npos) << line;
    ASSERT_EQ(ovx::ui::MessageBoxes().size(), 1u);
    EXPECT_EQ(ovx::ui::MessageBoxes()[0].text, "No OVX installation detected");
    EXPECT_EQ(ovx::ui::MessageBoxes()[0].caption, "Diagnostic Utility Error");
}

// ---- the settings applet -----------------------------------------------------------------------

// Waits, without letting the page's timer run, until the system program has
// ended on its own: it wrote its last file, and its mutex is abandoned (or
// already gone with it).
void WaitForSystemProgramEnd() {
    // The done file is the system program's last step before it ends.
    ASSERT_TRUE(ovx::testing::WaitUntil([] { return Exists("C:\\SystemProgram\\done"); }));
    // If the mutex is already gone, the program has fully ended and there is nothing to wait on.
    if (HANDLE running = OpenMutexA(SYNCHRONIZE, FALSE, "OvxSystemProgramRunning")) {
        // The program ended while owning the mutex, so the wait returns WAIT_ABANDONED and this
        // thread now owns it. That is why it must be released before the handle is closed.
        EXPECT_EQ(WaitForSingleObject(running, 30000), WAIT_ABANDONED);
        ReleaseMutex(running);
        CloseHandle(running);
    }
}

TEST_F(AcquisitionPage, AnAppletThatRespondsIsWatchedUntilItEndsAndThePageChecksAgain) {
    Select("OVX.EXE");
    SetAllSettings();
    MakeCalibrationFiles(1);
    PlaceSystemProgram("rundll32.exe", "respond");
    PageSeen during, after;
    RunWizard(ovxdiag::kAcquisitionPageBit, [&](HWND, HWND page) {
        // This counts the page's handled WM_TIMER messages for the settings timer.
        ovx::testing::HandledMessages polls(page, WM_TIMER, ovxdiag::SettingsEditingPage::kSettingsTimer);
        ovx::ui::Click(GetDlgItem(page, IDC_EDIT_SETTINGS));
        EXPECT_EQ(sheet_.Acquisition().State(), ovxdiag::kPageEditing);
        // The page's first look comes late, as on a loaded machine.
        SetTimer(page, ovxdiag::SettingsEditingPage::kSettingsTimer, 1500, nullptr);
        // The runs file shows that the applet has been started.
        EXPECT_TRUE(ovx::ui::RunUntil([] { return Exists("C:\\SystemProgram\\runs.txt"); }, 30000));
        // The applet is up for as many polls as the page needs to take it for responding.
        EXPECT_TRUE(polls.RunUntilHandled(ovxdiag::SettingsEditingPage::kFewestAppletTicks));
        EXPECT_EQ(sheet_.Acquisition().State(), ovxdiag::kPageEditing);
        // What the user changes in the applet.
        SetIni("AUTO_COUNT", "55");
        WritePrivateProfileStringA("OVX", "EXP_TIME", nullptr, "ovx.ini");
        WriteText("C:\\SystemProgram\\close", "");
        EXPECT_TRUE(ovx::ui::RunUntil([&] { return sheet_.Acquisition().State() == ovxdiag::kPageChecked; }, 30000));
        after = LookAt(page);
        return true;
    });
    // This is the command line the page used to open the applet.
    EXPECT_EQ(SystemProgramRuns(), "rundll32.exe shell32.dll,Control_RunDLL OVXOpts.cpl,@0,3\n");
    EXPECT_TRUE(ovx::ui::MessageBoxes().empty());
    EXPECT_EQ(after.fields[1072], "55");
    EXPECT_EQ(after.fields[1068], "15 (sec)");
    const std::vector<std::string> list{"Warning: Default value EXP_TIME=15 is used by OVX.", "",
                                        "OVX Acquisition page - 0 error(s), 1 warning(s)"};
    EXPECT_EQ(after.list, list);
    // The settings' lines reach the report again; the calibration line does not.
    EXPECT_EQ(ReportCount("Action: AUTO_COUNT=55 line read from ovx.ini file."), 1);
    EXPECT_EQ(ReportCount("Warning: Default value EXP_TIME=15 is used by OVX."), 1);
    // The calibration line was written once, by the first check. The check after the applet does
    // not write it again.
    EXPECT_EQ(ReportCount("calibration file(s)"), 1);
}

TEST_F(AcquisitionPage, AnAppletGoneAtOnceOrWithCode259IsNotRespondingAndThePageChecksAgain) {
    Select("OVX.EXE");
    SetAllSettings();
    // Both an applet that exits at once and one that exits with code 259 lead to the same message
    // and a new check.
    for (const char* mode : {"exit", "exit259"}) {
        PlaceSystemProgram("rundll32.exe", mode);
        // The done file from the previous mode is removed, so the wait below is for this run's
        // program.
        DeleteFileA("C:\\SystemProgram\\done");
        // Each mode must produce exactly one message box of its own.
        ovx::ui::ClearMessageBoxes();
        bool checkedAgain = false;
        RunWizard(ovxdiag::kAcquisitionPageBit, [&](HWND, HWND page) {
            // RAMPUP is changed before the click, so the field shows 4 only if the page checked
            // again. It is set back to 6 for the next mode.
            SetIni("RAMPUP", "4");
            ovx::ui::Click(GetDlgItem(page, IDC_EDIT_SETTINGS));
            WaitForSystemProgramEnd();
            checkedAgain = ovx::ui::RunUntil(
                [&] { return sheet_.Acquisition().State() == ovxdiag::kPageChecked; }, 30000);
            EXPECT_EQ(ovx::ui::Text(GetDlgItem(page, 1069)), "4 (sec)");
            return true;
        });
        EXPECT_TRUE(checkedAgain) << mode;
        ASSERT_EQ(ovx::ui::MessageBoxes().size(), 1u) << mode;
        EXPECT_EQ(ovx::ui::MessageBoxes()[0].text, "OVX Settings applet is not responding");
        EXPECT_EQ(ovx::ui::MessageBoxes()[0].caption, "Diagnostic Utility Error");
        SetIni("RAMPUP", "6");
    }
}

TEST_F(AcquisitionPage, LeavingThePageEndsAnAppletThatHangs) {
    Select("OVX.EXE");
    SetAllSettings();
    PlaceSystemProgram("rundll32.exe", "hang");
    HANDLE running = nullptr;
    RunWizard(ovxdiag::kAcquisitionPageBit | ovxdiag::kReportPageBit, [&](HWND sheet, HWND page) {
        ovx::testing::HandledMessages polls(page, WM_TIMER, ovxdiag::SettingsEditingPage::kSettingsTimer);
        ovx::ui::Click(GetDlgItem(page, IDC_EDIT_SETTINGS));
        // The holding file shows that the program has started and holds its mutex.
        EXPECT_TRUE(ovx::ui::RunUntil([] { return Exists("C:\\SystemProgram\\holding"); }, 30000));
        // The system program holds its mutex while it runs; it is abandoned when it is ended.
        running = CreateMutexA(nullptr, FALSE, "OvxSystemProgramRunning");
        EXPECT_TRUE(polls.RunUntilHandled(ovxdiag::SettingsEditingPage::kFewestAppletTicks));
        EXPECT_EQ(sheet_.Acquisition().State(), ovxdiag::kPageEditing);
        PropSheet_PressButton(sheet, PSBTN_NEXT);
        ovx::ui::PumpPending();
        // Pressing Next while the applet runs moves the page to kPageLeft and ends the applet.
        EXPECT_EQ(sheet_.Acquisition().State(), ovxdiag::kPageLeft);
        return true;
    });
    ASSERT_NE(running, nullptr);
    // WAIT_ABANDONED shows that the program was ended while it held the mutex.
    EXPECT_EQ(WaitForSingleObject(running, 30000), WAIT_ABANDONED);
    ReleaseMutex(running);
    CloseHandle(running);
    // The program never reached its own end, so it wrote no done file.
    EXPECT_FALSE(Exists("C:\\SystemProgram\\done"));
}

TEST_F(AcquisitionPage, AnAppletThatCannotStartGetsTheMessageAndTheStateStays) {
    Select("OVX.EXE");
    SetAllSettings();
    // No system program is placed here, so the applet cannot start.
    RunWizard(ovxdiag::kAcquisitionPageBit, [&](HWND, HWND page) {
        ovx::ui::Click(GetDlgItem(page, IDC_EDIT_SETTINGS));
        // A failed start leaves the page in kPageChecked and does not move it to kPageEditing.
        EXPECT_EQ(sheet_.Acquisition().State(), ovxdiag::kPageChecked);
        return true;
    });
    ASSERT_EQ(ovx::ui::MessageBoxes().size(), 1u);
    EXPECT_EQ(ovx::ui::MessageBoxes()[0].text, "Cannot create process");
}

}  // namespace
