/*
 * Runs the second wizard page's checks of the installed programs, their libraries and the device
 * driver, and of the "OVX" settings in "ovx.ini", filling the page's fields and rows. RunChecks
 * calls the checks in a fixed order: CheckProgramFiles sets programPath_ and libraryFolder_, which
 * the library, module and driver checks then read. The kernel driver check compares the installed
 * driver with the one the utility carries and can enable the install button. The button handler
 * extracts the carried driver files, prepares 98/Me for reinstalling, and marks the page state as
 * kPageDriverReinstalled. Each check line carries a mask of page states in which it is reported.
 */
#include "configuration_page.h"

#include "driver_files.h"
#include "driver_registration.h"
#include "file_checks.h"
#include "resource_ids.h"
#include "system_programs.h"
#include "ui_text.h"
#include "windows_version.h"

#include <ovxservice/firmware_files.h>
#include <ovxservice/installation.h>
#include <ovxservice/service_settings.h>

#include <ovx/platform/text.h>
#include <win/kernel.h>
#include <win/profile.h>
#include <win/user.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace ovxdiag {
namespace {

// Row indexes for the page's rows, in the order the checks fill them.
enum ConfigurationRow : int { kProgramRow, kLibraryRow, kDriverRow, kXPathRow, kReportsRootRow, kNetworkRow, kPedalRow };

// Which states' runs report which lines.
constexpr unsigned kWhenNew = kReportWhenNew;
// Driver lines are reported in the created, driver-reinstalled and editing states.
constexpr unsigned kDriverFileStates = ReportIn(kPageCreated) | ReportIn(kPageDriverReinstalled) | ReportIn(kPageEditing);
// Lines about ovx.ini settings are reported only in the created and editing states, not after a
// driver reinstall.
constexpr unsigned kSettingLineStates = ReportIn(kPageCreated) | ReportIn(kPageEditing);

constexpr const char* kPlainProgram = "OVX.EXE";
constexpr const char* kNetworkProgram = "DAVO.EXE";
constexpr const char* kLibraries[] = {"ovxgrab.dll", "ovxdi.dll", "ovxlib.dll"};
constexpr const char* kPackagedDriver = "usbovx2.sys";
constexpr const char* kPackagedInf = "ovxkestrel_2.inf";
// The "USB" "debug" value of "ovx.ini" that shows the detected platform number before the driver
// search.
constexpr int kDebugShowsPlatform = 11;

// What the page tells of a file: whether it is there, its version, date
// and size (empty texts when unknown).
struct FileFacts {
    // When the file is not found no version is sought, so versioned stays false and version stays
    // empty.
    bool found = false;
    bool versioned = false;
    std::string version, date, size;
};

FileFacts FactsOf(const std::string& path) {
    FileFacts facts;
    // Size and date are filled together with `found`.
    facts.found = FileSizeAndDate(path, facts.size, &facts.date);
    if (facts.found) facts.versioned = GetFileProductVersion(path.c_str(), &facts.version);
    return facts;
}

std::string Upper(std::string text) {
    for (char& c : text) c = ovx::platform::AnsiToUpper(c);
    return text;
}

// A setting of section "OVX" as text; the "not available" text when missing.
std::string Setting(const char* key, int size) {
    // The buffer holds `size` characters including the terminator, so a longer value is cut to
    // `size` - 1.
    std::vector<char> text(static_cast<std::size_t>(size), '\0');
    ovxservice::ReadSettingString("OVX", key, UiString(IDS_NOT_AVAILABLE, "not available").c_str(), text.data(), size,
                                  "ovx.ini");
    // Taking data() stops at the first NUL, leaving only the value.
    return text.data();
}

// A setting whose text is exactly the "not available" text is treated as missing too.
bool IsMissing(const std::string& value) { return value == UiString(IDS_NOT_AVAILABLE, "not available"); }

// The leading number of each dotted part.
std::vector<long> VersionParts(const std::string& version) {
    std::vector<long> parts;
    std::size_t at = 0;
    // Using <= keeps a trailing empty part: "1.2" gives 1 and 2, and "1." gives 1 and 0; an empty
    // string gives a single 0.
    while (at <= version.size()) {
        // With no further dot, npos is clamped to the end, so the last part runs to the end of the
        // string.
        const std::size_t dot = std::min(version.find('.', at), version.size());
        const std::string part = version.substr(at, dot - at);
        errno = 0;
        // Only leading digits count, so "3b" reads as 3 and a part without digits as 0.
        const long n = std::strtol(part.c_str(), nullptr, 10);
        // A part too large for long is read as 0.
        parts.push_back(errno == ERANGE ? 0 : n);
        at = dot + 1;
    }
    return parts;
}

// The [MODULES32] section of "ovx.ini", whole, as its entries.
std::vector<std::string> ListedModules() {
    // Starts at 256 bytes and grows by four times until the whole section fits or the buffer
    // reaches 1 MiB.
    std::vector<char> section(256);
    for (;;) {
        const DWORD length = GetPrivateProfileSectionA("MODULES32", section.data(), static_cast<DWORD>(section.size()),
                                                       "ovx.ini");
        // GetPrivateProfileSectionA returns the buffer size minus 2 when the section is truncated,
        // so a length below that means the whole section was read.
        if (length + 2 < section.size() || section.size() >= (1u << 20)) break;
        section.resize(section.size() * 4);  // cut short: read it again with room for all of it
    }
    std::vector<std::string> entries;
    // Entries are NUL-separated and the list ends at an empty string; the bound keeps the walk
    // inside the buffer.
    for (const char* entry = section.data(); *entry && entry < section.data() + section.size();
         entry += std::strlen(entry) + 1)
        entries.emplace_back(entry);
    return entries;
}

}  // namespace

