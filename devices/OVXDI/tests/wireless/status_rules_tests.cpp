// The rules read from the wireless status: image status, the model code 20
// serial thresholds, the hardware version digits.
#include "wireless/wireless_status.h"

#include <ovxdi/ovxdi.h>

#include <gtest/gtest.h>

namespace {

using ovxdi::WirelessStatus;

// Only the first three bytes are set, as state, flags and error; the rest are left as
// WirelessStatus makes them.
WirelessStatus StatusOf(std::uint8_t state, std::uint8_t flags, std::uint8_t error = 0) {
    WirelessStatus status;
    status.bytes[0] = state;
    status.bytes[1] = flags;
    status.bytes[2] = error;
    return status;
}

// State 1 is armed, state 2 or 3 with flags 3 is ready, state 3 with flags 0 or state 4 with flags
// 1 is busy, and 0 and 255 mean no device. Error 0x20 overrides even ready flags, 0x40 does not,
// and without reports a clean status gives no status but error 0x01 gives no device.
TEST(WirelessImageStatus, ByStateFlagsAndErrors) {
    struct Case { std::uint8_t state, flags, error; bool reports; int expected; };
    const Case cases[] = {
        {1, 0, 0, true, IMAGE_STATUS_ARMED},        {3, 3, 0, true, IMAGE_STATUS_READY},
        {3, 0, 0, true, IMAGE_STATUS_WIRELESS_BUSY}, {2, 3, 0, true, IMAGE_STATUS_READY},
        {4, 1, 0, true, IMAGE_STATUS_WIRELESS_BUSY}, {0, 0, 0, true, IMAGE_STATUS_NO_DEVICE},
        {255, 0, 0, true, IMAGE_STATUS_NO_DEVICE},  {1, 0, 0x20, true, IMAGE_STATUS_NO_DEVICE},
        {3, 3, 0x20, true, IMAGE_STATUS_NO_DEVICE}, {1, 0, 0x01, false, IMAGE_STATUS_NO_DEVICE},
        {1, 0, 0x40, true, IMAGE_STATUS_ARMED},     {1, 0, 0, false, IMAGE_STATUS_NO_STATUS},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ovxdi::ImageStatusOf(StatusOf(c.state, c.flags, c.error), c.reports), c.expected)
            << int(c.state) << "/" << int(c.flags) << "/" << int(c.error);
}

// Only model 20 depends on the serial, by its type byte: 0x71 reports from 59000, 0x70 from 71055
// and 0x72 from 605000, while 0x73 and 0x7F report at any serial.
TEST(WirelessReportsStatus, ModelTwentyBySizeNibbleAndSerial) {
    struct Case { std::uint8_t model, type; std::uint32_t serial; bool expected; };
    const Case cases[] = {
        {1, 0x70, 0, true},         {20, 0x71, 58999, false}, {20, 0x71, 59000, true},
        {20, 0x70, 71054, false},   {20, 0x70, 71055, true},  {20, 0x72, 604999, false},
        {20, 0x72, 605000, true},   {20, 0x73, 0, true},      {20, 0x7F, 1, true},
        {21, 0x71, 1, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ovxdi::ReportsStatus(c.model, c.type, c.serial), c.expected)
            << int(c.model) << "/" << int(c.type) << "/" << c.serial;
}

// Each hex digit is read as a decimal digit: 0x34 gives 34, while 0x3A, whose low digit is no
// decimal one, gives 3.
TEST(WirelessHardwareVersion, HexDigitsReadAsDecimal) {
    EXPECT_EQ(ovxdi::HardwareVersionOf(0x34), 34);
    EXPECT_EQ(ovxdi::HardwareVersionOf(0x09), 9);
    EXPECT_EQ(ovxdi::HardwareVersionOf(0x00), 0);
    EXPECT_EQ(ovxdi::HardwareVersionOf(0x3A), 3);
}

// Bytes 8 to 11 form the serial, with byte 8 as the lowest.
TEST(WirelessStatusFields, SerialIsLittleEndian) {
    WirelessStatus status;
    status.bytes[8] = 0x70;
    status.bytes[9] = 0x11;
    status.bytes[10] = 0x01;
    status.bytes[11] = 0x80;
    EXPECT_EQ(status.Serial(), 0x80011170u);
}

}  // namespace
