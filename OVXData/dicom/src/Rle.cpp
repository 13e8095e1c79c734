/*
 * Implements RLE pixel coding: PackBits-coded segments behind a 64-byte header that holds the
 * segment count and up to 15 little-endian segment offsets. RleCompress splits each sample into
 * byte planes, most significant first, and codes each plane as one segment. RleDecompress checks
 * the header. It then either scatters those planes back into interleaved little-endian samples, or
 * decodes other arrangements one segment after another. Damaged runs shorten a segment rather than
 * fail the call.
 */
#include "dicom/PixelCodec.h"

#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace {

// 4 bytes of count plus 15 offsets of 4 bytes each.
constexpr std::uint32_t kHeaderSize = 64;
constexpr std::uint32_t kMaxSegments = 15;

std::uint32_t ReadLE32(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

void WriteLE32(std::uint8_t* p, std::uint32_t v)
{
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
    p[3] = static_cast<std::uint8_t>(v >> 24);
}

std::uint32_t SamplesFor(const CodecParams& params) { return params.colour == kColourRGB ? 3 : 1; }

std::uint32_t BytesPerSample(std::uint32_t bitsAllocated) { return (bitsAllocated + 7) / 8; }

}  // namespace

// Output must hold the worst case for count bytes; RleCompress sizes it with PackBitsBound. A run
// of 2 to 128 equal bytes becomes the control 1 - run and the byte, e.g. five 0x07 bytes give 0xFC
// 0x07. Anything else becomes a literal: the control length - 1 followed by its bytes.
bool PackBitsEncode(std::uint8_t* output, const std::uint8_t* input, std::uint32_t count,
                    std::uint32_t& outputLength)
{
    std::uint8_t* out = output;
    std::uint32_t p = 0;
    while (p < count) {
        const std::uint8_t first = input[p];
        std::uint32_t run = 1;
        while (p + run < count && run < 128 && input[p + run] == first)
            ++run;
        if (run >= 2) {
            *out++ = static_cast<std::uint8_t>(1 - static_cast<int>(run));
            *out++ = first;
            p += run;
            continue;
        }
        // A literal run ends after the first byte that equals its successor
        // (that byte included), at 128 bytes, or at the end of the input.
        std::uint32_t length = 1;
        // E.g. A B C C: the literal takes A, B and C (control 2) and stops, then the last C goes
        // out as a literal of one.
        while (p + length < count && length < 128) {
            const std::uint32_t q = p + length;
            ++length;
            if (q + 1 < count && input[q] == input[q + 1])
                break;
        }
        *out++ = static_cast<std::uint8_t>(length - 1);
        std::memcpy(out, input + p, length);
        out += length;
        p += length;
    }
    std::uint32_t produced = static_cast<std::uint32_t>(out - output);
    // Segments are kept to an even length with a zero byte; PackBitsDecode reads it as a literal
    // control, finds no byte after it and stops.
    if (produced & 1)
        output[produced++] = 0;
    outputLength = produced;
    return true;
}

// capacity is the room in output on entry and the bytes produced on return. Control 0..127 copies
// that many plus one literal bytes, -1..-127 repeats the next byte 1 - n times, and -128 is
// skipped. Always returns true: input ending, or a run that would pass the input or the capacity,
// just stops decoding.
bool PackBitsDecode(std::uint8_t* output, const std::uint8_t* input, std::uint32_t inputLength,
                    std::uint32_t& capacity)
{
    std::uint32_t in = 0;
    std::uint32_t produced = 0;
    while (in < inputLength && produced < capacity) {
        const int n = static_cast<std::int8_t>(input[in++]);
        if (n >= 0) {
            const std::uint32_t length = static_cast<std::uint32_t>(n) + 1;
            // A damaged run (past the input or the capacity) ends the segment.
            if (length > inputLength - in || length > capacity - produced)
                break;
            std::memcpy(output + produced, input + in, length);
            in += length;
            produced += length;
        } else if (n != -128) {
            const std::uint32_t length = static_cast<std::uint32_t>(1 - n);
            if (in >= inputLength || length > capacity - produced)
                break;
            std::memset(output + produced, input[in++], length);
            produced += length;
        }
    }
    capacity = produced;
    return true;
}

