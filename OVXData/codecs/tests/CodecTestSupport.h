// Helpers of the codec tests: test images, image data sets, PGM/PPM files
// and error measures; the scratch folder, file bytes and peer tools are the
// toolkit tests' own.
#pragma once

#include "TestImages.h"
#include "TestSupport.h"
#include "codecs/PixelCodecs.h"
#include "dicom/DicomFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace codectest {

using dicomtest::Bytes;
using dicomtest::HaveTool;
using dicomtest::ReadBytes;
using dicomtest::RunTool;
using dicomtest::ScratchDir;
using dicomtest::ToString;
using dicomtest::WriteBytes;

// Every test process registers the codecs once, as the data server does.
inline void UseCodecs()
{
    static const bool registered = (RegisterPixelCodecs(), true);
    (void)registered;
}

// An image as the toolkit holds it: rows top first, samples interleaved,
// bytes up to 8 bits, little-endian 16-bit words above.
struct TestImage {
    std::uint32_t columns = 0;
    std::uint32_t rows = 0;
    std::uint32_t components = 1;
    std::uint32_t bitsStored = 8;
    Bytes pixels;

    std::uint32_t BytesPerSample() const { return bitsStored > 8 ? 2 : 1; }
    std::size_t Samples() const { return static_cast<std::size_t>(columns) * rows * components; }
    std::uint32_t Sample(std::size_t i) const
    {
        return BytesPerSample() == 1 ? pixels[i] : pixels[2 * i] | static_cast<std::uint32_t>(pixels[2 * i + 1]) << 8;
    }
    void SetSample(std::size_t i, std::uint32_t value)
    {
        if (BytesPerSample() == 1) {
            pixels[i] = static_cast<std::uint8_t>(value);
        } else {
            pixels[2 * i] = static_cast<std::uint8_t>(value);
            pixels[2 * i + 1] = static_cast<std::uint8_t>(value >> 8);
        }
    }
    std::uint32_t Sample(std::uint32_t x, std::uint32_t y, std::uint32_t c) const
    {
        return Sample((static_cast<std::size_t>(y) * columns + x) * components + c);
    }
};

// Smooth shapes with a little deterministic noise, as an x-ray or a
// photograph has: lossy codecs keep them well, and each row, column and
// component differs, so flips and swaps show.
inline TestImage MakeTestImage(std::uint32_t columns, std::uint32_t rows, std::uint32_t components,
                               std::uint32_t bitsStored, std::uint32_t seed = 11)
{
    TestImage image;
    image.columns = columns;
    image.rows = rows;
    image.components = components;
    image.bitsStored = bitsStored;
    image.pixels.assign(image.Samples() * image.BytesPerSample(), 0);
    const double top = std::ldexp(1.0, static_cast<int>(bitsStored)) - 1;
    std::uint32_t state = seed;
    for (std::uint32_t y = 0; y < rows; ++y)
        for (std::uint32_t x = 0; x < columns; ++x)
            for (std::uint32_t c = 0; c < components; ++c) {
                state = state * 1664525u + 1013904223u;
                const double u = static_cast<double>(x) / columns, v = static_cast<double>(y) / rows;
                double level = 0.15 + 0.55 * u * (1 - 0.4 * c) + 0.25 * v + 0.05 * std::sin(12 * u + 3 * c);
                const double dx = u - 0.6, dy = v - 0.4;
                if (dx * dx + dy * dy < 0.03)
                    level = 0.9 - 0.2 * c;
                level += ((state >> 24) / 255.0 - 0.5) * 0.01;
                image.SetSample((static_cast<std::size_t>(y) * columns + x) * components + c,
                                static_cast<std::uint32_t>(std::clamp(level, 0.0, 1.0) * top + 0.5));
            }
    return image;
}

// Peak signal-to-noise ratio in dB of b against a over the first samples.
inline double Psnr(const TestImage& a, const Bytes& bPixels)
{
    TestImage b = a;
    b.pixels = bPixels;
    b.pixels.resize(a.pixels.size(), 0);
    double squares = 0;
    for (std::size_t i = 0; i < a.Samples(); ++i) {
        const double d = static_cast<double>(a.Sample(i)) - b.Sample(i);
        squares += d * d;
    }
    if (squares == 0)
        return 1000;
    const double top = std::ldexp(1.0, static_cast<int>(a.bitsStored)) - 1;
    return 10 * std::log10(top * top * a.Samples() / squares);
}

