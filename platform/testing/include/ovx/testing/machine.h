#pragma once
// Test support: a fresh machine root for every test process, and child
// processes of the test program for tests that need several processes.
//
// Usage. Link `ovx_testing` (with ovx_add_gtest, whose gtest_main is fine):
//
//   ovx_add_gtest(my_tests SOURCES my_tests.cpp LIBS ovx_base ovx_testing)
//
// A program without GoogleTest (a fuzz target, see ovx_add_fuzz) links
// `ovx_test_root` alone: the root below and RootPath(), no child processes.
//
// Before main runs, every test process gets its own root: a new temporary
// folder (mkdtemp), set as OVX_ROOT, laid out by EnsureMachineLayout, and
// removed when the process ends (kept when OVX_KEEP_ROOT is set, for
// looking at it afterwards). The root of the user is never touched, even when
// OVX_ROOT is set; only a runner that sets OVX_TEST_SHARED_ROOT=1 beside
// OVX_ROOT hands its own root to the process (the child processes below run
// that way, in the root of their parent).
//
// Several processes: define what a child does with OVX_CHILD_PROCESS and
// start it from a test; it runs in a new process of the same test program,
// in the same root, and its return value is the process's exit code.
//
//   OVX_CHILD_PROCESS(HoldLock) {            // args: std::vector<std::string>
//       HANDLE m = CreateMutexA(nullptr, FALSE, args[0].c_str());
//       ...
//       return 0;
//   }
//   TEST(Mutex, Something) {
//       auto child = ovx::testing::StartChild("HoldLock", {"Global\\Name"});
//       EXPECT_EQ(child.Wait(), 0);
//   }

#include <functional>
#include <string>
#include <vector>

namespace ovx::testing {

// The host path of this process's machine root.
const std::string& RootPath();

using ChildFunction = int (*)(const std::vector<std::string>& args);
bool RegisterChildFunction(const char* name, ChildFunction function);

class ChildProcess {
public:
    ChildProcess() = default;
    explicit ChildProcess(int pid) : pid_(pid) {}
    ChildProcess(ChildProcess&& other) noexcept : pid_(other.pid_), status_(other.status_) { other.pid_ = -1; }
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ~ChildProcess();  // kills a child still running

    bool Started() const { return pid_ > 0; }
    int Pid() const { return pid_; }
    // Waits for the end (at most `realMs` real milliseconds, -1 for ever);
    // returns the exit code, 128 + signal when killed, or -1 on time-out.
    int Wait(int realMs = 60000);
    void Kill();

private:
    int pid_ = -1;
    int status_ = -1;
};

// Starts this test program again as a child that runs the function
// registered under `name` with `args`, in the same machine root.
ChildProcess StartChild(const std::string& name, const std::vector<std::string>& args = {});
// The same, from a copy of the program in the host folder `hostFolder`
// (made when needed) beside a copy of the platform's base library: the
// loader's search of a bare module name (beside the program, beside the base
// library) then finds only what a test put into that folder, never the
// libraries of the build.
ChildProcess StartChildInFolder(const std::string& hostFolder, const std::string& name,
                                const std::vector<std::string>& args = {});

// Polls `condition` until it holds or `realMs` real milliseconds have passed.
bool WaitUntil(const std::function<bool()>& condition, int realMs = 10000);

// Sets the root's time scale and returns once every process of the root
// (the kernel host above all) follows it: a wait timed there after this
// runs on the new scale.
void UseTimeScale(double factor);

// A file under the root used as a signal between processes.
void Touch(const std::string& hostPath);
bool Exists(const std::string& hostPath);
// Writes `text` as a file that appears whole: a process waiting for it to
// exist never reads it half written.
void WriteWholeFile(const std::string& hostPath, const std::string& text);
// The host path of the signal file called `name` ("<root>/<name>.flag").
std::string SignalFile(const std::string& name);

}  // namespace ovx::testing

#define OVX_CHILD_PROCESS(name)                                                           \
    static int OvxChild_##name(const std::vector<std::string>& args);                     \
    [[maybe_unused]] static const bool ovxChildRegistered_##name =                        \
        ::ovx::testing::RegisterChildFunction(#name, &OvxChild_##name);                   \
    static int OvxChild_##name([[maybe_unused]] const std::vector<std::string>& args)
