/*
 * Parses a comma-separated sensor response description into a SensorResponse, then applies it to
 * raw samples: ApplySensorResponse calls SensorResponseAt for each pixel, which combines a
 * per-pixel gain, a dark offset and any stuck-value defects. The gain varies from pixel to pixel
 * through PatternValue, which depends only on row, column and seed, so the same description always
 * yields the same output.
 */
#include <ovx/sim/sensor_response.h>

#include <algorithm>
#include <cstdlib>

namespace ovx::sim {

namespace {

// Upper bound for the gain spread, so a pixel's gain stays within 49% of unity.
constexpr int kMaxGainPercent = 49;
constexpr std::size_t kMaxDefects = 64;

// Always returns at least one element; empty text or adjacent separators give empty strings, so
// f[0] below is always valid.
std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string::size_type start = 0;
    for (;;) {
        std::string::size_type end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) return parts;
        start = end + 1;
    }
}

// strtoul with base 0 also accepts hex and octal prefixes; trailing characters, a leading sign or
// a value over limit reject the text.
bool Number(const std::string& text, unsigned long limit, unsigned long& value) {
    if (text.empty()) return false;
    char* end = nullptr;
    value = std::strtoul(text.c_str(), &end, 0);
    return *end == '\0' && text[0] != '-' && text[0] != '+' && value <= limit;
}

// A fixed pseudo-random value for a position and pattern (a 64-bit mix of
// the three numbers), the same on every run and machine.
std::uint64_t PatternValue(int row, int column, std::uint32_t seed) {
    std::uint64_t x = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(row)) << 32 |
                       static_cast<std::uint32_t>(column)) ^
                      (static_cast<std::uint64_t>(seed) * 0x9E3779B97F4A7C15ull);
    x ^= x >> 30;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 27;
    x *= 0x94D049BB133111EBull;
    x ^= x >> 31;
    return x;
}

}  // namespace

// Builds into a local copy, so response is left untouched whenever parsing fails.
bool ParseSensorResponse(const std::string& text, SensorResponse& response, std::string& problem) {
    SensorResponse parsed;
    parsed.text = text;
    if (text.empty()) {
        response = parsed;
        return true;
    }
    bool haveGain = false, haveDark = false;
    // A gain or dark term given twice matches no branch, so good stays false and the term is
    // rejected, as are empty or unknown terms.
    for (const std::string& term : Split(text, ',')) {
        std::vector<std::string> f = Split(term, ':');
        const std::string& name = f[0];
        unsigned long a = 0, b = 0, c = 0;
        bool good = false;
        if (name == "gain" && f.size() == 3 && !haveGain) {
            good = Number(f[1], kMaxGainPercent, a) && Number(f[2], 0xFFFFFFFFul, b);
            parsed.gainPercent = static_cast<int>(a);
            parsed.gainSeed = static_cast<std::uint32_t>(b);
            haveGain = true;
        } else if (name == "dark" && f.size() == 2 && !haveDark) {
            good = Number(f[1], 0xFFFF, a);
            parsed.dark = static_cast<std::uint16_t>(a);
            haveDark = true;
        } else if (name == "pixel" && (f.size() == 3 || f.size() == 4)) {
            // A pixel term without a value uses 0, because c starts at 0.
            good = Number(f[1], 0x7FFF, a) && Number(f[2], 0x7FFF, b) && (f.size() == 3 || Number(f[3], 0xFFFF, c));
            parsed.defects.push_back({SensorDefect::Kind::Pixel, static_cast<int>(a), static_cast<int>(b),
                                      static_cast<std::uint16_t>(c)});
        } else if ((name == "row" || name == "col") && (f.size() == 2 || f.size() == 3)) {
            good = Number(f[1], 0x7FFF, a) && (f.size() == 2 || Number(f[2], 0xFFFF, c));
            // Only the row or the column is set from the term; the other coordinate keeps its
            // default and is not used when matching this kind.
            SensorDefect defect;
            defect.kind = name == "row" ? SensorDefect::Kind::Row : SensorDefect::Kind::Column;
            (name == "row" ? defect.row : defect.column) = static_cast<int>(a);
            defect.value = static_cast<std::uint16_t>(c);
            parsed.defects.push_back(defect);
        }
        // Exceeding kMaxDefects fails on the term that adds the 65th defect.
        if (!good || parsed.defects.size() > kMaxDefects) {
            problem = "bad sensor response term: " + term;
            return false;
        }
    }
    response = parsed;
    return true;
}

PixelResponse SensorResponseAt(const SensorResponse& response, int row, int column) {
    PixelResponse at;
    at.dark = response.dark;
    if (response.gainPercent > 0) {
        // With gainPercent 10 the gain is drawn from kUnityGain minus to plus 10% of kUnityGain,
        // inclusive, since offset ranges over 0 to 2*spread.
        const std::uint32_t spread = static_cast<std::uint32_t>(response.gainPercent) * kUnityGain / 100;
        const std::uint32_t offset = static_cast<std::uint32_t>(PatternValue(row, column, response.gainSeed) % (2 * spread + 1));
        at.gain = kUnityGain - spread + offset;
    }
    // The last defect that covers the pixel decides its value.
    for (const SensorDefect& defect : response.defects) {
        bool covers = (defect.kind == SensorDefect::Kind::Pixel && defect.row == row && defect.column == column) ||
                      (defect.kind == SensorDefect::Kind::Row && defect.row == row) ||
                      (defect.kind == SensorDefect::Kind::Column && defect.column == column);
        if (covers) {
            at.defective = true;
            at.value = defect.value;
        }
    }
    return at;
}

std::uint16_t ApplySensorResponse(const SensorResponse& response, int row, int column, std::uint16_t value) {
    // An empty description leaves samples unchanged, skipping the gain and dark steps.
    if (response.text.empty()) return value;
    PixelResponse at = SensorResponseAt(response, row, column);
    if (at.defective) return at.value;
    // Gain is fixed point with 12 fractional bits: value 1000, gain 4096 and dark 64 give 1064.
    std::uint64_t sample = (static_cast<std::uint64_t>(value) * at.gain >> 12) + at.dark;
    // Results above 0xFFFF are clamped instead of wrapping.
    return static_cast<std::uint16_t>(std::min<std::uint64_t>(sample, 0xFFFF));
}

}  // namespace ovx::sim
