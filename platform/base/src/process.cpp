// Processes and threads.
//
// CreateProcessA maps the program as the loader maps a module, but to an
// executable ("ovxflash.exe" -> the built program "ovxflash" beside the
// program or in the bin folder; a program of the system, such as rundll32,
// is looked for in the machine's system and Windows folders too). The child receives the command line
// unchanged: it travels in OVX_COMMAND_LINE, which GetCommandLineA of the
// child returns (its argv is the same line split by the Windows rules, for
// programs that read argv). The child also gets the machine root and the
// parent's current directory (OVX_CURRENT_DIRECTORY, a Windows path).
// Both are accepted only together with OVX_PARENT_PID naming the actual
// parent, so a grandchild started some other way never takes them for its
// own; they are removed from the environment before main.

#include <ovx/platform/machine_root.h>
#include <win/kernel.h>

#include "internal.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace ovx::platform {
namespace {

struct Inheritance {
    std::string commandLine;
    std::string currentDirectory;
};
Inheritance& Inherited() {
    static Inheritance* i = new Inheritance;
    return *i;
}

// Before main, while the process has one thread.
__attribute__((constructor)) void CaptureInheritance() {
    const char* parent = std::getenv("OVX_PARENT_PID");
    const bool ours = parent && std::strtol(parent, nullptr, 10) == static_cast<long>(getppid());
    if (ours) {
        if (const char* line = std::getenv("OVX_COMMAND_LINE")) Inherited().commandLine = line;
        if (const char* dir = std::getenv("OVX_CURRENT_DIRECTORY")) Inherited().currentDirectory = dir;
    }
    unsetenv("OVX_COMMAND_LINE");
    unsetenv("OVX_CURRENT_DIRECTORY");
    unsetenv("OVX_PARENT_PID");
}

// Quotes one argument so that the Windows rules split it back unchanged.
std::string QuoteArgument(const std::string& arg) {
    if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) return arg;
    std::string out = "\"";
    std::size_t backslashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"') out.append(backslashes * 2 + 1, '\\');
        else out.append(backslashes, '\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, '\\');
    out += '"';
    return out;
}

std::string CommandLineFromArgv() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string line;
    std::size_t i = 0;
    while (i < all.size()) {
        const std::size_t end = all.find('\0', i);
        const std::string arg = all.substr(i, end == std::string::npos ? std::string::npos : end - i);
        if (!line.empty()) line += ' ';
        line += QuoteArgument(arg);
        if (end == std::string::npos) break;
        i = end + 1;
    }
    return line;
}

// The Windows rules for splitting a command line into arguments.
std::vector<std::string> SplitCommandLine(const std::string& line) {
    std::vector<std::string> args;
    std::size_t i = 0;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    // The program name: quotes group, no escapes.
    if (i < line.size()) {
        std::string arg;
        bool quoted = false;
        for (; i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t')); ++i) {
            if (line[i] == '"') quoted = !quoted;
            else arg += line[i];
        }
        args.push_back(arg);
    }
    for (;;) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        if (i >= line.size()) break;
        std::string arg;
        bool quoted = false;
        while (i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t'))) {
            std::size_t backslashes = 0;
            while (i < line.size() && line[i] == '\\') ++backslashes, ++i;
            if (i < line.size() && line[i] == '"') {
                arg.append(backslashes / 2, '\\');
                if (backslashes % 2) {
                    arg += '"';
                    ++i;
                } else if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
                    arg += '"';  // "" inside quotes
                    i += 2;
                } else {
                    quoted = !quoted;
                    ++i;
                }
            } else {
                arg.append(backslashes, '\\');
                if (i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t'))) arg += line[i++];
            }
        }
        args.push_back(arg);
    }
    return args;
}

bool IsExecutableFile(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

std::string FindProgramIn(const std::string& folder, const std::string& name) {
    if (folder.empty()) return {};
    std::string stem = name;
    if (stem.size() > 4 && strcasecmp(stem.c_str() + stem.size() - 4, ".exe") == 0) stem.resize(stem.size() - 4);
    for (const std::string& candidate : {stem, name}) {
        const std::string found = detail::FindNoCase(folder, candidate);
        if (!found.empty() && IsExecutableFile(folder + "/" + found)) return folder + "/" + found;
    }
    return {};
}

std::string ResolveProgram(const std::string& name) {
    if (name.empty()) return {};
    const std::size_t sep = name.find_last_of("\\/:");
    if (sep != std::string::npos) return FindProgramIn(HostPath(name.substr(0, sep + 1)), name.substr(sep + 1));
    // The system's own programs (rundll32, mmc...) live in the system and
    // Windows folders, as on Windows.
    for (const std::string& folder :
         {detail::HostDirName(detail::ProgramHostPath()), detail::BaseLibraryFolder(), HostPath("."),
          HostPath(KnownFolderPath(KnownFolder::System)), HostPath(KnownFolderPath(KnownFolder::Windows))}) {
        std::string found = FindProgramIn(folder, name);
        if (!found.empty()) return found;
    }
    return {};
}

// The program a command line names: quoted, or the shortest run of words
// up to a blank that names a program (as Windows tries "C:\Program" before
// "C:\Program Files\x.exe").
std::string ProgramOfCommandLine(const std::string& line) {
    std::size_t i = 0;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i < line.size() && line[i] == '"') {
        const std::size_t end = line.find('"', i + 1);
        return ResolveProgram(line.substr(i + 1, end == std::string::npos ? std::string::npos : end - i - 1));
    }
    std::size_t end = i;
    for (;;) {
        end = line.find_first_of(" \t", end);
        std::string found = ResolveProgram(line.substr(i, end == std::string::npos ? std::string::npos : end - i));
        if (!found.empty() || end == std::string::npos) return found;
        ++end;
    }
}

