/*
 * Drives a remote sensor over USB for the library. The constructor opens the foot pedal, the USB
 * device, the firmware loader and the plug-and-play window, then runs the initial set-up at the
 * window's first timer tick or at once. Identify reads and checks the 128-byte identification
 * block and caches revision_, protocol_, state_, requiredLevel_ and autoStatus_; ReadStatus keeps
 * them current from status packets or a new identification. Acquire checks the parameter block,
 * prepares the exposure, waits out the ramp-up, then reads through RowRead, BlockRead or ApsRead
 * by technology. Global flags stop the identification, status and auto-acquire calls from
 * re-entering.
 */
#include "sensor/usb_sensor_driver.h"

#include "boards/foot_pedal.h"
#include "core/back_ends.h"
#include "core/library.h"
#include "firmware/firmware_loader.h"
#include "frames/frame_helpers.h"
#include "sensor/firmware_upgrade.h"
#include "sensor/resource_ids.h"
#include "sensor/sensor_rules.h"
#include "sensor/sensor_services.h"

#include <ovx/platform/export_guard.h>
#include <win/kernel.h>
#include <win/user.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace ovxdi {

namespace {

// The little-endian word the remote places near the end of a good frame; TriggerAndReadOut reads
// it.
constexpr std::uint32_t kEndSignature = 0xDEAF1234;
// Identification attempts. Each one after a failed read is preceded by a 2.5 s pause.
constexpr int kIdAttempts = 4;
constexpr DWORD kRetryMs = 2500;
// Trigger requests tried, kRetryMs apart, before the exposure counts as not started.
constexpr int kTriggerTries = 3;
// How often a failed read or a wrong end signature starts the read-out's
// count again. Each restart gives the remote the whole time-out once more to
// deliver its frame; the limit makes a remote that never sends a good frame
// end with the time-out all the same.
constexpr int kReadOutRestarts = 3;

// Re-entry guards: the monitor timer and the host may call in while a call
// waits in a message loop (a message box, the upgrade dialog).
bool g_identifying = false;
bool g_statusBusy = false;
bool g_autoBusy = false;

// Sets the flag for its lifetime and clears it on any exit, return or exception, so a guarded call
// is refused while another is in progress.
class Guard {
public:
    explicit Guard(bool& flag) : flag_(flag) { flag_ = true; }
    ~Guard() { flag_ = false; }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

private:
    bool& flag_;
};

// Four bytes in little-endian order: 34 12 AF DE reads 0xDEAF1234.
std::uint32_t Le32(const std::uint8_t* at) {
    return static_cast<std::uint32_t>(at[0] | at[1] << 8 | at[2] << 16) | static_cast<std::uint32_t>(at[3]) << 24;
}

// A record holds its length in byte 0 and the identification block from byte 1 on. Block bytes 24
// and 25 (the width) therefore sit at 25 and 26 here, and the height at 27 and 28.
std::uint16_t RecordWidth(const ID_DATA& record) {
    return static_cast<std::uint16_t>(record.bytes[25] | record.bytes[26] << 8);
}
std::uint16_t RecordHeight(const ID_DATA& record) {
    return static_cast<std::uint16_t>(record.bytes[27] | record.bytes[28] << 8);
}

}  // namespace

// A zeroed work buffer for a frame, or null when it cannot be had. Kept
// between exposures: a frame of several megabytes is not mapped, faulted in
// and given back again for every image.
std::uint8_t* UsbSensorDriver::WorkBuffer(std::size_t bytes) {
    // Zero bytes, or more than kLargestFrameBytes, is refused before any allocation.
    if (bytes == 0 || bytes > kLargestFrameBytes) return nullptr;
    // The buffer only grows; a smaller request reuses it and clears just the bytes asked for.
    if (work_.size() < bytes) {
        try {
            work_.assign(bytes, 0);
        } catch (const std::bad_alloc&) {
            // After a failed allocation the old buffer is released too, so the next call starts
            // from nothing.
            work_.clear();
            work_.shrink_to_fit();
            return nullptr;
        }
    } else {
        std::memset(work_.data(), 0, bytes);
    }
    return work_.data();
}

UsbSensorDriver::UsbSensorDriver(const std::string& driverPath) : lastImage_(kNoImage) {
    open_ = false;
    // The foot pedal's port comes from FOOTPEDAL_COM in category OVX, with 1 as the default.
    const int footpedalPort = GetSettingInt("FOOTPEDAL_COM", 1, "OVX");
    footPedal_ = std::make_unique<FootPedal>(footpedalPort);
    DebugTrace(DBG_INIT, "Footpedal port %d", footpedalPort);
    device_ = std::make_unique<UsbDevice>(driverPath.c_str());
    // Reopen only traces here whether the remote is present; construction goes on without it.
    if (device_->Reopen()) DebugMessage("Scan found", DBG_INIT);
    loader_ = std::make_unique<FirmwareLoader>(*device_);
    if (footPedal_->IsOpen()) DebugMessage("Footpedal loaded", DBG_INIT);
    window_ = CreatePlugPlayWindow(ModuleHandle(), this);
    // open_ is set before the set-up because Identify and Acquire refuse to work while it is
    // false.
    open_ = true;
    // With a window and a running timer, the set-up waits for the first tick (1 s) and
    // construction returns. Otherwise the set-up runs now.
    if (window_ && SetTimer(window_, kInitialTimer, kInitialTimerMs, nullptr) != 0) return;
    InitialSetUp();
}

