/*
 * Creates a hidden, parentless modeless dialog that carries a pointer to its AcquireCtrl. Posting
 * kReinitialize to the handle runs the owner's Reinitialise on the thread that created the window
 * and pumps its messages. Create always destroys any earlier window first.
 */
#include "control/reinit_window.h"

#include "control/acquire_ctrl.h"

#include <ovx/settings/module_state.h>

#include "resource_ids.h"

namespace ovxxray {

bool ReinitWindow::Create(AcquireCtrl* owner) {
    Destroy();
    hwnd_ = CreateDialogParamA(ovx::settings::CurrentResourceHandle(), MAKEINTRESOURCEA(IDD_REINIT_WINDOW), nullptr,
                               &ReinitWindow::Procedure, reinterpret_cast<LPARAM>(owner));
    if (hwnd_) ShowWindow(hwnd_, SW_HIDE);
    return hwnd_ != nullptr;
}

void ReinitWindow::Destroy() {
    if (hwnd_) DestroyWindow(hwnd_);
    hwnd_ = nullptr;
}

INT_PTR CALLBACK ReinitWindow::Procedure(HWND hwnd, UINT message, WPARAM, LPARAM lParam) {
    switch (message) {
        case WM_INITDIALOG:
            // The owner passed through CreateDialogParamA is kept in DWLP_USER. Any kReinitialize
            // that arrives before this finds a null pointer and is ignored.
            SetWindowLongPtrA(hwnd, DWLP_USER, lParam);
            return 0;
        case WM_DESTROY:
            return 0;
        case kReinitialize:
            if (auto* owner = reinterpret_cast<AcquireCtrl*>(GetWindowLongPtrA(hwnd, DWLP_USER)))
                owner->Reinitialise();
            return 0;
        default:
            return FALSE;
    }
}

}  // namespace ovxxray
