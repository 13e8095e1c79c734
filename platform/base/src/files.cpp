// Files, folders, find, temporary files and devices.
//
// Files are host files reached through the machine's path mapping. Share
// modes are not enforced (the host has no such locks); a read-only
// attribute is the absence of the owner's write permission, honoured by
// DeleteFileA, MoveFileExA and CreateFileA even for a privileged user.
// "\\.\NAME" opens a device through the opener that the kernel host's
// client registers.

#include <ovx/platform/host_files.h>
#include <ovx/platform/kernel_object.h>
#include <ovx/platform/machine_root.h>
#include <ovx/platform/text.h>
#include <win/kernel.h>

#include "internal.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

namespace ovx::platform {
namespace {

// Set by RegisterDeviceOpener and read by CreateFileA for "\\.\NAME" paths. It is atomic, so
// registering on one thread while another opens does not race.
std::atomic<DeviceOpener> deviceOpener{nullptr};

constexpr DWORD kBackupSemantics = 0x02000000;
constexpr DWORD kErrorDirNotEmpty = 145;
constexpr DWORD kErrorNegativeSeek = 131;

// Owns one host descriptor, which is closed when the last reference held through the handle table
// goes. Reads and writes complete before returning, so waiting on the handle succeeds at once.
class FileObject final : public KernelObject {
public:
    explicit FileObject(int fd) : fd_(fd) {}
    ~FileObject() override { close(fd_); }
    int Fd() const { return fd_; }
    DWORD Wait(DWORD) override { return WAIT_OBJECT_0; }  // no I/O is ever pending

private:
    int fd_;
};

// A device name needs at least one character after the four-character prefix: "\\.\X" qualifies,
// and "\\.\" alone is an ordinary path. Each of the three separator positions accepts either
// slash.
bool IsDevicePath(std::string_view name) {
    return name.size() > 4 && (name[0] == '\\' || name[0] == '/') && (name[1] == '\\' || name[1] == '/') &&
           name[2] == '.' && (name[3] == '\\' || name[3] == '/');
}

bool ParentExists(const std::string& host) { return detail::HostIsDirectory(detail::HostDirName(host)); }

// ENOENT says "file" or "path" on Windows, depending on the folder.
DWORD NotFound(const std::string& host) { return ParentExists(host) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND; }

// Read-only means the owner's write bit is clear. Folders never count as read-only, whatever their
// bits.
bool IsReadOnly(const struct stat& st) { return !S_ISDIR(st.st_mode) && !(st.st_mode & S_IWUSR); }

// Shifts Unix seconds to the 1601-based FILETIME count in 100 ns ticks: tv_sec 0 with tv_nsec 500
// gives 11644473600 * 10^7 + 5.
void ToFileTime(const timespec& ts, FILETIME* out) {
    if (!out) return;
    const std::uint64_t value =
        (static_cast<std::uint64_t>(ts.tv_sec) + 11644473600ull) * 10000000ull + static_cast<std::uint64_t>(ts.tv_nsec) / 100;
    out->dwLowDateTime = static_cast<DWORD>(value);
    out->dwHighDateTime = static_cast<DWORD>(value >> 32);
}

// Folders get DIRECTORY, and everything else gets ARCHIVE. READONLY is added from IsReadOnly, and
// the name plays no part.
DWORD AttributesOf(const struct stat& st, std::string_view name) {
    DWORD a = 0;
    if (S_ISDIR(st.st_mode)) a |= FILE_ATTRIBUTE_DIRECTORY;
    else a |= FILE_ATTRIBUTE_ARCHIVE;
    if (IsReadOnly(st)) a |= FILE_ATTRIBUTE_READONLY;
    (void)name;
    return a;
}

std::string LastComponent(std::string_view path) {
    const std::size_t sep = path.find_last_of("\\/");
    return std::string(sep == std::string_view::npos ? path : path.substr(sep + 1));
}

}  // namespace

// Named by process and a serial of the process, so that no two calls of
// any threads or processes meet at one name.
int detail::CreateTemporaryBeside(const std::string& to, const char* kind, unsigned mode, std::string& temp) {
    // A name looks like "<dir>/.ovxcopy.<pid>.<serial>.<target name>". O_EXCL makes the creation
    // exclusive. Up to 100 tries are made on EEXIST, and any other error returns at once with
    // errno left set. The ".ovx" prefix is what FindFirstFileA hides.
    static std::atomic<unsigned> serial{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp = detail::HostDirName(to) + "/.ovx" + kind + "." + std::to_string(detail::ProcessId()) + "." +
               std::to_string(serial.fetch_add(1)) + "." + LastComponent(to);
        const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(mode));
        if (fd >= 0 || errno != EEXIST) return fd;  // EEXIST: left by a process that had this id
    }
    errno = EEXIST;
    return -1;
}

namespace {

// Copies `from` whole into a new temporary file beside `to` (named in
// `temp`), which keeps the time of the last write of `from`, as Windows'
// copy does.
bool CopyToTemporary(const std::string& from, const std::string& to, const char* kind, std::string& temp,
                     DWORD& error) {
    // temp is cleared first, so a caller can tell whether a partial file exists to remove: after a
    // failed copy temp still names it.
    temp.clear();
    const int in = OpenHostFile(from, O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        error = errno == ENOENT ? NotFound(from) : detail::ErrorFromErrno(errno);
        return false;
    }
    struct stat st {};
    fstat(in, &st);
    // The new file gets the source's permission bits; further bits such as setuid are dropped by
    // the 0777 mask.
    const int out = detail::CreateTemporaryBeside(to, kind, st.st_mode & 0777, temp);
    if (out < 0) {
        error = detail::ErrorFromErrno(errno);
        temp.clear();
        close(in);
        return false;
    }
    // Copies in 64 KiB chunks, retrying EINTR and finishing short writes within each chunk. A
    // zero-byte write counts as a failure.
    std::vector<char> buffer(1 << 16);
    bool ok = true;
    for (;;) {
        const ssize_t n = read(in, buffer.data(), buffer.size());
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = write(out, buffer.data() + done, static_cast<std::size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                ok = false;
                break;
            }
            done += w;
        }
        if (!ok) break;
    }
    // errno still holds the value from the failed read or write, so ENOSPC becomes ERROR_DISK_FULL
    // and anything else ERROR_WRITE_FAULT.
    if (!ok) error = errno == ENOSPC ? static_cast<DWORD>(ERROR_DISK_FULL) : static_cast<DWORD>(ERROR_WRITE_FAULT);
    // The source's access and write times are set only after the last write, since any later write
    // would move the modification time again.
    const timespec times[2] = {st.st_atim, st.st_mtim};
    futimens(out, times);
    close(in);
    // A failing close of the written file still counts as a write fault, since some write errors
    // surface only at close.
    if (close(out) != 0 && ok) {
        ok = false;
        error = ERROR_WRITE_FAULT;
    }
    return ok;
}