int CompareFileVersions(const std::string& a, const std::string& b) {
    std::vector<long> left = VersionParts(a), right = VersionParts(b);
    const std::size_t parts = std::max(left.size(), right.size());
    left.resize(parts, 0);
    right.resize(parts, 0);
    for (std::size_t i = 0; i < parts; ++i)
        if (left[i] != right[i]) return left[i] < right[i] ? -1 : 1;
    return 0;
}

// Passes the dialog template name, summary text and wizard buttons to the base class; this page
// offers Back and Next.
ConfigurationPage::ConfigurationPage()
    : SettingsEditingPage({"Page2Dlg", 7, IDS_CONFIGURATION_SUMMARY,
                           "OVX Configuration page - %d error(s), %d warning(s)", PSWIZB_BACK | PSWIZB_NEXT,
                           kRowError}) {}

void ConfigurationPage::RunChecks() {
    // The install button starts enabled only on 98/Me; CheckKernelDriver can enable it on either
    // family.
    EnableWindow(Item(IDC_INSTALL_DRIVER), DetectWindowsVersion() == kWindows98OrMe);
    // Must run first: it sets programPath_ and libraryFolder_, which the following checks read.
    CheckProgramFiles();
    // Runs before CheckListedModules, which empties the list box first and sets the library row
    // that the module check may lower to a warning.
    CheckLibraries();
    CheckListedModules();
    CheckDeviceDriver();
    CheckPaths();
    CheckNetwork();
    CheckFootPedal();
    // Whatever the checks enabled, the button is disabled unless the installation's device type is
    // the current remote.
    if (ovxservice::Installation().deviceType != ovxservice::kCurrentRemote) EnableWindow(Item(IDC_INSTALL_DRIVER), FALSE);
}

