// The configuration page on a plain installation the tests lay out: program
// files, the libraries and the INI file's extra ones, the USB driver's
// registration and file against the one the utility carries, and the five
// INI entries; which lines reach the report in which page state; the
// driver reinstallation on Windows 98 with the registry and files before
// and after (the restart recorded, not carried out); and the settings
// applet. Expected lines: the page's strings filled in by hand.
#include "configuration_page_fixture.h"

#include <algorithm>

namespace {

using namespace page_test;
using namespace configuration_test;
using ovx::platform::WindowsVersion;
using ovxdiag::kRowError;
using ovxdiag::kRowOk;
using ovxdiag::kRowWarning;

// The fixture's installation as it stands: every row ok, the list holds only the summary, and the
// driver button is disabled on this system line.
TEST_F(ConfigurationPage, AHealthyInstallationPassesEveryCheck) {
    PageSeen seen;
    RunWizard(ovxdiag::kConfigurationPageBit, [&](HWND sheet, HWND page) {
        seen = LookAt(page);
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page, IDC_INSTALL_DRIVER)));  // Windows XP
        EXPECT_TRUE(ovx::ui::RenderToPng(sheet, PicturePath("configuration_page")));
        return true;
    });
    EXPECT_EQ(seen.list, std::vector<std::string>{"OVX Configuration page - 0 error(s), 0 warning(s)"});
    EXPECT_EQ(seen.rows, std::vector<ovxdiag::RowStatus>(7, kRowOk));
    const std::string size = SizeOf(PROGRAM_FILE_V45);
    // Path, version, the write time PlaceFile set, and the size SizeOf computes as whole KBytes,
    // nFileSizeLow / 1024 truncated.
    EXPECT_EQ(seen.fields[IDC_PROGRAM_VALUE], "C:\\OVX\\OVX.EXE 4.5.0.12 3/14/2005 " + size);
    // The other variant's program is not registered, so its field stays empty and the report gets
    // no line for it.
    EXPECT_EQ(seen.fields[IDC_OTHER_PROGRAM_VALUE], "");  // DAVO.EXE is not registered: no line either
    EXPECT_EQ(seen.fields[IDC_DRIVER_VALUE], "USBOVX2.SYS  4.5.0.12 3/14/2005 " + size);
    EXPECT_EQ(seen.fields[IDC_FOOTPEDAL_VALUE], "YES  (COM3)");
    EXPECT_EQ(seen.fields[IDC_NETWORK_VALUE], "NO");
    // The three fixed libraries, then an empty line; the list puts two spaces after a name, the
    // report one.
    const std::vector<std::string> libraries{"ovxgrab.dll  4.5.0.12 3/14/2005 " + size,
                                             "ovxdi.dll  4.5.0.12 3/14/2005 " + size,
                                             "ovxlib.dll  4.5.0.12 3/14/2005 " + size, ""};
    EXPECT_EQ(seen.secondList, libraries);
    // Ten numbered lines; the number takes two columns, so " 1." gains a leading space and "10."
    // has none.
    const std::vector<std::string> report{
        " Mon Mar 14 09:30:15 2005",
        "",
        " 1. Action: Executable file information checked: C:\\OVX\\OVX.EXE 4.5.0.12 3/14/2005 " + size + ".",
        " 2. Action: Library information checked: ovxgrab.dll 4.5.0.12 3/14/2005 " + size + ".",
        " 3. Action: Library information checked: ovxdi.dll 4.5.0.12 3/14/2005 " + size + ".",
        " 4. Action: Library information checked: ovxlib.dll 4.5.0.12 3/14/2005 " + size + ".",
        " 5. Action: Device driver information checked: C:\\WINDOWS\\system32\\USBOVX2.SYS 4.5.0.12 3/14/2005 " +
            size + ".",
        " 6. Action: 'XPATH' checked: C:\\OVX\\Xrays.",
        " 7. Action: 'Reports_root' path checked: C:\\OVX\\Reports.",
        " 8. Action: NETWORK=NO line read from ovx.ini file.",
        " 9. Action: FOOTPEDAL=YES line read from ovx.ini file.",
        "10. Action: Foot pedal is found installed on serial port COM3."};
    // The carried driver copied beside the program for the comparison is deleted afterwards.
    EXPECT_EQ(ovxdiag::ReadReportLines(true), report);
    // The carried driver was compared and taken away again.
    EXPECT_FALSE(Exists("C:\\OVX\\usbovx2.sys"));
}

