// The acquisition page of the DICOM installation against the real
// acquisition control, installed and registered as a host meets it:
// "Edit Settings" opens the control's property dialog, "Press to list" the
// property frame with the calibration-file page alone; both are closed by
// automation, and the page checks again each time.
#include "page_test_support.h"

#include "acquisition_page.h"
#include "report.h"
#include "resource_ids.h"

#include "control_host.h"

#include <algorithm>

namespace {

using namespace page_test;

struct FrameSeen {
    std::string caption;
    LRESULT tabs = 0;
    std::vector<std::string> tabNames;
};

class ControlPages : public PageFixture {
protected:
    void SetUp() override {
        PageFixture::SetUp();
        ASSERT_EQ(host_.Register(), S_OK);
        Select("OVXDICOM.EXE");
        SetIni("Integrate_time", "7");
    }
    void TearDown() override {
        host_.Unregister();
        PageFixture::TearDown();
    }

    // Presses the page's button; every property frame that opens is seen,
    // pictured and cancelled.
    std::vector<FrameSeen> PressOnAcquisitionPage(int button, const std::string& picture) {
        std::vector<FrameSeen> frames;
        ovx::ui::OnDialog([&](HWND dialog) {
            HWND tab = FindWindowExA(dialog, nullptr, WC_TABCONTROLA, nullptr);
            if (!tab) return;
            FrameSeen seen{ovx::ui::Text(dialog), SendMessageA(tab, TCM_GETITEMCOUNT, 0, 0), {}};
            for (LRESULT i = 0; i < seen.tabs; ++i) {
                char name[128] = {};
                TCITEMA item{};
                item.mask = TCIF_TEXT;
                item.pszText = name;
                item.cchTextMax = sizeof name;
                SendMessageA(tab, TCM_GETITEMA, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
                seen.tabNames.push_back(name);
            }
            frames.push_back(seen);
            EXPECT_TRUE(ovx::ui::RenderToPng(dialog, PicturePath(picture)));
            PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
        });
        RunWizard(ovxdiag::kAcquisitionPageBit, [&](HWND, HWND page) {
            ovx::ui::Click(GetDlgItem(page, button));
            EXPECT_EQ(sheet_.Acquisition().State(), ovxdiag::kPageChecked);  // checked again after state 4
            return true;
        });
        return frames;
    }

    ovxxray::testing::ControlHost host_;
};

TEST_F(ControlPages, EditSettingsShowsTheControlsPropertyDialogAndChecksAgain) {
    const std::vector<FrameSeen> frames = PressOnAcquisitionPage(IDC_EDIT_SETTINGS, "acquisition_control_properties");
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].caption, "Xray Acquisition Control Properties");  // the frame names its object
    EXPECT_GT(frames[0].tabs, 1);  // all of the control's pages
    EXPECT_TRUE(ovx::ui::MessageBoxes().empty());
    EXPECT_EQ(ReportCount("integrate_time=7 line read"), 2);  // states 0 and 4
}

TEST_F(ControlPages, PressToListShowsTheCalibrationPageAloneAndChecksAgain) {
    const std::vector<FrameSeen> frames = PressOnAcquisitionPage(IDC_PRESS_TO_LIST, "acquisition_calibration_list");
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].caption, "Xray Acquisition Control Properties");  // the frame names its object
    EXPECT_EQ(frames[0].tabs, 1);
    EXPECT_EQ(ReportCount("integrate_time=7 line read"), 2);
}

}  // namespace
