#pragma once
// The small arithmetic of an exposure: the ramp-up wait, the trigger
// count and time-out sent to the remote, the check of a parameter block
// against the frame it describes.

#include <ovxdi/acquisition_params.h>

#include <cstdint>

namespace ovxdi {

// "No image taken yet".
inline constexpr std::uint32_t kNoImage = 0xFFFFFFFFu;

// Milliseconds still to wait before the next exposure: the whole ramp-up
// when no image was taken (or the clock is not past it), else what is left
// of it since the last image.
std::uint32_t RampUpWaitMs(std::uint32_t lastImageTick, std::uint32_t nowTick, int rampUpSeconds);

// APS sensors count four times the trigger count, at most 255.
int TriggerCountSent(int count, int technology);

// The exposure time-out sent: T x pixels per second / (width x height),
// rounded, never below T, at most 255 (it travels as one byte). width x
// height must not be 0.
inline constexpr int kMaxTimeoutSent = 255;
int TriggerTimeoutSent(std::uint32_t timeoutSeconds, int pixelsPerSecond, int width, int height);

// Whether a parameter block describes a frame that can be read into its
// buffer: at least 2 x 2 pixels, a buffer length that holds the whole
// frame, and room for the end signature where the read looks for it.
bool FrameFitsBuffer(const AcquisitionParams& params);

}  // namespace ovxdi
