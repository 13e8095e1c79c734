/*
 * Holds one frame of the remote test as raw little-endian 16-bit samples beside the 8-bit picture
 * the emulator should produce, and measures the frame against it. Callers fill the buffer from
 * Frame(). GeneratePattern draws the picture from run-length bands, but only for a 256 by 256
 * image. Average, Mse and Linearity read the high byte or the whole sample at a row and column.
 * HasEndSignature looks at the start of the last row.
 */
#include "test_image.h"

#include <algorithm>
#include <cstdlib>

namespace ovxdiag {
namespace {

// One horizontal stretch of equal pattern values, starting where the previous run of the row
// ended.
struct Run {
    std::uint8_t value;
    int length;
};
// All rows from first to last inclusive share the same runs, and each band's run lengths add up to
// 256, one full row.
struct Band {
    int first, last;  // rows
    std::vector<Run> runs;
};

// The emulator's picture, rows top to bottom, each row as runs from the left.
const std::vector<Band>& EmulatorBands() {
    // The bands are not in row order. That does not matter, because each band writes only its own
    // rows, and together they cover rows 0 to 255 once.
    static const std::vector<Band> bands = {
        {0, 7, {{48, 96}, {208, 64}, {48, 96}}},
        {8, 15, {{48, 96}, {32, 64}, {48, 96}}},
        {16, 20, {{48, 256}}},
        {21, 48, {{48, 40}, {64, 176}, {48, 40}}},
        {49, 112, {{208, 8}, {32, 8}, {48, 24}, {64, 176}, {48, 24}, {32, 8}, {208, 8}}},
        {113, 152, {{48, 40}, {64, 176}, {48, 40}}},
        {153, 164, {{48, 256}}},
        {165, 172, {{48, 56}, {208, 8}, {48, 24}, {208, 40}, {48, 8}, {208, 40}, {48, 24}, {208, 8}, {48, 48}}},
        {181, 188, {{48, 56}, {208, 8}, {48, 24}, {208, 40}, {48, 8}, {208, 40}, {48, 24}, {208, 8}, {48, 48}}},
        {173, 180, {{48, 56}, {208, 8}, {48, 24}, {208, 8}, {48, 72}, {208, 8}, {48, 24}, {208, 8}, {48, 48}}},
        {189, 196, {{48, 56}, {208, 8}, {48, 24}, {208, 8}, {48, 40}, {208, 8}, {48, 56}, {208, 8}, {48, 48}}},
        {197, 204, {{48, 40}, {208, 40}, {48, 8}, {208, 40}, {48, 8}, {208, 40}, {48, 8}, {208, 40}, {48, 32}}},
        {205, 223, {{48, 256}}},
        {224, 255, {{16, 32}, {38, 32}, {60, 32}, {82, 32}, {104, 32}, {126, 32}, {148, 32}, {240, 32}}},
    };
    return bands;
}

constexpr std::uint8_t kEndWord[4] = {0x34, 0x12, 0xAF, 0xDE};
constexpr int kLinearitySamples = 8;
constexpr int kLinearityRowFromBottom = 16;
constexpr double kLinearityTolerancePercent = 20;

}  // namespace

// Negative sizes become 0 and give empty buffers; both buffers start zeroed.
TestImage::TestImage(int width, int height)
    : width_(std::max(width, 0)),
      height_(std::max(height, 0)),
      frame_(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_) * 2, 0),
      pattern_(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_), 0) {}

void TestImage::GeneratePattern() {
    if (width_ != kEmulatorSize || height_ != kEmulatorSize) return;
    for (const Band& band : EmulatorBands())
        for (int row = band.first; row <= band.last; ++row) {
            std::size_t at = static_cast<std::size_t>(row) * kEmulatorSize;
            for (const Run& run : band.runs) {
                // The runs of a row total 256, so the fill ends exactly where the next row starts.
                std::fill_n(pattern_.begin() + static_cast<std::ptrdiff_t>(at), run.length, run.value);
                at += static_cast<std::size_t>(run.length);
            }
        }
    std::uint64_t sum = 0;
    for (std::uint8_t value : pattern_) sum += value;
    patternMean_ = static_cast<double>(sum) / static_cast<double>(pattern_.size());
}

bool TestImage::HasEndSignature() const {
    // The end word is four bytes, which is two samples, so a row narrower than two samples cannot
    // hold it.
    if (height_ < 1 || width_ < 2) return false;
    return std::equal(std::begin(kEndWord), std::end(kEndWord),
                      frame_.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(height_ - 1) * width_ * 2));
}

double TestImage::Average() const {
    if (width_ == 0 || height_ == 0) return 0;
    std::uint64_t sum = 0;
    for (int row = 1; row < height_; ++row)
        for (int column = 0; column < width_; ++column) sum += High(row, column);
    return static_cast<double>(sum) / (static_cast<double>(width_) * height_);
}

double TestImage::Mse() const {
    if (width_ == 0 || height_ == 0) return 0;
    // 255^2 x 640 x 900 does not fit in 32 bits.
    std::uint64_t sum = 0;
    for (int row = 1; row < height_; ++row)
        for (int column = row == height_ - 1 ? 2 : 0; column < width_; ++column) {
            const int difference =
                High(row, column) - pattern_[static_cast<std::size_t>(row) * static_cast<std::size_t>(width_) + column];
            sum += static_cast<std::uint64_t>(difference * difference);
        }
    return static_cast<double>(sum) / (static_cast<double>(width_) * height_);
}

std::uint16_t TestImage::Sample(int row, int column) const {
    const std::size_t at = (static_cast<std::size_t>(row) * static_cast<std::size_t>(width_) + column) * 2;
    // Little-endian: the bytes 0x34 then 0x12 give 0x1234.
    return static_cast<std::uint16_t>(frame_[at] | frame_[at + 1] << 8);
}

bool TestImage::Linearity() const {
    // For a 256-row frame this is row 240, inside the last band, and columns 16, 48 .. 240 fall in
    // the middle of its 32-wide runs.
    const int row = height_ - kLinearityRowFromBottom;
    const int lastColumn = 16 + 32 * (kLinearitySamples - 1);
    // The last column sampled is 16 + 32 x 7 = 240, so the frame needs at least 241 columns and 16
    // rows.
    if (row < 0 || width_ <= lastColumn) return false;
    int samples[kLinearitySamples];
    for (int i = 0; i < kLinearitySamples; ++i) samples[i] = Sample(row, 16 + 32 * i);
    const int first = samples[1] - samples[0];
    // A flat first step would be a division by zero below.
    if (first == 0) return false;
    for (int i = 1; i < kLinearitySamples; ++i) {
        // A falling first step makes every quotient negative: nothing exceeds the tolerance.
        const double departure = std::abs(samples[i] - samples[i - 1] - first) / static_cast<double>(first) * 100;
        // Example: with a first step of 1000, a later step of 1200 departs by exactly 20 % and
        // passes, while 1201 fails.
        if (departure > kLinearityTolerancePercent) return false;
    }
    return true;
}

}  // namespace ovxdiag
