// The remote plugged into the kernel host through its control channel
// (module ovxsim) and driven from user mode through the driver usbovx, as
// the host libraries reach it: descriptor check, requests in the base form
// and with 16-byte data stages, interrupt packets, frames, resets.
#include "sim_test_support.h"

#include <ovx/kernel/kernel_control.h>
#include <ovx/sim/firmware.h>
#include <ovx/kernel/user_address.h>
#include <ovx/platform/clock.h>
#include <ovx/testing/machine.h>
#include <usbovx/usbovx_ioctl.h>
#include <win/kernel.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

namespace {

using ovx::kernel::KernelControl;
using ovx::kernel::OpenDeviceFile;

// Little-endian 32-bit read. The top byte is shifted as unsigned, so bit 31 never passes through a
// signed int.
std::uint32_t Le32(const unsigned char* at) {
    return static_cast<std::uint32_t>(at[0] | at[1] << 8 | at[2] << 16) | static_cast<std::uint32_t>(at[3]) << 24;
}
std::uint16_t Le16(const unsigned char* at) { return static_cast<std::uint16_t>(at[0] | at[1] << 8); }

// Each test gets the kernel host's control channel. Every port is unplugged before and after the
// test, so no remote outlives the test that plugged it.
class SimulatedRemote : public ::testing::Test {
protected:
    void SetUp() override {
        control_ = KernelControl::Connect();
        ASSERT_NE(control_, nullptr);
        for (int port : control_->Ports()) control_->Unplug(port);
    }
    void TearDown() override {
        file_.reset();
        if (control_)
            for (int port : control_->Ports()) control_->Unplug(port);
        // Back on the real clock before the program's next test starts.
        if (ovx::platform::TimeScale() != 1.0) ovx::testing::UseTimeScale(1);
    }

    // Plugs one ovxsim remote. A positive port and status 0 mean the configuration was accepted,
    // and the remote then opens as USBSCAN0.
    void PlugAndOpen(const std::string& configuration) {
        LONG status = -1;
        port_ = control_->Plug("ovxsim", configuration, &status);
        ASSERT_GT(port_, 0) << configuration;
        ASSERT_EQ(status, 0);
        file_ = OpenDeviceFile("USBSCAN0", GENERIC_READ | GENERIC_WRITE);
        ASSERT_NE(file_, nullptr);
    }

    // A vendor request without data stage, then (base form) a bulk read.
    bool Request(BYTE request, WORD value, WORD index) {
        // 0x40 is a vendor request, host to device. A length of 0 and a null address mean there is
        // no data stage.
        UsbSetupBlock block{0x40, request, value, index, 0, 0};
        DWORD returned = 0;
        return file_->Control(IOCTL_USBOVX_SEND_USB_REQUEST, &block, sizeof block, nullptr, 0, &returned);
    }
    // Returns only the bytes actually read, or nothing on failure, so a 16-byte reply to a
    // 128-byte read shows as size 16.
    std::vector<unsigned char> Read(DWORD size) {
        std::vector<unsigned char> buffer(size);
        DWORD read = 0;
        if (!file_->Read(buffer.data(), size, &read)) return {};
        buffer.resize(read);
        return buffer;
    }
    // A vendor IN request with a 16-byte data stage.
    std::vector<unsigned char> RequestIn(BYTE request, WORD value, WORD index) {
        std::vector<unsigned char> reply(16, 0xEE);
        // 0xC0 is a vendor request, device to host. The driver writes the 16-byte data stage into
        // reply through its user address, over the 0xEE fill.
        UsbSetupBlock block{0xC0, request, value, index, 16, ovx::kernel::UserDataAddress(reply.data())};
        DWORD returned = 0;
        if (!file_->Control(IOCTL_USBOVX_SEND_USB_REQUEST, &block, sizeof block, nullptr, 16, &returned)) return {};
        return reply;
    }
    // The latched interrupt packet, or nothing new.
    std::vector<unsigned char> Interrupt() {
        std::vector<unsigned char> packet(16);
        DWORD returned = 0;
        // Anything short of a full 16-byte packet counts as nothing new.
        if (!file_->Control(IOCTL_USBOVX_WAIT_ON_DEVICE_EVENT, nullptr, 0, packet.data(), 16, &returned) ||
            returned != 16)
            return {};
        return packet;
    }
    bool WaitForState(unsigned char state) {
        return ovx::testing::WaitUntil(
            [&] {
                auto packet = Interrupt();
                // Byte 1 of an interrupt packet carries the state being waited for.
                return !packet.empty() && packet[1] == state;
            },
            10000);
    }

