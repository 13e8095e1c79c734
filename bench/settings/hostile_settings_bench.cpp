// The cost of a settings access on hostile settings files, which must give
// their answer (a failed call) at once and in little memory:
//   - a DOCTYPE declaring a 100 KB internal entity referenced 3000 times;
//   - a sparse file of 2.1 GiB, larger than any settings file can be.
// Run one benchmark per process (--benchmark_filter) for the peak resident
// memory of the process to belong to that one.

#include "bench_machine_root.h"

#include <settings/settings_accessor.h>
#include <settings/settings_location.h>

#include <ovx/platform/machine_root.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/resource.h>

namespace {

std::string SettingsFileHost() {
    static const std::string path = [] {
        UseOwnMachineRoot("ovx-bench-hostile");
        const std::string folder = ovx::platform::HostPath(*GetSettingsFolder());
        std::filesystem::create_directories(folder);
        return ovx::platform::HostPath(*GetSettingsFolder() + GetSettingsFileName());
    }();
    return path;
}

// The references stand in the name of a setting that every query compares.
void WriteEntityFile() {
    std::ofstream out(SettingsFileHost(), std::ios::binary | std::ios::trunc);
    out << "<!DOCTYPE OVXSettings [<!ENTITY big \"" << std::string(100 * 1024, 'x') << "\">]>\n"
        << "<OVXSettings><category name=\"Software\\Tamvik Technologies, Inc.\\OVX\\OVX\">"
        << "<setting type=\"string\" value=\"1\" name=\"";
    for (int i = 0; i < 3000; ++i) out << "&big;";
    out << "\"/><setting name=\"PORT\" type=\"numerical\" value=\"768\"/></category></OVXSettings>\n";
}

void WriteSparseFile(std::uintmax_t bytes) {
    { std::ofstream(SettingsFileHost(), std::ios::binary | std::ios::trunc); }
    std::filesystem::resize_file(SettingsFileHost(), bytes);
}

void ReportPeakMemory(benchmark::State& state) {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void ReadAndWrite(benchmark::State& state) {
    SettingsAccessor settings;
    for (auto _ : state) {
        int port = 410;
        if (settings.ReadInt("OVX", "PORT", port) || port != 410) state.SkipWithError("hostile file was read");
        if (settings.WriteInt("OVX", "RAMPUP", 8)) state.SkipWithError("hostile file was written");
    }
    ReportPeakMemory(state);
}

void EntityExpansionFile(benchmark::State& state) {
    WriteEntityFile();
    ReadAndWrite(state);
}
BENCHMARK(EntityExpansionFile)->Unit(benchmark::kMillisecond);

void OversizeSparseFile(benchmark::State& state) {
    WriteSparseFile(std::uintmax_t{2150} << 20);
    ReadAndWrite(state);
    std::filesystem::remove(SettingsFileHost());
}
BENCHMARK(OversizeSparseFile)->Unit(benchmark::kMillisecond);

}  // namespace
