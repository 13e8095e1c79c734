// The user-mode side of devices: CreateFileA("\\.\USBSCAN0") and the
// ReadFile/WriteFile/DeviceIoControl/CloseHandle calls on such a handle
// reach the kernel host of the machine root through this library, which
// registers itself as the base's device opener when it is loaded.
//
// The host is started on demand: the first process that finds no one
// listening on "<root>/kernel.sock" takes the lock file "<root>/kernel.lock",
// looks again (another process may have won the race), starts
// ovxkernelhost from this library's folder (or OVX_KERNEL_HOST) and waits
// for its socket. The others take the lock in turn (kStartTurn), each as
// long as a start may take (host_start.h), and fail their connection when
// one holder keeps it longer.

#include "host_start.h"
#include "protocol.h"
#include "socket_io.h"

#include <ovx/kernel/kernel_control.h>
#include <ovx/kernel/user_address.h>
#include <ovx/platform/host_files.h>
#include <ovx/platform/kernel_object.h>
#include <ovx/platform/machine_root.h>
#include <win/kernel.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <string>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace ovx::kernel {

namespace {

constexpr LONG kStatusSuccess = 0;
constexpr DWORD kErrorFileNotFound = 2;
constexpr DWORD kErrorGenFailure = 31;
constexpr DWORD kErrorInvalidParameter = 87;
// The control-request code of usbovx: its input block names a data buffer
// by address, which crosses to the host beside the block.
constexpr DWORD kSendUsbRequest = 0x80002018u;
// The legacy board's acquisition through its virtual device driver: the
// 4-byte output holds the address of the image buffer, which the board
// fills with the parameter block's buffer length of bytes (bytes 20-23).
constexpr DWORD kBoardAcquireVxd = 0x222000u;
constexpr DWORD kParamsBufferLengthOffset = 20;
constexpr DWORD kParamsSize = 36;

// The caller's buffer that a control request names by a 32-bit address.
struct DataStage {
    DWORD address = 0;
    DWORD length = 0;
    bool in = false;             // the device writes it
    bool outputCarried = false;  // the output's own bytes go to the device too
};

bool FindDataStage(DWORD code, const void* input, DWORD inSize, const void* output, DWORD outSize, DataStage* stage) {
    const auto* in = static_cast<const unsigned char*>(input);
    if (code == kSendUsbRequest && inSize >= 12) {
        stage->length = static_cast<WORD>(in[6] | in[7] << 8);
        std::memcpy(&stage->address, in + 8, 4);
        stage->in = in[0] & 0x80;
        return stage->length != 0 && stage->address != 0;
    }
    if (code == kBoardAcquireVxd && inSize >= kParamsSize && output && outSize >= 4) {
        std::memcpy(&stage->address, output, 4);
        std::memcpy(&stage->length, in + kParamsBufferLengthOffset, 4);
        stage->in = true;
        stage->outputCarried = true;
        return stage->length != 0 && stage->address != 0;
    }
    return false;
}

std::string HostProgram() {
    if (const char* configured = std::getenv("OVX_KERNEL_HOST")) return configured;
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&HostProgram), &info) && info.dli_fname) {
        std::string path = info.dli_fname;
        return path.substr(0, path.find_last_of('/') + 1) + "ovxkernelhost";
    }
    return "ovxkernelhost";
}

int TryConnect(const std::string& path) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) {
        close(fd);
        return -1;
    }
    std::strcpy(address.sun_path, path.c_str());
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

