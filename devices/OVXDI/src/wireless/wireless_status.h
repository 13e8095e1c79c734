#pragma once
// The base station's 16-byte wireless status and the rules read from it:
// whether the sensor reports image status, the image status an
// application sees, and the hardware version of the identification.

#include <array>
#include <cstdint>

namespace ovxdi {

struct WirelessStatus {
    std::array<std::uint8_t, 16> bytes{};

    std::uint8_t State() const { return bytes[0]; }
    std::uint8_t Flags() const { return bytes[1]; }
    std::uint8_t ErrorBits() const { return bytes[2]; }
    std::uint8_t Battery() const { return bytes[3]; }
    std::uint8_t Signal() const { return bytes[4]; }
    std::uint8_t Channel() const { return bytes[5]; }
    std::uint8_t Noise() const { return bytes[6]; }
    std::uint8_t ModelCode() const { return bytes[7]; }
    std::uint32_t Serial() const {
        return static_cast<std::uint32_t>(bytes[8] | bytes[9] << 8 | bytes[10] << 16) |
               static_cast<std::uint32_t>(bytes[11]) << 24;
    }
};

// Status bytes 0 and 1.
inline constexpr std::uint8_t kStateOff = 0;
inline constexpr std::uint8_t kStateArmed = 1;
inline constexpr std::uint8_t kStateReadable = 4;
inline constexpr std::uint8_t kStateUnknown = 255;  // set here: nothing known
inline constexpr std::uint8_t kFlagsIdBlock = 1;
inline constexpr std::uint8_t kFlagsImage = 3;

// Error bits (byte 2).
inline constexpr std::uint8_t kErrorOutOfRange = 0x01;
inline constexpr std::uint8_t kErrorSameChannel = 0x02;
inline constexpr std::uint8_t kErrorImage = 0x04;
inline constexpr std::uint8_t kErrorIdentification = 0x08;
inline constexpr std::uint8_t kErrorTestData = 0x10;
inline constexpr std::uint8_t kErrorReceiver = 0x20;
inline constexpr std::uint8_t kErrorBatteryLow = 0x40;

// The model code of a sensor kind whose image status depends on its serial number.
inline constexpr std::uint8_t kSerialRuledModel = 20;

// Whether the sensor reports image status: always, unless the model code
// is 20; then by the low nibble of the sensor-type byte (identification
// record byte 1): 0 from serial 71055, 1 from 59000, 2 from 605000, any
// other nibble always.
bool ReportsStatus(std::uint8_t modelCode, std::uint8_t sensorTypeByte, std::uint32_t serial);

// The image status of an identified, open back end (DI_get_image_status).
int ImageStatusOf(const WirelessStatus& status, bool reportsStatus);

// Identification block byte 112 (the base station's revision): its two
// hexadecimal digits read as a decimal number (0x34 gives 34, 0x3A 3).
int HardwareVersionOf(std::uint8_t revisionByte);

}  // namespace ovxdi
