/*
 * Sends each request of a USB intra-oral remote through one of four protocol forms and reports
 * every UsbDevice::Send call to a process-wide request log. UsbDevice::Send hands the request to
 * the current RequestProtocol object. The base form passes requests straight to the device's own
 * transfers. Form 2 turns status reads into a bulk setup write and a short read, form 3 turns
 * short requests into vendor IN control requests, and form 4 reads status from the interrupt pipe.
 * Status replies land in the device's shared status buffer and are copied to the caller up to the
 * caller's length. The constructor sets the device path and product id from the driver file name
 * and starts with the base form until ChooseProtocol replaces it.
 */
#include "usb/usb_device.h"

#include "core/library.h"

#include <ovx/kernel/user_address.h>
#include <ovxusb/request_log.h>
#include <settings/settings_keys.h>
#include <win/kernel.h>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace ovxdi {

namespace {

// Standard USB bmRequestType values: device-to-host vendor request, and host-to-device vendor
// request.
constexpr std::uint8_t kVendorIn = 0xC0;
constexpr std::uint8_t kVendorOut = 0x40;
constexpr std::uint16_t kStatusSize = sizeof(StatusPacket);
// Used only while form 2 reads status; the default timeout is restored afterwards on every path.
constexpr std::uint16_t kStatusTimeoutSeconds = 1;
// Form 4 checks status at most ten times and sleeps after each miss, so it gives up after about
// ten seconds.
constexpr int kReadyPolls = 10;
constexpr DWORD kReadyPollPauseMs = 1000;

// Function-local static, built on first use and shared by every device in the process.
ovxusb::RequestLog& LibraryRequestLog() {
    static ovxusb::RequestLog log(ovxusb::RequestLogStyle::Library);
    return log;
}

// A reply copied into a caller's buffer never exceeds the caller's length.
void CopyStatusToCaller(const StatusPacket& status, void* data, std::uint32_t length) {
    if (data == nullptr) return;
    // With a caller length of 8 only the first 8 bytes are copied; with 64 only
    // sizeof(StatusPacket) bytes are copied.
    std::memcpy(data, &status, std::min<std::uint32_t>(length, kStatusSize));
}

// A vendor IN request whose 16-byte data stage lands in the status buffer.
bool StatusRequest(UsbDevice& device, std::uint8_t request, std::uint16_t value,
                   std::uint16_t index) {
    UsbSetupBlock block{};
    block.bmRequestType = kVendorIn;
    block.bRequest = request;
    block.wValue = value;
    block.wIndex = index;
    block.wLength = kStatusSize;
    // The data stage targets the device's own status buffer, so a successful reply overwrites it.
    block.dataAddress = ovx::kernel::UserDataAddress(&device.StatusBuffer());
    return device.Control(block);
}

}  // namespace

// --- base form -------------------------------------------------------------

bool RequestProtocol::Send(std::uint8_t request, std::uint16_t value, std::uint16_t index,
                           void* data, std::uint32_t length) {
    return device_.SendBase(request, value, index, data, length);
}

bool RequestProtocol::RequestAndRead(std::uint8_t request, void* reply, std::uint32_t replyLength,
                                     std::uint16_t value, std::uint16_t index,
                                     std::uint16_t setupLength, void* setupData) {
    return device_.RequestAndRead(request, reply, replyLength, value, index, setupLength,
                                  setupData);
}

bool RequestProtocol::RequestAndWrite(std::uint8_t request, const void* data,
                                      std::uint32_t length) {
    return device_.RequestAndWrite(request, data, length);
}

bool RequestProtocol::Control(UsbSetupBlock& block) { return device_.Control(block); }

// --- form 2: status by a written setup and a short read ---------------------

