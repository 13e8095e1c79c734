/*
 * Drives the reprogramming as chains of one-shot timer ticks. OnTimer kills the timer that fired
 * and runs that phase's tick. Each tick then re-arms its own timer or arms the next phase's.
 * counter_ is the step within a phase and is reset to 0 between phases. StartProgramming resets
 * the state of a run and arms the first tick. Fail and Finish end the chain, and after them
 * finished_ makes further ticks and Finish calls do nothing. An ovxservice::RemoteFailure thrown
 * by a tick becomes the failure message. Times come from ovx.ini, raised to minimums, and set both
 * the progress bar steps and the seconds shown.
 */
#include "reprogram_dialog.h"

#include "flash_command_line.h"
#include "flash_resources.h"
#include "flash_strings.h"

#include <ovxservice/firmware_files.h>
#include <ovxservice/remote_failure.h>
#include <ovxservice/service_resources.h>
#include <ovxservice/usb_remote.h>
#include <ovxservice/verify.h>

#include <ovx/settings/module_state.h>
#include <ovxusb/firmware_files.h>
#include <ovxusb/remote_request.h>
#include <ovxusb/removal_box.h>
#include <win/commctrl.h>
#include <win/gdi.h>
#include <win/kernel.h>
#include <win/profile.h>

#include <algorithm>

namespace ovxflash {
namespace {

// Each phase has its own timer id, so OnTimer can send a tick to the right phase by its id.
constexpr UINT_PTR kConnectionTimer = 1;
constexpr UINT_PTR kLoadingTimer = 2;
constexpr UINT_PTR kVerificationTimer = 3;
// The first tick of a phase comes after 100 ms and later ones every 500 ms, so two ticks make
// about one second of the seconds-left count.
constexpr UINT kFirstTickMs = 100;
constexpr UINT kTickMs = 500;

constexpr int kConnectionTicks = 3;
// Every bar runs from 0 to 120, and its step is 120 divided by the ticks expected. For example,
// 120/3 = 40 for the three connection ticks.
constexpr int kProgressMaximum = 120;
constexpr int kMinimumProgramTime = 20;
constexpr int kMinimumTestTime = 7;
// The final revision read tries 20 times, 500 ms apart, so it can hold the dialog for about ten
// seconds.
constexpr int kFinalReadAttempts = 20;
constexpr DWORD kFinalReadPauseMs = 500;
constexpr int kRemoteMode = 0;

// Firmware states of identification byte 1.
constexpr int kStateNoFirmware = 0;
constexpr int kStateProgrammed = 2;
constexpr int kStateLoader = 15;
constexpr int kFirmwareStateByte = 1;

constexpr const char* kIniFile = "ovx.ini";

// The status bar's first part is an eighth of the client width.
constexpr int kStatusFirstPartDivisor = 8;

// Lowers only the class name's letters and needs equal lengths first, so "Static" and "STATIC"
// both match.
bool IsStaticClass(const std::string& name) {
    const std::string wanted = "static";
    return name.size() == wanted.size() &&
           std::equal(name.begin(), name.end(), wanted.begin(),
                      [](char a, char b) { return (a >= 'A' && a <= 'Z' ? a - 'A' + 'a' : a) == b; });
}

// Reads a number from the [USB] section of ovx.ini, or the default when the key is absent.
int ProfileInt(const char* key, int defaultValue) {
    return static_cast<int>(GetPrivateProfileIntA("USB", key, defaultValue, kIniFile));
}

}  // namespace

std::string ImageFileName(int targetRevision) {
    if (targetRevision < 18) return "initboot.bin";
    return "initfw" + std::to_string(targetRevision) + ".bin";
}

// Digits above 9 still count as tens or units: 0x3A gives 3*10+10 = 40.
int RevisionOfByte(int byte) { return (byte / 16) * 10 + byte % 16; }

ReprogramDialog::ReprogramDialog(const ReprogramRequest& request, HWND parent)
    : request_(request), parent_(parent) {
    const std::string temp = ovxservice::TempFolder();
    // An empty temporary folder leaves tempFolder_ empty, so lookups there use the bare file name.
    if (!temp.empty()) tempFolder_ = temp + "\\";
}

ReprogramDialog::~ReprogramDialog() {
    // Blocks until each removal-box dismisser thread has ended, then closes its handle.
    for (HANDLE thread : dismissers_) {
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
    }
}

INT_PTR ReprogramDialog::DoModal() {
    const INT_PTR ended = DialogBoxParamA(ovx::settings::CurrentResourceHandle(), MAKEINTRESOURCEA(IDD_REPROGRAM),
                                          parent_, DialogProc, reinterpret_cast<LPARAM>(this));
    // A dialog that could not be made did nothing: a failure.
    return ended == -1 ? kReprogramFailed : ended;
}

INT_PTR CALLBACK ReprogramDialog::DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    // The object pointer is in DWLP_USER from WM_INITDIALOG on; messages before that see null,
    // hence the checks below.
    auto* self = reinterpret_cast<ReprogramDialog*>(GetWindowLongPtrA(dialog, DWLP_USER));
    switch (message) {
    case WM_INITDIALOG:
        self = reinterpret_cast<ReprogramDialog*>(lParam);
        SetWindowLongPtrA(dialog, DWLP_USER, lParam);
        self->dialog_ = dialog;
        return self->OnInitDialog();
    case WM_TIMER:
        if (self) self->OnTimer(wParam);
        return TRUE;
    case WM_COMMAND:
        if (!self) break;
        switch (LOWORD(wParam)) {
        case IDC_REPROGRAM_FINISH: self->Finish(); return TRUE;
        case IDC_REPROGRAM_START: self->StartProgramming(); return TRUE;
        // The state machine ends the dialog itself: Escape and the close
        // box would leave the remote half programmed.
        case IDCANCEL: return TRUE;
        default: break;
        }
        break;
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
        if (self)
            return reinterpret_cast<INT_PTR>(self->OnCtlColor(reinterpret_cast<HDC>(wParam),
                                                              reinterpret_cast<HWND>(lParam)));
        break;
    case WM_DEVICECHANGE:
        if (self) self->OnDeviceChange(wParam);
        // The dialog's return value only marks the message as handled, so TRUE goes back as the
        // WM_DEVICECHANGE result through DWLP_MSGRESULT.
        SetWindowLongPtrA(dialog, DWLP_MSGRESULT, TRUE);
        return TRUE;
    default: break;
    }
    return FALSE;
}