// Gives a finished temporary file the target's name: over whatever holds
// the name when `replace`, else only while nothing does, in one step, so
// that of several calls at once exactly one wins. The temporary file is
// gone afterwards either way.
bool PlaceTemporary(const std::string& temp, const std::string& to, bool replace, DWORD existsError, DWORD& error) {
    // With replace, rename overwrites any file at the name. Otherwise renameat2 with
    // RENAME_NOREPLACE fails with EEXIST when the name is taken, which maps to existsError. A
    // failed link on the fallback path also leaves the temporary file to be unlinked below.
    int rc;
    if (replace) {
        rc = rename(temp.c_str(), to.c_str());
    } else {
        rc = renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
        if (rc != 0 && errno == EINVAL) {
            // A file system without it: a link never replaces either.
            rc = link(temp.c_str(), to.c_str());
            if (rc == 0) unlink(temp.c_str());
        }
    }
    if (rc == 0) return true;
    error = errno == EEXIST ? existsError : detail::ErrorFromErrno(errno);
    unlink(temp.c_str());
    return false;
}

// ---- Find ---------------------------------------------------------------------
bool WildcardMatch(std::string_view pattern, std::string_view name) {
    // Iterative '*' matching with backtracking to the last star.
    std::size_t p = 0, n = 0, star = std::string_view::npos, mark = 0;
    // '?' takes one character, and letters compare through AnsiToUpper, so case does not matter.
    // On a mismatch after a '*', the star takes one more character and matching resumes. Example:
    // "a*c" against "abbc" retries at n = 2 and then at n = 3, where 'c' matches. Trailing stars
    // are skipped after the loop.
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || AnsiToUpper(pattern[p]) == AnsiToUpper(name[n]))) {
            ++p, ++n;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            mark = n;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            n = ++mark;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

// "*" and "*.*" match every name, including names without a dot. Example of the fallback:
// "readme.*" matches "README" by matching "readme" against it.
bool MatchesFindPattern(std::string_view pattern, std::string_view name) {
    if (pattern == "*.*" || pattern == "*") return true;
    if (WildcardMatch(pattern, name)) return true;
    // "name.*" also finds "name" without an extension, as on Windows.
    if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*" && name.find('.') == std::string_view::npos)
        return WildcardMatch(pattern.substr(0, pattern.size() - 2), name);
    return false;
}

struct FoundEntry {
    std::string name;  // Windows-1252
    struct stat st;
};

// Holds the whole sorted result of one FindFirstFileA, so later changes to the folder are not
// seen. next is the index FindNextFileA returns and then advances.
class FindObject final : public KernelObject {
public:
    std::vector<FoundEntry> entries;
    std::size_t next = 0;
};

// The struct is zeroed first, so cFileName stays NUL-terminated after at most MAX_PATH - 1 bytes
// are copied; longer names are cut. The creation time is the modification time, and folders report
// size 0.
void FillFindData(const FoundEntry& e, WIN32_FIND_DATAA* data) {
    std::memset(data, 0, sizeof *data);
    data->dwFileAttributes = AttributesOf(e.st, e.name);
    ToFileTime(e.st.st_mtim, &data->ftCreationTime);
    ToFileTime(e.st.st_atim, &data->ftLastAccessTime);
    ToFileTime(e.st.st_mtim, &data->ftLastWriteTime);
    const auto size = S_ISDIR(e.st.st_mode) ? 0ull : static_cast<unsigned long long>(e.st.st_size);
    data->nFileSizeHigh = static_cast<DWORD>(size >> 32);
    data->nFileSizeLow = static_cast<DWORD>(size);
    const std::size_t n = std::min<std::size_t>(e.name.size(), MAX_PATH - 1);
    std::memcpy(data->cFileName, e.name.data(), n);
}

}  // namespace

// A later registration replaces the earlier one for every open after it.
void RegisterDeviceOpener(DeviceOpener opener) { deviceOpener.store(opener); }

}  // namespace ovx::platform

using namespace ovx::platform;

