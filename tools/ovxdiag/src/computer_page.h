#pragma once
// The wizard's first page: whether the workstation can run the USB system
// (operating system, memory, display, free disk space, page file, the
// PCI-to-USB bridge), with its name and processor; it offers the system's
// device manager, and its cancel ends the report run.

#include "check_page.h"

namespace ovxdiag {

class ComputerPage final : public CheckPage {
public:
    ComputerPage();

    // The check thresholds.
    static constexpr int kMinimumRamKb = 39999;      // more is needed
    static constexpr int kMinimumFreeDiskMb = 19;    // more is needed
    static constexpr int kMinimumPageFileFree = 4;   // per cent; more is needed

protected:
    BOOL OnInitDialog() override;
    void RunChecks() override;
    void OnCancel() override;
    BOOL OnCommand(WPARAM wParam) override;

private:
    void StartDeviceManager();
};

}  // namespace ovxdiag
