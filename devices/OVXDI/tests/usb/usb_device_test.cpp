// The library's USB transport against the remote simulator: the device a
// driver path expects, the scan and its product-id check, every protocol
// form with the firmware that selects it, the requests and their replies,
// status packets, and faults on the bus.
#include "remote_fixture.h"

#include "core/library.h"
#include "usb/usb_device.h"

#include <ovx/platform/ui_automation.h>
#include <settings/settings_accessor.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

using ovxdi::UsbDevice;
using usb_test::FromHex;
using usb_test::Hex;
using usb_test::Le32;

constexpr const char* kUsbOvx = "\\\\.\\USBOVX.SYS";

std::vector<std::string> BoxTexts() {
    std::vector<std::string> texts;
    for (const auto& box : ovx::ui::MessageBoxes()) texts.push_back(box.text);
    return texts;
}

int CountOf(const std::vector<std::string>& texts, const std::string& text) {
    return static_cast<int>(std::count(texts.begin(), texts.end(), text));
}

class UsbLink : public usb_test::RemoteFixture {
protected:
    void SetUp() override {
        RemoteFixture::SetUp();
        SettingsAccessor().Delete("OVX", "DEBUG");
        ovxdi::SetAutoAcquireFlag(0);
        ovx::ui::ClearMessageBoxes();
    }
    void TearDown() override {
        ovxdi::SetAutoAcquireFlag(0);
        RemoteFixture::TearDown();
    }
    static void SetDebug(int level) { ASSERT_TRUE(SettingsAccessor().WriteInt("OVX", "DEBUG", level)); }
};

// --- what a driver path expects ---------------------------------------------------------

struct PathCase {
    const char* path;
    const char* driverName;
    const char* prefix;
    std::uint16_t productId;
    const char* found;
};

class UsbDriverPath : public UsbLink, public ::testing::WithParamInterface<PathCase> {};

TEST_P(UsbDriverPath, GivesTheDriverNamePrefixAndProductId) {
    SetDebug(2);
    UsbDevice device(GetParam().path);
    EXPECT_EQ(device.DriverName(), GetParam().driverName);
    EXPECT_EQ(device.DevicePathPrefix(), GetParam().prefix);
    EXPECT_EQ(device.ExpectedProductId(), GetParam().productId);
    EXPECT_FALSE(device.IsOpen());
    EXPECT_EQ(device.Protocol()->Number(), 1);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{GetParam().found});
}

INSTANTIATE_TEST_SUITE_P(
    Paths, UsbDriverPath,
    ::testing::Values(
        PathCase{"\\\\.\\USBOVX.SYS", "\\\\.\\USBOVX", "\\\\.\\USBSCAN", 0xFFF4, "USBOVX found"},
        PathCase{"\\\\.\\usbovx.sys", "\\\\.\\USBOVX", "\\\\.\\USBSCAN", 0xFFF4, "USBOVX found"},
        PathCase{"\\\\.\\USBOVXW.SYS", "\\\\.\\USBOVXW", "\\\\.\\USBSCAN", 0xFFF3, "USBOVX found"},
        PathCase{"\\\\.\\USBOVXQRN.SYS", "\\\\.\\USBOVXQRN", "\\\\.\\USBSCAN", 0xFFF2,
                 "USBOVX found"},
        PathCase{"\\\\.\\USBOVX.SYS.OLD.SYS", "\\\\.\\USBOVX", "\\\\.\\USBSCAN", 0xFFF4,
                 "USBOVX found"},
        PathCase{"\\\\.\\UsbScan.sys", "\\\\.\\USBSCAN", "\\\\.\\USBSCAN", 1230, "USBSCAN found"},
        PathCase{"\\\\.\\OTHERUSB", "\\\\.\\OTHERUSB", "\\\\.\\OTHERUSB", 1230, "USBSCAN found"}));

// --- scan and product id ---------------------------------------------------------------

TEST_F(UsbLink, WithoutARemoteTheScanTriesFifteenNamesAndFails) {
    SetDebug(1);
    UsbDevice device(kUsbOvx);
    EXPECT_FALSE(device.Scan());
    EXPECT_FALSE(device.IsOpen());
    EXPECT_EQ(device.Handle(), nullptr);
    const auto texts = BoxTexts();
    EXPECT_EQ(CountOf(texts, "USB bad create"), 15);
    EXPECT_EQ(texts.size(), 15u);
}