// Order of lookup: serial port names, then "\\.\" device paths, then host files. Share mode,
// security attributes and the template handle are ignored.
HANDLE CreateFileA(LPCSTR fileName, DWORD access, DWORD, LPSECURITY_ATTRIBUTES, DWORD creation, DWORD flags, HANDLE) {
    if (!fileName || !*fileName) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    if (HANDLE port; detail::OpenSerialPortByName(fileName, &port)) return port;
    if (IsDevicePath(fileName)) {
        DeviceOpener opener = deviceOpener.load();
        if (!opener) {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return INVALID_HANDLE_VALUE;
        }
        // The opener gets the name without its four-character prefix: "\\.\PORT1" passes "PORT1".
        // A null device returns INVALID_HANDLE_VALUE with whatever last error the opener left.
        std::shared_ptr<DeviceFile> device = opener(std::string_view(fileName + 4), access);
        if (!device) return INVALID_HANDLE_VALUE;
        HANDLE h = InsertHandle(device);
        return h ? h : INVALID_HANDLE_VALUE;
    }
    const std::string host = HostPath(fileName);
    int oflags = O_CLOEXEC;
    // Generic and specific rights both count. With neither, the file opens read-only.
    const bool read = access & (GENERIC_READ | 0x1 /*FILE_READ_DATA*/), write = access & (GENERIC_WRITE | 0x2);
    oflags |= (read && write) ? O_RDWR : write ? O_WRONLY : O_RDONLY;
    struct stat st {};
    const bool existed = stat(host.c_str(), &st) == 0;
    // A folder opens only read-only, as an O_DIRECTORY descriptor, and only with kBackupSemantics.
    // Asking for write access to a folder is always denied.
    if (existed && S_ISDIR(st.st_mode)) {
        if (!(flags & kBackupSemantics) || write) {
            SetLastError(ERROR_ACCESS_DENIED);
            return INVALID_HANDLE_VALUE;
        }
        oflags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    }
    // Checked before open, so CREATE_ALWAYS or TRUNCATE_EXISTING with write access leaves a
    // read-only file untouched.
    if (existed && write && IsReadOnly(st)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    switch (creation) {
        case CREATE_NEW: oflags |= O_CREAT | O_EXCL; break;
        case CREATE_ALWAYS: oflags |= O_CREAT | O_TRUNC; break;
        case OPEN_EXISTING: break;
        case OPEN_ALWAYS: oflags |= O_CREAT; break;
        case TRUNCATE_EXISTING:
            if (!write) {
                SetLastError(ERROR_INVALID_PARAMETER);
                return INVALID_HANDLE_VALUE;
            }
            oflags |= O_TRUNC;
            break;
        default: SetLastError(ERROR_INVALID_PARAMETER); return INVALID_HANDLE_VALUE;
    }
    // CREATE_ALWAYS with only read access still truncates. The descriptor is opened read-write
    // because O_TRUNC with O_RDONLY is unspecified in POSIX.
    if ((oflags & O_TRUNC) && !write) oflags = (oflags & ~(O_RDONLY | O_WRONLY | O_RDWR)) | O_RDWR;
    // The mode applies only to a file this call creates and is further narrowed by the process
    // umask.
    const mode_t mode = (flags & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
    // A FIFO, socket or device under the name fails at once, as a file
    // that may not be read does.
    const int fd = OpenHostFile(host, oflags, mode);
    if (fd < 0) {
        const int e = errno;
        SetLastError(e == EEXIST ? static_cast<DWORD>(ERROR_FILE_EXISTS)
                     : e == ENOENT ? NotFound(host)
                                   : detail::ErrorFromErrno(e));
        return INVALID_HANDLE_VALUE;
    }
    HANDLE h = InsertHandle(std::make_shared<FileObject>(fd));
    if (!h) return INVALID_HANDLE_VALUE;
    // A success from CREATE_ALWAYS or OPEN_ALWAYS on a file that existed before the call reports
    // ERROR_ALREADY_EXISTS, as on Windows. Every other success clears the last error.
    SetLastError((existed && (creation == CREATE_ALWAYS || creation == OPEN_ALWAYS)) ? ERROR_ALREADY_EXISTS
                                                                                      : ERROR_SUCCESS);
    return h;
}

// The file position an OVERLAPPED names, or -1 for the handle's own position.
static off_t OverlappedOffset(const OVERLAPPED* overlapped) {
    // Joins the two halves: Offset 0x10 with OffsetHigh 1 gives 0x100000010.
    if (!overlapped) return -1;
    return static_cast<off_t>((static_cast<std::uint64_t>(overlapped->OffsetHigh) << 32) | overlapped->Offset);
}

// Device handles pass straight to the device. File reads loop until toRead bytes arrive or the end
// of the file is reached, retrying EINTR. With an OVERLAPPED each chunk uses pread at offset +
// total and leaves the handle's position alone; without one, read advances it.
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD toRead, LPDWORD read, LPOVERLAPPED overlapped) {
    if (read) *read = 0;
    auto object = LookUpHandle(file);
    if (auto device = std::dynamic_pointer_cast<DeviceFile>(object)) {
        DWORD transferred = 0;
        const BOOL ok = device->Read(buffer, toRead, &transferred);
        if (read) *read = transferred;
        return ok;
    }
    auto f = std::dynamic_pointer_cast<FileObject>(object);
    if (!f) return detail::Fail(ERROR_INVALID_HANDLE);
    if (toRead && !buffer) return detail::Fail(ERROR_NOACCESS);
    const off_t offset = OverlappedOffset(overlapped);
    DWORD total = 0;
    while (total < toRead) {
        char* at = static_cast<char*>(buffer) + total;
        const ssize_t n = offset >= 0 ? pread(f->Fd(), at, toRead - total, offset + total)
                                      : ::read(f->Fd(), at, toRead - total);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return detail::FailWithErrno();
        if (n == 0) break;  // the end of the file: success with fewer bytes
        total += static_cast<DWORD>(n);
    }
    if (read) *read = total;
    // InternalHigh gets the count, as an overlapped completion would report it. The device path
    // above does not set it.
    if (overlapped) overlapped->InternalHigh = total;
    return TRUE;
}

// Mirrors ReadFile. A write that makes no progress counts as a failure, and on any failure
// *written holds the bytes already written.
BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD toWrite, LPDWORD written, LPOVERLAPPED overlapped) {
    if (written) *written = 0;
    auto object = LookUpHandle(file);
    if (auto device = std::dynamic_pointer_cast<DeviceFile>(object)) {
        DWORD transferred = 0;
        const BOOL ok = device->Write(buffer, toWrite, &transferred);
        if (written) *written = transferred;
        return ok;
    }
    auto f = std::dynamic_pointer_cast<FileObject>(object);
    if (!f) return detail::Fail(ERROR_INVALID_HANDLE);
    if (toWrite && !buffer) return detail::Fail(ERROR_NOACCESS);
    const off_t offset = OverlappedOffset(overlapped);
    DWORD total = 0;
    while (total < toWrite) {
        const char* at = static_cast<const char*>(buffer) + total;
        const ssize_t n = offset >= 0 ? pwrite(f->Fd(), at, toWrite - total, offset + total)
                                      : ::write(f->Fd(), at, toWrite - total);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (written) *written = total;
            return detail::FailWithErrno();
        }
        total += static_cast<DWORD>(n);
    }
    if (written) *written = total;
    if (overlapped) overlapped->InternalHigh = total;
    return TRUE;
}

