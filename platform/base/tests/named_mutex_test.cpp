// Machine-wide named mutexes, proven with real processes.

#include <ovx/platform/clock.h>
#include <ovx/platform/host_files.h>
#include <ovx/platform/machine_root.h>
#include <ovx/testing/machine.h>
#include <win/kernel.h>
#include <win/profile.h>

#include "../src/internal.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <sched.h>
#include <signal.h>
#include <sstream>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using ovx::testing::StartChild;

namespace {

using ovx::testing::SignalFile;

// The flags a holder uses, cleared before it starts (tests may repeat).
void ClearFlags(const std::string& name) {
    std::remove(SignalFile(name + ".held").c_str());
    std::remove(SignalFile(name + ".release").c_str());
    std::remove(SignalFile(name + ".waiting").c_str());
}

// Exit codes of the children, so that the parent sees what they saw.
int Code(DWORD wait) {
    switch (wait) {
        case WAIT_OBJECT_0: return 10;
        case WAIT_ABANDONED: return 11;
        case WAIT_TIMEOUT: return 12;
        default: return 13;
    }
}

OVX_CHILD_PROCESS(TryMutex) {  // args: name, timeout[, flag touched as the wait starts]
    HANDLE m = OpenMutexA(SYNCHRONIZE, FALSE, args[0].c_str());
    if (!m) return 20;
    if (args.size() > 2) ovx::testing::Touch(args[2]);
    const DWORD r = WaitForSingleObject(m, static_cast<DWORD>(std::stoul(args[1])));
    if (r == WAIT_OBJECT_0 || r == WAIT_ABANDONED) ReleaseMutex(m);
    CloseHandle(m);
    return Code(r);
}

OVX_CHILD_PROCESS(HoldMutexUntilKilled) {  // args: name
    HANDLE m = CreateMutexA(nullptr, TRUE, args[0].c_str());
    if (!m) return 20;
    ovx::testing::Touch(SignalFile(args[0] + ".held"));
    for (;;) Sleep(1000);
}

OVX_CHILD_PROCESS(HoldMutexUntilFlag) {  // args: name
    HANDLE m = CreateMutexA(nullptr, FALSE, args[0].c_str());
    if (!m || WaitForSingleObject(m, 0) != WAIT_OBJECT_0) return 20;
    ovx::testing::Touch(SignalFile(args[0] + ".held"));
    if (!ovx::testing::WaitUntil([&] { return ovx::testing::Exists(SignalFile(args[0] + ".release")); }, 30000)) return 21;
    ReleaseMutex(m);
    CloseHandle(m);
    return 0;
}

OVX_CHILD_PROCESS(ReleaseForeignMutex) {  // args: name
    HANDLE m = OpenMutexA(MUTEX_ALL_ACCESS, FALSE, args[0].c_str());
    if (!m) return 20;
    const BOOL released = ReleaseMutex(m);
    return !released && GetLastError() == ERROR_NOT_OWNER ? 0 : 1;
}

// Pid namespaces: the first process of a new one has process and thread id
// 1, so two such processes in turn have the same ids, as a recycled pid
// would give them.
constexpr int kNoPidNamespace = 77;

bool EnterNewPidNamespace() {
    if (unshare(CLONE_NEWPID) == 0) return true;
    // Without the right to make one: in a user namespace of our own, mapped
    // to our own ids, where we have it.
    const uid_t uid = getuid();
    const gid_t gid = getgid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWPID) != 0) return false;
    std::ofstream("/proc/self/setgroups") << "deny";
    std::ofstream("/proc/self/uid_map") << uid << ' ' << uid << " 1";
    std::ofstream("/proc/self/gid_map") << gid << ' ' << gid << " 1";
    return getuid() == uid;
}

// Runs a child of this program as the first process of a new pid
// namespace; kills it once the flag file appears, when one is named.
OVX_CHILD_PROCESS(InNewPidNamespace) {  // args: kill flag or "", child name, child args...
    if (!EnterNewPidNamespace()) return kNoPidNamespace;
    auto child = StartChild(args[1], std::vector<std::string>(args.begin() + 2, args.end()));
    if (!child.Started()) return 30;
    if (args[0].empty()) return child.Wait(-1);
    if (!ovx::testing::WaitUntil([&] { return ovx::testing::Exists(args[0]); }, 30000)) return 31;
    child.Kill();
    child.Wait(-1);
    return 0;
}