void StartHost(const std::string& root) {
    std::string program = HostProgram();
    std::string log = root + "/kernel.log";
    pid_t child = fork();
    if (child == 0) {
        // Detached from this process: its own session, no zombie left.
        setsid();
        if (fork() != 0) _exit(0);
        int null = open("/dev/null", O_RDWR);
        // A FIFO there would hold the start up until a reader came.
        int err = ovx::platform::OpenHostFile(log, O_WRONLY | O_CREAT | O_APPEND, 0644);
        dup2(null, 0);
        dup2(null, 1);
        dup2(err >= 0 ? err : null, 2);
        for (int fd = 3; fd < 1024; ++fd) close(fd);
        execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    if (child > 0) waitpid(child, nullptr, 0);
}

// With the start lock held: a connection to the host, which is started
// first when nobody listens yet (another client may have started it while
// this one waited for the lock).
int ConnectStartingTheHost(const std::string& root, const std::string& socketPath) {
    int fd = TryConnect(socketPath);
    if (fd >= 0) return fd;
    StartHost(root);
    auto deadline = std::chrono::steady_clock::now() + kHostStartWait;
    while (fd < 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        fd = TryConnect(socketPath);
    }
    return fd;
}

int ConnectToHost() {
    const std::string& root = ovx::platform::MachineRoot();
    std::string socketPath = root + "/kernel.sock";
    int fd = TryConnect(socketPath);
    if (fd >= 0) return fd;
    // A FIFO or a device there is no lock file: refused at once.
    const int lock = ovx::platform::OpenHostFile(root + "/kernel.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lock < 0) return -1;
    {
        const ovx::platform::HostFileTurn start(lock, kStartTurn, kStartLockBound);
        if (start.Held()) fd = ConnectStartingTheHost(root, socketPath);
    }
    close(lock);
    return fd;
}

// One connection to the host with its shared bulk buffer.
struct Connection {
    int fd = -1;
    void* memory = nullptr;
    size_t memorySize = 0;
    std::unique_ptr<Connection> nextFree;  // the pool's link
    ~Connection() {
        if (memory) munmap(memory, memorySize);
        if (fd >= 0) close(fd);
    }
};

struct Answer {
    bool delivered = false;
    wire::Reply reply{};
    std::vector<unsigned char> payload;
};

// Reads and drops `size` bytes of a reply.
bool SkipReplyBytes(int fd, size_t size) {
    unsigned char chunk[4096];
    while (size) {
        const size_t part = std::min(size, sizeof chunk);
        if (!wire::ReadAll(fd, chunk, part)) return false;
        size -= part;
    }
    return true;
}

Answer Transact(Connection& connection, wire::Request request, const void* payload, size_t payloadSize,
                const void* extra = nullptr, size_t extraSize = 0) {
    Answer answer;
    request.payloadLength = static_cast<std::uint32_t>(payloadSize + extraSize);
    if (extraSize) {
        std::vector<unsigned char> joined(static_cast<const unsigned char*>(payload),
                                          static_cast<const unsigned char*>(payload) + payloadSize);
        joined.insert(joined.end(), static_cast<const unsigned char*>(extra),
                      static_cast<const unsigned char*>(extra) + extraSize);
        if (!wire::WriteTwo(connection.fd, &request, sizeof request, joined.data(), joined.size())) return answer;
    } else if (!wire::WriteTwo(connection.fd, &request, sizeof request, payload, payloadSize)) {
        return answer;
    }
    if (!wire::ReadAll(connection.fd, &answer.reply, sizeof answer.reply)) return answer;
    try {
        answer.payload.resize(answer.reply.payloadLength);
    } catch (...) {
        // The reply's bytes are still on the connection: left there, the
        // next call would take them for its own reply and wait for ever.
        // A connection that cannot be brought back in step is shut down (its
        // owner still closes it), so that its next call fails instead.
        if (!SkipReplyBytes(connection.fd, answer.reply.payloadLength)) shutdown(connection.fd, SHUT_RDWR);
        throw;
    }
    if (answer.reply.payloadLength && !wire::ReadAll(connection.fd, answer.payload.data(), answer.payload.size()))
        return answer;
    answer.delivered = true;
    return answer;
}

class ConnectionPool {
public:
    static ConnectionPool& Instance() {
        static ConnectionPool* pool = new ConnectionPool();  // used until the process ends
        return *pool;
    }

    std::unique_ptr<Connection> Acquire() {
        {
            std::lock_guard lock(mutex_);
            if (free_) {
                auto connection = std::move(free_);
                free_ = std::move(connection->nextFree);
                return connection;
            }
        }
        auto connection = std::make_unique<Connection>();
        connection->fd = ConnectToHost();
        if (connection->fd < 0) return nullptr;
        return connection;
    }

    // Allocates nothing: it runs in a destructor, where a failed allocation
    // would end the program.
    void Release(std::unique_ptr<Connection> connection) {
        std::lock_guard lock(mutex_);
        connection->nextFree = std::move(free_);
        free_ = std::move(connection);
    }

private:
    std::mutex mutex_;
    std::unique_ptr<Connection> free_;  // the last one returned first
};

// A connection borrowed for one call; a connection that failed is dropped.
class Borrowed {
public:
    Borrowed() : connection_(ConnectionPool::Instance().Acquire()) {}
    ~Borrowed() {
        if (connection_ && healthy_) ConnectionPool::Instance().Release(std::move(connection_));
    }
    explicit operator bool() const { return connection_ != nullptr; }
    Connection& operator*() { return *connection_; }
    void Broken() { healthy_ = false; }

private:
    std::unique_ptr<Connection> connection_;
    bool healthy_ = true;
};

bool EnsureMemory(Connection& connection, size_t size) {
    if (connection.memorySize >= size) return true;
    size_t rounded = std::max<size_t>(1 << 20, (size + 0xFFFFF) & ~static_cast<size_t>(0xFFFFF));
    int fd = memfd_create("ovx-bulk", MFD_CLOEXEC);
    if (fd < 0) return false;
    if (ftruncate(fd, static_cast<off_t>(rounded)) != 0) {
        close(fd);
        return false;
    }
    void* mapping = mmap(nullptr, rounded, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (mapping == MAP_FAILED) {
        close(fd);
        return false;
    }
    wire::Request request{};
    request.operation = wire::kAttachMemory;
    request.length = static_cast<std::uint32_t>(rounded);
    bool sent = wire::SendWithFd(connection.fd, &request, sizeof request, fd);
    close(fd);
    wire::Reply reply{};
    if (!sent || !wire::ReadAll(connection.fd, &reply, sizeof reply) || reply.status != kStatusSuccess) {
        munmap(mapping, rounded);
        return false;
    }
    if (connection.memory) munmap(connection.memory, connection.memorySize);
    connection.memory = mapping;
    connection.memorySize = rounded;
    return true;
}

// Whether `size` bytes at `buffer` can be read (and, with `write`, written)
// by this process: the kernel checks them with a pipe instead of touching
// them, so a bad address gives EFAULT rather than a crash.
bool ProbeBuffer(void* buffer, size_t size, bool write) {
    static thread_local int fds[2] = {-1, -1};
    static thread_local std::vector<unsigned char> scratch(1 << 16);
    if (fds[0] < 0 && pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    auto* bytes = static_cast<unsigned char*>(buffer);
    for (size_t done = 0; done < size;) {
        size_t part = std::min<size_t>(size - done, scratch.size());
        ssize_t written = ::write(fds[1], bytes + done, part);
        if (written < 0) return false;
        ssize_t back = ::read(fds[0], write ? bytes + done : scratch.data(), static_cast<size_t>(written));
        if (back != written) {
            while (::read(fds[0], scratch.data(), scratch.size()) > 0) {
            }
            return false;
        }
        done += static_cast<size_t>(written);
    }
    return true;
}

class HostDevice final : public ovx::platform::DeviceFile {
public:
    explicit HostDevice(std::uint32_t handle) : handle_(handle) {}

    BOOL Read(void* buffer, DWORD size, DWORD* transferred) override {
        return Transfer(wire::kRead, buffer, size, transferred);
    }

    BOOL Write(const void* buffer, DWORD size, DWORD* transferred) override {
        return Transfer(wire::kWrite, const_cast<void*>(buffer), size, transferred);
    }

    BOOL Control(DWORD code, void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned) override {
        if (returned) *returned = 0;
        if (closed_) return Fail(kErrorInvalidParameter);
        if (inSize && !in) return Fail(kErrorInvalidParameter);
        std::vector<unsigned char> data;
        void* dataBuffer = nullptr;
        bool dataIn = false;
        wire::Request request{};
        request.operation = wire::kControl;
        request.handle = handle_;
        request.code = code;
        request.length = out ? outSize : 0;  // an output length without a buffer is no output
        request.inputLength = inSize;
        DataStage stage;
        if (FindDataStage(code, in, inSize, out, outSize, &stage)) {
            dataIn = stage.in;
            DWORD available = 0;
            dataBuffer = ResolveUserDataAddress(stage.address, &available);
            if (dataBuffer && available >= stage.length && ProbeBuffer(dataBuffer, stage.length, dataIn)) {
                data.assign(static_cast<unsigned char*>(dataBuffer),
                            static_cast<unsigned char*>(dataBuffer) + stage.length);
                request.dataLength = stage.length;
                request.dataAddress = stage.address;
                request.dataFlags = wire::kDataPresent;
                if (stage.outputCarried) {
                    request.dataFlags |= wire::kOutputCarried;
                    data.insert(data.end(), static_cast<unsigned char*>(out), static_cast<unsigned char*>(out) + outSize);
                }
            } else {
                dataBuffer = nullptr;
            }
        }
        Borrowed connection;
        if (!connection) return Fail(kErrorGenFailure);
        Answer answer = Transact(*connection, request, in, inSize, data.data(), data.size());
        if (!answer.delivered) {
            connection.Broken();
            return Fail(kErrorGenFailure);
        }
        size_t outBytes = std::min<size_t>(answer.reply.value, answer.payload.size());
        if (out && outBytes) std::memcpy(out, answer.payload.data(), std::min<size_t>(outBytes, outSize));
        bool ok = answer.reply.status >= 0;
        if (ok && dataBuffer && dataIn && answer.payload.size() >= outBytes + request.dataLength)
            std::memcpy(dataBuffer, answer.payload.data() + outBytes, request.dataLength);
        if (returned) *returned = static_cast<DWORD>(answer.reply.information);
        return ok ? TRUE : Fail(answer.reply.error);
    }

    void OnHandleClosed() override {
        if (closed_) return;
        closed_ = true;
        Borrowed connection;
        if (!connection) return;
        wire::Request request{};
        request.operation = wire::kClose;
        request.handle = handle_;
        if (!Transact(*connection, request, nullptr, 0).delivered) connection.Broken();
    }

private:
    static BOOL Fail(DWORD error) {
        SetLastError(error);
        return FALSE;
    }

    BOOL Transfer(wire::Operation operation, void* buffer, DWORD size, DWORD* transferred) {
        if (transferred) *transferred = 0;
        if (closed_) return Fail(kErrorInvalidParameter);
        if (size && !buffer) return Fail(kErrorInvalidParameter);
        Borrowed connection;
        if (!connection) return Fail(kErrorGenFailure);
        if (!EnsureMemory(*connection, size)) {
            connection.Broken();
            return Fail(kErrorGenFailure);
        }
        if (operation == wire::kWrite && size) std::memcpy((*connection).memory, buffer, size);
        wire::Request request{};
        request.operation = operation;
        request.handle = handle_;
        request.length = size;
        Answer answer = Transact(*connection, request, nullptr, 0);
        if (!answer.delivered) {
            connection.Broken();
            return Fail(kErrorGenFailure);
        }
        size_t moved = std::min<size_t>(answer.reply.information, size);
        if (operation == wire::kRead && moved) std::memcpy(buffer, (*connection).memory, moved);
        if (transferred) *transferred = static_cast<DWORD>(moved);
        return answer.reply.status >= 0 ? TRUE : Fail(answer.reply.error);
    }

    std::uint32_t handle_;
    bool closed_ = false;
};

std::shared_ptr<ovx::platform::DeviceFile> OpenDevice(std::string_view name, DWORD access) {
    Borrowed connection;
    if (!connection) {
        SetLastError(kErrorFileNotFound);
        return nullptr;
    }
    wire::Request request{};
    request.operation = wire::kOpen;
    request.code = access;
    Answer answer = Transact(*connection, request, name.data(), name.size());
    if (!answer.delivered) {
        connection.Broken();
        SetLastError(kErrorFileNotFound);
        return nullptr;
    }
    if (answer.reply.status < 0) {
        SetLastError(answer.reply.error);
        return nullptr;
    }
    return std::make_shared<HostDevice>(answer.reply.value);
}

[[maybe_unused]] const bool g_registered = [] {
    ovx::platform::RegisterDeviceOpener(&OpenDevice);
    return true;
}();

// ---- 32-bit data addresses ---------------------------------------------------------
constexpr DWORD kAddressBase = 0x40000000u;
constexpr DWORD kAddressSpan = 0x10000u;
constexpr DWORD kAddressSlots = 4096;

std::mutex g_addressMutex;
void* g_addresses[kAddressSlots];
DWORD g_lengths[kAddressSlots];  // bytes from the slot's start to the end of its buffer
DWORD g_nextAddress = 0;

}  // namespace

DWORD UserDataAddress(void* buffer) { return UserDataAddress(buffer, kAddressSpan); }

DWORD UserDataAddress(void* buffer, DWORD length) {
    if (!buffer) return 0;
    // A longer buffer takes consecutive slots, each naming its part.
    const DWORD slots = std::max<DWORD>(1, (length + kAddressSpan - 1) / kAddressSpan);
    if (slots > kAddressSlots) return 0;
    std::lock_guard lock(g_addressMutex);
    DWORD first = g_nextAddress % kAddressSlots;
    if (first + slots > kAddressSlots) first = 0;
    g_nextAddress = first + slots;
    for (DWORD i = 0; i < slots; ++i) {
        g_addresses[first + i] = static_cast<unsigned char*>(buffer) + std::size_t{i} * kAddressSpan;
        g_lengths[first + i] = std::max(length, kAddressSpan) - i * kAddressSpan;
    }
    return kAddressBase + first * kAddressSpan;
}

void* ResolveUserDataAddress(DWORD address, DWORD* bytesAvailable) {
    if (address < kAddressBase || address >= kAddressBase + kAddressSlots * kAddressSpan) return nullptr;
    DWORD slot = (address - kAddressBase) / kAddressSpan;
    DWORD offset = (address - kAddressBase) % kAddressSpan;
    std::lock_guard lock(g_addressMutex);
    if (!g_addresses[slot] || offset >= g_lengths[slot]) return nullptr;
    if (bytesAvailable) *bytesAvailable = g_lengths[slot] - offset;
    return static_cast<unsigned char*>(g_addresses[slot]) + offset;
}

std::shared_ptr<ovx::platform::DeviceFile> OpenDeviceFile(std::string_view name, DWORD access) {
    return OpenDevice(name, access);
}

// ---- Control channel ----------------------------------------------------------------------
std::unique_ptr<KernelControl> KernelControl::Connect() {
    int fd = ConnectToHost();
    if (fd < 0) return nullptr;
    return std::unique_ptr<KernelControl>(new KernelControl(fd));
}

KernelControl::~KernelControl() { close(fd_); }

namespace {
Answer ControlCall(int fd, wire::Operation operation, std::uint32_t code, const std::string& payload) {
    // The socket is the control object's: the connection only borrows it,
    // also when the call throws.
    struct BorrowedSocket : Connection {
        ~BorrowedSocket() { fd = -1; }
    } connection;
    connection.fd = fd;
    wire::Request request{};
    request.operation = operation;
    request.code = code;
    return Transact(connection, request, payload.data(), payload.size());
}
}  // namespace

int KernelControl::Plug(const std::string& model, const std::string& configuration, LONG* status) {
    std::string payload = model;
    payload.push_back('\0');
    payload += configuration;
    Answer answer = ControlCall(fd_, wire::kPlug, 0, payload);
    if (status) *status = answer.delivered ? answer.reply.status : static_cast<LONG>(0xC0000001u);
    if (!answer.delivered || answer.reply.value == 0) return -1;
    return static_cast<int>(answer.reply.value);
}

bool KernelControl::Unplug(int port) {
    Answer answer = ControlCall(fd_, wire::kUnplug, static_cast<std::uint32_t>(port), "");
    return answer.delivered && answer.reply.status >= 0;
}

std::string KernelControl::CallBoard(const std::string& command) {
    Answer answer = ControlCall(fd_, wire::kBoardCall, 0, command);
    if (!answer.delivered || answer.reply.status < 0) return {};
    return std::string(answer.payload.begin(), answer.payload.end());
}

std::string KernelControl::Call(int port, const std::string& command) {
    Answer answer = ControlCall(fd_, wire::kCall, static_cast<std::uint32_t>(port), command);
    if (!answer.delivered || answer.reply.status < 0) return {};
    return std::string(answer.payload.begin(), answer.payload.end());
}

std::vector<int> KernelControl::Ports() {
    Answer answer = ControlCall(fd_, wire::kPorts, 0, "");
    std::vector<int> ports;
    for (size_t i = 0; i + 4 <= answer.payload.size(); i += 4) {
        std::uint32_t port;
        std::memcpy(&port, answer.payload.data() + i, 4);
        ports.push_back(static_cast<int>(port));
    }
    return ports;
}

bool KernelControl::StartCapture(const std::string& hostPath) {
    Answer answer = ControlCall(fd_, wire::kCaptureStart, 0, hostPath);
    return answer.delivered && answer.reply.status >= 0;
}

void KernelControl::StopCapture() { ControlCall(fd_, wire::kCaptureStop, 0, ""); }

unsigned KernelControl::DeviceChangeCount() {
    Answer answer = ControlCall(fd_, wire::kDeviceChanges, 0, "");
    return answer.delivered ? answer.reply.value : 0;
}

void KernelControl::FailPoolAllocations(unsigned skip, unsigned count) {
    Connection connection;
    connection.fd = fd_;
    wire::Request request{};
    request.operation = wire::kFailPool;
    request.code = skip;
    request.length = count;
    Transact(connection, request, nullptr, 0);
    connection.fd = -1;
}

unsigned KernelControl::OpenHandles() {
    Answer answer = ControlCall(fd_, wire::kOpenHandles, 0, "");
    return answer.delivered ? answer.reply.value : 0;
}

}  // namespace ovx::kernel
