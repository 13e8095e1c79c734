// ovxkernelhost: kernel mode of one machine root. Started on demand by the
// first process of the root that opens a device (or plugs one in); serves
// every process through "<root>/kernel.sock": one thread per connection,
// each request carried to the I/O manager and answered when it completes.
// It loads the driver usbovx from its own folder and puts the simulated USB
// bus below it; the control channel plugs device models into the bus.
//
// It ends when its machine root is removed, or after ten idle minutes
// without a connection.

#include "device_change.h"
#include "protocol.h"
#include "socket_io.h"

#include <ovx/kernel/io_manager.h>
#include <ovx/kernel/test_usb_device.h>
#include <ovx/kernel/usb_bus.h>
#include <ovx/platform/machine_root.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace ovx::kernel;

// The simulated legacy board's driver answers its own commands through
// this export: the reply's length (cut to `size`).
using BoardCallRoutine = int (*)(const char* command, char* reply, int size);
constexpr size_t kBoardReplyLimit = 1u << 20;

// Folder of the running executable, read through /proc/self/exe with the last path segment
// dropped, or "." when the link cannot be read. For "/opt/ovx/bin/ovxkernelhost" it returns
// "/opt/ovx/bin". Device models, the default driver and the board driver are looked up here.
std::string ProgramFolder() {
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return ".";
    path[n] = 0;
    std::string text(path);
    return text.substr(0, text.find_last_of('/'));
}

// Handles of all clients: an open file per handle number, with the process
// that owns it. A process's handles close when its last connection ends
// (it exited or died), as Windows closes a dead process's handles.
class HandleTable {
public:
    // Numbers handles from 1 upward and never reuses one, so 0 can mean "no handle" in an Open
    // reply.
    std::uint32_t Add(std::shared_ptr<OpenFile> file, pid_t owner) {
        std::lock_guard lock(mutex_);
        std::uint32_t handle = next_++;
        files_[handle] = Entry{std::move(file), owner};
        return handle;
    }
    // A handle owned by another process is treated like an unknown one and yields nullptr, so one
    // process cannot act through another's handle numbers.
    std::shared_ptr<OpenFile> Find(std::uint32_t handle, pid_t owner) {
        std::lock_guard lock(mutex_);
        auto it = files_.find(handle);
        return it == files_.end() || it->second.owner != owner ? nullptr : it->second.file;
    }
    // Takes the entry out under the lock and hands the file back, so the caller closes it through
    // the I/O manager outside the lock. Returns nullptr for an unknown or foreign handle.
    std::shared_ptr<OpenFile> Remove(std::uint32_t handle, pid_t owner) {
        std::lock_guard lock(mutex_);
        auto it = files_.find(handle);
        if (it == files_.end() || it->second.owner != owner) return nullptr;
        auto file = std::move(it->second.file);
        files_.erase(it);
        return file;
    }
    // Collects and erases every entry of the owner in one pass. Using the iterator that erase
    // returns keeps the loop valid.
    std::vector<std::shared_ptr<OpenFile>> RemoveAllOf(pid_t owner) {
        std::lock_guard lock(mutex_);
        std::vector<std::shared_ptr<OpenFile>> removed;
        for (auto it = files_.begin(); it != files_.end();) {
            if (it->second.owner == owner) {
                removed.push_back(std::move(it->second.file));
                it = files_.erase(it);
            } else {
                ++it;
            }
        }
        return removed;
    }
    std::uint32_t Count() {
        std::lock_guard lock(mutex_);
        return static_cast<std::uint32_t>(files_.size());
    }
    // Connections per client process.
    void Connected(pid_t owner) {
        std::lock_guard lock(mutex_);
        connections_[owner]++;
    }
    // True only when the owner's last connection ends, which is the caller's cue to close all its
    // handles. With two connections from one pid, the first call returns false (2 to 1) and the
    // second returns true.
    bool Disconnected(pid_t owner) {
        std::lock_guard lock(mutex_);
        if (--connections_[owner] > 0) return false;
        connections_.erase(owner);
        return true;
    }

private:
    struct Entry {
        std::shared_ptr<OpenFile> file;
        pid_t owner;
    };
    // One mutex guards both maps and the handle counter.
    std::mutex mutex_;
    std::uint32_t next_ = 1;
    std::map<std::uint32_t, Entry> files_;
    std::map<pid_t, int> connections_;
};

