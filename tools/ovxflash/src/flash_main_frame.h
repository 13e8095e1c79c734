#pragma once
// The programmer's main window, shown when it is started without a
// revision on its command line: a welcome text, a Reprogram button and a
// menu (File: Exit; Program: Program and one item per remote image the
// driver-interface library carries; Verify; Help: About). Reprogramming
// and verification run to their end inside its handlers.

#include <win/gdi.h>
#include <win/types.h>
#include <win/user.h>

#include <string>

namespace ovxflash {

inline constexpr const char* kFrameClass = "OVXFLASH";

class FlashMainFrame {
public:
    FlashMainFrame(HINSTANCE instance, HFONT font);
    ~FlashMainFrame();
    FlashMainFrame(const FlashMainFrame&) = delete;
    FlashMainFrame& operator=(const FlashMainFrame&) = delete;

    // Registers the frame's window class (white background, arrow cursor,
    // the icon "file_icon"); false when it cannot be registered.
    static bool RegisterWindowClass(HINSTANCE instance);

    // Creates and shows the window; false when it could not be made.
    bool Create();
    HWND Window() const { return window_; }

    // The revision items of the Program menu, made again from the images
    // of the driver-interface library; the current one checked.
    void FillRevisionItems();
    const std::string& RevisionText() const { return revisionText_; }
    int RevisionItemCount() const { return revisionItems_; }

private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);
    void OnCommand(UINT command);
    void OnPaint();
    void OnReprogram();
    void OnReprogramTimer();
    void OnAbout();
    void ChooseRevision(UINT command);
    void CheckCurrentRevision();
    std::string ItemText(UINT command) const;

    HINSTANCE instance_;
    HFONT font_;
    HWND window_ = nullptr;
    HWND button_ = nullptr;
    HMENU programMenu_ = nullptr;
    HDC backingDc_ = nullptr;
    HBITMAP backing_ = nullptr;
    HGDIOBJ backingOld_ = nullptr;
    int revisionItems_ = 0;
    std::string revisionText_;
    std::string caption_;
};

}  // namespace ovxflash
