// The device-control codes, control requests and bulk transfers of usbovx,
// against the minimal test device on the simulated bus.

#include "usbovx_fixture.h"

#include <ovx/testing/machine.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace usbovx_test {
namespace {

using namespace std::chrono_literals;

// The test device's descriptor as USB lays it out: bcdUSB 2.00, vendor
// class, 64-byte control packets, vendor 0x0B0E, product 0xFFF4, release
// 1.00, strings 1 and 2, one configuration.
const unsigned char kDeviceDescriptor[18] = {18, 1, 0x00, 0x02, 0xFF, 0xFF, 0xFF, 64, 0x0E,
                                             0x0B, 0xF4, 0xFF, 0x00, 0x01, 1,    2,    0,    1};

// One row of the descriptor-length table: the output length handed to the descriptor code, the
// status expected, and the byte count the code must report.
struct DescriptorCase {
    ULONG outLength;
    NTSTATUS status;
    ULONG returned;
};

// Runs the descriptor test once for each DescriptorCase in the Lengths instantiation below.
class DescriptorCode : public DriverTest, public ::testing::WithParamInterface<DescriptorCase> {};

// The output length picks the answer. 11 bytes is refused with 0. Exactly 12 bytes gives three
// ULONG words. 13 to 18 bytes gives that much of the descriptor. Anything longer is capped at the
// descriptor's 18 bytes.
TEST_P(DescriptorCode, ReturnsWordsOrTheDescriptorByBufferLength) {
    Plug();
    auto file = Open();
    const DescriptorCase& c = GetParam();
    // Filled with 0xEE so bytes the driver did not write stay recognisable.
    std::vector<unsigned char> out(c.outLength, 0xEE);
    IoResult r = Control(*file, IOCTL_USBOVX_GET_DEVICE_DESCRIPTOR, nullptr, 0, out.data(), c.outLength);
    EXPECT_EQ(r.status, c.status);
    // ASSERT rather than EXPECT: a wrong count would make the content checks below compare the
    // wrong span.
    ASSERT_EQ(r.information, c.returned);
    // A 12-byte buffer is the one length that gets the words {2, 0, 0} instead of descriptor
    // bytes; 13 already gives the descriptor's first 13 bytes.
    if (c.returned == 12) {
        const ULONG words[3] = {2, 0, 0};
        EXPECT_EQ(std::memcmp(out.data(), words, 12), 0);
    } else if (c.returned > 0) {
        EXPECT_EQ(std::memcmp(out.data(), kDeviceDescriptor, c.returned), 0);
        if (c.returned == 18) {
            // Bytes 10 and 11 are the product id, low byte first: 0xF4 | 0xFF << 8 = 0xFFF4.
            EXPECT_EQ(out[10] | out[11] << 8, 0xFFF4);
        }
    }
}

// The 64-byte case shows the cap: success, but only 18 bytes reported.
INSTANTIATE_TEST_SUITE_P(Lengths, DescriptorCode,
                         ::testing::Values(DescriptorCase{11, STATUS_INVALID_PARAMETER, 0},
                                           DescriptorCase{12, STATUS_SUCCESS, 12}, DescriptorCase{13, STATUS_SUCCESS, 13},
                                           DescriptorCase{18, STATUS_SUCCESS, 18}, DescriptorCase{64, STATUS_SUCCESS, 18}));

// The event code never blocks. It answers 0 bytes when no packet is latched, and 16 bytes once,
// when one is.
TEST_F(DriverTest, InterruptPacketIsLatchedOnceAndNeverWaitedFor) {
    int port = Plug();
    auto file = Open();
    unsigned char packet[16];
    // Before the device sends anything, the call returns at once with success and no data.
    IoResult r = Control(*file, IOCTL_USBOVX_WAIT_ON_DEVICE_EVENT, nullptr, 0, packet, 16);
    EXPECT_EQ(r.status, STATUS_SUCCESS);
    EXPECT_EQ(r.information, 0u) << "no packet yet: 0 bytes at once";

    // The device sends one 16-byte packet holding the bytes 0x00 to 0x0f.
    Call(port, "packet 000102030405060708090a0b0c0d0e0f");
    // The packet arrives asynchronously over the interrupt pipe, so the code is polled until it
    // reports data; r keeps the last answer.
    ASSERT_TRUE(ovx::testing::WaitUntil([&] {
        r = Control(*file, IOCTL_USBOVX_WAIT_ON_DEVICE_EVENT, nullptr, 0, packet, 16);
        return r.information != 0;
    }));
    EXPECT_EQ(r.status, STATUS_SUCCESS);
    EXPECT_EQ(r.information, 16u);
    // Byte i must equal i, matching the hex string sent.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(packet[i], i);
    // Reading the packet clears the latch, so the same packet is not returned twice.
    r = Control(*file, IOCTL_USBOVX_WAIT_ON_DEVICE_EVENT, nullptr, 0, packet, 16);
    EXPECT_EQ(r.status, STATUS_SUCCESS);
    EXPECT_EQ(r.information, 0u) << "the packet was read already";

    // A buffer one byte short of the 16-byte packet size is refused.
    r = Control(*file, IOCTL_USBOVX_WAIT_ON_DEVICE_EVENT, nullptr, 0, packet, 15);
    EXPECT_EQ(r.status, STATUS_INVALID_PARAMETER);
    r = Control(*file, IOCTL_USBOVX_WAIT_ON_DEVICE_EVENT, nullptr, 0, nullptr, 16);
    EXPECT_EQ(r.status, STATUS_INVALID_PARAMETER) << "an output length without a buffer is no buffer";
}

// The "packet=0" plug option gives a device without an interrupt pipe. The event code still
// succeeds but never has anything to return.
TEST_F(DriverTest, WaitOnEventWithoutInterruptPipeGivesNothing) {
    Plug("packet=0");
    auto file = Open();
    unsigned char packet[16];
    IoResult r = Control(*file, IOCTL_USBOVX_WAIT_ON_DEVICE_EVENT, nullptr, 0, packet, 16);
    EXPECT_EQ(r.status, STATUS_SUCCESS);
    EXPECT_EQ(r.information, 0u);
}

// ---- Control requests ------------------------------------------------------------------------
constexpr ULONG kDataAddress = 0x00400000;

// One control-request case. The block's wValue and wIndex are fixed by the test, so only these
// fields vary. length is both wLength and the output length passed to the code.
struct ControlCase {
    const char* name;
    BYTE requestType;
    BYTE request;
    WORD length;
    ULONG address;       // data address in the block
    size_t regionBytes;  // bytes the caller really has there (0: none)
    const char* reply;   // what the device answers IN requests with
    NTSTATUS status;
    ULONG_PTR returned;
    const char* expectSetup;  // the request as the device saw it
    const char* expectData;   // IN: the caller's buffer afterwards; OUT: what the device received
};

class ControlRequest : public DriverTest, public ::testing::WithParamInterface<ControlCase> {};

// Two lowercase hex digits per byte, e.g. {0x10, 0x11} gives "1011"; b holds two digits plus the
// terminator. An empty vector gives "".
std::string Hex(const std::vector<unsigned char>& bytes) {
    std::string text;
    char b[3];
    for (auto c : bytes) {
        std::snprintf(b, sizeof b, "%02x", c);
        text += b;
    }
    return text;
}

// Sends a setup block whose data stage is at an address in the caller's memory. It then checks the
// status, the count, the setup the device saw, and the data on the side the direction names.
TEST_P(ControlRequest, CarriesTheSetupBlockAndItsDataStage) {
    const ControlCase& c = GetParam();
    int port = Plug();
    auto file = Open();
    // The reply is queued on the device before the request, so the IN data stage can take it.
    if (c.reply) Call(port, std::string("reply ") + c.reply);
    // wValue 0x1234 and wIndex 0x0005 reappear in every expected setup string, e.g. "c0 21 1234
    // 0005 0010", where 0010 is wLength 16.
    UsbSetupBlock block{c.requestType, c.request, 0x1234, 0x0005, c.length, c.address};
    std::vector<UserRegion> regions;
    // The caller's region is prefilled with 0x10, 0x11, ... This makes OUT data recognisable as
    // "10111213" and shows whether an IN request overwrote it.
    if (c.regionBytes) {
        UserRegion region;
        region.address = kDataAddress;
        region.bytes.resize(c.regionBytes);
        for (size_t i = 0; i < c.regionBytes; ++i) region.bytes[i] = static_cast<unsigned char>(0x10 + i);
        regions.push_back(region);
    }
    // No output buffer is passed. The data stage goes through the address in the block and the
    // caller's regions, with the output length set to wLength.
    IoResult r = Control(*file, IOCTL_USBOVX_SEND_USB_REQUEST, &block, sizeof block, nullptr, c.length, &regions);
    EXPECT_EQ(r.status, c.status) << c.name;
    EXPECT_EQ(r.information, c.returned) << c.name;
    // A case without an expected setup must not reach the device at all; the device's request
    // count stays "0".
    if (c.expectSetup) {
        EXPECT_EQ(Call(port, "last-setup"), c.expectSetup) << c.name;
    } else {
        EXPECT_EQ(Call(port, "requests"), "0") << c.name << ": nothing reaches the device";
    }
    if (c.expectData) {
        // Bit 0x80 of bmRequestType is the direction. For IN the caller's region is compared; for
        // OUT, what the device received is compared.
        if (c.requestType & 0x80) {
            EXPECT_EQ(Hex(regions[0].bytes), c.expectData) << c.name;
        } else {
            EXPECT_EQ(Call(port, "last-out"), c.expectData) << c.name;
        }
    }
}

// A short IN answer of 4 bytes still reports wLength 16, with the rest zero. The short-buffer case
// checks that the caller's 8 bytes are untouched. For the class IN case, the device is expected to
// record bmRequestType a0.
INSTANTIATE_TEST_SUITE_P(
    Requests, ControlRequest,
    ::testing::Values(
        ControlCase{"vendor IN fills the caller's 16 bytes", 0xC0, 0x21, 16, kDataAddress, 16,
                    "a0a1a2a3a4a5a6a7a8a9aaabacadaeaf", STATUS_SUCCESS, 16, "c0 21 1234 0005 0010",
                    "a0a1a2a3a4a5a6a7a8a9aaabacadaeaf"},
        ControlCase{"a short IN answer is zero-filled, the count stays wLength", 0xC0, 0x21, 16, kDataAddress, 16,
                    "01020304", STATUS_SUCCESS, 16, "c0 21 1234 0005 0010", "01020304000000000000000000000000"},
        ControlCase{"vendor OUT without data stage", 0x40, 0x30, 0, 0, 0, nullptr, STATUS_SUCCESS, 0,
                    "40 30 1234 0005 0000", nullptr},
        ControlCase{"vendor OUT sends the caller's bytes", 0x40, 0x31, 4, kDataAddress, 4, nullptr, STATUS_SUCCESS, 4,
                    "40 31 1234 0005 0004", "10111213"},
        ControlCase{"class IN request", 0xA1, 0x01, 2, kDataAddress, 2, "beef", STATUS_SUCCESS, 2,
                    "a0 01 1234 0005 0002", "beef"},
        ControlCase{"a null data address is refused", 0xC0, 0x21, 16, 0, 0, nullptr, STATUS_INVALID_PARAMETER, 0,
                    nullptr, nullptr},
        ControlCase{"a data buffer shorter than wLength is refused", 0xC0, 0x21, 16, kDataAddress, 8, nullptr,
                    STATUS_INVALID_PARAMETER, 0, nullptr, "1011121314151617"},
        ControlCase{"an address the caller does not own is refused", 0x40, 0x31, 4, kDataAddress + 0x1000, 4,
                    nullptr, STATUS_INVALID_PARAMETER, 0, nullptr, nullptr}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

// The device is told to stall request 33, the one this block sends. The failed IN request must
// report no bytes and must not touch the caller's prefilled 01020304.
TEST_F(DriverTest, StalledControlRequestFailsAndLeavesTheBufferAlone) {
    int port = Plug();
    auto file = Open();
    Call(port, "stall 33");
    UsbSetupBlock block{0xC0, 33, 0, 0, 4, kDataAddress};
    std::vector<UserRegion> regions(1);
    regions[0].address = kDataAddress;
    regions[0].bytes = {1, 2, 3, 4};
    IoResult r = Control(*file, IOCTL_USBOVX_SEND_USB_REQUEST, &block, sizeof block, nullptr, 4, &regions);
    EXPECT_FALSE(NT_SUCCESS(r.status));
    EXPECT_EQ(r.information, 0u);
    EXPECT_EQ(Hex(regions[0].bytes), "01020304");
}

// The register codes turn an offset word and a length word into a vendor request. wValue takes the
// offset's low 16 bits: 0x12345 gives 2345. The request is 04 for lengths 2 and 8 but 0c for
// lengths 1 and 0.
TEST_F(DriverTest, RegisterCodesBuildVendorRequestsFromOffsetAndLength) {
    int port = Plug();
    auto file = Open();
    Call(port, "reply 5566778899");
    struct {
        ULONG code;
        ULONG offset;
        ULONG length;
        ULONG outLength;
        NTSTATUS status;
        const char* setup;
    } cases[] = {
        {IOCTL_USBOVX_READ_REGISTERS, 0x12345, 2, 8, STATUS_SUCCESS, "c0 04 2345 0000 0002"},
        {IOCTL_USBOVX_READ_REGISTERS, 0x0010, 1, 8, STATUS_SUCCESS, "c0 0c 0010 0000 0001"},
        {IOCTL_USBOVX_READ_REGISTERS, 0x0010, 0, 8, STATUS_SUCCESS, "c0 0c 0010 0000 0000"},
        {IOCTL_USBOVX_READ_REGISTERS, 0x0010, 9, 8, STATUS_INVALID_PARAMETER, nullptr},
        {IOCTL_USBOVX_WRITE_REGISTERS, 0x0020, 8, 0, STATUS_SUCCESS, "40 04 0020 0000 0008"},
        {IOCTL_USBOVX_WRITE_REGISTERS, 0x0020, 12, 0, STATUS_INVALID_PARAMETER, nullptr},
    };
    // Refused cases include a read of 9 bytes into an 8-byte output and a write of 12 bytes with
    // only the two 8-byte words as input.
    for (auto& c : cases) {
        // Taken before each call so a refused case can show that no new setup reached the device.
        std::string before = Call(port, "last-setup");
        ULONG words[2] = {c.offset, c.length};
        unsigned char out[8] = {};
        // A zero output length passes a null buffer, as the write cases have no output.
        IoResult r = Control(*file, c.code, words, sizeof words, c.outLength ? out : nullptr, c.outLength);
        EXPECT_EQ(r.status, c.status) << c.setup;
        // On success the count is the requested register length; on refusal it is 0.
        EXPECT_EQ(r.information, NT_SUCCESS(c.status) ? c.length : 0u);
        EXPECT_EQ(Call(port, "last-setup"), c.setup ? c.setup : before);
        // Only the 2-byte read is checked against the queued reply 5566778899: it must receive
        // 0x55 and 0x66.
        if (c.code == IOCTL_USBOVX_READ_REGISTERS && c.length == 2 && NT_SUCCESS(c.status)) {
            EXPECT_EQ(out[0], 0x55);
            EXPECT_EQ(out[1], 0x66);
        }
        if (c.code == IOCTL_USBOVX_WRITE_REGISTERS && NT_SUCCESS(c.status)) {
            // The write sends its input words as the data stage: offset 0x20 and length 8 as
            // little-endian ULONGs.
            EXPECT_EQ(Call(port, "last-out"), "2000000008000000") << "the offset and length words go first";
        }
    }
}

// The channel info is three ULONG packet sizes, 12 bytes: interrupt 16, bulk IN 512, bulk OUT 512.
// An 11-byte buffer is refused.
TEST_F(DriverTest, ChannelInfoGivesPacketSizesByPipeKind) {
    Plug();
    auto file = Open();
    ChannelInfo info{};
    IoResult r = Control(*file, IOCTL_USBOVX_GET_CHANNEL_INFO, nullptr, 0, &info, sizeof info);
    EXPECT_EQ(r.status, STATUS_SUCCESS);
    EXPECT_EQ(r.information, 12u);
    EXPECT_EQ(info.interruptPacketSize, 16u);
    EXPECT_EQ(info.bulkInPacketSize, 512u);
    EXPECT_EQ(info.bulkOutPacketSize, 512u);
    EXPECT_EQ(Control(*file, IOCTL_USBOVX_GET_CHANNEL_INFO, nullptr, 0, &info, 11).status, STATUS_INVALID_PARAMETER);
}

// The "enabled=0" plug option makes the port report itself disabled, which the reset code checks.
TEST_F(DriverTest, SmallCodesSucceedOrRefuseAsGiven) {
    int port = Plug("enabled=0");
    auto file = Open();
    ULONG kind5 = 5, kind1 = 1, kind0 = 0;
    // Cancel kind 5 is refused, while kinds 1 and 0 succeed.
    EXPECT_EQ(Control(*file, IOCTL_USBOVX_CANCEL_IO, &kind5, 4, nullptr, 0).status, STATUS_INVALID_PARAMETER);
    EXPECT_EQ(Control(*file, IOCTL_USBOVX_CANCEL_IO, &kind1, 4, nullptr, 0).status, STATUS_SUCCESS);
    EXPECT_EQ(Control(*file, IOCTL_USBOVX_CANCEL_IO, &kind0, 4, nullptr, 0).status, STATUS_SUCCESS);
    // A code this driver does not handle still succeeds, with 0 bytes.
    IoResult unknown = Control(*file, 0x80002100u, nullptr, 0, nullptr, 0);
    EXPECT_EQ(unknown.status, STATUS_SUCCESS);
    EXPECT_EQ(unknown.information, 0u);
    // Clear-stall takes a 2-byte endpoint address; 0x81 is endpoint 1 IN.
    USHORT endpoint = 0x81;
    EXPECT_EQ(Control(*file, IOCTL_USBOVX_CLEAR_STALL, &endpoint, 2, nullptr, 0).status, STATUS_SUCCESS);
    // The port reports itself disabled: the reset code resets it, once.
    EXPECT_EQ(Control(*file, IOCTL_USBOVX_RESET_DEVICE, nullptr, 0, nullptr, 0).status, STATUS_SUCCESS);
    // The reset count on the device, not the status, shows whether a reset happened.
    EXPECT_EQ(Call(port, "resets"), "1");
    EXPECT_EQ(Control(*file, IOCTL_USBOVX_RESET_DEVICE, nullptr, 0, nullptr, 0).status, STATUS_SUCCESS);
    // After the first reset the port is enabled, so the second call succeeds without resetting.
    EXPECT_EQ(Call(port, "resets"), "1") << "an enabled port is not reset";
}

// ---- Bulk transfers --------------------------------------------------------------------------
struct ReadCase {
    const char* name;
    // The time-out in seconds set on the handle before the read; the cases use 15 and 1.
    USHORT timeout;
    // Bytes requested. Reads go in chunks of 0x20000 bytes, and a zero length is refused.
    ULONG length;
    std::vector<ULONG> supply;  // segments the device sends, each ending short
    NTSTATUS status;
    ULONG_PTR returned;
};

class BulkRead : public DriverTest, public ::testing::WithParamInterface<ReadCase> {};

// Checks the status and count of one bulk read against the segments the device supplies. The
// content checks rely on the device sending byte i as i & 0xFF.
TEST_P(BulkRead, EndsWithTheRightStatusAndByteCount) {
    // A second is 100 ms here: long enough for data that is already there,
    // short enough for the time-outs that must fire.
    ovx::platform::SetTimeScale(10);
    const ReadCase& c = GetParam();
    int port = Plug();
    auto file = Open();
    ASSERT_EQ(SetTimeout(*file, c.timeout).status, STATUS_SUCCESS);
    // Each segment is supplied before the read starts, so data is waiting unless the case supplies
    // none.
    for (ULONG n : c.supply) Call(port, "bulk-in " + std::to_string(n));
    // Filled with 0xEE so unwritten bytes would fail the pattern check.
    std::vector<unsigned char> buffer(c.length, 0xEE);
    IoResult r = Io().Read(*file, buffer.data(), c.length);
    EXPECT_EQ(r.status, c.status) << c.name;
    ASSERT_EQ(r.information, c.returned) << c.name;
    // A stride of 0x1001 samples bytes across the 0x20000-byte chunk boundaries without checking
    // every byte.
    for (ULONG_PTR i = 0; i < r.information; i += 0x1001) ASSERT_EQ(buffer[i], i & 0xFF) << c.name << " at " << i;
    if (r.information) {
        EXPECT_EQ(buffer[r.information - 1], (r.information - 1) & 0xFF);
    }
}

// Traces: 0x20001 bytes is one full chunk plus a one-byte chunk. A 0x60000 read is three chunks,
// and a 0x100-byte first segment ends short, so the later chunks are cancelled and 0x100 is
// reported. After a full chunk, an empty segment ends the transfer with 0x20000.
INSTANTIATE_TEST_SUITE_P(
    Transfers, BulkRead,
    ::testing::Values(
        ReadCase{"one full chunk", 15, 0x20000, {0x20000}, STATUS_SUCCESS, 0x20000},
        ReadCase{"two chunks, the second of one byte", 15, 0x20001, {0x20001}, STATUS_SUCCESS, 0x20001},
        ReadCase{"16 bytes answered in full under a 1 s time-out", 1, 16, {16}, STATUS_SUCCESS, 16},
        ReadCase{"the last chunk short: success with the bytes received", 15, 0x20100, {0x20010}, STATUS_SUCCESS,
                 0x20010},
        ReadCase{"an early chunk short: the later ones are cancelled", 15, 0x60000, {0x100}, STATUS_CANCELLED, 0x100},
        ReadCase{"nothing arrives: the time-out cancels", 1, 16, {}, STATUS_CANCELLED, 0},
        ReadCase{"the time-out keeps the bytes counted before it", 1, 0x60000, {0x20000}, STATUS_CANCELLED, 0x20000},
        ReadCase{"an empty short packet ends the transfer", 15, 0x60000, {0x20000, 0}, STATUS_CANCELLED, 0x20000},
        ReadCase{"a zero length is refused", 15, 0, {}, STATUS_DELETE_PENDING, 0}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

// With the handle's time-out at 0, a read waits for data however long it takes.
TEST_F(DriverTest, ReadWithoutTimeOutWaitsForTheData) {
    int port = Plug();
    auto file = Open();
    ASSERT_EQ(SetTimeout(*file, 0).status, STATUS_SUCCESS);
    // A request code of 0x80 or more leaves the time-out at 0.
    UsbSetupBlock block{0x40, 0x90, 0, 0, 0, 0};
    ASSERT_EQ(Control(*file, IOCTL_USBOVX_SEND_USB_REQUEST, &block, sizeof block, nullptr, 0).status, STATUS_SUCCESS);
    std::vector<unsigned char> buffer(64);
    // The read runs on its own thread so the test can supply data after checking that it is still
    // waiting.
    auto read = std::async(std::launch::async, [&] { return Io().Read(*file, buffer.data(), 64); });
    // Thirty simulated seconds pass without an answer.
    EXPECT_EQ(read.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    // Supplying the data is the only thing that ends the read.
    Call(port, "bulk-in 64");
    IoResult r = read.get();
    EXPECT_EQ(r.status, STATUS_SUCCESS);
    EXPECT_EQ(r.information, 64u);
}

// A request code below 0x80 puts the handle's time-out back to 15 s even after it was set to 0. A
// read with no data is therefore cancelled, and only after some real time has passed.
TEST_F(DriverTest, ControlRequestBelow0x80RestoresTheFifteenSecondTimeOut) {
    Plug();
    auto file = Open();
    ASSERT_EQ(SetTimeout(*file, 0).status, STATUS_SUCCESS);
    UsbSetupBlock block{0x40, 0x10, 0, 0, 0, 0};
    ASSERT_EQ(Control(*file, IOCTL_USBOVX_SEND_USB_REQUEST, &block, sizeof block, nullptr, 0).status, STATUS_SUCCESS);
    std::vector<unsigned char> buffer(64);
    auto started = std::chrono::steady_clock::now();
    IoResult r = Io().Read(*file, buffer.data(), 64);
    EXPECT_EQ(r.status, STATUS_CANCELLED) << "15 s time-out again";
    // A lower bound on the elapsed time, so the read must have ended by the time-out rather than
    // at once.
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(140));
}


// Only one transfer may run on the device at a time, even across handles. A write on another
// handle while a read waits is refused with no bytes.
TEST_F(DriverTest, SecondTransferWhileOneIsInProgressIsRefused) {
    int port = Plug();
    auto file = Open();
    auto other = Open();
    ASSERT_EQ(SetTimeout(*file, 0).status, STATUS_SUCCESS);
    std::vector<unsigned char> buffer(64), out(64);
    auto read = std::async(std::launch::async, [&] { return Io().Read(*file, buffer.data(), 64); });
    // Waits until the read is on the bus; otherwise the write could start first and the roles
    // would swap.
    ASSERT_TRUE(WaitForReadOnTheBus(port));
    IoResult w = Io().Write(*other, out.data(), 64);
    EXPECT_EQ(w.status, STATUS_DELETE_PENDING);
    EXPECT_EQ(w.information, 0u);
    Call(port, "bulk-in 64");
    EXPECT_EQ(read.get().status, STATUS_SUCCESS);
    // The bulk-out counter is cumulative, so the check compares its growth, 64 bytes, not its
    // value.
    std::string before = Call(port, "bulk-out-bytes");
    EXPECT_EQ(Io().Write(*other, out.data(), 64).status, STATUS_SUCCESS);
    EXPECT_EQ(std::stoul(Call(port, "bulk-out-bytes")) - std::stoul(before), 64u);
}

// Eight reads on eight handles race for the one transfer slot. Seven must be refused with
// STATUS_DELETE_PENDING and one must stay pending until data comes.
TEST_F(DriverTest, OfManyReadsStartedAtOnceExactlyOneProceeds) {
    int port = Plug();
    constexpr int kReaders = 8;
    std::vector<std::shared_ptr<OpenFile>> handles;
    for (int i = 0; i < kReaders; ++i) handles.push_back(Open());
    ASSERT_EQ(SetTimeout(*handles[0], 0).status, STATUS_SUCCESS);  // the read that proceeds waits
    std::vector<std::vector<unsigned char>> buffers(kReaders, std::vector<unsigned char>(64));
    // Each reader spins on this flag so all reads start as close together as possible.
    std::atomic<bool> go{false};
    std::vector<std::future<IoResult>> reads;
    for (int i = 0; i < kReaders; ++i) {
        reads.push_back(std::async(std::launch::async, [&, i] {
            while (!go) std::this_thread::yield();
            return Io().Read(*handles[i], buffers[i].data(), 64);
        }));
    }
    go = true;
    // The refused reads end at once, the one that proceeds waits for data:
    // wait for the ends, however long a loaded machine takes to run them.
    auto ended = [&](int i) { return reads[i].wait_for(std::chrono::seconds(0)) == std::future_status::ready; };
    EXPECT_TRUE(ovx::testing::WaitUntil([&] {
        int count = 0;
        for (int i = 0; i < kReaders; ++i) count += ended(i) ? 1 : 0;
        return count >= kReaders - 1;
    }, 60000));
    int refused = 0;
    std::vector<int> pending;
    for (int i = 0; i < kReaders; ++i) {
        if (ended(i)) {
            IoResult r = reads[i].get();
            EXPECT_EQ(r.status, STATUS_DELETE_PENDING);
            ++refused;
        } else {
            pending.push_back(i);
        }
    }
    EXPECT_EQ(refused, kReaders - 1);
    // Exactly one read must still be waiting; two pending reads would mean two claimed the
    // transfer.
    ASSERT_EQ(pending.size(), 1u) << "the transfer in progress is claimed under the lock";
    Call(port, "bulk-in 64");
    EXPECT_EQ(reads[pending[0]].get().status, STATUS_SUCCESS);
}

// The device thread sends 400 packets, each of 16 equal bytes. A packet with mixed bytes would
// show a latch read while being overwritten.
TEST_F(DriverTest, InterruptPacketIsNeverSeenHalfWritten) {
    int port = Plug();
    auto file = Open();
    std::atomic<bool> done{false};
    std::thread device([&] {
        char text[64];
        for (int n = 0; n < 400; ++n) {
            std::string packet;
            for (int i = 0; i < 16; ++i) {
                // Packet n is the byte n & 0xFF written 16 times, e.g. n = 1 gives "0101...01".
                std::snprintf(text, sizeof text, "%02x", n & 0xFF);
                packet += text;
            }
            Call(port, "packet " + packet);
        }
        done = true;
    });
    int seen = 0;
    // Keeps polling until the device thread has finished and at least one packet has been seen.
    while (!done || seen == 0) {
        unsigned char packet[16];
        IoResult r = Control(*file, IOCTL_USBOVX_WAIT_ON_DEVICE_EVENT, nullptr, 0, packet, 16);
        ASSERT_EQ(r.status, STATUS_SUCCESS);
        if (r.information == 16) {
            ++seen;
            for (int i = 1; i < 16; ++i) ASSERT_EQ(packet[i], packet[0]) << "a packet mixed from two";
        }
    }
    device.join();
    EXPECT_GT(seen, 0);
}

// A read of three chunks with no time-out can only end by a cancel. Cancel kind 1, sent on another
// handle, must end it with STATUS_CANCELLED and no bytes.
TEST_F(DriverTest, CancelKindOneEndsTheReadInProgress) {
    int port = Plug();
    auto file = Open();
    auto other = Open();
    std::vector<unsigned char> buffer(0x30000);
    ASSERT_EQ(SetTimeout(*file, 0).status, STATUS_SUCCESS);  // only the cancel can end it
    auto read = std::async(std::launch::async, [&] { return Io().Read(*file, buffer.data(), 0x30000); });
    ASSERT_TRUE(WaitForReadOnTheBus(port));
    ULONG kind = 1;
    EXPECT_EQ(Control(*other, IOCTL_USBOVX_CANCEL_IO, &kind, 4, nullptr, 0).status, STATUS_SUCCESS);
    IoResult r = read.get();
    EXPECT_EQ(r.status, STATUS_CANCELLED);
    EXPECT_EQ(r.information, 0u);
}

// The name after the device selects a pipe by number. With six endpoints only four pipes are kept,
// so pipe 3 reads while pipe 5 is refused.
TEST_F(DriverTest, FileNameUnderTheDeviceChoosesThePipe) {
    int port = Plug("extra=3");  // six endpoints: the driver keeps four
    auto file = Open("USBSCAN0\\3");
    auto beyond = Open("USBSCAN0\\5");
    Call(port, "bulk-in 32");
    std::vector<unsigned char> buffer(32);
    IoResult r = Io().Read(*file, buffer.data(), 32);
    EXPECT_EQ(r.status, STATUS_SUCCESS) << "pipe 3 is the extra bulk IN endpoint 0x84";
    EXPECT_EQ(r.information, 32u);
    EXPECT_EQ(Io().Read(*beyond, buffer.data(), 32).status, STATUS_DELETE_PENDING) << "only four pipes are kept";
    ChannelInfo info{};
    Control(*file, IOCTL_USBOVX_GET_CHANNEL_INFO, nullptr, 0, &info, sizeof info);
    // The channel info through the pipe-3 handle still reports the device's interrupt packet size
    // of 16.
    EXPECT_EQ(info.interruptPacketSize, 16u);
}

}  // namespace
}  // namespace usbovx_test
