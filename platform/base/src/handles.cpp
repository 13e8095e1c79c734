// Last error, the handle table, the dispatcher that in-process waitable
// objects share, waits, events and unnamed mutexes.

#include <ovx/platform/clock.h>
#include <ovx/platform/kernel_object.h>
#include <win/kernel.h>

#include "internal.h"

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <map>
#include <pthread.h>
#include <memory>
#include <string>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace ovx::platform {
namespace detail {
HANDLE CreateNamedMutex(BOOL initialOwner, const std::string& name, bool openOnly);
}  // namespace detail

namespace {

thread_local DWORD lastError = 0;

// Handle values are small multiples of 4 (as Windows gives them), never
// null and never INVALID_HANDLE_VALUE. A freed slot is reused only after the
// others, which makes a stale handle less likely to hit a new object.
class HandleTable {
public:
    // Picks a slot in one of three ways. Once more than 64 slots are free, or the table has
    // reached kMaxSlots and any slot is free, the oldest freed slot is reused first in, first out.
    // Otherwise a new slot is appended. With no free slot at the cap it returns nullptr. Slot 0
    // becomes handle 4 and slot 2 becomes handle 12.
    HANDLE Insert(std::shared_ptr<KernelObject> object) {
        std::lock_guard guard(lock_);
        std::size_t slot;
        if (free_.size() > 64 || (!free_.empty() && slots_.size() >= kMaxSlots)) {
            slot = free_.front();
            free_.erase(free_.begin());
        } else if (slots_.size() < kMaxSlots) {
            slot = slots_.size();
            slots_.emplace_back();
        } else {
            return nullptr;
        }
        slots_[slot] = std::move(object);
        // The +1 keeps slot 0 from producing a null handle, and SlotOf undoes it.
        return reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>((slot + 1) * 4));
    }

    // A null, misaligned or out-of-range handle maps past the end and yields an empty pointer. So
    // does a closed slot, since its entry has been reset.
    std::shared_ptr<KernelObject> LookUp(HANDLE handle) {
        const std::size_t slot = SlotOf(handle);
        std::lock_guard guard(lock_);
        if (slot >= slots_.size()) return nullptr;
        return slots_[slot];
    }

    // Returns the object taken out of the slot, or an empty pointer if the slot was already empty.
    // A second close of the same handle therefore fails rather than pushing the slot onto free_
    // twice.
    std::shared_ptr<KernelObject> Remove(HANDLE handle) {
        const std::size_t slot = SlotOf(handle);
        std::lock_guard guard(lock_);
        if (slot >= slots_.size() || !slots_[slot]) return nullptr;
        std::shared_ptr<KernelObject> object = std::move(slots_[slot]);
        slots_[slot].reset();
        free_.push_back(slot);
        return object;
    }

private:
    static constexpr std::size_t kMaxSlots = 1 << 20;
    // Handle 8 gives slot 1, while 0 or 6 give SIZE_MAX. The pseudo handles -1 and -2 as unsigned
    // values are not multiples of 4, so they never reach a slot either.
    static std::size_t SlotOf(HANDLE handle) {
        const auto value = reinterpret_cast<ULONG_PTR>(handle);
        if (value == 0 || value % 4 != 0) return SIZE_MAX;
        return value / 4 - 1;
    }
    // Guards both vectors; every public method locks it before touching them.
    std::mutex lock_;
    std::vector<std::shared_ptr<KernelObject>> slots_;
    std::vector<std::size_t> free_;
};

HandleTable& Table() {
    static HandleTable* table = new HandleTable;  // outlives every static destructor
    return *table;
}

struct Dispatcher {
    std::mutex lock;
    std::condition_variable changed;
};
// Created on first use, which also registers a clock-advance listener. A change to the clock then
// wakes every waiter so it can re-check its deadline.
Dispatcher& TheDispatcher() {
    static Dispatcher* d = [] {
        auto* created = new Dispatcher;
        detail::SetClockAdvanceListener([] { detail::DispatcherNotifyAll(); });
        return created;
    }();
    return *d;
}

bool IsPseudoHandle(HANDLE h) {
    const auto v = reinterpret_cast<LONG_PTR>(h);
    return v == -1 || v == -2;  // the current process, the current thread
}

