// The settings that shape the APS assembly, read at every exposure.
#include "frames/frame_helpers.h"

#include "core/library.h"

#include <settings/settings_keys.h>

namespace ovxdi {

ApsOptions ReadApsOptions() {
    namespace keys = SettingsKeys::Ovx;
    ApsOptions options;
    options.debug = GetSettingInt(keys::DEBUG, 0, keys::kCategory);
    options.darkSub = GetSettingInt(keys::dark_sub, 1, keys::kCategory);
    options.frame = GetSettingInt(keys::frame, 0, keys::kCategory);
    return options;
}

}  // namespace ovxdi
