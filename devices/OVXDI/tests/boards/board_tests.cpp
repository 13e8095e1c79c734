// The legacy board back ends on the simulated board of the kernel host:
// the codes each DI_ export sends and what it makes of the answers, through
// the NT driver and the virtual device driver; the parameter block before
// an exposure on hardware type 3; the foot pedal of a board; and the board
// as the acquisition library sees it.
#include "boards_support.h"
#include "pedal_support.h"

#include <ovx/kernel/kernel_control.h>
#include <ovx/platform/clock.h>
#include <ovx/platform/ui_automation.h>
#include <ovx/sim/board.h>
#include <ovx/testing/machine.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace boards_test {
namespace {

// The NT driver's device path; tests compare GetParam() against this text and kVxdPath to choose
// the expected acquire code.
constexpr const char* kNtPath = "\\\\.\\OVXBOARD";
constexpr const char* kVxdPath = "\\\\.\\OVXBOARD.VXD";

// Splits a multi-line board answer at newlines and drops empty lines, so "a\n\nb\n" gives {"a",
// "b"}; an empty answer gives no lines, which is how Requests() and Blocks() see that nothing was
// recorded.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines.push_back(line);
    return lines;
}

// A parameter block as the board recorded it ("0x22202C <72 hex digits>").
struct RecordedBlock {
    std::string code;
    AcquisitionParams block{};
};

// The code is everything before the first space; the block is read two hex digits per byte, at
// most 36 bytes, and bytes past the end of a short hex string stay 0. A line without a space gives
// the whole line as the code and, because npos + 1 wraps to 0, as the hex too.
RecordedBlock ParseBlock(const std::string& line) {
    RecordedBlock recorded;
    recorded.code = line.substr(0, line.find(' '));
    const std::string hex = line.substr(line.find(' ') + 1);
    unsigned char bytes[36] = {};
    // The loop needs a full pair of digits, so an odd trailing digit is ignored.
    for (std::size_t i = 0; i < sizeof bytes && 2 * i + 1 < hex.size(); ++i)
        bytes[i] = static_cast<unsigned char>(std::stoul(hex.substr(2 * i, 2), nullptr, 16));
    std::memcpy(&recorded.block, bytes, sizeof bytes);
    return recorded;
}

// The image the board sends, from its documented pattern.
std::vector<std::uint8_t> BoardImage(std::size_t bytes, unsigned seed) {
    std::vector<std::uint8_t> image(bytes);
    for (std::size_t i = 0; i < bytes; ++i) {
        // Each 12-bit sample fills two bytes, low byte first. With seed 5, bytes 0-1 are 05 00 and
        // bytes 2-3 are 0C 00; the mask wraps the value, so pair 585 gives 585*7+5 = 4100, which
        // is stored as 4.
        const unsigned sample = ((i / 2) * 7 + seed) & 0xFFF;
        image[i] = static_cast<std::uint8_t>(i % 2 == 0 ? sample & 0xFF : sample >> 8);
    }
    return image;
}

// Each test gets an empty simulated board and an unloaded driver interface; it calls Insert, then
// Open, then the DI_ exports through di_, and finally reads what the board recorded through
// Requests, Count and Blocks.
class Board : public ::testing::Test {
protected:
    void SetUp() override {
        ovx::platform::SetTimeScale(200);
        // Message boxes take their default button, so a dialog raised by the code under test does
        // not hold the test up.
        ovx::ui::SetMessageBoxPolicy(ovx::ui::MessageBoxPolicy::DefaultButton);
        // Every serial port is removed, so a pedal can only be found on a port that the test
        // installs itself.
        for (int n = 1; n <= ovx::platform::kSerialPortCount; ++n) ovx::platform::RemoveSerialPort(n);
        // Tests of one program share a root: no earlier test's block or
        // pedal settings stay.
        for (const char* key : {"EXP_TIME", "AUTO_THRESH", "AUTO_COUNT", "VELSTRA_INTEGRATE_TIME", "RESET_DURATION",
                                "NUM_THROWAWAY_FRAMES", "DARK_SUB"})
            SettingsAccessor().Delete("OVX", key);
        ForgetPedalPort();
        control_ = ovx::kernel::KernelControl::Connect();
        ASSERT_NE(control_, nullptr);
        // "clear" empties the board's record of requests and blocks, so every count starts from
        // nothing.
        ASSERT_EQ(control_->CallBoard("clear"), "ok");
    }
    // Unload calls DI_uninitialize only if Load bound it, and "remove" takes the board out, so the
    // next test's SetUp finds no board.
    void TearDown() override {
        ovx::ui::ClearDialogHandlers();
        di_.Unload();
        if (control_) control_->CallBoard("remove");
    }

