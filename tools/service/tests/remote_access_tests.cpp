// The service programs' access to the remote, against the simulated remote
// in the kernel host through usbovx: finding devices by product id, the
// request helpers and their failures as codes or texts, the guarded
// operations with their messages, the interrupt packet, the read-back of
// program memory and the restart when a session ends. Expected values come
// from the simulator's own control channel and the texts of the system.
#include "service_test_support.h"

#include <ovxservice/remote_device.h>
#include <ovxservice/remote_failure.h>
#include <ovxservice/remote_link.h>
#include <ovxservice/usb_remote.h>

#include <ovx/platform/ui_automation.h>
#include <ovx/sim/firmware.h>
#include <ovxusb/firmware_files.h>
#include <win/kernel.h>
#include <win/profile.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <ostream>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using ovxservice::RemoteDevice;
using ovxservice::RemoteFailure;
using ovxservice::RemoteLink;
using ovxservice::UsbRemote;
using Bytes = std::vector<std::uint8_t>;
using service_test::BoxTexts;

std::string ScanName(int n) { return "\\\\.\\USBSCAN" + std::to_string(n); }

// The failure a call throws (nothing thrown: an empty failure text and code 0).
struct Caught {
    bool thrown = false;
    bool hasText = false;
    int code = 0;
    std::string text;
};
Caught Catch(const std::function<void()>& call) {
    Caught caught;
    try {
        call();
    } catch (const RemoteFailure& failure) {
        caught = {true, failure.HasText(), failure.Code(), failure.Text()};
    }
    return caught;
}

class ServiceRemote : public service_test::ServiceRemoteFixture {
protected:
    // Remotes with these product ids, plugged in order ("\\.\USBSCAN0", 1, ...).
    void PlugIds(const std::vector<const char*>& pids) {
        for (const char* pid : pids) Plug(std::string("pid=") + pid);
    }
    // Only device `device` (-1: none) is open, as the remote's handle.
    void ExpectOnlyOpen(const UsbRemote& remote, int device) {
        EXPECT_EQ(remote.IsOpen(), device >= 0);
        EXPECT_EQ(remote.DevicePath(), device >= 0 ? ScanName(device) : "");
        EXPECT_EQ(control_->OpenHandles(), device >= 0 ? 1u : 0u);
    }
};

// ---- finding devices ---------------------------------------------------------

struct FindCase {
    const char* what;
    std::vector<const char*> pids;  // plugged in this order: USBSCAN0, 1, ...
    std::uint16_t wanted;
    bool withMask;
    std::uint16_t found;
    int mask;
    int device;  // the USBSCAN number left open, -1 none
};

void PrintTo(const FindCase& c, std::ostream* os) { *os << c.what; }

class FindTable : public ServiceRemote, public ::testing::WithParamInterface<FindCase> {};

TEST_P(FindTable, PicksTheDeviceByProductId) {
    const FindCase& c = GetParam();
    PlugIds(c.pids);
    UsbRemote remote;
    int mask = 0;
    EXPECT_EQ(remote.Find(c.wanted, c.withMask ? &mask : nullptr), c.found);
    EXPECT_EQ(mask, c.mask);
    ExpectOnlyOpen(remote, c.device);  // every other device is closed again
}

INSTANTIATE_TEST_SUITE_P(
    Remotes, FindTable,
    ::testing::Values(FindCase{"none", {}, 0xFFF4, false, 0, 0, -1},
                      FindCase{"none_masked", {}, 0xFFF4, true, 0, 0, -1},
                      FindCase{"two_first", {"0xFFF4", "0xFFF4"}, 0xFFF4, false, 0xFFF4, 0, 0},
                      FindCase{"two_last", {"0xFFF4", "0xFFF4"}, 0xFFF4, true, 0xFFF4, 0x10, 1},
                      FindCase{"base_and_remote", {"0xFFF3", "0xFFF4"}, 0xFFF4, true, 0xFFF4, 0x18, 1},
                      FindCase{"obsolete_and_remote", {"0xFFF0", "0xFFF4"}, 0xFFF4, true, 0xFFF4, 0x11, 1},
                      FindCase{"foreign_not_counted", {"0x1234", "0xFFF4", "0xFFFF"}, 0xFFF4, true, 0xFFF4,
                               0x8010, 1},
                      FindCase{"absent_id_masked", {"0xFFF3", "0xFFF5"}, 0xFFF4, true, 0, 0x28, -1},
                      FindCase{"obsolete_only", {"0xFFF0"}, 0xFFF4, false, 0, 0, -1}),
    [](const auto& info) { return std::string(info.param.what); });

