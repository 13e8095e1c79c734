#pragma once
// The guarded operations that the diagnostic utility's pages and dialogs
// call on the remote: each catches every failure of the layer below, shows
// it (a text as it stands, a code as string 2255 "Error 00%d encountered.
// Reset the USB device.") and returns its failure value; none throws.

#include <ovxservice/remote_device.h>
#include <ovxservice/remote_failure.h>

#include <cstdint>
#include <memory>

namespace ovxservice {

class RemoteLink {
public:
    // A RemoteDevice without arguments; when a wireless base station
    // answers, the loader's restart becomes a bare reset.
    RemoteLink();
    // Destroys the RemoteDevice, which restarts the remote.
    ~RemoteLink();
    RemoteLink(const RemoteLink&) = delete;
    RemoteLink& operator=(const RemoteLink&) = delete;

    // Find without a mask: the id found; 0 when none or after a failure.
    std::uint16_t FindRemote(std::uint16_t productId);
    // 0..255; -1 after a failure.
    int ReadIdByte(int index);
    // 0; non-zero after a failure.
    int Request(std::uint8_t request, std::uint16_t value, std::uint16_t index);
    int RequestIn(std::uint8_t request, std::uint16_t value, std::uint16_t index, std::uint16_t length,
                  void* data);
    int RequestRead(std::uint8_t request, std::uint16_t value, std::uint16_t index, void* buffer,
                    std::uint32_t length);
    int RequestReadNew(std::uint8_t request, std::uint16_t value, std::uint16_t index, void* buffer,
                       std::uint32_t length);
    // Byte `index` of the status packet that REQ_READ_STATUS returns;
    // -1 after a failure.
    int ReadStatusByte(int index);
    // Byte `index` of the last interrupt packet the remote sent: the
    // driver clears its latch on every read, so a poll that finds no new
    // packet answers from the one before. -1 when the call fails or no
    // packet has come yet.
    int ReadInterruptStatusByte(int index);
    // The CPU BIOS word at 0xFFFC through the loader stream (2 bytes into
    // `bios`); false after a failure, which nobody is shown.
    bool ReadCpuBiosRevision(std::uint8_t* bios);

    RemoteDevice* Device() const { return device_.get(); }

private:
    std::unique_ptr<RemoteDevice> device_;
};

// Shows a failure of the remote access layer: its text, or string 2255
// with its code, in a message box with an OK button.
void ShowUsbError(const RemoteFailure& failure);

}  // namespace ovxservice
