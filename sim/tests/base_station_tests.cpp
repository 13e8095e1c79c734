// The wireless base station model driven directly: enumeration, the image
// download, registers and registration, the status packets, the
// identification and image reads, damaged lines and faults.
#include "sim_test_support.h"

#include <ovx/sim/base_station.h>
#include <ovx/sim/firmware.h>

namespace {

using namespace sim_test;
using ovx::sim::FirmwareKind;

class BaseStationTest : public RemoteTest {
protected:
    // Creates the station from the configuration and attaches it to the fixture's port.
    // ASSERT_TRUE in a void helper only returns from the helper, so after a failed creation
    // remote_ stays empty and the calling test goes on.
    void MakeStation(const std::string& configuration) {
        std::string error;
        remote_ = ovx::sim::CreateBaseStation(configuration, &error);
        ASSERT_TRUE(remote_) << configuration << ": " << error;
        remote_->Attach(&port_);
    }
    // The host's download: every word of the image from 0xA000, then the
    // program request at 0xAF00.
    void Download(const std::vector<std::uint8_t>& image) {
        // Pairs bytes little-endian into words, so bytes 0x12, 0x34 at offset i become word 0x3412
        // written to 0xA000 + i. The i + 1 < size bound drops a trailing odd byte rather than
        // reading past the end.
        for (std::size_t i = 0; i + 1 < image.size(); i += 2)
            ASSERT_EQ(Out(ovx::sim::kWriteWord, static_cast<std::uint16_t>(image[i] | image[i + 1] << 8),
                          static_cast<std::uint16_t>(0xA000 + i)),
                      UsbReply::Ack);
        // The download counts only once this request at 0xAF00 is acknowledged, after every word
        // has been written.
        ASSERT_EQ(Out(ovx::sim::kProgram, 0, 0xAF00), UsbReply::Ack);
    }
    // Sends a base image of revision 0x34 at the base's own size; the tests below need it to bring
    // firmware to "1".
    void Start() { Download(ovx::sim::RemoteImage(FirmwareKind::Base, 0x34, ovx::sim::kBaseImageSize)); }
    // Polls until the newest packet has this state in byte 0 and these flags in byte 1. Because
    // last_ survives between calls, a match left by an earlier packet succeeds even if no new
    // packet arrives.
    bool WaitStatus(std::uint8_t state, std::uint8_t flags) {
        return Eventually([&] {
            auto packet = LatestInterrupt();
            if (packet) last_ = *packet;
            return last_[0] == state && last_[1] == flags;
        });
    }
    // Takes what is latched, then waits for two more packets: without a
    // change the station latches one each status period, so a whole period
    // of its clock has passed by the second (the newest in last_).
    bool WaitStatusPeriod() {
        // Taking the latched packet first means every packet counted below was latched after this
        // call began.
        if (auto packet = LatestInterrupt()) last_ = *packet;
        int seen = 0;
        return Eventually([&] {
            // seen is captured by reference, so it adds up over all polls that Eventually makes.
            // The increment runs after each packet's body, so it counts the packets actually
            // stored in last_.
            for (auto packet = Interrupt(); packet; packet = Interrupt(), ++seen) last_ = *packet;
            return seen >= 2;
        });
    }
    // Zero-initialised, so before any packet has arrived WaitStatus(0, 0) already succeeds.
    std::array<std::uint8_t, 16> last_{};
};

// Appended to each configuration; the leading space lets it follow a key directly. Its width and
// height are the W = 12 and H = 9 that the frame tests use.
constexpr const char* kFast = " register-ms=20 busy-ms=20 status-ms=50 width=12 height=9";

TEST_F(BaseStationTest, EnumeratesByKindAndIsSilentWithoutFirmware) {
    // Each station kind must enumerate with vendor 0x04CE and its own product id. TearDown runs at
    // the end of each pass, before the next station is made.
    for (auto [station, pid] : {std::pair{"wireless", 0xFFF3}, std::pair{"qrn", 0xFFF2}}) {
        MakeStation(std::string("station=") + station + kFast);
        auto descriptor = remote_->DeviceDescriptor();
        // The ids sit at offsets 8 and 10 of the 18-byte USB device descriptor, both
        // little-endian.
        ASSERT_EQ(descriptor.size(), 18u);
        EXPECT_EQ(Le16(&descriptor[8]), 0x04CE);
        EXPECT_EQ(Le16(&descriptor[10]), pid);
        EXPECT_EQ(remote_->ConfigurationDescriptor().size(), 39u);
        // Until firmware is downloaded there are no interrupt packets and no bulk data.
        EXPECT_FALSE(Interrupt());
        EXPECT_FALSE(BulkRead(128));
        EXPECT_EQ(Call("firmware"), "0");
        TearDown();
    }
    // Creation refuses an unknown station kind and a negative serial. IsBaseStationConfig takes
    // keys in any order, but only the station key makes a configuration a station's.
    EXPECT_FALSE(ovx::sim::CreateBaseStation("station=other"));
    EXPECT_FALSE(ovx::sim::CreateBaseStation("station=wireless serial=-1"));
    EXPECT_TRUE(ovx::sim::IsBaseStationConfig("serial=5 station=qrn"));
    EXPECT_FALSE(ovx::sim::IsBaseStationConfig("sensor=wireless"));
}

TEST_F(BaseStationTest, DownloadStartsTheStationAndTheSensorRegistersWithItsBlock) {
    MakeStation(std::string("station=wireless serial=70000 model=20 size=1") + kFast);
    Start();
    EXPECT_EQ(Call("firmware"), "1");
    // State 1 with flags 1 comes before the registration block is read; flags drop to 0 once it
    // has been taken, as checked below.
    ASSERT_TRUE(WaitStatus(1, 1));
    EXPECT_EQ(last_[3], 200);   // battery
    EXPECT_EQ(last_[5], 3);     // channel
    EXPECT_EQ(last_[7], 20);    // model code
    // The serial is the little-endian 32-bit word in bytes 8 to 11 of the status packet.
    EXPECT_EQ(Le32(&last_[8]), 70000u);
    auto block = BulkRead(128);
    ASSERT_TRUE(block);
    ASSERT_EQ(block->size(), 128u);
    // The type code sits in the high nibble and 1 in the low nibble: a type code of 3 would give
    // 0x31.
    EXPECT_EQ((*block)[0], (ovx::sim::TypeCode(ovx::sim::SensorKind::Wireless) << 4) | 1);
    EXPECT_EQ(Le32(&(*block)[2]), 70000u);
    ASSERT_TRUE(WaitStatus(1, 0));
    // The block is delivered once; a second read finds nothing.
    EXPECT_FALSE(BulkRead(128));  // nothing more to read
    // Steady packets keep coming without a change.
    LatestInterrupt();
    // The packet latched before was taken just above, so this must be a fresh periodic one.
    EXPECT_TRUE(Eventually([&] { return Interrupt().has_value(); }));
}

TEST_F(BaseStationTest, SaysWhatStatusPacketsTheHostHasYetToTakeAndItsLooksSince) {
    // Periods this long keep periodic packets out of the test, so only the start's report is ever
    // queued.
    MakeStation("station=wireless register-ms=100000000 status-ms=100000000");
    // naks counts Interrupt calls that found nothing. Queuing a packet leaves it alone, and taking
    // one sets it back to 0.
    EXPECT_EQ(Call("interrupts"), "queued 0 naks 0");
    EXPECT_FALSE(Interrupt()) << "silent without firmware";
    EXPECT_EQ(Call("interrupts"), "queued 0 naks 1");
    Start();
    EXPECT_EQ(Call("interrupts"), "queued 1 naks 1") << "the start's report";
    ASSERT_TRUE(Interrupt());
    EXPECT_EQ(Call("interrupts"), "queued 0 naks 0");
    EXPECT_FALSE(Interrupt());
    EXPECT_FALSE(Interrupt());
    // Two empty looks after the reset give naks 2.
    EXPECT_EQ(Call("interrupts"), "queued 0 naks 2");
}

TEST_F(BaseStationTest, WrongOrDamagedImagesLeaveItWithoutFirmware) {
    MakeStation(std::string("station=wireless") + kFast);
    // An image of the remote's kind is refused even at the base's size.
    Download(ovx::sim::RemoteImage(FirmwareKind::Remote, 0x34, ovx::sim::kBaseImageSize));
    EXPECT_EQ(Call("firmware"), "0");
    auto damaged = ovx::sim::RemoteImage(FirmwareKind::Base, 0x34, ovx::sim::kBaseImageSize);
    // A single flipped bit at byte 3000 is enough for the download to be refused.
    damaged[3000] ^= 0x10;
    Download(damaged);
    EXPECT_EQ(Call("firmware"), "0");
    EXPECT_FALSE(Interrupt());
    // Refused downloads do not block a later good one.
    Start();
    EXPECT_EQ(Call("firmware"), "1");
    // A bare reset takes it off the bus; it returns without firmware.
    ASSERT_EQ(Out(ovx::sim::kReset), UsbReply::Ack);
    // leaves counts the times the model has left the bus.
    EXPECT_EQ(port_.leaves, 1);
    ComeBack();
    EXPECT_EQ(Call("firmware"), "0");
    EXPECT_FALSE(Interrupt());
}

TEST_F(BaseStationTest, RegistersDecideWhichSensorRegisters) {
    MakeStation(std::string("station=wireless serial=70000") + kFast);
    // Registers written before any firmware runs are kept: both read back after Start.
    ASSERT_EQ(Out(ovx::sim::kWriteWord, 7, 0x3C8), UsbReply::Ack);
    ASSERT_EQ(Out(ovx::sim::kWriteWord, 1, 0x3DA), UsbReply::Ack);
    Start();
    EXPECT_EQ(Call("register 0x3C8"), "7");
    EXPECT_EQ(Call("register 0x3DA"), "1");
    // A register that was never written reads "none".
    EXPECT_EQ(Call("register 0x3DE"), "none");
    ASSERT_TRUE(WaitStatusPeriod());
    // With 0x3DA at 1, which the test calls disabled, the state byte stays 0.
    EXPECT_EQ(last_[0], 0);  // disabled: nobody registers
    // Locked to another serial number, enabled: still nobody.
    Out(ovx::sim::kWriteWord, 1, 0x3D8);
    Out(ovx::sim::kWriteWord, 4465, 0x978);
    Out(ovx::sim::kWriteWord, 1, 0x97A);
    Out(ovx::sim::kWriteWord, 0, 0x3DA);
    ASSERT_TRUE(WaitStatusPeriod());
    EXPECT_EQ(last_[0], 0);
    // 70000 = 1 x 65536 + 4464.
    Out(ovx::sim::kWriteWord, 4464, 0x978);
    ASSERT_TRUE(WaitStatus(1, 1));
    EXPECT_EQ(Le32(&last_[8]), 70000u);
    // Locking to another one drops it.
    Out(ovx::sim::kWriteWord, 2, 0x97A);
    ASSERT_TRUE(WaitStatus(0, 0));
}

TEST_F(BaseStationTest, ExposureGoesBusyThenReadableAndDeliversTheImageOnce) {
    // dark=300 sets the base of the dark words checked below.
    MakeStation(std::string("station=wireless dark=300") + kFast);
    const int W = 12, H = 9;
    Start();
    ASSERT_TRUE(WaitStatus(1, 1));
    ASSERT_TRUE(BulkRead(128));
    ASSERT_TRUE(WaitStatus(1, 0));
    // 2 bytes for each of the 12 x 9 samples make 216 bytes, and 4 per line make 36 more: 252
    // bytes in all. Before an exposure none of it can be read.
    EXPECT_FALSE(BulkRead(2 * W * H + 4 * H));  // not exposed yet
    ASSERT_EQ(Call("expose"), "ok");
    // A second expose is refused until the station is armed again.
    EXPECT_EQ(Call("expose"), "not armed");
    ASSERT_TRUE(WaitStatus(4, 3));
    auto transfer = BulkRead(2 * W * H + 4 * H);
    ASSERT_TRUE(transfer);
    ASSERT_EQ(transfer->size(), static_cast<std::size_t>(2 * W * H + 4 * H));
    const int technology = ovx::sim::TechnologyOfType(ovx::sim::TypeCode(ovx::sim::SensorKind::Wireless));
    for (int c = 0; c < W; ++c)
        for (int s = 0; s < H; ++s) {
            // Words run column by column: sample s of column c is word c * H + s, and its expected
            // value comes from PicturePixel with the sample index mirrored to H - 1 - s.
            std::uint16_t expected = ovx::sim::PicturePixel(technology, W, H, H - 1 - s, c);
            // The low two bits of each column's first sample carry damage marks, which are 0 when
            // the column is undamaged.
            if (s == 0) expected &= 0xFFFC;  // no marks
            ASSERT_EQ(Le16(&(*transfer)[2 * (c * H + s)]), expected) << c << ":" << s;
        }
    // The W * H samples are followed by 2 * H dark words, each 300 plus its index modulo 7: 300 to
    // 306, then 300 again.
    for (int i = 0; i < 2 * H; ++i) EXPECT_EQ(Le16(&(*transfer)[2 * (W * H + i)]), 300 + i % 7);
    ASSERT_TRUE(WaitStatus(1, 0));
    // Once the frame has been read the station counts it and returns to state 1, flags 0.
    EXPECT_EQ(Call("frames"), "1");
    EXPECT_FALSE(BulkRead(16));
}

TEST_F(BaseStationTest, DamagedLinesCarryTheirMarks) {
    MakeStation(std::string("station=wireless") + kFast);
    const int W = 12, H = 9;
    // The commands take a kind, a first column and a count: image marks columns 2 and 3, dark
    // marks column 6 with an offset of 500, both marks column 9. An unknown kind is refused.
    ASSERT_EQ(Call("damage image 2 2"), "ok");
    ASSERT_EQ(Call("damage dark 6 1 500"), "ok");
    ASSERT_EQ(Call("damage both 9 1"), "ok");
    EXPECT_EQ(Call("damage odd 1 1"), "unknown kind");
    Start();
    ASSERT_TRUE(WaitStatus(1, 1));
    ASSERT_TRUE(BulkRead(128));
    ASSERT_TRUE(WaitStatus(1, 0));
    Call("expose");
    ASSERT_TRUE(WaitStatus(4, 3));
    auto t = BulkRead(2 * W * H + 4 * H);
    ASSERT_TRUE(t);
    auto sample = [&](int c, int s) { return Le16(&(*t)[2 * (c * H + s)]); };
    for (int c = 0; c < W; ++c) {
        // Image damage sets mark bit 0, dark damage sets bit 1, both set 3.
        const int marks = c == 2 || c == 3 ? 1 : c == 6 ? 2 : c == 9 ? 3 : 0;
        EXPECT_EQ(sample(c, 0) & 3, marks) << c;
        for (int s = 1; s < H; ++s) {
            const int picture = ovx::sim::BaseStationSample(W, H, c, s);
            // Bit 0 zeroes the rest of the column, so columns with image and with both damage read
            // 0. Dark damage alone adds 500, capped at 0xFFFF.
            const int expected = marks & 1 ? 0 : marks == 2 ? std::min(picture + 500, 0xFFFF) : picture;
            ASSERT_EQ(sample(c, s), expected) << c << ":" << s;
        }
    }
}

TEST_F(BaseStationTest, FaultsAndASensorSwitchedOff) {
    // expose-after=10 makes the sensor expose by itself, with no expose command.
    MakeStation(std::string("station=wireless expose-after=10") + kFast);
    const int W = 12, H = 9;
    // never-ready keeps the sensor at state 2 with flags 3: exposed, but never readable.
    ASSERT_EQ(Call("fault never-ready 1"), "ok");
    Start();
    ASSERT_TRUE(WaitStatus(1, 1));
    ASSERT_TRUE(BulkRead(128));
    ASSERT_TRUE(WaitStatus(2, 3));  // exposed by itself, then never readable
    // A whole status period later it is still state 2, and nothing can be read.
    ASSERT_TRUE(WaitStatusPeriod());
    EXPECT_EQ(last_[0], 2);
    EXPECT_FALSE(BulkRead(16));
    // Off and on again: the sensor registers anew and exposes by itself.
    ASSERT_EQ(Call("off"), "ok");
    ASSERT_TRUE(WaitStatus(0, 0));
    ASSERT_EQ(Call("fault stay-exposed 1"), "ok");
    // short 100 1 makes the next transfer end 100 bytes early.
    ASSERT_EQ(Call("fault short 100 1"), "ok");
    ASSERT_EQ(Call("on"), "ok");
    ASSERT_TRUE(WaitStatus(1, 1));
    ASSERT_TRUE(BulkRead(128));
    ASSERT_TRUE(WaitStatus(4, 3));
    auto t = BulkRead(2 * W * H + 4 * H);
    ASSERT_TRUE(t);
    // 252 - 100 = 152 bytes arrive.
    EXPECT_EQ(t->size(), static_cast<std::size_t>(2 * W * H + 4 * H - 100));
    ASSERT_TRUE(WaitStatusPeriod());
    // With stay-exposed the flags remain 3 after the frame has been read.
    EXPECT_EQ(last_[1], 3);  // stays exposed
    ASSERT_EQ(Call("fault stall 0x50"), "ok");
    // After "fault stall 0x50" this word write is stalled, and clear lifts the stall.
    EXPECT_EQ(Out(ovx::sim::kWriteWord, 1, 0x3DA), UsbReply::Stall);
    ASSERT_EQ(Call("clear"), "ok");
    EXPECT_EQ(Out(ovx::sim::kWriteWord, 1, 0x3DA), UsbReply::Ack);
    // 2048 + 2 reads as the download's word writes plus both writes to 0x3DA just above, the
    // stalled one included; clear leaves the count as it was.
    EXPECT_EQ(Call("count 0x50"), std::to_string(2048 + 2));
}

// Both models read their configuration words and control-channel numbers
// alike: whole decimal, hexadecimal or octal numbers within their range.
TEST(ModelNumbers, WholeNumbersWithinTheirRange) {
    struct Case {
        const char* configuration;
        bool accepted;
    };
    // 0x11170 is 70000, 4294967295 is the largest 32-bit serial and width=010 is octal 8. Values
    // one past their range, trailing letters, empty values, a bare "0x" and overflowing numbers
    // are refused.
    const Case cases[] = {
        {"station=wireless serial=0x11170 battery=255", true},
        {"station=wireless serial=4294967295 width=010", true},
        {"station=wireless serial=4294967296", false},
        {"station=wireless battery=256", false},
        {"station=wireless battery=1x", false},
        {"station=wireless width=", false},
        {"station=wireless register-ms=99999999999999999999", false},
        {"sensor=vlsta serial=0x10", true},
        {"sensor=vlsta serial=99999999999999999999", false},
        {"sensor=vlsta size=0x", false},
    };
    for (const Case& c : cases) {
        const bool station = ovx::sim::IsBaseStationConfig(c.configuration);
        // Each configuration goes to the station factory or the remote factory, whichever
        // IsBaseStationConfig picks.
        const bool made = station ? ovx::sim::CreateBaseStation(c.configuration) != nullptr
                                  : ovx::sim::CreateRemote(std::string(c.configuration)) != nullptr;
        EXPECT_EQ(made, c.accepted) << c.configuration;
    }
    auto station = ovx::sim::CreateBaseStation("station=wireless");
    auto remote = ovx::sim::CreateRemote(std::string("sensor=vlsta"));
    ASSERT_TRUE(station && remote);
    // Both models accept request codes 0 to 255 in any base and refuse 256, negative numbers and
    // trailing letters.
    for (auto* model : {station.get(), remote.get()}) {
        EXPECT_EQ(model->Call("count 0x50"), "0");
        EXPECT_EQ(model->Call("count 255"), "0");
        EXPECT_EQ(model->Call("count 256"), "bad request code");
        EXPECT_EQ(model->Call("count -1"), "bad request code");
        EXPECT_EQ(model->Call("count 5z"), "bad request code");
    }
}

}  // namespace
