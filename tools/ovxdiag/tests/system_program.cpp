// The programs of Windows that the utility's pages start, played by one test program
// (rundll32 with the settings applet or the device manager, mmc), placed in
// the machine's system folder by a test. It records its command line in
// "C:\SystemProgram\runs.txt" and then does what "C:\SystemProgram\mode" says:
//   respond   stays until "C:\SystemProgram\close" appears, then exits with 0
//   hang      stays until it is ended from outside, writing
//             "C:\SystemProgram\holding" once it runs
//   exit      exits at once with 0
//   exit259   exits at once with 259, the code a careless watcher takes for
//             "still running"
// Before it exits on its own it writes "C:\SystemProgram\done". From its
// start to its end it holds the mutex "OvxSystemProgramRunning", abandoned
// when it ends, so a test can wait for the end of a process it did not start.
#include "appended_file.h"

#include <win/kernel.h>

#include <string>

namespace {

std::string Mode() {
    HANDLE file = CreateFileA("C:\\SystemProgram\\mode", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return "exit";
    char text[32] = {};
    DWORD read = 0;
    ReadFile(file, text, sizeof text - 1, &read, nullptr);
    CloseHandle(file);
    std::string mode(text, read);
    while (!mode.empty() && (mode.back() == '\n' || mode.back() == '\r')) mode.pop_back();
    return mode;
}

bool Exists(const char* path) { return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES; }

}  // namespace

int main() {
    CreateMutexA(nullptr, TRUE, "OvxSystemProgramRunning");
    AppendToFile("C:\\SystemProgram\\runs.txt", std::string(GetCommandLineA()) + "\n");
    const std::string mode = Mode();
    int code = 0;
    if (mode == "respond") {
        for (int waited = 0; !Exists("C:\\SystemProgram\\close") && waited < 120000; waited += 20) Sleep(20);
    } else if (mode == "hang") {
        AppendToFile("C:\\SystemProgram\\holding", "holding\n");
        for (;;) Sleep(1000);
    } else if (mode == "exit259") {
        code = 259;
    }
    AppendToFile("C:\\SystemProgram\\done", "done\n");
    return code;
}
