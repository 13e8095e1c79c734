// What a machine reports of itself: memory and page file, free disk space
// (the host's until a test sets its own), the look-up of files and folders
// by SearchPathA, the registry entries of its set-up, and the system's own
// programs found in the system folder. Expected values: the figures set,
// and the paths and values a Windows installation carries.
#include <ovx/platform/machine_figures.h>
#include <ovx/platform/machine_root.h>
#include <ovx/testing/machine.h>
#include <win/kernel.h>
#include <win/registry.h>

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <unistd.h>

namespace {

// Each failure gives its own marker text, "<no key>" when the key cannot be opened and "<no
// value>" when the query fails or the value is not REG_SZ, so a failed expectation shows which
// step went wrong.
std::string ReadText(HKEY root, const char* key, const char* name) {
    HKEY opened = nullptr;
    if (RegOpenKeyExA(root, key, 0, KEY_READ, &opened) != ERROR_SUCCESS) return "<no key>";
    char text[300] = {};
    DWORD size = sizeof text, type = 0;
    const LONG status = RegQueryValueExA(opened, name, nullptr, &type, reinterpret_cast<BYTE*>(text), &size);
    // The key is closed before the result is built, so it is released whether the query worked or
    // not.
    RegCloseKey(opened);
    return status == ERROR_SUCCESS && type == REG_SZ ? std::string(text) : "<no value>";
}

// Before any figures are set, the machine reports 512 MiB of physical memory (512 << 20 =
// 536870912 bytes) and a page file larger than that.
TEST(MachineFigures, MemoryIsAModestWorkstationUntilSet) {
    MEMORYSTATUS status{};
    GlobalMemoryStatus(&status);
    EXPECT_EQ(status.dwLength, sizeof status);
    EXPECT_EQ(status.dwTotalPhys, 512u << 20);
    EXPECT_LT(status.dwAvailPhys, status.dwTotalPhys);
    EXPECT_GT(status.dwTotalPageFile, status.dwTotalPhys);
    EXPECT_LE(status.dwAvailPageFile, status.dwTotalPageFile);

    // The figures go in as total physical, available physical, total page file and available page
    // file, as the checks below read them back. The load is derived from them: (40960 - 10240) /
    // 40960 KiB = 30720 / 40960, which is 75 percent.
    ovx::platform::SetMemoryFigures({40960ull * 1024, 10240ull * 1024, 100ull << 20, 5ull << 20});
    GlobalMemoryStatus(&status);
    EXPECT_EQ(status.dwTotalPhys, 40960u * 1024);
    EXPECT_EQ(status.dwAvailPhys, 10240u * 1024);
    EXPECT_EQ(status.dwMemoryLoad, 75u);
    EXPECT_EQ(status.dwTotalPageFile, 100u << 20);
    EXPECT_EQ(status.dwAvailPageFile, 5u << 20);
}

TEST(MachineFigures, DiskSpaceIsTheHostsUntilSetAndAgainAfterwards) {
    // The free space is 19 MiB of 4000 MiB. The free bytes for the caller and the total free bytes
    // both report the 19 MiB.
    ovx::platform::SetDiskFigures(19ull << 20, 4000ull << 20);
    ULARGE_INTEGER free{}, total{}, totalFree{};
    ASSERT_TRUE(GetDiskFreeSpaceExA("C:\\", &free, &total, &totalFree));
    EXPECT_EQ(free.QuadPart, 19ull << 20);
    EXPECT_EQ(totalFree.QuadPart, 19ull << 20);
    EXPECT_EQ(total.QuadPart, 4000ull << 20);
    // A null root stands for the current drive, and only the first out-parameter is asked for; the
    // others may be null.
    ASSERT_TRUE(GetDiskFreeSpaceExA(nullptr, &free, nullptr, nullptr));
    EXPECT_EQ(free.QuadPart, 19ull << 20);
    // The path is still checked while the figures are set: a missing folder fails with
    // ERROR_PATH_NOT_FOUND instead of reporting the figures.
    EXPECT_FALSE(GetDiskFreeSpaceExA("C:\\Missing\\", &free, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    // Back on the host's figures, the total differs from the 4000 MiB that was set, as long as the
    // host's disk is not exactly that size.
    ovx::platform::UseHostDiskFigures();
    ASSERT_TRUE(GetDiskFreeSpaceExA("C:\\", &free, &total, nullptr));
    EXPECT_NE(total.QuadPart, 4000ull << 20);
    EXPECT_LE(free.QuadPart, total.QuadPart);
}

TEST(SearchPath, FindsFilesAndFoldersInTheSystemsOrder) {
    // C:\Work becomes the current folder, the last place the plain search looks.
    ASSERT_TRUE(CreateDirectoryA("C:\\Work", nullptr));
    ASSERT_TRUE(SetCurrentDirectoryA("C:\\Work"));
    // both.inf sits in system32 and in WINDOWS so that the order can be seen: system32 wins.
    for (const char* path : {"C:\\WINDOWS\\system32\\both.inf", "C:\\WINDOWS\\both.inf", "C:\\WINDOWS\\only.inf",
                             "C:\\Work\\here.txt"}) {
        HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE) << path;
        CloseHandle(file);
    }
    char found[MAX_PATH] = {};
    LPSTR part = nullptr;
    // 28 is the length of "C:\WINDOWS\system32\BOTH.INF": 3 + 8 + 9 + 8. The name keeps the
    // caller's case, and part points at the file name inside found.
    EXPECT_EQ(SearchPathA(nullptr, "BOTH.INF", nullptr, sizeof found, found, &part), 28u);
    EXPECT_STREQ(found, "C:\\WINDOWS\\system32\\BOTH.INF");
    EXPECT_STREQ(part, "BOTH.INF");
    // ".inf" is added because "only" has no extension. 19 is the length of "C:\WINDOWS\only.inf":
    // 3 + 8 + 8.
    EXPECT_EQ(SearchPathA(nullptr, "only", ".inf", sizeof found, found, nullptr), 19u);
    EXPECT_STREQ(found, "C:\\WINDOWS\\only.inf");
    EXPECT_GT(SearchPathA(nullptr, "here.txt", nullptr, sizeof found, found, nullptr), 0u);
    EXPECT_STREQ(found, "C:\\Work\\here.txt");
    // A name with a folder is looked at there only; folders are found too.
    EXPECT_EQ(SearchPathA(nullptr, "C:\\Work", nullptr, sizeof found, found, nullptr), 7u);
    // The ".." is resolved, and the result names the file found in its plain form.
    EXPECT_EQ(SearchPathA(nullptr, "C:\\Work\\..\\WINDOWS\\only.inf", nullptr, sizeof found, found, nullptr), 19u);
    EXPECT_STREQ(found, "C:\\WINDOWS\\only.inf");
    // A semicolon-separated path given by the caller takes the place of the system's order. With
    // only C:\Work in it, the next call finds nothing.
    EXPECT_EQ(SearchPathA("C:\\Work;C:\\WINDOWS", "only.inf", nullptr, sizeof found, found, nullptr), 19u);
    EXPECT_EQ(SearchPathA("C:\\Work", "only.inf", nullptr, sizeof found, found, nullptr), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(SearchPathA(nullptr, "C:\\Nowhere\\x", nullptr, sizeof found, found, nullptr), 0u);
    // Too small a buffer: the size needed, terminator included.
    char small[8] = {};
    // The 19 characters need 20 bytes, which does not fit in 8, so the size needed comes back
    // instead of the path.
    EXPECT_EQ(SearchPathA(nullptr, "only.inf", nullptr, sizeof small, small, nullptr), 20u);
}

TEST(MachineKeys, TheComputerItsProcessorAndAUsbControllerAreRegistered) {
    EXPECT_NE(ReadText(HKEY_LOCAL_MACHINE, "Enum\\Root\\*PNP0C01\\0000", "ComputerName"), "<no value>");
    EXPECT_EQ(ReadText(HKEY_LOCAL_MACHINE, "Hardware\\Description\\System\\CentralProcessor\\0", "Identifier"),
              "x86 Family 6 Model 15 Stepping 6");
    // Both spellings of the PCI tree must hold, as their first device's first instance, a
    // controller of class USB.
    for (const char* enumKey : {"SYSTEM\\CurrentControlSet\\Enum\\PCI", "Enum\\PCI"}) {
        HKEY pci = nullptr;
        ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, enumKey, 0, KEY_READ, &pci), ERROR_SUCCESS) << enumKey;
        char device[256] = {}, instance[256] = {};
        // Index 0 needs at least one subkey, or the assertion stops the test.
        ASSERT_EQ(RegEnumKeyA(pci, 0, device, sizeof device), ERROR_SUCCESS);
        const std::string deviceKey = std::string(enumKey) + "\\" + device;
        HKEY deviceHandle = nullptr;
        ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, deviceKey.c_str(), 0, KEY_READ, &deviceHandle), ERROR_SUCCESS);
        ASSERT_EQ(RegEnumKeyA(deviceHandle, 0, instance, sizeof instance), ERROR_SUCCESS);
        RegCloseKey(deviceHandle);
        RegCloseKey(pci);
        const std::string instanceKey = deviceKey + "\\" + instance;
        EXPECT_EQ(ReadText(HKEY_LOCAL_MACHINE, instanceKey.c_str(), "Class"), "USB");
        EXPECT_NE(ReadText(HKEY_LOCAL_MACHINE, instanceKey.c_str(), "DeviceDesc").find("USB"), std::string::npos);
    }
}

