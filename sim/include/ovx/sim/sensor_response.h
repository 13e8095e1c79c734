#pragma once
// How a simulated sensor departs from the ideal picture, so that calibration
// and defect correction can be checked end to end. Configured by the
// remote's key "response=..." (no spaces); without it the sensor is ideal.
//
// The text is a comma-separated list of terms:
//   gain:P:S       every pixel has its own gain, within ±P percent of 1
//                  (0 <= P <= 49), drawn from a fixed pattern numbered S
//   dark:D         a dark level D added to every sample after the gain
//   pixel:R:C[:V]  the pixel at row R, column C always delivers V (default 0)
//   row:R[:V]      every pixel of row R delivers V (default 0)
//   col:C[:V]      every pixel of column C delivers V (default 0)
// for example "gain:20:7,dark:256,pixel:10:12,row:40,col:33:65535". At most
// one gain and one dark term; at most 64 defects. Numbers are decimal or 0x...
//
// A sample is: for a defective pixel, its value V; otherwise
//   min(0xFFFF, (ideal × gain) >> 12 + dark)
// with gain in units of 1/4096 (4096 is unity). SensorResponseAt tells the
// gain, dark level and defect of any position, so that a test can build the
// calibration that matches and predict every sample.

#include <cstdint>
#include <string>
#include <vector>

namespace ovx::sim {

struct SensorDefect {
    enum class Kind { Pixel, Row, Column };
    Kind kind = Kind::Pixel;
    int row = 0, column = 0;  // the row or the column alone for lines
    std::uint16_t value = 0;
};

struct SensorResponse {
    std::string text;          // the configuration text, empty for an ideal sensor
    int gainPercent = 0;       // 0: unity gain everywhere
    std::uint32_t gainSeed = 0;
    std::uint16_t dark = 0;
    std::vector<SensorDefect> defects;
};

// Gain units: a gain of kUnityGain leaves the sample as it is.
inline constexpr std::uint32_t kUnityGain = 4096;

struct PixelResponse {
    std::uint32_t gain = kUnityGain;  // 1/4096 units
    std::uint16_t dark = 0;
    bool defective = false;
    std::uint16_t value = 0;          // what a defective pixel delivers
};

// Parses the text of "response=..."; false with a reason for bad text (the
// response is then unchanged).
bool ParseSensorResponse(const std::string& text, SensorResponse& response, std::string& problem);

// The response of the pixel at (row, column).
PixelResponse SensorResponseAt(const SensorResponse& response, int row, int column);

// The sample the sensor delivers at (row, column) of the image for the
// ideal value.
std::uint16_t ApplySensorResponse(const SensorResponse& response, int row, int column, std::uint16_t value);

}  // namespace ovx::sim
