#include "ovx/imaging/gray_buffers.h"

#include "ovx/imaging/kernel_settings.h"
#include "ovx/imaging/pixel_block.h"
#include "ovx/imaging/pixel_kernels.h"

namespace ovx::imaging {

Gray8Buffer::Gray8Buffer(int width, int height, uint8_t* data)
    : ToneBuffer<uint8_t>(width, height, data, 8, kSampleGray8, 255) {
    SetKernelBits8(7, 8);
}

int16_t Gray8Buffer::HighBit() const { return Settings8().highBit8; }

int16_t Gray8Buffer::BitsStored() const { return Settings8().bitsStored8; }

bool Gray8Buffer::SetBits(int highBit, int bitsStored) {
    return SetKernelBits8(highBit, bitsStored);
}

bool Gray8Buffer::SetSample(int32_t position, uint8_t value) {
    if (!SampleInRange(position)) return false;
    data_[position] = value;
    return true;
}

uint8_t Gray8Buffer::GetSample(int32_t position) const {
    return SampleInRange(position) ? data_[position] : uint8_t{0};
}

bool Gray8Buffer::CopyFrom16(const uint16_t* source, int shift) {
    if (source == nullptr || data_ == nullptr || shift < 0 || shift > 15) return false;
    CopyFrom16Kernel(data_, source, static_cast<std::size_t>(width_) * height_, shift);
    return true;
}

Gray16Buffer::Gray16Buffer(int width, int height, uint16_t* data)
    : ToneBuffer<uint16_t>(width, height, data, 16, kSampleGray16, 4095) {}

bool Gray16Buffer::SetBits(int highBit, int bitsStored) {
    if (!SetKernelBits16(highBit, bitsStored)) return false;
    highBit_ = static_cast<int16_t>(highBit);
    bitsStored_ = static_cast<int16_t>(bitsStored);
    return true;
}

bool Gray16Buffer::SetSample(int32_t position, uint16_t value) {
    if (!SampleInRange(position)) return false;
    data_[position] = value;
    return true;
}

uint16_t Gray16Buffer::GetSample(int32_t position) const {
    return SampleInRange(position) ? static_cast<uint16_t>(data_[position] << 4) : uint16_t{0};
}

bool Gray16Buffer::BeginOp(const PixelRect* region, bool normalize) {
    if (!PixelBuffer<uint16_t>::BeginOp(region, normalize)) return false;
    const int shift = NormalizeShift();
    if (!normalize || shift == 0) return true;
    // The kernels see right-aligned samples and the image itself is never
    // shifted. A copied region is shifted in place at once; for the whole
    // image the shift stays pending, so that operations that can fold it
    // into their own pass do, and the others get a shifted copy.
    if (WorkIsImage()) {
        pendingShift_ = shift;
    } else {
        ShiftRightInPlace16(work_, work_, workWidth_, workHeight_, shift);
        activeShift_ = shift;
    }
    return true;
}

uint16_t* Gray16Buffer::EndOp(uint16_t* result, bool normalize) {
    if (activeShift_ != 0 && result != nullptr && result != data_) {
        // Back into the stored alignment. Resampling can change the size of
        // the result: the work size is the result's size afterwards.
        ShiftLeftInPlace16(result, result, workWidth_, workHeight_, activeShift_);
    }
    return PixelBuffer<uint16_t>::EndOp(result, normalize);
}

}  // namespace ovx::imaging
