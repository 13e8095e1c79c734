#pragma once
// A machine root of the benchmark's own, never the user's: a new folder
// under the temporary folder, set as OVX_ROOT, laid out, and removed when
// the program ends. Once per program.

#include <ovx/platform/machine_root.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

inline void UseOwnMachineRoot(const char* name) {
    static const bool done = [name] {
        const auto root = std::filesystem::temp_directory_path() / (name + std::string("-") + std::to_string(getpid()));
        std::filesystem::remove_all(root);
        setenv("OVX_ROOT", root.c_str(), 1);
        static const std::string removeAtExit = root.string();
        std::atexit([] { std::filesystem::remove_all(removeAtExit); });
        ovx::platform::EnsureMachineLayout();
        return true;
    }();
    (void)done;
}
