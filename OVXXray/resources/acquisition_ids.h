#pragma once
// Resource ids of taking an image: the messages of a failed take, the
// sensor texts, and the waiting, accept/reject, retake comparison and
// sensor information dialogs with their controls and help texts.

#define IDS_UNKNOWN 1
#define IDS_SIZE_0 2
#define IDS_SIZE_1 3
#define IDS_SIZE_2 4
#define IDS_NO_CALIBRATION_FILE 8
#define IDS_UNKNOWN_ERROR 24
#define IDS_NO_SENSOR 25
#define IDS_NO_INTERFACE 27
#define IDS_NO_SENSOR_SOFTWARE 28
#define IDS_NOT_INITIALIZED 29
#define IDS_OUT_OF_MEMORY 30
#define IDS_SIZES_TOO_SMALL 35
#define IDS_EXPOSURE_TIMED_OUT 36
#define IDS_MODE_CALIBRATED 37
#define IDS_MODE_UNCALIBRATED 38
#define IDS_MODE_8_BITS 39
#define IDS_MODE_12_BITS 40
#define IDS_MODE_NONLINEAR 41
#define IDS_MODE_LINEAR 42

// Help texts of the dialogs.
#define IDH_ACCEPT 50028
#define IDH_REJECT 50029
#define IDH_RETAKE 50030
#define IDH_NEW_IMAGE 50031
#define IDH_SENSOR_SERIAL 50049
#define IDH_SENSOR_SIZE 50050
#define IDH_CALIBRATION_DATE 50051
#define IDH_RECHECK 50052
#define IDH_SENSOR_INFO_HELP 50054  // one string with the view-set editor's Help button
#define IDH_FIRST 50055
#define IDH_SECOND 50056
#define IDH_FIRST_IMAGE 50057
#define IDH_SECOND_IMAGE 50058
#define IDH_SENSOR_INFO_CLOSE 50083

#define IDD_WAITING 9000
#define IDC_WAITING_ICON 9001
#define IDD_SENSOR_INFO 9002
#define IDD_ACCEPT_REJECT 9037
#define IDD_RETAKE_COMPARISON 9038

#define IDC_ACCEPT 9035
#define IDC_REJECT 9036
#define IDC_RETAKE 9037
#define IDC_NEW_IMAGE 9038
#define IDC_FIRST 9039
#define IDC_SECOND 9040
#define IDC_FIRST_IMAGE 9041
#define IDC_SECOND_IMAGE 9042

#define IDC_RECHECK 9000
#define IDC_SENSOR_SERIAL 9006
#define IDC_SENSOR_SIZE 9007
#define IDC_CALIBRATION_DATE 9008
