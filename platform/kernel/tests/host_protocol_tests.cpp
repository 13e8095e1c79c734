// Hostile messages on the kernel host's socket: each is answered with an
// error or ends its own connection, and the host goes on serving others.

#include "protocol.h"
#include "socket_io.h"

#include <ovx/kernel/kernel_control.h>
#include <ovx/testing/machine.h>

#include <gtest/gtest.h>

#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace ovx::kernel;

// Opens a fresh stream connection to the test root's host socket, or returns -1 if connect fails;
// snprintf cuts a path that is too long for sun_path.
int Connect() {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string path = ovx::testing::RootPath() + "/kernel.sock";
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// One raw request header and the bytes after it, sent as-is so the host sees exactly the malformed
// message.
struct HostileCase {
    const char* name;
    wire::Request request;
    std::vector<unsigned char> payload;  // sent after the header (may be shorter than announced)
    bool answered;                       // an error reply comes back (else the connection ends)
};

// Plugging one port first makes a port count of 1 after each case the check that the host
// survived.
TEST(KernelHostProtocol, HostileMessagesNeverEndTheHost) {
    auto control = KernelControl::Connect();  // starts the host
    ASSERT_NE(control, nullptr);
    ASSERT_GT(control->Plug("test", ""), 0);
    const HostileCase cases[] = {
        {"unknown operation", {99, 0, 0, 0, 0, 0, 0, 0}, {}, true},
        {"close of a handle never opened", {wire::kClose, 12345, 0, 0, 0, 0, 0, 0}, {}, true},
        {"read on a handle never opened", {wire::kRead, 777, 0, 64, 0, 0, 0, 0}, {}, true},
        {"read without shared memory", {wire::kRead, 1, 0, 1u << 30, 0, 0, 0, 0}, {}, true},
        {"control input longer than the message", {wire::kControl, 1, 0x80002018u, 0, 4, 12, 0, 0}, {1, 2, 3, 4}, true},
        {"shared memory without a descriptor", {wire::kAttachMemory, 0, 0, 4096, 0, 0, 0, 0}, {}, true},
        {"call on a port that does not exist", {wire::kCall, 0, 99, 0, 4, 0, 0, 0}, {'p', 'i', 'n', 'g'}, true},
        {"unplug of a port that does not exist", {wire::kUnplug, 0, 99, 0, 0, 0, 0, 0}, {}, true},
        {"open of a name that does not exist", {wire::kOpen, 0, 0, 0, 5, 0, 0, 0}, {'N', 'O', 'N', 'E', '0'}, true},
        {"a payload of 4 GB announced", {wire::kOpen, 0, 0, 0, 0xFFFFFFFFu, 0, 0, 0}, {}, false},
        {"a message cut short", {wire::kCall, 0, 1, 0, 100, 0, 0, 0}, {'x'}, false},
    };
    // Each case gets its own connection, so a case that ends its connection cannot affect the
    // next.
    for (const auto& c : cases) {
        int fd = Connect();
        ASSERT_GE(fd, 0) << c.name;
        ASSERT_TRUE(wire::WriteAll(fd, &c.request, sizeof c.request)) << c.name;
        if (!c.payload.empty()) wire::WriteAll(fd, c.payload.data(), c.payload.size());
        // Closing the write side ends the stream, so a host still waiting for announced payload
        // sees end-of-input instead of blocking; ReadAll is then expected to fail once the host
        // drops the connection.
        if (!c.answered) shutdown(fd, SHUT_WR);
        wire::Reply reply{};
        bool got = wire::ReadAll(fd, &reply, sizeof reply);
        EXPECT_EQ(got, c.answered) << c.name;
        if (got) {
            // Any reply to a hostile message must carry a negative status.
            EXPECT_LT(reply.status, 0) << c.name << ": refused";
        }
        close(fd);
        // The host still serves.
        EXPECT_EQ(control->Ports().size(), 1u) << c.name;
    }
}

}  // namespace
