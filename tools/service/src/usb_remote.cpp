/*
 * Talks to the remote through a USB scanner-class device. Find opens the numbered device paths in
 * turn and adopts the handle whose product id matches. Vendor control requests go out through the
 * link, and replies come back as bulk reads. Failures throw RemoteFailure carrying a code, or
 * readable text when the USB debug setting is on. The constructors may pick a remote and read its
 * firmware revision, and FindByMode and VerifyMemory build on Find and RequestRead.
 */
#include <ovxservice/usb_remote.h>

#include <ovxservice/program_title.h>
#include <ovxservice/remote_failure.h>

#include <ovxusb/firmware_files.h>
#include <ovx/kernel/user_address.h>
#include <win/kernel.h>
#include <win/user.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace ovxservice {
namespace {

constexpr const char* kDevicePrefix = "\\\\.\\USBSCAN";
// USB bmRequestType values for a vendor request to the device: host to device here, device to host
// on the next line.
constexpr std::uint8_t kVendorOut = 0x40;
constexpr std::uint8_t kVendorIn = 0xC0;
constexpr int kIdBlockSize = 128;
constexpr std::uint16_t kIdBlockIndex = 128;
// Program memory reads back with the two bytes before the image first.
constexpr std::uint32_t kReadBackPrefix = 2;

// The attribute lets the compiler check the arguments against the format string.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // Text longer than 511 characters is cut by vsnprintf.
    return text;
}

// A code, or with the debug setting on the text that names the request.
[[noreturn]] void Fail(int code, const std::string& text) {
    if (RemoteDebugSetting() != 0) throw RemoteFailure::WithText(text);
    throw RemoteFailure::WithCode(code);
}

[[noreturn]] void FailRequest(int code, std::uint8_t request, std::uint16_t value, std::uint16_t index) {
    const char* format = code == kRequestNotSent
                             ? "Error: Cannot send USB request %d (value = %d, index = %d)"
                             : "Error: Cannot receive USB response on request %d (value = %d, index = %d)";
    Fail(code, Format(format, request, value, index));
}

// For example, 3 gives the prefix followed by "3".
std::string ScanPath(int n) { return kDevicePrefix + std::to_string(n); }

}  // namespace

UsbRemote::UsbRemote() : link_(kDevicePrefix, kRemoteId) {}

// Stores the caller's revision as given, without asking any device.
UsbRemote::UsbRemote(TargetRevision revision) : UsbRemote() { revision_ = revision.value; }

UsbRemote::UsbRemote(std::uint16_t productId) : UsbRemote() {
    // Only the obsolete or current remote ids trigger the probe; any other id leaves revision_ at
    // its default.
    if (productId != kObsoleteRemoteId && productId != kRemoteId) return;
    int mask = 0;
    Find(kRemoteId, &mask);
    // A remote with obsolete firmware wins over a current one.
    std::uint16_t wanted = 0;
    // Each family id maps to mask bit (id - kFamilyFirstId).
    if (mask & (1 << (kObsoleteRemoteId - kFamilyFirstId)))
        wanted = kObsoleteRemoteId;
    else if (mask & (1 << (kRemoteId - kFamilyFirstId)))
        wanted = kRemoteId;
    else
        return;
    if (Find(wanted) != wanted) return;
    const int byte = ReadIdByte(kRevisionIdByte);
    // Reads the byte as two decimal digits, high nibble first. For example, 0x23 (35) gives 2 * 10
    // + 3 = 23.
    revision_ = (byte / 16) * 10 + byte % 16;
}

UsbRemote::~UsbRemote() = default;

