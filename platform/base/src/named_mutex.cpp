// Machine-wide named mutexes.
//
// Each name is a small shared-memory file in "<root>/objects" holding a
// robust, process-shared pthread mutex. The kernel marks a
// robust mutex whose owner died (process or thread) so that the next locker
// gets EOWNERDEAD: that is Windows' "abandoned", and the waiter owns the
// mutex.
//
// Which thread owns it (for recursion and release) is known only inside the
// owning process, from the thread's serial number in that process: never
// from process and thread ids kept in the shared file, which a killed owner
// would leave behind for a newcomer with the same ids (a recycled pid, or a
// process of another pid namespace) to be taken for the owner.
//
// Whether a mutex "exists" (CreateMutexA's ERROR_ALREADY_EXISTS, OpenMutexA's
// ERROR_FILE_NOT_FOUND) is decided by file locks, not by a count in the
// file: every process with a handle holds a shared flock on the object's
// file, which the kernel drops when the process dies. A file that nobody
// holds is left over from processes that ended (or crashed) and is reused
// and initialised afresh, just as Windows destroys a mutex with its last
// handle. Creation, opening and the last close run under the namespace lock,
// so the decision never races; when that lock, or an object's file and its
// lock, cannot be had, the object is not opened at all rather than shared
// without the rules that keep it one. Nothing under that lock waits on a
// file's flock or lease, which a program outside the system may hold for
// any time: what meets one gives up at once. The one exception is a holder
// that died: the kernel hands its namespace lock on before it closes its
// files, so for a moment an object's file may still be held exclusively by
// a process of ours that is gone; the next holder waits for those flocks to
// go before it makes, opens or closes anything.
//
// The namespace lock is itself a robust mutex of the same kind, in
// "<root>/objects/namespace.lock", so that its wait is bounded as the
// machine locks' waits are: a holder that is stopped (a debugger, SIGSTOP)
// fails the others' calls after the bound instead of hanging every process
// of the machine. Its file is made and initialised by the process that
// finds nobody holding it (every process holds a shared flock on it for its
// life, as on an object's file), so a block left by processes that ended,
// or by an earlier boot, is made afresh.
//
// The platform's own machine-wide locks (detail::MachineLock) are objects
// of the same kind under file names outside the mutexes' "mutex." ones.

#include <ovx/platform/clock.h>
#include <ovx/platform/host_files.h>
#include <ovx/platform/machine_root.h>
#include <win/kernel.h>

#include "internal.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <memory>
#include <pthread.h>
#include <string>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace ovx::platform {

namespace detail {

// The shared memory of a named mutex or machine lock: its whole file.
struct SharedMutexBlock {
    std::uint32_t magic;
    std::uint32_t size;
    pthread_mutex_t mutex;
    // How many times the mutex has been taken: each new holder adds one,
    // so a waiter whose wait ran out tells a mutex that changed hands
    // meanwhile from one that a single holder kept all along.
    alignas(std::atomic_ref<std::uint64_t>::required_alignment) std::uint64_t handOvers;
};

}  // namespace detail

namespace {

using detail::NamespaceLock;
using detail::SharedMutexBlock;

constexpr std::uint32_t kMagic = 0x4D58564F;  // "OVXM"

std::atomic_ref<std::uint64_t> HandOvers(SharedMutexBlock* b) { return std::atomic_ref<std::uint64_t>(b->handOvers); }

// A lock call's result: 0 or EOWNERDEAD (the holder died holding it, which
// is made good here) when the caller has taken the mutex, which is then
// counted as changing hands.
int Took(SharedMutexBlock* b, int rc) {
    if (rc == EOWNERDEAD) pthread_mutex_consistent(&b->mutex);
    if (rc == 0 || rc == EOWNERDEAD) HandOvers(b).fetch_add(1);
    return rc;
}

// A number for the calling thread that no other thread of the process had
// or will have, unlike its id, which the system reuses.
std::uint64_t ThreadSerial() {
    static std::atomic<std::uint64_t> next{1};
    thread_local const std::uint64_t serial = next.fetch_add(1);
    return serial;
}

std::string EncodeName(std::string_view name) {
    for (std::string_view prefix : {"Global\\", "Local\\"}) {
        if (name.size() >= prefix.size() && strncasecmp(name.data(), prefix.data(), prefix.size()) == 0) {
            name.remove_prefix(prefix.size());
            break;
        }
    }
    std::string out = "mutex.";
    static const char* hex = "0123456789ABCDEF";
    for (char c : name) {
        const auto b = static_cast<unsigned char>(c);
        if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '-' || b == '_' ||
            b == '.') {
            out += c;
        } else {
            out += '%';
            out += hex[b >> 4];
            out += hex[b & 15];
        }
    }
    if (out.size() > 200) {
        // Names are case-sensitive and may be long: keep a readable head and
        // tell long names apart by a hash of the whole.
        std::uint64_t h = 1469598103934665603ull;
        for (char c : out) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
        char tail[20];
        std::snprintf(tail, sizeof tail, "~%016llx", static_cast<unsigned long long>(h));
        out = out.substr(0, 180) + tail;
    }
    return out;
}

