#include "wireless/monitor_rules.h"

#include "wireless/monitor_ids.h"
#include "wireless/wireless_status.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>

namespace ovxdi {

namespace {

constexpr int kMaxSignalQuality = 40;

// A whole decimal number that fits an int, optionally signed.
std::optional<long> WholeNumber(const std::string& text) {
    if (text.empty()) return std::nullopt;
    int value = 0;
    const char* first = text.data();
    const char* last = text.data() + text.size();
    auto [end, error] = std::from_chars(first, last, value);
    if (error != std::errc() || end != last) return std::nullopt;
    return value;
}

}  // namespace

int SignalQuality(std::uint8_t signal, std::uint8_t noise, int method) {
    const int s = signal & ~3;
    int n = noise;
    double quality;
    if (method == 0) {
        if (n == 0) n = 1;
        quality = n >= s ? 1.0 : 20.0 * std::log10(static_cast<double>(s) / n);
    } else if (method == 1) {
        quality = n >= s ? 1.0 : 20.0 * std::log10(static_cast<double>(s - n));
    } else {
        return 0;
    }
    return std::min(static_cast<int>(quality), kMaxSignalQuality);
}

int BatteryBarValue(int batteryByte) {
    // Wide: a forged status may carry any int, and byte - 194 must not wrap.
    const long long v = std::clamp(static_cast<long long>(batteryByte) - 194, 0LL, 29LL);
    return static_cast<int>(v * 256 / 29);
}

Zone ZoneOf(int value, int maximum, int redPercent, int yellowPercent) {
    value = std::max(std::min(value, maximum), 0);
    const long long red = static_cast<long long>(maximum) * redPercent / 100;
    const long long yellow = static_cast<long long>(maximum) * yellowPercent / 100;
    if (value < red) return Zone::Red;
    if (value < yellow) return Zone::Yellow;
    return Zone::Green;
}

ErrorDisplay ErrorDisplayOf(std::uint8_t errorBits) {
    if (errorBits == 0) return {IDS_NO_ERROR, MonitorIcon::Normal, false, false};
    if (errorBits & kErrorReceiver) return {IDS_RECEIVER_FAILED, MonitorIcon::Stop, true, false};
    if (errorBits & kErrorOutOfRange) return {IDS_OUT_OF_RANGE, MonitorIcon::Exclamation, false, false};
    if (errorBits & kErrorSameChannel) return {IDS_SAME_CHANNEL, MonitorIcon::Exclamation, false, false};
    if (errorBits & kErrorIdentification) return {IDS_BAD_IDENTIFICATION, MonitorIcon::Exclamation, false, false};
    if (errorBits & kErrorImage) return {IDS_BAD_IMAGE, MonitorIcon::Stop, false, false};
    if (errorBits & kErrorTestData) return {IDS_BAD_TEST_DATA, MonitorIcon::Stop, false, false};
    if (errorBits & kErrorBatteryLow) return {IDS_BATTERY_LOW, MonitorIcon::Stop, false, true};
    return {IDS_UNKNOWN_ERROR, MonitorIcon::Stop, false, false};
}

Point MonitorPosition(double fx, double fy, int areaLeft, int areaTop, int areaRight, int areaBottom,
                      int screenWidth, int screenHeight, int windowWidth, int windowHeight) {
    // Factors of any value (a hand-edited setting) land on the screen:
    // computed wide, truncated, then clamped to the screen's edges.
    auto place = [](double factor, int low, int high, int screen, int window) {
        double at = (static_cast<double>(low) + high) * factor;
        if (!(at >= 0)) return 0;  // NaN too
        if (at >= screen) return screen - window;
        return static_cast<int>(at);
    };
    return {place(fx, areaLeft, areaRight, screenWidth, windowWidth),
            place(fy, areaTop, areaBottom, screenHeight, windowHeight)};
}

int PositionFactor(int edge, int screenSize) {
    if (screenSize < 1) return 0;
    // An edge far off a small screen gives a percentage beyond an int: the
    // nearest int is stored (any factor places the window on the screen).
    const double percent = std::round(static_cast<double>(edge) / screenSize * 100.0);
    return static_cast<int>(std::clamp(percent, static_cast<double>(INT_MIN), static_cast<double>(INT_MAX)));
}

std::optional<RegisteredSensor> ParseRegisteredSensor(const std::string& value) {
    const auto joint = value.find('_');
    if (joint == std::string::npos) return std::nullopt;
    const auto serial = WholeNumber(value.substr(0, joint));
    const auto size = WholeNumber(value.substr(joint + 1));
    // A size is a code, never negative.
    if (!serial || !size || *size < 0) return std::nullopt;
    return RegisteredSensor{*serial, static_cast<int>(*size)};
}

}  // namespace ovxdi
