/*
 * Implements the wireless back end over a USB base station. The constructor opens the device, the
 * firmware loader and the foot pedal. Unless start-up loading is skipped, it then creates the
 * listener window with its status timer and the tray icon, and runs StartBaseStation. What is
 * known of the sensor lives in status_, block_, record_ and idKnown_: ReadStatus refreshes
 * status_, ReadIdBlock fills block_ and record_, ForgetSensor clears them, and each change
 * refreshes the monitor. Start-up, Acquire and ReadImage poll the base station themselves, with
 * the listener's status timer paused. QrnWirelessDriver overrides ReadStatus to show or remove the
 * monitor whenever the model code changes.
 */
#include "wireless/wireless_driver.h"

#include "boards/foot_pedal.h"
#include "core/back_ends.h"
#include "core/library.h"
#include "firmware/firmware_loader.h"
#include "frames/frame_helpers.h"
#include "usb/usb_device.h"
#include "wireless/monitor_dialog.h"
#include "wireless/tray_icon.h"
#include "wireless/line_recovery.h"

#include <ovx/platform/clock.h>
#include <ovx/platform/export_guard.h>
#include <settings/settings_accessor.h>
#include <settings/settings_keys.h>
#include <win/kernel.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

namespace ovxdi {

namespace {

namespace keys = SettingsKeys::OvxDi;

// The sleep between status reads while start-up waits for a sensor and while Acquire waits for a
// trigger.
constexpr int kStatusPollMs = 100;
// The sleep used by the two image waits: for the readable state, and for the firmware to leave the
// image flags after the transfer.
constexpr int kImagePollMs = 200;
// The limit of each of those two waits, counted separately, so one image can spend up to 20
// seconds waiting.
constexpr std::uint64_t kImageWaitMs = 10000;
constexpr int kWirelessHardwareType = 6;

// Registers of the base station.
constexpr std::uint16_t kRegisterDarkOperation = 0x3C8;
constexpr std::uint16_t kRegisterLineSignatureOff = 0x3DE;
constexpr std::uint16_t kRegisterDisabled = 0x3DA;
constexpr std::uint16_t kRegisterLock = 0x3D8;
constexpr std::uint16_t kRegisterLockLow = 0x978;
constexpr std::uint16_t kRegisterLockHigh = 0x97A;

// Stops the status poll for the life of an operation that talks to the
// base station itself, and starts it again at the end.
class TimerPause {
public:
    // A null window, as when start-up was skipped and no listener exists, makes both ends do
    // nothing.
    explicit TimerPause(HWND window) : window_(window) {
        if (window_) KillTimer(window_, kStatusTimer);
    }
    // Runs inside Guarded because it also runs while an exception unwinds.
    ~TimerPause() {
        ovx::platform::Guarded([this] {
            if (window_) SetTimer(window_, kStatusTimer, kStatusTimerMs, nullptr);
        });
    }
    TimerPause(const TimerPause&) = delete;
    TimerPause& operator=(const TimerPause&) = delete;

private:
    HWND window_;
};

// Shows the wait box for its scope. EndAcquire also closes the box directly.
class WaitBox {
public:
    explicit WaitBox(int stringId) { ShowWaitBox(stringId); }
    ~WaitBox() { ovx::platform::Guarded(CloseWaitBox); }
    WaitBox(const WaitBox&) = delete;
    WaitBox& operator=(const WaitBox&) = delete;
};

// Re-entry guard of GetImageStatus and SetAutoAcquire.
class Busy {
public:
    // Sets the flag for the scope and clears it on every exit, exceptions included. The guarded
    // methods return at once when they find it already set.
    explicit Busy(bool& flag) : flag_(flag) { flag_ = true; }
    ~Busy() { flag_ = false; }
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;

private:
    bool& flag_;
};

// Unsigned difference from the start. For example, start 5000, now 5150 and limit 200 give 150 <
// 200, so the wait goes on.
bool ElapsedBelow(std::uint64_t start, std::uint64_t limitMs) { return ovx::platform::NowMs() - start < limitMs; }

// The code a block is refused with before anything is asked of the base
// station, or 0: it must describe the image its buffer holds
// (line_recovery.h), and no larger a frame than any back end takes.
int RefusalOf(const AcquisitionParams& params) {
    // The order matters: a buffer that does not match its image gives ACQ_ERR_BUFFER even when it
    // is also too large.
    if (!WirelessBlockFits(params)) return ACQ_ERR_BUFFER;
    if (params.bufferLength > kLargestFrameBytes) return ACQ_ERR_MEMORY;
    return 0;
}

}  // namespace

WirelessDriver::WirelessDriver(const std::string& driverPath) {
    open_ = false;
    // monitor_ does not exist yet, so this only sets the state byte to unknown and clears the
    // identification. The channel it keeps is that of the zero-initialised status.
    ForgetSensor();
    log_ = GetSettingInt(keys::Log, 0, keys::kCategory) != 0;
    if (log_) {
        char text[200];
        std::snprintf(text, sizeof text,
                      "*****************************************\nLog file initialized with timestamp %ld  \n"
                      "*****************************************\n",
                      static_cast<long>(GetTickCount()));
        WriteLogLine(text);
        // A task-modal box announces the log, so construction waits for the user whenever logging
        // is on.
        MessageBoxA(nullptr, "OVXDI Logfile initialized", kMessageCaption, MB_OK | MB_TASKMODAL);
    }
    // Reopen's result only decides the trace: the back end goes on whether or not the base station
    // was found.
    device_ = std::make_unique<UsbDevice>(driverPath.c_str());
    if (device_->Reopen()) DebugMessage("Scan found", DBG_INIT);
    loader_ = std::make_unique<FirmwareLoader>(*device_);
    loader_->SetBaseStationMode(1);
    // The pedal's port comes from the OVX category, with 1 as the default.
    const int footpedalPort = GetSettingInt("FOOTPEDAL_COM", 1, "OVX");
    footPedal_ = std::make_unique<FootPedal>(footpedalPort);
    DebugTrace(DBG_INIT, "Footpedal port %d", footpedalPort);
    // Set before the optional start-up, so a back end opened with SKIP_STARTUP_LOAD still counts
    // as open.
    open_ = true;

    // A set SKIP_STARTUP_LOAD is used once: the diagnostic utility sets it
    // to open the back end without touching the base station.
    if (GetSettingInt(keys::SKIP_STARTUP_LOAD, 0, keys::kCategory) != 0) {
        // Written back as 0, so the next construction loads normally.
        SettingsAccessor().WriteInt(keys::kCategory, keys::SKIP_STARTUP_LOAD, 0);
        return;
    }
    // Created only past the skip, so a skipped start-up has no listener, no timer and no monitor.
    listener_ = CreateListenerWindow(ModuleHandle(), this);
    try {
        if (listener_) SetTimer(listener_, kStatusTimer, kStatusTimerMs, nullptr);
        CreateMonitor();
        StartBaseStation();
        // The monitor window is shown only after the base station's start-up has run.
        if (monitor_ && monitor_->Window()) SendMessageA(monitor_->Window(), WM_COMMAND, kShowMonitorCommand, 0);
    } catch (...) {
        // No destructor runs for an object whose construction failed: its
        // window must not go on calling it.
        DestroyListenerWindow(listener_, ModuleHandle());
        listener_ = nullptr;
        throw;
    }
}

void WirelessDriver::CreateMonitor() {
    // An existing TrayIcon is reused, but AddTrayIcon runs on every call.
    if (!monitor_) monitor_ = std::make_unique<TrayIcon>(*this);
    monitor_->AddTrayIcon();
}

void WirelessDriver::RemoveMonitor() {
    // A null monitor makes this do nothing, so PowerOff and the destructor may both call it.
    if (!monitor_) return;
    monitor_->RemoveTrayIcon();
    monitor_.reset();
}

// Power requests only show or remove the monitor; the port is ignored.
void WirelessDriver::PowerOn(std::uint16_t) { CreateMonitor(); }

void WirelessDriver::PowerOff(std::uint16_t) { RemoveMonitor(); }

WirelessDriver::~WirelessDriver() {
    // Run by DI_uninitialize and as a failed start-up unwinds, where nothing
    // may leave it. What throws on the way (a trace box, memory) ends only
    // these steps: the members' own destructors still remove the icon and
    // reset the base station.
    ovx::platform::Guarded([this] {
        // Destroyed first, so its timer and device messages stop before the members they reach are
        // released.
        DestroyListenerWindow(listener_, ModuleHandle());
        listener_ = nullptr;
        RemoveMonitor();
        if (open_) {
            // The loader goes before the device because it was built on *device_.
            loader_.reset();  // resets the base station only when its firmware was loaded
            device_.reset();
            footPedal_.reset();
        }
    });
    // Outside Guarded, so the flag is cleared even when a step above threw.
    open_ = false;
}

void WirelessDriver::Log(const char* format, ...) const {
    if (!log_) return;
    char text[512];
    va_list args;
    va_start(args, format);
    // Longer text is truncated to 511 characters by vsnprintf.
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    WriteLogLine(text);
}

bool WirelessDriver::WriteRegister(std::uint16_t reg, std::uint16_t value) {
    // False without a device; otherwise the control transfer's result.
    if (!device_) return false;
    UsbSetupBlock block{0x40, REQ_WRITE_WORD, value, reg, 0, 0};
    return device_->Control(block);
}

// ---- Start-up and the status --------------------------------------------------

bool WirelessDriver::StartBaseStation() {
    if (!loader_) return false;
    TimerPause pause(listener_);
    WaitBox box(kStringLoadingFirmware);
    // The firmware file's name is at most 64 characters; the default is ovxbase.bin.
    char file[65];
    GetSettingString(keys::Wireless_Driver, file, sizeof file, "ovxbase.bin", keys::kCategory);
    Log("Loading firmware driver %s...", file);
    const bool loaded = loader_->LoadBaseFirmware(file);
    // The registers and the disable state are written only after the firmware loaded.
    if (loaded) {
        WriteRegister(kRegisterDarkOperation,
                      static_cast<std::uint16_t>(GetSettingInt(keys::Dark_Operation, 0, keys::kCategory)));
        WriteRegister(kRegisterLineSignatureOff,
                      static_cast<std::uint16_t>(GetSettingInt(keys::Line_Signature_Off, 0, keys::kCategory)));
        const int disabled = GetSettingInt(keys::Base_Disabled, 0, keys::kCategory);
        // The listener window takes the request when there is one; without it, OnDisable writes
        // the register directly.
        if (listener_) SendMessageA(listener_, kMessageDisableBase, static_cast<WPARAM>(disabled), 0);
        else OnDisable(disabled != 0);
        if (monitor_) monitor_->ReportDisabled(disabled != 0);
    }
    // The wait for a sensor is capped by Status_Interval (default 6000 ms); 0 or a negative value
    // skips it.
    const int interval = GetSettingInt(keys::Status_Interval, 6000, keys::kCategory);
    const std::uint64_t start = ovx::platform::NowMs();
    while (interval > 0 && ElapsedBelow(start, static_cast<std::uint64_t>(interval))) {
        Sleep(kStatusPollMs);
        // At most about 60 polls with the default. The wait ends early only when the flags offer
        // the identification and the whole block was read.
        if (ReadStatus() && status_.Flags() == kFlagsIdBlock && ReadIdBlock()) break;
    }
    // The lock is applied whether or not the firmware loaded.
    const int locked = GetSettingInt(keys::Sensor_Locked, 0, keys::kCategory);
    if (locked > 0) {
        if (listener_) SendMessageA(listener_, kMessageLockSensor, static_cast<WPARAM>(locked), 0);
        else OnLock(static_cast<std::uint32_t>(locked));
        if (monitor_) monitor_->ReportLocked(static_cast<std::uint32_t>(locked));
    }
    Log(loaded ? "Success\n" : "Failed\n");
    return loaded;
}

bool WirelessDriver::ReadStatus() {
    // Without a handle, zeros are logged in place of the call's results.
    if (!device_ || !device_->Handle()) {
        Log("ReadStatus BAD - Ret = %d, cbRet = %ld,\n", 0, 0L);
        return false;
    }
    std::array<std::uint8_t, 16> packet{};
    DWORD returned = 0;
    const BOOL ok = DeviceIoControl(device_->Handle(), IOCTL_USBOVX_WAIT_ON_DEVICE_EVENT, nullptr, 0, packet.data(),
                                    static_cast<DWORD>(packet.size()), &returned, nullptr);
    // Exactly 16 bytes are required; anything else leaves status_ as it was.
    if (!ok || returned != packet.size()) {
        // A short or missing answer keeps what was known.
        Log("ReadStatus BAD - Ret = %d, cbRet = %ld,\n", ok ? 1 : 0, static_cast<long>(returned));
        return false;
    }
    status_.bytes = packet;
    Log("ReadStatus GOOD - State = %0X, Flags = %0X, Error = %0X Battery = %d Signal = %d Noise = %d\n",
        status_.State(), status_.Flags(), status_.ErrorBits(), status_.Battery(), status_.Signal(), status_.Noise());
    // Every good read asks for a monitor refresh, and TrayIcon coalesces these into one delivery.
    if (monitor_) monitor_->RefreshMonitor();
    return true;
}

bool WirelessDriver::ReadIdBlock() {
    // Read only while the flags byte offers the block.
    if (status_.Flags() != kFlagsIdBlock || !device_) return false;
    block_.fill(0);
    std::memset(&record_, 0, sizeof record_);
    // The old identification is cleared first, so a failed read leaves the sensor unidentified.
    idKnown_ = false;
    Log("Reading new ID Data...");
    std::uint32_t read = 0;
    const bool whole = device_->ReadBulk(block_.data(), static_cast<std::uint32_t>(block_.size()), &read) &&
                       read == block_.size();
    if (whole) {
        // The record is byte 0 = kIdDataSize followed by the block's first kIdDataSize - 1 bytes.
        record_.bytes[0] = kIdDataSize;
        std::memcpy(&record_.bytes[1], block_.data(), kIdDataSize - 1);
        idKnown_ = true;
        if (monitor_) monitor_->RefreshMonitor();
    }
    Log(whole ? "Good\n" : "Bad\n");
    return whole;
}

void WirelessDriver::ForgetSensor() {
    // The channel is read before the clear and put back into byte 5.
    const std::uint8_t channel = status_.Channel();
    status_.bytes.fill(0);
    status_.bytes[5] = channel;
    // State 255 marks "nothing known"; OnDevicesChanged restarts the base station only in this
    // state.
    status_.bytes[0] = kStateUnknown;
    autoAcquire_ = 0;
    block_.fill(0);
    std::memset(&record_, 0, sizeof record_);
    idKnown_ = false;
    if (monitor_) monitor_->RefreshMonitor();
}

bool WirelessDriver::ReportsStatus() const {
    // The model and serial come from the latest status, and the type byte from the identification
    // record.
    return ovxdi::ReportsStatus(status_.ModelCode(), record_.bytes[1], status_.Serial());
}

void WirelessDriver::Reconnect() {
    {
        WaitBox box(kStringPleaseWait);
        ForgetSensor();
        if (loader_) loader_->RestartRemote();
    }
    StartBaseStation();
}

// ---- The listener window --------------------------------------------------

void WirelessDriver::OnStatusTimer() {
    // Stopped while the tick's reads run and set again at the end, so the next tick counts from
    // the end of this one.
    KillTimer(listener_, kStatusTimer);
    if (ReadStatus()) {
        // State 0 in a good read means the sensor was turned off.
        if (status_.State() == kStateOff) {
            Log("--- Sensor was turned off - Resetting variables\n");
            OutputDebugStringA("--- Sensor was turned off - Resetting variables\n");
            ForgetSensor();
        } else if (status_.Flags() == kFlagsIdBlock) {
            ReadIdBlock();
        }
    }
    SetTimer(listener_, kStatusTimer, kStatusTimerMs, nullptr);
}

void WirelessDriver::OnDevicesChanged() {
    // A successful Reopen means the base station is present. It is started again only when nothing
    // is known of the sensor, as after an unplug.
    if (device_ && device_->Reopen()) {
        OutputDebugStringA("--- Just Connected Device\n");
        Log("--- Just Connected Device\n");
        if (status_.State() == kStateUnknown) StartBaseStation();
        return;
    }
    OutputDebugStringA("--- Just Unplugged Device - Resetting variables\n");
    Log("--- Just Unplugged Device - Resetting variables\n");
    // Gone with its firmware: nothing to reset when the back end goes.
    if (loader_) loader_->ForgetBaseFirmware();
    ForgetSensor();
}

void WirelessDriver::OnDisable(bool disabled) { WriteRegister(kRegisterDisabled, disabled ? 1 : 0); }

void WirelessDriver::OnLock(std::uint32_t serial) {
    // Serial 0 clears the lock flag. The serial is split over two registers: 0x12345678 writes
    // 0x5678 low and 0x1234 high.
    WriteRegister(kRegisterLock, serial != 0 ? 1 : 0);
    WriteRegister(kRegisterLockLow, static_cast<std::uint16_t>(serial & 0xFFFF));
    WriteRegister(kRegisterLockHigh, static_cast<std::uint16_t>(serial >> 16));
}

// ---- Operations -----------------------------------------------------------

bool WirelessDriver::GetIdData(ID_DATA* record) {
    // Copies only a whole identification; otherwise the caller's record is untouched.
    if (!record || !idKnown_) return false;
    std::memcpy(record, &record_, sizeof record_);
    return true;
}

int WirelessDriver::GetSerialNumber(std::uint16_t) {
    // Gives 0 when the sensor is unidentified or turned off.
    if (!idKnown_ || status_.State() == kStateOff) return 0;
    return static_cast<int>(status_.Serial());
}

// Gives 255 when the pedal is not open.
std::uint8_t WirelessDriver::Footpedal(std::uint16_t) { return footPedal_ && footPedal_->IsOpen() ? footPedal_->State() : 255; }

int WirelessDriver::GetSensorTechnology(std::uint16_t) { return idKnown_ ? TechnologyOfRecord(record_) : 0; }

bool WirelessDriver::GetHardwareVersion(int* version) {
    if (!version) return false;
    *version = idKnown_ ? HardwareVersionOf(block_[112]) : 0;
    return true;
}

void WirelessDriver::EndAcquire() {
    CloseWaitBox();
    acquiring_ = false;
}

int WirelessDriver::GetImageStatus() {
    // A nested call gets NO_DEVICE instead of re-entering.
    if (inImageStatus_) return IMAGE_STATUS_NO_DEVICE;
    Busy busy(inImageStatus_);
    return ImageStatus();
}

int WirelessDriver::ImageStatus() {
    if (!open_ || !idKnown_) return IMAGE_STATUS_NO_DEVICE;
    return ImageStatusOf(status_, ReportsStatus());
}

int WirelessDriver::SetAutoAcquire(AcquisitionParams*, std::uint8_t on) {
    // A nested call returns 1; otherwise the flag is stored and 8 returned. ForgetSensor clears
    // the stored flag.
    if (inAutoAcquire_) return 1;
    Busy busy(inAutoAcquire_);
    autoAcquire_ = on;
    return 8;
}

bool WirelessDriver::Acquire(void* image, AcquisitionParams* params) {
    // With no buffer or no block there is nowhere to write a code, so none is written.
    if (!image || !params) return false;
    // A missing sensor is reported before any refusal of the block.
    if (!ReportsStatus() || !open_ || !idKnown_) {
        WriteAcquireCode(image, params->bufferLength, ACQ_ERR_NO_SENSOR);
        return false;
    }
    if (const int refusal = RefusalOf(*params)) {
        WriteAcquireCode(image, params->bufferLength, refusal);
        return false;
    }
    TimerPause pause(listener_);
    Log("Waiting for trigger...\n");
    const std::uint64_t start = ovx::platform::NowMs();
    // The timeout is in seconds, widened before the multiplication: 30 gives 30000 ms. A timeout
    // of 0 skips the loop, and the last status read decides.
    const std::uint64_t limit = std::uint64_t{params->exposureTimeout} * 1000;
    while (ElapsedBelow(start, limit)) {
        // The read comes before the sleep, so an image already waiting is caught on the first
        // pass.
        ReadStatus();
        if (status_.Flags() == kFlagsImage) break;
        Sleep(kStatusPollMs);
    }
    // ReadImage repeats the checks and reads the status again.
    if (status_.Flags() == kFlagsImage) return ReadImage(image, params);
    Log("Timed out waiting for trigger.\n");
    WriteAcquireCode(image, params->bufferLength, ACQ_ERR_TIMEOUT);
    return false;
}

// ---- The image ------------------------------------------------------------

bool WirelessDriver::WaitForImageState(void* image, const AcquisitionParams& params) {
    const std::uint64_t start = ovx::platform::NowMs();
    while (ElapsedBelow(start, kImageWaitMs)) {
        ReadStatus();
        // Ends early when the image flags go away or the state reaches readable; only both
        // together count as success below.
        if (status_.Flags() != kFlagsImage || status_.State() == kStateReadable) break;
        Sleep(kImagePollMs);
    }
    if (status_.Flags() == kFlagsImage && status_.State() == kStateReadable) return true;
    Log("Timed out waiting for subtraction state\n");
    WriteAcquireCode(image, params.bufferLength, ACQ_ERR_TRIGGER);
    // After a timeout the sensor is forgotten and must be identified again.
    ForgetSensor();
    return false;
}

bool WirelessDriver::ReadImage(void* image, AcquisitionParams* params) {
    // Without a block the buffer's length is unknown: no code is written.
    if (!image || !params || !open_) return false;
    if (!idKnown_) {
        WriteAcquireCode(image, params->bufferLength, ACQ_ERR_NO_SENSOR);
        return false;
    }
    // The block is checked before anything is read, allocated or divided:
    // the copy writes 2 x W x H bytes and the repair divides by H - 1.
    if (const int refusal = RefusalOf(*params)) {
        WriteAcquireCode(image, params->bufferLength, refusal);
        return false;
    }
    TimerPause pause(listener_);
    ReadStatus();
    // If the image flags are gone, it returns false without a code.
    if (status_.Flags() != kFlagsImage) return false;
    WaitBox box(kStringReadingImage);
    Log("Ready to read image, waiting for processing...\n");
    if (!WaitForImageState(image, *params)) return false;

    const int W = params->width, H = params->height;
    const std::size_t bytes = WirelessTransferBytes(*params);
    // A transfer that cannot be had throws before anything is read: the
    // export reports it, and the base station keeps the image.
    std::vector<std::uint16_t> transfer(bytes / 2, 0);
    Log("Reading image using ReadFile...");
    std::uint32_t read = 0;
    // The transfer must be whole; a short read writes nothing into the caller's image.
    bool result = device_->ReadBulk(transfer.data(), static_cast<std::uint32_t>(bytes), &read) && read == bytes;
    if (result) {
        const RecoveryOptions options = ReadRecoveryOptions();
        const std::string summary = RecoverySummary(RecoverLines(transfer.data(), W, H, options), options.method);
        if (!summary.empty()) Log("%s", summary.c_str());
        // The repaired lines are copied transposed into the caller's image.
        TransposeCopy(static_cast<std::uint16_t*>(image), transfer.data(), H, W,
                      static_cast<std::size_t>(W) * static_cast<std::size_t>(H - 1));
    }
    // Released before the idle wait, which can last up to 10 seconds.
    transfer = {};
    Log(result ? "Success\n" : "Failed\n");
    Log("After read image, waiting for firmware idle...");
    const std::uint64_t start = ovx::platform::NowMs();
    while (ElapsedBelow(start, kImageWaitMs)) {
        ReadStatus();
        if (status_.Flags() != kFlagsImage) break;
        Sleep(kImagePollMs);
    }
    if (status_.Flags() == kFlagsImage) {
        // The image is delivered whole: no code is written over its first
        // pixels, but the base station's sensor is not trusted further.
        Log("Failed\n");
        ForgetSensor();
    } else {
        Log("Success\n");
    }
    Log("Returning from read image with return code: ");
    Log(result ? "Success\n" : "Failed\n");
    // The result reflects only the transfer: a timeout of the idle wait does not change it.
    return result;
}

// ---- The second kind --------------------------------------------------------

QrnWirelessDriver::QrnWirelessDriver(const std::string& driverPath) : WirelessDriver(driverPath) {
    // The base constructor may have shown the monitor; it is hidden and then removed.
    if (Monitor() && Monitor()->Window()) SendMessageA(Monitor()->Window(), kHideMonitorMessage, 0, 0);
    RemoveMonitor();
}

QrnWirelessDriver::~QrnWirelessDriver() {
    ovx::platform::Guarded([this] { RemoveMonitor(); });
}

bool QrnWirelessDriver::ReadStatus() {
    // During WirelessDriver's constructor this override is not yet in effect, so start-up reads
    // use the base version.
    const bool read = WirelessDriver::ReadStatus();
    const std::uint8_t model = Status().ModelCode();
    // Acts only when the model code changes. lastModel_ starts at 255, so the first read acts.
    if (model == lastModel_) return read;
    lastModel_ = model;
    if (model == kSerialRuledModel) {
        if (Monitor() && Monitor()->Window()) SendMessageA(Monitor()->Window(), kHideMonitorMessage, 0, 0);
        RemoveMonitor();
        return read;
    }
    // A model other than 20 gets the monitor, shown unless Hide_Monitor is 1.
    CreateMonitor();
    if (HWND tray = Monitor()->Window()) {
        if (GetSettingInt(keys::Hide_Monitor, 0, keys::kCategory) == 1) SendMessageA(tray, kHideMonitorMessage, 0, 0);
        else SendMessageA(tray, WM_COMMAND, kShowMonitorCommand, 0);
    }
    const int locked = GetSettingInt(keys::Sensor_Locked, 0, keys::kCategory);
    // As at start-up: only a serial number locks; any other value would
    // write lock registers no sensor answers to.
    if (locked > 0 && ListenerWindow()) SendMessageA(ListenerWindow(), kMessageLockSensor, static_cast<WPARAM>(locked), 0);
    return read;
}

std::unique_ptr<DeviceDriver> CreateWirelessDriver(const std::string& driverPath) {
    return std::make_unique<WirelessDriver>(driverPath);
}

std::unique_ptr<DeviceDriver> CreateQrnWirelessDriver(const std::string& driverPath) {
    return std::make_unique<QrnWirelessDriver>(driverPath);
}

}  // namespace ovxdi
