#pragma once
// The dialogs of an acquisition: the waiting dialog shown while a take
// blocks the thread, the accept/reject dialog of a new image, and the
// retake comparison of two takes. Each loads its template from the
// control's resource module (the language library when it has it).

#include <win/oleauto.h>
#include <win/user.h>

namespace ovxxray {

// Shown modeless before a take and destroyed after it; painted once, as
// the take blocks the thread.
class WaitingDialog {
public:
    WaitingDialog() = default;
    WaitingDialog(const WaitingDialog&) = delete;
    WaitingDialog& operator=(const WaitingDialog&) = delete;
    ~WaitingDialog() { Destroy(); }

    // Creates, centres, shows and repaints it.
    void Show(HWND owner);
    void Destroy();
    HWND Handle() const { return hwnd_; }

private:
    HWND hwnd_ = nullptr;
};

class AcceptRejectDialog {
public:
    // Another component may send this to the open dialog: lParam bit 1
    // accepts, else bit 0 rejects, else nothing happens.
    static constexpr UINT kRemoteDecision = 3107;
    static constexpr INT_PTR kAccept = 9035, kReject = 9036, kRetake = 9037;

    // Runs modally over the new image: kAccept, kReject, kRetake, IDOK or
    // IDCANCEL; -1 when the image is missing or is no image.
    static INT_PTR Run(IDispatch* image, HWND owner);
};

class RetakeComparisonDialog {
public:
    static constexpr INT_PTR kFirst = 9039, kSecond = 9040;

    // Runs modally over both takes: kFirst, kSecond, IDOK or IDCANCEL; -1
    // when an image is missing or is no image.
    static INT_PTR Run(IDispatch* first, IDispatch* second, HWND owner);
};

}  // namespace ovxxray
