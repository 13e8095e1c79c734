// OVX_take_xray: one exposure, serialised across processes, read from the
// driver interface and corrected by the pipeline into the caller's buffer.

#include "api/take_xray.h"

#include "api/library_state.h"
#include "api/named_mutex.h"
#include "pipeline/pipeline.h"

#include <ovx/platform/export_guard.h>
#include <ovxdi/ovxdi.h>
#include <ovxgrab/ovxgrab.h>
#include <win/kernel.h>
#include <win/user.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

using ovx::platform::Guarded;

namespace ovxgrab {

namespace {

int g_failWorkingCopies = 0;

void* AllocateWorkingCopy(std::size_t bytes) {
    if (g_failWorkingCopies > 0) {
        --g_failWorkingCopies;
        return nullptr;
    }
    return std::malloc(bytes);
}

// The sensor's size for a take, and its serial number. A serial number that
// does not read means the remote sent no status: it is absent, or it came
// back to the bus since the driver interface last identified it (a program
// that pumps no messages never hears of the unplugging, and the connection
// from before does not reach the remote again). The identification is what
// finds a remote again, so it is asked; when it answers, the serial number
// and the size are asked once more. False when no source gives a size: the
// remote is absent or cannot be identified.
bool FindSensorSize(int& serial, std::int16_t& width, std::int16_t& height) {
    const int answer = OVX_get_image_size(serial, &width, &height);
    if (answer == 0) return true;
    if (answer != kInvalidSerialAnswer) return false;
    ID_DATA record{};
    record.bytes[0] = kIdDataSize;
    if (OVX_get_id_data(&record) != 0) return false;
    serial = OVX_get_serial_num();
    if (OVX_get_image_size(serial, &width, &height) == 0) return true;
    // A remote that reports no serial number still has the size it told.
    width = IdRecordWidth(record);
    height = IdRecordHeight(record);
    return true;
}

}  // namespace

int MapDriverCode(std::int32_t code) {
    switch (code) {
    case ACQ_ERR_FIRMWARE:
    case ACQ_ERR_NO_REMOTE:
    case ACQ_ERR_NO_SENSOR:
        return code;
    case ACQ_ERR_TIMEOUT:
    case ACQ_ERR_TRIGGER:
        return OVX_ERR_TIMEOUT;
    default:
        return OVX_ERR_DRIVER;
    }
}

void FailWorkingCopyAllocations(int count) { g_failWorkingCopies = count; }

namespace {

// The driver interface's acquisition, from DI_setup_acquire to
// DI_end_acquire, which closes its wait box: ended once, on whichever path
// the take leaves by.
class DriverAcquisition {
public:
    DriverAcquisition() { DI_setup_acquire(); }
    ~DriverAcquisition() {
        Guarded([this] { End(); });
    }
    DriverAcquisition(const DriverAcquisition&) = delete;
    DriverAcquisition& operator=(const DriverAcquisition&) = delete;

