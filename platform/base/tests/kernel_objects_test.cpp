// Handles, waits, events, unnamed mutexes, last error and debug output.

#include <ovx/platform/debug_output.h>
#include <ovx/platform/kernel_object.h>
#include <win/kernel.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <thread>

using namespace ovx::platform;

namespace {

// Tests the handle table and the objects held in it: events, unnamed mutexes, single and multiple
// waits, along with the per-thread last error and captured debug output. Each test starts and
// joins its own threads, so every check runs after those threads have finished. The manual-reset
// waiters are the exception, and they get a short sleep in which to block. This first test sets
// different last errors on two threads, and each thread must read back only its own.
TEST(LastError, IsPerThread) {
    SetLastError(1234);
    DWORD other = 0;
    std::thread([&] {
        SetLastError(42);
        other = GetLastError();
    }).join();
    EXPECT_EQ(other, 42u);
    EXPECT_EQ(GetLastError(), 1234u);
}

TEST(HandleTable, HandlesAreSmallDistinctAndNeverInvalidHandleValue) {
    std::set<HANDLE> seen;
    std::vector<HANDLE> handles;
    for (int i = 0; i < 100; ++i) {
        HANDLE h = CreateEventA(nullptr, FALSE, FALSE, nullptr);
        ASSERT_NE(h, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        // Handles must stay below 0x1000000 and not repeat among the 100 open at once.
        EXPECT_LT(reinterpret_cast<ULONG_PTR>(h), 0x1000000u);
        EXPECT_TRUE(seen.insert(h).second);
        handles.push_back(h);
    }
    for (HANDLE h : handles) EXPECT_TRUE(CloseHandle(h));
    // A handle that is already closed is rejected with ERROR_INVALID_HANDLE.
    EXPECT_FALSE(CloseHandle(handles[0]));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_TRUE(CloseHandle(GetCurrentProcess()));  // a pseudo handle
    // A value the table never handed out cannot be waited on.
    EXPECT_EQ(WaitForSingleObject(reinterpret_cast<HANDLE>(0x4444), 0), WAIT_FAILED);
}

TEST(HandleTable, KindsOfObjectsOfOtherLibrariesLiveInIt) {
    // Probe is an object of a kind the table has never seen. It counts how often a handle to it is
    // closed.
    struct Probe : KernelObject {
        std::atomic<int>* closed;
        explicit Probe(std::atomic<int>* c) : closed(c) {}
        void OnHandleClosed() override { ++*closed; }
    };
    std::atomic<int> closed{0};
    HANDLE h = InsertHandle(std::make_shared<Probe>(&closed));
    ASSERT_NE(h, nullptr);
    // LookUpHandleAs finds the object as its own type.
    EXPECT_NE(LookUpHandleAs<Probe>(h), nullptr);
    EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_FAILED);  // not waitable
    HANDLE copy = nullptr;
    ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), h, GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS));
    // The duplicate is a second handle to the same object, so both look up the same entry.
    EXPECT_EQ(LookUpHandle(copy), LookUpHandle(h));
    EXPECT_TRUE(CloseHandle(h));
    EXPECT_TRUE(CloseHandle(copy));
    // OnHandleClosed runs once per closed handle, 2 for the original and its duplicate. After
    // that, the handle finds nothing.
    EXPECT_EQ(closed.load(), 2);
    EXPECT_EQ(LookUpHandle(h), nullptr);
}

TEST(Events, AutoResetReleasesOneWaiterManualResetAll) {
    HANDLE autoEvent = CreateEventA(nullptr, FALSE, TRUE, nullptr);
    EXPECT_EQ(WaitForSingleObject(autoEvent, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(autoEvent, 0), WAIT_TIMEOUT);  // reset by the wait
    HANDLE manual = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::atomic<int> released{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 4; ++i)
        waiters.emplace_back([&] {
            if (WaitForSingleObject(manual, INFINITE) == WAIT_OBJECT_0) ++released;
        });
    // The sleep gives the four waiters time to block, so none may be released before SetEvent.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(released.load(), 0);
    SetEvent(manual);
    for (auto& t : waiters) t.join();
    EXPECT_EQ(released.load(), 4);
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);  // stays set
    ResetEvent(manual);
    EXPECT_EQ(WaitForSingleObject(manual, 10), WAIT_TIMEOUT);
    CloseHandle(autoEvent);
    CloseHandle(manual);
}

