/*
 * Reads the integer "debug" key of section USB from ovx.ini, giving 0 when it is missing.
 */
#include <ovxservice/remote_failure.h>

#include <win/profile.h>

namespace ovxservice {

int RemoteDebugSetting() { return static_cast<int>(GetPrivateProfileIntA("USB", "debug", 0, "ovx.ini")); }

}  // namespace ovxservice
