#pragma once
// Resource ids of the service programs' shared code. The scripts in
// tools/service/resources carry them; a program adds the scripts of the
// pieces it links (ovx_add_resources), so the ids stay its own.

// The remote access layer (the diagnostic utility).
#define IDS_USB_ERROR 2255  // "Error 00%d encountered. Reset the USB device."

// Installation selection (the diagnostic utility).
// The dialog template is named "SELECTOVX".
#define IDC_INSTALL_LIST 1049
#define IDC_INSTALL_CURRENT 1046
#define IDC_INSTALL_PROMPT 1047
#define IDC_INSTALL_LABEL 1048
#define IDS_UTILITY_WARNING 2012       // "Diagnostic Utility Warning"
#define IDS_NO_INSTALLATION 2233       // "No OVX installation detected"
#define IDS_OBSOLETE_FIRMWARE 2256     // "The obsolete firmware revision was detected..."

// Font resources of type "OVX_FONT" (LOGFONT records up to the face name's end).
#define IDF_FONT_ARIAL_BOLD 101
#define IDF_FONT_COURIER_BOLD 102
#define IDF_FONT_COURIER 103

// Firmware verification (the firmware programmer).
#define IDS_REMOTE_FAILURE_BASE 118    // 118 + n: the remote access layer's failure n (0..6)
#define IDS_VERIFICATION 140           // "Verification"
#define IDS_FIRMWARE_REVISION 141      // "Firmware revision %d"
#define IDS_LOADER_FAILED 142          // "Error: Failed to load firmware driver"
#define IDS_NO_USB_DEVICE 143          // "Error: Failed to find USB device"
#define IDS_VERIFY_MISMATCH 144        // "Verification error: ..."
#define IDS_VERIFIED 145               // "Firmware verified. No errors found."
#define IDS_CANNOT_OPEN_FILE 159       // "Error: Cannot open file %s"
