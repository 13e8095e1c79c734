// The cost of one settings access: every call parses the whole settings
// file, so the cost grows with the file. Measured on a file of 200 settings
// spread over the system's categories, as an installed machine has it.
// Target: one ReadInt under 0.5 ms (median) on one core.

#include "bench_machine_root.h"

#include <settings/settings_accessor.h>
#include <settings/settings_file_mutex.h>
#include <settings/settings_keys.h>
#include <settings/settings_location.h>

#include <ovx/platform/machine_root.h>

#include <benchmark/benchmark.h>
#include <libxml/parser.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

namespace {

constexpr int kSettings = 200;

// A fresh machine root of the benchmark's own, never the user's, with a
// settings file of kSettings settings.
void PrepareSettingsFile() {
    static const bool prepared = [] {
        UseOwnMachineRoot("ovx-bench-settings");

        const char* categories[] = {SettingsKeys::Ovx::kCategory,    SettingsKeys::ClearTake::kCategory,
                                    SettingsKeys::OvxDi::kCategory,  SettingsKeys::Monitor::kCategory,
                                    SettingsKeys::Usb::kCategory,    SettingsKeys::DataListDialog::kCategory,
                                    SettingsKeys::Institution::kCategory, SettingsKeys::DeviceLists::kDevicesCategory};
        SettingsAccessor settings;
        for (int i = 0; i < kSettings - 1; ++i) {
            const char* category = categories[i % 8];
            settings.WriteInt(category, ("SETTING_" + std::to_string(i)).c_str(), i);
        }
        // The key read last in the file, so the query walks every category.
        settings.WriteInt(SettingsKeys::Ovx::kCategory, SettingsKeys::Ovx::RESET_DURATION, 410);
        int count = 0, total = 0;
        for (const char* category : categories) {
            if (settings.CountSettings(category, count)) total += count;
        }
        return total == kSettings;
    }();
    if (!prepared) std::abort();
}

void BM_ReadInt(benchmark::State& state) {
    PrepareSettingsFile();
    SettingsAccessor settings;
    for (auto _ : state) {
        int value = 0;
        if (!settings.ReadInt("ovx", "reset_duration", value) || value != 410) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(value);
    }
}
BENCHMARK(BM_ReadInt)->Unit(benchmark::kMicrosecond)->Repetitions(5);

void BM_ReadStringMissing(benchmark::State& state) {
    PrepareSettingsFile();
    SettingsAccessor settings;
    for (auto _ : state) {
        char value[64] = "default";
        benchmark::DoNotOptimize(settings.ReadString("USB", "upgrade_override", value, sizeof value));
    }
}
BENCHMARK(BM_ReadStringMissing)->Unit(benchmark::kMicrosecond)->Repetitions(5);

void BM_WriteInt(benchmark::State& state) {
    PrepareSettingsFile();
    SettingsAccessor settings;
    int i = 0;
    for (auto _ : state) {
        if (!settings.WriteInt(SettingsKeys::Ovx::kCategory, SettingsKeys::Ovx::EXP_TIME, ++i & 63))
            state.SkipWithError("write failed");
    }
}
BENCHMARK(BM_WriteInt)->Unit(benchmark::kMicrosecond)->Repetitions(5);

void BM_EnumerateNames(benchmark::State& state) {
    PrepareSettingsFile();
    SettingsAccessor settings;
    for (auto _ : state) {
        int size = 0;
        settings.EnumerateNames(SettingsKeys::Ovx::kCategory, nullptr, size);
        std::string names(static_cast<std::size_t>(size), '\0');
        benchmark::DoNotOptimize(settings.EnumerateNames(SettingsKeys::Ovx::kCategory, names.data(), size));
    }
}
BENCHMARK(BM_EnumerateNames)->Unit(benchmark::kMicrosecond)->Repetitions(5);

// The two parts of a read's cost: the machine-wide lock taken and released
// once (the mutex opened and closed with it), and the parse of the file.
void BM_LockCycle(benchmark::State& state) {
    PrepareSettingsFile();
    for (auto _ : state) {
        SettingsFileMutex mutex;
        if (!mutex.Lock(SettingsFileMutex::kWaitMs)) state.SkipWithError("lock failed");
    }
}
BENCHMARK(BM_LockCycle)->Unit(benchmark::kMicrosecond)->Repetitions(5);

void BM_ParseSettingsFile(benchmark::State& state) {
    PrepareSettingsFile();
    std::ifstream in(ovx::platform::HostPath(*GetSettingsFolder() + GetSettingsFileName()), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (auto _ : state) {
        xmlDocPtr document = xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), "OVXSettings.xml", nullptr,
                                           XML_PARSE_NONET | XML_PARSE_NOBLANKS);
        if (!document) state.SkipWithError("parse failed");
        xmlFreeDoc(document);
    }
    state.counters["bytes"] = static_cast<double>(bytes.size());
}
BENCHMARK(BM_ParseSettingsFile)->Unit(benchmark::kMicrosecond)->Repetitions(5);

}  // namespace
