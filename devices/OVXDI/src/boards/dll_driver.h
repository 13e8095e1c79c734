#pragma once
// A plug-in device library named in the driver path ("\\.\NAME.DLL"): the
// device operations are the library's plain exports, nine of which every
// plug-in must have and six it may leave out. The entry points use this
// platform's C calling convention; "int" is 32 bits and pointers are
// pointer-sized, in the argument order the plug-in interface fixes.

#include "core/device_driver.h"

#include <cstdint>
#include <string>
#include <vector>

namespace ovxdi {

class DllDriver final : public DeviceDriver {
public:
    // driverPath: the upper-cased path; the library is the text after its
    // leading "\\.\" up to the first blank.
    explicit DllDriver(const std::string& driverPath);
    ~DllDriver() override;
    DllDriver(const DllDriver&) = delete;
    DllDriver& operator=(const DllDriver&) = delete;

    bool Acquire(void* image, AcquisitionParams* params) override;
    bool GetIdData(ID_DATA* record) override;
    int GetSerialNumber(std::uint16_t port) override;
    void Reset(std::uint16_t port) override;
    void PowerOn(std::uint16_t port) override;
    void PowerOff(std::uint16_t port) override;
    std::uint8_t Footpedal(std::uint16_t port) override;
    int GetHardwareType(std::uint16_t port) override;
    int GetSensorTechnology(std::uint16_t port) override;
    bool GetHardwareVersion(int* version) override;
    void SetupAcquire() override;
    void EndAcquire() override;
    int GetImageStatus() override;
    bool ReadImage(void* image, AcquisitionParams* params) override;
    int SetAutoAcquire(AcquisitionParams* params, std::uint8_t on) override;

    // The plug-in's entry points.
    using TransferEntry = int (*)(void* image, int length, AcquisitionParams* params, int paramsSize);
    using IdDataEntry = int (*)(ID_DATA* record, int size);
    using SerialEntry = int (*)(int* serial);
    using CommandEntry = void (*)();
    using PedalEntry = void (*)(std::uint8_t* state);
    using ValueEntry = int (*)(int* value, int size);
    using VersionEntry = int (*)(int* version);
    using AutoAcquireEntry = int (*)(AcquisitionParams* params, int paramsSize, int on);

private:
    HMODULE Module() const { return static_cast<HMODULE>(handle_); }
    void Bind();
    // What "acquire" or "read_image" left in a work buffer of the block's
    // frame size, and how much of it the caller's buffer takes.
    struct Transfer {
        int result = 0;
        std::vector<std::uint8_t> work;
        std::size_t copyable = 0;
    };
    // Asks the plug-in for a frame; false (with the code written to the
    // caller's buffer) when the block is refused before the plug-in is asked.
    bool RunTransfer(TransferEntry entry, void* image, const AcquisitionParams& params, Transfer& transfer);

    TransferEntry acquire_ = nullptr;
    IdDataEntry getIdData_ = nullptr;
    SerialEntry getSerialNumber_ = nullptr;
    CommandEntry reset_ = nullptr;
    CommandEntry powerOn_ = nullptr;
    CommandEntry powerOff_ = nullptr;
    PedalEntry footpedal_ = nullptr;
    ValueEntry getHardwareType_ = nullptr;
    ValueEntry getSensorTechnology_ = nullptr;
    VersionEntry getHardwareVersion_ = nullptr;
    CommandEntry setupAcquire_ = nullptr;
    CommandEntry endAcquire_ = nullptr;
    ValueEntry getImageStatus_ = nullptr;
    TransferEntry readImage_ = nullptr;
    AutoAcquireEntry setAutoAcquire_ = nullptr;
};

}  // namespace ovxdi
