#pragma once
// The service programs' bundle for one session with the remote: their own
// UsbRemote, the older transport for "USBOVX" and the remote's loader on
// it. Destroying the bundle restarts whatever remote the transport can
// still open (the loader's reset, then up to 50 x 100 ms for the remote to
// leave and as long for it to return).

#include <ovxservice/usb_remote.h>

#include <ovxusb/firmware_loader.h>
#include <ovxusb/usb_device.h>

#include <cstdint>
#include <memory>
#include <string>

namespace ovxservice {

class RemoteDevice {
public:
    // An unopened UsbRemote; the transport expects 0xFFF4.
    RemoteDevice();
    // A UsbRemote built with the id (it finds the remote and reads its
    // revision, and may throw as that constructor does); the transport
    // expects the id's group.
    explicit RemoteDevice(std::uint16_t productId);
    // The firmware programmer's target: revision = the decimal number at
    // the start of the text (0 without digits); nothing searched or opened.
    explicit RemoteDevice(const std::string& revisionText);
    ~RemoteDevice();
    RemoteDevice(const RemoteDevice&) = delete;
    RemoteDevice& operator=(const RemoteDevice&) = delete;

    UsbRemote& Remote() const { return *remote_; }
    ovxusb::UsbDevice& Device() const { return *device_; }
    ovxusb::FirmwareLoader& Loader() const { return *loader_; }

private:
    RemoteDevice(std::unique_ptr<UsbRemote> remote, std::uint16_t productId);

    std::unique_ptr<UsbRemote> remote_;
    std::unique_ptr<ovxusb::UsbDevice> device_;
    std::unique_ptr<ovxusb::FirmwareLoader> loader_;
};

// The decimal number at the start of a revision text; 0 without digits.
// Digits beyond what an int holds stop the number where it would overflow.
int RevisionFromText(const std::string& text);

}  // namespace ovxservice
