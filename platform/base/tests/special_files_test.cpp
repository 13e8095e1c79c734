// FIFOs, sockets and devices under the name of a file: every open of one as
// a file fails at once, as a file that may not be read does, and none waits
// for a peer that never comes.

#include <ovx/platform/clock.h>
#include <ovx/platform/machine_figures.h>
#include <ovx/platform/machine_root.h>
#include <ovx/testing/fifo.h>
#include <ovx/testing/machine.h>
#include <win/kernel.h>
#include <win/sysinfo.h>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>

#include <cstring>
#include <optional>
#include <string>

using namespace ovx::platform;

namespace {

// Tests that a FIFO, a bound Unix socket or a device, found where the machine expects a file,
// makes CreateFileA, CopyFileA, LoadLibraryA and the platform's own reads of root files fail or
// fall back at once. Each case makes the special file at a host path with HostPath, MakeFifo or
// BoundSocket. It then runs the call inside ReturnsWithin, which is also handed the FIFO path, and
// expects it to report success within kPromptMs, 1000 milliseconds. The error is taken inside the
// lambda right after the call, before anything else can change it.
constexpr int kPromptMs = 1000;

// A Unix socket bound at a host path.
class BoundSocket {
public:
    // address is zeroed and the copy leaves one byte spare, so sun_path stays NUL-terminated and a
    // longer path is cut short. bound_ is true only when both socket() and bind() succeeded.
    explicit BoundSocket(const std::string& hostPath) : fd_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, hostPath.c_str(), sizeof address.sun_path - 1);
        bound_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~BoundSocket() {
        if (fd_ >= 0) ::close(fd_);
    }
    // Copying is deleted so that only one object ever closes the descriptor.
    BoundSocket(const BoundSocket&) = delete;
    BoundSocket& operator=(const BoundSocket&) = delete;
    bool Bound() const { return bound_; }

private:
    // -1 when socket() failed; the destructor closes only a valid descriptor.
    int fd_;
    bool bound_ = false;
};

enum class Special { Fifo, Socket, Device };

// access and creation go straight to CreateFileA, and error is the GetLastError value expected
// afterwards.
struct OpenCase {
    const char* what;
    Special kind;
    DWORD access;
    DWORD creation;
    DWORD error;
};

class SpecialFileOpens : public ::testing::TestWithParam<OpenCase> {};

TEST_P(SpecialFileOpens, FailAtOnceAsAnUnreadableFileDoes) {
    const OpenCase& c = GetParam();
    std::string name;
    std::string fifo;
    // Optional so that a socket exists only in the Socket case, and stays bound for the whole
    // open.
    std::optional<BoundSocket> socket;
    switch (c.kind) {
        case Special::Fifo:
            name = "C:\\special.bin";
            fifo = HostPath(name);
            ::unlink(fifo.c_str());  // an earlier case's, in a run of every case in one root
            ASSERT_TRUE(ovx::testing::MakeFifo(fifo));
            break;
        case Special::Socket:
            name = "C:\\special.sock";
            socket.emplace(HostPath(name));
            ASSERT_TRUE(socket->Bound());
            break;
        // The device case passes a host path as the name, with no file made by the test.
        case Special::Device: name = "/dev/null"; break;
    }
    HANDLE handle = nullptr;
    DWORD error = 0;
    // fifo stays empty in the socket and device cases.
    EXPECT_TRUE(ovx::testing::ReturnsWithin(kPromptMs, {fifo}, [&] {
        handle = CreateFileA(name.c_str(), c.access, FILE_SHARE_READ, nullptr, c.creation, FILE_ATTRIBUTE_NORMAL,
                             nullptr);
        error = GetLastError();
    }));
    EXPECT_EQ(handle, INVALID_HANDLE_VALUE);
    EXPECT_EQ(error, c.error);
    // Closed only if the open unexpectedly succeeded, so a failing case does not leak the handle.
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
}

INSTANTIATE_TEST_SUITE_P(
    Files, SpecialFileOpens,
    ::testing::Values(
        OpenCase{"FifoRead", Special::Fifo, GENERIC_READ, OPEN_EXISTING, ERROR_ACCESS_DENIED},
        OpenCase{"FifoWrite", Special::Fifo, GENERIC_WRITE, OPEN_ALWAYS, ERROR_ACCESS_DENIED},
        OpenCase{"FifoReadWrite", Special::Fifo, GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING, ERROR_ACCESS_DENIED},
        OpenCase{"FifoReplaced", Special::Fifo, GENERIC_WRITE, CREATE_ALWAYS, ERROR_ACCESS_DENIED},
        OpenCase{"FifoTruncated", Special::Fifo, GENERIC_WRITE, TRUNCATE_EXISTING, ERROR_ACCESS_DENIED},
        // A new file cannot take a name that something holds, whatever it is.
        OpenCase{"FifoCreatedNew", Special::Fifo, GENERIC_WRITE, CREATE_NEW, ERROR_FILE_EXISTS},
        OpenCase{"SocketRead", Special::Socket, GENERIC_READ, OPEN_EXISTING, ERROR_ACCESS_DENIED},
        OpenCase{"DeviceRead", Special::Device, GENERIC_READ, OPEN_EXISTING, ERROR_ACCESS_DENIED},
        OpenCase{"DeviceWrite", Special::Device, GENERIC_WRITE, OPEN_EXISTING, ERROR_ACCESS_DENIED}),
    [](const ::testing::TestParamInfo<OpenCase>& info) { return std::string(info.param.what); });