// Only device handles take control codes. A file handle gets ERROR_INVALID_FUNCTION, and an
// unknown handle gets ERROR_INVALID_HANDLE.
BOOL DeviceIoControl(HANDLE device, DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize, LPDWORD returned,
                     LPOVERLAPPED) {
    if (returned) *returned = 0;
    auto object = LookUpHandle(device);
    if (!object) return detail::Fail(ERROR_INVALID_HANDLE);
    auto d = std::dynamic_pointer_cast<DeviceFile>(object);
    if (!d) return detail::Fail(ERROR_INVALID_FUNCTION);
    DWORD transferred = 0;
    const BOOL ok = d->Control(code, in, inSize, out, outSize, &transferred);
    if (returned) *returned = transferred;
    return ok;
}

// Device handles succeed without doing anything. EINVAL from fsync, for descriptors that cannot be
// synced, also counts as success.
BOOL FlushFileBuffers(HANDLE file) {
    auto f = LookUpHandleAs<FileObject>(file);
    if (!f) return LookUpHandleAs<DeviceFile>(file) ? TRUE : detail::Fail(ERROR_INVALID_HANDLE);
    return fsync(f->Fd()) == 0 || errno == EINVAL ? TRUE : detail::FailWithErrno();
}

// Without high, sizes of 4 GiB and more are reported by their low 32 bits only.
DWORD GetFileSize(HANDLE file, LPDWORD high) {
    auto f = LookUpHandleAs<FileObject>(file);
    struct stat st {};
    if (!f || fstat(f->Fd(), &st) != 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return INVALID_FILE_SIZE;
    }
    const auto size = static_cast<std::uint64_t>(st.st_size);
    if (high) *high = static_cast<DWORD>(size >> 32);
    SetLastError(NO_ERROR);  // INVALID_FILE_SIZE can be a real low part
    return static_cast<DWORD>(size);
}

// With distanceHigh, the halves form one signed 64-bit offset: high -1 and low 0xFFFFFFF0 give
// -16. Without it, distance is sign-extended. The low 32 bits of the new position are returned,
// and the high 32 go back through distanceHigh.
DWORD SetFilePointer(HANDLE file, LONG distance, PLONG distanceHigh, DWORD method) {
    auto f = LookUpHandleAs<FileObject>(file);
    if (!f) {
        SetLastError(ERROR_INVALID_HANDLE);
        return INVALID_SET_FILE_POINTER;
    }
    std::int64_t offset = distance;
    if (distanceHigh)
        offset = static_cast<std::int64_t>((static_cast<std::uint64_t>(static_cast<DWORD>(*distanceHigh)) << 32) |
                                           static_cast<DWORD>(distance));
    const int whence = method == FILE_BEGIN ? SEEK_SET : method == FILE_CURRENT ? SEEK_CUR : method == FILE_END ? SEEK_END : -1;
    if (whence < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    // The end is found by seeking there and back, so a rejected negative target leaves the
    // position where it was.
    const off_t current = lseek(f->Fd(), 0, SEEK_CUR);
    const off_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? current : lseek(f->Fd(), 0, SEEK_END);
    lseek(f->Fd(), current, SEEK_SET);
    if (base + offset < 0) {
        SetLastError(kErrorNegativeSeek);
        return INVALID_SET_FILE_POINTER;
    }
    const off_t result = lseek(f->Fd(), base + offset, SEEK_SET);
    if (result < 0) {
        detail::FailWithErrno();
        return INVALID_SET_FILE_POINTER;
    }
    if (distanceHigh) *distanceHigh = static_cast<LONG>(static_cast<std::uint64_t>(result) >> 32);
    SetLastError(NO_ERROR);
    return static_cast<DWORD>(result);
}

// Cuts or extends the file to the current position of the handle.
BOOL SetEndOfFile(HANDLE file) {
    auto f = LookUpHandleAs<FileObject>(file);
    if (!f) return detail::Fail(ERROR_INVALID_HANDLE);
    const off_t at = lseek(f->Fd(), 0, SEEK_CUR);
    return at >= 0 && ftruncate(f->Fd(), at) == 0 ? TRUE : detail::FailWithErrno();
}

BOOL GetFileTime(HANDLE file, FILETIME* creation, FILETIME* access, FILETIME* write) {
    auto f = LookUpHandleAs<FileObject>(file);
    struct stat st {};
    if (!f || fstat(f->Fd(), &st) != 0) return detail::Fail(ERROR_INVALID_HANDLE);
    ToFileTime(st.st_mtim, creation);  // the host keeps no creation time: the last write stands in
    ToFileTime(st.st_atim, access);
    ToFileTime(st.st_mtim, write);
    return TRUE;
}

// The creation time is ignored. A null time becomes UTIME_OMIT and stays unchanged. Example:
// 11644473600 * 10^7 + 5 ticks give tv_sec 0 and tv_nsec 500.
BOOL SetFileTime(HANDLE file, const FILETIME*, const FILETIME* access, const FILETIME* write) {
    auto f = LookUpHandleAs<FileObject>(file);
    if (!f) return detail::Fail(ERROR_INVALID_HANDLE);
    const auto toTimespec = [](const FILETIME* time) {
        timespec ts{0, UTIME_OMIT};
        if (!time) return ts;
        const std::uint64_t value = (static_cast<std::uint64_t>(time->dwHighDateTime) << 32) | time->dwLowDateTime;
        ts.tv_sec = static_cast<time_t>(static_cast<std::int64_t>(value / 10000000ull) - 11644473600ll);
        ts.tv_nsec = static_cast<long>(value % 10000000ull) * 100;
        return ts;
    };
    const timespec times[2] = {toTimespec(access), toTimespec(write)};
    return futimens(f->Fd(), times) == 0 ? TRUE : detail::FailWithErrno();
}

// The reserved argument is ignored. An empty range succeeds at once. Without
// LOCKFILE_FAIL_IMMEDIATELY the call waits for a conflicting lock to go.
BOOL LockFileEx(HANDLE file, DWORD flags, DWORD, DWORD bytesLow, DWORD bytesHigh, LPOVERLAPPED overlapped) {
    auto f = LookUpHandleAs<FileObject>(file);
    if (!f) return detail::Fail(ERROR_INVALID_HANDLE);
    if (!overlapped) return detail::Fail(ERROR_INVALID_PARAMETER);
    const std::uint64_t start = (static_cast<std::uint64_t>(overlapped->OffsetHigh) << 32) | overlapped->Offset;
    const std::uint64_t length = (static_cast<std::uint64_t>(bytesHigh) << 32) | bytesLow;
    if (length == 0) return TRUE;  // an empty range: nothing to hold
    constexpr std::uint64_t kLargestOffset = ~std::uint64_t{0} >> 1;  // off_t's largest
    if (start > kLargestOffset) return detail::Fail(ERROR_INVALID_PARAMETER);
    // Record locks of the open file description: not given up when another
    // descriptor of the same file is closed, and conflicting between two
    // handles of one process, as Windows' locks do.
    struct flock lock {};
    lock.l_type = (flags & LOCKFILE_EXCLUSIVE_LOCK) ? F_WRLCK : F_RDLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = static_cast<off_t>(start);
    // A range that would run past the largest offset locks from start to any end: start 100 with
    // length 2^64 - 1 gives l_len 0.
    lock.l_len = length > kLargestOffset - start ? 0 : static_cast<off_t>(length);  // 0: to any end
    const int command = (flags & LOCKFILE_FAIL_IMMEDIATELY) ? F_OFD_SETLK : F_OFD_SETLKW;
    while (fcntl(f->Fd(), command, &lock) != 0) {
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EACCES) return detail::Fail(ERROR_LOCK_VIOLATION);
        if (errno == EBADF) return detail::Fail(ERROR_ACCESS_DENIED);  // not opened for that lock
        return detail::FailWithErrno();
    }
    return TRUE;
}

