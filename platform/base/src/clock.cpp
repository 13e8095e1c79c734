// The platform clock.
//
// Simulated time follows the host's CLOCK_MONOTONIC (milliseconds since
// boot, the same clock in every process of the machine): at scale 1 it is
// that clock, so GetTickCount keeps its Windows meaning. "clock.scale" holds
// the factor, and SetTimeScale adds the moment of the change and the
// simulated time then ("factor origin base"): from there on
//     now = base + (monotonic - origin) * factor,
// the same in every process of the root, and continuous across a change of
// scale. A file with the factor alone counts from boot. A process re-reads
// the file at most every 100 real milliseconds, so a scale set by another
// process takes effect there shortly; NowMs never goes backwards within a
// process.

#include <ovx/platform/clock.h>
#include <ovx/platform/machine_root.h>
#include <win/kernel.h>

#include "internal.h"

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace ovx::platform {
namespace {

// Reads CLOCK_MONOTONIC as fractional milliseconds, so tv_sec 5 and tv_nsec 250000000 give 5250.0.
// At factor 1 with origin and base at zero, simulated time is exactly this value.
double RealNowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) * 1000.0 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// One straight piece of the simulated timeline. The defaults (factor 1, origin 0, base 0) make At
// return the real value unchanged. That default is what a missing or unreadable file gives, and a
// file holding only a factor keeps origin and base at zero.
struct ScaleRule {
    double factor = 1.0;
    double origin = 0.0;  // real ms of the change
    double base = 0.0;    // simulated ms at the change
    // Example: with factor 2, origin 1000 and base 1500, At(1300) = 1500 + (1300 - 1000) * 2 =
    // 2100.
    double At(double realMs) const { return base + (realMs - origin) * factor; }
};

// Per-process copy of the rule from clock.scale. lastReadRealMs starts far in the past, so the
// first CurrentRule call always reads the file.
struct ScaleCache {
    std::mutex lock;
    ScaleRule rule;
    double lastReadRealMs = -1e18;
};
ScaleCache& Scale() {
    static ScaleCache* cache = new ScaleCache;  // never destroyed: used during exit
    return *cache;
}

std::string ScaleFile() { return detail::RootPathNoLayout() + "/clock.scale"; }

// Parses at most 127 bytes as "factor [origin base]". A factor that is missing, not finite or not
// positive gives the default rule. Origin and base are taken only as a pair. "2" gives At(r) = 2r,
// "2 1000 1500" gives the example above, and "2 1000" keeps origin and base at zero, counting from
// boot at factor 2.
ScaleRule ReadScaleFile() {
    ScaleRule rule;
    FILE* f = detail::OpenHostFileForReading(ScaleFile());
    if (!f) return rule;
    char text[128] = {};
    const std::size_t n = std::fread(text, 1, sizeof text - 1, f);
    std::fclose(f);
    text[n] = 0;
    char* end = nullptr;
    const double factor = std::strtod(text, &end);
    if (end == text || !std::isfinite(factor) || factor <= 0.0) return rule;
    rule.factor = factor;
    char* next = nullptr;
    const double origin = std::strtod(end, &next);
    if (next != end && std::isfinite(origin)) {
        char* last = nullptr;
        const double base = std::strtod(next, &last);
        if (last != next && std::isfinite(base)) {
            rule.origin = origin;
            rule.base = base;
        }
    }
    return rule;
}

// Rereads the file only when at least kScaleRereadRealMs of real time has passed since the last
// read, and otherwise returns the cached rule. It returns a copy, so callers evaluate At without
// holding the lock.
ScaleRule CurrentRule() {
    ScaleCache& c = Scale();
    const double now = RealNowMs();
    std::lock_guard guard(c.lock);
    if (now - c.lastReadRealMs >= kScaleRereadRealMs) {
        c.rule = ReadScaleFile();
        c.lastReadRealMs = now;
    }
    return c.rule;
}

// While active is set, NowMs returns now, and only AdvanceManualClock moves it. SleepMs callers
// block on advanced until now reaches their target. waiters counts those sleepers plus counted
// Deadlines, so a driver can see how many are blocked. listener runs after each advance.
struct ManualClock {
    std::mutex lock;
    std::condition_variable advanced;
    std::atomic<bool> active{false};
    std::uint64_t now = 0;
    void (*listener)() = nullptr;
    std::atomic<std::size_t> waiters{0};
};
ManualClock& Manual() {
    static ManualClock* clock = new ManualClock;
    return *clock;
}

// The largest value NowMs has returned in this process. A reread rule or another process's scale
// change that would give a smaller value is answered with this instead.
std::atomic<std::uint64_t> lastNow{0};

}  // namespace

double TimeScale() { return CurrentRule().factor; }

