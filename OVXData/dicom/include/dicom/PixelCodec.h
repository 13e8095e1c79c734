// Compression and decompression of pixel data for the encapsulated transfer
// syntaxes. RLE Lossless is the toolkit's own; JPEG and JPEG 2000 live in a
// separate codec library that plugs in through RegisterExternalPixelCodecs.
#pragma once

#include "dicom/DicomTypes.h"

#include <cstdint>

// The record every codec takes. Pointers are held in typed fields here; the
// order of the fields is the order of the words that the codecs of earlier
// versions received.
struct CodecParams {
    // Compression: allocated with new[] by the codec (RLE, JPEG 2000) or by
    // PixelCodec::Compress (JPEG, input length + 5000 bytes); the caller frees
    // it with delete[]. Decompression: allocated by the caller with the
    // expected length.
    std::uint8_t* output = nullptr;
    // Compression: the native pixel bytes. Decompression: the compressed bytes.
    const std::uint8_t* input = nullptr;
    // Compression: set by the codec to the output length. Decompression: the
    // expected output length.
    std::uint32_t* outputLength = nullptr;
    std::uint32_t inputLength = 0;
    std::uint32_t columns = 0;
    std::uint32_t rows = 0;
    std::uint8_t bitsAllocated = 0;
    std::uint8_t bitsStored = 0;
    std::uint8_t highBit = 0;
    std::uint8_t reserved = 0;
    // Compression: 1 grey, 2 RGB, 0 unknown (libjpeg's colour-space codes).
    // Decompression: 0.
    std::uint32_t colour = 0;
    // Decompression: (bits allocated + 7) / 8. Compression: 0.
    std::uint32_t bytesPerSample = 0;
    // Decompression of a file read: the implementation class UID of its meta
    // (trimmed), so a codec can recognise layouts of older versions of this
    // system. Null when unknown and when compressing.
    const char* implementationClassUid = nullptr;
};

inline constexpr std::uint32_t kColourUnknown = 0;
inline constexpr std::uint32_t kColourGrey = 1;
inline constexpr std::uint32_t kColourRGB = 2;

// The largest decoded or native image the codecs accept, in bytes; sizes
// taken from a file are checked against it before anything is allocated.
inline constexpr std::uint64_t kMaxPixelBytes = 256ull << 20;

// The functions a JPEG / JPEG 2000 codec library provides. Any of them may be
// null: a syntax whose function is missing fails cleanly (compression gives
// no bytes, decompression leaves the data set without pixel data).
//
//  - jpeg8Compress / jpeg12Compress (syntax 4 / 5): params.output is an array
//    of input length + 5000 bytes allocated by PixelCodec; the codec writes
//    the JPEG stream into it and sets *params.outputLength. 1 ok, 0 failure.
//  - jpeg8Decompress / jpeg12Decompress: fill params.output (capacity
//    *params.outputLength). 1 ok, 0 failure.
//  - jpeg2000Compress (syntax 6 or 7): allocates params.output with new[] and
//    sets *params.outputLength. jpeg2000Decompress fills params.output.
//
// The codec library calls RegisterExternalPixelCodecs once when it starts
// (before any file is read or written); a later call replaces the table.
// Exceptions thrown by a codec are caught and reported as failure.
struct ExternalPixelCodecs {
    int (*jpeg8Compress)(CodecParams& params) = nullptr;
    int (*jpeg8Decompress)(CodecParams& params) = nullptr;
    int (*jpeg12Compress)(CodecParams& params) = nullptr;
    int (*jpeg12Decompress)(CodecParams& params) = nullptr;
    bool (*jpeg2000Compress)(CodecParams& params, TransferSyntax syntax) = nullptr;
    bool (*jpeg2000Decompress)(CodecParams& params, TransferSyntax syntax) = nullptr;
};

void RegisterExternalPixelCodecs(const ExternalPixelCodecs& codecs);
ExternalPixelCodecs RegisteredExternalPixelCodecs();

// Chooses the codec by the transfer syntax it was made for.
class PixelCodec {
public:
    explicit PixelCodec(TransferSyntax syntax) : syntax_(syntax) {}

    // Inputs filled; the output array and length come back in output and
    // *outputLength. False for a syntax without a codec, for no input, or for
    // fewer input bytes than rows x columns x samples x bytes per sample.
    bool Compress(CodecParams& params) const;
    // Output array (of *outputLength bytes) and input filled.
    bool Decompress(CodecParams& params) const;

private:
    TransferSyntax syntax_;
};

// RLE Lossless: a 64-byte header of sixteen little-endian 32-bit words (the
// segment count, then the segment offsets), then PackBits segments, one per
// byte plane, most significant byte first, sample by sample.
bool RleCompress(CodecParams& params);
bool RleDecompress(CodecParams& params);

// PackBits of one segment; output must hold PackBitsBound(count) bytes.
// The output is padded with a zero byte to even length.
bool PackBitsEncode(std::uint8_t* output, const std::uint8_t* input, std::uint32_t count,
                    std::uint32_t& outputLength);
// Decodes at most capacity bytes; capacity comes back as the number produced.
bool PackBitsDecode(std::uint8_t* output, const std::uint8_t* input, std::uint32_t inputLength,
                    std::uint32_t& capacity);

// Upper bound of PackBitsEncode's output for count input bytes.
// A literal run ends after the byte that starts a repeat, so short literals
// can cost up to half their length again.
constexpr std::uint64_t PackBitsBound(std::uint64_t count) { return 2 * count + 2; }
