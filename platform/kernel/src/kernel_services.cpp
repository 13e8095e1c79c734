// Kernel services below the I/O manager: pool with tags (and a failure
// switch for tests), events, spin locks with the current IRQL, timers whose
// DPCs run on a timer thread of their own, remove locks, and the waits of the
// kernel, all measured on the platform clock (so a root's time scale speeds
// up the driver's time-outs as it does user mode's waits).

#include <ddk/wdm.h>
#include <ovx/kernel/io_manager.h>
#include <ovx/platform/clock.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

namespace {

// ---- Pool ---------------------------------------------------------------------
// Every block carries a header with its tag and size, so that a free with
// the wrong tag or a double free is caught at once rather than corrupting.
struct PoolHeader {
    ULONG magic;
    ULONG tag;
    SIZE_T bytes;
    std::max_align_t align[1];
};
constexpr ULONG kLiveMagic = 0x4C4F4F50;  // "POOL"
constexpr ULONG kFreedMagic = 0x44454546;

std::mutex g_poolMutex;
ovx::kernel::PoolStatistics g_pool;
size_t g_failSkip = 0;
size_t g_failCount = 0;

bool ShouldFailAllocation() {
    if (g_failCount == 0) return false;
    if (g_failSkip > 0) {
        --g_failSkip;
        return false;
    }
    --g_failCount;
    return true;
}

// ---- IRQL -------------------------------------------------------------------------
thread_local KIRQL t_irql = PASSIVE_LEVEL;

ULONG_PTR ThreadToken() {
    static thread_local char marker;
    return reinterpret_cast<ULONG_PTR>(&marker);
}

// ---- Timers ---------------------------------------------------------------------------
class TimerThread {
public:
    static TimerThread& Instance() {
        // Never destroyed: DPCs may still be armed while the process exits.
        static TimerThread* instance = new TimerThread();
        return *instance;
    }

    BOOLEAN Set(PKTIMER timer, std::chrono::steady_clock::time_point due, PKDPC dpc) {
        std::lock_guard lock(mutex_);
        BOOLEAN wasInserted = timer->Inserted.load();
        ULONGLONG generation = timer->Generation.fetch_add(1) + 1;
        timer->Dpc = dpc;
        timer->Inserted = TRUE;
        queue_.emplace(due, Entry{timer, generation, dpc});
        wake_.notify_all();
        return wasInserted;
    }

    BOOLEAN Cancel(PKTIMER timer) {
        std::lock_guard lock(mutex_);
        BOOLEAN wasInserted = timer->Inserted.load();
        timer->Generation.fetch_add(1);
        timer->Inserted = FALSE;
        // Stale entries are dropped when they come due; erase eagerly so
        // that no entry keeps pointing at a timer that is about to be freed.
        for (auto it = queue_.begin(); it != queue_.end();) {
            if (it->second.timer == timer)
                it = queue_.erase(it);
            else
                ++it;
        }
        return wasInserted;
    }

    void Flush() {
        if (std::this_thread::get_id() == thread_.get_id()) return;
        std::unique_lock lock(mutex_);
        ULONGLONG target = started_;
        idle_.wait(lock, [&] { return finished_ >= target; });
    }

private:
    struct Entry {
        PKTIMER timer;
        ULONGLONG generation;
        PKDPC dpc;
    };

    TimerThread() : thread_([this] { Run(); }) { thread_.detach(); }

