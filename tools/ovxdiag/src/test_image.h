#pragma once
// One frame of the remote test and what it is held against: width x height
// 16-bit little-endian samples as the remote sends them (the end word
// 34 12 AF DE opens the last row), and the 8-bit picture the sensor
// emulator is known to put into their high bytes. Only the pattern and the
// latest frame are kept.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ovxdiag {

inline constexpr int kEmulatorSize = 256;

class TestImage {
public:
    // A frame buffer of width x height x 2 bytes and a zero-filled pattern.
    TestImage(int width, int height);

    int Width() const { return width_; }
    int Height() const { return height_; }
    std::uint8_t* Frame() { return frame_.data(); }
    const std::uint8_t* Frame() const { return frame_.data(); }
    std::size_t FrameBytes() const { return frame_.size(); }
    const std::vector<std::uint8_t>& Pattern() const { return pattern_; }
    double PatternMean() const { return patternMean_; }

    // Fills the pattern with the emulator's picture (a frame, two bars,
    // four digit shapes, an eight-step wedge) and keeps its mean. An image
    // of another size keeps a pattern of zeros.
    void GeneratePattern();

    // The first four bytes of the last row are the remote's end word.
    bool HasEndSignature() const;
    // The high bytes of rows 1 .. height-1 summed, over width x height.
    double Average() const;
    // (high byte - pattern)^2 over rows 1 .. height-1 but the end word's two
    // samples, summed in 64 bits, over width x height.
    double Mse() const;
    // Eight samples of row height-16 (columns 16, 48, .. 240) rise in equal
    // steps: each step within 20 % of the first, which must not be 0.
    bool Linearity() const;

private:
    std::uint8_t High(int row, int column) const {
        return frame_[(static_cast<std::size_t>(row) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(column)) * 2 + 1];
    }
    std::uint16_t Sample(int row, int column) const;

    int width_;
    int height_;
    std::vector<std::uint8_t> frame_;
    std::vector<std::uint8_t> pattern_;
    double patternMean_ = 0;
};

}  // namespace ovxdiag
