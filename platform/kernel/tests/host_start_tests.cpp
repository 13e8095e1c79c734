// Starting the kernel host on demand while another process holds the start
// lock for longer than a start may take (stopped while it starts the host,
// or another program): the connection fails after that bound, not never.
// Clients that come at once take the lock in turn, and one killed while it
// holds it leaves the start to the next. A FIFO or a device where the
// start's files go holds nothing up.

#include "host_start.h"

#include <ovx/kernel/kernel_control.h>
#include <ovx/platform/host_files.h>
#include <ovx/testing/fifo.h>
#include <ovx/testing/machine.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <signal.h>
#include <string>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace ovx::kernel;

using ovx::testing::SignalFile;

bool HostAnswers() {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", (ovx::testing::RootPath() + "/kernel.sock").c_str());
    const bool answered = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return answered;
}

// Holds "<root>/kernel.lock" exclusively until "<tag>.release" appears or a
// safety net, well past the bound, runs out.
OVX_CHILD_PROCESS(HoldStartLock) {  // args: tag
    const int fd = open((ovx::testing::RootPath() + "/kernel.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0 || flock(fd, LOCK_EX) != 0) return 20;
    ovx::testing::Touch(SignalFile(args[0] + ".held"));
    const auto safetyNet = kStartLockBound + std::chrono::seconds(10);
    return ovx::testing::WaitUntil([&] { return ovx::testing::Exists(SignalFile(args[0] + ".release")); },
                                   static_cast<int>(safetyNet.count()))
               ? 0
               : 21;
}

TEST(KernelHostStart, AStartLockHeldLongerThanAStartFailsTheConnectionAfterTheBound) {
    ASSERT_FALSE(HostAnswers()) << "a host of this root runs already: the test needs a process of its own";
    auto holder = ovx::testing::StartChild("HoldStartLock", {"Start"});
    ASSERT_TRUE(ovx::testing::WaitUntil([] { return ovx::testing::Exists(SignalFile("Start.held")); }, 30000));
    const auto start = std::chrono::steady_clock::now();
    auto control = KernelControl::Connect();
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(control, nullptr);
    EXPECT_GE(took, kStartLockBound) << "gave up before a start could have ended";
    ovx::testing::Touch(SignalFile("Start.release"));
    EXPECT_EQ(holder.Wait(), 0) << "21: still held when the safety net ran out";
    // Let go: the next connection starts the host as ever.
    control = KernelControl::Connect();
    ASSERT_NE(control, nullptr);
    EXPECT_TRUE(control->Ports().empty());
}

// Connects once "<tag>.go" appears; exit code 0 when it did.
OVX_CHILD_PROCESS(ConnectAtOnce) {  // args: tag
    if (!ovx::testing::WaitUntil([&] { return ovx::testing::Exists(SignalFile(args[0] + ".go")); }, 60000)) return 21;
    return KernelControl::Connect() ? 0 : 1;
}

// Clients of a root without a host connecting all at once take the start
// lock in turn, each for a moment once the first has started the host:
// every one connects.
TEST(KernelHostStart, ClientsConnectingAtOnceAllConnect) {
    if (HostAnswers()) GTEST_SKIP() << "a host of this root runs already: the test needs a root of its own";
    constexpr int kClients = 12;
    std::vector<ovx::testing::ChildProcess> clients;
    for (int i = 0; i < kClients; ++i) clients.push_back(ovx::testing::StartChild("ConnectAtOnce", {"AtOnce"}));
    ovx::testing::Touch(SignalFile("AtOnce.go"));
    for (auto& client : clients) EXPECT_EQ(client.Wait(120000), 0);
}

// Takes the start lock as a client of the root does, and holds it until it
// is killed, as a client killed while it starts the host does.
OVX_CHILD_PROCESS(HoldStartLockInItsTurn) {  // args: tag
    const int fd = open((ovx::testing::RootPath() + "/kernel.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    const ovx::platform::HostFileTurn start(fd, kStartTurn, kStartLockBound);
    if (!start.Held()) return 20;
    ovx::testing::Touch(SignalFile(args[0] + ".held"));
    for (;;) pause();
}

// A client killed while it holds the start lock leaves the start to the
// next client, which does not wait for the dead.
TEST(KernelHostStart, AClientKilledWhileItHoldsTheStartLockLeavesTheStartToTheNext) {
    if (HostAnswers()) GTEST_SKIP() << "a host of this root runs already: the test needs a root of its own";
    auto holder = ovx::testing::StartChild("HoldStartLockInItsTurn", {"Killed"});
    ASSERT_TRUE(ovx::testing::WaitUntil([] { return ovx::testing::Exists(SignalFile("Killed.held")); }, 30000));
    holder.Kill();
    EXPECT_EQ(holder.Wait(), 128 + SIGKILL);
    const auto start = std::chrono::steady_clock::now();
    auto control = KernelControl::Connect();
    EXPECT_NE(control, nullptr);
    EXPECT_LT(std::chrono::steady_clock::now() - start, kStartLockBound) << "waited for the dead";
}

// What may stand where the start's files go.
struct StartFileCase {
    const char* what;
    const char* file;  // in the root
    bool fifo;         // else a link to a device
    bool connects;     // the host starts all the same
};

void PrintTo(const StartFileCase& c, std::ostream* out) { *out << c.what; }

const StartFileCase kStartFiles[] = {
    {"the start lock a FIFO", "kernel.lock", true, false},
    {"the start lock a link to a device", "kernel.lock", false, false},
    {"the host's log a FIFO", "kernel.log", true, true},
};

class KernelHostStartFiles : public ::testing::TestWithParam<StartFileCase> {};

// Something that is no file where the start's lock goes fails the connection
// at once, as a file that may not be opened does, rather than acting on a
// device, and connections work once it is gone; one where the host's log
// goes is no log, and the host starts without it rather than waiting on it.
TEST_P(KernelHostStartFiles, NoFileThereWaitsOnNothing) {
    if (HostAnswers()) GTEST_SKIP() << "a host of this root runs already: the test needs a root of its own";
    const StartFileCase& c = GetParam();
    const std::string path = ovx::testing::RootPath() + "/" + c.file;
    std::remove(path.c_str());
    ASSERT_TRUE(c.fifo ? ovx::testing::MakeFifo(path) : symlink("/dev/zero", path.c_str()) == 0);
    std::unique_ptr<KernelControl> control;
    // A safety net: a start takes a moment, and a failure none.
    EXPECT_TRUE(ovx::testing::ReturnsWithin(10000, {path}, [&] { control = KernelControl::Connect(); }));
    EXPECT_EQ(control != nullptr, c.connects);
    if (c.connects) return;
    ASSERT_EQ(std::remove(path.c_str()), 0);
    EXPECT_NE(KernelControl::Connect(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Obstacles, KernelHostStartFiles, ::testing::ValuesIn(kStartFiles));

}  // namespace
