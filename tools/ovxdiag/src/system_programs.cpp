/*
 * Helpers for pages that start system programs: the system folder path and the shared message for
 * a failed process start.
 */
#include "system_programs.h"

#include "resource_ids.h"
#include "ui_text.h"

#include <win/kernel.h>
#include <win/user.h>

namespace ovxdiag {

std::string SystemFolder() {
    char folder[MAX_PATH] = {};
    const UINT length = GetSystemDirectoryA(folder, sizeof folder);
    // A zero length means failure, and a length at least the buffer's means the path did not fit;
    // both give an empty string.
    return length > 0 && length < sizeof folder ? std::string(folder, length) : std::string();
}

void ShowCannotCreateProcess(HWND owner) {
    MessageBoxA(owner, UiString(IDS_CANNOT_CREATE_PROCESS, "Cannot create process").c_str(),
                UiString(IDS_UTILITY_ERROR, "Diagnostic Utility Error").c_str(), MB_OK | MB_ICONSTOP);
}

}  // namespace ovxdiag