struct ModeCase {
    const char* what;
    std::vector<const char*> pids;
    int mode;
    bool found;
    int device;
};

void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.what; }

class FindByModeTable : public ServiceRemote, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(FindByModeTable, OpensTheDeviceChosenForTheMode) {
    const ModeCase& c = GetParam();
    PlugIds(c.pids);
    UsbRemote remote;
    EXPECT_EQ(remote.FindByMode(c.mode), c.found);
    ExpectOnlyOpen(remote, c.device);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, FindByModeTable,
    ::testing::Values(ModeCase{"m0_obsolete_preferred", {"0xFFF4", "0xFFF0"}, 0, true, 1},
                      ModeCase{"m0_current", {"0xFFF3", "0xFFF4"}, 0, true, 1},
                      ModeCase{"m0_none", {"0xFFF3"}, 0, false, -1},
                      ModeCase{"m1_fff1_preferred", {"0xFFF3", "0xFFF1"}, 1, true, 1},
                      ModeCase{"m1_base", {"0xFFF3"}, 1, true, 0},
                      ModeCase{"m2_variant", {"0xFFF2", "0xFFF3"}, 2, true, 0},
                      ModeCase{"m2_base_only", {"0xFFF3"}, 2, false, -1},
                      ModeCase{"m3_variant", {"0xFFF3", "0xFFF2"}, 3, true, 1},
                      ModeCase{"m3_base", {"0xFFF3"}, 3, true, 0},
                      ModeCase{"m4_fff5", {"0xFFF5"}, 4, true, 0},
                      ModeCase{"m4_base_before_fff5", {"0xFFF5", "0xFFF3"}, 4, true, 1},
                      ModeCase{"m0_fff5_alone", {"0xFFF5"}, 0, false, -1},
                      ModeCase{"m1_fff5_alone", {"0xFFF5"}, 1, false, -1},
                      ModeCase{"m2_fff5_alone", {"0xFFF5"}, 2, false, -1},
                      ModeCase{"m3_fff5_alone", {"0xFFF5"}, 3, false, -1},
                      ModeCase{"m5_unknown", {"0xFFF4"}, 5, false, -1},
                      ModeCase{"negative_unknown", {"0xFFF4"}, -1, false, -1}),
    [](const auto& info) { return std::string(info.param.what); });

// The constructor with a product id prefers a remote with obsolete
// firmware, whichever id it was given, and decodes the BCD revision.
TEST_F(ServiceRemote, ConstructorPrefersTheObsoleteRemoteAndReadsItsRevision) {
    Plug("pid=0xFFF4 revision=0x33");
    Plug("pid=0xFFF0 revision=0x19");
    UsbRemote fromCurrent(0xFFF4);
    EXPECT_EQ(fromCurrent.DevicePath(), ScanName(1));
    EXPECT_EQ(fromCurrent.GetRevision(), 19);
    UsbRemote fromObsolete(0xFFF0);
    EXPECT_EQ(fromObsolete.GetRevision(), 19);
    UsbRemote base(0xFFF3);
    EXPECT_FALSE(base.IsOpen());
    EXPECT_EQ(base.GetRevision(), 0);
}

