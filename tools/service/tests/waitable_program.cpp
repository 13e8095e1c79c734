// A program for the tests of waiting on started programs: records its
// command line in "C:\OVX\program_runs.txt", takes a while, marks its end in
// "C:\OVX\program_done.txt" and exits with 7. With "hold" in its command
// line it stays until it is ended from outside (a test ends it with 259, the
// code a careless waiter takes for "still running"; a program's own exit
// code here carries only 8 bits).
#include <win/kernel.h>

#include <string>

namespace {

void Append(const char* path, const std::string& text) {
    HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    SetFilePointer(file, 0, nullptr, FILE_END);
    DWORD written = 0;
    WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(file);
}

}  // namespace

int main() {
    const char* line = GetCommandLineA();
    const std::string text = line ? line : "";
    Append("C:\\OVX\\program_runs.txt", text + "\n");
    Sleep(text.find("hold") != std::string::npos ? 600000 : 300);
    Append("C:\\OVX\\program_done.txt", "done\n");
    return 7;
}
