// The installation step: the system laid out in the machine root as the
// installation of the plain program lays it out, before anything runs on
// it. The program "OVX.EXE" with the acquisition and driver-interface
// libraries beside it in C:\OVX, registered under the application paths;
// the USB driver's file in the system folder with its setup information
// and class entry; the folders of calibration files, images and reports;
// and the lines of "ovx.ini" that name them and give the acquisition
// settings. The files are the built ones the main job loads: its own
// program (which hosts the acquisition control as the clinical application
// does) and the libraries by the loader's rules.

#include "demo_step.h"

#include "acquisition_page.h"

#include <settings/settings_accessor.h>

#include <ovx/platform/machine_root.h>
#include <ovx/platform/module_seams.h>
#include <win/kernel.h>
#include <win/profile.h>
#include <win/registry.h>

#include <string>
#include <vector>

namespace {

constexpr const char* kProgramName = "OVX.EXE";
const std::string kProgram = std::string(kInstallFolder) + "\\" + kProgramName;
constexpr const char* kReportsFolder = "C:\\OVX\\Reports";

// The libraries beside the program, by the names the system loads them.
constexpr const char* kLibraries[] = {"OVXGRAB.DLL", "ovxdi.dll"};

// The remote's USB driver as Windows keeps an installed driver: its setup
// information copied into the inf folder, and its entry in the remote's
// setup class naming that file and the remote's hardware id.
constexpr const char* kDriverClassEntry =
    "SYSTEM\\CurrentControlSet\\Control\\Class\\{77B72081-FA7F-499F-B62B-144752C6D768}\\0000";
constexpr const char* kRemoteHardwareId = "usb\\vid_04ce&pid_fff4";
constexpr const char* kDriverInf = "oem0.inf";
constexpr const char kDriverInfText[] =
    "[Version]\r\n"
    "Signature=\"$Windows NT$\"\r\n"
    "ClassGUID={77B72081-FA7F-499F-B62B-144752C6D768}\r\n"
    "Provider=%Tamvik%\r\n"
    "\r\n"
    "[Manufacturer]\r\n"
    "%Tamvik%=Remote\r\n"
    "\r\n"
    "[Remote]\r\n"
    "%Kestrel%=Install,USB\\VID_04CE&PID_FFF4\r\n"
    "\r\n"
    "[Install]\r\n"
    "CopyFiles=Driver\r\n"
    "\r\n"
    "[Driver]\r\n"
    "usbovx2.sys\r\n"
    "\r\n"
    "[Strings]\r\n"
    "Tamvik=\"Tamvik Technologies, Inc.\"\r\n"
    "Kestrel=\"OVX Kestrel USB 2.0\"\r\n";

// The lines of section [OVX] of "ovx.ini": the driver the wired exposures
// open, the folders of calibration files, x-ray images and reports, the
// plain (not the network) program, and no foot pedal.
struct IniLine {
    const char* key;
    const char* value;
};
const IniLine kIniLines[] = {
    {"Device", "USBOVX.SYS"},
    {"System_Path", kCalibrationFolder},
    {"XPath", kImageFolder},
    {"Reports_root", kReportsFolder},
    {"Network", "NO"},
    {"FOOTPEDAL", "0"},
    {"FOOTPEDAL_COM", "0"},
};

// The acquisition settings alike where the system reads them (the settings
// file) and where the utility reads them for the plain program (ovx.ini): a
// value the settings file holds stays, any other is the product's default
// as the utility knows it, stored in both. Left unset, the acquisition
// control would save defaults of its own that ovx.ini does not show.
bool WriteAcquisitionSettings() {
    const SettingsAccessor settings;
    for (const ovxdiag::AcquisitionSetting& setting : ovxdiag::kAcquisitionSettings) {
        int value = setting.defaultValue;
        if (!settings.ReadInt("OVX", setting.key, value) && !settings.WriteInt("OVX", setting.key, value))
            return false;
        if (!WritePrivateProfileStringA("OVX", setting.key, std::to_string(value).c_str(), "ovx.ini")) return false;
    }
    return true;
}

bool SetText(HKEY root, const char* path, const char* name, const std::string& text) {
    HKEY key = nullptr;
    if (RegCreateKeyExA(root, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return false;
    const LONG status = RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                       static_cast<DWORD>(text.size() + 1));
    RegCloseKey(key);
    return status == ERROR_SUCCESS;
}

bool WriteTextFile(const std::string& path, const char* text, DWORD size) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const bool ok = WriteFile(file, text, size, &written, nullptr) && written == size;
    CloseHandle(file);
    return ok;
}

bool MakeFolder(const char* folder) {
    return CreateDirectoryA(folder, nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
}

// Each part of the installation, with what it leaves; the first that fails
// names itself.
StepResult InstallSystem() {
    for (const char* folder : {kInstallFolder, kCalibrationFolder, kImageFolder, kReportsFolder})
        if (!MakeFolder(folder)) return {false, std::string("the folder ") + folder + " could not be made"};

    char program[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameA(nullptr, program, sizeof program);
    if (length == 0 || length >= sizeof program || !CopyFileA(program, kProgram.c_str(), FALSE))
        return {false, std::string("the program could not be installed as ") + kProgram};
    for (const char* library : kLibraries) {
        const std::string built = ovx::platform::ResolveModuleFile(library);
        const std::string installed = std::string(kInstallFolder) + "\\" + library;
        if (built.empty() || !CopyFileA(built.c_str(), installed.c_str(), FALSE))
            return {false, std::string(library) + " could not be installed"};
    }
    if (!SetText(HKEY_LOCAL_MACHINE,
                 (std::string("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\") + kProgramName).c_str(),
                 nullptr, kProgram))
        return {false, "the program could not be registered"};

    const std::string system = ovx::platform::KnownFolderPath(ovx::platform::KnownFolder::System);
    const std::string infFolder = ovx::platform::KnownFolderPath(ovx::platform::KnownFolder::Windows) + "\\inf";
    if (!CopyFileA(INSTALLED_USB_DRIVER, (system + "\\usbovx2.sys").c_str(), FALSE))
        return {false, "the USB driver's file could not be installed"};
    if (!MakeFolder(infFolder.c_str()) ||
        !WriteTextFile(infFolder + "\\" + kDriverInf, kDriverInfText, sizeof kDriverInfText - 1) ||
        !SetText(HKEY_LOCAL_MACHINE, kDriverClassEntry, "MatchingDeviceId", kRemoteHardwareId) ||
        !SetText(HKEY_LOCAL_MACHINE, kDriverClassEntry, "DriverDesc", "OVX Kestrel USB 2.0") ||
        !SetText(HKEY_LOCAL_MACHINE, kDriverClassEntry, "InfPath", kDriverInf))
        return {false, "the USB driver could not be registered"};

    for (const IniLine& line : kIniLines)
        if (!WritePrivateProfileStringA("OVX", line.key, line.value, "ovx.ini"))
            return {false, std::string("the line ") + line.key + "= could not be written to ovx.ini"};
    if (!WriteAcquisitionSettings()) return {false, "the acquisition settings could not be written"};

    return {true, kProgram + " with OVXGRAB.DLL and ovxdi.dll beside it, " + system + "\\usbovx2.sys with " +
                      infFolder + "\\" + kDriverInf + ", ovx.ini's lines and the acquisition settings"};
}

}  // namespace

void AddInstallationSteps(std::vector<DemoStep>& steps) {
    steps.push_back({"The system installed into the machine root", InstallSystem});
}
