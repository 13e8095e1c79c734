#pragma once
// Google Benchmark's CSV reporter takes its counter columns from the first
// benchmark that reports and aborts at a later one with counters of its
// own, so a program whose benchmarks count different things (bytes, ratios,
// peak memory) could not report as CSV. This one holds every run until the
// end and writes them all under the columns of every counter, a benchmark
// leaving the cells of counters it lacks empty.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace ovx::bench {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"  // the library's CSV format, kept while it has one
class WholeCsvReporter : public benchmark::CSVReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override;
    void Finalize() override;

private:
    std::vector<Run> runs_;
};
#pragma GCC diagnostic pop

// Whether the command line (or the environment, which the library also
// reads) asks for `flag` ("benchmark_format", "benchmark_out_format") to be
// CSV: the library's own rules, the last "--flag=value" winning over the
// variable BENCHMARK_FORMAT or BENCHMARK_OUT_FORMAT.
bool AsksForCsv(int argc, char** argv, const std::string& flag);

// benchmark_main's work, with WholeCsvReporter wherever CSV is asked for.
int RunBenchmarks(int argc, char** argv);

}  // namespace ovx::bench
