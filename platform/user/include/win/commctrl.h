/*
 * Declares the common controls: the flags and codes that initialise them, their window class
 * names, the messages each control's window procedure takes, the notification codes and structures
 * they send back, and a few functions for image lists, status bars and property sheets. A control
 * is driven by SendMessageA or PostMessageA with these codes and answers its parent through
 * WM_NOTIFY, whose NMHDR-headed structure carries one of the notification codes. Several message
 * numbers are shared between classes, so which meaning applies depends on the class of the window
 * that receives the message.
 */
#pragma once
// The common controls: progress bar, status bar, list view in report mode
// with its header, date and time picker, tab control, property sheets and
// wizards, image lists.

#include <win/user.h>

// dwSize holds sizeof(INITCOMMONCONTROLSEX) and dwICC an OR of the ICC_ flags below.
struct INITCOMMONCONTROLSEX {
    DWORD dwSize;
    DWORD dwICC;
};
#define ICC_LISTVIEW_CLASSES 0x00000001
#define ICC_BAR_CLASSES 0x00000004
#define ICC_TAB_CLASSES 0x00000008
#define ICC_PROGRESS_CLASS 0x00000020
#define ICC_DATE_CLASSES 0x00000100
// 0xFF covers the list view, bar, tab and progress bits above, but not the 0x100 bit of
// ICC_DATE_CLASSES.
#define ICC_WIN95_CLASSES 0x000000FF
void InitCommonControls();
BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* init);

#define WC_LISTVIEWA "SysListView32"
#define WC_HEADERA "SysHeader32"
#define PROGRESS_CLASSA "msctls_progress32"
#define STATUSCLASSNAMEA "msctls_statusbar32"
#define DATETIMEPICK_CLASSA "SysDateTimePick32"
#define WC_TABCONTROLA "SysTabControl32"
#define TOOLTIPS_CLASSA "tooltips_class32"

// Notification codes share WM_NOTIFY; each control has its range.
#define NM_FIRST 0u
// Codes are unsigned and counted down from zero with wrap-around: NM_CLICK is 0u - 2, that is
// 0xFFFFFFFE for a 32-bit UINT, and each control's range starts lower still (list view 0u - 100,
// property sheet 0u - 200, header 0u - 300).
#define NM_CLICK (NM_FIRST - 2)
#define NM_DBLCLK (NM_FIRST - 3)
#define NM_RETURN (NM_FIRST - 4)
#define NM_RCLICK (NM_FIRST - 5)
#define NM_SETFOCUS (NM_FIRST - 7)
#define NM_KILLFOCUS (NM_FIRST - 8)

#define CCM_FIRST 0x2000
// This number, 0x2001, is also PBM_SETBKCOLOR below, so the progress bar takes the shared
// background message.
#define CCM_SETBKCOLOR (CCM_FIRST + 1)

// ---- Image lists -------------------------------------------------------------------------
struct IMAGELIST_;
using HIMAGELIST = IMAGELIST_*;
// Each colour flag carries the bit depth itself (ILC_COLOR24 is 0x18, which is 24) and leaves bit
// 0 free, so ILC_MASK can be ORed in: ILC_COLOR24 | ILC_MASK is 0x19.
#define ILC_COLOR 0x0000
#define ILC_MASK 0x0001
#define ILC_COLOR8 0x0008
#define ILC_COLOR24 0x0018
#define ILC_COLOR32 0x0020
HIMAGELIST ImageList_Create(int cx, int cy, UINT flags, int initial, int grow);
BOOL ImageList_Destroy(HIMAGELIST list);
int ImageList_Add(HIMAGELIST list, HBITMAP image, HBITMAP mask);
int ImageList_AddIcon(HIMAGELIST list, HICON icon);
int ImageList_GetImageCount(HIMAGELIST list);

