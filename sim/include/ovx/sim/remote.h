#pragma once
// The USB remote of the wired family, as the host sees it from the bus: a
// device model (ovx/kernel/usb_device_model.h) with the remote's
// descriptors, its vendor request set in every form a host sends it, the
// identification block, status and interrupt packets, a sensor that takes
// exposures and sends frames, and the resident loader for sensor firmware.
//
// Configuration text (space-separated key=value; numbers decimal or 0x..):
//   sensor     ccd | ccd9 | aps | vlsta | vlstb | emulator | wireless |
//              redirect-vlsta | redirect-vlstb | redirect-ccd ... (default emulator)
//   redirect   a redirect sensor whose redirect type code (byte 12) is this
//              number, also one that names no technology
//   size       size code, the low nibble of the sensor-type byte (default 0)
//   width, height   frame geometry (default by sensor: 256 x 256 for the
//              emulator, else by size code 451 x 600, 500 x 750, 640 x 900)
//   serial     serial number (default 1000001)
//   revision   firmware revision byte, two hex digits read as decimal (default 0x34)
//   protocol   protocol number of the identification (default 4 from 0x31, else 0)
//   level      software level required, tenths (default 45)
//   suffix     revision suffix byte (default 0)
//   fwstate    firmware state at plug: 0 no sensor firmware (default), 1 sensor
//              firmware runs, 15 the loader runs, 2 an image was programmed
//   autostatus automatic-acquisition status at power-up (default 0)
//   pid        product id (default 0xFFF4; 0xFFF0 obsolete firmware; any other is foreign)
//   bios       the CPU BIOS word read back at 0xFFFC (default 0x0102)
//   noise      largest low-byte noise of a frame sample (0..255, default 64)
//   pattern-noise  largest departure of the emulator's high bytes from its
//              pattern, either way (0..255, default 0): frame n (counted from 0
//              since the remote was plugged) carries EmulatorHighByte(seed, A, n, ...)
//   seed       noise generator seed (default 1)
//   expose-after  simulated ms from arming to the exposure (-1: only on "expose"; default -1)
//   expose-on  read: once a request arms the remote, the host's next look at
//              bulk IN takes the exposure before it is answered (default: none does)
//   busy-ms    simulated ms the remote reports itself busy after a frame (default 0)
//   reset-ms   simulated ms before the remote returns after a reset (default 500)
//   program-ms simulated ms that programming the resident firmware takes (default 3000)
//   checksum   bad: every identification block carries a wrong checksum
//   response   the sensor's departure from the ideal picture (ovx/sim/sensor_response.h)
//
// Commands (UsbDeviceModel::Call), each answering "ok" or a value:
//   expose                 take the armed exposure now ("not armed" when none)
//   state                  "state S auto A fw F revision R"
//   id                     the identification block, hex
//   status                 the status packet, hex
//   frames                 frames sent in full so far
//   interrupts             "queued N naks K": status packets the host has
//                          yet to take, and its looks at the interrupt pipe
//                          answered NAK since the last packet went (a look
//                          after it: the host has taken that one in)
//   count R                vendor requests with bRequest R received so far
//   params                 "width W height H trigger V I rampup V I"
//   fault NAME [N]         inject a fault, N times (0 or none: until cleared):
//       stall R            vendor requests with bRequest R stall
//       nak                bulk IN answers NAK
//       short K            frames end K bytes early (a short transfer)
//       truncate           frames stop half way and bulk IN NAKs after that
//       no-signature       frames without the end signature
//       bad-checksum       identification blocks with a wrong checksum
//       status-stuck       state and automatic status stop changing
//       busy               the busy flag stays set
//       firmware-reject    the loader refuses sensor firmware
//       program-stuck      programming never completes
//       flash-byte K       byte K of the image reads back wrong
//       late-return MS     the remote comes back MS later after a reset
//       no-return          the remote does not come back after a reset
//       leave R            at the Nth vendor request R from now (the first
//                          without N) the remote is pulled out: that
//                          request is never answered, and it leaves the bus
//                          for good
//   clear                  remove every fault

#include <ovx/kernel/usb_device_model.h>
#include <ovx/sim/sensor_response.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ovx::sim {

