/*
 * Opens this product's USB devices and logs every vendor request they send. The constructor checks
 * the driver name. A name containing USBOVX switches the transport to the USBSCAN device paths and
 * to an expected product id. AcceptsProductId then accepts any id in the same product group as
 * that expected id. Send first settles, once per process, whether the request log runs. It then
 * brackets each SendBase call with BeginRequest and EndRequest on the one shared log.
 */
#include <ovxusb/usb_device.h>

#include <win/profile.h>

#include <algorithm>
#include <cctype>
#include <string>

namespace ovxusb {

namespace {

constexpr const char* kIniFile = "OVX.INI";
constexpr const char* kIniSection = "OVXDI";

// True only when a and b are each either x or y. For example, (0xFFF0, 0xFFF4) matches the pair
// 0xFFF0/0xFFF4, and so does (0xFFF0, 0xFFF0).
bool InGroup(std::uint16_t a, std::uint16_t b, std::uint16_t x, std::uint16_t y) {
    return (a == x || a == y) && (b == x || b == y);
}

std::string Upper(const char* text) {
    std::string s = text != nullptr ? text : "";
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return s;
}

}  // namespace

// Group membership is not transitive. 0xFFF3 and 0xFFF5 each match 0xFFF2, but not each other,
// since no pair holds both.
bool SameProductGroup(std::uint16_t a, std::uint16_t b) {
    return a == b || InGroup(a, b, 0xFFF0, 0xFFF4) || InGroup(a, b, 0xFFF2, 0xFFF3) ||
           InGroup(a, b, 0xFFF2, 0xFFF5);
}

// A function-local static: one log, built on first use and shared by every device.
RequestLog& ServiceProgramRequestLog() {
    static RequestLog log(RequestLogStyle::ServiceProgram);
    return log;
}

UsbDevice::UsbDevice(const char* driverName, std::uint16_t productId)
    : UsbTransport(driverName != nullptr ? driverName : "", 1230) {
    // The comparison is case-blind. A null name becomes empty and takes the USBSCAN branch without
    // changing the prefix.
    if (Upper(driverName).find("USBOVX") != std::string::npos) {
        SetDevicePathPrefix("\\\\.\\USBSCAN");
        // A product id of 0 selects 0xFFF4.
        SetExpectedProductId(productId != 0 ? productId : 0xFFF4);
        Trace(2, "USBOVX found");
    } else {
        Trace(2, "USBSCAN found");
    }
}

UsbDevice::~UsbDevice() = default;

bool UsbDevice::AcceptsProductId(std::uint16_t productId) const {
    return SameProductGroup(productId, ExpectedProductId());
}

bool UsbDevice::Send(std::uint8_t request, std::uint16_t value, std::uint16_t index, void* data,
                     std::uint32_t length) {
    RequestLog& log = ServiceProgramRequestLog();
    if (!log.Decided()) {
        // Marked decided before the INI file is read, so the decision is made only once even when
        // Log is 0 or Start does not take.
        log.MarkDecided();
        if (GetPrivateProfileIntA(kIniSection, "Log", 0, kIniFile) != 0) {
            char file[260] = {};
            GetPrivateProfileStringA(kIniSection, "LogFile", kDefaultLogFile, file, sizeof file,
                                     kIniFile);
            log.Start(file);
        }
    }
    // The number is handed to EndRequest after the transfer, along with the same buffer, which by
    // then holds what SendBase read.
    const int number = log.BeginRequest(request, value, index, data, length, &StatusBuffer());
    const bool ok = SendBase(request, value, index, data, length);
    log.EndRequest(number, data, length);
    return ok;
}

}  // namespace ovxusb
