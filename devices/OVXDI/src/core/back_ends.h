#pragma once
// The back ends a driver path can select. Each factory returns a device
// object; DI_initialize keeps it only when it reports itself open. Back ends
// that find no device report themselves not open.

#include "device_driver.h"

#include <memory>
#include <string>

namespace ovxdi {

// driverPath is the upper-cased path DI_initialize was given.
std::unique_ptr<DeviceDriver> CreateUsbSensorDriver(const std::string& driverPath);
std::unique_ptr<DeviceDriver> CreateWirelessDriver(const std::string& driverPath);
std::unique_ptr<DeviceDriver> CreateQrnWirelessDriver(const std::string& driverPath);
std::unique_ptr<DeviceDriver> CreateDllDriver(const std::string& driverPath);
std::unique_ptr<DeviceDriver> CreateVxdDriver(const std::string& driverPath);
std::unique_ptr<DeviceDriver> CreateNtDriver(const std::string& driverPath);

}  // namespace ovxdi
