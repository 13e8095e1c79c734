// Messages that cross processes under one machine root.
//
// Each process that has a window listens on a Unix datagram socket
// "<root>/windows/<pid>.sock". BroadcastSystemMessageA hands the message to
// this process's top-level windows and sends one datagram to every other
// socket in that folder; each receiver thread checks the sender (same user,
// by the kernel's credentials), rebuilds the message (a WM_DEVICECHANGE
// record travels with it) and queues it as a send-notify message to the
// thread of each top-level window of its process. Sockets of processes that
// have died are removed by the next sender that finds them refusing.
//
// Registered message names live in "<root>/windows/messages", one per line
// under the file's exclusive flock, which the processes of the root take in
// turn (kMessageNamesTurn), so every process gives a name the same number.
// However many register at once, each waits its turn; a process stopped
// while it holds the names, or another program holding the file, fails the
// registration of new names after a bound instead of hanging it.

#include "window_system.h"

#include <ovx/platform/host_files.h>
#include <ovx/platform/machine_root.h>
#include <win/kernel.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace ovx::user {

void SendNotifyWithPayload(HWND hwnd, UINT msg, WPARAM wParam, std::vector<std::uint8_t> payload, LPARAM plain);

namespace {

constexpr std::uint32_t kMagic = 0x4258564F;  // "OVXB"
constexpr std::uint32_t kVersion = 1;
constexpr std::size_t kMaxPayload = 4096;

struct Datagram {
    std::uint32_t magic;
    std::uint32_t version;
    std::uint32_t msg;
    std::uint32_t flags;
    std::uint64_t wParam;
    std::int64_t lParam;
    std::uint32_t payloadSize;
    std::uint32_t senderPid;
};
static_assert(sizeof(Datagram) == 40);

std::string Folder() { return ovx::platform::MachineRoot() + "/windows"; }

// Events whose lParam points to a DEV_BROADCAST_HDR record.
bool CarriesRecord(UINT msg, WPARAM wParam) {
    return msg == WM_DEVICECHANGE && ((wParam >= 0x8000 && wParam <= 0x8006) || wParam == 0xFFFF);
}

// Binds or connects to a socket path; a path too long for sockaddr_un goes
// through the folder's descriptor ("/proc/self/fd/N/name").
int WithAddress(const std::string& folder, const std::string& name, int (*op)(int, const sockaddr*, socklen_t), int fd,
                const void* data = nullptr, size_t size = 0) {
    std::string path = folder + "/" + name;
    int dirFd = -1;
    if (path.size() >= sizeof(sockaddr_un::sun_path)) {
        dirFd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (dirFd < 0) return -1;
        path = "/proc/self/fd/" + std::to_string(dirFd) + "/" + name;
    }
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof(addr.sun_path) - 1);
    int r;
    if (op) {
        r = op(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    } else {
        r = static_cast<int>(::sendto(fd, data, size, MSG_DONTWAIT | MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&addr), sizeof addr));
    }
    int saved = errno;
    if (dirFd >= 0) ::close(dirFd);
    errno = saved;
    return r;
}

void DeliverLocal(UINT msg, WPARAM wParam, LPARAM lParam, const std::vector<std::uint8_t>& payload, bool hasPayload,
                  DWORD flags) {
    for (HWND h : ChildrenOf(nullptr)) {
        if (hasPayload) {
            SendNotifyWithPayload(h, msg, wParam, payload, 0);
        } else if (flags & BSF_POSTMESSAGE) {
            PostMessageA(h, msg, wParam, lParam);
        } else {
            SendNotifyWithPayload(h, msg, wParam, {}, lParam);
        }
    }
}

std::string g_socketPath;

void RemoveOwnSocket() {
    if (!g_socketPath.empty()) ::unlink(g_socketPath.c_str());
}

void ReceiverLoop(int fd) {
    std::vector<std::uint8_t> buf(sizeof(Datagram) + kMaxPayload);
    for (;;) {
        iovec iov{buf.data(), buf.size()};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
        msghdr mh{};
        mh.msg_iov = &iov;
        mh.msg_iovlen = 1;
        mh.msg_control = control;
        mh.msg_controllen = sizeof control;
        ssize_t n = ::recvmsg(fd, &mh, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // Only processes of this user may post into our queues.
        bool trusted = false;
        for (cmsghdr* c = CMSG_FIRSTHDR(&mh); c; c = CMSG_NXTHDR(&mh, c))
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_CREDENTIALS) {
                ucred cred;
                std::memcpy(&cred, CMSG_DATA(c), sizeof cred);
                trusted = cred.uid == ::getuid();
            }
        if (!trusted || static_cast<size_t>(n) < sizeof(Datagram)) continue;
        Datagram d;
        std::memcpy(&d, buf.data(), sizeof d);
        if (d.magic != kMagic || d.version != kVersion || d.payloadSize > kMaxPayload ||
            sizeof(Datagram) + d.payloadSize != static_cast<size_t>(n))
            continue;
        std::vector<std::uint8_t> payload(buf.begin() + sizeof(Datagram), buf.begin() + static_cast<std::ptrdiff_t>(n));
        bool record = CarriesRecord(d.msg, static_cast<WPARAM>(d.wParam));
        if (record && payload.size() < sizeof(DEV_BROADCAST_HDR)) {
            // A record event without its record: never hand out a foreign address.
            DeliverLocal(d.msg, static_cast<WPARAM>(d.wParam), 0, {}, false, d.flags);
            continue;
        }
        if (record) {
            // The size field must describe what arrived.
            DWORD size = static_cast<DWORD>(payload.size());
            std::memcpy(payload.data(), &size, sizeof size);
        }
        DeliverLocal(d.msg, static_cast<WPARAM>(d.wParam), record ? 0 : static_cast<LPARAM>(d.lParam), payload, record,
                     d.flags);
    }
}