UsbSensorDriver::~UsbSensorDriver() {
    // Nothing may leave a destructor. Each step is held on its own: the
    // dismisser runs the library's code and must have ended, whatever failed
    // before, when the library may go.
    ovx::platform::Guarded([this] { DestroyPlugPlayWindow(window_, ModuleHandle()); });
    // Cleared after the window is gone, so no later call reaches a destroyed handle.
    window_ = nullptr;
    if (dismisser_) {
        ovx::platform::Guarded([this] {
            // It ends within 10 s (at most one look after the box is gone).
            WaitForSingleObject(dismisser_, INFINITE);
            CloseHandle(dismisser_);
        });
    }
    if (open_) {
        // loader_ was built over *device_, so it is released before the device.
        loader_.reset();  // resets the remote and waits for it to come back
        device_.reset();
        footPedal_.reset();
    }
    open_ = false;
}

// ---- Identification -----------------------------------------------------------

bool UsbSensorDriver::CheckInstalledDriver(const IdBlock& block) {
    char folder[MAX_PATH];
    UINT length = GetSystemDirectoryA(folder, sizeof folder);
    // A length of 0 is a failure, and a length of the buffer's size or more means the path did not
    // fit. Either one refuses the driver.
    if (length == 0 || length >= sizeof folder) return false;
    // The driver file is looked for in the system folder.
    std::string path = std::string(folder, length) + "\\usbovx2.sys";
    std::string version;
    if (!GetFileProductVersion(path.c_str(), &version)) return false;
    auto number = DriverVersionNumber(version);
    // A version text without usable digits counts as not sufficing, and no message is shown.
    if (!number) return false;
    if (DriverVersionSuffices(*number, block.Revision())) return true;
    HINSTANCE resources = ResourceModule();
    // The resource text receives the driver's version text and the revision byte as an unsigned
    // value.
    std::string text = FormatMessageText(LoadSensorString(resources, IDS_DRIVER_TOO_OLD), version.c_str(),
                                         static_cast<unsigned>(block.Revision()));
    MessageBoxA(GetActiveWindow(), text.c_str(), LoadSensorString(resources, IDS_MESSAGE_CAPTION).c_str(), MB_OK);
    return false;
}

bool UsbSensorDriver::GetIdData(ID_DATA* record) {
    // A call that arrives while an identification waits, for instance in the driver or upgrade
    // message box, fails at once instead of nesting.
    if (g_identifying) return false;
    Guard guard(g_identifying);
    return Identify(record);
}