TEST(SpecialFiles, AFifoIsNoSourceToCopyOrMoveAcrossDrives) {
    const std::string fifo = HostPath("C:\\source.cor");
    ASSERT_TRUE(ovx::testing::MakeFifo(fifo));
    BOOL copied = TRUE;
    DWORD error = 0;
    EXPECT_TRUE(ovx::testing::ReturnsWithin(kPromptMs, {fifo}, [&] {
        // TRUE makes the copy fail if the target exists; the FIFO source must fail with access
        // denied and leave no target behind.
        copied = CopyFileA("C:\\source.cor", "C:\\target.cor", TRUE);
        error = GetLastError();
    }));
    EXPECT_FALSE(copied);
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(GetFileAttributesA("C:\\target.cor"), INVALID_FILE_ATTRIBUTES);
}

// The root's own files that the platform reads at a query: a FIFO there
// leaves the query its defaults.
struct RootFileCase {
    // what names the case, file is a name inside the machine root, and query is the platform call
    // that reads it and checks its defaults.
    const char* what;
    const char* file;
    void (*query)();
};

class SpecialRootFiles : public ::testing::TestWithParam<RootFileCase> {};

TEST_P(SpecialRootFiles, LeaveTheirQueriesTheirDefaults) {
    const RootFileCase& c = GetParam();
    const std::string fifo = MachineRoot() + "/" + c.file;
    ::unlink(fifo.c_str());
    // The path is removed first, as in the FIFO open case, so MakeFifo gets a free name.
    ASSERT_TRUE(ovx::testing::MakeFifo(fifo));
    EXPECT_TRUE(ovx::testing::ReturnsWithin(kPromptMs, {fifo}, c.query));
}

INSTANTIATE_TEST_SUITE_P(
    Machine, SpecialRootFiles,
    ::testing::Values(
        RootFileCase{"TimeScale", "clock.scale",
                     [] {
                         SetTimeScale(2.0);  // reads the rule in force before it
                         EXPECT_EQ(TimeScale(), 2.0);
                     }},
        RootFileCase{"WindowsVersion", "windows.version",
                     [] {
                         OSVERSIONINFOA info{};
                         info.dwOSVersionInfoSize = sizeof info;
                         ASSERT_TRUE(GetVersionExA(&info));
                         EXPECT_EQ(info.dwMajorVersion, 5u);  // the default, Windows XP
                         EXPECT_EQ(info.dwMinorVersion, 1u);
                     }},
        RootFileCase{"MemoryFigures", "machine.figures",
                     [] { EXPECT_EQ(CurrentMemoryFigures().totalPhysical, MemoryFigures{}.totalPhysical); }},
        RootFileCase{"VolumeSerial", "volume.serial",
                     [] {
                         DWORD serial = 0;
                         // With a FIFO in that file's place, the volume query fails with access
                         // denied rather than reporting a serial.
                         EXPECT_FALSE(GetVolumeInformationA("C:\\", nullptr, 0, &serial, nullptr, nullptr, nullptr, 0));
                         EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
                     }}),
    [](const ::testing::TestParamInfo<RootFileCase>& info) { return std::string(info.param.what); });

TEST(SpecialFiles, AFifoNamedLikeAModuleDoesNotLoad) {
    ASSERT_TRUE(CreateDirectoryA("C:\\Modules", nullptr));
    const std::string fifo = HostPath("C:\\Modules") + "/FIFOMOD.so";
    // The FIFO takes the .so name in the host directory while the load asks for the .DLL name; the
    // load must fail with ERROR_MOD_NOT_FOUND.
    ASSERT_TRUE(ovx::testing::MakeFifo(fifo));
    // module starts non-null, so a null afterwards must come from LoadLibraryA.
    HMODULE module = reinterpret_cast<HMODULE>(1);
    DWORD error = 0;
    EXPECT_TRUE(ovx::testing::ReturnsWithin(kPromptMs, {fifo}, [&] {
        module = LoadLibraryA("C:\\Modules\\FIFOMOD.DLL");
        error = GetLastError();
    }));
    EXPECT_EQ(module, nullptr);
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
}

}  // namespace
