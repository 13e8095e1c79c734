#include "ovx/imaging/rgb_buffer.h"

#include "ovx/imaging/kernel_settings.h"
#include "ovx/imaging/pixel_block.h"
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

// The inner grey buffer starts out over the same data and size as the colour buffer.
Rgb24Buffer::Rgb24Buffer(int width, int height, uint8_t* data)
    : RgbBufferBase(width, height, data),
      inner_(std::make_unique<Gray8Buffer>(width, height, data)),
      converter_(std::make_unique<YiqConverter>(3)) {}

Rgb24Buffer::~Rgb24Buffer() = default;

void Rgb24Buffer::SetLow(int32_t level) {
    if (inner_) inner_->SetLow(level);
}

void Rgb24Buffer::SetHigh(int32_t level) {
    if (inner_) inner_->SetHigh(level);
}

// Without an inner buffer, -1 is reported for both levels.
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
    // Out-of-range positions are refused on write and read back as 0.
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
    if (converter_) converter_->SetKeepBuffers(keep);
    return old;
}

void Rgb24Buffer::PreallocResult(int32_t count) {
    PixelBuffer<uint8_t>::PreallocResult(count);
    if (inner_) inner_->PreallocResult(count);
    if (converter_) converter_->PreallocPlanes(count);
}

void Rgb24Buffer::FreeBuffers() {
    PixelBuffer<uint8_t>::FreeBuffers();
    if (inner_) inner_->FreeBuffers();
    if (converter_) converter_->FreePlanes();
}

uint8_t* Rgb24Buffer::OnLuminance(const std::function<uint8_t*(Gray8Buffer&)>& op) {
    // Nothing is done without both helpers and some work data.
    if (!inner_ || !converter_ || !HasWork()) return nullptr;
    const int32_t count = WorkCount();
    if (!converter_->RgbToYiq(work_, count)) return nullptr;
    // The inner buffer's own view is saved so it can be put back after it has been borrowed for
    // the Y plane.
    uint8_t* const imageData = inner_->Data();
    const int16_t imageWidth = inner_->Width();
    const int16_t imageHeight = inner_->Height();
    inner_->SetData(converter_->YPlane());
    inner_->SetWidth(workWidth_);
    inner_->SetHeight(workHeight_);
    inner_->BeginOp(nullptr, true);
    uint8_t* luminance = inner_->EndOp(op(*inner_), true);
    // The inner buffer looks at the image again.
    inner_->SetData(imageData);
    inner_->SetWidth(imageWidth);
    inner_->SetHeight(imageHeight);
    if (luminance == nullptr) {
        converter_->FreePlanes();
        return nullptr;
    }
    // A luminance result of another size (none of the luminance operations
    // makes one) cannot be recombined with I and Q.
    uint8_t* out = inner_->WorkCount() == count ? NewResult(WorkUnits()) : nullptr;
    const bool done = out != nullptr && converter_->YiqToRgb(out, luminance, count);
    // A result that is the Y plane itself is owned by the converter and goes with `FreePlanes`.
    // Any other result is unregistered and freed here.
    if (luminance != converter_->YPlane()) {
        inner_->ForgetResult(luminance);
        FreePixelBlock(luminance);
    }
    converter_->FreePlanes();
    // On failure the new colour result is unregistered and freed, so no half-built result stays
    // attached.
    if (!done) {
        if (out != nullptr) {
            ForgetResult(out);
            FreePixelBlock(out);
        }
        return nullptr;
    }
    return out;
}

uint8_t* Rgb24Buffer::ColourOpOnLuminance(int op) {
    switch (op) {
        case kOpInvert: return OnLuminance([](Gray8Buffer& g) { return g.Invert(); });
        case kOpSharpen: return OnLuminance([](Gray8Buffer& g) { return g.Sharpen(); });
        case kOpRemoveSpots: return OnLuminance([](Gray8Buffer& g) { return g.RemoveSpots(); });
        case kOpEmboss: return OnLuminance([](Gray8Buffer& g) { return g.Emboss(); });
        case kOpApplyLevels: return OnLuminance([](Gray8Buffer& g) { return g.ApplyLevels(); });
        case kOpResetLevels: return OnLuminance([](Gray8Buffer& g) { return g.ResetLevels(); });
        case kOpTwoScaleEnhance:
            return OnLuminance([](Gray8Buffer& g) { return g.TwoScaleEnhance(); });
        // Unknown codes leave the current result as it is.
        default: return result_;
    }
}

uint8_t* Rgb24Buffer::ApplyLut(const uint8_t* table, int32_t count) {
    // A missing table or an empty one is refused before any conversion.
    if (table == nullptr || count == 0 || !inner_) return nullptr;
    return OnLuminance([table, count](Gray8Buffer& g) { return g.ApplyLut(table, count); });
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
// caller's parameters.
uint8_t* Rgb24Buffer::Equalize(int32_t percent, int32_t* out) {
    // Preset so the caller reads -1 when `OnLuminance` returns before the grey operation runs.
    if (out != nullptr) *out = -1;
    return OnLuminance([percent, out](Gray8Buffer& g) { return g.Equalize(percent, out); });
}
uint8_t* Rgb24Buffer::EqualizeHistogram(int32_t lowPercent, int32_t highPercent, int32_t* out,
                                        bool keepOutside, uint32_t* histogram) {
    // Preset to 0 for the same early-return case. The lambda copies the pointers, so `out` and
    // `histogram` must stay valid through the call.
    if (out != nullptr) *out = 0;
    return OnLuminance([=](Gray8Buffer& g) {
        return g.EqualizeHistogram(lowPercent, highPercent, out, keepOutside, histogram);
    });
}
uint8_t* Rgb24Buffer::WidenLevels(int32_t step) {
    return OnLuminance([step](Gray8Buffer& g) { return g.WidenLevels(step); });
}
uint8_t* Rgb24Buffer::NarrowLevels(int32_t step) {
    return OnLuminance([step](Gray8Buffer& g) { return g.NarrowLevels(step); });
}
uint8_t* Rgb24Buffer::RaiseLevels(int32_t step) {
    return OnLuminance([step](Gray8Buffer& g) { return g.RaiseLevels(step); });
}
uint8_t* Rgb24Buffer::LowerLevels(int32_t step) {
    return OnLuminance([step](Gray8Buffer& g) { return g.LowerLevels(step); });
}

// `other` must hold at least `WorkUnits()` bytes. One offset is shared by all channels, since the
// kernel runs over the interleaved bytes.
uint8_t* Rgb24Buffer::SubtractImage(const uint8_t* other) {
    if (!HasWork() || other == nullptr) return nullptr;
    uint8_t* out = NewResult(WorkUnits());
    if (out != nullptr) SubtractKernel8(out, work_, other, WorkUnits());
    return out;
}

uint8_t* Rgb24Buffer::Resample(int newWidth, int newHeight) {
    return ResampleWork(newWidth, newHeight);
}

// The mean comes from the inner buffer, which views the image data; it is 0 when there is no inner
// buffer.
int32_t Rgb24Buffer::Mean() const { return inner_ ? inner_->Mean() : 0; }

}  // namespace ovx::imaging
