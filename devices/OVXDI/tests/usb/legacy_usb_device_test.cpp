// The service programs' variant of the transport: built from a driver name
// and a product id, accepting product ids of the same group, the base form
// only, and a request log switched in "OVX.INI". This program links no
// settings store.
#include "remote_fixture.h"

#include <ovxusb/usb_device.h>

#include <ovx/platform/machine_root.h>
#include <ovx/platform/ui_automation.h>
#include <win/kernel.h>
#include <win/profile.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace {

using usb_test::Address;
using usb_test::FileText;

using ovxusb::SameProductGroup;
using ovxusb::UsbDevice;

// Identical ids always match, and 0xFFF0 and 0xFFF4 form a group. 0xFFF2 matches both 0xFFF3 and
// 0xFFF5, while those two do not match each other, so the relation is not transitive. The pairs
// listed in both orders give the same answer either way.
TEST(LegacyProductGroups, IdsOfOneGroupAreTheSameRemote) {
    struct {
        std::uint16_t a, b;
        bool same;
    } const cases[] = {
        {0xFFF4, 0xFFF4, true},  {0xFFF0, 0xFFF4, true},  {0xFFF4, 0xFFF0, true},
        {0xFFF2, 0xFFF3, true},  {0xFFF3, 0xFFF2, true},  {0xFFF2, 0xFFF5, true},
        {0xFFF5, 0xFFF2, true},  {0xFFF3, 0xFFF5, false}, {0xFFF4, 0xFFF3, false},
        {0xFFF0, 0xFFF2, false}, {0x04CE, 0xFFF4, false}, {1230, 1230, true},
        {0x1234, 0x1235, false}, {0xFFF1, 0xFFF4, false},
    };
    // The ids are printed in hexadecimal when a row fails.
    for (const auto& c : cases) EXPECT_EQ(SameProductGroup(c.a, c.b), c.same) << std::hex << c.a << " " << c.b;
}

TEST(LegacyDevice, NameAndProductIdGiveThePrefixAndTheExpectedId) {
    struct {
        const char* name;
        std::uint16_t productId;
        const char* prefix;
        std::uint16_t expected;
    } const cases[] = {{"USBOVX", 0, "\\\\.\\USBSCAN", 0xFFF4},
                       {"usbovx", 0xFFF3, "\\\\.\\USBSCAN", 0xFFF3},
                       {"\\\\.\\USBOVXW", 0xFFF0, "\\\\.\\USBSCAN", 0xFFF0},
                       {"\\\\.\\USBSCAN", 0xFFF4, "\\\\.\\USBSCAN", 1230},
                       {"\\\\.\\OTHER", 0, "\\\\.\\OTHER", 1230}};
    for (const auto& c : cases) {
        UsbDevice device(c.name, c.productId);
        EXPECT_EQ(device.DevicePathPrefix(), c.prefix) << c.name;
        EXPECT_EQ(device.ExpectedProductId(), c.expected) << c.name;
    }
}

class LegacyTransport : public usb_test::RemoteFixture {
protected:
    void SetUp() override {
        RemoteFixture::SetUp();
        // A null key deletes the whole OVXDI section of OVX.INI, so each test begins with the log
        // switch off. The process-wide log is reset so that its on-or-off decision is taken again.
        WritePrivateProfileStringA("OVXDI", nullptr, nullptr, "OVX.INI");
        ovxusb::ServiceProgramRequestLog().Reset();
        ovx::ui::ClearMessageBoxes();
    }
    void TearDown() override {
        ovxusb::ServiceProgramRequestLog().Reset();
        RemoteFixture::TearDown();
    }
};

// The product id the simulated remote reports, the id the device is built to expect (0 for the
// default 0xFFF4), and whether Scan accepts that remote.
struct GroupCase {
    const char* remotePid;
    std::uint16_t expected;
    bool accepted;
};

class LegacyProductCheck : public LegacyTransport, public ::testing::WithParamInterface<GroupCase> {};

// An accepted remote keeps exactly one handle open; a refused one leaves none open.
TEST_P(LegacyProductCheck, AcceptsTheGroupOfTheExpectedId) {
    Plug(std::string("pid=") + GetParam().remotePid);
    UsbDevice device("USBOVX", GetParam().expected);
    EXPECT_EQ(device.Scan(), GetParam().accepted);
    EXPECT_EQ(control_->OpenHandles(), GetParam().accepted ? 1u : 0u);
}

