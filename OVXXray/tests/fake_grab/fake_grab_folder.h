#pragma once
// Test support: folders of the machine that hold a variant of the stand-in
// acquisition library under a name the binder looks for, beside a
// companion file, and the stand-in's call log.

#include <ovx/platform/machine_root.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace ovxxray::testing {

// Copies the variant `variant` (a file of bin/fakegrab/ without ".so") to
// `windowsFolder`\`file` and makes each companion file (any bytes); the
// folder is made when needed. Names are module names ("OVXGRAB.DLL") and
// land as the loader maps them (OVXGRAB.so).
inline void PlantLibrary(const std::string& windowsFolder, const std::string& variant, const std::string& file,
                         const std::vector<std::string>& companions = {"OVXDI.DLL"}) {
    namespace fs = std::filesystem;
    const fs::path folder = ovx::platform::HostPath(windowsFolder);
    fs::create_directories(folder);
    auto mapped = [](const std::string& name) {
        const std::size_t dot = name.rfind('.');
        return (dot == std::string::npos ? name : name.substr(0, dot)) + ".so";
    };
    if (!variant.empty())
        fs::copy_file(fs::path(FAKEGRAB_DIR) / (variant + ".so"), folder / mapped(file),
                      fs::copy_options::overwrite_existing);
    for (const std::string& companion : companions) std::ofstream(folder / mapped(companion)) << "companion";
}

// The calls the stand-in logged in this process's machine root, one per line.
inline std::vector<std::string> CallLog() {
    std::ifstream in(ovx::platform::MachineRoot() + "/fakegrab.log");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

inline void ClearCallLog() { std::filesystem::remove(ovx::platform::MachineRoot() + "/fakegrab.log"); }

// The calls whose line starts with `prefix`.
inline std::vector<std::string> CallsOf(const std::string& prefix) {
    std::vector<std::string> out;
    for (const std::string& line : CallLog())
        if (line.rfind(prefix, 0) == 0) out.push_back(line);
    return out;
}

}  // namespace ovxxray::testing