bool InitialiseBlock(SharedMutexBlock* b) {
    std::memset(static_cast<void*>(b), 0, sizeof *b);
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
    pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
    // Not error-checking: recursion is decided before the lock is asked for,
    // and the lock's own owner test compares thread ids, which a process of
    // another pid namespace may share with the owner while it waits.
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_NORMAL);
    const int rc = pthread_mutex_init(&b->mutex, &attr);
    pthread_mutexattr_destroy(&attr);
    b->size = sizeof *b;
    b->magic = kMagic;
    return rc == 0;
}

// Maps an object's open file; null (errno set) when it cannot be mapped or
// is too short to be one of ours, as touching it would fault.
SharedMutexBlock* MapBlock(int fd) {
    struct stat st {};
    if (fstat(fd, &st) != 0) return nullptr;
    if (st.st_size < static_cast<off_t>(sizeof(SharedMutexBlock))) {
        errno = EINVAL;
        return nullptr;
    }
    void* memory = mmap(nullptr, sizeof(SharedMutexBlock), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    return memory == MAP_FAILED ? nullptr : static_cast<SharedMutexBlock*>(memory);
}

bool IsOurs(const SharedMutexBlock* b) { return b->magic == kMagic && b->size == sizeof(SharedMutexBlock); }

// A blocking wait, woken when the holder lets go (a waiter that polled
// would miss the moments the lock is free, as a holder that just let go
// takes it again at once), bounded and renewed while the lock changes
// hands: when a wait runs out, the hand-over count tells whether anyone
// took the lock meanwhile (then the waiter is in a queue, and waits on) or
// the holder of its start kept it all along (then that holder is stuck,
// and the wait fails with ERROR_SHARING_VIOLATION). ERROR_SUCCESS when the
// caller holds the mutex, with `holderDied` set when its last holder died
// holding it. Real time, whatever the clock's scale: a holder does real
// work.
DWORD LockBounded(SharedMutexBlock* b, std::chrono::milliseconds bound, bool& holderDied) {
    holderDied = false;
    std::uint64_t seen = HandOvers(b).load();
    int rc;
    for (;;) {
        timespec until{};
        clock_gettime(CLOCK_MONOTONIC, &until);
        const long long ns = until.tv_nsec + static_cast<long long>(bound.count()) * 1000000;
        until.tv_sec += static_cast<time_t>(ns / 1000000000);
        until.tv_nsec = static_cast<long>(ns % 1000000000);
        rc = pthread_mutex_clocklock(&b->mutex, CLOCK_MONOTONIC, &until);
        if (rc != ETIMEDOUT) break;
        rc = pthread_mutex_trylock(&b->mutex);  // let go just as the wait ran out
        if (rc != EBUSY) break;
        const std::uint64_t now = HandOvers(b).load();
        if (now == seen) return ERROR_SHARING_VIOLATION;
        seen = now;
    }
    rc = Took(b, rc);
    holderDied = rc == EOWNERDEAD;
    return rc == 0 || rc == EOWNERDEAD ? ERROR_SUCCESS : detail::ErrorFromErrno(rc);
}

// The namespace's mutex, opened once per process and kept (with the file's
// shared flock) for the process's life; looked for again after a failure.
SharedMutexBlock* NamespaceBlock(DWORD& error) {
    static std::atomic<SharedMutexBlock*> kept{nullptr};
    static auto* opening = new std::mutex;
    if (SharedMutexBlock* b = kept.load(std::memory_order_acquire)) return b;
    std::lock_guard<std::mutex> hold(*opening);
    if (SharedMutexBlock* b = kept.load(std::memory_order_acquire)) return b;
    const int fd = OpenHostFile(MachineRoot() + "/objects/namespace.lock", O_RDWR | O_CREAT | O_CLOEXEC);
    if (fd < 0) {
        error = detail::ErrorFromErrno(errno);
        return nullptr;
    }
    auto fail = [fd, &error](int why) -> SharedMutexBlock* {
        error = detail::ErrorFromErrno(why);
        close(fd);
        return nullptr;
    };
    SharedMutexBlock* b = nullptr;
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
        // Nobody holds it: whatever the file holds is left from processes
        // that ended, and is made afresh.
        if (ftruncate(fd, sizeof(SharedMutexBlock)) != 0 || !(b = MapBlock(fd))) return fail(errno);
        if (!InitialiseBlock(b)) {
            munmap(b, sizeof(SharedMutexBlock));
            return fail(EINVAL);
        }
    } else if (errno != EWOULDBLOCK) {
        return fail(errno);
    }
    // Held by others, or being made by one process now, which takes a moment
    // unless it was stopped just then: the same bound as for a holder of the
    // namespace. Turning our exclusive flock into a shared one is not atomic
    // either: another process may make the block afresh in between.
    if (LockHostFile(fd, LOCK_SH, kStuckHolderBound) != 0) {
        const int why = errno;
        if (b) munmap(b, sizeof(SharedMutexBlock));
        return fail(why);
    }
    if (!b && !(b = MapBlock(fd))) return fail(errno);
    if (!IsOurs(b)) {
        munmap(b, sizeof(SharedMutexBlock));
        return fail(EINVAL);
    }
    kept.store(b, std::memory_order_release);  // the descriptor stays open, holding the flock
    return b;
}