TEST_F(ServiceRemote, RevisionDigitsAreDecimalAndIdBytesUnsigned) {
    Plug("revision=0x99");
    UsbRemote remote(0xFFF4);
    EXPECT_EQ(remote.GetRevision(), 99);
    EXPECT_EQ(remote.ReadIdByte(112), 153);
    const Bytes id = SimId();
    for (int index : {0, 1, 12, 113, 127}) EXPECT_EQ(remote.ReadIdByte(index), id[index]) << index;
    EXPECT_EQ(UsbRemote(UsbRemote::TargetRevision{34}).GetRevision(), 34);
}

TEST_F(ServiceRemote, RevisionTextGivesTheTargetRevision) {
    const struct {
        const char* text;
        int revision;
    } cases[] = {{"34", 34}, {"", 0}, {"x34", 0}, {"100abc", 100}, {"99999999999999999999", 999999999}};
    for (const auto& c : cases) EXPECT_EQ(ovxservice::RevisionFromText(c.text), c.revision) << c.text;
    RemoteDevice target(std::string("34"));
    EXPECT_EQ(target.Remote().GetRevision(), 34);
    EXPECT_FALSE(target.Remote().IsOpen());
}

// ---- requests ------------------------------------------------------------------

TEST_F(ServiceRemote, RequestHelpersReachTheRemote) {
    Plug("sensor=emulator fwstate=1 revision=0x34");
    UsbRemote remote;
    ASSERT_EQ(remote.Find(0xFFF4), 0xFFF4);
    std::uint8_t status[16] = {};
    EXPECT_EQ(remote.RequestRead(ovxusb::REQ_READ_STATUS, 0, 0, status, sizeof status), 0);
    EXPECT_EQ(usb_test::Hex(status, sizeof status), Call("status"));
    std::uint8_t inStatus[16] = {};
    EXPECT_EQ(remote.RequestIn(ovxusb::REQ_READ_STATUS, 0, 0, sizeof inStatus, inStatus), 0);
    EXPECT_EQ(usb_test::Hex(inStatus, sizeof inStatus), Call("status"));
    EXPECT_EQ(remote.Request(ovxusb::REQ_SET_IMAGE_SIZE, 320, 240), 0);
    EXPECT_EQ(Call("params").substr(0, 21), "width 320 height 240 ");
    EXPECT_TRUE(remote.SendRequest(ovxusb::REQ_SET_RAMPUP, 7, 9));
    EXPECT_NE(Call("params").find("rampup 7 9"), std::string::npos) << Call("params");
    EXPECT_EQ(Count(ovxusb::REQ_READ_STATUS), 2);
}

TEST_F(ServiceRemote, RequestReadNewSendsNoRequestFromRevision31) {
    UseTimeScale(100);  // the read of a reply that never comes times out soon
    Plug("sensor=emulator fwstate=1 revision=0x30");
    {
        UsbRemote remote;
        ASSERT_EQ(remote.Find(0xFFF4), 0xFFF4);
        std::uint8_t status[16] = {};
        EXPECT_EQ(remote.RequestReadNew(ovxusb::REQ_READ_STATUS, 0, 0, status, sizeof status), 0);
        EXPECT_EQ(usb_test::Hex(status, sizeof status), Call("status"));
        EXPECT_EQ(Count(ovxusb::REQ_READ_STATUS), 1);
        EXPECT_EQ(Count(ovxusb::REQ_READ_ID), 1);
    }
    control_->Unplug(port_);
    port_ = -1;
    Plug("sensor=emulator fwstate=1 revision=0x31");
    UsbRemote remote;
    ASSERT_EQ(remote.Find(0xFFF4), 0xFFF4);
    std::uint8_t status[16] = {};
    const Caught caught = Catch([&] { remote.RequestReadNew(ovxusb::REQ_READ_STATUS, 0, 0, status, sizeof status); });
    EXPECT_EQ(Count(ovxusb::REQ_READ_STATUS), 0);
    EXPECT_EQ(Count(ovxusb::REQ_READ_ID), 1);
    EXPECT_TRUE(caught.thrown);
    EXPECT_EQ(caught.code, 2);  // nothing came unasked
}