void ConfigurationPage::CheckProgramFiles() {
    const std::string& selected = ovxservice::Installation().selectedProgram;
    // The other variant: DAVO.EXE when OVX.EXE is selected, and OVX.EXE for any other selection.
    const std::string other = selected == kPlainProgram ? kNetworkProgram : kPlainProgram;
    programPath_.clear();
    std::string otherPath;
    ovxservice::AppPathDefault(selected, programPath_);
    ovxservice::AppPathDefault(other, otherPath);
    const std::string notAvailable = UiString(IDS_NOT_AVAILABLE, "not available");
    // The row starts as OK, so only a failing check below changes it.
    SetRow(kProgramRow, kRowOk);
    std::string programText = notAvailable, otherText;
    // An error only when neither variant has a path; with one path present, the missing one is
    // simply not checked.
    if (programPath_.empty() && otherPath.empty()) {
        FailCheck(kProgramRow, kRowError,
                  UiString(IDS_NOT_INSTALLED_CORRECTLY,
                           "Error: OVX files were not installed correctly. Close this program and reinstall OVX."));
    } else {
        if (!programPath_.empty()) {
            const FileFacts facts = FactsOf(programPath_);
            const char* path = programPath_.c_str();
            if (!facts.found) {
                FailCheck(kProgramRow, kRowError, FormatUi(IDS_CANNOT_FIND_FILE, "Error: Cannot find %s file.", path));
            } else if (!facts.versioned) {
                FailCheck(kProgramRow, kRowWarning,
                          FormatUi(IDS_NO_FILE_VERSION, "Warning: Cannot define %s file version.", path));
            } else {
                PassCheck(-1, FormatUi(IDS_EXECUTABLE_CHECKED, "Action: Executable file information checked: %s %s %s %s.",
                                       path, facts.version.c_str(), facts.date.c_str(), facts.size.c_str()));
            }
            // The field shows the path with whatever facts were found, even when the file is
            // missing.
            programText = FormatText("%s %s %s %s", path, facts.version.c_str(), facts.date.c_str(), facts.size.c_str());
        }
        if (!otherPath.empty()) {
            const FileFacts facts = FactsOf(otherPath);
            const char* path = otherPath.c_str();
            // The other variant's file only warns, and never hides a worse state of the row.
            const RowStatus row = StatusOf(kProgramRow);
            if (!facts.found) {
                FailCheck(-1, kRowWarning, FormatUi(IDS_OTHER_PROGRAM_MISSING, "Warning: Cannot find %s file.", path));
                // An OK row drops to a warning, while a warning or error already on the row is
                // kept.
                if (row == kRowOk) SetRow(kProgramRow, kRowWarning);
            } else if (!facts.versioned) {
                FailCheck(-1, kRowWarning, FormatUi(IDS_NO_FILE_VERSION, "Warning: Cannot define %s file version.", path));
                if (row == kRowOk) SetRow(kProgramRow, kRowWarning);
            } else {
                PassCheck(-1, FormatUi(IDS_EXECUTABLE_CHECKED, "Action: Executable file information checked: %s %s %s %s.",
                                       path, facts.version.c_str(), facts.date.c_str(), facts.size.c_str()));
            }
            otherText = FormatText("%s %s %s %s", path, facts.version.c_str(), facts.date.c_str(), facts.size.c_str());
        }
    }
    SetDlgItemTextA(Window(), IDC_PROGRAM_VALUE, programText.c_str());
    SetDlgItemTextA(Window(), IDC_OTHER_PROGRAM_VALUE, otherText.c_str());
    // A missing selected program leaves programPath_ empty, and the install folder is then used
    // for the libraries.
    libraryFolder_ = ovxservice::ProgramFolderOf(programPath_);
    if (libraryFolder_.empty()) libraryFolder_ = ovxservice::Installation().installFolder;
}

