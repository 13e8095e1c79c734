#include "ovx/imaging/rgb_buffer.h"

#include "ovx/imaging/kernel_settings.h"
#include "ovx/imaging/pixel_kernels.h"

namespace ovx::imaging {

namespace {
// Operation codes the colour buffer runs on its luminance plane.
enum LuminanceOp : int {
    kOpInvert = 11,
    kOpSharpen = 12,
    kOpRemoveSpots = 13,
    kOpEmboss = 15,
    kOpApplyLevels = 30,
    kOpResetLevels = 32,
    kOpTwoScaleEnhance = 40,
};
}  // namespace

RgbBufferBase::RgbBufferBase(int width, int height, uint8_t* data)
    : PixelBuffer<uint8_t>(width, height, data, 24, kSampleColour) {}

Rgb24Buffer::Rgb24Buffer(int width, int height, uint8_t* data)
    : RgbBufferBase(width, height, data),
      inner_(std::make_unique<Gray8Buffer>(width, height, data)) {}

Rgb24Buffer::~Rgb24Buffer() = default;

void Rgb24Buffer::SetLow(int32_t level) {
    if (inner_) inner_->SetLow(level);
}

void Rgb24Buffer::SetHigh(int32_t level) {
    if (inner_) inner_->SetHigh(level);
}

int32_t Rgb24Buffer::GetLow() const { return inner_ ? inner_->GetLow() : -1; }

int32_t Rgb24Buffer::GetHigh() const { return inner_ ? inner_->GetHigh() : -1; }

bool Rgb24Buffer::SetBits(int highBit, int bitsStored) {
    // Stored only; a pair that does not fit an 8-bit channel is refused.
    if (!BitsFit(highBit, bitsStored, 8)) return false;
    highBit_ = static_cast<int16_t>(highBit);
    bitsStored_ = static_cast<int16_t>(bitsStored);
    return true;
}

bool Rgb24Buffer::SetSample(int32_t position, uint8_t value) {
    if (!SampleInRange(position)) return false;
    data_[position] = value;
    return true;
}

uint8_t Rgb24Buffer::GetSample(int32_t position) const {
    return SampleInRange(position) ? data_[position] : uint8_t{0};
}

void Rgb24Buffer::ResetState(const PixelBuffer<uint8_t>* source, bool clearResult) {
    PixelBuffer<uint8_t>::ResetState(source, clearResult);
    if (inner_) inner_->ResetState(source, clearResult);
}

bool Rgb24Buffer::SetKeepBuffers(bool keep) {
    const bool old = PixelBuffer<uint8_t>::SetKeepBuffers(keep);
    if (inner_) inner_->SetKeepBuffers(keep);
    return old;
}

void Rgb24Buffer::PreallocResult(int32_t count) {
    PixelBuffer<uint8_t>::PreallocResult(count);
    if (inner_) inner_->PreallocResult(count);
}

void Rgb24Buffer::FreeBuffers() {
    PixelBuffer<uint8_t>::FreeBuffers();
    if (inner_) inner_->FreeBuffers();
}

uint8_t* Rgb24Buffer::ColourOpOnLuminance(int /*op*/) {
    return result_;
}

uint8_t* Rgb24Buffer::ApplyLut(const uint8_t* table, int32_t count) {
    if (table == nullptr || count == 0 || !inner_) return nullptr;
    return nullptr;  // luminance look-up: needs the colour converter
}

uint8_t* Rgb24Buffer::TwoScaleEnhance() { return ColourOpOnLuminance(kOpTwoScaleEnhance); }
uint8_t* Rgb24Buffer::TwoScaleEnhanceByLevel() { return ColourOpOnLuminance(kOpTwoScaleEnhance); }
uint8_t* Rgb24Buffer::RemoveSpots() { return ColourOpOnLuminance(kOpRemoveSpots); }
uint8_t* Rgb24Buffer::Invert() { return ColourOpOnLuminance(kOpInvert); }
uint8_t* Rgb24Buffer::Sharpen() { return ColourOpOnLuminance(kOpSharpen); }
uint8_t* Rgb24Buffer::Emboss() { return ColourOpOnLuminance(kOpEmboss); }
uint8_t* Rgb24Buffer::ResetLevels() { return ColourOpOnLuminance(kOpResetLevels); }
uint8_t* Rgb24Buffer::ApplyLevels() { return ColourOpOnLuminance(kOpApplyLevels); }

// The operations with parameters run on the luminance plane with the
// caller's parameters; they too need the colour converter.
uint8_t* Rgb24Buffer::Equalize(int32_t /*percent*/, int32_t* out) {
    if (out != nullptr) *out = -1;
    return nullptr;
}
uint8_t* Rgb24Buffer::EqualizeHistogram(int32_t, int32_t, int32_t* out, bool, uint32_t*) {
    if (out != nullptr) *out = 0;
    return nullptr;
}
uint8_t* Rgb24Buffer::WidenLevels(int32_t) { return nullptr; }
uint8_t* Rgb24Buffer::NarrowLevels(int32_t) { return nullptr; }
uint8_t* Rgb24Buffer::RaiseLevels(int32_t) { return nullptr; }
uint8_t* Rgb24Buffer::LowerLevels(int32_t) { return nullptr; }

uint8_t* Rgb24Buffer::SubtractImage(const uint8_t* other) {
    if (!HasWork() || other == nullptr) return nullptr;
    uint8_t* out = NewResult(WorkUnits());
    if (out != nullptr) SubtractKernel8(out, work_, other, WorkUnits());
    return out;
}

uint8_t* Rgb24Buffer::Resample(int newWidth, int newHeight) {
    return ResampleWork(newWidth, newHeight);
}

int32_t Rgb24Buffer::Mean() const { return inner_ ? inner_->Mean() : 0; }

}  // namespace ovx::imaging
