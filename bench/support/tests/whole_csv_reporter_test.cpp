// The benchmark programs' CSV report with benchmarks that count different
// things.

#include "whole_csv_reporter.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// std::getline drops a final empty field, so a trailing comma adds one. For example, "a,b," gives
// {"a", "b", ""}. Commas inside quotes are not treated specially.
std::vector<std::string> Cells(const std::string& line) {
    std::vector<std::string> cells;
    std::string cell;
    std::istringstream in(line);
    while (std::getline(in, cell, ',')) cells.push_back(cell);
    if (!line.empty() && line.back() == ',') cells.emplace_back();
    return cells;
}

// Each row of a CSV report by its benchmark's name: column name to cell.
std::map<std::string, std::map<std::string, std::string>> Rows(const std::string& report) {
    std::istringstream in(report);
    std::string line;
    // The first line is the header. Every later line must have as many cells as the header.
    std::getline(in, line);
    const std::vector<std::string> header = Cells(line);
    std::map<std::string, std::map<std::string, std::string>> rows;
    while (std::getline(in, line)) {
        const std::vector<std::string> cells = Cells(line);
        EXPECT_EQ(cells.size(), header.size()) << line;
        std::map<std::string, std::string> row;
        for (std::size_t i = 0; i < header.size() && i < cells.size(); ++i) row[header[i]] = cells[i];
        // The key is the name cell exactly as written, quotes included, for example
        // "\"CountsBytes/iterations:3\"".
        rows[row["name"]] = row;
    }
    return rows;
}

// The three benchmarks report different counter sets (bytes only, ratio and bytes, nothing). The
// stock CSV reporter cannot handle this mix.
void CountsBytes(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(state.iterations());
    // The counter is set after the loop, so it applies to the whole run.
    state.counters["bytes"] = 4096;
}

void CountsARatio(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(state.iterations());
    state.counters["ratio"] = 2.5;
    state.counters["bytes"] = 7;
}

void CountsNothing(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(state.iterations());
}

TEST(WholeCsvReporter, WritesEveryBenchmarkUnderTheColumnsOfEveryCounter) {
    // Iterations(3) fixes the count and adds "/iterations:3" to each reported name. The filter
    // "Counts" selects just these three.
    benchmark::RegisterBenchmark("CountsBytes", CountsBytes)->Iterations(3);
    benchmark::RegisterBenchmark("CountsARatio", CountsARatio)->Iterations(3);
    benchmark::RegisterBenchmark("CountsNothing", CountsNothing)->Iterations(3);
    ovx::bench::WholeCsvReporter reporter;
    std::ostringstream out, errors;
    reporter.SetOutputStream(&out);
    reporter.SetErrorStream(&errors);
    // The return value is the number of benchmarks that matched and ran.
    EXPECT_EQ(benchmark::RunSpecifiedBenchmarks(&reporter, "Counts"), 3u);

    // The header is Google Benchmark's CSV header, with the counters after it.
    const std::string header = out.str().substr(0, out.str().find('\n'));
    // The fixed columns stay unquoted, and each counter column is quoted and placed after them.
    EXPECT_EQ(header,
              "name,iterations,real_time,cpu_time,time_unit,bytes_per_second,items_per_second,label,"
              "error_occurred,error_message,\"bytes\",\"ratio\"");
    auto rows = Rows(out.str());
    ASSERT_EQ(rows.size(), 3u) << out.str();
    EXPECT_EQ(rows["\"CountsBytes/iterations:3\""]["\"bytes\""], "4096");
    // A counter that a benchmark never set is written as an empty cell, not left out.
    EXPECT_EQ(rows["\"CountsBytes/iterations:3\""]["\"ratio\""], "");
    EXPECT_EQ(rows["\"CountsARatio/iterations:3\""]["\"bytes\""], "7");
    EXPECT_EQ(rows["\"CountsARatio/iterations:3\""]["\"ratio\""], "2.5");
    EXPECT_EQ(rows["\"CountsNothing/iterations:3\""]["\"bytes\""], "");
    // Even with no counters, the row keeps its fixed columns filled.
    EXPECT_EQ(rows["\"CountsNothing/iterations:3\""]["iterations"], "3");
}

TEST(WholeCsvReporter, IsChosenByTheLibrarysOwnFlags) {
    struct Case {
        std::vector<std::string> args;
        const char* flag;
        bool csv;
    };
    // Each case checks a rule. The last "--flag=" wins. The out-format flag does not answer for
    // the display format. A single dash does not match. No flag gives false only while the
    // environment variable is not "csv".
    const Case cases[] = {
        {{"--benchmark_format=csv"}, "benchmark_format", true},
        {{"--benchmark_format=json"}, "benchmark_format", false},
        {{"--benchmark_format=csv", "--benchmark_format=console"}, "benchmark_format", false},
        {{"--benchmark_format=console", "--benchmark_format=csv"}, "benchmark_format", true},
        {{"--benchmark_out_format=csv"}, "benchmark_format", false},
        {{"--benchmark_out_format=csv"}, "benchmark_out_format", true},
        {{"-benchmark_format=csv"}, "benchmark_format", false},
        {{}, "benchmark_format", false},
    };
    for (const Case& c : cases) {
        // argv[0] stands in for the program name, since Value starts scanning at index 1.
        std::vector<char*> argv{const_cast<char*>("bench")};
        for (const std::string& arg : c.args) argv.push_back(const_cast<char*>(arg.c_str()));
        EXPECT_EQ(ovx::bench::AsksForCsv(static_cast<int>(argv.size()), argv.data(), c.flag), c.csv)
            << c.flag << " with " << testing::PrintToString(c.args);
    }
}

}  // namespace