    void Run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            if (queue_.empty()) {
                wake_.wait(lock);
                continue;
            }
            auto due = queue_.begin()->first;
            if (std::chrono::steady_clock::now() < due) {
                wake_.wait_until(lock, due);
                continue;
            }
            Entry entry = queue_.begin()->second;
            queue_.erase(queue_.begin());
            if (entry.timer->Generation.load() != entry.generation) continue;
            entry.timer->Inserted = FALSE;
            PKDPC dpc = entry.dpc;
            if (!dpc || !dpc->DeferredRoutine) continue;
            ++started_;
            lock.unlock();
            t_irql = DISPATCH_LEVEL;
            dpc->DeferredRoutine(dpc, dpc->DeferredContext, dpc->SystemArgument1, dpc->SystemArgument2);
            t_irql = PASSIVE_LEVEL;
            lock.lock();
            ++finished_;
            idle_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::multimap<std::chrono::steady_clock::time_point, Entry> queue_;
    ULONGLONG started_ = 0;
    ULONGLONG finished_ = 0;
    std::thread thread_;
};

// Converts a relative kernel interval (negative, 100 ns units) to simulated
// milliseconds; positive (absolute) times are taken as relative too, since
// nothing in this system uses absolute due times.
std::uint64_t SimulatedMs(LONGLONG interval) {
    LONGLONG ticks = interval < 0 ? -interval : interval;
    return static_cast<std::uint64_t>((ticks + 9999) / 10000);
}

std::chrono::steady_clock::time_point RealDeadline(std::uint64_t simulatedMs) {
    double realMs = ovx::platform::RealMsFor(simulatedMs);
    return std::chrono::steady_clock::now() +
           std::chrono::microseconds(static_cast<std::int64_t>(realMs * 1000.0));
}

}  // namespace

namespace ovx::kernel {

PoolStatistics GetPoolStatistics() {
    std::lock_guard lock(g_poolMutex);
    return g_pool;
}

void FailPoolAllocations(size_t skip, size_t count) {
    std::lock_guard lock(g_poolMutex);
    g_failSkip = skip;
    g_failCount = count;
}

}  // namespace ovx::kernel

// ---- Pool ---------------------------------------------------------------------------
PVOID ExAllocatePoolWithTag(POOL_TYPE, SIZE_T bytes, ULONG tag) {
    {
        std::lock_guard lock(g_poolMutex);
        if (ShouldFailAllocation()) {
            ++g_pool.failures;
            return nullptr;
        }
    }
    auto* header = static_cast<PoolHeader*>(std::malloc(offsetof(PoolHeader, align) + (bytes ? bytes : 1)));
    if (!header) return nullptr;
    header->magic = kLiveMagic;
    header->tag = tag;
    header->bytes = bytes;
    std::lock_guard lock(g_poolMutex);
    ++g_pool.allocations;
    ++g_pool.outstandingBlocks;
    g_pool.outstandingBytes += bytes;
    return header->align;
}

void ExFreePoolWithTag(PVOID block, ULONG tag) {
    if (!block) return;
    auto* header = reinterpret_cast<PoolHeader*>(static_cast<char*>(block) - offsetof(PoolHeader, align));
    if (header->magic != kLiveMagic || (tag != 0 && header->tag != tag)) {
        std::fprintf(stderr, "kernel: pool block %p freed twice or with a wrong tag\n", block);
        std::abort();
    }
    header->magic = kFreedMagic;
    {
        std::lock_guard lock(g_poolMutex);
        --g_pool.outstandingBlocks;
        g_pool.outstandingBytes -= header->bytes;
    }
    std::free(header);
}

void ExFreePool(PVOID block) { ExFreePoolWithTag(block, 0); }

// ---- Events and waits ------------------------------------------------------------------
void KeInitializeEvent(PKEVENT event, EVENT_TYPE type, BOOLEAN state) {
    event->Type = type;
    event->State.store(state ? 1 : 0);
}

LONG KeSetEvent(PKEVENT event, LONG, BOOLEAN) {
    LONG previous = event->State.exchange(1);
    event->State.notify_all();
    return previous;
}

void KeClearEvent(PKEVENT event) { event->State.store(0); }
LONG KeReadStateEvent(PKEVENT event) { return event->State.load(); }

