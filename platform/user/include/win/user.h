/*
 * Declares the window manager's calls, records and constants under their Win32 names and values. A
 * program registers a class that names its window procedure and creates windows from it. It then
 * runs a loop of GetMessageA, TranslateMessage and DispatchMessageA that hands each queued message
 * to that procedure, while SendMessageA delivers directly and waits for the result. Painting goes
 * through BeginPaint and EndPaint, which hand out device contexts of the drawing header. Dialogs,
 * message boxes and popup menus use the same windows and queues; the control sections give each
 * standard class's styles, messages and notification codes.
 */
#pragma once
// The window manager with the Windows calling conventions: window classes
// and procedures, windows, message queues, timers, dialogs, the standard
// controls' messages, menus and message boxes. Headless: nothing reaches a
// screen; windows have rectangles on a virtual screen, paint into memory and
// can be rendered to PNG (ovx/platform/ui_automation.h).
//
// A window handle is a 32-bit value carried in the pointer-sized HWND.
// Each thread that creates a window or asks for a message gets a queue.

#include <win/gdi.h>
#include <win/types.h>

// ---- Window procedures and messages ----------------------------------------
using WNDPROC = LRESULT(CALLBACK*)(HWND, UINT, WPARAM, LPARAM);
using DLGPROC = INT_PTR(CALLBACK*)(HWND, UINT, WPARAM, LPARAM);
using TIMERPROC = void(CALLBACK*)(HWND, UINT, UINT_PTR, DWORD);
using WNDENUMPROC = BOOL(CALLBACK*)(HWND, LPARAM);

// time and pt record when and where the message was posted, as GetMessageTime and GetMessagePos
// report for the message being handled.
struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
};
using LPMSG = MSG*;

// Standard message numbers. Values below WM_USER belong to the system, so a program's own window
// messages start at WM_USER or WM_APP.
#define WM_NULL 0x0000
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_MOVE 0x0003
#define WM_SIZE 0x0005
#define WM_ACTIVATE 0x0006
#define WM_SETFOCUS 0x0007
#define WM_KILLFOCUS 0x0008
#define WM_ENABLE 0x000A
#define WM_SETREDRAW 0x000B
#define WM_SETTEXT 0x000C
#define WM_GETTEXT 0x000D
#define WM_GETTEXTLENGTH 0x000E
#define WM_PAINT 0x000F
#define WM_CLOSE 0x0010
// WM_QUIT is not meant for a window procedure; GetMessageA reports it by returning FALSE.
#define WM_QUIT 0x0012
#define WM_ERASEBKGND 0x0014
#define WM_SYSCOLORCHANGE 0x0015
#define WM_SHOWWINDOW 0x0018
#define WM_SETTINGCHANGE 0x001A
#define WM_ACTIVATEAPP 0x001C
#define WM_CANCELMODE 0x001F
#define WM_SETCURSOR 0x0020
#define WM_MOUSEACTIVATE 0x0021
#define WM_GETMINMAXINFO 0x0024
#define WM_NEXTDLGCTL 0x0028
#define WM_DRAWITEM 0x002B
#define WM_MEASUREITEM 0x002C
#define WM_DELETEITEM 0x002D
#define WM_SETFONT 0x0030
#define WM_GETFONT 0x0031
#define WM_WINDOWPOSCHANGING 0x0046
#define WM_WINDOWPOSCHANGED 0x0047
#define WM_NOTIFY 0x004E
#define WM_HELP 0x0053
#define WM_CONTEXTMENU 0x007B
#define WM_STYLECHANGED 0x007D
#define WM_GETICON 0x007F
#define WM_SETICON 0x0080
#define WM_NCCREATE 0x0081
#define WM_NCDESTROY 0x0082
#define WM_NCCALCSIZE 0x0083
#define WM_NCHITTEST 0x0084
#define WM_NCPAINT 0x0085
#define WM_NCACTIVATE 0x0086
#define WM_GETDLGCODE 0x0087
#define WM_NCLBUTTONDOWN 0x00A1
#define WM_KEYDOWN 0x0100
#define WM_KEYUP 0x0101
#define WM_CHAR 0x0102
#define WM_SYSKEYDOWN 0x0104
#define WM_SYSKEYUP 0x0105
#define WM_INITDIALOG 0x0110
#define WM_COMMAND 0x0111
#define WM_SYSCOMMAND 0x0112
#define WM_TIMER 0x0113
#define WM_HSCROLL 0x0114
#define WM_VSCROLL 0x0115
#define WM_INITMENU 0x0116
#define WM_INITMENUPOPUP 0x0117
#define WM_MENUSELECT 0x011F
#define WM_ENTERIDLE 0x0121
#define WM_CTLCOLORMSGBOX 0x0132
#define WM_CTLCOLOREDIT 0x0133
#define WM_CTLCOLORLISTBOX 0x0134
#define WM_CTLCOLORBTN 0x0135
#define WM_CTLCOLORDLG 0x0136
#define WM_CTLCOLORSCROLLBAR 0x0137
#define WM_CTLCOLORSTATIC 0x0138
#define WM_MOUSEMOVE 0x0200
#define WM_LBUTTONDOWN 0x0201
#define WM_LBUTTONUP 0x0202
#define WM_LBUTTONDBLCLK 0x0203
#define WM_RBUTTONDOWN 0x0204
#define WM_RBUTTONUP 0x0205
#define WM_RBUTTONDBLCLK 0x0206
#define WM_MBUTTONDOWN 0x0207
#define WM_MBUTTONUP 0x0208
#define WM_MBUTTONDBLCLK 0x0209
#define WM_MOUSEWHEEL 0x020A
#define WM_PARENTNOTIFY 0x0210
#define WM_ENTERMENULOOP 0x0211
#define WM_EXITMENULOOP 0x0212
#define WM_DEVICECHANGE 0x0219
#define WM_PRINT 0x0317
#define WM_PRINTCLIENT 0x0318
// WM_USER starts the messages private to a window class. DM_GETDEFID and BFFM_SETSELECTIONA are
// built on WM_USER, so a dialog's own WM_USER-based messages must avoid their numbers. WM_APP up
// to 0xBFFF is for the application, and names from RegisterWindowMessageA take 0xC000 and up.
#define WM_USER 0x0400
#define WM_APP 0x8000

// Mouse key state in wParam of mouse messages.
#define MK_LBUTTON 0x0001
// These bits are ORed into wParam of mouse messages: a left button press with Shift held has
// wParam 0x0005.
#define MK_RBUTTON 0x0002
#define MK_SHIFT 0x0004
#define MK_CONTROL 0x0008
#define MK_MBUTTON 0x0010

// The casts through SHORT sign-extend each half, so points left of or above the origin come out
// negative. lParam 0x0005FFFE gives x -2 and y 5, where LOWORD alone would give 65534.
#define GET_X_LPARAM(lp) (static_cast<int>(static_cast<SHORT>(LOWORD(lp))))
#define GET_Y_LPARAM(lp) (static_cast<int>(static_cast<SHORT>(HIWORD(lp))))
// The value goes through DWORD, so the halves are packed into 32 bits and zero-extended.
// MAKELPARAM(-2, 5) is 0x0005FFFE rather than a negative LPARAM, and GET_X_LPARAM recovers the -2.
#define MAKELPARAM(lo, hi) (static_cast<LPARAM>(static_cast<DWORD>(MAKELONG(lo, hi))))
#define MAKEWPARAM(lo, hi) (static_cast<WPARAM>(static_cast<DWORD>(MAKELONG(lo, hi))))
#define MAKELRESULT(lo, hi) (static_cast<LRESULT>(static_cast<DWORD>(MAKELONG(lo, hi))))

// WM_SIZE
#define SIZE_RESTORED 0
// These are wParam values of WM_SIZE; the new client width and height arrive in the low and high
// words of lParam.
#define SIZE_MINIMIZED 1
#define SIZE_MAXIMIZED 2
// WM_ACTIVATE
#define WA_INACTIVE 0
// These go in the low word of WM_ACTIVATE's wParam; WA_CLICKACTIVE means activation by a mouse
// click.
#define WA_ACTIVE 1
#define WA_CLICKACTIVE 2
// WM_SYSCOMMAND
#define SC_CLOSE 0xF060
#define SC_MINIMIZE 0xF020
#define SC_MAXIMIZE 0xF030
#define SC_RESTORE 0xF120
// WM_NCHITTEST answers, and the hit code of WM_NCLBUTTONDOWN
#define HTTRANSPARENT (-1)
// Returning HTTRANSPARENT from WM_NCHITTEST passes the hit on to a window beneath. HTCLIENT and
// HTCAPTION mark the client area and the title bar.
#define HTNOWHERE 0
#define HTCLIENT 1
#define HTCAPTION 2
#define HTSYSMENU 3
#define HTCLOSE 20

