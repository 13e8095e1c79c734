#include <ovxservice/started_program.h>

#include <ovxusb/firmware_files.h>
#include <win/kernel.h>
#include <win/user.h>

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
    PROCESS_INFORMATION process{};
    if (!ovxusb::StartProgram(program, commandLine, process)) return false;
    WaitForProgramEnd(process.hProcess);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    if (exitCode != nullptr) *exitCode = code;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}

}  // namespace ovxservice
