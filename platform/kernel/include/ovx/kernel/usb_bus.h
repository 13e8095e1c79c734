#pragma once
// The simulated USB bus: the bus driver whose physical device objects sit
// below a USB function driver. It turns the URBs it receives into
// transactions on device models (ovx/kernel/usb_device_model.h) and
// completes them from its bus thread with USBD status and lengths. Devices
// plug and unplug at run time; unplugging fails what is in flight and sends
// the surprise removal up the stack. Every URB can be recorded as a usbmon
// capture (pcap, link type 220) that Wireshark's tools decode.

#include <ddk/usb.h>
#include <ovx/kernel/usb_device_model.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ovx::kernel {

struct PlugResult {
    int port = -1;                     // the port the device took (-1: none free)
    NTSTATUS status = STATUS_SUCCESS;  // of the function driver's add-device and start
};

class UsbBus {
public:
    // `functionDriver` is attached above every device that plugs in.
    explicit UsbBus(PDRIVER_OBJECT functionDriver);
    ~UsbBus();  // unplugs every device
    UsbBus(const UsbBus&) = delete;
    UsbBus& operator=(const UsbBus&) = delete;

    PlugResult Plug(std::unique_ptr<UsbDeviceModel> model);
    bool Unplug(int port);
    std::vector<int> Ports();
    // The model on a port (owned by the bus), null when none.
    UsbDeviceModel* Model(int port);
    PDEVICE_OBJECT PhysicalDevice(int port);
    // Power requests that came down the stack to the bus for a port.
    int PowerRequests(int port);

    // Records every URB from now on (submit and complete events).
    bool StartCapture(const std::string& hostPath);
    void StopCapture();

    // Called after every arrival and removal, re-enumerations included.
    void SetDeviceChangeListener(std::function<void()> listener);

    class Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace ovx::kernel
