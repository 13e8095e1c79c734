// The acquisition step: a simulated remote whose sensor has its own gain
// and a few defects is plugged into the kernel host's USB bus, with the
// calibration file its maker would ship; the acquisition library is loaded
// by its file name as the acquisition control loads it, takes one exposure
// through OVX_take_xray, and the corrected image is written as a PNG file.

#include "demo_step.h"

#include <ovxgrab/ovxgrab.h>

#include <ovx/kernel/kernel_control.h>
#include <ovx/platform/machine_root.h>
#include <settings/settings_accessor.h>
#include <win/kernel.h>

#include <png.h>

#include <ovx/sim/sensor_response.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

// A VLST sensor that exposes on its own shortly after the trigger is armed;
// its pixels' gains spread over ±15 %, one pixel is dead, one row and one
// column are stuck.
constexpr int kSerial = 2004711;
constexpr const char* kResponse = "gain:15:3,pixel:100:200,row:300:65535,col:250";
const std::string kRemote = "sensor=vlsta size=1 serial=" + std::to_string(kSerial) +
                            " noise=16 expose-after=300 response=" + kResponse;
constexpr const char* kCalibrationFolder = "C:\\OVX\\Calibration";
constexpr const char* kImageFile = "C:\\OVX\\Images\\exposure.png";

DemoExposure exposure;

struct Exports {
    OVX_init_acquire_fn initAcquire = nullptr;
    OVX_uninit_acquire_fn uninitAcquire = nullptr;
    OVX_init_fn init = nullptr;
    OVX_get_serial_num_fn serialNumber = nullptr;
    OVX_get_sensor_type_fn sensorType = nullptr;
    OVX_get_sensor_technology_fn technology = nullptr;
    OVX_get_image_size_fn imageSize = nullptr;
    OVX_get_woption_fn getWordOption = nullptr;
    OVX_take_xray_fn takeXray = nullptr;

    bool Bind(HMODULE library) {
        return Get(library, "OVX_init_acquire", initAcquire) && Get(library, "OVX_uninit_acquire", uninitAcquire) &&
               Get(library, "OVX_init", init) && Get(library, "OVX_get_serial_num", serialNumber) &&
               Get(library, "OVX_get_sensor_type", sensorType) &&
               Get(library, "OVX_get_sensor_technology", technology) &&
               Get(library, "OVX_get_image_size", imageSize) && Get(library, "OVX_get_woption", getWordOption) &&
               Get(library, "OVX_take_xray", takeXray);
    }
    template <typename F>
    static bool Get(HMODULE library, const char* name, F& function) {
        function = reinterpret_cast<F>(GetProcAddress(library, name));
        return function != nullptr;
    }
};

void Put16(std::vector<std::uint8_t>& bytes, std::uint32_t value) {
    bytes.push_back(static_cast<std::uint8_t>(value));
    bytes.push_back(static_cast<std::uint8_t>(value >> 8));
}

void Put32(std::vector<std::uint8_t>& bytes, std::uint32_t value) {
    Put16(bytes, value & 0xFFFF);
    Put16(bytes, value >> 16);
}

// The sensor's calibration file "ST<serial>.COR": its size, a 16-bit gain
// entry per pixel that undoes the sensor's own gain (g + 0x8000 scales by
// (g + 0x8000) / 65536), its bad column, bad pixel and bad row.
bool WriteCalibrationFile(int width, int height) {
    ovx::sim::SensorResponse response;
    std::string problem;
    if (!ovx::sim::ParseSensorResponse(kResponse, response, problem)) return false;
    std::vector<std::uint8_t> bytes(10, 0);
    Put16(bytes, static_cast<std::uint32_t>(width));
    Put16(bytes, static_cast<std::uint32_t>(height));
    bytes.push_back(16);
    bytes.insert(bytes.end(), 3, 0);
    Put16(bytes, 250);  // the one bad column
    for (int row = 0; row < height; ++row)
        for (int column = 0; column < width; ++column) {
            const double entry = 65536.0 * ovx::sim::kUnityGain / ovx::sim::SensorResponseAt(response, row, column).gain;
            Put16(bytes, static_cast<std::uint32_t>(std::clamp(entry + 0.5 - 0x8000, 0.0, 65535.0)));
        }
    Put16(bytes, 0);  // a word the system does not use
    Put16(bytes, 1);  // bad pixels
    Put32(bytes, 100u * static_cast<std::uint32_t>(width) + 200);
    Put16(bytes, 1);  // bad rows
    Put16(bytes, 300);
    char path[MAX_PATH];
    std::snprintf(path, sizeof path, "%s\\ST%d.COR", kCalibrationFolder, kSerial);
    HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const bool ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                    written == bytes.size();
    CloseHandle(file);
    return ok;
}

