#pragma once
// Where OutputDebugStringA goes: standard error when OVX_DEBUG_OUTPUT is
// set, and always a per-process capture that tests read back.

#include <string>
#include <vector>

namespace ovx::platform {

std::vector<std::string> CapturedDebugOutput();
void ClearDebugOutput();

}  // namespace ovx::platform
