// The acquisition steps. A simulated remote whose sensor has its own gain
// and a few defects is plugged into the kernel host's USB bus, with the
// calibration file its maker would ship; the acquisition library is loaded
// by its file name as the acquisition control loads it, takes one exposure
// through OVX_take_xray, and the corrected image is written as a PNG file.
// Then the same exposure through the acquisition control, as a host takes
// it into a patient's image: the take turned into its view-set slot, the
// accept/reject dialog answered (and written as a PNG file), the accepted
// image written as a PNG file. Then the same through a wireless base station: the driver interface loads
// its firmware, waits for the sensor to register, shows the wireless
// monitor (written as a PNG file too) and repairs the lines the radio link
// damaged.

#include "demo_step.h"

#include <ovxgrab/ovxgrab.h>

#include <ovx/com/object.h>
#include <ovx/kernel/kernel_control.h>
#include <ovx/platform/machine_root.h>
#include <ovx/platform/text.h>
#include <ovx/platform/ui_automation.h>
#include <ovxdata/classes.h>
#include <ovxxray/classes.h>
#include <settings/settings_accessor.h>
#include <win/kernel.h>

#include <png.h>

#include <ovx/sim/sensor_response.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using ovx::com::ComPtr;

// A VLST sensor that exposes on its own shortly after the trigger is armed;
// its pixels' gains spread over ±15 %, one pixel is dead, one row and one
// column are stuck.
constexpr int kSerial = 2004711;
constexpr const char* kControlImageFile = "C:\\OVX\\Images\\patient_image.png";
constexpr const char16_t* kControlDicomFile = u"C:\\OVX\\Images\\patient_image.dcm";
constexpr const char* kDecisionFile = "C:\\OVX\\Images\\accept_reject.png";
constexpr int kAcceptRejectTemplate = 9037;
constexpr int kAcceptButton = 9035;
constexpr const char* kResponse = "gain:15:3,pixel:100:200,row:300:65535,col:250";
const std::string kRemote = "sensor=vlsta size=1 serial=" + std::to_string(kSerial) +
                            " noise=16 expose-after=300 response=" + kResponse;

// A wireless sensor that exposes on its own shortly after it is armed; the
// radio link damages two lines of its image and the dark level of a third.
const std::string kBaseStation = "station=wireless serial=70412 size=1 expose-after=300 busy-ms=300 dark=900";
const std::vector<std::string> kRadioDamage = {"damage image 200 2", "damage dark 320 1 700"};
constexpr const char* kMonitorFile = "C:\\OVX\\Images\\wireless_monitor.png";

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

// No offer to reprogram the remote: the firmware programmer is not part of
// this run. (The USB driver's file is the installation step's.)
bool DeclineFirmwareUpgrade() { return SettingsAccessor().WriteString("USB", "upgrade_override", "YES"); }

// One exposure through the acquisition library on a simulated device.
struct ExposureRun {
    std::string device;                 // simulator configuration
    std::vector<std::string> commands;  // sent to the simulated device once plugged
    const char* driver = nullptr;       // the setting DEVICE, or null for the USB sensor's default
    bool calibrate = false;             // write the sensor's calibration file first
    const char* imageFile = nullptr;
    std::function<std::string()> afterwards;  // more to say once the image is written
};

