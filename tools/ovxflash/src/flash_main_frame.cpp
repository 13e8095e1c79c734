/*
 * Shows the programmer's main window: instruction text, a reprogram button and a Program menu
 * listing the firmware images the driver interface holds. The menu is rebuilt whenever it opens,
 * and the checked item's text, kept in revisionText_, sets the button's label and the image
 * OnReprogramTimer extracts before running the Reprogramming dialog. WindowProc routes messages to
 * the instance stored in the window's user data from WM_CREATE to WM_DESTROY.
 */
#include "flash_main_frame.h"

#include "flash_command_line.h"
#include "flash_resources.h"
#include "flash_strings.h"
#include "reprogram_dialog.h"

#include <ovxservice/firmware_files.h>
#include <ovxservice/verify.h>

#include <ovxusb/firmware_files.h>
#include <win/kernel.h>
#include <win/resources.h>

#include <algorithm>
#include <cstdio>

namespace ovxflash {
namespace {

constexpr UINT_PTR kReprogramTimer = 1;
// OnReprogram only starts this timer; the reprogramming runs from WM_TIMER after the command
// handler has returned.
constexpr UINT kReprogramDelayMs = 100;
// The revision items follow "Program" and a separator.
constexpr int kProgramMenuPosition = 1;
constexpr int kFirstRevisionItem = 2;
constexpr int kFirstRevision = 19;
constexpr int kLastRevision = 99;
// Once this many items are there, the first missing image ends the scan.
constexpr int kRevisionItemsWanted = ID_REVISION_LAST - ID_REVISION_FIRST + 1;
constexpr const char* kVersionText = "%d.%d.%d.%d";
constexpr int kVersion[4] = {4, 5, 0, 99};


INT_PTR CALLBACK AboutProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    // Returning TRUE lets the system focus the default control.
    case WM_INITDIALOG: {
        char version[64];
        std::snprintf(version, sizeof version, kVersionText, kVersion[0], kVersion[1], kVersion[2], kVersion[3]);
        SetDlgItemTextA(dialog, IDC_ABOUT_VERSION, version);
        return TRUE;
    }
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
            EndDialog(dialog, LOWORD(wParam));
            return TRUE;
        }
        break;
    default: break;
    }
    return FALSE;
}

// Draws a line of text centred on the client's width with its middle at y.
void CentredText(HDC dc, const RECT& client, int y, const std::string& text) {
    SIZE size{};
    GetTextExtentPoint32A(dc, text.c_str(), static_cast<int>(text.size()), &size);
    // A 200-wide text in a 600-wide client starts at x 200; y is lifted by half the text's height.
    TextOutA(dc, (client.right - size.cx) / 2, y - size.cy / 2, text.c_str(), static_cast<int>(text.size()));
}

}  // namespace

FlashMainFrame::FlashMainFrame(HINSTANCE instance, HFONT font) : instance_(instance), font_(font) {}

FlashMainFrame::~FlashMainFrame() {
    // window_ is null after WM_DESTROY, so a window the user closed is not destroyed twice.
    if (window_ && IsWindow(window_)) DestroyWindow(window_);
    if (backingDc_) {
        // The original bitmap goes back first, since a bitmap still selected into a DC cannot be
        // deleted.
        SelectObject(backingDc_, backingOld_);
        DeleteDC(backingDc_);
    }
    if (backing_) DeleteObject(backing_);
}

bool FlashMainFrame::RegisterWindowClass(HINSTANCE instance) {
    WNDCLASSA wc{};
    if (GetClassInfoA(instance, kFrameClass, &wc)) return true;
    wc.lpfnWndProc = WindowProc;
    wc.hInstance = instance;
    wc.hIcon = LoadIconA(instance, "file_icon");
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    wc.lpszClassName = kFrameClass;
    return RegisterClassA(&wc) != 0;
}