// Process-wide state shared by every connection thread and the watcher thread.
struct Host {
    PDRIVER_OBJECT driver = nullptr;
    std::unique_ptr<UsbBus> bus;
    HandleTable handles;
    // Number of live connections. The watcher ends the host for idleness only while this is zero.
    std::atomic<int> connections{0};
    // Steady-clock seconds of the last request or disconnection, compared by Watch against the
    // idle limit.
    std::atomic<std::int64_t> lastActivity{0};
    std::mutex modulesMutex;
    // Device model libraries by name, kept open for the host's lifetime and guarded by
    // modulesMutex.
    std::map<std::string, void*> modules;
    // Set only when ovxboard.so loaded as a driver and exports OvxBoardCall.
    BoardCallRoutine boardCall = nullptr;
};

Host g_host;

// Upper bound on a request's payload and on a control request's output length.
constexpr std::uint32_t kMaxMessage = 16u << 20;

// Uses the monotonic clock, so changes to wall-clock time do not shorten or stretch the idle
// period.
std::int64_t NowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The name "test" or an empty name gives the built-in test device. A name containing a slash is
// used as a path, and any other name becomes "<program folder>/<name>.so". The library's
// OvxCreateUsbDeviceModel receives the configuration text. The result is nullptr when the library
// or symbol is missing.
std::unique_ptr<UsbDeviceModel> CreateModel(const std::string& name, const std::string& configuration) {
    if (name == "test" || name.empty()) return CreateTestUsbDevice(configuration);
    std::lock_guard lock(g_host.modulesMutex);
    // A reference into the map, so a successful dlopen is cached for later plugs. A failed one
    // leaves null in place, and the next plug of that name tries again.
    void*& module = g_host.modules[name];
    if (!module) {
        std::string path = name.find('/') != std::string::npos ? name : ProgramFolder() + "/" + name + ".so";
        module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!module) {
            std::fprintf(stderr, "kernel host: cannot load device model %s: %s\n", path.c_str(), dlerror());
            return nullptr;
        }
    }
    auto create = reinterpret_cast<CreateUsbDeviceModelRoutine>(dlsym(module, "OvxCreateUsbDeviceModel"));
    if (!create) return nullptr;
    return std::unique_ptr<UsbDeviceModel>(create(configuration.c_str()));
}

// One client connection. It holds the socket, the peer pid that is checked against handle owners,
// and an optional shared memory region that the client attaches to carry read and write data.
class Connection {
public:
    Connection(int fd, pid_t peer) : fd_(fd), peer_(peer) {}
    ~Connection() {
        if (memory_) munmap(memory_, memorySize_);
        close(fd_);
    }

    // Each turn reads the fixed header, possibly with a passed descriptor, then payloadLength
    // bytes of payload, then dispatches. The loop ends on a failed read, an oversized payload, or
    // a reply that cannot be written.
    void Serve() {
        wire::Request request{};
        int passed = -1;
        std::vector<unsigned char> payload;
        while (wire::ReadWithFd(fd_, &request, sizeof request, &passed)) {
            g_host.lastActivity = NowSeconds();
            // A message larger than any request of the system is a broken
            // or hostile peer: the connection ends rather than the host.
            if (request.payloadLength > kMaxMessage) break;
            // The payload buffer is reused across requests and resized to each one's length.
            payload.resize(request.payloadLength);
            if (request.payloadLength && !wire::ReadAll(fd_, payload.data(), payload.size())) break;
            if (!Handle(request, payload, passed)) break;
        }
    }

private:
    // Every reply header carries the NT status with its Win32 error, information, value and the
    // size of the trailing data. The header and data are written in one call.
    bool Answer(NTSTATUS status, std::uint64_t information = 0, std::uint32_t value = 0, const void* data = nullptr,
                size_t size = 0) {
        wire::Reply reply{status, Win32ErrorFromStatus(status), information, value, static_cast<std::uint32_t>(size)};
        return wire::WriteTwo(fd_, &reply, sizeof reply, data, size);
    }

