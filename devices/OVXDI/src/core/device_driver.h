#pragma once
// The one device object of the library: every DI_ export forwards to one of
// these operations. Back ends override them; the base answers what a back
// end without that feature answers.

#include <ovxdi/ovxdi.h>

#include <win/types.h>

#include <cstddef>
#include <cstdint>

namespace ovxdi {

class DeviceDriver {
public:
    virtual ~DeviceDriver() = default;

    virtual bool Acquire(void* image, AcquisitionParams* params) = 0;
    virtual bool GetIdData(ID_DATA* record) = 0;
    virtual int GetSerialNumber(std::uint16_t port) = 0;
    virtual void Reset(std::uint16_t port) = 0;
    virtual void PowerOn(std::uint16_t port) = 0;
    virtual void PowerOff(std::uint16_t port) = 0;
    virtual std::uint8_t Footpedal(std::uint16_t port) = 0;
    virtual int GetHardwareType(std::uint16_t port) = 0;
    virtual int GetSensorTechnology(std::uint16_t port) = 0;
    virtual bool GetHardwareVersion(int* /*version*/) { return false; }
    virtual void SetupAcquire() { acquiring_ = true; }
    virtual void EndAcquire() { acquiring_ = false; }
    virtual int GetImageStatus() { return 0; }
    virtual bool ReadImage(void* /*image*/, AcquisitionParams* /*params*/) { return false; }
    virtual int SetAutoAcquire(AcquisitionParams* /*params*/, std::uint8_t /*on*/) { return 0; }
    // The technology of a sensor type code (the high nibble of the sensor
    // type byte, or a whole redirect byte); TECH_REDIRECT for code 1.
    virtual int TechnologyFromType(std::uint8_t typeCode);
    // The technology of an identification record: the sensor-type byte's
    // code, a redirect taking the record's byte 13 instead.
    int TechnologyOfRecord(const ID_DATA& record);

    int Style() const { return style_; }
    void SetStyle(int style) { style_ = style; }
    int HardwareType() const { return hardwareType_; }
    void SetHardwareType(int type) { hardwareType_ = type; }
    bool IsOpen() const { return open_; }
    bool IsAcquiring() const { return acquiring_; }

protected:
    int style_ = 100;
    int hardwareType_ = 0;
    bool open_ = false;
    bool acquiring_ = false;
    HANDLE handle_ = nullptr;  // board drivers: device; plug-in library: module
};

// The largest frame any back end takes: no sensor comes near it, so a
// block asking for more is refused rather than handed to the allocator.
inline constexpr std::size_t kLargestFrameBytes = std::size_t{256} << 20;

// Writes an acquisition's failure code into the first four bytes of the
// image buffer (little-endian, as the caller reads an int there), only
// when the buffer's length holds them: nothing past a shorter buffer is
// the caller's.
void WriteAcquireCode(void* image, std::uint32_t bufferLength, int code);

}  // namespace ovxdi
