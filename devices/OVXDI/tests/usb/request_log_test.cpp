// The request log: switched on by the setting Log, written to LogFile (by
// default "C:\OVX\OBJ\ovxdilog.txt" under the machine root), with the
// line format its readers expect; a box says once per process that it runs.
#include "remote_fixture.h"

#include "core/library.h"
#include "usb/usb_device.h"

#include <ovx/platform/machine_root.h>
#include <ovx/platform/ui_automation.h>
#include <settings/settings_accessor.h>
#include <win/kernel.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace {

using usb_test::Address;
using usb_test::FileText;

using ovxdi::UsbDevice;

// Upper-case hex of the first `count` bytes, each followed by a space, stopping early at the
// vector's end; {0x0A, 0xFF} with count 16 gives "0A FF ".
std::string UpperHexBytes(const std::vector<std::uint8_t>& bytes, std::size_t count) {
    std::string text;
    char byte[4];
    for (std::size_t i = 0; i < count && i < bytes.size(); ++i) {
        std::snprintf(byte, sizeof byte, "%02X ", bytes[i]);
        text += byte;
    }
    return text;
}

// Frames the log's header line above and below.
constexpr const char* kStars = "*****************************************\n";

class UsbRequestLog : public usb_test::RemoteFixture {
protected:
    void SetUp() override {
        RemoteFixture::SetUp();
        // The log decides only once per process whether it runs, so that state is reset for each
        // test before Log=0 and the default LogFile are written.
        ovxdi::ResetRequestLogForTesting();
        // Tests of one process share a root: start from a log that is off.
        SettingsAccessor().WriteInt("OVXDI", "Log", 0);
        SettingsAccessor().WriteString("OVXDI", "LogFile", "C:\\OVX\\OBJ\\ovxdilog.txt");
        // The old file is removed so that FileText sees only this test's output. The folders are
        // created so the default path can be opened.
        DeleteFileA("C:\\OVX\\OBJ\\ovxdilog.txt");
        ovx::ui::ClearMessageBoxes();
        CreateDirectoryA("C:\\OVX", nullptr);
        CreateDirectoryA("C:\\OVX\\OBJ", nullptr);
    }
    void TearDown() override {
        ovxdi::ResetRequestLogForTesting();
        RemoteFixture::TearDown();
    }
    // Counts only the box that announces the log, and only with the library's caption.
    int LogBoxes() {
        int boxes = 0;
        for (const auto& box : ovx::ui::MessageBoxes())
            if (box.text == "OVXDI Logfile initialized" && box.caption == "OVXDI.DLL Message") ++boxes;
        return boxes;
    }
};

// The carrier's format opens each request with a blank line and "=>", closes it with "<=", and
// leaves the last line without a line break. Request 1 (code 48, value 0, index 128 shown as 0080)
// lists only 16 of its 128 bytes. The set-size request shows 0100 00C8 and an empty finished line.
// WriteLogLine("") adds nothing, and "read-out done" follows the status bytes directly as "# ",
// the tick in ten columns, " - " and the text.
TEST_F(UsbRequestLog, LinesOfRequestsWithAndWithoutData) {
    ASSERT_TRUE(SettingsAccessor().WriteInt("OVXDI", "Log", 1));
    Plug("sensor=emulator fwstate=1 revision=0x30 protocol=0");
    UsbDevice device("\\\\.\\USBOVX.SYS");
    ASSERT_TRUE(device.Scan());

    ovx::platform::UseManualClock();
    const long start = static_cast<long>(GetTickCount());
    std::vector<std::uint8_t> id(128);
    ASSERT_TRUE(device.Send(ovxdi::REQ_READ_ID, 0, 128, id.data(), 128));
    ovx::platform::AdvanceManualClock(1234);
    ASSERT_TRUE(device.Send(ovxdi::REQ_SET_IMAGE_SIZE, 0x0100, 0x00C8, nullptr, 0));
    std::uint8_t status[4];
    ASSERT_TRUE(device.Send(ovxdi::REQ_READ_STATUS, 0, 0, status, sizeof status));
    ovx::platform::AdvanceManualClock(66);
    ovxdi::WriteLogLine("");
    ovxdi::WriteLogLine("read-out done");
    const long end = static_cast<long>(GetTickCount());
    ovx::platform::UseRealClock();

    const std::string statusAddress = Address(&device.StatusBuffer());
    char tick[32];
    // Right-aligns the tick in ten columns, as the log line does.
    std::snprintf(tick, sizeof tick, "%10ld", end);
    const std::string expected =
        std::string(kStars) + "Log file initialized with timestamp " + std::to_string(start) + "\n" + kStars +
        "\n\n=>Sending  Request #  1 at 0\t48 0000 0080 " + Address(id.data()) + " 128 " + statusAddress +
        "\n<=Finished Request #  1 at 0\t" + UpperHexBytes(usb_test::FromHex(Call("id")), 16) +
        "\n\n=>Sending  Request #  2 at 1234\t49 0100 00C8 00000000 0 " + statusAddress +
        "\n<=Finished Request #  2 at 1234\t" +
        "\n\n=>Sending  Request #  3 at 1234\t52 0000 0000 " + Address(status) + " 4 " + statusAddress +
        "\n<=Finished Request #  3 at 1234\t" + UpperHexBytes(usb_test::FromHex(Call("status")), 4) +
        "# " + tick + " - read-out done";
    EXPECT_EQ(FileText("C:\\OVX\\OBJ\\ovxdilog.txt"), expected);
    EXPECT_EQ(LogBoxes(), 1);
}