// ---- Tooltips ----------------------------------------------------------------------------------
// A popup that shows a tool's text after the mouse has rested on it. Its
// owner relays the mouse messages of its tools (TTM_RELAYEVENT); the tip
// shows after the initial delay, goes after the autopop delay, when the
// mouse leaves the tool or at a click. Without TTS_ALWAYSTIP it shows only
// while the tool's top-level window is active.
#define TTS_ALWAYSTIP 0x01
#define TTS_NOPREFIX 0x02
#define TTF_IDISHWND 0x0001  // uId is the tool's window, which is the whole tool
struct TOOLINFOA {
    UINT cbSize;
    UINT uFlags;
    HWND hwnd;  // the window that holds the tool and hears its notifications
    UINT_PTR uId;
    RECT rect;  // in hwnd's client coordinates, unless TTF_IDISHWND
    HINSTANCE hinst;  // with an integer lpszText: the string resource's module
    LPSTR lpszText;   // text, string id, or LPSTR_TEXTCALLBACKA
    LPARAM lParam;
    void* lpReserved;
};
using LPTOOLINFOA = TOOLINFOA*;
// Tooltip, progress bar and status bar messages all start at WM_USER + 1, so TTM_ACTIVATE,
// PBM_SETRANGE and SB_SETTEXTA are one number; the receiving window's class decides which it is.
#define TTM_ACTIVATE (WM_USER + 1)
#define TTM_SETDELAYTIME (WM_USER + 3)
#define TTM_ADDTOOLA (WM_USER + 4)
#define TTM_DELTOOLA (WM_USER + 5)
#define TTM_RELAYEVENT (WM_USER + 7)
#define TTM_GETTEXTA (WM_USER + 11)
#define TTM_UPDATETIPTEXTA (WM_USER + 12)
#define TTM_GETTOOLCOUNT (WM_USER + 13)
#define TTM_POP (WM_USER + 28)
// These choose which delay TTM_SETDELAYTIME changes, passed in its wParam.
#define TTDT_AUTOMATIC 0
#define TTDT_RESHOW 1
#define TTDT_AUTOPOP 2
#define TTDT_INITIAL 3
#define TTN_FIRST (0u - 520u)
#define TTN_GETDISPINFOA (TTN_FIRST - 0)
// The same code as TTN_GETDISPINFOA, so a switch can name only one of the two as a case label.
#define TTN_NEEDTEXTA TTN_GETDISPINFOA
#define TTN_SHOW (TTN_FIRST - 1)
#define TTN_POP (TTN_FIRST - 2)
// The text of a callback tool, asked of the tool's window: it points
// lpszText at its text, fills szText, or gives a string id with hinst.
struct NMTTDISPINFOA {
    NMHDR hdr;
    LPSTR lpszText;
    // A fixed 80-byte buffer: text copied here fits 79 characters plus the terminator; longer text
    // goes through lpszText instead.
    char szText[80];
    HINSTANCE hinst;
    UINT uFlags;
    LPARAM lParam;
};

// ---- Progress bar --------------------------------------------------------------------------
#define PBS_SMOOTH 0x01
#define PBS_VERTICAL 0x04
#define PBM_SETRANGE (WM_USER + 1)
#define PBM_SETPOS (WM_USER + 2)
#define PBM_DELTAPOS (WM_USER + 3)
#define PBM_SETSTEP (WM_USER + 4)
#define PBM_STEPIT (WM_USER + 5)
// PBM_SETRANGE packs low and high into the 16-bit halves of lParam; PBM_SETRANGE32 takes them
// whole, low in wParam and high in lParam.
#define PBM_SETRANGE32 (WM_USER + 6)
#define PBM_GETRANGE (WM_USER + 7)
#define PBM_GETPOS (WM_USER + 8)
#define PBM_SETBARCOLOR (WM_USER + 9)
#define PBM_SETBKCOLOR CCM_SETBKCOLOR
// Filled by PBM_GETRANGE when its lParam points at one.
struct PBRANGE {
    int iLow;
    int iHigh;
};

// ---- Status bar -------------------------------------------------------------------------------
#define SBARS_SIZEGRIP 0x0100
#define SB_SETTEXTA (WM_USER + 1)
#define SB_GETTEXTA (WM_USER + 2)
#define SB_GETTEXTLENGTHA (WM_USER + 3)
// SB_SETPARTS takes the part count in wParam and an int array of right edges in lParam; -1 makes a
// part reach the right border, so {100, 200, -1} gives three parts.
#define SB_SETPARTS (WM_USER + 4)
#define SB_GETPARTS (WM_USER + 6)
#define SB_SIMPLE (WM_USER + 9)
#define SB_GETRECT (WM_USER + 10)
HWND CreateStatusWindowA(LONG style, LPCSTR text, HWND parent, UINT id);