// lines leaves out the summary and the blank line before it. row indexes the seven rows: 0
// programs, 1 libraries, 2 driver, 3 XPath, 4 Reports_root, 5 network, 6 foot pedal. field 0 means
// no field is compared.
struct SettingCase {
    const char* what;
    std::function<void()> change;
    std::vector<std::string> lines;  // the check list before its summary
    int row;
    ovxdiag::RowStatus status;
    int field;
    std::string fieldText;
};
void PrintTo(const SettingCase& c, std::ostream* os) { *os << c.what; }

class ConfigurationCases : public ConfigurationPage, public ::testing::WithParamInterface<SettingCase> {};

// One change to the healthy installation, then a fresh check of the page.
TEST_P(ConfigurationCases, EachEntryIsCheckedAndShown) {
    const SettingCase& c = GetParam();
    c.change();
    const PageSeen seen = Check();
    // Asserted so that end() - 1 below is valid; the summary is then dropped and a trailing blank
    // line with it, which leaves lines empty for a case with no findings.
    ASSERT_FALSE(seen.list.empty());
    std::vector<std::string> lines(seen.list.begin(), seen.list.end() - 1);
    if (!lines.empty() && lines.back().empty()) lines.pop_back();
    EXPECT_EQ(lines, c.lines);
    ASSERT_EQ(seen.rows.size(), 7u);
    EXPECT_EQ(seen.rows[static_cast<std::size_t>(c.row)], c.status);
    // fields.at throws if the field was not among those LookAt read.
    if (c.field) {
        EXPECT_EQ(seen.fields.at(c.field), c.fieldText);
    }
}

// A path much longer than a short settings buffer; its case expects it found and shown whole.
const std::string kLongFolder = "C:\\OVX\\Images of the practice\\Intra-oral x-rays";

