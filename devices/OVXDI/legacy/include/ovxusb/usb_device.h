#pragma once
// The older transport that the diagnostic utility and the firmware
// programmer carry: built from a driver name and an optional product id,
// accepting a product id of the same group as the expected one, only the
// base protocol form, and a request log switched by "Log" and named by
// "LogFile" in section "OVXDI" of "OVX.INI". Needs no settings store.

#include <ovxusb/request_log.h>
#include <ovxusb/usb_transport.h>

#include <cstdint>

namespace ovxusb {

// Equal ids, or both in {0xFFF0, 0xFFF4}, {0xFFF2, 0xFFF3} or {0xFFF2, 0xFFF5}.
bool SameProductGroup(std::uint16_t a, std::uint16_t b);

class UsbDevice : public UsbTransport {
public:
    // A name containing "USBOVX" (any case) scans "\\.\USBSCANn" and expects
    // `productId`, or 0xFFF4 when it is 0; any other name is itself the
    // prefix and expects 1230.
    explicit UsbDevice(const char* driverName, std::uint16_t productId = 0);
    ~UsbDevice() override;

    // One request in the base form, with the INI-switched request log.
    bool Send(std::uint8_t request, std::uint16_t value, std::uint16_t index, void* data,
              std::uint32_t length) override;

protected:
    bool AcceptsProductId(std::uint16_t productId) const override;
};

// The process's request log of this variant; tests reset it.
RequestLog& ServiceProgramRequestLog();

}  // namespace ovxusb
