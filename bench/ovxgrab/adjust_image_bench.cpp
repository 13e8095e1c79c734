// The correction of one take (adjust_image) with full calibration and the
// library's default options: 16-bit gain table, defect lists with pixels,
// rows and columns, the 12-to-8-bit sine table and defect replacement (8-bit
// output), or gain and defects alone (16-bit output); beside a plain copy of
// the frame. Target: the correction at most 15 times the copy. The USB
// remote takes no dark frame; the "Dark" forms add one (a legacy board's
// take: the frame buffer is allocated zero-filled and filled by the driver,
// here by a copy); "Equalized" adds the 8-bit equalisation.
//
// Frames of the two sensor sizes 1500 × 2000 and 2000 × 2600.

#include "api/library_state.h"
#include "calibration_file_writer.h"
#include "pipeline/pipeline.h"
#include "pipeline/pipeline_host.h"

#include <ovx/platform/machine_root.h>
#include <ovxgrab/ovxgrab.h>
#include <win/kernel.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr char kDirectory[] = "C:\\OVX";

// Hands out a fixed dark frame, as a sensor's dark read would.
class BenchHost final : public ovxgrab::PipelineHost {
public:
    std::vector<std::uint16_t> dark;
    int boardType = 6;
    int SensorTechnology() override { return 1; }
    int BoardType() override { return boardType; }
    bool AcquireDarkFrame(void* frame, std::uint32_t length, int, int) override {
        std::memcpy(frame, dark.data(), std::min<std::size_t>(length, dark.size() * 2));
        return true;
    }
    std::vector<std::string> ApplicationDirectories() override { return {}; }
};

BenchHost& Host() {
    static BenchHost host;
    return host;
}

// A machine root of the benchmark's own, never the user's.
void PrepareMachine() {
    static const bool prepared = [] {
        const auto root = std::filesystem::temp_directory_path() / ("ovx-bench-ovxgrab-" + std::to_string(getpid()));
        std::filesystem::remove_all(root);
        setenv("OVX_ROOT", root.c_str(), 1);
        static const std::string removeAtExit = root.string();
        std::atexit([] { std::filesystem::remove_all(removeAtExit); });
        ovx::platform::EnsureMachineLayout();
        CreateDirectoryA(kDirectory, nullptr);
        auto& state = ovxgrab::State();
        state.woption = ovxgrab::kWordOptionDefaults;
        state.poption[POPT_DIRECTORY].reset(new char[kOvxPathOptionBytes]());
        std::strcpy(state.poption[POPT_DIRECTORY].get(), kDirectory);
        ovxgrab::SetPipelineHost(&Host());
        return true;
    }();
    (void)prepared;
}

std::uint32_t Next(std::uint32_t& state) {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
}

// Serial = width, so that each size has its own file.
std::vector<std::uint16_t> PrepareSensor(int width, int height) {
    PrepareMachine();
    const std::size_t n = static_cast<std::size_t>(width) * height;
    std::uint32_t rng = 99;
    ovxgrab::testing::CalibrationFile file;
    file.width = static_cast<std::uint16_t>(width);
    file.height = static_cast<std::uint16_t>(height);
    file.gain.resize(n);
    for (auto& g : file.gain) g = static_cast<std::uint16_t>(0x7000 + Next(rng) % 0x2000);
    for (int i = 0; i < 2000; ++i) file.badPixels.push_back(Next(rng) % static_cast<std::uint32_t>(n));
    file.badColumns = {17, static_cast<std::uint16_t>(width / 2)};
    file.badRows = {40, static_cast<std::uint16_t>(height - 3)};
    ovxgrab::testing::WriteCalibrationFile(kDirectory, width, file);

    Host().dark.resize(n);
    for (auto& d : Host().dark) d = static_cast<std::uint16_t>(Next(rng) % 300);
    std::vector<std::uint16_t> frame(n);
    for (std::size_t i = 0; i < n; ++i)
        frame[i] = static_cast<std::uint16_t>(16 * (i % static_cast<std::size_t>(width) + 200) + Next(rng) % 512);
    return frame;
}

void BM_CopyFrame(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    const std::vector<std::uint16_t> frame = PrepareSensor(width, height);
    const std::size_t bytes = frame.size() * 2;
    for (auto _ : state) {
        void* copy = std::malloc(bytes);
        std::memcpy(copy, frame.data(), bytes);
        benchmark::DoNotOptimize(copy);
        std::free(copy);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes));
}

void AdjustWithFullCalibration(benchmark::State& state, int acquire12, bool withDark, bool equalize = false) {
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    const std::vector<std::uint16_t> frame = PrepareSensor(width, height);
    const std::size_t bytes = frame.size() * 2;
    ovxgrab::State().woption[WOPT_ACQUIRE_12BITS] = static_cast<std::int16_t>(acquire12);
    Host().boardType = withDark ? 4 : 6;  // the USB remote (6) takes no dark frame
    ovxgrab::State().woption[WOPT_EQUALIZE] = equalize ? 1 : 0;
    // The calibration is read once and cached, as by the first take.
    ovxgrab::read_corr(width);
    int flags = 0;
    for (auto _ : state) {
        state.PauseTiming();
        void* copy = std::malloc(bytes);
        std::memcpy(copy, frame.data(), bytes);
        state.ResumeTiming();
        void* out = ovxgrab::adjust_image(copy, width, height, width, &flags);
        benchmark::DoNotOptimize(out);
        std::free(out);
    }
    const int expected = ADJUST_GAIN | (withDark ? ADJUST_DARK : 0) | (acquire12 == 0 ? ADJUST_8BIT : 0);
    if ((flags & expected) != expected) state.SkipWithError("not calibrated");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes));
}

void BM_AdjustImage8Bit(benchmark::State& state) { AdjustWithFullCalibration(state, 0, false); }
void BM_AdjustImage16Bit(benchmark::State& state) { AdjustWithFullCalibration(state, 1, false); }
void BM_AdjustImage8BitDark(benchmark::State& state) { AdjustWithFullCalibration(state, 0, true); }
void BM_AdjustImage8BitEqualized(benchmark::State& state) { AdjustWithFullCalibration(state, 0, false, true); }
void BM_AdjustImage16BitDark(benchmark::State& state) { AdjustWithFullCalibration(state, 1, true); }

}  // namespace

BENCHMARK(BM_CopyFrame)->Args({1500, 2000})->Args({2000, 2600})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AdjustImage8Bit)->Args({1500, 2000})->Args({2000, 2600})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AdjustImage16Bit)->Args({1500, 2000})->Args({2000, 2600})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AdjustImage8BitDark)->Args({1500, 2000})->Args({2000, 2600})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AdjustImage8BitEqualized)->Args({1500, 2000})->Args({2000, 2600})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AdjustImage16BitDark)->Args({1500, 2000})->Args({2000, 2600})->Unit(benchmark::kMillisecond);