// WM_HELP carries a HELPINFO.
#define HELPINFO_WINDOW 0x0001
#define HELPINFO_MENUITEM 0x0002
// iContextType is HELPINFO_WINDOW or HELPINFO_MENUITEM; for a window, iCtrlId is the control's id.
// cbSize holds sizeof(HELPINFO).
struct HELPINFO {
    UINT cbSize;
    int iContextType;
    int iCtrlId;
    HANDLE hItemHandle;
    DWORD_PTR dwContextId;
    POINT MousePos;
};
using LPHELPINFO = HELPINFO*;

// WM_NOTIFY carries an NMHDR (or a larger record that begins with one).
struct NMHDR {
    // Read a WM_NOTIFY by casting lParam to LPNMHDR and checking code, plus hwndFrom or idFrom for
    // the sender. Only then cast to the larger record that code implies.
    HWND hwndFrom;
    UINT_PTR idFrom;
    UINT code;
};
using LPNMHDR = NMHDR*;

// lpCreateParams is the param passed to CreateWindowExA. The size and position fields run cy, cx,
// y, x, the reverse of that call's x, y, width, height order, so copy them across by name and not
// by position.
struct CREATESTRUCTA {
    LPVOID lpCreateParams;
    HINSTANCE hInstance;
    HMENU hMenu;
    HWND hwndParent;
    int cy;
    int cx;
    int y;
    int x;
    LONG style;
    LPCSTR lpszName;
    LPCSTR lpszClass;
    DWORD dwExStyle;
};
using LPCREATESTRUCTA = CREATESTRUCTA*;

// hwndInsertAfter and flags carry the same meanings as SetWindowPos's arguments.
// WM_WINDOWPOSCHANGING passes this record so a handler can change it before the move happens.
struct WINDOWPOS {
    HWND hwnd;
    HWND hwndInsertAfter;
    int x;
    int y;
    int cx;
    int cy;
    UINT flags;
};

// WM_GETMINMAXINFO passes this record; ptMinTrackSize and ptMaxTrackSize bound the sizes a window
// can be dragged to.
struct MINMAXINFO {
    POINT ptReserved;
    POINT ptMaxSize;
    POINT ptMaxPosition;
    POINT ptMinTrackSize;
    POINT ptMaxTrackSize;
};

// ---- Window classes -------------------------------------------------------
#define CS_VREDRAW 0x0001
#define CS_HREDRAW 0x0002
#define CS_DBLCLKS 0x0008
#define CS_OWNDC 0x0020
#define CS_CLASSDC 0x0040
#define CS_PARENTDC 0x0080
#define CS_NOCLOSE 0x0200
#define CS_SAVEBITS 0x0800
#define CS_GLOBALCLASS 0x4000

// WNDCLASSEXA is this record with cbSize in front and hIconSm at the end, and its cbSize must be
// sizeof(WNDCLASSEXA). cbWndExtra reserves per-window bytes reached through nonnegative
// GetWindowLongPtrA indices.
struct WNDCLASSA {
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCSTR lpszMenuName;
    LPCSTR lpszClassName;
};
struct WNDCLASSEXA {
    UINT cbSize;
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCSTR lpszMenuName;
    LPCSTR lpszClassName;
    HICON hIconSm;
};

// A zero ATOM means the class was not registered, for example because the same name is already
// registered for that instance.
ATOM RegisterClassA(const WNDCLASSA* wc);
ATOM RegisterClassExA(const WNDCLASSEXA* wc);
BOOL UnregisterClassA(LPCSTR className, HINSTANCE instance);
BOOL GetClassInfoA(HINSTANCE instance, LPCSTR className, WNDCLASSA* wc);
BOOL GetClassInfoExA(HINSTANCE instance, LPCSTR className, WNDCLASSEXA* wc);
int GetClassNameA(HWND hwnd, LPSTR buffer, int size);

// ---- Window styles ----------------------------------------------------------
#define WS_OVERLAPPED 0x00000000L
// WS_CAPTION is WS_BORDER | WS_DLGFRAME (0x00800000 | 0x00400000), so a window with a caption also
// tests true for both frame bits. WS_GROUP shares its bit with WS_MINIMIZEBOX, and WS_TABSTOP
// shares its bit with WS_MAXIMIZEBOX. The first names apply to controls in dialogs, the second to
// windows with a caption.
#define WS_POPUP 0x80000000L
#define WS_CHILD 0x40000000L
#define WS_MINIMIZE 0x20000000L
#define WS_VISIBLE 0x10000000L
#define WS_DISABLED 0x08000000L
#define WS_CLIPSIBLINGS 0x04000000L
#define WS_CLIPCHILDREN 0x02000000L
#define WS_MAXIMIZE 0x01000000L
#define WS_CAPTION 0x00C00000L
#define WS_BORDER 0x00800000L
#define WS_DLGFRAME 0x00400000L
#define WS_VSCROLL 0x00200000L
#define WS_HSCROLL 0x00100000L
#define WS_SYSMENU 0x00080000L
#define WS_THICKFRAME 0x00040000L
#define WS_GROUP 0x00020000L
#define WS_TABSTOP 0x00010000L
#define WS_MINIMIZEBOX 0x00020000L
#define WS_MAXIMIZEBOX 0x00010000L
// ORing its parts gives 0x00CF0000.
#define WS_OVERLAPPEDWINDOW \
    (WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX)
// The value is 0x80880000: a popup with a one-pixel border and a system menu.
#define WS_POPUPWINDOW (WS_POPUP | WS_BORDER | WS_SYSMENU)

#define WS_EX_DLGMODALFRAME 0x00000001L
#define WS_EX_NOPARENTNOTIFY 0x00000004L
#define WS_EX_TOPMOST 0x00000008L
#define WS_EX_TRANSPARENT 0x00000020L
#define WS_EX_TOOLWINDOW 0x00000080L
#define WS_EX_WINDOWEDGE 0x00000100L
#define WS_EX_CLIENTEDGE 0x00000200L
#define WS_EX_CONTEXTHELP 0x00000400L
#define WS_EX_RIGHT 0x00001000L
#define WS_EX_CONTROLPARENT 0x00010000L
#define WS_EX_STATICEDGE 0x00020000L
#define WS_EX_APPWINDOW 0x00040000L

// CW_USEDEFAULT is the lowest int; given as x or as width, it asks CreateWindowExA to choose the
// position or the size. HWND_DESKTOP and HWND_TOP are both null. HWND_TOP, HWND_BOTTOM,
// HWND_TOPMOST and HWND_NOTOPMOST are z-order markers for SetWindowPos's insertAfter.
#define CW_USEDEFAULT (static_cast<int>(0x80000000))
#define HWND_DESKTOP (static_cast<HWND>(nullptr))
#define HWND_BROADCAST (reinterpret_cast<HWND>(static_cast<ULONG_PTR>(0xFFFF)))
#define HWND_MESSAGE (reinterpret_cast<HWND>(static_cast<LONG_PTR>(-3)))
#define HWND_TOP (static_cast<HWND>(nullptr))
#define HWND_BOTTOM (reinterpret_cast<HWND>(static_cast<LONG_PTR>(1)))
#define HWND_TOPMOST (reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1)))
#define HWND_NOTOPMOST (reinterpret_cast<HWND>(static_cast<LONG_PTR>(-2)))

// ---- Windows ----------------------------------------------------------------
HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menuOrId, HINSTANCE instance,
                     LPVOID param);
