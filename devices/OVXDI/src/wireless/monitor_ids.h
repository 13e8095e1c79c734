#pragma once
// Resource and control ids of the wireless monitor (monitor.ovxrc; its
// texts are in the library's one string table, core/ovxdi.ovxrc).

#define IDD_MONITOR 110
#define IDM_MONITOR 115
#define IDI_MONITOR_OK 104
#define IDI_TRAY_IDLE 112
#define IDI_TRAY_ACTIVE 1000

#define IDC_MONITOR_STATUS 1007
#define IDC_MONITOR_SENSOR 1001
#define IDC_MONITOR_BATTERY 1000
#define IDC_MONITOR_SIGNAL 1003
#define IDC_MONITOR_LOCK 1006
#define IDC_MONITOR_DISABLE 1008

#define IDM_MINI_MONITOR 116
#define IDM_ALWAYS_ON_TOP 118

#define IDS_SENSOR_LOCKED 105
#define IDS_ALWAYS_USED 107
#define IDS_NO_HARDWARE 108
#define IDS_NO_SENSOR 109
#define IDS_NO_ERROR 110
#define IDS_RECEIVER_FAILED 111
#define IDS_OUT_OF_RANGE 112
#define IDS_SAME_CHANNEL 113
#define IDS_BAD_IDENTIFICATION 114
#define IDS_BAD_IMAGE 115
#define IDS_BAD_TEST_DATA 116
#define IDS_BATTERY_LOW 117
#define IDS_UNKNOWN_ERROR 118
#define IDS_SENSOR 124
#define IDS_MONITOR_TITLE 125
#define IDS_CHANNEL 127
#define IDS_NO_SENSORS_REGISTERED 129
