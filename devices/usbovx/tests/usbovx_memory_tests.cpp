// The remote's device calls when this process's memory runs out: a reply
// that no buffer can be had for fails its call, and the connection to the
// kernel host stays in step, so the next call on the device gets its own
// reply (not the rest of the failed one, taken for a reply header).

#include <ovx/kernel/kernel_control.h>
#include <ovx/testing/allocations.h>
#include <ovx/testing/machine.h>
#include <usbovx/usbovx_ioctl.h>
#include <win/kernel.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <new>
#include <string>

namespace {

constexpr DWORD kDescriptorBytes = 18;
// The test remote's product id, bytes 10-11 of its device descriptor.
constexpr int kProduct = 0xFFF4;

TEST(DeviceCallsWhenMemoryRunsOut, EachAllocationOfACallFailedTheNextCallGetsItsOwnReply) {
    auto control = ovx::kernel::KernelControl::Connect();
    ASSERT_NE(control, nullptr);
    for (int port : control->Ports()) control->Unplug(port);
    ASSERT_GT(control->Plug("test", ""), 0);
    HANDLE device = CreateFileA("\\\\.\\USBSCAN0", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(device, INVALID_HANDLE_VALUE);

    const auto askDescriptor = [device](unsigned char* descriptor, DWORD* returned) {
        std::memset(descriptor, 0, kDescriptorBytes);
        *returned = 0;
        return DeviceIoControl(device, IOCTL_USBOVX_GET_DEVICE_DESCRIPTOR, nullptr, 0, descriptor, kDescriptorBytes,
                               returned, nullptr);
    };
    for (long n = 0;; ++n) {
        ASSERT_LT(n, 1000) << "the call never ran through";
        unsigned char descriptor[kDescriptorBytes];
        DWORD returned = 0;
        BOOL answered = FALSE;
        ovx::testing::FailAllocationAfter(n);
        try {
            answered = askDescriptor(descriptor, &returned);
        } catch (const std::bad_alloc&) {
            answered = FALSE;
        }
        const bool failed = ovx::testing::AllocationFailed();
        ovx::testing::FailAllocationAfter(-1);
        if (!failed) {
            EXPECT_TRUE(answered);
            break;
        }
        EXPECT_FALSE(answered) << "allocation " << n + 1 << " failed";
        // A connection out of step would give the failed reply's bytes here
        // (and wait for ever on a later call): the test ends at once then.
        ASSERT_TRUE(askDescriptor(descriptor, &returned)) << "after allocation " << n + 1 << " failed";
        ASSERT_EQ(returned, kDescriptorBytes) << "after allocation " << n + 1 << " failed";
        ASSERT_EQ(descriptor[10] | descriptor[11] << 8, kProduct) << "after allocation " << n + 1 << " failed";
    }
    EXPECT_TRUE(CloseHandle(device));
}

// The control object's own socket: a call that throws leaves it open and in
// step (it once closed it), so the next call answers.
TEST(DeviceCallsWhenMemoryRunsOut, AControlCallThatFailsLeavesTheControlWorking) {
    auto control = ovx::kernel::KernelControl::Connect();
    ASSERT_NE(control, nullptr);
    for (int port : control->Ports()) control->Unplug(port);
    const int port = control->Plug("test", "");
    ASSERT_GT(port, 0);
    const std::string expected = control->Call(port, "requests");
    ASSERT_FALSE(expected.empty());
    for (long n = 0;; ++n) {
        ASSERT_LT(n, 1000) << "the call never ran through";
        std::string answer;
        ovx::testing::FailAllocationAfter(n);
        try {
            answer = control->Call(port, "requests");
        } catch (const std::bad_alloc&) {
        }
        const bool failed = ovx::testing::AllocationFailed();
        ovx::testing::FailAllocationAfter(-1);
        if (!failed) {
            EXPECT_EQ(answer, expected);
            break;
        }
        ASSERT_EQ(control->Call(port, "requests"), expected) << "after allocation " << n + 1 << " failed";
    }
}

// args[0]: how many allocations of the open succeed before one fails. The
// process's first device call, so its connection to the host is new. Exit
// code 1 when an allocation failed, 0 when none did.
OVX_CHILD_PROCESS(OpenWhileMemoryRunsOut) {
    const long succeeding = std::stol(args.at(0));
    HANDLE device = INVALID_HANDLE_VALUE;
    ovx::testing::FailAllocationAfter(succeeding);
    try {
        device = CreateFileA("\\\\.\\USBSCAN0", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    } catch (const std::bad_alloc&) {
    }
    const bool failed = ovx::testing::AllocationFailed();
    ovx::testing::FailAllocationAfter(-1);
    if (device != INVALID_HANDLE_VALUE) CloseHandle(device);
    if (!failed && device == INVALID_HANDLE_VALUE) return 2;
    return failed ? 1 : 0;
}

TEST(DeviceCallsWhenMemoryRunsOut, AFirstOpenThatMeetsAFailureNeverEndsTheProgram) {
    auto control = ovx::kernel::KernelControl::Connect();
    ASSERT_NE(control, nullptr);
    for (int port : control->Ports()) control->Unplug(port);
    ASSERT_GT(control->Plug("test", ""), 0);
    for (long n = 0;; ++n) {
        ASSERT_LT(n, 1000) << "the open never ran through";
        ovx::testing::ChildProcess child = ovx::testing::StartChild("OpenWhileMemoryRunsOut", {std::to_string(n)});
        ASSERT_TRUE(child.Started());
        // 128 + 6: ended by std::terminate (an exception out of a destructor).
        const int code = child.Wait();
        ASSERT_TRUE(code == 0 || code == 1) << "allocation " << n + 1 << " failed: exit code " << code;
        if (code == 0) break;
    }
}

}  // namespace