// Forwards to CreateWindowExA with no extended style.
inline HWND CreateWindowA(LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width,
                          int height, HWND parent, HMENU menuOrId, HINSTANCE instance, LPVOID param) {
    return CreateWindowExA(0, className, windowName, style, x, y, width, height, parent, menuOrId,
                           instance, param);
}
BOOL DestroyWindow(HWND hwnd);
BOOL IsWindow(HWND hwnd);
BOOL IsChild(HWND parent, HWND hwnd);
HWND GetParent(HWND hwnd);
HWND SetParent(HWND hwnd, HWND newParent);
HWND GetDesktopWindow();
HWND GetAncestor(HWND hwnd, UINT flags);
#define GA_PARENT 1
#define GA_ROOT 2
#define GA_ROOTOWNER 3
HWND GetWindow(HWND hwnd, UINT relation);
// GW_HWNDNEXT and GW_HWNDPREV walk sibling windows in z order, and GW_CHILD gives the topmost
// child.
#define GW_HWNDFIRST 0
#define GW_HWNDLAST 1
#define GW_HWNDNEXT 2
#define GW_HWNDPREV 3
#define GW_OWNER 4
#define GW_CHILD 5
HWND GetTopWindow(HWND hwnd);
HWND GetNextWindow(HWND hwnd, UINT relation);
BOOL EnumWindows(WNDENUMPROC proc, LPARAM param);
BOOL EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM param);
BOOL EnumThreadWindows(DWORD threadId, WNDENUMPROC proc, LPARAM param);
HWND FindWindowA(LPCSTR className, LPCSTR windowName);
HWND FindWindowExA(HWND parent, HWND childAfter, LPCSTR className, LPCSTR windowName);
DWORD GetWindowThreadProcessId(HWND hwnd, LPDWORD processId);

// SW_NORMAL and SW_MAXIMIZE equal SW_SHOWNORMAL and SW_SHOWMAXIMIZED. ShowWindow's BOOL reports
// whether the window was visible before the call, not whether the call succeeded.
#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_NORMAL 1
#define SW_SHOWMINIMIZED 2
#define SW_SHOWMAXIMIZED 3
#define SW_MAXIMIZE 3
#define SW_SHOWNOACTIVATE 4
#define SW_SHOW 5
#define SW_MINIMIZE 6
#define SW_SHOWMINNOACTIVE 7
#define SW_SHOWNA 8
#define SW_RESTORE 9
#define SW_SHOWDEFAULT 10
BOOL ShowWindow(HWND hwnd, int command);
BOOL IsWindowVisible(HWND hwnd);
BOOL IsIconic(HWND hwnd);
BOOL IsZoomed(HWND hwnd);
BOOL EnableWindow(HWND hwnd, BOOL enable);
BOOL IsWindowEnabled(HWND hwnd);
HWND SetFocus(HWND hwnd);
HWND GetFocus();
HWND SetActiveWindow(HWND hwnd);
HWND GetActiveWindow();
BOOL SetForegroundWindow(HWND hwnd);
HWND GetForegroundWindow();
BOOL BringWindowToTop(HWND hwnd);
HWND SetCapture(HWND hwnd);
HWND GetCapture();
BOOL ReleaseCapture();

BOOL SetWindowTextA(HWND hwnd, LPCSTR text);
int GetWindowTextA(HWND hwnd, LPSTR buffer, int size);
int GetWindowTextLengthA(HWND hwnd);

// Rectangles: window rectangles are in screen coordinates, client
// rectangles start at (0,0). A window with WS_CAPTION has a 20-pixel
// caption bar; WS_BORDER, WS_DLGFRAME and WS_THICKFRAME frames are 1, 3 and
// 4 pixels wide.
BOOL GetWindowRect(HWND hwnd, LPRECT rect);
// By the frame sizes above, a WS_POPUP | WS_BORDER window of 202 by 102 pixels has the client
// rectangle (0, 0, 200, 100), since one pixel comes off each side.
BOOL GetClientRect(HWND hwnd, LPRECT rect);
BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint);
BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
// The SWP_ flags say which of SetWindowPos's arguments to ignore; with SWP_NOSIZE | SWP_NOZORDER
// only x and y are used.
#define SWP_NOSIZE 0x0001
#define SWP_NOMOVE 0x0002
#define SWP_NOZORDER 0x0004
#define SWP_NOREDRAW 0x0008
#define SWP_NOACTIVATE 0x0010
#define SWP_FRAMECHANGED 0x0020
#define SWP_SHOWWINDOW 0x0040
#define SWP_HIDEWINDOW 0x0080
#define SWP_NOOWNERZORDER 0x0200
// Grows a wanted client rectangle into the window rectangle that holds it: (0, 0, 200, 100) with
// WS_POPUP | WS_BORDER becomes (-1, -1, 201, 101).
BOOL AdjustWindowRect(LPRECT rect, DWORD style, BOOL menu);
BOOL AdjustWindowRectEx(LPRECT rect, DWORD style, BOOL menu, DWORD exStyle);
// ClientToScreen and ScreenToClient convert one point in place. MapWindowPoints converts count
// points between two windows' client coordinates, with a null window meaning the screen.
BOOL ClientToScreen(HWND hwnd, LPPOINT point);
BOOL ScreenToClient(HWND hwnd, LPPOINT point);
int MapWindowPoints(HWND from, HWND to, LPPOINT points, UINT count);
HWND WindowFromPoint(POINT point);
HWND ChildWindowFromPoint(HWND parent, POINT point);
BOOL GetCursorPos(LPPOINT point);
BOOL SetCursorPos(int x, int y);

#define SM_CXSCREEN 0
#define SM_CYSCREEN 1
#define SM_CXVSCROLL 2
#define SM_CYHSCROLL 3
#define SM_CYCAPTION 4
#define SM_CXBORDER 5
#define SM_CYBORDER 6
#define SM_CXDLGFRAME 7
#define SM_CYDLGFRAME 8
#define SM_CXICON 11
#define SM_CYICON 12
#define SM_CYMENU 15
#define SM_CXFULLSCREEN 16
#define SM_CYFULLSCREEN 17
#define SM_CXFRAME 32
#define SM_CYFRAME 33
#define SM_CXSMICON 49
#define SM_CYSMICON 50
#define SM_CXEDGE 45
#define SM_CYEDGE 46
// The virtual screen is 1024 x 768 unless a test changes it
// (ovx/platform/ui_automation.h).
int GetSystemMetrics(int index);

// Ending the session: the request is recorded (ovx/platform/ui_automation.h)
// and never carried out; the machine keeps running.
#define EWX_LOGOFF 0
// These flags are ORed; for example, EWX_REBOOT | EWX_FORCE is 0x6.
#define EWX_SHUTDOWN 0x1
#define EWX_REBOOT 0x2
#define EWX_FORCE 0x4
#define EWX_POWEROFF 0x8
BOOL ExitWindowsEx(UINT flags, DWORD reason);
BOOL SystemParametersInfoA(UINT action, UINT param, PVOID data, UINT winIni);
// SPI_GETWORKAREA takes a RECT through data.
#define SPI_GETWORKAREA 0x0030

// Per-window data.
#define GWL_WNDPROC (-4)
// Negative indices read the window's own slots, and nonnegative ones index the cbWndExtra bytes.
// The GWL_ and GWLP_ names share values, but the LONG forms pass 32 bits only (LOGFONTA's size
// assertion pins LONG at 4 bytes). A procedure or pointer therefore has to go through
// GetWindowLongPtrA and SetWindowLongPtrA wherever pointers are wider.
#define GWLP_WNDPROC (-4)
#define GWLP_HINSTANCE (-6)
#define GWLP_HWNDPARENT (-8)
#define GWL_STYLE (-16)
#define GWL_EXSTYLE (-20)
#define GWL_USERDATA (-21)
#define GWLP_USERDATA (-21)
#define GWL_ID (-12)
#define GWLP_ID (-12)
// The dialog slots step by 8 bytes, one pointer-sized slot each. A dialog procedure that must
// return a value for a message stores it at DWLP_MSGRESULT and returns TRUE, since its own return
// value only says whether it handled the message.
#define DWLP_MSGRESULT 0
#define DWL_MSGRESULT 0
#define DWLP_DLGPROC 8
#define DWLP_USER 16
LONG GetWindowLongA(HWND hwnd, int index);
LONG SetWindowLongA(HWND hwnd, int index, LONG value);
LONG_PTR GetWindowLongPtrA(HWND hwnd, int index);
LONG_PTR SetWindowLongPtrA(HWND hwnd, int index, LONG_PTR value);
DWORD GetClassLongA(HWND hwnd, int index);
#define GCL_STYLE (-26)
// A property attaches a HANDLE-sized value to a window under a name; RemovePropA returns the value
// it removed.
BOOL SetPropA(HWND hwnd, LPCSTR name, HANDLE data);
HANDLE GetPropA(HWND hwnd, LPCSTR name);
HANDLE RemovePropA(HWND hwnd, LPCSTR name);
int GetDlgCtrlID(HWND hwnd);

