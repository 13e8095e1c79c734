#pragma once
// The wireless base station and its sensor, as the host sees them from the
// bus: the wired remote's endpoints (bulk IN 0x81, bulk OUT 0x02, interrupt
// IN 0x83), product id 0xFFF3 (or 0xFFF2 for the second kind), its resident
// firmware taken as bare word writes from 0xA000 and run by the program
// request at 0xAF00, its settings registers, a sensor that registers by
// radio some time after the firmware starts, the 16-byte wireless status
// latched as an interrupt packet, exposures and the one-read image of
// W lines of H samples followed by 2 x H reference samples.
//
// Plugged through the same module as the remote: a configuration text with
// "station=wireless" (0xFFF3) or "station=qrn" (0xFFF2). Keys
// (space-separated key=value, numbers decimal or 0x..):
//   station     wireless | qrn
//   serial      the sensor's serial number (default 1000001)
//   size        size code, the low nibble of the sensor-type byte (default 0)
//   width, height   image geometry: W lines of H samples (default by size
//               code 451 x 600, 500 x 750, 640 x 900)
//   model       model code of the status (default 1)
//   sensor      on | off: whether the sensor is switched on at plug (default on)
//   register-ms simulated ms from the firmware start to the sensor's
//               registration (default 1000)
//   status-ms   simulated ms between steady status packets (default 500)
//   expose-after  simulated ms from the identification read (or the end
//               of the last image read) to an exposure (-1: only on "expose"; default -1)
//   busy-ms     simulated ms from the exposure to state 4 (default 300)
//   reset-ms    simulated ms before the base station returns after a reset
//               (default 500)
//   battery, signal, channel, noise, error   status bytes (defaults 200,
//               0xC0, 3, 10, 0)
//   dark        the reference samples' level (default 256)
//
// Commands (UsbDeviceModel::Call):
//   expose                 take an exposure now ("not armed" unless a
//                          registered, identified sensor waits in state 1)
//   off | on               switch the sensor off (state 0) or on again (it
//                          registers after register-ms)
//   status                 the status packet, hex
//   id                     the identification block, hex
//   register R             a register's value (decimal)
//   firmware               "1" when the resident firmware runs, else "0"
//   frames                 images read in full so far
//   interrupts             "queued N naks K", as the remote's
//   count R                vendor requests with bRequest R received so far
//   set NAME V             a status byte: error | battery | signal |
//                          channel | noise | model
//   damage KIND FIRST N [OFFSET]   lines FIRST .. FIRST + N - 1 of the next
//                          images carry KIND = image | dark | both; image-
//                          damaged lines lose their samples (0), dark-marked
//                          lines read OFFSET (default 400) too bright
//   damage clear           no more damaged lines
//   fault NAME [N]         as the remote: stall R, short K (the image ends
//                          K bytes early), never-ready (state 4 never comes),
//                          stay-exposed (flags stay 3 after the read)
//   clear                  remove every fault

#include <ovx/kernel/usb_device_model.h>

#include <cstdint>
#include <memory>
#include <string>

namespace ovx::sim {

inline constexpr std::uint16_t kBaseStationPid = 0xFFF3;
inline constexpr std::uint16_t kQrnBaseStationPid = 0xFFF2;

// Where the base station takes its image and the request that runs it.
inline constexpr std::uint16_t kBaseImageAddress = 0xA000;
inline constexpr std::uint16_t kBaseProgramAddress = 0xAF00;

// The base station's settings registers.
enum BaseRegister : std::uint16_t {
    kRegisterDarkOperation = 0x3C8,
    kRegisterLineSignatureOff = 0x3DE,
    kRegisterDisabled = 0x3DA,
    kRegisterLock = 0x3D8,
    kRegisterLockLow = 0x978,
    kRegisterLockHigh = 0x97A,
};

// Whether a plug configuration describes a base station.
bool IsBaseStationConfig(const std::string& configuration);

// The base station of the text; null (and `error` set) for a bad text.
std::unique_ptr<kernel::UsbDeviceModel> CreateBaseStation(const std::string& configuration,
                                                         std::string* error = nullptr);

// Sample s of line c of the image a base station sends for a W x H
// sensor, before marks and damage: the picture pixel at row H - 1 - s,
// column c (so that the host's transposing copy shows the picture), with
// sample 0's two low bits (the line's marks) clear.
std::uint16_t BaseStationSample(int W, int H, int line, int sample);

}  // namespace ovx::sim