    std::unique_ptr<KernelControl> control_;
    std::shared_ptr<ovx::platform::DeviceFile> file_;
    // The port from the last PlugAndOpen, -1 before any plug.
    int port_ = -1;
};

TEST_F(SimulatedRemote, DescriptorAndIdentificationThroughTheDriver) {
    PlugAndOpen("sensor=vlsta serial=123456 revision=0x34");
    unsigned char descriptor[18];
    DWORD returned = 0;
    ASSERT_TRUE(file_->Control(IOCTL_USBOVX_GET_DEVICE_DESCRIPTOR, nullptr, 0, descriptor, 18, &returned));
    // Offsets 8 and 10 of the standard device descriptor hold the vendor and product ids.
    EXPECT_EQ(Le16(&descriptor[8]), 0x04CE);
    EXPECT_EQ(Le16(&descriptor[10]), 0xFFF4);

    // Request 'H' with index 128; its 128-byte block is then read from bulk IN.
    ASSERT_TRUE(Request('H', 0, 128));
    auto block = Read(128);
    ASSERT_EQ(block.size(), 128u);
    // Byte 0's high nibble must be 10, and bytes 2–5 carry the serial little-endian.
    EXPECT_EQ(block[0] >> 4, 10);
    EXPECT_EQ(Le32(&block[2]), 123456u);
    unsigned sum = 0;
    // Bytes 0–117 summed, with byte 1 counted as 0 and bytes 112–114 as 255 each, must equal the
    // big-endian value in bytes 118–119.
    for (int i = 0; i < 118; ++i) sum += i == 1 ? 0 : (i >= 112 && i <= 114 ? 255 : block[i]);
    EXPECT_EQ(sum, static_cast<unsigned>(block[118] << 8 | block[119]));

    // The status in the base form (a reply read from bulk IN) and with a
    // data stage agree.
    ASSERT_TRUE(Request('R', 0, 0));
    // A 128-byte read gets the 16-byte status as a short reply.
    auto bulk = Read(128);
    auto staged = RequestIn('R', 0, 0);
    ASSERT_EQ(bulk.size(), 16u);
    ASSERT_EQ(staged.size(), 16u);
    EXPECT_EQ(bulk, staged);
    EXPECT_EQ(Le32(&staged[8]), 123456u);
    // The control channel's state text shows the configured revision.
    EXPECT_EQ(control_->Call(port_, "state"), "state 0 auto 0 fw 0 revision 0x34");
}

TEST_F(SimulatedRemote, BadConfigurationPlugsNothing) {
    // "film" is not an accepted sensor, so Plug returns -1 and leaves no port behind.
    EXPECT_EQ(control_->Plug("ovxsim", "sensor=film"), -1);
    EXPECT_TRUE(control_->Ports().empty());
}

TEST_F(SimulatedRemote, StatusTunnelledThroughTheBulkPipes) {
    PlugAndOpen("serial=31337");
    // Eight bytes written to bulk OUT form a setup packet: type 0x40, request 'R', value and index
    // 0, and length 16 little-endian in bytes 6–7. The reply comes back on bulk IN.
    const unsigned char setup[8] = {0x40, 'R', 0, 0, 0, 0, 16, 0};
    DWORD written = 0;
    ASSERT_TRUE(file_->Write(setup, 8, &written));
    EXPECT_EQ(written, 8u);
    auto status = Read(16);
    ASSERT_EQ(status.size(), 16u);
    EXPECT_EQ(Le32(&status[8]), 31337u);
}

TEST_F(SimulatedRemote, TwoRemotesAnswerUnderTheirOwnNames) {
    ASSERT_GT(control_->Plug("ovxsim", "pid=0xFFF0 revision=0x17 serial=1"), 0);
    ASSERT_GT(control_->Plug("ovxsim", "pid=0xFFF4 revision=0x34 serial=2"), 0);
    std::vector<std::uint16_t> pids;
    // The two remotes may take either name, hence the sort before the comparison.
    for (const char* name : {"USBSCAN0", "USBSCAN1"}) {
        auto file = OpenDeviceFile(name, GENERIC_READ | GENERIC_WRITE);
        ASSERT_NE(file, nullptr) << name;
        unsigned char descriptor[18];
        DWORD returned = 0;
        ASSERT_TRUE(file->Control(IOCTL_USBOVX_GET_DEVICE_DESCRIPTOR, nullptr, 0, descriptor, 18, &returned));
        pids.push_back(Le16(&descriptor[10]));
    }
    std::sort(pids.begin(), pids.end());
    EXPECT_EQ(pids, (std::vector<std::uint16_t>{0xFFF0, 0xFFF4}));
    // There is no third name.
    EXPECT_FALSE(OpenDeviceFile("USBSCAN2", GENERIC_READ));
}

TEST_F(SimulatedRemote, ForeignProductId) {
    PlugAndOpen("pid=0x1230");
    unsigned char descriptor[18];
    DWORD returned = 0;
    ASSERT_TRUE(file_->Control(IOCTL_USBOVX_GET_DEVICE_DESCRIPTOR, nullptr, 0, descriptor, 18, &returned));
    EXPECT_EQ(Le16(&descriptor[10]), 0x1230);
}

TEST_F(SimulatedRemote, ExposureAndFrameInTheBaseForm) {
    // protocol=0 selects the base form: each reply is read from bulk IN, and a 128-byte read
    // returns 16 bytes.
    PlugAndOpen("sensor=emulator fwstate=1 revision=0x30 protocol=0");
    ASSERT_TRUE(Request('I', 256, 256));
    EXPECT_EQ(Read(128).size(), 16u);
    ASSERT_TRUE(Request('J', 0, 128));
    EXPECT_EQ(Read(128).size(), 16u);
    ASSERT_TRUE(WaitForState(1));
    // The exposure is started through the control channel between states 1 and 2.
    EXPECT_EQ(control_->Call(port_, "expose"), "ok");
    ASSERT_TRUE(WaitForState(2));
    // 256 × 256 two-byte samples make 131072 bytes. Request 'N' carries that length split into
    // value 2 and index 0.
    const DWORD n = 256 * 256 * 2;
    ASSERT_TRUE(Request('N', n >> 16, n & 0xFFFF));
    auto frame = Read(n);
    ASSERT_EQ(frame.size(), n);
    // n - 2 × 256 is the start of the last 256-sample row.
    EXPECT_EQ(Le32(&frame[n - 2 * 256]), 0xDEAF1234u);
    EXPECT_EQ(frame[1], 48) << "the emulator's picture starts with its background";
    EXPECT_EQ(control_->Call(port_, "frames"), "1");
}

TEST_F(SimulatedRemote, DelayedAutomaticExposureRunsOnTheScaledClock) {
    // Simulated time runs 1000 times faster than real time, so expose-after=20000 takes about 20
    // real ms.
    ovx::testing::UseTimeScale(1000);
    PlugAndOpen("sensor=emulator fwstate=1 revision=0x34 expose-after=20000");
    const auto realStart = std::chrono::steady_clock::now();
    const auto simulatedStart = ovx::platform::NowMs();
    auto armed = RequestIn('J', 0, 2);
    ASSERT_EQ(armed.size(), 16u);
    // Bytes 2–3 of the reply echo the index 2 sent with 'J'.
    EXPECT_EQ(Le16(&armed[2]), 2);
    ASSERT_TRUE(WaitForState(2));
    EXPECT_GE(ovx::platform::NowMs() - simulatedStart, 20000u) << "the exposure waited its 20 s";
    auto packet = RequestIn('R', 0, 0);
    EXPECT_EQ(Le16(&packet[2]), 64);
    // From this revision the frame comes without a request. The driver's
    // read time-out runs on the scaled clock too: at its usual 15 s a busy
    // machine's pause of 15 real ms would cancel the read, so it gets the
    // longest there is.
    USHORT longest = 0xFFFF;
    DWORD returned = 0;
    ASSERT_TRUE(file_->Control(IOCTL_USBOVX_SET_TIMEOUT, &longest, sizeof longest, nullptr, 0, &returned));
    const DWORD n = 256 * 256 * 2;
    auto frame = Read(n);
    ASSERT_EQ(frame.size(), n);
    EXPECT_EQ(Le32(&frame[n - 512]), 0xDEAF1234u);
    EXPECT_LT(std::chrono::steady_clock::now() - realStart, std::chrono::seconds(20))
        << "20 simulated seconds pass in a fraction of 20 real ones";
}

TEST_F(SimulatedRemote, ResetLosesFirmwareAndReenumerates) {
    ovx::testing::UseTimeScale(100);
    PlugAndOpen("fwstate=1 reset-ms=2000");
    unsigned changes = control_->DeviceChangeCount();
    ASSERT_TRUE(RequestIn('K', 0, 0).size() == 16u);
    // A removal and an arrival each raise the count by one, so +2 means the remote left and came
    // back.
    ASSERT_TRUE(ovx::testing::WaitUntil([&] { return control_->DeviceChangeCount() >= changes + 2; }, 10000))
        << "the remote leaves the bus and comes back";
    // The old handle belongs to the departed device, so a new open is needed.
    file_ = OpenDeviceFile("USBSCAN0", GENERIC_READ | GENERIC_WRITE);
    ASSERT_NE(file_, nullptr);
    auto status = RequestIn('R', 0, 0);
    ASSERT_EQ(status.size(), 16u);
    // The first 24 characters leave the revision out. "fw 0" against the configured fwstate=1
    // shows the firmware was lost.
    EXPECT_EQ(control_->Call(control_->Ports().at(0), "state").substr(0, 24), "state 0 auto 0 fw 0 revi");
}

}  // namespace