// Waits for the mutex (touching "<tag>.waiting" as it starts), reports
// "pid tid result" in "<tag>.held", holds the mutex until "<tag>.release"
// appears.
OVX_CHILD_PROCESS(HoldMutexReportingIds) {  // args: name, tag
    HANDLE m = CreateMutexA(nullptr, FALSE, args[0].c_str());
    if (!m) return 20;
    ovx::testing::Touch(SignalFile(args[1] + ".waiting"));
    const DWORD r = WaitForSingleObject(m, INFINITE);
    ovx::testing::WriteWholeFile(SignalFile(args[1] + ".held"),
                                 std::to_string(getpid()) + ' ' + std::to_string(gettid()) + ' ' + std::to_string(Code(r)));
    if (!ovx::testing::WaitUntil([&] { return ovx::testing::Exists(SignalFile(args[1] + ".release")); }, 30000)) return 21;
    if (r == WAIT_OBJECT_0 || r == WAIT_ABANDONED) ReleaseMutex(m);
    CloseHandle(m);
    return Code(r);
}

// Holds the namespace of the named objects, as a process stopped while it
// makes or closes an object would, until "<tag>.release" appears.
OVX_CHILD_PROCESS(HoldNamespace) {  // args: tag
    const ovx::platform::detail::NamespaceLock lock;
    if (!lock.Held()) return 20;
    ovx::testing::Touch(SignalFile(args[0] + ".held"));
    return ovx::testing::WaitUntil([&] { return ovx::testing::Exists(SignalFile(args[0] + ".release")); }, 60000) ? 0 : 21;
}

// A call that needs the namespace: making a mutex, or a first INI write
// (which opens the INI writers' lock). Whether it worked, its last error,
// and how long it took in real time.
struct NamespaceCall {
    bool worked;
    DWORD error;
    std::chrono::milliseconds took;
};

NamespaceCall CallNeedingTheNamespace(bool iniWrite) {
    const auto start = std::chrono::steady_clock::now();
    bool worked;
    if (iniWrite) {
        worked = WritePrivateProfileStringA("S", "k", "v", "namespace.ini") != FALSE;
    } else {
        HANDLE m = CreateMutexA(nullptr, FALSE, "Local\\BeyondTheNamespace");
        worked = m != nullptr;
        if (m) CloseHandle(m);
    }
    const DWORD error = GetLastError();
    return {worked, error,
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)};
}

// While "<tag>.held" stands, the calls fail after the stuck-holder bound;
// then, once "<tag>.gone" appears, they work. Exit code 0 when all was so.
OVX_CHILD_PROCESS(UseTheNamespaceOfAStuckHolder) {  // args: tag, "ini" or "mutex"
    const bool ini = args[1] == "ini";
    const NamespaceCall stuck = CallNeedingTheNamespace(ini);
    std::fprintf(stderr, "while held: worked %d, error %lu, %lld ms\n", stuck.worked,
                 static_cast<unsigned long>(stuck.error), static_cast<long long>(stuck.took.count()));
    ovx::testing::Touch(SignalFile(args[0] + ".tried"));
    if (!ovx::testing::WaitUntil([&] { return ovx::testing::Exists(SignalFile(args[0] + ".gone")); }, 60000)) return 21;
    const NamespaceCall after = CallNeedingTheNamespace(ini);
    std::fprintf(stderr, "after: worked %d, error %lu\n", after.worked, static_cast<unsigned long>(after.error));
    if (stuck.worked) return 1;
    if (stuck.error != ERROR_SHARING_VIOLATION) return 2;
    if (stuck.took < ovx::platform::kStuckHolderBound) return 3;
    return after.worked ? 0 : 4;
}

// Holds an exclusive flock on a file, as a program outside the system may
// (flock(1), a backup), until "<tag>.release" appears or a safety net runs
// out. A file shorter than an object's is made long enough for one, as one
// left by a process that ended is.
OVX_CHILD_PROCESS(HoldFlock) {  // args: host path, tag
    const int fd = open(args[0].c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0 || (st.st_size < 4096 && ftruncate(fd, 4096) != 0)) return 20;
    if (flock(fd, LOCK_EX) != 0) return 20;
    ovx::testing::Touch(SignalFile(args[1] + ".held"));
    return ovx::testing::WaitUntil([&] { return ovx::testing::Exists(SignalFile(args[1] + ".release")); }, 10000) ? 0 : 21;
}

