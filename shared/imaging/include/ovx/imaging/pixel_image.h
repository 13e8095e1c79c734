#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "ovx/imaging/gray_buffers.h"
#include "ovx/imaging/pixel_rect.h"
#include "ovx/imaging/rgb_buffer.h"

namespace ovx::imaging {

enum PixelType : int32_t { Gray8 = 0, Gray12 = 1, Gray16 = 2, Rgb24 = 3 };

// 12 gives Gray12; 9 to 11 and 13 to 16 give Gray16; 24 gives Rgb24; any
// other value Gray8. Only the low 16 bits count.
PixelType PixelTypeFromBits(int32_t bitsStored);

// Operation codes of ApplyOp, as change lists store them.
enum ImageOp : int32_t {
    kOpInvert = 11,
    kOpSharpen = 12,
    kOpRemoveSpots = 13,
    kOpEqualize = 14,
    kOpEmboss = 15,
    kOpRestoreOrientation = 20,
    kOpMirrorHorizontal = 21,
    kOpFlipVertical = 22,
    kOpRotate180 = 23,
    kOpRotate270 = 24,
    kOpRotate90 = 25,
    kOpSetLevels = 30,
    kOpEqualizeHistogram = 31,
    kOpResetLevels = 32,
    kOpTwoScaleEnhance = 40,
    kOpSubtractImage = 41,
    kOpResample = 42,
    kOpTwoScaleEnhanceByLevel = 43,
    kOpWidenLevels = 50,
    kOpNarrowLevels = 51,
    kOpRaiseLevels = 52,
    kOpLowerLevels = 53,
    kOpFalseColorPalette = 60,
    kOpInverseGrayPalette = 61,
    kOpToggleFalseColor = 62,
};

// One operation parameter: an integer or a pointer, kept pointer-sized so
// that a pointer is never cut to 32 bits.
class OpParam {
public:
    OpParam(int32_t value) : value_(value) {}  // NOLINT: ints pass as they are
    template <typename T>
    OpParam(T* pointer) : value_(reinterpret_cast<intptr_t>(pointer)), pointer_(true) {}  // NOLINT
    int32_t Int() const { return static_cast<int32_t>(value_); }
    // Null for an integer parameter other than 0.
    template <typename T>
    T* Pointer() const {
        return pointer_ ? reinterpret_cast<T*>(value_) : nullptr;
    }
    bool IsPointer() const { return pointer_; }

private:
    intptr_t value_;
    bool pointer_ = false;
};

inline constexpr int32_t kViewRegionKey = -1;
inline constexpr int32_t kDisplayRegionKey = -2;

struct RegionRecord {
    PixelRect rect;
    int32_t value = 0;
    int32_t key = 0;
};

// Where the library's diagnostic lines go (the debugger output in the
// application); none by default.
void SetImagingDebugSink(void (*sink)(const char* text));

// The one image class: the pixels of a gray 8-bit, gray 16-bit or 24-bit
// colour image with the buffer object that runs its operations. Owned pixel
// blocks are pixel blocks (AllocPixelBlock).
class PixelImage {
public:
    PixelImage(int width = 0, int height = 0, void* data = nullptr, PixelType type = Gray8,
               bool ownsData = true);
    // Shares the other's pixels (taking over their ownership when asked).
    PixelImage(PixelImage& other, bool takeOwnership);
    ~PixelImage();
    PixelImage(const PixelImage&) = delete;
    // Converts with levels and regions into a valid image, else assigns.
    PixelImage& operator=(PixelImage& other);

    void Init(void* data, bool copy);
    void Create(int width, int height, void* data, PixelType type, bool ownsData,
                bool resetState, bool clearRegions);
    void FreeBuffers();

    bool SetPixels(void* source, bool freeSource, bool resetState, bool clearRegions);
    void FreeResult(void* block);
    void SetData(void* block);
    void* AllocCopy(const void* source) const;
    void MakeOwnCopy();
    bool Assign(PixelImage& other, bool takeOwnership, bool copyLevels, bool copyRegions);
    bool AssignCopy(PixelImage& other, bool copyLevels, bool copyRegions);
    void Convert(PixelImage& source, const PixelRect* region, bool copyLevels, bool copyRegions);
    // Converts only when both images are valid, then also takes falseColor.
    void ConvertIfValid(PixelImage& source);
    bool GetGray8Image(PixelImage& source, bool ownsData);
    bool CopyPixels(void* source, bool freeSource, bool resetState, bool clearRegions,
                    int highBit, int bitsStored);
    bool CopyPixels(PixelType sourceType, void* source, bool freeSource, bool resetState,
                    bool clearRegions, int highBit, int bitsStored);

    int Width() const { return rect_.Width(); }
    int Height() const { return rect_.Height(); }
    void* Data() const { return data_; }
    PixelType Type() const { return type_; }
    int BitsPerPixel() const { return bitsPerPixel_; }
    std::size_t DataSize() const {
        return static_cast<std::size_t>((bitsPerPixel_ + 7) / 8) * pixelCount_;
    }
    bool Polarity() const { return polarity_; }
    void SetPolarity(bool polarity) { polarity_ = polarity; }
    bool IsValid() const { return valid_; }
    bool OwnsData() const { return ownsData_; }
    bool FalseColor() const { return falseColor_; }
    void SetFalseColor(bool on) { falseColor_ = on; }
    void SetAdjustRectOnRotate(bool on) { adjustRectOnRotate_ = on; }
    const PixelRect& Rect() const { return rect_; }
    PixelBuffer<uint8_t>* Buffer8() const { return buffer8_.get(); }
    Gray16Buffer* Buffer16() const { return buffer16_.get(); }