// Closes the current link first, so a failed search leaves none open. Without a mask, the first
// matching device is adopted at once. With a mask, every path is opened to fill it and the last
// match is kept.
std::uint16_t UsbRemote::Find(std::uint16_t productId, int* mask) {
    link_.Close();
    HANDLE candidate = nullptr;
    std::string candidatePath;
    for (int n = 0; n < ovxusb::kScanCount; ++n) {
        const std::string path = ScanPath(n);
        std::uint16_t id = 0;
        HANDLE handle = ovxusb::UsbTransport::OpenDevice(path.c_str(), &id);
        if (handle == nullptr) continue;
        if (mask == nullptr) {
            if (id == productId) {
                link_.Adopt(handle, path.c_str());
                return productId;
            }
            CloseHandle(handle);
            continue;
        }
        // Ids below kFamilyFirstId add no bit. For example, kFamilyFirstId + 2 sets bit 2, value
        // 4.
        if (id >= kFamilyFirstId) *mask |= 1 << (id - kFamilyFirstId);
        if (id == productId) {
            // An earlier match is closed, so only one handle stays open at the end.
            if (candidate != nullptr) CloseHandle(candidate);
            candidate = handle;
            candidatePath = path;
        } else {
            CloseHandle(handle);
        }
    }
    if (candidate == nullptr) return 0;
    link_.Adopt(candidate, candidatePath.c_str());
    return productId;
}

bool UsbRemote::ReadStatusPacket(std::uint8_t* packet) {
    ovxusb::StatusPacket latched{};
    bool whole = false;
    const bool ok = link_.ReadStatusPacket(latched, &whole);
    // Only a whole packet replaces the latched copy and is written to packet. A partial read
    // leaves both unchanged but still returns the link's result.
    if (whole) {
        lastPacket_ = latched;
        havePacket_ = true;
        if (packet != nullptr) std::memcpy(packet, &latched, sizeof latched);
    }
    return ok;
}

bool UsbRemote::LastStatusPacket(std::uint8_t* packet) const {
    if (!havePacket_) return false;
    if (packet != nullptr) std::memcpy(packet, &lastPacket_, sizeof lastPacket_);
    return true;
}

bool UsbRemote::SendRequest(std::uint8_t request, std::uint16_t value, std::uint16_t index) {
    if (!link_.IsOpen()) return false;
    UsbSetupBlock block{kVendorOut, request, value, index, 0, 0};
    return link_.Control(block);
}

bool UsbRemote::SendInRequest(std::uint8_t request, std::uint16_t value, std::uint16_t index,
                              std::uint16_t length, void* data) {
    if (!link_.IsOpen()) return false;
    // With no buffer the request announces zero bytes.
    if (data == nullptr) length = 0;
    UsbSetupBlock block{kVendorIn, request, value, index, length,
                        data != nullptr ? ovx::kernel::UserDataAddress(data) : 0};
    return link_.Control(block);
}

bool UsbRemote::ReadReply(void* buffer, std::uint32_t length) {
    if (!link_.IsOpen()) return false;
    std::uint32_t got = 0;
    // A read shorter than length counts as a failure.
    return link_.ReadBulk(buffer, length, &got) && got >= length;
}

// Always returns 0; a failure throws instead.
int UsbRemote::Request(std::uint8_t request, std::uint16_t value, std::uint16_t index) {
    if (!SendRequest(request, value, index)) FailRequest(kRequestNotSent, request, value, index);
    return 0;
}

int UsbRemote::RequestIn(std::uint8_t request, std::uint16_t value, std::uint16_t index,
                         std::uint16_t length, void* data) {
    if (!SendInRequest(request, value, index, length, data))
        FailRequest(kRequestNotSent, request, value, index);
    return 0;
}

int UsbRemote::RequestRead(std::uint8_t request, std::uint16_t value, std::uint16_t index, void* buffer,
                           std::uint32_t length) {
    // Request throws when the send fails, so the reply is read only after a sent request. A null
    // buffer sends without reading.
    Request(request, value, index);
    if (buffer != nullptr && !ReadReply(buffer, length)) FailRequest(kReplyNotRead, request, value, index);
    return 0;
}

int UsbRemote::RequestReadNew(std::uint8_t request, std::uint16_t value, std::uint16_t index, void* buffer,
                              std::uint32_t length) {
    // Firmware older than kUnaskedReplyRevision needs the request sent first, while newer
    // firmware's reply is read directly. Each call costs an extra id-block exchange to learn the
    // revision.
    if (ReadIdByte(kRevisionIdByte) < kUnaskedReplyRevision) return RequestRead(request, value, index, buffer, length);
    if (buffer != nullptr && !ReadReply(buffer, length)) FailRequest(kReplyNotRead, request, value, index);
    return 0;
}