    void End() {
        if (!open_) return;
        open_ = false;
        DI_end_acquire();
    }

private:
    bool open_ = true;
};

// OVX_take_xray's steps: the adjust flags or an OvxTakeError.
int TakeXray(int width, int height, void* image) {
    // Held until this function returns, whatever the path.
    NamedMutex xrayLock(kXrayLockName);
    DWORD waited = xrayLock.Wait(INFINITE);
    if (waited != WAIT_OBJECT_0) TraceAtLeast(1, "WaitForSingleObject() returned with mutex status %d", static_cast<int>(waited));

    std::int16_t requestWidth = static_cast<std::int16_t>(width);
    std::int16_t requestHeight = static_cast<std::int16_t>(height);
    TraceAtLeast(1, "take xray called lx=%d, ly=%d", requestWidth, requestHeight);

    if (!IsInitialised()) return OVX_ERR_NOT_INITIALIZED;
    if (image == nullptr) {
        TraceAtLeast(1, "bad input buffer");
        return OVX_ERR_BUFFER;
    }

    DriverAcquisition acquisition;

    int serial = OVX_get_serial_num();
    std::int16_t sensorWidth = requestWidth, sensorHeight = requestHeight;
    const bool sized = FindSensorSize(serial, sensorWidth, sensorHeight);
    if (!sized) {
        TraceAtLeast(2, "take xray bad get image size");
        sensorWidth = requestWidth;
        sensorHeight = requestHeight;
    }
    int fullWidth = static_cast<std::uint16_t>(sensorWidth);
    int fullHeight = static_cast<std::uint16_t>(sensorHeight);
    // A negative request is no size at all.
    if (requestWidth < 0 || requestHeight < 0 || requestWidth > fullWidth || requestHeight > fullHeight) {
        return OVX_ERR_SIZE;
    }

    TraceAtLeast(3, "take xray continuing");
    int takeWidth = requestWidth, takeHeight = requestHeight;
    if (takeWidth == 0 || takeHeight == 0) {
        takeWidth = fullWidth;
        takeHeight = fullHeight;
    }
    // The full sensor asked for while no size is known: the remote is absent
    // or did not identify, which is what the driver interface reports when
    // its exposure starts with that identification.
    if (takeWidth == 0 || takeHeight == 0) {
        return sized ? OVX_ERR_SIZE : OVX_ERR_NO_REMOTE;
    }

    const std::size_t n = static_cast<std::size_t>(takeWidth) * static_cast<std::size_t>(takeHeight);
    int boardType = OVX_get_board_type();
    std::size_t frameBytes = 2 * n;
    // Legacy boards deliver fixed-length lines; never less than the image
    // though, since the image is copied out of this buffer.
    if (boardType == kBoardLegacyA || boardType == kBoardLegacyB)
        frameBytes = std::max(frameBytes, static_cast<std::size_t>(takeHeight) * kLegacyLineBytes);

    FrameBuffer frame(static_cast<std::uint32_t>(frameBytes));
    if (frame.failure() == FrameBuffer::Failure::Allocate) {
        TraceAtLeast(1, "Could not allocate wide buffer");
        return OVX_ERR_BUFFER;
    }
    TraceAtLeast(2, "take xray global alloc");
    TraceAtLeast(2, "Take xray global lock");
    if (frame.failure() == FrameBuffer::Failure::Lock) {
        TraceAtLeast(1, "could not lock doublesize");
        return OVX_ERR_BUFFER;
    }

    AcquisitionParams& params = FillTakeParams(static_cast<std::uint16_t>(takeWidth), static_cast<std::uint16_t>(takeHeight),
                                               static_cast<std::uint32_t>(frameBytes));
    std::uint8_t result = WordOption(WOPT_AUTO_ACQUIRE) != 0 ? DI_read_image(frame.data(), &params)
                                                            : DI_acquire(frame.data(), &params);
    acquisition.End();
    TraceExactly(1, "Device Return Code: %d", result);
    TraceExactly(1, "Size of Driver Output: %ld", static_cast<long>(params.bufferLength));

    if (result == 0) {
        TraceAtLeast(2, "Error reading device");
        std::int32_t code;
        std::memcpy(&code, frame.data(), sizeof code);
        TraceExactly(1, "Device Driver Return Code: %d", code);
        return MapDriverCode(code);
    }

    TraceAtLeast(2, "Reading device success");
    TraceAtLeast(1, "take xray after scan");
    MessageBeep(0xFFFFFFFF);
    MessageBeep(0xFFFFFFFF);

    PixelBlock copy(AllocateWorkingCopy(2 * n));
    if (copy) {
        std::memcpy(copy.get(), frame.data(), 2 * n);
        TraceAtLeast(2, "take xray copied data");
    }
    frame.Release();
    if (!copy) {
        TraceAtLeast(1, "could not malloc local");
        return OVX_ERR_BUFFER;
    }

    TraceAtLeast(2, "take xray before adjust");
    int flags = 0;
    // The pipeline owns the block while it runs (and frees it if it throws).
    copy.reset(adjust_image(copy.release(), takeWidth, takeHeight, serial, &flags));
    TraceAtLeast(2, "take xray back from adjust");

    std::size_t outputBytes = SixteenBitOutput() ? 2 * n : n;
    std::memcpy(image, copy.get(), outputBytes);
    copy.reset();
    TraceAtLeast(1, "take xray returning");
    return flags & 0xFFFF;
}

}  // namespace

}  // namespace ovxgrab

using namespace ovxgrab;

// An exception on the way (an allocation the machine cannot satisfy) is a
// buffer that could not be had.
OVXGRAB_API int OVX_take_xray(int width, int height, void* image) {
    return Guarded(static_cast<int>(OVX_ERR_BUFFER), [&] { return TakeXray(width, height, image); });
}
