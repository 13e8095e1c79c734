/*
 * Holds the process's one library state and builds the driver's parameter block from it.
 * FillTakeParams, FillDarkParams and FillAutoAcquireParams each write their own fields into the
 * shared State().params, then call FillCommon, so all three return the same block and each fill
 * overwrites the last. Traces show a message box when the debug level allows it. FrameBuffer
 * allocates and locks a global block, and a counter lets tests force the next allocations to fail.
 */
#include "api/library_state.h"

#include <settings/settings_accessor.h>
#include <win/kernel.h>
#include <win/user.h>

#include <cstdarg>
#include <cstdio>

namespace ovxgrab {

namespace {

constexpr const char* kDebugCaption = "ACQUIRE.DLL Message";
constexpr std::uint16_t kParamsConstant = 5;

// Forced failures still pending; each FrameBuffer constructor uses up one before it tries to
// allocate.
int g_failFrameBuffers = 0;

void TraceV(const char* format, va_list args) {
    char text[512];
    // Text longer than 511 characters is cut off, and the box shows only the first 511.
    std::vsnprintf(text, sizeof text, format, args);
    DebugBox(text);
}

// Everything but the exposure, trigger, sizes and buffer length.
void FillCommon(AcquisitionParams& params) {
    LibraryState& state = State();
    params.constant = kParamsConstant;
    params.port = Port();
    // The value goes through int32 so the sign is kept: an option of -1 becomes 0xFFFFFFFF, not
    // 0x0000FFFF.
    params.integrationTime = static_cast<std::uint32_t>(static_cast<std::int32_t>(state.woption[WOPT_INTEGRATE_TIME]));
    int exitPoint = 0;
    // Read again at every fill, so a changed "exit_point" setting takes effect on the next take.
    SettingsAccessor().ReadInt("OVX", "exit_point", exitPoint);
    params.exitPoint = exitPoint;
    params.resetDuration = static_cast<std::uint16_t>(state.woption[WOPT_RESET_DURATION]);
    params.throwAwayFrames = state.throwAwayFrames;
    // Only the option's low byte reaches the driver, so 0x100 becomes 0.
    params.darkSubtraction = static_cast<std::uint8_t>(state.woption[WOPT_DARK_SUB] & 0xFF);
}

}  // namespace

LibraryState& State() {
    // First made at attach (AttachProcess), so that it is destroyed after
    // the detach that still uses it.
    static LibraryState state;
    return state;
}

bool IsInitialised() {
    const LibraryState& state = State();
    // exposureTimeout and triggerCount start at -1, so this is false until OVX_init has stored
    // them.
    return state.poption[POPT_DIRECTORY] != nullptr && state.triggerCount >= 0 && state.exposureTimeout >= 0;
}

int DebugLevel() { return State().debugLevel; }

void DebugBox(const char* text) { MessageBoxA(nullptr, text, kDebugCaption, MB_OK | MB_TASKMODAL); }

void TraceAtLeast(int level, const char* format, ...) {
    if (DebugLevel() < level) return;
    va_list args;
    va_start(args, format);
    TraceV(format, args);
    va_end(args);
}

void TraceExactly(int level, const char* format, ...) {
    if (DebugLevel() != level) return;
    va_list args;
    va_start(args, format);
    TraceV(format, args);
    va_end(args);
}

AcquisitionParams& FillTakeParams(std::uint16_t width, std::uint16_t height, std::uint32_t bufferLength) {
    LibraryState& state = State();
    AcquisitionParams& params = state.params;
    params.width = width;
    params.height = height;
    params.exposureTimeout = static_cast<std::uint32_t>(static_cast<std::int32_t>(state.exposureTimeout));
    params.triggerThreshold = state.triggerThreshold;
    params.triggerCount = static_cast<std::uint16_t>(state.triggerCount);
    params.bufferLength = bufferLength;
    FillCommon(params);
    return params;
}

AcquisitionParams& FillDarkParams(std::uint16_t width, std::uint16_t height, std::uint32_t bufferLength) {
    AcquisitionParams& params = State().params;
    params.width = width;
    params.height = height;
    params.exposureTimeout = kDarkExposureTimeout;
    params.triggerThreshold = 0;
    params.triggerCount = 0;
    params.bufferLength = bufferLength;
    FillCommon(params);
    return params;
}

AcquisitionParams& FillAutoAcquireParams(std::int16_t exposureTimeout, std::uint8_t threshold, std::uint16_t count) {
    AcquisitionParams& params = State().params;
    params.exposureTimeout = static_cast<std::uint32_t>(static_cast<std::int32_t>(exposureTimeout));
    params.triggerThreshold = threshold;
    params.triggerCount = count;
    FillCommon(params);
    return params;
}

FrameBuffer::FrameBuffer(std::uint32_t bytes) {
    // A forced failure leaves memory_ null, so Release and the destructor do nothing.
    if (g_failFrameBuffers > 0) {
        --g_failFrameBuffers;
        failure_ = Failure::Allocate;
        return;
    }
    memory_ = GlobalAlloc(GHND, bytes);
    if (memory_ == nullptr) {
        failure_ = Failure::Allocate;
        return;
    }
    data_ = static_cast<std::uint8_t*>(GlobalLock(memory_));
    if (data_ == nullptr) {
        failure_ = Failure::Lock;
        // When the lock fails, the block is freed and the object ends up empty; failure() tells
        // which step failed.
        GlobalFree(memory_);
        memory_ = nullptr;
        return;
    }
    size_ = bytes;
}

FrameBuffer::~FrameBuffer() { Release(); }

void FrameBuffer::Release() {
    if (memory_ == nullptr) return;
    GlobalUnlock(memory_);
    GlobalFree(memory_);
    // Clearing all three fields makes a second Release, or the later destructor, do nothing.
    memory_ = nullptr;
    data_ = nullptr;
    size_ = 0;
}

void FailFrameBufferAllocations(int count) { g_failFrameBuffers = count; }

}  // namespace ovxgrab
