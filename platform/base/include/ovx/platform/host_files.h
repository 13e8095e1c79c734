#pragma once
// Opening host files as files. A Windows disk holds only files and folders:
// a FIFO, socket or device under a file's name is none of them, and opening
// one as a file could wait for ever for a peer that never comes (a FIFO's
// open waits for its other end). Such a name fails at once, as a file that
// may not be read does (errno EACCES, which the Windows calls report as
// ERROR_ACCESS_DENIED), and is never opened at all when it is one already.
//
// Locking host files within a bound. A file's flock may be held by a
// process stopped while it holds it (SIGSTOP, a debugger) or by a program
// outside the system, for any time: the platform's machine-wide locks on
// files give up after a bound instead of waiting for such a holder. The
// bound is for one holder that keeps the file, never for a queue of the
// system's processes that take it in turn (HostFileTurn).

#include <chrono>
#include <ios>
#include <memory>
#include <streambuf>
#include <string>

namespace ovx::platform {

// open(2) of a host path for the platform's own code: flags and mode as
// open takes them. A regular file or a folder opens as asked; anything else
// gives -1 with errno EACCES without blocking. An exclusive create
// (O_CREAT | O_EXCL) fails with EEXIST on any name that exists.
int OpenHostFile(const std::string& hostPath, int flags, unsigned mode = 0666);

// The same for code that reads or writes through a stream: a file buffer
// opened in `mode` (in, out, app, trunc, binary as std::filebuf takes them),
// or null when the file cannot be opened.
std::unique_ptr<std::streambuf> OpenHostFileBuffer(const std::string& hostPath, std::ios::openmode mode);

// How long one holder may keep a machine-wide lock of the platform's own
// before those waiting for it give up: a holder does one short step, so one
// that keeps it longer is stuck (stopped, or hung).
inline constexpr std::chrono::milliseconds kStuckHolderBound{2000};

// flock(2) of an open host file, `operation` LOCK_SH or LOCK_EX, waiting at
// most `bound` of real time for those who hold it: tried without blocking,
// again and again, until it is had or the bound has passed (a zero bound
// tries once). 0 when held; else -1 with errno set (EBUSY when others held
// it all along) and no flock held through `fd`, not even one it held before
// (flock converts a lock by letting it go first). A poll, which a stream of
// others taking the file in turn can keep out for the whole bound: for
// flocks that the system's processes do not take in turn (HostFileTurn is
// for those).
int LockHostFile(int fd, int operation, std::chrono::milliseconds bound);

namespace detail {
class MachineLock;
}

// The exclusive flock of an open host file, which the processes of the
// machine take in turn: they queue on a machine lock of the platform's own,
// `turnName` (a file name in the root's objects folder, one per host file),
// whose wait goes on while the turn changes hands and gives up only when one
// holder has kept it for `bound` of real time; the flock itself is then
// contended by programs outside the system alone, and waited for at most
// what is left of `bound` (all of it when the turn's last holder died
// holding it, as its flock goes only when the kernel closes its files). Held
// until the object goes, which lets go of the flock first, then the turn:
// `fd` stays open until then.
//
// When it cannot be had, the last error says why: ERROR_SHARING_VIOLATION
// when one holder kept the turn or the file past the bound,
// ERROR_LOCK_VIOLATION when the file takes no flock, else what kept the
// turn's lock from being opened.
class HostFileTurn {
public:
    HostFileTurn(int fd, const std::string& turnName, std::chrono::milliseconds bound);
    ~HostFileTurn();
    HostFileTurn(const HostFileTurn&) = delete;
    HostFileTurn& operator=(const HostFileTurn&) = delete;

    bool Held() const { return held_; }

private:
    int fd_;
    std::unique_ptr<detail::MachineLock> turn_;
    bool held_ = false;
};

}  // namespace ovx::platform
