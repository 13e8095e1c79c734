/*
 * Holds one pixel block, owned or borrowed, of a PixelType, and wraps it in one PixelBuffer built
 * by Init: buffer8_ for Gray8 and Rgb24, buffer16_ for Gray12 and Gray16. ApplyOp is the entry for
 * operations. It keeps up to five params and routes to Dispatch, which runs the buffer operation
 * inside BeginOp/EndOp and returns the result block. The caller copies that block in with
 * SetPixels or CopyPixels, or frees it with FreeResult. Geometric operations are recorded as
 * summed angles so RestoreOrientation can undo them. Convert and GetGray8Image change type through
 * resampling, and keyed regions hold the view and display rectangles that zoom and coordinate
 * mapping use.
 */
#include "ovx/imaging/pixel_image.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <limits>

#include "ovx/imaging/pixel_block.h"

namespace ovx::imaging {

namespace {

// Held atomically; while it is null, DebugText returns before formatting anything.
std::atomic<void (*)(const char*)> g_debugSink{nullptr};

template <typename... Args>
void DebugText(const char* format, Args... args) {
    void (*sink)(const char*) = g_debugSink.load();
    if (sink == nullptr) return;
    char text[128];
    // Text longer than 127 characters is cut off by snprintf.
    std::snprintf(text, sizeof(text), format, args...);
    sink(text);
}

int16_t BitsPerPixelOf(PixelType type) {
    switch (type) {
        // Gray12 samples take 16 bits like Gray16; every type other than these and Rgb24 counts as
        // 8 bits.
        case Gray12:
        case Gray16: return 16;
        case Rgb24: return 24;
        default: return 8;
    }
}

bool IsSixteen(PixelType type) { return type == Gray12 || type == Gray16; }

// Folds by one turn only, which covers RecordOrientation's sums: angles stay in 0..359 and each
// step adds at most ±270. For example, -90 gives 270 and 450 gives 90.
int32_t Normalized(int32_t angle) {
    if (angle < 0) return angle + 360;
    if (angle >= 360) return angle - 360;
    return angle;
}

// The whole image (or a region of it) resampled to w × h through its buffer;
// the block belongs to the caller.
template <typename T>
void* ResampleThrough(PixelBuffer<T>* buffer, const PixelRect* region, int w, int h) {
    if (buffer == nullptr) return nullptr;
    // The result is passed to ForgetResult so a buffer that keeps its blocks neither reuses nor
    // frees it. The caller now owns it and frees it with FreePixelBlock.
    buffer->BeginOp(region, true);
    T* r = buffer->EndOp(buffer->Resample(w, h), true);
    if (r != nullptr) buffer->ForgetResult(r);
    return r;
}

void* Resampled(PixelImage& image, const PixelRect* region, int w, int h) {
    // The 8-bit buffer is tried first; with neither buffer the result is null.
    if (image.Buffer8() != nullptr) return ResampleThrough(image.Buffer8(), region, w, h);
    return ResampleThrough<uint16_t>(image.Buffer16(), region, w, h);
}

}  // namespace

void SetImagingDebugSink(void (*sink)(const char* text)) { g_debugSink.store(sink); }

PixelType PixelTypeFromBits(int32_t bitsStored) {
    // The value is cut to 16 bits first, so 65548 reads as 12 and gives Gray12. Other values from
    // 9 to 16 give Gray16; any other count, 8 and 0 included, gives Gray8.
    switch (static_cast<int16_t>(bitsStored)) {
        case 12: return Gray12;
        case 9:
        case 10:
        case 11:
        case 13:
        case 14:
        case 15:
        case 16: return Gray16;
        case 24: return Rgb24;
        default: return Gray8;
    }
}

PixelImage::PixelImage(int width, int height, void* data, PixelType type, bool ownsData)
    : type_(type), ownsData_(ownsData) {
    // An out-of-range side gives a 0×0 image, for which Init is not called and no buffer is built.
    if (width < 0 || height < 0 || width > kMaxBufferSide || height > kMaxBufferSide)
        width = height = 0;
    rect_ = {0, static_cast<int16_t>(width), 0, static_cast<int16_t>(height)};
    pixelCount_ = static_cast<uint32_t>(width) * static_cast<uint32_t>(height);
    bitsPerPixel_ = BitsPerPixelOf(type);
    // Null data makes Init allocate a zeroed block the image owns; non-null data is used in place,
    // and ownsData_ keeps the value passed in.
    if (width > 0 && height > 0) Init(data, false);
}

bool PixelImage::SetEnhanceParams(const void* block44) {
    // The 16-bit buffer always takes the parameters. On the 8-bit side only a buffer whose dynamic
    // type is ToneBuffer<uint8_t> does, and false tells the caller nothing was applied.
    if (buffer16_) {
        buffer16_->SetEnhanceParams(block44);
        return true;
    }
    auto* gray8 = dynamic_cast<ToneBuffer<uint8_t>*>(buffer8_.get());
    if (gray8 == nullptr) return false;
    gray8->SetEnhanceParams(block44);
    return true;
}

PixelImage::PixelImage(PixelImage& other, bool takeOwnership) {
    // Shares other's block; the block changes hands only when takeOwnership is true and other
    // owned it.
    Assign(other, takeOwnership, true, true);
}

PixelImage::~PixelImage() { FreeBuffers(); }

PixelImage& PixelImage::operator=(PixelImage& other) {
    // A valid image keeps its own type, size and block and receives other's pixels through
    // Convert. An invalid image becomes a second, non-owning view of other's block.
    if (valid_) {
        Convert(other, nullptr, true, true);
    } else {
        Assign(other, false, true, true);
    }
    return *this;
}

void PixelImage::Init(void* data, bool copy) {
    // Example: null data or copy true gives an owned block of DataSize() bytes, zeroed or copied;
    // otherwise the data is used in place.
    const bool ownHere = data == nullptr || copy;
    if (ownHere) ownsData_ = true;
    falseColor_ = false;
    bitsPerPixel_ = BitsPerPixelOf(type_);
    if (ownHere) {
        data_ = AllocCopy(data);
    } else {
        data_ = data;
    }
    const int w = Width();
    const int h = Height();
    // Both buffers are rebuilt so that only the one matching type_ exists; a type outside the four
    // cases leaves both empty.
    buffer8_.reset();
    buffer16_.reset();
    switch (type_) {
        case Gray8:
            buffer8_ = std::make_unique<Gray8Buffer>(w, h, static_cast<uint8_t*>(data_));
            break;
        case Rgb24:
            buffer8_ = std::make_unique<Rgb24Buffer>(w, h, static_cast<uint8_t*>(data_));
            break;
        case Gray12:
        case Gray16:
            buffer16_ = std::make_unique<Gray16Buffer>(w, h, static_cast<uint16_t*>(data_));
            if (type_ == Gray16) SetBits(11, 12);
            break;
    }
    // A freshly built image starts with no recorded turns or mirroring.
    angleA_ = angleB_ = 0;
    mirrored_ = false;
    valid_ = true;
}

void PixelImage::Create(int width, int height, void* data, PixelType type, bool ownsData,
                        bool resetState, bool /*clearRegions*/) {
    if (width < 0 || height < 0 || width > kMaxBufferSide || height > kMaxBufferSide)
        width = height = 0;
    rect_ = {0, static_cast<int16_t>(width), 0, static_cast<int16_t>(height)};
    // Releases the old owned block, the regions and the buffers, and marks the image invalid, so
    // an empty size returns with valid_ false.
    FreeBuffers();
    pixelCount_ = static_cast<uint32_t>(width) * static_cast<uint32_t>(height);
    type_ = type;
    bitsPerPixel_ = BitsPerPixelOf(type);
    ownsData_ = ownsData;
    if (width <= 0 || height <= 0) return;
    Init(data, false);
    // A new zeroed image, or a call with resetState, starts from default buffer state.
    if (data == nullptr || resetState) ResetState();
}

void PixelImage::FreeOwnedData() {
    // The buffers still point at the freed block, so their data is cleared. data_ is nulled even
    // when it was only borrowed.
    if (ownsData_ && data_ != nullptr) {
        FreePixelBlock(data_);
        if (buffer8_) buffer8_->SetData(nullptr);
        if (buffer16_) buffer16_->SetData(nullptr);
    }
    data_ = nullptr;
}

void PixelImage::FreeBuffers() {
    FreeOwnedData();
    regions_.clear();
    opParams_.clear();
    buffer8_.reset();
    buffer16_.reset();
    displayLut_.clear();
    ownsData_ = false;
    valid_ = false;
}

bool PixelImage::SetPixels(void* source, bool freeSource, bool resetState, bool clearRegions) {
    // source must hold at least DataSize() bytes. The copy is skipped when source is already the
    // image's block.
    if (source == nullptr || !valid_ || data_ == nullptr) return false;
    if (source != data_) std::memcpy(data_, source, DataSize());
    if (resetState) ResetState();
    if (clearRegions) regions_.clear();
    // The image's own block is never freed from here.
    if (freeSource && source != data_) FreeResult(source);
    return true;
}

void PixelImage::FreeResult(void* block) {
    // The buffers forget the block first, so a kept result pointer does not outlive it.
    if (block == nullptr || block == data_) return;
    if (buffer8_) buffer8_->ForgetResult(block);
    if (buffer16_) buffer16_->ForgetResult(block);
    FreePixelBlock(block);
}

void PixelImage::SetData(void* block) {
    if (block == data_) return;
    // The old block is freed only when owned. ownsData_ is left as it is, so the new block is
    // taken under the same ownership.
    if (ownsData_ && data_ != nullptr) FreePixelBlock(data_);
    data_ = block;
    if (buffer8_) buffer8_->SetData(static_cast<uint8_t*>(block));
    if (buffer16_) buffer16_->SetData(static_cast<uint16_t*>(block));
}

void* PixelImage::AllocCopy(const void* source) const {
    // A null source yields a zeroed block; null comes back when allocation fails.
    const std::size_t bytes = DataSize();
    void* block = AllocPixelBlock(bytes);
    if (block == nullptr) return nullptr;
    if (source != nullptr) {
        std::memcpy(block, source, bytes);
    } else {
        std::memset(block, 0, bytes);
    }
    return block;
}

void PixelImage::MakeOwnCopy() {
    if (ownsData_ || data_ == nullptr) return;
    // On allocation failure the image keeps borrowing. data_ is nulled before ownsData_ turns true
    // so that SetData does not free the borrowed block.
    void* copy = AllocCopy(data_);
    if (copy == nullptr) return;
    data_ = nullptr;
    ownsData_ = true;
    SetData(copy);
}

void PixelImage::TakeSettingsFrom(const PixelImage& other) {
    displayLut_ = other.displayLut_;
    polarity_ = other.polarity_;
    falseColor_ = other.falseColor_;
}

bool PixelImage::Assign(PixelImage& other, bool takeOwnership, bool copyLevels,
                        bool copyRegions) {
    if (&other == this) return false;
    rect_ = {0, static_cast<int16_t>(other.Width()), 0, static_cast<int16_t>(other.Height())};
    FreeBuffers();
    pixelCount_ = other.pixelCount_;
    type_ = other.type_;
    bitsPerPixel_ = BitsPerPixelOf(type_);
    // Only a block the other owned can change hands.
    ownsData_ = takeOwnership && other.ownsData_;
    // The other image stops owning, so the block is freed only once.
    if (ownsData_) other.ownsData_ = false;
    angleA_ = angleB_ = 0;
    mirrored_ = false;
    // An invalid source leaves this image invalid and without buffers, and false is returned.
    if (!other.valid_) return false;
    Init(other.data_, false);
    // Bit settings are copied after Init, because Init rebuilds the buffers with their default
    // settings.
    SetBits(other.HighBit(), other.BitsStored());
    if (copyLevels) CopyLevelsFrom(other);
    if (copyRegions) regions_ = other.regions_;
    TakeSettingsFrom(other);
    return true;
}

bool PixelImage::AssignCopy(PixelImage& other, bool copyLevels, bool copyRegions) {
    const bool done = Assign(other, false, copyLevels, copyRegions);
    // Ends with a private block: when Assign only borrowed, MakeOwnCopy copies the data; when this
    // image already owns its block or has no data, nothing changes.
    MakeOwnCopy();
    return done;
}

void PixelImage::ConvertIfValid(PixelImage& source) {
    if (!valid_ || !source.valid_) return;
    Convert(source, nullptr, true, true);
    falseColor_ = source.falseColor_;
}

void PixelImage::Convert(PixelImage& source, const PixelRect* region, bool copyLevels,
                         bool copyRegions) {
    // Converts into this image's own type and size where it can. Same types are copied or
    // resampled; 16-bit into Gray8 goes through an 8-bit intermediate; Rgb24 into Gray8 goes
    // through the luminance plane. Any other pairing falls to Assign, which replaces this image
    // with a view of source.
    if (&source == this) return;
    const int sw = region != nullptr ? region->Width() : source.Width();
    const int sh = region != nullptr ? region->Height() : source.Height();
    falseColor_ = source.falseColor_;
    const bool havePixels = valid_ && data_ != nullptr && source.valid_ && source.data_ != nullptr;
    // Levels are copied only between images of the same type; regions are copied in every path
    // that reaches finish.
    auto finish = [&](bool sameType) {
        if (copyLevels && sameType) CopyLevelsFrom(source);
        if (copyRegions) regions_ = source.regions_;
    };
    if (havePixels && type_ == source.type_) {
        // Example: a region {0, 512, 0, 512} on a 512×512 source counts as whole, and the pixels
        // are copied directly when this image is also 512×512.
        const bool whole = region == nullptr ||
                           (region->left == 0 && region->top == 0 && sw == source.Width() &&
                            sh == source.Height());
        if (whole && sw == Width() && sh == Height()) {
            if (source.data_ != data_) std::memcpy(data_, source.data_, DataSize());
        } else {
            // Otherwise the region, or the whole source, is resampled to this image's size. If
            // that fails the pixels stay as they were, but levels and settings are still copied.
            void* r = Resampled(source, region, Width(), Height());
            if (r != nullptr) {
                std::memcpy(data_, r, DataSize());
                FreePixelBlock(r);
            }
        }
        finish(true);
        SetBits(source.HighBit(), source.BitsStored());
        displayLut_ = source.displayLut_;
        polarity_ = source.polarity_;
        return;
    }
    if (havePixels && type_ == Gray8 && IsSixteen(source.type_)) {
        // An 8-bit copy of the source is made at the region's size, and the same-type path above
        // then copies or resamples it into this image.
        if (sw < 1 || sh < 1) return;
        PixelImage gray(sw, sh, nullptr, Gray8, true);
        if (gray.GetGray8Image(source, true)) gray.polarity_ = source.polarity_;
        Convert(gray, nullptr, false, false);
        finish(false);
        return;
    }
    if (havePixels && type_ == Gray8 && source.type_ == Rgb24) {
        auto* colour = static_cast<Rgb24Buffer*>(source.buffer8_.get());
        void* pixels = source.data_;
        void* resampled = nullptr;
        // Resampling is needed whenever a region is given or the sizes differ; a failure leaves
        // the pixels and settings unchanged.
        if (sw != Width() || sh != Height() || region != nullptr) {
            resampled = Resampled(source, region, Width(), Height());
            if (resampled == nullptr) return;
            pixels = resampled;
        }
        YiqConverter* converter = colour->Converter();
        // The Y plane is copied at one byte per pixel. If the converter fails the pixels stay
        // unchanged, and its planes are released either way.
        if (converter != nullptr &&
            converter->RgbToYiq(static_cast<const uint8_t*>(pixels),
                                static_cast<int32_t>(pixelCount_)))
            std::memcpy(data_, converter->YPlane(), pixelCount_);
        if (converter != nullptr) converter->FreePlanes();
        FreePixelBlock(resampled);
        finish(false);
        return;
    }
    Assign(source, false, copyLevels, copyRegions);
}

bool PixelImage::GetGray8Image(PixelImage& source, bool ownsData) {
    if (&source == this || !valid_ || data_ == nullptr) return false;
    const int w = Width();
    const int h = Height();
    FreeBuffers();
    ownsData_ = ownsData;
    // Resamples source to this image's current size, then rebuilds this image around the result.
    void* r = Resampled(source, nullptr, w, h);
    if (r == nullptr) return false;
    polarity_ = source.polarity_;
    if (!IsSixteen(source.type_)) {
        // A source that is not 16-bit hands its resampled block to this image, which then owns it
        // and takes the source's type, Rgb24 for example.
        Create(w, h, r, source.type_, true, false, true);
        return true;
    }
    Create(w, h, nullptr, Gray8, true, true, true);
    const auto* in = static_cast<const uint16_t*>(r);
    auto* out = static_cast<uint8_t*>(data_);
    const std::size_t count = pixelCount_;
    if (out != nullptr) {
        if (source.displayLut_.empty()) {
            // A high bit below 7 (fewer than 8 bits) is widened instead of
            // shifted by a negative amount.
            const int shift = source.HighBit() - 7;
            // Example: high bit 11 gives shift 4, so 0x0ABC becomes 0xAB; high bit 5 gives -2, so
            // 0x3F becomes 0xFC.
            for (std::size_t i = 0; i < count; ++i)
                out[i] = static_cast<uint8_t>(shift >= 0 ? (in[i] >> shift) : (in[i] << -shift));
            DebugText("GetGray8Image::Bits=%d\n", shift);
        } else {
            const std::vector<uint16_t>& lut = source.displayLut_;
            // With a display LUT, each sample indexes the table. An index past its end gives 0,
            // and entries are cut to 8 bits.
            for (std::size_t i = 0; i < count; ++i)
                out[i] = in[i] < lut.size() ? static_cast<uint8_t>(lut[in[i]]) : uint8_t{0};
        }
    }
    FreePixelBlock(r);
    return true;
}

bool PixelImage::CopyPixels(void* source, bool freeSource, bool resetState, bool clearRegions,
                            int highBit, int bitsStored) {
    if (source == nullptr || !valid_) return false;
    // Images that are not Gray8 take the bit settings and then a straight copy through SetPixels.
    if (type_ != Gray8) {
        if (buffer8_) buffer8_->SetBits(highBit, bitsStored);
        if (buffer16_) buffer16_->SetBits(highBit, bitsStored);
        return SetPixels(source, freeSource, resetState, clearRegions);
    }
    if (resetState) ResetState();
    if (clearRegions) regions_.clear();
    // A Gray8 image reads the source as 16-bit samples shifted by highBit - 7; for example,
    // highBit 11 shifts by 4.
    static_cast<Gray8Buffer*>(buffer8_.get())
        ->CopyFrom16(static_cast<const uint16_t*>(source), highBit - 7);
    DebugText("CopyPixels::HighBit=%d (%d)\n", highBit, bitsStored);
    if (freeSource) FreeResult(source);
    return true;
}

bool PixelImage::CopyPixels(PixelType sourceType, void* source, bool freeSource,
                            bool resetState, bool clearRegions, int highBit, int bitsStored) {
    // Only a 16-bit source into Gray8 needs the shifting copy; every other pairing copies bytes as
    // they are.
    if (type_ == Gray8 && IsSixteen(sourceType))
        return CopyPixels(source, freeSource, resetState, clearRegions, highBit, bitsStored);
    return SetPixels(source, freeSource, resetState, clearRegions);
}

int PixelImage::HighBit() const {
    // An image without buffers reports 0.
    if (buffer8_) return buffer8_->HighBit();
    if (buffer16_) return buffer16_->HighBit();
    return 0;
}

int PixelImage::BitsStored() const {
    if (buffer8_) return buffer8_->BitsStored();
    if (buffer16_) return buffer16_->BitsStored();
    return 0;
}

bool PixelImage::SetBits(int highBit, int bitsStored) {
    if (buffer8_) return buffer8_->SetBits(highBit, bitsStored);
    if (buffer16_) return buffer16_->SetBits(highBit, bitsStored);
    return false;
}

void PixelImage::ResetState() {
    // A null source resets each buffer to its defaults, and true also clears the buffer's last
    // result pointer.
    if (buffer8_) buffer8_->ResetState(nullptr, true);
    if (buffer16_) buffer16_->ResetState(nullptr, true);
}

int32_t PixelImage::GetLow() const {
    if (buffer8_) return buffer8_->GetLow();
    return buffer16_ ? buffer16_->GetLow() : 0;
}

int32_t PixelImage::GetHigh() const {
    if (buffer8_) return buffer8_->GetHigh();
    return buffer16_ ? buffer16_->GetHigh() : 0;
}

void PixelImage::SetDisplayLut(const uint16_t* table, int32_t count) {
    displayLut_.clear();
    // A null table or a count below 1 leaves the LUT empty, which GetGray8Image treats as no LUT
    // and shifts instead.
    if (table != nullptr && count > 0) displayLut_.assign(table, table + count);
}

int32_t PixelImage::GetDisplayLut(uint16_t* destination, int32_t capacity) const {
    const auto count = static_cast<int32_t>(displayLut_.size());
    // A null destination asks for the size. Otherwise at most capacity entries are copied:
    // capacity 100 against 256 entries copies 100, and a negative capacity copies none.
    if (destination == nullptr) return count;
    const int32_t n = std::max(0, std::min(capacity, count));
    std::copy(displayLut_.begin(), displayLut_.begin() + n, destination);
    return n;
}

void PixelImage::CopyLevelsFrom(const PixelImage& other) {
    // Levels move only between buffers of the same sample width; a missing buffer on either side
    // is skipped.
    if (buffer8_ && other.buffer8_) buffer8_->ResetState(other.buffer8_.get(), true);
    if (buffer16_ && other.buffer16_) buffer16_->ResetState(other.buffer16_.get(), true);
}

int32_t PixelImage::RecordOrientation(int32_t a, int32_t b) {
    // Angles are stored negated, except for a quarter turn on a mirrored image. A pair with a zero
    // angle (a mirror or a flip) toggles mirrored_. Example: Rotate90 from the start records 270,
    // 270; a following MirrorHorizontal adds -180, 0 to give 90, 270 and sets mirrored_.
    if (!(mirrored_ && (a == 90 || a == 270))) {
        a = -a;
        b = -b;
    }
    angleA_ += a;
    angleB_ += b;
    if (a == 0 || b == 0) mirrored_ = !mirrored_;
    angleA_ = Normalized(angleA_);
    angleB_ = Normalized(angleB_);
    return angleB_;
}

std::pair<int32_t, int32_t> PixelImage::RestoreOrientationOps(bool undo) const {
    // Builds up to two ops that return the image to its recorded start. Example: after one
    // Rotate90 the angles are 270, 270, which give Rotate270 and no second op when undo is true.
    int32_t first = 0;
    int32_t second = 0;
    const int32_t flip = mirrored_ ? kOpMirrorHorizontal : kOpFlipVertical;
    switch (angleA_) {
        case 0: first = angleB_ != 0 ? kOpFlipVertical : 0; break;
        case 90:
            first = kOpRotate90;
            second = angleA_ == angleB_ ? 0 : flip;
            break;
        case 180: first = angleB_ != 0 ? kOpRotate180 : kOpMirrorHorizontal; break;
        case 270:
            first = kOpRotate270;
            second = angleA_ == angleB_ ? 0 : flip;
            break;
        default: break;
    }
    // With undo false, the turn direction and the flip axis are swapped, so the example above
    // gives Rotate90.
    if (!undo && (angleA_ == 90 || angleA_ == 270)) {
        first = first == kOpRotate90 ? kOpRotate270 : kOpRotate90;
        if (second != 0) second = second == kOpMirrorHorizontal ? kOpFlipVertical : kOpMirrorHorizontal;
    }
    return {first, second};
}

void PixelImage::RecordOp(int32_t op) {
    // Maps each geometric op to the angle pair it adds; other ops are not recorded.
    switch (op) {
        case kOpMirrorHorizontal: RecordOrientation(180, 0); break;
        case kOpFlipVertical: RecordOrientation(0, 180); break;
        case kOpRotate180: RecordOrientation(180, 180); break;
        case kOpRotate270: RecordOrientation(270, 270); break;
        case kOpRotate90: RecordOrientation(90, 90); break;
        default: break;
    }
}

void* PixelImage::RestoreOrientation() {
    // The undo ops go through ApplyOp and record themselves. The angles are zeroed at the end so
    // the image counts as being in its start orientation.
    const auto [first, second] = RestoreOrientationOps(true);
    void* result = nullptr;
    if (first != 0) {
        result = ApplyOp(first, nullptr, {});
        if (second != 0 && result != nullptr && valid_) {
            // The first result is written into the image's block so the flip reads turned pixels.
            // When only one op is needed, its result is returned as it is for the caller to
            // handle.
            if (result != data_) {
                std::memcpy(data_, result, DataSize());
                FreeResult(result);
            }
            // After a quarter turn the pixels have the turned size, and the
            // flip must see them so even when the image keeps its rect.
            const bool turned = first == kOpRotate90 || first == kOpRotate270;
            // The flip is copied in: not every compiler lets a lambda
            // capture a structured binding.
            auto flipTurned = [&, flip = second](auto* buffer) {
                const int16_t w = buffer->Width();
                const int16_t h = buffer->Height();
                // Example: a 300×200 buffer whose rect was not adjusted holds 200×300 pixels after
                // the turn, so it is set to 200×300 for the flip and put back afterwards.
                if (turned && !adjustRectOnRotate_) {
                    buffer->SetWidth(h);
                    buffer->SetHeight(w);
                }
                // The flip's result block is returned to the caller rather than copied in.
                void* r = ApplyOp(flip, nullptr, {});
                if (turned && !adjustRectOnRotate_) {
                    buffer->SetWidth(w);
                    buffer->SetHeight(h);
                }
                return r;
            };
            if (buffer8_) {
                result = flipTurned(buffer8_.get());
            } else if (buffer16_) {
                result = flipTurned(buffer16_.get());
            }
        }
    }
    angleA_ = angleB_ = 0;
    mirrored_ = false;
    return result;
}

template <typename T>
void* PixelImage::Dispatch(PixelBuffer<T>& b, int32_t op, const PixelRect* region) {
    // When there are fewer params than an op reads, param returns its fallback and pointer returns
    // null.
    const std::size_t count = opParams_.size();
    auto param = [&](std::size_t i, int32_t fallback) {
        return i < count ? opParams_[i].Int() : fallback;
    };
    auto pointer = [&](std::size_t i, auto* type) -> decltype(type) {
        return i < count ? opParams_[i].template Pointer<std::remove_pointer_t<decltype(type)>>()
                         : nullptr;
    };
    // Each buffer operation runs on region inside BeginOp/EndOp; the block returned is the
    // buffer's result, or null on failure.
    auto run = [&](bool normalize, auto operation) -> void* {
        b.BeginOp(region, normalize);
        return b.EndOp(operation(), normalize);
    };
    const bool sixteen = sizeof(T) == 2;
    switch (op) {
        case kOpInvert: return run(true, [&] { return b.Invert(); });
        case kOpSharpen: return run(true, [&] { return b.Sharpen(); });
        case kOpRemoveSpots: return run(true, [&] { return b.RemoveSpots(); });
        case kOpEmboss: return run(true, [&] { return b.Emboss(); });
        case kOpEqualize: {
            // Without params the percentage is 99 and no output pointer is written.
            const int32_t percent = param(0, 99);
            int32_t* out = pointer(1, static_cast<int32_t*>(nullptr));
            return run(true, [&] { return b.Equalize(percent, out); });
        }
        case kOpMirrorHorizontal:
        case kOpFlipVertical:
        case kOpRotate180:
        case kOpRotate270:
        case kOpRotate90: {
            // The turn is recorded before it runs, so it counts even when the buffer returns null.
            RecordOp(op);
            // These are the sides before the turn. After a successful quarter turn with
            // adjustRectOnRotate_, rect_ becomes h×w, for example {0,300,0,200} to {0,200,0,300}.
            const int16_t w = rect_.right;
            const int16_t h = rect_.bottom;
            void* r = run(false, [&]() -> T* {
                switch (op) {
                    case kOpMirrorHorizontal: return b.MirrorHorizontal();
                    case kOpFlipVertical: return b.FlipVertical();
                    case kOpRotate180: return b.Rotate180();
                    case kOpRotate270: return b.Rotate270(adjustRectOnRotate_);
                    default: return b.Rotate90(adjustRectOnRotate_);
                }
            });
            if ((op == kOpRotate270 || op == kOpRotate90) && adjustRectOnRotate_ && r != nullptr)
                rect_ = {0, h, 0, w};
            return r;
        }
        case kOpSetLevels:
            // Missing params leave the buffer's current low or high in place.
            if (count >= 1) b.SetLow(param(0, 0));
            if (count >= 2) b.SetHigh(param(1, 0));
            return run(true, [&] { return b.ApplyLevels(); });
        case kOpEqualizeHistogram: {
            int32_t low = 0;
            int32_t high = 99;
            int32_t* out = nullptr;
            bool keepOutside = false;
            uint32_t* histogram = nullptr;
            // With no params the range is 0 to 99, and one param gives only a scaled high. Two or
            // more give low and high, plus the optional output pointer, flag and histogram; only
            // the low 16 bits of the flag are tested.
            if (count == 1) {
                high = static_cast<int32_t>(param(0, 0) * 39.21568627450981 + 50) / 100;
            } else if (count >= 2) {
                low = param(0, 0);
                high = param(1, 0);
                out = pointer(2, static_cast<int32_t*>(nullptr));
                keepOutside = (param(3, 0) & 0xFFFF) != 0;
                histogram = pointer(4, static_cast<uint32_t*>(nullptr));
            }
            return run(true, [&] {
                return b.EqualizeHistogram(low, high, out, keepOutside, histogram);
            });
        }
        case kOpResetLevels: return run(true, [&] { return b.ResetLevels(); });
        case kOpTwoScaleEnhance: return run(true, [&] { return b.TwoScaleEnhance(); });
        case kOpTwoScaleEnhanceByLevel:
            return run(true, [&] { return b.TwoScaleEnhanceByLevel(); });
        case kOpSubtractImage: {
            // Without the other image's samples nothing runs, and null is returned before BeginOp.
            const T* other = pointer(0, static_cast<const T*>(nullptr));
            if (other == nullptr) return nullptr;
            return run(true, [&] { return b.SubtractImage(other); });
        }
        case kOpResample: {
            // Needs both width and height; the buffer itself checks their range.
            if (count < 2) return nullptr;
            const int32_t w = param(0, 0);
            const int32_t h = param(1, 0);
            return run(true, [&] { return b.Resample(w, h); });
        }
        case kOpWidenLevels: {
            // The step is cut to 16 unsigned bits, so 70000 becomes 4464.
            const int32_t step = static_cast<uint16_t>(param(0, DefaultWidenStep(sixteen)));
            return run(true, [&] { return b.WidenLevels(step); });
        }
        case kOpNarrowLevels: {
            const int32_t step = static_cast<uint16_t>(param(0, DefaultNarrowStep(sixteen)));
            return run(true, [&] { return b.NarrowLevels(step); });
        }
        case kOpRaiseLevels: {
            // Raise and lower steps are cut to 16 signed bits, so 40000 becomes -25536.
            const int32_t step = static_cast<int16_t>(param(0, DefaultRaiseStep(sixteen)));
            return run(true, [&] { return b.RaiseLevels(step); });
        }
        case kOpLowerLevels: {
            const int32_t step = static_cast<int16_t>(param(0, DefaultLowerStep(sixteen)));
            return run(true, [&] { return b.LowerLevels(step); });
        }
        case kOpFalseColorPalette:
        case kOpInverseGrayPalette: {
            // Returns a palette of 256 four-byte entries from AllocPixelBlock instead of pixels,
            // with no BeginOp, and the caller frees it. Rgb24 images get none.
            if (type_ == Rgb24) return nullptr;
            auto* palette = static_cast<uint8_t*>(AllocPixelBlock(1024));
            if (palette == nullptr) return nullptr;
            if (op == kOpFalseColorPalette) {
                FillFalseColorPalette(palette);
            } else {
                FillInverseGrayPalette(palette);
            }
            return palette;
        }
        default: return nullptr;
    }
}

void* PixelImage::ApplyOp(int32_t op, const PixelRect* region, std::span<const OpParam> params) {
    // At most five params are kept, and extras are dropped.
    opParams_.assign(params.begin(), params.begin() + std::min<std::size_t>(params.size(), 5));
    // Any exception while the op runs becomes a null result.
    try {
        if (op == kOpRestoreOrientation) {
            if (!buffer8_ && !buffer16_) return nullptr;
            return RestoreOrientation();
        }
        // Gray8 and Rgb24 share the 8-bit buffer; Gray12 and Gray16 use the 16-bit one.
        if (type_ == Gray8 || type_ == Rgb24) {
            if (!buffer8_) return nullptr;
            return Dispatch(*buffer8_, op, region);
        }
        if (type_ == Gray12 || type_ == Gray16) {
            if (!buffer16_) return nullptr;
            return Dispatch<uint16_t>(*buffer16_, op, region);
        }
        return nullptr;
    } catch (...) {
        return nullptr;
    }
}

void PixelImage::ClampRect(PixelRect& rect) const {
    const int w = Width();
    const int h = Height();
    // Keeps at least one pixel on each axis inside the image. Example: width 100 with left 120 and
    // right 130 gives left 99 and right 100; an empty image gives 0 to 1.
    rect.left = static_cast<int16_t>(std::clamp<int>(rect.left, 0, std::max(w - 1, 0)));
    rect.right = static_cast<int16_t>(std::clamp<int>(rect.right, rect.left + 1, std::max(w, rect.left + 1)));
    rect.top = static_cast<int16_t>(std::clamp<int>(rect.top, 0, std::max(h - 1, 0)));
    rect.bottom = static_cast<int16_t>(std::clamp<int>(rect.bottom, rect.top + 1, std::max(h, rect.top + 1)));
}

void PixelImage::SetRegion(const PixelRect& rect, int32_t value, int32_t key) {
    // There is one record per key, so setting a key again replaces its record.
    regions_[key] = RegionRecord{rect, value, key};
}

void PixelImage::SetRegion(int width, int height, int32_t value, int32_t key) {
    SetRegion(PixelRect{0, static_cast<int16_t>(width), 0, static_cast<int16_t>(height)}, value, key);
}

void PixelImage::SetRegion(int left, int top, int right, int bottom, int32_t value, int32_t key) {
    // Arguments come in left, top, right, bottom order and are placed into PixelRect's left,
    // right, top, bottom order.
    SetRegion(PixelRect{static_cast<int16_t>(left), static_cast<int16_t>(right),
                        static_cast<int16_t>(top), static_cast<int16_t>(bottom)},
              value, key);
}

const RegionRecord* PixelImage::GetRegion(int32_t key) const {
    auto it = regions_.find(key);
    return it == regions_.end() ? nullptr : &it->second;
}

int32_t PixelImage::FirstFreeRegionKey() const {
    int32_t key = 0;
    // Walks the non-negative keys in order until it finds a gap: keys {0, 1, 3} give 2, and
    // negative keys are ignored. -1 means every non-negative key is in use.
    for (auto it = regions_.lower_bound(0); it != regions_.end() && it->first == key; ++it) {
        if (key == std::numeric_limits<int32_t>::max()) return -1;  // every key taken
        ++key;
    }
    return key;
}

PixelRect PixelImage::ViewRect() const {
    const RegionRecord* view = GetRegion(kViewRegionKey);
    // Without a view region, the view is the whole image rect.
    return view != nullptr ? view->rect : rect_;
}

double PixelImage::ZoomFactor() const {
    const PixelRect view = ViewRect();
    // Example: a 400×300 image with a 200×150 view gives min(2, 2) = 2; an empty view gives 0.
    if (view.Width() <= 0 || view.Height() <= 0) return 0.0;
    return std::min(static_cast<double>(Width()) / view.Width(),
                    static_cast<double>(Height()) / view.Height());
}

bool PixelImage::Zoom(double factor) {
    // Rejects zero, negative and NaN factors.
    if (!(factor > 0)) return false;
    if (!HasRegion(kViewRegionKey)) SetRegion(Width(), Height(), 0, kViewRegionKey);
    RegionRecord& view = regions_[kViewRegionKey];
    const int vw = view.rect.Width();
    const int vh = view.rect.Height();
    if (vw <= 0 || vh <= 0 || Width() <= 0 || Height() <= 0) return false;
    // The new view sides are the current ones divided by factor. Example: factor 2 on a full
    // 400×300 view gives 200×150 and zoom 400/200 = 2, centred at left 100, top 75.
    int g = static_cast<int>((1.0 / factor) * vw);
    int hk = static_cast<int>((1.0 / factor) * vh);
    // A view of 2 pixels or fewer on either side is refused.
    if (g <= 2 || hk <= 2) return false;
    const double current = ZoomFactor();
    double next = 1.0;
    // A view that reaches or passes the image size snaps to the whole image, with zoom 1.
    if (g < Width() && hk < Height()) {
        next = static_cast<double>(Width()) / g;
    } else {
        g = Width();
        hk = Height();
    }
    // No change in zoom returns false and leaves the view as it was.
    if (next == current) return false;
    if (next == 1.0) {
        view.rect = rect_;
        return true;
    }
    int left = view.rect.left + vw / 2 - g / 2;
    int top = view.rect.top + vh / 2 - hk / 2;
    // Clamping keeps the view inside the image by sliding it back from an edge rather than
    // shrinking it.
    left = std::clamp(left, 0, Width() - g);
    top = std::clamp(top, 0, Height() - hk);
    view.rect = {static_cast<int16_t>(left), static_cast<int16_t>(left + g),
                 static_cast<int16_t>(top), static_cast<int16_t>(top + hk)};
    return true;
}

bool PixelImage::ZoomInAt(int x, int y) {
    const std::optional<int> ix = DisplayToImageX(x);
    const std::optional<int> iy = DisplayToImageY(y);
    // The point is mapped through the view as it was before zooming, and the new view is then
    // centred on it.
    if (!ix || !iy || !Zoom(2.0)) return false;
    CenterViewAt(*ix, *iy);
    return true;
}

void PixelImage::CenterViewAt(int x, int y) {
    const RegionRecord* existing = GetRegion(kViewRegionKey);
    const PixelRect view = ViewRect();
    const int hw = view.Width() / 2;
    const int hh = view.Height() / 2;
    // The view keeps its size, and its centre is clamped so the view stays inside the image when
    // it fits. For example, x 50 with a 200-wide view on a 400-wide image becomes 100, giving left
    // 0. The record's value is kept.
    x = std::clamp(x, hw, std::max(hw, Width() - hw));
    y = std::clamp(y, hh, std::max(hh, Height() - hh));
    SetRegion(x - hw, y - hh, x + hw, y + hh, existing != nullptr ? existing->value : 0,
              kViewRegionKey);
}

void PixelImage::ResetZoom() {
    // The view goes back to the whole image, keeping its value, unless the zoom is already 1.
    if (ZoomFactor() == 1.0) return;
    const RegionRecord* existing = GetRegion(kViewRegionKey);
    SetRegion(rect_, existing != nullptr ? existing->value : 0, kViewRegionKey);
}

std::optional<int> PixelImage::MapAxis(int v, bool horizontal, bool toImage,
                                       bool withOffset) const {
    const PixelRect view = ViewRect();
    const int offset = withOffset ? (horizontal ? view.left : view.top) : 0;
    const RegionRecord* display = GetRegion(kDisplayRegionKey);
    // Without a display region, display and image coordinates are equal apart from the view
    // offset, which is added only toward the image.
    if (display == nullptr) return toImage ? v + offset : v;
    const int64_t viewSize = horizontal ? view.Width() : view.Height();
    const int64_t displaySize = horizontal ? display->rect.Width() : display->rect.Height();
    // A rectangle without width or height has no mapping.
    if (viewSize <= 0 || displaySize <= 0) return std::nullopt;
    // Example: with view {100,300} and display width 400, display x 200 maps to 100 + 200·200/400
    // = 200, and image x 200 maps back to 100·400/200 + 0.5 = 200. The 64-bit product keeps
    // v·viewSize from overflowing; results toward the image are truncated, and results toward the
    // display are rounded.
    if (toImage) return static_cast<int>(offset + int64_t{v} * viewSize / displaySize);
    return static_cast<int>(static_cast<double>(v - offset) * static_cast<double>(displaySize) /
                                static_cast<double>(viewSize) +
                            0.5);
}

std::optional<int> PixelImage::DisplayToImageX(int x) const { return MapAxis(x, true, true, true); }
std::optional<int> PixelImage::DisplayToImageY(int y) const { return MapAxis(y, false, true, true); }
std::optional<int> PixelImage::ImageToDisplayX(int x) const { return MapAxis(x, true, false, true); }
std::optional<int> PixelImage::ImageToDisplayY(int y) const { return MapAxis(y, false, false, true); }
// Width and height conversions skip the view offset.
std::optional<int> PixelImage::DisplayToImageWidth(int w) const { return MapAxis(w, true, true, false); }
std::optional<int> PixelImage::DisplayToImageHeight(int h) const { return MapAxis(h, false, true, false); }
std::optional<int> PixelImage::ImageToDisplayWidth(int w) const { return MapAxis(w, true, false, false); }
std::optional<int> PixelImage::ImageToDisplayHeight(int h) const { return MapAxis(h, false, false, false); }

std::optional<PixelRect> PixelImage::DisplayToImage(const PixelRect& r) const {
    auto l = DisplayToImageX(r.left), ri = DisplayToImageX(r.right);
    auto t = DisplayToImageY(r.top), b = DisplayToImageY(r.bottom);
    // If any edge cannot be mapped, the whole rectangle is nullopt.
    if (!l || !ri || !t || !b) return std::nullopt;
    return PixelRect{static_cast<int16_t>(*l), static_cast<int16_t>(*ri), static_cast<int16_t>(*t),
                     static_cast<int16_t>(*b)};
}

std::optional<PixelRect> PixelImage::ImageToDisplay(const PixelRect& r) const {
    auto l = ImageToDisplayX(r.left), ri = ImageToDisplayX(r.right);
    auto t = ImageToDisplayY(r.top), b = ImageToDisplayY(r.bottom);
    if (!l || !ri || !t || !b) return std::nullopt;
    return PixelRect{static_cast<int16_t>(*l), static_cast<int16_t>(*ri), static_cast<int16_t>(*t),
                     static_cast<int16_t>(*b)};
}

std::unique_ptr<PixelImage> AverageImages(const std::vector<PixelImage*>& images) {
    if (images.empty() || images[0] == nullptr) return nullptr;
    PixelImage& first = *images[0];
    // A single image gives a new image that shares its block without owning it, and skips the
    // checks below.
    if (images.size() == 1) return std::make_unique<PixelImage>(first, false);
    for (PixelImage* image : images) {
        // Every image must be valid, hold data and match the first in width, height and type.
        if (image == nullptr || !image->IsValid() || image->Data() == nullptr ||
            image->Width() != first.Width() || image->Height() != first.Height() ||
            image->Type() != first.Type())
            return nullptr;
    }
    auto out = std::make_unique<PixelImage>(first.Width(), first.Height(), nullptr, first.Type(),
                                            true);
    if (out->Data() == nullptr) return nullptr;
    out->SetBits(first.HighBit(), first.BitsStored());
    const auto n = static_cast<uint32_t>(images.size());
    const std::size_t bytes = out->DataSize();
    if (IsSixteen(first.Type())) {
        // Example: 12 bits stored gives a maximum of 4095.
        const uint32_t max = (uint32_t{1} << first.BitsStored()) - 1;
        auto* dst = static_cast<uint16_t*>(out->Data());
        for (std::size_t i = 0; i < bytes / 2; ++i) {
            uint32_t sum = 0;
            for (PixelImage* image : images) sum += static_cast<const uint16_t*>(image->Data())[i];
            // The mean is truncated, so 3 and 4 average to 3.
            dst[i] = static_cast<uint16_t>(std::min(sum / n, max));
        }
    } else {
        auto* dst = static_cast<uint8_t*>(out->Data());
        for (std::size_t i = 0; i < bytes; ++i) {
            uint32_t sum = 0;
            for (PixelImage* image : images) sum += static_cast<const uint8_t*>(image->Data())[i];
            dst[i] = static_cast<uint8_t>(sum / n);
        }
    }
    return out;
}

void FillFalseColorPalette(uint8_t* palette) {
    static const int kStops[7][3] = {{170, 0, 0},  {170, 85, 0}, {255, 255, 85}, {0, 170, 0},
                                     {0, 0, 170},  {170, 0, 170}, {170, 85, 170}};
    for (int i = 0; i < 256; ++i) {
        // Each of six segments spans 43 entries between consecutive stops, and j / 42 places an
        // entry within its segment. i = 255 gives segment 5 with j = 40, which is 40/42 of the way
        // to the last stop, so k + 1 never passes 6.
        const int k = i / 43;
        const int j = i % 43;
        int rgb[3];
        for (int c = 0; c < 3; ++c) rgb[c] = kStops[k][c] + (kStops[k + 1][c] - kStops[k][c]) * j / 42;
        // Components are written in the reverse of the stop order, and the fourth byte is 0.
        palette[i * 4 + 0] = static_cast<uint8_t>(rgb[2]);
        palette[i * 4 + 1] = static_cast<uint8_t>(rgb[1]);
        palette[i * 4 + 2] = static_cast<uint8_t>(rgb[0]);
        palette[i * 4 + 3] = 0;
    }
}

void FillInverseGrayPalette(uint8_t* palette) {
    for (int i = 0; i < 256; ++i) {
        // Entry i holds 255 - i in its first three bytes.
        const auto v = static_cast<uint8_t>(255 - i);
        palette[i * 4 + 0] = palette[i * 4 + 1] = palette[i * 4 + 2] = v;
        palette[i * 4 + 3] = 0;
    }
}

void ClampValue(uint32_t* value, uint32_t a, uint32_t b) {
    // The bounds may come in either order, so 10 and 2 clamp to 2..10; a null pointer is ignored.
    if (value != nullptr) *value = std::clamp(*value, std::min(a, b), std::max(a, b));
}

// The 16-bit defaults are 16 times the 8-bit ones.
int32_t DefaultWidenStep(bool sixteen) { return sixteen ? 96 : 6; }
int32_t DefaultNarrowStep(bool sixteen) { return sixteen ? 96 : 6; }
int32_t DefaultRaiseStep(bool sixteen) { return sixteen ? 64 : 4; }
int32_t DefaultLowerStep(bool sixteen) { return sixteen ? 64 : 4; }

}  // namespace ovx::imaging
