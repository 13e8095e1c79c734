// CRC-32, eight bytes a step (the tables of slicing-by-8), so that checking
// a whole image costs little beside reading it.

#include "dicom/Crc32.h"

#include <array>

namespace {

using CrcTables = std::array<std::array<std::uint32_t, 256>, 8>;

const CrcTables& Tables()
{
    static const CrcTables tables = [] {
        CrcTables t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[0][n] = c;
        }
        for (std::uint32_t n = 0; n < 256; ++n) {
            for (std::size_t k = 1; k < 8; ++k)
                t[k][n] = (t[k - 1][n] >> 8) ^ t[0][t[k - 1][n] & 0xFF];
        }
        return t;
    }();
    return tables;
}

}  // namespace

std::uint32_t Crc32Extend(std::uint32_t crc, const std::uint8_t* bytes, std::size_t length)
{
    if (!bytes || length == 0)
        return crc;
    const CrcTables& t = Tables();
    std::uint32_t c = ~crc;
    while (length >= 8) {
        const std::uint32_t low = c ^ (bytes[0] | bytes[1] << 8 | bytes[2] << 16 | std::uint32_t(bytes[3]) << 24);
        c = t[7][low & 0xFF] ^ t[6][(low >> 8) & 0xFF] ^ t[5][(low >> 16) & 0xFF] ^ t[4][low >> 24] ^
            t[3][bytes[4]] ^ t[2][bytes[5]] ^ t[1][bytes[6]] ^ t[0][bytes[7]];
        bytes += 8;
        length -= 8;
    }
    while (length-- > 0)
        c = t[0][(c ^ *bytes++) & 0xFF] ^ (c >> 8);
    return ~c;
}

std::uint32_t Crc32(const std::uint8_t* bytes, std::size_t length) { return Crc32Extend(0, bytes, length); }
