#pragma once
// The object behind a modal dialog of the utility: handed over with
// WM_INITDIALOG (DialogBoxParamA's parameter) and kept in the dialog's
// user data for the messages after it.

#include <win/user.h>

namespace ovxdiag {

template <class Owner>
Owner* DialogOwner(HWND dialog, UINT message, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        SetWindowLongPtrA(dialog, GWLP_USERDATA, lParam);
        return reinterpret_cast<Owner*>(lParam);
    }
    return reinterpret_cast<Owner*>(GetWindowLongPtrA(dialog, GWLP_USERDATA));
}

}  // namespace ovxdiag
