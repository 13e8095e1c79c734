// The platform clock: time scale (within and across processes) and the
// manual clock.

#include <ovx/platform/clock.h>
#include <ovx/platform/machine_root.h>
#include <ovx/testing/machine.h>
#include <win/kernel.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <thread>

using namespace ovx::platform;

namespace {

// Measures real elapsed time on the host's steady clock, which the platform's time scale does not
// touch, so the tests can bound how far the scaled clock moved.
double RealMsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The scale starts at 1 and is saved under the machine root in clock.scale, where other processes
// of the same root read it.
TEST(TimeScale, DefaultsToOneAndIsWrittenForTheRoot) {
    EXPECT_EQ(TimeScale(), 1.0);
    SetTimeScale(25);
    EXPECT_EQ(TimeScale(), 25.0);
    std::ifstream file(MachineRoot() + "/clock.scale");
    double written = 0;
    file >> written;
    EXPECT_EQ(written, 25.0);
    // At scale 25, 1000 platform milliseconds take 1000 / 25 = 40 real milliseconds.
    EXPECT_DOUBLE_EQ(RealMsFor(1000), 40.0);
    // Put back to 1 so later tests start from the default scale.
    SetTimeScale(1);
}

TEST(TimeScale, AChangeOfScaleKeepsTheTimeContinuous) {
    const auto start = std::chrono::steady_clock::now();
    // The scale changes between the two readings, so NowMs must carry on from its current value
    // and not be recomputed from uptime at the new rate.
    const std::uint64_t before = NowMs();
    SetTimeScale(1000);
    const std::uint64_t after = NowMs();
    const double real = RealMsSince(start);
    // The 2 ms added to the real time leaves slack for the two calls; at scale 1000 that allows up
    // to 2000 extra platform milliseconds.
    EXPECT_GE(after, before);
    // What the real time between allows at the new scale; no jump to a
    // thousand times the machine's uptime.
    EXPECT_LE(static_cast<double>(after - before), (real + 2.0) * 1000.0);
    SetTimeScale(1);
    // Going back to scale 1 must not move time backwards either.
    EXPECT_GE(NowMs(), after);
}

TEST(TimeScale, SleepPassesFasterAndTicksRunFaster) {
    SetTimeScale(100);
    const auto start = std::chrono::steady_clock::now();
    const DWORD ticksBefore = GetTickCount();
    // The real lower bound has 1 ms of slack. The upper bound only shows the sleep was scaled, and
    // GetTickCount must count the full 2000 scaled milliseconds.
    Sleep(2000);  // 20 real milliseconds
    const double real = RealMsSince(start);
    const DWORD ticks = GetTickCount() - ticksBefore;
    EXPECT_GE(real, 19.0);
    EXPECT_LT(real, 1500.0);
    EXPECT_GE(ticks, 2000u);
    SetTimeScale(1);
}

// Runs in a child process. It writes its own scale and NowMs to a file under the shared machine
// root and returns 1 if the file cannot be created; %.17g prints the double with enough digits to
// read back the exact value.
OVX_CHILD_PROCESS(ReportClock) {
    std::FILE* f = std::fopen((MachineRoot() + "/clock.report").c_str(), "w");
    if (!f) return 1;
    std::fprintf(f, "%.17g %llu\n", TimeScale(), static_cast<unsigned long long>(NowMs()));
    std::fclose(f);
    return 0;
}

TEST(TimeScale, ProcessesOfOneRootShareScaleAndTime) {
    SetTimeScale(40);
    const std::uint64_t before = NowMs();
    auto child = ovx::testing::StartChild("ReportClock");
    ASSERT_EQ(child.Wait(), 0);
    const std::uint64_t after = NowMs();
    std::ifstream report(MachineRoot() + "/clock.report");
    double scale = 0;
    unsigned long long childNow = 0;
    report >> scale >> childNow;
    EXPECT_EQ(scale, 40.0);
    // The child's time falls between the parent's two readings, so its clock continues the
    // parent's and does not start again.
    EXPECT_GE(childNow, before);
    EXPECT_LE(childNow, after);
    SetTimeScale(1);
}

TEST(ManualClock, TimeMovesOnlyWhenAdvanced) {
    UseManualClock();
    ASSERT_TRUE(ManualClockActive());
    const std::uint64_t start = NowMs();
    const DWORD ticks = GetTickCount();
    // Real time passes, but a manual clock must not move.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(NowMs(), start);
    std::atomic<bool> woke{false};
    std::thread sleeper([&] {
        Sleep(500);
        woke = true;
    });
    // Its 500 ms count from the moment it fell asleep.
    EXPECT_TRUE(ovx::testing::WaitUntil([] { return ManualClockWaiters() == 1; }, 60000));
    // 499 leaves the sleeper one millisecond short; the 20 real milliseconds that follow give it
    // time to wake too early if it were going to.
    AdvanceManualClock(499);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(woke.load());
    // This last millisecond reaches its deadline of start + 500.
    AdvanceManualClock(1);
    EXPECT_TRUE(ovx::testing::WaitUntil([&] { return woke.load(); }, 10000));
    if (!woke) UseRealClock();  // never leave the sleeper hanging
    sleeper.join();
    EXPECT_EQ(ManualClockWaiters(), 0u);
    EXPECT_EQ(NowMs(), start + 500);
    EXPECT_EQ(GetTickCount() - ticks, 500u);
    LARGE_INTEGER frequency, counter;
    ASSERT_TRUE(QueryPerformanceFrequency(&frequency));
    ASSERT_TRUE(QueryPerformanceCounter(&counter));
    // The counter is NowMs scaled by the frequency. For example, a frequency of 10,000,000 and
    // 1500 ms gives 1500 * 10,000,000 / 1000 = 15,000,000,000.
    EXPECT_EQ(counter.QuadPart, static_cast<LONGLONG>((start + 500) * frequency.QuadPart / 1000));
    UseRealClock();
}

TEST(ManualClock, TimedWaitsEndWhenTheClockPassesTheirDeadline) {
    UseManualClock();
    // A manual-reset event that starts unsignaled, so only the timeout can end the wait.
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(event, nullptr);
    // 0xDEAD stands for "not yet returned" until the waiter stores its result.
    std::atomic<DWORD> result{0xDEAD};
    std::thread waiter([&] { result = WaitForSingleObject(event, 1000); });
    // Its deadline is fixed once it waits; real time passing ends nothing.
    EXPECT_TRUE(ovx::testing::WaitUntil([] { return ManualClockWaiters() == 1; }, 60000));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(result.load(), 0xDEADu);
    // Advancing exactly the 1000 ms timeout reaches the deadline, so the wait must end with
    // WAIT_TIMEOUT rather than a signal.
    AdvanceManualClock(1000);
    EXPECT_TRUE(ovx::testing::WaitUntil([&] { return result.load() != 0xDEADu; }, 10000));
    // If the clock never released it, signalling the event ends the wait so that join cannot hang.
    if (result.load() == 0xDEADu) SetEvent(event);
    waiter.join();
    EXPECT_EQ(result.load(), WAIT_TIMEOUT);
    EXPECT_EQ(ManualClockWaiters(), 0u);
    CloseHandle(event);
    UseRealClock();
}

TEST(WallClock, LocalAndSystemTimeAreTheHostsTime) {
    SYSTEMTIME utc{};
    GetSystemTime(&utc);
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    gmtime_r(&now, &parts);
    // tm_year counts from 1900 and tm_mon from 0, while tm_wday and wDayOfWeek both count from
    // Sunday as 0.
    EXPECT_EQ(utc.wYear, parts.tm_year + 1900);
    EXPECT_EQ(utc.wMonth, parts.tm_mon + 1);
    EXPECT_EQ(utc.wDayOfWeek, parts.tm_wday);
    EXPECT_LT(utc.wMilliseconds, 1000);
    SYSTEMTIME local{};
    GetLocalTime(&local);
    // The host's time zone is not known here, so local time gets only a loose check.
    EXPECT_GE(local.wYear, 2000);
}

// FILETIME counts 100-nanosecond ticks from 1601-01-01 UTC; the first case is that moment, a
// Monday, so its day of week is 1.
TEST(WallClock, FileTimesBecomeCalendarTimesInUtc) {
    struct Case {
        ULONGLONG ticks;
        SYSTEMTIME expected;  // year, month, day of week, day, hour, minute, second, ms
    } const cases[] = {
        {0, {1601, 1, 1, 1, 0, 0, 0, 0}},
        {116444736000000000ull, {1970, 1, 4, 1, 0, 0, 0, 0}},
        {125962992000000000ull, {2000, 2, 2, 29, 12, 0, 0, 0}},
        {132593742001230000ull, {2021, 3, 4, 4, 23, 30, 0, 123}},
    };
    for (const Case& c : cases) {
        // Splits the 64-bit count into the low and high DWORD halves of a FILETIME.
        const FILETIME file{static_cast<DWORD>(c.ticks), static_cast<DWORD>(c.ticks >> 32)};
        SYSTEMTIME t{};
        ASSERT_TRUE(FileTimeToSystemTime(&file, &t)) << c.ticks;
        // memcmp checks every field at once, day of week included, so each expected value is
        // listed in SYSTEMTIME's field order.
        EXPECT_EQ(std::memcmp(&t, &c.expected, sizeof t), 0)
            << c.ticks << ": " << t.wYear << "-" << t.wMonth << "-" << t.wDay << " " << t.wHour << ":" << t.wMinute
            << ":" << t.wSecond << "." << t.wMilliseconds << " dow " << t.wDayOfWeek;
    }
    // A high word of 0x80000000 sets the top bit of the 64-bit count, and the conversion must
    // refuse it.
    const FILETIME beyond{0, 0x80000000u};
    SYSTEMTIME t{};
    EXPECT_FALSE(FileTimeToSystemTime(&beyond, &t));
    EXPECT_FALSE(FileTimeToSystemTime(nullptr, &t));
}

}  // namespace