TEST_F(UsbRequestLog, TheLogFileSettingNamesTheFileAndTheBoxComesOncePerProcess) {
    SettingsAccessor settings;
    // Written under the key LOG with the value 2, the switch still turns the log on.
    ASSERT_TRUE(settings.WriteInt("OVXDI", "LOG", 2));
    ASSERT_TRUE(settings.WriteString("OVXDI", "LogFile", "C:\\requests.log"));
    Plug("revision=0x30 protocol=0");
    // Two devices in one process share one log: the numbering goes on to request 2, and the box
    // appears only for the first.
    for (int i = 0; i < 2; ++i) {
        UsbDevice device("\\\\.\\USBOVX.SYS");
        ASSERT_TRUE(device.Scan());
        ASSERT_TRUE(device.Send(ovxdi::REQ_READ_STATUS, 0, 0, nullptr, 0));
    }
    const std::string text = FileText("C:\\requests.log");
    EXPECT_NE(text.find("=>Sending  Request #  2 at "), std::string::npos) << text;
    EXPECT_EQ(text.find("Request #  3"), std::string::npos);
    EXPECT_EQ(LogBoxes(), 1);
    // The named file is used instead of the default one, which stays empty.
    EXPECT_TRUE(FileText("C:\\OVX\\OBJ\\ovxdilog.txt").empty());
}

// Code written for either transport (the firmware download) sends through
// the carrier's form and log.
TEST_F(UsbRequestLog, RequestsThroughTheSharedTransportAreLoggedToo) {
    ASSERT_TRUE(SettingsAccessor().WriteInt("OVXDI", "Log", 1));
    Plug("revision=0x27");
    UsbDevice device("\\\\.\\USBOVX.SYS");
    ASSERT_TRUE(device.Scan());
    // The protocol is chosen for revision 0x27 before the request goes through the UsbTransport
    // base reference. The request still reaches the remote as width 300 and height 200 and is
    // logged as request 1.
    device.ChooseProtocol(0x27, 0);
    ovxusb::UsbTransport& transport = device;
    std::uint8_t reply[16] = {};
    ASSERT_TRUE(transport.Send(ovxdi::REQ_SET_IMAGE_SIZE, 300, 200, reply, sizeof reply));
    EXPECT_EQ(Call("params").substr(0, 21), "width 300 height 200 ");
    EXPECT_NE(FileText("C:\\OVX\\OBJ\\ovxdilog.txt").find("=>Sending  Request #  1 at "), std::string::npos);
}

// The first request reads the switch while it is still off. Turning it on later in the same
// process changes nothing, not even for WriteLogLine.
TEST_F(UsbRequestLog, OffByDefaultAndReadOnlyAtTheFirstRequest) {
    Plug("revision=0x30 protocol=0");
    UsbDevice device("\\\\.\\USBOVX.SYS");
    ASSERT_TRUE(device.Scan());
    ASSERT_TRUE(device.Send(ovxdi::REQ_READ_STATUS, 0, 0, nullptr, 0));
    // Switched on later in the same process: the decision is made.
    ASSERT_TRUE(SettingsAccessor().WriteInt("OVXDI", "Log", 1));
    ASSERT_TRUE(device.Send(ovxdi::REQ_READ_STATUS, 0, 0, nullptr, 0));
    ovxdi::WriteLogLine("nothing");
    EXPECT_TRUE(FileText("C:\\OVX\\OBJ\\ovxdilog.txt").empty());
    EXPECT_EQ(LogBoxes(), 0);
}

// A log line written before any request opens the log by itself: first the header, then the "# "
// line with the tick in ten columns, and the one box.
TEST_F(UsbRequestLog, ALineBeforeAnyRequestStartsTheLog) {
    ASSERT_TRUE(SettingsAccessor().WriteInt("OVXDI", "Log", 1));
    ovx::platform::UseManualClock();
    const long now = static_cast<long>(GetTickCount());
    ovxdi::WriteLogLine("firmware 0x34");
    ovx::platform::UseRealClock();
    char tick[32];
    std::snprintf(tick, sizeof tick, "%10ld", now);
    EXPECT_EQ(FileText("C:\\OVX\\OBJ\\ovxdilog.txt"),
              std::string(kStars) + "Log file initialized with timestamp " + std::to_string(now) + "\n" +
                  kStars + "# " + tick + " - firmware 0x34");
    EXPECT_EQ(LogBoxes(), 1);
}

// When the file cannot be opened, the request still succeeds and no file appears.
TEST_F(UsbRequestLog, AFileThatCannotBeOpenedWritesNothingAndFailsNothing) {
    ASSERT_TRUE(SettingsAccessor().WriteInt("OVXDI", "Log", 1));
    ASSERT_TRUE(SettingsAccessor().WriteString("OVXDI", "LogFile", "C:\\no such folder\\log.txt"));
    Plug("revision=0x30 protocol=0");
    UsbDevice device("\\\\.\\USBOVX.SYS");
    ASSERT_TRUE(device.Scan());
    EXPECT_TRUE(device.Send(ovxdi::REQ_READ_STATUS, 0, 0, nullptr, 0));
    EXPECT_TRUE(FileText("C:\\no such folder\\log.txt").empty());
}

}  // namespace
