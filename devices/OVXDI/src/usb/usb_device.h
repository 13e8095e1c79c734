#pragma once
// The user-mode side of the USB link to the remote: finding and opening the
// remote through the driver usbovx ("\\.\USBSCANn"), checking its product
// id, and sending the remote's vendor requests in the protocol form its
// firmware needs. The device handle, the scan, the validation, the control
// call and the base form are the shared transport (ovxusb::UsbTransport),
// which the service programs' older variant uses too; this class adds the
// driver-path rules, the derived protocol forms and the request log that
// the library's settings switch on.

#include <ovxusb/remote_request.h>
#include <ovxusb/usb_transport.h>

#include <usbovx/usbovx_ioctl.h>
#include <win/types.h>

#include <cstdint>
#include <memory>
#include <string>

namespace ovxdi {

using ovxusb::RemoteRequest;
using ovxusb::StatusPacket;
using ovxusb::REQ_READ_ID;
using ovxusb::REQ_SET_IMAGE_SIZE;
using ovxusb::REQ_TRIGGER;
using ovxusb::REQ_RESET;
using ovxusb::REQ_SET_TRIGGER_PARAMS;
using ovxusb::REQ_SET_RAMPUP;
using ovxusb::REQ_READ_DATA;
using ovxusb::REQ_WRITE_WORD;
using ovxusb::REQ_PROGRAM;
using ovxusb::REQ_READ_STATUS;
using ovxusb::REQ_START_FIRMWARE;
using ovxusb::REQ_LOADER_STREAM;

class UsbDevice;

// The base protocol form: every request is a vendor request without data
// stage followed by a bulk read of its reply (up to 128 bytes when the
// caller wants none). The derived forms override only Send.
class RequestProtocol {
public:
    explicit RequestProtocol(UsbDevice& device) : device_(device) {}
    virtual ~RequestProtocol() = default;
    RequestProtocol(const RequestProtocol&) = delete;
    RequestProtocol& operator=(const RequestProtocol&) = delete;

    // One request; `data` may be null (then a scratch buffer of 128 bytes
    // takes the reply). No reply copied into `data` ever exceeds `length`.
    virtual bool Send(std::uint8_t request, std::uint16_t value, std::uint16_t index, void* data,
                      std::uint32_t length);
    virtual bool IsStalled() const { return stalled_; }
    // Setup block (0xC0 with setup data, else 0x40), then a bulk read of
    // replyLength bytes into `reply`.
    virtual bool RequestAndRead(std::uint8_t request, void* reply, std::uint32_t replyLength,
                                std::uint16_t value, std::uint16_t index, std::uint16_t setupLength,
                                void* setupData);
    // Setup block with the length in value (high) and index (low), then a
    // bulk write of `length` bytes.
    virtual bool RequestAndWrite(std::uint8_t request, const void* data, std::uint32_t length);
    virtual bool Control(UsbSetupBlock& block);

    // 1 for the base form, 2..4 for the derived forms.
    virtual int Number() const { return 1; }

protected:
    UsbDevice& device_;
    bool stalled_ = false;
};

// Status reads by a write of the setup bytes and a 16-byte read with a
// 1 s time-out; once a status read fails the form stays stalled.
class RequestProtocol2 final : public RequestProtocol {
public:
    using RequestProtocol::RequestProtocol;
    bool Send(std::uint8_t request, std::uint16_t value, std::uint16_t index, void* data,
              std::uint32_t length) override;
    int Number() const override { return 2; }
};

// Every request but the identification and data reads is a vendor IN
// request of 16 bytes into the status buffer.
class RequestProtocol3 final : public RequestProtocol {
public:
    using RequestProtocol::RequestProtocol;
    bool Send(std::uint8_t request, std::uint16_t value, std::uint16_t index, void* data,
              std::uint32_t length) override;
    int Number() const override { return 3; }
};

// Status from the interrupt pipe; data reads of an armed automatic
// acquisition wait for the ready status and read without a request.
class RequestProtocol4 final : public RequestProtocol {
public:
    using RequestProtocol::RequestProtocol;
    bool Send(std::uint8_t request, std::uint16_t value, std::uint16_t index, void* data,
              std::uint32_t length) override;
    int Number() const override { return 4; }
};

// Product ids the driver path selects.
inline constexpr std::uint16_t kProductIdRemote = 0xFFF4;
inline constexpr std::uint16_t kProductIdWireless = 0xFFF3;
inline constexpr std::uint16_t kProductIdQrnWireless = 0xFFF2;
inline constexpr std::uint16_t kProductIdOtherDriver = 1230;

class UsbDevice : public ovxusb::UsbTransport {
public:
    // From the driver path ("\\.\USBOVX.SYS", any case): the driver name
    // (upper case, cut at the first ".SYS"), the device path prefix and the
    // expected product id; the base protocol form.
    explicit UsbDevice(const char* driverPath);
    ~UsbDevice() override;

    // Inherited from the transport: Scan, OpenPath, Reopen, Close, Control,
    // SetTimeout, ReadStatusPacket, Handle, IsOpen, StatusBuffer,
    // DevicePathPrefix, ExpectedProductId.

    // One request through the current protocol form, with the request log.
    // False when there is no protocol object.
    bool Send(std::uint8_t request, std::uint16_t value, std::uint16_t index, void* data,
              std::uint32_t length) override;

    // Replaces the protocol form: revision 0x31 or protocol 4 -> form 4;
    // else 0x27 or 3 -> form 3; else 0x28, 0x76 or 2 -> form 2; else the
    // base form. True when an object was made.
    bool ChooseProtocol(std::uint8_t revision, std::uint8_t protocolNumber);
    RequestProtocol* Protocol() const { return protocol_.get(); }

    const std::string& DriverName() const { return driverName_; }

    // The service programs' trace hook: the library's DebugMessage.
    void Trace(int level, const char* text) override;

private:
    std::string driverName_;
    std::unique_ptr<RequestProtocol> protocol_;
};

// The request log of the process: switched by its first request or line,
// on when the setting Log (category "OVXDI") is not zero, into LogFile (default
// "C:\OVX\OBJ\ovxdilog.txt"). WriteLogLine appends "# %10ld - %s" with the
// tick count; an empty text writes nothing.
void WriteLogLine(const char* text);
// Tests: forget the process's log decision so the next request reads the
// settings again.
void ResetRequestLogForTesting();

}  // namespace ovxdi