// ---- Header ---------------------------------------------------------------------------------------
#define HDI_WIDTH 0x0001
#define HDI_TEXT 0x0002
#define HDI_FORMAT 0x0004
#define HDI_LPARAM 0x0008
#define HDI_ORDER 0x0080
#define HDF_LEFT 0x0000
#define HDF_RIGHT 0x0001
#define HDF_CENTER 0x0002
#define HDF_STRING 0x4000
// The two arrows are separate bits (0x0400 up, 0x0200 down); changing the mark clears both and
// sets at most one, keeping the other fmt bits such as HDF_STRING.
#define HDF_SORTUP 0x0400
#define HDF_SORTDOWN 0x0200
struct HDITEMA {
    UINT mask;
    int cxy;
    LPSTR pszText;
    HBITMAP hbm;
    int cchTextMax;
    int fmt;
    LPARAM lParam;
    int iImage;
    int iOrder;
};
#define HDM_FIRST 0x1200
#define HDM_GETITEMCOUNT (HDM_FIRST + 0)
#define HDM_INSERTITEMA (HDM_FIRST + 1)
#define HDM_DELETEITEM (HDM_FIRST + 2)
#define HDM_GETITEMA (HDM_FIRST + 3)
#define HDM_SETITEMA (HDM_FIRST + 4)
#define HDM_GETITEMRECT (HDM_FIRST + 7)
#define HDM_ORDERTOINDEX (HDM_FIRST + 15)
#define HDM_GETORDERARRAY (HDM_FIRST + 17)
#define HDM_SETORDERARRAY (HDM_FIRST + 18)
#define HDN_FIRST (0u - 300u)
#define HDN_ITEMCLICKA (HDN_FIRST - 2)
struct NMHEADERA {
    NMHDR hdr;
    int iItem;
    int iButton;
    HDITEMA* pitem;
};

// ---- List view (report mode) ---------------------------------------------------------------------------
#define LVS_ICON 0x0000
// LVS_ICON is 0, so the view is read as (style & LVS_TYPEMASK): a result of 0x0001 is report, and
// a bare test of style & LVS_ICON is always false.
#define LVS_REPORT 0x0001
#define LVS_SMALLICON 0x0002
#define LVS_LIST 0x0003
#define LVS_TYPEMASK 0x0003
#define LVS_SINGLESEL 0x0004
#define LVS_SHOWSELALWAYS 0x0008
#define LVS_SORTASCENDING 0x0010
#define LVS_SORTDESCENDING 0x0020
#define LVS_NOSORTHEADER 0x8000
#define LVS_NOCOLUMNHEADER 0x4000
// Extended styles are kept apart from the window style (LVM_SETEXTENDEDLISTVIEWSTYLE, mask in
// wParam, value in lParam), which lets their bits repeat LVS_ numbers: LVS_EX_GRIDLINES and
// LVS_REPORT are both 1.
#define LVS_EX_GRIDLINES 0x00000001
#define LVS_EX_CHECKBOXES 0x00000004
#define LVS_EX_FULLROWSELECT 0x00000020
#define LVS_EX_HEADERDRAGDROP 0x00000010
#define LVS_EX_FLATSB 0x00000100

#define LVIF_TEXT 0x0001
#define LVIF_IMAGE 0x0002
#define LVIF_PARAM 0x0004
#define LVIF_STATE 0x0008
#define LVIS_FOCUSED 0x0001
#define LVIS_SELECTED 0x0002
// The state image index sits in bits 12 to 15 of the state, so index n is stored as n << 12; index
// 2 is 0x2000.
#define LVIS_STATEIMAGEMASK 0xF000
// An all-ones value turned into a pointer; a text field holding it means the text is asked for by
// notification, never read as a string.
#define LPSTR_TEXTCALLBACKA (reinterpret_cast<LPSTR>(static_cast<LONG_PTR>(-1)))
struct LVITEMA {
    UINT mask;
    int iItem;
    int iSubItem;
    UINT state;
    UINT stateMask;
    LPSTR pszText;
    int cchTextMax;
    int iImage;
    LPARAM lParam;
    int iIndent;
};
using LV_ITEMA = LVITEMA;

#define LVCF_FMT 0x0001
#define LVCF_WIDTH 0x0002
#define LVCF_TEXT 0x0004
#define LVCF_SUBITEM 0x0008
#define LVCF_ORDER 0x0020
#define LVCFMT_LEFT 0x0000
#define LVCFMT_RIGHT 0x0001
#define LVCFMT_CENTER 0x0002
struct LVCOLUMNA {
    UINT mask;
    int fmt;
    int cx;
    LPSTR pszText;
    int cchTextMax;
    int iSubItem;
    int iImage;
    int iOrder;
};
using LV_COLUMNA = LVCOLUMNA;