BOOL ReprogramDialog::OnInitDialog() {
    statusBar_ = CreateStatusWindowA(WS_CHILD | WS_VISIBLE, "", dialog_, IDC_REPROGRAM_STATUS);
    if (statusBar_) {
        RECT client{};
        GetClientRect(dialog_, &client);
        // The -1 makes the second part, where ShowStatus writes, reach the right edge. For
        // example, a 400-pixel client gives a 50-pixel first part.
        int parts[2] = {(client.right - client.left) / kStatusFirstPartDivisor, -1};
        SendMessageA(statusBar_, SB_SETPARTS, 2, reinterpret_cast<LPARAM>(parts));
    }
    // Smaller values, including a missing key's default, are raised to 20 and 7 seconds.
    programTime_ = std::max(ProfileInt("program_time", kMinimumProgramTime), kMinimumProgramTime);
    testTime_ = std::max(ProfileInt("test_time", kMinimumTestTime), kMinimumTestTime);
    // With the minimums the steps are 40, 120/(20*3/2) = 4 and 120/7 = 17, rounded down by integer
    // division.
    const struct {
        int bar;
        int step;
    } bars[] = {{IDC_CONNECTION_BAR, kProgressMaximum / kConnectionTicks},
                {IDC_LOADING_BAR, kProgressMaximum / (programTime_ * 3 / 2)},
                {IDC_VERIFICATION_BAR, kProgressMaximum / testTime_}};
    bool allBars = true;
    for (const auto& b : bars) {
        HWND bar = GetDlgItem(dialog_, b.bar);
        if (!bar) {
            allBars = false;
            continue;
        }
        SendMessageA(bar, PBM_SETRANGE, 0, MAKELPARAM(0, kProgressMaximum));
        SendMessageA(bar, PBM_SETSTEP, static_cast<WPARAM>(b.step), 0);
    }
    // Without all three bars the run does not start on its own and waits for the Start button.
    if (allBars) StartProgramming();
    return TRUE;
}

void ReprogramDialog::StartProgramming() {
    // Each run gets a new RemoteDevice built from the request text's revision digits, and that
    // device's revision becomes the target.
    remote_ = std::make_unique<ovxservice::RemoteDevice>(RevisionDigits(request_.revisionText));
    target_ = remote_->Remote().GetRevision();
    counter_ = 0;
    result_ = kReprogramFailed;
    // UploadImage adds to byteCount_, so it must start again at 0.
    byteCount_ = 0;
    verified_ = false;
    finished_ = false;
    message_.clear();
    imagePath_.clear();
    caption_ = UiText(IDS_FIRMWARE_REVISION, target_);
    for (int bar : {IDC_CONNECTION_BAR, IDC_LOADING_BAR, IDC_VERIFICATION_BAR}) SetBar(bar, 0);
    if (statusBar_) SendMessageA(statusBar_, SB_SETTEXTA, 0, reinterpret_cast<LPARAM>(""));
    Arm(kConnectionTimer, kFirstTickMs);
}