bool UsbSensorDriver::Identify(ID_DATA* record) {
    // A record too short for what is copied into it is refused.
    if (!record || record->bytes[0] < kIdDataSize || !open_) {
        DebugMessage("Bad id data", DBG_TRIGGER);
        return false;
    }
    IdBlock block{};
    bool pause = false;
    for (int attempt = 0; attempt < kIdAttempts; ++attempt) {
        if (pause) {
            // After a failed read: not while the remote waits for an
            // automatic exposure, else after a pause.
            if (AutoAcquireFlag()) break;
            Sleep(kRetryMs);
        }
        pause = true;
        if (!device_->Reopen()) {
            // A remote that is not there at the first attempt ends the identification without
            // retries.
            if (attempt == 0) return false;
            continue;
        }
        DebugMessage("found device, reading id data", DBG_TRIGGER);
        if (!device_->Send(REQ_READ_ID, 0, 128, block.bytes, sizeof block.bytes)) {
            // Forgets the revision and protocol, so the next good block goes through the
            // first-identification checks again and chooses the protocol anew.
            revision_ = protocol_ = 0;
            device_->ChooseProtocol(0, 0);
            DebugMessage("id data failed, trying again", DBG_TRIGGER);
            continue;
        }
        pause = false;  // the next attempt after a bad block starts at once
        // The record receives the block before the checksum test, so the caller sees the last
        // block read even when the checksum fails.
        std::memcpy(&record->bytes[1], block.bytes, kIdDataSize - 1);
        std::uint16_t computed = ComputeIdChecksum(block);
        DebugTrace(DBG_TRIGGER, "EEPROM checksum 0x%x, data csum 0x%x", block.StoredChecksum(), computed);
        if (computed != block.StoredChecksum()) {
            DebugMessage("Checksum failed.", DBG_TRIGGER);
            continue;
        }
        state_ = block.FirmwareState();
        // revision_ is 0 at start, after Forget and after a failed read; all of these lead here.
        if (revision_ == 0) {
            // First identification since start or since the remote went
            // away: the driver check and the upgrade offer.
            if (block.Revision() > 0x30 && !CheckInstalledDriver(block)) return false;
            // A programmer that could not start is reported, and the identification goes on with
            // the firmware already in the remote.
            if (!CheckFirmwareUpgrade({ModuleHandle(), ResourceModule()}, block.Revision())) {
                HINSTANCE resources = ResourceModule();
                MessageBoxA(GetActiveWindow(), LoadSensorString(resources, IDS_UPGRADE_FAILED).c_str(),
                            LoadSensorString(resources, IDS_MESSAGE_CAPTION).c_str(), MB_OK);
            }
            // The block is read again because the programmer may have changed the revision, suffix
            // and protocol bytes.
            IdBlock again{};
            if (!device_->Send(REQ_READ_ID, 0, 128, again.bytes, sizeof again.bytes) || !IdChecksumMatches(again)) {
                revision_ = protocol_ = 0;
                device_->ChooseProtocol(0, 0);
                DebugMessage("id data failed after upgrade, trying again", DBG_TRIGGER);
                continue;
            }
            block = again;
            std::memcpy(&record->bytes[1], block.bytes, kIdDataSize - 1);
            state_ = block.FirmwareState();
        }
        // The protocol is chosen anew only when the revision or the protocol changed.
        if (revision_ != block.Revision() || protocol_ != block.Protocol())
            device_->ChooseProtocol(block.Revision(), block.Protocol());
        revision_ = block.Revision();
        protocol_ = block.Protocol();
        requiredLevel_ = block.RequiredLevel();
        autoStatus_ = block.AutoStatus();
        // What the identification tells of the remote stands in the status
        // buffer until the remote sends a status, so that a status read
        // that brings no new packet names this sensor and revision (not
        // zeros, which would read as an unidentified remote).
        StatusPacket& known = device_->StatusBuffer();
        known.sensorType = block.SensorType();
        known.requiredLevel = requiredLevel_;
        known.revision = revision_;
        known.serialNumber = block.SerialNumber();
        DebugTrace(DBG_TRIGGER, "good ID data\nFirmware version = %x\nMin Driver Req = %d\nFirmware protocol = %d",
                   revision_, requiredLevel_, protocol_);
        DebugTrace(DBG_TRIGGER, "Auto Acq status = 0x%x", autoStatus_);
        return true;
    }
    DebugMessage("Bad id data", DBG_TRIGGER);
    return false;
}

// ---- Status -------------------------------------------------------------------------

int UsbSensorDriver::TechnologyOfStatus(const StatusPacket& status) {
    // A cached technology other than 0 and APS is kept as it is. APS and 0 are worked out again
    // from the packet.
    if (technology_ != 0 && technology_ != TECH_APS) return technology_;
    // Only the high four bits of the sensor type select the technology.
    int technology = TechnologyFromType(static_cast<std::uint8_t>(status.sensorType >> 4));
    // A redirecting type is resolved from the identification record. A failed identification keeps
    // TECH_REDIRECT.
    if (technology == TECH_REDIRECT) {
        DebugMessage("reading redirect field from ID_DATA", DBG_TRIGGER);
        ID_DATA record{};
        record.bytes[0] = kIdDataSize;
        if (GetIdData(&record)) technology = TechnologyOfRecord(record);
    }
    return technology;
}

bool UsbSensorDriver::ReadStatus(StatusPacket* packet) {
    RequestProtocol* protocol = device_ ? device_->Protocol() : nullptr;
    // A stalled request protocol is chosen again with the cached values. revision_ is then
    // cleared, so this status read goes through identification.
    if (protocol && protocol->IsStalled()) {
        DebugMessage("Device is stalled", DBG_TRANSPORT);
        device_->ChooseProtocol(static_cast<std::uint8_t>(revision_), static_cast<std::uint8_t>(protocol_));
        revision_ = 0;
    }
    // Firmware from 0x27 up answers a status request. revision_ 0 and older revisions take the
    // identification branch below.
    if (revision_ >= 0x27 && revision_ <= 0x100) {
        if (!packet || !open_) return false;
        // The packet is filled with 0xFF first. Fields that still read 0xFF or 0xFFFF afterwards
        // leave the cached value unchanged.
        std::memset(packet, 0xFF, sizeof *packet);
        if (!device_->Send(REQ_READ_STATUS, 0, 0, packet, sizeof *packet)) return false;
        if (packet->state != 0xFF) state_ = packet->state;
        if (packet->requiredLevel != 0xFFFF) requiredLevel_ = packet->requiredLevel;
        if (packet->revision != 0xFFFF) {
            // A negative word keeps its sign (and so lies above 0xFF).
            auto word = static_cast<std::int16_t>(packet->revision);
            // 0x0134 gives 0x34, while 0xFF34 is -204, whose remainder -204 comes back as 0xFF34.
            revision_ = static_cast<std::uint16_t>(static_cast<std::int16_t>(word % 256));
        }
        // autoStatus_ is taken whatever the packet holds.
        autoStatus_ = packet->autoStatus;
        technology_ = TechnologyOfStatus(*packet);
        return true;
    }
    // Older or unidentified firmware: the status comes from the
    // identification.
    ID_DATA record{};
    record.bytes[0] = kIdDataSize;
    // The packet is built even when identification fails, from a record that is still zero past
    // byte 0.
    bool identified = GetIdData(&record);
    StatusPacket built;
    std::memset(&built, 0xFF, sizeof built);
    // Record bytes are block bytes shifted by one: the sensor type is at 1, the firmware state at
    // 2 and the serial number at 3 to 6.
    built.sensorType = record.bytes[1];
    built.state = record.bytes[2];
    built.autoStatus = autoStatus_;
    built.requiredLevel = requiredLevel_;
    built.revision = revision_;
    std::memcpy(&built.serialNumber, &record.bytes[3], sizeof built.serialNumber);
    if (packet) *packet = built;
    // The device's status buffer gets the same packet, just as Identify writes its values there.
    if (device_) device_->StatusBuffer() = built;
    return identified;
}

