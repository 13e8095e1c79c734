/*
 * Runs the firmware programmer either once from its command line or through a main window.
 * InitInstance prepares the window class, language resources and font, then either runs
 * RunCommandLine and leaves its result in exitCode_, or creates the FlashMainFrame that Run's
 * message loop serves until WM_QUIT.
 */
#include "flash_app.h"

#include "reprogram_dialog.h"

#include <ovxservice/firmware_files.h>
#include <ovxservice/font_resource.h>
#include <ovxservice/service_resources.h>

#include <ovx/settings/language_resources.h>
#include <ovx/settings/module_state.h>
#include <ovxusb/firmware_files.h>
#include <win/user.h>

#include <cstdlib>

namespace ovxflash {

FlashApp::FlashApp() = default;

FlashApp::~FlashApp() {
    // The frame was given font_ and may still draw with it, so it goes before the font is deleted.
    frame_.reset();
    if (font_) DeleteObject(font_);
}

int FlashApp::Run(const std::string& commandLine) {
    if (!InitInstance(commandLine)) return exitCode_;
    MSG message{};
    // GetMessageA returns 0 on WM_QUIT, which the frame posts on WM_DESTROY, and -1 on error; both
    // end the loop.
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    return exitCode_;
}

bool FlashApp::InitInstance(const std::string& commandLine) {
    instance_ = ovx::settings::ModuleInstance();
    FlashMainFrame::RegisterWindowClass(instance_);
    ovx::settings::UseLanguageResources();
    if (!font_) ovxservice::LoadFontResource(&font_, IDF_FONT_ARIAL_BOLD);

    const FlashCommandLine parsed = ParseFlashCommandLine(commandLine);
    if (parsed.hasRevision) {
        // Returning false skips Run's message loop, so the process ends with the dialog's result.
        exitCode_ = RunCommandLine(parsed);
        return false;
    }
    frame_ = std::make_unique<FlashMainFrame>(instance_, font_);
    if (!frame_->Create()) {
        frame_.reset();
        exitCode_ = 1;
        return false;
    }
    return true;
}

int FlashApp::RunCommandLine(const FlashCommandLine& commandLine) {
    ReprogramRequest request;
    request.flag = commandLine.flag;
    request.revisionText = commandLine.revisionText;
    request.firmwareFolder = commandLine.firmwareFolder;
    std::string image;
    if (commandLine.fromDriverInterface) {
        // "revision 0" holds no number from 19 to 99, so target is 0; the revision
        // FindNewestFirmwareRevision returns is used instead and written into the dialog's text as
        // "revision N".
        int target = std::atoi(RevisionDigits(request.revisionText).c_str());
        if (target == 0) {
            target = ovxusb::FindNewestFirmwareRevision(nullptr);
            request.revisionText = "revision " + std::to_string(target);
        }
        // A file that could not be written is reported by the dialog.
        image = ImageFileName(target);
        for (const std::string& name : {image, std::string(kLoaderObj), std::string(kLoaderFix)})
            ovxservice::ExtractFirmwareResource(name.c_str());
    }
    ReprogramDialog dialog(request, nullptr);
    const int result = static_cast<int>(dialog.DoModal());
    if (commandLine.fromDriverInterface)
        for (const std::string& name : {image, std::string(kLoaderObj), std::string(kLoaderFix)})
            ovxservice::DeleteTempFile(name.c_str());
    return result;
}

}  // namespace ovxflash
