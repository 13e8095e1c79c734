/*
 * Binds the acquisition library at run time and wraps each of its OVX_ exports. Load tries the
 * control's folder, then the host program's folder, then the system search. A folder is used only
 * when both the library and its companion file are present, with names taken from settings when
 * configured. Bind takes the sixteen required exports in enum order and the optional ones
 * afterwards. EnsureLoaded and Unload count holds on the one process-wide instance, and the
 * wrappers fall back to fixed answers whenever an entry pointer is null.
 */
#include "device/device_library.h"

#include "app/acquisition_settings.h"
#include "resource_ids.h"

#include <ovx/platform/module_seams.h>
#include <ovx/settings/module_state.h>
#include <ovx/settings/ui_strings.h>
#include <settings/settings_keys.h>
#include <win/kernel.h>
#include <win/user.h>

#include <cctype>
#include <cstdio>

namespace ovxxray {
namespace {

using E = EntryPoint;

// Indexed by the EntryPoint value, so this list must keep the enum's order. The first sixteen
// entries are the required exports.
constexpr const char* kExportNames[kEntryPointCount] = {
    "OVX_footpedal",          "OVX_get_board_type",       "OVX_get_image_size",
    "OVX_get_poption",        "OVX_get_sensor_technology", "OVX_get_sensor_type",
    "OVX_get_serial_num",     "OVX_get_woption",          "OVX_init",
    "OVX_pixel_size",         "OVX_power_off",            "OVX_power_on",
    "OVX_send_reset",         "OVX_set_poption",          "OVX_set_woption",
    "OVX_take_xray",          "OVX_get_image_status",     "OVX_set_auto_acquire",
    "OVX_get_hardware_version", "OVX_get_calibration_file", "OVX_get_all_directories",
    "OVX_get_all_directories_ex", "OVX_init_acquire",     "OVX_uninit_acquire",
};

// The optional entry points in the order they are looked up (the sixteen
// required ones are looked up in field order).
constexpr E kOptionalLookupOrder[] = {
    E::get_hardware_version, E::get_calibration_file, E::get_all_directories, E::get_all_directories_ex,
    E::get_image_status,     E::set_auto_acquire,     E::init_acquire,        E::uninit_acquire,
};

constexpr char kDefaultLibrary[] = "OVXGRAB.DLL";
constexpr char kDefaultCompanion[] = "OVXDI.DLL";

std::string Upper(std::string text) {
    // Going through unsigned char keeps bytes above 127 from reaching toupper as negative values.
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// A module file exists under its own name or under the one the loader maps
// it to ("OVXGRAB.DLL" is the file OVXGRAB.so).
bool ModuleFileExists(const std::string& path) {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES ||
           !ovx::platform::ResolveModuleFile(path).empty();
}

std::string FolderOf(const std::string& file) {
    // Both separators are accepted. "C:\\x\\a.dll" gives "C:\\x"; a bare name gives an empty
    // string, which Load skips.
    const std::size_t slash = file.find_last_of("\\/");
    return slash == std::string::npos ? std::string() : file.substr(0, slash);
}

std::string HostProgramFolder() {
    char file[MAX_PATH] = {};
    const DWORD n = GetModuleFileNameA(nullptr, file, sizeof file);
    // A result of n equal to the buffer size means the path was truncated, so an empty folder is
    // returned rather than a wrong one.
    return n == 0 || n >= sizeof file ? std::string() : FolderOf(file);
}

}  // namespace

const char* ExportName(EntryPoint entry) { return kExportNames[static_cast<int>(entry)]; }

DeviceLibrary::~DeviceLibrary() {
    if (handle_) {
        // Zeroing the count makes Unload do the full shutdown however many holds remain.
        loadCount_ = 0;
        Unload();
    }
}

void DeviceLibrary::Clear() {
    handle_ = nullptr;
    bound_ = false;
    entries_.fill(nullptr);
}

bool DeviceLibrary::Bind(const char* file) { return BindFile(file, 0); }

bool DeviceLibrary::BindFile(const char* file, DWORD searchFlags) {
    if (handle_) Unload();
    Clear();
    if (!file) return false;
    handle_ = LoadLibraryExA(file, nullptr, searchFlags);
    if (!handle_) return false;
    int found = 0;
    // Lookup stops at the first missing required export. If OVX_get_poption (index 3) is absent,
    // found is 3 and the bind fails.
    while (found < kRequiredEntryPoints) {
        FARPROC address = GetProcAddress(handle_, kExportNames[found]);
        if (!address) break;
        entries_[found++] = address;
    }
    if (found == kRequiredEntryPoints) {
        bound_ = true;
        for (E entry : kOptionalLookupOrder)
            entries_[static_cast<int>(entry)] = GetProcAddress(handle_, ExportName(entry));
    } else {
        // An unusable library stays loaded until the next Bind or Unload,
        // but none of its entry points may be called.
        entries_.fill(nullptr);
    }
    // The path is recorded even when binding fails, so the debug message and Path() name the last
    // file tried.
    path_ = file;
    return bound_;
}

bool DeviceLibrary::LoadFromDirectory(const char* folder) {
    if (!folder) return false;
    std::string base = folder;
    // "C:\\dev" becomes "C:\\dev\\" before the file names are appended.
    if (base.empty() || base.back() != '\\') base += '\\';

    std::string library = base + kDefaultLibrary;
    std::string companion = base + kDefaultCompanion;
    namespace Keys = SettingsKeys::Ovx;
    const SettingsAccessor& store = settings_.accessor;
    // Both keys must be present; otherwise the default pair is used.
    if (store.Exists(Keys::kCategory, Keys::Devicedll) && store.Exists(Keys::kCategory, Keys::Device)) {
        char dll[MAX_PATH] = {};
        char device[MAX_PATH] = {};
        store.ReadString(Keys::kCategory, Keys::Devicedll, dll, sizeof dll);
        store.ReadString(Keys::kCategory, Keys::Device, device, sizeof device);
        library = base + dll;
        // The comparison is case-insensitive. A configured "ovxgrab.dll" keeps OVXDI.DLL as
        // companion whatever Device says; "OTHER.DLL" takes the Device name as its companion.
        companion = Upper(dll) == kDefaultLibrary ? base + kDefaultCompanion : base + device;
    }
    if (!ModuleFileExists(library) || !ModuleFileExists(companion)) return false;

    // The library's load-time link finds its companion beside itself (its
    // own search path); making the folder current serves libraries that
    // look for files relative to it while they load.
    char previous[MAX_PATH] = {};
    const DWORD n = GetCurrentDirectoryA(sizeof previous, previous);
    // The directory is changed only if the old one was read in full, so it can always be restored.
    const bool changed = n > 0 && n < sizeof previous && SetCurrentDirectoryA(base.c_str());
    HMODULE preload = LoadLibraryA(library.c_str());
    if (changed) SetCurrentDirectoryA(previous);
    if (!preload) return false;
    // Bind loads the same full path again and gets the already loaded module with one more
    // reference. Freeing the preload then leaves exactly Bind's reference.
    const bool result = Bind(library.c_str());
    FreeLibrary(preload);
    return result;
}

bool DeviceLibrary::Load() {
    if (IsBound()) return true;
    bool loaded = false;
    // An empty folder, from a failed lookup, is skipped.
    for (const std::string& folder : {FolderOf(ovx::settings::ModuleFileName()), HostProgramFolder()}) {
        if (!folder.empty() && LoadFromDirectory(folder.c_str())) {
            loaded = true;
            break;
        }
    }
    // Last the system's search, which (unlike the platform's plain one)
    // never looks into the current folder.
    if (!loaded) BindFile(kDefaultLibrary, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    // With debug on, every Load reports its outcome in a message box, success or failure.
    if (settings_.Debug != 0) {
        char text[MAX_PATH + 64];
        if (IsBound()) std::snprintf(text, sizeof text, "Successful load of DLL: %s", path_.c_str());
        else std::snprintf(text, sizeof text, "Unable to find OVXGRAB.DLL");
        MessageBoxA(nullptr, text, ovx::settings::LoadUiString(IDS_APP_NAME).c_str(), MB_OK);
    }
    return IsBound();
}

bool DeviceLibrary::EnsureLoaded() {
    if (!IsBound()) {
        // A failed load takes no hold. OVX_init_acquire runs only when this call did the binding.
        if (!Load()) return loadCount_ > 0;
        InitAcquire();
    }
    ++loadCount_;
    return loadCount_ > 0;
}

void DeviceLibrary::Unload() {
    // With 3 holds the count drops to 2 and the library stays loaded. With 1 hold, or when
    // unbound, it is fully shut down.
    if (IsBound() && loadCount_ - 1 > 0) {
        --loadCount_;
        return;
    }
    // OVX_uninit_acquire must run while the module is still mapped, before FreeLibrary.
    UninitAcquire();
    if (handle_) FreeLibrary(handle_);
    Clear();
    loadCount_ = 0;
}

// ---- Wrappers ----------------------------------------------------------------
int DeviceLibrary::Footpedal() {
    auto fn = Entry<OVX_footpedal_fn>(E::footpedal);
    return fn ? fn() : 0;
}
int DeviceLibrary::GetBoardType() {
    auto fn = Entry<OVX_get_board_type_fn>(E::get_board_type);
    // The mask keeps the low byte: 0x1234 gives 0x34, and a missing export (-1) gives 255.
    return (fn ? fn() : -1) & 0xFF;
}
int DeviceLibrary::GetImageSize(int serial, std::int16_t* width, std::int16_t* height) {
    auto fn = Entry<OVX_get_image_size_fn>(E::get_image_size);
    return fn ? fn(serial, width, height) : -1;
}
int DeviceLibrary::GetPoption(int index, char* out) {
    auto fn = Entry<OVX_get_poption_fn>(E::get_poption);
    return fn ? fn(index, out) : -1;
}
int DeviceLibrary::GetSensorTechnology() {
    auto fn = Entry<OVX_get_sensor_technology_fn>(E::get_sensor_technology);
    return fn ? fn() : -1;
}
int DeviceLibrary::GetSensorType() {
    auto fn = Entry<OVX_get_sensor_type_fn>(E::get_sensor_type);
    return fn ? fn() : -1;
}
int DeviceLibrary::GetSerialNum() {
    auto fn = Entry<OVX_get_serial_num_fn>(E::get_serial_num);
    return fn ? fn() : -1;
}
int DeviceLibrary::GetWoption(int index) {
    auto fn = Entry<OVX_get_woption_fn>(E::get_woption);
    return fn ? fn(index) : -1;
}
int DeviceLibrary::Init(int threshold, int count, int exposure, const char* directory) {
    auto fn = Entry<OVX_init_fn>(E::init);
    return fn ? fn(threshold, count, exposure, directory) : -1;
}
double DeviceLibrary::PixelSize() {
    auto fn = Entry<OVX_pixel_size_fn>(E::pixel_size);
    return fn ? fn() : 0.0;
}
void DeviceLibrary::PowerOff() {
    if (auto fn = Entry<OVX_power_off_fn>(E::power_off)) fn();
}
void DeviceLibrary::PowerOn() {
    if (auto fn = Entry<OVX_power_on_fn>(E::power_on)) fn();
}
void DeviceLibrary::SendReset() {
    if (auto fn = Entry<OVX_send_reset_fn>(E::send_reset)) fn();
}
int DeviceLibrary::SetPoption(int index, const char* value) {
    auto fn = Entry<OVX_set_poption_fn>(E::set_poption);
    return fn ? fn(index, value) : -1;
}
int DeviceLibrary::SetWoption(int index, int value) {
    auto fn = Entry<OVX_set_woption_fn>(E::set_woption);
    // The library takes a 16-bit value, so values outside -32768..32767 wrap.
    return fn ? fn(index, static_cast<std::int16_t>(value)) : -1;
}
int DeviceLibrary::TakeXray(int width, int height, void* image) {
    auto fn = Entry<OVX_take_xray_fn>(E::take_xray);
    return fn ? fn(width, height, image) : -1;
}
int DeviceLibrary::GetImageStatus() {
    auto fn = Entry<OVX_get_image_status_fn>(E::get_image_status);
    return fn ? fn() : 0;
}
int DeviceLibrary::SetAutoAcquire(int exposure, int threshold, int count, int on) {
    auto fn = Entry<OVX_set_auto_acquire_fn>(E::set_auto_acquire);
    return fn ? fn(exposure, threshold, count, on) : 0;
}
int DeviceLibrary::GetHardwareVersion(int* version) {
    auto fn = Entry<OVX_get_hardware_version_fn>(E::get_hardware_version);
    return fn ? fn(version) : 0;
}
bool DeviceLibrary::GetCalibrationFile(int serial, char* path, int size) {
    auto fn = Entry<OVX_get_calibration_file_fn>(E::get_calibration_file);
    return fn ? fn(serial, path, size) != 0 : false;
}
int DeviceLibrary::GetAllDirectories(char*** list) {
    auto fn = Entry<OVX_get_all_directories_fn>(E::get_all_directories);
    return fn ? fn(list) : -1;
}
int DeviceLibrary::GetAllDirectoriesEx(char*** list) {
    auto fn = Entry<OVX_get_all_directories_ex_fn>(E::get_all_directories_ex);
    return fn ? fn(list) : -1;
}
int DeviceLibrary::InitAcquire() {
    auto fn = Entry<OVX_init_acquire_fn>(E::init_acquire);
    return fn ? fn() : 0;
}
void DeviceLibrary::UninitAcquire() {
    if (auto fn = Entry<OVX_uninit_acquire_fn>(E::uninit_acquire)) fn();
}

// ---- Process-wide binding and helpers ---------------------------------------------
DeviceLibrary& TheDeviceLibrary() {
    // Constructed on first call, with thread-safe initialisation. It is destroyed at process exit,
    // when its destructor unloads the library.
    static DeviceLibrary library(Settings());
    return library;
}

bool IsValidSerialNumber(int serial) { return serial != 0 && serial != 0x7FFF && serial != 0xFFFF; }

void ApplyAcquisitionOptions(DeviceLibrary& library, const AcquisitionSettings& s) {
    if (!library.IsBound()) return;
    // A nonzero OVX_init result means no word option is sent.
    if (library.Init(s.AutoThresh, s.AutoCount, s.ExposureTime, s.SystemPath) != 0) return;
    const std::pair<int, int> options[] = {
        {WOPT_CALIBRATE, s.Calibrate},         {WOPT_EQUALIZE, s.Equalize},
        {WOPT_EQ_THRESH, s.EqThresh},          {WOPT_REPLACE_BAD, s.Calibrate},
        {WOPT_DARK_SUB, s.DarkSub},            {WOPT_EQ_MIN_COUNT, s.EqMinCount},
        {WOPT_EQ_THRESH0, s.EqThresh0},        {WOPT_PORT, s.Port},
        {WOPT_INTEGRATE_TIME, s.IntegrateTime}, {WOPT_RESET_DURATION, s.ResetDuration},
        {WOPT_NON_LINEAR, s.NonLinear},        {WOPT_ACQUIRE_12BITS, s.Acquire12Bits},
        {WOPT_MAP_AUTO_THRESH, s.MapAutoThresh}, {WOPT_MAPPING, s.Mapping},
        // The library's extra calibration folders are not searched from
        // the control.
        {WOPT_SEARCH_DIRS, 0},
    };
    // Options are sent in the array's order, and each is sent whatever an earlier one returned.
    for (const auto& [index, value] : options) library.SetWoption(index, value);
}

}  // namespace ovxxray