// Each failure as a code, and with the debug setting as its text.
struct FailureCase {
    const char* what;
    const char* configuration;  // null: no remote attached
    const char* fault;          // null: none
    int code;
    const char* text;
    std::function<void(UsbRemote&)> call;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.what; }

class FailureTable : public ServiceRemote, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(FailureTable, CodeOrTextByTheDebugSetting) {
    const FailureCase& c = GetParam();
    UseTimeScale(100);
    if (c.configuration) Plug(c.configuration);
    for (int debug : {0, 1}) {
        SetDebug(debug);
        UsbRemote remote;
        if (c.configuration) {
            ASSERT_EQ(remote.Find(0xFFF4), 0xFFF4);
        }
        if (c.fault) {
            ASSERT_EQ(Call(std::string("fault ") + c.fault), "ok");
        }
        const Caught caught = Catch([&] { c.call(remote); });
        ASSERT_TRUE(caught.thrown) << c.what;
        EXPECT_EQ(caught.hasText, debug != 0) << c.what;
        if (debug)
            EXPECT_EQ(caught.text, c.text) << c.what;
        else
            EXPECT_EQ(caught.code, c.code) << c.what;
        if (c.fault) Call("clear");
    }
}

std::uint8_t g_buffer[64];

INSTANTIATE_TEST_SUITE_P(
    Failures, FailureTable,
    ::testing::Values(
        FailureCase{"id_without_remote", nullptr, nullptr, 5,
                    "Error: Cannot send request on sensor field (112 72 0 128)",
                    [](UsbRemote& r) { r.ReadIdByte(112); }},
        FailureCase{"request_without_remote", nullptr, nullptr, 1,
                    "Error: Cannot send USB request 75 (value = 0, index = 0)",
                    [](UsbRemote& r) { r.Request(ovxusb::REQ_RESET, 0, 0); }},
        FailureCase{"request_in_without_remote", nullptr, nullptr, 1,
                    "Error: Cannot send USB request 82 (value = 0, index = 0)",
                    [](UsbRemote& r) { r.RequestIn(ovxusb::REQ_READ_STATUS, 0, 0, 16, g_buffer); }},
        FailureCase{"stalled_request_unsigned_words", "revision=0x34", "stall 78", 1,
                    "Error: Cannot send USB request 78 (value = 65535, index = 40000)",
                    [](UsbRemote& r) { r.RequestRead(ovxusb::REQ_READ_DATA, 0xFFFF, 40000, g_buffer, 4); }},
        FailureCase{"short_reply", "revision=0x34", nullptr, 2,
                    "Error: Cannot receive USB response on request 82 (value = 0, index = 0)",
                    [](UsbRemote& r) { r.RequestRead(ovxusb::REQ_READ_STATUS, 0, 0, g_buffer, 32); }},
        FailureCase{"id_request_stalled", "revision=0x34", "stall 72", 5,
                    "Error: Cannot send request on sensor field (7 72 0 128)",
                    [](UsbRemote& r) { r.ReadIdByte(7); }},
        FailureCase{"id_block_not_read", "revision=0x34", "nak", 6, "Error: Cannot read sensor field (112)",
                    [](UsbRemote& r) { r.ReadIdByte(112); }},
        FailureCase{"loader_stream_stalled", "revision=0x34", "stall 255", 1,
                    "Error: Cannot send USB request 255 (value = 7, index = 65532)",
                    [](UsbRemote& r) { r.RequestIn(ovxusb::REQ_LOADER_STREAM, 7, 0xFFFC, 2, g_buffer); }}),
    [](const auto& info) { return std::string(info.param.what); });