bool WriteGrayPng(const std::string& hostPath, const std::uint8_t* pixels, int width, int height, int bitDepth) {
    FILE* file = std::fopen(hostPath.c_str(), "wb");
    if (file == nullptr) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (png == nullptr || info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), bitDepth,
                 PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // 16-bit samples are little-endian in memory, big-endian in the file.
    if (bitDepth == 16) png_set_swap(png);
    const std::size_t rowBytes = static_cast<std::size_t>(width) * (bitDepth / 8);
    for (int row = 0; row < height; ++row)
        png_write_row(png, const_cast<png_bytep>(pixels + static_cast<std::size_t>(row) * rowBytes));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::fclose(file) == 0;
}

std::string FlagsText(int flags) {
    std::string text = std::to_string(flags) + " (";
    const char* names[] = {"gain", "dark", "8-bit", "non-linear"};
    bool any = false;
    for (int bit = 0; bit < 4; ++bit)
        if (flags & (1 << bit)) {
            text += std::string(any ? "+" : "") + names[bit];
            any = true;
        }
    return text + (any ? ")" : "raw)");
}

// What an installation leaves for the driver interface: the USB driver's
// file in the system folder, and no offer to reprogram the remote (the
// firmware programmer is not part of this run).
bool PrepareInstallation() {
    const std::string system = ovx::platform::KnownFolderPath(ovx::platform::KnownFolder::System);
    return CopyFileA(INSTALLED_USB_DRIVER, (system + "\\usbovx2.sys").c_str(), FALSE) &&
           SettingsAccessor().WriteString("USB", "upgrade_override", "YES");
}

StepResult TakeExposure() {
    if (!PrepareInstallation()) return {false, "the USB driver's file could not be installed"};
    auto control = ovx::kernel::KernelControl::Connect();
    if (!control) return {false, "the kernel host could not be started"};
    LONG status = 0;
    const int port = control->Plug("ovxsim", kRemote, &status);
    if (port < 0) return {false, "the simulated remote could not be plugged (status " + std::to_string(status) + ")"};
    std::printf("  plugged a simulated remote on port %d: %s\n", port, kRemote.c_str());

    StepResult result;
    HMODULE library = LoadLibraryA("OVXGRAB.DLL");
    Exports ovx;
    if (library == nullptr || !ovx.Bind(library)) {
        result = {false, "OVXGRAB.DLL could not be loaded or lacks an export"};
    } else if (ovx.initAcquire() != 1) {
        result = {false, "OVX_init_acquire failed: no device"};
    } else {
        CreateDirectoryA("C:\\OVX", nullptr);
        CreateDirectoryA(kCalibrationFolder, nullptr);
        CreateDirectoryA("C:\\OVX\\Images", nullptr);
        const int initialised = ovx.init(15, 40, 20, kCalibrationFolder);
        const int serial = ovx.serialNumber();
        std::int16_t width = 0, height = 0;
        const int sized = ovx.imageSize(serial, &width, &height);
        std::printf("  OVX_init %d, serial %d, sensor type %d, technology %d, size %d x %d\n", initialised, serial,
                    ovx.sensorType(), ovx.technology(), width, height);
        if (initialised != 0 || sized != 0 || width <= 0 || height <= 0) {
            result = {false, "the sensor could not be asked for its size"};
        } else if (!WriteCalibrationFile(width, height)) {
            result = {false, "the calibration file could not be written"};
        } else {
            // 16-bit samples only for the option exactly 1.
            const bool sixteenBits = ovx.getWordOption(WOPT_ACQUIRE_12BITS) == 1;
            std::vector<std::uint8_t> image(static_cast<std::size_t>(width) * height * (sixteenBits ? 2 : 1));
            const auto start = std::chrono::steady_clock::now();
            const int flags = ovx.takeXray(0, 0, image.data());
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            if (flags < 0) {
                result = {false, "OVX_take_xray failed with " + std::to_string(flags)};
            } else {
                exposure = {image, width, height, sixteenBits ? 12 : 8};
                const bool written = WriteGrayPng(ovx::platform::HostPath(kImageFile), image.data(), width, height,
                                                  sixteenBits ? 16 : 8);
                char summary[512];
                std::snprintf(summary, sizeof summary, "sensor type %d, serial %d, %d x %d, flags %s, %.2f s, %s %s",
                              ovx.sensorType(), serial, width, height, FlagsText(flags).c_str(), seconds,
                              written ? "written to" : "NOT written to", ovx::platform::HostPath(kImageFile).c_str());
                result = {written, summary};
            }
        }
        ovx.uninitAcquire();
    }
    if (library != nullptr) FreeLibrary(library);
    control->Unplug(port);
    return result;
}

}  // namespace

const DemoExposure& LastExposure() { return exposure; }

void AddAcquisitionSteps(std::vector<DemoStep>& steps) {
    steps.push_back({"An exposure through the acquisition library", TakeExposure});
}
