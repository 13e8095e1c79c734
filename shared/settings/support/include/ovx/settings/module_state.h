#pragma once
// The module state of the class library, as much of it as resources need:
// the module that compiles this code (the deliverable that links it, not
// the host program) and the current resource handle, from which dialogs and
// string loads take their resources (the module itself, or its language
// library). Each deliverable links its own copy, so each has its own state.

#include <win/types.h>

#include <string>

namespace ovx::settings {

// The module whose code this is (found by address).
HMODULE ModuleInstance();
// Its file name as GetModuleFileNameA gives it; empty when unknown.
std::string ModuleFileName();

HMODULE CurrentResourceHandle();        // ModuleInstance() until set
void SetCurrentResourceHandle(HMODULE module);

}  // namespace ovx::settings
