// A recorded usbmon capture of a control request and a bulk read, decoded
// by tshark: the setup packets and lengths must be the ones sent.

#include "usbovx_fixture.h"

#include <ovx/testing/machine.h>

#include <cstdio>
#include <fstream>
#include <future>
#include <sstream>

namespace usbovx_test {
namespace {

std::vector<std::vector<std::string>> Decode(const std::string& path, const std::string& filter) {
    std::string command = "tshark -r '" + path + "' -Y '" + filter +
                          "' -T fields -E separator=, -e usb.urb_type -e usb.transfer_type -e usb.endpoint_address"
                          " -e usb.bmRequestType -e usb.setup.bRequest -e usb.setup.wValue -e usb.setup.wIndex"
                          " -e usb.setup.wLength -e usb.urb_len -e usb.data_len 2>/dev/null";
    std::vector<std::vector<std::string>> rows;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return rows;
    char line[1024];
    while (std::fgets(line, sizeof line, pipe)) {
        std::vector<std::string> fields;
        std::stringstream stream(std::string(line, std::strcspn(line, "\r\n")));
        std::string field;
        while (std::getline(stream, field, ',')) fields.push_back(field);
        while (fields.size() < 10) fields.emplace_back();
        rows.push_back(fields);
    }
    pclose(pipe);
    return rows;
}

long Value(const std::string& text) { return text.empty() ? -1 : std::stol(text, nullptr, 0); }

// Bulk transfers submitted so far, as the capture file holds them: pcap
// records of usbmon's 64-byte header (event type at 8, transfer type at 9).
int BulkSubmissions(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    in.ignore(24);  // the file header
    int count = 0;
    unsigned char record[16], usb[64];
    while (in.read(reinterpret_cast<char*>(record), sizeof record)) {
        const std::uint32_t length = record[8] | record[9] << 8 | record[10] << 16 | std::uint32_t(record[11]) << 24;
        if (length < sizeof usb || !in.read(reinterpret_cast<char*>(usb), sizeof usb)) break;
        if (usb[8] == 'S' && usb[9] == 3) ++count;
        in.ignore(length - sizeof usb);
    }
    return count;
}

TEST_F(DriverTest, CaptureOfControlRequestAndBulkReadDecodesWithTshark) {
    int port = Plug();
    auto file = Open();
    std::string path = ovx::testing::RootPath() + "/usb.pcap";
    ASSERT_TRUE(bus_->StartCapture(path));

    UsbSetupBlock block{0xC0, 0x21, 0x1234, 0x0005, 16, 0x10000};
    std::vector<UserRegion> regions(1);
    regions[0].address = 0x10000;
    regions[0].bytes.resize(16);
    ASSERT_EQ(Control(*file, IOCTL_USBOVX_SEND_USB_REQUEST, &block, sizeof block, nullptr, 16, &regions).status,
              STATUS_SUCCESS);
    // The data arrive only once the read is under way, so both chunks wait
    // on the bus together.
    std::vector<unsigned char> buffer(0x20001);
    auto read = std::async(std::launch::async, [&] { return Io().Read(*file, buffer.data(), 0x20001); });
    ASSERT_TRUE(WaitForReadOnTheBus(port));
    ASSERT_TRUE(ovx::testing::WaitUntil([&] { return BulkSubmissions(path) >= 2; }));
    Call(port, "bulk-in " + std::to_string(0x20001));
    ASSERT_EQ(read.get().information, 0x20001u);
    bus_->StopCapture();

    // The control request: submit with its setup packet, completion with 16 bytes.
    auto control = Decode(path, "usb.transfer_type == 2");
    ASSERT_EQ(control.size(), 2u);
    EXPECT_EQ(control[0][0], "'S'");
    EXPECT_EQ(Value(control[0][3]), 0xC0);
    EXPECT_EQ(Value(control[0][4]), 0x21);
    EXPECT_EQ(Value(control[0][5]), 0x1234);
    EXPECT_EQ(Value(control[0][6]), 5);
    EXPECT_EQ(Value(control[0][7]), 16);
    EXPECT_EQ(control[1][0], "'C'");
    EXPECT_EQ(Value(control[1][8]), 16);
    EXPECT_EQ(Value(control[1][9]), 16);

    // The bulk read: both chunks submitted before the first completes.
    auto bulk = Decode(path, "usb.transfer_type == 3");
    ASSERT_EQ(bulk.size(), 4u);
    EXPECT_EQ(bulk[0][0], "'S'");
    EXPECT_EQ(bulk[1][0], "'S'");
    EXPECT_EQ(Value(bulk[0][8]), 0x20000);
    EXPECT_EQ(Value(bulk[1][8]), 1);
    EXPECT_EQ(Value(bulk[0][2]), 0x81);
    EXPECT_EQ(bulk[2][0], "'C'");
    EXPECT_EQ(bulk[3][0], "'C'");
    EXPECT_EQ(Value(bulk[2][8]), 0x20000);
    EXPECT_EQ(Value(bulk[3][8]), 1);
    EXPECT_EQ(Value(bulk[3][9]), 1);
}

}  // namespace
}  // namespace usbovx_test
