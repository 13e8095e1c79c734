#include "JpegMarkers.h"

int JpegSamplePrecision(const std::uint8_t* data, std::size_t length)
{
    if (length < 4 || data[0] != 0xFF || data[1] != 0xD8)
        return 0;
    std::size_t position = 2;
    while (position + 4 <= length) {
        if (data[position] != 0xFF)
            return 0;
        const std::uint8_t marker = data[position + 1];
        if (marker == 0xFF) {  // fill byte
            ++position;
            continue;
        }
        // Markers without a length: restart markers, SOI, TEM.
        if ((marker >= 0xD0 && marker <= 0xD8) || marker == 0x01) {
            position += 2;
            continue;
        }
        const std::size_t segment = static_cast<std::size_t>(data[position + 2]) << 8 | data[position + 3];
        // Start-of-frame markers C0 to CF, except DHT (C4), JPG (C8) and DAC (CC).
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC)
            return position + 4 < length ? data[position + 4] : 0;
        if (marker == 0xDA || marker == 0xD9 || segment < 2)
            return 0;
        position += 2 + segment;
    }
    return 0;
}