    // The settings are space-separated key=value pairs; Insert("") still inserts a board, as
    // AnAbsentBoardDoesNotInitialise relies on.
    void Insert(const std::string& settings) { ASSERT_EQ(control_->CallBoard("insert " + settings), "ok"); }
    void Open(const char* path) {
        ASSERT_NO_FATAL_FAILURE(di_.Load());
        // DI_initialize answers 1 on success; callers wrap Open in ASSERT_NO_FATAL_FAILURE so that
        // a failure here ends the test.
        ASSERT_EQ(di_.initialize(path), 1) << path;
    }
    std::vector<std::string> Requests() { return Lines(control_->CallBoard("requests")); }
    // rfind at position 0 is a prefix test, so the code "0x222008" also counts a line such as
    // "0x222008 port=782".
    long Count(const std::string& code) {
        auto requests = Requests();
        return std::count_if(requests.begin(), requests.end(),
                             [&](const std::string& line) { return line.rfind(code, 0) == 0; });
    }
    // One line per parameter block the board received, oldest first, so back() is the most recent
    // block.
    std::vector<RecordedBlock> Blocks() {
        std::vector<RecordedBlock> blocks;
        for (const std::string& line : Lines(control_->CallBoard("blocks"))) blocks.push_back(ParseBlock(line));
        return blocks;
    }

    std::unique_ptr<ovx::kernel::KernelControl> control_;
    DriverInterface di_;
};

// Runs each test once through the NT path and once through the VXD path.
class BothBoards : public Board, public ::testing::WithParamInterface<const char*> {};

TEST_P(BothBoards, AnswerTheirQueries) {
    ASSERT_NO_FATAL_FAILURE(Insert("hardware=2 serial=123456 technology=1 pedal=0x5A type=0x81 width=300 height=200"));
    ASSERT_NO_FATAL_FAILURE(Open(GetParam()));
    // Each query passes port 0x300 and answers with the value the inserted settings gave the
    // board.
    EXPECT_EQ(di_.hardwareType(0x300), 2);
    EXPECT_EQ(di_.serialNumber(0x300), 123456);
    EXPECT_EQ(di_.technology(0x300), 1);
    EXPECT_EQ(di_.footpedal(0x300), 0x5A);
    ID_DATA record{};
    ASSERT_EQ(di_.getIdData(&record), 1);
    // The identity record holds 46 in byte 0 and the type in byte 1. The serial is three
    // little-endian bytes from byte 3 (123456 is 0x01E240, so 40 E2 01), and width and height are
    // two bytes each from bytes 25 and 27 (300 is 2C 01).
    EXPECT_EQ(record.bytes[0], 46);
    EXPECT_EQ(record.bytes[1], 0x81);
    EXPECT_EQ(record.bytes[3] | record.bytes[4] << 8 | record.bytes[5] << 16, 123456);
    EXPECT_EQ(record.bytes[25] | record.bytes[26] << 8, 300);
    EXPECT_EQ(record.bytes[27] | record.bytes[28] << 8, 200);
    // The port goes as a signed 32-bit number.
    di_.powerOn(0x30E);
    di_.powerOff(0xFFF0);
    const auto requests = Requests();
    EXPECT_NE(std::find(requests.begin(), requests.end(), "0x222008 port=782"), requests.end());
    EXPECT_NE(std::find(requests.begin(), requests.end(), "0x22200C port=-16"), requests.end());
    // The bare 0x222024 line is the request getIdData sends; ARefusedCodeAnswersZero ties that
    // code to getIdData.
    EXPECT_NE(std::find(requests.begin(), requests.end(), "0x222024"), requests.end());
}

