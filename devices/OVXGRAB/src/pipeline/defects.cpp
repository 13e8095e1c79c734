// Replacement of a sensor's defective pixels, columns and rows from the
// cached calibration: listed pixels from their neighbours, the columns and
// rows that did not fit into the pixel list by interpolation.
#include "pipeline/calibration.h"
#include "pipeline/pipeline.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>

namespace ovxgrab {

namespace {

template <typename Pixel>
struct Image {
    Pixel* pixels;
    int width;
    int height;
    Pixel marker;

    // The value at (x, y) when it lies inside the image and is not marked.
    // Inside: the caller knows that it does (two pixels from every edge).
    template <bool Inside>
    bool Counts(int x, int y, std::uint32_t& value) const {
        if (!Inside && (x < 0 || y < 0 || x >= width || y >= height)) return false;
        const Pixel v = pixels[static_cast<std::size_t>(y) * width + x];
        if (v == marker) return false;
        value = v;
        return true;
    }
};

struct Neighbour {
    int dx;
    int dy;
    std::uint32_t weight;
};

// Weighted mean of the neighbours that count: direct ones weigh 10, diagonal
// ones 7; a side whose three near neighbours all miss reaches one step
// further on that side (4, 5, 4).
template <typename Pixel, bool Inside>
Pixel FillFromNeighbours(const Image<Pixel>& image, int x, int y) {
    std::uint32_t sum = 0;
    std::uint32_t total = 0;
    auto take = [&](int dx, int dy, std::uint32_t weight) {
        std::uint32_t v = 0;
        if (!image.template Counts<Inside>(x + dx, y + dy, v)) return false;
        sum += weight * v;
        total += weight;
        return true;
    };
    const bool up = take(0, -1, 10);
    const bool down = take(0, 1, 10);
    const bool left = take(-1, 0, 10);
    const bool right = take(1, 0, 10);
    const bool upLeft = take(-1, -1, 7);
    const bool downLeft = take(-1, 1, 7);
    const bool upRight = take(1, -1, 7);
    const bool downRight = take(1, 1, 7);
    if (!upLeft && !downLeft && !left) {
        take(-2, -1, 4);
        take(-2, 0, 5);
        take(-2, 1, 4);
    }
    if (!upRight && !downRight && !right) {
        take(2, -1, 4);
        take(2, 0, 5);
        take(2, 1, 4);
    }
    if (!upLeft && !upRight && !up) {
        take(-1, -2, 4);
        take(0, -2, 5);
        take(1, -2, 4);
    }
    if (!downLeft && !downRight && !down) {
        take(-1, 2, 4);
        take(0, 2, 5);
        take(1, 2, 4);
    }
    if (total == 0) return image.marker;
    return static_cast<Pixel>(static_cast<std::uint16_t>(sum / total));
}

// The run of consecutive list entries around index c: [first, last].
void RunAround(const std::vector<std::uint16_t>& sorted, int c, int& first, int& last) {
    auto contains = [&](int v) { return v >= 0 && std::binary_search(sorted.begin(), sorted.end(), v); };
    first = c;
    while (contains(first - 1)) --first;
    last = c;
    while (contains(last + 1)) ++last;
}

// Interpolates the remaining bad lines across one direction. count is the
// number of lines (columns: width), length the samples along a line
// (columns: height); at(line, i) addresses sample i of a line.
template <typename Pixel, typename At>
void InterpolateLines(const std::vector<std::uint16_t>& lines, int count, int length, At at) {
    for (std::uint16_t c : lines) {
        if (c >= count) continue;
        int first = 0;
        int last = 0;
        RunAround(lines, c, first, last);
        const int left = first - 1;            // -1: none
        const int right = last >= count - 1 ? -1 : last + 1;
        if (left < 0 && right < 0) continue;
        if (left < 0) {
            for (int i = 0; i < length; ++i) *at(c, i) = *at(right, i);
        } else if (right < 0) {
            for (int i = 0; i < length; ++i) *at(c, i) = *at(left, i);
        } else {
            const double span = static_cast<double>(right - left);
            const double wl = 1.0 - (c - left) / span;
            const double wr = 1.0 - (right - c) / span;
            for (int i = 0; i < length; ++i)
                *at(c, i) = static_cast<Pixel>(std::trunc(wr * *at(right, i) + wl * *at(left, i)));
        }
    }
}

template <typename Pixel>
void Replace(Pixel* pixels, int width, int height, Pixel marker) {
    const CalibrationRecord* record = CachedCalibration();
    if (record == nullptr || pixels == nullptr || width < 1 || height < 1) return;
    const std::size_t w = static_cast<std::size_t>(width);
    const std::size_t n = w * static_cast<std::size_t>(height);

    // Mark every defect first, so that no defect counts as a neighbour.
    for (std::uint16_t x : record->badColumns)
        if (x < width)
            for (std::size_t y = 0; y < static_cast<std::size_t>(height); ++y) pixels[y * w + x] = marker;
    for (std::uint16_t y : record->badRows)
        if (y < height) std::fill(pixels + y * w, pixels + (y + 1) * w, marker);
    for (std::uint32_t p : record->badPixels)
        if (p < n) pixels[p] = marker;

    // All replacements are computed before any is written.
    const std::vector<std::uint32_t>& list = record->badPixels;
    std::unique_ptr<Pixel[]> values(new (std::nothrow) Pixel[list.size() + 1]);
    if (values) {
        const Image<Pixel> image{pixels, width, height, marker};
        for (std::size_t k = 0; k < list.size(); ++k) {
            const std::uint32_t p = list[k];
            if (p >= n) continue;
            if (pixels[p] != marker) {
                values[k] = pixels[p];
                continue;
            }
            const int x = static_cast<int>(p % w);
            const int y = static_cast<int>(p / w);
            const bool inside = x >= 2 && y >= 2 && x < width - 2 && y < height - 2;
            values[k] = inside ? FillFromNeighbours<Pixel, true>(image, x, y)
                               : FillFromNeighbours<Pixel, false>(image, x, y);
        }
        for (std::size_t k = 0; k < list.size(); ++k)
            if (list[k] < n) pixels[list[k]] = values[k];
    }

    InterpolateLines<Pixel>(record->badColumns, width, height,
                            [&](int column, int row) { return pixels + static_cast<std::size_t>(row) * w + column; });
    InterpolateLines<Pixel>(record->badRows, height, width,
                            [&](int row, int column) { return pixels + static_cast<std::size_t>(row) * w + column; });
}

}  // namespace

void ReplaceDefects(std::uint8_t* pixels, int width, int height) {
    Replace<std::uint8_t>(pixels, width, height, 0xFF);
}

void ReplaceDefects(std::uint16_t* pixels, int width, int height) {
    Replace<std::uint16_t>(pixels, width, height, 0xFFFF);
}

}  // namespace ovxgrab
