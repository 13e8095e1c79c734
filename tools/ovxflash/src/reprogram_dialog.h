#pragma once
// The Reprogramming dialog: writes a new resident firmware image into the
// remote and checks it, as a state machine driven by the dialog's timers
// in three phases, each with its progress bar: Connection (timer 1: a
// moment's wait, then the remote is found), Loading (timer 2: revision
// questions, the loader, the upload word by word, programming and the wait
// for it) and Verification (timer 3: the memory compared with the image,
// the new firmware started and its revision read back). Its result: 0
// success, 100 stopped by the user, 1 any failure.

#include <ovxservice/remote_device.h>

#include <win/types.h>
#include <win/user.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ovxflash {

// Dialog results.
inline constexpr INT_PTR kReprogramSucceeded = 0;
inline constexpr INT_PTR kReprogramFailed = 1;
inline constexpr INT_PTR kReprogramStopped = 100;

// What a reprogramming is asked to do.
struct ReprogramRequest {
    int flag = 22;                // bit 0x10: ask when the remote is newer; 0x04: when the same
    std::string revisionText;     // its revision digits are the target
    std::string firmwareFolder;   // with its trailing backslash; empty: the temporary folder only
};

// The loader pair that brings the remote into its loader.
inline constexpr const char* kLoaderName = "qtudram";
inline constexpr const char* kLoaderObj = "qtudram.obj";
inline constexpr const char* kLoaderFix = "qtudram.fix";

// Where the words of an image go: the control word first, then the image
// from 0x8002 and the end word after it, all below the control word.
inline constexpr std::uint16_t kControlWordIndex = 0xC018;
inline constexpr std::uint16_t kControlWord = 0x0101;
inline constexpr std::uint16_t kImageStart = 0x8002;
inline constexpr std::uint16_t kEndWord = 0xDEAF;
// The largest image whose words and end word stay below the control word.
inline constexpr std::size_t kLargestImage = kControlWordIndex - kImageStart - 2;

// The image file for a target revision: "initboot.bin" below 18, else
// "initfw%d.bin".
std::string ImageFileName(int targetRevision);
// A revision byte's two hexadecimal digits read as the decimal number
// they show (0x34 -> 34).
int RevisionOfByte(int byte);

class ReprogramDialog {
public:
    ReprogramDialog(const ReprogramRequest& request, HWND parent);
    ~ReprogramDialog();
    ReprogramDialog(const ReprogramDialog&) = delete;
    ReprogramDialog& operator=(const ReprogramDialog&) = delete;

    // Runs the dialog (template 206) modally; its result.
    INT_PTR DoModal();

    BOOL OnInitDialog();
    void StartProgramming();
    // Shows the message (when there is one), restarts the remote and ends
    // the dialog with the result.
    void Finish();
    void OnTimer(UINT_PTR timer);
    HBRUSH OnCtlColor(HDC dc, HWND control);
    void OnDeviceChange(WPARAM event);

private:
    static INT_PTR CALLBACK DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

    void ConnectionTick();
    void LoadingTick();
    void VerificationTick();
    void CheckRevision();
    void EnterLoader();
    // False when the dialog finished (the image is missing or unusable).
    bool UploadImage();
    void PollProgramming();
    void VerifyImage();
    void CheckNewFirmware();
    int ReadRemoteRevision();
    // The message and result 1, then Finish.
    void Fail(const std::string& message);

    void ShowStatus(UINT stringId, int number = -1);
    void ShowSecondsLeft(int seconds);
    void StepBar(int bar);
    void SetBar(int bar, int position);
    void Arm(UINT_PTR timer, UINT ms);

    ReprogramRequest request_;
    HWND parent_;
    HWND dialog_ = nullptr;
    HWND statusBar_ = nullptr;
    std::unique_ptr<ovxservice::RemoteDevice> remote_;
    int target_ = 0;
    int counter_ = 0;
    INT_PTR result_ = kReprogramFailed;
    std::uint64_t byteCount_ = 0;
    int programTime_ = 20;
    int testTime_ = 7;
    bool verified_ = false;
    bool finished_ = false;
    std::string message_;
    std::string caption_;
    std::string tempFolder_;  // with its trailing backslash
    std::string imagePath_;
    std::vector<HANDLE> dismissers_;
};

}  // namespace ovxflash