TEST_P(BothBoards, AskTheHardwareTypeOnce) {
    ASSERT_NO_FATAL_FAILURE(Insert("hardware=1"));
    ASSERT_NO_FATAL_FAILURE(Open(GetParam()));
    EXPECT_EQ(di_.hardwareType(0x300), 1);
    // After the first answer the board's type changes, yet the second query still gives 1 and only
    // one 0x22201C request is recorded, so the first answer is kept.
    ASSERT_EQ(control_->CallBoard("set hardware=2"), "ok");
    EXPECT_EQ(di_.hardwareType(0x300), 1);
    EXPECT_EQ(Count("0x22201C"), 1);
}

TEST_P(BothBoards, ARefusedCodeAnswersZero) {
    ASSERT_NO_FATAL_FAILURE(Insert("hardware=3"));
    ASSERT_NO_FATAL_FAILURE(Open(GetParam()));
    // "set fail=" makes the board refuse that code. The query that sends it then answers 0:
    // 0x222014 for the serial, 0x222028 for the technology, 0x222018 for the pedal and 0x222024
    // for the identity record.
    ASSERT_EQ(control_->CallBoard("set fail=0x222014"), "ok");
    EXPECT_EQ(di_.serialNumber(0x300), 0);
    ASSERT_EQ(control_->CallBoard("set fail=0x222028"), "ok");
    EXPECT_EQ(di_.technology(0x300), 0);
    ASSERT_EQ(control_->CallBoard("set fail=0x222018"), "ok");
    EXPECT_EQ(di_.footpedal(0x300), 0);
    ASSERT_EQ(control_->CallBoard("set fail=0x222024"), "ok");
    ID_DATA record{};
    EXPECT_EQ(di_.getIdData(&record), 0);
}

TEST_P(BothBoards, AHardwareTypeRefusedAtFirstIsAskedAgain) {
    ASSERT_NO_FATAL_FAILURE(Insert("hardware=2 fail=0x22201C"));
    ASSERT_NO_FATAL_FAILURE(Open(GetParam()));
    // A refused type gives 0 and is not kept, so the next call asks the board again.
    EXPECT_EQ(di_.hardwareType(0x300), 0);
    ASSERT_EQ(control_->CallBoard("set fail=none"), "ok");
    EXPECT_EQ(di_.hardwareType(0x300), 2);
    EXPECT_EQ(di_.hardwareType(0x300), 2);
    // The total of three requests only adds up if the answer 2 is kept once it arrives, so the
    // third call sends nothing.
    EXPECT_EQ(Count("0x22201C"), 3);
}

TEST_P(BothBoards, AnAbsentBoardDoesNotInitialise) {
    ASSERT_NO_FATAL_FAILURE(di_.Load());
    // With no board inserted initialize answers 0. The same loaded interface then initialises once
    // a board is there, and after "remove" a query answers 0.
    EXPECT_EQ(di_.initialize(GetParam()), 0);
    ASSERT_NO_FATAL_FAILURE(Insert(""));
    EXPECT_EQ(di_.initialize(GetParam()), 1);
    ASSERT_EQ(control_->CallBoard("remove"), "ok");
    EXPECT_EQ(di_.serialNumber(0x300), 0);
}

