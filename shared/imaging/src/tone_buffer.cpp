/*
 * Gives gray image buffers of 8- or 16-bit samples their tone operations. The filter and table
 * operations check that there is work, ask the base buffer for a result block of the work's size,
 * and pass the work samples to a kernel. The kernel is chosen at compile time by sample size and,
 * for 16-bit samples, by bits stored. 16-bit kernels also get the pending shift, so a stored
 * sample is read as level = sample >> shift. The level window low_/high_ is state shared by the
 * levels operations: each one moves the window and then calls ApplyLevels, which rebuilds a cached
 * table from it and applies that table. An enhancement context is sized at construction and
 * follows the buffer's keep and free calls.
 */
#include "ovx/imaging/tone_buffer.h"

#include <algorithm>
#include <limits>

#include "ovx/imaging/kernel_settings.h"
#include "ovx/imaging/pixel_block.h"
#include "ovx/imaging/pixel_kernels.h"
#include "ovx/imaging/tone_kernels.h"

namespace ovx::imaging {

namespace {
// True only for one-byte samples; used under if constexpr, so each instantiation compiles only the
// kernel calls for its own sample type.
constexpr bool kEightBit(std::size_t size) { return size == 1; }
}  // namespace

template <typename T>
ToneBuffer<T>::ToneBuffer(int width, int height, T* data, int32_t bitsPerSample,
                          int32_t sampleKind, int32_t initialHigh)
    : PixelBuffer<T>(width, height, data, bitsPerSample, sampleKind), high_(initialHigh) {
    // The context is sized for width × height pixels of sizeof(T) bytes; RunTwoScale refuses work
    // with more pixels than this.
    enhancement_ = std::make_unique<EnhanceContext>(int32_t{this->width_} * this->height_,
                                                    static_cast<int32_t>(sizeof(T)));
}

template <typename T>
ToneBuffer<T>::~ToneBuffer() {
    // Releases the table ApplyLevels allocates; result blocks come from NewResult and are not
    // freed here.
    FreePixelBlock(levelTable_);
}

template <typename T>
void ToneBuffer<T>::ResetState(const PixelBuffer<T>* source, bool clearResult) {
    // Base state first, then the window: it is copied from a source, or otherwise spans 0 to
    // LevelCount() − 1.
    PixelBuffer<T>::ResetState(source, clearResult);
    if (source != nullptr) {
        SetLow(source->GetLow());
        SetHigh(source->GetHigh());
    } else {
        low_ = 0;
        high_ = LevelCount() - 1;
    }
}

template <typename T>
bool ToneBuffer<T>::SetKeepBuffers(bool keep) {
    // Returns the base's previous setting; the context gets the same setting, so its planes are
    // kept or freed along with the buffer's.
    const bool old = PixelBuffer<T>::SetKeepBuffers(keep);
    if (enhancement_) enhancement_->SetKeepBuffers(keep);
    return old;
}

template <typename T>
void ToneBuffer<T>::FreeBuffers() {
    PixelBuffer<T>::FreeBuffers();
    // The context's planes are freed together with the base's buffers.
    if (enhancement_) enhancement_->FreePlanes();
}

template <typename T>
T* ToneBuffer<T>::ApplyLut(const T* table, int32_t count) {
    // Returns null without a table or work, or when count is too small: 8-bit samples need at
    // least one entry, 16-bit samples at least two.
    if (table == nullptr || !this->HasWork()) return nullptr;
    if constexpr (kEightBit(sizeof(T))) {
        if (count == 0) return nullptr;
    } else {
        if (count < 2) return nullptr;
    }
    if (count < 0) return nullptr;
    T* out = this->NewResult(this->WorkUnits());
    if (out == nullptr) return nullptr;
    // Each sample is kept to the table the caller gave.
    if constexpr (kEightBit(sizeof(T))) {
        LutKernel8Clamped(out, this->work_, this->WorkUnits(), table,
                          static_cast<std::size_t>(count));
    } else {
        LutKernel16(out, this->work_, this->WorkUnits(), table, static_cast<std::size_t>(count),
                    this->pendingShift_);
    }
    return out;
}

template <typename T>
T* ToneBuffer<T>::Equalize(int32_t percent, int32_t* out) {
    if (!this->HasWork()) {
        if (out != nullptr) *out = -1;
        return nullptr;
    }
    // The threshold is p % of the samples, e.g. 1 000 000 samples at p = 98 give 980 000. The
    // kernel finds the first level k whose running count reaches it and stretches levels 0..k onto
    // the full range.
    const int32_t count = this->WorkCount();
    // count × p / 100 in unsigned arithmetic, formed in 64 bits so that large
    // images do not wrap; a threshold beyond any count can never be reached.
    const uint64_t wide =
        static_cast<uint64_t>(static_cast<uint32_t>(count)) * static_cast<uint32_t>(percent) / 100u;
    const int32_t threshold = wide > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())
                                  ? std::numeric_limits<int32_t>::max()
                                  : static_cast<int32_t>(wide);
    T* result = this->NewResult(this->WorkUnits());
    if (result == nullptr) {
        if (out != nullptr) *out = -1;
        return nullptr;
    }
    int code;
    const int shift = this->pendingShift_;
    if constexpr (kEightBit(sizeof(T))) {
        // 8-bit and up to 12-bit images use fixed table sizes; wider ones use a table up to the
        // fixed top 65535.
        code = EqualizeKernel8(result, this->work_, count, threshold);
    } else if (this->BitsStored() <= 12) {
        code = EqualizeKernel12(result, this->work_, count, threshold, shift);
    } else {
        code = EqualizeKernelWide(result, this->work_, count, threshold, 65535, shift);
    }
    // A failed kernel still leaves a filled result. The copy clears the bits below the shift, as a
    // shifted look-up would, and out reports −1.
    if (code != 0) {
        // An unchanged copy of what the operation saw.
        const T* work = this->work_;
        const std::size_t units = this->WorkUnits();
        for (std::size_t i = 0; i < units; ++i)
            result[i] = static_cast<T>((work[i] >> shift) << shift);
        code = -1;
    }
    if (out != nullptr) *out = code;
    return result;
}

