#pragma once
// The arithmetic behind the wireless monitor window: signal quality, the
// battery bar, the zone colour of a bar, the error text and icon of the
// status, the window's placement factors, and the registered sensors of
// the lock menu.

#include <cstdint>
#include <optional>
#include <string>

namespace ovxdi {

// Signal quality in dB from the status's signal and noise bytes (the two
// low bits of the signal are not part of it). method (SN_RATIO_METHOD):
// 0 is 20 log10(s / n) with n of 0 taken as 1, 1 is 20 log10(s - n); both
// give 1 when n >= s; any other method 0. Truncated, at most 40.
int SignalQuality(std::uint8_t signal, std::uint8_t noise, int method);

// The battery bar's position for a raw battery byte (any int): v = byte -
// 194 kept within 0 .. 29, then v x 256 / 29 (truncated; the bar clamps it
// to 255).
int BatteryBarValue(int batteryByte);

enum class Zone { Red, Yellow, Green };

// The zone of a bar position (clamped into 0 .. maximum first): red below
// maximum x red / 100, yellow below maximum x yellow / 100 (both truncated
// percentages of the maximum), else green.
Zone ZoneOf(int value, int maximum, int redPercent, int yellowPercent);

// The battery bar's thresholds in percent.
inline constexpr int kBatteryRedPercent = 6;
inline constexpr int kBatteryYellowPercent = 34;

enum class MonitorIcon { Normal, Exclamation, Stop };

// What the error bits show: the string id of the status text and the icon,
// first match in the order 0, 0x20, 0x01, 0x02, 0x08, 0x04, 0x10, 0x40.
struct ErrorDisplay {
    int stringId;
    MonitorIcon icon;
    bool noChannel;   // the antenna failed: the channel is forgotten
    bool batteryLow;  // counts towards showing the monitor
};
ErrorDisplay ErrorDisplayOf(std::uint8_t errorBits);

// Where the window goes for position factors fx, fy (fractions of the
// reference area's left + right and top + bottom), kept on the screen.
struct Point {
    int x, y;
};
Point MonitorPosition(double fx, double fy, int areaLeft, int areaTop, int areaRight, int areaBottom,
                      int screenWidth, int screenHeight, int windowWidth, int windowHeight);

// The percentage stored for a window edge: edge / screen size x 100,
// rounded to the nearest integer and kept within the range of an int; 0
// for a screen size below 1.
int PositionFactor(int edge, int screenSize);

// A registered sensor's value in "OVXDI\Sensors": "serial_size", both
// decimal integers that fit an int, the size not negative, nothing else
// around them. Empty for anything else.
struct RegisteredSensor {
    long serial;
    int size;
};
std::optional<RegisteredSensor> ParseRegisteredSensor(const std::string& value);

}  // namespace ovxdi
