#pragma once
// Programs the service programs start and watch: the firmware programmer
// at start-up and from the hardware page, the settings applet. A program
// has ended when its process has ended, whatever its exit code (an exit
// code of 259 is a code like any other, not "still running").

#include <win/types.h>

#include <string>

namespace ovxservice {

// Whether the started program has ended (a check that does not wait).
bool ProgramHasEnded(HANDLE process);

// Waits until the program has ended, letting this thread's messages flow
// meanwhile (its windows keep painting and its timers keep running).
void WaitForProgramEnd(HANDLE process);

// Starts the program with the command line at normal priority, shown
// normally, and waits for its end as above. False when it did not start;
// `exitCode` (optional) gets its exit code.
bool RunProgramAndWait(const std::string& program, const std::string& commandLine, DWORD* exitCode = nullptr);

}  // namespace ovxservice