inline std::uint32_t MaxDifference(const TestImage& layout, const Bytes& a, const Bytes& b)
{
    TestImage x = layout, y = layout;
    x.pixels = a;
    y.pixels = b;
    x.pixels.resize(layout.pixels.size(), 0);
    y.pixels.resize(layout.pixels.size(), 0);
    std::uint32_t largest = 0;
    for (std::size_t i = 0; i < layout.Samples(); ++i) {
        const std::uint32_t p = x.Sample(i), q = y.Sample(i);
        largest = std::max(largest, p > q ? p - q : q - p);
    }
    return largest;
}

// colour -1: the image's own colour code (1 grey, 2 RGB).
inline CodecParams CompressParams(const TestImage& image, std::uint32_t* outputLength, int colour = -1)
{
    CodecParams params;
    params.input = image.pixels.data();
    params.inputLength = static_cast<std::uint32_t>(image.pixels.size());
    params.outputLength = outputLength;
    params.columns = image.columns;
    params.rows = image.rows;
    params.bitsAllocated = static_cast<std::uint8_t>(8 * image.BytesPerSample());
    params.bitsStored = static_cast<std::uint8_t>(image.bitsStored);
    params.highBit = static_cast<std::uint8_t>(image.bitsStored - 1);
    params.colour = colour >= 0 ? static_cast<std::uint32_t>(colour) : image.components == 3 ? kColourRGB : kColourGrey;
    return params;
}

// Compresses through the toolkit's dispatch; empty on failure.
inline Bytes Compress(const TestImage& image, TransferSyntax syntax, int colour = -1)
{
    UseCodecs();
    std::uint32_t length = 0;
    CodecParams params = CompressParams(image, &length, colour);
    if (!PixelCodec(syntax).Compress(params) || !params.output)
        return {};
    Bytes bytes(params.output, params.output + length);
    delete[] params.output;
    return bytes;
}

// Decompresses through the toolkit's dispatch into an array of the expected
// length (padded to even, as the reader does); empty on failure.
inline Bytes Decompress(const Bytes& compressed, const TestImage& layout, TransferSyntax syntax,
                        const char* implementationClassUid = nullptr, std::size_t expected = 0)
{
    UseCodecs();
    if (expected == 0)
        expected = layout.pixels.size() + (layout.pixels.size() & 1);
    Bytes output(expected, 0xCD);
    std::uint32_t length = static_cast<std::uint32_t>(expected);
    CodecParams params;
    params.output = output.data();
    params.input = compressed.data();
    params.inputLength = static_cast<std::uint32_t>(compressed.size());
    params.outputLength = &length;
    params.columns = layout.columns;
    params.rows = layout.rows;
    params.bitsAllocated = static_cast<std::uint8_t>(8 * layout.BytesPerSample());
    params.bitsStored = static_cast<std::uint8_t>(layout.bitsStored);
    params.highBit = static_cast<std::uint8_t>(layout.bitsStored - 1);
    params.bytesPerSample = layout.BytesPerSample();
    params.implementationClassUid = implementationClassUid;
    if (!PixelCodec(syntax).Decompress(params))
        return {};
    return output;
}

// A data set of the image pixel module around the image's pixels.
inline DicomDataSet MakeImageSet(const TestImage& image, TransferSyntax syntax)
{
    return dicomtest::MakeImage(static_cast<std::uint16_t>(image.rows), static_cast<std::uint16_t>(image.columns),
                                static_cast<std::uint16_t>(8 * image.BytesPerSample()),
                                image.components == 3 ? "RGB" : "MONOCHROME2", image.pixels, syntax,
                                static_cast<std::uint16_t>(image.bitsStored));
}

inline Bytes PixelsOf(const DicomDataSet& set)
{
    const DicomValuePtr value = set.GetElement(kPixelDataTag);
    if (!value || !value->data || value->length == kUndefinedLength)
        return {};
    return Bytes(value->data.get(), value->data.get() + value->length);
}

// ---- Byte strings and JP2 files built box by box -----------------------------------------------