void ConfigurationPage::CheckLibraries() {
    HWND list = Item(IDC_LIBRARY_LIST);
    SendMessageA(list, LB_RESETCONTENT, 0, 0);
    RowStatus worst = kRowOk;
    for (const char* name : kLibraries) {
        // libraryFolder_ is joined to the name directly, so its trailing separator has to come
        // from the folder itself.
        const FileFacts facts = FactsOf(libraryFolder_ + name);
        if (!facts.found) {
            FailCheck(-1, kRowError, FormatUi(IDS_LIBRARY_MISSING, "Error: Cannot find %s library file.", name));
            worst = kRowError;
        } else if (!facts.versioned) {
            FailCheck(-1, kRowWarning,
                      FormatUi(IDS_LIBRARY_NO_VERSION, "Warning: Cannot define %s library file version.", name));
            // std::max leaves `worst` as it is when it already ranks above a warning.
            worst = std::max(worst, kRowWarning);
        } else {
            PassCheck(-1, FormatUi(IDS_LIBRARY_CHECKED, "Action: Library information checked: %s %s %s %s.", name,
                                   facts.version.c_str(), facts.date.c_str(), facts.size.c_str()));
        }
        const std::string line =
            FormatText("%s  %s %s %s", name, facts.version.c_str(), facts.date.c_str(), facts.size.c_str());
        SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line.c_str()));
    }
    SetRow(kLibraryRow, worst);
    // A blank line separates the fixed libraries from the modules that CheckListedModules appends.
    SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(""));
}

// Entries "&<key>=<file>" name further libraries of the library folder.
void ConfigurationPage::CheckListedModules() {
    HWND list = Item(IDC_LIBRARY_LIST);
    for (const std::string& entry : ListedModules()) {
        const std::size_t equals = entry.find('=');
        // Entries that do not start with '&' or have no '=' are skipped; the entries are never
        // empty, so entry[0] always exists.
        if (entry[0] != '&' || equals == std::string::npos) continue;
        // The file name is everything after the first '='.
        const std::string file = libraryFolder_ + entry.substr(equals + 1);
        const FileFacts facts = FactsOf(file);
        const std::string line = FormatText("%s  %s %s %s", entry.c_str(), facts.version.c_str(), facts.date.c_str(),
                                            facts.size.c_str());
        SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line.c_str()));
        // A module counts as missing when its size or date is unknown; a missing version alone
        // still passes.
        if (facts.size.empty() || facts.date.empty()) {
            if (StatusOf(kLibraryRow) == kRowOk) SetRow(kLibraryRow, kRowWarning);
            FailCheck(-1, kRowWarning,
                      FormatUi(IDS_MODULE_MISSING, "Warning: Library %s specified in ovx.ini is not available.",
                               file.c_str()));
        } else {
            PassCheck(-1, FormatUi(IDS_LIBRARY_CHECKED, "Action: Library information checked: %s %s %s %s.",
                                   file.c_str(), facts.version.c_str(), facts.date.c_str(), facts.size.c_str()));
        }
    }
}

void ConfigurationPage::CheckDeviceDriver() {
    const std::string device = Setting("Device", MAX_PATH);
    if (IsMissing(device)) {
        // A missing Device line is an error, and the driver field is cleared.
        FailCheck(kDriverRow, kRowError,
                  FormatText("%s Device= .", UiString(IDS_MISSING_LINE_ERROR, "Error: Missing line in ovx.ini file:").c_str()),
                  kSettingLineStates);
        SetDlgItemTextA(Window(), IDC_DRIVER_VALUE, "");
        return;
    }
    std::string name = Upper(device);
    // The older driver name is checked under its newer name.
    if (name == "USBOVX.SYS") name = "USBOVX2.SYS";
    // Any name containing "DLL" anywhere, such as "OVXDRV.DLL", is taken as a driver library; all
    // other names as a kernel driver.
    if (name.find("DLL") == std::string::npos) CheckKernelDriver(name);
    else CheckDriverLibrary(name);
}

