#pragma once
// Library-wide state of OVXDI and the services every back end uses: the
// module and resource handles, the one device object, the automatic-
// acquisition flag, the debug trace, the settings helpers and the wait box.
// Everything runs on the caller's thread; the guards are plain flags.

#include "core/device_driver.h"

#include <ovxusb/firmware_files.h>
#include <win/types.h>
#include <win/user.h>

#include <cstdint>
#include <memory>
#include <string>

namespace ovxdi {

// Process attach: clears the device object and remembers the module. Its
// language resource library (the module itself when none loads) is loaded
// at the first ResourceModule().
void LibraryAttach(HMODULE module);
// Process detach (the library freed, or the process ending): deletes the
// device object if one exists.
void LibraryDetach();

HMODULE ModuleHandle();
// The folder of a module's file (null: the program's) with its final
// separator; shared with the service programs.
using ovxusb::ModuleFolder;
// Where dialogs and strings come from: the language library or the module.
HMODULE ResourceModule();
// Tests and the entry point set these directly.
void SetModuleHandle(HMODULE module);
void SetResourceModule(HMODULE module);

// The device object of DI_initialize, or null. The library is its only
// owner: DI_initialize puts one in place (ReplaceDevice), DI_uninitialize,
// a failed initialisation and process detach delete it (DeleteDevice), each
// at most once, whichever comes first.
DeviceDriver* CurrentDevice();
// Deletes the current device object, if any, and takes `device` in its place.
void ReplaceDevice(std::unique_ptr<DeviceDriver> device);
// Deletes the current device object, if any. The library holds none from
// the moment its destructor starts, so an export called meanwhile (from a
// message the destructor pumps) finds no device object.
void DeleteDevice();

// Set to the "on" value when SetAutoAcquire arms or disarms successfully,
// cleared when the remote is unplugged; RequestProtocol4 tests it.
std::uint8_t AutoAcquireFlag();
void SetAutoAcquireFlag(std::uint8_t on);

// Debug levels by area.
enum DebugLevel : int {
    DBG_INIT = 1,         // initialisation and the USB transport
    DBG_ACQUIRE = 2,      // the USB sensor's acquisition steps
    DBG_PARAMS = 3,       // sensor parameters
    DBG_TRIGGER = 4,      // identification, trigger and read-out
    DBG_READOUT = 5,      // read-out results
    DBG_TRANSPORT = 10,   // transport errors
    DBG_HW_VERSION = 11,  // hardware version
};

// When the setting DEBUG (category "OVX", default 0, read at every call)
// equals `level`, shows `text` in a task-modal box without owner captioned
// "OVXDI.DLL Message". A call made while another call's box is open shows
// nothing.
void DebugMessage(const char* text, int level);
// printf-style form of DebugMessage.
void DebugTrace(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));

inline constexpr const char* kMessageCaption = "OVXDI.DLL Message";

// Settings helpers (names compared without regard to case; every call reads
// the settings file).
// The integer value when the setting exists and reads, else the default.
int GetSettingInt(const char* key, int defaultValue, const char* category);
// The value text (up to 79 characters) as a decimal number; the default
// when the setting is missing or empty.
double GetSettingReal(const char* key, double defaultValue, const char* category);
// Copies the default into the buffer (bounded by size), then the setting's
// text when it exists (bounded by size, always terminated).
void GetSettingString(const char* key, char* buffer, int size, const char* defaultValue,
                      const char* category);

// The wait box: dialog 102 of the resource module, its control 101 showing
// string `stringId`; one modeless box at a time; it holds the mouse capture
// while it exists.
inline constexpr int kWaitBoxDialog = 102;
inline constexpr int kWaitBoxText = 101;
inline constexpr int kStringPleaseWait = 101;      // "Please Wait..."
inline constexpr int kStringReadingImage = 102;    // "Reading image from sensor..."
inline constexpr int kStringLoadingFirmware = 103; // "Loading firmware, please wait..."
void ShowWaitBox(int stringId);
void CloseWaitBox();

// A hidden, disabled top-level window of the library's own class, which
// registers once (an earlier back end may have registered it already); the
// client rides in the creation parameter for the window procedure.
HWND CreateHiddenLibraryWindow(HINSTANCE instance, const char* className, const char* title, WNDPROC procedure,
                               void* client);
// Destroys a window of the library, asking it to close when it cannot be
// destroyed here. A window that is gone already is left alone: its thread
// ended, as the main thread has by the time the process's exit handlers
// unload the library, and nothing of the window system may be called then.
void DestroyLibraryWindow(HWND window);
// The open wait box, or null.
HWND WaitBoxWindow();

}  // namespace ovxdi