void ReprogramDialog::Finish() {
    // Once finished, a later Fail or Finish neither shows a message again nor ends the dialog a
    // second time.
    if (finished_) return;
    finished_ = true;
    for (UINT_PTR timer : {kConnectionTimer, kLoadingTimer, kVerificationTimer}) KillTimer(dialog_, timer);
    if (!message_.empty()) MessageBoxA(dialog_, message_.c_str(), caption_.c_str(), MB_OK);
    // Deleting the remote restarts it and waits for it to come back.
    remote_.reset();
    EndDialog(dialog_, result_);
}

void ReprogramDialog::Fail(const std::string& message) {
    message_ = message;
    result_ = kReprogramFailed;
    Finish();
}

void ReprogramDialog::OnTimer(UINT_PTR timer) {
    // Ticks after the end, or before the first StartProgramming, are ignored.
    if (finished_ || !remote_) return;
    // Each timer fires once: it is killed here, and each tick re-arms the timer it needs.
    KillTimer(dialog_, timer);
    try {
        switch (timer) {
        case kConnectionTimer: ConnectionTick(); break;
        case kLoadingTimer: LoadingTick(); break;
        case kVerificationTimer: VerificationTick(); break;
        default: break;
        }
    } catch (const ovxservice::RemoteFailure& failure) {
        // A failure without its own text shows the string IDS_REMOTE_FAILURE_BASE plus its code.
        Fail(failure.HasText() ? failure.Text()
                               : UiText(static_cast<UINT>(IDS_REMOTE_FAILURE_BASE + failure.Code())));
    }
}

void ReprogramDialog::ConnectionTick() {
    ShowStatus(IDS_CHECKING_CONNECTION);
    ShowSecondsLeft(kConnectionTicks - counter_);
    StepBar(IDC_CONNECTION_BAR);
    // Ticks with counter_ 0 and 1 only re-arm, showing 3 and 2 seconds. The third tick shows 1,
    // fills the bar to 120, finds the remote and moves on to Loading.
    if (counter_ + 1 != kConnectionTicks) {
        ++counter_;
        Arm(kConnectionTimer, kTickMs);
        return;
    }
    // Whether one was found shows at the first request.
    remote_->Remote().FindByMode(kRemoteMode);
    counter_ = 0;
    Arm(kLoadingTimer, kFirstTickMs);
}

void ReprogramDialog::LoadingTick() {
    ShowStatus(IDS_LOADING_REVISION, target_);
    // There are two ticks a second: with programTime_ 20 the count starts at 20 and drops by one
    // every other tick.
    ShowSecondsLeft(programTime_ - counter_ / 2);
    if (counter_ != 0) StepBar(IDC_LOADING_BAR);
    // counter_ 0 to 3 are one-time steps 100 ms apart (revision check, loader, upload, program
    // request); from 4 on each tick polls.
    switch (counter_) {
    case 0:
        CheckRevision();
        // CheckRevision and EnterLoader end the dialog through Fail or Finish rather than
        // returning a result, so finished_ is read here.
        if (finished_) return;
        break;
    case 1:
        EnterLoader();
        if (finished_) return;
        break;
    case 2:
        if (!UploadImage()) return;
        break;
    case 3:
        // The request carries the byte count's low 16 bits; the image's
        // bound keeps the count below 0x10000.
        remote_->Remote().Request(ovxusb::REQ_PROGRAM, static_cast<std::uint16_t>(byteCount_ & 0xFFFF), kImageStart);
        break;
    default: PollProgramming(); return;
    }
    ++counter_;
    Arm(kLoadingTimer, kFirstTickMs);
}

void ReprogramDialog::CheckRevision() {
    const int revision = RevisionOfByte(remote_->Remote().ReadIdByte(ovxservice::kRevisionIdByte));
    // Only 1 to 98 pass: 0x00 gives 0, while 0x99 gives 99 and 0x9A gives 100.
    if (revision >= 99 || revision <= 0) {
        Fail(UiText(IDS_UNKNOWN_REVISION));
        return;
    }
    // A nonzero prog_loop in the profile skips both questions.
    if (ProfileInt("prog_loop", 0) != 0) return;
    UINT question = 0;
    if (revision > target_ && (request_.flag & kAskWhenNewer)) question = IDS_REMOTE_NEWER;
    if (revision == target_ && (request_.flag & kAskWhenSame)) question = IDS_REMOTE_SAME;
    if (question == 0) return;
    const std::string text = UiText(question, revision);
    // No ends the run as stopped (result 100) with no message.
    if (MessageBoxA(dialog_, text.c_str(), caption_.c_str(), MB_YESNO) == IDNO) {
        result_ = kReprogramStopped;
        Finish();
    }
}

