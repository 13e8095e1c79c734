#pragma once
// Pumping this thread's messages until a condition holds, bounded in real
// time whatever the root's time scale. The window system's own RunUntil
// counts clock time, which at fifty times the clock leaves a loaded machine
// a fiftieth of the bound; here the bound is a safety net that a passing run
// never reaches. On the manual clock the pumping advances it, as RunUntil
// does. Header only: a program that includes it links the window system.

#include <ovx/platform/clock.h>
#include <ovx/platform/ui_automation.h>

#include <cstdint>
#include <functional>

namespace ovx::testing {

inline bool RunUntilReal(const std::function<bool()>& condition, double realMs = 60000.0) {
    const double clockMs = realMs * ovx::platform::TimeScale();
    return ovx::ui::RunUntil(condition, static_cast<std::uint64_t>(clockMs));
}

}  // namespace ovx::testing
