// Processes (command line passed unchanged, exit codes, waits, termination)
// and threads.

#include <ovx/platform/machine_root.h>
#include <ovx/testing/machine.h>
#include <win/kernel.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using ovx::platform::MachineRoot;

namespace {

// Reads the whole file as bytes; a file that cannot be opened yields an empty string.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// readlink adds no NUL, so the string is built from the count it returns. If it fails, the path is
// empty, rfind gives npos, npos + 1 wraps to 0, and an empty name comes back.
std::string ProgramName() {
    char buffer[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    const std::string path(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
    return path.substr(path.rfind('/') + 1);
}

// The environment block that makes a child of this test program run one
// child function (GoogleTest reads its filter from the environment, since
// the command line belongs to the test).
std::string ChildEnvironment(const std::string& function) {
    std::string block;
    // Each entry ends in a NUL. The parent later reads files the child wrote under MachineRoot(),
    // so both must see the same root.
    for (const std::string& e : {std::string("GTEST_FILTER=OvxChildProcess.Run"), std::string("OVX_TEST_SHARED_ROOT=1"),
                                 "OVX_CHILD_FUNCTION=" + function, std::string("OVX_CHILD_ARGC=0")}) {
        block += e;
        block += '\0';
    }
    // This second NUL closes the block, the layout CreateProcessA expects for an environment;
    // without it the list would run on past the last entry.
    block += '\0';
    return block;
}

// Writes the command line and current directory it sees to echo.txt under the root, then exits
// with 42, which the parent checks.
OVX_CHILD_PROCESS(EchoCommandLine) {
    char dir[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, dir);
    std::ofstream(MachineRoot() + "/echo.txt", std::ios::binary) << GetCommandLineA() << "\n" << dir;
    return 42;
}

// Never returns, so the parent can end it only with TerminateProcess.
OVX_CHILD_PROCESS(WaitForever) {
    for (;;) Sleep(1000);
}

TEST(Process, TheCommandLineReachesTheChildUnchanged) {
    // The firmware programmer's command line, with odd spacing and quotes.
    std::string line = ProgramName() + ".EXE path ovxdi.dll!flag 2!revision 0  \"quoted  arg\" \\\"x";
    std::string env = ChildEnvironment("EchoCommandLine");
    // CreateProcessA gets no directory of its own, so the child inherits this one and writes it
    // back as its second line.
    ASSERT_TRUE(SetCurrentDirectoryA("C:\\WINDOWS\\Temp"));
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    ASSERT_TRUE(CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, env.data(), nullptr, &startup, &info))
        << GetLastError();
    // The 60-second bound makes a hung child fail the test instead of blocking the run.
    EXPECT_EQ(WaitForSingleObject(info.hProcess, 60000), WAIT_OBJECT_0);
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeProcess(info.hProcess, &code));
    EXPECT_EQ(code, 42u);
    EXPECT_EQ(ReadAll(MachineRoot() + "/echo.txt"), line + "\nC:\\WINDOWS\\Temp");
    EXPECT_NE(info.dwProcessId, 0u);
    // Once the process has ended, its main thread handle is signalled as well, so a zero timeout
    // returns at once.
    EXPECT_EQ(WaitForSingleObject(info.hThread, 0), WAIT_OBJECT_0);
    // Both handles filled in by CreateProcessA belong to the caller to close.
    CloseHandle(info.hProcess);
    CloseHandle(info.hThread);
}

TEST(Process, StillActiveWhileRunningAndTerminateSetsTheExitCode) {
    std::string env = ChildEnvironment("WaitForever");
    std::string line = "\"" + ProgramName() + "\"";
    PROCESS_INFORMATION info{};
    // Creation is expected to succeed with no STARTUPINFO given.
    ASSERT_TRUE(CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, env.data(), nullptr, nullptr, &info));
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeProcess(info.hProcess, &code));
    // Straight after creation the code reads STILL_ACTIVE, and a 20 ms wait times out because the
    // child never ends.
    EXPECT_EQ(code, STILL_ACTIVE);
    EXPECT_EQ(WaitForSingleObject(info.hProcess, 20), WAIT_TIMEOUT);
    ASSERT_TRUE(TerminateProcess(info.hProcess, 7));
    EXPECT_EQ(WaitForSingleObject(info.hProcess, INFINITE), WAIT_OBJECT_0);
    ASSERT_TRUE(GetExitCodeProcess(info.hProcess, &code));
    EXPECT_EQ(code, 7u);
    // Terminating a process that has already ended fails.
    EXPECT_FALSE(TerminateProcess(info.hProcess, 8));
    CloseHandle(info.hProcess);
    CloseHandle(info.hThread);
}