    // Returns false only when the reply cannot be written, which ends Serve. Faulty requests are
    // answered with a status and the connection stays open.
    bool Handle(const wire::Request& request, std::vector<unsigned char>& payload, int passed) {
        IoManager& io = IoManager::Instance();
        switch (request.operation) {
        case wire::kAttachMemory: {
            // Needs a passed descriptor, mapped for request.length bytes. The descriptor is closed
            // after mmap either way, since the mapping keeps the memory. A new mapping replaces
            // any earlier one.
            if (passed < 0) return Answer(STATUS_INVALID_PARAMETER);
            void* mapping = mmap(nullptr, request.length, PROT_READ | PROT_WRITE, MAP_SHARED, passed, 0);
            close(passed);
            if (mapping == MAP_FAILED) return Answer(STATUS_INSUFFICIENT_RESOURCES);
            if (memory_) munmap(memory_, memorySize_);
            memory_ = mapping;
            memorySize_ = request.length;
            return Answer(STATUS_SUCCESS);
        }
        case wire::kOpen: {
            std::string name(payload.begin(), payload.end());
            std::shared_ptr<OpenFile> file;
            // request.code goes to Open unchanged. On failure the reply carries handle 0.
            NTSTATUS status = io.Open(name, request.code, &file);
            std::uint32_t handle = NT_SUCCESS(status) ? g_host.handles.Add(file, peer_) : 0;
            return Answer(status, 0, handle);
        }
        case wire::kClose: {
            // The handle is removed before closing, so a second close of the same number fails
            // with STATUS_INVALID_PARAMETER.
            auto file = g_host.handles.Remove(request.handle, peer_);
            if (!file) return Answer(STATUS_INVALID_PARAMETER);
            io.Close(*file);
            return Answer(STATUS_SUCCESS);
        }
        case wire::kRead:
        case wire::kWrite: {
            auto file = g_host.handles.Find(request.handle, peer_);
            if (!file) return Answer(STATUS_INVALID_PARAMETER);
            // Read and write data travel through the attached memory, not the socket, so the
            // length must fit in it. Without a mapping memorySize_ is 0, and any nonzero length is
            // refused. A zero length passes nullptr.
            if (request.length > memorySize_) return Answer(STATUS_INVALID_PARAMETER);
            IoResult r = request.operation == wire::kRead ? io.Read(*file, request.length ? memory_ : nullptr, request.length)
                                                          : io.Write(*file, request.length ? memory_ : nullptr, request.length);
            return Answer(r.status, r.information);
        }
        case wire::kControl: {
            auto file = g_host.handles.Find(request.handle, peer_);
            if (!file) return Answer(STATUS_INVALID_PARAMETER);
            // The payload is laid out as input bytes, then data-stage bytes, then the initial
            // output when it is carried. For example, inputLength 8, dataLength 4 and a carried
            // length of 16 need at least 28 payload bytes. The sum is taken in size_t so the
            // 32-bit fields cannot wrap.
            const bool outputCarried = request.dataFlags & wire::kOutputCarried;
            if (static_cast<size_t>(request.inputLength) + request.dataLength + (outputCarried ? request.length : 0) >
                payload.size())
                return Answer(STATUS_INVALID_PARAMETER);
            // The output buffer is allocated at request.length bytes, and when output is not
            // carried the payload check does not bound that length.
            if (request.length > kMaxMessage) return Answer(STATUS_INVALID_PARAMETER);
            std::vector<UserRegion> regions;
            // The data stage of a control request: the caller's buffer,
            // named by its 32-bit address.
            const auto data = payload.begin() + request.inputLength;
            if (request.dataFlags & wire::kDataPresent) {
                UserRegion region;
                region.address = request.dataAddress;
                region.bytes.assign(data, data + request.dataLength);
                regions.push_back(std::move(region));
            }
            // The output starts zero-filled unless the caller carried its contents.
            std::vector<unsigned char> output(request.length);
            if (outputCarried)
                std::copy(data + request.dataLength, data + request.dataLength + request.length, output.begin());
            IoResult r = io.Control(*file, request.code, payload.data(), request.inputLength,
                                    request.length ? output.data() : nullptr, request.length, &regions);
            // Returned output is clipped to both the driver's reported count and the buffer, and
            // is empty on failure. The reply data is the output bytes followed by the first
            // region's bytes as the driver left them. The value tells the client where the output
            // ends.
            size_t outBytes = NT_SUCCESS(r.status) ? std::min<size_t>(r.information, request.length) : 0;
            output.resize(outBytes);
            if (!regions.empty()) output.insert(output.end(), regions[0].bytes.begin(), regions[0].bytes.end());
            return Answer(r.status, r.information, static_cast<std::uint32_t>(outBytes), output.data(), output.size());
        }
        case wire::kPlug: {
            // The payload is "model\0configuration". Without a NUL the whole text is the model
            // name and the configuration is empty.
            std::string text(payload.begin(), payload.end());
            size_t split = text.find('\0');
            std::string model = text.substr(0, split);
            std::string configuration = split == std::string::npos ? "" : text.substr(split + 1);
            auto created = CreateModel(model, configuration);
            if (!created) return Answer(STATUS_OBJECT_NAME_NOT_FOUND);
            PlugResult result = g_host.bus->Plug(std::move(created));
            // A negative port means the bus took no device.
            if (result.port < 0) return Answer(STATUS_INSUFFICIENT_RESOURCES);
            return Answer(result.status, 0, static_cast<std::uint32_t>(result.port));
        }
        case wire::kUnplug:
            // request.code carries the port number.
            return Answer(g_host.bus->Unplug(static_cast<int>(request.code)) ? STATUS_SUCCESS : STATUS_NO_SUCH_DEVICE);
        case wire::kCall: {
            // Hands the payload text to the model on port request.code and returns its reply text
            // as the data.
            UsbDeviceModel* model = g_host.bus->Model(static_cast<int>(request.code));
            if (!model) return Answer(STATUS_NO_SUCH_DEVICE);
            std::string reply = model->Call(std::string(payload.begin(), payload.end()));
            return Answer(STATUS_SUCCESS, reply.size(), 0, reply.data(), reply.size());
        }
        case wire::kCaptureStart: {
            std::string path(payload.begin(), payload.end());
            // A capture that cannot start is reported as STATUS_OBJECT_NAME_NOT_FOUND.
            return Answer(g_host.bus->StartCapture(path) ? STATUS_SUCCESS : STATUS_OBJECT_NAME_NOT_FOUND);
        }
        case wire::kCaptureStop:
            g_host.bus->StopCapture();
            return Answer(STATUS_SUCCESS);
        case wire::kDeviceChanges:
            // The value carries the running count of device changes.
            return Answer(STATUS_SUCCESS, 0, DeviceChangeCount());
        case wire::kFailPool:
            // The code and length are passed unchanged to FailPoolAllocations.
            FailPoolAllocations(request.code, request.length);
            return Answer(STATUS_SUCCESS);
        case wire::kOpenHandles:
            return Answer(STATUS_SUCCESS, 0, g_host.handles.Count());
        case wire::kBoardCall: {
            if (!g_host.boardCall) return Answer(STATUS_NO_SUCH_DEVICE);
            std::vector<char> reply(kBoardReplyLimit);
            const int length = g_host.boardCall(std::string(payload.begin(), payload.end()).c_str(), reply.data(),
                                                static_cast<int>(reply.size()));
            // A negative return becomes an empty reply, and a larger one is cut to the buffer. For
            // example, 2000000 gives 1048576 bytes.
            const size_t size = std::clamp<size_t>(static_cast<size_t>(std::max(length, 0)), 0, reply.size());
            return Answer(STATUS_SUCCESS, size, 0, reply.data(), size);
        }
        case wire::kPorts: {
            std::vector<std::uint32_t> ports;
            for (int port : g_host.bus->Ports()) ports.push_back(static_cast<std::uint32_t>(port));
            // The data is the port numbers as 32-bit values, so the client derives the count as
            // size divided by 4.
            return Answer(STATUS_SUCCESS, 0, 0, ports.data(), ports.size() * sizeof(std::uint32_t));
        }
        default:
            // Unknown operations get a status, and the connection stays open.
            return Answer(STATUS_INVALID_DEVICE_REQUEST);
        }
    }

