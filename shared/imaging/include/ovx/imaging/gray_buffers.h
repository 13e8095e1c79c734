#pragma once

#include <cstdint>

#include "ovx/imaging/tone_buffer.h"

namespace ovx::imaging {

// Gray 8-bit samples. Its high bit and bits stored are the process-wide
// 8-bit settings, which the constructor sets to 7 and 8.
class Gray8Buffer : public ToneBuffer<uint8_t> {
public:
    Gray8Buffer(int width, int height, uint8_t* data);

    int16_t HighBit() const override;
    int16_t BitsStored() const override;
    bool SetBits(int highBit, int bitsStored) override;
    bool SetSample(int32_t position, uint8_t value) override;
    uint8_t GetSample(int32_t position) const override;

    // Fills the image with width × height 16-bit samples shifted right by
    // shift (0 to 15), keeping the low 8 bits; false for another shift or
    // without data.
    bool CopyFrom16(const uint16_t* source, int shift);
};

// Gray samples of up to 16 bits, in unsigned 16-bit units, with their own
// high bit and bits stored (15 and 12 at construction). Operations with
// normalize set see the samples right-aligned (shifted right by
// highBit − bitsStored + 1) and return their results in the stored
// alignment; the image itself is never shifted.
class Gray16Buffer : public ToneBuffer<uint16_t> {
public:
    Gray16Buffer(int width, int height, uint16_t* data);

    int16_t HighBit() const override { return highBit_; }
    int16_t BitsStored() const override { return bitsStored_; }
    bool SetBits(int highBit, int bitsStored) override;
    bool SetSample(int32_t position, uint16_t value) override;
    // The stored sample shifted left by 4, kept to 16 bits.
    uint16_t GetSample(int32_t position) const override;

    bool BeginOp(const PixelRect* region, bool normalize) override;
    uint16_t* EndOp(uint16_t* result, bool normalize) override;

    // The normalising shift of the current bits.
    int NormalizeShift() const { return highBit_ - bitsStored_ + 1; }

private:
    int16_t bitsStored_ = 12;
    int16_t highBit_ = 15;
};

}  // namespace ovx::imaging