// Foot pedal ports must lie between 0 and 99: 100 warns, while 0 or a value that is no number
// shows "not installed" with the row ok. A missing FOOTPEDAL line warns yet leaves the row ok, and
// the field still shows the COM3 port. A missing XPath is an error, a missing Reports_root folder
// only a warning.
INSTANTIATE_TEST_SUITE_P(
    Entries, ConfigurationCases,
    ::testing::Values(
        SettingCase{"NetworkYesDoesNotMatchThePlainProgram", [] { SetIni("Network", "yes"); },
                    {"\"Warning: Line in ovx.ini file: NETWORK=YES doesn't match your active OVX configuration."},
                    5, kRowWarning, IDC_NETWORK_VALUE, "YES"},
        SettingCase{"NetworkOtherwiseIsNotRecognized", [] { SetIni("Network", "maybe"); },
                    {"Warning: Line in ovx.ini file: NETWORK=MAYBE cannot be recognized."}, 5, kRowWarning,
                    IDC_NETWORK_VALUE, "MAYBE"},
        SettingCase{"FootPedalPort100IsOutOfRange", [] { SetIni("FOOTPEDAL_COM", "100"); },
                    {"Warning: Wrong entry FOOTPEDAL_COM=100 in ovx.ini file. Has to be between 0 and 99"}, 6,
                    kRowWarning, IDC_FOOTPEDAL_VALUE, "YES (not installed)"},
        SettingCase{"FootPedalPort0IsNotInstalled", [] { SetIni("FOOTPEDAL_COM", "0"); }, {}, 6, kRowOk,
                    IDC_FOOTPEDAL_VALUE, "YES (not installed)"},
        SettingCase{"FootPedalPortThatIsNoNumberIsNotInstalled", [] { SetIni("FOOTPEDAL_COM", "COM3"); }, {}, 6,
                    kRowOk, IDC_FOOTPEDAL_VALUE, "YES (not installed)"},
        SettingCase{"FootPedalMissing", [] { WritePrivateProfileStringA("OVX", "FOOTPEDAL", nullptr, "ovx.ini"); },
                    {"Warning: Missing line in ovx.ini file: FOOTPEDAL= ."}, 6, kRowOk, IDC_FOOTPEDAL_VALUE,
                    "not available  (COM3)"},
        SettingCase{"XPathMissing", [] { WritePrivateProfileStringA("OVX", "XPath", nullptr, "ovx.ini"); },
                    {"Error: Missing line in ovx.ini file: XPath= ."}, 3, kRowError, IDC_XPATH_VALUE, "not available"},
        SettingCase{"ALongXPathIsFoundWhole",
                    [] {
                        // CreateDirectoryA makes a single level, so the parent folder comes first.
                        CreateDirectoryA("C:\\OVX\\Images of the practice", nullptr);
                        CreateDirectoryA(kLongFolder.c_str(), nullptr);
                        SetIni("XPath", kLongFolder.c_str());
                    },
                    {}, 3, kRowOk, IDC_XPATH_VALUE, kLongFolder},
        SettingCase{"AnXPathThatIsNotThereIsAnError", [] { SetIni("XPath", "D:\\Xrays"); },
                    {"Error: Cannot find XPath D:\\Xrays on your computer."}, 3, kRowError, IDC_XPATH_VALUE,
                    "D:\\Xrays"},
        SettingCase{"AReportsRootThatIsNotThereWarns", [] { SetIni("Reports_root", "C:\\Gone"); },
                    {"Warning: Cannot find 'Reports_root' path C:\\Gone on your computer."}, 4, kRowWarning,
                    IDC_REPORTS_ROOT_VALUE, "C:\\Gone"},
        SettingCase{"DeviceMissing", [] { WritePrivateProfileStringA("OVX", "Device", nullptr, "ovx.ini"); },
                    {"Error: Missing line in ovx.ini file: Device= ."}, 2, kRowError, IDC_DRIVER_VALUE, ""},
        SettingCase{"ADriverLibraryIsLookedForBesideTheProgram", [] { SetIni("Device", "ovxplug.dll"); },
                    {"Error: Cannot find C:\\OVX\\OVXPLUG.DLL file."}, 2, kRowError, IDC_DRIVER_VALUE,
                    "OVXPLUG.DLL    "},
        SettingCase{"ADriverWithoutClassEntryIsNotInstalled", [] { RegDeleteTreeA(HKEY_LOCAL_MACHINE, kNtClassEntry); },
                    {"Error: Device driver is not installed."}, 2, kRowError, IDC_DRIVER_VALUE, "USBOVX2.SYS    "},
        SettingCase{"AnOlderDriverThanTheCarriedOneWarns",
                    [] { PlaceFile(PROGRAM_FILE_V24, "C:\\WINDOWS\\system32\\USBOVX2.SYS"); },
                    {"Warning: Your device driver is corrupted or not the latest version is installed on you computer. To "
                     "get the",
                     "        most recent version of device driver use 'Install Device Driver' button"},
                    2, kRowWarning, 0, ""},
        SettingCase{"ADriverWithoutVersionWarns",
                    [] { PlaceFile(PROGRAM_FILE_UNVERSIONED, "C:\\WINDOWS\\system32\\USBOVX2.SYS"); },
                    {"Warning: Cannot define device driver C:\\WINDOWS\\system32\\USBOVX2.SYS version."}, 2,
                    kRowWarning, 0, ""},
        SettingCase{"TheOtherVariantsMissingProgramWarns",
                    [] { RegisterProgram("DAVO.EXE", "C:\\OVX\\DAVO.EXE"); },
                    {"Warning: Cannot find C:\\OVX\\DAVO.EXE file."}, 0, kRowWarning, IDC_OTHER_PROGRAM_VALUE,
                    "C:\\OVX\\DAVO.EXE   "},
        // The libraries lie in the folder that holds the program, not in
        // the one its registered path passes through.
        SettingCase{"AProgramPathThroughAnotherFolderFindsTheLibrariesBesideTheProgram",
                    [] { RegisterProgram("OVX.EXE", "C:\\WINDOWS\\system32\\x/../../../OVX/OVX.EXE"); }, {}, 1,
                    kRowOk, 0, ""},
        SettingCase{"NoProgramRegisteredIsAnInstallationError",
                    [] {
                        // With OVX.EXE's App Paths entry gone there is no program folder: the
                        // program row errs and the driver library is named without a folder.
                        RegDeleteTreeA(HKEY_LOCAL_MACHINE,
                                       "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\OVX.EXE");
                        WritePrivateProfileStringA("OVX", "Device", nullptr, "ovx.ini");
                        SetIni("Device", "ovxplug.dll");
                    },
                    // the libraries are then looked for in the install folder, where they are
                    {"Error: OVX files were not installed correctly. Close this program and reinstall OVX.",
                     "Error: Cannot find OVXPLUG.DLL file."},
                    0, kRowError, IDC_PROGRAM_VALUE, "not available"}),
    [](const auto& info) { return std::string(info.param.what); });

