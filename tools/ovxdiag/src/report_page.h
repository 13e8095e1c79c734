#pragma once
// The last page of the wizard: the report of the run in progress, or the
// whole file, with a button to switch between them and one to print what
// the list shows. Finishing the wizard here ends the report run.

#include "wizard_page.h"

#include <string>

namespace ovxdiag {

class ReportPage final : public WizardPage {
public:
    ReportPage() : WizardPage("Page5Dlg") {}
    bool ShowsAll() const { return all_; }

protected:
    BOOL OnInitDialog() override;
    LRESULT OnSetActive() override;
    BOOL OnWizardFinish() override;
    BOOL OnCommand(WPARAM wParam) override;
    // Cancelling on this page ends nothing: the computer page does that.
    void OnCancel() override {}

private:
    void ToggleMode();
    void Print();

    std::string modeText_;
    bool all_ = false;
};

}  // namespace ovxdiag
