#pragma once
// Frame assembly: the per-pixel routines that turn the remote's raw 16-bit
// frames (samples in the order the sensor is read) into the caller's image
// buffer, and the APS frame path built from them.
//
// A frame of L lines of S samples is L x S samples stored line after line.
// The caller's image holds H rows of W pixels, row after row.
//
// The APS transfer holds four sub-frames one after the other, each
// (W - 1) x H samples apart but each treated as W lines of H samples, so the
// last line of one sub-frame is the first line of the next. The routines
// below therefore accept sources that overlap their destination as long as
// the source lies at or after it in memory, and work strictly front to back
// (the result is the one an element-by-element loop from the first sample
// gives).

#include <cstddef>
#include <cstdint>

namespace ovxdi {

// Largest value a frame sum stores: sums saturate here, not at 65535.
inline constexpr std::uint16_t kFrameSumLimit = 65520;

// For each of count samples: sample = sample - dark when sample > dark,
// else 0. count 0 does nothing.
void SubtractDarkFrame(std::uint16_t* samples, const std::uint16_t* dark, std::size_t count);

// source is W lines of H samples; writes pixel (row r, column c) =
// sample H - 1 - r of source line c. start is the index of the first pixel
// of the last image row, W x (H - 1): pixel index start + c - W x j receives
// sample j of line c. The image must not overlap the source. H, W >= 1;
// a start below W x (H - 1) copies nothing.
void TransposeCopy(std::uint16_t* image, const std::uint16_t* source, int H, int W, std::size_t start);

// Three-sample average of line n of a frame of lines of S samples: samples
// at p = n mod S, then advanced by S / 10 modulo S, then again; each counts
// (sample - background) when the background sample is smaller, else 0, or
// the sample itself without a background (background == nullptr).
int LineAverage(const std::uint16_t* frame, const std::uint16_t* background, int S, int n);

// The first line whose three-sample average exceeds threshold, visiting
// lines L - 1 down to 0 for direction -1, 0 up to L - 1 for direction 1;
// -1 when none does (or for any other direction).
int FindStart(const std::uint16_t* frame, const std::uint16_t* background, int S, int L,
              int threshold, int direction);

// Lines of S samples, L lines. first is raised to 0 when negative. Lines
// before first: the source line is copied over the destination line. Lines
// first to first + count, both included but never past line L - 1: each
// sample becomes min(destination + source - (table[destination] when a
// table is given and the sum exceeds it), 65520). Later lines are kept.
// table, when given, has 65536 entries indexed by the destination sample.
void AddFrames(std::uint16_t* destination, const std::uint16_t* source, int S, int L, int first,
               int count, const std::uint16_t* table);

// Lines i < count: destination = min(destination + second + third, 65520);
// later lines: min(destination + second, 65520).
void AddThree(std::uint16_t* destination, const std::uint16_t* second, const std::uint16_t* third,
              int S, int L, int count);

// The APS combination of sub-frames 0, 1 and 2 (S = H samples per line,
// L = W lines) into sub-frame 0. kind 0: by the exposure edge found with the
// threshold (1 or 2 exposures summed); kind 7: sub-frame 1 copied over
// sub-frame 0; any other kind changes nothing.
void CombineFrames(std::uint16_t* frame0, const std::uint16_t* frame1, const std::uint16_t* frame2,
                   int S, int L, int threshold, int kind);

// ---- The APS frame path -------------------------------------------------

// Bytes of the APS transfer for a W x H image: 2 x (4 x W - 4) x H + 65536,
// even. 0 when W or H is below 1 or the size does not fit the 32 bits the
// trigger request carries it in (value = Z >> 16, index = Z & 0xFFFF).
std::uint32_t ApsTransferSize(int width, int height);

// Bytes of the transfer that the assembly reads: the four sub-frames as they
// are laid out, 2 x (3 x (W - 1) + W) x H. 0 when W or H is below 1.
std::size_t ApsBytesRead(int width, int height);

// Settings of category "OVX" that shape the assembly.
struct ApsOptions {
    int debug = 0;    // DEBUG: 3 takes the frame as valid whatever its first sample
    int darkSub = 1;  // dark_sub: subtract the dark sub-frame from the exposures (when one is shown)
    int frame = 0;    // frame: 0 combined, 1-3 one exposure, 4 the dark frame, other: no copy
};

// Reads DEBUG, dark_sub and frame through the library's settings helpers.
ApsOptions ReadApsOptions();

enum class ApsAssembly {
    Assembled,  // the image holds what frame selects (or is left as it was)
    NoImage,    // first sample 0: -1 written into the image's first 4 bytes
    BadBuffer,  // the transfer or image buffer is too short for W x H, or W/H < 1: nothing read or written
};

// The assembly after the transfer: first-sample check, dark subtraction,
// combination and transposing copy into the image (H rows of W pixels).
// work is the transfer buffer of workBytes bytes (at least ApsBytesRead);
// image has imageBytes bytes (at least 2 x W x H when a frame is copied).
// triggerThreshold is the parameter block's; the combination uses it >> 6.
ApsAssembly AssembleApsFrame(void* image, std::size_t imageBytes, std::uint16_t* work,
                             std::size_t workBytes, int width, int height,
                             std::uint16_t triggerThreshold, const ApsOptions& options);

// Tests: whether the AVX2 loops may run (when the processor has AVX2); off,
// the SSE2 loops that every x86-64 processor has run instead.
void AllowAvx2ForTesting(bool allow);

}  // namespace ovxdi
