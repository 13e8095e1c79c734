#pragma once
// The wireless back ends: a sensor that talks by radio to a base station on
// USB. At construction the base station gets its firmware and settings
// registers and a sensor is awaited; from then on a hidden listener window
// polls the base station's status once a second, reads the sensor's
// identification when the base station offers it and follows plugging.
// Images are read in one transfer and their damaged lines repaired
// (line_recovery.h). QrnWirelessDriver is the second kind of base station,
// whose reset and power requests do nothing.

#include "core/device_driver.h"
#include "wireless/listener_window.h"
#include "wireless/wireless_status.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace ovxdi {

class FirmwareLoader;
class FootPedal;
class TrayIcon;
class UsbDevice;

class WirelessDriver : public DeviceDriver, private ListenerClient {
public:
    explicit WirelessDriver(const std::string& driverPath);
    ~WirelessDriver() override;

    bool Acquire(void* image, AcquisitionParams* params) override;
    bool GetIdData(ID_DATA* record) override;
    int GetSerialNumber(std::uint16_t port) override;
    void Reset(std::uint16_t) override {}
    void PowerOn(std::uint16_t port) override;
    void PowerOff(std::uint16_t port) override;
    std::uint8_t Footpedal(std::uint16_t port) override;
    int GetHardwareType(std::uint16_t) override { return 6; }
    int GetSensorTechnology(std::uint16_t port) override;
    bool GetHardwareVersion(int* version) override;
    void EndAcquire() override;
    int GetImageStatus() override;
    bool ReadImage(void* image, AcquisitionParams* params) override;
    int SetAutoAcquire(AcquisitionParams* params, std::uint8_t on) override;

    // The 16-byte status from the base station; kept only when whole.
    virtual bool ReadStatus();
    // The sensor's identification block, while the flags byte offers it.
    bool ReadIdBlock();
    // Clears what is known of the sensor (the channel byte stays).
    void ForgetSensor();
    // Whether the sensor reports image status (model code 20 by serial).
    bool ReportsStatus() const;
    // Firmware, registers, the wait for a sensor, the sensor lock. True
    // when the firmware was loaded.
    bool StartBaseStation();
    // Forgets the sensor, restarts the base station and starts it again.
    void Reconnect();

    HWND ListenerWindow() const { return listener_; }
    TrayIcon* Monitor() const { return monitor_.get(); }
    const WirelessStatus& Status() const { return status_; }
    bool IdentificationKnown() const { return idKnown_; }

protected:
    // The monitor's tray icon: made and shown when there is none; removed.
    void CreateMonitor();
    void RemoveMonitor();
    // Writes one base-station register (bare REQ_WRITE_WORD).
    bool WriteRegister(std::uint16_t reg, std::uint16_t value);
    // Appends to the request log when the back end's log is on.
    void Log(const char* format, ...) const __attribute__((format(printf, 2, 3)));

private:
    void OnStatusTimer() override;
    void OnDevicesChanged() override;
    void OnDisable(bool disabled) override;
    void OnLock(std::uint32_t serial) override;
    int ImageStatus();
    bool WaitForImageState(void* image, const AcquisitionParams& params);

    std::array<std::uint8_t, 128> block_{};
    ID_DATA record_{};
    bool idKnown_ = false;
    WirelessStatus status_;
    std::uint8_t autoAcquire_ = 0;
    bool log_ = false;
    bool inImageStatus_ = false, inAutoAcquire_ = false;
    HWND listener_ = nullptr;
    std::unique_ptr<TrayIcon> monitor_;
    std::unique_ptr<FootPedal> footPedal_;
    std::unique_ptr<UsbDevice> device_;
    std::unique_ptr<FirmwareLoader> loader_;
};

// Reset and power do nothing; the monitor shows only for sensors other
// than model code 20, unless Hide_Monitor is set.
class QrnWirelessDriver final : public WirelessDriver {
public:
    explicit QrnWirelessDriver(const std::string& driverPath);
    ~QrnWirelessDriver() override;
    void PowerOn(std::uint16_t) override {}
    void PowerOff(std::uint16_t) override {}
    bool ReadStatus() override;

private:
    std::uint8_t lastModel_ = 255;
};

}  // namespace ovxdi