namespace {

// A reset takes the remote off the bus, as pulling it out would: the open
// handle is refused, nobody can open it, and it arrives again as a new
// device once the restart is over; with the no-return fault it never does.
TEST_F(SimulatedRemote, ResetLeavesTheBusAndArrivesAgain) {
    ovx::testing::UseTimeScale(100);
    PlugAndOpen("fwstate=1 reset-ms=50000");  // half a real second away
    unsigned changes = control_->DeviceChangeCount();
    ASSERT_EQ(RequestIn('K', 0, 0).size(), 16u);
    // At scale 100, reset-ms=50000 takes about 500 real ms before the remote returns.
    ASSERT_TRUE(ovx::testing::WaitUntil([&] { return control_->Ports().empty(); }, 10000)) << "gone from the bus";
    EXPECT_TRUE(ovx::testing::WaitUntil([&] { return control_->DeviceChangeCount() >= changes + 1; }, 10000))
        << "the removal is broadcast";
    EXPECT_TRUE(RequestIn('R', 0, 0).empty()) << "the open handle is refused";
    EXPECT_EQ(OpenDeviceFile("USBSCAN0", GENERIC_READ | GENERIC_WRITE), nullptr) << "nothing to open while away";

    ASSERT_TRUE(ovx::testing::WaitUntil([&] { return control_->DeviceChangeCount() >= changes + 2; }, 10000))
        << "back: the arrival is broadcast";
    ASSERT_EQ(control_->Ports().size(), 1u);
    // The returning remote takes port 1 again.
    EXPECT_EQ(control_->Ports().at(0), 1) << "the lowest free number";
    EXPECT_TRUE(RequestIn('R', 0, 0).empty()) << "the old handle stays dead";
    file_ = OpenDeviceFile("USBSCAN0", GENERIC_READ | GENERIC_WRITE);
    ASSERT_NE(file_, nullptr);
    auto status = RequestIn('R', 0, 0);
    ASSERT_EQ(status.size(), 16u);
    EXPECT_EQ(control_->Call(control_->Ports().at(0), "state").substr(0, 24), "state 0 auto 0 fw 0 revi");

    // No return: gone for good.
    ASSERT_EQ(control_->Call(control_->Ports().at(0), "fault no-return 1"), "ok");
    changes = control_->DeviceChangeCount();
    ASSERT_EQ(RequestIn('K', 0, 0).size(), 16u);
    ASSERT_TRUE(ovx::testing::WaitUntil([&] { return control_->Ports().empty(); }, 10000));
    // 600 real ms at scale 100 are 60000 simulated ms.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));  // a simulated minute
    EXPECT_TRUE(control_->Ports().empty());
    // Only the removal was counted, never a second arrival.
    EXPECT_EQ(control_->DeviceChangeCount(), changes + 1) << "a removal, no arrival";
    EXPECT_EQ(OpenDeviceFile("USBSCAN0", GENERIC_READ | GENERIC_WRITE), nullptr);
}

}  // namespace

