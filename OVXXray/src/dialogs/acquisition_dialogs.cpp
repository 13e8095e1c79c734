/*
 * Runs the modal accept/reject and retake comparison dialogs and the modeless waiting dialog. Each
 * Run checks that its arguments are images, puts them in a Shown record on its stack and passes
 * the record's address as the init parameter. The procedure stores that address in DWLP_USER, lays
 * the dialog out from the screen and image sizes on WM_INITDIALOG, and paints each image into its
 * frame control on WM_PAINT. Buttons end the dialog with their own id through EndsDialog. F1 shows
 * a control's pop-up, or else the dialog's help topic.
 */
#include "dialogs/acquisition_dialogs.h"

#include "app/xray_app.h"
#include "dialogs/image_frame.h"
#include "pages/property_page.h"
#include "ui/context_help.h"

#include "acquisition_ids.h"

#include <ovx/com/object.h>
#include <ovxdata/interfaces.h>

#include <algorithm>

namespace ovxxray {
namespace {

// Gap in pixels kept between the image frames, the buttons and the client edge.
constexpr int kMargin = 15;
// Controls at least this high show their help pop-up at the pointer.
constexpr int kTallControl = 81;
// Topics shown when ShowHelpPopup finds no pop-up for a help request.
constexpr DWORD kAcceptRejectTopic = 152397;
constexpr DWORD kComparisonTopic = 152398;

// Control-to-pop-up pairs that ShowHelpPopup looks up for the control under help.
constexpr HelpPopup kAcceptRejectHelp[] = {
    {IDC_ACCEPT, IDH_ACCEPT}, {IDC_REJECT, IDH_REJECT}, {IDC_RETAKE, IDH_RETAKE}, {IDC_NEW_IMAGE, IDH_NEW_IMAGE}};
constexpr HelpPopup kComparisonHelp[] = {{IDC_FIRST, IDH_FIRST},
                                         {IDC_SECOND, IDH_SECOND},
                                         {IDC_FIRST_IMAGE, IDH_FIRST_IMAGE},
                                         {IDC_SECOND_IMAGE, IDH_SECOND_IMAGE}};

// True only for a non-null object that answers QueryInterface for IOVXImage; the interface
// obtained is only a probe and is not kept.
bool IsImage(IDispatch* object) {
    ovx::com::ComPtr<IOVXImage> image;
    return object && SUCCEEDED(object->QueryInterface(IOVXImage::iid, image.PutVoid()));
}

// What a dialog procedure keeps: the images it shows (first, second).
struct Shown {
    // Image pointers a procedure reads through DWLP_USER; the accept/reject dialog leaves second
    // null.
    IDispatch* first = nullptr;
    IDispatch* second = nullptr;
};

// Null until WM_INITDIALOG stores the record, so any message that arrives before it must check the
// result.
Shown* ShownOf(HWND dialog) { return reinterpret_cast<Shown*>(GetWindowLongPtrA(dialog, DWLP_USER)); }

// Shrinks the frame control, within its current rectangle, to the image's aspect ratio; centre
// also moves it to the horizontal middle of the space it gave up.
void FitFrame(HWND dialog, int frame, IDispatch* image, bool centre) {
    const SIZE size = ImageSizeOf(image);
    PlaceChild(dialog, frame, FitFrameToImage(ChildRect(dialog, frame), size.cx, size.cy, centre));
}

// BeginPaint and EndPaint validate the dialog's update region; the frames are drawn through their
// own device contexts in PaintImageIntoFrame, not through paint.hdc.
void PaintFrames(HWND dialog, std::initializer_list<std::pair<int, IDispatch*>> frames) {
    PAINTSTRUCT paint{};
    BeginPaint(dialog, &paint);
    for (const auto& [id, image] : frames) PaintImageIntoFrame(GetDlgItem(dialog, id), image);
    EndPaint(dialog, &paint);
}

// Buttons end the dialog with their id, the dialog's own OK and Cancel
// with theirs.
bool EndsDialog(HWND dialog, WPARAM wParam, std::initializer_list<int> buttons) {
    // For WM_COMMAND the low word of wParam is the control id and the high word is the
    // notification code.
    const int id = LOWORD(wParam);
    const bool clicked = HIWORD(wParam) == BN_CLICKED;
    // IDOK and IDCANCEL end the dialog whatever the code (Enter and Esc arrive this way); the
    // listed buttons end it only on BN_CLICKED, and their other notifications fall through as
    // unhandled.
    if (id == IDOK || id == IDCANCEL || (clicked && std::find(buttons.begin(), buttons.end(), id) != buttons.end())) {
        EndDialog(dialog, id);
        return true;
    }
    return false;
}

// ---- Accept/reject --------------------------------------------------------------------------
void LayOutAcceptReject(HWND dialog, IDispatch* image) {
    // The dialog takes 90% of each screen side and is centred; 1920 x 1080 gives 1727 x 971.
    const SIZE screen = ScreenSize();
    CentreOnScreen(dialog, NinetyPercentOf(screen.cx), NinetyPercentOf(screen.cy));
    RECT client{};
    GetClientRect(dialog, &client);
    RECT frame = ChildRect(dialog, IDC_NEW_IMAGE);
    // The frame keeps its template top-left and stretches to the client's right and bottom edges
    // less the margin, then shrinks to the image's proportions and is centred horizontally.
    frame.right = client.right - kMargin;
    frame.bottom = client.bottom - kMargin;
    PlaceChild(dialog, IDC_NEW_IMAGE, frame);
    FitFrame(dialog, IDC_NEW_IMAGE, image, true);
}

// lParam on WM_INITDIALOG is Run's Shown record.
INT_PTR CALLBACK AcceptRejectProcedure(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_INITDIALOG:
            SetWindowLongPtrA(dialog, DWLP_USER, lParam);
            LayOutAcceptReject(dialog, reinterpret_cast<Shown*>(lParam)->first);
            return TRUE;
        case WM_PAINT:
            if (Shown* shown = ShownOf(dialog)) {
                PaintFrames(dialog, {{IDC_NEW_IMAGE, shown->first}});
                return TRUE;
            }
            return FALSE;
        // Bit 1 is tested first, so lParam 3 accepts and 1 rejects; the message counts as handled
        // even when the dialog stays open.
        case AcceptRejectDialog::kRemoteDecision:
            if (lParam & 2) EndDialog(dialog, AcceptRejectDialog::kAccept);
            else if (lParam & 1) EndDialog(dialog, AcceptRejectDialog::kReject);
            return TRUE;
        case WM_COMMAND:
            // Accept, Reject and Retake end the dialog with their control ids as the result.
            return EndsDialog(dialog, wParam, {IDC_ACCEPT, IDC_REJECT, IDC_RETAKE}) ? TRUE : FALSE;
        case WM_HELP:
            // A null HELPINFO is ignored; TRUE marks the help request handled in every case, so
            // default processing never sees it.
            if (const auto* help = reinterpret_cast<const HELPINFO*>(lParam))
                if (!ShowHelpPopup(dialog, *help, kAcceptRejectHelp, kTallControl))
                    XrayApp::ShowHelp(kAcceptRejectTopic, kHelpContext);
            return TRUE;
        default:
            return FALSE;
    }
}

// ---- Retake comparison --------------------------------------------------------------------------
void LayOutComparison(HWND dialog, IDispatch* first, IDispatch* second) {
    // The layout follows the first take's size; the second take's size is used only to fit its own
    // frame.
    const SIZE screen = ScreenSize();
    const SIZE take = ImageSizeOf(first);
    // Portrait takes (narrower than tall) go side by side; landscape and square takes go one above
    // the other.
    const bool sideBySide = take.cx < take.cy;
    int width = 0, height = 0;
    if (take.cx > 0 && take.cy > 0) {
        if (sideBySide) {
            // Side by side: the width is 90% of the screen's, and the height shows two takes
            // across it, capped at the screen height. A 600 x 800 take on 1920 x 1080 gives 1727
            // wide and min(800*1727/1200 = 1151, 1080) = 1080 high.
            width = NinetyPercentOf(screen.cx);
            height = std::min<int>(int(double(take.cy) * width / (double(take.cx) * 2)), screen.cy);
        } else {
            // Stacked: the height is 90% of the screen's, and the width is one take at half that
            // height plus 60 for the button column, capped at the screen width. An 800 x 600 take
            // on 1920 x 1080 gives 971 high and 647 + 60 = 707 wide.
            height = NinetyPercentOf(screen.cy);
            width = std::min<int>(int(double(take.cx) * height / (double(take.cy) * 2)) + 60, screen.cx);
        }
    } else {
        // A take with no size leaves the dialog at its template size, still centred.
        RECT r{};
        GetWindowRect(dialog, &r);
        width = r.right - r.left;
        height = r.bottom - r.top;
    }
    CentreOnScreen(dialog, width, height);

    RECT client{};
    GetClientRect(dialog, &client);
    const RECT firstButton = ChildRect(dialog, IDC_FIRST);
    RECT secondButton = ChildRect(dialog, IDC_SECOND);
    // "Second" takes the size of "First".
    const LONG buttonWidth = firstButton.right - firstButton.left;
    const LONG buttonHeight = firstButton.bottom - firstButton.top;
    RECT firstFrame{}, secondFrame{};
    if (sideBySide) {
        // Second goes level with First, half way between First's left edge and the client's right
        // edge. Each frame runs from its button's right edge to the next button, or to the client
        // edge.
        secondButton.top = firstButton.top;
        secondButton.left = (firstButton.left + client.right) / 2;
        secondButton.right = secondButton.left + buttonWidth;
        secondButton.bottom = secondButton.top + buttonHeight;
        firstFrame = {firstButton.right + kMargin, firstButton.top, secondButton.left - kMargin,
                      client.bottom - kMargin};
        secondFrame = {secondButton.right + kMargin, firstButton.top, client.right - kMargin,
                       client.bottom - kMargin};
    } else {
        secondButton.left = firstButton.left;
        // Second goes under First, half way between First's top and the client's bottom; the first
        // frame ends a margin above it.
        secondButton.top = (firstButton.top + client.bottom) / 2;
        secondButton.right = secondButton.left + buttonWidth;
        secondButton.bottom = secondButton.top + buttonHeight;
        firstFrame = {firstButton.right + kMargin, firstButton.top, client.right - kMargin,
                      secondButton.top - kMargin};
        secondFrame = {secondButton.right + kMargin, secondButton.top, client.right - kMargin,
                       client.bottom - kMargin};
    }
    PlaceChild(dialog, IDC_SECOND, secondButton);
    PlaceChild(dialog, IDC_FIRST_IMAGE, firstFrame);
    PlaceChild(dialog, IDC_SECOND_IMAGE, secondFrame);
    // Both frames keep their top-left corner so they stay beside their buttons.
    FitFrame(dialog, IDC_FIRST_IMAGE, first, false);
    FitFrame(dialog, IDC_SECOND_IMAGE, second, false);
}

// Handles messages as the accept/reject procedure does, but with two frames and the First and
// Second buttons.
INT_PTR CALLBACK ComparisonProcedure(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_INITDIALOG: {
            SetWindowLongPtrA(dialog, DWLP_USER, lParam);
            const auto* shown = reinterpret_cast<Shown*>(lParam);
            LayOutComparison(dialog, shown->first, shown->second);
            return TRUE;
        }
        case WM_PAINT:
            if (Shown* shown = ShownOf(dialog)) {
                PaintFrames(dialog, {{IDC_FIRST_IMAGE, shown->first}, {IDC_SECOND_IMAGE, shown->second}});
                return TRUE;
            }
            return FALSE;
        case WM_COMMAND:
            return EndsDialog(dialog, wParam, {IDC_FIRST, IDC_SECOND}) ? TRUE : FALSE;
        case WM_HELP:
            if (const auto* help = reinterpret_cast<const HELPINFO*>(lParam))
                if (!ShowHelpPopup(dialog, *help, kComparisonHelp, kTallControl))
                    XrayApp::ShowHelp(kComparisonTopic, kHelpContext);
            return TRUE;
        default:
            return FALSE;
    }
}