// Painting. BeginPaint gives a device context on the window's surface
// (the window's part of its top-level window's memory picture).
struct PAINTSTRUCT {
    // rcPaint is the area to repaint. Calling BeginPaint and EndPaint in WM_PAINT is what
    // validates that area; a handler that skips them leaves the area invalid and keeps getting
    // WM_PAINT.
    HDC hdc;
    BOOL fErase;
    RECT rcPaint;
    BOOL fRestore;
    BOOL fIncUpdate;
    BYTE rgbReserved[32];
};
HDC BeginPaint(HWND hwnd, PAINTSTRUCT* paint);
BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* paint);
// A context from GetDC or GetWindowDC goes back through ReleaseDC, not DeleteDC. GetWindowDC's
// origin is the window's top-left corner, frame included.
HDC GetDC(HWND hwnd);
HDC GetWindowDC(HWND hwnd);
int ReleaseDC(HWND hwnd, HDC dc);
// A null rect invalidates the whole client area. The painting itself waits for WM_PAINT unless
// UpdateWindow or RDW_UPDATENOW forces it.
BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase);
BOOL ValidateRect(HWND hwnd, const RECT* rect);
BOOL UpdateWindow(HWND hwnd);
BOOL GetUpdateRect(HWND hwnd, LPRECT rect, BOOL erase);
BOOL RedrawWindow(HWND hwnd, const RECT* rect, HRGN region, UINT flags);
// The RDW_ bits combine: RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW is 0x0181.
#define RDW_INVALIDATE 0x0001
#define RDW_ERASE 0x0004
#define RDW_ALLCHILDREN 0x0080
#define RDW_UPDATENOW 0x0100
#define RDW_FRAME 0x0400
int FillRect(HDC dc, const RECT* rect, HBRUSH brush);
int FrameRect(HDC dc, const RECT* rect, HBRUSH brush);
BOOL InvertRect(HDC dc, const RECT* rect);
BOOL DrawFocusRect(HDC dc, const RECT* rect);
BOOL DrawEdge(HDC dc, LPRECT rect, UINT edge, UINT flags);
#define BDR_RAISEDOUTER 0x0001
#define BDR_SUNKENOUTER 0x0002
#define BDR_RAISEDINNER 0x0004
#define BDR_SUNKENINNER 0x0008
// EDGE_RAISED is 5, EDGE_SUNKEN is 10 and EDGE_ETCHED is 6; BF_RECT (15) draws all four sides.
#define EDGE_RAISED (BDR_RAISEDOUTER | BDR_RAISEDINNER)
#define EDGE_SUNKEN (BDR_SUNKENOUTER | BDR_SUNKENINNER)
#define EDGE_ETCHED (BDR_SUNKENOUTER | BDR_RAISEDINNER)
#define BF_LEFT 0x0001
#define BF_TOP 0x0002
#define BF_RIGHT 0x0004
#define BF_BOTTOM 0x0008
#define BF_RECT (BF_LEFT | BF_TOP | BF_RIGHT | BF_BOTTOM)
BOOL DrawIcon(HDC dc, int x, int y, HICON icon);
BOOL DrawIconEx(HDC dc, int x, int y, HICON icon, int cx, int cy, UINT step, HBRUSH flicker, UINT flags);
#define DI_NORMAL 0x0003

// Rectangle helpers.
BOOL SetRect(LPRECT rect, int left, int top, int right, int bottom);
// Rectangles exclude their right and bottom edges: PtInRect on (0, 0, 10, 10) is true for (0, 0)
// and false for (10, 5). IsRectEmpty is true once right <= left or bottom <= top.
BOOL SetRectEmpty(LPRECT rect);
BOOL CopyRect(LPRECT dst, const RECT* src);
BOOL IsRectEmpty(const RECT* rect);
BOOL PtInRect(const RECT* rect, POINT point);
BOOL OffsetRect(LPRECT rect, int dx, int dy);
BOOL InflateRect(LPRECT rect, int dx, int dy);
BOOL IntersectRect(LPRECT dst, const RECT* a, const RECT* b);
BOOL UnionRect(LPRECT dst, const RECT* a, const RECT* b);
BOOL EqualRect(const RECT* a, const RECT* b);

// Colours of the system (plain, fixed values).
#define COLOR_SCROLLBAR 0
// GetSysColor indices, listed out of numeric order; COLOR_BTNFACE and COLOR_3DFACE are the same
// index.
#define COLOR_BACKGROUND 1
#define COLOR_ACTIVECAPTION 2
#define COLOR_WINDOW 5
#define COLOR_WINDOWFRAME 6
#define COLOR_MENU 4
#define COLOR_WINDOWTEXT 8
#define COLOR_CAPTIONTEXT 9
#define COLOR_HIGHLIGHT 13
#define COLOR_HIGHLIGHTTEXT 14
#define COLOR_BTNFACE 15
#define COLOR_3DFACE 15
#define COLOR_BTNSHADOW 16
#define COLOR_GRAYTEXT 17
#define COLOR_BTNTEXT 18
#define COLOR_BTNHIGHLIGHT 20
#define COLOR_3DDKSHADOW 21
#define COLOR_3DLIGHT 22
#define COLOR_INFOTEXT 23
#define COLOR_INFOBK 24
DWORD GetSysColor(int index);
HBRUSH GetSysColorBrush(int index);

// ---- Messages ---------------------------------------------------------------
LRESULT SendMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Queued on the receiver's thread like a sent message, but returns at once.
BOOL SendNotifyMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
using PDWORD_PTR = DWORD_PTR*;
// The procedure's answer comes back through result; the return value only says whether the call
// completed within timeout milliseconds.
LRESULT SendMessageTimeoutA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT flags, UINT timeout,
                            PDWORD_PTR result);
#define SMTO_NORMAL 0x0000
#define SMTO_BLOCK 0x0001
#define SMTO_ABORTIFHUNG 0x0002
// PostMessageA queues the message for the window's thread and returns at once. PostThreadMessageA
// queues it with no window, so the message has a null hwnd and DispatchMessageA has no procedure
// to call; the loop must handle such messages itself.
BOOL PostMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
BOOL PostThreadMessageA(DWORD threadId, UINT msg, WPARAM wParam, LPARAM lParam);
// The exit code comes back in wParam of the WM_QUIT that makes GetMessageA return FALSE.
void PostQuitMessage(int exitCode);
// Returns nonzero for a message, FALSE for WM_QUIT and -1 on failure, such as an invalid window
// handle. A loop written as while (GetMessageA(...)) therefore keeps running on -1. A null hwnd
// takes messages for any window of the thread, and filter values of 0 and 0 take every message.
BOOL GetMessageA(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax);
// PM_NOREMOVE leaves the message in the queue. Unlike GetMessageA, PeekMessageA returns at once
// with FALSE when nothing matches.
BOOL PeekMessageA(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT remove);
#define PM_NOREMOVE 0x0000
#define PM_REMOVE 0x0001
#define PM_NOYIELD 0x0002
BOOL WaitMessage();
// Turns key-down messages into posted WM_CHAR messages; without it, edit controls get no typed
// characters.
BOOL TranslateMessage(const MSG* msg);
LRESULT DispatchMessageA(const MSG* msg);
// InSendMessage tells a procedure it was reached by a send from another thread. ReplyMessage hands
// that sender its result early so both threads can go on.
BOOL InSendMessage();
BOOL ReplyMessage(LRESULT result);
DWORD GetMessageTime();
DWORD GetMessagePos();
// The high word reports the kinds of message queued, and the low word the kinds that arrived since
// the last check; QS_ALLINPUT asks about all of them.
DWORD GetQueueStatus(UINT flags);
#define QS_KEY 0x0001
#define QS_MOUSEMOVE 0x0002
#define QS_MOUSEBUTTON 0x0004
#define QS_POSTMESSAGE 0x0008
#define QS_TIMER 0x0010
#define QS_PAINT 0x0020
#define QS_SENDMESSAGE 0x0040
#define QS_ALLINPUT 0x04FF
// Waits for handles or for input on this thread's queue (returns count).
DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds,
                                DWORD wakeMask);
