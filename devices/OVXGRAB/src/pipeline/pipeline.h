#pragma once
// The image pipeline of a take and the calibration it reads: what the rest
// of the acquisition library calls of this part.
//
// Pixels inside the pipeline are unsigned 16-bit samples, row by row,
// width × height of them, on the 16-bit scale (a 12-bit sensor value v
// arrives as v × 16; the 8-bit tables index by sample >> 4). After the 8-bit
// conversion the same block holds width × height bytes.
//
// Nothing here is thread-safe; the library is entered by one thread at a
// time (its callers' rule).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace ovxgrab {

// ---- The pipeline ----------------------------------------------------------

// Runs the working copy of a take through dark frame, gain table, 12-to-8-bit
// table, equalisation and defect replacement, as the word options say, and
// stores the adjust flags (AdjustFlag of <ovxgrab/ovxgrab.h>, 0 to 15)
// through flags (when not null).
//
// Ownership: pixels is a block of 2 × width × height bytes from std::malloc;
// the call takes it over and returns the corrected block, which the caller
// releases with std::free. The input pointer must not be used afterwards.
// When the pixels are converted to 8 bits (flag 4) the block is shrunk with
// std::realloc to width × height bytes; the returned pointer may then differ
// from the one passed (when realloc cannot shrink, the original block comes
// back, still holding the bytes at its start). With the 12-bit option exactly
// 1 the block comes back unchanged in size, holding 16-bit samples; any
// other value converts. A width or height below 1 returns pixels untouched with
// flags 0. Never returns null for a non-null pixels. When the call throws,
// it has freed the block.
void* adjust_image(void* pixels, int width, int height, int serial, int* flags);

// A block of the pipeline's (std::malloc), freed with std::free when its
// owner lets it go.
struct FreePixels {
    void operator()(void* pixels) const { std::free(pixels); }
};
using PixelBlock = std::unique_ptr<void, FreePixels>;

// One dark frame of width × height samples (2 × width × height bytes from
// std::malloc, released by the caller with std::free), or null: for sensor
// technologies 2, 5 and 6, when the frame cannot be allocated or the driver
// fails.
std::uint16_t* scan_dark(int width, int height);

// The 4096-entry 12-to-8-bit table of a take from the word options (mapping,
// non-linear, automatic window from the histogram of the n pixels). Returns
// 1 for the sine ramp, 0 for the plain i >> 4 table, else the window shape;
// a positive result means a non-linear table (flag 8).
int BuildLut(const std::uint16_t* pixels, int n, int len, std::uint8_t* table);

// ---- Tone tables (each fills len bytes and returns 0) -----------------------
int MakeSineLut8(int len, std::uint8_t* out);
int MakeSineWindowLut(int len, std::uint8_t* out, int width, int centre);
int MakeLinearWindowLut(int len, std::uint8_t* out, int width, int centre);
int MakeArcsineWindowLut(int len, std::uint8_t* out, int width, int centre);
// -1 when pixels is null; a negative width or centre means the full range.
// shape 1: sine window, 2: arcsine window, anything else linear.
int MakeWindowLut(const std::uint16_t* pixels, int count, int len, std::uint8_t* out, int shape,
                  int width, int centre);
// The window between the low and high percentiles of the histogram of
// (pixel >> 4) & (len − 1); width and centre out. Returns 0.
int FindHistogramWindow(const std::uint16_t* pixels, int count, int len, int* width, int* centre,
                        int lowPercent, int highPercent);

// ---- Calibration -------------------------------------------------------------

// Finds "ST<serial>.COR" along the calibration search path and reads the
// sensor's width and height from its header. False when the serial is not
// valid or no readable file is found (outputs untouched then).
bool read_header(int serial, std::uint16_t* width, std::uint16_t* height);

// Makes the cached calibration that of serial, reading its file when the
// cache holds another (or none). False for serials 0, 0x7FFF and 0xFFFF and
// when the file cannot be found or read; the cache is then empty.
bool read_corr(int serial);

// Drops the cached calibration. True when one was cached (the answer of
// OVX_set_woption with index -1); used by OVX_uninit_acquire too.
bool DropCalibration();

// Replaces the defective columns, rows and pixels of the cached calibration
// in an image of width × height samples (nothing without a cached
// calibration; entries outside the image are skipped). The 16-bit form works
// on samples below 4096 (the pipeline shifts them right by 4 first).
void ReplaceDefects(std::uint8_t* pixels, int width, int height);
void ReplaceDefects(std::uint16_t* pixels, int width, int height);

}  // namespace ovxgrab

// OVX_get_calibration_file, declared with the other exports in
// <ovxgrab/ovxgrab.h>, is defined by this part.
