#pragma once
// The choice of the installation to examine ("SELECTOVX"): the programs
// registered under the application paths in a list, the current choice
// below it. With one installation or none it ends at once, unseen. Its OK
// sets the installation context, starts the firmware programmer for a
// remote with obsolete firmware and waits for it, and finds the device
// type.

#include <ovxservice/remote_device.h>

#include <win/user.h>

#include <string>

namespace ovxservice {

// The programs of the installations, in the order they are offered.
inline constexpr const char* kInstallationPrograms[] = {"OVX.EXE", "DAVO.EXE", "OVXDicom.EXE"};
// The firmware programmer's command line for an obsolete remote found at
// start-up (flag 42).
inline constexpr const char* kObsoleteRemoteCommandLine = "path ovxdi.dll!flag 42!revision 0";

class SelectInstallDialog {
public:
    // `mainDevice`: the main window's bundle for 0xFFF4 (not owned).
    explicit SelectInstallDialog(RemoteDevice* mainDevice) : device_(mainDevice) {}

    // Runs the dialog; its end code (IDOK when it ended through OnOK).
    INT_PTR DoModal(HWND owner);

    BOOL OnInitDialog();
    void OnSelChange();
    void OnOK();
    // Adds every installation's program path to the list; the count.
    int FillInstallations(HWND list);

    int InstallationCount() const { return count_; }

private:
    static INT_PTR CALLBACK DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
    std::string SelectedEntry() const;
    void CheckObsoleteRemote();
    void FindDeviceType();

    RemoteDevice* device_;
    HWND dialog_ = nullptr;
    int count_ = 0;
};

}  // namespace ovxservice
