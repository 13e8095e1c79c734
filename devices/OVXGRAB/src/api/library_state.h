#pragma once
// The library-wide state of one acquisition client, and what the image
// pipeline reads of it: the word and path options, the trigger settings given
// by OVX_init, the debug level and its traces, the port, and the parameter
// block handed to the driver interface. Plain process globals, as the
// exports are: nothing here is thread-safe.

#include <ovxdi/acquisition_params.h>
#include <ovxdi/ovxdi.h>
#include <ovxgrab/ovxgrab.h>

#include <win/types.h>

#include <array>
#include <cstdint>
#include <memory>

namespace ovxgrab {

// Hardware types (DI_get_hardware_type) that change what the library does.
inline constexpr int kBoardLegacyA = 1;      // legacy boards: serial read until stable,
inline constexpr int kBoardLegacyB = 2;      //   frame lines of kLegacyLineBytes
inline constexpr int kBoardNoResetOnPort = 3;  // a port change needs no power-on and reset
inline constexpr int kBoardUsbRemote = 6;    // the USB remote: never a dark frame

// A legacy board delivers this many bytes per line, whatever the width; the
// dark frame is always read into height x kLegacyLineBytes bytes.
inline constexpr std::uint32_t kLegacyLineBytes = 1682;

// Seconds the dark frame's exposure may take.
inline constexpr std::uint32_t kDarkExposureTimeout = 2;

// Values of the word options written by OVX_init_acquire (the reset duration
// comes from the setting "reset_duration").
inline constexpr std::array<std::int16_t, WOPT_COUNT> kWordOptionDefaults = {
    0,      // WOPT_EQUALIZE
    1,      // WOPT_CALIBRATE
    1,      // WOPT_REPLACE_BAD
    1,      // WOPT_DARK_SUB
    9950,   // WOPT_EQ_THRESH
    29999,  // WOPT_EQ_THRESH0
    4096,   // WOPT_EQ_MIN_COUNT
    0x300,  // WOPT_PORT
    1,      // WOPT_NON_LINEAR
    0,      // WOPT_ACQUIRE_12BITS
    7,      // WOPT_INTEGRATE_TIME
    410,    // WOPT_RESET_DURATION (the setting's default)
    0,      // WOPT_AUTO_ACQUIRE
    0,      // WOPT_MAP_AUTO_THRESH
    -1,     // WOPT_MAPPING
    1,      // WOPT_SEARCH_DIRS
};

struct LibraryState {
    std::uint8_t triggerThreshold = 0;
    std::int16_t triggerCount = -1;
    std::int16_t exposureTimeout = -1;  // seconds; -1 until OVX_init succeeds
    int debugLevel = 0;
    std::uint8_t throwAwayFrames = 0;
    std::array<std::int16_t, WOPT_COUNT> woption{};
    // kOvxPathOptionBytes each, or null while never set.
    std::array<std::unique_ptr<char[]>, POPT_COUNT> poption;
    AcquisitionParams params{};
    // The last size OVX_get_image_size answered.
    int sizeSerial = 0;
    std::int16_t sizeWidth = 0;
    std::int16_t sizeHeight = 0;
};

// The one instance of this process.
LibraryState& State();

// Word option by index (0..15), as the library stores it.
inline std::int16_t WordOption(int index) { return State().woption[static_cast<std::size_t>(index)]; }
// The sensor's width and height in an identification record (u16 at bytes
// 25 and 27, little-endian).
inline std::int16_t IdRecordWidth(const ID_DATA& record) {
    return static_cast<std::int16_t>(record.bytes[25] | record.bytes[26] << 8);
}
inline std::int16_t IdRecordHeight(const ID_DATA& record) {
    return static_cast<std::int16_t>(record.bytes[27] | record.bytes[28] << 8);
}
// OVX_get_image_size's answer for a serial number that is none (0, 0x7FFF,
// 0xFFFF): no sensor answered with its serial number.
inline constexpr int kInvalidSerialAnswer = -4;
// Whether a take gives 16-bit samples (2 bytes a pixel): only when
// WOPT_ACQUIRE_12BITS is exactly 1. Every other value, 0 or not, gives the
// 8-bit conversion, which is what a caller that sizes its buffer by that
// rule has room for.
inline bool SixteenBitOutput() { return WordOption(WOPT_ACQUIRE_12BITS) == 1; }
// A path option's text, or null while it was never set.
inline const char* PathOption(int index) { return State().poption[static_cast<std::size_t>(index)].get(); }
// WOPT_PORT as the 16-bit port base of every DI_ call.
inline std::uint16_t Port() { return static_cast<std::uint16_t>(State().woption[WOPT_PORT]); }

// True when OVX_init has succeeded: the calibration directory is set and the
// trigger count and exposure time-out are not negative.
bool IsInitialised();

// ---- Debug trace -----------------------------------------------------------
int DebugLevel();
// A task-modal message box without owner, captioned "ACQUIRE.DLL Message".
void DebugBox(const char* text);
// DebugBox of the printf-formatted text when the debug level is at least
// level (TraceAtLeast) or exactly level (TraceExactly).
void TraceAtLeast(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
void TraceExactly(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));

// ---- The parameter block ---------------------------------------------------
// Fills State().params for a take: the OVX_init exposure time-out
// (sign-extended), threshold and count, the constant 5, the port, the
// integration time, the setting "exit_point" (read again now), the reset
// duration, the throw-away frames and the dark-subtraction byte; width and
// height of the take and the frame buffer's length. Returns the block.
AcquisitionParams& FillTakeParams(std::uint16_t width, std::uint16_t height, std::uint32_t bufferLength);
// The same for a dark frame: exposure time-out kDarkExposureTimeout,
// threshold 0, count 0.
AcquisitionParams& FillDarkParams(std::uint16_t width, std::uint16_t height, std::uint32_t bufferLength);

// For automatic acquisition: the caller's exposure time-out (sign-extended),
// threshold and count and the common fields; width, height and buffer length
// keep what the last take set.
AcquisitionParams& FillAutoAcquireParams(std::int16_t exposureTimeout, std::uint8_t threshold, std::uint16_t count);

// ---- Frame buffers ---------------------------------------------------------
// A zero-filled, movable global memory block, locked while this object lives;
// what the driver interface reads a frame into. Empty (data() null) when it
// could not be allocated or locked.
class FrameBuffer {
public:
    enum class Failure { None, Allocate, Lock };

    explicit FrameBuffer(std::uint32_t bytes);
    ~FrameBuffer();
    FrameBuffer(const FrameBuffer&) = delete;
    FrameBuffer& operator=(const FrameBuffer&) = delete;

    std::uint8_t* data() const { return data_; }
    std::uint32_t size() const { return size_; }
    Failure failure() const { return failure_; }
    // Unlocks and frees the block now.
    void Release();

private:
    HGLOBAL memory_ = nullptr;
    std::uint8_t* data_ = nullptr;
    std::uint32_t size_ = 0;
    Failure failure_ = Failure::None;
};

// Test seam: the next `count` frame-buffer allocations fail (0: none).
void FailFrameBufferAllocations(int count);

}  // namespace ovxgrab
