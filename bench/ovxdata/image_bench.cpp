// The image object's pixel copies for a full-size 16-bit frame (2000 × 1500):
// CopyFrom between two images and the two-dimensional array get and put,
// next to a plain copy of the same bytes.

#include "image_object.h"
#include "in_process_classes.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

using ovx::com::ComPtr;
using ovxdata::OVXImage;

// Each sample takes two bytes, so kBytes is 2000 × 1500 × 2 = 6,000,000 bytes per frame.
constexpr LONG kWidth = 2000, kHeight = 1500, kBytes = kWidth * kHeight * 2;

using ovxdata_test::InProcessClasses;

// A frame of 12-bit samples; the classes an image makes must be served.
ComPtr<OVXImage> FullFrame(const InProcessClasses&) {
    ComPtr<OVXImage> image;
    OVXImage::Create(&image);
    // The pixel buffer is allocated before it is locked; the size is only set after the samples
    // are written.
    image->AllocPixelData(kBytes);
    LONG_PTR address = 0;
    image->LockPixels(&address);
    auto* samples = reinterpret_cast<std::uint16_t*>(address);
    // Masking with 0x0FFF keeps every sample within 0–4095, the range of the depth of 12 set
    // below; for example i = 200 gives 7400 & 4095 = 3304.
    for (LONG i = 0; i < kWidth * kHeight; ++i) samples[i] = std::uint16_t((i * 37) & 0x0FFF);
    image->ReleasePixels();
    image->put_Width(kWidth);
    image->put_Height(kHeight);
    image->put_Depth(12);
    return image;
}

void PlainCopy(benchmark::State& state) {
    std::vector<std::uint8_t> from(kBytes, 7), to(kBytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), kBytes);
        // DoNotOptimize and ClobberMemory keep the compiler from dropping a copy whose result is
        // never read.
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    // One full frame is counted per iteration, so the rate compares directly across the
    // benchmarks.
    state.SetBytesProcessed(state.iterations() * kBytes);
}
BENCHMARK(PlainCopy)->Unit(benchmark::kMicrosecond);

void ImageCopyFrom(benchmark::State& state) {
    InProcessClasses served;
    // Both frames come from the same served classes, which stay alive until the loop ends.
    ComPtr<OVXImage> source = FullFrame(served), target = FullFrame(served);
    for (auto _ : state) {
        target->CopyFrom(source.Get(), 0);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kBytes);
}
BENCHMARK(ImageCopyFrom)->Unit(benchmark::kMicrosecond);

void GetPixelsTwoDims(benchmark::State& state) {
    InProcessClasses served;
    ComPtr<OVXImage> image = FullFrame(served);
    for (auto _ : state) {
        VARIANT grid;
        SHORT depth = 0;
        image->GetPixelsTwoDims(&depth, &grid);
        benchmark::DoNotOptimize(grid.parray);
        // Clearing the variant frees the array each time round, so memory does not grow with the
        // iteration count.
        VariantClear(&grid);
    }
    state.SetBytesProcessed(state.iterations() * kBytes);
}
BENCHMARK(GetPixelsTwoDims)->Unit(benchmark::kMicrosecond);

void PutPixelsTwoDims(benchmark::State& state) {
    InProcessClasses served;
    ComPtr<OVXImage> image = FullFrame(served);
    VARIANT grid;
    SHORT depth = 0;
    // The grid is fetched once before the loop, so only the put is timed; it is freed after the
    // loop.
    image->GetPixelsTwoDims(&depth, &grid);
    for (auto _ : state) {
        image->PutPixelsTwoDims(depth, &grid);
        benchmark::ClobberMemory();
    }
    VariantClear(&grid);
    state.SetBytesProcessed(state.iterations() * kBytes);
}
BENCHMARK(PutPixelsTwoDims)->Unit(benchmark::kMicrosecond);

}  // namespace