// Handles the messages a procedure does not. Passing unhandled messages on is what makes closing,
// sizing and default painting work.
LRESULT DefWindowProcA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Calls a procedure saved from GWLP_WNDPROC; a subclassing procedure uses it to pass messages on
// to the procedure it replaced.
LRESULT CallWindowProcA(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// The same name gives the same number in every process under the machine
// root (0xC000 to 0xFFFF).
UINT RegisterWindowMessageA(LPCSTR name);

// Reaches the top-level windows of every process under the same machine
// root: this process's windows directly, the others through each process's
// broadcast socket in "<root>/windows/". WM_DEVICECHANGE records
// (DEV_BROADCAST_HDR and larger) travel with the message; other messages
// carry plain values. Delivered with send-notify semantics (the receiver's
// thread handles it while it pumps messages); the call does not wait for
// other processes. Returns a positive value when sent.
long BroadcastSystemMessageA(DWORD flags, LPDWORD recipients, UINT msg, WPARAM wParam, LPARAM lParam);
// BSF_ options and BSM_ recipient sets for BroadcastSystemMessageA.
#define BSF_QUERY 0x00000001
#define BSF_IGNORECURRENTTASK 0x00000002
#define BSF_FLUSHDISK 0x00000004
#define BSF_NOHANG 0x00000008
#define BSF_POSTMESSAGE 0x00000010
#define BSF_FORCEIFHUNG 0x00000020
#define BSF_NOTIMEOUTIFNOTHUNG 0x00000040
#define BSM_ALLCOMPONENTS 0x00000000
#define BSM_APPLICATIONS 0x00000008
#define BSM_ALLDESKTOPS 0x00000010

// WM_DEVICECHANGE events and records.
#define DBT_DEVNODES_CHANGED 0x0007
// wParam of WM_DEVICECHANGE names the event. For events such as DBT_DEVICEARRIVAL, lParam points
// at a DEV_BROADCAST_HDR; DBT_DEVNODES_CHANGED carries no record.
#define DBT_DEVICEARRIVAL 0x8000
#define DBT_DEVICEQUERYREMOVE 0x8001
#define DBT_DEVICEQUERYREMOVEFAILED 0x8002
#define DBT_DEVICEREMOVEPENDING 0x8003
#define DBT_DEVICEREMOVECOMPLETE 0x8004
#define DBT_DEVICETYPESPECIFIC 0x8005
#define DBT_DEVTYP_OEM 0x00000000
#define DBT_DEVTYP_VOLUME 0x00000002
#define DBT_DEVTYP_PORT 0x00000003
#define DBT_DEVTYP_DEVICEINTERFACE 0x00000005
#define DBT_DEVTYP_HANDLE 0x00000006
// dbch_devicetype names the record that begins with this header, and dbch_size gives that record's
// full size in bytes, trailing data included.
struct DEV_BROADCAST_HDR {
    DWORD dbch_size;
    DWORD dbch_devicetype;
    DWORD dbch_reserved;
};
struct DEV_BROADCAST_DEVICEINTERFACE_A {
    DWORD dbcc_size;
    DWORD dbcc_devicetype;
    DWORD dbcc_reserved;
    GUID dbcc_classguid;
    // The name runs on past this one-character array, up to the end given by dbcc_size.
    char dbcc_name[1];
};
// Registration is recorded; every top-level window receives the broadcasts.
using HDEVNOTIFY = PVOID;
// recipient is a window handle when flags is DEVICE_NOTIFY_WINDOW_HANDLE, and filter points at a
// DEV_BROADCAST_ record naming what to watch.
HDEVNOTIFY RegisterDeviceNotificationA(HANDLE recipient, LPVOID filter, DWORD flags);
BOOL UnregisterDeviceNotification(HDEVNOTIFY handle);
#define DEVICE_NOTIFY_WINDOW_HANDLE 0x00000000

// ---- Timers -----------------------------------------------------------------
// WM_TIMER reaches the window only while its thread takes messages (any
// message loop, modal loops and message boxes included), only when no other
// message is waiting, and at most one tick of a timer is ever pending.
UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse, TIMERPROC proc);
// Under the one-pending-tick rule above, a 100 ms timer whose thread is busy for a second delivers
// one WM_TIMER afterwards, not ten, so measure elapsed time rather than counting ticks. KillTimer
// takes the same window and id that were given to SetTimer; with a null window, SetTimer chooses
// the id and returns it.
BOOL KillTimer(HWND hwnd, UINT_PTR id);

// ---- Keyboard ---------------------------------------------------------------
#define VK_BACK 0x08
// VK_MENU is the Alt key. Letters and digits use their uppercase ASCII codes, which have no names
// here.
#define VK_TAB 0x09
#define VK_RETURN 0x0D
#define VK_SHIFT 0x10
#define VK_CONTROL 0x11
#define VK_MENU 0x12
#define VK_ESCAPE 0x1B
#define VK_SPACE 0x20
#define VK_PRIOR 0x21
#define VK_NEXT 0x22
#define VK_END 0x23
#define VK_HOME 0x24
#define VK_LEFT 0x25
#define VK_UP 0x26
#define VK_RIGHT 0x27
#define VK_DOWN 0x28
#define VK_DELETE 0x2E
#define VK_F1 0x70
// Both answer a negative SHORT while the key is down. GetKeyState gives the state as of the
// messages taken so far, GetAsyncKeyState the state at the moment of the call.
SHORT GetKeyState(int key);
SHORT GetAsyncKeyState(int key);
BOOL MessageBeep(UINT type);

// ---- Dialogs ----------------------------------------------------------------
#define IDOK 1
// These are results of DialogBoxParamA and MessageBoxA and also WM_COMMAND ids. IDC_STATIC (-1)
// marks controls that are never addressed by id.
#define IDCANCEL 2
#define IDABORT 3
#define IDRETRY 4
#define IDIGNORE 5
#define IDYES 6
#define IDNO 7
#define IDCLOSE 8
#define IDHELP 9
#define IDC_STATIC (-1)

// DS_SHELLFONT is 0x48, DS_SETFONT together with DS_FIXEDSYS.
#define DS_ABSALIGN 0x01L
#define DS_SYSMODAL 0x02L
#define DS_LOCALEDIT 0x20L
#define DS_SETFONT 0x40L
#define DS_MODALFRAME 0x80L
#define DS_NOIDLEMSG 0x100L
#define DS_SETFOREGROUND 0x200L
#define DS_3DLOOK 0x0004L
#define DS_FIXEDSYS 0x0008L
#define DS_NOFAILCREATE 0x0010L
#define DS_CONTROL 0x0400L
#define DS_CENTER 0x0800L
#define DS_CENTERMOUSE 0x1000L
#define DS_CONTEXTHELP 0x2000L
#define DS_SHELLFONT (DS_SETFONT | DS_FIXEDSYS)

// In-memory templates: DLGTEMPLATE followed by WORD-aligned menu, class,
// title (UTF-16 or 0xFFFF + ordinal), the font when DS_SETFONT, then
// DWORD-aligned DLGITEMTEMPLATE records; or the extended form that begins
// with dlgVer 1 and signature 0xFFFF.
#pragma pack(push, 2)
struct DLGTEMPLATE {
    // pack(push, 2) keeps each of these records at 18 bytes. Natural alignment would pad both to
    // 20 and shift every field after them in a template. cdit gives the number of item records
    // that follow.
    DWORD style;
    DWORD dwExtendedStyle;
    WORD cdit;
    short x;
    short y;
    short cx;
    short cy;
};
struct DLGITEMTEMPLATE {
    DWORD style;
    DWORD dwExtendedStyle;
    short x;
    short y;
    short cx;
    short cy;
    WORD id;
};
#pragma pack(pop)
using LPCDLGTEMPLATEA = const DLGTEMPLATE*;

// Dialog units become pixels by the fixed base units of the dialog font
// (horizontal 6, vertical 13, whatever the font): x = du * 6 / 4,
// y = du * 13 / 8, rounded as MulDiv does.
BOOL MapDialogRect(HWND dialog, LPRECT rect);
// With MapDialogRect above, a 50 by 14 unit button becomes 75 by 23 pixels: 50 * 6 / 4 is 75, and
// 14 * 13 / 8 is 22.75, rounded to 23.
LONG GetDialogBaseUnits();

// Runs a modal loop until EndDialog and returns the result passed to it; param reaches the dialog
// procedure as lParam of WM_INITDIALOG.
INT_PTR DialogBoxParamA(HINSTANCE instance, LPCSTR templateName, HWND owner, DLGPROC proc, LPARAM param);
// Passes 0 as the WM_INITDIALOG parameter.
inline INT_PTR DialogBoxA(HINSTANCE instance, LPCSTR templateName, HWND owner, DLGPROC proc) {
    return DialogBoxParamA(instance, templateName, owner, proc, 0);
}
INT_PTR DialogBoxIndirectParamA(HINSTANCE instance, LPCDLGTEMPLATEA tmpl, HWND owner, DLGPROC proc,
                                LPARAM param);
