#include "remote_test_dialog.h"

#include "dialog_owner.h"
#include "resource_ids.h"
#include "sensor_info.h"
#include "ui_text.h"

#include <ovxservice/firmware_lookup.h>
#include <ovxservice/installation.h>
#include <ovxservice/service_resources.h>
#include <ovxservice/service_settings.h>

#include <ovx/settings/module_state.h>
#include <ovxusb/remote_request.h>
#include <win/kernel.h>

#include <algorithm>

namespace ovxdiag {
namespace {

using namespace ovxusb;

constexpr const char* kIni = "ovx.ini";
// Failed finds or status reads that step 6 may retry before it stops; retry_ counts down from this
// value.
constexpr int kRetries = 20;
// Compared with the upper four bits of ID byte 0 (sensorType_ / 16): 0x52 gives 5, an emulator.
constexpr int kEmulatorType = 5;
constexpr int kApsTypes[] = {10, 11};
// Values of status byte 1: ready sends the test on to step 7, idle back to step 1, and anything
// else is polled.
constexpr int kImageReadyState = 2;
constexpr int kIdleState = 0;
constexpr int kBusy = 128;
constexpr int kStatusReplySize = 16;
// Revisions (ID byte 112) at which the remote's protocol changes.
constexpr int kStatusRequestFrom = 0x27;
constexpr int kInterruptStatusFrom = 0x31;
// From here up to kStatusRequestFrom - 1 the trigger is always single and sent with
// RequestReadNew; below this revision no trigger request is sent.
constexpr int kTriggerRequestFrom = 0x19;
constexpr int kResetRequestFrom = 0x29;
constexpr int kDataRequestFrom = 0x18;  // up to 0x17 frames came with the trigger request
constexpr int kEndWordFrom = 0x19;
// Fixed acquisition parameters of the test.
constexpr std::uint16_t kRampupValue = 0x29, kRampupIndex = 0x608;
constexpr std::uint16_t kTriggerValue = 0x280F, kTriggerIndex = 0x0F07;
constexpr std::uint16_t kAutomaticTrigger = 2, kSingleTrigger = 128;
// The polls inside steps 6 and 7 sleep on the user-interface thread; they
// give up after this many rounds of 100 ms instead of hanging on a status
// that never changes.
constexpr int kPollRounds = 100;
constexpr int kPollMs = 100;
constexpr int kLineRefreshPolls = 100;
constexpr int kDebugPerImage = 16;

constexpr COLORREF kRunningColour = RGB(0, 0, 255);
constexpr COLORREF kPassedColour = RGB(0, 128, 0);
constexpr COLORREF kFailedColour = RGB(255, 0, 0);
constexpr COLORREF kLineBackground = RGB(192, 192, 192);

// Each call goes to ReadSettingInt; only OnInitDialog stores results (the image slots and
// MAX_FAILED), and every other use asks again.
int Setting(const char* key, int defaultValue) { return ovxservice::ReadSettingInt("USB", key, defaultValue, kIni); }

// "* text": every status line is written this way.
std::string Starred(const std::string& text) { return "* " + text; }
std::string Starred(unsigned id, const char* fallback) { return Starred(UiString(id, fallback)); }

// False when there is no temporary firmware folder or the copy fails; an existing file of that
// name is overwritten. The name is appended straight to the folder path, as in FirmwareName's
// result.
bool CopyIntoTempFolder(const std::string& path, const std::string& name) {
    const std::string temp = ovxservice::TempFirmwareFolder();
    return !temp.empty() && CopyFileA(path.c_str(), (temp + name).c_str(), FALSE);
}

}  // namespace

TestRemoteDialog::TestRemoteDialog() = default;

TestRemoteDialog::~TestRemoteDialog() = default;

// The object goes along as the creation parameter, the lParam of WM_INITDIALOG. Returns OnClose's
// EndDialog value, or -1 when the dialog cannot be created.
INT_PTR TestRemoteDialog::DoModal(HWND owner) {
    return DialogBoxParamA(ovx::settings::CurrentResourceHandle(), "TESTIMAGE", owner, DialogProc,
                           reinterpret_cast<LPARAM>(this));
}

// Messages for which DialogOwner yields no object return FALSE, so the default handling runs. OK
// and Cancel (Enter, Escape and the close box) both end through OnClose.
INT_PTR CALLBACK TestRemoteDialog::DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = DialogOwner<TestRemoteDialog>(dialog, message, lParam);
    if (!self) return FALSE;
    switch (message) {
    case WM_INITDIALOG:
        self->dialog_ = dialog;
        return self->OnInitDialog();
    case WM_TIMER: self->OnTimer(wParam); return TRUE;
    case WM_CTLCOLORSTATIC:
        return reinterpret_cast<INT_PTR>(self->OnCtlColor(reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam)));
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDOK:
        case IDCANCEL: self->OnClose(); return TRUE;
        case IDC_TEST_REPEAT: self->OnRepeat(); return TRUE;
        default: return FALSE;
        }
    default: return FALSE;
    }
}