bool RleCompress(CodecParams& params)
{
    if (!params.input || !params.outputLength)
        return false;
    const std::uint32_t samples = SamplesFor(params);
    const std::uint32_t bytes = BytesPerSample(params.bitsAllocated);
    const std::uint64_t pixels = static_cast<std::uint64_t>(params.rows) * params.columns;
    const std::uint64_t planeSize = pixels;
    const std::uint64_t needed = pixels * samples * bytes;
    const std::uint32_t segments = samples * bytes;
    // At most 15 segments: 16-bit RGB needs 6, while 64-bit RGB (24) is refused.
    if (pixels == 0 || bytes == 0 || segments > kMaxSegments || needed > kMaxPixelBytes ||
        needed > params.inputLength)
        return false;

    // One segment per byte plane: for each sample in order, its bytes from
    // the most significant down. Samples are stored little endian.
    const std::uint64_t bound = kHeaderSize + segments * PackBitsBound(planeSize);
    std::unique_ptr<std::uint8_t[]> out(new (std::nothrow) std::uint8_t[bound]);
    std::unique_ptr<std::uint8_t[]> plane;
    // With a single segment (8-bit grey) the input is coded directly, without a plane copy.
    if (segments > 1)
        plane.reset(new (std::nothrow) std::uint8_t[planeSize]);
    if (!out || (segments > 1 && !plane))
        return false;
    std::memset(out.get(), 0, kHeaderSize);
    WriteLE32(out.get(), segments);

    std::uint64_t offset = kHeaderSize;
    const std::uint32_t stride = samples * bytes;
    for (std::uint32_t s = 0; s < segments; ++s) {
        const std::uint8_t* source = params.input;
        if (segments > 1) {
            // Segment s takes sample s / bytes and byte bytes - 1 - s % bytes. For 16-bit RGB, s =
            // 0 is sample 0's high byte, s = 1 its low byte, and s = 2 sample 1's high byte.
            const std::uint32_t sample = s / bytes;
            const std::uint32_t byte = bytes - 1 - s % bytes;
            const std::uint8_t* from = params.input + sample * bytes + byte;
            std::uint8_t* to = plane.get();
            // Stepping by the pixel stride (6 for 16-bit RGB) gathers that byte from every pixel.
            for (std::uint64_t i = 0; i < planeSize; ++i, from += stride)
                to[i] = *from;
            source = plane.get();
        }
        WriteLE32(out.get() + 4 + 4 * s, static_cast<std::uint32_t>(offset));
        std::uint32_t length = 0;
        PackBitsEncode(out.get() + offset, source, static_cast<std::uint32_t>(planeSize), length);
        offset += length;
    }
    // Ownership of the buffer passes to the caller through params.output.
    params.output = out.release();
    *params.outputLength = static_cast<std::uint32_t>(offset);
    return true;
}

bool RleDecompress(CodecParams& params)
{
    // *params.outputLength gives the expected decoded size on entry and is not updated.
    if (!params.output || !params.input || !params.outputLength || params.inputLength < kHeaderSize)
        return false;
    const std::uint32_t expected = *params.outputLength;
    const std::uint8_t* input = params.input;
    const std::uint32_t count = ReadLE32(input);
    if (count == 0 || count > kMaxSegments)
        return false;

    // One slot more than the count: offsets[count] is set to the fragment end, so segment s always
    // spans offsets[s] to offsets[s + 1].
    std::uint32_t offsets[kMaxSegments + 1];
    for (std::uint32_t k = 0; k < count; ++k) {
        offsets[k] = ReadLE32(input + 4 + 4 * k);
        // Offsets must point past the header, into the fragment, and rise.
        if (offsets[k] < kHeaderSize || offsets[k] > params.inputLength ||
            (k > 0 && offsets[k] < offsets[k - 1]))
            return false;
    }
    offsets[count] = params.inputLength;
    // Zeroed first, so bytes that a short or damaged segment leaves out read as 0.
    std::memset(params.output, 0, expected);

    const std::uint32_t bytes = params.bytesPerSample ? params.bytesPerSample : 1;
    const std::uint64_t pixels = static_cast<std::uint64_t>(params.rows) * params.columns;
    // The sample count is not given, so it is inferred from the size. For 512 x 512 with 2 bytes,
    // 1,572,864 expected bytes mean 3 samples and 524,288 mean 1.
    const std::uint64_t samples = (pixels > 0 && expected >= 3 * pixels * bytes) ? 3 : 1;

    // A single segment always takes the sequential path below.
    if (count > 1 && count == samples * bytes && pixels * samples * bytes <= expected) {
        // The standard layout: one byte plane per segment, most significant
        // byte first, sample by sample.
        std::unique_ptr<std::uint8_t[]> plane(new (std::nothrow) std::uint8_t[pixels]);
        if (!plane)
            return false;
        const std::uint64_t stride = samples * bytes;
        for (std::uint32_t s = 0; s < count; ++s) {
            std::uint32_t produced = static_cast<std::uint32_t>(pixels);
            std::memset(plane.get(), 0, pixels);
            PackBitsDecode(plane.get(), input + offsets[s], offsets[s + 1] - offsets[s], produced);
            const std::uint32_t sample = s / bytes;
            const std::uint32_t byte = bytes - 1 - s % bytes;
            std::uint8_t* to = params.output + sample * bytes + byte;
            const std::uint8_t* from = plane.get();
            for (std::uint64_t i = 0; i < pixels; ++i, to += stride)
                *to = from[i];
        }
        return true;
    }

    // One segment holding all bytes in stored order (also the layout older
    // versions of this system wrote for 16-bit samples), or segments of an
    // unknown arrangement decoded one after another.
    std::uint32_t position = 0;
    // Each segment continues where the last stopped, limited to the room left; decoding ends once
    // the expected size is reached.
    for (std::uint32_t s = 0; s < count && position < expected; ++s) {
        std::uint32_t produced = expected - position;
        PackBitsDecode(params.output + position, input + offsets[s], offsets[s + 1] - offsets[s], produced);
        position += produced;
    }
    return true;
}
