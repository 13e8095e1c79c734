// Opening host files as files: see ovx/platform/host_files.h.

#include <ovx/platform/host_files.h>
#include <win/kernel.h>

#include "internal.h"

#include <algorithm>
#include <cerrno>
#include <ext/stdio_filebuf.h>
#include <fcntl.h>
#include <new>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace ovx::platform {
namespace {

bool IsFileOrFolder(const struct stat& st) { return S_ISREG(st.st_mode) || S_ISDIR(st.st_mode); }

// The open flags std::filebuf uses for a mode; -1 for a mode it refuses.
int FlagsOfMode(std::ios::openmode mode) {
    using std::ios;
    static const struct {
        ios::openmode mode;
        int flags;
    } kModes[] = {
        {ios::in, O_RDONLY},
        {ios::out, O_WRONLY | O_CREAT | O_TRUNC},
        {ios::out | ios::trunc, O_WRONLY | O_CREAT | O_TRUNC},
        {ios::app, O_WRONLY | O_CREAT | O_APPEND},
        {ios::out | ios::app, O_WRONLY | O_CREAT | O_APPEND},
        {ios::in | ios::out, O_RDWR},
        {ios::in | ios::out | ios::trunc, O_RDWR | O_CREAT | O_TRUNC},
        {ios::in | ios::app, O_RDWR | O_CREAT | O_APPEND},
        {ios::in | ios::out | ios::app, O_RDWR | O_CREAT | O_APPEND},
    };
    const ios::openmode asked = mode & ~(ios::binary | ios::ate);
    for (const auto& known : kModes)
        if (known.mode == asked) return known.flags;
    return -1;
}

}  // namespace

int OpenHostFile(const std::string& hostPath, int flags, unsigned mode) {
    const bool exclusive = (flags & O_CREAT) && (flags & O_EXCL);
    struct stat st {};
    // A name that is no file is not opened at all: opening a device can act
    // on it, and a FIFO's open waits for its other end.
    if (!exclusive && stat(hostPath.c_str(), &st) == 0 && !IsFileOrFolder(st)) {
        errno = EACCES;
        return -1;
    }
    // Without waiting, for whatever took the name since the look: a FIFO
    // opens (or fails) at once, and is turned away below.
    const int fd = open(hostPath.c_str(), flags | O_NONBLOCK, static_cast<mode_t>(mode));
    if (fd < 0) {
        // A FIFO for writing without a reader, a socket, a missing device.
        if (errno == ENXIO || errno == ENODEV || errno == EOPNOTSUPP) errno = EACCES;
        return -1;
    }
    if (fstat(fd, &st) != 0 || !IsFileOrFolder(st)) {
        close(fd);
        errno = EACCES;
        return -1;
    }
    if (!(flags & O_NONBLOCK)) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

std::unique_ptr<std::streambuf> OpenHostFileBuffer(const std::string& hostPath, std::ios::openmode mode) {
    const int flags = FlagsOfMode(mode);
    if (flags < 0) return nullptr;
    const int fd = OpenHostFile(hostPath, flags | O_CLOEXEC);
    if (fd < 0) return nullptr;
    // The buffer owns the descriptor from here on and closes it.
    std::unique_ptr<__gnu_cxx::stdio_filebuf<char>> buffer(new (std::nothrow) __gnu_cxx::stdio_filebuf<char>(fd, mode));
    if (!buffer || !buffer->is_open()) {
        close(fd);  // never taken over
        return nullptr;
    }
    if ((mode & std::ios::ate) && buffer->pubseekoff(0, std::ios::end, mode) == std::streampos(-1)) return nullptr;
    return buffer;
}

int LockHostFile(int fd, int operation, std::chrono::milliseconds bound) {
    const auto until = std::chrono::steady_clock::now() + bound;
    while (flock(fd, operation | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR) return -1;
        if (std::chrono::steady_clock::now() >= until) {
            errno = EBUSY;
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return 0;
}

HostFileTurn::HostFileTurn(int fd, const std::string& turnName, std::chrono::milliseconds bound) : fd_(fd) {
    const auto start = std::chrono::steady_clock::now();
    turn_ = std::make_unique<detail::MachineLock>(turnName, bound);
    if (!turn_->Held()) {
        turn_.reset();  // the last error says why
        return;
    }
    // Only a program outside the system, or the turn's last holder if it
    // died, may hold the flock now.
    auto left = bound;
    if (!turn_->LastHolderDied())
        left = std::max(std::chrono::milliseconds(0),
                        bound - std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start));
    if (LockHostFile(fd, LOCK_EX, left) != 0) {
        const DWORD error = errno == EBUSY ? ERROR_SHARING_VIOLATION : ERROR_LOCK_VIOLATION;
        turn_.reset();
        SetLastError(error);
        return;
    }
    held_ = true;
}

HostFileTurn::~HostFileTurn() {
    if (held_) flock(fd_, LOCK_UN);
}

namespace detail {

std::FILE* OpenHostFileForReading(const std::string& hostPath) {
    const int fd = OpenHostFile(hostPath, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    std::FILE* f = fdopen(fd, "r");
    if (!f) close(fd);
    return f;
}

}  // namespace detail
}  // namespace ovx::platform