// Called by the holder of the namespace lock that took it from a holder
// that died: waits until no object's file is held exclusively any more, as
// the dead holder's one may be until the kernel has closed its files, which
// it does moments after it handed the lock on. Only a live holder keeps one
// for the stuck-holder bound: another program, whose file then fails its
// name as ever.
void WaitForFlocksOfTheDead() {
    const std::string folder = MachineRoot() + "/objects";
    DIR* dir = opendir(folder.c_str());
    if (!dir) return;
    std::vector<int> held;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.starts_with(".") || name == "namespace.lock") continue;
        const int fd = OpenHostFile(folder + "/" + name, O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        // A shared flock is refused only while someone holds the file
        // exclusively; closing the descriptor lets go of it again.
        if (flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
            held.push_back(fd);
            continue;
        }
        close(fd);
    }
    closedir(dir);
    const auto until = std::chrono::steady_clock::now() + kStuckHolderBound;
    for (const int fd : held) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        LockHostFile(fd, LOCK_SH, std::max(left, std::chrono::milliseconds(0)));
        close(fd);
    }
}

}  // namespace

namespace detail {

NamespaceLock::NamespaceLock() {
    SharedMutexBlock* b = NamespaceBlock(error_);
    if (!b) return;
    bool holderDied = false;
    error_ = LockBounded(b, kStuckHolderBound, holderDied);
    if (error_ != ERROR_SUCCESS) return;
    block_ = b;
    if (holderDied) WaitForFlocksOfTheDead();
}

NamespaceLock::~NamespaceLock() {
    if (block_) pthread_mutex_unlock(&block_->mutex);
}

// One mapping per name and process, shared by the process's handles, with
// the owner when a thread of this process owns the mutex. An owner keeps the
// mapping, and so what it knows of its ownership, even when every handle is
// closed: as on Windows, it still owns the mutex when it opens it again.
// A machine lock's mapping stays for the life of the process.
class MutexMapping : public std::enable_shared_from_this<MutexMapping> {
public:
    MutexMapping(std::string path, int fd, SharedMutexBlock* block) : path_(std::move(path)), fd_(fd), block_(block) {}
    ~MutexMapping();
    SharedMutexBlock* Block() const { return block_; }
    const std::string& Path() const { return path_; }

    // Only the owner thread sets or clears the owner, so a thread reads its
    // own serial here only when it owns the mutex. The process id tells a
    // child forked by the owner thread, which has its serial, from it.
    bool OwnedByThisThread() const {
        return ownerThread_.load() == ThreadSerial() && ownerProcess_.load() == detail::ProcessId();
    }
    // The calling thread has just locked the mutex.
    void TakeOwnership() {
        recursion_ = 1;
        keptByOwner_ = shared_from_this();
        ownerProcess_.store(detail::ProcessId());
        ownerThread_.store(ThreadSerial());
    }
    // Called by the owner thread, through a handle (which keeps the mapping);
    // true when the count reached zero and the owner is cleared (the mutex
    // is then to be unlocked).
    bool DropOne() {
        if (--recursion_ > 0) return false;
        ownerThread_.store(0);
        ownerProcess_.store(0);
        keptByOwner_.reset();
        return true;
    }
    void AddOne() { ++recursion_; }

private:
    std::string path_;
    int fd_;
    SharedMutexBlock* block_;
    std::atomic<std::uint64_t> ownerThread_{0};
    std::atomic<std::uint32_t> ownerProcess_{0};
    // Touched by the owner thread only.
    std::uint32_t recursion_ = 0;
    std::shared_ptr<MutexMapping> keptByOwner_;
};

}  // namespace detail

