// Running peer tools (dcmtk, GDCM, OpenJPEG) as processes beside the
// system's own code in the benchmarks: their times include starting the
// program and reading and writing files.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>

namespace bench_peers {

inline bool HaveTool(const char* name)
{
    return std::system((std::string("command -v ") + name + " > /dev/null 2>&1").c_str()) == 0;
}

// Times a command line as a process, wall clock (the benchmark uses manual
// time); skipped when the tool is missing or fails.
inline void RunPeer(benchmark::State& state, const char* tool, const std::string& command)
{
    if (!HaveTool(tool)) {
        state.SkipWithError("peer tool not installed");
        return;
    }
    const std::string line = command + " > /dev/null 2>&1";
    if (std::system(line.c_str()) != 0) {
        state.SkipWithError("peer tool failed");
        return;
    }
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const int status = std::system(line.c_str());
        const auto end = std::chrono::steady_clock::now();
        if (status != 0) {
            state.SkipWithError("peer tool failed");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
}

inline std::string Q(const std::string& path) { return "'" + path + "'"; }

}  // namespace bench_peers
