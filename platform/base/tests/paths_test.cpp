// Machine root layout and the mapping of Windows paths into it.

#include <ovx/platform/machine_root.h>
#include <ovx/testing/machine.h>
#include <win/kernel.h>
#include <win/shell.h>

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>

using namespace ovx::platform;

namespace {

// Every expected host path in this file is built from this root, so no assertion depends on where
// the test machine lives.
std::string R() { return ovx::testing::RootPath(); }

// True only when stat succeeds and the entry is a directory; a missing path and a regular file
// both give false.
bool IsDir(const std::string& p) {
    struct stat st {};
    return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// MachineRoot() must equal the testing root, and each listed folder must already exist below it;
// the streamed sub names the folder that is missing when a check fails.
TEST(MachineRoot, IsTheTestRootAndHasTheStandardLayout) {
    EXPECT_EQ(MachineRoot(), R());
    for (const char* sub : {"/c/WINDOWS", "/c/WINDOWS/system32", "/c/WINDOWS/Temp", "/c/Program Files",
                            "/c/Documents and Settings/All Users/Application Data/Tamvik Technologies/OVX",
                            "/c/Documents and Settings/User/Application Data",
                            "/c/Documents and Settings/User/My Documents", "/objects"})
        EXPECT_TRUE(IsDir(R() + sub)) << sub;
}

// One table row: a Windows-style path given to HostPath, and the host path expected relative to
// the root, to which R() is prefixed at check time.
struct MappingCase {
    const char* windows;
    const char* expectedUnderRoot;
};

class PathMapping : public ::testing::TestWithParam<MappingCase> {};

TEST_P(PathMapping, MapsIntoTheRoot) {
    // Made before every row so the mixed-case row meets an existing folder whose on-disk case
    // differs from the case asked for; mkdir failing because the folder already exists is ignored,
    // so later rows reuse it.
    mkdir((R() + "/c/WINDOWS/Temp/Mixed Case").c_str(), 0777);
    EXPECT_EQ(HostPath(GetParam().windows), R() + GetParam().expectedUnderRoot);
}

// Rows are named Case plus their index, so inserting a row renames every later one. The dot-dot
// row traces as follows: the doubled backslash collapses, "." is dropped, ".." removes system32,
// and the trailing separator is dropped, giving /c/WINDOWS/Temp.
INSTANTIATE_TEST_SUITE_P(
    Table, PathMapping,
    ::testing::Values(
        MappingCase{"C:\\WINDOWS", "/c/WINDOWS"},
        MappingCase{"c:\\windows\\system32", "/c/WINDOWS/system32"},              // case of existing folders
        MappingCase{"C:/Windows/TEMP/mixed case/NewFile.TXT",
                    "/c/WINDOWS/Temp/Mixed Case/NewFile.TXT"},                   // new name keeps its case
        MappingCase{"C:\\WINDOWS\\Temp\\New Folder\\Sub\\x.txt",
                    "/c/WINDOWS/Temp/New Folder/Sub/x.txt"},                     // nothing below exists
        MappingCase{"C:\\WINDOWS\\\\system32\\.\\..\\Temp\\", "/c/WINDOWS/Temp"},  // doubled, ".", ".."
        MappingCase{"D:\\Images\\a.dcm", "/d/Images/a.dcm"},                     // other drive letters
        MappingCase{"e:/", "/e"},
        MappingCase{"C:\\..\\..\\x", "/c/x"},                                    // never above the drive
        MappingCase{"\\\\server\\share\\file.txt", "/unc/server/share/file.txt"},
        MappingCase{"C:\\documents and settings\\ALL USERS\\application data\\tamvik technologies\\ovx",
                    "/c/Documents and Settings/All Users/Application Data/Tamvik Technologies/OVX"},
        MappingCase{"C:\\Caf\xE9\\r\xE9sum\xE9.txt", "/c/Caf\xC3\xA9/r\xC3\xA9sum\xC3\xA9.txt"}),  // 1252 -> UTF-8
    [](const ::testing::TestParamInfo<MappingCase>& info) { return "Case" + std::to_string(info.index); });

TEST(PathMapping, MatchesAccentedNamesWithoutRegardToCase) {
    // "ÉTÉ" on disk (UTF-8), asked for as "été" in Windows-1252.
    mkdir((R() + "/c/\xC3\x89T\xC3\x89").c_str(), 0777);
    // ASSERT stops here if the folder could not be made, since the mapping check would otherwise
    // fail for an unrelated reason.
    ASSERT_TRUE(IsDir(R() + "/c/\xC3\x89T\xC3\x89"));
    // The existing folder keeps its on-disk spelling in the answer, while the missing tail f keeps
    // the case it was given.
    EXPECT_EQ(HostPath("C:\\\xE9t\xE9\\f"), R() + "/c/\xC3\x89T\xC3\x89/f");
}

// Surplus ".." components stop at the drive or UNC level instead of leaving the root. After 500
// climbs from C:, the path still lands in /c. Under /unc the server name itself is climbed out of,
// leaving /unc/x.
TEST(PathMapping, HostileShapesStayInsideTheRoot) {
    std::string climb = "C:";
    for (int i = 0; i < 500; ++i) climb += "\\..";
    EXPECT_EQ(HostPath(climb + "\\etc\\passwd"), R() + "/c/etc/passwd");
    EXPECT_EQ(HostPath("C:\\WINDOWS\\..\\..\\..\\x"), R() + "/c/x");
    EXPECT_EQ(HostPath("\\\\server\\..\\..\\x"), R() + "/unc/x");
    // Two 300-character names, together longer than MAX_PATH, are mapped whole, not cut.
    const std::string deep = "C:\\" + std::string(300, 'a') + "\\" + std::string(300, 'b');
    EXPECT_EQ(HostPath(deep), R() + "/c/" + std::string(300, 'a') + "/" + std::string(300, 'b'));
}

// A path already under the root, a plain host path, and a device name starting with two
// backslashes, a dot and a backslash are all returned unchanged rather than mapped again.
TEST(PathMapping, HostPathsPassThrough) {
    EXPECT_EQ(HostPath(R() + "/c/WINDOWS/x"), R() + "/c/WINDOWS/x");
    EXPECT_EQ(HostPath("/usr/lib"), "/usr/lib");
    EXPECT_EQ(HostPath("\\\\.\\USBSCAN0"), "\\\\.\\USBSCAN0");
}

// The drive folder alone maps back to a drive root with its backslash, UTF-8 names return to
// single-byte text, /unc becomes a leading double backslash, and paths outside the root pass
// through.
TEST(PathMapping, WindowsPathIsTheInverse) {
    EXPECT_EQ(WindowsPath(R() + "/c/WINDOWS/system32"), "C:\\WINDOWS\\system32");
    EXPECT_EQ(WindowsPath(R() + "/c"), "C:\\");
    EXPECT_EQ(WindowsPath(R() + "/d/Caf\xC3\xA9"), "D:\\Caf\xE9");
    EXPECT_EQ(WindowsPath(R() + "/unc/srv/share/f"), "\\\\srv\\share\\f");
    EXPECT_EQ(WindowsPath("/usr/lib"), "/usr/lib");
}

// The current directory is process-wide state that other tests also change, so each test that
// relies on it sets it first.
TEST(CurrentDirectory, RelativePathsFollowIt) {
    ASSERT_TRUE(SetCurrentDirectoryA("c:\\windows"));
    char buffer[MAX_PATH];
    // With room to spare, the answer is the length without the NUL: 10 characters. Only the drive
    // letter was upper-cased, and the rest is kept as it was given, not in its on-disk case.
    EXPECT_EQ(GetCurrentDirectoryA(MAX_PATH, buffer), 10u);
    EXPECT_STREQ(buffer, "C:\\windows");
    // Relative names join the current directory and then take the on-disk case. A leading
    // backslash is relative to the current drive's root, and C: followed by a name is relative to
    // the current directory on that drive.
    EXPECT_EQ(HostPath("Temp\\x.tmp"), R() + "/c/WINDOWS/Temp/x.tmp");
    EXPECT_EQ(HostPath("..\\Program Files"), R() + "/c/Program Files");
    EXPECT_EQ(HostPath("\\rooted.txt"), R() + "/c/rooted.txt");
    EXPECT_EQ(HostPath("C:drive-relative"), R() + "/c/WINDOWS/drive-relative");
    // A missing folder is refused, with ERROR_FILE_NOT_FOUND left for GetLastError.
    EXPECT_FALSE(SetCurrentDirectoryA("C:\\No Such Folder"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    // Too small a buffer: the size needed, with the NUL.
    EXPECT_EQ(GetCurrentDirectoryA(5, buffer), 11u);
}

TEST(CurrentDirectory, FullPathNameResolvesAndPointsAtTheFilePart) {
    ASSERT_TRUE(SetCurrentDirectoryA("C:\\WINDOWS"));
    char buffer[MAX_PATH];
    LPSTR filePart = nullptr;
    // The path resolves against C:\WINDOWS to an 18-character path, and filePart points into
    // buffer just after the last backslash.
    EXPECT_EQ(GetFullPathNameA("system32\\..\\ovx.ini", MAX_PATH, buffer, &filePart), 18u);
    EXPECT_STREQ(buffer, "C:\\WINDOWS\\ovx.ini");
    ASSERT_NE(filePart, nullptr);
    EXPECT_STREQ(filePart, "ovx.ini");
    // Forward slashes become backslashes, the drive letter is upper-cased and the trailing
    // separator is kept, giving 7 characters.
    EXPECT_EQ(GetFullPathNameA("d:/a/b/", MAX_PATH, buffer, nullptr), 7u);
    EXPECT_STREQ(buffer, "D:\\a\\b\\");
    // The four characters of C:\x do not fit in 3 bytes, so the answer is the 5 bytes needed,
    // counting the NUL.
    EXPECT_EQ(GetFullPathNameA("C:\\x", 3, buffer, nullptr), 5u);
}

TEST(KnownFolders, WindowsGettersFollowTheirBufferRules) {
    char buffer[MAX_PATH];
    // 10, 19 and 16 are string lengths without the NUL. Only the temp path ends in a backslash.
    EXPECT_EQ(GetWindowsDirectoryA(buffer, MAX_PATH), 10u);
    EXPECT_STREQ(buffer, "C:\\WINDOWS");
    EXPECT_EQ(GetSystemDirectoryA(buffer, MAX_PATH), 19u);
    EXPECT_STREQ(buffer, "C:\\WINDOWS\\system32");
    EXPECT_EQ(GetTempPathA(MAX_PATH, buffer), 16u);
    EXPECT_STREQ(buffer, "C:\\WINDOWS\\Temp\\");
    // A buffer of exactly the string's length leaves no byte for the NUL, so the answer is the
    // size needed, 11, instead of 10.
    EXPECT_EQ(GetWindowsDirectoryA(buffer, 10), 11u);  // no room for the NUL
}

TEST(KnownFolders, ShellFoldersAreFixedFoldersOfTheRoot) {
    char path[MAX_PATH];
    ASSERT_EQ(SHGetFolderPathA(nullptr, CSIDL_COMMON_APPDATA, nullptr, 0, path), S_OK);
    EXPECT_STREQ(path, "C:\\Documents and Settings\\All Users\\Application Data");
    ASSERT_EQ(SHGetFolderPathA(nullptr, CSIDL_PERSONAL, nullptr, 0, path), S_OK);
    EXPECT_STREQ(path, "C:\\Documents and Settings\\User\\My Documents");
    ASSERT_EQ(SHGetFolderPathA(nullptr, CSIDL_PROGRAM_FILES, nullptr, 0, path), S_OK);
    EXPECT_STREQ(path, "C:\\Program Files");
    // An id outside the folders handled is refused with E_INVALIDARG rather than given a path.
    EXPECT_EQ(SHGetFolderPathA(nullptr, 0x7777, nullptr, 0, path), E_INVALIDARG);
    // A removed folder is reported, and made again on request.
    ASSERT_EQ(rmdir((R() + "/c/Documents and Settings/User/My Documents").c_str()), 0);
    // SHGetFolderPathA reports the missing folder with E_FAIL, while SHGetSpecialFolderPathA with
    // TRUE makes it again. Remaking the folder here also restores the standard layout for later
    // tests.
    EXPECT_EQ(SHGetFolderPathA(nullptr, CSIDL_PERSONAL, nullptr, 0, path), E_FAIL);
    EXPECT_TRUE(SHGetSpecialFolderPathA(nullptr, path, CSIDL_PERSONAL, TRUE));
    EXPECT_TRUE(IsDir(R() + "/c/Documents and Settings/User/My Documents"));
}

}  // namespace