    int fd_;
    pid_t peer_;
    void* memory_ = nullptr;
    size_t memorySize_ = 0;
};

// Runs on its own detached thread for each accepted socket. The peer pid from SO_PEERCRED names
// the process that owns the handles. The Connection is destroyed, which closes the socket and
// unmaps memory, before handle cleanup.
void ServeConnection(int fd) {
    g_host.connections++;
    ucred peer{};
    socklen_t size = sizeof peer;
    getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size);
    g_host.handles.Connected(peer.pid);
    {
        Connection connection(fd, peer.pid);
        connection.Serve();
    }
    // Only the pid's last connection closes its handles, so a process keeps its handles while any
    // of its connections remains.
    if (g_host.handles.Disconnected(peer.pid)) {
        for (auto& file : g_host.handles.RemoveAllOf(peer.pid)) IoManager::Instance().Close(*file);
    }
    g_host.connections--;
    // A disconnection counts as activity, so the idle period starts when the last client leaves.
    g_host.lastActivity = NowSeconds();
}

// Ends the host when its root goes away or nobody used it for long.
void Watch(const std::string& root) {
    // Polls every half second. _exit ends the process at once, without unwinding the detached
    // threads.
    constexpr std::int64_t kIdleSeconds = 600;
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        struct stat info;
        if (stat(root.c_str(), &info) != 0) _exit(0);
        if (g_host.connections == 0 && NowSeconds() - g_host.lastActivity > kIdleSeconds) _exit(0);
    }
}

}  // namespace

