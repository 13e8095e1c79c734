// The picture that the sensor emulator puts into the high bytes of its
// frames: a frame, two bars, four digit shapes and an eight-step wedge.
#include <ovx/sim/remote.h>

#include <algorithm>
#include <array>

namespace ovx::sim {

namespace {

struct Run {
    std::uint8_t value;
    std::uint8_t length;  // 0 stands for 256
};
struct Band {
    int first, last;
    std::array<Run, 9> runs;
};

// Rows of the pattern as runs of value x length from the left.
constexpr Band kBands[] = {
    {0, 7, {{{48, 96}, {208, 64}, {48, 96}}}},
    {8, 15, {{{48, 96}, {32, 64}, {48, 96}}}},
    {16, 20, {{{48, 0}}}},
    {21, 48, {{{48, 40}, {64, 176}, {48, 40}}}},
    {49, 112, {{{208, 8}, {32, 8}, {48, 24}, {64, 176}, {48, 24}, {32, 8}, {208, 8}}}},
    {113, 152, {{{48, 40}, {64, 176}, {48, 40}}}},
    {153, 164, {{{48, 0}}}},
    {165, 172, {{{48, 56}, {208, 8}, {48, 24}, {208, 40}, {48, 8}, {208, 40}, {48, 24}, {208, 8}, {48, 48}}}},
    {173, 180, {{{48, 56}, {208, 8}, {48, 24}, {208, 8}, {48, 72}, {208, 8}, {48, 24}, {208, 8}, {48, 48}}}},
    {181, 188, {{{48, 56}, {208, 8}, {48, 24}, {208, 40}, {48, 8}, {208, 40}, {48, 24}, {208, 8}, {48, 48}}}},
    {189, 196, {{{48, 56}, {208, 8}, {48, 24}, {208, 8}, {48, 40}, {208, 8}, {48, 56}, {208, 8}, {48, 48}}}},
    {197, 204, {{{48, 40}, {208, 40}, {48, 8}, {208, 40}, {48, 8}, {208, 40}, {48, 8}, {208, 40}, {48, 32}}}},
    {205, 223, {{{48, 0}}}},
    {224, 255, {{{16, 32}, {38, 32}, {60, 32}, {82, 32}, {104, 32}, {126, 32}, {148, 32}, {240, 32}}}},
};

std::array<std::array<std::uint8_t, 256>, 256> MakePattern() {
    std::array<std::array<std::uint8_t, 256>, 256> image{};
    for (const auto& band : kBands) {
        for (int row = band.first; row <= band.last; ++row) {
            int column = 0;
            for (const auto& run : band.runs) {
                int length = run.length == 0 ? (run.value ? 256 : 0) : run.length;
                for (int i = 0; i < length && column < 256; ++i) image[row][column++] = run.value;
            }
        }
    }
    return image;
}

}  // namespace

std::uint8_t EmulatorPattern(int row, int column) {
    static const auto pattern = MakePattern();
    return pattern[static_cast<unsigned>(row) & 255][static_cast<unsigned>(column) & 255];
}

std::uint8_t EmulatorHighByte(std::uint32_t seed, int amplitude, std::uint32_t frame, int row, int column) {
    const int pattern = EmulatorPattern(row, column);
    if (amplitude <= 0) return static_cast<std::uint8_t>(pattern);
    // One splitmix64 step over the sample's coordinates: a value that a test
    // can compute for any sample without replaying a generator.
    std::uint64_t z = (std::uint64_t{seed} << 32 | frame) * 0x9E3779B97F4A7C15ull +
                      (static_cast<std::uint64_t>(static_cast<std::uint32_t>(row)) << 16 |
                       (static_cast<std::uint32_t>(column) & 0xFFFF));
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    const int span = 2 * amplitude + 1;
    const int value = pattern + static_cast<int>(z % static_cast<std::uint64_t>(span)) - amplitude;
    return static_cast<std::uint8_t>(std::clamp(value, 0, 255));
}

}  // namespace ovx::sim

namespace ovx::sim {

std::uint16_t PicturePixel(int technology, int width, int height, int row, int column) {
    if (technology == 9) return static_cast<std::uint16_t>(EmulatorPattern(row, column) << 8);
    // A soft gradient with a brighter disc in the middle.
    int dx = column - width / 2, dy = row - height / 2;
    int radius = std::min(width, height) / 3;
    std::uint32_t value = 0x1000 + static_cast<std::uint32_t>(row * 0x2000 / height + column * 0x1000 / width);
    if (dx * dx + dy * dy < radius * radius) value += 0x4000;
    return static_cast<std::uint16_t>(std::min<std::uint32_t>(value, 0xFFF0));
}

}  // namespace ovx::sim
