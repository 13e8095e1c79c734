#pragma once
// The remote test ("TESTIMAGE"): with a sensor emulator on the remote it
// finds the remote, checks the sensor, loads and starts sensor firmware,
// arms the trigger, waits for an image and reads a series of frames, each
// held against the emulator's pattern. The steps run one after another
// from window timers (the timer id is the step); each writes one status
// line, blue while it runs, green when it passed, red when it failed and
// stopped the test. The results are two statistics of the frames' errors
// (Test A, Test B) and three counters. Closing ends the dialog with the
// step it stopped at, or with the end code once the results are shown; it
// restarts the remote through the dialog's own loader and again through
// its session.

#include "test_image.h"

#include <ovxservice/remote_link.h>

#include <ovxusb/firmware_loader.h>
#include <ovxusb/usb_device.h>

#include <win/gdi.h>
#include <win/user.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ovxdiag {

enum TestEndCode : int {
    kTestPassed = 0,
    kTestRemoteNotFound = 1,
    kTestSensorRejected = 2,
    kTestFirmwareNotLoaded = 3,
    kTestFirmwareNotStarted = 4,
    kTestTriggerNotArmed = 5,
    kTestNoImageReady = 6,
    kTestImagesNotReceived = 7,
    kTestResultsFailed = 8,
};

enum TestStepStatus : int { kStepRunning = 0, kStepPassed = 1, kStepFailed = 2 };

inline constexpr int kTestLines = 13;
inline constexpr int kResultsShownStep = 13;
// The largest number of images a run keeps results for.
inline constexpr int kMaxTestImages = 1000;
// Both statistics and the limit they are held against, in percent of the
// error per image.
inline constexpr double kErrorToPercent = 0.390625;
inline constexpr double kTestLimitPercent = 3.0;

class TestRemoteDialog {
public:
    TestRemoteDialog();
    ~TestRemoteDialog();
    TestRemoteDialog(const TestRemoteDialog&) = delete;
    TestRemoteDialog& operator=(const TestRemoteDialog&) = delete;

    // Runs the test modally: the step it stopped at, or its end code.
    INT_PTR DoModal(HWND owner);

    // What the test has come to (read while it runs, and after).
    int Step() const { return step_; }
    int Status() const { return status_; }
    int EndCode() const { return endCode_; }
    int ImagesTaken() const { return imagesTaken_; }
    int TimesNotFound() const { return notFound_; }
    int FailedStatusReads() const { return failedStatusReads_; }
    int FailedImageReads() const { return failedImageReads_; }
    double TestA() const { return testA_; }
    double TestB() const { return testB_; }
    // The colour line 1..13 was last painted with.
    COLORREF LineColour(int line) const { return colours_.at(static_cast<std::size_t>(line - 1)); }

private:
    static INT_PTR CALLBACK DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
    BOOL OnInitDialog();
    void OnTimer(UINT_PTR step);
    HBRUSH OnCtlColor(HDC dc, HWND control);
    void OnClose();
    void OnRepeat();

    void Find();
    void CheckSensor();
    void LoadFirmware();
    void StartFirmware();
    void ArmTrigger();
    void CheckStatus();
    void ReceiveImage();
    void ShowResults();

    // Step 6's poll while the remote reports neither "ready" nor "idle":
    // false when it did not end within its bound.
    bool WaitWhileArmed(int& state);
    // Step 7's wait while the remote is busy: false when it did not end.
    bool WaitWhileBusy();
    // One retry of step 6 after a failure (true: it will run again).
    bool RetryStatusStep();
    // A failed image read: step 6 again below MAX_FAILED, else the test stops.
    void FailedImageRead();

    // Line 1..13: its text, painted at once (in its colour for the step).
    void SetLine(int line, const std::string& text);
    void Repaint(int line);
    // The step fails: its line in red with the text, and no next step.
    void Fail(const std::string& text);
    void SetStatus(int status);
    void Next(int step, UINT delayMs = 100);
    void ShowRepeat(bool shown);

    int StatusByte(int index);       // the status packet's byte as this revision reads it
    int InterruptOrStatusByte(int index);  // the interrupt packet from 0x31 on, else as StatusByte
    std::string FirmwareName();

    ovxservice::RemoteLink link_;
    std::unique_ptr<ovxusb::UsbDevice> device_;
    std::unique_ptr<ovxusb::FirmwareLoader> loader_;
    std::unique_ptr<TestImage> image_;
    HWND dialog_ = nullptr;

    int step_ = 0;
    int status_ = kStepRunning;
    int endCode_ = 0;
    int imagesToTake_ = 0;
    int maxFailed_ = 1;
    std::vector<double> averages_;
    std::vector<double> errors_;
    double averageSum_ = 0;
    double errorSum_ = 0;
    int imagesTaken_ = 0;
    int failedImageReads_ = 0;
    int failedStatusReads_ = 0;
    int notFound_ = 0;
    int retry_ = 0;
    int statusPolls_ = 0;
    int revision_ = 0;
    int sensorType_ = 0;
    bool triggerArmed_ = false;
    bool usedRepeat_ = false;
    std::uint8_t reply_[128] = {};
    std::string corruption_;
    double testA_ = 0;
    double testB_ = 0;
    std::array<COLORREF, kTestLines> colours_{};
};

}  // namespace ovxdiag