bool FlashMainFrame::Create() {
    const int screenWidth = GetSystemMetrics(SM_CXSCREEN);
    const int screenHeight = GetSystemMetrics(SM_CYSCREEN);
    HMENU menu = LoadMenuA(instance_, "MAINMENU");
    const std::string title = UiText(IDS_FRAME_TITLE);
    // On a 1200 x 900 screen the window is 800 x 450 at (200, 225). Passing this lets WindowProc
    // bind the window to this object in WM_CREATE.
    window_ = CreateWindowExA(0, kFrameClass, title.c_str(), WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU,
                              screenWidth / 6, screenHeight / 4, screenWidth * 4 / 6, screenHeight / 2, nullptr, menu,
                              instance_, this);
    if (!window_) {
        // A menu not attached to a window is not destroyed with it.
        if (menu) DestroyMenu(menu);
        return false;
    }
    programMenu_ = menu ? GetSubMenu(menu, kProgramMenuPosition) : nullptr;

    // A white picture of the screen's size backs the painting.
    HDC screen = GetDC(window_);
    backingDc_ = CreateCompatibleDC(screen);
    backing_ = CreateCompatibleBitmap(screen, screenWidth, screenHeight);
    ReleaseDC(window_, screen);
    if (backingDc_ && backing_) {
        backingOld_ = SelectObject(backingDc_, backing_);
        PatBlt(backingDc_, 0, 0, screenWidth, screenHeight, WHITENESS);
    }

    // OnPaint gives the button its real size, place and label.
    button_ = CreateWindowExA(0, "BUTTON", UiText(IDS_REPROGRAM).c_str(), WS_CHILD | WS_VISIBLE | BS_DEFPUSHBUTTON, 0, 0,
                              10, 10, window_, reinterpret_cast<HMENU>(static_cast<UINT_PTR>(ID_REPROGRAM)),
                              instance_, nullptr);
    // Filling the items, and checking one, before showing gives the first paint a revision for the
    // label.
    FillRevisionItems();
    ShowWindow(window_, SW_SHOW);
    UpdateWindow(window_);
    return true;
}

LRESULT CALLBACK FlashMainFrame::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Messages before WM_CREATE find no pointer yet and go to DefWindowProcA.
    auto* self = reinterpret_cast<FlashMainFrame*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    if (message == WM_CREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTA*>(lParam);
        self = static_cast<FlashMainFrame*>(create->lpCreateParams);
        SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        // Set here already, so messages sent before CreateWindowExA returns can use window_.
        if (self) self->window_ = window;
        return 0;
    }
    if (!self) return DefWindowProcA(window, message, wParam, lParam);
    return self->Handle(message, wParam, lParam);
}

LRESULT FlashMainFrame::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_PAINT: OnPaint(); return 0;
    case WM_MOVE:
    case WM_SIZE: InvalidateRect(window_, nullptr, TRUE); return 0;
    case WM_CTLCOLORSTATIC: return reinterpret_cast<LRESULT>(GetStockObject(WHITE_BRUSH));
    case WM_INITMENUPOPUP:
        // Opening the Program menu rescans, so its list follows the images present at that moment.
        if (reinterpret_cast<HMENU>(wParam) == programMenu_) FillRevisionItems();
        return 0;
    case WM_TIMER:
        if (wParam == kReprogramTimer) OnReprogramTimer();
        return 0;
    case WM_DEVICECHANGE: return TRUE;
    case WM_COMMAND: OnCommand(LOWORD(wParam)); return 0;
    case WM_DESTROY:
        // Cleared user data sends later messages to DefWindowProcA, and a null window_ keeps the
        // destructor from destroying the window again.
        SetWindowLongPtrA(window_, GWLP_USERDATA, 0);
        window_ = nullptr;
        PostQuitMessage(0);
        return 0;
    default: return DefWindowProcA(window_, message, wParam, lParam);
    }
}