// A factor that is not finite or not positive becomes 1. The new base is the simulated time under
// the rule now in the file, read fresh rather than from the cache, so time stays continuous.
// Example: file "1 0 0", real time 5000, SetTimeScale(3) writes "3 5000 5000", and 100 real ms
// later NowMs gives 5300.
void SetTimeScale(double factor) {
    if (!std::isfinite(factor) || factor <= 0.0) factor = 1.0;
    ScaleCache& c = Scale();
    // Holding the cache lock keeps CurrentRule in this process from rereading the file between the
    // write and the cache update.
    std::lock_guard guard(c.lock);
    const double now = RealNowMs();
    ScaleRule rule;
    rule.factor = factor;
    rule.origin = now;
    rule.base = ReadScaleFile().At(now);
    // Written through a temporary file and a rename, so another process never
    // reads half a rule.
    const std::string path = ScaleFile();
    // The pid suffix keeps the temporary names of processes changing the scale at once apart. If
    // the temporary file cannot be opened, the shared file stays as it was, while this process
    // still uses the new rule until its next reread.
    const std::string temp = path + ".tmp" + std::to_string(getpid());
    if (FILE* f = std::fopen(temp.c_str(), "w")) {
        std::fprintf(f, "%.17g %.17g %.17g\n", rule.factor, rule.origin, rule.base);
        std::fclose(f);
        std::rename(temp.c_str(), path.c_str());
    }
    // Setting the read time to now makes this process use the new rule at once instead of
    // rereading the file within the interval.
    c.rule = rule;
    c.lastReadRealMs = now;
}

// In manual mode it returns the stepped value as is. Otherwise it applies the rule, clamps
// negative results to 0 and raises lastNow only when the new value is larger. A smaller computed
// value, after a reread of a changed file, returns the earlier maximum, so results never decrease
// within a process.
std::uint64_t NowMs() {
    ManualClock& m = Manual();
    if (m.active.load(std::memory_order_acquire)) {
        std::lock_guard guard(m.lock);
        return m.now;
    }
    const double at = CurrentRule().At(RealNowMs());
    const auto scaled = static_cast<std::uint64_t>(at > 0 ? at : 0);
    std::uint64_t previous = lastNow.load(std::memory_order_relaxed);
    // compare_exchange_weak reloads previous on failure, so the loop ends once lastNow is at least
    // scaled, whichever thread raised it.
    while (scaled > previous && !lastNow.compare_exchange_weak(previous, scaled)) {
    }
    return scaled > previous ? scaled : previous;
}

// Uses only the factor, not origin or base, so 1000 simulated ms at factor 4 is 250 real ms. The
// factor is read at the call, so a later change does not stretch sleeps or deadlines already
// converted.
double RealMsFor(std::uint64_t simulatedMs) { return static_cast<double>(simulatedMs) / TimeScale(); }

// In manual mode it waits until manual time reaches now + ms or the manual clock is switched off,
// counting itself in waiters meanwhile. In real mode a zero wait only yields the thread, and any
// other wait sleeps the real equivalent.
void SleepMs(std::uint64_t ms) {
    ManualClock& m = Manual();
    if (m.active.load(std::memory_order_acquire)) {
        std::unique_lock guard(m.lock);
        const std::uint64_t until = m.now + ms;
        ++m.waiters;
        // The predicate is rechecked after each wakeup. Testing active lets UseRealClock release
        // sleepers whose target manual time would never come.
        m.advanced.wait(guard, [&] { return m.now >= until || !m.active.load(); });
        --m.waiters;
        return;
    }
    if (ms == 0) {
        std::this_thread::yield();
        return;
    }
    const double real = RealMsFor(ms);
    std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(real));
}

// The manual clock starts at the current simulated time, so switching creates no jump. A second
// call while it is active keeps the stepped value. The start is read before the lock because
// NowMs, still in real mode, does not need it.
void UseManualClock() {
    ManualClock& m = Manual();
    if (m.active.load()) return;
    const std::uint64_t start = NowMs();
    std::lock_guard guard(m.lock);
    m.now = start;
    m.active.store(true, std::memory_order_release);
}

// The listener is copied under the lock and called after it is released, so a listener may call
// back into the clock without blocking on m.lock. now moves even while the manual clock is
// inactive.
void AdvanceManualClock(std::uint64_t ms) {
    ManualClock& m = Manual();
    void (*listener)() = nullptr;
    {
        std::lock_guard guard(m.lock);
        m.now += ms;
        listener = m.listener;
    }
    m.advanced.notify_all();
    if (listener) listener();
}

// Clearing active under the lock before notifying means a sleeper that is between its predicate
// check and its wait cannot miss the wakeup.
void UseRealClock() {
    ManualClock& m = Manual();
    {
        std::lock_guard guard(m.lock);
        m.active.store(false, std::memory_order_release);
    }
    m.advanced.notify_all();
}