// ---- Events -----------------------------------------------------------------
class Event final : public detail::DispatcherObject {
public:
    Event(bool manualReset, bool signaled) : manualReset_(manualReset), signaled_(signaled) {}
    // The thread id is ignored: an event is either signaled for all waiters or for none.
    bool IsSignaledLocked(DWORD) const override { return signaled_; }
    DWORD AcquireLocked(DWORD) override {
        // An auto-reset event is consumed by the waiter that acquires it, so only one waiter is
        // released per Set.
        if (!manualReset_) signaled_ = false;
        return WAIT_OBJECT_0;
    }
    // The state changes under the dispatcher lock, and waiters are woken after the lock is dropped
    // so they can take it at once.
    void Set() {
        {
            std::lock_guard guard(detail::DispatcherLock());
            signaled_ = true;
        }
        detail::DispatcherNotifyAll();
    }
    void Reset() {
        // No notify is needed, because clearing the state cannot make any waiter ready.
        std::lock_guard guard(detail::DispatcherLock());
        signaled_ = false;
    }

private:
    bool manualReset_;
    bool signaled_;
};

// Named events are process-wide (the system shares none between processes).
std::map<std::string, std::weak_ptr<Event>>& NamedEvents() {
    // Holds weak pointers, so a name entry keeps no event alive. An entry whose event is gone is
    // overwritten by the next create with that name.
    static auto* names = new std::map<std::string, std::weak_ptr<Event>>;
    return *names;
}
// Guards the NamedEvents map, separately from the dispatcher lock.
std::mutex namedEventsLock;

// ---- Unnamed mutexes -------------------------------------------------------------
class LocalMutex;
// Mutexes a thread owns, so that a thread ending with one held leaves it
// abandoned for the next waiter as Windows does.
struct OwnedMutexes {
    std::vector<std::weak_ptr<LocalMutex>> held;
    ~OwnedMutexes();
};
// Its destructor runs when the owning thread exits, which is how held mutexes become abandoned.
thread_local OwnedMutexes ownedByThread;

class LocalMutex final : public detail::DispatcherObject,
                         public detail::MutexObject,
                         public std::enable_shared_from_this<LocalMutex> {
public:
    // Signaled when the mutex is unowned or already owned by the asking thread, which makes it
    // recursive.
    bool IsSignaledLocked(DWORD threadId) const override { return owner_ == 0 || owner_ == threadId; }
    // A recursive acquire only raises the count. A first acquire records the owner, adds the mutex
    // to this thread's list, and reports WAIT_ABANDONED once, clearing the flag so the next owner
    // sees WAIT_OBJECT_0.
    DWORD AcquireLocked(DWORD threadId) override {
        if (owner_ == threadId) {
            ++count_;
            return WAIT_OBJECT_0;
        }
        owner_ = threadId;
        count_ = 1;
        ownedByThread.held.push_back(weak_from_this());
        const bool abandoned = abandoned_;
        abandoned_ = false;
        return abandoned ? WAIT_ABANDONED : WAIT_OBJECT_0;
    }
    // Only the owning thread may release. Each acquire needs one release: after two acquires, the
    // first release leaves count_ at 1 and returns TRUE without waking anyone.
    BOOL Release() override {
        {
            std::lock_guard guard(detail::DispatcherLock());
            if (owner_ != GetCurrentThreadId()) return detail::Fail(ERROR_NOT_OWNER);
            if (--count_ > 0) return TRUE;
            owner_ = 0;
            // Safe to use this thread's list, since owner_ was the current thread.
            Forget();
        }
        detail::DispatcherNotifyAll();
        return TRUE;
    }
    // The caller must hold the dispatcher lock. The count is dropped entirely, however many times
    // the dying thread acquired the mutex.
    void AbandonLocked(DWORD threadId) {
        if (owner_ != threadId) return;
        owner_ = 0;
        count_ = 0;
        abandoned_ = true;
    }

private:
    // Also drops entries whose mutex has already been destroyed.
    void Forget() {
        auto& held = ownedByThread.held;
        held.erase(std::remove_if(held.begin(), held.end(),
                                  [this](const std::weak_ptr<LocalMutex>& w) {
                                      auto p = w.lock();
                                      return !p || p.get() == this;
                                  }),
                   held.end());
    }
    DWORD owner_ = 0;
    DWORD count_ = 0;
    bool abandoned_ = false;
};