// LVFI_PARTIAL with LVFI_STRING matches items whose text begins with psz.
#define LVFI_PARAM 0x0001
#define LVFI_STRING 0x0002
#define LVFI_PARTIAL 0x0008
struct LVFINDINFOA {
    UINT flags;
    LPCSTR psz;
    LPARAM lParam;
    POINT pt;
    UINT vkDirection;
};

#define LVNI_ALL 0x0000
#define LVNI_FOCUSED 0x0001
#define LVNI_SELECTED 0x0002
#define LVIR_BOUNDS 0
#define LVIR_LABEL 2
// Three bits (0x2 | 0x4 | 0x8), so a hit anywhere on an item is tested as (flags & LVHT_ONITEM)
// rather than by equality.
#define LVHT_ONITEM 0x000E
struct LVHITTESTINFO {
    POINT pt;
    UINT flags;
    int iItem;
    int iSubItem;
};
using PFNLVCOMPARE = int(CALLBACK*)(LPARAM, LPARAM, LPARAM);

#define LVM_FIRST 0x1000
#define LVM_SETBKCOLOR (LVM_FIRST + 1)
#define LVM_SETIMAGELIST (LVM_FIRST + 3)
#define LVM_GETITEMCOUNT (LVM_FIRST + 4)
#define LVM_GETITEMA (LVM_FIRST + 5)
#define LVM_SETITEMA (LVM_FIRST + 6)
#define LVM_INSERTITEMA (LVM_FIRST + 7)
#define LVM_DELETEITEM (LVM_FIRST + 8)
#define LVM_DELETEALLITEMS (LVM_FIRST + 9)
// Takes the index to start after in wParam (-1 starts before the first item) and LVNI_ flags in
// lParam; the found index comes back, -1 when there is none.
#define LVM_GETNEXTITEM (LVM_FIRST + 12)
#define LVM_FINDITEMA (LVM_FIRST + 13)
#define LVM_GETITEMRECT (LVM_FIRST + 14)
#define LVM_HITTEST (LVM_FIRST + 18)
#define LVM_ENSUREVISIBLE (LVM_FIRST + 19)
#define LVM_GETCOLUMNA (LVM_FIRST + 25)
#define LVM_SETCOLUMNA (LVM_FIRST + 26)
#define LVM_INSERTCOLUMNA (LVM_FIRST + 27)
#define LVM_DELETECOLUMN (LVM_FIRST + 28)
#define LVM_GETCOLUMNWIDTH (LVM_FIRST + 29)
#define LVM_SETCOLUMNWIDTH (LVM_FIRST + 30)
#define LVM_GETHEADER (LVM_FIRST + 31)
#define LVM_GETTOPINDEX (LVM_FIRST + 39)
#define LVM_SETITEMSTATE (LVM_FIRST + 43)
#define LVM_GETITEMSTATE (LVM_FIRST + 44)
#define LVM_GETITEMTEXTA (LVM_FIRST + 45)
#define LVM_SETITEMTEXTA (LVM_FIRST + 46)
#define LVM_SETITEMCOUNT (LVM_FIRST + 47)
#define LVM_SORTITEMS (LVM_FIRST + 48)
#define LVM_GETSELECTEDCOUNT (LVM_FIRST + 50)
#define LVM_SETEXTENDEDLISTVIEWSTYLE (LVM_FIRST + 54)
#define LVM_GETEXTENDEDLISTVIEWSTYLE (LVM_FIRST + 55)
#define LVM_SETCOLUMNORDERARRAY (LVM_FIRST + 58)
#define LVM_GETCOLUMNORDERARRAY (LVM_FIRST + 59)
#define LVM_GETSELECTIONMARK (LVM_FIRST + 66)
#define LVM_SETSELECTIONMARK (LVM_FIRST + 67)
#define LVM_SORTITEMSEX (LVM_FIRST + 81)