int UsbSensorDriver::GetImageStatus() {
    // Re-entry reports no device rather than waiting.
    if (g_statusBusy) return IMAGE_STATUS_NO_DEVICE;
    Guard guard(g_statusBusy);
    if (!open_) return IMAGE_STATUS_NO_DEVICE;
    StatusPacket status{};
    if (!ReadStatus(&status)) return IMAGE_STATUS_NO_DEVICE;
    // Revisions below 0x21, and word values from 0x100 up, have no image status.
    if (revision_ < 0x21 || revision_ >= 0x100) return IMAGE_STATUS_OLD_FIRMWARE;
    int technology = TechnologyOfStatus(status);
    // APS remotes report no image status, so ReadImage never reads from them.
    if (technology == TECH_APS) return IMAGE_STATUS_NO_STATUS;
    if (technology == TECH_NONE) return IMAGE_STATUS_NO_DEVICE;
    // States 0 and 3 are idle. State 1 is armed when autoStatus_ is 2, and state 2 is ready when
    // it is 16, 32 or 64. Other combinations are busy, and unknown states report no device.
    switch (state_) {
    case 0:
    case 3: return IMAGE_STATUS_IDLE;
    case 1: return autoStatus_ == 2 ? IMAGE_STATUS_ARMED : IMAGE_STATUS_BUSY;
    case 2:
        return autoStatus_ == 16 || autoStatus_ == 32 || autoStatus_ == 64 ? IMAGE_STATUS_READY : IMAGE_STATUS_BUSY;
    default: return IMAGE_STATUS_NO_DEVICE;
    }
}

int UsbSensorDriver::GetSerialNumber(std::uint16_t) {
    if (!open_) return 0;
    StatusPacket status{};
    if (!ReadStatus(&status)) return 0;
    return static_cast<int>(status.serialNumber);
}

int UsbSensorDriver::GetSensorTechnology(std::uint16_t) {
    if (!open_) return 0;
    StatusPacket status{};
    if (!ReadStatus(&status)) return 0;
    return TechnologyOfStatus(status);
}

bool UsbSensorDriver::GetHardwareVersion(int* version) {
    if (!version) return false;
    StatusPacket status{};
    if (!ReadStatus(&status)) return false;
    DebugTrace(DBG_HW_VERSION, "fw_version = %x", revision_);
    if (revision_ >= 1 && revision_ <= 255) {
        // The revision's hexadecimal digits read as a decimal number.
        char digits[8];
        // 0x34 prints "34" and gives 34, while 0x4A prints "4a" and atoi stops at the letter,
        // giving 4.
        std::snprintf(digits, sizeof digits, "%x", revision_);
        *version = std::atoi(digits);
    } else {
        *version = 0;
    }
    return true;
}

std::uint8_t UsbSensorDriver::Footpedal(std::uint16_t) {
    // 255 when no foot pedal is open.
    return footPedal_ && footPedal_->IsOpen() ? footPedal_->State() : 255;
}

void UsbSensorDriver::SetupAcquire() {
    acquiring_ = true;
    if (AutoAcquireFlag()) {
        // In auto-acquisition, the box appears only when an image is already waiting.
        if (GetImageStatus() == IMAGE_STATUS_READY) ShowWaitBox(kStringReadingImage);
    } else {
        ShowWaitBox(kStringPleaseWait);
    }
}

void UsbSensorDriver::EndAcquire() {
    CloseWaitBox();
    acquiring_ = false;
}

// ---- Preparing an exposure ----------------------------------------------------------