// Runs at thread exit and marks every mutex this thread still owns as abandoned. Waiters are woken
// after the lock is released.
OwnedMutexes::~OwnedMutexes() {
    if (held.empty()) return;
    const DWORD self = GetCurrentThreadId();
    {
        std::lock_guard guard(detail::DispatcherLock());
        for (auto& w : held)
            if (auto m = w.lock()) m->AbandonLocked(self);
    }
    held.clear();
    detail::DispatcherNotifyAll();
}

}  // namespace

// ---- Public handle-table interface ------------------------------------------------
DWORD KernelObject::Wait(DWORD) {
    // Objects that are not waitable fail any wait with ERROR_INVALID_HANDLE.
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
}

// A null object returns nullptr without setting the last error. A full table sets
// ERROR_TOO_MANY_OPEN_FILES.
HANDLE InsertHandle(std::shared_ptr<KernelObject> object) {
    if (!object) return nullptr;
    HANDLE h = Table().Insert(std::move(object));
    if (!h) SetLastError(ERROR_TOO_MANY_OPEN_FILES);
    return h;
}

std::shared_ptr<KernelObject> LookUpHandle(HANDLE handle) { return Table().LookUp(handle); }

bool RemoveHandle(HANDLE handle) { return Table().Remove(handle) != nullptr; }

namespace detail {

std::mutex& DispatcherLock() { return TheDispatcher().lock; }
void DispatcherNotifyAll() { TheDispatcher().changed.notify_all(); }

// Any errno not listed becomes ERROR_GEN_FAILURE.
DWORD ErrorFromErrno(int error) {
    switch (error) {
        case 0: return ERROR_SUCCESS;
        case ENOENT: return ERROR_FILE_NOT_FOUND;
        case ENOTDIR: return ERROR_PATH_NOT_FOUND;
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR: return ERROR_ACCESS_DENIED;
        case EEXIST: return ERROR_ALREADY_EXISTS;
        case ENOTEMPTY: return 145;  // ERROR_DIR_NOT_EMPTY
        case ENOSPC: return ERROR_DISK_FULL;
        case EMFILE:
        case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
        case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
        case EBADF: return ERROR_INVALID_HANDLE;
        case EINVAL: return ERROR_INVALID_PARAMETER;
        case ENAMETOOLONG: return 206;  // ERROR_FILENAME_EXCED_RANGE
        case EBUSY: return ERROR_SHARING_VIOLATION;
        case EXDEV: return 17;  // ERROR_NOT_SAME_DEVICE
        case EIO: return ERROR_GEN_FAILURE;
        case EPIPE: return ERROR_BROKEN_PIPE;
        case ETIMEDOUT: return ERROR_TIMEOUT;
        default: return ERROR_GEN_FAILURE;
    }
}

// Reads errno when called, so it must run before any other call that could change errno.
BOOL FailWithErrno() {
    SetLastError(ErrorFromErrno(errno));
    return FALSE;
}

BOOL Fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

// Checks state and acquires under the single dispatcher lock, so two threads cannot both take an
// auto-reset event or an unowned mutex. A timeout of 0 polls once. Otherwise the thread sleeps
// until notified or until the deadline's next real check, then loops to re-test.
DWORD DispatcherObject::Wait(DWORD milliseconds) {
    const DWORD self = GetCurrentThreadId();
    const Deadline deadline(milliseconds);
    Dispatcher& d = TheDispatcher();
    std::unique_lock guard(d.lock);
    for (;;) {
        if (IsSignaledLocked(self)) return AcquireLocked(self);
        if (milliseconds == 0 || deadline.Expired()) return WAIT_TIMEOUT;
        d.changed.wait_until(guard, deadline.NextRealCheck());
    }
}

}  // namespace detail
}  // namespace ovx::platform

using namespace ovx::platform;

DWORD GetLastError() { return lastError; }
void SetLastError(DWORD code) { lastError = code; }

DWORD GetCurrentThreadId() {
    // The kernel thread id is fetched once per thread and cached.
    thread_local const DWORD id = static_cast<DWORD>(syscall(SYS_gettid));
    return id;
}