// The number of the name `key` in the names file `fd`, which the caller
// holds: its line's, or a new line's at the end; 0 when there is no room.
UINT NumberOfName(int fd, const std::string& key) {
    std::string content;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) content.append(buf, static_cast<size_t>(n));
    UINT index = 0;
    UINT found = 0;
    size_t start = 0;
    while (start < content.size()) {
        size_t nl = content.find('\n', start);
        if (nl == std::string::npos) break;
        if (content.compare(start, nl - start, key) == 0) found = 0xC000 + index;
        ++index;
        start = nl + 1;
    }
    if (!found && index < 0x4000) {
        std::string line = key + "\n";
        ::lseek(fd, static_cast<off_t>(start), SEEK_SET);
        if (::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size())) found = 0xC000 + index;
    }
    return found;
}

}  // namespace

void StartBroadcastReceiver() {
    static std::once_flag once;
    std::call_once(once, [] {
        std::string folder = Folder();
        ::mkdir(folder.c_str(), 0700);
        int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return;
        int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof on);
        std::string name = std::to_string(::getpid()) + ".sock";
        ::unlink((folder + "/" + name).c_str());
        if (WithAddress(folder, name, ::bind, fd) != 0) {
            ::close(fd);
            return;
        }
        g_socketPath = folder + "/" + name;
        std::atexit(RemoveOwnSocket);
        std::thread(ReceiverLoop, fd).detach();
    });
}

}  // namespace ovx::user

using namespace ovx::user;

long BroadcastSystemMessageA(DWORD flags, LPDWORD recipients, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (recipients && *recipients != BSM_ALLCOMPONENTS && !(*recipients & BSM_APPLICATIONS)) return 1;
    std::vector<std::uint8_t> payload;
    bool record = CarriesRecord(msg, wParam) && lParam != 0;
    if (record) {
        const auto* hdr = reinterpret_cast<const DEV_BROADCAST_HDR*>(lParam);
        size_t size = hdr->dbch_size;
        if (size < sizeof(DEV_BROADCAST_HDR) || size > kMaxPayload) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return -1;
        }
        payload.assign(reinterpret_cast<const std::uint8_t*>(lParam), reinterpret_cast<const std::uint8_t*>(lParam) + size);
    }
    if (!(flags & BSF_IGNORECURRENTTASK)) DeliverLocal(msg, wParam, lParam, payload, record, flags);

    std::string folder = Folder();
    ::mkdir(folder.c_str(), 0700);
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return 1;
    int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        ::closedir(dir);
        return -1;
    }
    Datagram d{kMagic, kVersion, msg, flags, static_cast<std::uint64_t>(wParam), record ? 0 : static_cast<std::int64_t>(lParam),
               static_cast<std::uint32_t>(payload.size()), static_cast<std::uint32_t>(::getpid())};
    std::vector<std::uint8_t> packet(sizeof d + payload.size());
    std::memcpy(packet.data(), &d, sizeof d);
    if (!payload.empty()) std::memcpy(packet.data() + sizeof d, payload.data(), payload.size());
    std::string own = std::to_string(::getpid()) + ".sock";
    while (dirent* e = ::readdir(dir)) {
        std::string name = e->d_name;
        if (name.size() < 6 || name.compare(name.size() - 5, 5, ".sock") != 0 || name == own) continue;
        if (WithAddress(folder, name, nullptr, fd, packet.data(), packet.size()) < 0 &&
            (errno == ECONNREFUSED || errno == ENOENT)) {
            pid_t pid = static_cast<pid_t>(std::atol(name.c_str()));
            if (pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH) ::unlink((folder + "/" + name).c_str());
        }
    }
    ::close(fd);
    ::closedir(dir);
    return 1;
}

UINT RegisterWindowMessageA(LPCSTR name) {
    if (!name || !*name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    static std::mutex mu;
    static std::unordered_map<std::string, UINT> cache;
    std::string key = name;
    for (auto& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (key.find('\n') != std::string::npos) return 0;
    {
        std::lock_guard lock(mu);
        if (auto it = cache.find(key); it != cache.end()) return it->second;
    }
    // Not under the cache's lock: a name this process knows answers at once
    // while another of its threads waits its turn at the names.
    std::string folder = Folder();
    ::mkdir(folder.c_str(), 0700);
    // A FIFO or a device there is no names file: refused at once, where
    // opening or reading it could wait or read for ever.
    const int fd = ovx::platform::OpenHostFile(folder + "/messages", O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        SetLastError(errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : ERROR_ACCESS_DENIED);
        return 0;
    }
    UINT found = 0;
    {
        const ovx::platform::HostFileTurn turn(fd, kMessageNamesTurn, ovx::platform::kStuckHolderBound);
        if (turn.Held()) found = NumberOfName(fd, key);  // else the last error says why
    }
    ::close(fd);
    if (found) {
        std::lock_guard lock(mu);
        cache[key] = found;
    }
    return found;
}

HDEVNOTIFY RegisterDeviceNotificationA(HANDLE recipient, LPVOID filter, DWORD) {
    if (!recipient || !filter) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    StartBroadcastReceiver();
    return recipient;
}

BOOL UnregisterDeviceNotification(HDEVNOTIFY handle) { return handle ? TRUE : FALSE; }
