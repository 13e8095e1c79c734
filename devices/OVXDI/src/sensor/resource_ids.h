#pragma once
// Resource ids of the USB sensor back end's dialog and messages.

#define IDD_UPGRADE_CONFIRMATION 104
#define IDC_UPGRADE_TEXT 105
#define IDC_UPGRADE_OK 106
#define IDC_UPGRADE_CANCEL 107
#define IDC_UPGRADE_ICON 108

#define IDS_MESSAGE_CAPTION 119
#define IDS_INCOMPATIBLE_FIRMWARE 120
#define IDS_UPGRADE_FAILED 121
#define IDS_UPGRADE_OFFER 122
#define IDS_DRIVER_TOO_OLD 128

// The upgrade dialog's answer for OK.
#define UPGRADE_ACCEPTED 99
