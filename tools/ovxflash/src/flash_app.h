#pragma once
// The firmware programmer as a program. Started with a command line that
// contains "revision" (by the driver interface when the remote's firmware
// is out of date, or by the diagnostic utility) it runs the Reprogramming
// dialog at once and ends with the dialog's result; otherwise it shows its
// main window until the user closes it.

#include "flash_command_line.h"
#include "flash_main_frame.h"

#include <win/gdi.h>
#include <win/types.h>

#include <memory>
#include <string>

namespace ovxflash {

class FlashApp {
public:
    FlashApp();
    ~FlashApp();
    FlashApp(const FlashApp&) = delete;
    FlashApp& operator=(const FlashApp&) = delete;

    // InitInstance, then the main window's message loop when one was made.
    // The process's exit code: the dialog's result in command-line mode
    // (0 success, 1 failure, 100 stopped by the user), else 0.
    int Run(const std::string& commandLine);

    // Registers the window class, takes the language library and the font,
    // then runs the command line's reprogramming (false: no main window,
    // ExitCode() holds its result) or creates the main window (true).
    bool InitInstance(const std::string& commandLine);

    int ExitCode() const { return exitCode_; }
    FlashMainFrame* MainFrame() const { return frame_.get(); }

private:
    int RunCommandLine(const FlashCommandLine& commandLine);

    HINSTANCE instance_ = nullptr;
    HFONT font_ = nullptr;
    int exitCode_ = 0;
    std::unique_ptr<FlashMainFrame> frame_;
};

}  // namespace ovxflash
