#pragma once
// The remote's vendor requests (bRequest codes of its firmware) and the
// 16-byte status packet it sends.

#include <cstddef>
#include <cstdint>

namespace ovxusb {

enum RemoteRequest : std::uint8_t {
    REQ_READ_ID = 0x48,             // 'H': value 0, index 128; the 128-byte IdBlock comes back
    REQ_SET_IMAGE_SIZE = 0x49,      // 'I': width, height
    REQ_TRIGGER = 0x4A,             // 'J': index 128 arm, 0 cancel, 2 arm automatic acquisition
    REQ_RESET = 0x4B,               // 'K': the remote leaves the bus and comes back
    REQ_SET_TRIGGER_PARAMS = 0x4C,  // 'L'
    REQ_SET_RAMPUP = 0x4D,          // 'M'
    REQ_READ_DATA = 0x4E,           // 'N': byte count high 16 bits, low 16 bits
    REQ_WRITE_WORD = 0x50,          // 'P': word, address
    REQ_PROGRAM = 0x51,             // 'Q': byte count, address
    REQ_READ_STATUS = 0x52,         // 'R': the 16-byte StatusPacket comes back
    REQ_START_FIRMWARE = 0x53,      // 'S': value 1
    REQ_LOADER_STREAM = 0xFF,       // stream type, address word; a loader packet
};

// Status as the USB remote sends it (little-endian). A field whose bytes
// all read 0xFF was not sent; readers keep their previous value.
#pragma pack(push, 1)
struct StatusPacket {
    std::uint8_t sensorType;     // type code in the high nibble
    std::uint8_t state;          // 0 idle, 1 busy or armed, 2 image ready, 3 idle
    std::uint16_t autoStatus;    // 1 awaited after a firmware load, 2 armed, 16/32/64 ready
    std::uint16_t requiredLevel; // software level the firmware requires
    std::uint16_t revision;      // firmware revision
    std::uint32_t serialNumber;
    std::uint32_t unused;
};
#pragma pack(pop)
static_assert(sizeof(StatusPacket) == 16);
static_assert(offsetof(StatusPacket, autoStatus) == 2);
static_assert(offsetof(StatusPacket, requiredLevel) == 4);
static_assert(offsetof(StatusPacket, revision) == 6);
static_assert(offsetof(StatusPacket, serialNumber) == 8);

// The automatic-acquisition status that marks an image as ready to be read.
inline constexpr std::uint16_t kAutoStatusImageReady = 64;

}  // namespace ovxusb
