/*
 * Holds the exposure arithmetic as plain functions with no device access.
 */
#include "sensor/sensor_rules.h"

namespace ovxdi {

std::uint32_t RampUpWaitMs(std::uint32_t lastImageTick, std::uint32_t nowTick, int rampUpSeconds) {
    // Zero or negative seconds mean no wait, and the product is capped at 32 bits.
    std::uint64_t whole = rampUpSeconds > 0 ? static_cast<std::uint64_t>(rampUpSeconds) * 1000 : 0;
    if (whole > 0xFFFFFFFFu) whole = 0xFFFFFFFFu;
    // A tick at or past now, including one left behind when the clock wrapped, gives the whole
    // ramp-up again. With 6 s, a last image at 10000 and now 13000, 3000 ms remain.
    if (lastImageTick == kNoImage || lastImageTick >= nowTick) return static_cast<std::uint32_t>(whole);
    std::uint64_t end = std::uint64_t{lastImageTick} + whole;
    return end > nowTick ? static_cast<std::uint32_t>(end - nowTick) : 0;
}

int TriggerCountSent(int count, int technology) {
    // Technology 2 is multiplied by four: a count of 40 sends 160, and 70 would give 280, so it
    // sends 255.
    if (technology != 2) return count;
    int four = 4 * count;
    return four >= 255 ? 255 : four;
}

int TriggerTimeoutSent(std::uint32_t timeoutSeconds, int pixelsPerSecond, int width, int height) {
    double pixels = static_cast<double>(width) * height;
    // For T = 15, 500000 pixels per second and 1000 x 1500 pixels: 15 x 500000 / 1500000 + 0.5 =
    // 5.5, which is raised to 15.
    double t = static_cast<double>(timeoutSeconds) * pixelsPerSecond / pixels + 0.5;
    if (!(t >= timeoutSeconds)) t = timeoutSeconds;  // NaN too
    // One byte travels: a longer time-out is the longest the remote can
    // take, not its low byte (768 s would arrive as 0).
    return t >= kMaxTimeoutSent ? kMaxTimeoutSent : static_cast<int>(t);
}

bool FrameFitsBuffer(const AcquisitionParams& params) {
    if (params.width < 2 || params.height < 2) return false;
    // Computed in 64 bits so that a large frame does not wrap.
    std::uint64_t frame = 2ull * params.width * params.height;
    return params.bufferLength >= frame;
}

}  // namespace ovxdi