BOOL TestRemoteDialog::OnInitDialog() {
    // 0 asks for an endless run in step 7; the arrays then hold two.
    const int loop = Setting("IMAGE_LOOP", 10);
    // Examples: IMAGE_LOOP 10 keeps 10 slots, 0 keeps 2, 5000 keeps 1000 and -3 keeps 1.
    imagesToTake_ = std::clamp(loop == 0 ? 2 : loop, 1, kMaxTestImages);
    // MAX_FAILED below 1 acts as 1, so the first failed image read stops the test.
    maxFailed_ = std::max(Setting("MAX_FAILED", 5), 1);
    averages_.assign(static_cast<std::size_t>(imagesToTake_), 0.0);
    errors_.assign(static_cast<std::size_t>(imagesToTake_), 0.0);
    averageSum_ = errorSum_ = 0;
    imagesTaken_ = failedImageReads_ = failedStatusReads_ = notFound_ = 0;
    status_ = kStepRunning;
    endCode_ = 0;
    retry_ = kRetries;
    colours_.fill(RGB(0, 0, 0));
    device_ = std::make_unique<UsbDevice>("USBOVX");
    loader_ = std::make_unique<FirmwareLoader>(*device_);
    step_ = 1;
    SetTimer(dialog_, 1, 100, nullptr);
    return TRUE;
}

void TestRemoteDialog::OnTimer(UINT_PTR step) {
    // Every timer is one-shot: it is killed before its step runs, so a step runs once per Next
    // call.
    KillTimer(dialog_, step);
    step_ = static_cast<int>(step);
    switch (step_) {
    case 1: Find(); break;
    case 2: CheckSensor(); break;
    case 3: LoadFirmware(); break;
    case 4: StartFirmware(); break;
    case 5: ArmTrigger(); break;
    case 6: CheckStatus(); break;
    case 7: ReceiveImage(); break;
    case 8: ShowResults(); break;
    default: break;
    }
}

// The running step's line takes the colour of its status and keeps it;
// every other line is painted in the colour it kept (black until then).
HBRUSH TestRemoteDialog::OnCtlColor(HDC dc, HWND control) {
    SetBkColor(dc, kLineBackground);
    const int line = GetDlgCtrlID(control) - IDC_TEST_LINE_FIRST;
    if (line >= 0 && line < kTestLines) {
        const auto at = static_cast<std::size_t>(line);
        if (step_ < kResultsShownStep && line == step_ - 1) {
            colours_[at] = status_ == kStepPassed ? kPassedColour : status_ == kStepFailed ? kFailedColour : kRunningColour;
        }
        SetTextColor(dc, colours_[at]);
    }
    return reinterpret_cast<HBRUSH>(GetStockObject(LTGRAY_BRUSH));
}

