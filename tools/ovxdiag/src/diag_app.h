#pragma once
// The application: COM for the user-interface thread, the language
// library's resources before the program's own, the main window's class
// and the main window.

#include "main_frame.h"

#include <memory>

namespace ovxdiag {

class DiagApp {
public:
    DiagApp() = default;
    ~DiagApp();
    DiagApp(const DiagApp&) = delete;
    DiagApp& operator=(const DiagApp&) = delete;

    BOOL InitInstance(int showCommand);
    // The message loop, until the main window has gone; the quit code.
    int Run();
    int ExitInstance(int exitCode);

    DiagMainFrame* MainFrame() const { return frame_.get(); }

private:
    std::unique_ptr<DiagMainFrame> frame_;
    HBRUSH classBrush_ = nullptr;
    bool comReady_ = false;
};

}  // namespace ovxdiag
