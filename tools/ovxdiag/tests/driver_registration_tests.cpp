// The driver registration helpers against the device setup's registry as
// each system line keeps it: the inf file found from the class entries
// (current control set or ControlSet001, upper-cased ids, the last
// matching entry), values of any length or type, an InfPath or Device
// value that names a path deleting nothing outside its folder, and the
// files a run extracts deleted when the run ends (and no others).
#include "page_test_support.h"

#include "driver_files.h"
#include "driver_registration.h"

namespace {

using namespace page_test;
using namespace ovxdiag;

constexpr const char* kNtClass = "SYSTEM\\CurrentControlSet\\Control\\Class\\{77B72081-FA7F-499F-B62B-144752C6D768}";
constexpr const char* kNtClass001 = "SYSTEM\\ControlSet001\\Control\\Class\\{77B72081-FA7F-499F-B62B-144752C6D768}";
constexpr const char* k9xClass = "SYSTEM\\CurrentControlSet\\Services\\Class\\OVX";

void Entry(const std::string& key, const char* name, const std::string& value) { SetRegistryText(key, name, value); }

class DriverRegistration : public PageFixture {};

TEST_F(DriverRegistration, TheNtLineFindsTheInfInControlSet001WhenTheCurrentSetHasNoClass) {
    std::string path;
    EXPECT_EQ(FindDriverInfNt(path), -1);
    Entry(std::string(kNtClass001) + "\\0003", "MatchingDeviceId", "usb\\vid_04ce&pid_fff4");
    Entry(std::string(kNtClass001) + "\\0003", "InfPath", "oem7.inf");
    EXPECT_EQ(FindDriverInfNt(path), 0);
    EXPECT_EQ(path, "C:\\WINDOWS\\inf\\oem7.inf");
}

TEST_F(DriverRegistration, TheLastMatchingEntryWinsAndADescriptionMatchesToo) {
    Entry(std::string(kNtClass) + "\\0000", "MatchingDeviceId", "USB\\VID_04CE&PID_FFF4");
    Entry(std::string(kNtClass) + "\\0000", "InfPath", "oem1.inf");
    Entry(std::string(kNtClass) + "\\0001", "DriverDesc", "Tamvik OVX Kestrel USB 2.0 Remote");
    Entry(std::string(kNtClass) + "\\0001", "InfPath", "oem2.inf");
    Entry(std::string(kNtClass) + "\\0002", "MatchingDeviceId", "USB\\VID_04CE&PID_FFF3");
    Entry(std::string(kNtClass) + "\\0002", "InfPath", "oem3.inf");
    std::string path;
    EXPECT_EQ(FindDriverInfNt(path), 0);
    EXPECT_EQ(path, "C:\\WINDOWS\\inf\\oem2.inf");
}

TEST_F(DriverRegistration, ValuesOfAnyLengthOrTypeAreReadSafely) {
    const std::string entry = std::string(kNtClass) + "\\0000";
    Entry(entry, "MatchingDeviceId", "USB\\VID_04CE&PID_FFF4" + std::string(300, 'x'));
    Entry(entry, "DriverDesc", "OVX Kestrel USB 2.0");
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, entry.c_str(), 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
    const BYTE binary[4] = {'o', 'e', 'm', '1'};
    RegSetValueExA(key, "InfPath", 0, REG_BINARY, binary, sizeof binary);
    RegCloseKey(key);
    std::string path;
    // A too long id reads as none (so the description is asked); binary is no inf name.
    EXPECT_EQ(FindDriverInfNt(path), -1);
    Entry(entry, "InfPath", std::string(40, 'a') + ".inf");  // longer than an inf name can be
    EXPECT_EQ(FindDriverInfNt(path), -1);
    Entry(entry, "InfPath", "oem12.inf");
    EXPECT_EQ(FindDriverInfNt(path), 0);
}

TEST_F(DriverRegistration, Windows98FindsAndDeletesTheClassEntry) {
    Entry(std::string(k9xClass) + "\\0000", "MatchingDeviceId", "USB\\VID_04CE&PID_FFF4");
    Entry(std::string(k9xClass) + "\\0000", "InfPath", "OVXKES~1.INF");
    std::string path;
    EXPECT_EQ(FindDriverInfWin9x(path, false), 0);
    EXPECT_EQ(path, "C:\\WINDOWS\\inf\\other\\OVXKES~1.INF");
    EXPECT_EQ(FindDriverInfWin9x(path, true), 0);
    EXPECT_EQ(FindDriverInfWin9x(path, false), -1);
}

// A Device setting or an InfPath naming a path never deletes outside the
// system and inf folders; the registration still goes.
TEST_F(DriverRegistration, PathsInTheSettingOrTheRegistryDeleteNothingElsewhere) {
    WriteText("C:\\OVX\\keep.sys", "mine");
    WriteText("C:\\OVX\\keep.inf", "mine");
    for (const char* device : {"C:\\OVX\\keep.sys", "..\\..\\OVX\\keep.sys", "../../OVX/keep.sys"}) {
        SetIni("Device", device);
        Entry(std::string(k9xClass) + "\\0000", "MatchingDeviceId", "USB\\VID_04CE&PID_FFF4");
        Entry(std::string(k9xClass) + "\\0000", "InfPath", "..\\..\\OVX\\keep.inf");
        Entry("ENUM\\USB\\VID_04CE&PID_FFF0\\1", "Class", "OVX");
        RemoveDriverRegistration();
        EXPECT_TRUE(Exists("C:\\OVX\\keep.sys")) << device;
        EXPECT_TRUE(Exists("C:\\OVX\\keep.inf")) << device;
        HKEY key = nullptr;
        EXPECT_NE(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "ENUM\\USB\\VID_04CE&PID_FFF0", 0, KEY_READ, &key), ERROR_SUCCESS);
        EXPECT_NE(RegOpenKeyExA(HKEY_LOCAL_MACHINE, (std::string(k9xClass) + "\\0000").c_str(), 0, KEY_READ, &key),
                  ERROR_SUCCESS);
    }
    // A bare name is the system folder's driver.
    WriteText("C:\\WINDOWS\\system32\\usbovx.sys", "old");
    SetIni("Device", "usbovx.sys");
    RemoveDriverRegistration();
    EXPECT_FALSE(Exists("C:\\WINDOWS\\system32\\usbovx.sys"));
}