// List view codes run down from 0u - 100: LVN_COLUMNCLICK is 0u - 108 and LVN_GETDISPINFOA is 0u -
// 150.
#define LVN_FIRST (0u - 100u)
#define LVN_ITEMCHANGING (LVN_FIRST - 0)
#define LVN_ITEMCHANGED (LVN_FIRST - 1)
#define LVN_INSERTITEM (LVN_FIRST - 2)
#define LVN_DELETEITEM (LVN_FIRST - 3)
#define LVN_DELETEALLITEMS (LVN_FIRST - 4)
#define LVN_COLUMNCLICK (LVN_FIRST - 8)
#define LVN_GETDISPINFOA (LVN_FIRST - 50)
#define LVN_KEYDOWN (LVN_FIRST - 55)
// Set in item.mask by the parent answering LVN_GETDISPINFOA, so the control keeps the text given
// rather than asking again.
#define LVIF_DI_SETITEM 0x1000
struct NMLISTVIEW {
    NMHDR hdr;
    int iItem;
    int iSubItem;
    UINT uNewState;
    UINT uOldState;
    UINT uChanged;
    POINT ptAction;
    LPARAM lParam;
};
using NM_LISTVIEW = NMLISTVIEW;
using LPNMLISTVIEW = NMLISTVIEW*;
// The fields of NMLISTVIEW in the same order with uKeyFlags appended, so the leading part reads
// the same through either structure.
struct NMITEMACTIVATE {
    NMHDR hdr;
    int iItem;
    int iSubItem;
    UINT uNewState;
    UINT uOldState;
    UINT uChanged;
    POINT ptAction;
    LPARAM lParam;
    UINT uKeyFlags;
};
struct NMLVDISPINFOA {
    NMHDR hdr;
    LVITEMA item;
};

// ---- Date and time picker ------------------------------------------------------------------------------
#define DTS_SHORTDATEFORMAT 0x0000
#define DTS_UPDOWN 0x0001
#define DTS_SHOWNONE 0x0002
#define DTS_LONGDATEFORMAT 0x0004
// 0x0009 is 0x0008 | DTS_UPDOWN, so a time-format picker also tests true for DTS_UPDOWN;
// recognising the time format takes (style & DTS_TIMEFORMAT) == DTS_TIMEFORMAT.
#define DTS_TIMEFORMAT 0x0009
// Both this and LVM_FIRST are 0x1000, so DTM_GETSYSTEMTIME and LVM_SETBKCOLOR are the same number,
// 0x1001.
#define DTM_FIRST 0x1000
#define DTM_GETSYSTEMTIME (DTM_FIRST + 1)
#define DTM_SETSYSTEMTIME (DTM_FIRST + 2)
#define DTM_GETRANGE (DTM_FIRST + 3)
#define DTM_SETRANGE (DTM_FIRST + 4)
#define DTM_SETFORMATA (DTM_FIRST + 5)
// Result of DTM_GETSYSTEMTIME; GDT_NONE means a DTS_SHOWNONE picker has no date chosen and the
// SYSTEMTIME is not filled.
#define GDT_ERROR (-1)
#define GDT_VALID 0
#define GDT_NONE 1
// Flags returned by DTM_GETRANGE and passed to DTM_SETRANGE, saying which of the two bounds are
// set.
#define GDTR_MIN 0x0001
#define GDTR_MAX 0x0002
#define DTN_FIRST (0u - 760u)
// Unlike the other controls' codes this one counts up: 0u - 760 + 1 is 0u - 759.
#define DTN_DATETIMECHANGE (DTN_FIRST + 1)
struct NMDATETIMECHANGE {
    NMHDR nmhdr;
    DWORD dwFlags;
    // Holds the new time only when dwFlags is GDT_VALID.
    SYSTEMTIME st;
};

// ---- Tab control ------------------------------------------------------------------------------------------
#define TCIF_TEXT 0x0001
#define TCIF_PARAM 0x0008
struct TCITEMA {
    UINT mask;
    DWORD dwState;
    DWORD dwStateMask;
    LPSTR pszText;
    int cchTextMax;
    int iImage;
    LPARAM lParam;
};
#define TCM_FIRST 0x1300
#define TCM_GETITEMCOUNT (TCM_FIRST + 4)
#define TCM_GETITEMA (TCM_FIRST + 5)
#define TCM_SETITEMA (TCM_FIRST + 6)
#define TCM_INSERTITEMA (TCM_FIRST + 7)
#define TCM_DELETEITEM (TCM_FIRST + 8)
#define TCM_DELETEALLITEMS (TCM_FIRST + 9)
#define TCM_GETCURSEL (TCM_FIRST + 11)
#define TCM_SETCURSEL (TCM_FIRST + 12)
#define TCM_ADJUSTRECT (TCM_FIRST + 40)
#define TCN_FIRST (0u - 550u)
#define TCN_SELCHANGE (TCN_FIRST - 1)
// TCN_SELCHANGING comes while the old tab is still selected, and TCN_SELCHANGE after the change.
#define TCN_SELCHANGING (TCN_FIRST - 2)