void ConfigurationPage::CheckKernelDriver(const std::string& name) {
    FileFacts shown;
    // Every path through this function ends by showing the name with whatever facts `shown` holds,
    // which stay empty on the early failures.
    const auto showField = [&] {
        SetDlgItemTextA(Window(), IDC_DRIVER_VALUE,
                        FormatText("%s  %s %s %s", name.c_str(), shown.version.c_str(), shown.date.c_str(),
                                   shown.size.c_str())
                            .c_str());
    };
    const auto offerInstall = [&] { EnableWindow(Item(IDC_INSTALL_DRIVER), TRUE); };
    const int family = DetectWindowsVersion();
    if (ovxservice::ReadSettingInt("USB", "debug", 0, "ovx.ini") == kDebugShowsPlatform)
        MessageBoxA(Window(), FormatText("OS platform = %d", family).c_str(), "", MB_OK);
    std::string inf;
    // 0 means found and -1 means not installed; families other than 98/Me and NT 5 or later get
    // -3.
    const int found = family == kWindows98OrMe       ? FindDriverInfWin9x(inf, false)
                      : family == kWindowsNt5OrLater ? FindDriverInfNt(inf)
                                                     : -3;
    if (found == -1) {
        offerInstall();
        FailCheck(-1, kRowError, UiString(IDS_DRIVER_NOT_INSTALLED, "Error: Device driver is not installed."),
                  kDriverFileStates);
        return showField();
    }
    // Any result other than 0 or -1, -3 among them, is reported as an incompatible system.
    if (found != 0) {
        FailCheck(-1, kRowError,
                  UiString(IDS_DRIVER_SYSTEM_UNKNOWN,
                           "Error: Cannot define device driver due to incompatible operating system."),
                  kDriverFileStates);
        return showField();
    }
    char infFound[MAX_PATH] = {};
    // The located INF is looked up only by name on the search path; a miss offers the install.
    if (SearchPathA(nullptr, inf.c_str(), nullptr, sizeof infFound, infFound, nullptr) == 0) {
        offerInstall();
        FailCheck(-1, kRowError, FormatUi(IDS_CANNOT_FIND_FILE, "Error: Cannot find %s file.", inf.c_str()),
                  kDriverFileStates);
        return showField();
    }
    // The kernel driver is looked for only in the system folder.
    const std::string driverPath = SystemFolder() + "\\" + name;
    shown = FactsOf(driverPath);
    if (!shown.found) {
        offerInstall();
        FailCheck(-1, kRowError,
                  FormatUi(IDS_DRIVER_PATH_MISSING, "Error: Cannot find device driver path %s.", driverPath.c_str()),
                  kDriverFileStates);
        return showField();
    }
    if (!shown.versioned) {
        offerInstall();
        FailCheck(kDriverRow, kRowWarning,
                  FormatUi(IDS_DRIVER_NO_VERSION, "Warning: Cannot define device driver %s version.", driverPath.c_str()),
                  kDriverFileStates);
        return showField();
    }
    // The driver the utility carries, for comparison. When it carries none,
    // nothing was extracted: the comparison sees empty texts, and a file of
    // that name in the install folder is the installation's own, neither
    // compared nor deleted.
    std::string packaged = kPackagedDriver;
    const bool extracted = ExtractToInstallFolder(packaged) == ovxservice::kResourceWritten;
    const FileFacts carried = extracted ? FactsOf(ovxservice::Installation().installFolder + packaged) : FileFacts{};
    // Reaching this point sets the driver row to OK before the comparison can lower it.
    SetRow(kDriverRow, kRowOk);
    // The same size and version passes. An older installed version warns and offers the install. A
    // newer version, or the same version with a different size, leaves the row OK with no line.
    if (carried.size == shown.size && carried.version == shown.version) {
        PassCheck(-1, FormatUi(IDS_DRIVER_CHECKED, "Action: Device driver information checked: %s %s %s %s.",
                               driverPath.c_str(), shown.version.c_str(), shown.date.c_str(), shown.size.c_str()),
                  kDriverFileStates);
    } else if (CompareFileVersions(shown.version, carried.version) < 0) {
        offerInstall();
        FailCheck(kDriverRow, kRowWarning,
                  UiString(IDS_DRIVER_OUTDATED,
                           "Warning: Your device driver is corrupted or not the latest version is installed on you "
                           "computer. To get the most recent version of device driver use 'Install Device Driver' "
                           "button"),
                  kDriverFileStates);
    }
    // Only a file written out just now is deleted.
    if (extracted) DeleteExtractedDriverFile(packaged);
    showField();
}