bool ManualClockActive() { return Manual().active.load(std::memory_order_acquire); }

std::size_t ManualClockWaiters() { return Manual().waiters.load(); }

namespace detail {

void SetClockAdvanceListener(void (*listener)()) {
    ManualClock& m = Manual();
    std::lock_guard guard(m.lock);
    m.listener = listener;
}

// An INFINITE deadline never expires. In manual mode the end is in simulated time, and a nonzero
// wait counts in waiters for the Deadline's lifetime. In real mode the end is a steady_clock
// point, with the wait converted by the factor at construction.
Deadline::Deadline(DWORD milliseconds)
    : infinite_(milliseconds == INFINITE), endSimulatedMs_(0), manual_(ManualClockActive()) {
    if (infinite_) return;
    if (manual_) {
        endSimulatedMs_ = NowMs() + milliseconds;
        counted_ = milliseconds > 0;  // a look without waiting is no wait
        if (counted_) ++Manual().waiters;
    } else {
        realEnd_ = std::chrono::steady_clock::now() +
                   std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                       std::chrono::duration<double, std::milli>(RealMsFor(milliseconds)));
    }
}

Deadline::~Deadline() {
    if (counted_) --Manual().waiters;
}

bool Deadline::Expired() const {
    if (infinite_) return false;
    // manual_ is fixed at construction: a deadline made under the real clock keeps using
    // steady_clock after UseManualClock, and a manual one keeps reading NowMs after UseRealClock.
    if (manual_) return NowMs() >= endSimulatedMs_;
    return std::chrono::steady_clock::now() >= realEnd_;
}

// A finite real deadline gives its own end. Manual deadlines give now + 50 ms, because their end
// arrives through AdvanceManualClock, not through the passing of real time.
std::chrono::steady_clock::time_point Deadline::NextRealCheck() const {
    const auto now = std::chrono::steady_clock::now();
    // Infinite waits still look again now and then, which costs nothing and
    // lets waits on objects of other processes make progress.
    if (infinite_ || manual_) return now + std::chrono::milliseconds(50);
    return realEnd_;
}

}  // namespace detail
}  // namespace ovx::platform

using namespace ovx::platform;

// INFINITE never returns. It sleeps a simulated day at a time, so in manual mode each day must be
// advanced.
void Sleep(DWORD milliseconds) {
    if (milliseconds == INFINITE) {
        for (;;) SleepMs(24ull * 3600 * 1000);
    }
    SleepMs(milliseconds);
}

// Truncated to 32 bits, so it wraps every 2^32 simulated ms (about 49.7 days), as on Windows.
DWORD GetTickCount() { return static_cast<DWORD>(NowMs()); }
ULONGLONG GetTickCount64() { return NowMs(); }

// The performance counter counts simulated microseconds.
BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
    if (!frequency) return detail::Fail(ERROR_NOACCESS);
    frequency->QuadPart = 1000000;
    return TRUE;
}

// Microseconds at a fixed frequency of 1000000. Real mode uses the rule's fractional value rather
// than NowMs, so At = 1234.567 gives 1234567. Manual mode has whole-millisecond steps only: 1234
// gives 1234000.
BOOL QueryPerformanceCounter(LARGE_INTEGER* count) {
    if (!count) return detail::Fail(ERROR_NOACCESS);
    if (ManualClockActive()) {
        count->QuadPart = static_cast<LONGLONG>(NowMs() * 1000);
        return TRUE;
    }
    count->QuadPart = static_cast<LONGLONG>(CurrentRule().At(RealNowMs()) * 1000.0);
    return TRUE;
}

namespace {

// While fixed, every SYSTEMTIME reports the UTC instant in seconds with zero milliseconds. The
// host's CLOCK_REALTIME is ignored then.
struct WallClock {
    std::mutex lock;  // also orders changes of the time zone against conversions
    bool fixed = false;
    std::int64_t seconds = 0;
};
WallClock& Wall() {
    static WallClock* clock = new WallClock;
    return *clock;
}

// Turns C calendar fields into SYSTEMTIME: tm_year counts from 1900 and tm_mon from 0. A leap
// second (tm_sec 60) is reported as 59.
void CalendarTime(const tm& parts, WORD milliseconds, SYSTEMTIME* out) {
    out->wYear = static_cast<WORD>(parts.tm_year + 1900);
    out->wMonth = static_cast<WORD>(parts.tm_mon + 1);
    out->wDayOfWeek = static_cast<WORD>(parts.tm_wday);
    out->wDay = static_cast<WORD>(parts.tm_mday);
    out->wHour = static_cast<WORD>(parts.tm_hour);
    out->wMinute = static_cast<WORD>(parts.tm_min);
    out->wSecond = static_cast<WORD>(parts.tm_sec > 59 ? 59 : parts.tm_sec);
    out->wMilliseconds = milliseconds;
}

// Wall time comes from CLOCK_REALTIME or the fixed value, never from the simulated clock, so the
// time scale does not affect it. The lock also covers localtime_r, so a concurrent
// SetLocalTimeZone cannot change TZ mid-conversion.
void FillSystemTime(SYSTEMTIME* out, bool local) {
    if (!out) return;
    WallClock& wall = Wall();
    std::lock_guard guard(wall.lock);
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    if (wall.fixed) {
        ts.tv_sec = static_cast<time_t>(wall.seconds);
        ts.tv_nsec = 0;
    }
    tm parts{};
    if (local) {
        localtime_r(&ts.tv_sec, &parts);
    } else {
        gmtime_r(&ts.tv_sec, &parts);
    }
    CalendarTime(parts, static_cast<WORD>(ts.tv_nsec / 1000000), out);
}
}  // namespace