inline Bytes Joined(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

inline Bytes Big32(std::uint32_t value)
{
    return {static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
            static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
}

inline void PutBox(Bytes& file, const char* type, const Bytes& contents)
{
    const Bytes length = Big32(static_cast<std::uint32_t>(8 + contents.size()));
    file.insert(file.end(), length.begin(), length.end());
    file.insert(file.end(), type, type + 4);
    file.insert(file.end(), contents.begin(), contents.end());
}

// Signature, file type and header boxes of a JP2 file of the image (grey
// or sRGB), ready for a code stream box.
inline Bytes Jp2Boxes(const TestImage& image)
{
    Bytes file = {0x00, 0x00, 0x00, 0x0C, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A};
    PutBox(file, "ftyp", Joined({{'j', 'p', '2', ' '}, Big32(0), {'j', 'p', '2', ' '}}));
    Bytes header;
    PutBox(header, "ihdr",
           Joined({Big32(image.rows), Big32(image.columns),
                   {0, static_cast<std::uint8_t>(image.components), static_cast<std::uint8_t>(image.bitsStored - 1),
                    7, 0, 0}}));
    PutBox(header, "colr", Joined({{1, 0, 0}, Big32(image.components == 3 ? 16 : 17)}));
    PutBox(file, "jp2h", header);
    return file;
}

inline Bytes Jp2File(const TestImage& image, const Bytes& stream)
{
    Bytes file = Jp2Boxes(image);
    PutBox(file, "jp2c", stream);
    return file;
}

inline std::string Quote(const std::string& path) { return "'" + path + "'"; }

#define REQUIRE_TOOL(name)                                                      \
    do {                                                                        \
        if (!::codectest::HaveTool(name))                                       \
            GTEST_SKIP() << "peer tool " << (name) << " is not installed";     \
    } while (0)

// PGM (one component) or PPM (three) with a maxval of 2^bits - 1; 16-bit
// samples big-endian, as the format says.
inline void WritePnm(const std::string& file, const TestImage& image)
{
    std::string header = (image.components == 3 ? "P6\n" : "P5\n") + std::to_string(image.columns) + " " +
                         std::to_string(image.rows) + "\n" + std::to_string((1u << image.bitsStored) - 1) + "\n";
    Bytes bytes(header.begin(), header.end());
    for (std::size_t i = 0; i < image.Samples(); ++i) {
        const std::uint32_t v = image.Sample(i);
        if (image.BytesPerSample() == 2)
            bytes.push_back(static_cast<std::uint8_t>(v >> 8));
        bytes.push_back(static_cast<std::uint8_t>(v));
    }
    WriteBytes(file, bytes);
}

// Reads a binary PGM/PPM into the toolkit's pixel layout; false when the
// file is not one.
inline bool ReadPnm(const std::string& file, TestImage& image)
{
    const Bytes bytes = ReadBytes(file);
    std::size_t at = 0;
    auto token = [&]() {
        while (at < bytes.size() && (std::isspace(bytes[at]) || bytes[at] == '#')) {
            if (bytes[at] == '#')
                while (at < bytes.size() && bytes[at] != '\n')
                    ++at;
            else
                ++at;
        }
        std::string text;
        while (at < bytes.size() && !std::isspace(bytes[at]))
            text.push_back(static_cast<char>(bytes[at++]));
        return text;
    };
    const std::string magic = token();
    if (magic != "P5" && magic != "P6")
        return false;
    image.components = magic == "P6" ? 3 : 1;
    image.columns = static_cast<std::uint32_t>(std::stoul(token()));
    image.rows = static_cast<std::uint32_t>(std::stoul(token()));
    const std::uint32_t maxval = static_cast<std::uint32_t>(std::stoul(token()));
    ++at;
    image.bitsStored = 1;
    while ((1u << image.bitsStored) - 1 < maxval)
        ++image.bitsStored;
    if (image.bitsStored < 8)
        image.bitsStored = 8;
    const std::size_t width = maxval > 255 ? 2 : 1;
    image.pixels.assign(image.Samples() * image.BytesPerSample(), 0);
    if (bytes.size() < at + image.Samples() * width)
        return false;
    for (std::size_t i = 0; i < image.Samples(); ++i)
        image.SetSample(i, width == 2 ? bytes[at + 2 * i] << 8 | bytes[at + 2 * i + 1] : bytes[at + i]);
    return true;
}

}  // namespace codectest
