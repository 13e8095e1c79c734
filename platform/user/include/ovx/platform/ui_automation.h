#pragma once
// The automation interface of the window system, for tests and unattended
// runs: find windows and controls, read and change their states as a user
// would (with the notifications a user's action gives), answer message
// boxes and common dialogs, drive modal dialogs from inside their loops,
// pump messages for a span of clock time, and render any window to PNG.
// Nothing in the system's code knows whether a person or a script answers.

#include <win/user.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ovx::ui {

// ---- Finding ----------------------------------------------------------------------
std::vector<HWND> TopWindows();                          // z-order, topmost first
HWND FindTopWindow(const std::string& caption);          // exact caption, hidden ones too
HWND FindDialogByTemplate(int templateId);               // a dialog made from that resource id
int TemplateIdOf(HWND dialog);                           // 0 when not made from a resource id
HWND FindControl(HWND parent, int id);                   // searched through child dialogs too
HWND FindControlByText(HWND parent, const std::string& text);  // "&" marks are ignored
std::string ClassOf(HWND hwnd);

// ---- States, as a user changes them ---------------------------------------------------------
std::string Text(HWND hwnd);
// Edits and combo boxes: replaces the text as typing would (EN_CHANGE / CBN_EDITCHANGE).
void SetText(HWND hwnd, const std::string& text);
void Type(HWND hwnd, const std::string& text);  // WM_CHAR per character, focus on the control
// A key goes through the dialog manager of the control's dialog (Enter, Escape, Tab...).
void Key(HWND hwnd, int virtualKey, bool shift = false, bool control = false);
void Click(HWND hwnd);  // buttons: BM_CLICK; other windows: a left click at the middle
bool IsChecked(HWND hwnd);
void Check(HWND hwnd, bool checked);  // clicks when the state differs
bool IsEnabled(HWND hwnd);
bool IsVisible(HWND hwnd);
// List boxes, combo boxes and list views: choose as a user would (with the
// selection-change notification); false when no such item.
bool Choose(HWND hwnd, const std::string& itemText);
bool ChooseIndex(HWND hwnd, int index);
int Selection(HWND hwnd);
std::vector<std::string> Items(HWND hwnd);  // list views: their rows, columns joined by '\t'

// ---- Mouse --------------------------------------------------------------------------------
// Client coordinates of `hwnd`; keys are MK_ flags (MK_SHIFT, MK_CONTROL).
void MouseMessage(HWND hwnd, UINT message, int x, int y, WPARAM keys = 0);
void ClickAt(HWND hwnd, int x, int y, WPARAM keys = 0);
void DoubleClickAt(HWND hwnd, int x, int y, WPARAM keys = 0);
// The window under a screen point gets the click (in its own coordinates).
HWND ClickScreen(POINT screen, WPARAM keys = 0);
// A press on the close box at the right end of a top-level window's caption
// (WM_NCLBUTTONDOWN with HTCLOSE).
void ClickCloseBox(HWND window);
// WM_HELP for a control, with the mouse at a screen point.
void Help(HWND control, POINT mouse);

// ---- Message boxes ---------------------------------------------------------------------------
struct MessageBoxRecord {
    HWND owner = nullptr;
    std::string text;
    std::string caption;
    UINT type = 0;
    int answer = 0;  // 0 while the box is open
};
enum class MessageBoxPolicy {
    DefaultButton,  // unattended: each box is answered at once with its default button
    Wait,           // the box stays open (its loop pumps) until something answers it
};
void SetMessageBoxPolicy(MessageBoxPolicy policy);
// Answers given in order to the next boxes, before the policy applies.
void QueueMessageBoxAnswer(int answer);
// Asked first for every box; returns the answer, or 0 to fall through.
void SetMessageBoxHandler(std::function<int(const MessageBoxRecord&)> handler);
std::vector<MessageBoxRecord> MessageBoxes();
void ClearMessageBoxes();
HWND OpenMessageBox();                 // the innermost box still open, else null
void AnswerMessageBox(HWND box, int answer);

// ---- Dialogs ------------------------------------------------------------------------------------
// Called on the dialog's thread from inside its message loop, once for each
// dialog created (modal or modeless) after WM_INITDIALOG.
void OnDialog(std::function<void(HWND dialog)> handler);
void ClearDialogHandlers();

// ---- Common dialogs, menus, tray icons ----------------------------------------------------------------
// The next open-file dialog gets this answer (a Windows path), or is cancelled (nullopt).
void QueueOpenFileAnswer(std::optional<std::string> path);
// The next folder browser gets this answer, or is cancelled.
void QueueFolderAnswer(std::optional<std::string> path);
// The next print dialog is confirmed (OK, with the printer) or cancelled.
void QueuePrintDialogAnswer(bool ok);
struct CommonDialogRecord {
    std::string kind;  // "open", "folder", "print"
    std::string title;
    std::string answer;
    bool ok = false;
};
std::vector<CommonDialogRecord> CommonDialogs();
std::vector<std::string> PrintedDocuments();  // host paths of the PDFs written

// The next popup menu chooses this command (0: dismissed).
void QueuePopupMenuChoice(UINT command);
struct PopupRecord {
    HMENU menu;
    HWND owner;
    POINT at;
    UINT chosen;
};
std::vector<PopupRecord> PopupMenus();

struct TrayIconRecord {
    HWND hwnd = nullptr;
    UINT id = 0;
    UINT callbackMessage = 0;
    HICON icon = nullptr;
    std::string tip;
};
std::vector<TrayIconRecord> TrayIcons();
// Sends the icon's callback message with a mouse message (WM_LBUTTONDBLCLK...).
bool SendTrayMouse(HWND hwnd, UINT id, UINT mouseMessage);

// The ExitWindowsEx requests of this process (their flags), oldest first.
std::vector<UINT> ExitWindowsRequests();
void ClearExitWindowsRequests();

// ---- Message loop and clock ---------------------------------------------------------------------
// Handles everything pending on this thread (dialogs through their dialog manager).
void PumpPending();
// Pumps this thread's messages until `condition` holds or `clockMs` of
// platform time have passed (a manual clock is advanced meanwhile, in steps
// of 10 ms). Returns whether the condition held.
bool RunUntil(const std::function<bool()>& condition, std::uint64_t clockMs);
void RunFor(std::uint64_t clockMs);

// ---- Screen, GDI and pictures ------------------------------------------------------------------------
void SetScreenSize(int width, int height);
// A palette device reports 8 bits per pixel and RC_PALETTE in its raster caps.
void SetPaletteDevice(bool palette);
// The colour depth the screen reports (BITSPIXEL) when it has no palette; 32 unless set.
void SetScreenColorDepth(int bitsPerPixel);
long LiveGdiObjects();  // pens, brushes, fonts, bitmaps, palettes, regions and DCs not yet deleted
// Paints the window (and its children) and writes it, frame and caption
// included, as a 24-bit PNG file (a host path). False on failure.
bool RenderToPng(HWND hwnd, const std::string& hostPath);

}  // namespace ovx::ui