void GetLocalTime(SYSTEMTIME* time) { FillSystemTime(time, true); }

namespace ovx::platform {

void FixWallClock(std::int64_t utcSecondsSince1970) {
    WallClock& wall = Wall();
    std::lock_guard guard(wall.lock);
    wall.fixed = true;
    wall.seconds = utcSecondsSince1970;
}

void UseHostWallClock() {
    WallClock& wall = Wall();
    std::lock_guard guard(wall.lock);
    wall.fixed = false;
}

// An empty rule removes TZ, so the C library falls back to its default zone. tzset applies the
// change to later localtime_r calls, made under the same lock.
void SetLocalTimeZone(const std::string& rule) {
    WallClock& wall = Wall();
    std::lock_guard guard(wall.lock);
    if (rule.empty()) {
        unsetenv("TZ");
    } else {
        setenv("TZ", rule.c_str(), 1);
    }
    tzset();
}

}  // namespace ovx::platform
void GetSystemTime(SYSTEMTIME* time) { FillSystemTime(time, false); }

// FILETIME counts 100 ns ticks since 1601. Values with the top bit set, and dates after year
// 30827, fail. Example: 11644473600 * 10^7 + 5000000 ticks give 0 Unix seconds, which is
// 1970-01-01 00:00:00.500.
BOOL FileTimeToSystemTime(const FILETIME* fileTime, SYSTEMTIME* systemTime) {
    if (!fileTime || !systemTime) return detail::Fail(ERROR_INVALID_PARAMETER);
    const std::uint64_t ticks = (static_cast<std::uint64_t>(fileTime->dwHighDateTime) << 32) | fileTime->dwLowDateTime;
    if (ticks >> 63) return detail::Fail(ERROR_INVALID_PARAMETER);
    constexpr std::uint64_t kTicksPerSecond = 10000000ull;
    constexpr std::int64_t kUnixEpochSeconds = 11644473600ll;  // 1601-01-01 to 1970-01-01
    const time_t seconds = static_cast<time_t>(static_cast<std::int64_t>(ticks / kTicksPerSecond) - kUnixEpochSeconds);
    tm parts{};
    if (!gmtime_r(&seconds, &parts) || parts.tm_year + 1900 > 30827) return detail::Fail(ERROR_INVALID_PARAMETER);
    CalendarTime(parts, static_cast<WORD>((ticks % kTicksPerSecond) / 10000), systemTime);
    return TRUE;
}

// Adds the zone offset in force at that instant, taken from tm_gmtoff and converted to ticks: an
// offset of +3600 s adds 36000000000 ticks. A negative offset that would go before 1601 fails.
BOOL FileTimeToLocalFileTime(const FILETIME* fileTime, FILETIME* localFileTime) {
    if (!fileTime || !localFileTime) return detail::Fail(ERROR_INVALID_PARAMETER);
    const std::uint64_t ticks = (static_cast<std::uint64_t>(fileTime->dwHighDateTime) << 32) | fileTime->dwLowDateTime;
    constexpr std::uint64_t kTicksPerSecond = 10000000ull;
    constexpr std::int64_t kUnixEpochSeconds = 11644473600ll;
    const time_t seconds = static_cast<time_t>(static_cast<std::int64_t>(ticks / kTicksPerSecond) - kUnixEpochSeconds);
    tm parts{};
    {
        std::lock_guard guard(Wall().lock);  // the time zone may be changing
        if (!localtime_r(&seconds, &parts)) return detail::Fail(ERROR_INVALID_PARAMETER);
    }
    const std::int64_t shifted = static_cast<std::int64_t>(ticks) + static_cast<std::int64_t>(parts.tm_gmtoff) *
                                                                        static_cast<std::int64_t>(kTicksPerSecond);
    if (shifted < 0) return detail::Fail(ERROR_INVALID_PARAMETER);
    localFileTime->dwLowDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(shifted));
    localFileTime->dwHighDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(shifted) >> 32);
    return TRUE;
}