namespace ovx::platform::detail {
namespace {
// Zero means the pid has not been read yet.
std::atomic<std::uint32_t> cachedPid{0};
void ForgetPid() { cachedPid.store(0); }
}  // namespace

std::uint32_t ProcessId() {
    std::uint32_t pid = cachedPid.load(std::memory_order_relaxed);
    if (pid == 0) {
        // Registered once. The child-side fork handler clears the cache, so a forked child reads
        // its own pid instead of the parent's.
        static const bool registered = [] { return pthread_atfork(nullptr, nullptr, ForgetPid) == 0; }();
        (void)registered;
        pid = static_cast<std::uint32_t>(getpid());
        cachedPid.store(pid, std::memory_order_relaxed);
    }
    return pid;
}
}  // namespace ovx::platform::detail

DWORD GetCurrentProcessId() { return detail::ProcessId(); }

HANDLE GetCurrentProcess() { return reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1)); }

BOOL CloseHandle(HANDLE handle) {
    // The pseudo handles belong to no table slot, and closing them succeeds with no effect.
    if (IsPseudoHandle(handle)) return TRUE;
    std::shared_ptr<KernelObject> object = LookUpHandle(handle);
    if (!object) return detail::Fail(ERROR_INVALID_HANDLE);
    // The object is told of the close before its slot is freed. The later Remove still fails if
    // another thread closed the same handle in between.
    object->OnHandleClosed();
    if (!Table().Remove(handle)) return detail::Fail(ERROR_INVALID_HANDLE);
    return TRUE;
}

// The copy is a new table slot that shares the same object. Each handle must be closed on its own.
BOOL DuplicateHandle(HANDLE sourceProcess, HANDLE source, HANDLE targetProcess, HANDLE* target, DWORD, BOOL,
                     DWORD options) {
    // Only within this process: no handle of the system crosses processes.
    if (sourceProcess != GetCurrentProcess() || targetProcess != GetCurrentProcess())
        return detail::Fail(ERROR_NOT_SUPPORTED);
    std::shared_ptr<KernelObject> object = LookUpHandle(source);
    if (!object) return detail::Fail(ERROR_INVALID_HANDLE);
    HANDLE copy = InsertHandle(object);
    if (!copy) return FALSE;
    // The source is closed only after the copy has been inserted, so the object stays referenced
    // throughout.
    if (options & 0x00000001) CloseHandle(source);  // DUPLICATE_CLOSE_SOURCE
    if (target) *target = copy;
    return TRUE;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
    std::shared_ptr<KernelObject> object = LookUpHandle(handle);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    return object->Wait(milliseconds);
}

// Up to 64 handles. Any unknown handle fails the whole call before anything is acquired.
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds) {
    constexpr DWORD kMaximumWaitObjects = 64;
    if (count == 0 || count > kMaximumWaitObjects || !handles) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    std::vector<std::shared_ptr<KernelObject>> objects;
    std::vector<detail::DispatcherObject*> dispatcher;
    for (DWORD i = 0; i < count; ++i) {
        auto object = LookUpHandle(handles[i]);
        if (!object) {
            SetLastError(ERROR_INVALID_HANDLE);
            return WAIT_FAILED;
        }
        // Yields null for objects outside the dispatcher, which sends the call to the polling path
        // below.
        dispatcher.push_back(dynamic_cast<detail::DispatcherObject*>(object.get()));
        objects.push_back(std::move(object));
    }
    const bool allInProcess = std::all_of(dispatcher.begin(), dispatcher.end(), [](auto* p) { return p; });
    const detail::Deadline deadline(milliseconds);
    if (allInProcess) {
        // All states are seen at one moment under the dispatcher lock, so a
        // wait for all takes every object at once or none.
        const DWORD self = GetCurrentThreadId();
        std::unique_lock guard(detail::DispatcherLock());
        for (;;) {
            if (waitAll) {
                bool all = true;
                for (auto* p : dispatcher) all = all && p->IsSignaledLocked(self);
                if (all) {
                    bool abandoned = false;
                    // Every object is acquired, and the result is abandoned if any one of them
                    // was.
                    for (auto* p : dispatcher) abandoned |= p->AcquireLocked(self) == WAIT_ABANDONED;
                    return abandoned ? WAIT_ABANDONED_0 : WAIT_OBJECT_0;
                }
            } else {
                // Scans in order, so the lowest signaled index wins. If the third handle is ready,
                // the result is WAIT_OBJECT_0 + 2.
                for (DWORD i = 0; i < count; ++i) {
                    if (dispatcher[i]->IsSignaledLocked(self)) {
                        const DWORD r = dispatcher[i]->AcquireLocked(self);
                        return (r == WAIT_ABANDONED ? WAIT_ABANDONED_0 : WAIT_OBJECT_0) + i;
                    }
                }
            }
            if (milliseconds == 0 || deadline.Expired()) return WAIT_TIMEOUT;
            TheDispatcher().changed.wait_until(guard, deadline.NextRealCheck());
        }
    }
    // Objects of other processes (named mutexes, devices) are polled. A wait
    // for all of them takes them one after the other.
    if (waitAll) {
        bool abandoned = false;
        // Each object is taken before moving to the next, and those already taken stay held if a
        // later one times out or fails.
        for (DWORD i = 0; i < count; ++i) {
            for (;;) {
                const DWORD r = objects[i]->Wait(0);
                if (r == WAIT_OBJECT_0 || r == WAIT_ABANDONED) {
                    abandoned |= r == WAIT_ABANDONED;
                    break;
                }
                if (r == WAIT_FAILED) return WAIT_FAILED;
                if (milliseconds == 0 || deadline.Expired()) return WAIT_TIMEOUT;
                SleepMs(0);
                usleep(1000);
            }
        }
        return abandoned ? WAIT_ABANDONED_0 : WAIT_OBJECT_0;
    }
    // Every object is polled with a zero timeout about once a millisecond until one is acquired or
    // the deadline passes.
    for (;;) {
        for (DWORD i = 0; i < count; ++i) {
            const DWORD r = objects[i]->Wait(0);
            if (r == WAIT_OBJECT_0) return WAIT_OBJECT_0 + i;
            if (r == WAIT_ABANDONED) return WAIT_ABANDONED_0 + i;
            if (r == WAIT_FAILED) return WAIT_FAILED;
        }
        if (milliseconds == 0 || deadline.Expired()) return WAIT_TIMEOUT;
        usleep(1000);
    }
}

