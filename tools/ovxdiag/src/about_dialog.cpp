/*
 * Shows the modal About box from the current resource module and writes the utility's version into
 * its version field.
 */
#include "about_dialog.h"

#include "resource_ids.h"
#include "ui_text.h"

#include <ovx/settings/module_state.h>

namespace ovxdiag {

INT_PTR AboutDialog::DoModal(HWND owner) {
    return DialogBoxParamA(ovx::settings::CurrentResourceHandle(), "ABOUTDLG", owner, DialogProc, 0);
}

INT_PTR CALLBACK AboutDialog::DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG: {
        const std::string version =
            FormatText("%d.%d.%d.%d", kVersionParts[0], kVersionParts[1], kVersionParts[2], kVersionParts[3]);
        SetDlgItemTextA(dialog, IDC_ABOUT_VERSION, version.c_str());
        return TRUE;
    }
    case WM_COMMAND:
        // OK and Cancel both close the box, and DoModal returns the pressed button's id; other
        // commands return FALSE and get the default handling.
        if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
            EndDialog(dialog, LOWORD(wParam));
            return TRUE;
        }
        return FALSE;
    default: return FALSE;
    }
}

}  // namespace ovxdiag
