#pragma once
// The hidden window of a control to which re-initialisation requests are
// sent, so that they run on the control's own thread. Each control owns
// its window: releasing one control never leaves another without one.

#include <win/user.h>

namespace ovxxray {

class AcquireCtrl;

class ReinitWindow {
public:
    static constexpr UINT kReinitialize = WM_USER + 1;

    ReinitWindow() = default;
    ReinitWindow(const ReinitWindow&) = delete;
    ReinitWindow& operator=(const ReinitWindow&) = delete;
    ~ReinitWindow() { Destroy(); }

    // Makes the window from the resource module's template 9008, hidden,
    // without a parent; false when it could not be made.
    bool Create(AcquireCtrl* owner);
    void Destroy();
    HWND Handle() const { return hwnd_; }

private:
    static INT_PTR CALLBACK Procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

    HWND hwnd_ = nullptr;
};

}  // namespace ovxxray
