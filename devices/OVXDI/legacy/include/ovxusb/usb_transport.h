#pragma once
// The USB link to the remote, as far as the driver-interface library and
// the service programs share it: the device handle, the scan over
// "<prefix>0".."<prefix>14", the product-id check of the device
// descriptor, the control, time-out and interrupt calls of the driver
// usbovx, and the base protocol form (a vendor request without data stage,
// then a bulk read of the reply). Traces go to a virtual hook, so this
// code needs no settings store.

#include <ovxusb/remote_request.h>

#include <usbovx/usbovx_ioctl.h>
#include <win/types.h>

#include <cstdarg>
#include <cstdint>
#include <string>

namespace ovxusb {

inline constexpr int kScanCount = 15;                 // "\\.\USBSCAN0".."14"
inline constexpr std::uint32_t kScratchReplySize = 128;
inline constexpr std::uint16_t kDefaultTimeoutSeconds = 30;

class UsbTransport {
public:
    UsbTransport(std::string devicePathPrefix, std::uint16_t expectedProductId);
    virtual ~UsbTransport();
    UsbTransport(const UsbTransport&) = delete;
    UsbTransport& operator=(const UsbTransport&) = delete;

    // Tries "<prefix>n" for n = 0..14; the first that opens and validates
    // is kept. True when one was found.
    bool Scan();
    // Opens one device path and validates its product id; on success the
    // handle is kept, open is set and the time-out is 30 s.
    bool OpenPath(const char* path);
    // Opens one device path for reading and writing, without sharing, and
    // reads the product id of its device descriptor; null (nothing left
    // open) when either fails. `created` (optional) tells whether the
    // device itself opened.
    static HANDLE OpenDevice(const char* path, std::uint16_t* productId, bool* created = nullptr);
    // Takes over a handle that OpenDevice gave (closing the current one);
    // the time-out is left as the driver has it.
    void Adopt(HANDLE handle, const char* path);
    // Close, then Scan again: the presence test before an operation.
    bool Reopen();
    void Close();

    // IOCTL_USBOVX_SEND_USB_REQUEST with the 12-byte block (the data stage
    // is named by block.dataAddress).
    bool Control(UsbSetupBlock& block);
    // IOCTL_USBOVX_SET_TIMEOUT; false without a handle.
    bool SetTimeout(std::uint16_t seconds);
    // IOCTL_USBOVX_WAIT_ON_DEVICE_EVENT into 16 bytes; the packet is
    // copied only when exactly 16 came back (`fresh`, optional, tells
    // whether it was). The result is the call's.
    bool ReadStatusPacket(StatusPacket& packet, bool* fresh = nullptr);

    // One request as the carrier sends it (its protocol form and request
    // log); here the base form. Code that runs on either transport (the
    // firmware download) sends through this.
    virtual bool Send(std::uint8_t request, std::uint16_t value, std::uint16_t index, void* data,
                      std::uint32_t length);

    // The base form. Send: a null `data` reads into a 128-byte scratch
    // buffer instead.
    bool SendBase(std::uint8_t request, std::uint16_t value, std::uint16_t index, void* data,
                  std::uint32_t length);
    bool RequestAndRead(std::uint8_t request, void* reply, std::uint32_t replyLength,
                        std::uint16_t value, std::uint16_t index, std::uint16_t setupLength,
                        void* setupData);
    bool RequestAndWrite(std::uint8_t request, const void* data, std::uint32_t length);

    // Bulk transfers on the open device; `transferred` may be null.
    bool ReadBulk(void* buffer, std::uint32_t length, std::uint32_t* transferred);
    bool WriteBulk(const void* buffer, std::uint32_t length, std::uint32_t* transferred);

    HANDLE Handle() const { return handle_; }
    bool IsOpen() const { return open_; }
    const std::string& DevicePathPrefix() const { return prefix_; }
    std::uint16_t ExpectedProductId() const { return expectedProductId_; }
    // The last status read (16 bytes); the protocol forms fill it and the
    // request log names its address.
    StatusPacket& StatusBuffer() { return status_; }
    const StatusPacket& StatusBuffer() const { return status_; }
    // The device path that the last successful open used.
    const std::string& OpenedPath() const { return openedPath_; }

    // The trace of the program that carries the transport; nothing here.
    virtual void Trace(int level, const char* text);
    void TraceF(int level, const char* format, ...) __attribute__((format(printf, 3, 4)));

protected:
    // Whether a device with this product id is the expected one.
    virtual bool AcceptsProductId(std::uint16_t productId) const;
    void SetDevicePathPrefix(std::string prefix) { prefix_ = std::move(prefix); }
    void SetExpectedProductId(std::uint16_t id) { expectedProductId_ = id; }

private:
    std::string prefix_;
    std::uint16_t expectedProductId_;
    HANDLE handle_ = nullptr;
    bool open_ = false;
    std::string openedPath_;
    StatusPacket status_{};
};

}  // namespace ovxusb