    int HighBit() const;
    int BitsStored() const;
    bool SetBits(int highBit, int bitsStored);
    int32_t MaxValue() const { return (int32_t{1} << BitsStored()) - 1; }
    void ResetState();
    int32_t GetLow() const;
    int32_t GetHigh() const;

    void SetDisplayLut(const uint16_t* table, int32_t count);
    int32_t GetDisplayLut(uint16_t* destination, int32_t capacity) const;
    void CopyLevelsFrom(const PixelImage& other);
    void CopyRegionsFrom(const PixelImage& other) { regions_ = other.regions_; }
    void ClearRegions() { regions_.clear(); }

    // The operation by code; the result is a new block for the caller (free
    // it with FreeResult) or null. More than five parameters are cut to five.
    void* ApplyOp(int32_t op, const PixelRect* region, std::span<const OpParam> params);
    void* ApplyOp(int32_t op, const PixelRect* region = nullptr,
                  std::initializer_list<OpParam> params = {}) {
        return ApplyOp(op, region, std::span<const OpParam>(params.begin(), params.size()));
    }
    const std::vector<OpParam>& OpParams() const { return opParams_; }
    // Gives the gray buffer's two-scale enhancement (ops 40 and 43) its
    // 44-byte parameter record; false for a colour image or without pixels.
    bool SetEnhanceParams(const void* block44);

    // Orientation record.
    int32_t AngleA() const { return angleA_; }
    int32_t AngleB() const { return angleB_; }
    bool Mirrored() const { return mirrored_; }
    int32_t RecordOrientation(int32_t a, int32_t b);
    // The two operations op 20 would choose (0: none); see the source.
    std::pair<int32_t, int32_t> RestoreOrientationOps(bool undo) const;

    void ClampRect(PixelRect& rect) const;

    // Regions and zoom.
    void SetRegion(const RegionRecord& record) { regions_[record.key] = record; }
    void SetRegion(const PixelRect& rect, int32_t value, int32_t key);
    void SetRegion(int width, int height, int32_t value, int32_t key);
    void SetRegion(int left, int top, int right, int bottom, int32_t value, int32_t key);
    const RegionRecord* GetRegion(int32_t key) const;
    bool RemoveRegion(int32_t key) { return regions_.erase(key) != 0; }
    bool HasRegion(int32_t key) const { return regions_.count(key) != 0; }
    int32_t FirstFreeRegionKey() const;
    std::size_t RegionCount() const { return regions_.size(); }

    // The zoom model: the view rectangle (region -1, in image coordinates)
    // shown in the display rectangle (region -2, only its size counts).
    PixelRect ViewRect() const;
    // min(image width / view width, image height / view height); 0 for a
    // view without area.
    double ZoomFactor() const;
    bool Zoom(double factor);
    bool ZoomInAt(int x, int y);
    bool ZoomOut() { return Zoom(0.5); }
    void CenterViewAt(int x, int y);
    void ResetZoom();
    // Coordinate mappings between the display and the image. Empty when the
    // view or the display rectangle has no width or height.
    std::optional<int> DisplayToImageX(int x) const;
    std::optional<int> DisplayToImageY(int y) const;
    std::optional<int> ImageToDisplayX(int x) const;
    std::optional<int> ImageToDisplayY(int y) const;
    std::optional<int> DisplayToImageWidth(int width) const;
    std::optional<int> DisplayToImageHeight(int height) const;
    std::optional<int> ImageToDisplayWidth(int width) const;
    std::optional<int> ImageToDisplayHeight(int height) const;
    std::optional<PixelRect> DisplayToImage(const PixelRect& rect) const;
    std::optional<PixelRect> ImageToDisplay(const PixelRect& rect) const;

private:
    template <typename T>
    void* Dispatch(PixelBuffer<T>& buffer, int32_t op, const PixelRect* region);
    void* RestoreOrientation();
    // Maps v along one axis; toImage: display to image.
    std::optional<int> MapAxis(int v, bool horizontal, bool toImage, bool withOffset) const;
    void RecordOp(int32_t op);
    void TakeSettingsFrom(const PixelImage& other);
    void FreeOwnedData();

    bool falseColor_ = false;
    std::unique_ptr<PixelBuffer<uint8_t>> buffer8_;
    std::unique_ptr<Gray16Buffer> buffer16_;
    void* data_ = nullptr;
    int16_t bitsPerPixel_ = 8;
    uint32_t pixelCount_ = 0;
    PixelType type_ = Gray8;
    PixelRect rect_;
    std::map<int32_t, RegionRecord> regions_;
    bool ownsData_ = false;
    bool valid_ = false;
    std::vector<OpParam> opParams_;
    std::vector<uint16_t> displayLut_;
    bool polarity_ = true;
    int32_t angleA_ = 0;
    int32_t angleB_ = 0;
    bool mirrored_ = false;
    bool adjustRectOnRotate_ = false;
};

// The per-sample mean of images of one size and type (null when they
// differ or the list is empty); one image gives a copy sharing its pixels.
std::unique_ptr<PixelImage> AverageImages(const std::vector<PixelImage*>& images);

// The palettes of ops 60 and 61: 256 entries of blue, green, red, 0.
void FillFalseColorPalette(uint8_t* palette1024);
void FillInverseGrayPalette(uint8_t* palette1024);

// value into [min(a, b), max(a, b)]; nothing for null.
void ClampValue(uint32_t* value, uint32_t a, uint32_t b);
// The default steps of ops 50 to 53.
int32_t DefaultWidenStep(bool sixteen);
int32_t DefaultNarrowStep(bool sixteen);
int32_t DefaultRaiseStep(bool sixteen);
int32_t DefaultLowerStep(bool sixteen);

}  // namespace ovx::imaging