// Returns at once with a modeless dialog. The program's loop must pass messages through
// IsDialogMessageA for Tab, Enter and Esc to work in it.
HWND CreateDialogParamA(HINSTANCE instance, LPCSTR templateName, HWND owner, DLGPROC proc, LPARAM param);
inline HWND CreateDialogA(HINSTANCE instance, LPCSTR templateName, HWND owner, DLGPROC proc) {
    return CreateDialogParamA(instance, templateName, owner, proc, 0);
}
HWND CreateDialogIndirectParamA(HINSTANCE instance, LPCDLGTEMPLATEA tmpl, HWND owner, DLGPROC proc,
                                LPARAM param);
// Sets the result and ends the loop of a modal dialog; a modeless dialog is closed with
// DestroyWindow.
BOOL EndDialog(HWND dialog, INT_PTR result);
BOOL IsDialogMessageA(HWND dialog, LPMSG msg);
LRESULT DefDlgProcA(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam);
HWND GetDlgItem(HWND dialog, int id);
UINT GetDlgItemTextA(HWND dialog, int id, LPSTR buffer, int size);
BOOL SetDlgItemTextA(HWND dialog, int id, LPCSTR text);
// translated is set to FALSE when the text is not a number, so a returned 0 can be told apart from
// a typed 0.
UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL isSigned);
BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned);
LRESULT SendDlgItemMessageA(HWND dialog, int id, UINT msg, WPARAM wParam, LPARAM lParam);
BOOL CheckDlgButton(HWND dialog, int id, UINT check);
UINT IsDlgButtonChecked(HWND dialog, int id);
BOOL CheckRadioButton(HWND dialog, int first, int last, int check);
HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous);
HWND GetNextDlgGroupItem(HWND dialog, HWND control, BOOL previous);
// DM_GETDEFID answers with DC_HASDEFID in the high word and the default button's id in the low
// word.
#define DM_GETDEFID (WM_USER + 0)
#define DM_SETDEFID (WM_USER + 1)
#define DC_HASDEFID 0x534B

// WM_GETDLGCODE answers.
#define DLGC_WANTARROWS 0x0001
// DLGC_WANTALLKEYS and DLGC_WANTMESSAGE are the same value, 0x0004.
#define DLGC_WANTTAB 0x0002
#define DLGC_WANTALLKEYS 0x0004
#define DLGC_WANTMESSAGE 0x0004
#define DLGC_HASSETSEL 0x0008
#define DLGC_DEFPUSHBUTTON 0x0010
#define DLGC_UNDEFPUSHBUTTON 0x0020
#define DLGC_RADIOBUTTON 0x0040
#define DLGC_WANTCHARS 0x0080
#define DLGC_STATIC 0x0100
#define DLGC_BUTTON 0x2000

// ---- Message boxes ------------------------------------------------------------
#define MB_OK 0x00000000L
// The box type sits in the low nibble, the icon in the next nibble and the default button in the
// one above. MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2 is 0x124, and the masks split it back into
// 4, 0x20 and 0x100. Several icon names share one value.
#define MB_OKCANCEL 0x00000001L
#define MB_ABORTRETRYIGNORE 0x00000002L
#define MB_YESNOCANCEL 0x00000003L
#define MB_YESNO 0x00000004L
#define MB_RETRYCANCEL 0x00000005L
#define MB_ICONHAND 0x00000010L
#define MB_ICONERROR 0x00000010L
#define MB_ICONSTOP 0x00000010L
#define MB_ICONQUESTION 0x00000020L
#define MB_ICONEXCLAMATION 0x00000030L
#define MB_ICONWARNING 0x00000030L
#define MB_ICONASTERISK 0x00000040L
#define MB_ICONINFORMATION 0x00000040L
#define MB_DEFBUTTON1 0x00000000L
#define MB_DEFBUTTON2 0x00000100L
#define MB_DEFBUTTON3 0x00000200L
#define MB_APPLMODAL 0x00000000L
#define MB_SYSTEMMODAL 0x00001000L
#define MB_TASKMODAL 0x00002000L
#define MB_HELP 0x00004000L
#define MB_SETFOREGROUND 0x00010000L
#define MB_TOPMOST 0x00040000L
#define MB_TYPEMASK 0x0000000FL
#define MB_ICONMASK 0x000000F0L
#define MB_DEFMASK 0x00000F00L
// The box is recorded and answered by the automation interface, or, when
// nothing answers it, by the unattended policy (ovx/platform/ui_automation.h).
int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);
int MessageBoxExA(HWND owner, LPCSTR text, LPCSTR caption, UINT type, WORD language);

// ---- Icons, cursors, bitmaps and strings from resources ----------------------------
#define IDI_APPLICATION MAKEINTRESOURCEA(32512)
// These are numeric ids passed as names. IDI_APPLICATION and IDC_ARROW are both 32512, and
// IDI_QUESTION and IDC_WAIT are both 32514; they are told apart by calling LoadIconA or
// LoadCursorA. A null instance asks for the system's own icons and cursors.
#define IDI_HAND MAKEINTRESOURCEA(32513)
#define IDI_ERROR MAKEINTRESOURCEA(32513)
#define IDI_QUESTION MAKEINTRESOURCEA(32514)
#define IDI_EXCLAMATION MAKEINTRESOURCEA(32515)
#define IDI_WARNING MAKEINTRESOURCEA(32515)
#define IDI_ASTERISK MAKEINTRESOURCEA(32516)
#define IDI_INFORMATION MAKEINTRESOURCEA(32516)
#define IDC_ARROW MAKEINTRESOURCEA(32512)
#define IDC_WAIT MAKEINTRESOURCEA(32514)
HICON LoadIconA(HINSTANCE instance, LPCSTR name);
HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR name);
HCURSOR SetCursor(HCURSOR cursor);
int ShowCursor(BOOL show);
BOOL DestroyIcon(HICON icon);
HICON CopyIcon(HICON icon);
struct ICONINFO {
    BOOL fIcon;
    DWORD xHotspot;
    DWORD yHotspot;
    HBITMAP hbmMask;
    HBITMAP hbmColor;
};
BOOL GetIconInfo(HICON icon, ICONINFO* info);
HICON CreateIconIndirect(ICONINFO* info);
HBITMAP LoadBitmapA(HINSTANCE instance, LPCSTR name);
// LoadImageA's type picks the kind of image, and the LR_ flags combine. LR_DEFAULTSIZE uses the
// system size when cx or cy is 0.
#define IMAGE_BITMAP 0
#define IMAGE_ICON 1
#define IMAGE_CURSOR 2
#define LR_DEFAULTCOLOR 0x0000
#define LR_CREATEDIBSECTION 0x2000
#define LR_DEFAULTSIZE 0x0040
#define LR_SHARED 0x8000
HANDLE LoadImageA(HINSTANCE instance, LPCSTR name, UINT type, int cx, int cy, UINT flags);