// ---- Process objects -------------------------------------------------------
class ProcessObject final : public detail::DispatcherObject {
public:
    explicit ProcessObject(pid_t pid) : pid_(pid) {}
    bool IsSignaledLocked(DWORD) const override { return exited_; }
    pid_t Pid() const { return pid_; }

    DWORD ExitCode() {
        std::lock_guard guard(detail::DispatcherLock());
        return exited_ ? exitCode_ : STILL_ACTIVE;
    }

    bool Terminate(UINT code) {
        {
            std::lock_guard guard(detail::DispatcherLock());
            if (exited_) return false;
            terminateCode_ = code;
            terminated_ = true;
        }
        return kill(pid_, SIGKILL) == 0;
    }

    // Runs on a thread of its own until the process has ended.
    void Reap() {
        int status = 0;
        pid_t r;
        do {
            r = waitpid(pid_, &status, 0);
        } while (r < 0 && errno == EINTR);
        {
            std::lock_guard guard(detail::DispatcherLock());
            if (r < 0) {
                exitCode_ = 0;  // reaped elsewhere: the code is lost
            } else if (WIFEXITED(status)) {
                exitCode_ = static_cast<DWORD>(WEXITSTATUS(status));
            } else if (terminated_) {
                exitCode_ = terminateCode_;
            } else {
                // Ended by a signal: the codes a crash gives on Windows.
                const int sig = WTERMSIG(status);
                exitCode_ = (sig == SIGSEGV || sig == SIGBUS) ? 0xC0000005u
                            : sig == SIGFPE                   ? 0xC0000094u
                            : sig == SIGILL                   ? 0xC000001Du
                            : sig == SIGABRT                  ? 3u
                                                              : 0xC000013Au;
            }
            exited_ = true;
        }
        detail::DispatcherNotifyAll();
    }

private:
    pid_t pid_;
    bool exited_ = false;
    bool terminated_ = false;
    DWORD exitCode_ = STILL_ACTIVE;
    DWORD terminateCode_ = 0;
};

// ---- Thread objects ---------------------------------------------------------
class ThreadObject final : public detail::DispatcherObject {
public:
    bool IsSignaledLocked(DWORD) const override { return done_; }
    DWORD ExitCode() {
        std::lock_guard guard(detail::DispatcherLock());
        return done_ ? exitCode_ : STILL_ACTIVE;
    }
    void Finish(DWORD code) {
        {
            std::lock_guard guard(detail::DispatcherLock());
            exitCode_ = code;
            done_ = true;
        }
        detail::DispatcherNotifyAll();
    }
    // Start gate for CREATE_SUSPENDED.
    void WaitUntilResumed() {
        std::unique_lock guard(gateLock_);
        gate_.wait(guard, [&] { return suspendCount_ == 0; });
    }
    DWORD Resume() {
        std::lock_guard guard(gateLock_);
        const DWORD previous = suspendCount_;
        if (suspendCount_ > 0 && --suspendCount_ == 0) gate_.notify_all();
        return previous;
    }
    void Suspend() {
        std::lock_guard guard(gateLock_);
        ++suspendCount_;
    }
    std::atomic<DWORD> threadId{0};

private:
    bool done_ = false;
    DWORD exitCode_ = STILL_ACTIVE;
    std::mutex gateLock_;
    std::condition_variable gate_;
    DWORD suspendCount_ = 0;
};

}  // namespace

namespace detail {
const std::string& InheritedCommandLine() { return Inherited().commandLine; }
const std::string& InheritedCurrentDirectory() { return Inherited().currentDirectory; }
}  // namespace detail

}  // namespace ovx::platform

using namespace ovx::platform;

LPSTR GetCommandLineA() {
    static std::string* line = new std::string(
        detail::InheritedCommandLine().empty() ? CommandLineFromArgv() : detail::InheritedCommandLine());
    return line->data();
}

