// Resource lookups as the user interface makes them: every dialog, string
// and version check goes through these calls.

#include <benchmark/benchmark.h>

#include <win/kernel.h>
#include <win/resources.h>

#include <vector>

#include "ovx/resources/module_resources.h"

namespace {

HMODULE Module() {
    static HMODULE module = ovx::resources::OpenDataFileModule(OVX_BENCH_MODULE);
    return module;
}

void FindResourceById(benchmark::State& state) {
    HMODULE m = Module();
    for (auto _ : state) benchmark::DoNotOptimize(FindResourceA(m, MAKEINTRESOURCEA(100), RT_DIALOG));
}
BENCHMARK(FindResourceById);

void FindResourceByName(benchmark::State& state) {
    HMODULE m = Module();
    for (auto _ : state) benchmark::DoNotOptimize(FindResourceA(m, "firmware_main", "FILE"));
}
BENCHMARK(FindResourceByName);

void LoadString(benchmark::State& state) {
    HMODULE m = Module();
    char buffer[256];
    for (auto _ : state) benchmark::DoNotOptimize(LoadStringA(m, 1, buffer, sizeof buffer));
}
BENCHMARK(LoadString);

void LoadStringOfTheProgram(benchmark::State& state) {
    // The null module goes through the loader for the program's file name.
    char buffer[256];
    for (auto _ : state) benchmark::DoNotOptimize(LoadStringA(nullptr, 1, buffer, sizeof buffer));
}
BENCHMARK(LoadStringOfTheProgram);

void VersionQuery(benchmark::State& state) {
    DWORD handle = 0;
    DWORD size = GetFileVersionInfoSizeA(OVX_BENCH_MODULE, &handle);
    std::vector<char> block(size);
    GetFileVersionInfoA(OVX_BENCH_MODULE, 0, size, block.data());
    for (auto _ : state) {
        void* value = nullptr;
        UINT length = 0;
        benchmark::DoNotOptimize(
            VerQueryValueA(block.data(), "\\StringFileInfo\\040904B0\\ProductVersion", &value, &length));
    }
}
BENCHMARK(VersionQuery);

void FileVersionInfo(benchmark::State& state) {
    // What a language-library version check costs: the file's version block.
    std::vector<char> block(4096);
    for (auto _ : state) {
        DWORD handle = 0;
        DWORD size = GetFileVersionInfoSizeA(OVX_BENCH_MODULE, &handle);
        benchmark::DoNotOptimize(GetFileVersionInfoA(OVX_BENCH_MODULE, 0, size, block.data()));
    }
}
BENCHMARK(FileVersionInfo);

}  // namespace
