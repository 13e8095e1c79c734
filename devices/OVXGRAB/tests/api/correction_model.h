#pragma once
// An independent model of the correction a take applies to a raw frame with
// a 16-bit calibration whose defects have all gone into the pixel list (no
// dark frame, no equalisation), written straight from the rules: the gain
// product, the 12-to-8-bit sine ramp, and the weighted neighbour fill of
// the listed defects. The end-to-end tests predict OVX_take_xray's output
// with it.

#include <cmath>
#include <cstdint>
#include <set>
#include <vector>

namespace ovxgrab::testing {

struct ModelImage {
    int width = 0, height = 0;
    std::vector<std::uint16_t> pixels;  // row by row
};

// p' = min(0xFFFF, p × (g + 0x8000) >> 16), computed wide.
inline void ModelGain(ModelImage& image, const std::vector<std::uint16_t>& gain) {
    for (std::size_t i = 0; i < image.pixels.size(); ++i) {
        std::uint64_t product = static_cast<std::uint64_t>(image.pixels[i]) * (gain[i] + 0x8000u);
        image.pixels[i] = static_cast<std::uint16_t>(std::min<std::uint64_t>(0xFFFF, product >> 16));
    }
}

// The 4096-entry sine ramp: the angle grows by halfpi / 4095 per entry,
// with the table's own half-pi constant.
inline std::vector<std::uint8_t> ModelSineRamp() {
    const double halfPi = 1.5707863267948967;
    const double step = halfPi / 4095;
    std::vector<std::uint8_t> table(4096);
    double angle = 0;
    for (int i = 0; i < 4096; ++i) {
        table[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(static_cast<int>(std::sin(angle) * 255));
        angle += step;
    }
    return table;
}

// Replaces every listed position (row × width + column) by the weighted
// mean of its neighbours that are inside and not marked; all replacements
// are computed before any is written. `marker` is 255 for bytes, 0xFFFF for
// 16-bit samples; values equal to it never count as neighbours.
inline void ModelReplaceDefects(std::vector<std::uint16_t>& values, int width, int height,
                                const std::set<std::uint32_t>& defects, std::uint16_t marker) {
    for (std::uint32_t at : defects) values[at] = marker;
    auto counts = [&](int x, int y) {
        return x >= 0 && y >= 0 && x < width && y < height &&
               values[static_cast<std::size_t>(y) * width + x] != marker;
    };
    auto value = [&](int x, int y) { return static_cast<std::uint32_t>(values[static_cast<std::size_t>(y) * width + x]); };
    std::vector<std::pair<std::uint32_t, std::uint16_t>> replacements;
    for (std::uint32_t at : defects) {
        const int x = static_cast<int>(at % width), y = static_cast<int>(at / width);
        std::uint32_t sum = 0, total = 0;
        auto add = [&](int dx, int dy, std::uint32_t weight) {
            if (!counts(x + dx, y + dy)) return false;
            sum += weight * value(x + dx, y + dy);
            total += weight;
            return true;
        };
        add(0, -1, 10);
        add(0, 1, 10);
        const bool left = add(-1, 0, 10);
        const bool right = add(1, 0, 10);
        const bool upLeft = add(-1, -1, 7), downLeft = add(-1, 1, 7);
        const bool upRight = add(1, -1, 7), downRight = add(1, 1, 7);
        const bool up = counts(x, y - 1), down = counts(x, y + 1);
        if (!upLeft && !downLeft && !left) {
            add(-2, -1, 4);
            add(-2, 0, 5);
            add(-2, 1, 4);
        }
        if (!upRight && !downRight && !right) {
            add(2, -1, 4);
            add(2, 0, 5);
            add(2, 1, 4);
        }
        if (!upLeft && !upRight && !up) {
            add(-1, -2, 4);
            add(0, -2, 5);
            add(1, -2, 4);
        }
        if (!downLeft && !downRight && !down) {
            add(-1, 2, 4);
            add(0, 2, 5);
            add(1, 2, 4);
        }
        std::uint16_t replacement = total == 0 ? marker : static_cast<std::uint16_t>(sum / total);
        if (marker == 255) replacement &= 0xFF;
        replacements.emplace_back(at, replacement);
    }
    for (const auto& [at, replacement] : replacements) values[at] = replacement;
}

// 16-bit output: the defects are replaced on the samples shifted right by 4,
// which are shifted back, clearing the low 4 bits of every sample.
inline std::vector<std::uint16_t> Model16BitOutput(ModelImage image, const std::vector<std::uint16_t>& gain,
                                                   const std::set<std::uint32_t>& defects) {
    ModelGain(image, gain);
    for (std::uint16_t& p : image.pixels) p = static_cast<std::uint16_t>(p >> 4);
    ModelReplaceDefects(image.pixels, image.width, image.height, defects, 0xFFFF);
    for (std::uint16_t& p : image.pixels) p = static_cast<std::uint16_t>(p << 4);
    return image.pixels;
}

// 8-bit output with the default sine ramp.
inline std::vector<std::uint8_t> Model8BitOutput(ModelImage image, const std::vector<std::uint16_t>& gain,
                                                 const std::set<std::uint32_t>& defects) {
    ModelGain(image, gain);
    const std::vector<std::uint8_t> table = ModelSineRamp();
    for (std::uint16_t& p : image.pixels) p = table[p >> 4];
    ModelReplaceDefects(image.pixels, image.width, image.height, defects, 255);
    return std::vector<std::uint8_t>(image.pixels.begin(), image.pixels.end());
}

}  // namespace ovxgrab::testing