std::string Report(const std::string& tag) {
    std::ifstream in(SignalFile(tag + ".held"));
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(NamedMutex, ExistsWhileAnyProcessHoldsAHandle) {
    SetLastError(0);
    EXPECT_EQ(OpenMutexA(SYNCHRONIZE, FALSE, "Global\\OVX_Test"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    HANDLE a = CreateMutexA(nullptr, FALSE, "Global\\OVX_Test");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    HANDLE b = CreateMutexA(nullptr, FALSE, "Local\\OVX_Test");  // one namespace here
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    HANDLE c = OpenMutexA(SYNCHRONIZE, FALSE, "OVX_Test");
    EXPECT_NE(c, nullptr);
    EXPECT_EQ(OpenMutexA(SYNCHRONIZE, FALSE, "ovx_test"), nullptr);  // names keep their case
    CloseHandle(a);
    CloseHandle(b);
    CloseHandle(c);
    EXPECT_EQ(OpenMutexA(SYNCHRONIZE, FALSE, "OVX_Test"), nullptr);
}

TEST(NamedMutex, HeldAcrossProcessesWithTimeOutsZeroFiniteAndInfinite) {
    HANDLE m = CreateMutexA(nullptr, TRUE, "Global\\Held");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(StartChild("TryMutex", {"Global\\Held", "0"}).Wait(), 12);
    ovx::platform::SetTimeScale(100);  // 2 simulated seconds are 20 real milliseconds
    EXPECT_EQ(StartChild("TryMutex", {"Global\\Held", "2000"}).Wait(), 12);
    const std::string waiting = SignalFile("Held.waiting");
    std::remove(waiting.c_str());
    auto waiter = StartChild("TryMutex", {"Global\\Held", std::to_string(INFINITE), waiting});
    EXPECT_TRUE(ovx::testing::WaitUntil([&] { return ovx::testing::Exists(waiting); }));
    EXPECT_EQ(waiter.Wait(100), -1);  // still waiting
    ASSERT_TRUE(ReleaseMutex(m));
    EXPECT_EQ(waiter.Wait(), 10);
    EXPECT_EQ(StartChild("TryMutex", {"Global\\Held", "0"}).Wait(), 10);
    CloseHandle(m);
    ovx::platform::SetTimeScale(1);
}

TEST(NamedMutex, AFiniteWaitSucceedsWhenTheHolderReleasesInTime) {
    HANDLE m = CreateMutexA(nullptr, FALSE, "Handover");
    ClearFlags("Handover");
    auto holder = StartChild("HoldMutexUntilFlag", {"Handover"});
    ASSERT_TRUE(ovx::testing::WaitUntil([] { return ovx::testing::Exists(SignalFile("Handover.held")); }));
    EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_TIMEOUT);
    std::thread([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        ovx::testing::Touch(SignalFile("Handover.release"));
    }).detach();
    EXPECT_EQ(WaitForSingleObject(m, 20000), WAIT_OBJECT_0);
    EXPECT_TRUE(ReleaseMutex(m));
    EXPECT_EQ(holder.Wait(), 0);
    CloseHandle(m);
}

TEST(NamedMutex, RecursiveForItsThreadAndReleasedOnlyByTheOwner) {
    HANDLE m = CreateMutexA(nullptr, TRUE, "Recursive");
    HANDLE second = OpenMutexA(SYNCHRONIZE, FALSE, "Recursive");
    EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(second, INFINITE), WAIT_OBJECT_0);  // count 3, through either handle
    DWORD otherThread = 0;
    BOOL otherRelease = TRUE;
    std::thread([&] {
        otherThread = WaitForSingleObject(m, 0);
        otherRelease = ReleaseMutex(m);
    }).join();
    EXPECT_EQ(otherThread, WAIT_TIMEOUT);
    EXPECT_FALSE(otherRelease);
    EXPECT_EQ(StartChild("ReleaseForeignMutex", {"Recursive"}).Wait(), 0);
    EXPECT_TRUE(ReleaseMutex(m));
    EXPECT_TRUE(ReleaseMutex(second));
    EXPECT_EQ(StartChild("TryMutex", {"Recursive", "0"}).Wait(), 12);  // once more to go
    EXPECT_TRUE(ReleaseMutex(m));
    EXPECT_FALSE(ReleaseMutex(m));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_OWNER));
    EXPECT_EQ(StartChild("TryMutex", {"Recursive", "0"}).Wait(), 10);
    CloseHandle(m);
    CloseHandle(second);
}

