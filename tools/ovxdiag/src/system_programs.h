#pragma once
// Programs of the system that the pages start and do not wait for in a
// blocking call: the device manager, the product's settings applet.

#include <win/kernel.h>

#include <string>

namespace ovxdiag {

// The system folder ("C:\WINDOWS\system32"); empty when it cannot be had.
std::string SystemFolder();

// Starts the command line (the program is its first word, found as the
// system finds programs) shown normally, at normal priority, inheriting no
// handles; false when it did not start. The caller closes the handles.
bool StartCommandLine(const std::string& commandLine, PROCESS_INFORMATION& process);

// "Cannot create process" under "Diagnostic Utility Error", with the stop icon.
void ShowCannotCreateProcess(HWND owner);

}  // namespace ovxdiag
