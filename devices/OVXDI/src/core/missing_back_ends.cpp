// Back ends whose hardware this build does not drive yet (the wireless base
// stations): each answers as a missing device, never open, so DI_initialize
// fails for their paths.
#include "core/back_ends.h"

namespace ovxdi {

namespace {

class MissingDevice final : public DeviceDriver {
public:
    explicit MissingDevice(int hardwareType) : type_(hardwareType) {}
    bool Acquire(void*, AcquisitionParams*) override { return false; }
    bool GetIdData(ID_DATA*) override { return false; }
    int GetSerialNumber(std::uint16_t) override { return 0; }
    void Reset(std::uint16_t) override {}
    void PowerOn(std::uint16_t) override {}
    void PowerOff(std::uint16_t) override {}
    std::uint8_t Footpedal(std::uint16_t) override { return 0; }
    int GetHardwareType(std::uint16_t) override { return type_; }
    int GetSensorTechnology(std::uint16_t) override { return TECH_NONE; }

private:
    int type_;
};

// The wireless back ends report hardware type 6, as the USB one does.
constexpr int kUsbHardwareType = 6;

}  // namespace

std::unique_ptr<DeviceDriver> CreateWirelessDriver(const std::string&) {
    return std::make_unique<MissingDevice>(kUsbHardwareType);
}
std::unique_ptr<DeviceDriver> CreateQrnWirelessDriver(const std::string&) {
    return std::make_unique<MissingDevice>(kUsbHardwareType);
}

}  // namespace ovxdi