bool UsbSensorDriver::SetSensorParams(int technology, const AcquisitionParams& params) {
    DebugMessage("in set sensor params", DBG_PARAMS);
    // A zero width or height is refused before anything is sent.
    if (params.width == 0 || params.height == 0) {
        DebugMessage("Bad Set sensor params 1", DBG_PARAMS);
        return false;
    }
    if (!device_->Send(REQ_SET_IMAGE_SIZE, params.width, params.height, nullptr, 0)) {
        DebugMessage("Bad Set sensor params 1", DBG_PARAMS);
        return false;
    }
    // Only the two VLST technologies send a reset duration, in tens: 410 sends 41.
    int reset = technology == TECH_VLST_A || technology == TECH_VLST_B ? params.resetDuration / 10 : 0;
    int rampUp = GetSettingInt("RAMPUP", 6, "OVX");
    int rampUpImage = GetSettingInt("RAMPUP_IMG", 5, "OVX");
    // The index packs RAMPUP_IMG into the high byte and RAMPUP into the low byte: 5 and 6 send
    // 0x0506.
    if (!device_->Send(REQ_SET_RAMPUP, static_cast<std::uint16_t>(reset),
                       static_cast<std::uint16_t>((rampUpImage & 0xFF) << 8 | (rampUp & 0xFF)), nullptr, 0)) {
        DebugMessage("Bad Set sensor params 2", DBG_PARAMS);
        return false;
    }
    int count = TriggerCountSent(params.triggerCount, technology);
    int timeout = TriggerTimeoutSent(params.exposureTimeout, GetSettingInt("pixels_per_second", 500000, "OVX"),
                                     params.width, params.height);
    // value = count << 8 | threshold and index = timeout << 8 | integration time, each part cut to
    // 8 bits: a count of 160 and a threshold of 15 send 0xA00F.
    if (!device_->Send(REQ_SET_TRIGGER_PARAMS,
                       static_cast<std::uint16_t>((count & 0xFF) << 8 | (params.triggerThreshold & 0xFF)),
                       static_cast<std::uint16_t>((timeout & 0xFF) << 8 | (params.integrationTime & 0xFF)), nullptr,
                       0)) {
        DebugMessage("Bad Set sensor params 3", DBG_PARAMS);
        return false;
    }
    DebugTrace(DBG_PARAMS, "Good set sensor params\ncount=%d\nThresh=%d\nint=%d\ntimeout=%d\nreset=%d", count,
               params.triggerThreshold, static_cast<int>(params.integrationTime), timeout, params.resetDuration);
    return true;
}

int UsbSensorDriver::PrepareExposure(ID_DATA* record, AcquisitionParams* params) {
    // Returns 1 when the firmware already ran, 2 after a download, and a negative code on failure.
    if (!GetIdData(record)) return ACQ_ERR_NO_REMOTE;
    int technology = TechnologyOfRecord(*record);
    int code = 1;
    if (record->bytes[2] == 0) {
        // No sensor firmware runs in the remote: download it.
        if (technology == TECH_NONE || !CheckCompatibility(ResourceModule(), revision_, requiredLevel_) ||
            !loader_->LoadSensorFirmware(technology, static_cast<std::uint8_t>(revision_),
                                         static_cast<std::uint8_t>(protocol_))) {
            CloseWaitBox();
            // The wait box is closed before an error is returned. An unknown technology is
            // reported as no sensor; the other failures are reported as a firmware error.
            return technology == TECH_NONE ? ACQ_ERR_NO_SENSOR : ACQ_ERR_FIRMWARE;
        }
        code = 2;
    }
    // Parameters are sent in both cases, after any download.
    if (!SetSensorParams(technology, *params)) return ACQ_ERR_NO_REMOTE;
    return code;
}

bool UsbSensorDriver::WaitForReadiness() {
    StatusPacket status{};
    if (!ReadStatus(&status)) return false;
    ShowWaitBox(kStringPleaseWait);
    const ULONGLONG start = GetTickCount64();
    // RAMPUP seconds times 2000 ms: the default of 6 gives 12 s.
    const ULONGLONG limit = static_cast<ULONGLONG>(GetSettingInt("RAMPUP", 6, "OVX")) * 2000;
    bool ready = false;
    // Status is read back to back, with no pause, until autoStatus_ becomes 1 or the limit passes.
    while (GetTickCount64() - start < limit) {
        if (ReadStatus(&status) && autoStatus_ == 1) {
            ready = true;
            break;
        }
    }
    CloseWaitBox();
    return ready;
}

void UsbSensorDriver::InitialSetUp() {
    DebugMessage("set initial params", DBG_ACQUIRE);
    ID_DATA record{};
    record.bytes[0] = kIdDataSize;
    if (!GetIdData(&record)) return;
    DebugMessage("initial params after id data", DBG_ACQUIRE);
    int technology = TechnologyOfRecord(record);
    AcquisitionParams params{};
    params.width = RecordWidth(record);
    params.height = RecordHeight(record);
    // The automatic exposure takes its defaults from category OVX: threshold 15, count 40,
    // time-out 15 and reset 410.
    params.triggerThreshold = static_cast<std::uint16_t>(GetSettingInt("AUTO_THRESH", 15, "OVX"));
    params.constant = 5;
    params.triggerCount = static_cast<std::uint16_t>(GetSettingInt("AUTO_COUNT", 40, "OVX"));
    params.integrationTime = static_cast<std::uint32_t>(technology == TECH_VLST_A || technology == TECH_VLST_B
                                                            ? GetSettingInt("VELSTRA_INTEGRATE_TIME", 7, "OVX")
                                                            : GetSettingInt("INTEGRATE_TIME", 7, "OVX"));
    params.exposureTimeout = static_cast<std::uint32_t>(GetSettingInt("EXP_TIME", 15, "OVX"));
    params.resetDuration = static_cast<std::uint16_t>(GetSettingInt("RESET_DURATION", 410, "OVX"));
    // Only a firmware download stamps lastImage_ with now, so a following Acquire that needs no
    // download waits only for what is left of the ramp-up.
    if (PrepareExposure(&record, &params) == 2) {
        DebugMessage("initial params loaded fw", DBG_ACQUIRE);
        lastImage_ = GetTickCount();
    } else {
        DebugMessage("initial params no fw!", DBG_ACQUIRE);
    }
}

