#include "core/library.h"

#include <ovx/platform/export_guard.h>
#include <ovx/settings/language_resources.h>
#include <ovx/settings/module_state.h>
#include <settings/settings_accessor.h>
#include <settings/settings_keys.h>

#include <win/kernel.h>
#include <win/resources.h>
#include <win/user.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

namespace ovxdi {

namespace {

// A plain pointer, not a smart one: an object with a destructor at
// namespace scope is destroyed by the exit handlers, behind the back of
// process detach, which runs after them at exit and would then delete the
// device a second time. Detach is the device's only owner at exit.
DeviceDriver* g_device = nullptr;

HMODULE g_module = nullptr;
HMODULE g_resources = nullptr;
bool g_resourcesChosen = false;
std::uint8_t g_autoAcquire = 0;
bool g_inDebugMessage = false;
HWND g_waitBox = nullptr;

// Longest setting text the helpers read; longer values count as missing.
constexpr int kSettingTextLimit = 4096;
constexpr int kRealTextLimit = 79;
constexpr int kWaitTextLimit = 1024;

}  // namespace

void LibraryAttach(HMODULE module) {
    DeleteDevice();
    g_module = module;
    // The language library is chosen at the first use of a resource, not
    // here: attach runs before the program's main, where nothing may touch
    // the machine (its registry names the language) yet.
    g_resources = nullptr;
    g_resourcesChosen = false;
}

void LibraryDetach() {
    // Run by the loader as the library goes or the process ends, where
    // nothing may leave; the back ends' destructors hold on their own.
    ovx::platform::Guarded(CloseWaitBox);
    DeleteDevice();
}

HMODULE ModuleHandle() { return g_module; }

HMODULE ResourceModule() {
    if (!g_resourcesChosen) {
        g_resourcesChosen = true;
        HMODULE language = ovx::settings::LoadLanguageResourceDll();
        g_resources = language != nullptr ? language : g_module;
        ovx::settings::SetCurrentResourceHandle(g_resources);
    }
    return g_resources != nullptr ? g_resources : g_module;
}
void SetModuleHandle(HMODULE module) { g_module = module; }
void SetResourceModule(HMODULE module) {
    g_resources = module;
    g_resourcesChosen = true;
}

DeviceDriver* CurrentDevice() { return g_device; }

void ReplaceDevice(std::unique_ptr<DeviceDriver> device) {
    DeleteDevice();
    g_device = device.release();
}

void DeleteDevice() {
    // Virtual destructor: the back end's own.
    delete std::exchange(g_device, nullptr);
}

std::uint8_t AutoAcquireFlag() { return g_autoAcquire; }
void SetAutoAcquireFlag(std::uint8_t on) { g_autoAcquire = on; }

// --- trace ------------------------------------------------------------------

void DebugMessage(const char* text, int level) {
    if (GetSettingInt(SettingsKeys::Ovx::DEBUG, 0, SettingsKeys::Ovx::kCategory) != level) return;
    // A box pumps messages; a trace from a handler meanwhile stays silent.
    if (g_inDebugMessage) return;
    // Cleared also when the box throws: later traces must still show.
    struct BoxOpen {
        BoxOpen() { g_inDebugMessage = true; }
        ~BoxOpen() { g_inDebugMessage = false; }
        BoxOpen(const BoxOpen&) = delete;
        BoxOpen& operator=(const BoxOpen&) = delete;
    } open;
    MessageBoxA(nullptr, text != nullptr ? text : "", kMessageCaption, MB_OK | MB_TASKMODAL);
}

void DebugTrace(int level, const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    DebugMessage(text, level);
}

// --- settings -----------------------------------------------------------------

int GetSettingInt(const char* key, int defaultValue, const char* category) {
    int value = defaultValue;
    SettingsAccessor settings;
    if (key == nullptr || category == nullptr || !settings.ReadInt(category, key, value))
        return defaultValue;
    return value;
}

double GetSettingReal(const char* key, double defaultValue, const char* category) {
    if (key == nullptr || category == nullptr) return defaultValue;
    auto text = std::make_unique<char[]>(kSettingTextLimit);
    text[0] = '\0';
    SettingsAccessor settings;
    if (!settings.ReadString(category, key, text.get(), kSettingTextLimit)) return defaultValue;
    text[kRealTextLimit] = '\0';
    if (text[0] == '\0') return defaultValue;
    return std::strtod(text.get(), nullptr);
}

void GetSettingString(const char* key, char* buffer, int size, const char* defaultValue,
                      const char* category) {
    if (buffer == nullptr || size <= 0) return;
    std::snprintf(buffer, static_cast<std::size_t>(size), "%s",
                  defaultValue != nullptr ? defaultValue : "");
    if (key == nullptr || category == nullptr) return;
    auto text = std::make_unique<char[]>(kSettingTextLimit);
    SettingsAccessor settings;
    if (settings.ReadString(category, key, text.get(), kSettingTextLimit))
        std::snprintf(buffer, static_cast<std::size_t>(size), "%s", text.get());
}

// --- wait box -----------------------------------------------------------------

namespace {

INT_PTR CALLBACK WaitBoxProc(HWND box, UINT message, WPARAM, LPARAM) {
    switch (message) {
        case WM_INITDIALOG: return TRUE;
        case WM_CLOSE: DestroyWindow(box); return TRUE;
        case WM_DESTROY:
            ReleaseCapture();
            if (g_waitBox == box) g_waitBox = nullptr;
            return FALSE;
        default: return FALSE;
    }
}

// Centre over the owner when it can be seen, else over the screen, then
// bring it wholly onto the screen; left and top edges take precedence.
void PlaceWaitBox(HWND box, HWND owner) {
    RECT rect{};
    GetWindowRect(box, &rect);
    const int width = rect.right - rect.left;
    const int height = rect.bottom - rect.top;
    const int screenWidth = GetSystemMetrics(SM_CXSCREEN);
    const int screenHeight = GetSystemMetrics(SM_CYSCREEN);
    RECT area{0, 0, screenWidth, screenHeight};
    if (owner != nullptr && IsWindowVisible(owner) && !IsIconic(owner)) GetWindowRect(owner, &area);
    int x = area.left + ((area.right - area.left) - width) / 2;
    int y = area.top + ((area.bottom - area.top) - height) / 2;
    if (x < 0)
        x = 0;
    else if (x + width > screenWidth)
        x = screenWidth - width;
    if (y < 0)
        y = 0;
    else if (y + height > screenHeight)
        y = screenHeight - height;
    SetWindowPos(box, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace

void ShowWaitBox(int stringId) {
    if (g_waitBox != nullptr) return;
    HWND owner = GetFocus();
    HWND box = CreateDialogParamA(ResourceModule(), MAKEINTRESOURCEA(kWaitBoxDialog), owner,
                                  WaitBoxProc, 0);
    if (box == nullptr) return;
    g_waitBox = box;
    char text[kWaitTextLimit + 1] = {};
    if (LoadStringA(ResourceModule(), static_cast<UINT>(stringId), text, sizeof text) <= 0)
        text[0] = '\0';
    SetDlgItemTextA(box, kWaitBoxText, text);
    PlaceWaitBox(box, owner);
    SetCapture(box);
}

void CloseWaitBox() {
    HWND box = g_waitBox;
    if (box == nullptr) return;
    DestroyLibraryWindow(box);
    g_waitBox = nullptr;
}

HWND CreateHiddenLibraryWindow(HINSTANCE instance, const char* className, const char* title, WNDPROC procedure,
                               void* client) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = procedure;
    wc.hInstance = instance;
    wc.lpszClassName = className;
    RegisterClassA(&wc);  // already registered by an earlier back end: fine
    return CreateWindowExA(0, className, title, WS_DISABLED, 0, 0, 0, 0, nullptr, nullptr, instance, client);
}

void DestroyLibraryWindow(HWND window) {
    if (window == nullptr || !IsWindow(window)) return;
    if (!DestroyWindow(window)) SendMessageA(window, WM_CLOSE, 0, 0);
}

HWND WaitBoxWindow() { return g_waitBox; }

}  // namespace ovxdi
