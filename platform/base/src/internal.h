#pragma once
// Internals shared by the sources of the platform base (not installed).

#include <ovx/platform/kernel_object.h>
#include <win/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace ovx::platform::detail {

// ---- Machine root -----------------------------------------------------------
// The root's host path without running the machine set-up (the registry and
// the set-up itself use it while the set-up runs).
const std::string& RootPathNoLayout();
// Runs the machine set-up once per process; cheap after the first call.
void EnsureLayoutOnce();
// Host path of the folder that holds the program, and of the program itself.
const std::string& ProgramHostPath();
std::string HostDirName(std::string_view hostPath);
// Windows-form current directory, or a host path when the process started
// outside the root.
std::string CurrentDirectory();
// Finds `name` in host folder `dir` without regard to case (exact match
// first); empty when there is none.
std::string FindNoCase(const std::string& dir, std::string_view name);
bool HostExists(const std::string& path);
bool HostIsDirectory(const std::string& path);
// A regular file (after links): not a folder, FIFO, socket or device.
bool HostIsRegularFile(const std::string& path);
bool MakeHostDirectories(const std::string& path);

// ---- Host files -------------------------------------------------------------
// std::fopen(hostPath, "r") through OpenHostFile: null, as for a missing
// file, when the name is a FIFO, socket or device.
std::FILE* OpenHostFileForReading(const std::string& hostPath);

// ---- Machine figures ------------------------------------------------------
// The drive figures the root set (free, total bytes); false: use the host's.
bool StoredDiskFigures(std::uint64_t& freeBytes, std::uint64_t& totalBytes);

// ---- Serial ports ----------------------------------------------------------
// CreateFileA of a serial port's name ("COM1", "\\.\COM1"): false when the
// name is no port's; else true with the handle, or INVALID_HANDLE_VALUE and
// the last error set.
bool OpenSerialPortByName(std::string_view name, HANDLE* handle);

// ---- Errors -----------------------------------------------------------------
DWORD ErrorFromErrno(int error);
// Sets the last error from errno and returns FALSE.
BOOL FailWithErrno();
BOOL Fail(DWORD error);

// ---- Clock ------------------------------------------------------------------
// A deadline in simulated time, for waits that must follow the time scale or
// the manual clock.
class Deadline {
public:
    explicit Deadline(DWORD milliseconds);  // INFINITE never expires
    ~Deadline();  // a waiter on the manual clock no more
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;
    bool Infinite() const { return infinite_; }
    bool Expired() const;
    // The real time up to which a waiter may block before it must look again.
    std::chrono::steady_clock::time_point NextRealCheck() const;

private:
    bool infinite_;
    std::uint64_t endSimulatedMs_;
    std::chrono::steady_clock::time_point realEnd_;
    bool manual_;
    bool counted_ = false;  // among the manual clock's waiters
};
// Called (with no lock held) when the manual clock moves.
void SetClockAdvanceListener(void (*listener)());

// ---- Dispatcher ---------------------------------------------------------------
// Every in-process waitable object (events, unnamed mutexes, threads,
// processes) shares one lock and one condition, as a kernel's dispatcher does:
// a wait for several objects then sees all their states at one moment.
std::mutex& DispatcherLock();
void DispatcherNotifyAll();

class DispatcherObject : public KernelObject {
public:
    // Both called with the dispatcher lock held.
    virtual bool IsSignaledLocked(DWORD threadId) const = 0;
    // Takes the object for the waiter (resets an auto-reset event, owns a
    // mutex); returns WAIT_OBJECT_0 or WAIT_ABANDONED.
    virtual DWORD AcquireLocked(DWORD threadId) { return WAIT_OBJECT_0; }
    DWORD Wait(DWORD milliseconds) override;
};

// Objects that can be released by ReleaseMutex (named and unnamed mutexes).
class MutexObject {
public:
    virtual ~MutexObject() = default;
    virtual BOOL Release() = 0;
};

// ---- Machine-wide locks -------------------------------------------------------
class MutexMapping;
struct SharedMutexBlock;

// The lock of the named objects' namespace, held while an object is made,
// opened or closed for the last time by any thread of any process of the
// machine. Its wait is bounded as a machine lock's is (kStuckHolderBound,
// ovx/platform/host_files.h, renewed while it changes hands); a holder that
// died leaves it to the next, once the flocks it held on objects' files are
// gone.
class NamespaceLock {
public:
    NamespaceLock();
    ~NamespaceLock();
    NamespaceLock(const NamespaceLock&) = delete;
    NamespaceLock& operator=(const NamespaceLock&) = delete;

    bool Held() const { return block_ != nullptr; }
    // Why it is not held: ERROR_SHARING_VIOLATION when a holder kept it
    // past the bound, else what kept its object from being opened.
    DWORD Error() const { return error_; }

private:
    SharedMutexBlock* block_ = nullptr;
    DWORD error_ = 0;
};

// A lock of the platform's own that the threads of every process of the
// machine take in turn, held for the object's life: a robust, process-shared
// mutex made and found as the named mutexes are, in the root's objects
// folder under `fileName` (outside the named mutexes' file names), and kept
// open by the process once opened. A holder that died holding it leaves it
// to the next taker. It fails closed: when the lock's object cannot be had
// (a folder or FIFO under its name or the namespace's, a file system that
// keeps no locks), it is not held.
//
// The wait is bounded for a holder that hangs, not for a queue: it goes on
// while the lock changes hands, and gives up (ERROR_SHARING_VIOLATION) only
// when one holder has kept it for `bound` of real time. Real time, whatever
// the clock's scale: a holder does real work.
class MachineLock {
public:
    MachineLock(const std::string& fileName, std::chrono::milliseconds bound);
    ~MachineLock();
    MachineLock(const MachineLock&) = delete;
    MachineLock& operator=(const MachineLock&) = delete;

    // False when it could not be had; the last error says why.
    bool Held() const { return held_; }
    // Held, and its last holder died holding it: what that holder held
    // beside it (a file's flock) goes as soon as the kernel has closed its
    // files, moments after it handed the lock on.
    bool LastHolderDied() const { return held_ && lastHolderDied_; }

private:
    std::shared_ptr<MutexMapping> mapping_;
    bool held_ = false;
    bool lastHolderDied_ = false;
};

// The lock that writers of INI files hold from reading a file to replacing it.
inline constexpr char kProfileLockFile[] = "profile.lock";

// ---- Files ------------------------------------------------------------------
// A new, empty file beside host path `to`, open for writing, for content on
// its way to that name, under a name ("<folder>/.ovx<kind>.<...>.<name>")
// that no other call of any thread or process uses at the same time; -1 with
// errno set when none can be made. `temp` receives its name.
int CreateTemporaryBeside(const std::string& to, const char* kind, unsigned mode, std::string& temp);

// ---- Processes --------------------------------------------------------------
// This process's id, without a system call each time (kept right across fork).
std::uint32_t ProcessId();
// What CreateProcessA of the parent handed over (empty when the process was
// not started that way): the command line and the current directory.
const std::string& InheritedCommandLine();
const std::string& InheritedCurrentDirectory();
// The folder of libovx_base itself (the bin folder of the installed system).
const std::string& BaseLibraryFolder();
// The file a module name resolves to (ovx::platform::ResolveModuleFile),
// with or without the current directory in the search of a bare name.
std::string ResolveModuleFile(std::string_view moduleName, bool searchCurrentDirectory);

}  // namespace ovx::platform::detail