template <typename T>
void ToneBuffer<T>::SubtractInto(T* destination, const T* a, const T* b) const {
    if constexpr (kEightBit(sizeof(T))) {
        SubtractKernel8(destination, a, b, this->WorkUnits());
    } else {
        SubtractKernel16(destination, a, b, this->WorkUnits(), Settings16().max16);
    }
}

template <typename T>
T* ToneBuffer<T>::SubtractNew(const T* a, const T* b) {
    // Needs only a positive work count, not HasWork, since both operands come from the caller.
    if (a == nullptr || b == nullptr || this->WorkCount() <= 0) return nullptr;
    T* out = this->NewResult(this->WorkUnits());
    if (out != nullptr) SubtractInto(out, a, b);
    return out;
}

template <typename T>
T* ToneBuffer<T>::SubtractImage(const T* other) {
    if (!this->HasWork() || other == nullptr) return nullptr;
    if constexpr (!kEightBit(sizeof(T))) {
        // A pending shift needs the shifted kernel; without one, subtracting other from the work
        // is the same as SubtractNew.
        if (this->pendingShift_ != 0) {
            T* out = this->NewResult(this->WorkUnits());
            if (out != nullptr)
                SubtractKernel16(out, this->work_, other, this->WorkUnits(), Settings16().max16,
                                 this->pendingShift_);
            return out;
        }
    }
    return SubtractNew(this->work_, other);
}

template <typename T>
T* ToneBuffer<T>::RemoveSpots() {
    if (!this->HasWork()) return nullptr;
    T* out = this->NewResult(this->WorkUnits());
    if (out == nullptr) return nullptr;
    if constexpr (kEightBit(sizeof(T))) {
        // Neighbourhood filters such as this one get the work's width and height, not just its
        // length.
        RemoveSpotsKernel8(out, this->work_, this->workWidth_, this->workHeight_);
    } else {
        RemoveSpotsKernel16(out, this->work_, this->workWidth_, this->workHeight_,
                            Settings16().max16, this->pendingShift_);
    }
    return out;
}

