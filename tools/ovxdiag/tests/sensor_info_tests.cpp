// Decoding of the identification block, with the worked examples of the
// block's fields: names and sizes by byte 0, the serial number, firmware
// revisions with and without sub-revision and build, the minimal product
// version, hostile bytes.
#include "sensor_info.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace {

using namespace ovxdiag;
using Block = std::array<std::uint8_t, 128>;

// Decodes the whole block, checks it gives fourteen lines, and returns the text after the first
// tab; at() throws rather than reading past the end when fewer lines come back.
std::string Field(const Block& block, std::size_t index, const std::uint8_t* bios = nullptr) {
    const std::vector<std::string> lines = SensorFieldLines(block.data(), bios);
    EXPECT_EQ(lines.size(), 14u);
    const std::string& line = lines.at(index);
    return line.substr(line.find('\t') + 1);
}

// The size is the low nibble of byte 0 in every case (0x93 gives 3, 0xBF gives 15, 0x50 gives 0),
// while the name follows the high bits: 0xA2 and 0xBF are both APS.
TEST(SensorFields, TypeByteGivesNameAndSize) {
    const struct {
        std::uint8_t type;
        const char* name;
        const char* size;
    } cases[] = {{0x93, "CCD", "Size 3"},       {0xC1, "not available", "Size 1"}, {0x0F, "APS (obsolete)", "Size 15"},
                 {0x50, "Emulator", "Size 0"},  {0xA2, "APS", "Size 2"},           {0xBF, "APS", "Size 15"},
                 {0x80, "not available", "Size 0"}};
    for (const auto& c : cases) {
        // Zeroing the block leaves byte 0 as the only input that varies.
        Block block{};
        block[0] = c.type;
        EXPECT_EQ(Field(block, 0), c.name) << int(c.type);
        EXPECT_EQ(Field(block, 1), c.size) << int(c.type);
    }
}

TEST(SensorFields, NumbersDatesAndRevisions) {
    Block block{};
    block[2] = 0x39;
    block[3] = 0x30;  // serial 12345
    // Bytes 6 to 9, read last byte first, print in hex after N as 20260042; byte 11 (0xA9) prints
    // lowercase after B as "Ba9", and bytes 30 and 31 give eight hex digits, P00000305.
    block[6] = 0x42, block[7] = 0x00, block[8] = 0x26, block[9] = 0x20;
    block[10] = 0x07;
    block[11] = 0xA9;
    block[30] = 0x05, block[31] = 0x03;
    for (int i = 0; i < 8; ++i) block[16 + i] = static_cast<std::uint8_t>("12142026"[i]);
    block[24] = 0x40, block[25] = 0x06;  // 1600
    block[26] = 0xB0, block[27] = 0x04;  // 1200
    block[28] = 0x2C;
    block[112] = 0x33, block[113] = 5, block[114] = 2;
    const std::uint8_t bios[2] = {0x05, 0x01};  // 0x105 - 3
    const std::vector<std::string> expected{
        "Sensor Type\tAPS (obsolete)", "Sensor Size\tSize 0",       "Serial Number\t12345",
        "Lot number\tN20260042",       "Wafer number\tW07",         "Die number\tBa9",
        "Phosphor Lot number\tP00000305", "Production Date\t12/14/2026", "Sensor Width\t1600",
        "Sensor Height\t1200",         "Sensor OEM\t2c",            "Firmware revision\t33.05 /2",
        "OVX minimal version\t2.60",   "CPU BIOS revision\t1.258"};
    EXPECT_EQ(SensorFieldLines(block.data(), bios), expected);
    // A null BIOS pointer makes the last line "not available".
    EXPECT_EQ(Field(block, 13), "not available");  // the BIOS request failed
}

// Below revision 0x29 these cases read "ff /0" whatever the sub and build bytes hold; from 0x29
// on, both are printed, the build in decimal (0xFE gives 254).
TEST(SensorFields, RevisionWithoutSubRevisionAndBuild) {
    const struct {
        std::uint8_t revision, sub, build;
        const char* text;
    } cases[] = {{0x23, 0x07, 0xFF, "23.ff /0"}, {0x29, 0x10, 0x03, "29.10 /3"}, {0x28, 0x00, 0x00, "28.ff /0"},
                 {0x34, 0x00, 0xFE, "34.00 /254"}};
    for (const auto& c : cases) {
        Block block{};
        block[112] = c.revision, block[113] = c.sub, block[114] = c.build;
        EXPECT_EQ(Field(block, 11), c.text);
    }
}

TEST(SensorFields, MinimalVersion) {
    const struct {
        std::uint8_t revision, level;
        const char* text;
    } cases[] = {{0x29, 24, "2.60"}, {0x29, 25, "2.50"}, {0x00, 26, "2.60"}, {0x17, 0, "1.84"},
                 {0x20, 100, "2.10"}, {0x27, 0, "2.50"}, {0x33, 0, "2.60"}, {0x34, 0, ""},
                 {0x34, 99, "9.90"}};
    // 0x34 with level 0 returns an empty string, and the field line below shows that as "not
    // available".
    for (const auto& c : cases) EXPECT_EQ(MinimalVersionForRevision(c.revision, c.level), c.text) << int(c.level);
    Block block{};
    block[112] = 0x34;
    EXPECT_EQ(Field(block, 12), "not available");
}

TEST(SensorFields, AnyBytesDecode) {
    // The block is left uninitialised here, and each pass fills all of it before decoding.
    Block block;
    for (std::uint8_t fill : {0x00, 0xFF, 0x80}) {
        block.fill(fill);
        const std::vector<std::string> lines = SensorFieldLines(block.data(), nullptr);
        ASSERT_EQ(lines.size(), 14u);
        // No byte pattern, not even all zeros, leaves a NUL character inside a line.
        for (const std::string& line : lines) EXPECT_EQ(line.find('\0'), std::string::npos);
    }
    block.fill(0xFF);
    // Bytes 2 to 5 all 0xFF give 4294967295, so the serial reads as an unsigned 32-bit value.
    EXPECT_EQ(Field(block, 2), "4294967295");
    EXPECT_EQ(HexDumpLines(block.data()).size(), 8u);
    std::string row;
    for (int i = 0; i < 16; ++i) row += "ff ";
    EXPECT_EQ(HexDumpLines(block.data())[7], row);
}

}  // namespace
