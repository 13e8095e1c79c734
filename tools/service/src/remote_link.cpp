/*
 * Offers UsbRemote operations to callers that expect return codes rather than exceptions. Most
 * methods run the call through Guarded, which shows a RemoteFailure in a message box and returns a
 * failure value of 0, -1 or 1. When the RemoteDevice could not be allocated, every method returns
 * its failure value without touching USB. ShowUsbError builds the message text from the failure's
 * own text or from its code.
 */
#include <ovxservice/remote_link.h>

#include <ovxservice/program_title.h>
#include <ovxservice/remote_failure.h>
#include <ovxservice/service_resources.h>

#include <ovx/settings/ui_strings.h>
#include <win/user.h>

#include <cstdio>
#include <cstring>
#include <new>

namespace ovxservice {
namespace {

constexpr std::uint8_t kBiosStream = 7;
constexpr std::uint16_t kBiosAddress = 0xFFFC;
constexpr std::uint16_t kStatusPacketSize = 16;

// Runs one operation of the layer below; a failure is shown and gives
// `failed`.
template <typename Result, typename Operation>
Result Guarded(Result failed, Operation operation) {
    try {
        return operation();
    } catch (const RemoteFailure& failure) {
        ShowUsbError(failure);
        return failed;
    }
}

}  // namespace

void ShowUsbError(const RemoteFailure& failure) {
    std::string text = failure.Text();
    // Without text the code goes through the format string. For example, code 5 with the built-in
    // format gives "Error 005 encountered".
    if (!failure.HasText()) {
        const std::string format =
            ovx::settings::LoadUiString(IDS_USB_ERROR, "Error 00%d encountered. Reset the USB device.");
        char line[512];
        std::snprintf(line, sizeof line, format.c_str(), failure.Code());
        text = line;
    }
    MessageBoxA(nullptr, text.c_str(), ProgramTitle().c_str(), MB_OK);
}

// The nothrow new leaves device_ null when allocation fails, which every method checks first.
// Finding a base station at construction switches the loader into base-station mode.
RemoteLink::RemoteLink() : device_(new (std::nothrow) RemoteDevice()) {
    if (device_ && FindRemote(kBaseStationId) == kBaseStationId) device_->Loader().SetBaseStationMode(1);
}

RemoteLink::~RemoteLink() = default;

std::uint16_t RemoteLink::FindRemote(std::uint16_t productId) {
    if (!device_) return 0;
    return Guarded<std::uint16_t>(0, [&] { return device_->Remote().Find(productId); });
}

int RemoteLink::ReadIdByte(int index) {
    if (!device_) return -1;
    return Guarded(-1, [&] { return device_->Remote().ReadIdByte(index); });
}

int RemoteLink::Request(std::uint8_t request, std::uint16_t value, std::uint16_t index) {
    // These wrappers return 1 on failure; the UsbRemote calls themselves return 0, because their
    // failures throw.
    if (!device_) return 1;
    return Guarded(1, [&] { return device_->Remote().Request(request, value, index); });
}

int RemoteLink::RequestIn(std::uint8_t request, std::uint16_t value, std::uint16_t index, std::uint16_t length,
                          void* data) {
    if (!device_) return 1;
    return Guarded(1, [&] { return device_->Remote().RequestIn(request, value, index, length, data); });
}

int RemoteLink::RequestRead(std::uint8_t request, std::uint16_t value, std::uint16_t index, void* buffer,
                            std::uint32_t length) {
    if (!device_) return 1;
    return Guarded(1, [&] { return device_->Remote().RequestRead(request, value, index, buffer, length); });
}

int RemoteLink::RequestReadNew(std::uint8_t request, std::uint16_t value, std::uint16_t index, void* buffer,
                               std::uint32_t length) {
    if (!device_) return 1;
    return Guarded(1, [&] { return device_->Remote().RequestReadNew(request, value, index, buffer, length); });
}

int RemoteLink::ReadStatusByte(int index) {
    // The index is checked before any USB traffic, so packet[index] stays within the 16-byte
    // packet.
    if (!device_ || index < 0 || index >= kStatusPacketSize) return -1;
    std::uint8_t packet[kStatusPacketSize] = {};
    return Guarded(-1, [&] {
        // The request's return value is not needed, because a send failure throws and Guarded
        // turns it into -1.
        device_->Remote().RequestIn(ovxusb::REQ_READ_STATUS, 0, 0, kStatusPacketSize, packet);
        return static_cast<int>(packet[index]);
    });
}

int RemoteLink::ReadInterruptStatusByte(int index) {
    if (!device_ || index < 0 || index >= kStatusPacketSize) return -1;
    std::uint8_t packet[kStatusPacketSize] = {};
    // A fresh read runs first, then the last whole packet is copied out. A read that returns true
    // without a whole packet therefore yields the previously latched packet. The result is -1 when
    // the read fails or no whole packet was ever latched.
    if (!device_->Remote().ReadStatusPacket(packet)) return -1;
    if (!device_->Remote().LastStatusPacket(packet)) return -1;
    return packet[index];
}

bool RemoteLink::ReadCpuBiosRevision(std::uint8_t* bios) {
    if (!device_) return false;
    std::uint8_t word[2] = {};
    // Unlike Guarded, a failure here shows no message. bios is written only on success, so a null
    // bios just tests the read.
    try {
        device_->Remote().RequestIn(ovxusb::REQ_LOADER_STREAM, kBiosStream, kBiosAddress, sizeof word, word);
    } catch (const RemoteFailure&) {
        return false;
    }
    if (bios != nullptr) std::memcpy(bios, word, sizeof word);
    return true;
}

}  // namespace ovxservice