// A remote unplugged while a request waits for its reply fails that
// request at once (not at the driver's 15 s time-out); a new search finds
// the next.
TEST_F(ServiceRemote, UnplugMidRequestFailsThatRequestOnly) {
    Plug("sensor=emulator fwstate=1 revision=0x34");
    UsbRemote remote;
    ASSERT_EQ(remote.Find(0xFFF4), 0xFFF4);
    std::uint8_t frame[64] = {};
    const auto start = std::chrono::steady_clock::now();
    auto pending = std::async(std::launch::async, [&] {
        // No frame is ready: the read waits for a reply that never comes.
        return Catch([&] { remote.RequestRead(ovxusb::REQ_READ_DATA, 0, sizeof frame, frame, sizeof frame); });
    });
    // The request has reached the remote: the read of its reply is next.
    EXPECT_TRUE(ovx::testing::WaitUntil([&] { return Count(ovxusb::REQ_READ_DATA) >= 1; }));
    control_->Unplug(port_);
    port_ = -1;
    const Caught caught = pending.get();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_TRUE(caught.thrown);
    EXPECT_EQ(caught.code, 2);
    EXPECT_EQ(Catch([&] { remote.Request(ovxusb::REQ_READ_STATUS, 0, 0); }).code, 1);
    Plug("revision=0x33");
    ASSERT_EQ(remote.Find(0xFFF4), 0xFFF4);
    EXPECT_EQ(remote.ReadIdByte(112), 0x33);
}

// ---- the guarded operations -------------------------------------------------------

TEST_F(ServiceRemote, WithoutARemoteTheLinkShowsCode5OrTheSensorFieldText) {
    RemoteLink link;
    EXPECT_EQ(link.FindRemote(0xFFF4), 0);
    EXPECT_TRUE(BoxTexts().empty());
    EXPECT_EQ(link.ReadIdByte(112), -1);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Error 005 encountered. Reset the USB device."});
    SetDebug(1);
    ovx::ui::ClearMessageBoxes();
    EXPECT_EQ(link.ReadIdByte(112), -1);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Error: Cannot send request on sensor field (112 72 0 128)"});
    ovx::ui::ClearMessageBoxes();
    SetDebug(0);
    std::uint8_t buffer[16];
    EXPECT_NE(link.Request(ovxusb::REQ_RESET, 0, 0), 0);
    EXPECT_NE(link.RequestIn(ovxusb::REQ_READ_STATUS, 0, 0, 16, buffer), 0);
    EXPECT_NE(link.RequestRead(ovxusb::REQ_READ_STATUS, 0, 0, buffer, 16), 0);
    EXPECT_NE(link.RequestReadNew(ovxusb::REQ_READ_STATUS, 0, 0, buffer, 16), 0);
    EXPECT_EQ(link.ReadStatusByte(0), -1);
    EXPECT_EQ(link.ReadInterruptStatusByte(0), -1);
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"Error 001 encountered. Reset the USB device.",
                                                    "Error 001 encountered. Reset the USB device.",
                                                    "Error 001 encountered. Reset the USB device.",
                                                    "Error 005 encountered. Reset the USB device.",
                                                    "Error 001 encountered. Reset the USB device."}));
    ovx::ui::ClearMessageBoxes();
    std::uint8_t bios[2] = {0xEE, 0xEE};
    EXPECT_FALSE(link.ReadCpuBiosRevision(bios));
    EXPECT_TRUE(BoxTexts().empty());  // shown to nobody
    EXPECT_EQ(bios[0], 0xEE);
}

TEST_F(ServiceRemote, LinkReadsStatusIdAndBios) {
    UseTimeScale(100);
    Plug("sensor=emulator fwstate=1 revision=0x34 bios=0x0A0B");
    {
        RemoteLink link;
        ASSERT_EQ(link.FindRemote(0xFFF4), 0xFFF4);
        const Bytes status = SimStatus();
        for (int index : {0, 1, 2, 6, 15}) EXPECT_EQ(link.ReadStatusByte(index), status[index]) << index;
        EXPECT_EQ(link.ReadIdByte(112), 0x34);
        std::uint8_t bios[2] = {};
        EXPECT_TRUE(link.ReadCpuBiosRevision(bios));
        EXPECT_EQ(bios[0] | bios[1] << 8, 0x0A0B);
        EXPECT_EQ(link.Device()->Loader().GetBaseStationMode(), 0);
        EXPECT_TRUE(BoxTexts().empty());
    }
    // Closing the link restarted the remote.
    EXPECT_EQ(Count(ovxusb::REQ_RESET), 1);
}