bool RequestProtocol2::Send(std::uint8_t request, std::uint16_t value, std::uint16_t index,
                            void* data, std::uint32_t length) {
    // Only status reads take the bulk path; every other request uses the base form.
    if (request != REQ_READ_STATUS) return RequestProtocol::Send(request, value, index, data, length);
    // Once stalled_ is set, status reads return false here without touching the device.
    if (stalled_) return false;
    // A failed reopen is only traced, and the transfer is still attempted.
    if (!device_.Reopen()) device_.Trace(DBG_INIT, "No device");
    device_.SetTimeout(kStatusTimeoutSeconds);

    // An 8-byte USB setup packet with little-endian fields; value 0x1234, for example, becomes
    // bytes 0x34, 0x12.
    const std::uint8_t setup[8] = {kVendorOut,
                                   REQ_READ_STATUS,
                                   static_cast<std::uint8_t>(value & 0xFF),
                                   static_cast<std::uint8_t>(value >> 8),
                                   static_cast<std::uint8_t>(index & 0xFF),
                                   static_cast<std::uint8_t>(index >> 8),
                                   static_cast<std::uint8_t>(kStatusSize & 0xFF),
                                   static_cast<std::uint8_t>(kStatusSize >> 8)};
    std::uint32_t written = 0;
    bool ok = device_.WriteBulk(setup, sizeof setup, &written);
    std::uint32_t got = 0;
    StatusPacket fresh{};
    if (!ok) {
        device_.TraceF(DBG_TRANSPORT, "WriteFile Error: %ld\n", static_cast<long>(GetLastError()));
        stalled_ = true;
    } else if (written < sizeof setup) {
        device_.TraceF(DBG_TRANSPORT, "WriteFile Timed out with only %d bytes!",
                       static_cast<int>(written));
        stalled_ = true;
    } else {
        // The reply goes into a local packet, so a failed or short read leaves the status buffer
        // as it was.
        ok = device_.ReadBulk(&fresh, kStatusSize, &got);
        if (!ok) {
            device_.TraceF(DBG_TRANSPORT, "ReadFile Error: %ld\n", static_cast<long>(GetLastError()));
            stalled_ = true;
        } else if (got < kStatusSize) {
            device_.TraceF(DBG_TRANSPORT, "ReadFile Timed out with only %d bytes!",
                           static_cast<int>(got));
            stalled_ = true;
        }
    }
    device_.SetTimeout(ovxusb::kDefaultTimeoutSeconds);
    // A short write or short read still returns true but leaves both the status buffer and the
    // caller's data unchanged.
    if (ok && got == kStatusSize) {
        device_.StatusBuffer() = fresh;
        CopyStatusToCaller(fresh, data, length);
    }
    return ok;
}

// --- form 3: short requests as vendor IN requests into the status buffer ----

bool RequestProtocol3::Send(std::uint8_t request, std::uint16_t value, std::uint16_t index,
                            void* data, std::uint32_t length) {
    // Identification and data reads keep the base form, and everything else becomes a vendor IN
    // request.
    if (request == REQ_READ_ID || request == REQ_READ_DATA)
        return RequestProtocol::Send(request, value, index, data, length);
    const bool ok = StatusRequest(device_, request, value, index);
    // The copy happens even when the request failed, so the caller then receives the buffer's
    // earlier contents.
    CopyStatusToCaller(device_.StatusBuffer(), data, length);
    return ok;
}

// --- form 4: interrupt status, and the read of an armed acquisition ---------

bool RequestProtocol4::Send(std::uint8_t request, std::uint16_t value, std::uint16_t index,
                            void* data, std::uint32_t length) {
    // A single flag shared by all instances: a nested call returns false, and the Leave destructor
    // clears the flag on every return.
    static bool running = false;
    if (running) return false;
    running = true;
    struct Leave {
        ~Leave() { running = false; }
    } leave;

    // Status from the interrupt pipe (a latched packet replaces the status
    // buffer, else it keeps what it had) or from a vendor IN request.
    const auto status = [&](std::uint8_t code) {
        const bool ok = code == REQ_READ_STATUS ? device_.ReadStatusPacket(device_.StatusBuffer())
                                                : StatusRequest(device_, code, value, index);
        if (!ok)
            device_.TraceF(DBG_TRANSPORT, "check_interrupt_data Error: %ld",
                           static_cast<long>(GetLastError()));
        return ok;
    };

    if (request == REQ_READ_ID) return RequestProtocol::Send(request, value, index, data, length);
    if (request == REQ_READ_DATA) {
        // Without an armed automatic acquisition, a data read is an ordinary base-form request.
        if (AutoAcquireFlag() == 0) return RequestProtocol::Send(request, value, index, data, length);
        // The image of an armed acquisition is already on its way: wait
        // until the remote says it is ready, then read it without a request.
        for (int poll = 0;; ++poll) {
            // The tenth check without an image-ready status ends the wait with failure.
            if (poll == kReadyPolls) return false;
            status(REQ_READ_STATUS);
            if (device_.StatusBuffer().autoStatus == ovxusb::kAutoStatusImageReady) break;
            Sleep(kReadyPollPauseMs);
        }
        // When the caller gives no buffer, the image is still read, into this scratch space, and
        // then dropped.
        std::uint8_t scratch[ovxusb::kScratchReplySize];
        if (data == nullptr) {
            data = scratch;
            length = ovxusb::kScratchReplySize;
        }
        const bool read = device_.ReadBulk(data, length, nullptr);
        if (!read) device_.TraceF(DBG_INIT, "ReadFile Error: %ld\n", static_cast<long>(GetLastError()));
        return read;
    }
    // All other requests fetch status, either from the interrupt pipe or by a vendor IN request.
    const bool ok = status(request);
    CopyStatusToCaller(device_.StatusBuffer(), data, length);
    return ok;
}

