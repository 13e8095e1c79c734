// Benchmarks of the platform base. Each run works in a machine root of its
// own (a temporary folder), never in the user's.

#include <ovx/platform/clock.h>
#include <ovx/platform/machine_root.h>
#include <win/kernel.h>
#include <win/profile.h>
#include <win/registry.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <ftw.h>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

namespace {

std::string& Root() {
    static std::string root;
    return root;
}

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) { return std::remove(path), 0; }

__attribute__((constructor(101))) void UseTemporaryRoot() {
    std::string pattern = "/tmp/ovx-bench-XXXXXX";
    if (!mkdtemp(pattern.data())) std::abort();
    Root() = pattern;
    setenv("OVX_ROOT", pattern.c_str(), 1);
    std::atexit([] { nftw(Root().c_str(), RemoveEntry, 32, FTW_DEPTH | FTW_PHYS); });
}

HKEY SettingsKey() {
    static HKEY key = [] {
        HKEY k = nullptr;
        RegCreateKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Tamvik Technologies\\OVX\\Settings", &k);
        for (int i = 0; i < 50; ++i) {
            const std::string name = "Value" + std::to_string(i);
            const std::string text = "C:\\Program Files\\OVX\\value " + std::to_string(i);
            RegSetValueExA(k, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                           static_cast<DWORD>(text.size() + 1));
        }
        return k;
    }();
    return key;
}

// A query on an open key: what a settings read costs.
void RegistryQueryValue(benchmark::State& state) {
    HKEY k = SettingsKey();
    char buffer[256];
    for (auto _ : state) {
        DWORD size = sizeof buffer;
        benchmark::DoNotOptimize(
            RegQueryValueExA(k, "value25", nullptr, nullptr, reinterpret_cast<LPBYTE>(buffer), &size));
    }
}
BENCHMARK(RegistryQueryValue);

// Open, query and close, as code that reads one setting at a time does.
void RegistryOpenQueryClose(benchmark::State& state) {
    SettingsKey();
    char buffer[256];
    for (auto _ : state) {
        HKEY k = nullptr;
        RegOpenKeyExA(HKEY_LOCAL_MACHINE, "software\\tamvik technologies\\ovx\\settings", 0, KEY_READ, &k);
        DWORD size = sizeof buffer;
        RegQueryValueExA(k, "Value7", nullptr, nullptr, reinterpret_cast<LPBYTE>(buffer), &size);
        RegCloseKey(k);
    }
}
BENCHMARK(RegistryOpenQueryClose);

void RegistrySetValue(benchmark::State& state) {
    HKEY k = SettingsKey();
    DWORD value = 0;
    for (auto _ : state) {
        ++value;
        RegSetValueExA(k, "Counter", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4);
    }
}
BENCHMARK(RegistrySetValue);

void NamedMutexUncontended(benchmark::State& state) {
    HANDLE m = CreateMutexA(nullptr, FALSE, "Global\\BenchMutex");
    for (auto _ : state) {
        WaitForSingleObject(m, INFINITE);
        ReleaseMutex(m);
    }
    CloseHandle(m);
}
BENCHMARK(NamedMutexUncontended);

void UnnamedMutexUncontended(benchmark::State& state) {
    HANDLE m = CreateMutexA(nullptr, FALSE, nullptr);
    for (auto _ : state) {
        WaitForSingleObject(m, INFINITE);
        ReleaseMutex(m);
    }
    CloseHandle(m);
}
BENCHMARK(UnnamedMutexUncontended);

// An existing path in the case it was written: no folder is read.
void HostPathExisting(benchmark::State& state) {
    ovx::platform::MachineRoot();
    for (auto _ : state)
        benchmark::DoNotOptimize(ovx::platform::HostPath("C:\\Documents and Settings\\All Users\\Application Data"));
}
BENCHMARK(HostPathExisting);

// The same path in another case: each component is matched in its folder.
void HostPathOtherCase(benchmark::State& state) {
    ovx::platform::MachineRoot();
    for (auto _ : state)
        benchmark::DoNotOptimize(ovx::platform::HostPath("c:\\documents and settings\\all users\\application data"));
}
BENCHMARK(HostPathOtherCase);

void ProfileReadString(benchmark::State& state) {
    for (int i = 0; i < 40; ++i)
        WritePrivateProfileStringA(i < 20 ? "OVX" : "USB", ("Key" + std::to_string(i)).c_str(), "value", "OVX.INI");
    char buffer[64];
    for (auto _ : state)
        benchmark::DoNotOptimize(GetPrivateProfileStringA("USB", "Key35", "", buffer, sizeof buffer, "OVX.INI"));
}
BENCHMARK(ProfileReadString);

// Hostile INI files: `range(0)` megabytes of blank lines, then the section
// that holds the key. A read or a write must cost time and memory in
// proportion to the file. Run one at a time (--benchmark_filter) for the
// peak resident memory of the process to belong to that one.
std::string BlankLinesIniHost(const char* name) { return Root() + "/c/WINDOWS/" + name; }

void WriteBlankLinesIni(const char* name, std::int64_t megabytes) {
    ovx::platform::MachineRoot();  // lays the root out, the Windows folder with it
    std::ofstream out(BlankLinesIniHost(name), std::ios::binary | std::ios::trunc);
    const std::string block(1 << 20, '\n');
    for (std::int64_t i = 0; i < megabytes; ++i) out << block;
    out << "[OVX]\r\nXPath=C:\\Calibration\r\n";
}

void ReportPeakMemory(benchmark::State& state) {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void ProfileReadBlankLines(benchmark::State& state) {
    WriteBlankLinesIni("blank.ini", state.range(0));
    char buffer[64];
    for (auto _ : state) {
        if (GetPrivateProfileStringA("ovx", "xpath", "", buffer, sizeof buffer, "blank.ini") != 14)
            state.SkipWithError("key not read");
    }
    ReportPeakMemory(state);
}
BENCHMARK(ProfileReadBlankLines)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond);

void ProfileWriteBlankLines(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        WriteBlankLinesIni("blank.ini", state.range(0));
        state.ResumeTiming();
        if (!WritePrivateProfileStringA("OVX", "XPath", "D:\\Other", "blank.ini")) state.SkipWithError("write failed");
    }
    ReportPeakMemory(state);
}
BENCHMARK(ProfileWriteBlankLines)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond);

void TickCount(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(GetTickCount());
}
BENCHMARK(TickCount);

}  // namespace