// A driver library lies in the selected program's folder.
void ConfigurationPage::CheckDriverLibrary(const std::string& name) {
    // Upper-cased, so the rfind below finds the selected program only when its name is upper-case
    // too.
    const std::string program = Upper(programPath_);
    const std::size_t nameAt = program.rfind(ovxservice::Installation().selectedProgram);
    const std::size_t slash = program.find_last_of('\\');
    // With "C:\OVX\OVX.EXE" and "OVX.EXE" selected, the folder is "C:\OVX\". Otherwise the path is
    // cut after its last backslash, or becomes empty when there is none, and then `name` is looked
    // up as a bare relative path.
    const std::string folder = nameAt != std::string::npos && !ovxservice::Installation().selectedProgram.empty()
                                   ? program.substr(0, nameAt)
                                   : program.substr(0, slash == std::string::npos ? 0 : slash + 1);
    const std::string path = folder + name;
    const FileFacts facts = FactsOf(path);
    if (!facts.found) {
        FailCheck(-1, kRowError, FormatUi(IDS_CANNOT_FIND_FILE, "Error: Cannot find %s file.", path.c_str()),
                  kDriverFileStates);
    } else if (!facts.versioned) {
        // A missing file is reported without touching the driver row, while a missing version sets
        // the row's warning.
        FailCheck(kDriverRow, kRowWarning,
                  FormatUi(IDS_NO_FILE_VERSION, "Warning: Cannot define %s file version.", path.c_str()), kWhenNew);
    } else {
        PassCheck(kDriverRow, FormatUi(IDS_DRIVER_CHECKED, "Action: Device driver information checked: %s %s %s %s.",
                                       path.c_str(), facts.version.c_str(), facts.date.c_str(), facts.size.c_str()),
                  kWhenNew);
    }
    SetDlgItemTextA(Window(), IDC_DRIVER_VALUE,
                    FormatText("%s  %s %s %s", name.c_str(), facts.version.c_str(), facts.date.c_str(),
                               facts.size.c_str())
                        .c_str());
}

void ConfigurationPage::CheckPaths() {
    const std::string missingError = UiString(IDS_MISSING_LINE_ERROR, "Error: Missing line in ovx.ini file:");
    const std::string missingWarning = UiString(IDS_MISSING_LINE_WARNING, "Warning: Missing line in ovx.ini file:");
    // A path counts as present when SearchPathA resolves it.
    const auto found = [](const std::string& path) {
        char full[MAX_PATH] = {};
        return SearchPathA(nullptr, path.c_str(), nullptr, sizeof full, full, nullptr) != 0;
    };
    const std::string xpath = Setting("XPath", MAX_PATH);
    if (IsMissing(xpath)) {
        // A missing XPath line is an error, while a missing Reports_root is only a warning.
        FailCheck(kXPathRow, kRowError, FormatText("%s XPath= .", missingError.c_str()), kSettingLineStates);
    } else if (found(xpath)) {
        PassCheck(kXPathRow, FormatText("%s %s.", UiString(IDS_XPATH_CHECKED, "Action: 'XPATH' checked:").c_str(),
                                        xpath.c_str()),
                  kSettingLineStates);
    } else {
        FailCheck(kXPathRow, kRowError,
                  FormatUi(IDS_XPATH_MISSING, "Error: Cannot find XPath %s on your computer.", xpath.c_str()),
                  kSettingLineStates);
    }
    // The field shows the setting as read, or the "not available" text.
    SetDlgItemTextA(Window(), IDC_XPATH_VALUE, xpath.c_str());

    const std::string reports = Setting("Reports_root", MAX_PATH);
    if (IsMissing(reports)) {
        FailCheck(kReportsRootRow, kRowWarning, FormatText("%s Reports_root= .", missingWarning.c_str()),
                  kSettingLineStates);
    } else if (found(reports)) {
        PassCheck(kReportsRootRow,
                  FormatText("%s %s.",
                             UiString(IDS_REPORTS_ROOT_CHECKED, "Action: 'Reports_root' path checked:").c_str(),
                             reports.c_str()),
                  kSettingLineStates);
    } else {
        FailCheck(kReportsRootRow, kRowWarning,
                  FormatUi(IDS_REPORTS_ROOT_MISSING, "Warning: Cannot find 'Reports_root' path %s on your computer.",
                           reports.c_str()),
                  kSettingLineStates);
    }
    SetDlgItemTextA(Window(), IDC_REPORTS_ROOT_VALUE, reports.c_str());
}