TEST_F(UsbLink, AForeignProductIdIsClosedAgainAndTheScanGoesOn) {
    Plug("pid=0x1234 serial=1");
    Plug("serial=2");
    SetDebug(1);
    UsbDevice device(kUsbOvx);
    ASSERT_TRUE(device.Scan());
    EXPECT_TRUE(device.IsOpen());
    EXPECT_EQ(device.OpenedPath(), "\\\\.\\USBSCAN1");
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"USB good create file", "Not our USB driver",
                                                    "USB good create file",
                                                    "USB driver validated"}));
    // Only the validated device stays open.
    EXPECT_EQ(control_->OpenHandles(), 1u);
}

struct ProductCase {
    const char* path;
    const char* remotePid;
    bool accepted;
};

class UsbProductIdCheck : public UsbLink, public ::testing::WithParamInterface<ProductCase> {};

TEST_P(UsbProductIdCheck, OnlyTheExpectedProductIdOpens) {
    Plug(std::string("pid=") + GetParam().remotePid);
    UsbDevice device(GetParam().path);
    EXPECT_EQ(device.Scan(), GetParam().accepted);
    EXPECT_EQ(control_->OpenHandles(), GetParam().accepted ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Ids, UsbProductIdCheck,
    ::testing::Values(ProductCase{"\\\\.\\USBOVX.SYS", "0xFFF4", true},
                      ProductCase{"\\\\.\\USBOVX.SYS", "0xFFF0", false},
                      ProductCase{"\\\\.\\USBOVX.SYS", "0xFFF3", false},
                      ProductCase{"\\\\.\\USBOVXW.SYS", "0xFFF3", true},
                      ProductCase{"\\\\.\\USBOVXW.SYS", "0xFFF4", false},
                      ProductCase{"\\\\.\\USBOVXQRN.SYS", "0xFFF2", true},
                      ProductCase{"\\\\.\\USBOVXQRN.SYS", "0xFFF5", false}));

TEST_F(UsbLink, ReopenFollowsTheRemoteOffAndOnTheBus) {
    const int port = Plug("serial=77");
    UsbDevice device(kUsbOvx);
    ASSERT_TRUE(device.Reopen());
    control_->Unplug(port);
    port_ = -1;
    EXPECT_FALSE(device.Reopen());
    EXPECT_FALSE(device.IsOpen());
    EXPECT_EQ(device.Handle(), nullptr);
    Plug("serial=78");
    EXPECT_TRUE(device.Reopen());
    EXPECT_EQ(control_->OpenHandles(), 1u);
}

// --- the protocol form a firmware selects ------------------------------------------------

TEST(UsbChooseProtocol, ProtocolNumberComesBeforeRevision) {
    UsbDevice device(kUsbOvx);
    struct {
        std::uint8_t revision, protocol;
        int form;
    } const cases[] = {{0x31, 0, 4}, {0x27, 0, 3}, {0x28, 0, 2}, {0x76, 0, 2}, {0x30, 0, 1},
                       {0x27, 4, 4}, {0x28, 3, 3}, {0x31, 3, 4}, {0x20, 2, 2}, {0x34, 7, 1}};
    for (const auto& c : cases) {
        EXPECT_TRUE(device.ChooseProtocol(c.revision, c.protocol));
        EXPECT_EQ(device.Protocol()->Number(), c.form) << std::hex << int(c.revision) << " " << int(c.protocol);
        EXPECT_FALSE(device.Protocol()->IsStalled());
    }
}

struct FormCase {
    const char* configuration;
    int form;
};

class UsbProtocolForm : public UsbLink, public ::testing::WithParamInterface<FormCase> {
protected:
    // Opens the remote, reads its identification in the base form and
    // chooses the protocol form from its revision and protocol bytes.
    void OpenAndChoose(UsbDevice& device) {
        ASSERT_TRUE(device.Scan());
        std::uint8_t id[128] = {};
        ASSERT_TRUE(device.Send(ovxdi::REQ_READ_ID, 0, 128, id, sizeof id));
        EXPECT_EQ(Hex(id, sizeof id), Call("id"));
        ASSERT_TRUE(device.ChooseProtocol(id[112], id[114]));
        ASSERT_EQ(device.Protocol()->Number(), GetParam().form);
    }
};

TEST_P(UsbProtocolForm, EveryRequestGetsItsReply) {
    const int kSide = 256;
    const std::uint32_t kFrameBytes = kSide * kSide * 2;
    Plug(std::string("sensor=emulator fwstate=1 serial=424242 ") + GetParam().configuration);
    UsbDevice device(kUsbOvx);
    OpenAndChoose(device);

    // The identification is read the same way in every form.
    std::uint8_t id[128] = {};
    ASSERT_TRUE(device.Send(ovxdi::REQ_READ_ID, 0, 128, id, sizeof id));
    EXPECT_EQ(Hex(id, sizeof id), Call("id"));

    // Settings requests: the remote takes the values, and the reply is the
    // remote's short status (type, state, automatic status).
    std::uint8_t reply[16];
    std::memset(reply, 0xEE, sizeof reply);
    ASSERT_TRUE(device.Send(ovxdi::REQ_SET_IMAGE_SIZE, kSide, kSide, reply, sizeof reply));
    auto status = SimStatus();
    EXPECT_EQ(Hex(reply, 4), Hex(status.data(), 4));
    EXPECT_EQ(Hex(reply + 4, 12), std::string(24, 'f')) << "fields the short status does not send";
    ASSERT_TRUE(device.Send(ovxdi::REQ_SET_TRIGGER_PARAMS, 0x0305, 0x1E0A, nullptr, 0));
    ASSERT_TRUE(device.Send(ovxdi::REQ_SET_RAMPUP, 100, 0x0210, nullptr, 0));
    EXPECT_EQ(Call("params"), "width 256 height 256 trigger 773 7690 rampup 100 528");

    // The status request brings every field.
    if (GetParam().form != 4) {
        std::memset(reply, 0xEE, sizeof reply);
        ASSERT_TRUE(device.Send(ovxdi::REQ_READ_STATUS, 0, 0, reply, sizeof reply));
        EXPECT_EQ(Hex(reply, sizeof reply), Call("status"));
        EXPECT_EQ(Le32(reply + 8), 424242u);
    }

    // Arm, cancel, arm again, expose, read the frame.
    ASSERT_TRUE(device.Send(ovxdi::REQ_TRIGGER, 0, 128, nullptr, 0));
    EXPECT_EQ(Call("state").substr(0, 7), "state 1");
    ASSERT_TRUE(device.Send(ovxdi::REQ_TRIGGER, 0, 0, nullptr, 0));
    EXPECT_EQ(Call("expose"), "not armed");
    ASSERT_TRUE(device.Send(ovxdi::REQ_TRIGGER, 0, 128, nullptr, 0));
    ASSERT_EQ(Call("expose"), "ok");
    EXPECT_EQ(Call("state").substr(0, 7), "state 2");
    std::vector<std::uint8_t> frame(kFrameBytes);
    ASSERT_TRUE(device.Send(ovxdi::REQ_READ_DATA, kFrameBytes >> 16, kFrameBytes & 0xFFFF,
                            frame.data(), kFrameBytes));
    EXPECT_EQ(Le32(&frame[kFrameBytes - 2 * kSide]), 0xDEAF1234u) << "the frame's end signature";
    EXPECT_EQ(Call("frames"), "1");
}

INSTANTIATE_TEST_SUITE_P(Firmware, UsbProtocolForm,
                         ::testing::Values(FormCase{"revision=0x30 protocol=0", 1},
                                           FormCase{"revision=0x34 protocol=0", 1},
                                           FormCase{"revision=0x28", 2}, FormCase{"revision=0x76 protocol=0", 2},
                                           FormCase{"revision=0x30 protocol=2", 2},
                                           FormCase{"revision=0x27", 3},
                                           FormCase{"revision=0x30 protocol=3", 3},
                                           FormCase{"revision=0x31", 4},
                                           FormCase{"revision=0x34", 4}));

// A reply copied into a caller's buffer never exceeds the caller's length.
class UsbShortCallerBuffer : public UsbProtocolForm {};

TEST_P(UsbShortCallerBuffer, TheStatusCopyStopsAtTheCallersLength) {
    Plug(std::string("sensor=emulator fwstate=1 ") + GetParam().configuration);
    UsbDevice device(kUsbOvx);
    OpenAndChoose(device);
    // Form 2 sends only the status request its own way; the others too in 3 and 4.
    std::vector<std::uint8_t> requests = {ovxdi::REQ_READ_STATUS};
    if (GetParam().form != 2) requests.insert(requests.end(), {ovxdi::REQ_SET_IMAGE_SIZE, ovxdi::REQ_TRIGGER});
    for (std::uint8_t request : requests) {
        std::uint8_t buffer[16];
        std::memset(buffer, 0xEE, sizeof buffer);
        ASSERT_TRUE(device.Send(request, request == ovxdi::REQ_SET_IMAGE_SIZE ? 256 : 0, 0, buffer, 4));
        EXPECT_EQ(Hex(buffer, 4), Hex(&device.StatusBuffer(), 4)) << int(request);
        EXPECT_EQ(Hex(buffer + 4, 12), std::string(24, 'e')) << int(request);
    }
}

INSTANTIATE_TEST_SUITE_P(Firmware, UsbShortCallerBuffer,
                         ::testing::Values(FormCase{"revision=0x28", 2}, FormCase{"revision=0x27", 3},
                                           FormCase{"revision=0x31", 4}));

// --- form 3: short requests carry their status in the data stage --------------------------

TEST_F(UsbLink, Form3SendsSettingsAsVendorInRequestsWithoutABulkRead) {
    Plug("sensor=emulator fwstate=1 revision=0x27");
    UsbDevice device(kUsbOvx);
    ASSERT_TRUE(device.Scan());
    device.ChooseProtocol(0x27, 0);
    const std::string capture = ovx::testing::RootPath() + "/form3.pcap";
    ASSERT_TRUE(control_->StartCapture(capture));
    std::uint8_t reply[16] = {};
    ASSERT_TRUE(device.Send(ovxdi::REQ_SET_IMAGE_SIZE, 300, 200, reply, sizeof reply));
    control_->StopCapture();
    EXPECT_EQ(Call("params").substr(0, 21), "width 300 height 200 ");

    // Read the recording with tshark: one control transfer, vendor IN,
    // wLength 16, and no bulk transfer.
    const std::string command = "tshark -r '" + capture +
                                "' -T fields -e usb.transfer_type -e usb.bmRequestType -e usb.setup.wLength "
                                "-e usb.endpoint_address 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char line[256];
    while (std::fgets(line, sizeof line, pipe) != nullptr) output += line;
    ASSERT_EQ(pclose(pipe), 0) << output;
    EXPECT_NE(output.find("0xc0\t16"), std::string::npos) << output;
    EXPECT_EQ(output.find("0x03\t"), std::string::npos) << "no bulk transfer:\n" << output;
}

// The write form: the byte count in value (high word) and index (low
// word) of a request without data stage, then the bytes on bulk OUT.
TEST_F(UsbLink, RequestAndWriteCarriesTheCountInTheSetupAndTheBytesInBulk) {
    Plug("revision=0x30 protocol=0");
    UsbDevice device(kUsbOvx);
    ASSERT_TRUE(device.Scan());
    // The driver asks for the next status packet once it has taken in the
    // remote's report of its start: that request must come before the
    // capture, which lists every transfer submitted.
    ASSERT_TRUE(ovx::testing::WaitUntil([&] { return StatusTakenIn(); }, 60000));
    const std::string capture = ovx::testing::RootPath() + "/write.pcap";
    ASSERT_TRUE(control_->StartCapture(capture));
    std::vector<std::uint8_t> bytes(0x12345, 0xA5);
    ASSERT_TRUE(device.Protocol()->RequestAndWrite(ovxdi::REQ_SET_RAMPUP, bytes.data(),
                                                   static_cast<std::uint32_t>(bytes.size())));
    control_->StopCapture();
    EXPECT_EQ(Call("params").substr(Call("params").find("rampup")), "rampup 1 9029");

    // tshark's reading of the bus: the setup, then one bulk OUT of every byte.
    const std::string command = "tshark -r '" + capture +
                                "' -T fields -e usb.urb_type -e usb.transfer_type -e usb.endpoint_address "
                                "-e usb.data_len -e usb.bmRequestType -e usb.setup.bRequest -e usb.setup.wValue "
                                "-e usb.setup.wIndex -e usb.setup.wLength 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::vector<std::string> submitted;
    char line[256];
    while (std::fgets(line, sizeof line, pipe) != nullptr)
        if (line[0] == '\'' && line[1] == 'S') submitted.push_back(line);
    ASSERT_EQ(pclose(pipe), 0);
    EXPECT_EQ(submitted, (std::vector<std::string>{"'S'\t0x02\t0x00\t0\t0x40\t77\t0x0001\t9029\t0\n",
                                                   "'S'\t0x03\t0x02\t74565\t\t\t\t\t\n"}));
}

// --- form 4: status from the interrupt pipe -------------------------------------------

TEST_F(UsbLink, Form4WithoutANewInterruptPacketReturnsThePreviousStatus) {
    Plug("sensor=emulator fwstate=1 revision=0x31 serial=5150");
    UsbDevice device(kUsbOvx);
    ASSERT_TRUE(device.Scan());
    device.ChooseProtocol(0x31, 4);

    // Take what the remote has reported so far (it reports its status as it
    // starts): once it holds no packet for the host and the host has looked
    // at the interrupt pipe again since the last one went, that one has
    // reached the driver; reads take what the driver holds until none is new.
    ASSERT_TRUE(ovx::testing::WaitUntil([&] { return StatusTakenIn(); }, 60000));
    for (bool fresh = true; fresh;) {
        ovxdi::StatusPacket packet;
        std::memset(&packet, 0x5A, sizeof packet);
        ASSERT_TRUE(device.ReadStatusPacket(packet));
        fresh = packet.state != 0x5A;
    }
    // Nothing changes on the remote now: no new packet.
    std::memset(&device.StatusBuffer(), 0x5A, sizeof(ovxdi::StatusPacket));
    std::uint8_t reply[16] = {};
    ASSERT_TRUE(device.Send(ovxdi::REQ_READ_STATUS, 0, 0, reply, sizeof reply));
    EXPECT_EQ(Hex(reply, sizeof reply), "5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a");

    // Arming latches a packet; the next status read brings it.
    ASSERT_TRUE(device.Send(ovxdi::REQ_TRIGGER, 0, 128, nullptr, 0));
    ASSERT_TRUE(ovx::testing::WaitUntil([&] {
        return device.Send(ovxdi::REQ_READ_STATUS, 0, 0, reply, sizeof reply) && reply[1] == 1 &&
               Le32(reply + 8) == 5150u;
    }));
    EXPECT_EQ(Hex(reply, sizeof reply), Call("status"));
    // And a read without a new packet gives it again.
    std::uint8_t again[16] = {};
    ASSERT_TRUE(device.Send(ovxdi::REQ_READ_STATUS, 0, 0, again, sizeof again));
    EXPECT_EQ(Hex(again, sizeof again), Hex(reply, sizeof reply));
}

TEST_F(UsbLink, Form4ReadsTheImageOfAnArmedAcquisitionWhenTheRemoteSaysItIsReady) {
    UseTimeScale(100);
    Plug("sensor=emulator fwstate=1 revision=0x31");
    UsbDevice device(kUsbOvx);
    ASSERT_TRUE(device.Scan());
    device.ChooseProtocol(0x31, 4);
    ASSERT_TRUE(device.Send(ovxdi::REQ_TRIGGER, 0, 2, nullptr, 0));  // arm automatic acquisition
    ovxdi::SetAutoAcquireFlag(1);

    constexpr std::uint32_t kFrameBytes = 256 * 256 * 2;
    std::vector<std::uint8_t> frame(kFrameBytes);
    // No exposure: ten polls a second apart, then failure.
    const auto start = ovx::platform::NowMs();
    EXPECT_FALSE(device.Send(ovxdi::REQ_READ_DATA, kFrameBytes >> 16, kFrameBytes & 0xFFFF,
                             frame.data(), kFrameBytes));
    EXPECT_GE(ovx::platform::NowMs() - start, 10000u);

    // The image is read on the real clock: scaled, the ten polls and the
    // driver's read time-out would leave a busy machine a few real
    // milliseconds to bring a frame that is already on its way.
    UseTimeScale(1);
    ASSERT_EQ(Call("expose"), "ok");
    ASSERT_TRUE(device.Send(ovxdi::REQ_READ_DATA, kFrameBytes >> 16, kFrameBytes & 0xFFFF,
                            frame.data(), kFrameBytes));
    EXPECT_EQ(device.StatusBuffer().autoStatus, 64);
    EXPECT_EQ(Le32(&frame[kFrameBytes - 512]), 0xDEAF1234u);
    EXPECT_EQ(Call("frames"), "1");
}

// --- form 2: status through the bulk pipes, stalled for good after a time-out --------------

// On the real clock: scaled, a busy machine's pause of a third of a second
// would pass for the usual 30 s wait.
TEST_F(UsbLink, Form2StallsAfterAStatusTimeOutAndThenLeavesTheDeviceAlone) {
    Plug("sensor=emulator fwstate=1 revision=0x28 serial=2828");
    UsbDevice device(kUsbOvx);
    ASSERT_TRUE(device.Scan());
    device.ChooseProtocol(0x28, 0);
    std::uint8_t reply[16] = {};
    ASSERT_TRUE(device.Send(ovxdi::REQ_READ_STATUS, 0, 0, reply, sizeof reply));
    EXPECT_EQ(Hex(reply, sizeof reply), Call("status"));

    ASSERT_EQ(Call("fault nak"), "ok");
    std::memset(reply, 0xEE, sizeof reply);
    const auto start = ovx::platform::NowMs();
    EXPECT_FALSE(device.Send(ovxdi::REQ_READ_STATUS, 0, 0, reply, sizeof reply));
    const auto waited = ovx::platform::NowMs() - start;
    EXPECT_GE(waited, 1000u);
    EXPECT_LT(waited, 30000u) << "the status read waits 1 s, not the usual 30 s";
    EXPECT_TRUE(device.Protocol()->IsStalled());
    EXPECT_EQ(Hex(reply, sizeof reply), std::string(32, 'e'));

    // Healthy again, but the form stays stalled and does not even reopen.
    ASSERT_EQ(Call("clear"), "ok");
    SetDebug(1);
    ovx::ui::ClearMessageBoxes();
    EXPECT_FALSE(device.Send(ovxdi::REQ_READ_STATUS, 0, 0, reply, sizeof reply));
    EXPECT_TRUE(BoxTexts().empty());
    // Other requests still go in the base form.
    std::uint8_t id[128];
    EXPECT_TRUE(device.Send(ovxdi::REQ_READ_ID, 0, 128, id, sizeof id));
    // A new form clears the stall.
    device.ChooseProtocol(0x28, 0);
    EXPECT_TRUE(device.Send(ovxdi::REQ_READ_STATUS, 0, 0, reply, sizeof reply));
}

TEST_F(UsbLink, ABaseFormRequestTracesItsSteps) {
    Plug("revision=0x30 protocol=0");
    UsbDevice device(kUsbOvx);
    ASSERT_TRUE(device.Scan());
    SetDebug(1);
    ovx::ui::ClearMessageBoxes();
    ASSERT_TRUE(device.Send(ovxdi::REQ_SET_IMAGE_SIZE, 256, 256, nullptr, 0));
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"USB take xray sent request",
                                                    "USB take xray sent GOOD request"}));
}