TEST(NamedMutex, AThreadThatClosesEveryHandleStillOwnsItAndOwnsItAgainOnReopening) {
    HANDLE m = CreateMutexA(nullptr, TRUE, "Kept");
    ASSERT_NE(m, nullptr);
    CloseHandle(m);
    EXPECT_EQ(StartChild("TryMutex", {"Kept", "0"}).Wait(), 12);  // still held, still there
    m = CreateMutexA(nullptr, FALSE, "Kept");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_EQ(WaitForSingleObject(m, 1000), WAIT_OBJECT_0);  // a recursion: count 2
    EXPECT_TRUE(ReleaseMutex(m));
    EXPECT_EQ(StartChild("TryMutex", {"Kept", "0"}).Wait(), 12);
    EXPECT_TRUE(ReleaseMutex(m));
    EXPECT_EQ(StartChild("TryMutex", {"Kept", "0"}).Wait(), 10);
    CloseHandle(m);
}

TEST(NamedMutex, AHolderKilledWhileHoldingLeavesItAbandonedToTheNextWaiter) {
    ClearFlags("Global\\Crash");
    auto holder = StartChild("HoldMutexUntilKilled", {"Global\\Crash"});
    ASSERT_TRUE(ovx::testing::WaitUntil([] { return ovx::testing::Exists(SignalFile("Global\\Crash.held")); }));
    HANDLE m = OpenMutexA(SYNCHRONIZE, FALSE, "Global\\Crash");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_TIMEOUT);
    std::thread killer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        holder.Kill();
    });
    EXPECT_EQ(WaitForSingleObject(m, INFINITE), WAIT_ABANDONED);
    killer.join();
    // The waiter owns it now: another process cannot take it.
    EXPECT_EQ(StartChild("TryMutex", {"Global\\Crash", "0"}).Wait(), 12);
    EXPECT_TRUE(ReleaseMutex(m));
    EXPECT_EQ(StartChild("TryMutex", {"Global\\Crash", "0"}).Wait(), 10);
    CloseHandle(m);
}

TEST(NamedMutex, AnObjectLeftByACrashedProcessAloneIsMadeAfresh) {
    ClearFlags("Orphan");
    auto holder = StartChild("HoldMutexUntilKilled", {"Orphan"});
    ASSERT_TRUE(ovx::testing::WaitUntil([] { return ovx::testing::Exists(SignalFile("Orphan.held")); }));
    holder.Kill();
    EXPECT_EQ(OpenMutexA(SYNCHRONIZE, FALSE, "Orphan"), nullptr);
    HANDLE m = CreateMutexA(nullptr, FALSE, "Orphan");
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);
    ReleaseMutex(m);
    CloseHandle(m);
}

TEST(NamedMutex, AThreadThatEndsHoldingItLeavesItAbandoned) {
    HANDLE m = CreateMutexA(nullptr, FALSE, "ThreadEnd");
    std::thread([&] { EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0); }).join();
    EXPECT_EQ(WaitForSingleObject(m, 5000), WAIT_ABANDONED);
    EXPECT_TRUE(ReleaseMutex(m));
    CloseHandle(m);
}

TEST(NamedMutex, TimedWaitsFollowTheManualClock) {
    HANDLE m = CreateMutexA(nullptr, FALSE, "Manual");
    ClearFlags("Manual");
    auto holder = StartChild("HoldMutexUntilFlag", {"Manual"});
    ASSERT_TRUE(ovx::testing::WaitUntil([] { return ovx::testing::Exists(SignalFile("Manual.held")); }));
    ovx::platform::UseManualClock();
    std::atomic<DWORD> result{0xDEAD};
    std::thread waiter([&] { result = WaitForSingleObject(m, 60000); });
    // Its deadline is fixed once it waits; real time passing, several of
    // its looks, ends nothing.
    EXPECT_TRUE(ovx::testing::WaitUntil([] { return ovx::platform::ManualClockWaiters() == 1; }, 60000));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(result.load(), 0xDEADu);
    ovx::platform::AdvanceManualClock(60000);
    EXPECT_TRUE(ovx::testing::WaitUntil([&] { return result.load() != 0xDEADu; }));
    if (result.load() == 0xDEADu) ovx::testing::Touch(SignalFile("Manual.release"));
    waiter.join();
    EXPECT_EQ(result.load(), WAIT_TIMEOUT);
    ovx::platform::UseRealClock();
    ovx::testing::Touch(SignalFile("Manual.release"));
    EXPECT_EQ(holder.Wait(), 0);
    CloseHandle(m);
}