// TRUE on WM_INITDIALOG lets the dialog manager set the default focus; FALSE for every other
// message leaves it to default processing.
INT_PTR CALLBACK WaitingProcedure(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG; }

}  // namespace

void WaitingDialog::Show(HWND owner) {
    // Removes any window from an earlier Show, so only one exists and hwnd_ is never overwritten
    // while it still holds a window.
    Destroy();
    hwnd_ = CreateDialogParamA(PageTemplateModule(IDD_WAITING), MAKEINTRESOURCEA(IDD_WAITING), owner,
                               &WaitingProcedure, 0);
    if (!hwnd_) return;
    RECT r{};
    GetWindowRect(hwnd_, &r);
    CentreOnScreen(hwnd_, r.right - r.left, r.bottom - r.top);
    ShowWindow(hwnd_, SW_SHOW);
    // Painting now matters: the caller then blocks on the take and stops dispatching messages.
    UpdateWindow(hwnd_);
}

void WaitingDialog::Destroy() {
    if (hwnd_) DestroyWindow(hwnd_);
    hwnd_ = nullptr;
}

INT_PTR AcceptRejectDialog::Run(IDispatch* image, HWND owner) {
    // Returns -1 before any window is made, the same value DialogBoxParamA returns when it fails.
    if (!IsImage(image)) return -1;
    const ovx::com::ComPtr<IDispatch> held(image);
    // The record lives on this frame; the modal call does not return until the dialog has ended,
    // so the procedure never outlives it.
    Shown shown{image, nullptr};
    return DialogBoxParamA(PageTemplateModule(IDD_ACCEPT_REJECT), MAKEINTRESOURCEA(IDD_ACCEPT_REJECT), owner,
                           &AcceptRejectProcedure, reinterpret_cast<LPARAM>(&shown));
}

INT_PTR RetakeComparisonDialog::Run(IDispatch* first, IDispatch* second, HWND owner) {
    // Both arguments must be images; if either is not, nothing is shown and -1 is returned.
    if (!IsImage(first) || !IsImage(second)) return -1;
    const ovx::com::ComPtr<IDispatch> heldFirst(first), heldSecond(second);
    Shown shown{first, second};
    return DialogBoxParamA(PageTemplateModule(IDD_RETAKE_COMPARISON), MAKEINTRESOURCEA(IDD_RETAKE_COMPARISON), owner,
                           &ComparisonProcedure, reinterpret_cast<LPARAM>(&shown));
}

}  // namespace ovxxray