StepResult TakeExposure(const ExposureRun& run) {
    if (!DeclineFirmwareUpgrade()) return {false, "the setting upgrade_override could not be written"};
    if (run.driver && !SettingsAccessor().WriteString("OVX", "DEVICE", run.driver))
        return {false, "the setting DEVICE could not be written"};
    auto control = ovx::kernel::KernelControl::Connect();
    if (!control) return {false, "the kernel host could not be started"};
    LONG status = 0;
    const int port = control->Plug("ovxsim", run.device, &status);
    if (port < 0) return {false, "the simulated device could not be plugged (status " + std::to_string(status) + ")"};
    std::printf("  plugged a simulated device on port %d: %s\n", port, run.device.c_str());
    for (const std::string& command : run.commands)
        std::printf("  %s: %s\n", command.c_str(), control->Call(port, command).c_str());

    StepResult result;
    HMODULE library = LoadLibraryA("OVXGRAB.DLL");
    Exports ovx;
    if (library == nullptr || !ovx.Bind(library)) {
        result = {false, "OVXGRAB.DLL could not be loaded or lacks an export"};
    } else if (ovx.initAcquire() != 1) {
        result = {false, "OVX_init_acquire failed: no device"};
    } else {
        const int initialised = ovx.init(15, 40, 20, kCalibrationFolder);
        const int serial = ovx.serialNumber();
        std::int16_t width = 0, height = 0;
        const int sized = ovx.imageSize(serial, &width, &height);
        std::printf("  OVX_init %d, serial %d, sensor type %d, technology %d, size %d x %d\n", initialised, serial,
                    ovx.sensorType(), ovx.technology(), width, height);
        if (initialised != 0 || sized != 0 || width <= 0 || height <= 0) {
            result = {false, "the sensor could not be asked for its size"};
        } else if (run.calibrate && !WriteCalibrationFile(width, height)) {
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
                // The wired exposure is the one the data step keeps as a patient's image.
                if (run.driver == nullptr) exposure = {image, width, height, sixteenBits ? 12 : 8};
                const bool written = WriteGrayPng(ovx::platform::HostPath(run.imageFile), image.data(), width, height,
                                                  sixteenBits ? 16 : 8);
                char summary[512];
                std::snprintf(summary, sizeof summary, "sensor type %d, serial %d, %d x %d, flags %s, %.2f s, %s %s",
                              ovx.sensorType(), serial, width, height, FlagsText(flags).c_str(), seconds,
                              written ? "written to" : "NOT written to", ovx::platform::HostPath(run.imageFile).c_str());
                result = {written, summary};
                if (written && run.afterwards) result.summary += run.afterwards();
            }
        }
        ovx.uninitAcquire();
    }
    if (library != nullptr) FreeLibrary(library);
    control->Unplug(port);
    SettingsAccessor().Delete("OVX", "DEVICE");
    return result;
}

// The wireless monitor as the user sees it after the exposure: its window
// takes the status it was sent, then is written as a PNG file.
std::string RenderWirelessMonitor() {
    HWND monitor = nullptr;
    ovx::ui::RunUntil([&] {
        monitor = ovx::ui::FindDialogByTemplate(110);
        return monitor && ovx::ui::Text(monitor).find("Channel") != std::string::npos;
    }, 5000);
    if (!monitor) return "; no wireless monitor was shown";
    const bool rendered = ovx::ui::RenderToPng(monitor, ovx::platform::HostPath(kMonitorFile));
    return "; monitor \"" + ovx::ui::Text(monitor) + "\" " + (rendered ? "written to " : "NOT written to ") +
           ovx::platform::HostPath(kMonitorFile);
}

// ---- Through the acquisition control --------------------------------------------------------
// The data server and the control registered from the program's folder, as
// their installation registers them.
bool RegisterServer(const char* module) {
    HMODULE library = LoadLibraryA(module);
    auto registerServer = library ? reinterpret_cast<HRESULT (*)()>(GetProcAddress(library, "DllRegisterServer"))
                                  : nullptr;
    return registerServer && registerServer() == S_OK;
}

// The accept/reject dialog as the user sees it, written as a PNG file, then
// accepted.
void AcceptAndRender(HWND dialog) {
    if (ovx::ui::TemplateIdOf(dialog) != kAcceptRejectTemplate) return;
    const bool rendered = ovx::ui::RenderToPng(dialog, ovx::platform::HostPath(kDecisionFile));
    std::printf("  the accept/reject dialog %s %s\n", rendered ? "written to" : "NOT written to",
                ovx::platform::HostPath(kDecisionFile).c_str());
    ovx::ui::Click(ovx::ui::FindControl(dialog, kAcceptButton));
}