// A name that already refers to a live event opens it and sets ERROR_ALREADY_EXISTS. The
// manualReset and initialState arguments are then ignored. An empty name counts as no name.
HANDLE CreateEventA(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCSTR name) {
    if (name && *name) {
        std::lock_guard guard(namedEventsLock);
        auto& slot = NamedEvents()[name];
        if (auto existing = slot.lock()) {
            HANDLE h = InsertHandle(existing);
            if (h) SetLastError(ERROR_ALREADY_EXISTS);
            return h;
        }
        auto event = std::make_shared<Event>(manualReset != FALSE, initialState != FALSE);
        slot = event;
        HANDLE h = InsertHandle(event);
        // The last error is set explicitly, so callers can tell a new event from an existing one.
        if (h) SetLastError(ERROR_SUCCESS);
        return h;
    }
    HANDLE h = InsertHandle(std::make_shared<Event>(manualReset != FALSE, initialState != FALSE));
    if (h) SetLastError(ERROR_SUCCESS);
    return h;
}

BOOL SetEvent(HANDLE event) {
    // Fails for a handle whose object is not an Event, just as for an unknown handle.
    auto e = LookUpHandleAs<Event>(event);
    if (!e) return detail::Fail(ERROR_INVALID_HANDLE);
    e->Set();
    return TRUE;
}

BOOL ResetEvent(HANDLE event) {
    auto e = LookUpHandleAs<Event>(event);
    if (!e) return detail::Fail(ERROR_INVALID_HANDLE);
    e->Reset();
    return TRUE;
}

HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES, BOOL initialOwner, LPCSTR name) {
    if (name && *name) return detail::CreateNamedMutex(initialOwner, name, false);
    auto mutex = std::make_shared<LocalMutex>();
    // A fresh mutex is unowned, so this zero-timeout wait makes the calling thread its owner.
    if (initialOwner) mutex->Wait(0);
    HANDLE h = InsertHandle(mutex);
    if (h) SetLastError(ERROR_SUCCESS);
    return h;
}

// Only named mutexes can be opened, and the final true asks CreateNamedMutex not to create one.
HANDLE OpenMutexA(DWORD, BOOL, LPCSTR name) {
    if (!name || !*name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return detail::CreateNamedMutex(FALSE, name, true);
}

BOOL ReleaseMutex(HANDLE mutex) {
    // Accepts any MutexObject, whether local or named.
    auto m = LookUpHandleAs<detail::MutexObject>(mutex);
    if (!m) return detail::Fail(ERROR_INVALID_HANDLE);
    return m->Release();
}
