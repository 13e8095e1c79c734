#pragma once
// How a simulated sensor departs from the ideal picture (per-pixel gain,
// defective pixels, rows and columns), so that calibration and defect
// correction can be checked end to end. Configured by the remote's key
// "response=..." (no spaces in its text); without it the sensor is ideal.

#include <cstdint>
#include <string>

namespace ovx::sim {

struct SensorResponse {
    std::string text;  // the configuration text, empty for an ideal sensor
};

// Parses the text of "response=..."; false with a reason for bad text.
bool ParseSensorResponse(const std::string& text, SensorResponse& response, std::string& problem);

// The sample the sensor delivers at (row, column) of the image for the
// ideal value.
std::uint16_t ApplySensorResponse(const SensorResponse& response, int row, int column, std::uint16_t value);

}  // namespace ovx::sim
