#pragma once
// What the remote's identification block says about the sensor: the raw
// block as a hex dump and fourteen decoded fields, shown in the
// sensor-information dialog ("READIDDLG"), whose session with the remote
// restarts it when the dialog closes.

#include <ovxservice/remote_link.h>

#include <win/user.h>

#include <cstdint>
#include <string>
#include <vector>

namespace ovxdiag {

inline constexpr std::size_t kIdBlockSize = 128;

// The technology's name from byte 0 ("CCD", "APS", ... or "not available").
std::string SensorTechnologyName(std::uint8_t typeByte);
// The sensor as the hardware page and the remote test name it from byte 0
// (-1 when it could not be read): "Emulator", "CCD Size 2", "APS (obsolete)
// Size 0", or "Unknown Type/Size".
std::string SensorKindText(int typeByte);
// The serial number from ID bytes 2..5 (little-endian), one read each.
std::uint32_t ReadSerialNumber(ovxservice::RemoteLink& link);
// The lowest product version the remote's firmware works with: byte 121 / 10
// when it lies in 25..99, else by the firmware revision (byte 112); empty
// when neither tells.
std::string MinimalVersionForRevision(std::uint8_t revision, std::uint8_t levelByte);
// Eight lines of sixteen bytes, each "xx ".
std::vector<std::string> HexDumpLines(const std::uint8_t* block);
// The fourteen "name\tvalue" lines; `bios` null when its request failed.
std::vector<std::string> SensorFieldLines(const std::uint8_t* block, const std::uint8_t* bios);

class SensorIdDialog {
public:
    INT_PTR DoModal(HWND owner);
    // Reads the block again and fills both lists; the lists keep what they
    // showed when no remote answers or the read fails.
    void OnReadSensor();

private:
    static INT_PTR CALLBACK DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

    ovxservice::RemoteLink link_;
    HWND dialog_ = nullptr;
};

}  // namespace ovxdiag