// The loader's requests in the base form: words into the staging memory,
// programming, the program memory read back, the start of an image.
TEST_F(UsbLink, LoaderRequestsProgramAndReadBackTheRemotesMemory) {
    UseTimeScale(100);
    Plug("fwstate=15 revision=0x33 program-ms=1000 reset-ms=1000");
    UsbDevice device(kUsbOvx);
    ASSERT_TRUE(device.Scan());
    const std::uint16_t words[4] = {0x1234, 0xABCD, 0x0001, 0xFF00};
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(device.Send(ovxdi::REQ_WRITE_WORD, words[i], static_cast<std::uint16_t>(0x8002 + 2 * i), nullptr, 0));
    ASSERT_TRUE(device.Send(ovxdi::REQ_PROGRAM, 8, 0x8002, nullptr, 0));
    ASSERT_TRUE(ovx::testing::WaitUntil([&] { return Call("state").find(" fw 2 ") != std::string::npos; }));
    // The read of the memory must not time out: at this scale the driver's
    // usual 30 s are a third of a real second, so it gets the longest there is.
    ASSERT_TRUE(device.SetTimeout(0xFFFF));
    std::uint8_t memory[10] = {};
    ASSERT_TRUE(device.Send(ovxdi::REQ_READ_DATA, 0, sizeof memory, memory, sizeof memory));
    EXPECT_EQ(Hex(memory, sizeof memory), "08003412cdab010000ff");

    // Eight bytes are no image the remote can run: the start is refused.
    EXPECT_FALSE(device.Send(ovxdi::REQ_START_FIRMWARE, 1, 0, nullptr, 0));
    EXPECT_NE(Call("state").find(" fw 2 "), std::string::npos);
}

