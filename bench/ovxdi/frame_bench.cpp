// The frame routines over a 1500 x 2000 frame (W = 1500 pixels per image
// row, H = 2000 rows), each beside a plain copy of the same frame, which is
// the yardstick: every routine should cost at most four copies.
#include "frames/frame_helpers.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace {

constexpr int W = 1500, H = 2000;
constexpr std::size_t kPixels = std::size_t{W} * H;

std::vector<std::uint16_t> Noise(std::size_t count, unsigned seed, int low, int high) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> value(low, high);
    std::vector<std::uint16_t> frame(count);
    for (auto& v : frame) v = static_cast<std::uint16_t>(value(random));
    return frame;
}

void SetBytes(benchmark::State& state) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kPixels) * 2);
}

void BM_PlainCopy(benchmark::State& state) {
    auto source = Noise(kPixels, 1, 0, 65535);
    std::vector<std::uint16_t> target(kPixels);
    for (auto _ : state) {
        std::memcpy(target.data(), source.data(), kPixels * 2);
        benchmark::ClobberMemory();
    }
    SetBytes(state);
}
BENCHMARK(BM_PlainCopy);

void BM_SubtractDarkFrame(benchmark::State& state) {
    auto frame = Noise(kPixels, 1, 0, 65535), dark = Noise(kPixels, 2, 0, 2000);
    for (auto _ : state) {
        ovxdi::SubtractDarkFrame(frame.data(), dark.data(), kPixels);
        benchmark::ClobberMemory();
    }
    SetBytes(state);
}
BENCHMARK(BM_SubtractDarkFrame);

void BM_TransposeCopy(benchmark::State& state) {
    auto source = Noise(kPixels, 1, 0, 65535);
    std::vector<std::uint16_t> image(kPixels);
    for (auto _ : state) {
        ovxdi::TransposeCopy(image.data(), source.data(), H, W, std::size_t{W} * (H - 1));
        benchmark::ClobberMemory();
    }
    SetBytes(state);
}
BENCHMARK(BM_TransposeCopy);

void BM_FindStart(benchmark::State& state) {
    auto frame = Noise(kPixels, 1, 0, 100);
    for (auto _ : state) benchmark::DoNotOptimize(ovxdi::FindStart(frame.data(), nullptr, H, W, 1000, -1));
    SetBytes(state);
}
BENCHMARK(BM_FindStart);

// An image-like frame: a slow ramp across the lines with noise on top,
// so that neighbouring samples are close, as in a picture.
std::vector<std::uint16_t> Picture(unsigned seed) {
    auto frame = Noise(kPixels, seed, 0, 255);
    for (std::size_t line = 0; line < static_cast<std::size_t>(W); ++line)
        for (std::size_t k = 0; k < static_cast<std::size_t>(H); ++k)
            frame[line * H + k] = static_cast<std::uint16_t>(frame[line * H + k] + 200 + line * 16 + k * 2);
    return frame;
}

// table: 0 none, 1 on image-like frames, 2 on uniform noise (every lookup
// somewhere else in the 128 KB table: the worst case).
void BM_AddFrames(benchmark::State& state) {
    const bool table = state.range(0) != 0;
    auto destination = state.range(0) == 1 ? Picture(1) : Noise(kPixels, 1, 0, 30000);
    auto source = state.range(0) == 1 ? Picture(2) : Noise(kPixels, 2, 0, 30000);
    auto entries = Noise(65536, 3, 0, 40000);
    for (auto _ : state) {
        ovxdi::AddFrames(destination.data(), source.data(), H, W, 0, W, table ? entries.data() : nullptr);
        benchmark::ClobberMemory();
    }
    SetBytes(state);
}
BENCHMARK(BM_AddFrames)->Arg(0)->Arg(1)->Arg(2)->ArgName("table");

void BM_AddThree(benchmark::State& state) {
    auto destination = Noise(kPixels, 1, 0, 30000), second = Noise(kPixels, 2, 0, 30000),
         third = Noise(kPixels, 3, 0, 30000);
    for (auto _ : state) {
        ovxdi::AddThree(destination.data(), second.data(), third.data(), H, W, W / 2);
        benchmark::ClobberMemory();
    }
    SetBytes(state);
}
BENCHMARK(BM_AddThree);

void BM_CombineFrames(benchmark::State& state) {
    // Sub-frame 2 bright up to its middle line: the three-frame sum over
    // half the frame, the two-frame sum over the rest.
    auto f0 = Noise(kPixels, 1, 0, 100), f1 = Noise(kPixels, 2, 0, 100), f2 = Noise(kPixels, 3, 0, 100);
    for (std::size_t i = 0; i < kPixels / 2; ++i) f2[i] = 5000;
    const int kind = static_cast<int>(state.range(0));
    for (auto _ : state) {
        ovxdi::CombineFrames(f0.data(), f1.data(), f2.data(), H, W, 1000, kind);
        benchmark::ClobberMemory();
    }
    SetBytes(state);
}
BENCHMARK(BM_CombineFrames)->Arg(0)->Arg(7)->ArgName("kind");

// A plain copy of a whole APS transfer, the yardstick of the assembly.
void BM_PlainCopyApsTransfer(benchmark::State& state) {
    const std::size_t bytes = ovxdi::ApsTransferSize(W, H);
    auto source = Noise(bytes / 2, 1, 0, 65535);
    std::vector<std::uint16_t> target(bytes / 2);
    for (auto _ : state) {
        std::memcpy(target.data(), source.data(), bytes);
        benchmark::ClobberMemory();
    }
    SetBytes(state);
}
BENCHMARK(BM_PlainCopyApsTransfer);

// The whole assembly after an APS transfer of a 1500 x 2000 image: dark
// subtraction of three sub-frames, the combination and the transposing copy.
void BM_AssembleApsFrame(benchmark::State& state) {
    const std::size_t bytes = ovxdi::ApsTransferSize(W, H);
    auto original = Noise(bytes / 2, 1, 100, 3000);
    std::vector<std::uint16_t> work = original, image(kPixels);
    ovxdi::ApsOptions options;
    options.frame = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(work.data(), original.data(), bytes);
        state.ResumeTiming();
        ovxdi::AssembleApsFrame(image.data(), kPixels * 2, work.data(), bytes, W, H, 64 * 1000, options);
        benchmark::ClobberMemory();
    }
    SetBytes(state);
}
BENCHMARK(BM_AssembleApsFrame)->Arg(0)->Arg(1)->ArgName("frame");

}  // namespace
