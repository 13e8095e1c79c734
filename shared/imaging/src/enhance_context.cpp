/*
 * Holds the scratch memory of one enhancement: a parameter block copied in and out by value, a sum
 * buffer of one uint32_t per pixel, and three planes of pixelCount × sampleBytes bytes. Each
 * buffer is allocated on first request and reused until freed, and while keepBuffers is set the
 * free calls do nothing.
 */
#include "ovx/imaging/enhance_context.h"

#include <cstring>

#include "ovx/imaging/pixel_block.h"

namespace ovx::imaging {

EnhanceContext::EnhanceContext(int32_t pixelCount, int32_t sampleBytes)
    : pixelCount_(pixelCount < 0 ? 0 : pixelCount), sampleBytes_(sampleBytes) {}

EnhanceContext::~EnhanceContext() {
    // Cleared first because both free calls return early while it is set.
    keepBuffers_ = false;
    FreeSums();
    FreePlanes();
}

bool EnhanceContext::SetKeepBuffers(bool keep) {
    const bool old = keepBuffers_;
    keepBuffers_ = keep;
    if (old && !keep) {
        FreeSums();
        FreePlanes();
    }
    return old;
}

void EnhanceContext::FreePlanes() {
    if (keepBuffers_) return;
    FreePixelBlock(planeA_);
    FreePixelBlock(planeB_);
    FreePixelBlock(planeC_);
    planeA_ = planeB_ = planeC_ = nullptr;
}

void EnhanceContext::FreeSums() {
    if (keepBuffers_) return;
    FreePixelBlock(sums_);
    sums_ = nullptr;
}

void EnhanceContext::SetParams(const void* block44) {
    if (block44 != nullptr) std::memcpy(&params_, block44, sizeof(params_));
}

void EnhanceContext::GetParams(void* destination44) const {
    if (destination44 != nullptr) std::memcpy(destination44, &params_, sizeof(params_));
}

uint32_t* EnhanceContext::Sums() {
    if (sums_ == nullptr) sums_ = AllocSamples<uint32_t>(static_cast<std::size_t>(pixelCount_));
    return sums_;
}

void* EnhanceContext::Plane(void*& plane) {
    if (plane == nullptr)
        plane = AllocPixelBlock(static_cast<std::size_t>(pixelCount_) * sampleBytes_);
    return plane;
}

void* EnhanceContext::PlaneA() { return Plane(planeA_); }
void* EnhanceContext::PlaneB() { return Plane(planeB_); }
void* EnhanceContext::PlaneC() { return Plane(planeC_); }

}  // namespace ovx::imaging