TEST_F(DriverRegistration, TheSearchLocationIsWrittenOnlyWhereTheKeyExists) {
    SetDriverSearchLocation();
    HKEY key = nullptr;
    EXPECT_NE(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion\\SYSDM", 0, KEY_READ,
                            &key),
              ERROR_SUCCESS);
    SetRegistryText("Software\\Microsoft\\Windows\\CurrentVersion\\SYSDM", "Other", "1");
    SetDriverSearchLocation();
    char text[MAX_PATH] = {};
    DWORD size = sizeof text;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion\\SYSDM", 0, KEY_READ,
                            &key),
              ERROR_SUCCESS);
    EXPECT_EQ(RegQueryValueExA(key, "SearchLocation", nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size),
              ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_STREQ(text, "C:\\OVX\\");
}

TEST_F(DriverRegistration, OnlyTheFilesThisRunExtractedAreDeleted) {
    WriteText("C:\\OVX\\msinfo32.exe", "the installation's own");
    WriteText("C:\\OVX\\ovxkestrel_2.inf", "the installation's own");
    std::string driver = "usbovx2.sys", missing = "absent.bin", path = "..\\usbovx2.sys";
    EXPECT_EQ(ExtractToInstallFolder(driver), 0);
    EXPECT_EQ(driver, "usbovx2.sys");
    EXPECT_EQ(ReadText("C:\\OVX\\usbovx2.sys"), ReadText(PROGRAM_FILE_V45));
    EXPECT_EQ(ExtractToInstallFolder(missing), -2);
    EXPECT_EQ(ExtractToInstallFolder(path), -2);
    DeleteDriverFiles();
    EXPECT_FALSE(Exists("C:\\OVX\\usbovx2.sys"));
    EXPECT_TRUE(Exists("C:\\OVX\\msinfo32.exe"));
    EXPECT_TRUE(Exists("C:\\OVX\\ovxkestrel_2.inf"));
}

// A copy the configuration page compared and deleted is forgotten: a file
// of that name that the installation puts there afterwards stays.
TEST_F(DriverRegistration, ACopyDeletedAfterItsComparisonIsForgotten) {
    std::string driver = "usbovx2.sys";
    ASSERT_EQ(ExtractToInstallFolder(driver), 0);
    DeleteExtractedDriverFile(driver);
    EXPECT_FALSE(Exists("C:\\OVX\\usbovx2.sys"));
    WriteText("C:\\OVX\\usbovx2.sys", "the installation's own");
    DeleteExtractedDriverFile(driver);
    DeleteDriverFiles();
    EXPECT_EQ(ReadText("C:\\OVX\\usbovx2.sys"), "the installation's own");
}

}  // namespace
