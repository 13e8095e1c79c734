/*
 * Checks that the remote's memory matches the firmware image for the revision it reports, tells
 * the user each outcome in a message box, and returns a matching outcome value. VerifyFirmware
 * extracts the loader pair and opens the remote. It then reads the revision and extracts the image
 * named after it, reopens the device and downloads the loader from the temporary folder. Finally
 * it compares memory and, on a match, sends the start request. A VerifySession holds the device
 * and the extracted image name, so every return, including a caught RemoteFailure, releases the
 * device and deletes the files in its destructor.
 */
#include <ovxservice/verify.h>

#include <ovxservice/firmware_files.h>
#include <ovxservice/remote_device.h>
#include <ovxservice/program_title.h>
#include <ovxservice/remote_failure.h>
#include <ovxservice/service_resources.h>

#include <ovx/settings/ui_strings.h>
#include <win/user.h>

#include <cstdio>
#include <memory>
#include <string>

namespace ovxservice {
namespace {

constexpr const char* kLoaderName = "qtudram";
constexpr const char* kLoaderObj = "qtudram.obj";
constexpr const char* kLoaderFix = "qtudram.fix";

std::string Text(UINT id, const char* fallback) { return ovx::settings::LoadUiString(id, fallback); }

std::string WithNumber(UINT id, const char* fallback, int number) {
    char text[512];
    // The loaded text is the format string, so it must take exactly one int; anything past 511
    // characters is cut off.
    std::snprintf(text, sizeof text, Text(id, fallback).c_str(), number);
    return text;
}

std::string WithName(UINT id, const char* fallback, const std::string& name) {
    char text[512];
    std::snprintf(text, sizeof text, Text(id, fallback).c_str(), name.c_str());
    return text;
}

// A failure of the remote access layer: its text with the caption, or
// string 118 + n with the program's title.
void ShowFailure(HWND owner, const RemoteFailure& failure, const std::string& caption) {
    if (failure.HasText()) {
        MessageBoxA(owner, failure.Text().c_str(), caption.c_str(), MB_OK);
        return;
    }
    const std::string text = ovx::settings::LoadUiString(static_cast<UINT>(IDS_REMOTE_FAILURE_BASE + failure.Code()));
    MessageBoxA(owner, text.c_str(), ProgramTitle().c_str(), MB_OK);
}

// What step 10 undoes, whatever happened before: the extracted files, then
// the remote (its bundle restarts it).
struct VerifySession {
    std::string image;
    std::unique_ptr<RemoteDevice> device;
    ~VerifySession() {
        // The image name is set only after a successful extraction, so an empty name means there
        // is no image file to delete.
        device.reset();
        if (!image.empty()) DeleteTempFile(image.c_str());
        DeleteTempFile(kLoaderObj);
        DeleteTempFile(kLoaderFix);
    }
};

}  // namespace

VerifyOutcome VerifyFirmware(HWND owner) {
    std::string caption = Text(IDS_VERIFICATION, "Verification");
    VerifySession session;
    // A missing pair shows up when the loader is downloaded.
    ExtractFirmwareResource(kLoaderObj);
    ExtractFirmwareResource(kLoaderFix);
    try {
        session.device = std::make_unique<RemoteDevice>(kRemoteId);
        const int revision = session.device->Remote().GetRevision();
        char image[32];
        // A revision of 34 gives "initfw34.bin"; 32 bytes is enough for any int.
        std::snprintf(image, sizeof image, "initfw%d.bin", revision);
        if (!ExtractFirmwareResource(image)) {
            MessageBoxA(owner, WithName(IDS_CANNOT_OPEN_FILE, "Error: Cannot open file %s", image).c_str(),
                        caption.c_str(), MB_OK);
            return kImageMissing;
        }
        session.image = image;
        // From here on, boxes carry the revision instead of "Verification"; a failure before this
        // point keeps the first caption.
        caption = WithNumber(IDS_FIRMWARE_REVISION, "Firmware revision %d", revision);
        if (!session.device->Device().Reopen()) {
            MessageBoxA(owner, Text(IDS_NO_USB_DEVICE, "Error: Failed to find USB device").c_str(), caption.c_str(),
                        MB_OK);
            return kNoRemote;
        }
        const std::string folder = TempFolder() + "\\";
        if (session.device->Loader().DownloadObjFix((folder + kLoaderName).c_str()) != 0) {
            MessageBoxA(owner, Text(IDS_LOADER_FAILED, "Error: Failed to load firmware driver").c_str(),
                        caption.c_str(), MB_OK);
            return kLoaderRefused;
        }
        bool same = false;
        // The loop stops at the first match, so a remote that never matches is compared
        // kVerifyAttempts times.
        for (int attempt = 0; attempt < kVerifyAttempts && !same; ++attempt)
            same = session.device->Remote().VerifyMemory((folder + image).c_str());
        if (!same) {
            MessageBoxA(owner,
                        Text(IDS_VERIFY_MISMATCH,
                             "Verification error: The content of your remote does not match firmware revision")
                            .c_str(),
                        caption.c_str(), MB_OK);
            return kMismatch;
        }
        session.device->Remote().Request(ovxusb::REQ_START_FIRMWARE, 1, 0);
        MessageBoxA(owner, Text(IDS_VERIFIED, "Firmware verified. No errors found.").c_str(), caption.c_str(),
                    MB_OK);
        return kVerified;
    } catch (const RemoteFailure& failure) {
        ShowFailure(owner, failure, caption);
        return kRemoteFailed;
    }
}

}  // namespace ovxservice