// The set-up runs once per root: a key a test removed stays removed for
// the next process of the root.
OVX_CHILD_PROCESS(ReportControllerKey) {
    HKEY key = nullptr;
    const LONG status = RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Enum\\PCI", 0, KEY_READ, &key);
    if (status == ERROR_SUCCESS) RegCloseKey(key);
    // Neither exit code is 0, so a child that never reached this line cannot pass for either
    // answer.
    return status == ERROR_SUCCESS ? 1 : 2;
}

TEST(MachineKeys, ARemovedKeyStaysRemovedInTheNextProcess) {
    // The child shares this root, so it finds the key gone and exits with 2.
    ASSERT_EQ(RegDeleteTreeA(HKEY_LOCAL_MACHINE, "Enum\\PCI"), ERROR_SUCCESS);
    EXPECT_EQ(ovx::testing::StartChild("ReportControllerKey", {}).Wait(), 2);
}

// A program of the system (rundll32, mmc) is found in the system folder.
OVX_CHILD_PROCESS(ExitWithSeven) { return 7; }

TEST(SystemPrograms, AProgramInTheSystemFolderIsFoundByItsName) {
    char self[PATH_MAX] = {};
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    // This program, copied as rundll32.exe, has to be found by the bare name at the head of the
    // command line.
    ASSERT_TRUE(CopyFileA(self, "C:\\WINDOWS\\system32\\rundll32.exe", FALSE));
    // The environment block holds entries that each end in a NUL, and one more NUL ends the block.
    // The entries make the copy run only ExitWithSeven, on the shared root.
    std::string env;
    for (const char* e : {"GTEST_FILTER=OvxChildProcess.Run", "OVX_TEST_SHARED_ROOT=1",
                          "OVX_CHILD_FUNCTION=ExitWithSeven", "OVX_CHILD_ARGC=0"}) {
        env += e;
        env += '\0';
    }
    env += '\0';
    // The command line is a writable array because CreateProcessA may write into the buffer it is
    // given.
    char line[] = "rundll32.exe shell32.dll,Control_RunDLL OVXOpts.cpl,@0,3";
    PROCESS_INFORMATION info{};
    ASSERT_TRUE(CreateProcessA(nullptr, line, nullptr, nullptr, FALSE, 0, env.data(), nullptr, nullptr, &info))
        << GetLastError();
    EXPECT_EQ(WaitForSingleObject(info.hProcess, 60000), WAIT_OBJECT_0);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeProcess(info.hProcess, &code));
    // Exit code 7 shows that the started program was this copy running ExitWithSeven.
    EXPECT_EQ(code, 7u);
    CloseHandle(info.hProcess);
    CloseHandle(info.hThread);
}

}  // namespace
