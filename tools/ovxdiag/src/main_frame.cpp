/*
 * Builds and runs the utility's main window: a fixed-size window over the middle of the screen, a
 * background bitmap painted once into a memory DC, a check button, and the remote device session.
 * A one-shot timer set in the constructor opens the installation selection once the message loop
 * runs; the check button runs the wizard sheet. WindowProc routes messages through the object
 * stored in the window's user data, and OnDestroy releases the session, the firmware folder and
 * the GDI objects once, whichever of WM_DESTROY and the destructor comes first.
 */
#include "main_frame.h"

#include "about_dialog.h"
#include "resource_ids.h"
#include "ui_text.h"
#include "windows_version.h"

#include <ovxservice/firmware_lookup.h>
#include <ovxservice/font_resource.h>
#include <ovxservice/installation.h>
#include <ovxservice/remote_failure.h>
#include <ovxservice/select_install_dialog.h>
#include <ovxservice/service_resources.h>

#include <ovx/settings/module_state.h>
#include <win/commctrl.h>

#include <algorithm>

namespace ovxdiag {
namespace {

// The Program menu as the resource builds it: "&Start" and a separator.
constexpr int kProgramMenuPosition = 1;
// OnStartTimer appends the Configuration item only while the menu holds exactly these items, so a
// repeated selection does not add it twice.
constexpr int kProgramMenuItems = 2;

SIZE Measure(HDC dc, const std::string& text) {
    SIZE size{};
    GetTextExtentPoint32A(dc, text.c_str(), static_cast<int>(text.size()), &size);
    return size;
}

void Out(HDC dc, int x, int y, const std::string& text) { TextOutA(dc, x, y, text.c_str(), static_cast<int>(text.size())); }

}  // namespace

DiagMainFrame::DiagMainFrame() {
    InitCommonControls();
    screenWidth_ = GetSystemMetrics(SM_CXSCREEN);
    screenHeight_ = GetSystemMetrics(SM_CYSCREEN);
    brush_ = CreateSolidBrush(kBackgroundColour);
    const int w = screenWidth_, h = screenHeight_;
    HMENU menu = LoadMenuA(ovx::settings::CurrentResourceHandle(), "MAINMENU");
    const std::string title = UiString(IDS_TITLE, "Check your OVX system configuration");
    // With a 1024 by 768 screen the window sits at (170, 192) and is 683 by 384, the size taken
    // between the rounded edges; `this` is the creation parameter WindowProc stores at
    // WM_NCCREATE.
    window_ = CreateWindowExA(0, kMainWindowClass, title.c_str(), WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU, w / 6, h / 4,
                              5 * w / 6 - w / 6, 3 * h / 4 - h / 4, nullptr, menu, ovx::settings::ModuleInstance(), this);
    if (!window_) {
        // A menu is owned by a window only once the window exists, so on failure it is destroyed
        // here.
        if (menu) DestroyMenu(menu);
        return;
    }

    // The background: a bitmap of the screen's size, painted once.
    HDC windowDc = GetDC(window_);
    memoryDc_ = CreateCompatibleDC(windowDc);
    background_ = CreateCompatibleBitmap(windowDc, w, h);
    ReleaseDC(window_, windowDc);
    // The original bitmap is kept so OnDestroy can reselect it before deleting the DC.
    previousBitmap_ = SelectObject(memoryDc_, background_);
    const RECT all{0, 0, w, h};
    FillRect(memoryDc_, &all, brush_);

    const std::string check = UiString(IDS_CHECK_BUTTON, "Check OVX USB System");
    // Created with zero size; OnPaint places and sizes it on every paint.
    checkButton_ = CreateWindowExA(0, "Button", check.c_str(), WS_CHILD | WS_VISIBLE | BS_DEFPUSHBUTTON, 0, 0, 0, 0,
                                   window_, reinterpret_cast<HMENU>(static_cast<UINT_PTR>(ID_CHECK)),
                                   ovx::settings::ModuleInstance(), nullptr);

    // Registers this sheet as the wizard's global one; OnDestroy clears it only while it is still
    // this sheet.
    SetTheWizardSheet(&sheet_);
    try {
        device_ = std::make_unique<ovxservice::RemoteDevice>(ovxservice::kRemoteId);
    } catch (const ovxservice::RemoteFailure&) {
        // The remote is there but does not answer its identification: the
        // utility goes on with an unopened session (revision 0).
        device_ = std::make_unique<ovxservice::RemoteDevice>();
    }
    SetTimer(window_, kSelectionTimer, kSelectionDelayMs, nullptr);
}

DiagMainFrame::~DiagMainFrame() {
    // DestroyWindow sends WM_DESTROY, which already runs OnDestroy; the call after it then returns
    // at once through destroyed_.
    if (window_ && IsWindow(window_)) DestroyWindow(window_);
    OnDestroy();
}

HMENU DiagMainFrame::ProgramMenu() const { return GetSubMenu(GetMenu(window_), kProgramMenuPosition); }

void DiagMainFrame::OnStartTimer(UINT_PTR timer) {
    // Each timer fires once: it is killed before the modal dialog so it cannot fire again while
    // the dialog runs.
    KillTimer(window_, timer);
    if (timer == kSelectionTimer) {
        ovxservice::SelectInstallDialog selection(device_.get());
        if (selection.DoModal(window_) == IDOK) {
            HMENU program = ProgramMenu();
            if (program && GetMenuItemCount(program) == kProgramMenuItems) {
                const std::string item = UiString(IDS_CONFIGURATION_ITEM, "Configuration");
                AppendMenuA(program, MF_STRING, ID_CONFIGURATION, item.c_str());
            }
        }
        const int deviceType = ovxservice::Installation().deviceType;
        // The warning is shown whether or not the selection was confirmed, for any device type
        // other than none or the current remote.
        if (deviceType != ovxservice::kNoSystemDevice && deviceType != ovxservice::kCurrentRemote) {
            const std::string text =
                UiString(IDS_DRIVER_NOT_SUPPORTED, "Detected device driver is not supported by Diagnostic Utility.\n"
                                                   "Only OVX software configuration will be checked.");
            const std::string caption = UiString(IDS_UTILITY_WARNING, "Diagnostic Utility Warning");
            MessageBoxA(window_, text.c_str(), caption.c_str(), MB_OK | MB_ICONEXCLAMATION);
        }
    }
    InvalidateRect(window_, nullptr, TRUE);
}

void DiagMainFrame::OnCheck() {
    const int family = DetectWindowsVersion();
    if (family != kWindows98OrMe && family != kWindowsNt5OrLater) {
        const std::string text =
            UiString(IDS_SYSTEM_NOT_SUPPORTED, "This configuration is not supported by your version of Diagnostic Utility.");
        const std::string caption = UiString(IDS_UTILITY_ERROR, "Diagnostic Utility Error");
        MessageBoxA(window_, text.c_str(), caption.c_str(), MB_OK | MB_ICONSTOP);
        return;
    }
    const unsigned pages = ovxservice::GetInstallationKind() == ovxservice::kKindNetwork ? kPlainInstallationPages
                                                                                          : kOtherInstallationPages;
    sheet_.Run(window_, pages);
    InvalidateRect(window_, nullptr, TRUE);
}

void DiagMainFrame::OnCommand(UINT command) {
    switch (command) {
    case ID_FILE_EXIT: SendMessageA(window_, WM_CLOSE, 0, 0); break;
    case ID_CHECK: OnCheck(); break;
    case ID_HELP_ABOUT: AboutDialog().DoModal(window_); break;
    // The Configuration item reopens the installation selection through the same timer path.
    case ID_CONFIGURATION: SetTimer(window_, kSelectionTimer, kSelectionDelayMs, nullptr); break;
    default: break;
    }
}

void DiagMainFrame::OnPaint() {
    PAINTSTRUCT paint{};
    HDC dc = BeginPaint(window_, &paint);
    if (!dc) return;
    RECT client{};
    GetClientRect(window_, &client);
    const int W = client.right, H = client.bottom;
    BitBlt(dc, 0, 0, W, H, memoryDc_, 0, 0, SRCCOPY);

    HFONT font = nullptr;
    HGDIOBJ previousFont = nullptr;
    if (ovxservice::LoadFontResource(&font, IDF_FONT_ARIAL_BOLD)) previousFont = SelectObject(dc, font);
    SetBkColor(dc, kBackgroundColour);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(0, 0, 0));
    // Rows are tenths of the client height: with H = 400, a = 40, so the lines sit at 40, 120 and
    // 160, the rule at 80 and the button at 320.
    const int a = H / 10;
    const std::string lines[] = {
        UiString(IDS_WELCOME, "Welcome to the Tamvik Technologies Diagnostic Utility"),
        UiString(IDS_WELCOME_HINT1, "Before clicking the Check button, make sure the proper"),
        UiString(IDS_WELCOME_HINT2, "hardware is connected to your computer"),
    };
    const int rows[] = {a, 3 * a, 4 * a};
    int firstWidth = 0;
    for (int i = 0; i < 3; ++i) {
        // Widths are capped at the client width, so a line wider than the window starts at x 0
        // rather than at a negative position.
        const int width = std::min<int>(Measure(dc, lines[i]).cx, W);
        if (i == 0) firstWidth = width;
        Out(dc, (W - width) / 2, rows[i], lines[i]);
    }
    MoveToEx(dc, (W - firstWidth) / 2, 2 * a, nullptr);
    LineTo(dc, (W + firstWidth) / 2, 2 * a);