// The owner is killed and the next process has its very ids: it is a new
// owner that finds the mutex abandoned, not the owner come back, and it alone
// holds it.
TEST(NamedMutex, AKilledOwnersIdsComingBackDoNotMakeTheOwner) {
    const std::string name = "Global\\Reused";
    HANDLE m = CreateMutexA(nullptr, FALSE, name.c_str());
    ASSERT_NE(m, nullptr);
    for (const char* tag : {"Reused.A", "Reused.B"}) ClearFlags(tag);
    auto first = StartChild("InNewPidNamespace", {SignalFile("Reused.A.held"), "HoldMutexReportingIds", name, "Reused.A"});
    const int firstEnd = first.Wait();
    if (firstEnd == kNoPidNamespace) GTEST_SKIP() << "no pid namespace can be made here, so no ids can be reused";
    ASSERT_EQ(firstEnd, 0);
    EXPECT_EQ(Report("Reused.A"), "1 1 10");

    auto second = StartChild("InNewPidNamespace", {"", "HoldMutexReportingIds", name, "Reused.B"});
    ASSERT_TRUE(ovx::testing::WaitUntil([] { return ovx::testing::Exists(SignalFile("Reused.B.held")); }));
    EXPECT_EQ(Report("Reused.B"), "1 1 11");  // the same ids; abandoned to it
    EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_TIMEOUT);  // it alone holds it
    ovx::testing::Touch(SignalFile("Reused.B.release"));
    EXPECT_EQ(second.Wait(), 11);
    EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);  // abandoned once only
    EXPECT_TRUE(ReleaseMutex(m));
    CloseHandle(m);
}

