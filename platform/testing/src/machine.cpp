// Child processes of the test program (see ovx/testing/machine.h); the
// machine root itself is prepared in root.cpp.

#include <ovx/testing/machine.h>

#include <ovx/platform/clock.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <link.h>
#include <map>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// The parent's environment is read through environ in Spawn to build the child's.
extern char** environ;

namespace ovx::testing {
namespace {

std::map<std::string, ChildFunction>& Children() {
    // Built on first use and never freed, so a call from any static initializer finds the map
    // ready whatever the file order, and it stays valid during exit.
    static auto* children = new std::map<std::string, ChildFunction>;
    return *children;
}

}  // namespace

bool RegisterChildFunction(const char* name, ChildFunction function) {
    // A second registration under the same name replaces the first; the constant true lets a
    // namespace-scope bool initializer make the call.
    Children()[name] = function;
    return true;
}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        // The child this object held is killed and reaped first; other's pid becomes -1 so its
        // destructor leaves the moved child alone.
        Kill();
        pid_ = other.pid_;
        status_ = other.status_;
        other.pid_ = -1;
    }
    return *this;
}

ChildProcess::~ChildProcess() { Kill(); }

// A negative realMs blocks in waitpid; otherwise it polls with WNOHANG every 2 ms until the
// real-time deadline. The result is the exit code, 128 plus the signal for a killed child (SIGKILL
// 9 gives 137), or -1 on timeout or a waitpid error.
int ChildProcess::Wait(int realMs) {
    // Already reaped: the saved status is returned again without a second waitpid.
    if (pid_ <= 0) return status_;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(realMs);
    for (;;) {
        int status = 0;
        const pid_t r = waitpid(pid_, &status, realMs < 0 ? 0 : WNOHANG);
        if (r == pid_) {
            pid_ = -1;
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return status_;
        }
        if (r < 0 && errno != EINTR) return -1;
        // The deadline is checked after waitpid, so a child that ended just before it is still
        // reaped.
        if (realMs >= 0 && std::chrono::steady_clock::now() >= end) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

void ChildProcess::Kill() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    // The blocking wait reaps the killed child and records 128 + SIGKILL.
    Wait(-1);
}

namespace {

std::string ProgramPath() {
    char self[PATH_MAX];
    // One byte is kept free because readlink writes no terminator.
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return {};
    self[n] = 0;
    return self;
}

// The file the platform's base library was loaded from.
std::string BaseLibraryPath() {
    // RTLD_NOLOAD only finds a library already loaded and never loads one; the dlclose below drops
    // the reference this call added.
    void* base = dlopen("libovx_base.so", RTLD_LAZY | RTLD_NOLOAD);
    if (!base) return {};
    link_map* map = nullptr;
    const bool found = dlinfo(base, RTLD_DI_LINKMAP, &map) == 0 && map && map->l_name;
    std::string path = found ? map->l_name : "";
    dlclose(base);
    return path;
}

// A hard link where the file system allows one (the test program is large),
// else a copy.
bool PlaceCopy(const std::string& from, const std::string& to) {
    std::error_code error;
    // An existing target makes create_hard_link fail, so it is removed first; a refused link, as
    // between file systems, falls back to a copy.
    std::filesystem::remove(to, error);
    std::filesystem::create_hard_link(from, to, error);
    if (!error) return true;
    return std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, error);
}

// Runs `program` (this test program or a copy of it) as a child that runs
// the function `name`; `libraryFolder`, when given, is searched first for the
// program's libraries.
ChildProcess Spawn(const std::string& program, const std::string& libraryFolder, const std::string& name,
                   const std::vector<std::string>& args) {
    std::vector<std::string> env;
    std::string libraryPath = libraryFolder;
    // The copied environment drops the parent's root, the child protocol variables and GoogleTest
    // settings, so the parent's filter and output options do not reach the child.
    for (char** e = environ; *e; ++e) {
        const std::string_view entry(*e);
        if (entry.starts_with("OVX_ROOT=") || entry.starts_with("OVX_TEST_SHARED_ROOT=") ||
            entry.starts_with("OVX_CHILD_") || entry.starts_with("GTEST_"))
            continue;
        // The folder goes ahead of the inherited path: folder /h and parent "/a:/b" give
        // LD_LIBRARY_PATH=/h:/a:/b.
        if (!libraryFolder.empty() && entry.starts_with("LD_LIBRARY_PATH=")) {
            const std::string_view rest = entry.substr(std::strlen("LD_LIBRARY_PATH="));
            if (!rest.empty()) libraryPath.append(":").append(rest);
            continue;
        }
        env.emplace_back(entry);
    }
    if (!libraryFolder.empty()) env.push_back("LD_LIBRARY_PATH=" + libraryPath);
    // The parent's root and the shared flag make root.cpp's constructor in the child adopt this
    // root instead of making a new one.
    env.push_back("OVX_ROOT=" + RootPath());
    env.push_back("OVX_TEST_SHARED_ROOT=1");
    env.push_back("OVX_CHILD_FUNCTION=" + name);
    env.push_back("OVX_CHILD_ARGC=" + std::to_string(args.size()));
    // Arguments travel as OVX_CHILD_ARG0 to ARGn-1, counted by OVX_CHILD_ARGC, and are read back
    // by OvxChildProcess.Run.
    for (std::size_t i = 0; i < args.size(); ++i) env.push_back("OVX_CHILD_ARG" + std::to_string(i) + "=" + args[i]);
    std::vector<char*> envp;
    // envp points into env's strings, so env must outlive posix_spawn.
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string self = program;
    std::string filter = "--gtest_filter=OvxChildProcess.Run";
    char* argv[] = {self.data(), filter.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return ChildProcess();
    return ChildProcess(pid);
}

}  // namespace

ChildProcess StartChild(const std::string& name, const std::vector<std::string>& args) {
    const std::string self = ProgramPath();
    if (self.empty()) return ChildProcess();
    return Spawn(self, {}, name, args);
}

ChildProcess StartChildInFolder(const std::string& hostFolder, const std::string& name,
                                const std::vector<std::string>& args) {
    const std::string self = ProgramPath();
    const std::string base = BaseLibraryPath();
    if (self.empty() || base.empty()) return ChildProcess();
    std::error_code error;
    std::filesystem::create_directories(hostFolder, error);
    // Both files keep their names inside hostFolder, which Spawn puts first on LD_LIBRARY_PATH, so
    // the child loads the library placed beside it.
    const std::string program = hostFolder + "/" + std::filesystem::path(self).filename().string();
    const std::string library = hostFolder + "/" + std::filesystem::path(base).filename().string();
    if (!PlaceCopy(self, program) || !PlaceCopy(base, library)) return ChildProcess();
    return Spawn(program, hostFolder, name, args);
}

bool WaitUntil(const std::function<bool()>& condition, int realMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(realMs);
    // The condition is tried before the deadline, so a condition already true succeeds even with
    // realMs 0.
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

void UseTimeScale(double factor) {
    ovx::platform::SetTimeScale(factor);
    // A process's cached scale is at most the re-read period old, by the
    // real clock: past it, every process's next reading of the clock has
    // the new scale, however busy the machine.
    std::this_thread::sleep_for(std::chrono::milliseconds(ovx::platform::kScaleRereadRealMs + 50));
}

// The flag file lies in the shared root, so parent and children compute the same path.
std::string SignalFile(const std::string& name) { return RootPath() + "/" + name + ".flag"; }

void Touch(const std::string& hostPath) {
    // Without O_TRUNC an existing file keeps its contents; a failed open is ignored.
    const int fd = open(hostPath.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd >= 0) close(fd);
}

bool Exists(const std::string& hostPath) { return access(hostPath.c_str(), F_OK) == 0; }

void WriteWholeFile(const std::string& hostPath, const std::string& text) {
    const std::string partial = hostPath + ".tmp";
    // Written beside the target, then renamed over it, so a reader in another process sees the old
    // text or all of the new, never part.
    std::ofstream(partial) << text;
    std::rename(partial.c_str(), hostPath.c_str());
}

}  // namespace ovx::testing

// The child side: a process started by StartChild runs only this case, which
// runs the registered function and ends the process with its result. In an
// ordinary test run it is skipped.
TEST(OvxChildProcess, Run) {
    const char* name = std::getenv("OVX_CHILD_FUNCTION");
    if (!name) GTEST_SKIP() << "runs only as a child process of a multi-process test";
    auto& children = ovx::testing::Children();
    auto it = children.find(name);
    if (it == children.end()) {
        std::fprintf(stderr, "no child function named %s\n", name);
        // _Exit skips atexit handlers and static destructors; 97 tells the parent's Wait the name
        // was unknown.
        std::_Exit(97);
    }
    std::vector<std::string> args;
    // A missing count means no arguments, and a missing argument reads as an empty string.
    const int argc = std::atoi(std::getenv("OVX_CHILD_ARGC") ? std::getenv("OVX_CHILD_ARGC") : "0");
    for (int i = 0; i < argc; ++i) {
        const char* value = std::getenv(("OVX_CHILD_ARG" + std::to_string(i)).c_str());
        args.emplace_back(value ? value : "");
    }
    const int code = it->second(args);
    // All stdio streams are flushed here because _Exit does not flush them.
    std::fflush(nullptr);
    // Only the low 8 bits of the function's result survive as the exit status Wait reports, so 256
    // arrives as 0.
    std::_Exit(code);
}
