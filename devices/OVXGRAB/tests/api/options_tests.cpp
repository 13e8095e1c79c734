// Initialisation, the word and path options, power and reset ports, and the
// parameter block of every fill.

#include "api_test_support.h"

#include "api/library_state.h"

#include <cstring>
#include <string>

namespace ovxgrab::testing {
namespace {

using OptionsTest = ApiTest;

// Little-endian 32-bit read at byte offset `at`; the top byte is widened first so shifting it into
// bit 31 stays unsigned.
std::uint32_t U32(const std::vector<std::uint8_t>& bytes, int at) {
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}
// Little-endian 16-bit read at byte offset `at`.
std::uint16_t U16(const std::vector<std::uint8_t>& bytes, int at) {
    return static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

TEST_F(OptionsTest, InitAcquireWritesTheDefaultTableAndOpensTheUsbDevice) {
    ASSERT_EQ(OVX_init_acquire(), 1);
    // All sixteen word options, indices 0 to 15, as OVX_init_acquire leaves them.
    const std::int16_t expected[16] = {0, 1, 1, 1, 9950, 29999, 4096, 0x300, 1, 0, 7, 410, 0, 0, -1, 1};
    for (int i = 0; i < 16; ++i) EXPECT_EQ(OVX_get_woption(i), expected[i]) << "index " << i;
    char lut[260] = {};
    EXPECT_EQ(OVX_get_poption(POPT_LUT_FILE, lut), 0);
    EXPECT_STREQ(lut, "SINE.LUT");
    // OVX_init_acquire sets the LUT path but stores no directory, so reading the directory answers
    // -1.
    EXPECT_EQ(OVX_get_poption(POPT_DIRECTORY, lut), -1);
    // The previous device is shut first (port still 0 then), the new one
    // powered on and reset at the default port 0x300.
    const std::vector<std::string> calls = {"DI_power_off 000F", "DI_uninitialize", "DI_initialize \\\\.\\USBOVX.SYS",
                                            "DI_power_on 030E", "DI_reset 0308"};
    // Power off goes to port + 0xF, power on to port + 0xE and reset to port + 8: with port 0 the
    // shutdown reads 000F, and at 0x300 the device gets 030E and 0308.
    EXPECT_EQ(Fake().calls, calls);
}

TEST_F(OptionsTest, InitAcquireReadsItsSettings) {
    WriteSetting("reset_duration", 333);
    WriteSetting("DEVICE", "USBOVXW.SYS");
    WriteSetting("DEBUG", 0);
    ASSERT_EQ(OVX_init_acquire(), 1);
    EXPECT_EQ(OVX_get_woption(WOPT_RESET_DURATION), 333);
    EXPECT_EQ(CallsOf("DI_initialize"), std::vector<std::string>{"DI_initialize \\\\.\\USBOVXW.SYS"});
}

TEST_F(OptionsTest, DeviceNamesLongerThan28CharactersAreRefused) {
    // 28 characters is the longest name accepted; 29 or 400 make OVX_init_acquire answer 0 without
    // any DI_initialize.
    const std::string fits(28, 'D');
    WriteSetting("DEVICE", fits.c_str());
    EXPECT_EQ(OVX_init_acquire(), 1);
    EXPECT_EQ(CallsOf("DI_initialize"), std::vector<std::string>{"DI_initialize \\\\.\\" + fits});

    // Cleared so the refusals below are checked against their own calls only.
    Fake().calls.clear();
    WriteSetting("DEVICE", (fits + "X").c_str());
    EXPECT_EQ(OVX_init_acquire(), 0);
    EXPECT_TRUE(CallsOf("DI_initialize").empty());
    WriteSetting("DEVICE", std::string(400, 'D').c_str());
    EXPECT_EQ(OVX_init_acquire(), 0);
    EXPECT_TRUE(CallsOf("DI_initialize").empty());
}

TEST_F(OptionsTest, InitAcquireFailsWhenTheDeviceDoesNotOpen) {
    // When DI_initialize fails, nothing is powered on.
    Fake().initializeSucceeds = false;
    EXPECT_EQ(OVX_init_acquire(), 0);
    EXPECT_TRUE(CallsOf("DI_power_on").empty());
}

TEST_F(OptionsTest, UninitKeepsOptionsButFreesPaths) {
    Initialise();
    OVX_set_woption(WOPT_EQUALIZE, 1);
    Fake().calls.clear();
    OVX_uninit_acquire();
    // Uninit powers off at 0x300 + 0xF and closes the device; afterwards both path options read
    // -1, while word options keep their values.
    EXPECT_EQ((std::vector<std::string>{"DI_power_off 030F", "DI_uninitialize"}), Fake().calls);
    char text[260];
    EXPECT_EQ(OVX_get_poption(POPT_DIRECTORY, text), -1);
    EXPECT_EQ(OVX_get_poption(POPT_LUT_FILE, text), -1);
    EXPECT_EQ(OVX_get_woption(WOPT_EQUALIZE), 1);
}

// One OVX_init case: threshold, count and exposure as handed in, the directory, and the answer
// OVX_init must give.
struct InitCase {
    const char* name;
    int threshold, count, exposure;
    const char* directory;
    int expected;
};

class InitCases : public ApiTest, public ::testing::WithParamInterface<InitCase> {};

TEST_P(InitCases, Result) {
    ASSERT_EQ(OVX_init_acquire(), 1);
    const InitCase& c = GetParam();
    EXPECT_EQ(OVX_init(c.threshold, c.count, c.exposure, c.directory), c.expected);
    char text[260] = {};
    // On success the directory is stored and the device reset at 0x308; on failure nothing is
    // stored, so a take answers -3 just as it does before any OVX_init.
    if (c.expected == 0) {
        EXPECT_EQ(OVX_get_poption(POPT_DIRECTORY, text), 0);
        EXPECT_STREQ(text, c.directory);
        EXPECT_EQ(CallsOf("DI_reset").back(), "DI_reset 0308");
    } else {
        EXPECT_EQ(OVX_get_poption(POPT_DIRECTORY, text), -1);
        EXPECT_EQ(OVX_take_xray(0, 0, text), -3) << "nothing stored";
    }
}

// 259 characters plus the terminator fill the 260-byte option exactly; 260 characters need 261
// bytes and are refused.
const std::string kLongest(259, 'p');
const std::string kTooLong(260, 'p');

// Exposure is judged on its low 16 bits: 0x8000 is negative as a 16-bit value and refused, while
// 0x10005 becomes 5 and is accepted.
INSTANTIATE_TEST_SUITE_P(Options, InitCases,
                         ::testing::Values(InitCase{"Good", 15, 40, 15, "C:\\Cal", 0},
                                           InitCase{"ExposureNegativeAs16Bits", 15, 40, 0x8000, "C:\\Cal", -1},
                                           InitCase{"ExposureLow16BitsOnly", 15, 40, 0x10005, "C:\\Cal", 0},
                                           InitCase{"NullDirectory", 15, 40, 15, nullptr, -1},
                                           InitCase{"LongestDirectory", 1, 1, 1, kLongest.c_str(), 0},
                                           InitCase{"DirectoryTooLong", 1, 1, 1, kTooLong.c_str(), -1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(OptionsTest, InitWithoutADeviceReportsNotInitialisedAndStoresNothing) {
    Fake().initializeSucceeds = false;
    // With no device open OVX_init tries to open it itself; when that fails, it, the size query
    // and the take all answer -3.
    EXPECT_EQ(OVX_init(15, 40, 15, "C:\\Cal"), -3);
    char text[260];
    EXPECT_EQ(OVX_get_poption(POPT_DIRECTORY, text), -1);
    std::int16_t w = 0, h = 0;
    EXPECT_EQ(OVX_get_image_size(1000001, &w, &h), -3);
    EXPECT_EQ(OVX_take_xray(0, 0, text), -3);
}

TEST_F(OptionsTest, InitOpensTheDeviceOnlyWhenNoneIsOpen) {
    // The second OVX_init finds the device open and makes no second DI_initialize.
    EXPECT_EQ(OVX_init(15, 40, 15, "C:\\Cal"), 0);
    EXPECT_EQ(CallsOf("DI_initialize").size(), 1u);
    EXPECT_EQ(OVX_init(15, 40, 15, "C:\\Cal"), 0);
    EXPECT_EQ(CallsOf("DI_initialize").size(), 1u);
}

TEST_F(OptionsTest, WordOptionIndicesOutsideTheTableAnswerMinusOne) {
    ASSERT_EQ(OVX_init_acquire(), 1);
    // Index -1 is not set here, since OVX_set_woption(-1, ...) drops cached calibration instead of
    // setting a value.
    for (int index : {16, -1, 100, -32768}) {
        EXPECT_EQ(OVX_get_woption(index), -1) << index;
        if (index != -1) {
            EXPECT_EQ(OVX_set_woption(index, 5), -1) << index;
        }
    }
    // The index is taken as 16 bits.
    EXPECT_EQ(OVX_get_woption(0x10000 + WOPT_PORT), 0x300);
    // The index is cut to 16 bits, so 0x10000 + index is the index itself; the set answers the old
    // value 29999, and 12 is then read back.
    EXPECT_EQ(OVX_set_woption(0x10000 + WOPT_EQ_THRESH0, 12), 29999);
    EXPECT_EQ(OVX_get_woption(WOPT_EQ_THRESH0), 12);
}

TEST_F(OptionsTest, SetWordOptionReturnsThePreviousValue) {
    ASSERT_EQ(OVX_init_acquire(), 1);
    // Each set answers the value it replaces, starting from the default 9950; negative values are
    // stored as given.
    EXPECT_EQ(OVX_set_woption(WOPT_EQ_THRESH, 1234), 9950);
    EXPECT_EQ(OVX_set_woption(WOPT_EQ_THRESH, -7), 1234);
    EXPECT_EQ(OVX_get_woption(WOPT_EQ_THRESH), -7);
    // No calibration cached: dropping it answers -1.
    EXPECT_EQ(OVX_set_woption(-1, 0), -1);
}

TEST_F(OptionsTest, PortChangePowersOnAndResetsUnlessTheBoardNeedsNoReset) {
    ASSERT_EQ(OVX_init_acquire(), 1);
    Fake().calls.clear();
    Fake().hardwareType = 6;
    // The set answers the old port 0x300; on board type 6 the new port 0x200 is then powered on at
    // 0x20E and reset at 0x208.
    EXPECT_EQ(OVX_set_woption(WOPT_PORT, 0x200), 0x300);
    EXPECT_EQ(Fake().calls, (std::vector<std::string>{"DI_power_on 020E", "DI_reset 0208"}));

    Fake().calls.clear();
    Fake().hardwareType = 3;
    // On board type 3 the port changes with no driver call at all.
    EXPECT_EQ(OVX_set_woption(WOPT_PORT, 0x280), 0x200);
    EXPECT_TRUE(Fake().calls.empty());
}

TEST_F(OptionsTest, PortArithmeticWrapsAt16Bits) {
    ASSERT_EQ(OVX_init_acquire(), 1);
    Fake().hardwareType = 3;
    // Port 0xFFFA: reset at +8 gives 0x10002, cut to 0002; power on at +0xE gives 0008; power off
    // at +0xF gives 0009.
    OVX_set_woption(WOPT_PORT, static_cast<std::int16_t>(0xFFFA));
    Fake().calls.clear();
    OVX_send_reset();
    OVX_power_on();
    OVX_power_off();
    EXPECT_EQ(Fake().calls, (std::vector<std::string>{"DI_reset 0002", "DI_power_on 0008", "DI_power_off 0009"}));
}

TEST_F(OptionsTest, PathOptions) {
    char text[260];
    // Never set: a clean failure, the caller's buffer untouched.
    std::strcpy(text, "unchanged");
    EXPECT_EQ(OVX_get_poption(POPT_DIRECTORY, text), -1);
    EXPECT_STREQ(text, "unchanged");

    EXPECT_EQ(OVX_set_poption(POPT_DIRECTORY, "C:\\Cal"), 0);
    EXPECT_EQ(OVX_get_poption(POPT_DIRECTORY, text), 0);
    EXPECT_STREQ(text, "C:\\Cal");
    EXPECT_EQ(OVX_set_poption(POPT_LUT_FILE, kLongest.c_str()), 0);
    EXPECT_EQ(OVX_get_poption(POPT_LUT_FILE, text), 0);
    EXPECT_EQ(std::string(text), kLongest);
    // Too long for the 260-byte option: refused, the old value kept.
    EXPECT_EQ(OVX_set_poption(POPT_DIRECTORY, kTooLong.c_str()), -1);
    EXPECT_EQ(OVX_get_poption(POPT_DIRECTORY, text), 0);
    EXPECT_STREQ(text, "C:\\Cal");

    // Path indices other than the two options, and null strings for set or get, answer -1.
    EXPECT_EQ(OVX_set_poption(2, "x"), -1);
    EXPECT_EQ(OVX_set_poption(-1, "x"), -1);
    EXPECT_EQ(OVX_get_poption(2, text), -1);
    EXPECT_EQ(OVX_set_poption(POPT_DIRECTORY, nullptr), -1);
    EXPECT_EQ(OVX_get_poption(POPT_DIRECTORY, nullptr), -1);
}

// ---- The parameter block --------------------------------------------------

class ParameterBlockTest : public ApiTest {
protected:
    void SetUp() override {
        ApiTest::SetUp();
        // These settings show up in every block: exit point -3 at bytes 28 to 31, reset duration
        // 500 at 32 and the throw-away frame count 2 at byte 34.
        WriteSetting("exit_point", -3);
        WriteSetting("num_throwaway_frames", 2);
        WriteSetting("reset_duration", 500);
        ASSERT_EQ(OVX_init_acquire(), 1);
        // -2 & 0xFFFF is 0xFFFE, negative as 16 bits, so refused; the next call's 0x10014 is cut
        // to 20 and accepted.
        ASSERT_EQ(OVX_init(0x1F0, 0x12345, -2 & 0xFFFF, "C:\\Cal"), -1);  // negative exposure
        ASSERT_EQ(OVX_init(0x1F0, 0x12345, 0x10014, "C:\\Cal"), 0);
        Fake().hardwareType = 3;  // port changes without resets
        OVX_set_woption(WOPT_PORT, 0x280);
        OVX_set_woption(WOPT_INTEGRATE_TIME, -9);
        OVX_set_woption(WOPT_DARK_SUB, 0x1234);
        OVX_set_woption(WOPT_ACQUIRE_12BITS, 1);
        Fake().idWidth = 40;
        Fake().idHeight = 30;
    }
};

TEST_F(ParameterBlockTest, TakeFill) {
    std::vector<std::uint8_t> image(2 * 40 * 30);
    ASSERT_GE(OVX_take_xray(40, 30, image.data()), 0);
    // The raw bytes the fake kept, so both the layout and each field's truncation are checked
    // exactly.
    const std::vector<std::uint8_t>& b = Fake().lastParamBytes;
    ASSERT_EQ(b.size(), 36u);
    EXPECT_EQ(U16(b, 0), 40);
    EXPECT_EQ(U16(b, 2), 30);
    EXPECT_EQ(U32(b, 4), 20u);              // exposure time-out, low 16 bits of 0x10014
    EXPECT_EQ(U16(b, 8), 0xF0);             // threshold: its low byte
    EXPECT_EQ(U16(b, 10), 5);
    EXPECT_EQ(U16(b, 12), 0x2345);          // count: its low 16 bits
    EXPECT_EQ(U16(b, 14), 0x280);
    EXPECT_EQ(U32(b, 16), 0xFFFFFFF7u);     // integration time -9, sign-extended
    // Two bytes per sample: 2 * 40 * 30 = 2400.
    EXPECT_EQ(U32(b, 20), 2u * 40 * 30);    // frame buffer bytes
    EXPECT_EQ(U32(b, 24), 0u);
    EXPECT_EQ(U32(b, 28), 0xFFFFFFFDu);     // exit point -3
    EXPECT_EQ(U16(b, 32), 500);
    EXPECT_EQ(b[34], 2);
    EXPECT_EQ(b[35], 0x34);                 // low byte of the dark-subtraction option
}

TEST_F(ParameterBlockTest, TheExitPointIsReadAgainAtEveryFill) {
    std::vector<std::uint8_t> image(2 * 40 * 30);
    ASSERT_GE(OVX_take_xray(40, 30, image.data()), 0);
    // Written after the first take, the new value appears in the second take's block.
    WriteSetting("exit_point", 7);
    ASSERT_GE(OVX_take_xray(40, 30, image.data()), 0);
    EXPECT_EQ(U32(Fake().lastParamBytes, 28), 7u);
}

TEST_F(ParameterBlockTest, LegacyBoardFrameBuffersHaveFixedLines) {
    Fake().hardwareType = 1;
    Fake().serials = {1234};
    std::vector<std::uint8_t> image(2 * 40 * 30);
    // With hardware type 1 and serial 1234 the buffer size is height times a fixed 1682 bytes per
    // line, 30 * 1682 = 50460, not 2 * width * height.
    ASSERT_GE(OVX_take_xray(40, 30, image.data()), 0);
    EXPECT_EQ(U32(Fake().lastParamBytes, 20), 30u * 1682);
}

TEST_F(ParameterBlockTest, DarkFrameFill) {
    // Filled directly rather than through a take; unlike a take's block it carries 2 at offset 4,
    // zero threshold and count, and the buffer size handed in.
    AcquisitionParams& params = FillDarkParams(40, 30, 30 * 1682);
    std::vector<std::uint8_t> b(36);
    std::memcpy(b.data(), &params, 36);
    EXPECT_EQ(U16(b, 0), 40);
    EXPECT_EQ(U16(b, 2), 30);
    EXPECT_EQ(U32(b, 4), 2u);
    EXPECT_EQ(U16(b, 8), 0);
    EXPECT_EQ(U16(b, 10), 5);
    EXPECT_EQ(U16(b, 12), 0);
    EXPECT_EQ(U16(b, 14), 0x280);
    EXPECT_EQ(U32(b, 16), 0xFFFFFFF7u);
    EXPECT_EQ(U32(b, 20), 30u * 1682);
    EXPECT_EQ(U32(b, 24), 0u);
    EXPECT_EQ(U32(b, 28), 0xFFFFFFFDu);
    EXPECT_EQ(U16(b, 32), 500);
    EXPECT_EQ(b[34], 2);
    EXPECT_EQ(b[35], 0x34);
}

TEST_F(ParameterBlockTest, AutomaticAcquisitionFillKeepsTheLastSizes) {
    std::vector<std::uint8_t> image(2 * 40 * 30);
    ASSERT_GE(OVX_take_xray(20, 10, image.data()), 0);
    // -2 reaches offset 4 as 0xFFFFFFFE with no 16-bit cut; 0x1FF keeps its low byte 0xFF, 0x10007
    // its low 16 bits 7, and `on` 0x100 becomes byte 0. Width and height stay 20 x 10 from the
    // last take.
    EXPECT_EQ(OVX_set_auto_acquire(-2, 0x1FF, 0x10007, 0x100), 8);
    EXPECT_EQ(Fake().lastAutoOn, 0);  // "on" is handed as a byte
    EXPECT_EQ(OVX_get_woption(WOPT_AUTO_ACQUIRE), 0);
    EXPECT_EQ(OVX_set_auto_acquire(-2, 0x1FF, 0x10007, 1), 8);
    EXPECT_EQ(Fake().lastAutoOn, 1);
    EXPECT_EQ(OVX_get_woption(WOPT_AUTO_ACQUIRE), 1);
    const std::vector<std::uint8_t>& b = Fake().lastParamBytes;
    EXPECT_EQ(U16(b, 0), 20);
    EXPECT_EQ(U16(b, 2), 10);
    EXPECT_EQ(U32(b, 4), 0xFFFFFFFEu);
    EXPECT_EQ(U16(b, 8), 0xFF);
    EXPECT_EQ(U16(b, 10), 5);
    EXPECT_EQ(U16(b, 12), 7);
    EXPECT_EQ(U16(b, 14), 0x280);
    EXPECT_EQ(U32(b, 20), 2u * 20 * 10);
    EXPECT_EQ(U32(b, 28), 0xFFFFFFFDu);
    EXPECT_EQ(U16(b, 32), 500);
    EXPECT_EQ(b[35], 0x34);

    // With automatic acquisition armed a take reads the exposed image.
    Fake().calls.clear();
    ASSERT_GE(OVX_take_xray(20, 10, image.data()), 0);
    EXPECT_EQ(CallsOf("DI_read_image").size(), 1u);
    EXPECT_TRUE(CallsOf("DI_acquire").empty());
}

TEST_F(ParameterBlockTest, AutomaticAcquisitionRefusals) {
    Fake().imageStatus = IMAGE_STATUS_NO_OBJECT;
    // With no object in view the arming is refused before any driver call.
    EXPECT_EQ(OVX_set_auto_acquire(5, 1, 1, 1), 0);
    EXPECT_TRUE(CallsOf("DI_set_auto_acquire").empty());

    Fake().imageStatus = IMAGE_STATUS_IDLE;
    Fake().autoAcquireResult = 0;
    // A driver answer of 0 leaves automatic acquisition off.
    EXPECT_EQ(OVX_set_auto_acquire(5, 1, 1, 1), 0);
    EXPECT_EQ(OVX_get_woption(WOPT_AUTO_ACQUIRE), 0);

    // A broken option table (a negative previous value) disarms again.
    Fake().autoAcquireResult = 8;
    OVX_set_woption(WOPT_AUTO_ACQUIRE, -4);
    Fake().calls.clear();
    // With -4 stored as the previous value, two driver calls are made and the last hands on = 0,
    // so the answer is 0.
    EXPECT_EQ(OVX_set_auto_acquire(5, 1, 1, 1), 0);
    EXPECT_EQ(CallsOf("DI_set_auto_acquire").size(), 2u);
    EXPECT_EQ(Fake().lastAutoOn, 0);
}

}  // namespace
}  // namespace ovxgrab::testing