// [MODULES32]: entries "&key=file" name libraries of the program's folder;
// others, and "&" entries without "=", are skipped.
TEST_F(ConfigurationPage, TheIniFilesExtraLibrariesAreListedAndChecked) {
    // Places extra.dll and appends a [MODULES32] section: &Extra exists, &Gone does not, Plain
    // lacks the "&", &NoEquals lacks the "=", and &Long names a 400-letter file.
    PlaceFile(PROGRAM_FILE_V45, "C:\\OVX\\extra.dll");
    WriteText("C:\\WINDOWS\\ovx.ini", ReadText("C:\\WINDOWS\\ovx.ini") +
                                         "[MODULES32]\r\n&Extra=extra.dll\r\n&Gone=gone.dll\r\nPlain=ovxlib.dll\r\n"
                                         "&NoEquals\r\n&Long=" + std::string(400, 'L') + ".dll\r\n");
    // secondList: three fixed libraries, the blank line, then the three "&key=file" entries; a
    // missing file gets four spaces and no version.
    const PageSeen seen = Check();
    const std::string size = SizeOf(PROGRAM_FILE_V45);
    ASSERT_EQ(seen.secondList.size(), 7u);
    EXPECT_EQ(seen.secondList[4], "&Extra=extra.dll  4.5.0.12 3/14/2005 " + size);
    EXPECT_EQ(seen.secondList[5], "&Gone=gone.dll    ");
    EXPECT_EQ(seen.secondList[6], "&Long=" + std::string(400, 'L') + ".dll    ");  // read whole
    // There are two warnings, for gone.dll and for the long name, whose warning is wrapped so its
    // path starts an eight-space line.
    ASSERT_GE(seen.list.size(), 4u);
    EXPECT_EQ(seen.list[0], "Warning: Library C:\\OVX\\gone.dll specified in ovx.ini is not available.");
    EXPECT_EQ(seen.list[1].rfind("Warning: Library", 0), 0u);  // continued over list lines
    EXPECT_EQ(seen.list[2].rfind("        C:\\OVX\\LLLL", 0), 0u);
    EXPECT_EQ(seen.list.back(), "OVX Configuration page - 0 error(s), 2 warning(s)");
    EXPECT_EQ(seen.rows[1], kRowWarning);
}