template <typename T>
T* ToneBuffer<T>::Invert() {
    if (!this->HasWork()) return nullptr;
    T* out = this->NewResult(this->WorkUnits());
    if (out == nullptr) return nullptr;
    if constexpr (kEightBit(sizeof(T))) {
        InvertKernel8(out, this->work_, this->WorkUnits());
    } else {
        InvertKernel16(out, this->work_, this->WorkUnits(), Settings16().max16,
                       this->pendingShift_);
    }
    return out;
}

template <typename T>
T* ToneBuffer<T>::Resample(int newWidth, int newHeight) {
    // Delegates to the base; afterwards the work size can differ from the image's, which Mean
    // allows for.
    return this->ResampleWork(newWidth, newHeight);
}

template <typename T>
T* ToneBuffer<T>::Sharpen() {
    if (!this->HasWork()) return nullptr;
    T* out = this->NewResult(this->WorkUnits());
    if (out == nullptr) return nullptr;
    if constexpr (kEightBit(sizeof(T))) {
        SharpenKernel8(out, this->work_, this->workWidth_, this->workHeight_);
    } else {
        SharpenKernel16(out, this->work_, this->workWidth_, this->workHeight_,
                        Settings16().max16, this->pendingShift_);
    }
    return out;
}

template <typename T>
T* ToneBuffer<T>::Emboss() {
    if (!this->HasWork()) return nullptr;
    T* out = this->NewResult(this->WorkUnits());
    if (out == nullptr) return nullptr;
    if constexpr (kEightBit(sizeof(T))) {
        EmbossKernel8(out, this->work_, this->workWidth_, this->workHeight_);
    } else {
        EmbossKernel16(out, this->work_, this->workWidth_, this->workHeight_,
                       Settings16().max16, Settings16().half16, this->pendingShift_);
    }
    return out;
}

template <typename T>
T* ToneBuffer<T>::EqualizeHistogram(int32_t lowPercent, int32_t highPercent, int32_t* out,
                                    bool keepOutside, uint32_t* histogram) {
    if (!this->HasWork()) return nullptr;
    // The band in levels: a × l / 100 and b × l / 100 with l the top level.
    const int64_t top = kEightBit(sizeof(T)) ? 255 : LevelCount() - 1;
    // Example: top 255 with 10 % and 90 % gives lo = 25 and hi = 229 by integer division; the
    // kernels equalise levels lo to hi − 1.
    const int64_t lo = int64_t{lowPercent} * top / 100;
    const int64_t hi = int64_t{highPercent} * top / 100;
    auto noResult = [out]() -> T* {
        if (out != nullptr) *out = 0;
        return nullptr;
    };
    // A band outside the levels has no histogram to equalise.
    if (lo >= hi || lo < 0 || hi > top + 1) return noResult();
    T* result = this->NewResult(this->WorkUnits());
    if (result == nullptr) return noResult();
    const int32_t count = this->WorkCount();
    int code;
    if constexpr (kEightBit(sizeof(T))) {
        code = EqualizeHistogramKernel8(result, this->work_, count, static_cast<int32_t>(lo),
                                        static_cast<int32_t>(hi), keepOutside, histogram);
    } else if (this->BitsStored() <= 12) {
        code = EqualizeHistogramKernel12(result, this->work_, count, static_cast<int32_t>(lo),
                                         static_cast<int32_t>(hi), keepOutside, histogram,
                                         static_cast<int32_t>(top), this->pendingShift_);
    } else {
        code = EqualizeHistogramKernelWide(result, this->work_, count, static_cast<int32_t>(lo),
                                           static_cast<int32_t>(hi), keepOutside, histogram,
                                           static_cast<int32_t>(top), this->pendingShift_);
    }
    // These kernels return 1 on success, unlike the equalise kernels' 0. On failure the block is
    // withdrawn with ForgetResult before FreePixelBlock releases it, and out reads 0.
    if (code != 1) {
        this->ForgetResult(result);
        FreePixelBlock(result);
        return noResult();
    }
    if (out != nullptr) *out = 1;
    return result;
}