TEST_F(ServiceRemote, ABaseStationMakesTheRestartBare) {
    Plug("pid=0xFFF3");
    RemoteLink link;
    EXPECT_EQ(link.Device()->Loader().GetBaseStationMode(), 1);
    // The link's search for the base station leaves it open.
    EXPECT_EQ(link.Device()->Remote().DevicePath(), ScanName(0));
}

// The driver clears its latch on every read: a poll without a new packet
// answers from the last one; before any packet, -1. The reads are made once
// the driver holds the packet in question: the bus brings it in on its own
// thread, which a busy machine may run late.
TEST_F(ServiceRemote, InterruptStatusKeepsTheLastPacket) {
    UseTimeScale(100);
    Plug("sensor=emulator fwstate=1 revision=0x34");
    // The remote reports its status once as it starts.
    ASSERT_TRUE(ovx::testing::WaitUntil([&] { return StatusTakenIn(); }, 60000));
    {
        UsbRemote first;
        ASSERT_EQ(first.Find(0xFFF4), 0xFFF4);
        std::uint8_t packet[16] = {};
        ASSERT_TRUE(first.ReadStatusPacket(packet));  // takes the packet latched at start
        EXPECT_EQ(usb_test::Hex(packet, 16), Call("status"));
        std::uint8_t none[16] = {0x5A};
        ASSERT_TRUE(first.ReadStatusPacket(none));  // nothing new: not copied
        EXPECT_EQ(none[0], 0x5A);
        ASSERT_TRUE(first.LastStatusPacket(none));
        EXPECT_EQ(usb_test::Hex(none, 16), usb_test::Hex(packet, 16));
    }
    {
        RemoteLink link;
        ASSERT_EQ(link.FindRemote(0xFFF4), 0xFFF4);
        EXPECT_EQ(link.ReadInterruptStatusByte(1), -1);  // no packet yet, the call succeeded
        EXPECT_TRUE(BoxTexts().empty());
        // Arming changes the state: the remote sends a packet.
        ASSERT_EQ(link.Request(ovxusb::REQ_TRIGGER, 0, 128), 0);
        ASSERT_TRUE(ovx::testing::WaitUntil([&] { return StatusTakenIn(); }, 60000));
        EXPECT_EQ(link.ReadInterruptStatusByte(1), 1);
        EXPECT_EQ(link.ReadInterruptStatusByte(1), 1);  // no new packet: the last one answers
        EXPECT_EQ(link.FindRemote(0xFFF4), 0xFFF4);
        EXPECT_EQ(link.ReadInterruptStatusByte(1), 1);  // kept across Find
        EXPECT_EQ(link.ReadInterruptStatusByte(16), -1);
    }
    // Closing the link restarted the remote: the test ends once it answers
    // again, so that it cannot come back into a later test.
    EXPECT_TRUE(WaitForRemote());
}

// ---- program memory and the restart ------------------------------------------------

class ProgramMemory : public ServiceRemote {
protected:
    // The remote at revision 0x34 with its loader running, and the image of
    // that revision as a file.
    void StartLoader(const std::string& extra = "") {
        UseTimeScale(100);
        Plug("revision=0x34 " + extra);
        device_ = std::make_unique<RemoteDevice>(0xFFF4);
        ASSERT_EQ(device_->Remote().GetRevision(), 34);
        ASSERT_TRUE(device_->Device().Reopen());
        Write(folder_.Path() + "qtudram.obj", ovx::sim::FirmwareNamed("QTUDRAM.OBJ")->bytes);
        Write(folder_.Path() + "qtudram.fix", ovx::sim::FirmwareNamed("QTUDRAM.FIX")->bytes);
        ASSERT_EQ(device_->Loader().DownloadObjFix((folder_.Path() + "qtudram").c_str()), 0);
        image_ = ovx::sim::FirmwareNamed("INITFW34.BIN")->bytes;
        Write(folder_.Path() + "initfw34.bin", image_);
    }
    void TearDown() override {
        // The remote goes before the session ends, so the end restarts none:
        // a remote still away when the restart's bounded wait gave up would
        // come back into a later test.
        ServiceRemote::TearDown();
        device_.reset();
    }
    static void Write(const std::string& path, const Bytes& bytes) {
        HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                  nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        DWORD written = 0;
        WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
        CloseHandle(file);
        ASSERT_EQ(written, bytes.size());
    }
    ovxusb::PrivateTempFolder folder_{"svctest"};
    std::unique_ptr<RemoteDevice> device_;
    Bytes image_;
};

