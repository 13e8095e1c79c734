/*
 * Talks to an interface board through its kernel driver, one device-control call per operation.
 * Port-addressed calls go through PortRequest, and every call goes through Request. The derived
 * constructors open the device. A failed open leaves handle_ null and open_ false, so every
 * Request then returns false. The hardware type is read once by GetHardwareType and cached. Reset,
 * SetupAcquire and SetParams act on that cache, so the type-3 paths only work after
 * GetHardwareType has run. The derived classes differ in how the image reaches the caller: the
 * VxdDriver passes the image's address, while the NtDriver passes the buffer itself.
 */
#include "boards/board_driver.h"

#include "core/back_ends.h"
#include "core/driver_style.h"
#include "core/library.h"

#include <ovx/kernel/user_address.h>
#include <ovx/platform/export_guard.h>
#include <win/kernel.h>

#include <cstring>

namespace ovxdi {

namespace {

// The parameter block's size, used as the input length for SetParams and both Acquire calls.
constexpr DWORD kBlockSize = sizeof(AcquisitionParams);
// The board of this hardware type takes its sensor's parameters before an
// exposure, and resets itself.
constexpr int kParameterBoard = 3;

// CreateFileA reports failure as INVALID_HANDLE_VALUE; mapping it to null lets a single null check
// cover both cases.
HANDLE OpenedOrNull(HANDLE device) { return device == INVALID_HANDLE_VALUE ? nullptr : device; }

}  // namespace

BoardDriver::BoardDriver(HANDLE device) {
    handle_ = OpenedOrNull(device);
    open_ = handle_ != nullptr;
    // The setting defaults to 0, which means no separate pedal. A pedal that fails to open is
    // dropped, and Footpedal then asks the board instead.
    const int pedalPort = GetSettingInt("footpedal_com", 0, "OVX");
    if (pedalPort != 0) {
        footPedal_ = std::make_unique<FootPedal>(pedalPort);
        if (!footPedal_->IsOpen()) footPedal_.reset();
    }
}

BoardDriver::~BoardDriver() {
    // The pedal is released before the device handle is closed.
    footPedal_.reset();
    ovx::platform::Guarded([this] {
        if (handle_ != nullptr) CloseHandle(handle_);
    });
    handle_ = nullptr;
    open_ = false;
}

bool BoardDriver::Request(DWORD code, void* input, DWORD inputLength, void* output, DWORD outputLength) {
    if (!open_) return false;
    DWORD returned = 0;
    return DeviceIoControl(handle_, code, input, inputLength, output, outputLength, &returned, nullptr) != FALSE;
}

bool BoardDriver::PortRequest(DWORD code, std::uint16_t port, void* output, DWORD outputLength) {
    // The board takes the port as a signed 32-bit number.
    std::int32_t signedPort = static_cast<std::int16_t>(port);
    return Request(code, &signedPort, sizeof signedPort, output, outputLength);
}

bool BoardDriver::GetIdData(ID_DATA* record) {
    if (record == nullptr) return false;
    return Request(IOCTL_BOARD_GET_ID_DATA, nullptr, 0, record, sizeof *record);
}

int BoardDriver::GetSerialNumber(std::uint16_t port) {
    std::uint32_t serial = 0;
    // A failed request returns 0, which cannot be told apart from a serial number of 0.
    return PortRequest(IOCTL_BOARD_GET_SERIAL_NUMBER, port, &serial, sizeof serial) ? static_cast<int>(serial) : 0;
}

void BoardDriver::Reset(std::uint16_t port) {
    // hardwareType_ stays 0 until GetHardwareType succeeds, so before that call, type-3 boards are
    // reset too.
    if (hardwareType_ == kParameterBoard || style_ == STYLE_NT) return;
    std::uint8_t ignored = 0;
    PortRequest(IOCTL_BOARD_RESET, port, &ignored, sizeof ignored);
}

void BoardDriver::PowerOn(std::uint16_t port) {
    std::uint8_t ignored = 0;
    PortRequest(IOCTL_BOARD_POWER_ON, port, &ignored, sizeof ignored);
}

void BoardDriver::PowerOff(std::uint16_t port) {
    std::uint8_t ignored = 0;
    PortRequest(IOCTL_BOARD_POWER_OFF, port, &ignored, sizeof ignored);
}

std::uint8_t BoardDriver::Footpedal(std::uint16_t port) {
    if (!open_) return 0;
    // A separately opened pedal takes precedence over the board's own reading.
    if (footPedal_) return footPedal_->State();
    std::uint8_t state = 0;
    return PortRequest(IOCTL_BOARD_FOOTPEDAL, port, &state, sizeof state) ? state : 0;
}

int BoardDriver::GetHardwareType(std::uint16_t port) {
    if (!open_) return 0;
    // 0 means not yet known. A failed request, or a reply of 0, leaves the cache empty, so the
    // next call asks again.
    if (hardwareType_ == 0) {
        std::uint32_t type = 0;
        if (PortRequest(IOCTL_BOARD_GET_HARDWARE_TYPE, port, &type, sizeof type)) hardwareType_ = static_cast<int>(type);
    }
    return hardwareType_;
}

int BoardDriver::GetSensorTechnology(std::uint16_t port) {
    std::uint32_t technology = 0;
    return PortRequest(IOCTL_BOARD_GET_SENSOR_TECHNOLOGY, port, &technology, sizeof technology)
               ? static_cast<int>(technology)
               : 0;
}

void BoardDriver::SetupAcquire() {
    // acquiring_ is set even when the setup below is skipped.
    acquiring_ = true;
    if (!open_ || hardwareType_ != kParameterBoard) return;
    ID_DATA record{};
    if (!GetIdData(&record)) return;
    // The type comes from the high nibble of byte 1. For example, 0x52 gives type 5. A
    // TECH_REDIRECT result means the type is taken from byte 13 instead.
    int technology = TechnologyFromType(static_cast<std::uint8_t>(record.bytes[1] >> 4));
    if (technology == TECH_REDIRECT) technology = TechnologyFromType(record.bytes[13]);
    if (technology != TECH_VLST_A && technology != TECH_VLST_B) return;

    AcquisitionParams params{};
    // Little-endian fields: bytes 25 and 26 of 0x00 and 0x04 give a width of 1024; the height
    // comes from bytes 27 and 28 the same way.
    params.width = static_cast<std::uint16_t>(record.bytes[25] | record.bytes[26] << 8);
    params.height = static_cast<std::uint16_t>(record.bytes[27] | record.bytes[28] << 8);
    params.exposureTimeout = static_cast<std::uint32_t>(GetSettingInt("EXP_TIME", 15, "OVX"));
    params.triggerThreshold = static_cast<std::uint16_t>(GetSettingInt("AUTO_THRESH", 15, "OVX"));
    // Each setting is narrowed to its field's width. For example, an AUTO_COUNT of 70000 in a
    // 16-bit field becomes 4464.
    params.triggerCount = static_cast<std::uint16_t>(GetSettingInt("AUTO_COUNT", 40, "OVX"));
    params.integrationTime = static_cast<std::uint32_t>(GetSettingInt("VELSTRA_INTEGRATE_TIME", 7, "OVX"));
    params.resetDuration = static_cast<std::uint16_t>(GetSettingInt("RESET_DURATION", 410, "OVX"));
    params.throwAwayFrames = static_cast<std::uint8_t>(GetSettingInt("NUM_THROWAWAY_FRAMES", 0, "OVX"));
    params.darkSubtraction = static_cast<std::uint8_t>(GetSettingInt("DARK_SUB", 0, "OVX"));
    // The wait box stays up for the SetParams request and is closed after it, whatever the request
    // returned.
    ShowWaitBox(kStringPleaseWait);
    SetParams(&params);
    CloseWaitBox();
}

void BoardDriver::SetParams(AcquisitionParams* params) {
    if (params == nullptr || hardwareType_ != kParameterBoard) return;
    std::uint32_t ignored = 0;
    // The board's reply is read into a local and ignored; SetParams reports no result.
    Request(IOCTL_BOARD_SET_PARAMS, params, kBlockSize, &ignored, sizeof ignored);
}

// --- the two ways to the board --------------------------------------------------

VxdDriver::VxdDriver(const std::string& driverPath)
    : BoardDriver(CreateFileA(driverPath.c_str(), 0, 0, nullptr, 0, FILE_FLAG_DELETE_ON_CLOSE, nullptr)) {}

bool VxdDriver::Acquire(void* image, AcquisitionParams* params) {
    if (!open_ || image == nullptr || params == nullptr) return false;
    // The driver writes the image where the output's address points: the
    // caller's buffer of the block's buffer length.
    std::uint32_t address = ovx::kernel::UserDataAddress(image, params->bufferLength);
    // The output buffer holds only the 32-bit address of the caller's image. The driver writes the
    // frame to that address, within params->bufferLength bytes.
    return Request(IOCTL_BOARD_ACQUIRE_VXD, params, kBlockSize, &address, sizeof address);
}

NtDriver::NtDriver(const std::string& driverPath)
    : BoardDriver(CreateFileA(driverPath.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                              nullptr)) {}

bool NtDriver::Acquire(void* image, AcquisitionParams* params) {
    if (!open_ || image == nullptr || params == nullptr) return false;
    // Here the caller's image buffer itself is the output buffer, with bufferLength as its size.
    return Request(IOCTL_BOARD_ACQUIRE, params, kBlockSize, image, params->bufferLength);
}

std::unique_ptr<DeviceDriver> CreateVxdDriver(const std::string& driverPath) {
    return std::make_unique<VxdDriver>(driverPath);
}

std::unique_ptr<DeviceDriver> CreateNtDriver(const std::string& driverPath) {
    return std::make_unique<NtDriver>(driverPath);
}

}  // namespace ovxdi