TEST(Events, NamedEventsOfAProcessShareOneObject) {
    HANDLE a = CreateEventA(nullptr, TRUE, FALSE, "Ready");
    // The first creation of a name sets ERROR_SUCCESS. The second returns a handle to that same
    // event and sets ERROR_ALREADY_EXISTS.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    HANDLE b = CreateEventA(nullptr, TRUE, FALSE, "Ready");
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    SetEvent(a);
    EXPECT_EQ(WaitForSingleObject(b, 0), WAIT_OBJECT_0);
    CloseHandle(a);
    CloseHandle(b);
}

TEST(WaitForMultiple, AnyReportsTheFirstSignaledAllTakesAllAtOnce) {
    HANDLE e[3];
    for (auto& h : e) h = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    EXPECT_EQ(WaitForMultipleObjects(3, e, FALSE, 0), WAIT_TIMEOUT);
    SetEvent(e[2]);
    // The wait for any handle returns WAIT_OBJECT_0 plus the index of the signaled handle, and
    // resets that auto-reset event.
    EXPECT_EQ(WaitForMultipleObjects(3, e, FALSE, 0), WAIT_OBJECT_0 + 2);
    SetEvent(e[0]);
    SetEvent(e[1]);
    // e[2] was reset by the wait above, so the wait for all three times out even though e[0] and
    // e[1] are set.
    EXPECT_EQ(WaitForMultipleObjects(3, e, TRUE, 0), WAIT_TIMEOUT);
    // Nothing was taken by the failed wait for all.
    EXPECT_EQ(WaitForSingleObject(e[0], 0), WAIT_OBJECT_0);
    SetEvent(e[0]);
    SetEvent(e[2]);
    // With all three set, the wait for all takes them together and resets each, so the wait for
    // any that follows finds none set.
    EXPECT_EQ(WaitForMultipleObjects(3, e, TRUE, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForMultipleObjects(3, e, FALSE, 0), WAIT_TIMEOUT);
    // A count of 0 handles fails.
    EXPECT_EQ(WaitForMultipleObjects(0, e, FALSE, 0), WAIT_FAILED);
    for (auto h : e) CloseHandle(h);
}

TEST(UnnamedMutex, OwnedByAThreadRecursiveAndReleasedOnlyByItsOwner) {
    HANDLE m = CreateMutexA(nullptr, TRUE, nullptr);
    ASSERT_NE(m, nullptr);
    // The owning thread may wait again. Each wait adds one to the count, and each ReleaseMutex
    // takes one away.
    EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);  // recursion: count 2
    DWORD other = 0;
    BOOL otherRelease = TRUE;
    DWORD otherError = 0;
    std::thread([&] {
        other = WaitForSingleObject(m, 0);
        otherRelease = ReleaseMutex(m);
        otherError = GetLastError();
    }).join();
    EXPECT_EQ(other, WAIT_TIMEOUT);
    EXPECT_FALSE(otherRelease);
    // A thread that does not own the mutex can neither take it nor release it, and gets
    // ERROR_NOT_OWNER.
    EXPECT_EQ(otherError, static_cast<DWORD>(ERROR_NOT_OWNER));
    EXPECT_TRUE(ReleaseMutex(m));
    std::thread([&] { other = WaitForSingleObject(m, 0); }).join();
    EXPECT_EQ(other, WAIT_TIMEOUT);  // still held once
    EXPECT_TRUE(ReleaseMutex(m));
    // The count is now 0, so a third release fails.
    EXPECT_FALSE(ReleaseMutex(m));
    CloseHandle(m);
}

TEST(UnnamedMutex, AThreadThatEndsHoldingItLeavesItAbandoned) {
    HANDLE m = CreateMutexA(nullptr, FALSE, nullptr);
    std::thread([&] { EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0); }).join();
    // The thread ended without releasing the mutex. The next wait gets WAIT_ABANDONED and, with
    // it, ownership.
    EXPECT_EQ(WaitForSingleObject(m, 1000), WAIT_ABANDONED);
    EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);  // now owned, recursively
    EXPECT_TRUE(ReleaseMutex(m));
    EXPECT_TRUE(ReleaseMutex(m));
    CloseHandle(m);
}

TEST(DebugOutput, IsCapturedForTests) {
    ClearDebugOutput();
    OutputDebugStringA("first\n");
    OutputDebugStringA("second");
    // Each call is kept as its own string, with no splitting or joining.
    EXPECT_EQ(CapturedDebugOutput(), (std::vector<std::string>{"first\n", "second"}));
    ClearDebugOutput();
    EXPECT_TRUE(CapturedDebugOutput().empty());
}

}  // namespace