TEST(FileVersions, CompareNumberByNumberAndPartByPart) {
    struct Case {
        const char* a;
        const char* b;
        int sign;
    } cases[] = {{"5.1.2600.0", "5.1.2600.0", 0}, {"5.1.2", "5.10", -1}, {"4.5.0.12", "4.5.0.9", 1},
                 {"2.4.1.0", "4.5.0.12", -1},    {"", "4.5", -1},         {"4.5", "4.5.0.0", 0},
                 {"4.5.1", "4.5", 1},            {"", "", 0}};
    for (const Case& c : cases) {
        const int result = ovxdiag::CompareFileVersions(c.a, c.b);
        // Reduces any magnitude to -1, 0 or 1, so only the sign is checked.
        EXPECT_EQ((result > 0) - (result < 0), c.sign) << c.a << " vs " << c.b;
    }
}

// The driver reinstallation on Windows 98: the remote's registration and
// old files go, the carried files come, the wizard is pointed at them, the
// restart is asked for and recorded; the driver's lines reach the report
// again, the program's do not.
TEST_F(ConfigurationPage, ReinstallingTheDriverOnWindows98) {
    // Turns the installation into a 9x one: the NT class entry goes, a 9x class entry points at an
    // inf under inf\other, an enumerated device of class OVX, a SYSDM key and an old driver file
    // are laid out.
    ovx::platform::SetWindowsVersion(WindowsVersion::Windows98);
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, kNtClassEntry);
    RegisterDriverClass(k9xClassEntry, "USB\\VID_04CE&PID_FFF4", "ovxkestrel.inf");
    CreateDirectoryA("C:\\WINDOWS\\inf\\other", nullptr);
    WriteText("C:\\WINDOWS\\inf\\other\\ovxkestrel.inf", "[Version]\r\n");
    SetRegistryText("ENUM\\USB\\VID_04CE&PID_FFF0\\5&2A3C&0&1", "Class", "OVX");
    SetRegistryText("Software\\Microsoft\\Windows\\CurrentVersion\\SYSDM", "Shown", "1");
    WriteText("C:\\WINDOWS\\system32\\usbovx.sys", "old driver");
    // Clears earlier restart requests; the queued answers go to the reinstall confirmation (OK)
    // and to the restart question (YES), in that order.
    ovx::ui::ClearExitWindowsRequests();
    ovx::ui::QueueMessageBoxAnswer(IDOK);   // reinstall
    ovx::ui::QueueMessageBoxAnswer(IDYES);  // restart
    PageSeen after;
    RunWizard(ovxdiag::kConfigurationPageBit, [&](HWND, HWND page) {
        EXPECT_TRUE(IsWindowEnabled(GetDlgItem(page, IDC_INSTALL_DRIVER)));
        ovx::ui::Click(GetDlgItem(page, IDC_INSTALL_DRIVER));
        after = LookAt(page);
        return true;
    });
    // The four boxes in the order shown, matched by caption and by the start of their text.
    const std::pair<const char*, const char*> boxes[] = {
        {"Confirmation", "This operation will reinstall the USB driver"},
        {"Confirmation", "The USB driver is ready to be installed"},
        {"Diagnostic Utility Message", "You are about to restart your computer."},
        {"Diagnostic Utility Message", "To install USB driver please do the following:"}};
    ASSERT_EQ(ovx::ui::MessageBoxes().size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(ovx::ui::MessageBoxes()[i].caption, boxes[i].first);
        EXPECT_EQ(ovx::ui::MessageBoxes()[i].text.rfind(boxes[i].second, 0), 0u) << ovx::ui::MessageBoxes()[i].text;
    }
    // Exactly one restart request, a reboot, recorded instead of carried out.
    EXPECT_EQ(ovx::ui::ExitWindowsRequests(), std::vector<UINT>{EWX_REBOOT});
    HKEY key = nullptr;
    // The device instance key and the 9x class entry are gone, while ENUM\USB itself remains.
    EXPECT_NE(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "ENUM\\USB\\VID_04CE&PID_FFF0", 0, KEY_READ, &key), ERROR_SUCCESS);
    EXPECT_NE(RegOpenKeyExA(HKEY_LOCAL_MACHINE, k9xClassEntry, 0, KEY_READ, &key), ERROR_SUCCESS);
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "ENUM\\USB", 0, KEY_READ, &key), ERROR_SUCCESS);
    RegCloseKey(key);
    // The old inf and driver are deleted; the carried inf lies in the install folder as
    // ovxkestrel_2.inf.
    EXPECT_FALSE(Exists("C:\\WINDOWS\\inf\\other\\ovxkestrel.inf"));
    EXPECT_FALSE(Exists("C:\\WINDOWS\\system32\\usbovx.sys"));
    EXPECT_TRUE(Exists("C:\\OVX\\ovxkestrel_2.inf"));
    // SearchLocation in the SYSDM key now names the install folder, trailing backslash included.
    char location[MAX_PATH] = {};
    DWORD size = sizeof location;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion\\SYSDM", 0, KEY_READ,
                            &key),
              ERROR_SUCCESS);
    RegQueryValueExA(key, "SearchLocation", nullptr, nullptr, reinterpret_cast<BYTE*>(location), &size);
    RegCloseKey(key);
    EXPECT_STREQ(location, "C:\\OVX\\");
    // Checked again in state 3: the driver is no longer registered.
    EXPECT_EQ(after.rows[2], kRowError);
    // The program and XPath lines come from the first check only; the driver lines appear once
    // from each check.
    EXPECT_EQ(ReportCount("Executable file information checked"), 1);
    EXPECT_EQ(ReportCount("Device driver information checked"), 1);  // before
    EXPECT_EQ(ReportCount("Error: Device driver is not installed."), 1);  // after
    EXPECT_EQ(ReportCount("'XPATH' checked"), 1);  // not in state 3
}

