/*
 * Drives a USB device through its kernel driver. Setup packets and timeouts go through
 * device-control calls, and bulk data goes through plain file reads and writes on the same handle.
 * Scan builds numbered paths from the prefix and hands each to OpenPath. OpenPath opens the path,
 * reads the device descriptor, checks the product id, then adopts the handle and sets the timeout.
 * Every request sends a setup block through Control and only then moves its data with ReadBulk or
 * WriteBulk. handle_ and open_ are the shared state. Adopt and Close keep them consistent, and
 * Reopen is Close followed by Scan.
 */
#include <ovxusb/usb_transport.h>

#include <ovx/kernel/user_address.h>
#include <ovx/platform/export_guard.h>
#include <win/kernel.h>

#include <cstdio>
#include <cstring>

namespace ovxusb {

namespace {

// Standard USB bmRequestType values: 0x40 is vendor, host-to-device; 0xC0 is vendor,
// device-to-host.
constexpr std::uint8_t kVendorOut = 0x40;
constexpr std::uint8_t kVendorIn = 0xC0;
// A standard USB device descriptor is 18 bytes, with idProduct stored little-endian at bytes 10
// and 11.
constexpr int kDeviceDescriptorSize = 18;
constexpr int kProductIdOffset = 10;

}  // namespace

UsbTransport::UsbTransport(std::string devicePathPrefix, std::uint16_t expectedProductId)
    : prefix_(std::move(devicePathPrefix)), expectedProductId_(expectedProductId) {}

UsbTransport::~UsbTransport() {
    ovx::platform::Guarded([this] { Close(); });
}

void UsbTransport::Trace(int, const char*) {}

// Text beyond 1023 characters is cut off by vsnprintf.
void UsbTransport::TraceF(int level, const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    Trace(level, text);
}

bool UsbTransport::AcceptsProductId(std::uint16_t productId) const {
    return productId == expectedProductId_;
}

bool UsbTransport::Scan() {
    for (int n = 0; n < kScanCount; ++n) {
        char path[300];
        // For a prefix of \\.\USBSCAN this tries \\.\USBSCAN0, \\.\USBSCAN1 and so on. The first
        // path that OpenPath accepts ends the scan.
        std::snprintf(path, sizeof path, "%s%d", prefix_.c_str(), n);
        if (OpenPath(path)) {
            TraceF(2, "Loaded filename %s, createfn %s", prefix_.c_str(), path);
            return true;
        }
    }
    return false;
}

// Returns null both when the path does not open and when the descriptor cannot be read. created
// separates the two: it is true only when CreateFileA succeeded.
HANDLE UsbTransport::OpenDevice(const char* path, std::uint16_t* productId, bool* created) {
    if (created != nullptr) *created = false;
    if (path == nullptr) return nullptr;
    // Share mode 0 opens the device exclusively, so a second open of a device already held fails.
    HANDLE handle = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE || handle == nullptr) return nullptr;
    if (created != nullptr) *created = true;
    std::uint8_t descriptor[kDeviceDescriptorSize] = {};
    DWORD returned = 0;
    const BOOL ok = DeviceIoControl(handle, IOCTL_USBOVX_GET_DEVICE_DESCRIPTOR, nullptr, 0,
                                    descriptor, sizeof descriptor, &returned, nullptr);
    // A short descriptor cannot show the product id.
    if (!ok || returned < kProductIdOffset + 2) {
        CloseHandle(handle);
        return nullptr;
    }
    // For example, byte 10 = 0xF4 and byte 11 = 0xFF give 0xFFF4.
    if (productId != nullptr)
        *productId = static_cast<std::uint16_t>(descriptor[kProductIdOffset] |
                                                (descriptor[kProductIdOffset + 1] << 8));
    return handle;
}

void UsbTransport::Adopt(HANDLE handle, const char* path) {
    // Closes any handle already held, so replacing one does not leave the old one open.
    Close();
    handle_ = handle;
    open_ = handle != nullptr;
    openedPath_ = path != nullptr ? path : "";
}

bool UsbTransport::OpenPath(const char* path) {
    if (path == nullptr) return false;
    std::uint16_t productId = 0;
    bool created = false;
    HANDLE handle = OpenDevice(path, &productId, &created);
    // created false means nothing opened at this path. created true with a null handle means the
    // descriptor failed, and OpenDevice has already closed the handle.
    if (!created) {
        Trace(1, "USB bad create");
        return false;
    }
    Trace(1, "USB good create file");
    // A device whose descriptor does not show its product id is foreign.
    if (handle == nullptr || !AcceptsProductId(productId)) {
        Trace(1, "Not our USB driver");
        if (handle != nullptr) CloseHandle(handle);
        return false;
    }
    Trace(1, "USB driver validated");
    Adopt(handle, path);
    // Set only after Adopt, because SetTimeout refuses to act without handle_. Its result does not
    // affect the return value.
    SetTimeout(kDefaultTimeoutSeconds);
    return true;
}

bool UsbTransport::Reopen() {
    // If Scan then finds nothing, the transport stays closed.
    Close();
    return Scan();
}

