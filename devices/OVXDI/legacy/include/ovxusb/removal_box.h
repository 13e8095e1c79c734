#pragma once
// The short-lived thread that confirms the system's "Unsafe Removal of
// Device" box an unplugging may raise while the remote restarts: the
// driver-interface library and the firmware programmer start it when the
// device nodes change.

#include <win/types.h>

#include <string>

namespace ovxusb {

inline constexpr const char* kRemovalBoxClass = "#32770";

// Starts the thread that, every 100 ms for at most 10 s, confirms (IDOK)
// the top-level dialog box titled `title`, ending at the first look that
// finds none. Returns the thread's handle (the caller closes it), or null
// when the thread could not start.
HANDLE StartRemovalBoxDismisser(const std::string& title);

}  // namespace ovxusb