// ---- Menus ----------------------------------------------------------------------
#define MF_INSERT 0x00000000L
// Several values double up: MF_CHANGE, MF_HILITE and MF_END are all 0x80, MF_APPEND and
// MF_OWNERDRAW are 0x100, and MF_REMOVE and MF_DEFAULT are 0x1000, so the call a flag is passed to
// decides its meaning. MF_INSERT, MF_BYCOMMAND, MF_ENABLED, MF_UNCHECKED and MF_STRING are 0, the
// defaults, and cannot be tested with &.
#define MF_CHANGE 0x00000080L
#define MF_APPEND 0x00000100L
#define MF_DELETE 0x00000200L
#define MF_REMOVE 0x00001000L
#define MF_BYCOMMAND 0x00000000L
#define MF_BYPOSITION 0x00000400L
#define MF_SEPARATOR 0x00000800L
#define MF_ENABLED 0x00000000L
#define MF_GRAYED 0x00000001L
#define MF_DISABLED 0x00000002L
#define MF_UNCHECKED 0x00000000L
#define MF_CHECKED 0x00000008L
#define MF_STRING 0x00000000L
#define MF_POPUP 0x00000010L
#define MF_MENUBARBREAK 0x00000020L
#define MF_MENUBREAK 0x00000040L
#define MF_HILITE 0x00000080L
#define MF_OWNERDRAW 0x00000100L
#define MF_DEFAULT 0x00001000L
#define MF_END 0x00000080L
#define MFS_CHECKED MF_CHECKED
// MFS_GRAYED is 3, MF_GRAYED | MF_DISABLED.
#define MFS_GRAYED 0x00000003L
#define MFS_DISABLED MFS_GRAYED
#define MFS_ENABLED MF_ENABLED
#define MFS_DEFAULT MF_DEFAULT
#define MFT_STRING MF_STRING
#define MFT_SEPARATOR MF_SEPARATOR
#define MFT_RADIOCHECK 0x00000200L
// fMask selects which MENUITEMINFOA fields a call reads or fills; the other fields are left alone.
#define MIIM_STATE 0x00000001
#define MIIM_ID 0x00000002
#define MIIM_SUBMENU 0x00000004
#define MIIM_CHECKMARKS 0x00000008
#define MIIM_TYPE 0x00000010
#define MIIM_DATA 0x00000020
#define MIIM_STRING 0x00000040
#define MIIM_FTYPE 0x00000100
struct MENUITEMINFOA {
    UINT cbSize;
    UINT fMask;
    UINT fType;
    UINT fState;
    UINT wID;
    HMENU hSubMenu;
    HBITMAP hbmpChecked;
    HBITMAP hbmpUnchecked;
    ULONG_PTR dwItemData;
    // When GetMenuItemInfoA is asked for text, dwTypeData is the buffer and cch holds its size on
    // entry and the text length afterwards.
    LPSTR dwTypeData;
    UINT cch;
    HBITMAP hbmpItem;
};
HMENU CreateMenu();
HMENU CreatePopupMenu();
BOOL DestroyMenu(HMENU menu);
BOOL IsMenu(HMENU menu);
HMENU LoadMenuA(HINSTANCE instance, LPCSTR name);
HMENU LoadMenuIndirectA(const void* menuTemplate);
BOOL AppendMenuA(HMENU menu, UINT flags, UINT_PTR idOrPopup, LPCSTR text);
BOOL InsertMenuA(HMENU menu, UINT position, UINT flags, UINT_PTR idOrPopup, LPCSTR text);
BOOL ModifyMenuA(HMENU menu, UINT position, UINT flags, UINT_PTR idOrPopup, LPCSTR text);
BOOL InsertMenuItemA(HMENU menu, UINT item, BOOL byPosition, const MENUITEMINFOA* info);
BOOL GetMenuItemInfoA(HMENU menu, UINT item, BOOL byPosition, MENUITEMINFOA* info);
BOOL SetMenuItemInfoA(HMENU menu, UINT item, BOOL byPosition, const MENUITEMINFOA* info);
BOOL DeleteMenu(HMENU menu, UINT position, UINT flags);
BOOL RemoveMenu(HMENU menu, UINT position, UINT flags);
// Returns the previous check state, or (DWORD)-1 when the item does not exist.
DWORD CheckMenuItem(HMENU menu, UINT item, UINT check);
BOOL CheckMenuRadioItem(HMENU menu, UINT first, UINT last, UINT check, UINT flags);
BOOL EnableMenuItem(HMENU menu, UINT item, UINT enable);
UINT GetMenuState(HMENU menu, UINT item, UINT flags);
int GetMenuItemCount(HMENU menu);
UINT GetMenuItemID(HMENU menu, int position);
HMENU GetSubMenu(HMENU menu, int position);
int GetMenuStringA(HMENU menu, UINT item, LPSTR buffer, int size, UINT flags);
HMENU GetMenu(HWND hwnd);
BOOL SetMenu(HWND hwnd, HMENU menu);
BOOL DrawMenuBar(HWND hwnd);
HMENU GetSystemMenu(HWND hwnd, BOOL revert);
BOOL SetMenuDefaultItem(HMENU menu, UINT item, UINT byPosition);
// TPM_RETURNCMD makes the BOOL result the chosen command id, 0 when nothing is chosen.
#define TPM_LEFTBUTTON 0x0000L
#define TPM_RIGHTBUTTON 0x0002L
#define TPM_LEFTALIGN 0x0000L
#define TPM_CENTERALIGN 0x0004L
#define TPM_RIGHTALIGN 0x0008L
#define TPM_TOPALIGN 0x0000L
#define TPM_NONOTIFY 0x0080L
#define TPM_RETURNCMD 0x0100L
// The popup is recorded and a choice is made by the automation interface
// (none when nothing chooses): posted as WM_COMMAND to the owner, or
// returned with TPM_RETURNCMD.
BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int reserved, HWND owner, const RECT* rect);
BOOL TrackPopupMenuEx(HMENU menu, UINT flags, int x, int y, HWND owner, void* params);

// ---- Standard controls: classes, styles, messages, notifications ------------------
#define WC_BUTTONA "Button"
// Class names of the standard controls for CreateWindowExA; WC_DIALOG is given as an atom number
// rather than a string.
#define WC_STATICA "Static"
#define WC_EDITA "Edit"
#define WC_COMBOBOXA "ComboBox"
#define WC_LISTBOXA "ListBox"
#define WC_DIALOG MAKEINTRESOURCEA(0x8002)  // "#32770"

// Buttons
#define BS_PUSHBUTTON 0x00000000L
// The button type is a number in the low four bits, not a set of flags. BS_AUTORADIOBUTTON (9)
// shares a bit with BS_DEFPUSHBUTTON (1), so compare (style & BS_TYPEMASK) with the wanted type.
#define BS_DEFPUSHBUTTON 0x00000001L
#define BS_CHECKBOX 0x00000002L
#define BS_AUTOCHECKBOX 0x00000003L
#define BS_RADIOBUTTON 0x00000004L
#define BS_3STATE 0x00000005L
#define BS_AUTO3STATE 0x00000006L
#define BS_GROUPBOX 0x00000007L
#define BS_USERBUTTON 0x00000008L
#define BS_AUTORADIOBUTTON 0x00000009L
#define BS_OWNERDRAW 0x0000000BL
#define BS_TYPEMASK 0x0000000FL
#define BS_LEFTTEXT 0x00000020L
#define BS_ICON 0x00000040L
#define BS_BITMAP 0x00000080L
#define BS_LEFT 0x00000100L
#define BS_RIGHT 0x00000200L
// BS_CENTER is BS_LEFT | BS_RIGHT, so mask with BS_CENTER and compare the result against all three
// values.
#define BS_CENTER 0x00000300L
#define BS_PUSHLIKE 0x00001000L
#define BS_MULTILINE 0x00002000L
#define BS_NOTIFY 0x00004000L
#define BS_FLAT 0x00008000L
#define BM_GETCHECK 0x00F0
#define BM_SETCHECK 0x00F1
#define BM_GETSTATE 0x00F2
#define BM_SETSTATE 0x00F3
#define BM_SETSTYLE 0x00F4
#define BM_CLICK 0x00F5
#define BM_GETIMAGE 0x00F6
#define BM_SETIMAGE 0x00F7
#define BST_UNCHECKED 0x0000
#define BST_CHECKED 0x0001
#define BST_INDETERMINATE 0x0002
#define BST_PUSHED 0x0004
#define BST_FOCUS 0x0008
// Button notifications arrive in WM_COMMAND, with the code in HIWORD(wParam), the control id in
// LOWORD(wParam) and the control's window in lParam. BN_SETFOCUS and BN_KILLFOCUS come only with
// BS_NOTIFY.
#define BN_CLICKED 0
#define BN_DOUBLECLICKED 5
#define BN_SETFOCUS 6
#define BN_KILLFOCUS 7

// Statics
#define SS_LEFT 0x00000000L
// As with buttons, static types are numbers in the five bits of SS_TYPEMASK. SS_ETCHEDVERT (0x11)
// also has SS_CENTER's bit, so compare the masked value.
#define SS_CENTER 0x00000001L
#define SS_RIGHT 0x00000002L
#define SS_ICON 0x00000003L
#define SS_BLACKRECT 0x00000004L
#define SS_GRAYRECT 0x00000005L
#define SS_WHITERECT 0x00000006L
#define SS_BLACKFRAME 0x00000007L
#define SS_GRAYFRAME 0x00000008L
#define SS_WHITEFRAME 0x00000009L
#define SS_SIMPLE 0x0000000BL
#define SS_LEFTNOWORDWRAP 0x0000000CL
#define SS_OWNERDRAW 0x0000000DL
#define SS_BITMAP 0x0000000EL
#define SS_ETCHEDHORZ 0x00000010L
#define SS_ETCHEDVERT 0x00000011L
#define SS_ETCHEDFRAME 0x00000012L
#define SS_TYPEMASK 0x0000001FL
#define SS_NOPREFIX 0x00000080L
#define SS_NOTIFY 0x00000100L
#define SS_CENTERIMAGE 0x00000200L
#define SS_SUNKEN 0x00001000L
#define STM_SETICON 0x0170
#define STM_GETICON 0x0171
#define STM_SETIMAGE 0x0172
#define STM_GETIMAGE 0x0173
#define STN_CLICKED 0
#define STN_DBLCLK 1