// Two live processes with the same ids in their own pid namespaces: the
// second waits for the first like any other process.
TEST(NamedMutex, AProcessWithTheOwnersIdsWaitsForTheOwner) {
    const std::string name = "Twins";
    HANDLE m = CreateMutexA(nullptr, FALSE, name.c_str());
    ASSERT_NE(m, nullptr);
    for (const char* tag : {"Twins.A", "Twins.B"}) ClearFlags(tag);
    auto first = StartChild("InNewPidNamespace", {"", "HoldMutexReportingIds", name, "Twins.A"});
    int firstEnd = -1;
    ASSERT_TRUE(ovx::testing::WaitUntil(
        [&] { return ovx::testing::Exists(SignalFile("Twins.A.held")) || (firstEnd = first.Wait(0)) != -1; }));
    if (firstEnd == kNoPidNamespace) GTEST_SKIP() << "no pid namespace can be made here, so no ids can be shared";
    EXPECT_EQ(Report("Twins.A"), "1 1 10");

    auto second = StartChild("InNewPidNamespace", {"", "HoldMutexReportingIds", name, "Twins.B"});
    ASSERT_TRUE(ovx::testing::WaitUntil([] { return ovx::testing::Exists(SignalFile("Twins.B.waiting")); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(ovx::testing::Exists(SignalFile("Twins.B.held"))) << Report("Twins.B");
    ovx::testing::Touch(SignalFile("Twins.A.release"));
    EXPECT_EQ(first.Wait(), 10);
    ASSERT_TRUE(ovx::testing::WaitUntil([] { return ovx::testing::Exists(SignalFile("Twins.B.held")); }));
    EXPECT_EQ(Report("Twins.B"), "1 1 10");
    ovx::testing::Touch(SignalFile("Twins.B.release"));
    EXPECT_EQ(second.Wait(), 10);
    CloseHandle(m);
}

// A process stopped while it holds the namespace fails the others' calls
// that need it after a bound, not for as long as it stays stopped; they work
// again once it lets go.
TEST(NamedMutexNamespace, AStuckHolderFailsOthersCallsAfterTheBoundUntilItLetsGo) {
    for (const char* call : {"mutex", "ini"}) {
        SCOPED_TRACE(call);
        const std::string tag = std::string("Stuck.") + call;
        ClearFlags(tag);
        std::remove(SignalFile(tag + ".tried").c_str());
        std::remove(SignalFile(tag + ".gone").c_str());
        auto holder = StartChild("HoldNamespace", {tag});
        ASSERT_TRUE(ovx::testing::WaitUntil([&] { return ovx::testing::Exists(SignalFile(tag + ".held")); }, 30000));
        auto user = StartChild("UseTheNamespaceOfAStuckHolder", {tag, call});
        // A safety net: the call gives up after two seconds.
        EXPECT_TRUE(ovx::testing::WaitUntil([&] { return ovx::testing::Exists(SignalFile(tag + ".tried")); }, 60000));
        ovx::testing::Touch(SignalFile(tag + ".release"));
        EXPECT_EQ(holder.Wait(), 0);
        ovx::testing::Touch(SignalFile(tag + ".gone"));
        EXPECT_EQ(user.Wait(), 0) << "1: worked while held; 2: another error; 3: gave up early; 4: failed after";
    }
}

// Another program holds an object's file exclusively: making or opening
// that name fails at once, not for as long as it holds the file, and other
// names work meanwhile; the name works again once it lets go.
TEST(NamedMutexNamespace, AFileHeldByAnotherProgramFailsItsNameAtOnceAndNoOther) {
    ClearFlags("Foreign");
    auto holder = StartChild("HoldFlock", {ovx::platform::MachineRoot() + "/objects/mutex.Foreign", "Foreign"});
    ASSERT_TRUE(ovx::testing::WaitUntil([] { return ovx::testing::Exists(SignalFile("Foreign.held")); }, 30000));
    for (const bool opening : {false, true}) {
        SCOPED_TRACE(opening ? "OpenMutexA" : "CreateMutexA");
        const auto start = std::chrono::steady_clock::now();
        SetLastError(0);
        HANDLE m = opening ? OpenMutexA(SYNCHRONIZE, FALSE, "Foreign") : CreateMutexA(nullptr, FALSE, "Foreign");
        const DWORD error = GetLastError();
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(m, nullptr);
        EXPECT_EQ(error, static_cast<DWORD>(ERROR_SHARING_VIOLATION));
        EXPECT_LT(took, ovx::platform::kStuckHolderBound) << "waited for the holder";
        if (m) CloseHandle(m);
    }
    HANDLE other = CreateMutexA(nullptr, FALSE, "BesideTheForeign");
    EXPECT_NE(other, nullptr) << "error " << GetLastError();
    EXPECT_EQ(StartChild("TryMutex", {"BesideTheForeign", "0"}).Wait(), 10);
    ovx::testing::Touch(SignalFile("Foreign.release"));
    EXPECT_EQ(holder.Wait(), 0) << "21: still held when the safety net ran out";
    HANDLE m = CreateMutexA(nullptr, FALSE, "Foreign");
    const DWORD made = GetLastError();
    EXPECT_NE(m, nullptr);
    EXPECT_EQ(made, static_cast<DWORD>(ERROR_SUCCESS));  // made afresh: nobody holds the file now
    EXPECT_EQ(StartChild("TryMutex", {"Foreign", "0"}).Wait(), 10);
    if (m) CloseHandle(m);
    if (other) CloseHandle(other);
}

// Holds the namespace and an object's file exclusively, as a process making
// the object, or closing it for the last time, does for a moment, until it
// is killed. Its memory is large, so that its end takes a while: the kernel
// hands its namespace lock on at once, and closes its files only once that
// memory is given back.
OVX_CHILD_PROCESS(HoldTheNamespaceAndAnObjectsFile) {  // args: name, file length, tag
    if (mmap(nullptr, 256 << 20, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0) == MAP_FAILED)
        return 20;
    const ovx::platform::detail::NamespaceLock lock;
    if (!lock.Held()) return 20;
    const int fd = ovx::platform::OpenHostFile(ovx::platform::MachineRoot() + "/objects/mutex." + args[0],
                                               O_RDWR | O_CREAT | O_CLOEXEC);
    if (fd < 0 || flock(fd, LOCK_EX | LOCK_NB) != 0 || ftruncate(fd, std::stoi(args[1])) != 0) return 20;
    ovx::testing::Touch(SignalFile(args[2] + ".held"));
    for (;;) pause();
}

// Touches "<tag>.waiting", then makes ("create") or opens ("open") each
// named mutex in turn, and writes "<handle got> <last error>" for each to
// "<tag>.results".
OVX_CHILD_PROCESS(MakeOrOpenMutexes) {  // args: tag, ("create" | "open", name)...
    ovx::testing::Touch(SignalFile(args[0] + ".waiting"));
    std::ostringstream results;
    std::vector<HANDLE> handles;
    for (size_t i = 1; i + 1 < args.size(); i += 2) {
        HANDLE m = args[i] == "create" ? CreateMutexA(nullptr, FALSE, args[i + 1].c_str())
                                       : OpenMutexA(SYNCHRONIZE, FALSE, args[i + 1].c_str());
        results << (m != nullptr) << ' ' << GetLastError() << ' ';
        handles.push_back(m);
    }
    for (HANDLE m : handles)
        if (m) CloseHandle(m);
    ovx::testing::WriteWholeFile(SignalFile(args[0] + ".results"), results.str());
    return 0;
}

struct KilledInsideCase {
    const char* what;
    int fileLength;                  // what the holder left in the object's file
    std::vector<std::string> calls;  // the waiter's, on "Dead" (the holder's name) or others
    const char* results;             // "<handle got> <last error>" for each
};

void PrintTo(const KilledInsideCase& c, std::ostream* out) { *out << c.what; }

const KilledInsideCase kKilledInside[] = {
    // Made afresh: nobody holds it once the dead holder's files are closed.
    {"making it, the file still empty", 0, {"create", "Dead"}, "1 0 "},
    {"making it or closing it for the last time", 4096, {"create", "Dead"}, "1 0 "},
    // Not there at all (ERROR_FILE_NOT_FOUND), rather than held by another.
    {"opening it", 4096, {"open", "Dead"}, "0 2 "},
    // The first call, on another name, takes the lock from the dead; the
    // holder's own name right after it finds the dead holder's file gone.
    {"another name first", 4096, {"create", "Living", "create", "Dead"}, "1 0 1 0 "},
};

class NamedMutexKilledInside : public ::testing::TestWithParam<KilledInsideCase> {};

// A process of ours killed while it holds the namespace and an object's
// file exclusively: the process waiting for the namespace makes or opens
// the name as if the dead had never held it, rather than failing it as
// held by another program.
TEST_P(NamedMutexKilledInside, LeavesTheNameToTheProcessWaitingForIt) {
    const KilledInsideCase& c = GetParam();
    const std::string tag = std::string("Inside.") + c.what;
    auto holder = StartChild("HoldTheNamespaceAndAnObjectsFile", {"Dead", std::to_string(c.fileLength), tag});
    ASSERT_TRUE(ovx::testing::WaitUntil([&] { return ovx::testing::Exists(SignalFile(tag + ".held")); }, 30000));
    std::vector<std::string> args{tag};
    args.insert(args.end(), c.calls.begin(), c.calls.end());
    auto waiter = StartChild("MakeOrOpenMutexes", args);
    ASSERT_TRUE(ovx::testing::WaitUntil([&] { return ovx::testing::Exists(SignalFile(tag + ".waiting")); }, 30000));
    holder.Kill();
    EXPECT_EQ(holder.Wait(), 128 + SIGKILL);
    ASSERT_EQ(waiter.Wait(), 0);
    std::ifstream in(SignalFile(tag + ".results"));
    std::stringstream results;
    results << in.rdbuf();
    EXPECT_EQ(results.str(), c.results) << "error 32: ERROR_SHARING_VIOLATION, 6: ERROR_INVALID_HANDLE";
}

INSTANTIATE_TEST_SUITE_P(Holders, NamedMutexKilledInside, ::testing::ValuesIn(kKilledInside));

// A holder that died holding the namespace leaves it to the next caller.
TEST(NamedMutexNamespace, AHolderKilledWhileHoldingItLeavesItToTheNext) {
    ClearFlags("Killed");
    auto holder = StartChild("HoldNamespace", {"Killed"});
    ASSERT_TRUE(ovx::testing::WaitUntil([] { return ovx::testing::Exists(SignalFile("Killed.held")); }, 30000));
    holder.Kill();
    holder.Wait();
    const NamespaceCall call = CallNeedingTheNamespace(false);
    EXPECT_TRUE(call.worked) << "error " << call.error;
    EXPECT_LT(call.took, ovx::platform::kStuckHolderBound) << "waited for the dead";
    EXPECT_TRUE(CallNeedingTheNamespace(true).worked);
}

}  // namespace
