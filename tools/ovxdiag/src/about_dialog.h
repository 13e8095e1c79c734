#pragma once
// The About box ("ABOUTDLG") with the utility's version.

#include <win/user.h>

namespace ovxdiag {

// "4.5.0.99": the version the About box shows.
inline constexpr int kVersionParts[] = {4, 5, 0, 99};

class AboutDialog {
public:
    INT_PTR DoModal(HWND owner);

private:
    static INT_PTR CALLBACK DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
};

}  // namespace ovxdiag