// Like Windows, it returns the size needed including the NUL when path is null or too small, and
// the length without the NUL once the name is copied.
DWORD GetFinalPathNameByHandleA(HANDLE file, LPSTR path, DWORD size, DWORD) {
    auto f = LookUpHandleAs<FileObject>(file);
    if (!f) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    struct stat st {};
    if (fstat(f->Fd(), &st) != 0) {
        detail::FailWithErrno();
        return 0;
    }
    // The kernel keeps the name the descriptor was opened under, links
    // resolved, and follows renames; once that name is unlinked it marks
    // it " (deleted)", also while another hard link keeps the file.
    const std::string link = "/proc/self/fd/" + std::to_string(f->Fd());
    std::string host(256, '\0');
    // readlink neither adds a NUL nor reports truncation, so a result that fills the buffer may be
    // cut. The buffer doubles until the name fits with room to spare.
    for (;;) {
        const ssize_t n = readlink(link.c_str(), host.data(), host.size());
        if (n < 0) {
            detail::FailWithErrno();
            return 0;
        }
        if (static_cast<std::size_t>(n) < host.size()) {
            host.resize(static_cast<std::size_t>(n));
            break;
        }
        host.resize(host.size() * 2);
    }
    // So the name read counts only if it still leads to this file, checked
    // after reading it: a name unlinked before or during the read, marked or
    // not, fails here, and a real file named with the mark is another file.
    struct stat named {};
    const bool found = stat(host.c_str(), &named) == 0;
    if (!found && errno != ENOENT && errno != ENOTDIR) {
        detail::FailWithErrno();
        return 0;
    }
    if (!found || named.st_dev != st.st_dev || named.st_ino != st.st_ino) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return 0;
    }
    const std::string name = WindowsPath(host);
    if (!path || size < name.size() + 1) return static_cast<DWORD>(name.size() + 1);
    std::memcpy(path, name.c_str(), name.size() + 1);
    return static_cast<DWORD>(name.size());
}

// Backup names are refused, and flags and the reserved pointers are ignored. The target must exist
// as a writable file that is not a folder. The replacement must itself be a regular file; lstat
// refuses a link. The replacement takes the target's permission bits before the rename, so the
// file keeps its mode, and the replacement name is gone afterwards.
BOOL ReplaceFileA(LPCSTR replaced, LPCSTR replacement, LPCSTR backup, DWORD, LPVOID, LPVOID) {
    if (!replaced || !replacement || backup) return detail::Fail(ERROR_INVALID_PARAMETER);
    const std::string to = HostPath(replaced), from = HostPath(replacement);
    struct stat targetSt {}, sourceSt{};
    if (stat(to.c_str(), &targetSt) != 0)
        return detail::Fail(errno == ENOENT ? NotFound(to) : detail::ErrorFromErrno(errno));
    if (lstat(from.c_str(), &sourceSt) != 0)
        return detail::Fail(errno == ENOENT ? NotFound(from) : detail::ErrorFromErrno(errno));
    if (S_ISDIR(targetSt.st_mode) || IsReadOnly(targetSt) || !S_ISREG(sourceSt.st_mode))
        return detail::Fail(ERROR_ACCESS_DENIED);
    if (chmod(from.c_str(), targetSt.st_mode & 0777) != 0) return detail::FailWithErrno();
    // One rename: a reader sees the old file or the new one, never a mix.
    return rename(from.c_str(), to.c_str()) == 0 ? TRUE : detail::FailWithErrno();
}

// lstat means a symbolic link is removed itself, not its target. Every lstat failure is reported
// as not found.
BOOL DeleteFileA(LPCSTR fileName) {
    if (!fileName) return detail::Fail(ERROR_INVALID_PARAMETER);
    const std::string host = HostPath(fileName);
    struct stat st {};
    if (lstat(host.c_str(), &st) != 0) return detail::Fail(NotFound(host));
    if (S_ISDIR(st.st_mode) || IsReadOnly(st)) return detail::Fail(ERROR_ACCESS_DENIED);
    return unlink(host.c_str()) == 0 ? TRUE : detail::FailWithErrno();
}