void ConfigurationPage::CheckNetwork() {
    // Up to 29 characters are read.
    std::string network = Setting("Network", 30);
    if (IsMissing(network)) {
        FailCheck(kNetworkRow, kRowWarning,
                  FormatText("%s Network= .",
                             UiString(IDS_MISSING_LINE_WARNING, "Warning: Missing line in ovx.ini file:").c_str()),
                  kSettingLineStates);
    } else {
        network = Upper(network);
        const std::string& selected = ovxservice::Installation().selectedProgram;
        // The comparison is made on the upper-cased value, so "yes" and "Yes" are accepted, and
        // the field shows the upper-cased text.
        if (network != "NO" && network != "YES") {
            FailCheck(kNetworkRow, kRowWarning,
                      FormatUi(IDS_LINE_NOT_RECOGNIZED, "Warning: Line in ovx.ini file: %s=%s cannot be recognized.",
                               "NETWORK", network.c_str()),
                      kSettingLineStates);
        } else if ((network == "NO" && selected == kNetworkProgram) || (network == "YES" && selected == kPlainProgram)) {
            FailCheck(kNetworkRow, kRowWarning,
                      FormatUi(IDS_LINE_MISMATCH,
                               "\"Warning: Line in ovx.ini file: %s=%s doesn't match your active OVX configuration.",
                               "NETWORK", network.c_str()),
                      kSettingLineStates);
        } else {
            PassCheck(kNetworkRow,
                      FormatUi(IDS_LINE_READ, "Action: %s=%s line read from ovx.ini file.", "NETWORK", network.c_str()),
                      kSettingLineStates);
        }
    }
    // Shows the value, upper-cased when present, or the "not available" text.
    SetDlgItemTextA(Window(), IDC_NETWORK_VALUE, network.c_str());
}

void ConfigurationPage::CheckFootPedal() {
    const std::string pedal = Setting("FOOTPEDAL", 30);
    if (IsMissing(pedal)) {
        FailCheck(kPedalRow, kRowWarning,
                  FormatText("%s FOOTPEDAL= .",
                             UiString(IDS_MISSING_LINE_WARNING, "Warning: Missing line in ovx.ini file:").c_str()),
                  kSettingLineStates);
    } else {
        PassCheck(kPedalRow, FormatUi(IDS_LINE_READ, "Action: %s=%s line read from ovx.ini file.", "FOOTPEDAL",
                                      pedal.c_str()),
                  kSettingLineStates);
    }
    // The port as a number; text that is none reads as 0, and one out of
    // range is kept out of range rather than wrapped.
    const std::string portText = Setting("FOOTPEDAL_COM", 20);
    // The "not available" text has no leading digits and so parses as 0, the same as a port of 0.
    const long parsed = std::strtol(portText.c_str(), nullptr, 10);
    const int port = static_cast<int>(std::clamp<long>(parsed, -1000000, 1000000));
    // No port, or port 0, means no pedal and passes.
    if (IsMissing(portText) || port == 0) {
        PassCheck(kPedalRow, UiString(IDS_NO_FOOTPEDAL, "Action: Foot pedal is not installed on your computer."),
                  kSettingLineStates);
    } else if (port > kHighestFootPedalPort || port < 0) {
        FailCheck(kPedalRow, kRowWarning,
                  FormatUi(IDS_FOOTPEDAL_PORT_WRONG,
                           "Warning: Wrong entry FOOTPEDAL_COM=%d in ovx.ini file. Has to be between 0 and 99", port),
                  kSettingLineStates);
    } else {
        PassCheck(kPedalRow,
                  FormatUi(IDS_FOOTPEDAL_PORT, "Action: Foot pedal is found installed on serial port COM%d.", port),
                  kSettingLineStates);
    }
    // For a port in range the field uses the setting's own text, so "3" shows "  (COM3)"; any
    // other value shows "not installed".
    const std::string field =
        port < 1 || port > kHighestFootPedalPort
            ? pedal + " (" + UiString(IDS_NOT_INSTALLED, "not installed") + ")"
            : pedal + "  (COM" + portText + ")";
    SetDlgItemTextA(Window(), IDC_FOOTPEDAL_VALUE, field.c_str());
}

