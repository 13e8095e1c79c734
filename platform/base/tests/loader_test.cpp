// The loader: Windows module names, entry points by name, module handles
// and file names, and the seam for files opened as data.

#include <ovx/platform/machine_root.h>
#include <ovx/platform/module_seams.h>
#include <ovx/testing/machine.h>
#include <win/kernel.h>

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <string>
#include <unistd.h>

using namespace ovx::platform;

namespace {

using AddFunction = int (*)(int, int);
using AddressFunction = const void* (*)();

std::string SelfPath() {
    char buffer[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return std::string(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
}

TEST(Loader, WindowsNamesInAnyCaseReachTheBuiltModule) {
    HMODULE a = LoadLibraryA("TESTMOD.DLL");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(LoadLibraryA("testmod.dll"), a);
    EXPECT_EQ(LoadLibraryA("TestMod"), a);  // no extension
    auto add = reinterpret_cast<AddFunction>(GetProcAddress(a, "TestModAdd"));
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add(2, 3), 5);
    EXPECT_EQ(GetProcAddress(a, "NoSuchEntry"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
    EXPECT_EQ(GetProcAddress(a, "malloc"), nullptr);  // not the module's own
    EXPECT_EQ(GetModuleHandleA("TESTMOD.dll"), a);
    auto address = reinterpret_cast<AddressFunction>(GetProcAddress(a, "TestModAddress"));
    HMODULE fromAddress = nullptr;
    ASSERT_TRUE(GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                   static_cast<LPCSTR>(address()), &fromAddress));
    EXPECT_EQ(fromAddress, a);
    char path[PATH_MAX];
    const DWORD n = GetModuleFileNameA(a, path, sizeof path);
    ASSERT_GT(n, 0u);
    EXPECT_EQ(std::string(path), SelfPath().substr(0, SelfPath().rfind('/')) + "/TESTMOD.so");
    // Three loads, three frees, then it is gone.
    EXPECT_TRUE(FreeLibrary(a));
    EXPECT_TRUE(FreeLibrary(a));
    EXPECT_EQ(GetModuleHandleA("TESTMOD.DLL"), a);
    EXPECT_TRUE(FreeLibrary(a));
    EXPECT_EQ(GetModuleHandleA("TESTMOD.DLL"), nullptr);
}

TEST(Loader, FullWindowsPathsGoThroughTheMachineAndNameTheFileInWindowsForm) {
    const std::string folder = MachineRoot() + "/c/Program Files/OVX";
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(SelfPath().substr(0, SelfPath().rfind('/')) + "/TESTMOD.so", folder + "/TESTMOD.so");
    HMODULE m = LoadLibraryA("c:\\PROGRAM FILES\\ovx\\testmod.DLL");
    ASSERT_NE(m, nullptr);
    char path[MAX_PATH];
    EXPECT_EQ(GetModuleFileNameA(m, path, MAX_PATH), 31u);
    EXPECT_STREQ(path, "C:\\Program Files\\OVX\\TESTMOD.so");
    // Too small: cut, terminated, and the size returned.
    EXPECT_EQ(GetModuleFileNameA(m, path, 8), 8u);
    EXPECT_STREQ(path, "C:\\Prog");
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_TRUE(FreeLibrary(m));
}

TEST(Loader, TheDefaultDirectoriesSearchLeavesOutTheCurrentFolder) {
    const std::string folder = MachineRoot() + "/c/Planted";
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(SelfPath().substr(0, SelfPath().rfind('/')) + "/TESTMOD.so", folder + "/PLANTED.so");
    ASSERT_TRUE(SetCurrentDirectoryA("C:\\Planted"));
    EXPECT_EQ(LoadLibraryExA("PLANTED.DLL", nullptr, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
    // The program's folder is still searched; the plain search still ends in the current folder.
    HMODULE beside = LoadLibraryExA("TESTMOD.DLL", nullptr, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    EXPECT_NE(beside, nullptr);
    HMODULE planted = LoadLibraryA("PLANTED.DLL");
    EXPECT_NE(planted, nullptr);
    if (beside) FreeLibrary(beside);
    if (planted) FreeLibrary(planted);
}

TEST(Loader, MissingModulesAndTheProgramItself) {
    EXPECT_EQ(LoadLibraryA("NOSUCH.DLL"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
    EXPECT_EQ(GetModuleHandleA("NOSUCH.DLL"), nullptr);
    HMODULE program = GetModuleHandleA(nullptr);
    ASSERT_NE(program, nullptr);
    char path[PATH_MAX];
    ASSERT_GT(GetModuleFileNameA(nullptr, path, sizeof path), 0u);
    EXPECT_EQ(std::string(path), SelfPath());
    ASSERT_GT(GetModuleFileNameA(program, path, sizeof path), 0u);
    EXPECT_EQ(std::string(path), SelfPath());
    HMODULE fromAddress = nullptr;
    static int inTheProgram = 0;
    ASSERT_TRUE(GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCSTR>(&inTheProgram),
                                   &fromAddress));
    EXPECT_EQ(fromAddress, program);
}

HMODULE fakeData = reinterpret_cast<HMODULE>(static_cast<ULONG_PTR>(0x5001));
std::string openedPath;
int closed = 0;

TEST(Loader, FilesOpenedAsDataGoThroughTheRegisteredSeam) {
    EXPECT_EQ(LoadLibraryExA("TESTMOD.DLL", nullptr, LOAD_LIBRARY_AS_DATAFILE), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
    DataFileModuleHooks hooks;
    hooks.open = [](const std::string& path) {
        openedPath = path;
        return fakeData;
    };
    hooks.close = [](HMODULE m) {
        if (m != fakeData) return false;
        ++closed;
        return true;
    };
    hooks.hostPath = [](HMODULE m, std::string& path) {
        path = openedPath;
        return m == fakeData;
    };
    RegisterDataFileModuleHooks(hooks);
    HMODULE data = LoadLibraryExA("testmod.dll", nullptr, LOAD_LIBRARY_AS_DATAFILE);
    EXPECT_EQ(data, fakeData);
    EXPECT_EQ(openedPath.substr(openedPath.rfind('/')), "/TESTMOD.so");
    EXPECT_EQ(GetModuleHandleA("TESTMOD.DLL"), nullptr);  // its code was not loaded
    EXPECT_EQ(ModuleHostPath(data), openedPath);
    EXPECT_TRUE(FreeLibrary(data));
    EXPECT_EQ(closed, 1);
    RegisterDataFileModuleHooks(DataFileModuleHooks{});
}

// A program that loads a library which brings platform libraries in with it
// (the kernel client, the resource library), and frees it: the seams those
// libraries registered here still lead into their code. Exit codes other
// than 0 name the step that failed; a call into an unloaded library ends
// the child with a sanitizer's report (1) or a fault.
OVX_CHILD_PROCESS(UseSeamsAfterTheirLibrariesWereFreed) {
    for (const char* path : {KERNEL_CLIENT_PATH, RESOURCES_PATH}) {
        HMODULE library = LoadLibraryA(path);
        if (library == nullptr) return 10;
        if (!FreeLibrary(library)) return 11;
    }
    // The kernel client answers for the device names: none is plugged in.
    HANDLE device = CreateFileA("\\\\.\\USBSCAN0", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (device != INVALID_HANDLE_VALUE) return 12;
    // The resource library opens a file as data and releases it.
    HMODULE data = LoadLibraryExA("TESTMOD.DLL", nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (data == nullptr) return 13;
    if (GetModuleHandleA("TESTMOD.DLL") != nullptr) return 14;
    if (!FreeLibrary(data)) return 15;
    return 0;
}

TEST(Loader, PlatformLibrariesStayWhenTheLibraryThatBroughtThemInIsFreed) {
    EXPECT_EQ(ovx::testing::StartChild("UseSeamsAfterTheirLibrariesWereFreed").Wait(), 0);
}

}  // namespace
