#pragma once
// The control's one in-memory copy of its acquisition settings: loaded from
// the settings store, changed by the control's properties, pushed into the
// acquisition library and written back only by an explicit save.

#include <settings/settings_accessor.h>
#include <win/types.h>

namespace ovxxray {

// Fields in the control's order; every key is in category "OVX" unless the
// Load and Save code says otherwise.
struct AcquisitionSettings {
    bool Equalize = false;
    bool Calibrate = false;
    bool DarkSub = false;
    bool NonLinear = false;
    bool AutoAccept = false;
    bool SpotRemover = false;
    bool Acquire12Bits = false;
    bool DynamicRangeMsg = false;
    int Port = 0;
    int EqThresh = 0;
    int EqThresh0 = 0;
    int EqMinCount = 0;
    int ExposureTime = 0;
    int AutoThresh = 0;
    int AutoCount = 0;
    int FootPedal = 0;
    int IntegrateTime = 0;
    int VelstraIntegrateTime = 0;
    int ResetDuration = 0;
    int RampupImg = 0;
    int Rampup = 0;
    char SystemPath[MAX_PATH] = {};
    char Device[MAX_PATH] = {};
    char DeviceDll[MAX_PATH] = {};
    char HelpFile[MAX_PATH] = {};
    int Debug = 0;
    int ClearTakeLevel = 0;
    bool MapAutoThresh = false;
    int Mapping = 0;
    SettingsAccessor accessor;

    // Reads every key, defaults where a read fails; always true.
    bool Load();
    // Writes the saved keys one by one; true whatever the store answered.
    bool Save();
};

// The copy that every part of the control shares (the application
// object's; made at the first use).
AcquisitionSettings& Settings();

}  // namespace ovxxray
