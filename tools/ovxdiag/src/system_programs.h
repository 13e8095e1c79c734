#pragma once
// Programs of the system that the pages start (ovxusb::StartCommandLine)
// and do not wait for in a blocking call: the device manager, the
// product's settings applet.

#include <win/kernel.h>

#include <string>

namespace ovxdiag {

// The system folder ("C:\WINDOWS\system32"); empty when it cannot be had.
std::string SystemFolder();

// "Cannot create process" under "Diagnostic Utility Error", with the stop icon.
void ShowCannotCreateProcess(HWND owner);

}  // namespace ovxdiag