void FlashMainFrame::OnCommand(UINT command) {
    switch (command) {
    case ID_FILE_EXIT: PostMessageA(window_, WM_CLOSE, 0, 0); return;
    case ID_REPROGRAM: OnReprogram(); return;
    case ID_HELP_ABOUT: OnAbout(); return;
    case ID_VERIFY: ovxservice::VerifyFirmware(window_); return;
    default: break;
    }
    // Every item of the scan answers, also past the fifteenth.
    if (command >= ID_REVISION_FIRST && command < ID_REVISION_FIRST + static_cast<UINT>(revisionItems_))
        ChooseRevision(command);
}

void FlashMainFrame::FillRevisionItems() {
    if (!programMenu_) return;
    // Deleting from the last position down keeps lower positions from shifting; positions 0 and 1,
    // "Program" and the separator, stay. A failed delete is reported and the loop goes on.
    for (int position = GetMenuItemCount(programMenu_) - 1; position >= kFirstRevisionItem; --position)
        if (!DeleteMenu(programMenu_, static_cast<UINT>(position), MF_BYPOSITION))
            MessageBoxA(window_, UiText(IDS_DELETE_ITEM_FAILED).c_str(), UiText(IDS_FRAME_TITLE).c_str(), MB_OK);
    revisionItems_ = 0;
    if (HMODULE library = ovxusb::OpenDriverInterfaceAsData()) {
        for (int revision = kFirstRevision; revision <= kLastRevision; ++revision) {
            char name[32];
            std::snprintf(name, sizeof name, "initfw%d.bin", revision);
            HRSRC resource = FindResourceA(library, name, "FILE");
            if (resource && LoadResource(library, resource)) {
                // Ids follow the count, not the revision, so gaps among revisions leave none among
                // ids.
                AppendMenuA(programMenu_, MF_STRING, ID_REVISION_FIRST + revisionItems_,
                            UiText(IDS_REVISION_ITEM, revision).c_str());
                ++revisionItems_;
            } else if (revisionItems_ >= kRevisionItemsWanted) {
                break;
            }
        }
        FreeLibrary(library);
    }
    CheckCurrentRevision();
}

std::string FlashMainFrame::ItemText(UINT command) const {
    char text[128] = {};
    GetMenuStringA(programMenu_, command, text, sizeof text, MF_BYCOMMAND);
    return text;
}

void FlashMainFrame::CheckCurrentRevision() {
    if (revisionItems_ == 0) return;
    // The last item, the highest revision found, is checked unless an item's text equals the
    // revision chosen before, which keeps the choice across rescans.
    UINT current = ID_REVISION_FIRST + static_cast<UINT>(revisionItems_) - 1;
    for (int i = 0; i < revisionItems_; ++i)
        if (ItemText(ID_REVISION_FIRST + i) == revisionText_) {
            current = ID_REVISION_FIRST + i;
            break;
        }
    ChooseRevision(current);
}

void FlashMainFrame::ChooseRevision(UINT command) {
    // Only the chosen item stays checked, and the repaint brings the button's label up to date.
    for (int i = 0; i < revisionItems_; ++i)
        CheckMenuItem(programMenu_, ID_REVISION_FIRST + i, MF_BYCOMMAND | MF_UNCHECKED);
    CheckMenuItem(programMenu_, command, MF_BYCOMMAND | MF_CHECKED);
    revisionText_ = ItemText(command);
    if (window_) InvalidateRect(window_, nullptr, TRUE);
}