// ---- Taking the image -----------------------------------------------------------------

int UsbSensorDriver::TriggerAndReadOut(std::uint32_t loops, std::uint8_t* out, std::uint32_t length,
                                       std::uint32_t signatureOffset) {
    if (!out) return ACQ_ERR_BUFFER;
    // The signature is read at length - signatureOffset, so the offset needs room for four bytes
    // and must not reach before the start of the buffer.
    if (signatureOffset < 4 || signatureOffset > length) return ACQ_ERR_BUFFER;
    // In auto-acquisition the remote is already armed, and no trigger is sent.
    if (!AutoAcquireFlag()) {
        DebugMessage("Starting loop to start trigger", DBG_TRIGGER);
        bool armed = false;
        for (int i = 0; i < kTriggerTries && !armed; ++i) {
            if (device_->Reopen() && device_->Send(REQ_TRIGGER, 0, 128, nullptr, 0)) {
                armed = true;
            } else {
                Sleep(kRetryMs);
            }
        }
        if (!armed) {
            DebugMessage("Could not start trigger", DBG_TRIGGER);
            return ACQ_ERR_TRIGGER;
        }
    }
    DebugMessage("Starting loop to readout", DBG_TRIGGER);
    std::uint64_t limit = loops;
    // Each pass sleeps about a second, so loops acts as the time-out in seconds. Revisions below
    // 0x21 get twice as many passes.
    if (revision_ < 0x21) limit *= 2;
    int restarts = 0;
    for (std::uint64_t pass = 0; pass < limit; ++pass) {
        // A remote that is gone ends the wait early with a time-out.
        if (!device_->Reopen()) break;
        DebugMessage("found device", DBG_TRIGGER);
        StatusPacket status{};
        // state_ 2 means a frame is waiting.
        if (ReadStatus(&status) && state_ == 2) {
            DebugMessage("Image ready; calling repeat sensor", DBG_TRIGGER);
            // The length travels as value = its high 16 bits and index = its low 16 bits.
            if (device_->Send(REQ_READ_DATA, static_cast<std::uint16_t>(length >> 16),
                              static_cast<std::uint16_t>(length & 0xFFFF), out, length)) {
                std::uint32_t at = length - signatureOffset;
                std::uint32_t signature = Le32(out + at);
                DebugTrace(DBG_READOUT, "Signature %d = 0x%x from byte %d (1150720)", static_cast<int>(signature),
                           signature, static_cast<int>(at));
                if (signature == kEndSignature) {
                    DebugMessage("read image OK", DBG_READOUT);
                    return 0;
                }
                DebugMessage("bad signature...", DBG_READOUT);
            } else {
                DebugMessage("Could not read image; trying again.", DBG_READOUT);
            }
            // The count starts again from 0 (and is counted below).
            if (restarts < kReadOutRestarts) {
                ++restarts;
                pass = 0;
            }
        }
        Sleep(1000);
    }
    // Unless auto-acquisition is on, revisions from 0x21 up are sent a trigger with index 0, the
    // same request SetAutoAcquire uses to disarm.
    if (revision_ >= 0x21 && !AutoAcquireFlag()) device_->Send(REQ_TRIGGER, 0, 0, nullptr, 0);
    // The buffer's first byte is cleared after a time-out.
    out[0] = 0;
    DebugMessage("Timed out via software.", DBG_TRIGGER);
    return ACQ_ERR_TIMEOUT;
}

bool UsbSensorDriver::RowRead(void* image, AcquisitionParams* params) {
    auto* bytes = static_cast<std::uint8_t*>(image);
    const std::uint32_t length = params->bufferLength;
    int code = 0;
    // Revisions 0x18 to 0xFF use the trigger and read-out loop, with the signature placed 2 x
    // width bytes before the end.
    if (revision_ >= 0x18 && revision_ <= 0xFF) {
        code = TriggerAndReadOut(params->exposureTimeout, bytes, length, 2u * params->width);
        // A trigger that never started is reported as no remote, and a read that left a first byte
        // of 0 is reported as a time-out.
        if (code == ACQ_ERR_TRIGGER) code = ACQ_ERR_NO_REMOTE;
        else if (code == 0 && bytes[0] == 0) code = ACQ_ERR_TIMEOUT;
    } else {
        // Older firmware takes the exposure and returns the frame as the
        // answer to one request.
        if (!device_->Send(REQ_TRIGGER, static_cast<std::uint16_t>(length >> 16),
                           static_cast<std::uint16_t>(length & 0xFFFF), bytes, length))
            code = ACQ_ERR_NO_REMOTE;
        else if (bytes[0] == 0)
            code = ACQ_ERR_TIMEOUT;
    }
    if (code != 0) {
        // The error code goes into the image buffer for the caller.
        WriteAcquireCode(image, length, code);
        return false;
    }
    return true;
}

