#include <ovx/sim/sensor_response.h>

namespace ovx::sim {

bool ParseSensorResponse(const std::string& text, SensorResponse& response, std::string& problem) {
    if (!text.empty()) {
        problem = "sensor response not supported yet: " + text;
        return false;
    }
    response.text = text;
    return true;
}

std::uint16_t ApplySensorResponse(const SensorResponse&, int, int, std::uint16_t value) { return value; }

}  // namespace ovx::sim