void UsbTransport::Close() {
    if (handle_ != nullptr) CloseHandle(handle_);
    handle_ = nullptr;
    open_ = false;
}

bool UsbTransport::Control(UsbSetupBlock& block) {
    DWORD returned = 0;
    const BOOL ok = DeviceIoControl(handle_, IOCTL_USBOVX_SEND_USB_REQUEST, &block, sizeof block,
                                    nullptr, block.wLength, &returned, nullptr);
    // The failure is traced at level 10 with GetLastError.
    if (!ok) TraceF(10, "DeviceIOControl Error: %ld", static_cast<long>(GetLastError()));
    return ok != FALSE;
}

bool UsbTransport::SetTimeout(std::uint16_t seconds) {
    if (handle_ == nullptr) return false;
    DWORD returned = 0;
    return DeviceIoControl(handle_, IOCTL_USBOVX_SET_TIMEOUT, &seconds, sizeof seconds, nullptr, 0,
                           &returned, nullptr) != FALSE;
}

// The return value reports only whether the call succeeded. packet is overwritten, and fresh set
// true, only when a whole packet came back; otherwise packet keeps its old contents.
bool UsbTransport::ReadStatusPacket(StatusPacket& packet, bool* fresh) {
    StatusPacket latched{};
    DWORD returned = 0;
    const BOOL ok = DeviceIoControl(handle_, IOCTL_USBOVX_WAIT_ON_DEVICE_EVENT, nullptr, 0, &latched,
                                    sizeof latched, &returned, nullptr);
    const bool whole = ok && returned == sizeof latched;
    if (whole) packet = latched;
    if (fresh != nullptr) *fresh = whole;
    return ok != FALSE;
}

bool UsbTransport::Send(std::uint8_t request, std::uint16_t value, std::uint16_t index, void* data,
                        std::uint32_t length) {
    return SendBase(request, value, index, data, length);
}

bool UsbTransport::SendBase(std::uint8_t request, std::uint16_t value, std::uint16_t index,
                            void* data, std::uint32_t length) {
    std::uint8_t scratch[kScratchReplySize];
    // With no caller buffer, the reply is read into a stack scratch buffer and discarded.
    if (data == nullptr) {
        data = scratch;
        length = kScratchReplySize;
    }
    return RequestAndRead(request, data, length, value, index, 0, nullptr);
}

bool UsbTransport::RequestAndRead(std::uint8_t request, void* reply, std::uint32_t replyLength,
                                  std::uint16_t value, std::uint16_t index,
                                  std::uint16_t setupLength, void* setupData) {
    UsbSetupBlock block{};
    // The block is marked device-to-host only when setup data is given; its address travels in
    // dataAddress with setupLength as wLength. Without setup data, dataAddress stays 0.
    block.bmRequestType = setupData != nullptr ? kVendorIn : kVendorOut;
    block.bRequest = request;
    block.wValue = value;
    block.wIndex = index;
    block.wLength = setupLength;
    block.dataAddress = 0;
    if (setupData != nullptr) block.dataAddress = ovx::kernel::UserDataAddress(setupData);
    const bool sent = Control(block);
    Trace(1, "USB take xray sent request");
    // No bulk read is attempted unless the setup block was accepted.
    if (!sent) return false;
    Trace(1, "USB take xray sent GOOD request");
    // The count read is not compared with the length: a short reply (the
    // end of a frame, a shorter identification) is still a reply.
    const bool read = ReadBulk(reply, replyLength, nullptr);
    if (!read) TraceF(1, "ReadFile Error: %ld\n", static_cast<long>(GetLastError()));
    return read;
}

bool UsbTransport::RequestAndWrite(std::uint8_t request, const void* data, std::uint32_t length) {
    UsbSetupBlock block{};
    block.bmRequestType = kVendorOut;
    block.bRequest = request;
    // The 32-bit length is split across the setup fields. For example, 0x12345 gives wValue 0x0001
    // and wIndex 0x2345.
    block.wValue = static_cast<std::uint16_t>(length / 0x10000u);
    block.wIndex = static_cast<std::uint16_t>(length & 0xFFFFu);
    block.wLength = 0;
    const bool sent = Control(block);
    Trace(1, "USB take xray sent request");
    if (!sent) return false;
    Trace(1, "USB take xray sent GOOD request");
    // The count written is not checked against length; only the call's success counts.
    return WriteBulk(data, length, nullptr);
}

bool UsbTransport::ReadBulk(void* buffer, std::uint32_t length, std::uint32_t* transferred) {
    DWORD got = 0;
    const BOOL ok = ReadFile(handle_, buffer, length, &got, nullptr);
    if (transferred != nullptr) *transferred = got;
    return ok != FALSE;
}

bool UsbTransport::WriteBulk(const void* buffer, std::uint32_t length, std::uint32_t* transferred) {
    DWORD put = 0;
    const BOOL ok = WriteFile(handle_, buffer, length, &put, nullptr);
    if (transferred != nullptr) *transferred = put;
    return ok != FALSE;
}

}  // namespace ovxusb
