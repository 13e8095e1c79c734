#include "boards/dll_driver.h"

#include "core/back_ends.h"
#include "core/library.h"

#include <ovx/platform/export_guard.h>
#include <ovx/platform/module_seams.h>
#include <win/kernel.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace ovxdi {

namespace {

constexpr int kBlockSize = static_cast<int>(sizeof(AcquisitionParams));
constexpr int kValueSize = 4;

// "\\.\PLUGIN.DLL ARGS" names PLUGIN.DLL; a path without the prefix names
// no library. The name is a bare file name: one with a folder or drive in
// it ("..\..\X.DLL", "A/B.DLL", "C:X.DLL"), or that is a folder itself,
// would be looked for outside the folders searched, and names none.
std::string LibraryName(const std::string& driverPath) {
    constexpr const char* kPrefix = "\\\\.\\";
    if (driverPath.rfind(kPrefix, 0) != 0) return {};
    const std::string rest = driverPath.substr(std::strlen(kPrefix));
    const std::string name = rest.substr(0, rest.find(' '));
    if (name == "." || name == ".." || name.find_first_of("\\/:") != std::string::npos) return {};
    return name;
}

std::string WithSeparator(std::string folder) {
    if (!folder.empty() && folder.back() != '\\' && folder.back() != '/') folder += '\\';
    return folder;
}

// The first folder that holds the library: the driver interface's own, the
// host program's, the system's library folder. The current directory is
// never searched: a library dropped into whatever folder the program was
// started from would otherwise run inside it.
HMODULE LoadPlugIn(const std::string& name) {
    const std::string folders[] = {
        ModuleFolder(ModuleHandle()),
        ModuleFolder(nullptr),
        ModuleFolder(ovx::platform::ModuleFromAddress(reinterpret_cast<const void*>(&LoadLibraryA))),
    };
    for (const std::string& folder : folders) {
        if (folder.empty()) continue;
        const std::string file = ovx::platform::ResolveModuleFile(WithSeparator(folder) + name);
        if (!file.empty()) return LoadLibraryA(file.c_str());
    }
    return nullptr;
}

template <typename Entry>
bool BindEntry(HMODULE module, const char* name, Entry& entry) {
    entry = reinterpret_cast<Entry>(GetProcAddress(module, name));
    return entry != nullptr;
}

}  // namespace

DllDriver::DllDriver(const std::string& driverPath) {
    const std::string name = LibraryName(driverPath);
    if (name.empty()) return;
    handle_ = LoadPlugIn(name);
    if (handle_ != nullptr) Bind();
}

void DllDriver::Bind() {
    HMODULE module = Module();
    // The required ones in their order; the first one missing ends the binding.
    const bool complete = BindEntry(module, "acquire", acquire_) && BindEntry(module, "get_id_data", getIdData_) &&
                          BindEntry(module, "get_serial_number", getSerialNumber_) &&
                          BindEntry(module, "reset", reset_) && BindEntry(module, "power_on", powerOn_) &&
                          BindEntry(module, "power_off", powerOff_) && BindEntry(module, "footpedal", footpedal_) &&
                          BindEntry(module, "get_hardware_type", getHardwareType_) &&
                          BindEntry(module, "get_sensor_technology", getSensorTechnology_);
    if (!complete) return;
    open_ = true;
    BindEntry(module, "get_hardware_version", getHardwareVersion_);
    BindEntry(module, "setup_acquire", setupAcquire_);
    BindEntry(module, "and_acquire", endAcquire_);  // the plug-in interface spells it so
    BindEntry(module, "get_image_status", getImageStatus_);
    BindEntry(module, "read_image", readImage_);
    BindEntry(module, "set_auto_acquire", setAutoAcquire_);
}

DllDriver::~DllDriver() {
    // The plug-in's own detach runs here: nothing of it may leave.
    ovx::platform::Guarded([this] {
        if (handle_ != nullptr) FreeLibrary(Module());
    });
    handle_ = nullptr;
}

// The plug-in fills a work buffer of the frame's size, never the caller's
// buffer directly: the caller's buffer may be shorter (its length is the
// block's), and the plug-in is handed a block of its own to change.
bool DllDriver::RunTransfer(TransferEntry entry, void* image, const AcquisitionParams& params, Transfer& transfer) {
    if (params.width == 0 || params.height == 0) {
        WriteAcquireCode(image, params.bufferLength, ACQ_ERR_BUFFER);
        return false;
    }
    const std::size_t frame = std::size_t{2} * params.width * params.height;
    if (frame > kLargestFrameBytes) {
        WriteAcquireCode(image, params.bufferLength, ACQ_ERR_MEMORY);
        return false;
    }
    try {
        transfer.work.assign(frame, 0);
    } catch (const std::bad_alloc&) {
        WriteAcquireCode(image, params.bufferLength, ACQ_ERR_MEMORY);
        return false;
    }
    AcquisitionParams copy = params;
    transfer.result = entry(transfer.work.data(), static_cast<int>(frame), &copy, kBlockSize);
    transfer.copyable = std::min<std::size_t>(frame, params.bufferLength);
    return true;
}