// Refused in order: a missing or folder source, an existing target when failIfExists is set, a
// folder or read-only target, and a target that is the source itself or a hard link to it, which
// gives ERROR_SHARING_VIOLATION.
BOOL CopyFileA(LPCSTR existing, LPCSTR target, BOOL failIfExists) {
    if (!existing || !target) return detail::Fail(ERROR_INVALID_PARAMETER);
    const std::string from = HostPath(existing), to = HostPath(target);
    struct stat st {}, targetSt{};
    if (stat(from.c_str(), &st) != 0) return detail::Fail(NotFound(from));
    if (S_ISDIR(st.st_mode)) return detail::Fail(ERROR_ACCESS_DENIED);
    if (stat(to.c_str(), &targetSt) == 0) {
        if (failIfExists) return detail::Fail(ERROR_FILE_EXISTS);
        if (S_ISDIR(targetSt.st_mode) || IsReadOnly(targetSt)) return detail::Fail(ERROR_ACCESS_DENIED);
        if (targetSt.st_ino == st.st_ino && targetSt.st_dev == st.st_dev) return detail::Fail(ERROR_SHARING_VIOLATION);
    }
    if (!ParentExists(to)) return detail::Fail(ERROR_PATH_NOT_FOUND);
    // Through a temporary file beside the target: a reader never sees half a
    // copy, and with failIfExists the copy takes the name only if it is free.
    std::string temp;
    DWORD error = 0;
    if (!CopyToTemporary(from, to, "copy", temp, error)) {
        if (!temp.empty()) unlink(temp.c_str());
        return detail::Fail(error);
    }
    // With failIfExists, PlaceTemporary checks the name again in the same step, so a target
    // created after the stat above still fails with ERROR_FILE_EXISTS.
    if (!PlaceTemporary(temp, to, !failIfExists, ERROR_FILE_EXISTS, error)) return detail::Fail(error);
    return TRUE;
}

BOOL MoveFileExA(LPCSTR existing, LPCSTR target, DWORD flags) {
    if (!existing || !target) return detail::Fail(ERROR_INVALID_PARAMETER);
    const std::string from = HostPath(existing);
    std::string to = HostPath(target);
    struct stat st {};
    if (lstat(from.c_str(), &st) != 0) return detail::Fail(NotFound(from));
    // The folder keeps its host spelling while the file takes the new name's last component,
    // converted from ANSI to UTF-8. When even that gives the same host path, there is nothing to
    // rename.
    if (to == from) {
        // The same file under another spelling: a change of case.
        to = detail::HostDirName(from) + "/" + AnsiToUtf8(LastComponent(target));
        if (to == from) return TRUE;
        return rename(from.c_str(), to.c_str()) == 0 ? TRUE : detail::FailWithErrno();
    }
    struct stat targetSt {};
    const bool targetExists = lstat(to.c_str(), &targetSt) == 0;
    if (targetExists) {
        // Without MOVEFILE_REPLACE_EXISTING an existing target fails. With it, a folder on either
        // side or a read-only target is refused.
        if (!(flags & MOVEFILE_REPLACE_EXISTING)) return detail::Fail(ERROR_ALREADY_EXISTS);
        if (S_ISDIR(targetSt.st_mode) || S_ISDIR(st.st_mode) || IsReadOnly(targetSt))
            return detail::Fail(ERROR_ACCESS_DENIED);
    }
    if (!ParentExists(to)) return detail::Fail(ERROR_PATH_NOT_FOUND);
    // One rename: atomic on the same file system, the target replaced whole.
    int rc;
    // An existing target is replaced by a plain rename. Otherwise RENAME_NOREPLACE makes a target
    // that appeared meanwhile fail with ERROR_ALREADY_EXISTS. On file systems that reject the flag
    // with EINVAL, a plain rename is used instead.
    if (targetExists) {
        rc = rename(from.c_str(), to.c_str());
    } else {
        rc = renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
        if (rc != 0 && errno == EEXIST) return detail::Fail(ERROR_ALREADY_EXISTS);
        if (rc != 0 && errno == EINVAL) rc = rename(from.c_str(), to.c_str());  // a file system without it
    }
    if (rc == 0) return TRUE;
    // Across file systems (EXDEV), a file, never a folder, is copied with MOVEFILE_COPY_ALLOWED,
    // and the source is unlinked only after the copy has taken the target's name.
    if (errno == EXDEV && (flags & MOVEFILE_COPY_ALLOWED) && !S_ISDIR(st.st_mode)) {
        std::string temp;
        DWORD error = 0;
        if (!CopyToTemporary(from, to, "move", temp, error)) {
            if (!temp.empty()) unlink(temp.c_str());
            return detail::Fail(error);
        }
        if (!PlaceTemporary(temp, to, flags & MOVEFILE_REPLACE_EXISTING, ERROR_ALREADY_EXISTS, error))
            return detail::Fail(error);
        unlink(from.c_str());
        return TRUE;
    }
    return detail::FailWithErrno();
}

// Allows copying across file systems but never replaces an existing target.
BOOL MoveFileA(LPCSTR existing, LPCSTR target) { return MoveFileExA(existing, target, MOVEFILE_COPY_ALLOWED); }

// The new folder's mode is 0777 narrowed by the umask. EEXIST is reported as ERROR_ALREADY_EXISTS
// even when a file, not a folder, holds the name.
BOOL CreateDirectoryA(LPCSTR path, LPSECURITY_ATTRIBUTES) {
    if (!path || !*path) return detail::Fail(ERROR_PATH_NOT_FOUND);
    const std::string host = HostPath(path);
    if (mkdir(host.c_str(), 0777) == 0) return TRUE;
    if (errno == EEXIST) return detail::Fail(ERROR_ALREADY_EXISTS);
    if (errno == ENOENT) return detail::Fail(ERROR_PATH_NOT_FOUND);
    return detail::FailWithErrno();
}