NTSTATUS KeWaitForSingleObject(PVOID object, KWAIT_REASON, KPROCESSOR_MODE, BOOLEAN, LARGE_INTEGER* timeout) {
    auto* event = static_cast<PKEVENT>(object);
    auto consume = [event]() {
        if (event->Type == SynchronizationEvent) {
            LONG expected = 1;
            return event->State.compare_exchange_strong(expected, 0);
        }
        return event->State.load() != 0;
    };
    if (!timeout) {
        // Completions mostly come within microseconds from the bus thread:
        // a short look before sleeping spares a futex wake-up.
        auto spinUntil = std::chrono::steady_clock::now() + std::chrono::microseconds(20);
        while (!consume()) {
            if (std::chrono::steady_clock::now() < spinUntil)
                std::this_thread::yield();
            else
                event->State.wait(0);
        }
        return STATUS_SUCCESS;
    }
    auto deadline = RealDeadline(SimulatedMs(timeout->QuadPart));
    while (!consume()) {
        if (std::chrono::steady_clock::now() >= deadline) return STATUS_TIMEOUT;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return STATUS_SUCCESS;
}

NTSTATUS KeDelayExecutionThread(KPROCESSOR_MODE, BOOLEAN, LARGE_INTEGER* interval) {
    ovx::platform::SleepMs(SimulatedMs(interval->QuadPart));
    return STATUS_SUCCESS;
}

// ---- Spin locks ------------------------------------------------------------------------
void KeInitializeSpinLock(PKSPIN_LOCK lock) { lock->Owner.store(0); }

void KeAcquireSpinLock(PKSPIN_LOCK lock, PKIRQL oldIrql) {
    *oldIrql = t_irql;
    ULONG_PTR self = ThreadToken();
    if (lock->Owner.load(std::memory_order_relaxed) == self) {
        std::fprintf(stderr, "kernel: spin lock %p acquired twice by one thread\n", static_cast<void*>(lock));
        std::abort();
    }
    for (unsigned spins = 0;; ++spins) {
        ULONG_PTR expected = 0;
        if (lock->Owner.compare_exchange_weak(expected, self, std::memory_order_acquire)) break;
        if (spins > 64) std::this_thread::yield();
    }
    t_irql = DISPATCH_LEVEL;
}

void KeReleaseSpinLock(PKSPIN_LOCK lock, KIRQL newIrql) {
    lock->Owner.store(0, std::memory_order_release);
    t_irql = newIrql;
}

KIRQL KeGetCurrentIrql() { return t_irql; }

// ---- DPCs and timers -------------------------------------------------------------------------
void KeInitializeDpc(PKDPC dpc, PKDEFERRED_ROUTINE routine, PVOID context) {
    dpc->DeferredRoutine = routine;
    dpc->DeferredContext = context;
    dpc->SystemArgument1 = nullptr;
    dpc->SystemArgument2 = nullptr;
}

void KeInitializeTimer(PKTIMER timer) {
    timer->Generation.store(0);
    timer->Inserted.store(FALSE);
    timer->Dpc = nullptr;
}

BOOLEAN KeSetTimer(PKTIMER timer, LARGE_INTEGER dueTime, PKDPC dpc) {
    return TimerThread::Instance().Set(timer, RealDeadline(SimulatedMs(dueTime.QuadPart)), dpc);
}

BOOLEAN KeCancelTimer(PKTIMER timer) { return TimerThread::Instance().Cancel(timer); }

void KeFlushQueuedDpcs() { TimerThread::Instance().Flush(); }

// ---- Remove locks -----------------------------------------------------------------------------
void IoInitializeRemoveLock(PIO_REMOVE_LOCK lock, ULONG, ULONG, ULONG) {
    lock->IoCount.store(1);  // the lock's own reference, dropped by the final wait
    lock->Removed.store(FALSE);
    KeInitializeEvent(&lock->RemoveEvent, NotificationEvent, FALSE);
}

NTSTATUS IoAcquireRemoveLock(PIO_REMOVE_LOCK lock, PVOID) {
    lock->IoCount.fetch_add(1);
    if (lock->Removed.load()) {
        if (lock->IoCount.fetch_sub(1) == 1) KeSetEvent(&lock->RemoveEvent, 0, FALSE);
        return STATUS_DELETE_PENDING;
    }
    return STATUS_SUCCESS;
}

void IoReleaseRemoveLock(PIO_REMOVE_LOCK lock, PVOID) {
    if (lock->IoCount.fetch_sub(1) == 1) KeSetEvent(&lock->RemoveEvent, 0, FALSE);
}

void IoReleaseRemoveLockAndWait(PIO_REMOVE_LOCK lock, PVOID tag) {
    lock->Removed.store(TRUE);
    IoReleaseRemoveLock(lock, tag);  // the caller's own acquisition
    IoReleaseRemoveLock(lock, tag);  // the lock's initial reference
    KeWaitForSingleObject(&lock->RemoveEvent, Executive, KernelMode, FALSE, nullptr);
}
