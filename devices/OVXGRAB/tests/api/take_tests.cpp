// OVX_take_xray against the stand-in driver: the order of its steps, its
// error mapping, sizes, output lengths and traces.

#include "api_test_support.h"

#include "api/library_state.h"
#include "api/take_xray.h"

#include <ovx/platform/ui_automation.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace ovxgrab::testing {
namespace {

constexpr int kWidth = 64, kHeight = 48;

class TakeTest : public ApiTest {
protected:
    void SetUp() override {
        ApiTest::SetUp();
        Initialise();
        Fake().idWidth = kWidth;
        Fake().idHeight = kHeight;
        // Raw output: no calibration, no defects, 16-bit samples.
        OVX_set_woption(WOPT_CALIBRATE, 0);
        OVX_set_woption(WOPT_REPLACE_BAD, 0);
        OVX_set_woption(WOPT_ACQUIRE_12BITS, 1);
        Fake().calls.clear();
    }
    // A caller buffer with room to spare, filled with a sentinel.
    std::vector<std::uint8_t> buffer_ = std::vector<std::uint8_t>(4 * kWidth * kHeight, 0xEE);
};

struct DriverCodeCase {
    std::int32_t driverCode;
    int expected;
};

class DriverCodes : public TakeTest, public ::testing::WithParamInterface<DriverCodeCase> {};

TEST_P(DriverCodes, MapToTheLibrarysErrors) {
    Fake().acquireSucceeds = false;
    Fake().failCode = GetParam().driverCode;
    EXPECT_EQ(OVX_take_xray(kWidth, kHeight, buffer_.data()), GetParam().expected);
    EXPECT_EQ(Fake().calls, (std::vector<std::string>{"DI_setup_acquire", "DI_get_serial_number 0300", "DI_get_ID_data",
                                                      "DI_acquire", "DI_end_acquire"}));
    EXPECT_TRUE(std::all_of(buffer_.begin(), buffer_.end(), [](std::uint8_t b) { return b == 0xEE; }))
        << "the caller's buffer is written only on success";
}

INSTANTIATE_TEST_SUITE_P(Take, DriverCodes,
                         ::testing::Values(DriverCodeCase{-2, -5}, DriverCodeCase{-1, -5}, DriverCodeCase{-6, -6},
                                           DriverCodeCase{-7, -7}, DriverCodeCase{-8, -8}, DriverCodeCase{-3, -4},
                                           DriverCodeCase{-4, -4}, DriverCodeCase{-5, -4}, DriverCodeCase{0, -4},
                                           DriverCodeCase{7, -4}, DriverCodeCase{-9, -4}));

TEST_F(TakeTest, DeliversTheFrameAndEndsTheAcquisition) {
    EXPECT_EQ(OVX_take_xray(kWidth, kHeight, buffer_.data()), 0);
    EXPECT_EQ(Fake().calls, (std::vector<std::string>{"DI_setup_acquire", "DI_get_serial_number 0300", "DI_get_ID_data",
                                                      "DI_acquire", "DI_end_acquire"}));
    for (int row = 0; row < kHeight; ++row)
        for (int column = 0; column < kWidth; ++column) {
            std::size_t at = 2 * (static_cast<std::size_t>(row) * kWidth + column);
            ASSERT_EQ(buffer_[at] | buffer_[at + 1] << 8, (row * 64 + column) * 16) << row << "," << column;
        }
    EXPECT_EQ(buffer_[2 * kWidth * kHeight], 0xEE) << "2n bytes written";
}

TEST_F(TakeTest, ZeroWidthOrHeightTakesTheFullSensor) {
    Fake().idHeight = 400;
    std::vector<std::uint8_t> image(2 * kWidth * 400);
    EXPECT_EQ(OVX_take_xray(0, 300, image.data()), 0);
    EXPECT_EQ(Fake().lastParams.width, kWidth);
    EXPECT_EQ(Fake().lastParams.height, 400);
    EXPECT_EQ(OVX_take_xray(10, 0, image.data()), 0);
    EXPECT_EQ(Fake().lastParams.width, kWidth);
    EXPECT_EQ(Fake().lastParams.height, 400);
    // The request is checked against the sensor before zero widens it.
    EXPECT_EQ(OVX_take_xray(0, 401, image.data()), -1);
}

TEST_F(TakeTest, SmallerRequestsAreTaken) {
    EXPECT_EQ(OVX_take_xray(10, 7, buffer_.data()), 0);
    EXPECT_EQ(Fake().lastParams.width, 10);
    EXPECT_EQ(Fake().lastParams.height, 7);
    EXPECT_EQ(buffer_[2 * 10 * 7], 0xEE);
}

struct SizeCase {
    int width, height;
};

class TooLarge : public TakeTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(TooLarge, FailsWithMinusOneAndEndsTheAcquisition) {
    EXPECT_EQ(OVX_take_xray(GetParam().width, GetParam().height, buffer_.data()), -1);
    EXPECT_EQ(Fake().calls, (std::vector<std::string>{"DI_setup_acquire", "DI_get_serial_number 0300", "DI_get_ID_data",
                                                      "DI_end_acquire"}));
}

INSTANTIATE_TEST_SUITE_P(Take, TooLarge,
                         ::testing::Values(SizeCase{kWidth + 1, kHeight}, SizeCase{kWidth, kHeight + 1},
                                           SizeCase{-1, kHeight}, SizeCase{kWidth, -5},
                                           SizeCase{0x10000 + kWidth + 1, kHeight},  // 16 bits of the request
                                           SizeCase{0x8000, 10}));

// No size because the remote does not identify: the full sensor cannot be
// taken, and the take reports what the device's exposure would have met
// first, the failed identification (-7), not a size error.
TEST_F(TakeTest, FullSizeOfASensorThatDoesNotIdentifyReportsTheIdentification) {
    Fake().idSucceeds = false;
    EXPECT_EQ(OVX_take_xray(0, 0, buffer_.data()), -7);
    EXPECT_EQ(Fake().calls, (std::vector<std::string>{"DI_setup_acquire", "DI_get_serial_number 0300", "DI_get_ID_data",
                                                      "DI_end_acquire"}));
    // A size nobody can check is taken as asked.
    EXPECT_EQ(OVX_take_xray(12, 9, buffer_.data()), 0);
    EXPECT_EQ(Fake().lastParams.width, 12);
}

// No serial number: the remote sent no status (absent, or back on the bus
// since it was last identified). The identification decides: failing, the
// take reports it without an exposure; answering, the serial number and the
// size are asked again and the full sensor is taken.
TEST_F(TakeTest, WithoutASerialNumberTheIdentificationIsAsked) {
    Fake().serials = {0};
    Fake().idSucceeds = false;
    EXPECT_EQ(OVX_take_xray(0, 0, buffer_.data()), -7);
    EXPECT_EQ(Fake().calls, (std::vector<std::string>{"DI_setup_acquire", "DI_get_serial_number 0300", "DI_get_ID_data",
                                                      "DI_end_acquire"}));
    EXPECT_EQ(buffer_[0], 0xEE);

    Fake().calls.clear();
    Fake().serials = {0, 1000001};
    Fake().serialReads = 0;
    Fake().idSucceeds = true;
    EXPECT_EQ(OVX_take_xray(0, 0, buffer_.data()), 0);
    EXPECT_EQ(Fake().calls, (std::vector<std::string>{"DI_setup_acquire", "DI_get_serial_number 0300", "DI_get_ID_data",
                                                      "DI_get_serial_number 0300", "DI_get_ID_data", "DI_acquire",
                                                      "DI_end_acquire"}));
    EXPECT_EQ(Fake().lastParams.width, kWidth);
    EXPECT_EQ(Fake().lastParams.height, kHeight);
}

TEST_F(TakeTest, CallerErrors) {
    EXPECT_EQ(OVX_take_xray(kWidth, kHeight, nullptr), -2);
    EXPECT_TRUE(Fake().calls.empty()) << "nothing asked of the device";

    State().exposureTimeout = -1;
    EXPECT_EQ(OVX_take_xray(kWidth, kHeight, buffer_.data()), -3);
    EXPECT_TRUE(Fake().calls.empty());
}

TEST_F(TakeTest, AllocationFailures) {
    FailFrameBufferAllocations(1);
    EXPECT_EQ(OVX_take_xray(kWidth, kHeight, buffer_.data()), -2);
    EXPECT_TRUE(CallsOf("DI_acquire").empty());
    EXPECT_EQ(CallsOf("DI_end_acquire").size(), 1u);

    Fake().calls.clear();
    FailWorkingCopyAllocations(1);
    EXPECT_EQ(OVX_take_xray(kWidth, kHeight, buffer_.data()), -2);
    EXPECT_EQ(CallsOf("DI_acquire").size(), 1u);
    EXPECT_EQ(buffer_[0], 0xEE);

    EXPECT_EQ(OVX_take_xray(kWidth, kHeight, buffer_.data()), 0) << "and the next take works";
}

struct OutputCase {
    std::int16_t acquire12Bits;
    std::size_t bytesPerPixel;
    int flags;
};

class OutputLength : public TakeTest, public ::testing::WithParamInterface<OutputCase> {};

TEST_P(OutputLength, FollowsThe12BitOption) {
    OVX_set_woption(WOPT_ACQUIRE_12BITS, GetParam().acquire12Bits);
    const std::size_t n = static_cast<std::size_t>(kWidth) * kHeight;
    EXPECT_EQ(OVX_take_xray(kWidth, kHeight, buffer_.data()), GetParam().flags);
    const std::size_t written = GetParam().bytesPerPixel * n;
    EXPECT_NE(buffer_[written - 1], 0xEE);
    EXPECT_EQ(buffer_[written], 0xEE);
    if (GetParam().bytesPerPixel == 2) {
        // Never half converted: the samples as the sensor gave them.
        EXPECT_EQ(buffer_[2 * (n - 1)] | buffer_[2 * n - 1] << 8, ((kHeight - 1) * 64 + kWidth - 1) * 16);
    }
}

// 16-bit output only for the option exactly 1; every other value gives the
// 8-bit conversion of n bytes: flag 4, and 8 for the default sine ramp. A
// caller that sized its buffer by that rule is never written past.
INSTANTIATE_TEST_SUITE_P(Take, OutputLength,
                         ::testing::Values(OutputCase{1, 2, 0}, OutputCase{2, 1, 4 | 8}, OutputCase{-1, 1, 4 | 8},
                                           OutputCase{0x100, 1, 4 | 8}, OutputCase{0, 1, 4 | 8}));

TEST_F(TakeTest, TracesFollowTheDebugLevel) {
    State().debugLevel = 1;
    ASSERT_EQ(OVX_take_xray(kWidth, kHeight, buffer_.data()), 0);
    EXPECT_EQ(DebugBoxes(), (std::vector<std::string>{"take xray called lx=64, ly=48",
                                                      "get serial num returning 1000001", "Device Return Code: 1",
                                                      "Size of Driver Output: 6144", "take xray after scan",
                                                      "take xray returning"}));
    ovx::ui::ClearMessageBoxes();
    State().debugLevel = 2;
    Fake().acquireSucceeds = false;
    Fake().failCode = -6;
    ASSERT_EQ(OVX_take_xray(kWidth, kHeight, buffer_.data()), -6);
    EXPECT_EQ(DebugBoxes(), (std::vector<std::string>{"take xray called lx=64, ly=48", "get serial num returning 1000001",
                                                      "take xray global alloc", "Take xray global lock",
                                                      "Error reading device"}));
    ovx::ui::ClearMessageBoxes();
    State().debugLevel = 0;
    ASSERT_EQ(OVX_take_xray(kWidth, kHeight, buffer_.data()), -6);
    EXPECT_TRUE(DebugBoxes().empty());
}

}  // namespace
}  // namespace ovxgrab::testing