BOOL RemoveDirectoryA(LPCSTR path) {
    if (!path || !*path) return detail::Fail(ERROR_PATH_NOT_FOUND);
    const std::string host = HostPath(path);
    if (rmdir(host.c_str()) == 0) return TRUE;
    // POSIX lets rmdir report a non-empty folder with either ENOTEMPTY or EEXIST, so both map to
    // kErrorDirNotEmpty.
    if (errno == ENOTEMPTY || errno == EEXIST) return detail::Fail(kErrorDirNotEmpty);
    if (errno == ENOTDIR) return detail::Fail(ERROR_DIRECTORY);
    if (errno == ENOENT) return detail::Fail(NotFound(host));
    return detail::FailWithErrno();
}

// stat follows links, so a link reports the attributes of what it points to.
DWORD GetFileAttributesA(LPCSTR fileName) {
    if (!fileName || !*fileName) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_FILE_ATTRIBUTES;
    }
    const std::string host = HostPath(fileName);
    struct stat st {};
    if (stat(host.c_str(), &st) != 0) {
        SetLastError(errno == ENOENT ? NotFound(host) : detail::ErrorFromErrno(errno));
        return INVALID_FILE_ATTRIBUTES;
    }
    return AttributesOf(st, LastComponent(host));
}

// Setting READONLY clears all three write bits, and clearing it restores only the owner's: 0664
// becomes 0444, then 0644. Other attribute bits have no effect.
BOOL SetFileAttributesA(LPCSTR fileName, DWORD attributes) {
    if (!fileName) return detail::Fail(ERROR_INVALID_PARAMETER);
    const std::string host = HostPath(fileName);
    struct stat st {};
    if (stat(host.c_str(), &st) != 0) return detail::Fail(NotFound(host));
    if (S_ISDIR(st.st_mode)) return TRUE;  // folders keep their permissions
    mode_t mode = st.st_mode & 07777;
    if (attributes & FILE_ATTRIBUTE_READONLY) mode &= ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
    else mode |= S_IWUSR;
    return chmod(host.c_str(), mode) == 0 ? TRUE : detail::FailWithErrno();
}

HANDLE FindFirstFileA(LPCSTR pattern, WIN32_FIND_DATAA* data) {
    if (!pattern || !*pattern || !data) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    const std::string_view text(pattern);
    const std::size_t sep = text.find_last_of("\\/");
    // Splits at the last separator: "C:\dir\*.txt" gives folder "C:\dir\" and pattern "*.txt".
    // "C:*.txt" gives folder "C:" and pattern "*.txt". "*.txt" gives folder ".".
    std::string folder = sep == std::string_view::npos ? "." : std::string(text.substr(0, sep + 1));
    if (sep == std::string_view::npos && text.size() >= 2 && text[1] == ':') folder = std::string(text.substr(0, 2));
    const std::string filePattern = sep == std::string_view::npos
                                        ? std::string(text.size() >= 2 && text[1] == ':' ? text.substr(2) : text)
                                        : std::string(text.substr(sep + 1));
    const std::string host = HostPath(folder);
    // Closed on every way out, also when a name's copy cannot be had.
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(host.c_str()), closedir);
    if (!dir) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    auto find = std::make_shared<FindObject>();
    // A drive's root has no "." and "..", every other folder has them.
    const std::string windowsFolder = WindowsPath(host);
    const bool driveRoot = windowsFolder.size() == 3 && windowsFolder[1] == ':';
    // Names are converted to ANSI before matching. An entry whose stat fails, such as a dangling
    // link, is left out.
    while (dirent* e = readdir(dir.get())) {
        const std::string_view raw = e->d_name;
        if (driveRoot && (raw == "." || raw == "..")) continue;
        if (raw.starts_with(".ovx")) continue;  // the platform's own temporary files
        const std::string name = Utf8ToAnsi(raw);
        if (!MatchesFindPattern(filePattern, name)) continue;
        FoundEntry entry{name, {}};
        if (stat((host + "/" + std::string(raw)).c_str(), &entry.st) != 0) continue;
        find->entries.push_back(std::move(entry));
    }
    // The order NTFS gives: by the upper case of the names.
    std::sort(find->entries.begin(), find->entries.end(), [](const FoundEntry& a, const FoundEntry& b) {
        std::string ua = a.name, ub = b.name;
        for (char& c : ua) c = AnsiToUpper(c);
        for (char& c : ub) c = AnsiToUpper(c);
        return ua < ub;
    });
    // No match fails with ERROR_FILE_NOT_FOUND and makes no handle.
    if (find->entries.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    // The first entry goes out here, so FindNextFileA starts at index 1.
    FillFindData(find->entries[0], data);
    find->next = 1;
    HANDLE h = InsertHandle(find);
    return h ? h : INVALID_HANDLE_VALUE;
}

BOOL FindNextFileA(HANDLE handle, WIN32_FIND_DATAA* data) {
    auto find = LookUpHandleAs<FindObject>(handle);
    // A null data pointer is reported as ERROR_INVALID_HANDLE too.
    if (!find || !data) return detail::Fail(ERROR_INVALID_HANDLE);
    if (find->next >= find->entries.size()) return detail::Fail(ERROR_NO_MORE_FILES);
    FillFindData(find->entries[find->next++], data);
    return TRUE;
}

// Only find handles are accepted, so a file handle passed here fails instead of being closed.
BOOL FindClose(HANDLE handle) {
    if (!LookUpHandleAs<FindObject>(handle)) return detail::Fail(ERROR_INVALID_HANDLE);
    return CloseHandle(handle);
}

