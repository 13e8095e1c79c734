/*
 * Loads and saves the acquisition settings. Load gives each boolean, integer and name field its
 * default before reading its stored value, then derives Mapping, turns automatic acquisition off
 * as a whole when half of it is 0, and builds the system path and help file defaults when nothing
 * is stored. Save writes back the names, the system path, the booleans and the integers. HelpFile
 * and Debug are only read, never written.
 */
#include "app/acquisition_settings.h"

#include <ovx/settings/module_state.h>
#include <settings/settings_keys.h>
#include <win/kernel.h>
#include <win/shell.h>

#include <cstdio>
#include <string>

namespace ovxxray {
namespace {

namespace Keys = SettingsKeys::Ovx;
// Most keys live in this category; the clear-take level and the help file are read from their own
// categories.
constexpr const char* kOvx = Keys::kCategory;

// The folder of a module file, Windows or host form, without the separator.
std::string FolderOf(const std::string& file) {
    // Both separators count: "C:\a\b.dll" gives "C:\a", and a name with no separator gives an
    // empty folder.
    const std::size_t slash = file.find_last_of("\\/");
    return slash == std::string::npos ? std::string() : file.substr(0, slash);
}

std::string ResourceModuleFolder() {
    char file[MAX_PATH] = {};
    const DWORD n = GetModuleFileNameA(ovx::settings::CurrentResourceHandle(), file, sizeof file);
    // Zero is a failed call and n at the buffer size means a cut path; either gives an empty
    // folder.
    return n == 0 || n >= sizeof file ? std::string() : FolderOf(file);
}

}  // namespace

bool AcquisitionSettings::Load() {
    const struct {
        const char* key;
        bool* field;
        bool fallback;
    } booleans[] = {
        {Keys::DynamicRangeMsg, &DynamicRangeMsg, false}, {Keys::CALIBRATE, &Calibrate, true},
        {Keys::DARK_SUB, &DarkSub, true},                 {Keys::NON_LINEAR, &NonLinear, true},
        {Keys::EQUALIZE, &Equalize, false},               {Keys::ACQUIRE_12BITS, &Acquire12Bits, false},
        {Keys::AUTO_ACCEPT, &AutoAccept, false},          {Keys::SPOT_REMOVER, &SpotRemover, false},
        {Keys::MapAutoThresh, &MapAutoThresh, false},
    };
    for (const auto& b : booleans) {
        *b.field = b.fallback;
        accessor.ReadBool(kOvx, b.key, *b.field);
    }
    const struct {
        const char* category;
        const char* key;
        int* field;
        int fallback;
    } integers[] = {
        {kOvx, Keys::EXP_TIME, &ExposureTime, 15},
        {kOvx, Keys::EQ_THRESH, &EqThresh, 9950},
        {kOvx, Keys::EQ_THRESH0, &EqThresh0, 0},
        {kOvx, Keys::EQ_MIN_COUNT, &EqMinCount, 9999},
        {kOvx, Keys::AUTO_THRESH, &AutoThresh, 15},
        {kOvx, Keys::AUTO_COUNT, &AutoCount, 40},
        {kOvx, Keys::INTEGRATE_TIME, &IntegrateTime, 7},
        {kOvx, Keys::RESET_DURATION, &ResetDuration, 410},
        {kOvx, Keys::FOOTPEDAL, &FootPedal, 2},
        {kOvx, Keys::VELSTRA_INTEGRATE_TIME, &VelstraIntegrateTime, 7},
        {kOvx, Keys::RAMPUP, &Rampup, 8},
        {kOvx, Keys::RAMPUP_IMG, &RampupImg, 6},
        {kOvx, Keys::PORT, &Port, 0x300},
        {SettingsKeys::ClearTake::kCategory, SettingsKeys::ClearTake::apply_dudirize, &ClearTakeLevel, 0},
        {kOvx, Keys::Mapping, &Mapping, -1},
    };
    for (const auto& i : integers) {
        *i.field = i.fallback;
        accessor.ReadInt(i.category, i.key, *i.field);
    }
    // -1 means no stored mapping: NonLinear true gives 1, false gives 0.
    if (Mapping == -1) Mapping = NonLinear ? 1 : 0;
    // Automatic acquisition needs both a threshold and a count; either one
    // 0 turns it off as a whole.
    if (AutoThresh == 0 || AutoCount == 0) AutoThresh = AutoCount = 0;

    // With no stored path, one is built under the common application data folder.
    if (!accessor.ReadString(kOvx, Keys::SYSTEM_PATH, SystemPath, sizeof SystemPath)) {
        char common[MAX_PATH] = {};
        if (SHGetFolderPathA(nullptr, CSIDL_COMMON_APPDATA, nullptr, 0, common) == S_OK) {
            // A folder too long for the field is no folder: a cut path would
            // name some other place.
            const int n = std::snprintf(SystemPath, sizeof SystemPath, "%s\\Tamvik Technologies\\OVX\\Sensors", common);
            if (n < 0 || static_cast<size_t>(n) >= sizeof SystemPath) SystemPath[0] = '\0';
        }
    }

    const struct {
        const char* key;
        char* field;
        const char* fallback;
    } names[] = {{Keys::DEVICE, Device, "USBOVX.SYS"}, {Keys::DEVICEDLL, DeviceDll, "OVXGRAB.dll"}};
    for (const auto& n : names) {
        // The table holds bare pointers with no size, so MAX_PATH bounds both writes. An empty
        // stored name keeps the default.
        std::snprintf(n.field, MAX_PATH, "%s", n.fallback);
        char stored[MAX_PATH] = {};
        if (accessor.ReadString(kOvx, n.key, stored, sizeof stored) && stored[0])
            std::snprintf(n.field, MAX_PATH, "%s", stored);
    }

    // The default help file sits beside the resource module; if that module's folder cannot be
    // found, the result is "\OVXHelp.chm".
    if (!accessor.ReadString(SettingsKeys::Help::kCategory, SettingsKeys::Help::OVXHelp, HelpFile, sizeof HelpFile))
        std::snprintf(HelpFile, sizeof HelpFile, "%s\\OVXHelp.chm", ResourceModuleFolder().c_str());

    // Debug starts at 0 so a missing key leaves it off.
    Debug = 0;
    accessor.ReadInt(kOvx, Keys::Debug, Debug);
    return true;
}

bool AcquisitionSettings::Save() {
    accessor.WriteString(kOvx, Keys::DEVICE, Device);
    accessor.WriteString(kOvx, Keys::DEVICEDLL, DeviceDll);
    accessor.WriteString(kOvx, Keys::SYSTEM_PATH, SystemPath);
    const std::pair<const char*, bool> booleans[] = {
        {Keys::DynamicRangeMsg, DynamicRangeMsg}, {Keys::CALIBRATE, Calibrate},
        {Keys::DARK_SUB, DarkSub},                {Keys::NON_LINEAR, NonLinear},
        {Keys::EQUALIZE, Equalize},               {Keys::ACQUIRE_12BITS, Acquire12Bits},
        {Keys::AUTO_ACCEPT, AutoAccept},          {Keys::SPOT_REMOVER, SpotRemover},
    };
    // MapAutoThresh is not in this list; it is written separately further down.
    for (const auto& [key, value] : booleans) accessor.WriteBool(kOvx, key, value);
    const std::pair<const char*, int> integers[] = {
        {Keys::EXP_TIME, ExposureTime},     {Keys::EQ_THRESH, EqThresh},
        {Keys::EQ_THRESH0, EqThresh0},      {Keys::EQ_MIN_COUNT, EqMinCount},
        {Keys::AUTO_THRESH, AutoThresh},    {Keys::AUTO_COUNT, AutoCount},
        {Keys::INTEGRATE_TIME, IntegrateTime}, {Keys::RESET_DURATION, ResetDuration},
        {Keys::PORT, Port},                 {Keys::VELSTRA_INTEGRATE_TIME, VelstraIntegrateTime},
        {Keys::RAMPUP, Rampup},             {Keys::RAMPUP_IMG, RampupImg},
    };
    for (const auto& [key, value] : integers) accessor.WriteInt(kOvx, key, value);
    accessor.WriteInt(SettingsKeys::ClearTake::kCategory, SettingsKeys::ClearTake::apply_dudirize, ClearTakeLevel);
    accessor.WriteBool(kOvx, Keys::MapAutoThresh, MapAutoThresh);
    // Mapping is written as Load resolved it, so a key that was missing comes back as 0 or 1, not
    // -1.
    accessor.WriteInt(kOvx, Keys::Mapping, Mapping);
    return true;
}

}  // namespace ovxxray