void FlashMainFrame::OnPaint() {
    PAINTSTRUCT paint{};
    HDC dc = BeginPaint(window_, &paint);
    RECT client{};
    GetClientRect(window_, &client);
    if (backingDc_) BitBlt(dc, 0, 0, client.right, client.bottom, backingDc_, 0, 0, SRCCOPY);
    HGDIOBJ oldFont = font_ ? SelectObject(dc, font_) : nullptr;
    SetTextColor(dc, RGB(0, 0, 0));
    SetBkColor(dc, RGB(255, 255, 255));
    SetBkMode(dc, TRANSPARENT);
    // Texts sit at 1/10, 3/10 and 4/10 of the client height, a rule at 2/10 spanning a tenth to
    // nine tenths of the width.
    const int height = client.bottom;
    CentredText(dc, client, height / 10, UiText(IDS_WELCOME));
    MoveToEx(dc, client.right / 10, height * 2 / 10, nullptr);
    LineTo(dc, client.right * 9 / 10, height * 2 / 10);
    CentredText(dc, client, height * 3 / 10, UiText(IDS_BEFORE_CLICKING));
    CentredText(dc, client, height * 4 / 10, UiText(IDS_SENSOR_AND_CABLE));

    const std::string digits = RevisionDigits(revisionText_);
    const std::string label = digits.empty() ? UiText(IDS_REPROGRAM) : UiText(IDS_REPROGRAM_TO, digits);
    SIZE size{};
    GetTextExtentPoint32A(dc, label.c_str(), static_cast<int>(label.size()), &size);
    if (oldFont) SelectObject(dc, oldFont);
    EndPaint(window_, &paint);
    if (button_) {
        // Twice the label's extent, at most the client width, centred at 8/10 of the height: a 150
        // x 16 label in an 800 x 450 client gives a 300 x 32 button at (250, 344).
        const int width = std::min<int>(2 * size.cx, client.right);
        const int buttonHeight = 2 * size.cy;
        SetWindowTextA(button_, label.c_str());
        MoveWindow(button_, (client.right - width) / 2, height * 8 / 10 - buttonHeight / 2, width, buttonHeight, TRUE);
    }
}

void FlashMainFrame::OnReprogram() {
    const std::string digits = RevisionDigits(revisionText_);
    // No item is checked, or its text holds no number from 19 to 99.
    if (digits.empty()) {
        MessageBoxA(window_, UiText(IDS_NO_FIRMWARE).c_str(), UiText(IDS_REPROGRAM_ERROR).c_str(), MB_OK);
        return;
    }
    caption_ = UiText(IDS_FIRMWARE_REVISION_TEXT, digits);
    if (MessageBoxA(window_, UiText(IDS_REPROGRAM_WARNING).c_str(), caption_.c_str(), MB_YESNO) == IDYES)
        SetTimer(window_, kReprogramTimer, kReprogramDelayMs, nullptr);
    else
        InvalidateRect(window_, nullptr, TRUE);
}

void FlashMainFrame::OnReprogramTimer() {
    // A timer repeats until killed, so killing it first runs the reprogramming once per Yes.
    KillTimer(window_, kReprogramTimer);
    const std::string image = "initfw" + RevisionDigits(revisionText_) + ".bin";
    // The && stops at the first file that cannot be extracted; the dialog is then skipped and the
    // outcome is a failure.
    const bool extracted = ovxservice::ExtractFirmwareResource(image.c_str()) &&
                           ovxservice::ExtractFirmwareResource(kLoaderObj) &&
                           ovxservice::ExtractFirmwareResource(kLoaderFix);
    INT_PTR result = kReprogramFailed;
    if (extracted) {
        ReprogramRequest request;
        request.flag = kDefaultFlag;
        request.revisionText = revisionText_;
        ReprogramDialog dialog(request, window_);
        result = dialog.DoModal();
    }
    // Any result above 99, such as 100, counts as stopped by the user.
    const UINT outcome = result == kReprogramSucceeded ? IDS_PROGRAMMED
                         : result > 99                 ? IDS_STOPPED_BY_USER
                                                       : IDS_PROGRAMMING_FAILED;
    MessageBoxA(window_, UiText(outcome).c_str(), caption_.c_str(), MB_OK);
    // All three names are deleted, even when extraction stopped early.
    for (const std::string& name : {image, std::string(kLoaderObj), std::string(kLoaderFix)})
        ovxservice::DeleteTempFile(name.c_str());
    InvalidateRect(window_, nullptr, TRUE);
}

void FlashMainFrame::OnAbout() { DialogBoxParamA(instance_, "ABOUTDLG", window_, AboutProc, 0); }

}  // namespace ovxflash