// rundll32.exe is placed with the "respond" behaviour; polls counts the page's WM_TIMER messages
// with the settings timer's id.
TEST_F(ConfigurationPage, EditSettingsStartsTheAppletAtItsFirstPageAndChecksAgain) {
    PlaceSystemProgram("rundll32.exe", "respond");
    PageSeen after;
    RunWizard(ovxdiag::kConfigurationPageBit, [&](HWND, HWND page) {
        ovx::testing::HandledMessages polls(page, WM_TIMER, ovxdiag::SettingsEditingPage::kSettingsTimer);
        ovx::ui::Click(GetDlgItem(page, IDC_EDIT_SETTINGS));
        // Waits for the applet's log, then for at least the fewest timer ticks the page needs
        // before it counts the applet as responding.
        EXPECT_TRUE(ovx::ui::RunUntil([] { return Exists("C:\\SystemProgram\\runs.txt"); }, 30000));
        EXPECT_TRUE(polls.RunUntilHandled(ovxdiag::SettingsEditingPage::kFewestAppletTicks));
        // Network changes while the applet is open; writing the close file ends it, and the page
        // then checks again until its state is checked.
        SetIni("Network", "YES");
        WriteText("C:\\SystemProgram\\close", "");
        EXPECT_TRUE(ovx::ui::RunUntil([&] { return sheet_.Configuration().State() == ovxdiag::kPageChecked; }, 30000));
        after = LookAt(page);
        return true;
    });
    // The applet is opened through rundll32 at its first page.
    EXPECT_EQ(SystemProgramRuns(), "rundll32.exe shell32.dll,Control_RunDLL OVXOpts.cpl,@0,0\n");
    EXPECT_TRUE(ovx::ui::MessageBoxes().empty());  // the applet was up long enough to count as responding
    // The recheck reads the changed Network entry: a warning in row 5.
    EXPECT_EQ(after.rows[5], kRowWarning);
    // The recheck repeats the driver and XPath lines but not the program's.
    EXPECT_EQ(ReportCount("Executable file information checked"), 1);
    EXPECT_EQ(ReportCount("Device driver information checked"), 2);
    EXPECT_EQ(ReportCount("'XPATH' checked"), 2);
    EXPECT_EQ(ReportCount("NETWORK=YES doesn't match"), 1);
}

}  // namespace