bool DllDriver::Acquire(void* image, AcquisitionParams* params) {
    if (acquire_ == nullptr || params == nullptr || image == nullptr) return false;
    Transfer transfer;
    if (!RunTransfer(acquire_, image, *params, transfer)) return false;
    // Whatever the result: a failing plug-in leaves its code at the start.
    std::memcpy(image, transfer.work.data(), transfer.copyable);
    return transfer.result == 1;
}

bool DllDriver::ReadImage(void* image, AcquisitionParams* params) {
    if (readImage_ == nullptr) return DeviceDriver::ReadImage(image, params);
    if (params == nullptr || image == nullptr) return false;
    Transfer transfer;
    if (!RunTransfer(readImage_, image, *params, transfer)) return false;
    if (transfer.result == 1) {
        std::memcpy(image, transfer.work.data(), transfer.copyable);
        return true;
    }
    // A failed read is reported as one, with the plug-in's own code when it
    // left a negative one.
    std::int32_t code = 0;
    std::memcpy(&code, transfer.work.data(), std::min(sizeof code, transfer.work.size()));
    WriteAcquireCode(image, params->bufferLength, code < 0 ? code : ACQ_ERR_MEMORY);
    return false;
}

bool DllDriver::GetIdData(ID_DATA* record) {
    if (getIdData_ == nullptr || record == nullptr) return false;
    ID_DATA own{};
    own.bytes[0] = kIdDataSize;
    if (getIdData_(&own, kIdDataSize) == 0) return false;
    *record = own;
    return true;
}

int DllDriver::GetSerialNumber(std::uint16_t) {
    int serial = -1;
    if (getSerialNumber_ == nullptr || getSerialNumber_(&serial) == 0) return -1;
    return serial;
}

void DllDriver::Reset(std::uint16_t) {
    if (reset_ != nullptr) reset_();
}
void DllDriver::PowerOn(std::uint16_t) {
    if (powerOn_ != nullptr) powerOn_();
}
void DllDriver::PowerOff(std::uint16_t) {
    if (powerOff_ != nullptr) powerOff_();
}

std::uint8_t DllDriver::Footpedal(std::uint16_t) {
    std::uint8_t state = 255;
    if (footpedal_ != nullptr) footpedal_(&state);
    return state;
}

int DllDriver::GetHardwareType(std::uint16_t) {
    int type = 0;
    if (getHardwareType_ != nullptr) getHardwareType_(&type, kValueSize);
    return type;
}

int DllDriver::GetSensorTechnology(std::uint16_t) {
    int technology = 0;
    if (getSensorTechnology_ != nullptr) getSensorTechnology_(&technology, kValueSize);
    return technology;
}

bool DllDriver::GetHardwareVersion(int* version) {
    if (getHardwareVersion_ == nullptr) return DeviceDriver::GetHardwareVersion(version);
    int value = 0;
    if (getHardwareVersion_(&value) != 1 || version == nullptr) return false;
    *version = value;
    return true;
}

void DllDriver::SetupAcquire() {
    if (setupAcquire_ != nullptr)
        setupAcquire_();
    else
        DeviceDriver::SetupAcquire();
}

void DllDriver::EndAcquire() {
    if (endAcquire_ != nullptr)
        endAcquire_();
    else
        DeviceDriver::EndAcquire();
}

int DllDriver::GetImageStatus() {
    int status = 0;
    if (getImageStatus_ != nullptr && getImageStatus_(&status, kValueSize) != 0) return status;
    return DeviceDriver::GetImageStatus();
}

int DllDriver::SetAutoAcquire(AcquisitionParams* params, std::uint8_t on) {
    if (setAutoAcquire_ == nullptr || params == nullptr) return DeviceDriver::SetAutoAcquire(params, on);
    AcquisitionParams copy = *params;
    if (setAutoAcquire_(&copy, kBlockSize, on != 0 ? 1 : 0) != 0) return IMAGE_STATUS_AUTO_ARMED;
    return DeviceDriver::SetAutoAcquire(params, on);
}

std::unique_ptr<DeviceDriver> CreateDllDriver(const std::string& driverPath) {
    return std::make_unique<DllDriver>(driverPath);
}

}  // namespace ovxdi
