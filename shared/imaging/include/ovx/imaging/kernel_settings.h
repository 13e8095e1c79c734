#pragma once

#include <cstdint>

namespace ovx::imaging {

// The bit-depth settings the kernels read. There is one set per sample size
// for the whole library: every BeginOp writes the set of the buffer whose
// operation runs, so operations on buffers of one sample size must not run
// at the same time.
struct KernelSettings8 {
    int16_t highBit8 = 7;
    int16_t bitsStored8 = 8;
    uint16_t max8 = 255;
};

struct KernelSettings16 {
    int16_t highBit16 = 15;
    int16_t bitsStored16 = 12;
    int32_t max16 = 4095;
    int32_t half16 = 2048;
};

KernelSettings8& Settings8();
KernelSettings16& Settings16();

// A bit pair fits a sample of sampleBits bits when 1 <= bitsStored <=
// sampleBits and the stored bits, ending at highBit, lie inside the sample.
bool BitsFit(int highBit, int bitsStored, int sampleBits);

// Write a set; a pair that does not fit leaves the set as it was.
bool SetKernelBits8(int highBit, int bitsStored);
bool SetKernelBits16(int highBit, int bitsStored);

}  // namespace ovx::imaging