    const SIZE check = Measure(dc, UiString(IDS_CHECK_BUTTON, "Check OVX USB System"));
    // The button is twice the caption's measured size in each direction, its width also capped at
    // the client width.
    const int buttonWidth = std::min<int>(2 * check.cx, W);
    MoveWindow(checkButton_, (W - buttonWidth) / 2, 8 * a, buttonWidth, 2 * check.cy, TRUE);
    ShowWindow(checkButton_, SW_SHOW);
    // The original font is reselected before the loaded one is deleted, as a GDI object must not
    // be deleted while selected into a DC.
    if (previousFont) SelectObject(dc, previousFont);
    if (font) DeleteObject(font);
    EndPaint(window_, &paint);
}

// The remote is restarted and the extracted firmware deleted before the
// window's own objects go.
void DiagMainFrame::OnDestroy() {
    // Guards the second call, from the destructor after WM_DESTROY already ran it.
    if (destroyed_) return;
    destroyed_ = true;
    device_.reset();
    const std::string firmware = ovxservice::TempFirmwareFolder();
    if (!firmware.empty()) ovxservice::DeleteTempFolder(firmware);
    if (TheWizardSheet() == &sheet_) SetTheWizardSheet(nullptr);
    if (brush_) DeleteObject(brush_);
    brush_ = nullptr;
    if (memoryDc_) {
        SelectObject(memoryDc_, previousBitmap_);
        DeleteDC(memoryDc_);
        memoryDc_ = nullptr;
    }
    if (background_) DeleteObject(background_);
    background_ = nullptr;
    checkButton_ = nullptr;  // a child: destroyed with the window
}