template <typename T>
T* ToneBuffer<T>::ApplyLevels() {
    if (!this->HasWork()) return nullptr;
    // One table entry per level. The table is kept between calls and is only replaced when more
    // entries are needed.
    const int32_t n = LevelCount();
    if (levelTable_ == nullptr || levelTableSize_ < n) {
        // Bits stored grew since the table was made: make it again.
        FreePixelBlock(levelTable_);
        levelTable_ = AllocSamples<T>(static_cast<std::size_t>(n));
        levelTableSize_ = levelTable_ != nullptr ? n : 0;
        if (levelTable_ == nullptr) return nullptr;
    }
    T* out = this->NewResult(this->WorkUnits());
    if (out == nullptr) return nullptr;
    if constexpr (kEightBit(sizeof(T))) {
        // The table is rebuilt from the current window on every call, so the step methods' changes
        // to low_ and high_ take effect here.
        BuildLevelTable8(levelTable_, n, low_, high_);
        LutKernel8Clamped(out, this->work_, this->WorkUnits(), levelTable_,
                          static_cast<std::size_t>(n));
    } else {
        BuildLevelTable16(levelTable_, n, low_, high_);
        LutKernel16(out, this->work_, this->WorkUnits(), levelTable_,
                    static_cast<std::size_t>(n), this->pendingShift_);
    }
    return out;
}

template <typename T>
T* ToneBuffer<T>::ResetLevels() {
    low_ = 0;
    high_ = LevelCount() - 1;
    return ApplyLevels();
}

template <typename T>
int16_t ToneBuffer<T>::LevelStep(int32_t step) const {
    // The step is in 8-bit units, scaled by the levels per 8-bit level: with 4096 levels a step of
    // 2 moves the window by 2 × 16 = 32.
    return static_cast<int16_t>(step * (LevelCount() / 256));
}

template <typename T>
T* ToneBuffer<T>::WidenLevels(int32_t step) {
    const int32_t d = LevelStep(step);
    // No bounds here: low_ may go below 0 and high_ above the top, because BuildLevelTable clamps
    // each entry to 0..n − 1.
    low_ -= d;
    high_ += d;
    return ApplyLevels();
}

template <typename T>
T* ToneBuffer<T>::NarrowLevels(int32_t step) {
    const int32_t d = LevelStep(step);
    // low_ stops at half the levels and high_ never falls below low_, so the window cannot invert.
    // E.g. 256 levels, window 120..135, step 10: low_ = 128, high_ = max(125, 128) = 128.
    low_ = std::min(low_ + d, LevelCount() / 2);
    high_ = std::max(high_ - d, low_);
    return ApplyLevels();
}

template <typename T>
T* ToneBuffer<T>::RaiseLevels(int32_t step) {
    const int32_t d = LevelStep(step);
    // Moves the window without changing its width; entries pushed out of range are clamped when
    // the table is built.
    low_ += d;
    high_ += d;
    return ApplyLevels();
}

template <typename T>
T* ToneBuffer<T>::LowerLevels(int32_t step) {
    const int32_t d = LevelStep(step);
    low_ -= d;
    high_ -= d;
    return ApplyLevels();
}

template <typename T>
int32_t ToneBuffer<T>::Mean() const {
    std::size_t count = this->WorkUnits();
    // After resampling the work size is the new size while the work area is
    // still the image: the image bounds what can be read.
    if (this->work_ == this->data_)
        count = std::min(count, static_cast<std::size_t>(this->width_) * this->height_);
    if (this->work_ == nullptr || count == 0) return 0;
    uint64_t sum = 0;
    const int shift = this->pendingShift_;
    // Sums levels rather than stored samples, each shifted down by the pending shift; the sum is
    // 64-bit and the mean is truncated.
    for (std::size_t i = 0; i < count; ++i) sum += this->work_[i] >> shift;
    return static_cast<int32_t>(sum / count);
}

template <typename T>
void ToneBuffer<T>::SetEnhanceParams(const void* block44) {
    // The block is passed through as it is; without a context the call does nothing.
    if (enhancement_) enhancement_->SetParams(block44);
}

template <typename T>
void ToneBuffer<T>::GetEnhanceParams(void* destination44) const {
    // Without a context, destination is left unwritten.
    if (enhancement_) enhancement_->GetParams(destination44);
}

// Explicit instantiations emit the members defined here for 8- and 16-bit samples.
template class ToneBuffer<uint8_t>;
template class ToneBuffer<uint16_t>;

}  // namespace ovx::imaging
