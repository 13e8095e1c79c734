// The remote driven directly through the device-model interface: its
// descriptors, identification blocks, every request form, exposures and
// frames, the loader, faults and its timing on the platform clock.
#include "sim_test_support.h"

#include <ovx/sim/firmware.h>

#include <ovx/platform/clock.h>

#include <cstring>
#include <string>

namespace sim_test {
namespace {

using namespace ovx::sim;

// The identification's checksum as the host checks it: bytes 0..117 but
// byte 1, with bytes 112, 113 and 114 each counted as 255.
std::uint16_t HostChecksum(const std::vector<std::uint8_t>& block) {
    // Sums the 117 positions from 0 to 117 other than byte 1, so the total is at most 117 x 255 =
    // 29835 and the 16-bit cast below never truncates. Bytes 112 to 114 always add 3 x 255 = 765,
    // whatever they hold.
    unsigned sum = 0;
    for (int i = 0; i < 118; ++i) {
        if (i == 1) continue;
        if (i == 112 || i == 113 || i == 114) sum += 255;
        else sum += block[i];
    }
    return static_cast<std::uint16_t>(sum);
}
// The stored checksum is big-endian: byte 118 is the high half and byte 119 the low half. Le16 is
// not used here.
bool ChecksumGood(const std::vector<std::uint8_t>& block) {
    return HostChecksum(block) == (block[118] << 8 | block[119]);
}

// Turns the hex text that Call("id") returns into bytes, two digits per byte. The loop stops while
// a pair is still whole, so "ab1" gives the single byte 0xAB and drops the odd last digit.
std::vector<std::uint8_t> FromHex(const std::string& text) {
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
    return bytes;
}

// ---- Descriptors ------------------------------------------------------------------

struct PidCase {
    const char* configuration;
    std::uint16_t pid;
};
// Runs the descriptor test once for each PidCase, building the remote from that case's
// configuration text.
class Descriptors : public RemoteTest, public ::testing::WithParamInterface<PidCase> {};

TEST_P(Descriptors, VendorProductAndThreeEndpoints) {
    Make(GetParam().configuration);
    // Follows the standard USB device descriptor layout: length 18, type 1, vendor id as
    // little-endian at offset 8 and product id at offset 10.
    auto device = remote_->DeviceDescriptor();
    ASSERT_EQ(device.size(), 18u);
    EXPECT_EQ(device[0], 18);
    EXPECT_EQ(device[1], 1);
    EXPECT_EQ(Le16(&device[8]), 0x04CE);
    EXPECT_EQ(Le16(&device[10]), GetParam().pid);
    // The configuration descriptor's total-length field at offset 2 must match the bytes actually
    // returned. Here that is one configuration block (9), one interface block (9) and three
    // endpoint blocks (7 each): 39 bytes.
    auto config = remote_->ConfigurationDescriptor();
    ASSERT_GE(config.size(), 9u);
    EXPECT_EQ(Le16(&config[2]), config.size());
    ASSERT_EQ(config.size(), 9u + 9u + 3u * 7u);
    EXPECT_EQ(config[9 + 4], 3);  // endpoints of the interface
    // Bulk IN 0x81 and bulk OUT 0x02 (attribute 2) of 512 bytes, and interrupt IN 0x83 (attribute
    // 3) of 16 bytes. The high bit of the address marks the IN direction.
    struct { std::uint8_t address, type; std::uint16_t size; } expected[] = {{0x81, 2, 512}, {0x02, 2, 512}, {0x83, 3, 16}};
    for (int i = 0; i < 3; ++i) {
        // Endpoint descriptors follow the 9-byte configuration block and the 9-byte interface
        // block, so the i-th one starts at 18 + 7i. Each carries descriptor type 5.
        const std::uint8_t* endpoint = &config[18 + 7 * i];
        EXPECT_EQ(endpoint[1], 5);
        EXPECT_EQ(endpoint[2], expected[i].address);
        EXPECT_EQ(endpoint[3], expected[i].type);
        EXPECT_EQ(Le16(&endpoint[4]), expected[i].size);
    }
}

// An empty configuration falls back to product id 0xFFF4. A pid key replaces it with exactly the
// value written, hex included.
INSTANTIATE_TEST_SUITE_P(Pids, Descriptors,
                         ::testing::Values(PidCase{"", 0xFFF4}, PidCase{"pid=0xFFF0", 0xFFF0},
                                           PidCase{"pid=0x1234", 0x1234}));

TEST(RemoteConfig, BadTextIsRefused) {
    // Covers an unknown sensor name, a revision that does not fit, an unknown key, a non-numeric
    // serial, a key with no value and an unknown expose-on mode. Each sets the error text and also
    // makes CreateRemote return null.
    for (const char* text :
         {"sensor=film", "revision=0x134", "width=1", "nonsense=1", "serial=abc", "lonely", "expose-on=trigger"}) {
        std::string error;
        ParseRemoteConfig(text, &error);
        EXPECT_FALSE(error.empty()) << text;
        EXPECT_EQ(CreateRemote(std::string(text)), nullptr) << text;
    }
    std::string error;
    // Keys can come in any order, separated by spaces. "redirect-vlstb" picks the redirect sensor
    // with code 11, the VLST B slot of HostTechnology's table.
    auto config = ParseRemoteConfig("sensor=redirect-vlstb size=1 serial=77 revision=0x27 pid=0xFFF0", &error);
    EXPECT_EQ(error, "");
    EXPECT_EQ(config.sensor, SensorKind::Redirect);
    EXPECT_EQ(config.redirectCode, 11);
    EXPECT_EQ(config.serial, 77u);
    EXPECT_EQ(config.revision, 0x27);
    EXPECT_EQ(config.productId, 0xFFF0);
    // A bare redirect key also selects the redirect sensor and takes the number as its code. 256
    // is refused while 3 is taken.
    config = ParseRemoteConfig("redirect=3", &error);
    EXPECT_EQ(error, "");
    EXPECT_EQ(config.sensor, SensorKind::Redirect);
    EXPECT_EQ(config.redirectCode, 3);
    ParseRemoteConfig("redirect=256", &error);
    EXPECT_FALSE(error.empty());
}

// ---- Identification -----------------------------------------------------------------

struct IdCase {
    const char* configuration;
    std::uint8_t typeByte;     // byte 0: type code and size code
    std::uint8_t redirect;     // byte 12
    int technology;            // as the host derives it
    int width, height;
};
// Runs the identification test once per IdCase, comparing the block the remote returns with the
// expected type byte, redirect byte, technology and size.
class Identification : public RemoteTest, public ::testing::WithParamInterface<IdCase> {};

// The host's technology table: type 0 APS (2), 1 redirect, 5 emulator (9),
// 7 wireless (8), 8 and 9 CCD (1), 10 VLST A (5), 11 VLST B (6).
int HostTechnology(int type) {
    // Indexed by the type's low four bits, so no index can overrun the table. 999 marks the
    // redirect type: the caller then looks up byte 12 in the same table. Types the host does not
    // list map to 0.
    static const int table[16] = {2, 999, 0, 0, 0, 9, 0, 8, 1, 1, 5, 6, 0, 0, 0, 0};
    return table[type & 15];
}

TEST_P(Identification, BlockInTheBaseFormWithGoodChecksum) {
    const auto& c = GetParam();
    Make(c.configuration);
    // Base form: an OUT control request with value 0 and index 128 asks for the block, and the
    // block then waits on bulk IN.
    ASSERT_EQ(Out(kReadId, 0, 128), UsbReply::Ack);
    auto block = BulkRead(128);
    ASSERT_TRUE(block);
    ASSERT_EQ(block->size(), 128u);
    const auto& b = *block;
    EXPECT_EQ(b[0], c.typeByte);
    EXPECT_EQ(b[12], c.redirect);
    // The high nibble of byte 0 is the type and the low nibble the size code. Examples: 0x91 gives
    // type 9, so CCD (1), with size code 1. 0x10 gives type 1, the redirect marker, so byte 12 =
    // 11 is looked up instead and yields 6.
    int technology = HostTechnology(b[0] >> 4);
    if (technology == 999) technology = HostTechnology(b[12]);
    EXPECT_EQ(technology, c.technology);
    EXPECT_EQ(Le16(&b[24]), c.width);
    EXPECT_EQ(Le16(&b[26]), c.height);
    // The serial sits little-endian in bytes 2 to 5. Bytes 24 to 27 carry width and height.
    EXPECT_EQ(Le32(&b[2]), 4242u);
    // With no revision or protocol key, byte 112 holds revision 0x34 and byte 114 protocol 4.
    EXPECT_EQ(b[112], 0x34);
    EXPECT_EQ(b[114], 4);
    EXPECT_EQ(b[121], 45);
    EXPECT_TRUE(ChecksumGood(b));
    EXPECT_FALSE(BulkRead(128)) << "one request, one reply";
}

// Size codes choose the dimensions: CCD and VLST at code 0 give 451 x 600, code 1 gives 500 x 750,
// APS code 2 gives 640 x 900 and the emulator gives 256 x 256. Explicit width and height keys
// override them, as in the last case.
INSTANTIATE_TEST_SUITE_P(
    Sensors, Identification,
    ::testing::Values(IdCase{"sensor=emulator serial=4242", 0x50, 0, 9, 256, 256},
                      IdCase{"sensor=ccd serial=4242", 0x80, 0, 1, 451, 600},
                      IdCase{"sensor=ccd9 size=1 serial=4242", 0x91, 0, 1, 500, 750},
                      IdCase{"sensor=aps size=2 serial=4242", 0x02, 0, 2, 640, 900},
                      IdCase{"sensor=vlsta serial=4242", 0xA0, 0, 5, 451, 600},
                      IdCase{"sensor=vlstb size=1 serial=4242", 0xB1, 0, 6, 500, 750},
                      IdCase{"sensor=wireless serial=4242", 0x70, 0, 8, 451, 600},
                      IdCase{"sensor=redirect-vlsta serial=4242", 0x10, 10, 5, 451, 600},
                      IdCase{"sensor=redirect-vlstb serial=4242 width=300 height=400", 0x10, 11, 6, 300, 400}));

TEST_F(RemoteTest, ChecksumIgnoresRevisionSuffixProtocolAndFirmwareState) {
    // 0x34, 0x00, 0x04 in bytes 112..114 sum as 0xFF, 0xFF, 0xFF would.
    Make("revision=0x34 suffix=0 protocol=4 fwstate=0");
    auto a = FromHex(Call("id"));
    Make("revision=0x99 suffix=0xFF protocol=0xFF fwstate=1");
    auto b = FromHex(Call("id"));
    ASSERT_EQ(a.size(), 128u);
    ASSERT_EQ(b.size(), 128u);
    EXPECT_NE(a[112], b[112]);
    EXPECT_NE(a[1], b[1]);
    EXPECT_EQ(a[118], b[118]);
    EXPECT_EQ(a[119], b[119]);
    EXPECT_TRUE(ChecksumGood(a));
    EXPECT_TRUE(ChecksumGood(b));
}

TEST_F(RemoteTest, BadChecksumFaultStrikesNTimes) {
    Make("");
    // The count makes the fault hit exactly the next two identification reads. The third and
    // fourth reads are good again.
    ASSERT_EQ(Call("fault bad-checksum 2"), "ok");
    for (bool good : {false, false, true, true}) {
        ASSERT_EQ(Out(kReadId, 0, 128), UsbReply::Ack);
        auto block = BulkRead(128);
        ASSERT_TRUE(block);
        EXPECT_EQ(ChecksumGood(*block), good);
    }
    // The checksum=bad key spoils the checksum from the start, with no fault command.
    Make("checksum=bad");
    ASSERT_EQ(Out(kReadId, 0, 128), UsbReply::Ack);
    EXPECT_FALSE(ChecksumGood(*BulkRead(128)));
}

// ---- Request forms ------------------------------------------------------------------

TEST_F(RemoteTest, BaseFormStatusIsReadFromBulkIn) {
    // Status layout as checked here: byte 0 is the type byte (0x80 for CCD size 0), byte 1 the
    // state, bytes 4-5 the level, 6-7 the revision, 8-11 the serial and 12-15 all ones.
    Make("sensor=ccd serial=0x01020304 revision=0x28 level=30");
    ASSERT_EQ(Out(kReadStatus), UsbReply::Ack);
    auto status = BulkRead(128);  // the base form reads up to 128 bytes
    ASSERT_TRUE(status);
    ASSERT_EQ(status->size(), 16u);
    EXPECT_EQ((*status)[0], 0x80);
    EXPECT_EQ((*status)[1], 0);
    EXPECT_EQ(Le16(&(*status)[4]), 30);
    EXPECT_EQ(Le16(&(*status)[6]), 0x28);
    EXPECT_EQ(Le32(&(*status)[8]), 0x01020304u);
    EXPECT_EQ(Le32(&(*status)[12]), 0xFFFFFFFFu);
    EXPECT_FALSE(BulkRead(16));
    // A request whose reply is not of its own still gets the status.
    ASSERT_EQ(Out(kSetRampup, 41, 0x0506), UsbReply::Ack);
    EXPECT_EQ(BulkRead(128)->size(), 16u);
    EXPECT_EQ(Call("params"), "width 451 height 600 trigger 0 0 rampup 41 1286");
}

TEST_F(RemoteTest, UnreadReplyIsReplacedByTheNextRequest) {
    Make("");
    // Its status reply is never read, so the identification request must drop it. Otherwise the
    // next read would return 16 bytes instead of the 128-byte block.
    ASSERT_EQ(Out(kSetImageSize, 256, 256), UsbReply::Ack);  // a bare request nobody reads
    ASSERT_EQ(Out(kReadId, 0, 128), UsbReply::Ack);
    auto block = BulkRead(4096);
    ASSERT_TRUE(block);
    EXPECT_EQ(block->size(), 128u);
    // 0x50 is the emulator's type byte, so an empty configuration builds the emulator.
    EXPECT_EQ((*block)[0], 0x50);
    EXPECT_FALSE(BulkRead(16));
}

TEST_F(RemoteTest, InFormAnswersStatusWithFieldsNotSent) {
    Make("sensor=vlsta serial=99 fwstate=1");
    std::vector<std::uint8_t> reply;
    // The IN form returns the status in the control data stage. In that reply bytes 4 to 15 are
    // all 0xFF, even though the bulk status shows revision 0x34 and serial 99.
    ASSERT_EQ(In(kSetImageSize, 300, 400, 16, reply), UsbReply::Ack);
    ASSERT_EQ(reply.size(), 16u);
    EXPECT_EQ(reply[0], 0xA0);
    EXPECT_EQ(reply[1], 0);
    for (int i = 4; i < 16; ++i) EXPECT_EQ(reply[i], 0xFF) << i;
    EXPECT_FALSE(BulkRead(16)) << "no bulk reply after an IN request";
    EXPECT_EQ(Call("params").substr(0, 20), "width 300 height 400");
    auto status = Status();
    EXPECT_EQ(Le16(&status[6]), 0x34);
    EXPECT_EQ(Le32(&status[8]), 99u);
    // Parameters travel in the IN form as well.
    ASSERT_EQ(In(kSetTriggerParams, 0x280F, 0x0F07, 16, reply), UsbReply::Ack);
    ASSERT_EQ(In(kSetRampup, 0x29, 0x608, 16, reply), UsbReply::Ack);
    EXPECT_EQ(Call("params"), "width 300 height 400 trigger 10255 3847 rampup 41 1544");
    // An unknown request is refused.
    EXPECT_EQ(In(0x60, 0, 0, 16, reply), UsbReply::Stall);
    EXPECT_EQ(Out(0x60), UsbReply::Stall);
}

TEST_F(RemoteTest, StatusTunnelledThroughBulkOut) {
    Make("serial=5");
    // An 8-byte setup sent down bulk OUT: request type 0x40, request 'R' (the code also used as
    // 0x52 for the status read), wLength 16 in bytes 6-7. Endpoint 0x02 takes all 8 bytes, and the
    // status then appears on bulk IN.
    std::vector<std::uint8_t> setup = {0x40, 'R', 0, 0, 0, 0, 16, 0};
    std::size_t actual = 0;
    ASSERT_EQ(remote_->Transfer(0x02, setup, actual), UsbReply::Ack);
    EXPECT_EQ(actual, 8u);
    auto status = BulkRead(16);
    ASSERT_TRUE(status);
    ASSERT_EQ(status->size(), 16u);
    EXPECT_EQ(Le32(&(*status)[8]), 5u);
    EXPECT_FALSE(BulkRead(16));
}

TEST_F(RemoteTest, CpuBiosWordAndStalledRequests) {
    Make("bios=0x0A0B");
    std::vector<std::uint8_t> word;
    // The loader-stream code with value 7 and index 0xFFFC reads a 2-byte word that the bios key
    // sets.
    ASSERT_EQ(In(kLoaderStream, 7, 0xFFFC, 2, word), UsbReply::Ack);
    ASSERT_EQ(word.size(), 2u);
    EXPECT_EQ(Le16(word.data()), 0x0A0B);
    EXPECT_EQ(Call("fault stall"), "missing argument");
    // The request code may be decimal (82) or hex (0x52). A negative count is refused before any
    // fault is set.
    EXPECT_EQ(Call("fault stall 82 -1"), "bad count");
    // A count of 1 stalls only the next status request, so the one after it is acknowledged again.
    ASSERT_EQ(Call("fault stall 0x52 1"), "ok");
    EXPECT_EQ(Out(kReadStatus), UsbReply::Stall);
    EXPECT_EQ(Out(kReadStatus), UsbReply::Ack);
    EXPECT_EQ(Call("fault gremlins"), "unknown fault");
    EXPECT_EQ(Call("dance"), "unknown command");
}

// ---- Exposures and frames -------------------------------------------------------------

TEST_F(RemoteTest, ArmedExposureOnCallThenFrameOnRequest) {
    // Revision 0x30 with protocol 0 never pushes frames, so the frame only arrives when a data
    // request asks for it.
    Make("sensor=ccd width=64 height=32 fwstate=1 revision=0x30 protocol=0");
    const std::size_t n = 64 * 32 * 2;
    // Index 128 arms the remote. Reading the queued status and taking the latest interrupt packet
    // both show state 1.
    ASSERT_EQ(Out(kTrigger, 0, 128), UsbReply::Ack);
    BulkRead(16);
    auto armed = LatestInterrupt();
    ASSERT_TRUE(armed);
    EXPECT_EQ((*armed)[1], 1);
    EXPECT_EQ(Status()[1], 1);
    // No image yet: the data request has nothing to send.
    ASSERT_EQ(Out(kReadData, 0, n), UsbReply::Ack);
    EXPECT_FALSE(BulkRead(n));
    // Exposing moves the state to 2 and reports 16 in bytes 2-3 of the interrupt packet.
    EXPECT_EQ(Call("expose"), "ok");
    auto ready = LatestInterrupt();
    ASSERT_TRUE(ready);
    EXPECT_EQ((*ready)[1], 2);
    EXPECT_EQ(Le16(&(*ready)[2]), 16);
    EXPECT_FALSE(BulkRead(n)) << "before 0x31 nothing is pushed unasked";
    ASSERT_EQ(Out(kReadData, n >> 16, n & 0xFFFF), UsbReply::Ack);
    auto frame = BulkRead(n);
    ASSERT_TRUE(frame);
    ASSERT_EQ(frame->size(), n);
    // A CCD frame is row-major, so the end word starts the last row: 2 x 64 bytes before the end
    // of the 4096-byte frame.
    EXPECT_EQ(Le32(&(*frame)[n - 2 * 64]), kEndSignature);
    EXPECT_NE(Le16(&(*frame)[0]), 0);
    EXPECT_EQ(Call("frames"), "1");
    auto after = Status();
    // After the frame is read the state becomes 3 and the remote is no longer armed, so a second
    // expose is refused.
    EXPECT_EQ(after[1], 3);
    EXPECT_EQ(Call("expose"), "not armed");
}

TEST_F(RemoteTest, NoiselessFrameIsThePictureInRowsOrColumns) {
    struct Case {
        const char* config;
        int technology, width, height;
        bool rows;
    } cases[] = {{"sensor=ccd width=40 height=30", 1, 40, 30, true},
                 {"sensor=vlsta width=40 height=30", 5, 40, 30, false},
                 {"sensor=emulator", 9, 256, 256, true}};
    for (const Case& c : cases) {
        // noise=0 makes every sample equal to PicturePixel, apart from the two ranges the loop
        // skips.
        Make(std::string(c.config) + " noise=0 fwstate=1 revision=0x30 protocol=0");
        const std::size_t n = static_cast<std::size_t>(c.width) * c.height * 2;
        ASSERT_EQ(Out(kTrigger, 0, 128), UsbReply::Ack);
        BulkRead(16);
        ASSERT_EQ(Call("expose"), "ok");
        ASSERT_EQ(Out(kReadData, static_cast<std::uint16_t>(n >> 16), static_cast<std::uint16_t>(n)), UsbReply::Ack);
        auto frame = BulkRead(n);
        ASSERT_TRUE(frame && frame->size() == n) << c.config;
        int mismatches = 0;
        for (int r = 0; r < c.height; ++r)
            for (int col = 0; col < c.width; ++col) {
                // Row-major sensors store pixel (r, col) at r x width + col. VLST A stores columns
                // with rows reversed: at = col x height + (height - 1 - r). At 40 x 30, pixel (0,
                // 0) lands at 29 and pixel (29, 0) at 0.
                std::size_t at = c.rows ? static_cast<std::size_t>(r) * c.width + col
                                        : static_cast<std::size_t>(col) * c.height + (c.height - 1 - r);
                std::size_t line = c.rows ? static_cast<std::size_t>(c.width) : static_cast<std::size_t>(c.height);
                // Samples are 2 bytes, so n / 2 is the sample count. At 40 x 30 that is 1200
                // samples, and the last line covers samples 1170 to 1199, which hold the end
                // signature.
                if (at == 0 || at >= n / 2 - line) continue;  // the first sample's guard, the signature's line
                if (Le16(&(*frame)[2 * at]) != ovx::sim::PicturePixel(c.technology, c.width, c.height, r, col))
                    ++mismatches;
            }
        EXPECT_EQ(mismatches, 0) << c.config;
    }
}

TEST_F(RemoteTest, ReportsItsStatusOnceAsItStarts) {
    Make("sensor=vlsta fwstate=1 revision=0x34 serial=99");
    // Creating the remote queues one status packet on the interrupt endpoint. Its high nibble 10
    // matches the VLST A type byte 0xA0, and state 0 means idle.
    auto first = Interrupt();
    ASSERT_TRUE(first);
    EXPECT_EQ((*first)[0] >> 4, 10);
    EXPECT_EQ((*first)[1], 0) << "idle";
    EXPECT_EQ(Le16(&(*first)[6]), 0x34);
    EXPECT_EQ(Le32(&(*first)[8]), 99u);
    EXPECT_FALSE(Interrupt()) << "nothing more until something changes";
}

TEST_F(RemoteTest, SaysWhatStatusPacketsTheHostHasYetToTakeAndItsLooksSince) {
    Make("sensor=vlsta fwstate=1 revision=0x34");
    // naks counts the interrupt polls that found nothing since the last packet was taken. A
    // successful take resets it to 0.
    EXPECT_EQ(Call("interrupts"), "queued 1 naks 0") << "the start's report";
    ASSERT_TRUE(Interrupt());
    EXPECT_EQ(Call("interrupts"), "queued 0 naks 0");
    EXPECT_FALSE(Interrupt());
    EXPECT_FALSE(Interrupt());
    EXPECT_EQ(Call("interrupts"), "queued 0 naks 2");
    std::vector<std::uint8_t> reply;
    // Arming changes the state and so queues a new packet. The nak count stays at 2 until that
    // packet is taken.
    ASSERT_EQ(In(kTrigger, 0, 128, 16, reply), UsbReply::Ack);  // arming: a change of state
    EXPECT_EQ(Call("interrupts"), "queued 1 naks 2");
    ASSERT_TRUE(Interrupt());
    EXPECT_EQ(Call("interrupts"), "queued 0 naks 0");
}

// Pulled out as a request comes: the Nth such request is never answered
// and the remote leaves the bus for good; other requests do not count.
TEST_F(RemoteTest, LeavesTheBusAtTheNthRequestOfACode) {
    Make("sensor=ccd fwstate=1 revision=0x30 protocol=0");
    EXPECT_EQ(Call("fault leave"), "missing argument");
    // Only status requests (0x52) count toward 3: the identification read in between does not
    // advance the count.
    ASSERT_EQ(Call("fault leave 0x52 3"), "ok");
    EXPECT_EQ(Out(kReadStatus), UsbReply::Ack);
    EXPECT_EQ(Out(kReadId, 0, 128), UsbReply::Ack);
    EXPECT_EQ(Out(kReadStatus), UsbReply::Ack);
    EXPECT_EQ(port_.leaves, 0);
    // The third status request gets a NAK instead of an answer. The remote then leaves the port
    // with kNoReturn as its away time, so it does not come back by itself.
    EXPECT_EQ(Out(kReadStatus), UsbReply::Nak);
    EXPECT_EQ(port_.leaves, 1);
    EXPECT_EQ(port_.lastAwayMs, ovx::kernel::UsbPort::kNoReturn);
    EXPECT_EQ(Out(kReadStatus), UsbReply::Stall) << "nothing answers while it is away";
    // ComeBack puts the remote back on the bus. Since the fault fires once, the next status
    // request is acknowledged.
    ComeBack();
    EXPECT_EQ(Out(kReadStatus), UsbReply::Ack) << "the fault struck once";
}

TEST_F(RemoteTest, CountsRequestsByCode) {
    Make("sensor=ccd fwstate=1 revision=0x30 protocol=0");
    std::vector<std::uint8_t> reply;
    ASSERT_EQ(Out(kReadStatus), UsbReply::Ack);
    // The OUT and IN forms of the status request add to the same per-code count, so it reaches 2.
    ASSERT_EQ(In(kReadStatus, 0, 0, 16, reply), UsbReply::Ack);
    ASSERT_EQ(Out(kReadId, 0, 128), UsbReply::Ack);
    EXPECT_EQ(Call("count 0x52"), "2");
    // The count command takes decimal as well: 72 is 0x48, the identification read done once
    // above.
    EXPECT_EQ(Call("count 72"), "1");
    EXPECT_EQ(Call("count 0x4A"), "0");
    // Codes are single bytes, so 256 is refused, as is text that is not a number.
    EXPECT_EQ(Call("count 256"), "bad request code");
    EXPECT_EQ(Call("count x"), "bad request code");
}

TEST_F(RemoteTest, NoSensorFirmwareNoImage) {
    Make("fwstate=0");
    // With no sensor firmware the trigger is acknowledged but does not arm: the state stays 0 and
    // expose is refused.
    ASSERT_EQ(Out(kTrigger, 0, 128), UsbReply::Ack);
    EXPECT_EQ(Status()[1], 0);
    EXPECT_EQ(Call("expose"), "not armed");
}

TEST_F(RemoteTest, AutomaticAcquisitionPushesFramesAndRearms) {
    Make("sensor=emulator fwstate=1 revision=0x34");
    const std::size_t n = 256 * 256 * 2;
    std::vector<std::uint8_t> reply;
    // Index 2 arms automatic acquisition. The status reports state 1 with 2 in bytes 2-3.
    ASSERT_EQ(In(kTrigger, 0, 2, 16, reply), UsbReply::Ack);
    EXPECT_EQ(reply[1], 1);
    EXPECT_EQ(Le16(&reply[2]), 2);
    for (int shot = 1; shot <= 2; ++shot) {
        ASSERT_EQ(Call("expose"), "ok");
        // Each exposure sends an interrupt packet with state 2 and 64 in bytes 2-3.
        auto packet = LatestInterrupt();
        ASSERT_TRUE(packet);
        EXPECT_EQ((*packet)[1], 2);
        EXPECT_EQ(Le16(&(*packet)[2]), 64);
        // At revision 0x34 the frame is pushed onto bulk IN without a data request. Its end word
        // starts the last 256-pixel row, 512 bytes from the end. The remote then re-arms itself,
        // so the state returns to 1 and the mode word is still 2.
        auto frame = BulkRead(n);  // no request: the frame was pushed
        ASSERT_TRUE(frame);
        ASSERT_EQ(frame->size(), n);
        EXPECT_EQ(Le32(&(*frame)[n - 512]), kEndSignature);
        auto status = Status();
        EXPECT_EQ(status[1], 1) << "armed again";
        EXPECT_EQ(Le16(&status[2]), 2);
        EXPECT_EQ(Call("frames"), std::to_string(shot));
    }
    // A trigger with index 0 cancels: the state returns to idle and expose is refused.
    ASSERT_EQ(In(kTrigger, 0, 0, 16, reply), UsbReply::Ack);  // cancel
    EXPECT_EQ(Status()[1], 0);
    EXPECT_EQ(Call("expose"), "not armed");
}

TEST_F(RemoteTest, PushedFrameWaitsBehindAnswersAndComesOnce) {
    // Revision 0x31 pushes frames. A 32 x 16 frame is 1024 bytes, with the end word 64 bytes from
    // the end.
    Make("sensor=ccd width=32 height=16 fwstate=1 revision=0x31");
    std::vector<std::uint8_t> reply;
    ASSERT_EQ(In(kTrigger, 0, 128, 16, reply), UsbReply::Ack);
    ASSERT_EQ(Call("expose"), "ok");
    // An identification read while the frame waits gets the block.
    ASSERT_EQ(Out(kReadId, 0, 128), UsbReply::Ack);
    auto block = BulkRead(128);
    ASSERT_TRUE(block);
    EXPECT_EQ(block->size(), 128u);
    EXPECT_TRUE(ChecksumGood(*block));
    // A data request takes the pushed frame as its answer: one frame.
    ASSERT_EQ(Out(kReadData, 0, 1024), UsbReply::Ack);
    auto frame = BulkRead(1024);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->size(), 1024u);
    EXPECT_EQ(Le32(&(*frame)[1024 - 64]), kEndSignature);
    EXPECT_FALSE(BulkRead(1024));
    EXPECT_EQ(Call("frames"), "1");
    // Without a request the pushed frame is read after the answer.
    ASSERT_EQ(In(kTrigger, 0, 128, 16, reply), UsbReply::Ack);
    ASSERT_EQ(Call("expose"), "ok");
    // With no data request, the status answer comes first and the pushed frame follows it.
    ASSERT_EQ(Out(kReadStatus), UsbReply::Ack);
    EXPECT_EQ(BulkRead(128)->size(), 16u);
    EXPECT_EQ(BulkRead(1024)->size(), 1024u);
    EXPECT_EQ(Call("frames"), "2");
}

TEST_F(RemoteTest, BlockLayoutEndsWithSignatureOfALine) {
    Make("sensor=vlsta width=40 height=30 fwstate=1 revision=0x30");
    const std::size_t n = 40 * 30 * 2;
    ASSERT_EQ(Out(kTrigger, 0, 128), UsbReply::Ack);
    ASSERT_EQ(Call("expose"), "ok");
    // A count beyond the frame gets the frame, nothing more.
    ASSERT_EQ(Out(kReadData, 0xFFFF, 0xFFFF), UsbReply::Ack);
    auto frame = BulkRead(4 * n);
    ASSERT_TRUE(frame);
    ASSERT_EQ(frame->size(), n);
    // W lines of H samples: the end word starts the last line (2 x height
    // bytes from the end), not the last row of width pixels.
    EXPECT_EQ(Le32(&(*frame)[n - 2 * 30]), kEndSignature);
    EXPECT_NE(Le32(&(*frame)[n - 2 * 40]), kEndSignature);
}

TEST_F(RemoteTest, ApsByteCountTriggerReturnsTheFourSubFrames) {
    Make("sensor=aps fwstate=1 revision=0x34");
    ASSERT_EQ(Out(kSetImageSize, 100, 100), UsbReply::Ack);
    BulkRead(16);
    // z = 2 x 396 x 100 + 65536 = 79200 + 65536 = 144736. It is sent as value = z >> 16 = 2 and
    // index = z & 0xFFFF = 13664. Sending a byte count arms a single read that waits for the
    // exposure.
    const std::uint32_t z = 144736;  // 2 x (4 x 100 - 4) x 100 + 65536
    ASSERT_EQ(Out(kTrigger, z >> 16, z & 0xFFFF), UsbReply::Ack);
    EXPECT_FALSE(BulkRead(z)) << "the frame waits for the exposure";
    ASSERT_EQ(Call("expose"), "ok");
    auto frame = BulkRead(z);
    ASSERT_TRUE(frame);
    ASSERT_EQ(frame->size(), z);
    EXPECT_NE(Le16(&(*frame)[0]), 0);
    // Four sub-frames of 99 x 100 samples each, 39600 samples in all. The fourth, starting at
    // sample 3 x sub, is the dark frame.
    const std::size_t sub = 99 * 100;
    // Exposures are brighter than the dark frame that follows them.
    EXPECT_GT(Le16(&(*frame)[0]), Le16(&(*frame)[2 * 3 * sub]));
    // The last sample of the four sub-frames is nonzero, while the first byte past them (sample 4
    // x sub, byte 79200) is zero: the rest of the z bytes is zero filling.
    EXPECT_NE(Le16(&(*frame)[2 * (4 * sub - 1)]), 0);
    EXPECT_EQ(Le16(&(*frame)[2 * 4 * sub]), 0);
    EXPECT_EQ(Call("frames"), "1");
}

// With expose-on=read the exposure waits for the host, not for a clock: its
// first look at bulk IN after a request arms the remote takes it, and that
// look already gets what follows. A look with nothing armed takes none.
struct LookCase {
    // Used as the gtest name suffix of each instantiated case.
    const char* name;
    const char* config;          // of a 16 x 8 CCD with sensor firmware
    std::uint16_t value, index;  // the trigger
    std::size_t firstLook;       // bytes the first look after it gets (0: NAK)
    int answeredState;           // the state in the status it gets (-1: it gets the frame)
    const char* stateAfter;
    const char* frames;          // frames sent in full after that look
};
// Parameterised over LookCase, building a 16 x 8 CCD with noise off and sensor firmware loaded,
// plus the case's own keys.
class ExposureOnRead : public RemoteTest, public ::testing::WithParamInterface<LookCase> {};

TEST_P(ExposureOnRead, ComesWithTheFirstLookAfterArming) {
    const LookCase& c = GetParam();
    Make(std::string("sensor=ccd width=16 height=8 noise=0 fwstate=1 ") + c.config);
    // Before any trigger a bulk read finds nothing, and that look does not start an exposure.
    EXPECT_FALSE(BulkRead(16)) << "nothing armed, nothing to send";
    ASSERT_EQ(Out(kTrigger, c.value, c.index), UsbReply::Ack);
    EXPECT_EQ(Call("state").substr(0, 7), "state 1") << "armed, not yet exposed";
    // With firstLook 0 the look reads up to 256 bytes and expects a NAK. Otherwise it reads
    // exactly the expected size.
    auto got = BulkRead(c.firstLook ? c.firstLook : 256);
    if (c.firstLook == 0) {
        EXPECT_FALSE(got);
    } else {
        ASSERT_TRUE(got);
        ASSERT_EQ(got->size(), c.firstLook);
        if (c.answeredState >= 0) EXPECT_EQ((*got)[1], c.answeredState);
        else EXPECT_EQ(Le32(&(*got)[c.firstLook - 2 * 16]), kEndSignature);
    }
    EXPECT_EQ(Call("state").substr(0, 7), c.stateAfter);
    EXPECT_EQ(Call("frames"), c.frames);
}

INSTANTIATE_TEST_SUITE_P(
    Triggers, ExposureOnRead,
    ::testing::Values(
        // The single-request read: the frame answers the look.
        LookCase{"ByteCountTrigger", "revision=0x17 expose-on=read", 0, 256, 256, -1, "state 3", "1"},
        // The trigger's own status reply was made before the exposure.
        LookCase{"ArmingRequest", "revision=0x30 protocol=0 expose-on=read", 0, 128, 16, 1, "state 2", "0"},
        LookCase{"WithoutTheKey", "revision=0x17", 0, 256, 0, -1, "state 1", "0"}),
    [](const ::testing::TestParamInfo<LookCase>& info) { return std::string(info.param.name); });

// ---- Frame faults ---------------------------------------------------------------------

struct FrameFault {
    const char* fault;
    // Sizes for the 32 x 16 frame: short 100 removes 100 bytes (924), truncate stops at 512,
    // no-signature keeps all 1024 bytes.
    std::size_t expectedSize;  // of a 32 x 16 frame (1024 bytes)
    bool stops;                // the rest never comes
    bool signature;
};
class FrameFaults : public RemoteTest, public ::testing::WithParamInterface<FrameFault> {};

TEST_P(FrameFaults, StrikeOnceThenFramesAreWhole) {
    Make("sensor=ccd width=32 height=16 fwstate=1 revision=0x30");
    ASSERT_EQ(Call(GetParam().fault), "ok");
    for (int shot = 0; shot < 2; ++shot) {
        ASSERT_EQ(Out(kTrigger, 0, 128), UsbReply::Ack);
        ASSERT_EQ(Call("expose"), "ok");
        ASSERT_EQ(Out(kReadData, 0, 1024), UsbReply::Ack);
        bool stopped = false;
        auto frame = BulkRead(1024, &stopped, 256);
        ASSERT_TRUE(frame);
        // Each fault here is set with a count of 1, so only the first shot is faulty. The second
        // must be whole and signed.
        bool faulty = shot == 0;
        EXPECT_EQ(frame->size(), faulty ? GetParam().expectedSize : 1024u);
        EXPECT_EQ(stopped, faulty && GetParam().stops);
        // The signature is checked only on full-size frames. For the no-signature fault it must
        // then be missing on shot 0.
        if (frame->size() == 1024) {
            EXPECT_EQ(Le32(&(*frame)[1024 - 64]) == kEndSignature, !faulty || GetParam().signature);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, FrameFaults,
                         ::testing::Values(FrameFault{"fault short 100 1", 924, false, true},
                                           FrameFault{"fault truncate 1", 512, true, true},
                                           FrameFault{"fault no-signature 1", 1024, false, false}));

TEST_F(RemoteTest, NakStuckStatusAndBusyUntilCleared) {
    Make("fwstate=1 revision=0x30");
    // While the nak fault holds, the status reply stays unsent. "clear" lifts it and wakes the
    // port, and the queued 16 bytes then arrive.
    ASSERT_EQ(Call("fault nak"), "ok");
    ASSERT_EQ(Out(kReadStatus), UsbReply::Ack);
    EXPECT_FALSE(BulkRead(16));
    int wakes = port_.wakes;
    ASSERT_EQ(Call("clear"), "ok");
    EXPECT_GT(port_.wakes, wakes);
    EXPECT_EQ(BulkRead(16)->size(), 16u);

    ASSERT_EQ(Call("fault status-stuck"), "ok");
    // With the status stuck the trigger still arms, but the reported state stays 0. After "clear"
    // the real state 1 shows through.
    ASSERT_EQ(Out(kTrigger, 0, 128), UsbReply::Ack);
    EXPECT_EQ(Status()[1], 0) << "the state does not move";
    ASSERT_EQ(Call("clear"), "ok");
    EXPECT_EQ(Status()[1], 1);

    // The busy fault sets byte 2 of the status to 128 until cleared.
    ASSERT_EQ(Call("fault busy"), "ok");
    EXPECT_EQ(Status()[2], 128);
    ASSERT_EQ(Call("clear"), "ok");
    EXPECT_NE(Status()[2], 128);
}

// ---- Sensor firmware loader -------------------------------------------------------------

std::vector<std::uint8_t> Packet(std::uint8_t stream, std::vector<std::uint8_t> payload) {
    // B6 C3, length (header 'd' and payload), stream, 'd', payload, 0 0.
    std::uint16_t length = static_cast<std::uint16_t>(1 + payload.size());
    // Six header bytes, the payload and two trailing zeros: payload + 8 bytes. The little-endian
    // length counts 'd' plus the payload, so 10 payload bytes give length 11 and 18 bytes in all.
    std::vector<std::uint8_t> packet(payload.size() + 8, 0);
    packet[0] = 0xB6;
    packet[1] = 0xC3;
    packet[2] = static_cast<std::uint8_t>(length);
    packet[3] = static_cast<std::uint8_t>(length >> 8);
    packet[4] = stream;
    packet[5] = 'd';
    for (std::size_t i = 0; i < payload.size(); ++i) packet[6 + i] = payload[i];
    return packet;
}

TEST_F(RemoteTest, LoaderStartsSensorFirmware) {
    // fwstate=0 starts with no sensor firmware.
    Make("sensor=emulator fwstate=0 autostatus=0");
    auto obj = Packet(2, SensorWords(FirmwareKind::Sensor, 9, 0x34, 10));
    EXPECT_EQ(obj.size(), 18u);  // 'd' and 10 payload bytes: 18 on the wire, length field 11
    EXPECT_EQ(obj[2], 11);
    // The wValue of each loader request must equal the stream byte inside its packet.
    EXPECT_EQ(OutData(kLoaderStream, 2, 0, obj), UsbReply::Ack);
    EXPECT_EQ(OutData(kLoaderStream, 3, 0, Packet(3, {1, 2, 3})), UsbReply::Ack);
    EXPECT_FALSE(BulkRead(16)) << "loader packets have no bulk reply";
    // Words alone do not start the firmware: the state remains 0 until the stream-6 packet.
    EXPECT_EQ(Status()[1], 0);
    // The empty stream-6 packet starts the loaded words. The identification's byte 1 becomes 1,
    // the load is counted, and both the status and the interrupt packet report 1 in bytes 2-3.
    EXPECT_EQ(OutData(kLoaderStream, 6, 0, Packet(6, {})), UsbReply::Ack);
    auto status = Status();
    EXPECT_EQ(Le16(&status[2]), 1) << "automatic status after a firmware load";
    EXPECT_EQ(FromHex(Call("id"))[1], 1);
    EXPECT_EQ(Call("loads"), "1");
    auto packet = LatestInterrupt();
    ASSERT_TRUE(packet);
    EXPECT_EQ(Le16(&(*packet)[2]), 1);
}

TEST_F(RemoteTest, LoaderRefusesBadPacketsAndRejectedFirmware) {
    Make("fwstate=0");
    auto good = Packet(2, SensorWords(FirmwareKind::Sensor, 9, 0x34, 64));
    auto badMagic = good;
    badMagic[0] = 0xB7;
    auto badLength = good;
    // The real length field is 1 + 64 = 65, so 9 no longer matches the packet.
    badLength[2] = 9;
    EXPECT_EQ(OutData(kLoaderStream, 2, 0, badMagic), UsbReply::Stall);
    EXPECT_EQ(OutData(kLoaderStream, 2, 0, badLength), UsbReply::Stall);
    EXPECT_EQ(OutData(kLoaderStream, 3, 0, good), UsbReply::Stall) << "stream type differs from wValue";
    // Two bytes hold the magic but no length, stream or header, so the packet is refused.
    EXPECT_EQ(OutData(kLoaderStream, 2, 0, {0xB6, 0xC3}), UsbReply::Stall);
    EXPECT_EQ(OutData(kLoaderStream, 7, 0, {0xB6, 0xC3, 0, 0, 7, 0, 0}), UsbReply::Stall) << "no header";
    EXPECT_EQ(OutData(kLoaderStream, 9, 0, Packet(9, {1, 2})), UsbReply::Stall) << "no such stream";
    auto noD = Packet(2, {1, 2});
    noD[5] = 'x';
    EXPECT_EQ(OutData(kLoaderStream, 2, 0, noD), UsbReply::Stall);
    // Start without words runs nothing.
    EXPECT_EQ(OutData(kLoaderStream, 6, 0, Packet(6, {})), UsbReply::Ack);
    EXPECT_EQ(FromHex(Call("id"))[1], 0);
    // The rejection hits one load only. The next identical load and start set byte 1 to 1.
    ASSERT_EQ(Call("fault firmware-reject 1"), "ok");
    EXPECT_EQ(OutData(kLoaderStream, 2, 0, good), UsbReply::Ack);
    EXPECT_EQ(OutData(kLoaderStream, 6, 0, Packet(6, {})), UsbReply::Ack);
    EXPECT_EQ(FromHex(Call("id"))[1], 0) << "rejected firmware does not run";
    EXPECT_EQ(OutData(kLoaderStream, 2, 0, good), UsbReply::Ack);
    EXPECT_EQ(OutData(kLoaderStream, 6, 0, Packet(6, {})), UsbReply::Ack);
    EXPECT_EQ(FromHex(Call("id"))[1], 1);
}

// ---- Timing on the platform clock -------------------------------------------------------

class ClockedRemote : public RemoteTest {
protected:
    // The manual clock makes timed behaviour move only when the test advances it.
    void SetUp() override { ovx::platform::UseManualClock(); }
    // The base teardown runs first, so the remote is gone before the real clock comes back.
    void TearDown() override {
        RemoteTest::TearDown();
        ovx::platform::UseRealClock();
    }
};

TEST_F(ClockedRemote, ExposureAfterDelayBusyTimeAndResetReturn) {
    Make("sensor=emulator fwstate=1 revision=0x34 expose-after=3000 busy-ms=2000 reset-ms=1500");
    std::vector<std::uint8_t> reply;
    ASSERT_EQ(In(kTrigger, 0, 128, 16, reply), UsbReply::Ack);
    // One millisecond short of expose-after. The 20 ms sleep leaves time for an early exposure to
    // show in the status before the state is checked.
    ovx::platform::AdvanceManualClock(2999);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(Status()[1], 1) << "not yet exposed";
    ovx::platform::AdvanceManualClock(1);
    // The last millisecond reaches 3000. Eventually polls until the exposure shows as state 2.
    ASSERT_TRUE(Eventually([&] { return Status()[1] == 2; }));
    auto frame = BulkRead(256 * 256 * 2);  // pushed at this revision
    ASSERT_TRUE(frame);
    // busy-ms starts after the frame: byte 2 reads 128 until the clock moves on by 2000 ms.
    EXPECT_EQ(Status()[2], 128) << "busy after the frame";
    ovx::platform::AdvanceManualClock(2000);
    ASSERT_TRUE(Eventually([&] { return Status()[2] != 128; }));

    // A reset loses the sensor firmware, answers nothing while the remote
    // restarts and re-enumerates when it is back.
    ASSERT_EQ(Out(kReset), UsbReply::Ack);
    EXPECT_EQ(In(kReadStatus, 0, 0, 16, reply), UsbReply::Stall);
    ASSERT_EQ(port_.leaves, 1) << "leaves the bus";
    EXPECT_EQ(port_.lastAwayMs, 1500u);
    ComeBack();
    // After coming back the sensor firmware is gone: byte 1 of the identification is 0 and the
    // state is idle.
    EXPECT_EQ(FromHex(Call("id"))[1], 0);
    EXPECT_EQ(Status()[1], 0);
}

}  // namespace
}  // namespace sim_test

namespace sim_test {
namespace {

// Whatever a host sends, the remote answers within its buffers and keeps
// answering: random setups, data stages, bulk writes and reads.
class RandomTraffic : public RemoteTest, public ::testing::WithParamInterface<std::uint32_t> {};

TEST_P(RandomTraffic, NeverBreaksTheRemote) {
    // Tunnelled resets come back at once.
    Make("sensor=ccd width=16 height=8 fwstate=1 revision=0x34 expose-after=0 reset-ms=0");
    std::uint32_t seed = GetParam();
    // A linear congruential generator over 32 bits. Shifting right by 8 drops the low bits, which
    // vary least.
    auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    // Known request codes mixed with 0xFF, 0x00 and 0x77, which the remote must refuse without
    // harm.
    const std::uint8_t requests[] = {0x48, 0x49, 0x4A, 0x4C, 0x4D, 0x4E, 0x50, 0x51, 0x52, 0x53, 0xFF, 0x00, 0x77};
    int leaves = 0;
    for (int i = 0; i < 20000; ++i) {
        // A change in the port's leave count means a reset or a leave happened, so the remote is
        // brought back before the next step.
        if (port_.leaves != leaves) {  // a reset: back at once
            leaves = port_.leaves;
            ComeBack();
        }
        std::size_t actual = 0;
        std::uint8_t request = requests[next() % sizeof requests];
        // One draw in four gives any 16-bit value. Otherwise the value falls between 0 and 299.
        std::uint16_t value = static_cast<std::uint16_t>(next() % 4 == 0 ? next() : next() % 300);
        std::uint16_t index = static_cast<std::uint16_t>(next() % 4 == 0 ? next() : next() % 300);
        std::vector<std::uint8_t> data(next() % 40);
        for (auto& b : data) b = static_cast<std::uint8_t>(next());
        if (next() % 3 == 0 && data.size() >= 7) {  // something like a loader packet
            data[0] = 0xB6;
            data[1] = 0xC3;
            // The correct length is 1 + (size - 8) = size - 7. The draw gives size - 8, size - 7
            // or size - 6, so only one in three is right. For a 20-byte buffer: 12, 13 or 14, and
            // only 13 matches.
            data[2] = static_cast<std::uint8_t>(data.size() - 7 + (next() % 3) - 1);
            data[3] = 0;
            data[4] = static_cast<std::uint8_t>(value);
            data[5] = 'd';
        }
        // Picks an OUT control request with data, an IN control request, a bulk OUT write, a bulk
        // IN read of 1 to 600 bytes, or an expose or state command followed by an interrupt poll.
        switch (next() % 5) {
        case 0:
            remote_->Control(UsbSetup{0x40, request, value, index, static_cast<std::uint16_t>(data.size())}, data,
                             actual);
            EXPECT_LE(actual, data.size());
            break;
        case 1: {
            std::vector<std::uint8_t> reply(next() % 20);
            remote_->Control(UsbSetup{0xC0, request, value, index, static_cast<std::uint16_t>(reply.size())}, reply,
                             actual);
            EXPECT_LE(actual, reply.size());
            break;
        }
        case 2:
            // Buffers of at least 8 bytes become an 8-byte vendor setup sent down bulk OUT, the
            // tunnelled form. Shorter ones go down as they are.
            if (data.size() >= 8) {
                data.resize(8);
                data[0] = 0x40;
            }
            remote_->Transfer(0x02, data, actual);
            break;
        case 3: {
            std::vector<std::uint8_t> chunk(next() % 600 + 1);
            if (remote_->Transfer(0x81, chunk, actual) == UsbReply::Ack) {
                EXPECT_LE(actual, chunk.size());
            }
            break;
        }
        default:
            Call(next() % 2 ? "expose" : "state");
            Interrupt();
        }
    }
    // Still the remote it was.
    ASSERT_EQ(Call("clear"), "ok");
    ASSERT_TRUE(Eventually([&] { return Out(kReadStatus) == UsbReply::Ack; }));
    while (BulkRead(1 << 16)) {
    }
    ASSERT_EQ(Out(kReadId, 0, 128), UsbReply::Ack);
    auto block = BulkRead(128);
    ASSERT_TRUE(block);
    EXPECT_EQ(block->size(), 128u);
    EXPECT_EQ((*block)[0], 0x80);
}

// Each seed drives its own 20000-step sequence.
INSTANTIATE_TEST_SUITE_P(Seeds, RandomTraffic, ::testing::Values(12345u, 777u, 2026u, 31u));

}  // namespace
}  // namespace sim_test
