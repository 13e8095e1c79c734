/*
 * Collects every run the library reports and hands them all to the library's CSV reporter at
 * Finalize, so that one header covers every counter of every benchmark. RunBenchmarks reads the
 * two format flags with AsksForCsv before benchmark::Initialize strips them from argv. It then
 * runs the benchmarks with a WholeCsvReporter wherever CSV is asked for, and with the library's
 * default reporter elsewhere.
 */
#include "whole_csv_reporter.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace ovx::bench {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

// Runs are only stored here; nothing is written until Finalize.
void WholeCsvReporter::ReportRuns(const std::vector<Run>& runs) { runs_.insert(runs_.end(), runs.begin(), runs.end()); }

// The library's reporter, given every run at once, makes its header of all
// their counters and writes a missing counter as an empty cell.
void WholeCsvReporter::Finalize() {
    // With no runs, the base reporter writes no header and no rows, but it is still finalized.
    if (!runs_.empty()) CSVReporter::ReportRuns(runs_);
    runs_.clear();
    CSVReporter::Finalize();
}

#pragma GCC diagnostic pop

namespace {

// The environment variable is the upper-cased flag name, so benchmark_format is read as
// BENCHMARK_FORMAT. Each argument that begins with exactly "--flag=" then overrides it, and the
// last one wins. The result is empty when neither is present.
std::string Value(int argc, char** argv, const std::string& flag) {
    std::string value;
    std::string variable = flag;
    std::transform(variable.begin(), variable.end(), variable.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    if (const char* fromEnvironment = std::getenv(variable.c_str())) value = fromEnvironment;
    const std::string prefix = "--" + flag + "=";
    for (int i = 1; i < argc; ++i)
        if (argv[i] && std::strncmp(argv[i], prefix.c_str(), prefix.size()) == 0) value = argv[i] + prefix.size();
    return value;
}

}  // namespace

bool AsksForCsv(int argc, char** argv, const std::string& flag) { return Value(argc, argv, flag) == "csv"; }

int RunBenchmarks(int argc, char** argv) {
    char defaultName[] = "benchmark";
    char* defaultArgs = defaultName;
    // A null argv becomes a one-element argv holding only a program name, so the flag scans and
    // Initialize have something to read.
    if (!argv) {
        argc = 1;
        argv = &defaultArgs;
    }
    // Read before Initialize, which takes the library's flags out of argv.
    const bool csvShown = AsksForCsv(argc, argv, "benchmark_format");
    // File output is taken as CSV only when benchmark_out also names a file, from the command line
    // or from BENCHMARK_OUT.
    const bool csvWritten = AsksForCsv(argc, argv, "benchmark_out_format") && !Value(argc, argv, "benchmark_out").empty();
    benchmark::Initialize(&argc, argv);
    // Any argument that Initialize did not consume ends the program with status 1 before anything
    // runs.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    std::unique_ptr<WholeCsvReporter> shown, written;
    if (csvShown) shown = std::make_unique<WholeCsvReporter>();
    if (csvWritten) written = std::make_unique<WholeCsvReporter>();
    // A null reporter lets the library use its default for that output.
    benchmark::RunSpecifiedBenchmarks(shown.get(), written.get());
    benchmark::Shutdown();
    return 0;
}

}  // namespace ovx::bench
