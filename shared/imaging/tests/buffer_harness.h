#pragma once

// Runs buffer operations the way the image does (BeginOp, operation, EndOp)
// on images of one bit depth, and turns results into plain vectors.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ovx/imaging/gray_buffers.h"
#include "ovx/imaging/pixel_block.h"
#include "reference_model.h"

namespace imaging_test {

using namespace ovx::imaging;

// A gray bit depth as an image stores it.
struct DepthCase {
    std::string name;
    bool sixteen;
    int highBit;
    int bitsStored;
    int Shift() const { return sixteen ? highBit - bitsStored + 1 : 0; }
    ref::Depth Model() const { return {sixteen, sixteen ? bitsStored : 8}; }
    int MaxStored() const { return sixteen ? (1 << bitsStored) - 1 : 255; }
};

inline const std::vector<DepthCase>& Depths() {
    static const std::vector<DepthCase> depths = {
        {"Gray8", false, 7, 8},
        {"Gray12", true, 15, 12},          // stored in the high bits
        {"Gray12LowBits", true, 11, 12},   // stored right-aligned
        {"Gray10", true, 15, 10},
        {"Gray16", true, 15, 16},          // the wide forms
    };
    return depths;
}

// Deterministic pseudo-random numbers.
struct Lcg {
    uint32_t state;
    uint32_t Next() {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    }
};

// A stored image: values in [0, max] in the stored alignment; for images
// stored in the high bits the unused low bits carry noise, which the
// operations must ignore.
inline std::vector<int> MakeStored(const DepthCase& d, int w, int h, uint32_t seed) {
    Lcg rng{seed};
    std::vector<int> out;
    for (int i = 0; i < w * h; ++i) {
        int v = static_cast<int>(rng.Next() % (d.MaxStored() + 1));
        int noise = d.Shift() > 0 ? static_cast<int>(rng.Next() % (1u << d.Shift())) : 0;
        out.push_back((v << d.Shift()) | noise);
    }
    return out;
}

// The values the kernels see: right-aligned.
inline ref::Image Aligned(const DepthCase& d, const std::vector<int>& stored) {
    ref::Image out;
    for (int v : stored) out.push_back(v >> d.Shift());
    return out;
}

// Back into the stored alignment, kept to 16 bits.
inline std::vector<int> Stored(const DepthCase& d, const ref::Image& aligned) {
    std::vector<int> out;
    for (int v : aligned) out.push_back(d.sixteen ? ((v << d.Shift()) & 0xFFFF) : v);
    return out;
}

// An image of either sample size with its buffer.
class TestImage {
public:
    TestImage(const DepthCase& d, int w, int h, const std::vector<int>& stored)
        : depth_(d), w_(w), h_(h) {
        if (d.sixteen) {
            data16_.assign(stored.begin(), stored.end());
            buffer16_ = std::make_unique<Gray16Buffer>(w, h, data16_.data());
            buffer16_->SetBits(d.highBit, d.bitsStored);
            buffer16_->ResetState(nullptr, true);
        } else {
            data8_.assign(stored.begin(), stored.end());
            buffer8_ = std::make_unique<Gray8Buffer>(w, h, data8_.data());
            buffer8_->ResetState(nullptr, true);
        }
    }

    std::vector<int> Pixels() const {
        return depth_.sixteen ? std::vector<int>(data16_.begin(), data16_.end())
                              : std::vector<int>(data8_.begin(), data8_.end());
    }

    // Runs op8 or op16 between BeginOp and EndOp. Returns false for a null
    // result; the result's first `count` samples land in out (count: the
    // work size after the operation, unless given).
    template <typename Op8, typename Op16>
    bool Run(Op8 op8, Op16 op16, std::vector<int>& out, const PixelRect* region = nullptr,
             bool normalize = true) {
        out.clear();
        if (depth_.sixteen) {
            buffer16_->BeginOp(region, normalize);
            uint16_t* r = buffer16_->EndOp(op16(*buffer16_), normalize);
            if (r == nullptr) return false;
            out.assign(r, r + buffer16_->WorkCount());
            buffer16_->ForgetResult(r);
            FreePixelBlock(r);
        } else {
            buffer8_->BeginOp(region, normalize);
            uint8_t* r = buffer8_->EndOp(op8(*buffer8_), normalize);
            if (r == nullptr) return false;
            out.assign(r, r + buffer8_->WorkCount());
            buffer8_->ForgetResult(r);
            FreePixelBlock(r);
        }
        return true;
    }

    // The same operation on either buffer, through the common base.
    template <typename Op>
    bool RunTone(Op op, std::vector<int>& out, const PixelRect* region = nullptr) {
        return Run([&](ToneBuffer<uint8_t>& b) { return op(b); },
                   [&](ToneBuffer<uint16_t>& b) { return op(b); }, out, region);
    }

    Gray8Buffer* Buffer8() { return buffer8_.get(); }
    Gray16Buffer* Buffer16() { return buffer16_.get(); }
    void* Data() { return depth_.sixteen ? static_cast<void*>(data16_.data()) : data8_.data(); }

private:
    DepthCase depth_;
    int w_, h_;
    std::vector<uint8_t> data8_;
    std::vector<uint16_t> data16_;
    std::unique_ptr<Gray8Buffer> buffer8_;
    std::unique_ptr<Gray16Buffer> buffer16_;
};

}  // namespace imaging_test