void TestRemoteDialog::OnClose() {
    averages_.clear();
    errors_.clear();
    image_.reset();
    loader_.reset();  // restarts the remote
    device_.reset();
    // Closing while a step runs, or after a step failed, returns that step's number, which matches
    // the TestEndCode for a failure at that step; after the results it returns 0 or 8.
    EndDialog(dialog_, step_ == kResultsShownStep ? endCode_ : step_);
}

void TestRemoteDialog::OnRepeat() {
    // Acts only after a failure or with the results shown; while a step runs, Repeat does nothing.
    if (step_ != kResultsShownStep && status_ != kStepFailed) return;
    averageSum_ = errorSum_ = 0;
    endCode_ = 0;
    imagesTaken_ = failedImageReads_ = failedStatusReads_ = notFound_ = 0;
    usedRepeat_ = true;
    link_.FindRemote(ovxservice::kRemoteId);
    // The remote is found again so that ID byte 1 can be read. A positive value, which step 3
    // refuses to load over, means the test resumes at step 4 without reloading. Example: a failure
    // in step 6 with firmware up restarts at 4.
    const int restart = step_ > 4 && link_.ReadIdByte(1) > 0 ? 4 : 1;
    for (int line = kTestLines; line > restart; --line) {
        colours_[static_cast<std::size_t>(line - 1)] = RGB(0, 0, 0);
        SetLine(line, "");
    }
    step_ = restart;
    SetStatus(kStepRunning);
    SetTimer(dialog_, static_cast<UINT_PTR>(restart), 100, nullptr);
}

void TestRemoteDialog::SetLine(int line, const std::string& text) {
    HWND control = GetDlgItem(dialog_, IDC_TEST_LINE_FIRST + line - 1);
    SetWindowTextA(control, text.c_str());
    // A static control repaints as its text changes: in the colour of the
    // step running now.
    InvalidateRect(control, nullptr, TRUE);
    // Paints at once: the steps run on the user-interface thread and the waits in steps 6 and 7
    // sleep there, so without this the text would show only after the step returns.
    UpdateWindow(control);
}

void TestRemoteDialog::Repaint(int line) {
    char text[256] = {};
    GetDlgItemTextA(dialog_, IDC_TEST_LINE_FIRST + line - 1, text, sizeof text);
    SetLine(line, text);
}

void TestRemoteDialog::Fail(const std::string& text) {
    // The status is set first because the colour is chosen when the line paints. No Next is
    // scheduled, so the chain stops here until Repeat.
    SetStatus(kStepFailed);
    SetLine(step_, text);
}

// "Repeat" shows whenever it would act: after a failure or the results.
void TestRemoteDialog::SetStatus(int status) {
    status_ = status;
    ShowRepeat(status_ == kStepFailed || step_ == kResultsShownStep);
}

// The timer id is the step, so a second Next for the same step replaces the pending one.
void TestRemoteDialog::Next(int step, UINT delayMs) { SetTimer(dialog_, static_cast<UINT_PTR>(step), delayMs, nullptr); }

void TestRemoteDialog::ShowRepeat(bool shown) { ShowWindow(GetDlgItem(dialog_, IDC_TEST_REPEAT), shown ? SW_SHOW : SW_HIDE); }

int TestRemoteDialog::StatusByte(int index) {
    // Uses the status packet only when "platform" is 0 and the revision is 0x27 or later;
    // otherwise it uses the ID packet, where byte 2 becomes ID byte 120. Example: revision 0x20
    // reads StatusByte(2) as ID byte 120.
    const bool statusRequest = Setting("platform", 0) == 0 && revision_ >= kStatusRequestFrom;
    return statusRequest ? link_.ReadStatusByte(index) : link_.ReadIdByte(index == 2 ? 120 : index);
}

int TestRemoteDialog::InterruptOrStatusByte(int index) {
    return revision_ >= kInterruptStatusFrom ? link_.ReadInterruptStatusByte(index) : StatusByte(index);
}

