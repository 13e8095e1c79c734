#pragma once
// The wizard's acquisition page: the eight acquisition settings of the
// sensor, each set or standing on its built-in default, and the
// calibration files found on the computer. "Edit Settings" opens the
// settings applet (the plain installation) or the acquisition control's
// property dialog; for the DICOM installation "Press to list" shows the
// control's calibration-file page. After each the page checks again.

#include "settings_editing_page.h"

namespace ovxdiag {

// One acquisition setting of section "OVX" as the page shows it.
struct AcquisitionSetting {
    const char* key;      // read with the default -1
    const char* name;     // in its lines
    int defaultValue;     // what the product uses when it is unset
    bool unsetOnlyAtMinusOne;  // else every negative value counts as unset
    enum Unit { kTenthsOfSeconds, kMicroseconds, kSeconds, kNone } unit;
    int valueField;
    int row;
};

// In the order the page reads them.
extern const AcquisitionSetting kAcquisitionSettings[8];

// The value field's text of a setting's value.
std::string AcquisitionValueText(const AcquisitionSetting& setting, int value);

class AcquisitionPage final : public SettingsEditingPage {
public:
    AcquisitionPage();

    static constexpr int kSettingsAppletPage = 3;
    static constexpr std::size_t kNamedSerials = 20;

protected:
    void RunChecks() override;
    BOOL OnCommand(WPARAM wParam) override;

private:
    void OnEditSettings();
    void OnPressToList();
    void CheckCalibrationFiles();
};

}  // namespace ovxdiag
