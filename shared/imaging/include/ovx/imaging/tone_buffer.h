#pragma once

#include <cstdint>
#include <memory>

#include "ovx/imaging/enhance_context.h"
#include "ovx/imaging/pixel_buffer.h"

namespace ovx::imaging {

// A gray buffer with a level window: the tone operations, the filters and
// the enhancement context. The window is not clamped: low may fall below 0
// and high rise above the largest level.
template <typename T>
class ToneBuffer : public PixelBuffer<T> {
public:
    ~ToneBuffer() override;

    void SetLow(int32_t level) override { low_ = level; }
    void SetHigh(int32_t level) override { high_ = level; }
    int32_t GetLow() const override { return low_; }
    int32_t GetHigh() const override { return high_; }

    void ResetState(const PixelBuffer<T>* source, bool clearResult) override;
    bool SetKeepBuffers(bool keep) override;
    void FreeBuffers() override;

    T* ApplyLut(const T* table, int32_t count) override;
    // The two-scale image-acceptance filter with the parameters of the
    // enhancement context; by level, the detail images are weighted by the
    // level of each sample.
    T* TwoScaleEnhance() override { return RunTwoScale(false); }
    T* TwoScaleEnhanceByLevel() override { return RunTwoScale(true); }
    T* Equalize(int32_t percent, int32_t* out) override;
    T* SubtractImage(const T* other) override;
    T* RemoveSpots() override;
    T* Invert() override;
    T* Resample(int newWidth, int newHeight) override;
    T* Sharpen() override;
    T* Emboss() override;
    T* EqualizeHistogram(int32_t lowPercent, int32_t highPercent, int32_t* out,
                         bool keepOutside, uint32_t* histogram) override;
    T* ResetLevels() override;
    T* ApplyLevels() override;
    T* WidenLevels(int32_t step) override;
    T* NarrowLevels(int32_t step) override;
    T* RaiseLevels(int32_t step) override;
    T* LowerLevels(int32_t step) override;
    int32_t Mean() const override;

    // Subtraction with offset into destination, or into a new block of the
    // work size.
    void SubtractInto(T* destination, const T* a, const T* b) const;
    T* SubtractNew(const T* a, const T* b);

    // Copy a parameter record in or out of the enhancement context.
    void SetEnhanceParams(const void* block44);
    void GetEnhanceParams(void* destination44) const;
    EnhanceContext* Enhancement() const { return enhancement_.get(); }

    // The number of levels the level operations work with: 2^BitsStored.
    int32_t LevelCount() const { return int32_t{1} << this->BitsStored(); }

protected:
    ToneBuffer(int width, int height, T* data, int32_t bitsPerSample, int32_t sampleKind,
               int32_t initialHigh);

private:
    T* RunTwoScale(bool byLevel);
    // The percentile stretch at 100 % into destination; an unchanged copy
    // when it fails.
    void Stretch(T* destination, const T* source, int32_t count) const;

    // The level step in levels: step × (n / 256) as a signed 16-bit value.
    int16_t LevelStep(int32_t step) const;

    T* levelTable_ = nullptr;
    int32_t levelTableSize_ = 0;
    int32_t low_ = 0;
    int32_t high_;
    std::unique_ptr<EnhanceContext> enhancement_;
};

extern template class ToneBuffer<uint8_t>;
extern template class ToneBuffer<uint16_t>;

}  // namespace ovx::imaging
