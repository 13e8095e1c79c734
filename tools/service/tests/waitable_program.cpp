// A program for the tests of waiting on started programs: records its
// command line in "C:\OVX\program_runs.txt", takes a while, marks its end in
// "C:\OVX\program_done.txt" and exits with 7. With "hold" in its command
// line it stays until it is ended from outside (a test ends it with 259, the
// code a careless waiter takes for "still running"; a program's own exit
// code here carries only 8 bits).
#include "appended_file.h"

#include <win/kernel.h>

#include <string>

int main() {
    const char* line = GetCommandLineA();
    const std::string text = line ? line : "";
    AppendToFile("C:\\OVX\\program_runs.txt", text + "\n");
    Sleep(text.find("hold") != std::string::npos ? 600000 : 300);
    AppendToFile("C:\\OVX\\program_done.txt", "done\n");
    return 7;
}
