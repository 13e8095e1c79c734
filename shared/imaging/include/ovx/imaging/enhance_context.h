#pragma once

#include <cstdint>

namespace ovx::imaging {

// The parameter record of the two-scale image-acceptance filter, as stored
// in a change item: eleven little-endian 32-bit integers.
struct ClearTakeParams {
    int32_t values[11] = {1, 21, 20, 1, 81, 40, 40, 2, 1, 0, 0};
};
static_assert(sizeof(ClearTakeParams) == 44);

// The working state of the two-scale enhancement of one gray buffer: its
// parameters and the planes the enhancement fills. The planes are sized for
// the image the buffer was made for and live from one enhancement to its
// end unless keepBuffers is set. They are work space: what they hold after
// an enhancement is not part of its result (the backgrounds, or the
// stretched detail images where the stretches need a table).
class EnhanceContext {
public:
    EnhanceContext(int32_t pixelCount, int32_t sampleBytes);
    ~EnhanceContext();
    EnhanceContext(const EnhanceContext&) = delete;
    EnhanceContext& operator=(const EnhanceContext&) = delete;

    bool SetKeepBuffers(bool keep);  // returns the old flag
    bool KeepBuffers() const { return keepBuffers_; }
    void FreePlanes();  // unless keepBuffers

    void SetParams(const void* block44);
    void GetParams(void* destination44) const;
    const ClearTakeParams& Params() const { return params_; }

    int32_t PixelCount() const { return pixelCount_; }
    int32_t SampleBytes() const { return sampleBytes_; }

    // Planes, allocated on demand for PixelCount() samples (null on failure).
    uint32_t* Sums();
    void* PlaneA();
    void* PlaneB();
    void* PlaneC();
    void FreeSums();  // unless keepBuffers

private:
    void* Plane(void*& plane);

    bool keepBuffers_ = false;
    uint32_t* sums_ = nullptr;
    void* planeA_ = nullptr;
    void* planeB_ = nullptr;
    void* planeC_ = nullptr;
    int32_t pixelCount_;
    int32_t sampleBytes_;
    ClearTakeParams params_;
};

}  // namespace ovx::imaging
