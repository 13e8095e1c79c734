#pragma once
// The platform clock: every wait, sleep, tick and timer of the system goes
// through it. A machine root may set a time scale (file "clock.scale" in the
// root, a decimal factor such as 100): every process under that root then
// lets its prescribed waits pass that many times faster, consistently.
// Unit tests may instead switch a process to a manual clock that moves only
// when the test advances it.

#include <cstddef>
#include <cstdint>
#include <string>

namespace ovx::platform {

// Milliseconds of simulated time since an arbitrary start, monotonic.
std::uint64_t NowMs();

// Blocks the calling thread for `ms` simulated milliseconds.
void SleepMs(std::uint64_t ms);

// The root's time scale (1 when unset). SetTimeScale writes it for every
// process under the root; each re-reads it at most kScaleRereadRealMs real
// milliseconds apart.
double TimeScale();
void SetTimeScale(double factor);
inline constexpr int kScaleRereadRealMs = 100;

// Real (host) milliseconds that correspond to `ms` simulated ones.
double RealMsFor(std::uint64_t simulatedMs);

// Manual clock for unit tests of one process: time stands still until
// AdvanceManualClock, which wakes every sleeper whose time has come.
void UseManualClock();
void AdvanceManualClock(std::uint64_t ms);
bool ManualClockActive();
// Threads of this process now in a sleep or a timed wait on the manual
// clock, their deadlines fixed: a test advances the clock once the waits
// it means have begun.
std::size_t ManualClockWaiters();
// Back to the real (scaled) clock, for tests that share a process.
void UseRealClock();

// The wall clock (date and time of day) is apart from the clock above: it
// is the host's, unless a test fixes it for this process, so that what a
// program stamps with the date can be compared with a file kept beside the
// test. Fixed, it stands still at that moment (milliseconds 0).
void FixWallClock(std::int64_t utcSecondsSince1970);
void UseHostWallClock();
// The time zone this process's local time follows, as a POSIX rule
// ("CET-1CEST,M3.5.0,M10.5.0/3", "UTC0"); empty: the host's own. Set it
// before the process starts threads that read the time.
void SetLocalTimeZone(const std::string& rule);

}  // namespace ovx::platform
