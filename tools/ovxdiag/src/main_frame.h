#pragma once
// The utility's main window: a welcome text over a teal background and the
// Check button that runs the wizard. 200 ms after it opens it asks which
// installation to examine (again on "Configuration"). It holds the
// session with the remote for its whole life, so the remote is restarted
// when the utility closes.

#include "wizard_sheet.h"

#include <ovxservice/remote_device.h>

#include <win/gdi.h>
#include <win/user.h>

#include <memory>
#include <string>

namespace ovxdiag {

inline constexpr const char* kMainWindowClass = "OVXDiagMainFrame";
inline constexpr COLORREF kBackgroundColour = RGB(128, 192, 192);
inline constexpr UINT_PTR kSelectionTimer = 1;
inline constexpr UINT kSelectionDelayMs = 200;
// Commands of the main window's menu and button.
inline constexpr UINT kExitCommand = 200;
inline constexpr UINT kAboutCommand = 203;
inline constexpr UINT kCheckCommand = 211;
inline constexpr UINT kConfigurationCommand = 212;

class DiagMainFrame {
public:
    // Creates the window (class kMainWindowClass, registered by the application).
    DiagMainFrame();
    ~DiagMainFrame();
    DiagMainFrame(const DiagMainFrame&) = delete;
    DiagMainFrame& operator=(const DiagMainFrame&) = delete;

    HWND Window() const { return window_; }
    HWND CheckButton() const { return checkButton_; }
    DiagWizardSheet& Sheet() { return sheet_; }
    ovxservice::RemoteDevice* Device() const { return device_.get(); }

    void OnCheck();
    void OnStartTimer(UINT_PTR timer);

    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

private:
    void OnPaint();
    void OnCommand(UINT command);
    void OnDestroy();
    HMENU ProgramMenu() const;

    HWND checkButton_ = nullptr;
    HDC memoryDc_ = nullptr;
    HBITMAP background_ = nullptr;
    HGDIOBJ previousBitmap_ = nullptr;
    HBRUSH brush_ = nullptr;
    std::string text_;
    DiagWizardSheet sheet_;
    int screenWidth_ = 0;
    int screenHeight_ = 0;
    std::unique_ptr<ovxservice::RemoteDevice> device_;
    HWND window_ = nullptr;
    bool destroyed_ = false;
};

}  // namespace ovxdiag