int main(int argc, char** argv) {
    // A write to a socket whose client died then fails with an error instead of killing the host,
    // and the failed write ends only that connection.
    std::signal(SIGPIPE, SIG_IGN);
    const std::string& root = ovx::platform::MachineRoot();
    std::string socketPath = root + "/kernel.sock";
    // A first argument, when given, overrides the driver path.
    std::string driverPath = argc > 1 ? argv[1] : ProgramFolder() + "/usbovx.so";

    NTSTATUS status = STATUS_UNSUCCESSFUL;
    g_host.driver = IoManager::Instance().LoadDriverModule(driverPath, &status);
    if (!g_host.driver) {
        std::fprintf(stderr, "kernel host: driver %s did not load (0x%08X)\n", driverPath.c_str(),
                     static_cast<unsigned>(status));
        return 1;
    }
    // The simulated legacy board, when its driver lies beside the host: a
    // device outside the USB bus, absent until its control inserts it.
    const std::string boardPath = ProgramFolder() + "/ovxboard.so";
    struct stat boardFile;
    // The board driver is optional, so stat checks first and its absence is not an error.
    // RTLD_NOLOAD returns a handle only for a library already loaded, here by LoadDriverModule,
    // without loading it again.
    if (stat(boardPath.c_str(), &boardFile) == 0 && IoManager::Instance().LoadDriverModule(boardPath, &status)) {
        if (void* board = dlopen(boardPath.c_str(), RTLD_NOW | RTLD_NOLOAD))
            g_host.boardCall = reinterpret_cast<BoardCallRoutine>(dlsym(board, "OvxBoardCall"));
    }
    // The bus sits on the loaded usbovx driver, and every device change it reports is broadcast to
    // clients.
    g_host.bus = std::make_unique<UsbBus>(g_host.driver);
    g_host.bus->SetDeviceChangeListener([] { BroadcastDeviceChange(); });

    int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path must hold the path plus its terminating NUL.
    if (socketPath.size() >= sizeof address.sun_path) {
        std::fprintf(stderr, "kernel host: socket path too long: %s\n", socketPath.c_str());
        return 1;
    }
    std::strcpy(address.sun_path, socketPath.c_str());
    // Removes a stale socket file at this path so bind can succeed.
    unlink(socketPath.c_str());
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener, 64) != 0) {
        std::perror("kernel host: bind");
        return 1;
    }
    // The idle clock starts at startup, so a host nobody connects to still ends after ten minutes.
    g_host.lastActivity = NowSeconds();
    std::thread(Watch, root).detach();
    for (;;) {
        // Any accept error other than EINTR ends the host with exit code 1.
        int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            if (errno == EINTR) continue;
            return 1;
        }
        std::thread(ServeConnection, client).detach();
    }
}
