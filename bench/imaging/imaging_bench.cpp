// Time of every buffer operation on full-size intra-oral images, and its
// ratio to a plain copy of the same image (a new block filled with memcpy,
// as every operation hands back a new block). The ratio is the counter
// "x_copy".
//
// Targets: point operations and look-up tables at most 3× a copy, quarter
// turns at most 4×, 3 × 3 and 5 × 5 filters at most 15×, equalisation at
// most 10×; the two-scale enhancement (op 40) at most 40×. The copy's
// block is reused and so warm in the cache, while the enhancement streams
// several image-sized planes through memory.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ovx/imaging/gray_buffers.h"
#include "ovx/imaging/pixel_block.h"
#include "ovx/imaging/two_scale_kernels.h"
#include "ovx/imaging/vector_paths.h"

namespace {

using namespace ovx::imaging;
using Clock = std::chrono::steady_clock;

struct Shape {
    int width, height;
};
// Both shapes are registered under a "WxH" name. The larger one, 2000 × 2600 samples, sets the
// size of the global images that SubtractImage reads.
const Shape kShapes[] = {{1500, 2000}, {2000, 2600}};

// A smooth x-ray-like image with noise: a ramp, a bright round object and
// pseudo-random grain, in the stored alignment (12 bits in the high bits
// for 16-bit images).
template <typename T>
std::vector<T> MakeImage(int w, int h) {
    std::vector<T> data(static_cast<size_t>(w) * h);
    // The fixed seed gives the same image on every call, so repeated runs and the 8-bit and 12-bit
    // variants see the same content.
    uint32_t state = 12345;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // A 32-bit linear congruential step; unsigned wrap-around does the modulo 2^32.
            state = state * 1664525u + 1013904223u;
            int dx = x - w / 2, dy = y - h / 2;
            // A ramp of 0.25 to 0.65 across x, plus 0.25 inside a circle of radius w/3 about the
            // centre, plus grain of up to 63/1024. For example, the centre of a 1500-wide image is
            // 0.25 + 0.2 + 0.25 = 0.7 plus grain, and no value exceeds about 0.96.
            double v = 0.25 + 0.4 * x / w + ((dx * dx + dy * dy) < (w * w / 9) ? 0.25 : 0.0) +
                       ((state >> 20) % 64) / 1024.0;
            if constexpr (sizeof(T) == 1) {
                // At most about 0.96 × 250 = 240, so the value fits a byte.
                data[static_cast<size_t>(y) * w + x] = static_cast<T>(v * 250);
            } else {
                // For example, 0.7 × 4000 = 2800, which fits 12 bits, and the shift by 4 stores it
                // as 44800 in the high bits.
                data[static_cast<size_t>(y) * w + x] = static_cast<T>(static_cast<int>(v * 4000) << 4);
            }
        }
    return data;
}

// Seconds for one plain copy into a new block.
double CopySeconds(const void* data, size_t bytes) {
    // The time is averaged over 20 rounds. Each round allocates and frees its own block, as an
    // operation that hands back a new block does.
    const int rounds = 20;
    auto start = Clock::now();
    for (int i = 0; i < rounds; ++i) {
        void* block = AllocPixelBlock(bytes);
        std::memcpy(block, data, bytes);
        // Without these two calls the copy into a block that is freed at once could be removed by
        // the optimiser.
        benchmark::DoNotOptimize(block);
        benchmark::ClobberMemory();
        FreePixelBlock(block);
    }
    return std::chrono::duration<double>(Clock::now() - start).count() / rounds;
}

// Times one buffer operation per iteration with the same steady clock as CopySeconds, so the ratio
// compares like with like. For example, a copy of 2 ms and an operation of 6 ms give x_copy 3.
template <typename Buffer, typename T>
void RunOp(benchmark::State& state, Shape shape, bool normalize,
           std::function<T*(Buffer&)> op) {
    std::vector<T> data = MakeImage<T>(shape.width, shape.height);
    Buffer buffer(shape.width, shape.height, data.data());
    // The state is reset once. After that, each iteration brackets the operation between BeginOp
    // and EndOp with the operation's own normalize flag.
    buffer.ResetState(nullptr, true);
    const size_t bytes = data.size() * sizeof(T);
    // The copy is timed before the loop on the same bytes, so the baseline uses this image's size.
    const double copy = CopySeconds(data.data(), bytes);
    auto start = Clock::now();
    for (auto _ : state) {
        buffer.BeginOp(nullptr, normalize);
        T* result = buffer.EndOp(op(buffer), normalize);
        benchmark::DoNotOptimize(result);
        // Each result is released inside its iteration, so memory use stays bounded however many
        // iterations run.
        buffer.ForgetResult(result);
        FreePixelBlock(result);
    }
    const double each =
        std::chrono::duration<double>(Clock::now() - start).count() / state.iterations();
    state.counters["x_copy"] = each / copy;
    state.counters["copy_ms"] = copy * 1e3;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}