// ---- Property sheets and wizards ---------------------------------------------------------------------------
struct PROPSHEETPAGEA;
struct _PSP;
using HPROPSHEETPAGE = _PSP*;
using LPFNPSPCALLBACKA = UINT(CALLBACK*)(HWND, UINT, PROPSHEETPAGEA*);
#define PSP_DEFAULT 0x00000000
#define PSP_DLGINDIRECT 0x00000001
#define PSP_USETITLE 0x00000008
#define PSP_HASHELP 0x00000020
#define PSP_USECALLBACK 0x00000080
#define PSP_HIDEHEADER 0x00000800
struct PROPSHEETPAGEA {
    DWORD dwSize;
    DWORD dwFlags;
    HINSTANCE hInstance;
    // pszTemplate (a name or integer id) is read when PSP_DLGINDIRECT is clear, pResource (an
    // in-memory template) when it is set.
    union {
        LPCSTR pszTemplate;
        LPCDLGTEMPLATEA pResource;
    };
    HICON hIcon;
    LPCSTR pszTitle;
    DLGPROC pfnDlgProc;
    LPARAM lParam;
    LPFNPSPCALLBACKA pfnCallback;
    UINT* pcRefParent;
};
using LPCPROPSHEETPAGEA = const PROPSHEETPAGEA*;
// Codes given to pfnCallback when PSP_USECALLBACK is set.
#define PSPCB_RELEASE 1
#define PSPCB_CREATE 2

#define PSH_DEFAULT 0x00000000
#define PSH_PROPTITLE 0x00000001
#define PSH_USEHICON 0x00000002
#define PSH_PROPSHEETPAGE 0x00000008
#define PSH_WIZARD 0x00000020
#define PSH_USEPSTARTPAGE 0x00000040
#define PSH_NOAPPLYNOW 0x00000080
#define PSH_HASHELP 0x00000200
#define PSH_MODELESS 0x00000400
#define PSH_USECALLBACK 0x00000100
#define PSH_WIZARD97 0x01000000
using PFNPROPSHEETCALLBACK = int(CALLBACK*)(HWND, UINT, LPARAM);
struct PROPSHEETHEADERA {
    DWORD dwSize;
    DWORD dwFlags;
    HWND hwndParent;
    HINSTANCE hInstance;
    HICON hIcon;
    LPCSTR pszCaption;
    UINT nPages;
    // nStartPage is read unless PSH_USEPSTARTPAGE is set, in which case pStartPage is.
    union {
        UINT nStartPage;
        LPCSTR pStartPage;
    };
    // ppsp is read as an array of nPages page descriptions when PSH_PROPSHEETPAGE is set;
    // otherwise phpage, handles from CreatePropertySheetPageA.
    union {
        LPCPROPSHEETPAGEA ppsp;
        HPROPSHEETPAGE* phpage;
    };
    PFNPROPSHEETCALLBACK pfnCallback;
};
#define PSCB_INITIALIZED 1
#define PSCB_PRECREATE 2

HPROPSHEETPAGE CreatePropertySheetPageA(LPCPROPSHEETPAGEA page);
BOOL DestroyPropertySheetPage(HPROPSHEETPAGE page);
// Modal: the sheet's end (ID_PSRESTARTWINDOWS... not used): 1 after OK or
// Finish, 0 after Cancel, -1 on failure. Modeless: the sheet's window.
INT_PTR PropertySheetA(const PROPSHEETHEADERA* header);

