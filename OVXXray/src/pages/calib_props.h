#pragma once
// CalibProps: the property page of the calibration files. It lists the
// files of the calibration folder, installs one the user picks, changes
// the folder (written to the controls when the page is applied), and
// gathers calibration files that older installations left elsewhere.

#include "pages/property_page.h"
#include "resource_ids.h"

#include <ovxxray/interfaces.h>

#include <string>

namespace ovxxray {

class CalibProps : public PropertyPage<CalibProps> {
public:
    static constexpr UINT kTitle = IDS_TITLE_CALIB_PROPS;
    static constexpr int kTemplate = IDD_CALIB_PROPS;

    // The folder shown into SysPath of every object.
    STDMETHODIMP Apply() override;

    INT_PTR OnMessage(UINT message, WPARAM wParam, LPARAM lParam);

private:
    ovx::com::ComPtr<ICalibProps> Calibration() const;
    void Initialise();
    void FillList();
    void Install();
    void ChangePath();
    void Scan();
    // Copies one found file into the folder shown; false when the user
    // stops the scan.
    bool Gather(const std::string& file, bool ask);

    // The folder shown (edit 205), kept with the page rather than its window:
    // the frame destroys the window of a page it hides and may apply the
    // page afterwards.
    std::string folder_;
    bool folderKnown_ = false;
    HWND list_ = nullptr;
};

}  // namespace ovxxray
