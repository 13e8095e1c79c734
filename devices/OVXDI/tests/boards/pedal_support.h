#pragma once
// The two sources of the foot pedal as a machine has them: the pedal
// library "OVXFootPedal.dll", and serial ports whose modem lines the
// pedal's switches drive.
#include "pedal/test_footpedal.h"

#include <ovx/platform/machine_root.h>
#include <ovx/platform/serial_ports.h>
#include <settings/settings_accessor.h>
#include <win/kernel.h>

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace boards_test {

// Installs a form of the pedal library where the platform's search for a
// bare name finds it (the current folder, set for the object's lifetime)
// and keeps it loaded, so that its record of calls outlives the pedal that
// loads and frees it.
class InstalledPedalLibrary {
public:
    explicit InstalledPedalLibrary(const char* builtFile) {
        GetCurrentDirectoryA(sizeof previous_, previous_);
        CreateDirectoryA(kFolder, nullptr);
        const std::string file = std::string(kFolder) + "\\OVXFootPedal.so";
        EXPECT_TRUE(CopyFileA(builtFile, file.c_str(), FALSE));
        EXPECT_TRUE(SetCurrentDirectoryA(kFolder));
        module_ = LoadLibraryA(file.c_str());
        EXPECT_NE(module_, nullptr);
        auto entry = module_ != nullptr ? reinterpret_cast<FootPedalBehaviourEntry>(
                                              GetProcAddress(module_, "footpedal_behaviour"))
                                        : nullptr;
        behaviour_ = entry != nullptr ? entry() : &none_;
    }
    ~InstalledPedalLibrary() {
        if (module_ != nullptr) FreeLibrary(module_);
        SetCurrentDirectoryA(previous_);
    }
    InstalledPedalLibrary(const InstalledPedalLibrary&) = delete;
    InstalledPedalLibrary& operator=(const InstalledPedalLibrary&) = delete;
    FootPedalBehaviour& operator*() { return *behaviour_; }
    FootPedalBehaviour* operator->() { return behaviour_; }

private:
    static constexpr const char* kFolder = "C:\\PedalWork";
    char previous_[MAX_PATH] = {};
    HMODULE module_ = nullptr;
    FootPedalBehaviour* behaviour_ = nullptr;
    FootPedalBehaviour none_;
};

// Removes the pedal's port setting as the tests of one program spell it:
// a write finds a setting whatever its case, a removal only its own name.
inline void ForgetPedalPort() {
    for (const char* key : {"FOOTPEDAL_COM", "footpedal_com"}) SettingsAccessor().Delete("OVX", key);
}

// The truth table of the serial pedal: the modem lines its switches drive
// and the byte a reader gets.
struct PedalLines {
    const char* name;
    DWORD lines;
    std::uint8_t state;
};
inline void PrintTo(const PedalLines& c, std::ostream* out) { *out << c.name; }

inline const PedalLines kPedalTruthTable[] = {
    {"Neither", 0, 255},
    {"CtsOnly", MS_CTS_ON, 0xDF},
    {"DsrOnly", MS_DSR_ON, 0xEF},
    {"Both", MS_CTS_ON | MS_DSR_ON, 0xFF},
    // Other lines are no switch of the pedal.
    {"RingAndCarrier", MS_RING_ON | MS_RLSD_ON, 255},
    {"CtsAndRing", MS_CTS_ON | MS_RING_ON, 0xDF},
};

// What OVX_footpedal makes of a pedal byte: bit 0 the inverse of bit 4,
// bit 1 the inverse of bit 5.
inline int PressedSwitches(std::uint8_t state) { return (((state >> 4) & 1) ^ 1) | ((((state >> 5) & 1) ^ 1) << 1); }

}  // namespace boards_test
