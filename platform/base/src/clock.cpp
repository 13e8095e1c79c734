// The platform clock.
//
// Scaled time is the host's CLOCK_MONOTONIC (milliseconds since boot, the
// same clock in every process of the machine) multiplied by the root's time
// scale. Every process under a root therefore reads the same simulated time
// without having to agree on an epoch, and GetTickCount keeps its Windows
// meaning (milliseconds since the machine started) at scale 1. A process
// re-reads "clock.scale" at most every 100 real milliseconds, so a scale set
// by another process takes effect there shortly; NowMs never goes backwards
// within a process even if the scale is lowered.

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

double RealNowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) * 1000.0 + static_cast<double>(ts.tv_nsec) / 1e6;
}

struct ScaleCache {
    std::mutex lock;
    double value = 1.0;
    double lastReadRealMs = -1e18;
};
ScaleCache& Scale() {
    static ScaleCache* cache = new ScaleCache;  // never destroyed: used during exit
    return *cache;
}

std::string ScaleFile() { return detail::RootPathNoLayout() + "/clock.scale"; }

double ReadScaleFile() {
    FILE* f = std::fopen(ScaleFile().c_str(), "r");
    if (!f) return 1.0;
    char text[64] = {};
    const std::size_t n = std::fread(text, 1, sizeof text - 1, f);
    std::fclose(f);
    text[n] = 0;
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    if (end == text || !std::isfinite(v) || v <= 0.0) return 1.0;
    return v;
}

struct ManualClock {
    std::mutex lock;
    std::condition_variable advanced;
    std::atomic<bool> active{false};
    std::uint64_t now = 0;
    void (*listener)() = nullptr;
};
ManualClock& Manual() {
    static ManualClock* clock = new ManualClock;
    return *clock;
}

std::atomic<std::uint64_t> lastNow{0};

}  // namespace

double TimeScale() {
    ScaleCache& c = Scale();
    const double now = RealNowMs();
    std::lock_guard guard(c.lock);
    if (now - c.lastReadRealMs >= 100.0) {
        c.value = ReadScaleFile();
        c.lastReadRealMs = now;
    }
    return c.value;
}

void SetTimeScale(double factor) {
    if (!std::isfinite(factor) || factor <= 0.0) factor = 1.0;
    // Written through a temporary file and a rename, so another process never
    // reads half a number.
    const std::string path = ScaleFile();
    const std::string temp = path + ".tmp" + std::to_string(getpid());
    if (FILE* f = std::fopen(temp.c_str(), "w")) {
        std::fprintf(f, "%.17g\n", factor);
        std::fclose(f);
        std::rename(temp.c_str(), path.c_str());
    }
    ScaleCache& c = Scale();
    std::lock_guard guard(c.lock);
    c.value = factor;
    c.lastReadRealMs = RealNowMs();
    // The process that sets a new scale takes its time from it at once, so
    // it agrees with the processes it starts next.
    lastNow.store(0);
}

std::uint64_t NowMs() {
    ManualClock& m = Manual();
    if (m.active.load(std::memory_order_acquire)) {
        std::lock_guard guard(m.lock);
        return m.now;
    }
    const auto scaled = static_cast<std::uint64_t>(RealNowMs() * TimeScale());
    std::uint64_t previous = lastNow.load(std::memory_order_relaxed);
    while (scaled > previous && !lastNow.compare_exchange_weak(previous, scaled)) {
    }
    return scaled > previous ? scaled : previous;
}

double RealMsFor(std::uint64_t simulatedMs) { return static_cast<double>(simulatedMs) / TimeScale(); }

void SleepMs(std::uint64_t ms) {
    ManualClock& m = Manual();
    if (m.active.load(std::memory_order_acquire)) {
        std::unique_lock guard(m.lock);
        const std::uint64_t until = m.now + ms;
        m.advanced.wait(guard, [&] { return m.now >= until || !m.active.load(); });
        return;
    }
    if (ms == 0) {
        std::this_thread::yield();
        return;
    }
    const double real = RealMsFor(ms);
    std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(real));
}

void UseManualClock() {
    ManualClock& m = Manual();
    if (m.active.load()) return;
    const std::uint64_t start = NowMs();
    std::lock_guard guard(m.lock);
    m.now = start;
    m.active.store(true, std::memory_order_release);
}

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

void UseRealClock() {
    ManualClock& m = Manual();
    {
        std::lock_guard guard(m.lock);
        m.active.store(false, std::memory_order_release);
    }
    m.advanced.notify_all();
}

bool ManualClockActive() { return Manual().active.load(std::memory_order_acquire); }

namespace detail {

void SetClockAdvanceListener(void (*listener)()) {
    ManualClock& m = Manual();
    std::lock_guard guard(m.lock);
    m.listener = listener;
}

Deadline::Deadline(DWORD milliseconds)
    : infinite_(milliseconds == INFINITE), endSimulatedMs_(0), manual_(ManualClockActive()) {
    if (infinite_) return;
    if (manual_) {
        endSimulatedMs_ = NowMs() + milliseconds;
    } else {
        realEnd_ = std::chrono::steady_clock::now() +
                   std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                       std::chrono::duration<double, std::milli>(RealMsFor(milliseconds)));
    }
}

bool Deadline::Expired() const {
    if (infinite_) return false;
    if (manual_) return NowMs() >= endSimulatedMs_;
    return std::chrono::steady_clock::now() >= realEnd_;
}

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

void Sleep(DWORD milliseconds) {
    if (milliseconds == INFINITE) {
        for (;;) SleepMs(24ull * 3600 * 1000);
    }
    SleepMs(milliseconds);
}

DWORD GetTickCount() { return static_cast<DWORD>(NowMs()); }
ULONGLONG GetTickCount64() { return NowMs(); }

// The performance counter counts simulated microseconds.
BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
    if (!frequency) return detail::Fail(ERROR_NOACCESS);
    frequency->QuadPart = 1000000;
    return TRUE;
}

BOOL QueryPerformanceCounter(LARGE_INTEGER* count) {
    if (!count) return detail::Fail(ERROR_NOACCESS);
    if (ManualClockActive()) {
        count->QuadPart = static_cast<LONGLONG>(NowMs() * 1000);
        return TRUE;
    }
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    const double realUs = static_cast<double>(ts.tv_sec) * 1e6 + static_cast<double>(ts.tv_nsec) / 1e3;
    count->QuadPart = static_cast<LONGLONG>(realUs * TimeScale());
    return TRUE;
}

namespace {
void FillSystemTime(SYSTEMTIME* out, bool local) {
    if (!out) return;
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    tm parts{};
    if (local) {
        localtime_r(&ts.tv_sec, &parts);
    } else {
        gmtime_r(&ts.tv_sec, &parts);
    }
    out->wYear = static_cast<WORD>(parts.tm_year + 1900);
    out->wMonth = static_cast<WORD>(parts.tm_mon + 1);
    out->wDayOfWeek = static_cast<WORD>(parts.tm_wday);
    out->wDay = static_cast<WORD>(parts.tm_mday);
    out->wHour = static_cast<WORD>(parts.tm_hour);
    out->wMinute = static_cast<WORD>(parts.tm_min);
    out->wSecond = static_cast<WORD>(parts.tm_sec > 59 ? 59 : parts.tm_sec);
    out->wMilliseconds = static_cast<WORD>(ts.tv_nsec / 1000000);
}
}  // namespace

void GetLocalTime(SYSTEMTIME* time) { FillSystemTime(time, true); }
void GetSystemTime(SYSTEMTIME* time) { FillSystemTime(time, false); }