void ReprogramDialog::EnterLoader() {
    const int state = remote_->Remote().ReadIdByte(kFirmwareStateByte);
    if (state == kStateLoader) return;
    // Only the kStateNoFirmware state is moved into the loader; any other state fails.
    if (state != kStateNoFirmware) {
        Fail(UiText(IDS_CANNOT_LOAD_DRIVER));
        return;
    }
    if (!remote_->Device().Reopen()) {
        Fail(UiText(IDS_NO_USB_DRIVER));
        return;
    }
    // The firmware folder is used only when it holds both loader files; otherwise the pair is
    // taken from the temporary folder without a check there.
    const bool fromFolder = ovxservice::FileExists(request_.firmwareFolder, kLoaderObj) &&
                            ovxservice::FileExists(request_.firmwareFolder, kLoaderFix);
    const std::string folder = fromFolder ? request_.firmwareFolder : tempFolder_;
    if (remote_->Loader().DownloadObjFix((folder + kLoaderName).c_str()) != ovxusb::kDownloadDone)
        Fail(UiText(IDS_NO_UPGRADE_DRIVER));
}

bool ReprogramDialog::UploadImage() {
    const std::string name = ImageFileName(target_);
    if (ovxservice::FileExists(request_.firmwareFolder, name)) {
        imagePath_ = request_.firmwareFolder + name;
    } else if (ovxservice::FileExists(tempFolder_, name)) {
        imagePath_ = tempFolder_ + name;
    } else {
        Fail(UiText(IDS_CANNOT_OPEN_FILE, name));
        return false;
    }
    // An image that does not fit below the control word would overwrite it
    // (and its count would not fit the program request): refused, as an
    // empty or unreadable one is, before anything is written.
    std::vector<std::uint8_t> image;
    if (ovxusb::ReadWhole(imagePath_, kLargestImage, image) != ovxusb::ReadResult::Read || image.empty()) {
        Fail(UiText(IDS_CANNOT_OPEN_FILE, imagePath_));
        return false;
    }
    ovxservice::UsbRemote& remote = remote_->Remote();
    // The control word goes first, then the image words from kImageStart upward, then the end word
    // right after the last image word.
    remote.Request(ovxusb::REQ_WRITE_WORD, kControlWord, kControlWordIndex);
    std::uint16_t index = kImageStart;
    // For example, a 5-byte image goes as words at 0x8002, 0x8004 and 0x8006, the last one holding
    // byte 4 over a zero. byteCount_ becomes 6 and the end word goes to 0x8008.
    for (std::size_t at = 0; at < image.size(); at += 2, index += 2) {
        // An odd last byte goes as the low byte of one more word.
        const std::uint16_t high = at + 1 < image.size() ? image[at + 1] : 0;
        remote.Request(ovxusb::REQ_WRITE_WORD, static_cast<std::uint16_t>(image[at] | high << 8), index);
        byteCount_ += 2;
    }
    remote.Request(ovxusb::REQ_WRITE_WORD, kEndWord, index);
    return true;
}

void ReprogramDialog::PollProgramming() {
    // With programTime_ 20 this fails at counter_ 40, after 36 polls 500 ms apart, about 18
    // seconds.
    if (counter_ == 2 * programTime_) {
        Fail(UiText(IDS_NO_FIRMWARE_STATUS));
        return;
    }
    remote_->Remote().FindByMode(kRemoteMode);
    if (remote_->Remote().ReadIdByte(kFirmwareStateByte) == kStateProgrammed) {
        SetBar(IDC_LOADING_BAR, kProgressMaximum);
        counter_ = 0;
        Arm(kVerificationTimer, kFirstTickMs);
        return;
    }
    ++counter_;
    Arm(kLoadingTimer, kTickMs);
}