// 1: the remote answers.
void TestRemoteDialog::Find() {
    SetLine(1, Starred(IDS_TEST_CHECKING_COMMUNICATION, "Checking communication ..."));
    // revision_ is read again in step 3, and clearing triggerArmed_ makes step 5 send the trigger
    // request anew.
    revision_ = 0;
    triggerArmed_ = false;
    statusPolls_ = 0;
    if (link_.FindRemote(ovxservice::kRemoteId) == 0) {
        Fail(Starred(IDS_NO_USB_COMMUNICATION, "Cannot establish USB communication"));
        return;
    }
    SetLine(1, Starred(IDS_DEVICE_DETECTED, "OVX Kestrel USB device detected."));
    Next(2);
}

// 2: an emulator (or, with `source`, an APS sensor) is on the remote.
void TestRemoteDialog::CheckSensor() {
    Repaint(1);
    SetLine(2, Starred(IDS_TEST_VERIFYING_SENSOR, "Verifying sensor type ..."));
    // The previous image is dropped, so a rejected sensor leaves image_ empty.
    image_.reset();
    // A negative ID byte matches no kind. Example: 0x52 is kind 5, an emulator with a generated
    // pattern; 0xA1 is kind 10 with size index 1 (500, 750); 0xA7 is capped at index 2 (640, 900).
    sensorType_ = link_.ReadIdByte(0);
    const int kind = sensorType_ / 16;
    if (sensorType_ >= 0 && kind == kEmulatorType) {
        image_ = std::make_unique<TestImage>(kEmulatorSize, kEmulatorSize);
        image_->GeneratePattern();
    } else if (sensorType_ >= 0 && std::find(std::begin(kApsTypes), std::end(kApsTypes), kind) != std::end(kApsTypes) &&
               Setting("source", 0) != 0) {
        // A real sensor sees no known picture: its frames are held against
        // a pattern of zeros.
        static const int kApsSizes[3][2] = {{451, 600}, {500, 750}, {640, 900}};
        const int size = std::min(sensorType_ % 16, 2);
        image_ = std::make_unique<TestImage>(kApsSizes[size][0], kApsSizes[size][1]);
    } else {
        SetStatus(kStepFailed);
    }
    const std::uint32_t serial = ReadSerialNumber(link_);
    const std::string text = FormatText("* %s (s/n: %u) found", SensorKindText(sensorType_).c_str(), serial);
    if (status_ == kStepFailed) {
        Fail(text);
        const std::string hint =
            UiString(IDS_TEST_REMOTE_HINT, "To test Remote do the following:\n1. Disconnect sensor\n2. Connect sensor "
                                           "emulator\n3. Click Repeat button after closing this message");
        MessageBoxA(dialog_, hint.c_str(), UiString(IDS_UTILITY_WARNING, "Diagnostic Utility Warning").c_str(),
                    MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    SetLine(2, text);
    Next(3);
}

// The sensor firmware's path without extension: the setting, else the
// files found for this revision, put into the temporary firmware folder.
std::string TestRemoteDialog::FirmwareName() {
    char configured[MAX_PATH] = {};
    ovxservice::ReadSettingString("USB", "OVXKestrel_Driver", "", configured, sizeof configured, kIni);
    if (configured[0] != '\0') return configured;
    const std::string stem = FormatText("selfdrv%x", revision_);
    for (const char* extension : {".fix", ".obj"}) {
        std::string path;
        const int source = ovxservice::FindFirmwareFile(stem + extension, path);
        // Both .fix and .obj must be found; if either is missing the name is empty and step 3
        // fails.
        if (source == ovxservice::kFileNotFound) return {};
        // Files from these three folders are copied into the temporary folder. Other sources are
        // not copied, yet the returned path still points there.
        if ((source == ovxservice::kFromOwnFolder || source == ovxservice::kFromInstallFolder ||
             source == ovxservice::kFromSharedFolder) &&
            !CopyIntoTempFolder(path, stem + extension))
            return {};
    }
    return ovxservice::TempFirmwareFolder() + stem;
}

// 3: sensor firmware is loaded into a remote that runs none.
void TestRemoteDialog::LoadFirmware() {
    Repaint(2);
    SetLine(3, Starred(IDS_TEST_LOADING_FIRMWARE, "Loading firmware ..."));
    const int state = link_.ReadIdByte(1);
    if (state == -1) return Fail(Starred(IDS_TEST_NO_STATUS, "Cannot read remote status"));
    revision_ = link_.ReadIdByte(ovxservice::kRevisionIdByte);
    if (revision_ == -1) return Fail(Starred(IDS_TEST_NO_REVISION, "Cannot read remote revision"));
    if (state != 0) {
        return Fail(usedRepeat_ ? Starred(IDS_TEST_RECONNECT, "Cannot load driver. Reconnect USB cable")
                                : Starred(IDS_TEST_FIRMWARE_RUNNING, "Cannot load driver. Close OVX and try again"));
    }
    if (!device_ || !device_->Reopen()) return Fail(Starred(IDS_TEST_NO_USB_DRIVER, "Cannot load USB Driver"));
    const std::string name = FirmwareName();
    if (name.empty() || loader_->DownloadObjFix(name.c_str()) != kDownloadDone) {
        return Fail(FormatText("* %s %s", UiString(IDS_TEST_NO_USB_DRIVER, "Cannot load USB Driver").c_str(), name.c_str()));
    }
    usedRepeat_ = false;
    SetStatus(kStepRunning);
    SetLine(3, Starred(IDS_TEST_FIRMWARE_LOADED, "Loading firmware - done"));
    Next(4);
}

// 4: the firmware is given the image size and the test's parameters.
void TestRemoteDialog::StartFirmware() {
    Repaint(3);
    SetLine(4, Starred(IDS_TEST_STARTING_FIRMWARE, "Starting firmware ..."));
    const auto width = static_cast<std::uint16_t>(image_ ? image_->Width() : 0);
    const auto height = static_cast<std::uint16_t>(image_ ? image_->Height() : 0);
    struct Setup {
        std::uint8_t request;
        std::uint16_t value, index;
        unsigned failure;
        const char* fallback;
    } const setups[] = {
        {REQ_SET_IMAGE_SIZE, width, height, IDS_TEST_NO_IMAGE_SIZE, "Cannot set image sizes"},
        {REQ_SET_RAMPUP, kRampupValue, kRampupIndex, IDS_TEST_NO_PARAMETERS, "Cannot set acquisition parameters"},
        {REQ_SET_TRIGGER_PARAMS, kTriggerValue, kTriggerIndex, IDS_TEST_NO_PARAMETERS, "Cannot set acquisition parameters"},
    };
    // From 0x27 on, the requests are IN requests into a local 16-byte buffer that is then dropped;
    // earlier revisions read into reply_.
    const bool inRequests = revision_ >= kStatusRequestFrom;
    if (inRequests) {
        if (InterruptOrStatusByte(1) == -1) return Fail(Starred(IDS_TEST_NO_STATUS, "Cannot read remote status"));
    } else if (link_.ReadIdByte(1) == -1) {
        return Fail(Starred(IDS_TEST_NO_SENSOR_ID, "Cannot read sensor ID"));
    }
    // Sent in order: image size (width as value, height as index), ramp-up, then trigger
    // parameters. The first failure stops the step with that request's message and skips the rest.
    for (const Setup& setup : setups) {
        std::uint8_t status[kStatusReplySize] = {};
        // Older firmware answers each request with its 16-byte status.
        const int failed = inRequests ? link_.RequestIn(setup.request, setup.value, setup.index, sizeof status, status)
                                      : link_.RequestReadNew(setup.request, setup.value, setup.index, reply_, kStatusReplySize);
        if (failed != 0) return Fail(Starred(setup.failure, setup.fallback));
    }
    SetLine(4, Starred(IDS_TEST_FIRMWARE_STARTED, "Starting firmware - done"));
    Next(5);
}

// 5: the trigger is armed (once, for automatic acquisition).
void TestRemoteDialog::ArmTrigger() {
    Repaint(4);
    Repaint(7);
    SetLine(5, Starred(IDS_TEST_TRIGGERING, "Initialize triggering ..."));
    // Each arming gets a fresh set of step-6 retries; runs that loop from step 7 straight back to
    // step 6 share one set.
    retry_ = kRetries;
    if (link_.FindRemote(ovxservice::kRemoteId) == 0) {
        SetStatus(kStepFailed);
        SetLine(5, Starred(IDS_NO_USB_COMMUNICATION, "Cannot establish USB communication"));
        Next(5, 500);
        return;
    }
    SetStatus(kStepRunning);
    const int mode = Setting("acq_mode", 1);
    const std::uint16_t trigger = mode == 1 ? kAutomaticTrigger : kSingleTrigger;
    if (revision_ >= kStatusRequestFrom) {
        // The automatic trigger is requested once, until Find clears the flag; the single trigger
        // is sent on every pass.
        if (!triggerArmed_) {
            std::uint8_t status[kStatusReplySize] = {};
            if (link_.RequestIn(REQ_TRIGGER, 0, trigger, sizeof status, status) != 0)
                return Fail(Starred(IDS_TEST_NO_TRIGGER, "Cannot start triggering"));
            if (mode == 1) triggerArmed_ = true;
        }
    } else if (revision_ >= kTriggerRequestFrom) {
        if (link_.RequestReadNew(REQ_TRIGGER, 0, kSingleTrigger, reply_, kStatusReplySize) != 0)
            return Fail(Starred(IDS_TEST_NO_TRIGGER, "Cannot start triggering"));
    }
    SetLine(5, Starred(IDS_TEST_TRIGGERED, "Initialize triggering - done"));
    Next(6);
}

bool TestRemoteDialog::RetryStatusStep() {
    // Post-decrement: starting from 20, failures 1 to 20 retry after 500 ms and the 21st returns
    // false, leaving retry_ at -1.
    if (retry_-- == 0) return false;
    Next(6, 500);
    return true;
}

bool TestRemoteDialog::WaitWhileArmed(int& state) {
    // At most 100 reads 100 ms apart, about 10 s, with the dialog frozen meanwhile. A -1 read
    // keeps the loop going, and round 100 returns false without reading.
    for (int round = 0; state != kImageReadyState && state != kIdleState; ++round) {
        if (round == kPollRounds) return false;
        if (++statusPolls_ % kLineRefreshPolls == 0) Repaint(6);
        state = InterruptOrStatusByte(1);
        if (state != kIdleState) Sleep(kPollMs);
    }
    return true;
}

// 6: the remote reports an image ready.
void TestRemoteDialog::CheckStatus() {
    Repaint(5);
    Repaint(7);
    SetLine(6, Starred(IDS_TEST_CHECKING_STATUS, "Checking status ..."));
    if (link_.FindRemote(ovxservice::kRemoteId) == 0) {
        SetStatus(kStepFailed);
        SetLine(6, FormatText("%s (%d)", Starred(IDS_NO_USB_COMMUNICATION, "Cannot establish USB communication").c_str(),
                              kRetries - retry_));
        if (retry_ != 0) ++notFound_;
        if (!RetryStatusStep()) Fail(Starred(IDS_TEST_NO_STATUS, "Cannot read remote status"));
        return;
    }
    SetStatus(kStepRunning);
    const bool statusRequest = Setting("platform", 0) == 0 && revision_ >= kStatusRequestFrom;
    int state = statusRequest ? link_.ReadStatusByte(1) : link_.ReadIdByte(1);
    if (state != kImageReadyState && state != kIdleState && state != -1) {
        statusPolls_ = 0;
        const int interval = Setting("interval", 0);
        if (interval == 0 && !WaitWhileArmed(state)) state = -1;  // a status stuck at one value
        if (state != -1) {
            SetLine(6, Starred(IDS_TEST_CHECKING_STATUS, "Checking status ..."));
            // Even a poll that ended on ready comes back through step 6, which reads the status
            // again. Example: interval 50 gives 55 ms, and a negative interval gives 5 ms.
            Next(6, static_cast<UINT>(std::max(interval, 0) + 5));
            return;
        }
    }
    if (state == kImageReadyState) {
        SetLine(6, Starred(IDS_TEST_STATUS_DONE, "Checking status - done"));
        Next(7);
    } else if (state == kIdleState) {
        Next(1);
    } else {
        SetStatus(kStepFailed);
        SetLine(6, FormatText("%s (%d)", Starred(IDS_TEST_CHECKING_STATUS, "Checking status ...").c_str(), kRetries - retry_));
        if (retry_ != 0) ++failedStatusReads_;
        if (!RetryStatusStep()) Fail(Starred(IDS_TEST_NO_STATUS, "Cannot read remote status"));
    }
}

bool TestRemoteDialog::WaitWhileBusy() {
    for (int round = 0; round < kPollRounds; ++round) {
        const int busy = revision_ >= kInterruptStatusFrom ? link_.ReadInterruptStatusByte(2) : StatusByte(2);
        if (busy != kBusy) return true;
        Sleep(kPollMs);
    }
    return false;
}

void TestRemoteDialog::FailedImageRead() {
    ++failedImageReads_;
    // failedImageReads_ totals all images of the run. With MAX_FAILED 5, failures 1 to 4 retry
    // from step 6 after 1 s and the fifth stops the test.
    if (failedImageReads_ < maxFailed_) {
        SetLine(7, FormatText("%s (%d)", Starred(IDS_TEST_NO_IMAGE, "Cannot receive image").c_str(), failedImageReads_));
        Next(6, 1000);
        return;
    }
    Fail(Starred(IDS_TEST_NO_IMAGE, "Cannot receive image"));
}

// 7: a frame comes and is held against the pattern.
void TestRemoteDialog::ReceiveImage() {
    Repaint(6);
    Repaint(7);
    if (!image_) return Fail(Starred(IDS_TEST_NO_IMAGE, "Cannot receive image"));
    const auto size = static_cast<std::uint32_t>(image_->FrameBytes());
    const std::uint8_t request = revision_ < kDataRequestFrom ? REQ_TRIGGER : REQ_READ_DATA;
    // The frame size travels split into 16-bit halves: 200000 bytes go as value 3 and index 3392.
    const bool read = link_.RequestReadNew(request, static_cast<std::uint16_t>(size / 65536),
                                           static_cast<std::uint16_t>(size % 65536), image_->Frame(), size) == 0;
    // A failed read, a missing end signature from 0x19 on, or a remote busy for the whole wait
    // each counts as one failed image read.
    if (!read || (revision_ >= kEndWordFrom && !image_->HasEndSignature())) return FailedImageRead();
    if (!WaitWhileBusy()) return FailedImageRead();

    int k = imagesTaken_++;
    int next = 6;
    const int loop = Setting("IMAGE_LOOP", 10);
    const int reset = Setting("reset", 0);
    if (loop == 0) k = 0;  // an endless run keeps its latest image only
    // The arrays were sized when the dialog opened, whatever the setting says now.
    k = std::min(k, imagesToTake_ - 1);
    const double average = image_->Average();
    averages_[static_cast<std::size_t>(k)] = average;
    if (loop != 0) averageSum_ += average;
    // Next step: 8 once a counted run has all its images; otherwise 1 after a reset ("reset" 1 or
    // 2); otherwise 4 in an endless run, resending the parameters; otherwise 6, back to the status
    // check.
    if (loop != 0 && imagesTaken_ >= imagesToTake_) {
        next = 8;
    } else if (reset == 1 || reset == 2) {
        next = 1;
        if (reset == 1 && revision_ >= kResetRequestFrom) link_.Request(REQ_RESET, 1, 0);
        if (reset == 2) MessageBoxA(dialog_, "Stop for hardware reset", nullptr, MB_OK);
    } else if (loop == 0 && reset == 0) {
        next = 4;
    }
    const double error = image_->Mse();
    errors_[static_cast<std::size_t>(k)] = error;
    errorSum_ += error;
    // Cleared for each image, so Test A shows the verdict of the last image only, and none without
    // debug 16.
    corruption_.clear();
    if (Setting("debug", 0) == kDebugPerImage) {
        const bool linear = image_->Linearity();
        corruption_ = linear ? "no corruption" : "corruption";
        SetLine(7, FormatText("* Image #%d: average = %d mse = %.2f", imagesTaken_, static_cast<int>(average), error) +
                       (linear ? " Good pattern" : " Bad pattern"));
    } else {
        SetLine(7, FormatText("%s %d", Starred(IDS_TEST_IMAGE_RECEIVED, "Image received:").c_str(), imagesTaken_));
    }
    Next(next, 1000);
}

// 8: the statistics and counters, each line in its own colour.
void TestRemoteDialog::ShowResults() {
    Repaint(7);
    const int n = imagesTaken_;
    // Example: errors 4, 4 and 8 give a mean of 5.333 and Test A 2.08%; the squared deviations sum
    // to 10.667, over 3 that is 3.556, so Test B is 1.39%, and both pass the 3% limit.
    const double meanError = n > 0 ? errorSum_ / n : 0;
    testA_ = meanError * kErrorToPercent;
    double spread = 0;
    const int kept = std::min(n, imagesToTake_);
    for (int k = 0; k < kept; ++k) spread += (errors_[static_cast<std::size_t>(k)] - meanError) * (errors_[static_cast<std::size_t>(k)] - meanError);
    testB_ = n > 0 ? spread / n * kErrorToPercent : 0;

    // The end code is that of the first line written while it is still 0:
    // 8 as soon as one line failed.
    endCode_ = kTestPassed;
    const auto write = [&](bool passed, const std::string& text) {
        SetStatus(passed ? kStepPassed : kStepFailed);
        if (!passed && endCode_ == kTestPassed) endCode_ = kTestResultsFailed;
        SetLine(step_, text);
        ++step_;
    };
    const auto counter = [&](int count, unsigned countId, const char* countText, unsigned cleanId, const char* cleanText) {
        if (count > 0) {
            write(false, FormatText("%s %d", Starred(countId, countText).c_str(), count));
        } else {
            write(true, Starred(cleanId, cleanText));
        }
    };
    write(testA_ <= kTestLimitPercent,
          FormatText("%s %.2f%% %s", Starred(IDS_TEST_A, "Test A:").c_str(), testA_, corruption_.c_str()));
    write(testB_ <= kTestLimitPercent, FormatText("%s %.2f%%", Starred(IDS_TEST_B, "Test B:").c_str(), testB_));
    counter(notFound_, IDS_TEST_NOT_FOUND_COUNT, "Number of times USB device was not found:", IDS_TEST_FOUND_ALWAYS,
            "No problem finding USB device");
    counter(failedStatusReads_, IDS_TEST_STATUS_FAILURES, "Number of times status couldn't be read:",
            IDS_TEST_STATUS_ALWAYS, "No problem reading Remote status");
    counter(failedImageReads_, IDS_TEST_IMAGE_FAILURES, "Number of times image couldn't be received:",
            IDS_TEST_IMAGES_ALWAYS, "No problem receiving images");
    SetLine(kTestLines, Starred(IDS_TEST_COMPLETED, "Test completed"));
    // Needed after a passing last line: its SetStatus ran with step_ at 12 and hid Repeat.
    ShowRepeat(true);
}

}  // namespace ovxdiag
