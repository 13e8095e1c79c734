#pragma once
// The remote's 128-byte identification block and the rules that read it:
// its checksum, the driver's product version it demands, the two-digit
// revision byte.

#include <cstdint>
#include <optional>
#include <string>

namespace ovxdi {

struct IdBlock {
    static constexpr std::size_t kSize = 128;
    std::uint8_t bytes[kSize];

    std::uint8_t SensorType() const { return bytes[0]; }
    std::uint8_t FirmwareState() const { return bytes[1]; }
    std::uint32_t SerialNumber() const {
        return static_cast<std::uint32_t>(bytes[2] | bytes[3] << 8 | bytes[4] << 16) |
               static_cast<std::uint32_t>(bytes[5]) << 24;
    }
    std::uint8_t RedirectType() const { return bytes[12]; }
    std::uint16_t Width() const { return static_cast<std::uint16_t>(bytes[24] | bytes[25] << 8); }
    std::uint16_t Height() const { return static_cast<std::uint16_t>(bytes[26] | bytes[27] << 8); }
    std::uint8_t Revision() const { return bytes[112]; }
    std::uint8_t RevisionSuffix() const { return bytes[113]; }
    std::uint8_t Protocol() const { return bytes[114]; }
    std::uint16_t StoredChecksum() const { return static_cast<std::uint16_t>(bytes[118] << 8 | bytes[119]); }
    std::uint8_t AutoStatus() const { return bytes[120]; }
    std::uint8_t RequiredLevel() const { return bytes[121]; }
};
static_assert(sizeof(IdBlock) == 128);

// Sum of bytes 0..117 without byte 1 (the firmware state changes at run
// time), the revision, suffix and protocol bytes counted as 255 each (they
// change when the remote is reprogrammed, the stored sum does not).
std::uint16_t ComputeIdChecksum(const IdBlock& block);
bool IdChecksumMatches(const IdBlock& block);

// The software level of this library (its version times 10) and its
// version text.
inline constexpr int kSoftwareLevel = 45;
inline constexpr const char* kLibraryVersionText = "4.5.0.99";

// The installed driver's product version as one number: its digit
// characters (from the first 60 characters) read as a number, scaled to
// four digits. Nothing when the text has no digits other than zeros, or
// more than fit in 32 bits.
std::optional<std::uint32_t> DriverVersionNumber(const std::string& productVersion);
// Revisions above 0x30 need a driver of version number 3010 or more.
bool DriverVersionSuffices(std::uint32_t versionNumber, std::uint8_t revision);
inline constexpr std::uint32_t kLeastDriverVersion = 3010;

// N written as two decimal digits in one byte (34 gives 0x34).
std::uint8_t RevisionByte(int revision);

}  // namespace ovxdi
