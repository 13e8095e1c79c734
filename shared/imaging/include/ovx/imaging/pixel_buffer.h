#pragma once

#include <cstddef>
#include <cstdint>

#include "ovx/imaging/pixel_rect.h"

namespace ovx::imaging {

// Sample kinds of a buffer.
enum SampleKind : int32_t { kSampleGray8 = 0, kSampleGray16 = 1, kSampleColour = 3 };

// The largest width or height a buffer takes: both are signed 16-bit.
inline constexpr int kMaxBufferSide = 32767;

// The pixel buffer of an image: it runs the image's operations. The image
// owns the pixel block (data); the buffer only points at it.
//
// An operation runs as BeginOp(region, normalize); r = operation(...);
// EndOp(r, normalize). BeginOp picks the work area (a copy of a usable
// region, else the whole image) and EndOp hands the result over: the result
// is a newly allocated block (AllocPixelBlock) that belongs to the caller,
// or null when nothing was done. An operation never writes the image.
//
// T is the storage unit: a byte for gray 8-bit and colour buffers (a colour
// sample is three bytes), an unsigned 16-bit value for 16-bit buffers.
template <typename T>
class PixelBuffer {
public:
    using Sample = T;

    PixelBuffer(const PixelBuffer&) = delete;
    PixelBuffer& operator=(const PixelBuffer&) = delete;
    virtual ~PixelBuffer();

    // Level window and bit depth.
    virtual void SetLow(int32_t level) = 0;
    virtual void SetHigh(int32_t level) = 0;
    virtual int32_t GetLow() const = 0;
    virtual int32_t GetHigh() const = 0;
    virtual int16_t HighBit() const = 0;
    virtual int16_t BitsStored() const = 0;
    // Refuses (false, nothing changed) a pair that does not fit the sample.
    virtual bool SetBits(int highBit, int bitsStored) = 0;

    // Sample access within the work size of the last BeginOp (0 after
    // ResetState), addressing the image data.
    virtual bool SetSample(int32_t position, T value) = 0;
    virtual T GetSample(int32_t position) const = 0;

    virtual void ResetState(const PixelBuffer* source, bool clearResult);
    virtual bool SetKeepBuffers(bool keep);
    virtual void PreallocWork(int32_t count);
    virtual void PreallocResult(int32_t count);
    // Refuse negative sizes and leave the size as it was.
    virtual void SetWidth(int16_t width);
    virtual void SetHeight(int16_t height);

    // Operations by code (the result is a new block or null).
    virtual T* ApplyLut(const T* table, int32_t count) = 0;
    virtual T* TwoScaleEnhance() = 0;
    virtual T* TwoScaleEnhanceByLevel() = 0;
    virtual T* Equalize(int32_t percent, int32_t* out) = 0;
    virtual T* SubtractImage(const T* other) = 0;
    virtual T* RemoveSpots() = 0;
    virtual T* Invert() = 0;
    virtual T* Resample(int newWidth, int newHeight) = 0;
    virtual T* Sharpen() = 0;
    virtual T* Emboss() = 0;
    virtual T* EqualizeHistogram(int32_t lowPercent, int32_t highPercent, int32_t* out,
                                 bool keepOutside, uint32_t* histogram) = 0;
    virtual T* ResetLevels() = 0;
    virtual T* ApplyLevels() = 0;
    virtual T* WidenLevels(int32_t step) = 0;
    virtual T* NarrowLevels(int32_t step) = 0;
    virtual T* RaiseLevels(int32_t step) = 0;
    virtual T* LowerLevels(int32_t step) = 0;
    virtual int32_t Mean() const = 0;

    // Returns false when there is no work area (no data, or the region copy
    // could not be allocated); the operation then finds no work area and
    // gives null.
    virtual bool BeginOp(const PixelRect* region, bool normalize);
    virtual T* EndOp(T* result, bool normalize);
    // Frees the kept work and result blocks unless keepBuffers is set.
    virtual void FreeBuffers();

