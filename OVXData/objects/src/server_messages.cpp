/*
 * Shows a string-table entry, loaded by id, in an ownerless OK message box.
 */
#include "server_messages.h"

#include <ovx/settings/ui_strings.h>
#include <win/user.h>

namespace ovxdata {

void ShowServerMessage(UINT stringId) {
    const std::string text = ovx::settings::LoadUiString(stringId);
    MessageBoxA(nullptr, text.c_str(), "OVXData", MB_OK);
}

}  // namespace ovxdata
