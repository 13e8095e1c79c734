// Registry settings, the INI fallback and user-interface strings, as the
// dialogs use them; in a machine root of its own, never the user's.

#include <benchmark/benchmark.h>

#include <win/registry.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <ovx/platform/machine_root.h>

#include "ovx/settings/registry_settings.h"
#include "ovx/settings/ui_strings.h"

namespace {

// Before anything asks for the machine root; removed at the end.
std::string g_root;
const bool g_freshRoot = [] {
    char pattern[] = "/tmp/ovx-bench-resources-XXXXXX";
    if (const char* dir = ::mkdtemp(pattern)) {
        g_root = dir;
        ::setenv("OVX_ROOT", dir, 1);
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(g_root, ec);
        });
    }
    return true;
}();

void Prepare() {
    static const bool done = [] {
        ovx::settings::RegistrySettings s(HKEY_LOCAL_MACHINE);
        s.WriteDword("Bench", "Number", 42);
        s.WriteString("Bench", "Text", "a setting of ordinary length");
        std::string ini = "[Big]\r\n";
        for (int i = 0; i < 400; ++i) ini += "Key" + std::to_string(i) + "=1\r\n";
        using namespace ovx::platform;
        std::ofstream(HostPath(KnownFolderPath(KnownFolder::Windows) + "\\OVX.INI")) << ini;
        return true;
    }();
    (void)done;
}

void RegistryReadDword(benchmark::State& state) {
    Prepare();
    ovx::settings::RegistrySettings s(HKEY_LOCAL_MACHINE);
    int value = 0;
    for (auto _ : state) benchmark::DoNotOptimize(s.ReadDword("Bench", "Number", &value));
}
BENCHMARK(RegistryReadDword);

void RegistryReadString(benchmark::State& state) {
    Prepare();
    ovx::settings::RegistrySettings s(HKEY_LOCAL_MACHINE);
    char text[256];
    for (auto _ : state) benchmark::DoNotOptimize(s.ReadString("Bench", "Text", text, sizeof text));
}
BENCHMARK(RegistryReadString);

void IniKeyExistsInALongSection(benchmark::State& state) {
    // The last key of 400: the key list is read again with larger buffers.
    Prepare();
    ovx::settings::RegistrySettings s(HKEY_LOCAL_MACHINE);
    for (auto _ : state) benchmark::DoNotOptimize(s.IniKeyExists("Big", "Key399", "OVX.INI"));
}
BENCHMARK(IniKeyExistsInALongSection);

void UiString(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(ovx::settings::LoadUiString(1));
}
BENCHMARK(UiString);

void UiStringFallback(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(ovx::settings::LoadUiString(999));
}
BENCHMARK(UiStringFallback);

}  // namespace