LRESULT CALLBACK DiagMainFrame::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Null before WM_NCCREATE stores the creation parameter and after WM_DESTROY clears it, so
    // every handler checks it.
    auto* self = reinterpret_cast<DiagMainFrame*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    switch (message) {
    case WM_NCCREATE: {
        auto* create = reinterpret_cast<CREATESTRUCTA*>(lParam);
        SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        return DefWindowProcA(window, message, wParam, lParam);
    }
    case WM_COMMAND:
        if (self) self->OnCommand(LOWORD(wParam));
        return 0;
    case WM_TIMER:
        if (self) self->OnStartTimer(wParam);
        return 0;
    case WM_PAINT:
        // Before the memory DC exists, or after OnDestroy, painting falls to DefWindowProcA.
        if (self && self->memoryDc_) {
            self->OnPaint();
            return 0;
        }
        break;
    case WM_MOVE:
    // The whole window is repainted on a move or resize so the centred text and button are laid
    // out again.
    case WM_SIZE: InvalidateRect(window, nullptr, TRUE); return 0;
    case WM_CTLCOLORSTATIC:
        SetBkColor(reinterpret_cast<HDC>(wParam), kBackgroundColour);
        // Static controls also get the background colour behind their text before sharing the
        // brush with the other control kinds.
        [[fallthrough]];
    case WM_CTLCOLORBTN:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORSCROLLBAR:
        if (self && self->brush_) return reinterpret_cast<LRESULT>(self->brush_);
        break;
    case WM_DEVICECHANGE: return TRUE;
    case WM_DESTROY:
        if (self) {
            self->OnDestroy();
            // Clearing window_ keeps the destructor from destroying the window a second time.
            self->window_ = nullptr;
        }
        SetWindowLongPtrA(window, GWLP_USERDATA, 0);
        PostQuitMessage(0);
        return 0;
    default: break;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace ovxdiag
