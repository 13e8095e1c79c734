// Configuration, sensor kinds and the identification block of the remote.
#include "model_support.h"

#include <ovx/sim/remote.h>

#include <cstring>
#include <sstream>

namespace ovx::sim {

namespace {

// A sensor name of the configuration and the kind it selects; Redirect has no entry and is reached
// only through "redirect-<name>" or the redirect key.
struct KindName {
    const char* name;
    SensorKind kind;
};
constexpr KindName kKinds[] = {
    {"ccd", SensorKind::Ccd},         {"ccd9", SensorKind::Ccd9},
    {"aps", SensorKind::Aps},         {"vlsta", SensorKind::VlstA},
    {"vlstb", SensorKind::VlstB},     {"emulator", SensorKind::Emulator},
    {"wireless", SensorKind::Wireless},
};

}  // namespace

// The four-bit code that fills the high nibble of identification byte 0 and of the status packet's
// type byte; a value outside the listed kinds gives 15.
std::uint8_t TypeCode(SensorKind kind) {
    switch (kind) {
        case SensorKind::Aps: return 0;
        case SensorKind::Redirect: return 1;
        case SensorKind::Emulator: return 5;
        case SensorKind::Wireless: return 7;
        case SensorKind::Ccd: return 8;
        case SensorKind::Ccd9: return 9;
        case SensorKind::VlstA: return 10;
        case SensorKind::VlstB: return 11;
    }
    return 15;
}

// Maps a type code to the technology number that firmware names and sensor words carry. Codes 8
// and 9 share technology 1, code 1 gives 999, which the remote resolves through its redirect code,
// and any other code gives 0.
int TechnologyOfType(std::uint8_t typeCode) {
    switch (typeCode) {
        case 0: return 2;
        case 1: return 999;
        case 5: return 9;
        case 7: return 8;
        case 8:
        case 9: return 1;
        case 10: return 5;
        case 11: return 6;
        default: return 0;
    }
}

// Sample order of a frame: technology 2 takes the four-sub-frame layout, 5, 6 and 8 take column
// lines, and every other number (0, 1 and 9 included) takes rows.
FrameLayout LayoutOfTechnology(int technology) {
    switch (technology) {
        case 2: return FrameLayout::Aps;
        case 5:
        case 6:
        case 8: return FrameLayout::Block;
        default: return FrameLayout::Row;
    }
}

// Reads whitespace-separated key=value words; each problem is appended to one "; "-separated text
// and parsing goes on, so the returned config holds every valid word and a later word overrides an
// earlier one. error receives the text, empty when all words were good; CreateRemote refuses the
// config otherwise.
RemoteConfig ParseRemoteConfig(const std::string& text, std::string* error) {
    RemoteConfig config;
    std::string problems;
    std::istringstream words(text);
    std::string word;
    while (words >> word) {
        auto eq = word.find('=');
        if (eq == std::string::npos) {
            problems += "no value: " + word + "; ";
            continue;
        }
        // Split at the first '=', so a value may itself contain '='.
        std::string key = word.substr(0, eq), value = word.substr(eq + 1);
        if (key == "sensor") {
            bool known = false;
            std::string name = value;
            // For example "redirect-ccd" makes the sensor Redirect with redirect code
            // TypeCode(Ccd) = 8.
            bool redirect = name.rfind("redirect-", 0) == 0;
            if (redirect) name = name.substr(9);
            for (const auto& entry : kKinds) {
                if (name != entry.name) continue;
                known = true;
                if (redirect) {
                    config.sensor = SensorKind::Redirect;
                    config.redirectCode = TypeCode(entry.kind);
                } else {
                    config.sensor = entry.kind;
                }
            }
            if (!known) problems += "unknown sensor: " + value + "; ";
            continue;
        }
        if (key == "checksum") {
            if (value == "bad") config.badChecksum = true;
            else if (value != "good") problems += "bad checksum value: " + value + "; ";
            continue;
        }
        if (key == "expose-on") {
            if (value == "read") config.exposeOnRead = true;
            else problems += "bad expose-on value: " + value + "; ";
            continue;
        }
        if (key == "response") {
            std::string problem;
            if (!ParseSensorResponse(value, config.response, problem)) problems += problem + "; ";
            continue;
        }
        // Every remaining key takes a number, parsed before the key is looked up, so an unknown
        // key with a non-numeric value is reported as a bad number.
        long long number = 0;
        if (!detail::ParseNumber(value, LLONG_MIN, LLONG_MAX, number)) {
            problems += "bad number: " + word + "; ";
            continue;
        }
        auto byte = [&](std::uint8_t& field) {
            if (number < 0 || number > 255) problems += "out of range: " + word + "; ";
            else field = static_cast<std::uint8_t>(number);
        };
        // The size code fills the low nibble of byte 0, hence 0 to 15.
        if (key == "size") {
            if (number < 0 || number > 15) problems += "out of range: " + word + "; ";
            else config.sizeCode = static_cast<std::uint8_t>(number);
        } else if (key == "width" || key == "height") {
            if (number < 2 || number > 4096) problems += "out of range: " + word + "; ";
            else (key == "width" ? config.width : config.height) = static_cast<int>(number);
        } else if (key == "serial") {
            // No range check: the number is cast, so -1 becomes 0xFFFFFFFF.
            config.serial = static_cast<std::uint32_t>(number);
        } else if (key == "revision") {
            byte(config.revision);
        } else if (key == "protocol") {
            // Only 0 to 255 is stored; the remote treats a negative protocol as not set and picks
            // one from the revision, so a parsed value always counts as set.
            if (number < 0 || number > 255) problems += "out of range: " + word + "; ";
            else config.protocol = static_cast<int>(number);
        } else if (key == "level") {
            byte(config.level);
        } else if (key == "redirect") {
            // A redirect byte of any value, also one that names no sensor.
            config.sensor = SensorKind::Redirect;
            byte(config.redirectCode);
        } else if (key == "suffix") {
            byte(config.suffix);
        } else if (key == "fwstate") {
            byte(config.firmwareState);
        } else if (key == "autostatus") {
            byte(config.autoStatus);
        } else if (key == "pid") {
            // Only the low 16 bits are kept: 0x12345 becomes 0x2345.
            config.productId = static_cast<std::uint16_t>(number);
        } else if (key == "bios") {
            config.bios = static_cast<std::uint16_t>(number);
        } else if (key == "noise") {
            if (number < 0 || number > 255) problems += "out of range: " + word + "; ";
            else config.noise = static_cast<int>(number);
        } else if (key == "pattern-noise") {
            if (number < 0 || number > 255) problems += "out of range: " + word + "; ";
            else config.patternNoise = static_cast<int>(number);
        } else if (key == "seed") {
            config.seed = static_cast<std::uint32_t>(number);
        } else if (key == "expose-after") {
            // Kept as given, negative included; the remote then arms no timed exposure.
            config.exposeAfterMs = number;
        } else if (key == "busy-ms") {
            // Negative durations become 0.
            config.busyMs = number < 0 ? 0 : number;
        } else if (key == "program-ms") {
            config.programMs = number < 0 ? 0 : number;
        } else if (key == "reset-ms") {
            config.resetMs = number < 0 ? 0 : number;
        } else {
            problems += "unknown key: " + key + "; ";
        }
    }
    if (error) *error = problems;
    return config;
}

// 16-bit sum over bytes 0 to 117, leaving out byte 1 and counting bytes 112 to 114 as 255 each;
// bytes past 117 are outside it. An all-zero block sums to 3 × 255 = 765 (0x02FD), as does any
// block differing from it only in bytes 1 and 112 to 114.
std::uint16_t IdChecksum(const std::uint8_t* block) {
    unsigned sum = 0;
    for (int i = 0; i <= 117; ++i) {
        if (i == 1) continue;  // the firmware state changes at run time
        // Revision, suffix and protocol change when the remote is
        // reprogrammed, which leaves the stored sum alone.
        sum += (i >= 112 && i <= 114) ? 255u : block[i];
    }
    // Wraps modulo 65536.
    return static_cast<std::uint16_t>(sum);
}

std::array<std::uint8_t, 128> BuildIdBlock(const RemoteConfig& config, std::uint8_t firmwareState,
                                           std::uint8_t autoStatus, bool badChecksum) {
    std::array<std::uint8_t, 128> block{};
    // Type code high, size code low: Ccd (8) with size code 1 gives 0x81.
    block[0] = static_cast<std::uint8_t>(TypeCode(config.sensor) << 4 | (config.sizeCode & 0x0F));
    block[1] = firmwareState;
    // Serial number little-endian in bytes 2 to 5.
    for (int i = 0; i < 4; ++i) block[2 + i] = static_cast<std::uint8_t>(config.serial >> (8 * i));
    // Production batch 0x20260042, wafer 07, die 19 (BCD digits).
    const std::uint8_t batch[4] = {0x42, 0x00, 0x26, 0x20};
    std::memcpy(&block[6], batch, 4);
    block[10] = 0x07;
    block[11] = 0x19;
    // The redirect code only for a redirect sensor, zero otherwise.
    block[12] = config.sensor == SensorKind::Redirect ? config.redirectCode : 0;
    std::memcpy(&block[16], "20261214", 8);
    // Width and height are little-endian 16-bit values, so the parser's limit of 4096 fits.
    block[24] = static_cast<std::uint8_t>(config.width);
    block[25] = static_cast<std::uint8_t>(config.width >> 8);
    block[26] = static_cast<std::uint8_t>(config.height);
    block[27] = static_cast<std::uint8_t>(config.height >> 8);
    block[28] = 0;  // OEM code
    const std::uint8_t phosphor[4] = {0x15, 0x03, 0x00, 0x00};
    std::memcpy(&block[30], phosphor, 4);
    block[112] = config.revision;
    block[113] = config.suffix;
    block[114] = static_cast<std::uint8_t>(config.protocol);
    // Computed only once bytes 0 to 117 are in place; the automatic status and level written after
    // it lie outside the sum.
    std::uint16_t sum = IdChecksum(block.data());
    // XOR with the nonzero 0x5A5A always changes the sum, so such a block never checks.
    if (badChecksum) sum = static_cast<std::uint16_t>(sum ^ 0x5A5A);
    // The sum is stored high byte first, unlike the little-endian fields above.
    block[118] = static_cast<std::uint8_t>(sum >> 8);
    block[119] = static_cast<std::uint8_t>(sum);
    block[120] = autoStatus;
    block[121] = config.level;
    return block;
}

}  // namespace ovx::sim