namespace {

using detail::MutexMapping;

std::map<std::string, std::weak_ptr<MutexMapping>>& Mappings() {
    static auto* m = new std::map<std::string, std::weak_ptr<MutexMapping>>;
    return *m;
}

}  // namespace

// Never while a thread of the process owns the mutex (the owner keeps the
// mapping): a thread that ends owning it leaves the mapping for the rest of
// the process, as its robust list points into it, and the kernel marks the
// mutex abandoned for other waiters.
detail::MutexMapping::~MutexMapping() {
    NamespaceLock nsLock;
    munmap(block_, sizeof(SharedMutexBlock));
    close(fd_);
    // Nobody else holds it either: the object is gone, and so is its file
    // (left for a later opener when that cannot be decided safely).
    if (!nsLock.Held()) return;
    // Without waiting on a lease that another program holds on the file.
    const int probe = OpenHostFile(path_, O_RDWR | O_CLOEXEC);
    if (probe >= 0) {
        if (flock(probe, LOCK_EX | LOCK_NB) == 0) unlink(path_.c_str());
        close(probe);
    }
}

namespace {

class NamedMutex final : public KernelObject, public detail::MutexObject {
public:
    explicit NamedMutex(std::shared_ptr<MutexMapping> mapping) : mapping_(std::move(mapping)) {}

    DWORD Wait(DWORD milliseconds) override {
        SharedMutexBlock* b = mapping_->Block();
        if (mapping_->OwnedByThisThread()) {
            mapping_->AddOne();
            return WAIT_OBJECT_0;
        }
        int rc;
        if (milliseconds == 0) {
            rc = pthread_mutex_trylock(&b->mutex);
        } else if (milliseconds == INFINITE) {
            rc = pthread_mutex_lock(&b->mutex);
        } else if (!ManualClockActive()) {
            timespec until{};
            clock_gettime(CLOCK_MONOTONIC, &until);
            const double realMs = RealMsFor(milliseconds);
            const auto ns = static_cast<long long>(realMs * 1e6) + until.tv_nsec;
            until.tv_sec += static_cast<time_t>(ns / 1000000000);
            until.tv_nsec = static_cast<long>(ns % 1000000000);
            rc = pthread_mutex_clocklock(&b->mutex, CLOCK_MONOTONIC, &until);
        } else {
            // The manual clock moves only when the test says so: look again
            // every few real milliseconds until its deadline has passed.
            const detail::Deadline deadline(milliseconds);
            for (;;) {
                timespec until{};
                clock_gettime(CLOCK_MONOTONIC, &until);
                until.tv_nsec += 5000000;
                if (until.tv_nsec >= 1000000000) until.tv_sec += 1, until.tv_nsec -= 1000000000;
                rc = pthread_mutex_clocklock(&b->mutex, CLOCK_MONOTONIC, &until);
                if (rc != ETIMEDOUT || deadline.Expired()) break;
            }
        }
        switch (Took(b, rc)) {
            case 0:
                mapping_->TakeOwnership();
                return WAIT_OBJECT_0;
            case EOWNERDEAD:
                mapping_->TakeOwnership();
                return WAIT_ABANDONED;
            case EBUSY:
            case ETIMEDOUT: return WAIT_TIMEOUT;
            default: SetLastError(detail::ErrorFromErrno(rc)); return WAIT_FAILED;
        }
    }