BOOL CreateProcessA(LPCSTR application, LPSTR commandLine, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES, BOOL,
                    DWORD, LPVOID environment, LPCSTR currentDirectory, STARTUPINFOA*,
                    PROCESS_INFORMATION* information) {
    if (!application && !commandLine) return detail::Fail(ERROR_INVALID_PARAMETER);
    const std::string line = commandLine ? commandLine : application;
    const std::string program = application ? ResolveProgram(application) : ProgramOfCommandLine(line);
    if (program.empty()) return detail::Fail(ERROR_FILE_NOT_FOUND);

    std::string directory = currentDirectory ? FullPath(currentDirectory) : detail::CurrentDirectory();
    const std::string hostDirectory = HostPath(directory);
    if (currentDirectory && !detail::HostIsDirectory(hostDirectory)) return detail::Fail(ERROR_DIRECTORY);

    // The environment: the caller's block ("A=1\0B=2\0\0") or ours, with what
    // the platform hands over put in.
    std::vector<std::string> env;
    if (environment) {
        for (const char* p = static_cast<const char*>(environment); *p; p += std::strlen(p) + 1) env.emplace_back(p);
    } else {
        for (char** e = environ; *e; ++e) env.emplace_back(*e);
    }
    const std::pair<const char*, std::string> handed[] = {
        {"OVX_ROOT", MachineRoot()},
        {"OVX_COMMAND_LINE", line},
        {"OVX_CURRENT_DIRECTORY", directory},
        {"OVX_PARENT_PID", std::to_string(getpid())},
    };
    for (const auto& [name, value] : handed) {
        const std::string prefix = std::string(name) + "=";
        std::erase_if(env, [&](const std::string& e) { return e.compare(0, prefix.size(), prefix) == 0; });
        env.push_back(prefix + value);
    }
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    std::vector<std::string> args = SplitCommandLine(line);
    if (args.empty()) args.push_back(program);
    args[0] = program;
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (detail::HostIsDirectory(hostDirectory)) posix_spawn_file_actions_addchdir_np(&actions, hostDirectory.c_str());
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        SetLastError(detail::ErrorFromErrno(rc));
        return FALSE;
    }
    auto process = std::make_shared<ProcessObject>(pid);
    std::thread([process] { process->Reap(); }).detach();
    HANDLE hProcess = InsertHandle(process);
    HANDLE hThread = InsertHandle(process);  // the main thread ends with the process
    if (information) {
        information->hProcess = hProcess;
        information->hThread = hThread;
        information->dwProcessId = static_cast<DWORD>(pid);
        information->dwThreadId = static_cast<DWORD>(pid);
    } else {
        CloseHandle(hProcess);
        CloseHandle(hThread);
    }
    return TRUE;
}

BOOL GetExitCodeProcess(HANDLE process, LPDWORD exitCode) {
    if (!exitCode) return detail::Fail(ERROR_INVALID_PARAMETER);
    if (process == GetCurrentProcess()) {
        *exitCode = STILL_ACTIVE;
        return TRUE;
    }
    auto p = LookUpHandleAs<ProcessObject>(process);
    if (!p) return detail::Fail(ERROR_INVALID_HANDLE);
    *exitCode = p->ExitCode();
    return TRUE;
}

BOOL TerminateProcess(HANDLE process, UINT exitCode) {
    if (process == GetCurrentProcess()) {
        std::fflush(nullptr);
        std::_Exit(static_cast<int>(exitCode));
    }
    auto p = LookUpHandleAs<ProcessObject>(process);
    if (!p) return detail::Fail(ERROR_INVALID_HANDLE);
    if (!p->Terminate(exitCode)) return detail::Fail(ERROR_ACCESS_DENIED);  // already ended
    return TRUE;
}

void ExitProcess(UINT exitCode) { std::exit(static_cast<int>(exitCode)); }

HANDLE CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T, LPTHREAD_START_ROUTINE start, LPVOID parameter, DWORD flags,
                    LPDWORD threadId) {
    if (!start) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto thread = std::make_shared<ThreadObject>();
    if (flags & CREATE_SUSPENDED) thread->Suspend();
    std::mutex started;
    std::condition_variable startedCv;
    bool running = false;
    try {
        std::thread([thread, start, parameter, &started, &startedCv, &running] {
            thread->threadId = GetCurrentThreadId();
            {
                // Notified under the lock: the creator, and with it these
                // locals, cannot be gone before the notification is made.
                std::lock_guard guard(started);
                running = true;
                startedCv.notify_all();
            }
            thread->WaitUntilResumed();
            thread->Finish(start(parameter));
        }).detach();
    } catch (const std::system_error&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    {
        // The id is known once the thread runs; callers read it at once.
        std::unique_lock guard(started);
        startedCv.wait(guard, [&] { return running; });
    }
    if (threadId) *threadId = thread->threadId;
    return InsertHandle(thread);
}

BOOL GetExitCodeThread(HANDLE thread, LPDWORD exitCode) {
    if (!exitCode) return detail::Fail(ERROR_INVALID_PARAMETER);
    if (thread == GetCurrentThread()) {
        *exitCode = STILL_ACTIVE;
        return TRUE;
    }
    auto t = LookUpHandleAs<ThreadObject>(thread);
    if (!t) return detail::Fail(ERROR_INVALID_HANDLE);
    *exitCode = t->ExitCode();
    return TRUE;
}

HANDLE GetCurrentThread() { return reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-2)); }

DWORD ResumeThread(HANDLE thread) {
    auto t = LookUpHandleAs<ThreadObject>(thread);
    if (!t) {
        SetLastError(ERROR_INVALID_HANDLE);
        return static_cast<DWORD>(-1);
    }
    return t->Resume();
}
