// The identification block's checksum, the installed driver's version rule
// and the revision byte.
#include "sensor/firmware_upgrade.h"
#include "sensor/id_block.h"

#include <ovx/platform/machine_root.h>
#include <ovx/sim/remote.h>
#include <win/kernel.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

namespace {

using ovxdi::IdBlock;

IdBlock FromSimulator(const std::string& configuration, bool badChecksum = false) {
    auto config = ovx::sim::ParseRemoteConfig(configuration);
    auto bytes = ovx::sim::BuildIdBlock(config, 1, 0, badChecksum);
    IdBlock block;
    std::memcpy(block.bytes, bytes.data(), sizeof block.bytes);
    return block;
}

TEST(IdBlockChecksum, AcceptsWhatTheRemoteSendsAndRefusesADamagedSum) {
    for (const char* config : {"sensor=vlsta serial=123456", "sensor=ccd revision=0x20 level=30",
                               "sensor=aps serial=4000000000 revision=0x34 suffix=7", "sensor=emulator"}) {
        IdBlock block = FromSimulator(config);
        EXPECT_TRUE(ovxdi::IdChecksumMatches(block)) << config;
        EXPECT_EQ(ovxdi::ComputeIdChecksum(block), ovx::sim::IdChecksum(block.bytes)) << config;
        EXPECT_FALSE(ovxdi::IdChecksumMatches(FromSimulator(config, true))) << config;
    }
}

// Bytes 112 to 114 always count as 255 in the sum, whatever they hold, so setting them to 0xFF
// keeps it. Byte 1 is left out of the sum altogether. Byte 0 is counted, so flipping its lowest
// bit moves the sum.
TEST(IdBlockChecksum, RevisionSuffixAndProtocolCountAs255AndTheFirmwareStateNotAtAll) {
    IdBlock block = FromSimulator("sensor=vlstb");
    block.bytes[112] = 0x34;
    block.bytes[113] = 0x00;
    block.bytes[114] = 0x04;
    std::uint16_t sum = ovxdi::ComputeIdChecksum(block);
    block.bytes[112] = block.bytes[113] = block.bytes[114] = 0xFF;
    EXPECT_EQ(ovxdi::ComputeIdChecksum(block), sum);
    block.bytes[1] = 0x7E;
    EXPECT_EQ(ovxdi::ComputeIdChecksum(block), sum);
    block.bytes[0] ^= 1;
    EXPECT_NE(ovxdi::ComputeIdChecksum(block), sum);
}

// Every other byte is zero, so the sum comes only from bytes 0 and 24 plus the three fixed 255s.
// It is stored high byte first at 118 and low byte at 119. Swapping them reads as 0x4E03, which no
// longer matches.
TEST(IdBlockChecksum, StoredBigEndian) {
    IdBlock block{};
    block.bytes[0] = 0x50;
    block.bytes[24] = 0x01;
    // 0x50 + 0x01 + 3 x 255 = 0x34E
    block.bytes[118] = 0x03;
    block.bytes[119] = 0x4E;
    EXPECT_TRUE(ovxdi::IdChecksumMatches(block));
    std::swap(block.bytes[118], block.bytes[119]);
    EXPECT_FALSE(ovxdi::IdChecksumMatches(block));
}

struct VersionCase {
    const char* text;
    long expected;  // -1: refused
};

class DriverVersion : public ::testing::TestWithParam<VersionCase> {};

// The digits are taken in order, skipping any separator, and the number is cut or padded to four
// digits. So "3, 1, 0, 2" gives 3102, "12" gives 1200, "v5.12.2600.0" gives 5122 from 51226000,
// and "4294967295" keeps 4294. Text whose digits exceed 32 bits is refused first: "5.1.2600.2180"
// has digits 5126002180.
TEST_P(DriverVersion, DigitsScaledToFourPlaces) {
    auto number = ovxdi::DriverVersionNumber(GetParam().text);
    if (GetParam().expected < 0) {
        EXPECT_FALSE(number.has_value()) << GetParam().text;
    } else {
        ASSERT_TRUE(number.has_value()) << GetParam().text;
        EXPECT_EQ(static_cast<long>(*number), GetParam().expected) << GetParam().text;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, DriverVersion,
    ::testing::Values(VersionCase{"4.0.0", 4000}, VersionCase{"3.0.0.9", 3009}, VersionCase{"3.0.1.0", 3010},
                      VersionCase{"3, 1, 0, 2", 3102}, VersionCase{"12", 1200}, VersionCase{"7", 7000},
                      VersionCase{"v5.12.2600.0", 5122}, VersionCase{"4294967295", 4294},
                      // Digits beyond the first 60 characters are not read.
                      VersionCase{"3.0.1.0 ........................................................99999", 3010},
                      // Refused: no digits, only zeros (nothing to scale), more than 32 bits.
                      VersionCase{"", -1}, VersionCase{"release", -1}, VersionCase{"0.0.0", -1},
                      VersionCase{"4294967296", -1}, VersionCase{"5.1.2600.2180", -1}));

// The parsed number must be at least 3010 only when the revision byte is above 0x30. So 3009 fails
// at 0x31 but passes at 0x30, and 2900 passes at 0x20.
TEST(DriverVersion, RevisionsAbove0x30NeedVersion3010) {
    struct Case {
        const char* text;
        std::uint8_t revision;
        bool passes;
    } cases[] = {{"4.0.0", 0x31, true}, {"3.0.0.9", 0x31, false}, {"3.0.0.9", 0x30, true},
                 {"3.0.1", 0x34, true}, {"2.9", 0x99, false},    {"2.9", 0x20, true}};
    for (const Case& c : cases) {
        auto number = ovxdi::DriverVersionNumber(c.text);
        ASSERT_TRUE(number.has_value());
        EXPECT_EQ(ovxdi::DriverVersionSuffices(*number, c.revision), c.passes) << c.text << " " << int{c.revision};
    }
}

// A decimal number below 100 is written with its tens and units as the two hex digits, so 34
// becomes 0x34 and not 0x22.
TEST(RevisionByte, TwoDecimalDigitsInHexadecimalPlaces) {
    EXPECT_EQ(ovxdi::RevisionByte(34), 0x34);
    EXPECT_EQ(ovxdi::RevisionByte(40), 0x40);
    EXPECT_EQ(ovxdi::RevisionByte(99), 0x99);
}

std::string SystemFile(const char* name) {
    return ovx::platform::KnownFolderPath(ovx::platform::KnownFolder::System) + "\\" + name;
}

// The current driver build is copied over the installed usbovx2.sys, while the old build is read
// where it lies. The texts compared are the product-version strings of those files' version
// blocks.
TEST(ProductVersion, ReadFromTheFilesVersionBlock) {
    std::string installed = SystemFile("usbovx2.sys");
    ASSERT_TRUE(CopyFileA(USBOVX2_CURRENT, installed.c_str(), FALSE));
    std::string text;
    ASSERT_TRUE(ovxdi::GetFileProductVersion(installed.c_str(), &text));
    EXPECT_EQ(text, "4.0.0");
    ASSERT_TRUE(ovxdi::GetFileProductVersion(USBOVX2_OLD, &text));
    EXPECT_EQ(text, "3.0.0.9");
}

// Three kinds of file must fail the read: a plain text file, a path with no file behind it, and a
// module with resources but no version block.
TEST(ProductVersion, MissingFileOrFileWithoutVersionFails) {
    std::string plain = SystemFile("plain.sys");
    std::ofstream(ovx::platform::HostPath(plain)) << "no version here";
    std::string text = "unchanged";
    EXPECT_FALSE(ovxdi::GetFileProductVersion(plain.c_str(), &text));
    EXPECT_FALSE(ovxdi::GetFileProductVersion(SystemFile("absent.sys").c_str(), &text));
    // A module with resources but no version block.
    EXPECT_FALSE(ovxdi::GetFileProductVersion(FIRMWARE_SET, &text));
}

}  // namespace