// The copy baseline on its own, reported in bytes per second. sampleBytes is 1 or 2 for 8-bit and
// 16-bit images.
void PlainCopy(benchmark::State& state, Shape shape, size_t sampleBytes) {
    const size_t bytes = static_cast<size_t>(shape.width) * shape.height * sampleBytes;
    std::vector<uint8_t> data(bytes, 1);
    for (auto _ : state) {
        void* block = AllocPixelBlock(bytes);
        std::memcpy(block, data.data(), bytes);
        benchmark::DoNotOptimize(block);
        benchmark::ClobberMemory();
        FreePixelBlock(block);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}

// One operation, written once for both sample sizes.
struct Op {
    const char* name;
    // Passed to BeginOp and EndOp. It is false only for the flips and quarter or half turns.
    bool normalize;
    std::function<uint8_t*(Gray8Buffer&)> op8;
    std::function<uint16_t*(Gray16Buffer&)> op16;
};

// The same call expression is pasted into an 8-bit and a 16-bit lambda, so it must compile for
// both buffer types. It may use the parameter b, as ResampleHalf does.
#define OVX_OP(name, normalize, call)                                            \
    Op {                                                                         \
        name, normalize, [](Gray8Buffer& b) { return b.call; },                  \
            [](Gray16Buffer& b) { return b.call; }                               \
    }

// These globals serve as captureless inputs to the look-up-table and subtraction lambdas. They are
// filled in kRegistered before any benchmark runs.
std::vector<uint8_t> g_table8(256);
std::vector<uint16_t> g_table16(4096);
std::vector<uint8_t> g_other8;
std::vector<uint16_t> g_other16;

const std::vector<Op>& Ops() {
    // The function-local static builds the list once, on the first call from kRegistered.
    static const std::vector<Op> ops = {
        // point operations and look-up tables
        OVX_OP("Invert", true, Invert()),
        OVX_OP("ApplyLevels", true, ApplyLevels()),
        OVX_OP("WidenLevels", true, WidenLevels(6)),
        Op{"ApplyLut", true, [](Gray8Buffer& b) { return b.ApplyLut(g_table8.data(), 256); },
           [](Gray16Buffer& b) { return b.ApplyLut(g_table16.data(), 4096); }},
        Op{"SubtractImage", true, [](Gray8Buffer& b) { return b.SubtractImage(g_other8.data()); },
           [](Gray16Buffer& b) { return b.SubtractImage(g_other16.data()); }},
        // geometry
        OVX_OP("FlipVertical", false, FlipVertical()),
        OVX_OP("MirrorHorizontal", false, MirrorHorizontal()),
        OVX_OP("Rotate180", false, Rotate180()),
        OVX_OP("Rotate90", false, Rotate90(false)),
        OVX_OP("Rotate270", false, Rotate270(false)),
        OVX_OP("ResampleHalf", true, Resample(b.Width() / 2, b.Height() / 2)),
        // filters
        OVX_OP("RemoveSpots", true, RemoveSpots()),
        OVX_OP("Sharpen", true, Sharpen()),
        OVX_OP("Emboss", true, Emboss()),
        // equalisation
        OVX_OP("Equalize", true, Equalize(99, nullptr)),
        OVX_OP("EqualizeHistogram", true, EqualizeHistogram(0, 99, nullptr, false, nullptr)),
        // the image-acceptance filter
        OVX_OP("TwoScaleEnhance", true, TwoScaleEnhance()),
        OVX_OP("TwoScaleEnhanceByLevel", true, TwoScaleEnhanceByLevel()),
    };
    return ops;
}

// One background estimate (8 + 8n scans, default n = 2, 12-bit band 336)
// in either form; the streaming form must give the direct form's output.
void Background(benchmark::State& state, Shape shape, ScanForm form) {
    std::vector<uint16_t> data = MakeImage<uint16_t>(shape.width, shape.height);
    // Undoes the 4-bit shift of MakeImage, so samples lie in 0 to 4095, matching the maximum
    // passed below.
    for (uint16_t& v : data) v = static_cast<uint16_t>(v >> 4);
    const size_t count = data.size();
    // One scratch array of sums is shared by the reference call, the checked call and every timed
    // call.
    std::vector<uint32_t> sums(count, 0);
    std::vector<uint16_t> out(count), check(count);
    // The direct form is computed once as the reference. A form whose output differs is skipped
    // instead of timed.
    TwoScaleBackground16(check.data(), sums.data(), data.data(), shape.width, shape.height, 336,
                         2, 4095, ScanForm::kDirect);
    TwoScaleBackground16(out.data(), sums.data(), data.data(), shape.width, shape.height, 336, 2,
                         4095, form);
    if (out != check) {
        state.SkipWithError("the forms differ");
        return;
    }
    // The copy baseline uses count × 2 bytes, the size of the 12-bit input.
    const double copy = CopySeconds(data.data(), count * 2);
    auto start = Clock::now();
    for (auto _ : state) {
        TwoScaleBackground16(out.data(), sums.data(), data.data(), shape.width, shape.height, 336,
                             2, 4095, form);
        benchmark::DoNotOptimize(out.data());
    }
    const double each =
        std::chrono::duration<double>(Clock::now() - start).count() / state.iterations();
    // Only the ratio to a copy is reported for this benchmark, with no bytes processed.
    state.counters["x_copy"] = each / copy;
}

// This lambda runs during static initialisation and registers every benchmark. The globals above
// are defined earlier in this file, so they are constructed before it runs.
const int kRegistered = [] {
    for (int i = 0; i < 256; ++i) g_table8[i] = static_cast<uint8_t>(255 - i / 2);
    for (int i = 0; i < 4096; ++i) g_table16[i] = static_cast<uint16_t>(4095 - i / 2);
    // 2000 × 2600 = 5,200,000 samples, which covers both shapes.
    g_other8.assign(2000u * 2600u, 30);
    g_other16.assign(2000u * 2600u, 500);
    for (const Shape& shape : kShapes) {
        const std::string size = std::to_string(shape.width) + "x" + std::to_string(shape.height);
        // The shape and the sample size are passed through to PlainCopy as its extra arguments.
        benchmark::RegisterBenchmark(("Copy/8bit/" + size).c_str(), PlainCopy, shape, 1)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("Copy/16bit/" + size).c_str(), PlainCopy, shape, 2)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("Background/Streaming/12bit/" + size).c_str(), Background,
                                     shape, ScanForm::kStreaming)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("Background/Direct/12bit/" + size).c_str(), Background,
                                     shape, ScanForm::kDirect)
            ->Unit(benchmark::kMillisecond);
        // The enhancement on the baseline builds, as on a processor without
        // AVX2.
        benchmark::RegisterBenchmark(("TwoScaleEnhance/Baseline/12bit/" + size).c_str(),
                                     [shape](benchmark::State& s) {
                                         // The global kernel choice is saved and restored around
                                         // the run, so benchmarks registered after this one keep
                                         // the choice they had.
                                         const bool was = BaselineKernelsForced();
                                         ForceBaselineKernels(true);
                                         RunOp<Gray16Buffer, uint16_t>(
                                             s, shape, true,
                                             [](Gray16Buffer& b) { return b.TwoScaleEnhance(); });
                                         ForceBaselineKernels(was);
                                     })
            ->Unit(benchmark::kMillisecond);
        // Each operation is registered once for 8-bit and once for 12-bit samples per shape. Each
        // lambda holds its own copy of the Op.
        for (const Op& op : Ops()) {
            benchmark::RegisterBenchmark((std::string(op.name) + "/8bit/" + size).c_str(),
                                         [op, shape](benchmark::State& s) {
                                             RunOp<Gray8Buffer, uint8_t>(s, shape, op.normalize, op.op8);
                                         })
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark((std::string(op.name) + "/12bit/" + size).c_str(),
                                         [op, shape](benchmark::State& s) {
                                             RunOp<Gray16Buffer, uint16_t>(s, shape, op.normalize, op.op16);
                                         })
                ->Unit(benchmark::kMillisecond);
        }
    }
    // The value is never read; it exists only to run the registration.
    return 0;
}();

}  // namespace
