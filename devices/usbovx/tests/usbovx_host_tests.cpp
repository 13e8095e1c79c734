// usbovx in the kernel host, reached from several processes: the host
// starts on demand, handles are shared, removal is seen by old handles in
// every process, control requests carry their data stage, and bulk data
// cross through shared memory.

#include <ovx/kernel/kernel_control.h>
#include <ovx/kernel/user_address.h>
#include <ovx/platform/clock.h>
#include <ovx/testing/machine.h>
#include <usbovx/usbovx_ioctl.h>
#include <win/kernel.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>
#include <thread>
#include <vector>

namespace {

using ovx::kernel::KernelControl;
using ovx::kernel::OpenDeviceFile;

// Win32 error codes: 2 ERROR_FILE_NOT_FOUND, 5 ERROR_ACCESS_DENIED, 87 ERROR_INVALID_PARAMETER.
constexpr DWORD kErrorFileNotFound = 2;
constexpr DWORD kErrorAccessDenied = 5;  // what a delete-pending device gives
constexpr DWORD kErrorInvalidParameter = 87;

// Each test starts from an empty bus (a test program run as a whole shares
// one root and so one kernel host).
class KernelHost : public ::testing::Test {
protected:
    // The host outlives single tests, so leftover devices are unplugged. The change count is saved
    // as a baseline, and tests check deltas against it rather than absolute values.
    void SetUp() override {
        auto control = KernelControl::Connect();
        ASSERT_NE(control, nullptr) << "the kernel host starts on demand";
        for (int port : control->Ports()) control->Unplug(port);
        changesBefore_ = control->DeviceChangeCount();
    }
    unsigned changesBefore_ = 0;
};

std::string Signal(const std::string& name) { return ovx::testing::RootPath() + "/" + name; }

// Opens the device, reports that it holds it, waits for the removal, then
// checks that its I/O is refused and its close succeeds.
OVX_CHILD_PROCESS(HoldThroughRemoval) {
    // Each failing step returns its own code from 10 to 16, so the parent's child.Wait() shows
    // where it stopped.
    auto file = OpenDeviceFile("USBSCAN0", GENERIC_READ | GENERIC_WRITE);
    if (!file) return 10;
    unsigned char descriptor[18];
    DWORD returned = 0;
    // A USB device descriptor is 18 bytes, so anything shorter means the request did not complete.
    if (!file->Control(IOCTL_USBOVX_GET_DEVICE_DESCRIPTOR, nullptr, 0, descriptor, 18, &returned) || returned != 18)
        return 11;
    ovx::testing::Touch(Signal("child-open"));
    if (!ovx::testing::WaitUntil([] { return ovx::testing::Exists(Signal("unplugged")); }, 30000)) return 12;
    if (file->Control(IOCTL_USBOVX_GET_DEVICE_DESCRIPTOR, nullptr, 0, descriptor, 18, &returned)) return 13;
    if (GetLastError() != kErrorAccessDenied) return 14;
    unsigned char buffer[64];
    // After removal the read must fail and report no bytes.
    if (file->Read(buffer, sizeof buffer, &returned) || returned != 0) return 15;
    if (GetLastError() != kErrorAccessDenied) return 16;
    // Closing must still succeed after removal.
    file->OnHandleClosed();
    return 0;
}

TEST_F(KernelHost, RemovalIsSeenByOldHandlesInTwoProcesses) {
    auto control = KernelControl::Connect();
    ASSERT_NE(control, nullptr) << "the kernel host starts on demand";
    LONG status = -1;
    // Plug raises the change count by one, and Unplug by one more.
    int port = control->Plug("test", "", &status);
    ASSERT_GT(port, 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(control->DeviceChangeCount(), changesBefore_ + 1);

    auto file = OpenDeviceFile("USBSCAN0", GENERIC_READ);
    ASSERT_NE(file, nullptr);
    auto child = ovx::testing::StartChild("HoldThroughRemoval");
    // The child's handle is open before the unplug, so both processes hold old handles through the
    // removal.
    ASSERT_TRUE(ovx::testing::WaitUntil([] { return ovx::testing::Exists(Signal("child-open")); }, 30000));

    ASSERT_TRUE(control->Unplug(port));
    EXPECT_EQ(control->DeviceChangeCount(), changesBefore_ + 2) << "the removal was broadcast";
    ovx::testing::Touch(Signal("unplugged"));
    EXPECT_EQ(child.Wait(), 0);

    unsigned char descriptor[18];
    DWORD returned = 7;
    EXPECT_FALSE(file->Control(IOCTL_USBOVX_GET_DEVICE_DESCRIPTOR, nullptr, 0, descriptor, 18, &returned));
    EXPECT_EQ(GetLastError(), kErrorAccessDenied);
    EXPECT_EQ(returned, 0u);
    file->OnHandleClosed();
    // Once the last handle is closed, the name no longer resolves: the error is "file not found",
    // not "access denied".
    EXPECT_EQ(OpenDeviceFile("USBSCAN0", 0), nullptr);
    EXPECT_EQ(GetLastError(), kErrorFileNotFound);

    // It comes back under the same number.
    ASSERT_GT(control->Plug("test", "pid=0xFFF3"), 0);
    auto again = OpenDeviceFile("USBSCAN0", 0);
    ASSERT_NE(again, nullptr);
    ASSERT_TRUE(again->Control(IOCTL_USBOVX_GET_DEVICE_DESCRIPTOR, nullptr, 0, descriptor, 18, &returned));
    // Bytes 10 and 11 of a device descriptor are idProduct, little-endian: F3 FF gives 0xFFF3.
    EXPECT_EQ(descriptor[10] | descriptor[11] << 8, 0xFFF3);
    again->OnHandleClosed();
}

OVX_CHILD_PROCESS(PlugOne) {
    auto control = KernelControl::Connect();
    if (!control) return 1;
    return control->Plug("test", "") > 0 ? 0 : 2;
}

// Three children connect and plug at the same time. If any of them had started a host of its own,
// this connection would see fewer than three ports. SetUp emptied the bus, so the count must be
// exactly three.
TEST_F(KernelHost, ProcessesRacingToStartItShareOneHost) {
    std::vector<ovx::testing::ChildProcess> children;
    for (int i = 0; i < 3; ++i) children.push_back(ovx::testing::StartChild("PlugOne"));
    for (auto& child : children) EXPECT_EQ(child.Wait(), 0);
    auto control = KernelControl::Connect();
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control->Ports().size(), 3u) << "all three devices sit on one bus";
}

TEST_F(KernelHost, ControlRequestCarriesItsDataStageAcrossProcesses) {
    auto control = KernelControl::Connect();
    ASSERT_NE(control, nullptr);
    int port = control->Plug("test", "");
    ASSERT_GT(port, 0);
    // The reply bytes are 0x00, 0x11, … 0xFF, so byte i equals i * 0x11, as checked below.
    control->Call(port, "reply 00112233445566778899aabbccddeeff");
    auto file = OpenDeviceFile("USBSCAN0", 0);
    ASSERT_NE(file, nullptr);

    unsigned char reply[16] = {};
    // 0xC0 is a vendor device-to-host request; the reply is written through the mapped address of
    // reply, not an output buffer.
    UsbSetupBlock in{0xC0, 0x22, 1, 2, 16, ovx::kernel::UserDataAddress(reply)};
    DWORD returned = 0;
    // As the transport calls it: no output buffer, wLength as output length.
    ASSERT_TRUE(file->Control(IOCTL_USBOVX_SEND_USB_REQUEST, &in, sizeof in, nullptr, 16, &returned));
    EXPECT_EQ(returned, 16u);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(reply[i], i * 0x11);

    unsigned char payload[3] = {7, 8, 9};
    // 0x40 is a vendor host-to-device request; the device echoes the data stage it received as
    // hex.
    UsbSetupBlock out{0x40, 0x23, 0, 0, 3, ovx::kernel::UserDataAddress(payload)};
    ASSERT_TRUE(file->Control(IOCTL_USBOVX_SEND_USB_REQUEST, &out, sizeof out, nullptr, 3, &returned));
    EXPECT_EQ(control->Call(port, "last-out"), "070809");

    struct {
        const char* name;
        DWORD address;
    } refused[] = {{"no data address", 0}, {"an address never handed out", 0x12345678}, {"an unmapped buffer", 0}};
    void* page = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(page, MAP_FAILED);
    refused[2].address = ovx::kernel::UserDataAddress(page);
    munmap(page, 4096);
    for (auto& c : refused) {
        UsbSetupBlock block{0xC0, 0x22, 0, 0, 16, c.address};
        // Set to 99 so each case proves a refused request reports 0 bytes.
        returned = 99;
        EXPECT_FALSE(file->Control(IOCTL_USBOVX_SEND_USB_REQUEST, &block, sizeof block, nullptr, 16, &returned)) << c.name;
        EXPECT_EQ(GetLastError(), kErrorInvalidParameter) << c.name;
        EXPECT_EQ(returned, 0u) << c.name;
    }
    file->OnHandleClosed();
}

TEST_F(KernelHost, BulkReadOfSixMegabytesArrivesWhole) {
    auto control = KernelControl::Connect();
    ASSERT_NE(control, nullptr);
    int port = control->Plug("test", "");
    ASSERT_GT(port, 0);
    auto file = OpenDeviceFile("USBSCAN0", 0);
    ASSERT_NE(file, nullptr);
    // 6 × 1024 × 1024 = 6291456 bytes, read through shared memory.
    constexpr DWORD kSize = 6 * 1024 * 1024;
    control->Call(port, "bulk-in " + std::to_string(kSize));
    std::vector<unsigned char> buffer(kSize);
    DWORD read = 0;
    ASSERT_TRUE(file->Read(buffer.data(), kSize, &read));
    ASSERT_EQ(read, kSize);
    // The device's pattern byte at offset i is i & 0xFF. The stride 4099 is not a multiple of 256,
    // so the samples hit varying low bytes: i = 4099 gives 3.
    for (DWORD i = 0; i < kSize; i += 4099) ASSERT_EQ(buffer[i], i & 0xFF) << i;
    // The last byte, 6291455 & 0xFF, is 0xFF.
    EXPECT_EQ(buffer[kSize - 1], (kSize - 1) & 0xFF);

    std::vector<unsigned char> out(100000, 0x5A);
    DWORD written = 0;
    ASSERT_TRUE(file->Write(out.data(), static_cast<DWORD>(out.size()), &written));
    EXPECT_EQ(written, out.size());
    // The device reports how many bulk-out bytes it received, as decimal text.
    EXPECT_EQ(control->Call(port, "bulk-out-bytes"), "100000");
    file->OnHandleClosed();
}

TEST_F(KernelHost, InterruptPacketIsPolledAcrossProcesses) {
    auto control = KernelControl::Connect();
    ASSERT_NE(control, nullptr);
    int port = control->Plug("test", "");
    auto file = OpenDeviceFile("USBSCAN0", 0);
    ASSERT_NE(file, nullptr);
    control->Call(port, "packet ffeeddccbbaa99887766554433221100");
    unsigned char packet[16];
    DWORD returned = 0;
    // The packet is polled asynchronously, so earlier calls may succeed with fewer bytes; the loop
    // waits for a full 16.
    ASSERT_TRUE(ovx::testing::WaitUntil([&] {
        return file->Control(IOCTL_USBOVX_WAIT_ON_DEVICE_EVENT, nullptr, 0, packet, 16, &returned) && returned == 16;
    }));
    EXPECT_EQ(packet[0], 0xFF);
    EXPECT_EQ(packet[15], 0x00);
    // The packet was consumed, so a second poll succeeds with 0 bytes.
    ASSERT_TRUE(file->Control(IOCTL_USBOVX_WAIT_ON_DEVICE_EVENT, nullptr, 0, packet, 16, &returned));
    EXPECT_EQ(returned, 0u);
    // A buffer shorter than the 16-byte packet is refused as an invalid parameter.
    EXPECT_FALSE(file->Control(IOCTL_USBOVX_WAIT_ON_DEVICE_EVENT, nullptr, 0, packet, 15, &returned));
    EXPECT_EQ(GetLastError(), kErrorInvalidParameter);
    file->OnHandleClosed();
}

OVX_CHILD_PROCESS(OpenAndExit) {
    auto file = OpenDeviceFile("USBSCAN0", 0);
    if (!file) return 1;
    // _exit skips destructors, so the handle stays open and the host itself must close it when the
    // process ends.
    _exit(0);  // without closing its handle
}

TEST_F(KernelHost, HandlesOfAProcessThatEndedAreClosed) {
    auto control = KernelControl::Connect();
    ASSERT_NE(control, nullptr);
    ASSERT_GT(control->Plug("test", ""), 0);
    EXPECT_EQ(control->OpenHandles(), 0u);
    EXPECT_EQ(ovx::testing::StartChild("OpenAndExit").Wait(), 0);
    // The host closes the dead process's handle asynchronously, so the test waits for it rather
    // than checking at once.
    EXPECT_TRUE(ovx::testing::WaitUntil([&] { return control->OpenHandles() == 0; }));
    auto file = OpenDeviceFile("USBSCAN0", 0);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(control->OpenHandles(), 1u);
    file->OnHandleClosed();
    EXPECT_EQ(control->OpenHandles(), 0u);
}

TEST_F(KernelHost, ReenumerationIsARemovalAndAnArrival) {
    auto control = KernelControl::Connect();
    ASSERT_NE(control, nullptr);
    int port = control->Plug("test", "");
    ASSERT_GT(port, 0);
    unsigned before = control->DeviceChangeCount();
    // The device comes back with another product id, as after a firmware load.
    EXPECT_EQ(control->Call(port, "pid 0xFFF0"), "ok");
    ASSERT_TRUE(ovx::testing::WaitUntil([&] { return control->DeviceChangeCount() == before + 2; }));
    auto file = OpenDeviceFile("USBSCAN0", 0);
    ASSERT_NE(file, nullptr);
    unsigned char descriptor[18];
    DWORD returned = 0;
    ASSERT_TRUE(file->Control(IOCTL_USBOVX_GET_DEVICE_DESCRIPTOR, nullptr, 0, descriptor, 18, &returned));
    EXPECT_EQ(descriptor[10] | descriptor[11] << 8, 0xFFF0);
    file->OnHandleClosed();
}

TEST_F(KernelHost, TimeOutsPassAtTheRootsTimeScale) {
    // At scale 1000 the 15-second timeout passes in about 15 ms.
    ovx::testing::UseTimeScale(1000);
    auto control = KernelControl::Connect();
    ASSERT_NE(control, nullptr);
    ASSERT_GT(control->Plug("test", ""), 0);
    auto file = OpenDeviceFile("USBSCAN0", 0);
    ASSERT_NE(file, nullptr);
    USHORT seconds = 15;
    DWORD returned = 0;
    ASSERT_TRUE(file->Control(IOCTL_USBOVX_SET_TIMEOUT, &seconds, sizeof seconds, nullptr, 0, &returned));
    unsigned char buffer[64];
    auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(file->Read(buffer, sizeof buffer, &returned)) << "nothing arrives";
    EXPECT_EQ(GetLastError(), 995u) << "ERROR_OPERATION_ABORTED: cancelled by the time-out";
    EXPECT_EQ(returned, 0u);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5)) << "15 s pass in 15 ms";
    file->OnHandleClosed();
    // Sets this process back to normal time so later tests are not scaled.
    ovx::platform::SetTimeScale(1);
}

}  // namespace
