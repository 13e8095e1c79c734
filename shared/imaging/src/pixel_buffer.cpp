/*
 * Runs image operations on a sample array it points to but does not own, with each operation
 * bracketed by BeginOp and EndOp. BeginOp picks the work area: the image itself, or a copy of a
 * rectangle that lies wholly inside it, placed in an owned work block. Operations call
 * PrepareWork, which for 16-bit samples may first write a pending right shift into a work copy.
 * They then write their output into a block from NewResult. With keepBuffers_ set, the work and
 * result blocks stay with the buffer for reuse and the buffer frees them; otherwise each result
 * goes to the caller and EndOp frees the work copy.
 */
#include "ovx/imaging/pixel_buffer.h"

#include <algorithm>
#include <utility>

#include "ovx/imaging/pixel_block.h"
#include "ovx/imaging/pixel_kernels.h"

namespace ovx::imaging {

namespace {
// A negative side or one above kMaxBufferSide becomes 0; for example, -5 and kMaxBufferSide + 1
// both give 0.
int16_t Side(int value) {
    return value < 0 || value > kMaxBufferSide ? int16_t{0} : static_cast<int16_t>(value);
}
}  // namespace

// Example: width 640 with height -1 gives height_ 0, and the check in the body then zeroes width_
// as well.
template <typename T>
PixelBuffer<T>::PixelBuffer(int width, int height, T* data, int32_t bitsPerSample,
                            int32_t sampleKind)
    : width_(Side(width)), height_(Side(height)), data_(data), bitsPerSample_(bitsPerSample),
      sampleKind_(sampleKind) {
    // A size the buffer cannot hold makes it empty as a whole.
    if (width_ == 0 || height_ == 0) width_ = height_ = 0;
}

template <typename T>
PixelBuffer<T>::~PixelBuffer() {
    // Only blocks the buffer allocated are freed here. data_ belongs to the image, and a result
    // handed out while keepBuffers_ was off belongs to the caller.
    FreePixelBlock(ownedWork_);
    FreePixelBlock(keptResult_);
}

template <typename T>
void PixelBuffer<T>::ResetState(const PixelBuffer* /*source*/, bool clearResult) {
    // Zeroing the work size and turning keeping off returns the buffer to its between-operations
    // state; turning keeping off also frees any kept blocks through SetKeepBuffers.
    workWidth_ = workHeight_ = 0;
    if (clearResult) result_ = nullptr;
    SetKeepBuffers(false);
}

template <typename T>
bool PixelBuffer<T>::SetKeepBuffers(bool keep) {
    // Returns the old setting so a caller can restore it. Only a change from on to off frees the
    // kept blocks; switching on allocates nothing until a Prealloc call or an operation asks.
    const bool old = keepBuffers_;
    keepBuffers_ = keep;
    if (old && !keep) FreeBuffers();
    return old;
}

template <typename T>
void PixelBuffer<T>::PreallocWork(int32_t count) {
    // Allocates only while keeping, and only once. The capacity stays 0 on failure, so NewWork
    // tries again later. Sizes are in T units: count samples times UnitsPerSample.
    if (!keepBuffers_ || ownedWork_ != nullptr || count <= 0) return;
    const std::size_t units = static_cast<std::size_t>(count) * UnitsPerSample();
    ownedWork_ = AllocSamples<T>(units);
    ownedWorkCapacity_ = ownedWork_ != nullptr ? units : 0;
}

template <typename T>
void PixelBuffer<T>::PreallocResult(int32_t count) {
    // Same rules as PreallocWork, for the result block that NewResult reuses.
    if (!keepBuffers_ || keptResult_ != nullptr || count <= 0) return;
    const std::size_t units = static_cast<std::size_t>(count) * UnitsPerSample();
    keptResult_ = AllocSamples<T>(units);
    keptResultCapacity_ = keptResult_ != nullptr ? units : 0;
}

template <typename T>
void PixelBuffer<T>::SetWidth(int16_t width) {
    // Negative values are ignored and leave the side unchanged.
    if (width >= 0) width_ = width;
}

template <typename T>
void PixelBuffer<T>::SetHeight(int16_t height) {
    if (height >= 0) height_ = height;
}

template <typename T>
bool PixelBuffer<T>::BeginOp(const PixelRect* region, bool /*normalize*/) {
    if (!keepBuffers_) result_ = nullptr;  // the last result belongs to its receiver
    pendingShift_ = activeShift_ = 0;
    // A region counts only when it lies wholly inside the image; otherwise
    // the operation runs on the whole image.
    const bool usable = region != nullptr && region->left >= 0 && region->top >= 0 &&
                        region->left < region->right && region->top < region->bottom &&
                        region->right <= width_ && region->bottom <= height_;
    // Example: a region {left 10, right 50} on a 40-wide image fails right <= width_, so the whole
    // image is used instead.
    if (usable && data_ != nullptr) {
        workWidth_ = static_cast<int16_t>(region->Width());
        workHeight_ = static_cast<int16_t>(region->Height());
        T* work = NewWork(WorkUnits());
        if (work == nullptr) {
            workWidth_ = workHeight_ = 0;
        } else {
            CopyRegion(work, data_, region->left, region->top, workWidth_, workHeight_, width_,
                       SampleBytes());
        }
        workIsWholeImage_ = false;
    } else {
        workIsWholeImage_ = true;
        workWidth_ = width_;
        workHeight_ = height_;
        work_ = data_;
    }
    // Reapplies the current high bit and stored-bit count at the start of each operation.
    SetBits(HighBit(), BitsStored());
    return HasWork();
}

template <typename T>
T* PixelBuffer<T>::EndOp(T* result, bool /*normalize*/) {
    if (!keepBuffers_) {
        // With keeping off, the region copy or shifted work copy is freed here, after the
        // operation has written its result.
        FreePixelBlock(ownedWork_);
        ownedWork_ = nullptr;
        ownedWorkCapacity_ = 0;
    }
    // Between operations the work area of a whole-image operation is the
    // image itself; a copied region is gone (or kept for reuse).
    work_ = workIsWholeImage_ ? data_ : (keepBuffers_ ? ownedWork_ : nullptr);
    pendingShift_ = activeShift_ = 0;
    return result;
}

template <typename T>
void PixelBuffer<T>::FreeBuffers() {
    // Kept blocks are released only once keeping is off; SetKeepBuffers calls this after clearing
    // the flag. work_ and result_ are cleared first when they point at the blocks being freed, so
    // neither is left dangling.
    if (keepBuffers_) return;
    if (work_ == ownedWork_) work_ = nullptr;
    FreePixelBlock(ownedWork_);
    ownedWork_ = nullptr;
    ownedWorkCapacity_ = 0;
    if (result_ == keptResult_) result_ = nullptr;
    FreePixelBlock(keptResult_);
    keptResult_ = nullptr;
    keptResultCapacity_ = 0;
}

template <typename T>
void PixelBuffer<T>::ForgetResult(const void* block) {
    // Called when a caller takes over a result block, so the buffer no longer refers to it and
    // neither FreeBuffers nor the destructor frees it a second time.
    if (block == nullptr) return;
    if (result_ == block) result_ = nullptr;
    if (keptResult_ == block) {
        keptResult_ = nullptr;
        keptResultCapacity_ = 0;
    }
}

template <typename T>
T* PixelBuffer<T>::NewResult(std::size_t count) {
    if (keepBuffers_) {
        // A kept result block is reused when its capacity in T units covers count; otherwise it is
        // replaced. A capacity of 0 after a failed allocation forces another try next time.
        if (keptResult_ == nullptr || keptResultCapacity_ < count) {
            FreePixelBlock(keptResult_);
            keptResult_ = AllocSamples<T>(count);
            keptResultCapacity_ = keptResult_ != nullptr ? count : 0;
        }
        result_ = keptResult_;
    } else {
        // Handed over to the caller: the buffer never frees it.
        result_ = AllocSamples<T>(count);
    }
    return result_;
}

template <typename T>
T* PixelBuffer<T>::NewWork(std::size_t count) {
    // The old block is freed before the new one is allocated, so its contents do not survive a
    // regrowth. When the old block is large enough, work_ is simply pointed at it.
    if (ownedWork_ == nullptr || ownedWorkCapacity_ < count) {
        FreePixelBlock(ownedWork_);
        ownedWork_ = AllocSamples<T>(count);
        ownedWorkCapacity_ = ownedWork_ != nullptr ? count : 0;
    }
    work_ = ownedWork_;
    return work_;
}

template <typename T>
bool PixelBuffer<T>::PrepareWork() {
    if (!HasWork()) return false;
    // Only 16-bit samples carry a pending shift. Example: pendingShift_ 4 turns 0x0FF0 into 0x00FF
    // in the work copy, and activeShift_ records the 4 that was applied.
    if constexpr (sizeof(T) == 2) {
        if (pendingShift_ != 0) {
            const int shift = pendingShift_;
            const T* image = work_;
            T* work = NewWork(WorkUnits());
            if (work == nullptr) return false;  // pending stays: EndOp has nothing to undo
            ShiftRightInPlace16(work, image, workWidth_, workHeight_, shift);
            pendingShift_ = 0;
            activeShift_ = shift;
        }
    }
    return true;
}

template <typename T>
T* PixelBuffer<T>::CopyOfWork() {
    if (!PrepareWork()) return nullptr;
    T* out = NewResult(WorkUnits());
    if (out != nullptr) std::copy(work_, work_ + WorkUnits(), out);
    return out;
}

template <typename T>
T* PixelBuffer<T>::ResampleWork(int newWidth, int newHeight) {
    // Each new side must lie in 1..kMaxBufferSide. After success the work size becomes the new
    // size, so it can differ from the image's size.
    if (!PrepareWork() || newWidth < 1 || newHeight < 1 || newWidth > kMaxBufferSide ||
        newHeight > kMaxBufferSide)
        return nullptr;
    T* out = NewResult(static_cast<std::size_t>(newWidth) * newHeight * UnitsPerSample());
    if (out == nullptr) return nullptr;
    ResampleKernel(out, work_, workWidth_, workHeight_, newWidth, newHeight, SampleBytes());
    workWidth_ = static_cast<int16_t>(newWidth);
    workHeight_ = static_cast<int16_t>(newHeight);
    return out;
}

template <typename T>
bool PixelBuffer<T>::SampleInRange(int32_t position) const {
    // The work size can exceed the image after resampling; the image data
    // bounds every access as well.
    const int64_t units = UnitsPerSample();
    // Example: after one-unit samples are resampled from 100×100 to 200×200, position 15000 is
    // below the 40000 work units but not below the 10000 image units, so it is out of range.
    const int64_t work = int64_t{workWidth_} * workHeight_ * units;
    const int64_t image = int64_t{width_} * height_ * units;
    return data_ != nullptr && position >= 0 && position < work && position < image;
}

template <typename T>
template <typename Kernel>
T* PixelBuffer<T>::Geometry(Kernel kernel, bool quarterTurn) {
    // A quarter turn reads the work area with the image's size, so it can
    // only turn the whole image.
    if (quarterTurn && (!workIsWholeImage_ || workWidth_ != width_ || workHeight_ != height_))
        return nullptr;
    // Example: FlipVertical after a region BeginOp runs on the region copy, while Rotate90 in the
    // same case returns null before touching any block.
    if (!PrepareWork()) return nullptr;
    T* out = NewResult(WorkUnits());
    if (out == nullptr) return nullptr;
    kernel(out, work_, workWidth_, workHeight_, SampleBytes());
    return out;
}

template <typename T>
T* PixelBuffer<T>::FlipVertical() {
    return Geometry(FlipVerticalKernel, false);
}

template <typename T>
T* PixelBuffer<T>::MirrorHorizontal() {
    return Geometry(MirrorHorizontalKernel, false);
}

template <typename T>
T* PixelBuffer<T>::Rotate180() {
    return Geometry(Rotate180Kernel, false);
}

template <typename T>
T* PixelBuffer<T>::Rotate270(bool swap) {
    T* out = Geometry(Rotate270Kernel, true);
    // With swap, width_ and height_ trade places only when the turn produced a result, so a
    // 300×200 buffer then reports 200×300.
    if (out != nullptr && swap) std::swap(width_, height_);
    return out;
}

template <typename T>
T* PixelBuffer<T>::Rotate90(bool swap) {
    T* out = Geometry(Rotate90Kernel, true);
    if (out != nullptr && swap) std::swap(width_, height_);
    return out;
}

// Only 8-bit and 16-bit sample buffers are compiled; other T values have no definitions.
template class PixelBuffer<uint8_t>;
template class PixelBuffer<uint16_t>;

}  // namespace ovx::imaging
