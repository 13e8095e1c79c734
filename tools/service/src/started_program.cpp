#include <ovxservice/started_program.h>

#include <win/kernel.h>
#include <win/user.h>

#include <vector>

#ifndef STARTF_USESHOWWINDOW
#define STARTF_USESHOWWINDOW 0x00000001
#endif
#ifndef NORMAL_PRIORITY_CLASS
#define NORMAL_PRIORITY_CLASS 0x00000020
#endif

namespace ovxservice {
namespace {

// How long one wait lasts before the thread's messages are looked at again
// (a message arriving ends it at once).
constexpr DWORD kWaitSliceMs = 100;

void PumpThreadMessages() {
    MSG message{};
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

}  // namespace

bool ProgramHasEnded(HANDLE process) {
    // A handle that cannot be waited on belongs to no running program.
    const DWORD state = WaitForSingleObject(process, 0);
    return state == WAIT_OBJECT_0 || state == WAIT_FAILED;
}

void WaitForProgramEnd(HANDLE process) {
    while (!ProgramHasEnded(process)) {
        MsgWaitForMultipleObjects(1, &process, FALSE, kWaitSliceMs, QS_ALLINPUT);
        PumpThreadMessages();
    }
}

bool RunProgramAndWait(const std::string& program, const std::string& commandLine, DWORD* exitCode) {
    if (program.empty()) return false;
    std::vector<char> line(commandLine.begin(), commandLine.end());
    line.push_back('\0');
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOWNORMAL;
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(program.c_str(), line.data(), nullptr, nullptr, FALSE, NORMAL_PRIORITY_CLASS, nullptr, nullptr,
                        &startup, &process))
        return false;
    WaitForProgramEnd(process.hProcess);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    if (exitCode != nullptr) *exitCode = code;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}

}  // namespace ovxservice
