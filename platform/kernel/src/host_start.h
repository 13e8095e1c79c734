#pragma once
// How long starting the kernel host on demand may take: the client that
// finds no host holds "<root>/kernel.lock" while it starts the host and
// waits for its socket, and the others wait for that lock meanwhile.

#include <ovx/platform/host_files.h>

#include <chrono>

namespace ovx::kernel {

// How long the client that starts the host waits for its socket.
inline constexpr std::chrono::seconds kHostStartWait{20};

// How long the others wait for one holder of the lock: as long as a start
// may keep it, and a holder's short step more. A holder that keeps it longer
// is stuck (stopped, or another program), and waiting on would hang every
// first connection of the machine for as long. A queue of clients that each
// hold it for a moment is waited out, however long it is.
inline constexpr std::chrono::milliseconds kStartLockBound = kHostStartWait + ovx::platform::kStuckHolderBound;

// The turn that clients take at the lock file (ovx::platform::HostFileTurn),
// in the root's objects folder.
inline constexpr char kStartTurn[] = "kernel-start.lock";

}  // namespace ovx::kernel