    BOOL Release() override {
        if (!mapping_->OwnedByThisThread()) return detail::Fail(ERROR_NOT_OWNER);
        if (!mapping_->DropOne()) return TRUE;
        if (pthread_mutex_unlock(&mapping_->Block()->mutex) != 0) return detail::Fail(ERROR_NOT_OWNER);
        return TRUE;
    }

private:
    std::shared_ptr<MutexMapping> mapping_;
};

// The mapping of the object whose file is `path`, shared with the
// process's other users of it: found, opened, or (unless `openOnly`) made
// afresh, with `existed` telling which. Null with the last error set when
// it cannot be had; never one whose file is not held by the rules above.
std::shared_ptr<MutexMapping> OpenMutexMapping(const std::string& path, bool openOnly, bool& existed) {
    existed = true;
    NamespaceLock nsLock;
    if (!nsLock.Held()) {
        SetLastError(nsLock.Error());
        return nullptr;
    }
    auto& slot = Mappings()[path];
    if (auto mapping = slot.lock()) return mapping;
    // A folder, FIFO or device under the name is no object's file.
    const int fd = OpenHostFile(path, O_RDWR | O_CREAT | O_CLOEXEC);
    if (fd < 0) {
        detail::FailWithErrno();
        return nullptr;
    }
    // Shut: the flock that says who holds the object is part of it.
    auto refuse = [fd](int error) -> std::shared_ptr<MutexMapping> {
        close(fd);
        SetLastError(error);
        return nullptr;
    };
    const bool nobodyElse = flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (!nobodyElse && errno != EWOULDBLOCK) return refuse(detail::ErrorFromErrno(errno));
    if (nobodyElse && openOnly) {
        unlink(path.c_str());
        return refuse(ERROR_FILE_NOT_FOUND);
    }
    if (nobodyElse && ftruncate(fd, sizeof(SharedMutexBlock)) != 0) return refuse(detail::ErrorFromErrno(errno));
    SharedMutexBlock* block = MapBlock(fd);
    if (!block) return refuse(errno == EINVAL ? ERROR_INVALID_HANDLE : detail::ErrorFromErrno(errno));
    if (nobodyElse) {
        existed = false;
        InitialiseBlock(block);
    }
    // At once: our processes take the file's exclusive flock only under the
    // namespace lock, which is ours now, so whoever holds it is none of ours
    // and may keep it for any time. That includes one that gets in while our
    // exclusive flock turns shared, which is not atomic; the file is then
    // left for the next call, which makes it afresh once nobody holds it.
    const bool shared = LockHostFile(fd, LOCK_SH, std::chrono::milliseconds(0)) == 0;
    if (!shared || !IsOurs(block)) {
        const DWORD error = !shared ? detail::ErrorFromErrno(errno) : ERROR_INVALID_HANDLE;
        munmap(block, sizeof(SharedMutexBlock));
        return refuse(error);
    }
    auto mapping = std::make_shared<MutexMapping>(path, fd, block);
    slot = mapping;
    return mapping;
}

// A machine lock's mapping, kept for the life of the process once opened
// (and looked for again after a failure): a lock that a busy machine takes
// thousands of times a second is then one mutex call, not a walk through
// the namespace each time.
std::shared_ptr<MutexMapping> MachineLockMapping(const std::string& fileName) {
    static auto* guard = new std::mutex;
    static auto* kept = new std::map<std::string, std::shared_ptr<MutexMapping>>;
    std::lock_guard<std::mutex> hold(*guard);
    std::shared_ptr<MutexMapping>& mapping = (*kept)[fileName];
    if (!mapping) {
        bool existed = true;
        mapping = OpenMutexMapping(MachineRoot() + "/objects/" + fileName, false, existed);
    }
    return mapping;
}

}  // namespace

namespace detail {

HANDLE CreateNamedMutex(BOOL initialOwner, const std::string& name, bool openOnly) {
    bool existed = true;
    std::shared_ptr<MutexMapping> mapping =
        OpenMutexMapping(MachineRoot() + "/objects/" + EncodeName(name), openOnly, existed);
    if (!mapping) return nullptr;
    auto mutex = std::make_shared<NamedMutex>(mapping);
    if (!existed && initialOwner) mutex->Wait(0);
    HANDLE h = InsertHandle(mutex);
    if (h) SetLastError(existed && !openOnly ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return h;
}

MachineLock::MachineLock(const std::string& fileName, std::chrono::milliseconds bound)
    : mapping_(MachineLockMapping(fileName)) {
    if (!mapping_) return;
    const DWORD error = LockBounded(mapping_->Block(), bound, lastHolderDied_);
    if (error != ERROR_SUCCESS) {
        SetLastError(error);
        return;
    }
    held_ = true;
}

MachineLock::~MachineLock() {
    if (held_) pthread_mutex_unlock(&mapping_->Block()->mutex);
}

}  // namespace detail
}  // namespace ovx::platform