// Numbered from WM_USER + 101 but not listed in order: PSM_PAGETOINDEX (122) lies below
// PSM_INDEXTOPAGE (127).
#define PSM_SETCURSEL (WM_USER + 101)
#define PSM_REMOVEPAGE (WM_USER + 102)
#define PSM_ADDPAGE (WM_USER + 103)
#define PSM_CHANGED (WM_USER + 104)
#define PSM_RESTARTWINDOWS (WM_USER + 105)
#define PSM_REBOOTSYSTEM (WM_USER + 106)
#define PSM_CANCELTOCLOSE (WM_USER + 107)
#define PSM_QUERYSIBLINGS (WM_USER + 108)
#define PSM_UNCHANGED (WM_USER + 109)
#define PSM_APPLY (WM_USER + 110)
#define PSM_SETTITLEA (WM_USER + 111)
#define PSM_SETWIZBUTTONS (WM_USER + 112)
#define PSM_PRESSBUTTON (WM_USER + 113)
#define PSM_SETFINISHTEXTA (WM_USER + 115)
#define PSM_GETTABCONTROL (WM_USER + 116)
#define PSM_ISDIALOGMESSAGE (WM_USER + 117)
#define PSM_GETCURRENTPAGEHWND (WM_USER + 118)
#define PSM_INDEXTOPAGE (WM_USER + 127)
#define PSM_PAGETOINDEX (WM_USER + 122)
#define PSM_HWNDTOINDEX (WM_USER + 129)
#define PSM_GETRESULT (WM_USER + 135)

// ORed together for PSM_SETWIZBUTTONS: PSWIZB_BACK | PSWIZB_NEXT is 3.
#define PSWIZB_BACK 0x00000001
#define PSWIZB_NEXT 0x00000002
#define PSWIZB_FINISH 0x00000004
#define PSWIZB_DISABLEDFINISH 0x00000008
// Plain indices for PSM_PRESSBUTTON's wParam, not bit flags like the PSWIZB_ values.
#define PSBTN_BACK 0
#define PSBTN_NEXT 1
#define PSBTN_FINISH 2
#define PSBTN_OK 3
#define PSBTN_APPLYNOW 4
#define PSBTN_CANCEL 5
#define PSBTN_HELP 6

// Buttons of the sheet (control ids).
#define ID_APPLY_NOW 0x3021
#define ID_WIZBACK 0x3023
#define ID_WIZNEXT 0x3024
#define ID_WIZFINISH 0x3025
#define IDC_TABCONTROL 0x3020

// Sheet notifications run from 0u - 200 (PSN_SETACTIVE) to 0u - 209 (PSN_QUERYCANCEL); 0u - 204
// has no name here.
#define PSN_FIRST (0u - 200u)
#define PSN_SETACTIVE (PSN_FIRST - 0)
#define PSN_KILLACTIVE (PSN_FIRST - 1)
#define PSN_APPLY (PSN_FIRST - 2)
#define PSN_RESET (PSN_FIRST - 3)
#define PSN_HELP (PSN_FIRST - 5)
#define PSN_WIZBACK (PSN_FIRST - 6)
#define PSN_WIZNEXT (PSN_FIRST - 7)
#define PSN_WIZFINISH (PSN_FIRST - 8)
#define PSN_QUERYCANCEL (PSN_FIRST - 9)
// A page's answer to PSN_KILLACTIVE or PSN_APPLY: PSNRET_NOERROR lets the sheet go on, the other
// two refuse.
#define PSNRET_NOERROR 0
#define PSNRET_INVALID 1
#define PSNRET_INVALID_NOCHANGEPAGE 2
struct PSHNOTIFY {
    NMHDR hdr;
    LPARAM lParam;
};

// Posted rather than sent, so the buttons change only once the sheet's queue is pumped; reading
// them straight after the call still shows the old state.
#define PropSheet_SetWizButtons(hDlg, flags) PostMessageA(hDlg, PSM_SETWIZBUTTONS, 0, static_cast<LPARAM>(flags))
// Sent, so the sheet has recorded the page as changed before the call returns; hwnd is the page's
// window.
#define PropSheet_Changed(hDlg, hwnd) SendMessageA(hDlg, PSM_CHANGED, reinterpret_cast<WPARAM>(hwnd), 0)
// Also posted: the press takes effect at the next pump of the sheet's thread.
#define PropSheet_PressButton(hDlg, button) PostMessageA(hDlg, PSM_PRESSBUTTON, static_cast<WPARAM>(button), 0)
#define PropSheet_SetCurSel(hDlg, hpage, index) \
    SendMessageA(hDlg, PSM_SETCURSEL, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(hpage))
// The LRESULT the sheet returns is cast back to a window handle.
#define PropSheet_GetCurrentPageHwnd(hDlg) reinterpret_cast<HWND>(SendMessageA(hDlg, PSM_GETCURRENTPAGEHWND, 0, 0))
