#pragma once
// How a simulated USB device plugs into the kernel host's bus. A device
// model answers the transactions of the host controller: control transfers,
// bulk and interrupt transfers on its endpoints, port resets. It answers
// each at once with ACK (data moved), NAK (nothing yet: the bus keeps the
// transfer and tries again after the model calls UsbPort::Wake) or STALL.
//
// Models live in shared modules loaded by name: a module exports
//     extern "C" ovx::kernel::UsbDeviceModel* OvxCreateUsbDeviceModel(const char* configuration);
// and the control channel of the kernel host plugs, unplugs and calls them
// (ovx/kernel/kernel_control.h). The bus calls a model from its bus thread,
// from plug-and-play work and, for control transfers, from the thread that
// submits them (one control transfer at a time); a model guards its own
// state.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ovx::kernel {

struct UsbSetup {
    std::uint8_t bmRequestType = 0;
    std::uint8_t bRequest = 0;
    std::uint16_t wValue = 0;
    std::uint16_t wIndex = 0;
    std::uint16_t wLength = 0;
};

enum class UsbReply { Ack, Nak, Stall };

// The bus side of one port, handed to the model while it is plugged in.
class UsbPort {
public:
    virtual ~UsbPort() = default;
    // Data arrived or a state changed: retry the transfers that were NAKed.
    virtual void Wake() = 0;
    // The device detaches and attaches again (new descriptors are read), as
    // after a firmware load or a port reset that re-enumerates it.
    virtual void Reenumerate() = 0;
    // The device leaves the bus now, as when it is pulled out: the driver
    // sees a surprise removal, its handles go, the device-change broadcast
    // goes out, and the model gets Attach(nullptr). After `awayMs` on the
    // platform clock it arrives again as a new device on the lowest free
    // port and gets Attach with that port; with kNoReturn it never comes
    // back (the bus keeps the model until it ends). The call returns at
    // once: the bus does the work on its plug-and-play thread, so a model
    // may call it under its own lock.
    static constexpr std::uint64_t kNoReturn = ~std::uint64_t{0};
    virtual void Leave(std::uint64_t awayMs) = 0;
    // The port's number on the bus (1-based), which is also its address.
    virtual int Number() const = 0;
};

class UsbDeviceModel {
public:
    virtual ~UsbDeviceModel() = default;

    // The port while plugged in; null after unplugging or leaving the bus.
    virtual void Attach(UsbPort* port) { (void)port; }

    // The 18-byte device descriptor and the whole configuration descriptor
    // (configuration, interfaces, endpoints; wTotalLength bytes).
    virtual std::vector<std::uint8_t> DeviceDescriptor() = 0;
    virtual std::vector<std::uint8_t> ConfigurationDescriptor() = 0;

    // A control transfer other than reading the device or configuration
    // descriptor. IN: fill `data` (wLength bytes room), set `actual`. OUT:
    // `data` holds the data stage.
    virtual UsbReply Control(const UsbSetup& setup, std::span<std::uint8_t> data, std::size_t& actual) = 0;

    // A bulk or interrupt transfer on `endpoint` (address, 0x80 = IN). IN:
    // fill at most data.size() bytes; fewer ends the transfer short. OUT:
    // consume `data`.
    virtual UsbReply Transfer(std::uint8_t endpoint, std::span<std::uint8_t> data, std::size_t& actual) = 0;

    // A configuration was selected (0: unconfigured).
    virtual void ConfigurationSelected(std::uint8_t value) { (void)value; }
    // An endpoint's pipe was reset or its halt cleared.
    virtual void EndpointReset(std::uint8_t endpoint) { (void)endpoint; }
    // Whether the port is enabled (a device can report a disabled port
    // that a port reset brings back).
    virtual bool PortEnabled() { return true; }
    // The hub reset the port.
    virtual void PortReset() {}

    // The model's own commands (expose, inject a fault, ...), from the
    // control channel. The reply is text; "unknown command" by default.
    virtual std::string Call(std::string_view command) {
        (void)command;
        return "unknown command";
    }
};

using CreateUsbDeviceModelRoutine = UsbDeviceModel* (*)(const char* configuration);

}  // namespace ovx::kernel