bool UsbSensorDriver::BlockRead(void* image, AcquisitionParams* params) {
    DebugMessage("Before read block", DBG_TRIGGER);
    const std::uint32_t length = params->bufferLength;
    // The frame is read into the work buffer because it must be rearranged into the image.
    std::uint8_t* work = WorkBuffer(length);
    if (!work) {
        WriteAcquireCode(image, length, ACQ_ERR_MEMORY);
        return false;
    }
    // The first 16-bit sample, read little-endian; 0 marks a frame without an image.
    auto firstWord = [&] { return static_cast<std::uint16_t>(work[0] | work[1] << 8); };
    int code = 0;
    if (revision_ >= 0x18 && revision_ <= 0xFF) {
        // The signature offset is 2 x height bytes, because a line of this transfer holds height
        // samples.
        code = TriggerAndReadOut(params->exposureTimeout, work, length, 2u * params->height);
        if (code == ACQ_ERR_TRIGGER) code = ACQ_ERR_NO_REMOTE;
        else if (code == 0 && firstWord() == 0) code = ACQ_ERR_TIMEOUT;
    } else {
        if (!device_->Send(REQ_TRIGGER, static_cast<std::uint16_t>(length >> 16),
                           static_cast<std::uint16_t>(length & 0xFFFF), work, length))
            code = ACQ_ERR_NO_REMOTE;
        else if (firstWord() == 0)
            code = ACQ_ERR_TIMEOUT;
    }
    if (code != 0) {
        WriteAcquireCode(image, length, code);
        return false;
    }
    const int width = params->width, height = params->height;
    // Lines of height samples become rows of width pixels. The start W x (H - 1) is the first
    // pixel of the last row: 8 for a 4 x 3 image.
    TransposeCopy(static_cast<std::uint16_t*>(image), reinterpret_cast<const std::uint16_t*>(work), height,
                  width, static_cast<std::size_t>(width) * (height - 1));
    return true;
}

bool UsbSensorDriver::ApsRead(void* image, AcquisitionParams* params) {
    const int width = params->width, height = params->height;
    // 0 when the size does not fit in 32 bits. WorkBuffer refuses 0, and that is reported as a
    // buffer error.
    std::uint32_t size = ApsTransferSize(width, height);
    // Counted wide: a block's 2 x W x H may lie beyond an int.
    DebugTrace(DBG_ACQUIRE, "APS imagesize was %lld\nnew size is %d", 2LL * width * height, static_cast<int>(size));
    std::uint8_t* work = WorkBuffer(size);
    if (!work) {
        WriteAcquireCode(image, params->bufferLength, size == 0 ? ACQ_ERR_BUFFER : ACQ_ERR_MEMORY);
        return false;
    }
    // The APS frame arrives as the answer to one trigger request, with its size split into value
    // and index.
    bool read = device_->Send(REQ_TRIGGER, static_cast<std::uint16_t>(size >> 16),
                              static_cast<std::uint16_t>(size & 0xFFFF), work, size);
    DebugMessage("Read APS image...", DBG_ACQUIRE);
    // A failed read returns without writing a code into the image.
    if (!read) return false;
    switch (AssembleApsFrame(image, params->bufferLength, reinterpret_cast<std::uint16_t*>(work), size, width,
                             height, params->triggerThreshold, ReadApsOptions())) {
    case ApsAssembly::Assembled: return true;
    // The assembly has already written -1 into the image.
    case ApsAssembly::NoImage: return false;
    case ApsAssembly::BadBuffer: WriteAcquireCode(image, params->bufferLength, ACQ_ERR_BUFFER); return false;
    }
    return false;
}

bool UsbSensorDriver::Acquire(void* image, AcquisitionParams* params) {
    if (!image || !params) return false;
    if (!open_) return false;
    // The block is checked against itself before anything is sent, read
    // or divided by.
    if (!FrameFitsBuffer(*params)) {
        DebugMessage("Bad status...", DBG_ACQUIRE);
        WriteAcquireCode(image, params->bufferLength, ACQ_ERR_BUFFER);
        return false;
    }
    ID_DATA record{};
    record.bytes[0] = kIdDataSize;
    int code = PrepareExposure(&record, params);
    // Negative codes go into the image buffer; 1 and 2 carry on.
    if (code < 0) {
        DebugMessage("Bad status...", DBG_ACQUIRE);
        WriteAcquireCode(image, params->bufferLength, code);
        return false;
    }
    if (code == 2) lastImage_ = kNoImage;  // new firmware: the whole ramp-up
    // The ramp-up of RAMPUP seconds counts from the last image, and the whole of it is waited when
    // none was taken.
    std::uint32_t wait = RampUpWaitMs(lastImage_, GetTickCount(), GetSettingInt("RAMPUP", 6, "OVX"));
    if (wait != 0) {
        DebugTrace(DBG_ACQUIRE, "Waiting for %d ms...", static_cast<int>(wait));
        Sleep(wait);
    }
    // The wait box left open by the preparation is closed before the exposure.
    CloseWaitBox();
    DebugMessage("Taking image...", DBG_ACQUIRE);
    bool result;
    switch (TechnologyOfRecord(record)) {
    case TECH_CCD:
    case TECH_EMULATOR: result = RowRead(image, params); break;
    case TECH_APS: result = ApsRead(image, params); break;
    case TECH_VLST_A:
    case TECH_VLST_B:
    case TECH_WIRELESS: result = BlockRead(image, params); break;
    // Unknown technologies return without updating lastImage_.
    default: return false;
    }
    // The tick is taken whether or not the read succeeded.
    lastImage_ = GetTickCount();
    return result;
}

