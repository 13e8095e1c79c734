/*
 * Answers the settings dialog request with a server message that there is nothing to set.
 */
#include "data_settings.h"

#include "server_messages.h"

namespace ovxdata {

STDMETHODIMP Settings::ShowDialog() {
    ShowServerMessage(IDS_NO_SETTINGS);
    return S_OK;
}

}  // namespace ovxdata
