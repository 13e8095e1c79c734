#pragma once
// The service programs' own handle on the remote, beside the transport's
// scan: picks a device by the product id of its descriptor (the first, or
// with a presence mask the last, of "\\.\USBSCAN0".."14"), sends the
// remote's vendor requests in the base form and reads their replies, reads
// the identification block and the interrupt packet, and compares the
// remote's program memory with a firmware image. Failures are thrown as
// RemoteFailure; nothing here shows anything to the user, except the
// per-byte mismatch boxes of VerifyMemory with the debug setting on.

#include <ovxusb/usb_transport.h>

#include <cstdint>
#include <string>

namespace ovxservice {

// Product ids of the remote family (idProduct of the device descriptor).
inline constexpr std::uint16_t kObsoleteRemoteId = 0xFFF0;
inline constexpr std::uint16_t kWirelessVariantId = 0xFFF2;
inline constexpr std::uint16_t kBaseStationId = 0xFFF3;
inline constexpr std::uint16_t kRemoteId = 0xFFF4;
// Every id from here up counts as a device of the system in a presence mask.
inline constexpr std::uint16_t kFamilyFirstId = 0xFFF0;

// ID byte with the firmware revision in two BCD digits.
inline constexpr int kRevisionIdByte = 112;
// From this revision byte on, the remote sends a data reply unasked.
inline constexpr int kUnaskedReplyRevision = 0x31;

class UsbRemote {
public:
    // Revision 0, no handle.
    UsbRemote();
    // For 0xFFF0 or 0xFFF4: opens the remote with obsolete firmware when
    // one is attached, else the current one, and reads its revision; any
    // other id leaves it unopened. Throws the codes of ReadIdByte when the
    // remote is found but does not answer.
    explicit UsbRemote(std::uint16_t productId);
    // The target revision of a reprogramming; nothing is opened.
    struct TargetRevision {
        int value;
    };
    explicit UsbRemote(TargetRevision revision);
    ~UsbRemote();
    UsbRemote(const UsbRemote&) = delete;
    UsbRemote& operator=(const UsbRemote&) = delete;

    // Closes the current handle, then looks for the product id. Without a
    // mask the first device with that id becomes the handle; with one,
    // every device of the family sets bit (id - 0xFFF0) and the last match
    // becomes the handle. The id found, or 0 (no handle).
    std::uint16_t Find(std::uint16_t productId, int* mask = nullptr);

    // The interrupt packet latched by the driver: copied into the caller's
    // 16 bytes (and kept, see LastStatusPacket) only when a whole packet
    // came. The result is the device-control call's.
    bool ReadStatusPacket(std::uint8_t* packet);
    // The last whole packet received, kept across calls and Find; false
    // before the first one.
    bool LastStatusPacket(std::uint8_t* packet) const;

    // Vendor OUT request without data stage; no reply is read.
    bool SendRequest(std::uint8_t request, std::uint16_t value, std::uint16_t index);
    // Vendor IN request whose data stage the driver writes into `data`.
    bool SendInRequest(std::uint8_t request, std::uint16_t value, std::uint16_t index,
                       std::uint16_t length, void* data);

    // The throwing forms; each returns 0.
    int Request(std::uint8_t request, std::uint16_t value, std::uint16_t index);
    int RequestIn(std::uint8_t request, std::uint16_t value, std::uint16_t index,
                  std::uint16_t length, void* data);
    // SendRequest, then (with a buffer) one read of `length` bytes; fewer
    // bytes are a failure (code 2).
    int RequestRead(std::uint8_t request, std::uint16_t value, std::uint16_t index, void* buffer,
                    std::uint32_t length);
    // As RequestRead, but a remote whose revision byte is 0x31 or more
    // sends the reply unasked: only the read is made.
    int RequestReadNew(std::uint8_t request, std::uint16_t value, std::uint16_t index, void* buffer,
                       std::uint32_t length);

    // Byte 0..127 of a freshly read identification block, 0..255.
    int ReadIdByte(int index);

    int GetRevision() const { return revision_; }

    // Opens the device chosen for a mode (0: remote, obsolete preferred;
    // 1: 0xFFF1, else the base station; 2: the wireless variant as the
    // scan found it; 3: the wireless variant, else the base station; 4: as
    // 3, else 0xFFF5). True when that device is now the handle.
    bool FindByMode(int mode);

    // True when program memory holds the image at `path`; false on a
    // mismatch. Throws the open-file text, or RequestRead's failure.
    bool VerifyMemory(const char* path);

    bool IsOpen() const { return link_.IsOpen(); }
    // The device name of the open handle ("\\.\USBSCAN3"); empty without one.
    std::string DevicePath() const { return link_.IsOpen() ? link_.OpenedPath() : std::string(); }

private:
    // One bulk read of exactly `length` bytes; false when it fails or
    // fewer come.
    bool ReadReply(void* buffer, std::uint32_t length);

    ovxusb::UsbTransport link_;
    int revision_ = 0;
    ovxusb::StatusPacket lastPacket_{};
    bool havePacket_ = false;
};

}  // namespace ovxservice
