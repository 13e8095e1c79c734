// The USB sensor back end end to end: the DI_ exports of a copy of the
// library, the kernel host, the driver and the simulated remote.
#include "library_support.h"

#include <ovx/testing/pumping.h>

#include <algorithm>

namespace sensor_test {
namespace {

struct FrameCase {
    const char* name;
    const char* config;
    int technology;
    int revision;  // as the hardware version reads it
};

class RawFrames : public LibraryOnSimulator, public ::testing::WithParamInterface<FrameCase> {};

TEST_P(RawFrames, EqualWhatTheSimulatorExposed) {
    const FrameCase& c = GetParam();
    if (c.technology == 2) SettingsAccessor().WriteInt("OVX", "frame", 1);
    // Remotes that are not at the library's newest revision are used as
    // they are.
    SettingsAccessor().WriteString("USB", "upgrade_override", "YES");
    ASSERT_NO_FATAL_FAILURE(Start(std::string(c.config) + " noise=0"));
    EXPECT_EQ(di_.hardwareType(0), 6);
    bool identified = false;
    ID_DATA record = Identify(&identified);
    ASSERT_TRUE(identified);
    EXPECT_EQ(record.bytes[0], kIdDataSize);
    EXPECT_EQ(record.bytes[3] | record.bytes[4] << 8 | record.bytes[5] << 16, 4242);
    AcquisitionParams params = ParamsFor(record);
    std::vector<std::uint16_t> image(static_cast<std::size_t>(params.width) * params.height, 0xEEEE);
    // Two passes of the read-out find no image yet.
    ExposeAtReadOutPass(2);
    di_.setupAcquire();
    ASSERT_TRUE(di_.acquire(image.data(), &params)) << "code " << CodeOf(image);
    di_.endAcquire();
    auto expected = c.technology == 2 ? ExpectedApsImage(params.width, params.height)
                                      : ExpectedImage(c.technology, params.width, params.height);
    EXPECT_EQ(Mismatches(image, expected), 0);
    EXPECT_EQ(di_.technology(0), c.technology);
    EXPECT_EQ(di_.serialNumber(0), 4242);
    int version = 0;
    ASSERT_TRUE(di_.hardwareVersion(&version));
    EXPECT_EQ(version, c.revision);
    EXPECT_EQ(Call("frames"), "1");
}

INSTANTIATE_TEST_SUITE_P(
    Sensors, RawFrames,
    ::testing::Values(FrameCase{"Emulator", "sensor=emulator serial=4242 revision=0x34", 9, 34},
                      FrameCase{"Ccd", "sensor=ccd serial=4242 width=120 height=90 revision=0x34", 1, 34},
                      FrameCase{"VlstA", "sensor=vlsta serial=4242 width=120 height=90 revision=0x34", 5, 34},
                      FrameCase{"VlstB", "sensor=vlstb serial=4242 size=1 revision=0x34", 6, 34},
                      FrameCase{"RedirectedVlstA", "sensor=redirect-vlsta serial=4242 width=64 height=80", 5, 34},
                      // Older firmware takes the exposure and sends the frame
                      // as the answer to one request, which has no read-out
                      // passes: the remote exposes as the library reads.
                      FrameCase{"CcdOlderFirmware",
                                "sensor=ccd serial=4242 width=120 height=90 revision=0x17 expose-on=read", 1, 17},
                      // APS sensors answer the trigger with their frames: a
                      // remote whose requests all have replies on bulk IN.
                      FrameCase{"Aps", "sensor=aps serial=4242 width=100 height=100 revision=0x30 expose-on=read", 2,
                                30}),
    [](const ::testing::TestParamInfo<FrameCase>& info) { return std::string(info.param.name); });

// ---- Failure codes ------------------------------------------------------------------

enum class Fixture { AsInstalled, NoDriverFile, OldDriverFile, NoCcdFirmwareFiles };

struct ErrorCase {
    const char* name;
    const char* config;
    const char* fault;  // a simulator command after plugging, or null
    Fixture fixture;
    int width, height;          // 0: from the identification
    std::uint32_t bufferLength;  // 0: the frame's size
    std::uint32_t timeout;
    int expected;
    const char* message;  // text a message box shows, or null
    int frames = 0;       // frames the remote sent
};

class ErrorCodes : public LibraryOnSimulator, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(ErrorCodes, WrittenIntoTheFirstFourBytes) {
    const ErrorCase& c = GetParam();
    SettingsAccessor().WriteString("USB", "upgrade_override", "YES");
    if (c.fixture == Fixture::NoDriverFile) RemoveDriverFile();
    if (c.fixture == Fixture::OldDriverFile) InstallDriverFile(USBOVX2_OLD);
    if (c.fixture == Fixture::NoCcdFirmwareFiles) DeleteFileA(Windows(kLibraryFolder, "ccd34.obj").c_str());
    ASSERT_NO_FATAL_FAILURE(Start(c.config));
    if (c.fault) {
        ASSERT_EQ(Call(c.fault), "ok");
    }
    AcquisitionParams params{};
    params.width = static_cast<std::uint16_t>(c.width ? c.width : 64);
    params.height = static_cast<std::uint16_t>(c.height ? c.height : 48);
    params.exposureTimeout = c.timeout;
    params.triggerThreshold = 15;
    params.constant = 5;
    params.triggerCount = 40;
    params.integrationTime = 7;
    params.resetDuration = 410;
    params.bufferLength = c.bufferLength ? c.bufferLength : 2u * params.width * params.height;
    // Never more than the frame the geometry asks for is handed over,
    // whatever the block claims.
    std::vector<std::uint16_t> image(std::min<std::size_t>(params.bufferLength / 2 + 2, 64u * 48u), 0xEEEE);
    di_.setupAcquire();
    EXPECT_FALSE(di_.acquire(image.data(), &params));
    di_.endAcquire();
    EXPECT_EQ(CodeOf(image), c.expected);
    EXPECT_EQ(Call("frames"), std::to_string(c.frames));
    auto boxes = ovx::ui::MessageBoxes();
    if (c.message) {
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].caption, "OVXDI.DLL Message");
        EXPECT_NE(boxes[0].text.find(c.message), std::string::npos) << boxes[0].text;
    } else {
        EXPECT_TRUE(boxes.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Causes, ErrorCodes,
    ::testing::Values(
        // The exposure never comes: the read-out ends with the time-out.
        ErrorCase{"ReadOutTimesOut", "sensor=ccd width=64 height=48 fwstate=1", nullptr, Fixture::AsInstalled, 0, 0,
                  0, 3, -1, nullptr},
        // A frame whose end word does not match starts the read-out's count
        // again; the remote, which sent it whole, has no other, and the
        // count runs out. At this revision each status poll is a request
        // the remote answers as it is; it exposes as the library reads the
        // trigger's answer.
        ErrorCase{"SignatureNeverMatches", "sensor=ccd width=64 height=48 fwstate=1 revision=0x30 expose-on=read",
                  "fault no-signature", Fixture::AsInstalled, 0, 0, 0, 3, -1, nullptr, 1},
        ErrorCase{"BufferShorterThanTheFrame", "sensor=emulator fwstate=1", nullptr, Fixture::AsInstalled, 64, 48,
                  2 * 64 * 48 - 2, 3, -3, nullptr},
        ErrorCase{"WidthOfOne", "sensor=emulator fwstate=1", nullptr, Fixture::AsInstalled, 1, 48, 0, 3, -3, nullptr},
        ErrorCase{"ApsWorkBufferCannotBeHad", "sensor=aps revision=0x30 fwstate=1", nullptr, Fixture::AsInstalled,
                  8000, 8000, 128000000u, 3, -4, nullptr},
        // 2 x W x H fits the block's 32 bits, the APS transfer does not.
        ErrorCase{"ApsTransferBeyond32Bits", "sensor=aps revision=0x30 fwstate=1", nullptr, Fixture::AsInstalled,
                  65535, 32767, 4294770690u, 3, -3, nullptr},
        ErrorCase{"NoSensorTechnology", "redirect=3", nullptr, Fixture::AsInstalled, 0, 0, 0, 3, -6, nullptr},
        ErrorCase{"IdentificationNeverChecks", "sensor=ccd checksum=bad", nullptr, Fixture::AsInstalled, 0, 0, 0, 3, -7,
                  nullptr},
        ErrorCase{"NoInstalledDriverFile", "sensor=ccd", nullptr, Fixture::NoDriverFile, 0, 0, 0, 3, -7, nullptr},
        ErrorCase{"InstalledDriverTooOld", "sensor=ccd", nullptr, Fixture::OldDriverFile, 0, 0, 0, 3, -7, "3.0.0.9"},
        ErrorCase{"ParametersRefused", "sensor=ccd fwstate=1", "fault stall 0x49", Fixture::AsInstalled, 0, 0, 0, 3, -7,
                  nullptr},
        ErrorCase{"TriggerRefused", "sensor=ccd fwstate=1", "fault stall 0x4A", Fixture::AsInstalled, 0, 0, 0, 3, -7,
                  nullptr},
        // Older firmware takes the exposure in one request; its failure
        // is reported, not taken for an image.
        ErrorCase{"OldFirmwareReadRefused", "sensor=ccd revision=0x17 fwstate=1", "fault stall 0x4A",
                  Fixture::AsInstalled, 0, 0, 0, 3, -7, nullptr},
        ErrorCase{"SensorFirmwareMissing", "sensor=ccd", nullptr, Fixture::NoCcdFirmwareFiles, 0, 0, 0, 3, -8, nullptr},
        ErrorCase{"FirmwareNeedsANewerLibrary", "sensor=ccd level=46", nullptr, Fixture::AsInstalled, 0, 0, 0, 3, -8,
                  "4.6"}),
    [](const ::testing::TestParamInfo<ErrorCase>& info) { return std::string(info.param.name); });

TEST_F(LibraryOnSimulator, ReadOutTimeOutCancelsFromRevision0x21AndOlderFirmwarePollsTwiceAsLong) {
    SettingsAccessor().WriteString("USB", "upgrade_override", "YES");
    struct Case {
        const char* revision;
        const char* pollRequest;  // how a status poll reaches the remote
        int polls;
        const char* stateAfter;
    } cases[] = {{"0x30", "count 0x52", 2, "state 0"}, {"0x20", "count 0x48", 4, "state 1"}};
    for (const Case& c : cases) {
        ASSERT_NO_FATAL_FAILURE(Start(std::string("sensor=ccd width=64 height=48 fwstate=1 revision=") + c.revision));
        Identify();  // the first identification, with its second read
        AcquisitionParams params{};
        params.width = 64;
        params.height = 48;
        params.exposureTimeout = 2;
        params.bufferLength = 2 * 64 * 48;
        std::vector<std::uint16_t> image(64 * 48);
        int before = std::stoi(Call(c.pollRequest));
        EXPECT_FALSE(di_.acquire(image.data(), &params));
        EXPECT_EQ(CodeOf(image), -1);
        // Older firmware's status is its identification, read once more
        // while the exposure is prepared.
        int extra = std::string(c.revision) == "0x20" ? 1 : 0;
        EXPECT_EQ(std::stoi(Call(c.pollRequest)) - before, c.polls + extra) << c.revision;
        // Cancelled: idle again; older firmware is left armed.
        EXPECT_EQ(Call("state").substr(0, 7), c.stateAfter) << c.revision;
        di_.uninitialize();
        FreeLibrary(library_);
        library_ = nullptr;
        di_ = {};
        for (int port : control_->Ports()) control_->Unplug(port);
    }
}

// A read that fails starts the read-out's count again, so the frame the
// remote still holds is read once more within a short time-out; after three
// such restarts the count runs out as usual.
TEST_F(LibraryOnSimulator, ReadOutStartsItsCountAgainAfterAFailedRead) {
    SettingsAccessor().WriteString("USB", "upgrade_override", "YES");
    ASSERT_NO_FATAL_FAILURE(Start("sensor=ccd width=64 height=48 fwstate=1 noise=0"));
    Identify();
    ExposeAtReadOutPass(0);
    AcquisitionParams params{};
    params.width = 64;
    params.height = 48;
    params.exposureTimeout = 2;
    params.bufferLength = 2 * 64 * 48;
    struct Case {
        const char* fault;  // frames stop half way: the read fails, the frame stays
        bool taken;
        int reads;  // data requests, counted by the loop of the read-out
    } cases[] = {
        // The remote exposes at pass 0. The frame it pushes unasked and
        // the first two reads stop half way: pass 0 fails (count back to 0,
        // then 1), pass 1 fails (back to 1), pass 1 reads the whole frame.
        // Without the restarts the count of 2 would be spent.
        {"fault truncate 3", true, 3},
        // Three restarts (passes 0, 1, 1), then passes 1 to L - 1 once more.
        {"fault truncate", false, 4},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(Call(c.fault), "ok");
        std::vector<std::uint16_t> image(64 * 48, 0xEEEE);
        const int before = std::stoi(Call("count 0x4E"));
        di_.setupAcquire();
        EXPECT_EQ(di_.acquire(image.data(), &params) != 0, c.taken) << c.fault << ": code " << CodeOf(image);
        di_.endAcquire();
        EXPECT_EQ(std::stoi(Call("count 0x4E")) - before, c.reads) << c.fault;
        if (c.taken)
            EXPECT_EQ(Mismatches(image, ExpectedImage(1, 64, 48)), 0);
        else
            EXPECT_EQ(CodeOf(image), -1);
        ASSERT_EQ(Call("clear"), "ok");
    }
}

// ---- What the remote is told ------------------------------------------------------------

struct ParamsCase {
    const char* name;
    const char* config;
    std::uint16_t width, height, count;
    const char* told;  // the simulator's "params" answer
};

class SensorParameters : public LibraryOnSimulator, public ::testing::WithParamInterface<ParamsCase> {};

TEST_P(SensorParameters, SentBeforeTheExposure) {
    const ParamsCase& c = GetParam();
    SettingsAccessor().WriteString("USB", "upgrade_override", "YES");
    ASSERT_NO_FATAL_FAILURE(Start(c.config));
    AcquisitionParams params{};
    params.width = c.width;
    params.height = c.height;
    params.exposureTimeout = 15;
    params.triggerThreshold = 15;
    params.triggerCount = c.count;
    params.integrationTime = 7;
    params.resetDuration = 410;
    params.bufferLength = 2u * c.width * c.height;
    std::vector<std::uint16_t> image(static_cast<std::size_t>(c.width) * c.height);
    di_.acquire(image.data(), &params);
    EXPECT_EQ(Call("params"), c.told);
}

// trigger: count << 8 | threshold, time-out << 8 | integration time;
// rampup: reset duration / 10 for the VLST sensors, RAMPUP_IMG << 8 | RAMPUP.
INSTANTIATE_TEST_SUITE_P(
    Sensors, SensorParameters,
    ::testing::Values(
        // 15 s x 500000 / 480000 = 15.625: 16 s.
        ParamsCase{"VlstTimeOutScaledByTheFrame", "sensor=vlsta fwstate=1 expose-after=0", 600, 800, 40,
                   "width 600 height 800 trigger 10255 4103 rampup 41 1286"},
        ParamsCase{"CcdTimeOutNeverBelowTheExposureTimeOut", "sensor=ccd fwstate=1 expose-after=0", 1500, 2000, 40,
                   "width 1500 height 2000 trigger 10255 3847 rampup 0 1286"},
        // APS: four times the count, at most 255; the time-out (750 s for
        // so small a frame) as the longest one byte carries.
        ParamsCase{"ApsCount70Sends255", "sensor=aps revision=0x30 fwstate=1 expose-after=0", 100, 100, 70,
                   "width 100 height 100 trigger 65295 65287 rampup 0 1286"},
        ParamsCase{"ApsCount50Sends200", "sensor=aps revision=0x30 fwstate=1 expose-after=0", 100, 100, 50,
                   "width 100 height 100 trigger 51215 65287 rampup 0 1286"}),
    [](const ::testing::TestParamInfo<ParamsCase>& info) { return std::string(info.param.name); });

TEST_F(LibraryOnSimulator, InitialSetUpOnTheFirstTimerTickLoadsFirmwareAndParameters) {
    ASSERT_NO_FATAL_FAILURE(Start("sensor=vlsta width=600 height=800"));
    EXPECT_EQ(Call("loads"), "0");
    // The hidden window's timer runs while the caller's thread pumps.
    EXPECT_TRUE(ovx::testing::RunUntilReal([&] { return Call("loads") == "1"; }));
    ovx::ui::RunFor(2000);
    EXPECT_EQ(Call("loads"), "1") << "once";
    // AUTO_COUNT 40, AUTO_THRESH 15, EXP_TIME 15 scaled to 16 s for 600 x 800,
    // VELSTRA_INTEGRATE_TIME 7, RESET_DURATION 410.
    EXPECT_EQ(Call("params"), "width 600 height 800 trigger 10255 4103 rampup 41 1286");
}

TEST_F(LibraryOnSimulator, IdentificationRecordMustHoldTheWholeRecord) {
    ASSERT_NO_FATAL_FAILURE(Start("sensor=vlsta fwstate=1"));
    ID_DATA record{};
    record.bytes[0] = kIdDataSize - 1;
    EXPECT_FALSE(di_.getIdData(&record));
    EXPECT_EQ(record.bytes[1], 0) << "nothing written";
    EXPECT_FALSE(di_.getIdData(nullptr));
    record.bytes[0] = kIdDataSize;
    EXPECT_TRUE(di_.getIdData(&record));
    EXPECT_EQ(record.bytes[1] >> 4, 10);
}

// ---- The trace ------------------------------------------------------------------------

struct TraceCase {
    int level;
    std::vector<std::string> texts;  // boxes shown, in this order (others may come between)
};

class Trace : public LibraryOnSimulator, public ::testing::WithParamInterface<TraceCase> {};

TEST_P(Trace, StepsOfAnAcquisitionAtTheirLevels) {
    const TraceCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(Start("sensor=vlsta width=600 height=800 revision=0x34 fwstate=1"));
    // The read-out runs at level 4, whose boxes pace the exposure; the level
    // under test holds before it (levels 2 and 3 trace only what comes
    // before) and from the exposure on (level 5 traces only the read).
    ExposeAtReadOutPass(2, c.level, [&c](const std::string& text) {
        if (c.level < 4 && text == c.texts.back()) SettingsAccessor().WriteInt("OVX", "DEBUG", 4);
    });
    if (c.level < 4) SettingsAccessor().WriteInt("OVX", "DEBUG", c.level);
    AcquisitionParams params{};
    params.width = 600;
    params.height = 800;
    params.exposureTimeout = 15;
    params.triggerThreshold = 15;
    params.triggerCount = 40;
    params.integrationTime = 7;
    params.resetDuration = 410;
    params.bufferLength = 2u * 600 * 800;
    std::vector<std::uint16_t> image(600 * 800);
    EXPECT_TRUE(di_.acquire(image.data(), &params));
    SettingsAccessor().WriteInt("OVX", "DEBUG", 0);
    std::vector<std::string> shown;
    for (const auto& box : ovx::ui::MessageBoxes()) shown.push_back(box.text);
    std::size_t at = 0;
    for (const std::string& text : c.texts) {
        auto found = std::find(shown.begin() + static_cast<long>(at), shown.end(), text);
        ASSERT_NE(found, shown.end()) << text;
        at = static_cast<std::size_t>(found - shown.begin()) + 1;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Levels, Trace,
    ::testing::Values(
        // No image taken yet: the whole ramp-up of RAMPUP (6) seconds.
        TraceCase{2, {"Waiting for 6000 ms...", "Taking image..."}},
        TraceCase{3, {"in set sensor params", "Good set sensor params\ncount=40\nThresh=15\nint=7\ntimeout=16\nreset=410"}},
        TraceCase{4, {"found device, reading id data", "Starting loop to start trigger", "Starting loop to readout",
                      "Image ready; calling repeat sensor"}},
        TraceCase{5, {"Signature -558951884 = 0xdeaf1234 from byte 958400 (1150720)", "read image OK"}}));

}  // namespace
}  // namespace sensor_test
