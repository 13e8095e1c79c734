#pragma once
// Resource ids of the firmware programmer (its script is
// resources/ovxflash.ovxrc; the verification strings 118-124, 140-145 and
// 159 come with the service programs' scripts).

// The reprogramming dialog.
#define IDD_REPROGRAM 206
#define IDC_REPROGRAM_FINISH 300
#define IDC_REPROGRAM_START 301
#define IDC_REPROGRAM_TEXT 302
#define IDC_REPROGRAM_STATUS 303
#define IDC_CONNECTION_BAR 1022
#define IDC_LOADING_BAR 1023
#define IDC_VERIFICATION_BAR 1024
#define IDC_CONNECTION_LABEL 1025
#define IDC_LOADING_LABEL 1026
#define IDC_VERIFICATION_LABEL 1027

// The main window's commands and the About box ("ABOUTDLG").
#define ID_FILE_EXIT 200
#define ID_REPROGRAM 201
#define ID_HELP_ABOUT 203
#define ID_VERIFY 205
#define ID_REVISION_FIRST 700
#define ID_REVISION_LAST 714
#define IDC_ABOUT_VERSION 1000

#define IDS_REMOVAL_BOX_TITLE 117     // "Unsafe Removal of Device"
#define IDS_FRAME_TITLE 125           // "Reprogram your OVX Kestrel USB Remote Interface"
#define IDS_REPROGRAM 126             // "Reprogram"
#define IDS_DELETE_ITEM_FAILED 127    // "Failed to delete item"
#define IDS_REVISION_ITEM 128         // "revision %d"
#define IDS_WELCOME 129
#define IDS_BEFORE_CLICKING 130
#define IDS_SENSOR_AND_CABLE 131
#define IDS_REPROGRAM_TO 132          // "Reprogram to revision %s"
#define IDS_FIRMWARE_REVISION_TEXT 133  // "Firmware Revision %s"
#define IDS_REPROGRAM_WARNING 134
#define IDS_REPROGRAM_ERROR 135       // "Reprogramming Error"
#define IDS_NO_FIRMWARE 136           // "Failed to find firmware to do reprogramming."
#define IDS_PROGRAMMED 137
#define IDS_PROGRAMMING_FAILED 138
#define IDS_STOPPED_BY_USER 139       // "Setup is terminated by the user"
#define IDS_CHECKING_CONNECTION 148   // "Checking USB connection ..."
#define IDS_SECONDS_LEFT 149          // "Do not try to reconnect any hardware!!!\nWait ...%d seconds left"
#define IDS_LOADING_REVISION 151      // "Loading firmware ... revision %d"
#define IDS_REMOTE_NEWER 152
#define IDS_REMOTE_SAME 153
#define IDS_UNKNOWN_REVISION 154
#define IDS_NO_FIRMWARE_STATUS 155
#define IDS_NO_UPGRADE_DRIVER 156
#define IDS_NO_USB_DRIVER 157
#define IDS_CANNOT_LOAD_DRIVER 158
#define IDS_TESTING 160               // "Testing new firmware ..."
#define IDS_WAITING_FOR_DEVICE 161    // "Waiting for response from a device ..."
#define IDS_VERIFICATION_FAILED 162