StepResult TakeThroughControl() {
    if (!DeclineFirmwareUpgrade()) return {false, "the setting upgrade_override could not be written"};
    if (!SettingsAccessor().WriteString("OVX", "SYSTEM_PATH", kCalibrationFolder))
        return {false, "the calibration folder could not be set"};
    auto kernel = ovx::kernel::KernelControl::Connect();
    if (!kernel) return {false, "the kernel host could not be started"};
    LONG status = 0;
    const int port = kernel->Plug("ovxsim", kRemote, &status);
    if (port < 0) return {false, "the simulated remote could not be plugged (status " + std::to_string(status) + ")"};
    if (CoInitialize(nullptr) != S_OK) return {false, "COM could not be initialised"};
    StepResult result;
    if (!RegisterServer("OVXData.DLL") || !RegisterServer("OVXXray.DLL")) {
        result = {false, "the data server or the control could not be registered"};
    } else {
        // A patient's image in a series, and the slot it fills: the center
        // maxillary view, upright, which turns the take a quarter.
        ComPtr<IOVXPatient> patient;
        ComPtr<IOVXStudy> study;
        ComPtr<IOVXSeries> series;
        ComPtr<IOVXImage> image;
        ComPtr<IOVXViewSetItem> item;
        CLSID itemClass{};
        if (SUCCEEDED(CoCreateInstance(ovxdata::CLSID_OVXPatient, nullptr, CLSCTX_INPROC_SERVER, IOVXPatient::iid,
                                       patient.PutVoid())) &&
            SUCCEEDED(patient->CreateStudy(study.Put())) && SUCCEEDED(study->CreateSeries(series.Put())) &&
            SUCCEEDED(series->CreateImage(image.Put())) &&
            SUCCEEDED(CLSIDFromProgID(u"OVXData.OVXViewSetItem", &itemClass)))
            CoCreateInstance(itemClass, nullptr, CLSCTX_INPROC_SERVER, IOVXViewSetItem::iid, item.PutVoid());
        ComPtr<IAcquireCtrl> control;
        CoCreateInstance(ovxxray::CLSID_AcquireCtrl, nullptr, CLSCTX_INPROC_SERVER, IAcquireCtrl::iid,
                         control.PutVoid());
        ComPtr<IDispatch> imageDispatch, itemDispatch;
        if (image) image->QueryInterface(IDispatch::iid, imageDispatch.PutVoid());
        if (item) item->QueryInterface(IDispatch::iid, itemDispatch.PutVoid());
        if (!imageDispatch || !itemDispatch || !control) {
            result = {false, "the patient's image, its slot or the control could not be made"};
        } else {
            // An intra-oral series, as the host names it.
            BSTR modality = SysAllocString(u"IO");
            series->put_Modality(modality);
            SysFreeString(modality);
            item->put_Type(2);
            item->put_Orientation(1);
            ovx::ui::SetScreenSize(1280, 1024);
            // Unattended: a failed take's message is answered at once.
            ovx::ui::SetMessageBoxPolicy(ovx::ui::MessageBoxPolicy::DefaultButton);
            ovx::ui::OnDialog(AcceptAndRender);
            const HRESULT taken = control->AcquireImage(imageDispatch.Get(), itemDispatch.Get());
            ovx::ui::ClearDialogHandlers();
            LONG width = 0, height = 0, depth = 0;
            image->get_Width(&width);
            image->get_Height(&height);
            image->get_Depth(&depth);
            LONG_PTR pixels = 0;
            const bool locked = image->LockPixels(&pixels) == S_OK && pixels && depth == 8;
            const bool written = taken == S_OK && locked &&
                                 WriteGrayPng(ovx::platform::HostPath(kControlImageFile),
                                              reinterpret_cast<const std::uint8_t*>(pixels), width, height, 8);
            image->ReleasePixels();
            // The accepted image kept as the patient's DICOM file.
            VARIANT_BOOL saved = 0;
            BSTR dicomFile = SysAllocString(kControlDicomFile);
            const bool exported = written && image->ExportDicomImage(dicomFile, &saved) == S_OK && saved;
            SysFreeString(dicomFile);
            BSTR laterality = nullptr, sensor = nullptr;
            image->get_Laterality(&laterality);
            image->get_SensorType(&sensor);
            char summary[512];
            std::snprintf(summary, sizeof summary,
                          "AcquireImage 0x%lX, the patient's image %ld x %ld, laterality %s, %s, %s %s, %s",
                          static_cast<unsigned long>(taken), static_cast<long>(width), static_cast<long>(height),
                          laterality ? ovx::platform::WideToAnsi(laterality).c_str() : "",
                          sensor ? ovx::platform::WideToAnsi(sensor).c_str() : "",
                          written ? "written to" : "NOT written to",
                          ovx::platform::HostPath(kControlImageFile).c_str(),
                          exported ? "saved as patient_image.dcm" : "NOT saved as patient_image.dcm");
            SysFreeString(laterality);
            SysFreeString(sensor);
            result = {written && exported, summary};
        }
    }
    CoUninitialize();
    kernel->Unplug(port);
    return result;
}

}  // namespace

const DemoExposure& LastExposure() { return exposure; }

const std::string& WiredRemote() { return kRemote; }

void AddAcquisitionSteps(std::vector<DemoStep>& steps) {
    steps.push_back({"An exposure through the acquisition library", [] {
                         return TakeExposure({kRemote, {}, nullptr, true, "C:\\OVX\\Images\\exposure.png", nullptr});
                     }});
    steps.push_back({"An exposure through the acquisition control into a patient's image", TakeThroughControl});
    steps.push_back({"A wireless exposure through the acquisition library", [] {
                         return TakeExposure({kBaseStation, kRadioDamage, "USBOVXW.SYS", false,
                                              "C:\\OVX\\Images\\wireless_exposure.png", RenderWirelessMonitor});
                     }});
}
