// A stand-in for the firmware programmer, found and started exactly as the
// real one will be: "ovxflash" beside the library, with the command line the
// library gives it. It does the programmer's work on the shared simulated
// remote in one step: the newest remote image the library beside it carries
// (read as data) goes to the remote through the kernel host's control
// channel, and the remote restarts with it. Every run appends its command
// line to "C:\OVX\flash_runs.txt" for the test to read.
#include <ovx/kernel/kernel_control.h>
#include <win/kernel.h>
#include <win/resources.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main() {
    const char* line = GetCommandLineA();
    HANDLE log = CreateFileA("C:\\OVX\\flash_runs.txt", GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                             nullptr);
    if (log != INVALID_HANDLE_VALUE) {
        SetFilePointer(log, 0, nullptr, FILE_END);
        std::string entry = std::string(line ? line : "") + "\n";
        DWORD written = 0;
        WriteFile(log, entry.data(), static_cast<DWORD>(entry.size()), &written, nullptr);
        CloseHandle(log);
    }
    if (!line || std::string(line).find("revision") == std::string::npos) return 2;
    // A test may ask for a programmer that fails: "C:\OVX\flash_fails.txt"
    // holds the exit code to end with, without touching the remote.
    HANDLE fails = CreateFileA("C:\\OVX\\flash_fails.txt", GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    if (fails != INVALID_HANDLE_VALUE) {
        char code[16] = {};
        DWORD read = 0;
        ReadFile(fails, code, sizeof code - 1, &read, nullptr);
        CloseHandle(fails);
        return std::atoi(code);
    }

    char program[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, program, sizeof program);
    std::string library(program, length);
    library = library.substr(0, library.find_last_of("\\/") + 1) + "OVXDI.dll";
    HMODULE data = LoadLibraryExA(library.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (!data) return 3;
    std::string hex;
    for (int n = 100; n >= 19 && hex.empty(); --n) {
        char name[32];
        std::snprintf(name, sizeof name, "INITFW%d.BIN", n);
        HRSRC found = FindResourceA(data, name, "FILE");
        if (!found) continue;
        auto* bytes = static_cast<const unsigned char*>(LockResource(LoadResource(data, found)));
        DWORD size = SizeofResource(data, found);
        for (DWORD i = 0; i < size; ++i) {
            char two[3];
            std::snprintf(two, sizeof two, "%02x", bytes[i]);
            hex += two;
        }
    }
    FreeLibrary(data);
    if (hex.empty()) return 4;

    auto control = ovx::kernel::KernelControl::Connect();
    if (!control) return 5;
    auto ports = control->Ports();
    if (ports.empty()) return 6;
    return control->Call(ports.front(), "flash " + hex) == "ok" ? 0 : 7;
}
