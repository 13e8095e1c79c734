#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "ovx/imaging/gray_buffers.h"
#include "ovx/imaging/pixel_buffer.h"
#include "ovx/imaging/yiq_converter.h"

namespace ovx::imaging {

// The colour branch: three bytes per sample.
class RgbBufferBase : public PixelBuffer<uint8_t> {
protected:
    RgbBufferBase(int width, int height, uint8_t* data);
};

// 24-bit colour samples. Tone operations and filters run on the luminance
// plane through the inner gray buffer and the colour converter; subtraction,
// resampling and the geometric operations work on the colour bytes. Its
// high bit and bits stored are only stored and returned.
class Rgb24Buffer : public RgbBufferBase {
public:
    Rgb24Buffer(int width, int height, uint8_t* data);
    ~Rgb24Buffer() override;

    void SetLow(int32_t level) override;
    void SetHigh(int32_t level) override;
    int32_t GetLow() const override;
    int32_t GetHigh() const override;
    int16_t HighBit() const override { return highBit_; }
    int16_t BitsStored() const override { return bitsStored_; }
    bool SetBits(int highBit, int bitsStored) override;
    bool SetSample(int32_t position, uint8_t value) override;
    uint8_t GetSample(int32_t position) const override;

    void ResetState(const PixelBuffer<uint8_t>* source, bool clearResult) override;
    bool SetKeepBuffers(bool keep) override;
    void PreallocResult(int32_t count) override;
    void FreeBuffers() override;

    uint8_t* ApplyLut(const uint8_t* table, int32_t count) override;
    uint8_t* TwoScaleEnhance() override;
    uint8_t* TwoScaleEnhanceByLevel() override;
    uint8_t* Equalize(int32_t percent, int32_t* out) override;
    uint8_t* SubtractImage(const uint8_t* other) override;
    uint8_t* RemoveSpots() override;
    uint8_t* Invert() override;
    uint8_t* Resample(int newWidth, int newHeight) override;
    uint8_t* Sharpen() override;
    uint8_t* Emboss() override;
    uint8_t* EqualizeHistogram(int32_t lowPercent, int32_t highPercent, int32_t* out,
                               bool keepOutside, uint32_t* histogram) override;
    uint8_t* ResetLevels() override;
    uint8_t* ApplyLevels() override;
    uint8_t* WidenLevels(int32_t step) override;
    uint8_t* NarrowLevels(int32_t step) override;
    uint8_t* RaiseLevels(int32_t step) override;
    uint8_t* LowerLevels(int32_t step) override;
    int32_t Mean() const override;

    // Runs a gray operation (by its code: 11, 12, 13, 15, 30, 32, 40) on the
    // luminance plane of the work area; I and Q stay as they were. Another
    // code returns the current result unchanged.
    virtual uint8_t* ColourOpOnLuminance(int op);

    Gray8Buffer* Inner() const { return inner_.get(); }
    YiqConverter* Converter() const { return converter_.get(); }

private:
    // The luminance path: Y to the inner buffer as a whole operation of its
    // own, the colour result from its result and the kept I and Q.
    uint8_t* OnLuminance(const std::function<uint8_t*(Gray8Buffer&)>& op);

    std::unique_ptr<Gray8Buffer> inner_;
    std::unique_ptr<YiqConverter> converter_;
    int16_t highBit_ = 7;
    int16_t bitsStored_ = 8;
};

}  // namespace ovx::imaging
