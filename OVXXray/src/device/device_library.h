#pragma once
// The binding of the acquisition library: found at run time (by default
// "OVXGRAB.DLL" beside its driver-interface companion "OVXDI.DLL"), loaded
// by name, its OVX_ entry points taken one by one. One binding per process,
// shared by every control and counted by holds, so the library stays loaded
// while any control holds it. Every entry point has a wrapper that answers
// a fixed value when the library lacks it or nothing is bound, so the
// control keeps working without hardware.

#include <ovxgrab/ovxgrab.h>
#include <win/kernel.h>

#include <array>
#include <string>

namespace ovxxray {

struct AcquisitionSettings;

// The entry points in the binding's field order.
enum class EntryPoint : int {
    footpedal,
    get_board_type,
    get_image_size,
    get_poption,
    get_sensor_technology,
    get_sensor_type,
    get_serial_num,
    get_woption,
    init,
    pixel_size,
    power_off,
    power_on,
    send_reset,
    set_poption,
    set_woption,
    take_xray,
    get_image_status,
    set_auto_acquire,
    get_hardware_version,
    get_calibration_file,
    get_all_directories,
    get_all_directories_ex,
    init_acquire,
    uninit_acquire,
};
inline constexpr int kEntryPointCount = 24;
inline constexpr int kRequiredEntryPoints = 16;

// The export name of an entry point ("OVX_get_woption").
const char* ExportName(EntryPoint entry);

class DeviceLibrary {
public:
    // The settings give the library's and companion's names and the debug
    // level of the load messages; they must outlive the binding.
    explicit DeviceLibrary(const AcquisitionSettings& settings) : settings_(settings) {}
    DeviceLibrary(const DeviceLibrary&) = delete;
    DeviceLibrary& operator=(const DeviceLibrary&) = delete;
    ~DeviceLibrary();

    bool IsBound() const { return handle_ != nullptr && bound_; }
    // Loads the file and takes the entry points; true when all sixteen
    // required ones were found.
    bool Bind(const char* file);
    // The library and its companion from one folder (both must be there).
    bool LoadFromDirectory(const char* folder);
    // The control's folder, the host program's folder, then the bare name
    // through the system's library search; never the current folder.
    bool Load();
    // Binds when needed (then OVX_init_acquire) and takes one hold.
    bool EnsureLoaded();
    // Drops one hold; the last one shuts the library down and frees it.
    void Unload();

    int LoadCount() const { return loadCount_; }
    const std::string& Path() const { return path_; }
    bool Has(EntryPoint entry) const { return entries_[static_cast<int>(entry)] != nullptr; }

    // ---- Wrappers (the value after "else" is the answer without the entry point)
    int Footpedal();                 // else 0
    int GetBoardType();              // the low byte; else 255
    int GetImageSize(int serial, std::int16_t* width, std::int16_t* height);  // else -1
    int GetPoption(int index, char* out);                                     // else -1
    int GetSensorTechnology();       // else -1
    int GetSensorType();             // else -1
    int GetSerialNum();              // else -1
    int GetWoption(int index);       // else -1
    int Init(int threshold, int count, int exposure, const char* directory);  // else -1
    double PixelSize();              // else 0
    void PowerOff();
    void PowerOn();
    void SendReset();
    int SetPoption(int index, const char* value);  // else -1
    int SetWoption(int index, int value);          // else -1
    int TakeXray(int width, int height, void* image);  // else -1
    int GetImageStatus();            // else 0
    int SetAutoAcquire(int exposure, int threshold, int count, int on);  // else 0
    int GetHardwareVersion(int* version);  // else 0
    bool GetCalibrationFile(int serial, char* path, int size);  // else false
    int GetAllDirectories(char*** list);    // else -1
    int GetAllDirectoriesEx(char*** list);  // else -1
    int InitAcquire();               // else 0
    void UninitAcquire();

private:
    template <class Fn>
    Fn Entry(EntryPoint entry) const {
        return reinterpret_cast<Fn>(entries_[static_cast<int>(entry)]);
    }
    bool BindFile(const char* file, DWORD searchFlags);
    void Clear();

    const AcquisitionSettings& settings_;
    HMODULE handle_ = nullptr;
    bool bound_ = false;
    std::string path_;
    int loadCount_ = 0;
    std::array<FARPROC, kEntryPointCount> entries_{};
};

// The control's process-wide binding (over Settings()).
DeviceLibrary& TheDeviceLibrary();

// 0, 0x7FFF and 0xFFFF are what a sensor without a programmed serial
// number, or no sensor, reads as.
bool IsValidSerialNumber(int serial);

// Pushes the settings into a bound library: OVX_init, then the word
// options in the library's required order. Does nothing when unbound.
void ApplyAcquisitionOptions(DeviceLibrary& library, const AcquisitionSettings& settings);

}  // namespace ovxxray
