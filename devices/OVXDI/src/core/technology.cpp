/*
 * Maps a record's type codes to technology constants: the type is the high nibble of byte 1, and a
 * redirect type sends the lookup to byte 13. It also writes an acquire code as a 32-bit integer at
 * the start of an image buffer.
 */
#include "device_driver.h"

#include <cstring>

namespace ovxdi {

int DeviceDriver::TechnologyFromType(std::uint8_t typeCode) {
    switch (typeCode) {
        case 0: return TECH_APS;
        case 1: return TECH_REDIRECT;
        case 5: return TECH_EMULATOR;
        case 7: return TECH_WIRELESS;
        case 8:
        case 9: return TECH_CCD;
        case 10: return TECH_VLST_A;
        case 11: return TECH_VLST_B;
        default: return TECH_NONE;
    }
}

int DeviceDriver::TechnologyOfRecord(const ID_DATA& record) {
    int technology = TechnologyFromType(static_cast<std::uint8_t>(record.bytes[1] >> 4));
    // Byte 13 is looked up whole, not shifted; if it also reads as a redirect, the result stays
    // TECH_REDIRECT.
    if (technology == TECH_REDIRECT) technology = TechnologyFromType(record.bytes[13]);
    return technology;
}

void WriteAcquireCode(void* image, std::uint32_t bufferLength, int code) {
    // A buffer shorter than four bytes is left untouched rather than partly written.
    if (!image || bufferLength < sizeof(std::int32_t)) return;
    std::int32_t value = code;
    std::memcpy(image, &value, sizeof value);
}

}  // namespace ovxdi