    // Geometry on the work area (run with normalize = false). The quarter
    // turns need the whole image as their work area and give null after a
    // region; with swap set they also swap the buffer's width and height.
    T* FlipVertical();
    T* MirrorHorizontal();
    T* Rotate180();
    T* Rotate270(bool swap);
    T* Rotate90(bool swap);

    int16_t Width() const { return width_; }
    int16_t Height() const { return height_; }
    T* Data() const { return data_; }
    void SetData(T* data) { data_ = data; }
    int32_t BitsPerSample() const { return bitsPerSample_; }
    int32_t Kind() const { return sampleKind_; }
    int SampleBytes() const { return bitsPerSample_ / 8; }
    // Storage units per sample (3 for colour, else 1).
    int UnitsPerSample() const { return SampleBytes() / static_cast<int>(sizeof(T)); }
    int16_t WorkWidth() const { return workWidth_; }
    int16_t WorkHeight() const { return workHeight_; }
    int32_t WorkCount() const { return int32_t{workWidth_} * workHeight_; }
    // The work area. For a 16-bit operation with a pending normalising shift
    // it still holds the stored samples (see PrepareWork).
    const T* Work() const { return work_; }
    T* Result() const { return result_; }
    bool KeepBuffers() const { return keepBuffers_; }
    // The caller frees a result it received: the buffer forgets it first.
    void ForgetResult(const void* block);

protected:
    // width or height outside 0 … 32767 makes an empty buffer.
    PixelBuffer(int width, int height, T* data, int32_t bitsPerSample, int32_t sampleKind);

    // A new result block of count samples (reused while keepBuffers).
    T* NewResult(std::size_t count);
    // A work block of count samples owned by the buffer (reused while
    // keepBuffers); the work area becomes it.
    T* NewWork(std::size_t count);
    bool WorkIsImage() const { return work_ != nullptr && work_ == data_; }
    // Makes the work area ready for an operation that reads it as it is:
    // applies a pending normalising shift by making the shifted copy.
    // False when there is no work area.
    bool PrepareWork();
    bool HasWork() const { return work_ != nullptr && workWidth_ > 0 && workHeight_ > 0; }
    std::size_t WorkUnits() const {
        return static_cast<std::size_t>(WorkCount()) * UnitsPerSample();
    }
    T* CopyOfWork();
    // Nearest-neighbour resampling of the work area; the work size becomes
    // the new size.
    T* ResampleWork(int newWidth, int newHeight);
    void SetWorkSize(int16_t w, int16_t h) { workWidth_ = w; workHeight_ = h; }
    bool SampleInRange(int32_t position) const;

    int16_t width_;
    int16_t height_;
    T* data_;
    int32_t bitsPerSample_;
    int32_t sampleKind_;
    int16_t workWidth_ = 0;
    int16_t workHeight_ = 0;
    T* work_ = nullptr;
    T* result_ = nullptr;
    bool keepBuffers_ = false;
    bool workIsWholeImage_ = false;  // no region: the work area stands for the image
    // The normalising shift of a 16-bit operation. Pending: the work area is
    // still the image in its stored alignment, and an operation either folds
    // the shift into its own loop (returning a result in the stored
    // alignment) or calls PrepareWork. Active: the work area holds shifted
    // samples and EndOp shifts the result back.
    int pendingShift_ = 0;
    int activeShift_ = 0;

private:
    template <typename Kernel>
    T* Geometry(Kernel kernel, bool quarterTurn);

    T* ownedWork_ = nullptr;  // the work copy, when the work area is not the image
    std::size_t ownedWorkCapacity_ = 0;
    T* keptResult_ = nullptr;  // a result the buffer keeps for reuse
    std::size_t keptResultCapacity_ = 0;
};

extern template class PixelBuffer<uint8_t>;
extern template class PixelBuffer<uint16_t>;

}  // namespace ovx::imaging