TEST(Process, AGivenCurrentDirectoryAndWaitsTogetherWithEvents) {
    std::string line = ProgramName();
    std::string env = ChildEnvironment("EchoCommandLine");
    PROCESS_INFORMATION info{};
    // The lower-case directory passed here becomes the child's current directory, with only its
    // drive letter upper-cased.
    ASSERT_TRUE(CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, env.data(), "c:\\program files",
                               nullptr, &info));
    HANDLE never = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    const HANDLE both[] = {never, info.hProcess};
    // The event is never set, so a wait for any of the two returns index 1, the process handle.
    EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 60000), WAIT_OBJECT_0 + 1);
    EXPECT_EQ(ReadAll(MachineRoot() + "/echo.txt"), line + "\nC:\\program files");
    PROCESS_INFORMATION none{};
    // A current directory that does not exist makes creation fail with ERROR_DIRECTORY.
    EXPECT_FALSE(CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, env.data(), "C:\\Nowhere", nullptr,
                                &none));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIRECTORY));
    CloseHandle(never);
    CloseHandle(info.hProcess);
    CloseHandle(info.hThread);
}

TEST(Process, ProgramsThatDoNotExistAreReported) {
    char line[] = "nosuchprogram.exe /x";
    PROCESS_INFORMATION info{};
    // A command line naming no existing program fails with ERROR_FILE_NOT_FOUND.
    EXPECT_FALSE(CreateProcessA(nullptr, line, nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &info));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    // Naming a missing program by application name, with no command line, also fails; only the
    // failure is checked here, not the error code.
    EXPECT_FALSE(CreateProcessA("C:\\WINDOWS\\nothing.exe", nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                nullptr, &info));
}

TEST(Process, WithoutAHandedOverLineTheCommandLineIsBuiltFromTheArguments) {
    // This process was started by CTest or a shell, not by CreateProcessA.
    const std::string line = GetCommandLineA();
    // A line built from this process's own arguments still holds its program name.
    EXPECT_NE(line.find(ProgramName()), std::string::npos);
    EXPECT_NE(GetCurrentProcessId(), 0u);
}

// Writes the command line it sees to line.txt and exits with 0.
OVX_CHILD_PROCESS(ReportCommandLine) {
    std::ofstream(MachineRoot() + "/line.txt", std::ios::binary) << GetCommandLineA();
    return 0;
}

TEST(Process, ArgumentsWithBlanksAndQuotesAreQuotedByTheWindowsRules) {
    // Started directly (not through CreateProcessA): the line is built from argv.
    char self[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    // The NUL is set at n before self is used as a C string.
    self[n] = 0;
    std::string filter = "--gtest_filter=OvxChildProcess.Run", blank = "with blank", quote = "quote\"inside",
                trail = "trail\\", both = "back\\ slash\\", empty;
    // Arguments cover an embedded blank, an embedded quote, a trailing backslash, a blank with a
    // trailing backslash, and an empty string; the filter goes on argv instead of in the
    // environment.
    char* argv[] = {self, filter.data(), blank.data(), quote.data(), trail.data(), both.data(), empty.data(), nullptr};
    // posix_spawn gives the child only this environment, so the root is passed in OVX_ROOT
    // alongside the child-function settings.
    std::vector<std::string> env = {"OVX_ROOT=" + MachineRoot(), "OVX_TEST_SHARED_ROOT=1",
                                    "OVX_CHILD_FUNCTION=ReportCommandLine", "OVX_CHILD_ARGC=0"};
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, self, nullptr, nullptr, argv, envp.data()), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(ReadAll(MachineRoot() + "/line.txt"), std::string(self) +
                                                        " --gtest_filter=OvxChildProcess.Run \"with blank\" "
                                                        "\"quote\\\"inside\" trail\\ \"back\\ slash\\\\\" \"\"");
}

// The parameter points at a DWORD owned by the caller, which must outlive the thread; 14 times 3
// gives the 42 checked below.
DWORD WINAPI Triple(LPVOID parameter) { return *static_cast<DWORD*>(parameter) * 3; }

TEST(Thread, RunsWithItsParameterAndEndsWithItsExitCode) {
    DWORD value = 14, id = 0;
    HANDLE t = CreateThread(nullptr, 0, Triple, &value, 0, &id);
    ASSERT_NE(t, nullptr);
    EXPECT_NE(id, 0u);
    EXPECT_NE(id, GetCurrentThreadId());
    EXPECT_EQ(WaitForSingleObject(t, INFINITE), WAIT_OBJECT_0);
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeThread(t, &code));
    EXPECT_EQ(code, 42u);
    CloseHandle(t);
}

TEST(Thread, ASuspendedThreadStartsOnResume) {
    DWORD value = 1;
    HANDLE t = CreateThread(nullptr, 0, Triple, &value, CREATE_SUSPENDED, nullptr);
    ASSERT_NE(t, nullptr);
    // A thread created suspended does not run, so the 20 ms wait times out and its code reads
    // STILL_ACTIVE.
    EXPECT_EQ(WaitForSingleObject(t, 20), WAIT_TIMEOUT);
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeThread(t, &code));
    EXPECT_EQ(code, STILL_ACTIVE);
    // ResumeThread answers the previous suspend count, 1, and the thread then runs to 1 times 3,
    // giving 3.
    EXPECT_EQ(ResumeThread(t), 1u);
    EXPECT_EQ(WaitForSingleObject(t, INFINITE), WAIT_OBJECT_0);
    ASSERT_TRUE(GetExitCodeThread(t, &code));
    EXPECT_EQ(code, 3u);
    CloseHandle(t);
}

}  // namespace
