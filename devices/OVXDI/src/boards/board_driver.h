#pragma once
// The legacy interface boards, reached through a kernel driver: on older
// systems a dynamically loaded virtual device driver (VxdDriver), otherwise
// an NT kernel driver (NtDriver). Both send the same device-control codes
// and differ only in how the device opens and in Acquire.

#include "boards/foot_pedal.h"
#include "core/device_driver.h"

#include <cstdint>
#include <memory>
#include <string>

namespace ovxdi {

// The board's device-control codes (device type 0x22, any access).
enum BoardControlCode : DWORD {
    IOCTL_BOARD_ACQUIRE_VXD = 0x222000,  // function 0x800, buffered: the output names the image buffer
    IOCTL_BOARD_ACQUIRE = 0x222002,      // function 0x800, direct output: the image
    IOCTL_BOARD_POWER_ON = 0x222008,
    IOCTL_BOARD_POWER_OFF = 0x22200C,
    IOCTL_BOARD_RESET = 0x222010,
    IOCTL_BOARD_GET_SERIAL_NUMBER = 0x222014,
    IOCTL_BOARD_FOOTPEDAL = 0x222018,
    IOCTL_BOARD_GET_HARDWARE_TYPE = 0x22201C,
    IOCTL_BOARD_GET_ID_DATA = 0x222024,
    IOCTL_BOARD_GET_SENSOR_TECHNOLOGY = 0x222028,
    IOCTL_BOARD_SET_PARAMS = 0x22202C,
};

class BoardDriver : public DeviceDriver {
public:
    ~BoardDriver() override;
    BoardDriver(const BoardDriver&) = delete;
    BoardDriver& operator=(const BoardDriver&) = delete;

    bool GetIdData(ID_DATA* record) override;
    int GetSerialNumber(std::uint16_t port) override;
    void Reset(std::uint16_t port) override;
    void PowerOn(std::uint16_t port) override;
    void PowerOff(std::uint16_t port) override;
    std::uint8_t Footpedal(std::uint16_t port) override;
    int GetHardwareType(std::uint16_t port) override;
    int GetSensorTechnology(std::uint16_t port) override;
    // For hardware type 3 with a VLST sensor: the sensor's parameter block,
    // built from the settings, goes to the board behind the wait box.
    void SetupAcquire() override;
    // Hands the board a parameter block (hardware type 3 only).
    virtual void SetParams(AcquisitionParams* params);

protected:
    // Takes the opened device (INVALID_HANDLE_VALUE when it did not open);
    // then the pedal of the footpedal_com setting, kept only when open.
    explicit BoardDriver(HANDLE device);
    // A request counts as done when the device-control call succeeds.
    bool Request(DWORD code, void* input, DWORD inputLength, void* output, DWORD outputLength);
    bool PortRequest(DWORD code, std::uint16_t port, void* output, DWORD outputLength);

private:
    std::unique_ptr<FootPedal> footPedal_;
};

class VxdDriver final : public BoardDriver {
public:
    explicit VxdDriver(const std::string& driverPath);
    bool Acquire(void* image, AcquisitionParams* params) override;
};

class NtDriver final : public BoardDriver {
public:
    explicit NtDriver(const std::string& driverPath);
    bool Acquire(void* image, AcquisitionParams* params) override;
};

}  // namespace ovxdi