UINT GetTempFileNameA(LPCSTR path, LPCSTR prefix, UINT unique, LPSTR tempFileName) {
    if (!path || !tempFileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::string folder = path;
    if (!folder.empty() && folder.back() != '\\' && folder.back() != '/') folder += '\\';
    const std::string pre = std::string(prefix ? prefix : "").substr(0, 3);
    // Builds the folder, up to three prefix characters, four uppercase hex digits and ".TMP":
    // folder "C:\t", prefix "abcd" and number 0x1A2 give "C:\t\abc01A2.TMP".
    auto nameFor = [&](UINT number) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "%04X", number & 0xFFFF);
        return folder + pre + hex + ".TMP";
    };
    auto store = [&](const std::string& name) {
        if (name.size() + 1 > MAX_PATH) return false;
        std::memcpy(tempFileName, name.c_str(), name.size() + 1);
        return true;
    };
    // A nonzero unique uses only its low 16 bits. The folder is not checked and no file is made,
    // so 0x123456 returns 0x3456.
    if (unique != 0) {
        // A given number: the name only, no file is made.
        if (!store(nameFor(unique))) {
            SetLastError(ERROR_BUFFER_OVERFLOW);
            return 0;
        }
        return unique & 0xFFFF;
    }
    if (!detail::HostIsDirectory(HostPath(folder))) {
        SetLastError(ERROR_DIRECTORY);
        return 0;
    }
    // Numbers start at the tick count's low 16 bits, or 1 when those are zero, and skip 0 when
    // they wrap. The first name that O_EXCL can create is kept as an empty file, and up to 65535
    // numbers are tried.
    const UINT start = (GetTickCount() & 0xFFFF) ? (GetTickCount() & 0xFFFF) : 1;
    for (UINT i = 0; i < 0xFFFF; ++i) {
        UINT number = (start + i) & 0xFFFF;
        if (number == 0) continue;
        const std::string name = nameFor(number);
        const int fd = open(HostPath(name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            close(fd);
            if (!store(name)) {
                unlink(HostPath(name).c_str());
                SetLastError(ERROR_BUFFER_OVERFLOW);
                return 0;
            }
            return number;
        }
        if (errno != EEXIST) {
            detail::FailWithErrno();
            return 0;
        }
    }
    SetLastError(ERROR_FILE_EXISTS);
    return 0;
}

DWORD SearchPathA(LPCSTR path, LPCSTR fileName, LPCSTR extension, DWORD bufferLength, LPSTR buffer,
                  LPSTR* filePart) {
    if (!fileName || !*fileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::string name = fileName;
    const std::size_t separator = name.find_last_of("\\/:");
    const std::size_t nameStart = separator == std::string::npos ? 0 : separator + 1;
    // The extension is added only when the name part has no dot: "app" with ".exe" becomes
    // "app.exe", while "app.v2" is left alone.
    if (extension && *extension && name.find('.', nameStart) == std::string::npos) name += extension;
    const auto exists = [](const std::string& candidate) {
        return GetFileAttributesA(candidate.c_str()) != INVALID_FILE_ATTRIBUTES;
    };
    std::string found;
    // A name with a folder or drive separator is checked as given. A bare name is searched through
    // each folder in order, and the first match wins.
    if (separator != std::string::npos) {
        if (exists(name)) found = FullPath(name);
    } else {
        std::vector<std::string> folders;
        if (path) {
            std::string list = path;
            // Splits the list at semicolons and skips empty parts: "a;;b" gives "a" and "b".
            // Letting start reach size keeps the last part, and the loop ends when start passes
            // size.
            for (std::size_t start = 0; start <= list.size();) {
                const std::size_t end = std::min(list.find(';', start), list.size());
                if (end > start) folders.push_back(list.substr(start, end - start));
                start = end + 1;
            }
        } else {
            // Without a list, the folders searched are the program's folder, the current folder,
            // the System folder and the Windows folder.
            folders = {WindowsPath(detail::HostDirName(detail::ProgramHostPath())), detail::CurrentDirectory(),
                       KnownFolderPath(KnownFolder::System), KnownFolderPath(KnownFolder::Windows)};
        }
        for (const std::string& folder : folders) {
            const std::string candidate = folder.back() == '\\' || folder.back() == '/' ? folder + name
                                                                                        : folder + "\\" + name;
            if (exists(candidate)) {
                found = FullPath(candidate);
                break;
            }
        }
    }
    if (found.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return 0;
    }
    // Returns the size needed including the NUL when the buffer is too small, and the length
    // without it on success. filePart points into buffer just after the last separator.
    if (!buffer || bufferLength <= found.size()) return static_cast<DWORD>(found.size() + 1);
    std::memcpy(buffer, found.c_str(), found.size() + 1);
    if (filePart) {
        const std::size_t last = found.find_last_of("\\/");
        *filePart = buffer + (last == std::string::npos ? 0 : last + 1);
    }
    return static_cast<DWORD>(found.size());
}

BOOL GetDiskFreeSpaceExA(LPCSTR directory, ULARGE_INTEGER* freeToCaller, ULARGE_INTEGER* total,
                         ULARGE_INTEGER* totalFree) {
    // A null directory means "C:\".
    const std::string host = HostPath(directory ? directory : "C:\\");
    std::uint64_t storedFree = 0, storedTotal = 0;
    // Stored figures replace the host's answer and report the same value as free to the caller and
    // free in total. The folder must still exist.
    if (detail::StoredDiskFigures(storedFree, storedTotal)) {
        if (!detail::HostIsDirectory(host)) return detail::Fail(ERROR_PATH_NOT_FOUND);
        if (freeToCaller) freeToCaller->QuadPart = storedFree;
        if (total) total->QuadPart = storedTotal;
        if (totalFree) totalFree->QuadPart = storedFree;
        return TRUE;
    }
    struct statvfs vfs {};
    if (statvfs(host.c_str(), &vfs) != 0) return detail::Fail(ERROR_PATH_NOT_FOUND);
    // f_bavail, the blocks an unprivileged user may take, gives the caller's free space, while
    // f_bfree gives the total free. Each block count is multiplied by f_frsize.
    if (freeToCaller) freeToCaller->QuadPart = static_cast<ULONGLONG>(vfs.f_bavail) * vfs.f_frsize;
    if (total) total->QuadPart = static_cast<ULONGLONG>(vfs.f_blocks) * vfs.f_frsize;
    if (totalFree) totalFree->QuadPart = static_cast<ULONGLONG>(vfs.f_bfree) * vfs.f_frsize;
    return TRUE;
}