TEST_F(ProgramMemory, GoodFlashMatchesTheImage) {
    StartLoader();
    ASSERT_EQ(image_.size(), 2047u);
    EXPECT_TRUE(device_->Remote().VerifyMemory((folder_.Path() + "initfw34.bin").c_str()));
    EXPECT_EQ(Count(ovxusb::REQ_READ_DATA), 1);
    EXPECT_TRUE(BoxTexts().empty());
}

TEST_F(ProgramMemory, AWrongByteIsAMismatchShownPerByteOnlyWithDebug) {
    StartLoader();
    ASSERT_EQ(Call("fault flash-byte 5"), "ok");
    const std::string path = folder_.Path() + "initfw34.bin";
    EXPECT_FALSE(device_->Remote().VerifyMemory(path.c_str()));
    EXPECT_TRUE(BoxTexts().empty());
    SetDebug(1);
    EXPECT_FALSE(device_->Remote().VerifyMemory(path.c_str()));
    char expected[80];
    std::snprintf(expected, sizeof expected, "Byte: 5  Read: %d != Written: %d", image_[5] ^ 1, image_[5]);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{expected});
}

TEST_F(ProgramMemory, AMissingImageIsATextWhateverTheDebugSetting) {
    StartLoader();
    const std::string path = folder_.Path() + "initfw99.bin";
    const Caught caught = Catch([&] { device_->Remote().VerifyMemory(path.c_str()); });
    EXPECT_TRUE(caught.hasText);
    EXPECT_EQ(caught.text, "Error: Failed to open file " + path);
    // Images that cannot be compared: empty (proves nothing), or too long
    // for the read's 16-bit count with its two-byte prefix.
    Write(folder_.Path() + "empty.bin", {});
    Write(folder_.Path() + "huge.bin", Bytes(0xFFFE, 0x5A));
    for (const char* name : {"empty.bin", "huge.bin"}) {
        const Caught refused = Catch([&] { device_->Remote().VerifyMemory((folder_.Path() + name).c_str()); });
        EXPECT_TRUE(refused.hasText) << name;
        EXPECT_EQ(refused.text, "Error: Failed to open file " + folder_.Path() + name);
    }
    EXPECT_EQ(Count(ovxusb::REQ_READ_DATA), 0);
}

TEST_F(ServiceRemote, DestroyingTheBundleResetsTheRemote) {
    UseTimeScale(100);
    Plug("revision=0x34");
    { RemoteDevice device(0xFFF4); }
    EXPECT_EQ(Count(ovxusb::REQ_RESET), 1);
    // It came back. The count answers as soon as the remote is on the bus
    // again, which may be before its device is there.
    EXPECT_TRUE(WaitForRemote());
}

TEST_F(ServiceRemote, ARemoteThatNeverReturnsEndsTheWaitAtItsBound) {
    UseTimeScale(100);
    Plug("revision=0x34");
    ASSERT_EQ(Call("fault no-return"), "ok");
    const auto start = std::chrono::steady_clock::now();
    { RemoteDevice device(0xFFF4); }
    // 50 x 100 ms for the remote to return, passed a hundred times faster.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    UsbRemote remote;
    EXPECT_EQ(remote.Find(0xFFF4), 0);
}

}  // namespace
