// The settings steps: the machine root is set up, the acquisition control's
// settings are written through the accessor, a second process reads them
// back under the spellings the other deliverables' readers use, and the
// file is shown.

#include "demo_step.h"

#include <settings/settings_accessor.h>
#include <settings/settings_keys.h>
#include <settings/settings_location.h>

#include <ovx/platform/machine_root.h>
#include <win/kernel.h>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <cstdio>
#include <string>

namespace {

namespace Keys = SettingsKeys;

// One setting written under writtenAs and read back under readAs. The kind decides which field
// carries the value: number for Int and Bool (0 or non-zero for Bool), text for Text, where number
// is 0; text is null otherwise.
struct DemoSetting {
    const char* category;
    const char* writtenAs;
    const char* readAs;  // as another deliverable's reader spells it
    enum Kind { Int, Bool, Text } kind;
    int number;
    const char* text;
};

// What the acquisition control saves and the other deliverables read.
const DemoSetting kSettings[] = {
    {Keys::Ovx::kCategory, Keys::Ovx::EXP_TIME, Keys::Ovx::EXP_TIME, DemoSetting::Int, 15, nullptr},
    {Keys::Ovx::kCategory, Keys::Ovx::AUTO_THRESH, Keys::Ovx::AUTO_THRESH, DemoSetting::Int, 15, nullptr},
    {Keys::Ovx::kCategory, Keys::Ovx::RESET_DURATION, Keys::Ovx::reset_duration, DemoSetting::Int, 410, nullptr},
    {Keys::Ovx::kCategory, Keys::Ovx::ACQUIRE_12BITS, Keys::Ovx::ACQUIRE_12BITS, DemoSetting::Bool, 0, nullptr},
    {Keys::Ovx::kCategory, Keys::Ovx::CALIBRATE, Keys::Ovx::CALIBRATE, DemoSetting::Bool, 1, nullptr},
    {Keys::Ovx::kCategory, Keys::Ovx::DEVICE, Keys::Ovx::Device, DemoSetting::Text, 0, "USBOVX.SYS"},
    {Keys::Ovx::kCategory, Keys::Ovx::DEVICEDLL, Keys::Ovx::Devicedll, DemoSetting::Text, 0, "OVXGRAB.dll"},
    {Keys::ClearTake::kCategory, Keys::ClearTake::apply_dudirize, Keys::ClearTake::apply_dudirize, DemoSetting::Int, 0,
     nullptr},
    {Keys::Data::kCategory, Keys::Data::Library, Keys::Data::Library, DemoSetting::Text, 0, "OVXData"},
};

// Picks the accessor's typed writer by kind, so a Bool entry is stored as number != 0. The final
// return false is reached only for a kind outside the three handled.
bool Write(const SettingsAccessor& settings, const DemoSetting& s) {
    switch (s.kind) {
        case DemoSetting::Int: return settings.WriteInt(s.category, s.writtenAs, s.number);
        case DemoSetting::Bool: return settings.WriteBool(s.category, s.writtenAs, s.number != 0);
        case DemoSetting::Text: return settings.WriteString(s.category, s.writtenAs, s.text);
    }
    return false;
}

// The machine layout is ensured first, since the settings folder has to exist under it. The step
// passes only when the folder GetSettingsFolder names is a directory at its host path, and it
// fails when the shell names no folder.
StepResult SetUpMachine() {
    ovx::platform::EnsureMachineLayout();
    const auto folder = GetSettingsFolder();
    if (!folder) return {false, "the shell names no common application-data folder"};
    const bool exists = std::filesystem::is_directory(ovx::platform::HostPath(*folder));
    return {exists, "machine root " + ovx::platform::MachineRoot() + ", settings folder " + *folder +
                        (exists ? "" : " missing")};
}

// Every setting is attempted, and successes are counted rather than stopping at the first failure.
// The summary can then read, for example, "8 of 9", and the step passes only when all are written.
StepResult WriteSettings() {
    SettingsAccessor settings;
    int written = 0;
    for (const DemoSetting& s : kSettings) {
        const bool ok = Write(settings, s);
        written += ok ? 1 : 0;
        std::printf("  write %-14s %-16s %s\n", s.category, s.writtenAs, ok ? "saved" : "FAILED");
    }
    const int total = static_cast<int>(std::size(kSettings));
    return {written == total, std::to_string(written) + " of " + std::to_string(total) + " settings written to " +
                                  GetSettingsFileName() + " by process " + std::to_string(GetCurrentProcessId())};
}

// The second process: reads every setting back under its reader's
// spelling, and one setting nobody wrote, whose reader keeps its default.
int ReadSettingsRole() {
    std::printf("  (process %u)\n", static_cast<unsigned>(GetCurrentProcessId()));
    SettingsAccessor settings;
    int mismatches = 0;
    for (const DemoSetting& s : kSettings) {
        std::string shown;
        bool ok = false;
        if (s.kind == DemoSetting::Text) {
            // 64 bytes holds the longest text written, "OVXGRAB.dll", with its terminator.
            char text[64] = {};
            ok = settings.ReadString(s.category, s.readAs, text, sizeof text) && std::string(text) == s.text;
            shown = text;
        } else if (s.kind == DemoSetting::Bool) {
            // The starting value is the opposite of the one written, so an unchanged default
            // cannot pass. For CALIBRATE, written as 1, flag starts false.
            bool flag = s.number == 0;  // a default that differs from the value written
            ok = settings.ReadBool(s.category, s.readAs, flag) && flag == (s.number != 0);
            shown = flag ? "true" : "false";
        } else {
            // -1 differs from every integer written (15, 410, 0), so a value left unread shows as
            // a mismatch.
            int number = -1;
            ok = settings.ReadInt(s.category, s.readAs, number) && number == s.number;
            shown = std::to_string(number);
        }
        std::printf("  read  %-14s %-16s = %-12s %s\n", s.category, s.readAs, shown.c_str(), ok ? "" : "MISMATCH");
        mismatches += ok ? 0 : 1;
    }
    // The upgrade override is never written by WriteSettings, so the read should fail and leave
    // "NO" in place for the printout.
    char upgradeOverride[128] = "NO";
    const bool found = settings.ReadString(Keys::Usb::kCategory, Keys::Usb::upgrade_override, upgradeOverride,
                                           sizeof upgradeOverride);
    std::printf("  read  %-14s %-16s = %-12s (%s)\n", Keys::Usb::kCategory, Keys::Usb::upgrade_override, upgradeOverride,
                found ? "stored" : "not stored, default kept");
    std::fflush(stdout);
    // Exit codes: 1 for any mismatch, which wins over 2 for finding the unwritten setting, and 0
    // otherwise. ReadInSecondProcess maps these to its summaries.
    if (mismatches > 0) return 1;
    return found ? 2 : 0;
}

StepResult ReadInSecondProcess() {
    // The argument is the role that AddSettingsRoles registers, which main matches against argv[1]
    // to run ReadSettingsRole. Any code other than 0, 1 or 2 is reported as a failed start.
    switch (RunDemoProcess("--read-settings")) {
        case 0: return {true, "a second process read every setting under its readers' spellings; the missing one kept its default"};
        case 1: return {false, "the second process read values other than those written"};
        case 2: return {false, "the second process found a setting nobody wrote"};
        default: return {false, "the second process could not be started"};
    }
}

// The file is read as raw bytes and echoed to stdout unchanged. A missing or unreadable file gives
// empty text, and the step fails.
StepResult ShowSettingsFile() {
    const auto folder = GetSettingsFolder();
    if (!folder) return {false, "no settings folder"};
    const std::string path = *folder + GetSettingsFileName();
    std::ifstream in(ovx::platform::HostPath(path), std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::fwrite(text.data(), 1, text.size(), stdout);
    return {!text.empty(), path + ", " + std::to_string(text.size()) + " bytes"};
}

}  // namespace

// The order matters: the machine root before writing, writing before the second process reads, and
// the file shown last.
void AddSettingsSteps(std::vector<DemoStep>& steps) {
    steps.push_back({"Machine root", SetUpMachine});
    steps.push_back({"Write settings", WriteSettings});
    steps.push_back({"Read settings in a second process", ReadInSecondProcess});
    steps.push_back({"Settings file", ShowSettingsFile});
}

// main runs a role instead of the steps when argv[1] equals its argument, here "--read-settings".
void AddSettingsRoles(std::vector<DemoRole>& roles) { roles.push_back({"--read-settings", ReadSettingsRole}); }