// --- faults on the bus --------------------------------------------------------------------

TEST_F(UsbLink, AStalledRequestFails) {
    Plug("sensor=emulator fwstate=1 revision=0x30 protocol=0");
    SetDebug(10);
    UsbDevice device(kUsbOvx);
    ASSERT_TRUE(device.Scan());
    ASSERT_EQ(Call("fault stall 0x49 1"), "ok");
    EXPECT_FALSE(device.Send(ovxdi::REQ_SET_IMAGE_SIZE, 300, 300, nullptr, 0));
    const auto texts = BoxTexts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].rfind("DeviceIOControl Error: ", 0), 0u) << texts[0];
    EXPECT_TRUE(device.Send(ovxdi::REQ_SET_IMAGE_SIZE, 300, 300, nullptr, 0)) << "once only";
}

TEST_F(UsbLink, ARemoteThatNaksFailsAfterTheDriversTimeOut) {
    UseTimeScale(1000);
    Plug("sensor=emulator fwstate=1 revision=0x30 protocol=0");
    UsbDevice device(kUsbOvx);
    ASSERT_TRUE(device.Scan());
    ASSERT_EQ(Call("fault nak"), "ok");
    std::uint8_t id[128];
    const auto start = ovx::platform::NowMs();
    EXPECT_FALSE(device.Send(ovxdi::REQ_READ_ID, 0, 128, id, sizeof id));
    EXPECT_GE(ovx::platform::NowMs() - start, 30000u) << "the 30 s time-out of an open";
    ASSERT_EQ(Call("clear"), "ok");
    // Healthy again, the read must not time out: 30 s are 30 real ms here.
    ASSERT_TRUE(device.SetTimeout(0xFFFF));
    EXPECT_TRUE(device.Send(ovxdi::REQ_READ_ID, 0, 128, id, sizeof id));
}

