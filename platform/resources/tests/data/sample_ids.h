#pragma once
// Ids shared by the sample module's script and the tests.
#define IDS_GREETING 1
#define IDS_UMLAUT 2
#define IDS_EMPTY_NEIGHBOUR 3
#define IDS_HIGH 65535
#define IDD_SAMPLE 100
#define IDC_SAMPLE_EDIT 1001
#define IDR_SAMPLE_MENU 200
