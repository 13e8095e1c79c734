// The report page's loading of config.log (the whole file, as "All
// Reports" shows it, and the run in progress after it) on files no run of
// the wizard writes: one line of 4 MB without line ends, and 40 MB of empty
// lines; and the wrapping of one long line alone. Besides the time, "peak_MB" is the most memory the
// loading thread's allocations held at once during a load, and "list_lines"
// what the list shows.
#include "report.h"
#include "text_wrap.h"

#include <ovx/platform/machine_root.h>
#include <ovx/testing/allocations.h>
#include <win/user.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <fstream>
#include <string>

namespace {

void WriteReport(const std::string& bytes) {
    std::ofstream(ovx::platform::HostPath(ovxdiag::ReportFilePath()), std::ios::binary | std::ios::trunc) << bytes;
}

std::string EmptyLines(std::size_t bytes) {
    std::string text;
    text.reserve(bytes);
    while (text.size() + 2 <= bytes) text += "\r\n";
    return text;
}

// `all`: the whole file's view, which ends where the view is full;
// otherwise the view of a run that follows the bytes, which reads them all.
void LoadReport(benchmark::State& state, const std::string& bytes, bool all) {
    WriteReport(bytes);
    if (!all) {
        ovxdiag::AppendReportLine("End of Session");  // the next line begins a run with its header
        ovxdiag::AppendReportLine("Action: the run in progress.");
    }
    HWND list = CreateWindowExA(0, "ListBox", "", WS_POPUP, 0, 0, 400, 300, nullptr, nullptr, nullptr, nullptr);
    std::size_t peak = 0;
    for (auto _ : state) {
        state.PauseTiming();
        SendMessageA(list, LB_RESETCONTENT, 0, 0);
        state.ResumeTiming();
        ovx::testing::PeakAllocation held;
        ovxdiag::LoadReport(list, all);
        peak = std::max(peak, held.Bytes());
    }
    state.counters["peak_MB"] = static_cast<double>(peak) / 1e6;
    state.counters["list_lines"] = static_cast<double>(SendMessageA(list, LB_GETCOUNT, 0, 0));
    DestroyWindow(list);
}

void LoadLineWithoutLineEnds(benchmark::State& state, bool all) { LoadReport(state, std::string(4'000'000, 'x'), all); }
void LoadEmptyLines(benchmark::State& state, bool all) { LoadReport(state, EmptyLines(40'000'000), all); }

// One line without blanks, cut at the width over and over.
void WrapLongLine(benchmark::State& state) {
    const std::string text(static_cast<std::size_t>(state.range(0)), 'x');
    for (auto _ : state) benchmark::DoNotOptimize(ovxdiag::WrapText(text, ovxdiag::kReportListWidth));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

BENCHMARK_CAPTURE(LoadLineWithoutLineEnds, all, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(LoadLineWithoutLineEnds, current, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(LoadEmptyLines, all, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(LoadEmptyLines, current, false)->Unit(benchmark::kMillisecond);
BENCHMARK(WrapLongLine)->Arg(250'000)->Arg(1'000'000)->Arg(4'000'000)->Unit(benchmark::kMillisecond);

}  // namespace
