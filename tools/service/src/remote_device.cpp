/*
 * Owns the stack for one remote: a UsbRemote, a UsbDevice bound to the driver name and product id,
 * and a FirmwareLoader working on that device. Each public constructor delegates to the main one
 * and differs only in how the UsbRemote is made.
 */
#include <ovxservice/remote_device.h>

#include <climits>

namespace ovxservice {
namespace {

constexpr const char* kDriverName = "USBOVX";

}  // namespace

// Reads leading decimal digits only, stopping at the first non-digit or before the value would
// pass INT_MAX. For example, "12a3" gives 12 and "" gives 0.
int RevisionFromText(const std::string& text) {
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') break;
        const int digit = c - '0';
        if (value > (INT_MAX - digit) / 10) break;
        value = value * 10 + digit;
    }
    return value;
}

RemoteDevice::RemoteDevice(std::unique_ptr<UsbRemote> remote, std::uint16_t productId)
    : remote_(std::move(remote)),
      device_(std::make_unique<ovxusb::UsbDevice>(kDriverName, productId)),
      loader_(std::make_unique<ovxusb::FirmwareLoader>(*device_)) {}

RemoteDevice::RemoteDevice() : RemoteDevice(std::make_unique<UsbRemote>(), 0) {}

RemoteDevice::RemoteDevice(std::uint16_t productId)
    : RemoteDevice(std::make_unique<UsbRemote>(productId), productId) {}

RemoteDevice::RemoteDevice(const std::string& revisionText)
    : RemoteDevice(std::make_unique<UsbRemote>(UsbRemote::TargetRevision{RevisionFromText(revisionText)}), 0) {}

RemoteDevice::~RemoteDevice() {
    // The loader restarts the remote through the transport, so it goes
    // first; the UsbRemote's handle is closed last.
    loader_.reset();
    // The device is released only after the loader that refers to it.
    device_.reset();
    remote_.reset();
}

}  // namespace ovxservice
