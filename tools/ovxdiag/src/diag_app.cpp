/*
 * Sets up and tears down the utility's process: COM on this thread, the language and
 * settings-store services, the main window's class with its background brush, and the main frame.
 * Run pumps messages until WM_QUIT, and ExitInstance undoes the setup in reverse; it clears each
 * handle and flag it releases, so a second call releases nothing twice.
 */
#include "diag_app.h"

#include <ovxservice/xml_settings_store.h>

#include <ovx/settings/language_resources.h>
#include <ovx/settings/module_state.h>
#include <win/objbase.h>

namespace ovxdiag {

DiagApp::~DiagApp() {
    // ExitInstance resets these fields, so the destructor tears down only what no earlier
    // ExitInstance call already released.
    if (frame_ || comReady_) ExitInstance(0);
}

BOOL DiagApp::InitInstance(int showCommand) {
    // CoUninitialize is later called only when this initialisation succeeded.
    comReady_ = SUCCEEDED(CoInitialize(nullptr));
    ovx::settings::UseLanguageResources();
    ovxservice::UseXmlSettingsStore();

    classBrush_ = CreateSolidBrush(kBackgroundColour);
    WNDCLASSA windowClass{};
    windowClass.style = 0;
    windowClass.lpfnWndProc = DiagMainFrame::WindowProc;
    windowClass.hInstance = ovx::settings::ModuleInstance();
    windowClass.hIcon = LoadIconA(ovx::settings::CurrentResourceHandle(), "file_icon");
    windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    windowClass.hbrBackground = classBrush_;
    windowClass.lpszClassName = kMainWindowClass;
    RegisterClassA(&windowClass);

    frame_ = std::make_unique<DiagMainFrame>();
    if (!frame_->Window()) return FALSE;
    ShowWindow(frame_->Window(), showCommand);
    UpdateWindow(frame_->Window());
    return TRUE;
}

int DiagApp::Run() {
    MSG message{};
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    return static_cast<int>(message.wParam);
}

int DiagApp::ExitInstance(int exitCode) {
    frame_.reset();
    UnregisterClassA(kMainWindowClass, ovx::settings::ModuleInstance());
    if (classBrush_) DeleteObject(classBrush_);
    classBrush_ = nullptr;
    if (comReady_) CoUninitialize();
    comReady_ = false;
    return exitCode;
}

}  // namespace ovxdiag