// --- the device ------------------------------------------------------------

namespace {

std::string DriverNameOf(const char* driverPath) {
    std::string name = driverPath != nullptr ? driverPath : "";
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    const auto sys = name.find(".SYS");
    if (sys != std::string::npos) name.resize(sys);
    return name;
}

}  // namespace

UsbDevice::UsbDevice(const char* driverPath)
    : UsbTransport("", kProductIdOtherDriver), driverName_(DriverNameOf(driverPath)) {
    // "USBOVXW" and "USBOVXQRN" both contain "USBOVX", so they are told apart only inside this
    // branch; any other USBOVX name expects the remote's product id.
    if (driverName_.find("USBOVX") != std::string::npos) {
        SetDevicePathPrefix("\\\\.\\USBSCAN");
        if (driverName_.find("USBOVXW") != std::string::npos)
            SetExpectedProductId(kProductIdWireless);
        else if (driverName_.find("USBOVXQRN") != std::string::npos)
            SetExpectedProductId(kProductIdQrnWireless);
        else
            SetExpectedProductId(kProductIdRemote);
        Trace(DBG_ACQUIRE, "USBOVX found");
    } else {
        // For any other driver, the uppercased name itself becomes the device path prefix.
        SetDevicePathPrefix(driverName_);
        Trace(DBG_ACQUIRE, "USBSCAN found");
    }
    // The base form serves requests until ChooseProtocol picks a form from the remote's revision.
    protocol_ = std::make_unique<RequestProtocol>(*this);
}

UsbDevice::~UsbDevice() = default;

void UsbDevice::Trace(int level, const char* text) { DebugMessage(text, level); }

bool UsbDevice::ChooseProtocol(std::uint8_t revision, std::uint8_t protocolNumber) {
    protocol_.reset();
    // The branches are tested from form 4 down, so revision 0x27 with protocol number 4 selects
    // form 4.
    if (revision == 0x31 || protocolNumber == 4)
        protocol_ = std::make_unique<RequestProtocol4>(*this);
    else if (revision == 0x27 || protocolNumber == 3)
        protocol_ = std::make_unique<RequestProtocol3>(*this);
    else if (revision == 0x28 || revision == 0x76 || protocolNumber == 2)
        protocol_ = std::make_unique<RequestProtocol2>(*this);
    else
        protocol_ = std::make_unique<RequestProtocol>(*this);
    // make_unique throws rather than returning null, so this is true whenever the call returns.
    return protocol_ != nullptr;
}

namespace {

// The log is switched once per process, at its first request or line.
ovxusb::RequestLog& DecidedRequestLog() {
    ovxusb::RequestLog& log = LibraryRequestLog();
    if (!log.Decided()) {
        // The log is marked decided before the settings are read, so a disabled log is not looked
        // up again.
        log.MarkDecided();
        namespace keys = SettingsKeys::OvxDi;
        if (GetSettingInt(keys::Log, 0, keys::kCategory) != 0) {
            // The log file name is truncated to fit this 260-byte buffer.
            char file[260];
            GetSettingString(keys::LogFile, file, sizeof file, ovxusb::kDefaultLogFile,
                             keys::kCategory);
            log.Start(file);
        }
    }
    return log;
}

}  // namespace

bool UsbDevice::Send(std::uint8_t request, std::uint16_t value, std::uint16_t index, void* data,
                     std::uint32_t length) {
    ovxusb::RequestLog& log = DecidedRequestLog();
    // The status buffer is passed in so the log can record it alongside the request.
    const int number = log.BeginRequest(request, value, index, data, length, &StatusBuffer());
    const bool ok = protocol_ != nullptr && protocol_->Send(request, value, index, data, length);
    // EndRequest is called even when there is no protocol or the send fails, so each request
    // number logged at the start is closed.
    log.EndRequest(number, data, length);
    return ok;
}

// Goes through the same decision, so writing a line before any request also settles whether
// logging is on.
void WriteLogLine(const char* text) { DecidedRequestLog().WriteLine(text); }

void ResetRequestLogForTesting() { LibraryRequestLog().Reset(); }

}  // namespace ovxdi