void ReprogramDialog::VerificationTick() {
    ShowStatus(IDS_TESTING);
    // With testTime_ 7 the count shows 6 down to 2 before the final check at counter_ 5.
    ShowSecondsLeft(testTime_ - counter_ - 1);
    StepBar(IDC_VERIFICATION_BAR);
    // The final check does not re-arm. Since testTime_ is at least 7, it comes after the steps at
    // counter_ 0 and 1.
    if (counter_ == testTime_ - 2) {
        CheckNewFirmware();
        return;
    }
    if (counter_ == 0) VerifyImage();
    if (counter_ == 1) remote_->Remote().Request(ovxusb::REQ_START_FIRMWARE, 1, 0);
    ++counter_;
    Arm(kVerificationTimer, kTickMs);
}

void ReprogramDialog::VerifyImage() {
    verified_ = false;
    // Up to kVerifyAttempts comparisons, stopping at the first match.
    for (int attempt = 0; attempt < ovxservice::kVerifyAttempts && !verified_; ++attempt)
        verified_ = remote_->Remote().VerifyMemory(imagePath_.c_str());
    // A mismatch is only reported here; the run goes on and then fails in CheckNewFirmware,
    // because verified_ stays false.
    if (!verified_) {
        const std::string text = UiText(IDS_VERIFY_MISMATCH);
        MessageBoxA(dialog_, text.c_str(), caption_.c_str(), MB_OK);
    }
}

int ReprogramDialog::ReadRemoteRevision() {
    for (int attempt = 1;; ++attempt) {
        try {
            remote_->Remote().FindByMode(kRemoteMode);
            return RevisionOfByte(remote_->Remote().ReadIdByte(ovxservice::kRevisionIdByte));
        } catch (const ovxservice::RemoteFailure&) {
            // The last attempt's failure goes up to OnTimer, which makes it the failure message.
            if (attempt >= kFinalReadAttempts) throw;
        }
        Sleep(kFinalReadPauseMs);
    }
}

void ReprogramDialog::CheckNewFirmware() {
    ShowStatus(IDS_WAITING_FOR_DEVICE);
    const int revision = ReadRemoteRevision();
    SetBar(IDC_VERIFICATION_BAR, kProgressMaximum);
    // Success needs both a matching memory and the target revision read back.
    if (verified_ && revision == target_) {
        result_ = kReprogramSucceeded;
        Finish();
        return;
    }
    Fail(UiText(IDS_VERIFICATION_FAILED));
}

HBRUSH ReprogramDialog::OnCtlColor(HDC dc, HWND control) {
    // Every colour message gets the light gray stock brush; static controls also get a gray text
    // background, and the seconds-left text is drawn in red.
    if (dc && control && control != dialog_) {
        char className[32] = {};
        GetClassNameA(control, className, sizeof className);
        if (IsStaticClass(className)) {
            SetBkColor(dc, RGB(192, 192, 192));
            if (GetDlgCtrlID(control) == IDC_REPROGRAM_TEXT) SetTextColor(dc, RGB(255, 0, 0));
        }
    }
    return reinterpret_cast<HBRUSH>(GetStockObject(LTGRAY_BRUSH));
}

void ReprogramDialog::OnDeviceChange(WPARAM event) {
    // Only node changes start a dismisser. Each handle is kept so the destructor can wait for its
    // thread.
    if (event != DBT_DEVNODES_CHANGED) return;
    if (HANDLE thread = ovxusb::StartRemovalBoxDismisser(UiText(IDS_REMOVAL_BOX_TITLE)))
        dismissers_.push_back(thread);
}

void ReprogramDialog::ShowStatus(UINT stringId, int number) {
    if (!statusBar_) return;
    // A negative number, the default, means the string is shown without a number.
    const std::string text = number < 0 ? UiText(stringId) : UiText(stringId, number);
    // Part 1 is the wide second part; part 0 is only cleared, by StartProgramming.
    SendMessageA(statusBar_, SB_SETTEXTA, 1, reinterpret_cast<LPARAM>(text.c_str()));
}

void ReprogramDialog::ShowSecondsLeft(int seconds) {
    SetDlgItemTextA(dialog_, IDC_REPROGRAM_TEXT, UiText(IDS_SECONDS_LEFT, seconds).c_str());
}

void ReprogramDialog::StepBar(int bar) { SendDlgItemMessageA(dialog_, bar, PBM_STEPIT, 0, 0); }

void ReprogramDialog::SetBar(int bar, int position) {
    SendDlgItemMessageA(dialog_, bar, PBM_SETPOS, static_cast<WPARAM>(position), 0);
}

// Setting an id that is already armed replaces that timer.
void ReprogramDialog::Arm(UINT_PTR timer, UINT ms) { SetTimer(dialog_, timer, ms, nullptr); }

}  // namespace ovxflash
