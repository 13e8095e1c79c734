#pragma once
// The remote's loader as every carrier of the transport drives it: the
// loader packets and streams of an .obj/.fix download, the read-back of a
// word, the base station's image sent word by word, and the reset of the
// remote when a session with it ends. Requests go through the transport's
// own Send and Control, so the driver-interface library and the service
// programs share this code, each with its own protocol form and log.

#include <ovxusb/usb_transport.h>

#include <usbovx/usbovx_ioctl.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace ovxusb {

// Results of DownloadObjFix.
enum DownloadResult : int {
    kDownloadDone = 0,
    kDownloadNoObj = 1,        // no .obj file
    kDownloadNoFix = 2,        // no .fix file
    kDownloadBadObj = 3,       // a refused .obj (header, byte count, size) or no memory
    kDownloadObjFailed = 4,    // the word stream (2) failed
    kDownloadFixFailed = 5,    // the fix stream (3) failed
    kDownloadStartFailed = 6,  // the start stream (6) failed
};

// Loader stream types.
inline constexpr std::uint8_t kStreamWords = 2;
inline constexpr std::uint8_t kStreamFix = 3;
inline constexpr std::uint8_t kStreamStart = 6;
inline constexpr std::uint8_t kStreamReadBack = 7;
inline constexpr std::uint16_t kLoaderPacketMagic = 0xC3B6;
// Bytes a packet adds around its header and payload: magic, length, stream
// type before, two zero bytes after.
inline constexpr std::size_t kLoaderPacketOverhead = 7;
// Largest header + payload a packet carries: both its length field and the
// request's wLength (header + payload + 7) are 16 bits.
inline constexpr std::size_t kLoaderPacketMaxContent = 0xFFFF - kLoaderPacketOverhead;

// The bytes of a LoaderPacket: u16 0xC3B6, u16 header + payload length,
// stream type, header, payload, u16 0. Empty when header + payload exceed
// kLoaderPacketMaxContent.
std::vector<std::uint8_t> BuildLoaderPacket(std::uint8_t stream, std::span<const std::uint8_t> header,
                                            std::span<const std::uint8_t> payload);

// The firmware words of an .obj image (u32 0, u32 byte count N, then N / 2
// u32 values whose low 16 bits are the words), as N little-endian bytes.
// False for a first u32 other than 0, N of 0, odd N, N larger than the file
// or than a packet carries.
bool ParseObjImage(std::span<const std::uint8_t> obj, std::vector<std::uint8_t>& words);

// The transport must outlive the loader: the destructor resets the remote
// through it.
class FirmwareLoader {
public:
    explicit FirmwareLoader(UsbTransport& transport);
    // Resets the remote and waits (up to 50 x 100 ms) for it to leave and
    // (up to 50 x 100 ms) to come back: RestartRemote. Without a remote, or
    // in base-station mode before the base firmware was loaded, nothing is
    // sent and nothing waited for.
    virtual ~FirmwareLoader();
    FirmwareLoader(const FirmwareLoader&) = delete;
    FirmwareLoader& operator=(const FirmwareLoader&) = delete;

    virtual void SetBaseStationMode(std::uint8_t on) { baseStationMode_ = on; }
    virtual std::uint8_t GetBaseStationMode() const { return baseStationMode_; }

    // Downloads path + ".obj" and path + ".fix" (path in Windows form).
    // Returns a DownloadResult.
    int DownloadObjFix(const char* path);
    // The same from images in memory (null span: the file is missing).
    int DownloadObjFix(std::span<const std::uint8_t> obj, std::span<const std::uint8_t> fix,
                       bool haveObj = true, bool haveFix = true);

    // One REQ_LOADER_STREAM OUT request carrying a LoaderPacket; true
    // without sending anything for an empty header and payload; false for
    // contents a packet cannot carry.
    bool SendPacket(std::uint8_t stream, const std::uint8_t* header, std::size_t headerLength,
                    const std::uint8_t* payload, std::size_t payloadLength);

    // The read-back of the word at 0xFFFC (stream 7, 2 bytes back); sent at
    // the start of every .obj/.fix download, its answer unused.
    bool ReadBack();
    // The two bytes the last ReadBack received.
    std::uint16_t ReadBackWord() const { return readBack_; }

    // Sends one base-station image from memory (even length, at most
    // 0x6000 bytes) word by word from 0xA000, then programs it. True when
    // programmed.
    bool WriteBaseImage(std::span<const std::uint8_t> image);
    bool BaseFirmwareLoaded() const { return baseFirmwareLoaded_ != 0; }
    // The base station went away with its firmware: nothing to reset later.
    void ForgetBaseFirmware() { baseFirmwareLoaded_ = 0; }

    // What the destructor does (callable once more on its own).
    void RestartRemote();

    UsbTransport& Transport() const { return transport_; }

protected:
    // Every control request of the loader goes through here to the device
    // (tests look at or interfere with single requests).
    virtual bool ControlRequest(UsbSetupBlock& block);

private:
    bool WaitPresence(bool present);
    bool BareRequest(std::uint8_t request, std::uint16_t value, std::uint16_t index);
    int SendObjFix(std::span<const std::uint8_t> obj, std::span<const std::uint8_t> fix);

    UsbTransport& transport_;
    std::uint8_t baseStationMode_ = 0;
    std::uint8_t baseFirmwareLoaded_ = 0;
    std::uint16_t readBack_ = 0;
};

// Largest base-station image: it goes to 0xA000 upward, one address per
// byte, so it ends below 0x10000.
inline constexpr std::size_t kBaseImageLimit = 0x10000 - 0xA000;

}  // namespace ovxusb