// 0xFFF0 passes against the default 0xFFF4 through its group. 0xFFF5 passes against 0xFFF2 but not
// against 0xFFF3.
INSTANTIATE_TEST_SUITE_P(Ids, LegacyProductCheck,
                         ::testing::Values(GroupCase{"0xFFF4", 0, true}, GroupCase{"0xFFF0", 0, true},
                                           GroupCase{"0xFFF0", 0xFFF4, true},
                                           GroupCase{"0xFFF3", 0, false},
                                           GroupCase{"0xFFF3", 0xFFF2, true},
                                           GroupCase{"0xFFF5", 0xFFF2, true},
                                           GroupCase{"0xFFF5", 0xFFF3, false},
                                           GroupCase{"0x1234", 0, false}));

// The ID and status replies equal the simulator's own bytes, and a set-size request carries its
// value and index as width 320 and height 240.
TEST_F(LegacyTransport, RequestsGoInTheBaseForm) {
    Plug("sensor=emulator fwstate=1 revision=0x34 serial=999");
    UsbDevice device("USBOVX");
    ASSERT_TRUE(device.Reopen());
    std::uint8_t id[128];
    ASSERT_TRUE(device.Send(ovxusb::REQ_READ_ID, 0, 128, id, sizeof id));
    EXPECT_EQ(usb_test::Hex(id, sizeof id), Call("id"));
    std::uint8_t status[16];
    ASSERT_TRUE(device.Send(ovxusb::REQ_READ_STATUS, 0, 0, status, sizeof status));
    EXPECT_EQ(usb_test::Hex(status, sizeof status), Call("status"));
    ASSERT_TRUE(device.Send(ovxusb::REQ_SET_IMAGE_SIZE, 320, 240, nullptr, 0));
    EXPECT_EQ(Call("params").substr(0, 21), "width 320 height 240 ");
}

// Each logged request gives its code (52 for the status read, 4A for the trigger), its value and
// index as four hex digits, the buffer address, the length and the status buffer's address. A null
// buffer shows as 00000000 0. Unlike the carrier's log, every line here ends with a line break.
TEST_F(LegacyTransport, TheIniSwitchesTheLogAndItsLinesEndWithALineBreak) {
    ASSERT_TRUE(WritePrivateProfileStringA("OVXDI", "Log", "1", "OVX.INI"));
    ASSERT_TRUE(WritePrivateProfileStringA("OVXDI", "LogFile", "C:\\service.log", "OVX.INI"));
    Plug("sensor=emulator fwstate=1 revision=0x34");
    UsbDevice device("USBOVX");
    ASSERT_TRUE(device.Reopen());

    // The manual clock fixes the ticks: the header shows the tick of the first request, request
    // times count from it, and the second request comes 250 later.
    ovx::platform::UseManualClock();
    const long start = static_cast<long>(GetTickCount());
    std::uint8_t status[16];
    ASSERT_TRUE(device.Send(ovxusb::REQ_READ_STATUS, 0, 0, status, sizeof status));
    ovx::platform::AdvanceManualClock(250);
    ASSERT_TRUE(device.Send(ovxusb::REQ_TRIGGER, 0, 0, nullptr, 0));
    ovx::platform::UseRealClock();

    // The finished line lists the returned bytes in upper case, each followed by a space, exactly
    // as the simulator reports them.
    std::string statusBytes;
    for (std::uint8_t byte : usb_test::FromHex(Call("status"))) {
        char text[4];
        std::snprintf(text, sizeof text, "%02X ", byte);
        statusBytes += text;
    }
    const std::string statusAddress = Address(&device.StatusBuffer());
    const std::string stars = "*****************************************\n";
    const std::string expected =
        stars + "Log file initialized with timestamp " + std::to_string(start) + "\n" + stars + "\n" +
        "Sending  Request #  1 at 0\t52 0000 0000 " + Address(status) + " 16 " + statusAddress + "\n" +
        "Finished Request #  1 at 0\t" + statusBytes + "\n" +
        "Sending  Request #  2 at 250\t4A 0000 0000 00000000 0 " + statusAddress + "\n" +
        "Finished Request #  2 at 250\t\n";
    EXPECT_EQ(FileText("C:\\service.log"), expected);
    ASSERT_EQ(ovx::ui::MessageBoxes().size(), 1u);
    EXPECT_EQ(ovx::ui::MessageBoxes()[0].text, "OVXDI Logfile initialized");
}

// With no Log key, the log stays inactive: the default file is not written and no box appears. A
// status read with no buffer still succeeds.
TEST_F(LegacyTransport, WithoutTheIniSwitchNothingIsLogged) {
    Plug("revision=0x34");
    UsbDevice device("USBOVX");
    ASSERT_TRUE(device.Reopen());
    ASSERT_TRUE(device.Send(ovxusb::REQ_READ_STATUS, 0, 0, nullptr, 0));
    EXPECT_FALSE(ovxusb::ServiceProgramRequestLog().Active());
    EXPECT_TRUE(FileText("C:\\OVX\\OBJ\\ovxdilog.txt").empty());
    EXPECT_TRUE(ovx::ui::MessageBoxes().empty());
}

}  // namespace