TEST_F(UsbLink, UnpluggingDuringATransferFailsItAndTheNextOpen) {
    const int port = Plug("sensor=emulator fwstate=1 revision=0x30 protocol=0");
    UsbDevice device(kUsbOvx);
    ASSERT_TRUE(device.Scan());
    ASSERT_TRUE(device.Send(ovxdi::REQ_TRIGGER, 0, 128, nullptr, 0));
    // No exposure comes: the frame read waits until the remote is pulled,
    // which it is once the data request has reached the remote.
    bool reached = false;
    std::thread puller([&] {
        auto control = ovx::kernel::KernelControl::Connect();
        if (!control) return;
        const std::string count = "count " + std::to_string(ovxdi::REQ_READ_DATA);
        reached = ovx::testing::WaitUntil([&] { return std::atoi(control->Call(port, count).c_str()) >= 1; });
        control->Unplug(port);
    });
    std::vector<std::uint8_t> frame(256 * 256 * 2);
    EXPECT_FALSE(device.Send(ovxdi::REQ_READ_DATA, 2, 0, frame.data(), static_cast<std::uint32_t>(frame.size())));
    puller.join();
    EXPECT_TRUE(reached);
    port_ = -1;
    EXPECT_FALSE(device.Send(ovxdi::REQ_READ_STATUS, 0, 0, nullptr, 0));
    EXPECT_FALSE(device.Reopen());
}

TEST_F(UsbLink, AResetTakesTheRemoteAwayAndReopenFindsItAgain) {
    UseTimeScale(100);
    Plug("sensor=emulator fwstate=1 revision=0x27 reset-ms=2000");
    UsbDevice device(kUsbOvx);
    ASSERT_TRUE(device.Scan());
    device.ChooseProtocol(0x27, 0);
    const unsigned changes = control_->DeviceChangeCount();
    device.Send(ovxdi::REQ_RESET, 0, 0, nullptr, 0);
    ASSERT_TRUE(ovx::testing::WaitUntil([&] { return control_->DeviceChangeCount() >= changes + 2; }));
    ASSERT_TRUE(device.Reopen());
    port_ = control_->Ports().at(0);
    EXPECT_EQ(Call("state").substr(0, 24), "state 0 auto 0 fw 0 revi") << "the sensor firmware is gone";
}

}  // namespace