TEST_P(BothBoards, AcquireFillsTheCallersBufferOfTheBlocksLength) {
    ASSERT_NO_FATAL_FAILURE(Insert("hardware=2 seed=5"));
    ASSERT_NO_FATAL_FAILURE(Open(GetParam()));
    // Through the VXD path an acquire is sent as 0x222000, and through the NT path as 0x222002.
    const std::string code = std::string(GetParam()) == kVxdPath ? "0x222000" : "0x222002";
    // The lengths are 6144 (exactly 2 * 64 * 48), 1000 (less than the image) and 786432 (more than
    // the image); each must be filled to exactly bufferLength bytes, whatever width and height
    // say.
    for (std::uint32_t length : {2u * 64 * 48, 1000u, 3u * 256 * 1024}) {
        AcquisitionParams block{};
        block.width = 64;
        block.height = 48;
        block.constant = 5;
        block.port = 0x300;
        block.bufferLength = length;
        // The 64 guard bytes of 0xEE past bufferLength must stay untouched, and the comparison
        // with the padded expected image checks that.
        std::vector<std::uint8_t> memory(length + 64, 0xEE);
        ASSERT_EQ(di_.acquire(memory.data(), &block), 1) << length;
        std::vector<std::uint8_t> expected = BoardImage(length, 5);
        expected.resize(memory.size(), 0xEE);
        EXPECT_TRUE(memory == expected) << length;
        const auto blocks = Blocks();
        ASSERT_FALSE(blocks.empty());
        EXPECT_EQ(blocks.back().code, code);
        // The board must receive the caller's block byte for byte.
        EXPECT_EQ(std::memcmp(&blocks.back().block, &block, sizeof block), 0);
    }
    ASSERT_EQ(control_->CallBoard("set fail=" + code), "ok");
    AcquisitionParams block{};
    block.width = 8;
    block.height = 8;
    block.bufferLength = 128;
    std::vector<std::uint8_t> image(128, 0xEE);
    // With the acquire code refused, acquire answers 0; a null buffer or a null block also answers
    // 0.
    EXPECT_EQ(di_.acquire(image.data(), &block), 0);
    EXPECT_EQ(di_.acquire(nullptr, &block), 0);
    EXPECT_EQ(di_.acquire(image.data(), nullptr), 0);
}

INSTANTIATE_TEST_SUITE_P(Paths, BothBoards, ::testing::Values(kNtPath, kVxdPath),
                         [](const auto& info) { return std::string(info.param) == kNtPath ? "Nt" : "Vxd"; });

// One reset case: the device path, the board's hardware type, and whether the reset request is
// expected.
struct ResetCase {
    const char* name;
    const char* path;
    int hardware;
    bool sent;
};
// Lets gtest print a case by its name rather than by its bytes.
void PrintTo(const ResetCase& c, std::ostream* out) { *out << c.name; }

class BoardReset : public Board, public ::testing::WithParamInterface<ResetCase> {};