bool UsbSensorDriver::ReadImage(void* image, AcquisitionParams* params) {
    if (!image || !params || !open_) return false;
    // Only a frame the remote reports as ready is read.
    if (GetImageStatus() != IMAGE_STATUS_READY) return false;
    // The time-out is doubled, with at least 30: 10 becomes 30, and 20 becomes 40.
    params->exposureTimeout = params->exposureTimeout * 2 < 30 ? 30 : params->exposureTimeout * 2;
    StatusPacket status{};
    if (!ReadStatus(&status)) return false;
    int technology = TechnologyOfStatus(status);
    DebugMessage("Reading image...", DBG_ACQUIRE);
    if (!FrameFitsBuffer(*params)) {
        WriteAcquireCode(image, params->bufferLength, ACQ_ERR_BUFFER);
        return false;
    }
    switch (technology) {
    case TECH_CCD:
    case TECH_EMULATOR: return RowRead(image, params);
    case TECH_VLST_A:
    case TECH_VLST_B:
    case TECH_WIRELESS: return BlockRead(image, params);
    default: return false;
    }
}

int UsbSensorDriver::SetAutoAcquire(AcquisitionParams* params, std::uint8_t on) {
    if (g_autoBusy) return IMAGE_STATUS_NO_DEVICE;
    Guard guard(g_autoBusy);
    // Re-entry and a missing remote both report no device.
    if (!params || !device_->Reopen()) return IMAGE_STATUS_NO_DEVICE;
    DebugMessage("Setting up Auto Acquisition", DBG_READOUT);
    int result = IMAGE_STATUS_OLD_FIRMWARE;
    // prepared is 0 when the status could not be read and 1 when the firmware state was not 0.
    // Otherwise it is PrepareExposure's 1, 2 or negative code.
    int prepared = 0;
    StatusPacket status{};
    if (ReadStatus(&status)) {
        prepared = 1;
        if (state_ == 0) {
            ID_DATA record{};
            record.bytes[0] = kIdDataSize;
            if (GetIdData(&record)) {
                // On a successful identification, the record's size replaces the caller's width
                // and height.
                params->width = RecordWidth(record);
                params->height = RecordHeight(record);
            }
            prepared = PrepareExposure(&record, params);
        }
    }
    if (revision_ >= 0x21 && revision_ <= 0xFF && prepared >= 1 &&
        (prepared != 2 || on == 0 || WaitForReadiness())) {
        // Index 2 arms the remote and 0 disarms it.
        if (device_->Send(REQ_TRIGGER, 0, on ? 2 : 0, nullptr, 0)) {
            SetAutoAcquireFlag(on);
            result = IMAGE_STATUS_AUTO_ARMED;
        } else {
            // A failed send returns the remote's current image status.
            result = GetImageStatus();
        }
    }
    return result;
}

// ---- The plug-and-play window's calls ---------------------------------------------------

void UsbSensorDriver::OnInitialTimer() { InitialSetUp(); }

// Clears every cached fact about the remote and switches auto-acquisition off, so the next
// identification counts as the first.
void UsbSensorDriver::Forget() {
    state_ = 0;
    requiredLevel_ = 0;
    revision_ = protocol_ = 0;
    device_->ChooseProtocol(0, 0);
    autoStatus_ = 0;
    SetAutoAcquireFlag(0);
    technology_ = 0;
}

void UsbSensorDriver::OnDevicesChanged() {
    // A remote that can still be opened is still there.
    if (!device_ || device_->Reopen()) return;
    // The remote went away: what was known of it goes too, so the next
    // identification checks the driver and offers the upgrade again.
    Forget();
    // A dismisser is started only on systems that raise the removal box.
    if (!SystemRaisesRemovalBoxes()) return;
    if (dismisser_) {
        if (WaitForSingleObject(dismisser_, 0) != WAIT_OBJECT_0) return;  // one is still looking
        // A finished dismisser's handle is closed before a new one starts.
        CloseHandle(dismisser_);
    }
    dismisser_ = StartRemovalBoxDismisser();
}

std::unique_ptr<DeviceDriver> CreateUsbSensorDriver(const std::string& driverPath) {
    return std::make_unique<UsbSensorDriver>(driverPath);
}

}  // namespace ovxdi
