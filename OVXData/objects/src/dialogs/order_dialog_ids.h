#pragma once
// Resource ids of the image-order dialog, shared by its template and its code.

#define IDD_ORDER_DIALOG 1004

#define IDC_OD_PREVIEW 1011
#define IDC_OD_SERIES_NAME 1012
#define IDC_OD_RESET 1013
#define IDC_OD_TOP_TO_BOTTOM 1014
#define IDC_OD_HELP 9
