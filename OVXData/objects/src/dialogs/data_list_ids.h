#pragma once
// Resource ids of the patient query dialog, shared by its template and its
// code: the template, the controls, and the strings of its column titles,
// search levels and help pop-ups.

#define IDD_DATA_LIST_DIALOG 1020

#define IDC_DL_SEARCH 1000
#define IDC_DL_RESULTS 1001
#define IDC_DL_FIRST_NAME 1002
#define IDC_DL_LAST_NAME 1003
#define IDC_DL_PATIENT_ID 1004
#define IDC_DL_COMMENTS 1005
#define IDC_DL_DATE_FROM 1006
#define IDC_DL_DATE_TO 1008
#define IDC_DL_EVENT_HOST 1009
#define IDC_DL_STUDY_ID 1011
#define IDC_DL_ACCESSION 1012
#define IDC_DL_TOTAL 1013
#define IDC_DL_BY_DATE 1020
#define IDC_DL_STUDY_LEVEL 1021
#define IDC_DL_LEVEL 1024
#define IDC_DL_HELP 9

#define IDS_DL_LAST_NAME 1
#define IDS_DL_FIRST_NAME 2
#define IDS_DL_PATIENT_ID 3
#define IDS_DL_STUDY_DATE 4
#define IDS_DL_STUDY_ID 5
#define IDS_DL_COMMENTS 6
#define IDS_DL_LEVEL_PATIENT 7
#define IDS_DL_LEVEL_STUDY 8
#define IDS_DL_LEVEL_SERIES 9
#define IDS_DL_LEVEL_IMAGE 10
#define IDS_DL_ACCESSION 11
#define IDS_DL_DESCRIPTION 12
