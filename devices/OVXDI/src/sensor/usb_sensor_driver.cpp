// Placeholder until the USB sensor back end lands: a device that is never
// open, so DI_initialize fails as with no back end.
#include "core/back_ends.h"

namespace ovxdi {

namespace {

class MissingUsbSensor final : public DeviceDriver {
public:
    bool Acquire(void*, AcquisitionParams*) override { return false; }
    bool GetIdData(ID_DATA*) override { return false; }
    int GetSerialNumber(std::uint16_t) override { return 0; }
    void Reset(std::uint16_t) override {}
    void PowerOn(std::uint16_t) override {}
    void PowerOff(std::uint16_t) override {}
    std::uint8_t Footpedal(std::uint16_t) override { return 255; }
    int GetHardwareType(std::uint16_t) override { return 6; }
    int GetSensorTechnology(std::uint16_t) override { return 0; }
};

}  // namespace

std::unique_ptr<DeviceDriver> CreateUsbSensorDriver(const std::string&) {
    return std::make_unique<MissingUsbSensor>();
}

}  // namespace ovxdi
