#include "system_programs.h"

#include "resource_ids.h"
#include "ui_text.h"

#include <win/kernel.h>
#include <win/user.h>

#include <vector>

namespace ovxdiag {

std::string SystemFolder() {
    char folder[MAX_PATH] = {};
    const UINT length = GetSystemDirectoryA(folder, sizeof folder);
    return length > 0 && length < sizeof folder ? std::string(folder, length) : std::string();
}

bool StartCommandLine(const std::string& commandLine, PROCESS_INFORMATION& process) {
    process = PROCESS_INFORMATION{};
    std::vector<char> line(commandLine.begin(), commandLine.end());
    line.push_back('\0');
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOWNORMAL;
    return CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, NORMAL_PRIORITY_CLASS, nullptr, nullptr,
                          &startup, &process) != FALSE;
}

void ShowCannotCreateProcess(HWND owner) {
    MessageBoxA(owner, UiString(IDS_CANNOT_CREATE_PROCESS, "Cannot create process").c_str(),
                UiString(IDS_UTILITY_ERROR, "Diagnostic Utility Error").c_str(), MB_OK | MB_ICONSTOP);
}

}  // namespace ovxdiag