int UsbRemote::ReadIdByte(int index) {
    if (!SendRequest(ovxusb::REQ_READ_ID, 0, kIdBlockIndex))
        Fail(kIdRequestNotSent, Format("Error: Cannot send request on sensor field (%d %d %d %d)", index,
                                       ovxusb::REQ_READ_ID, 0, kIdBlockIndex));
    std::uint8_t block[kIdBlockSize] = {};
    // The index is checked only after the block is read, so an out-of-range index still consumes
    // the reply and fails as kIdBlockNotRead.
    if (!ReadReply(block, sizeof block) || index < 0 || index >= kIdBlockSize)
        Fail(kIdBlockNotRead, Format("Error: Cannot read sensor field (%d)", index));
    return block[index];
}

bool UsbRemote::FindByMode(int mode) {
    struct Choice {
        std::uint16_t scanFor;
        int bits[3];  // tried in order; -1 ends the list
    };
    // Rows are indexed by mode. Each names the product to scan for and the mask bits whose ids are
    // tried afterwards.
    static const Choice choices[] = {
        {kRemoteId, {0, 4, -1}},
        {kBaseStationId, {1, 3, -1}},
        {kWirelessVariantId, {-1, -1, -1}},
        {kWirelessVariantId, {2, 3, -1}},
        {kWirelessVariantId, {2, 3, 5}},
    };
    if (mode < 0 || mode > 4) return false;
    const Choice& choice = choices[mode];
    int mask = 0;
    const std::uint16_t scanned = Find(choice.scanFor, &mask);
    // Mode 2 keeps what the scan itself left open.
    if (mode == 2) return (mask & (1 << 2)) != 0 && scanned == choice.scanFor;
    for (int bit : choice.bits) {
        if (bit < 0) break;
        if (!(mask & (1 << bit))) continue;
        const std::uint16_t id = static_cast<std::uint16_t>(kFamilyFirstId + bit);
        // The first set bit decides the result whether or not its Find succeeds. For example, mode
        // 0 with only bit 4 set opens kFamilyFirstId + 4.
        return Find(id) == id;
    }
    return false;
}

bool UsbRemote::VerifyMemory(const char* path) {
    const std::string file = path != nullptr ? path : "";
    // The image and its prefix must fit the read request's 16-bit count; an
    // empty image proves nothing. Either counts as a file that cannot be used.
    constexpr std::size_t kLargestImage = 0xFFFF - kReadBackPrefix;
    std::vector<std::uint8_t> image;
    // A file larger than kLargestImage, unreadable or empty throws with the file name, before any
    // USB traffic.
    if (file.empty() || ovxusb::ReadWhole(file, kLargestImage, image) != ovxusb::ReadResult::Read || image.empty())
        throw RemoteFailure::WithText(Format("Error: Failed to open file %s", file.c_str()));
    const std::uint32_t length = static_cast<std::uint32_t>(image.size());
    std::vector<std::uint8_t> memory(length + kReadBackPrefix);
    // The read count also goes in the index field, which the 16-bit limit above keeps in range.
    RequestRead(ovxusb::REQ_READ_DATA, 0, static_cast<std::uint16_t>(length + kReadBackPrefix), memory.data(),
                length + kReadBackPrefix);
    const bool debug = RemoteDebugSetting() != 0;
    bool same = true;
    // memory[i + 2] is compared with image[i], skipping the prefix. Without debug the first
    // difference ends the check; with it, every difference gets its own message box.
    for (std::uint32_t i = 0; i < length; ++i) {
        const std::uint8_t read = memory[i + kReadBackPrefix];
        if (read == image[i]) continue;
        same = false;
        if (!debug) break;
        const std::string text = Format("Byte: %u  Read: %d != Written: %d", i, read, image[i]);
        MessageBoxA(nullptr, text.c_str(), ProgramTitle().c_str(), MB_OK);
    }
    return same;
}

}  // namespace ovxservice
