/*
 * Implements the identification block's checksum, the reading of the installed driver's version
 * text as a four-digit number, the driver-version rule and the two-digit revision byte.
 */
#include "sensor/id_block.h"

namespace ovxdi {

std::uint16_t ComputeIdChecksum(const IdBlock& block) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < 118; ++i) {
        // Byte 1 is skipped, and bytes 112 to 114 count as 255 each, so together they always add
        // 765 whatever they hold.
        if (i == 1) continue;
        sum += (i >= 112 && i <= 114) ? 255u : block.bytes[i];
    }
    // The 32-bit sum is cut to its low 16 bits. It is then compared with the big-endian word in
    // bytes 118 and 119.
    return static_cast<std::uint16_t>(sum);
}

bool IdChecksumMatches(const IdBlock& block) { return ComputeIdChecksum(block) == block.StoredChecksum(); }

std::optional<std::uint32_t> DriverVersionNumber(const std::string& productVersion) {
    std::uint64_t value = 0;
    bool any = false;
    std::size_t limit = productVersion.size() < 60 ? productVersion.size() : 60;
    for (std::size_t i = 0; i < limit; ++i) {
        char c = productVersion[i];
        if (c == '\0') break;
        if (c < '0' || c > '9') continue;
        any = true;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        // Stops as soon as the digits read so far pass 32 bits.
        if (value > 0xFFFFFFFFu) return std::nullopt;
    }
    // No digits, or only zeros: there is nothing to scale (the scaling
    // below would never reach four digits).
    if (!any || value == 0) return std::nullopt;
    while (value >= 10000) value /= 10;
    while (value < 1000) value *= 10;
    return static_cast<std::uint32_t>(value);
}

bool DriverVersionSuffices(std::uint32_t versionNumber, std::uint8_t revision) {
    return revision <= 0x30 || versionNumber >= kLeastDriverVersion;
}

std::uint8_t RevisionByte(int revision) {
    // Only two decimal digits fit: 34 gives 3 x 16 + 4 = 0x34.
    return static_cast<std::uint8_t>((revision / 10) * 16 + revision % 10);
}

}  // namespace ovxdi