TEST_P(BoardReset, IsSentOnlyThroughTheVirtualDeviceDriverBelowHardwareTypeThree) {
    ASSERT_NO_FATAL_FAILURE(Insert("hardware=" + std::to_string(GetParam().hardware)));
    ASSERT_NO_FATAL_FAILURE(Open(GetParam().path));
    // 0x308 is recorded as port=776; only the VXD path with hardware type 1 or 2 sends it.
    di_.reset(0x308);
    const auto requests = Requests();
    EXPECT_EQ(std::count(requests.begin(), requests.end(), "0x222010 port=776"), GetParam().sent ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Boards, BoardReset,
                         ::testing::Values(ResetCase{"VxdTypeOne", kVxdPath, 1, true},
                                           ResetCase{"VxdTypeTwo", kVxdPath, 2, true},
                                           ResetCase{"VxdTypeThree", kVxdPath, 3, false},
                                           ResetCase{"NtTypeOne", kNtPath, 1, false},
                                           ResetCase{"NtTypeThree", kNtPath, 3, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- the parameter block before an exposure ------------------------------------

struct SetupCase {
    // The case name, the settings passed to Insert, and whether a block is expected.
    const char* name;
    const char* board;
    bool sent;
};
void PrintTo(const SetupCase& c, std::ostream* out) { *out << c.name; }

class BoardSetup : public Board, public ::testing::WithParamInterface<SetupCase> {};

TEST_P(BoardSetup, SendsTheBlockOnlyForAVlstSensorOnHardwareTypeThree) {
    ASSERT_NO_FATAL_FAILURE(Insert(std::string(GetParam().board) + " width=120 height=90"));
    ASSERT_NO_FATAL_FAILURE(Open(kNtPath));
    di_.setupAcquire();
    const auto blocks = Blocks();
    // Exactly one block when the sensor qualifies, none otherwise; the later checks apply only to
    // the one block.
    ASSERT_EQ(blocks.size(), GetParam().sent ? 1u : 0u);
    if (!GetParam().sent) return;
    const AcquisitionParams& b = blocks[0].block;
    EXPECT_EQ(blocks[0].code, "0x22202C");
    EXPECT_EQ(b.width, 120);
    EXPECT_EQ(b.height, 90);
    // SetUp deleted every block setting, so these are the defaults: timeout 15, threshold 15,
    // count 40, integration 7, reset 410; the width and height come from the board, and every
    // other field is 0.
    EXPECT_EQ(b.exposureTimeout, 15u);
    EXPECT_EQ(b.triggerThreshold, 15);
    EXPECT_EQ(b.constant, 0);
    EXPECT_EQ(b.triggerCount, 40);
    EXPECT_EQ(b.port, 0);
    EXPECT_EQ(b.integrationTime, 7u);
    EXPECT_EQ(b.bufferLength, 0u);
    EXPECT_EQ(b.exitPoint, 0);
    EXPECT_EQ(b.resetDuration, 410);
    EXPECT_EQ(b.throwAwayFrames, 0);
    EXPECT_EQ(b.darkSubtraction, 0);
}

// Sensor types 0xA0 and 0xB3 get a block and 0x80 does not; type 0x10 with redirect=10 gets one
// and with redirect=8 does not; hardware type 2 never gets one, even with 0xA0.
INSTANTIATE_TEST_SUITE_P(
    Sensors, BoardSetup,
    ::testing::Values(SetupCase{"VlstA", "hardware=3 type=0xA0", true}, SetupCase{"VlstB", "hardware=3 type=0xB3", true},
                      SetupCase{"RedirectedVlstA", "hardware=3 type=0x10 redirect=10", true},
                      SetupCase{"Ccd", "hardware=3 type=0x80", false},
                      SetupCase{"RedirectedCcd", "hardware=3 type=0x10 redirect=8", false},
                      SetupCase{"VlstAOnTypeTwo", "hardware=2 type=0xA0", false}),
    [](const auto& info) { return std::string(info.param.name); });

// Each setting takes the place of one default: EXP_TIME the timeout, AUTO_THRESH the threshold,
// AUTO_COUNT the count, VELSTRA_INTEGRATE_TIME the integration, RESET_DURATION the reset,
// NUM_THROWAWAY_FRAMES the throw-away frames and DARK_SUB the dark subtraction. This case also
// runs through the VXD path with sensor type 0xB0.
TEST_F(Board, TheBlockBeforeAnExposureComesFromTheSettings) {
    SettingsAccessor settings;
    ASSERT_TRUE(settings.WriteInt("OVX", "EXP_TIME", 20));
    ASSERT_TRUE(settings.WriteInt("OVX", "AUTO_THRESH", 9));
    ASSERT_TRUE(settings.WriteInt("OVX", "AUTO_COUNT", 33));
    ASSERT_TRUE(settings.WriteInt("OVX", "VELSTRA_INTEGRATE_TIME", 4));
    ASSERT_TRUE(settings.WriteInt("OVX", "RESET_DURATION", 300));
    ASSERT_TRUE(settings.WriteInt("OVX", "NUM_THROWAWAY_FRAMES", 2));
    ASSERT_TRUE(settings.WriteInt("OVX", "DARK_SUB", 1));
    ASSERT_NO_FATAL_FAILURE(Insert("hardware=3 type=0xB0 width=500 height=750"));
    ASSERT_NO_FATAL_FAILURE(Open(kVxdPath));
    di_.setupAcquire();
    const auto blocks = Blocks();
    ASSERT_EQ(blocks.size(), 1u);
    const AcquisitionParams& b = blocks[0].block;
    EXPECT_EQ(b.width, 500);
    EXPECT_EQ(b.height, 750);
    EXPECT_EQ(b.exposureTimeout, 20u);
    EXPECT_EQ(b.triggerThreshold, 9);
    EXPECT_EQ(b.triggerCount, 33);
    EXPECT_EQ(b.integrationTime, 4u);
    EXPECT_EQ(b.resetDuration, 300);
    EXPECT_EQ(b.throwAwayFrames, 2);
    EXPECT_EQ(b.darkSubtraction, 1);
}

// --- the board's foot pedal ----------------------------------------------------------

class BoardPedalLines : public Board, public ::testing::WithParamInterface<PedalLines> {};

// footpedal_com names COM2, so the pedal byte comes from that port's modem lines as the table
// gives it, and no 0x222018 request reaches the board.
TEST_P(BoardPedalLines, ThePedalOnTheSetPortAnswersForTheBoard) {
    ASSERT_TRUE(ovx::platform::InstallSerialPort(2));
    ASSERT_TRUE(SettingsAccessor().WriteInt("OVX", "footpedal_com", 2));
    ASSERT_NO_FATAL_FAILURE(Insert("pedal=0x5A"));
    ASSERT_NO_FATAL_FAILURE(Open(kNtPath));
    ASSERT_TRUE(ovx::platform::SetSerialModemStatus(2, GetParam().lines));
    EXPECT_EQ(di_.footpedal(0x300), GetParam().state);
    EXPECT_EQ(Count("0x222018"), 0);
}

INSTANTIATE_TEST_SUITE_P(Lines, BoardPedalLines, ::testing::ValuesIn(kPedalTruthTable),
                         [](const auto& info) { return std::string(info.param.name); });

// A pedal-choice case: the footpedal_com value, the ports installed with CTS on, and the byte
// footpedal must answer.
struct BoardPedalCase {
    const char* name;
    int setting;  // footpedal_com; -1: not set
    std::vector<int> ports;
    std::uint8_t state;
};
void PrintTo(const BoardPedalCase& c, std::ostream* out) { *out << c.name; }

class BoardPedalChoice : public Board, public ::testing::WithParamInterface<BoardPedalCase> {};

TEST_P(BoardPedalChoice, WithoutAPedalTheBoardAnswers) {
    for (int n : GetParam().ports) {
        ASSERT_TRUE(ovx::platform::InstallSerialPort(n));
        ASSERT_TRUE(ovx::platform::SetSerialModemStatus(n, MS_CTS_ON));
    }
    if (GetParam().setting >= 0) {
        ASSERT_TRUE(SettingsAccessor().WriteInt("OVX", "footpedal_com", GetParam().setting));
    }
    ASSERT_NO_FATAL_FAILURE(Insert("pedal=0x5A"));
    ASSERT_NO_FATAL_FAILURE(Open(kVxdPath));
    // 0x5A is the board's own pedal byte, so it means no pedal was taken.
    EXPECT_EQ(di_.footpedal(0x300), GetParam().state);
}

// An unset or zero footpedal_com leaves the board answering even with ports 1 and 2 present. A
// named port that is missing is not replaced by another. With 7, port 3, the first one installed,
// is taken, and its CTS line gives 0xDF.
INSTANTIATE_TEST_SUITE_P(
    Settings, BoardPedalChoice,
    ::testing::Values(BoardPedalCase{"NotSet", -1, {1, 2}, 0x5A}, BoardPedalCase{"Zero", 0, {1, 2}, 0x5A},
                      BoardPedalCase{"MissingPortIsNotReplaced", 2, {1, 3}, 0x5A},
                      BoardPedalCase{"SevenTakesTheFirstPort", 7, {3}, 0xDF}),
    [](const auto& info) { return std::string(info.param.name); });

// An installed pedal library answers in place of the board's 0x5A for every state, is opened once,
// and is closed once by DI_uninitialize.
TEST_F(Board, ThePedalLibraryAnswersForTheBoard) {
    InstalledPedalLibrary library(PEDAL_LIBRARY_PATH);
    ASSERT_TRUE(SettingsAccessor().WriteInt("OVX", "footpedal_com", 1));
    ASSERT_NO_FATAL_FAILURE(Insert("pedal=0x5A"));
    ASSERT_NO_FATAL_FAILURE(Open(kNtPath));
    for (std::uint8_t state : {0xCF, 0xDF, 0xEF, 0xFF}) {
        library->state = state;
        EXPECT_EQ(di_.footpedal(0x300), state);
    }
    di_.uninitialize();
    EXPECT_EQ(library->opens, 1);
    EXPECT_EQ(library->closes, 1);
}

// --- through the acquisition library -----------------------------------------------

class BoardTake : public Board, public ::testing::WithParamInterface<const char*> {
protected:
    // The acquisition library is closed first, while the board is still inserted, and only then
    // does Board::TearDown unload di_ and remove the board.
    void TearDown() override {
        ovx_.Close();
        Board::TearDown();
    }
    AcquisitionLibrary ovx_;
};

TEST_P(BoardTake, TheAcquisitionLibraryTakesFromTheBoard) {
    ASSERT_NO_FATAL_FAILURE(Insert("hardware=3 serial=2004711 technology=5 type=0xA0 width=64 height=48"));
    ASSERT_NO_FATAL_FAILURE(ovx_.Load());
    ASSERT_NO_FATAL_FAILURE(ovx_.Open(GetParam()));
    EXPECT_EQ(ovx_.serialNumber(), 2004711);
    EXPECT_EQ(ovx_.technology(), 5);
    EXPECT_EQ(ovx_.boardType(), 3);
    // Cleared after Open, so the blocks counted below are only those of the take.
    ASSERT_EQ(control_->CallBoard("clear"), "ok");
    std::vector<std::uint8_t> image(2 * 64 * 48);
    // A take into a buffer of 2 * 64 * 48 bytes answers a non-negative value on success.
    EXPECT_GE(ovx_.takeXray(64, 48, image.data()), 0);
    auto blocks = Blocks();
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0].code, "0x22202C");  // the sensor's parameters first
    EXPECT_EQ(blocks[1].code, std::string(GetParam()) == "OVXBOARD.VXD" ? "0x222000" : "0x222002");
    EXPECT_EQ(blocks[1].block.width, 64);
    EXPECT_EQ(blocks[1].block.height, 48);
    // A board that refuses the acquisition fails the take.
    ASSERT_EQ(control_->CallBoard(std::string("set fail=") + blocks[1].code), "ok");
    // A refused acquire makes the take answer -4.
    EXPECT_EQ(ovx_.takeXray(64, 48, image.data()), -4);
}

TEST_P(BoardTake, ThePedalThroughTheAcquisitionLibrary) {
    ASSERT_TRUE(ovx::platform::InstallSerialPort(1));
    ASSERT_TRUE(SettingsAccessor().WriteInt("OVX", "footpedal_com", 1));
    ASSERT_NO_FATAL_FAILURE(Insert("hardware=3"));
    ASSERT_NO_FATAL_FAILURE(ovx_.Load());
    ASSERT_NO_FATAL_FAILURE(ovx_.Open(GetParam()));
    for (const PedalLines& lines : kPedalTruthTable) {
        ASSERT_TRUE(ovx::platform::SetSerialModemStatus(1, lines.lines));
        // The acquisition library turns the pedal byte into a count of pressed switches, which
        // PressedSwitches computes from the same byte.
        EXPECT_EQ(ovx_.footpedal(), PressedSwitches(lines.state)) << lines.name;
    }
}

TEST_P(BoardTake, ThePedalLibraryThroughTheAcquisitionLibrary) {
    InstalledPedalLibrary library(PEDAL_LIBRARY_PATH);
    ASSERT_TRUE(SettingsAccessor().WriteInt("OVX", "footpedal_com", 3));
    ASSERT_NO_FATAL_FAILURE(Insert("hardware=3 pedal=0xCF"));
    ASSERT_NO_FATAL_FAILURE(ovx_.Load());
    ASSERT_NO_FATAL_FAILURE(ovx_.Open(GetParam()));
    const std::uint8_t states[] = {0xCF, 0xDF, 0xEF, 0xFF};
    // 0xCF gives 3 pressed switches and 0xFF gives none. The board's own pedal byte is never asked
    // for, as the final count of 0x222018 requests checks.
    const int pressed[] = {3, 2, 1, 0};
    for (int i = 0; i < 4; ++i) {
        library->state = states[i];
        EXPECT_EQ(ovx_.footpedal(), pressed[i]) << i;
    }
    EXPECT_EQ(Count("0x222018"), 0);
}

INSTANTIATE_TEST_SUITE_P(Devices, BoardTake, ::testing::Values("OVXBOARD", "OVXBOARD.VXD"),
                         [](const auto& info) { return std::string(info.param) == "OVXBOARD" ? "Nt" : "Vxd"; });

// --- the end of a program ----------------------------------------------------------

// A program that ends with a board back end open, the pedal
// library loaded by the back end (and by the program, which frees it with
// its other statics at exit), however it leaves the driver interface:
// "exit" (initialised and loaded), "free" (FreeLibrary without
// DI_uninitialize) or "uninitialize". Exit codes other than 0 name the step
// that failed.
OVX_CHILD_PROCESS(EndWithBoardBackEnd) {
    // args[0] is the way to end and args[1] is the device path; exit code 9 means the arguments
    // were wrong.
    if (args.size() != 2) return 9;
    // Static, so it is destroyed with the program's other statics at exit, after the back end has
    // used the same library.
    static InstalledPedalLibrary pedal(PEDAL_LIBRARY_PATH);
    DriverInterface di;
    di.Load();
    if (di.module == nullptr || di.initialize == nullptr) return 10;
    if (di.initialize(args[1].c_str()) != 1) return 11;
    // The answer must be the library's state, which proves the back end loaded the pedal library.
    if (di.footpedal(0x300) != pedal->state) return 12;
    if (args[0] == "uninitialize") di.uninitialize();
    if (args[0] == "free" && !FreeLibrary(di.module)) return 13;
    // std::exit runs the static destructors, the pedal's among them, but not the destructors of
    // this function's locals, so output is flushed first.
    std::fflush(nullptr);
    std::exit(0);
}

// Starts six children, covering both paths with each of the three ways to end; each child must
// exit with 0.
TEST_F(Board, AProgramMayEndWithTheBackEndAndThePedalLibraryLoaded) {
    ASSERT_NO_FATAL_FAILURE(Insert("pedal=0x5A"));
    ASSERT_TRUE(SettingsAccessor().WriteInt("OVX", "footpedal_com", 1));
    for (const char* device : {kNtPath, kVxdPath})
        for (const char* way : {"exit", "free", "uninitialize"}) {
            // 0: a clean end; 128 + 11 would be a fault at exit, 1 a sanitizer's report.
            EXPECT_EQ(ovx::testing::StartChild("EndWithBoardBackEnd", {way, device}).Wait(), 0) << device << " " << way;
        }
}

}  // namespace
}  // namespace boards_test
