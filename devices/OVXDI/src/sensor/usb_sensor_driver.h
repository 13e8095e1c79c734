#pragma once
// The default back end: a wired intra-oral sensor behind the USB remote.
// Reads the remote's status, prepares an exposure (identification, sensor
// firmware, sensor parameters), waits out the sensor's ramp-up, arms the
// trigger, polls until the remote has an image, reads the frame and checks
// its end signature; and automatic acquisition, in which the remote waits
// for the exposure by itself.

#include "core/device_driver.h"
#include "sensor/id_block.h"
#include "sensor/plug_play.h"
#include "usb/usb_device.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ovxdi {

class FirmwareLoader;
class FootPedal;

class UsbSensorDriver : public DeviceDriver, private PlugPlayClient {
public:
    explicit UsbSensorDriver(const std::string& driverPath);
    ~UsbSensorDriver() override;

    bool Acquire(void* image, AcquisitionParams* params) override;
    bool GetIdData(ID_DATA* record) override;
    int GetSerialNumber(std::uint16_t port) override;
    void Reset(std::uint16_t) override {}
    void PowerOn(std::uint16_t) override {}
    void PowerOff(std::uint16_t) override {}
    std::uint8_t Footpedal(std::uint16_t port) override;
    int GetHardwareType(std::uint16_t) override { return 6; }
    int GetSensorTechnology(std::uint16_t port) override;
    bool GetHardwareVersion(int* version) override;
    void SetupAcquire() override;
    void EndAcquire() override;
    int GetImageStatus() override;
    bool ReadImage(void* image, AcquisitionParams* params) override;
    int SetAutoAcquire(AcquisitionParams* params, std::uint8_t on) override;
    // Fills the 16-byte status: from the remote for firmware that reports
    // one, else built from the identification.
    virtual bool ReadStatus(StatusPacket* packet);

    std::uint16_t Revision() const { return revision_; }
    std::uint16_t State() const { return state_; }

private:
    void OnInitialTimer() override;
    void OnDevicesChanged() override;

    bool Identify(ID_DATA* record);
    int TechnologyOfStatus(const StatusPacket& status);
    int PrepareExposure(ID_DATA* record, AcquisitionParams* params);
    bool SetSensorParams(int technology, const AcquisitionParams& params);
    bool WaitForReadiness();
    int TriggerAndReadOut(std::uint32_t loops, std::uint8_t* out, std::uint32_t length, std::uint32_t signatureOffset);
    bool RowRead(void* image, AcquisitionParams* params);
    bool BlockRead(void* image, AcquisitionParams* params);
    bool ApsRead(void* image, AcquisitionParams* params);
    void InitialSetUp();
    bool CheckInstalledDriver(const IdBlock& block);
    void Forget();
    std::uint8_t* WorkBuffer(std::size_t bytes);

    std::uint16_t state_ = 0;
    std::uint16_t requiredLevel_ = 0;
    std::uint16_t revision_ = 0;
    std::uint16_t protocol_ = 0;
    std::uint16_t autoStatus_ = 0;
    int technology_ = 0;
    std::uint32_t lastImage_;
    std::unique_ptr<FootPedal> footPedal_;
    std::unique_ptr<UsbDevice> device_;
    std::unique_ptr<FirmwareLoader> loader_;
    HWND window_ = nullptr;
    HANDLE dismisser_ = nullptr;
    std::vector<std::uint8_t> work_;  // block and APS frames as they come
};


}  // namespace ovxdi