inline constexpr std::uint16_t kVendorId = 0x04CE;
inline constexpr std::uint16_t kRemotePid = 0xFFF4;
inline constexpr std::uint16_t kObsoletePid = 0xFFF0;
inline constexpr std::uint32_t kEndSignature = 0xDEAF1234;

// Vendor request codes of the remote's firmware.
enum Request : std::uint8_t {
    kReadId = 0x48,
    kSetImageSize = 0x49,
    kTrigger = 0x4A,
    kReset = 0x4B,
    kSetTriggerParams = 0x4C,
    kSetRampup = 0x4D,
    kReadData = 0x4E,
    kWriteWord = 0x50,
    kProgram = 0x51,
    kReadStatus = 0x52,
    kStartFirmware = 0x53,
    kLoaderStream = 0xFF,
};

// How the sensor's frame is laid out on the wire.
enum class FrameLayout { Row, Block, Aps };

// Sensor kinds with their type code (high nibble of identification byte 0).
enum class SensorKind { Ccd, Ccd9, Aps, VlstA, VlstB, Emulator, Wireless, Redirect };

struct RemoteConfig {
    SensorKind sensor = SensorKind::Emulator;
    std::uint8_t redirectCode = 0;  // identification byte 12 for SensorKind::Redirect
    std::uint8_t sizeCode = 0;
    int width = 0, height = 0;      // 0: by sensor and size code
    std::uint32_t serial = 1000001;
    std::uint8_t revision = 0x34;
    int protocol = -1;              // -1: by revision
    std::uint8_t level = 45;
    std::uint8_t suffix = 0;
    std::uint8_t firmwareState = 0;
    std::uint8_t autoStatus = 0;
    std::uint16_t productId = kRemotePid;
    std::uint16_t bios = 0x0102;
    int noise = 64;
    int patternNoise = 0;
    std::uint32_t seed = 1;
    long exposeAfterMs = -1;
    bool exposeOnRead = false;
    long busyMs = 0;
    long resetMs = 500;
    long programMs = 3000;
    bool badChecksum = false;
    SensorResponse response;
};

// Parses the configuration text; unknown keys and bad values are reported
// in `error` (empty when the text is good).
RemoteConfig ParseRemoteConfig(const std::string& text, std::string* error = nullptr);

// The sensor-type code (high nibble of byte 0) of a kind; for Redirect, 1.
std::uint8_t TypeCode(SensorKind kind);
// The technology the host derives from a type code (0: none, 999: redirect).
int TechnologyOfType(std::uint8_t typeCode);
// The frame layout of a technology (row for CCD and emulator, block for the
// VLST sensors and wireless, APS for APS).
FrameLayout LayoutOfTechnology(int technology);

// The 128-byte identification block of a configured remote, with its
// checksum (wrong when `badChecksum`).
std::array<std::uint8_t, 128> BuildIdBlock(const RemoteConfig& config, std::uint8_t firmwareState,
                                           std::uint8_t autoStatus, bool badChecksum);
// The checksum rule of the block: bytes 0..117 without byte 1, each of
// bytes 112..114 counted as 255.
std::uint16_t IdChecksum(const std::uint8_t* block);

// The sensor emulator's test pattern value (8 bits) at (row, column) of
// its 256 x 256 image.
std::uint8_t EmulatorPattern(int row, int column);

// The high byte of sample (row, column) of the emulator's frame n (frames
// counted from 0 since the remote was plugged) with pattern noise of
// amplitude A: the pattern value moved by a number in -A..A that depends
// only on seed, frame, row and column, held within 0..255. With A = 0 it is
// the pattern itself.
std::uint8_t EmulatorHighByte(std::uint32_t seed, int amplitude, std::uint32_t frame, int row, int column);

// The picture a sensor of this technology sees at (row, column) of a
// width x height frame, before noise and the sensor's own response: the
// emulator's pattern in the high byte, else a soft gradient with a
// brighter disc in the middle. With noise=0 and no response a frame
// carries exactly these values (but for the end signature).
std::uint16_t PicturePixel(int technology, int width, int height, int row, int column);

std::unique_ptr<kernel::UsbDeviceModel> CreateRemote(const RemoteConfig& config);
std::unique_ptr<kernel::UsbDeviceModel> CreateRemote(const std::string& configuration);

}  // namespace ovx::sim