BOOL ConfigurationPage::OnCommand(WPARAM wParam) {
    // Only button clicks are handled.
    if (HIWORD(wParam) != BN_CLICKED) return FALSE;
    switch (LOWORD(wParam)) {
    case IDC_INSTALL_DRIVER: OnInstallDriver(); return TRUE;
    // The edit-settings button opens the settings applet at this page's applet page.
    case IDC_EDIT_SETTINGS: StartSettingsApplet(kSettingsAppletPage); return TRUE;
    default: return FALSE;
    }
}

void ConfigurationPage::OnInstallDriver() {
    const std::string confirmation = UiString(IDS_CONFIRMATION, "Confirmation");
    const std::string message = UiString(IDS_UTILITY_MESSAGE, "Diagnostic Utility Message");
    // Anything but OK cancels before any file is written.
    if (MessageBoxA(Window(),
                    UiString(IDS_REINSTALL_DRIVER,
                             "This operation will reinstall the USB driver for your OVX system.\nTo complete this "
                             "operation, it may be necessary to restart your computer.\nClick OK to continue.")
                        .c_str(),
                    confirmation.c_str(), MB_OKCANCEL) != IDOK)
        return;
    for (const char* file : {kPackagedInf, kPackagedDriver}) {
        std::string name = file;
        // Both carried files are written to the install folder, whether or not each write
        // succeeds.
        ExtractToInstallFolder(name);
    }
    if (DetectWindowsVersion() == kWindows98OrMe) {
        // On 98/Me the old driver registration is removed and the driver search location is set
        // before asking about a restart.
        RemoveDriverRegistration();
        SetDriverSearchLocation();
        if (MessageBoxA(Window(),
                        UiString(IDS_DRIVER_READY,
                                 "The USB driver is ready to be installed on your system.\n\nClick Yes (recommended) "
                                 "to restart your computer.\nClick No to proceed without restarting your computer.")
                            .c_str(),
                        confirmation.c_str(), MB_YESNO) == IDYES) {
            MessageBoxA(Window(),
                        UiString(IDS_ABOUT_TO_RESTART,
                                 "You are about to restart your computer.\n\n1. Close all open applications.\n2. Make "
                                 "sure sensor and USB cable are connected to the OVX Kestrel USB device.\n3. After "
                                 "restarting, follow the Add New Hardware Wizard to install the USB driver.\n4. Click "
                                 "OK to proceed")
                            .c_str(),
                        message.c_str(), MB_OK);
            // Asks for a reboot; the instructions below are shown whether or not that happens.
            ExitWindowsEx(EWX_REBOOT, 0);
        }
    }
    MessageBoxA(Window(),
                UiString(IDS_HOW_TO_INSTALL_DRIVER,
                         "To install USB driver please do the following:\n\n1. Read this entire message before "
                         "proceeding.\n2. Connect (reconnect) sensor and USB cable to the OVX Kestrel USB device.\n3. "
                         "Follow the steps in the Add New Hardware Wizard.\n4. Wait for Wizard to finish and click OK "
                         "to close this message box.")
                    .c_str(),
                message.c_str(), MB_OK);
    // The state is set before OnSetActive, so the page's next run uses the driver-reinstalled
    // state and its report mask.
    state_ = kPageDriverReinstalled;
    OnSetActive();
}

}  // namespace ovxdiag