namespace {

// A programmed image started through the driver: the remote leaves and a
// new open finds it with the image's revision and product id.
TEST_F(SimulatedRemote, StartedImageArrivesWithItsRevisionAndProductId) {
    ovx::testing::UseTimeScale(100);
    PlugAndOpen("revision=0x33 reset-ms=1000 program-ms=100");
    // An OUT vendor request whose data stage carries the given bytes.
    auto send = [&](BYTE request, WORD value, WORD index, std::vector<std::uint8_t> data) {
        UsbSetupBlock block{0x40, request, value, index, static_cast<WORD>(data.size()),
                            ovx::kernel::UserDataAddress(data.data())};
        DWORD returned = 0;
        return file_->Control(IOCTL_USBOVX_SEND_USB_REQUEST, &block, sizeof block, nullptr, 0, &returned);
    };
    auto obj = ovx::sim::FirmwareNamed("QTUDRAM.OBJ");
    auto fix = ovx::sim::FirmwareNamed("QTUDRAM.FIX");
    ASSERT_TRUE(obj && fix);
    // Loader packets go out on request 0xFF, with the value matching the packet's stream: 2
    // carries the .obj words, 3 the fix bytes, 6 nothing.
    ASSERT_TRUE(send(0xFF, 2, 0, sim_test::Packet(2, sim_test::ObjWords(obj->bytes))));
    ASSERT_TRUE(send(0xFF, 3, 0, sim_test::Packet(3, fix->bytes)));
    ASSERT_TRUE(send(0xFF, 6, 0, sim_test::Packet(6, {})));
    auto image = ovx::sim::FirmwareNamed("initfw34.bin")->bytes;
    // The image goes out one 16-bit little-endian word per request 0x50, at index 0x8002 plus the
    // byte offset. Bytes 0–1 go to 0x8002 and bytes 2–3 to 0x8004, and an odd last byte gets a
    // zero high byte.
    for (std::size_t i = 0; i < image.size(); i += 2) {
        WORD word = static_cast<WORD>(image[i] | (i + 1 < image.size() ? image[i + 1] << 8 : 0));
        ASSERT_TRUE(Request(0x50, word, static_cast<WORD>(0x8002 + i)));
    }
    ASSERT_TRUE(Request(0x51, 2048, 0x8002));
    ASSERT_TRUE(ovx::testing::WaitUntil(
        [&] { return control_->Call(port_, "state").find("fw 2 ") != std::string::npos; }, 10000));
    unsigned changes = control_->DeviceChangeCount();
    // Request 0x53 starts the image. The remote leaves and returns, which raises the change count
    // by two.
    ASSERT_TRUE(Request(0x53, 1, 0));
    ASSERT_TRUE(ovx::testing::WaitUntil([&] { return control_->DeviceChangeCount() >= changes + 2; }, 10000));
    EXPECT_TRUE(RequestIn('R', 0, 0).empty()) << "the old handle is gone with the old device";
    file_ = OpenDeviceFile("USBSCAN0", GENERIC_READ | GENERIC_WRITE);
    ASSERT_NE(file_, nullptr);
    unsigned char descriptor[18];
    DWORD returned = 0;
    ASSERT_TRUE(file_->Control(IOCTL_USBOVX_GET_DEVICE_DESCRIPTOR, nullptr, 0, descriptor, 18, &returned));
    EXPECT_EQ(Le16(&descriptor[10]), 0xFFF4);
    // Offset 12 of the descriptor shows 0x34, the started image's revision, not the configured
    // 0x33.
    EXPECT_EQ(Le16(&descriptor[12]), 0x34) << "the started image's revision";
}

}  // namespace