// Edits
#define ES_LEFT 0x0000L
#define ES_CENTER 0x0001L
#define ES_RIGHT 0x0002L
#define ES_MULTILINE 0x0004L
#define ES_UPPERCASE 0x0008L
#define ES_LOWERCASE 0x0010L
#define ES_PASSWORD 0x0020L
#define ES_AUTOVSCROLL 0x0040L
#define ES_AUTOHSCROLL 0x0080L
#define ES_NOHIDESEL 0x0100L
#define ES_READONLY 0x0800L
#define ES_WANTRETURN 0x1000L
#define ES_NUMBER 0x2000L
// EM_GETSEL answers with the selection start in the low word and the end in the high word.
// EM_LIMITTEXT and EM_SETLIMITTEXT are one message.
#define EM_GETSEL 0x00B0
#define EM_SETSEL 0x00B1
#define EM_SCROLLCARET 0x00B7
#define EM_GETMODIFY 0x00B8
#define EM_SETMODIFY 0x00B9
#define EM_GETLINECOUNT 0x00BA
#define EM_LINEINDEX 0x00BB
#define EM_LINELENGTH 0x00C1
#define EM_REPLACESEL 0x00C2
#define EM_GETLINE 0x00C4
#define EM_LIMITTEXT 0x00C5
#define EM_SETLIMITTEXT 0x00C5
#define EM_LINEFROMCHAR 0x00C9
#define EM_SETREADONLY 0x00CF
#define EM_GETLIMITTEXT 0x00D5
// Edit notifications come in WM_COMMAND like the button ones. EN_UPDATE comes before the changed
// text is shown, and EN_CHANGE after.
#define EN_SETFOCUS 0x0100
#define EN_KILLFOCUS 0x0200
#define EN_CHANGE 0x0300
#define EN_UPDATE 0x0400
#define EN_MAXTEXT 0x0501

// List boxes
#define LBS_NOTIFY 0x0001L
#define LBS_SORT 0x0002L
#define LBS_NOREDRAW 0x0004L
#define LBS_MULTIPLESEL 0x0008L
#define LBS_OWNERDRAWFIXED 0x0010L
#define LBS_HASSTRINGS 0x0040L
#define LBS_USETABSTOPS 0x0080L
#define LBS_NOINTEGRALHEIGHT 0x0100L
#define LBS_EXTENDEDSEL 0x0800L
#define LBS_DISABLENOSCROLL 0x1000L
#define LBS_NOSEL 0x4000L
// LBS_STANDARD carries WS_VSCROLL and WS_BORDER too, giving a bordered, scrolling, sorted list
// that notifies its parent.
#define LBS_STANDARD (LBS_NOTIFY | LBS_SORT | WS_VSCROLL | WS_BORDER)
#define LB_ADDSTRING 0x0180
#define LB_INSERTSTRING 0x0181
#define LB_DELETESTRING 0x0182
#define LB_RESETCONTENT 0x0184
#define LB_SETSEL 0x0185
#define LB_SETCURSEL 0x0186
#define LB_GETSEL 0x0187
#define LB_GETCURSEL 0x0188
#define LB_GETTEXT 0x0189
#define LB_GETTEXTLEN 0x018A
#define LB_GETCOUNT 0x018B
#define LB_SELECTSTRING 0x018C
#define LB_GETTOPINDEX 0x018E
#define LB_FINDSTRING 0x018F
#define LB_GETSELCOUNT 0x0190
#define LB_GETSELITEMS 0x0191
#define LB_SETTABSTOPS 0x0192
#define LB_SETTOPINDEX 0x0197
#define LB_GETITEMRECT 0x0198
#define LB_GETITEMDATA 0x0199
#define LB_SETITEMDATA 0x019A
#define LB_SETITEMHEIGHT 0x01A0
#define LB_GETITEMHEIGHT 0x01A1
#define LB_FINDSTRINGEXACT 0x01A2
#define LB_SETHORIZONTALEXTENT 0x0194
// List box messages answer LB_ERR (-1) for an invalid index or no selection, and LB_ERRSPACE when
// out of memory. The notification LBN_ERRSPACE is -2 while CBN_ERRSPACE is -1, so the two
// controls' codes cannot be handled as one.
#define LB_OKAY 0
#define LB_ERR (-1)
#define LB_ERRSPACE (-2)
#define LBN_ERRSPACE (-2)
#define LBN_SELCHANGE 1
#define LBN_DBLCLK 2
#define LBN_SELCANCEL 3
#define LBN_SETFOCUS 4
#define LBN_KILLFOCUS 5

// Combo boxes
#define CBS_SIMPLE 0x0001L
// The combo type is the low two bits. CBS_DROPDOWNLIST (3) contains both other types' bits, so
// mask with 3 before comparing.
#define CBS_DROPDOWN 0x0002L
#define CBS_DROPDOWNLIST 0x0003L
#define CBS_OWNERDRAWFIXED 0x0010L
#define CBS_AUTOHSCROLL 0x0040L
#define CBS_SORT 0x0100L
#define CBS_HASSTRINGS 0x0200L
#define CBS_NOINTEGRALHEIGHT 0x0400L
#define CB_GETEDITSEL 0x0140
#define CB_LIMITTEXT 0x0141
#define CB_SETEDITSEL 0x0142
#define CB_ADDSTRING 0x0143
#define CB_DELETESTRING 0x0144
#define CB_GETCOUNT 0x0146
#define CB_GETCURSEL 0x0147
#define CB_GETLBTEXT 0x0148
#define CB_GETLBTEXTLEN 0x0149
#define CB_INSERTSTRING 0x014A
#define CB_RESETCONTENT 0x014B
#define CB_FINDSTRING 0x014C
#define CB_SELECTSTRING 0x014D
#define CB_SETCURSEL 0x014E
#define CB_SHOWDROPDOWN 0x014F
#define CB_GETITEMDATA 0x0150
#define CB_SETITEMDATA 0x0151
#define CB_GETDROPPEDCONTROLRECT 0x0152
#define CB_SETITEMHEIGHT 0x0153
#define CB_GETITEMHEIGHT 0x0154
#define CB_GETDROPPEDSTATE 0x0157
#define CB_FINDSTRINGEXACT 0x0158
#define CB_SETDROPPEDWIDTH 0x0160
// CB_ERR and CB_ERRSPACE mirror the list box results.
#define CB_OKAY 0
#define CB_ERR (-1)
#define CB_ERRSPACE (-2)
#define CBN_ERRSPACE (-1)
// CBN_SELENDOK and CBN_SELENDCANCEL tell whether a drop-down selection was accepted; CBN_SELCHANGE
// can come before either.
#define CBN_SELCHANGE 1
#define CBN_DBLCLK 2
#define CBN_SETFOCUS 3
#define CBN_KILLFOCUS 4
#define CBN_EDITCHANGE 5
#define CBN_EDITUPDATE 6
#define CBN_DROPDOWN 7
#define CBN_CLOSEUP 8
#define CBN_SELENDOK 9
#define CBN_SELENDCANCEL 10

// Scroll bars (recorded, not drawn)
#define SB_HORZ 0
// SB_CTL addresses a scroll bar control itself, with hwnd being the control; SB_BOTH applies to
// ShowScrollBar.
#define SB_VERT 1
#define SB_CTL 2
#define SB_BOTH 3
int SetScrollPos(HWND hwnd, int bar, int pos, BOOL redraw);
int GetScrollPos(HWND hwnd, int bar);
BOOL SetScrollRange(HWND hwnd, int bar, int minPos, int maxPos, BOOL redraw);
BOOL ShowScrollBar(HWND hwnd, int bar, BOOL show);

// ---- Clipboard-free text helpers of user32 ------------------------------------------
int wsprintfA(LPSTR buffer, LPCSTR format, ...);
// Converts the text in place and returns the same pointer.
LPSTR CharUpperA(LPSTR text);
LPSTR CharLowerA(LPSTR text);
// Steps one character forward. At the terminating zero it returns the same pointer, so a loop
// built on it stops at the end.
LPSTR CharNextA(LPCSTR text);
