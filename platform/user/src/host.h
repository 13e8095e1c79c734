#pragma once
// What the window system takes from the platform base: the platform clock,
// the machine root, thread and process ids and the last error. One seam, so
// the window system reads as the small OS it is and can be built before the
// base is complete.

#include <win/types.h>

#include <cstdint>
#include <string>

namespace ovx::user::host {

std::uint64_t NowMs();                         // simulated milliseconds
double RealMsFor(std::uint64_t simulatedMs);   // host milliseconds for a span
bool ManualClock();                            // time moves only when a test says so
const std::string& Root();                     // the machine root (host path)
DWORD ThreadId();
DWORD ProcessId();
void SetError(DWORD code);
// Windows path to host path (printing output, file dialogs).
std::string HostPathOf(const std::string& windowsPath);
std::string WindowsPathOf(const std::string& hostPath);

}  // namespace ovx::user::host
