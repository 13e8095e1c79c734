#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace ovx::imaging {

// The folder (a host path) where the converters keep their table files
// "rgbtoyiq.lut" and "yiqtorgb.lut"; empty (the default) keeps no files.
// The application sets it to the system's temporary folder.
void SetTableCacheFolder(const std::string& hostFolder);
std::string TableCacheFolder();

// Turns 3-byte pixels into a luminance plane Y and chrominance planes I and
// Q through fixed-point tables, and back.
//
// The tables are always computed in memory. A cache file is only checked:
// one that differs from the computed table in any byte (or is missing) is
// replaced, through a temporary file renamed over it.
class YiqConverter {
public:
    static constexpr int kRgbToYiqEntries = 9 * 256;   // 9216 bytes
    static constexpr int kYiqToRgbEntries = 3 * 830;   // 9960 bytes
    static constexpr int kIOffset = 152;
    static constexpr int kQOffset = 134;
    static constexpr int kIMax = 304;
    static constexpr int kQMax = 268;

    explicit YiqConverter(int16_t bytesPerPixel = 3);
    ~YiqConverter();
    YiqConverter(const YiqConverter&) = delete;
    YiqConverter& operator=(const YiqConverter&) = delete;

    // Checks the cache files against the tables (writing them where they are
    // missing or differ). False when there is no cache folder.
    bool LoadTables();

    // The Y, I and Q planes for count pixels; nothing for null pixels.
    bool RgbToYiq(const uint8_t* pixels, int32_t count);
    // Fills destination (bytesPerPixel × count bytes) from y and the
    // converter's I and Q planes; false when a plane is missing. The planes
    // are released unless keepBuffers; y stays the caller's.
    bool YiqToRgb(uint8_t* destination, const uint8_t* y, int32_t count);

    bool SetKeepBuffers(bool keep);  // returns the old flag
    void PreallocPlanes(int32_t count);
    void FreePlanes();  // unless keepBuffers

    uint8_t* YPlane() const { return y_; }
    const uint16_t* IPlane() const { return i_; }
    const uint16_t* QPlane() const { return q_; }
    int32_t PlaneCount() const { return planeCount_; }

    // The tables, as the cache files hold them (little-endian 32-bit).
    static const std::array<int32_t, kRgbToYiqEntries>& RgbToYiqTable();
    static const std::array<int32_t, kYiqToRgbEntries>& YiqToRgbTable();

private:
    bool AllocPlanes(int32_t count);

    uint8_t* y_ = nullptr;
    uint16_t* i_ = nullptr;
    uint16_t* q_ = nullptr;
    int32_t planeCount_ = 0;
    bool keepBuffers_ = false;
    int16_t bytesPerPixel_;
};

}  // namespace ovx::imaging
