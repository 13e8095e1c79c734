// The wireless base station as a device model on the simulated USB bus.
//
// Choices where the host code leaves the base station's side open:
// - Only bare vendor OUT requests (no data stage) act: a word write to
//   0xA000 .. 0xAFFF fills the image memory, one to any other address is a
//   register write; the program request at 0xAF00 runs the image when it
//   is a whole base-station image, else the base station stays (or falls)
//   without firmware. A reset leaves the bus and returns without firmware.
// - Nothing is queued in answer to a request: bulk IN carries the sensor's
//   identification block while the flags byte is 1, the image while the
//   flags byte is 3 and the state 4, and NAKs otherwise.
// - Without firmware there is no status: the interrupt pipe NAKs. With
//   firmware a packet is latched at every change and every status-ms.
// - The sensor registers register-ms after the firmware starts (or it is
//   switched on), when the base station is enabled and either unlocked or
//   locked to its serial number; a register write that excludes it drops it.
// - After the image is read the sensor is armed again (state 1, flags 0),
//   and with expose-after it exposes again that long after.
#include "model_support.h"

#include <ovx/sim/base_station.h>
#include <ovx/sim/firmware.h>
#include <ovx/sim/remote.h>

#include <ovx/platform/clock.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

namespace ovx::sim {

namespace {

using kernel::UsbPort;
using kernel::UsbReply;
using kernel::UsbSetup;

using detail::Fault;
using detail::Hex;
using detail::ParseNumber;
using detail::kBulkIn;
using detail::kBulkOut;
using detail::kInterruptIn;
using detail::kNever;

// Flags byte values in status_[1]: 1 means the identification block waits on bulk IN, 3 means an
// exposure's image does. The mark bits go into the two low bits of a line's sample 0, which
// BaseStationSample leaves clear.
constexpr std::uint8_t kFlagsIdBlock = 1, kFlagsImage = 3;
constexpr std::uint8_t kImageMarkBit = 1, kDarkMarkBit = 2;

// The technology a wireless sensor's type code names.
int WirelessTechnology() { return TechnologyOfType(TypeCode(SensorKind::Wireless)); }

// Settings parsed from the plug text. The wireless sensor's serial, size code and geometry sit in
// a RemoteConfig so that BuildIdBlock can build its identification block unchanged.
struct StationConfig {
    std::uint16_t productId = kBaseStationPid;
    RemoteConfig sensor;  // serial, size code and geometry of the wireless sensor
    std::uint8_t model = 1;
    bool sensorOn = true;
    long registerMs = 1000, statusMs = 500, exposeAfterMs = -1, busyMs = 300, resetMs = 500;
    std::uint8_t battery = 200, signal = 0xC0, channel = 3, noise = 10, error = 0;
    std::uint16_t dark = 256;
};

// Fills `config` word by word and stops at the first bad word with `error` set, leaving `config`
// partly updated. The sensor kind and protocol 4 are forced first, so no key can change them.
bool ParseStationConfig(const std::string& text, StationConfig& config, std::string& error) {
    config.sensor.sensor = SensorKind::Wireless;
    config.sensor.protocol = 4;
    std::istringstream words(text);
    std::string word;
    while (words >> word) {
        auto eq = word.find('=');
        if (eq == std::string::npos) {
            error = "bad word " + word;
            return false;
        }
        std::string key = word.substr(0, eq), value = word.substr(eq + 1);
        long long n = 0;
        // Parses `value` into `n` within [low, high] and sets the error text on failure; each
        // key's branch returns false when this does.
        auto number = [&](long long low, long long high) {
            if (ParseNumber(value, low, high, n)) return true;
            error = "bad value for " + key;
            return false;
        };
        if (key == "station") {
            if (value == "wireless") config.productId = kBaseStationPid;
            else if (value == "qrn") config.productId = kQrnBaseStationPid;
            else return error = "bad station", false;
        } else if (key == "sensor") {
            // The comma expression sets the error text and then returns false.
            if (value != "on" && value != "off") return error = "bad sensor", false;
            config.sensorOn = value == "on";
        } else if (key == "serial") {
            if (!number(0, 0xFFFFFFFFll)) return false;
            config.sensor.serial = static_cast<std::uint32_t>(n);
        } else if (key == "size") {
            if (!number(0, 15)) return false;
            config.sensor.sizeCode = static_cast<std::uint8_t>(n);
        } else if (key == "width" || key == "height") {
            // Zero is refused here, so a zero width or height can only mean "not given" and is
            // replaced by the size code's default after the loop.
            if (!number(1, 4096)) return false;
            (key == "width" ? config.sensor.width : config.sensor.height) = static_cast<int>(n);
        } else if (key == "register-ms" || key == "status-ms" || key == "busy-ms" || key == "reset-ms") {
            if (!number(0, 1 << 30)) return false;
            long& field = key == "register-ms" ? config.registerMs
                          : key == "status-ms" ? config.statusMs
                          : key == "busy-ms"   ? config.busyMs
                                               : config.resetMs;
            field = static_cast<long>(n);
        } else if (key == "expose-after") {
            // -1 is the only negative value allowed; ScheduleExposure turns it into no timed
            // exposure.
            if (!number(-1, 1 << 30)) return false;
            config.exposeAfterMs = static_cast<long>(n);
        } else if (key == "model" || key == "battery" || key == "signal" || key == "channel" || key == "noise" ||
                   key == "error") {
            if (!number(0, 255)) return false;
            std::uint8_t& field = key == "model"     ? config.model
                                  : key == "battery" ? config.battery
                                  : key == "signal"  ? config.signal
                                  : key == "channel" ? config.channel
                                  : key == "noise"   ? config.noise
                                                     : config.error;
            field = static_cast<std::uint8_t>(n);
        } else if (key == "dark") {
            if (!number(0, 0xFFFF)) return false;
            config.dark = static_cast<std::uint16_t>(n);
        } else {
            error = "unknown key " + key;
            return false;
        }
    }
    // Only missing dimensions take the default. For example "size=2 width=700" keeps width 700 and
    // takes only the height from size code 2.
    const detail::FrameSize size = detail::DefaultFrameSize(config.sensor.sizeCode);
    if (config.sensor.width == 0) config.sensor.width = size.width;
    if (config.sensor.height == 0) config.sensor.height = size.height;
    return true;
}

// One mutex guards all state, shared by the host's Control and Transfer calls, the Call commands
// and the timer thread. Every change that the host should see goes through Changed, which latches
// a status packet.
class BaseStation final : public kernel::UsbDeviceModel {
public:
    // Image memory starts as 0xFF bytes, so RunImage refuses to run until the host has written a
    // whole matching image. The timer thread is started last, once every member is initialised.
    explicit BaseStation(const StationConfig& config) : config_(config) {
        imageMemory_.assign(kBaseImageSize, 0xFF);
        sensorOn_ = config_.sensorOn;
        status_ = {0, 0, config_.error, config_.battery, config_.signal, config_.channel, config_.noise, 0};
        worker_ = std::thread([this] { RunTimers(); });
    }

    // stop_ is set under the lock before the notify, so the timer thread cannot miss it between
    // its check and its wait. The join then finishes before any member is destroyed.
    ~BaseStation() override {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        timerWake_.notify_all();
        worker_.join();
    }

    // A null port leaves present_ alone. A port marks the device present again, which is how it
    // comes back after Reset.
    void Attach(UsbPort* port) override {
        std::lock_guard lock(mutex_);
        port_ = port;
        if (port) present_ = true;
    }

    std::vector<std::uint8_t> DeviceDescriptor() override {
        return detail::FamilyDeviceDescriptor(kVendorId, config_.productId, 0x0100);
    }

    // As the wired remote's.
    std::vector<std::uint8_t> ConfigurationDescriptor() override { return detail::FamilyConfigurationDescriptor(); }

    // Standard requests are accepted with no data. Any type other than vendor, and every request
    // while the device is away after a reset, stalls.
    UsbReply Control(const UsbSetup& setup, std::span<std::uint8_t>, std::size_t& actual) override {
        std::lock_guard lock(mutex_);
        actual = 0;
        if ((setup.bmRequestType & 0x60) == 0) return UsbReply::Ack;  // standard requests
        if ((setup.bmRequestType & 0x60) != 0x40 || !present_) return UsbReply::Stall;
        // Counted before the stall fault and the form check, so "count" also includes requests
        // that were then stalled.
        ++requestCounts_[setup.bRequest];
        if (faults_.stall.on && faults_.stall.argument == setup.bRequest && faults_.stall.Strike())
            return UsbReply::Stall;
        // Only the bare OUT form acts; IN requests and data stages are refused.
        if ((setup.bmRequestType & 0x80) != 0 || setup.wLength != 0) return UsbReply::Stall;
        // Vendor codes other than these three are accepted and do nothing. A program request aimed
        // anywhere but 0xAF00 stalls.
        switch (setup.bRequest) {
        case kWriteWord: WriteWord(setup.wIndex, setup.wValue); return UsbReply::Ack;
        case kProgram:
            if (setup.wIndex != kBaseProgramAddress) return UsbReply::Stall;
            RunImage();
            return UsbReply::Ack;
        case kReset: Reset(); return UsbReply::Ack;
        default: return UsbReply::Ack;
        }
    }

    // The interrupt pipe hands out one latched 16-byte packet per look, oldest first. Bulk OUT
    // accepts and drops any data. Bulk IN streams whatever reply is current.
    UsbReply Transfer(std::uint8_t endpoint, std::span<std::uint8_t> data, std::size_t& actual) override {
        std::lock_guard lock(mutex_);
        actual = 0;
        if (!present_) return UsbReply::Stall;
        if (endpoint == kInterruptIn) {
            if (interrupts_.empty()) {
                ++interruptNaks_;
                return UsbReply::Nak;
            }
            interruptNaks_ = 0;
            actual = std::min<std::size_t>(16, data.size());
            if (actual) std::memcpy(data.data(), interrupts_.front().data(), actual);
            interrupts_.pop_front();
            return UsbReply::Ack;
        }
        if (endpoint == kBulkOut) {
            actual = data.size();
            return UsbReply::Ack;
        }
        if (endpoint != kBulkIn) return UsbReply::Stall;
        // The reply is built lazily on the host's first look and then read in pieces. For example,
        // the 128-byte identification block read 64 bytes at a time takes two transfers, and the
        // second one calls FinishReply.
        if (!reply_.active) StartReply();
        if (!reply_.active) return UsbReply::Nak;
        actual = std::min(reply_.bytes.size() - reply_.pos, data.size());
        if (actual) std::memcpy(data.data(), reply_.bytes.data() + reply_.pos, actual);
        reply_.pos += actual;
        if (reply_.pos >= reply_.bytes.size()) FinishReply();
        return UsbReply::Ack;
    }

    std::string Call(std::string_view command) override {
        std::lock_guard lock(mutex_);
        std::istringstream words{std::string(command)};
        std::string verb;
        words >> verb;
        if (verb == "expose") return Expose() ? "ok" : "not armed";
        if (verb == "off") {
            sensorOn_ = false;
            Unregister();
            return "ok";
        }
        if (verb == "on") {
            if (!sensorOn_) {
                sensorOn_ = true;
                // Registration is scheduled only while firmware runs; RunImage schedules it later
                // otherwise.
                if (firmware_) registerAt_ = ovx::platform::NowMs() + static_cast<std::uint64_t>(config_.registerMs);
                timerWake_.notify_all();
            }
            return "ok";
        }
        if (verb == "status") return Hex(Packet());
        if (verb == "id") return Hex(IdBlock());
        if (verb == "firmware") return firmware_ ? "1" : "0";
        if (verb == "frames") return std::to_string(framesSent_);
        if (verb == "interrupts")
            return "queued " + std::to_string(interrupts_.size()) + " naks " + std::to_string(interruptNaks_);
        std::string argument;
        words >> argument;
        long long n = 0;
        if (verb == "register") {
            if (!ParseNumber(argument, 0, 0xFFFF, n)) return "bad register";
            auto found = registers_.find(static_cast<std::uint16_t>(n));
            return found == registers_.end() ? "none" : std::to_string(found->second);
        }
        if (verb == "count") {
            if (!ParseNumber(argument, 0, 255, n)) return "bad request code";
            return std::to_string(requestCounts_[static_cast<std::size_t>(n)]);
        }
        if (verb == "set") {
            std::string value;
            words >> value;
            // Entries 0 and 1 (state and flags) are listed so that each index matches its slot in
            // status_, but they are refused below. For example, "set battery 50" finds index 3 and
            // writes status_[3]. Index 7, model, goes to config_ instead, because Packet takes the
            // model from there.
            static const char* const kFields[] = {"state", "flags", "error", "battery", "signal", "channel", "noise", "model"};
            auto field = std::find_if(std::begin(kFields), std::end(kFields), [&](const char* f) { return argument == f; });
            if (field == std::end(kFields) || field - std::begin(kFields) < 2) return "unknown field";
            if (!ParseNumber(value, 0, 255, n)) return "bad value";
            const auto index = static_cast<std::size_t>(field - std::begin(kFields));
            if (index == 7) config_.model = static_cast<std::uint8_t>(n);
            else status_[index] = static_cast<std::uint8_t>(n);
            Changed();
            return "ok";
        }
        if (verb == "damage") return Damage(argument, words);
        // Clears faults only; damaged lines stay until "damage clear".
        if (verb == "clear") {
            faults_ = Faults{};
            return "ok";
        }
        if (verb == "fault") return SetFault(argument, words);
        return "unknown command";
    }

private:
    // `image` tells FinishReply whether a frame or the identification block has just been read
    // out.
    struct Reply {
        std::vector<std::uint8_t> bytes;
        std::size_t pos = 0;
        bool active = false, image = false;
    };
    struct Faults {
        Fault stall, shortImage, neverReady, stayExposed;
    };
    struct DamagedRun {
        std::uint8_t marks;
        int first, count, offset;
    };

    // Stall and short need an argument first; an optional following number fills `remaining`. Each
    // call replaces the whole earlier setting of that fault.
    std::string SetFault(const std::string& name, std::istringstream& words) {
        Fault* fault = name == "stall"          ? &faults_.stall
                       : name == "short"        ? &faults_.shortImage
                       : name == "never-ready"  ? &faults_.neverReady
                       : name == "stay-exposed" ? &faults_.stayExposed
                                                : nullptr;
        if (!fault) return "unknown fault";
        Fault set;
        set.on = true;
        std::string token;
        long long n = 0;
        if (fault == &faults_.stall || fault == &faults_.shortImage) {
            if (!(words >> token) || !ParseNumber(token, 0, 0xFFFFFF, n)) return "missing argument";
            set.argument = static_cast<int>(n);
        }
        if (words >> token) {
            if (!ParseNumber(token, 0, 0xFFFFFF, n)) return "bad count";
            set.remaining = static_cast<int>(n);
        }
        *fault = set;
        return "ok";
    }

    std::string Damage(const std::string& kind, std::istringstream& words) {
        if (kind == "clear") {
            damage_.clear();
            return "ok";
        }
        const std::uint8_t marks = kind == "image" ? kImageMarkBit
                                   : kind == "dark" ? kDarkMarkBit
                                   : kind == "both" ? kImageMarkBit | kDarkMarkBit
                                                    : 0;
        if (!marks) return "unknown kind";
        // When no fourth word follows, the extraction fails and `offset` keeps "400".
        std::string first, count, offset = "400";
        long long f = 0, c = 0, o = 0;
        if (!(words >> first >> count) || !ParseNumber(first, 0, 1 << 20, f) || !ParseNumber(count, 1, 1 << 20, c))
            return "bad lines";
        words >> offset;
        if (!ParseNumber(offset, 0, 0xFFFF, o)) return "bad offset";
        // Runs accumulate. Where runs overlap, ImageTransfer ORs their marks together, and the
        // last dark run's offset wins.
        damage_.push_back({marks, static_cast<int>(f), static_cast<int>(c), static_cast<int>(o)});
        return "ok";
    }

    // Always reports firmware state 1 and automatic status 0, with a correct checksum.
    std::array<std::uint8_t, 128> IdBlock() const { return BuildIdBlock(config_.sensor, 1, 0, false); }

    // Bytes 0..6 are the status. Model and serial appear only while registered, with the serial
    // little-endian in bytes 8..11: serial 1000001 (0xF4241) gives 41 42 0F 00. Bytes 12..15 stay
    // 0.
    std::array<std::uint8_t, 16> Packet() const {
        std::array<std::uint8_t, 16> packet{};
        std::copy(status_.begin(), status_.end(), packet.begin());
        if (registered_) {
            packet[7] = config_.model;
            for (int i = 0; i < 4; ++i) packet[8 + i] = static_cast<std::uint8_t>(config_.sensor.serial >> (8 * i));
        }
        return packet;
    }

    // Latches nothing without firmware. The queue holds at most 32 packets, dropping the oldest
    // when the host falls behind. The timer thread is woken too, so it can recompute its next
    // deadline.
    void Changed() {
        if (!firmware_) return;
        if (interrupts_.size() >= 32) interrupts_.pop_front();
        interrupts_.push_back(Packet());
        if (port_) port_->Wake();
        timerWake_.notify_all();
    }

    // Words are stored little-endian. The window is 0xA000..0xAFFF, and a word written to 0xAFFF
    // keeps only its low byte.
    void WriteWord(std::uint16_t address, std::uint16_t value) {
        if (address >= kBaseImageAddress && address < kBaseImageAddress + kBaseImageSize) {
            const std::size_t at = address - kBaseImageAddress;
            imageMemory_[at] = static_cast<std::uint8_t>(value);
            if (at + 1 < imageMemory_.size()) imageMemory_[at + 1] = static_cast<std::uint8_t>(value >> 8);
            return;
        }
        registers_[address] = value;
        // Register writes can admit or drop the sensor only while firmware runs.
        if (firmware_) CheckRegistration();
    }

    // The image runs only when it is a whole base-station image.
    void RunImage() {
        // The revision is taken from image byte 5, so the memory counts as whole only if it
        // equals, byte for byte, the base image that RemoteImage builds for that revision.
        const bool whole = imageMemory_.size() >= 6 && imageMemory_[4] == static_cast<std::uint8_t>(FirmwareKind::Base) &&
                           imageMemory_ == RemoteImage(FirmwareKind::Base, imageMemory_[5], kBaseImageSize);
        // Unregister runs while firmware_ still holds its old value, so a registered sensor's drop
        // is latched. For an image that is not whole, the queue is then cleared.
        Unregister();
        firmware_ = whole;
        if (!whole) {
            interrupts_.clear();
            return;
        }
        const std::uint64_t now = ovx::platform::NowMs();
        nextStatusAt_ = now + static_cast<std::uint64_t>(config_.statusMs);
        if (sensorOn_) registerAt_ = now + static_cast<std::uint64_t>(config_.registerMs);
        Changed();
    }

    // Image memory and registers survive the reset; only the runtime state is cleared. Control and
    // Transfer stall until Attach marks the device present again.
    void Reset() {
        firmware_ = false;
        registered_ = false;
        status_[0] = status_[1] = 0;
        registerAt_ = exposeAt_ = readyAt_ = nextStatusAt_ = kNever;
        reply_ = Reply{};
        interrupts_.clear();
        present_ = false;
        if (port_) port_->Leave(static_cast<std::uint64_t>(config_.resetMs));
    }

    // For example, low 0x4241 and high 0x000F give 0x000F4241, which is serial 1000001. A missing
    // register counts as 0.
    std::uint32_t LockedSerial() const {
        auto value = [&](std::uint16_t r) {
            auto found = registers_.find(r);
            return found == registers_.end() ? 0u : static_cast<std::uint32_t>(found->second);
        };
        return value(kRegisterLockLow) | value(kRegisterLockHigh) << 16;
    }
    // The sensor must be on and the disabled register 0 or unset. It must then be either unlocked
    // (lock register 0 or unset) or locked to its own serial.
    bool Admitted() const {
        auto get = [&](std::uint16_t r) {
            auto found = registers_.find(r);
            return found == registers_.end() ? 0 : found->second;
        };
        if (!sensorOn_ || get(kRegisterDisabled) != 0) return false;
        return get(kRegisterLock) == 0 || LockedSerial() == config_.sensor.serial;
    }

    // Only schedules a registration; Register checks admission again when the time comes, so a
    // lock lifted later still needs register-ms.
    void CheckRegistration() {
        if (registered_ && !Admitted()) Unregister();
        else if (!registered_ && registerAt_ == kNever && sensorOn_)
            registerAt_ = ovx::platform::NowMs() + static_cast<std::uint64_t>(config_.registerMs);
        timerWake_.notify_all();
    }

    // State 1 with flags 1 makes the next bulk IN look serve the identification block.
    void Register() {
        registerAt_ = kNever;
        if (!firmware_ || !Admitted()) return;
        registered_ = true;
        status_[0] = 1;
        status_[1] = kFlagsIdBlock;
        Changed();
    }

    // Dropping reply_ abandons a transfer that was partly read. A packet is latched only when a
    // registration was actually lost.
    void Unregister() {
        const bool was = registered_;
        registered_ = false;
        status_[0] = status_[1] = 0;
        registerAt_ = exposeAt_ = readyAt_ = kNever;
        reply_ = Reply{};
        if (was) Changed();
    }

    void ScheduleExposure() {
        exposeAt_ = config_.exposeAfterMs >= 0 ? ovx::platform::NowMs() + static_cast<std::uint64_t>(config_.exposeAfterMs)
                                               : kNever;
    }

    // Accepted only in state 1 with flags 0, reached after the identification block or an image
    // has been read. State 2 then holds for busy-ms (or for ever under never-ready) until the
    // timer sets state 4.
    bool Expose() {
        exposeAt_ = kNever;
        if (!registered_ || status_[0] != 1 || status_[1] != 0) return false;
        status_[0] = 2;
        status_[1] = kFlagsImage;
        const std::uint64_t now = ovx::platform::NowMs();
        readyAt_ = faults_.neverReady.Strike() ? kNever : now + static_cast<std::uint64_t>(config_.busyMs);
        Changed();
        return true;
    }

    // Between the exposure and state 4 no reply is built, so bulk IN NAKs. The short cut is capped
    // at the image size, so a large K just empties the transfer.
    void StartReply() {
        if (!registered_) return;
        if (status_[1] == kFlagsIdBlock) {
            auto block = IdBlock();
            reply_ = Reply{{block.begin(), block.end()}, 0, true, false};
        } else if (status_[1] == kFlagsImage && status_[0] == 4) {
            reply_ = Reply{ImageTransfer(), 0, true, true};
            if (faults_.shortImage.on && faults_.shortImage.Strike()) {
                const std::size_t cut = std::min<std::size_t>(static_cast<std::size_t>(faults_.shortImage.argument),
                                                              reply_.bytes.size());
                reply_.bytes.resize(reply_.bytes.size() - cut);
            }
        }
    }

    void FinishReply() {
        const bool image = reply_.image;
        reply_ = Reply{};
        if (!image) {
            // Registered and identified: now it may expose.
            status_[1] = 0;
            ScheduleExposure();
            Changed();
            return;
        }
        ++framesSent_;
        // Under stay-exposed, state 4 and flags 3 remain and no packet is latched, so the next
        // bulk IN look builds the same image again.
        if (faults_.stayExposed.Strike()) return;
        status_[0] = 1;
        status_[1] = 0;
        ScheduleExposure();
        Changed();
    }

    // Line c occupies samples c*H .. c*H+H-1, followed by 2*H reference samples. For example, 451
    // x 600 gives 270600 + 1200 = 271800 samples, or 543600 bytes.
    std::vector<std::uint8_t> ImageTransfer() const {
        const int W = config_.sensor.width, H = config_.sensor.height;
        std::vector<std::uint16_t> samples(static_cast<std::size_t>(W) * H + 2u * H);
        for (int c = 0; c < W; ++c) {
            std::uint8_t marks = 0;
            int offset = 0;
            for (const DamagedRun& run : damage_)
                if (c >= run.first && c < run.first + run.count) {
                    marks |= run.marks;
                    if (run.marks & kDarkMarkBit) offset = run.offset;
                }
            std::uint16_t* line = &samples[static_cast<std::size_t>(c) * H];
            for (int s = 0; s < H; ++s) {
                int v = BaseStationSample(W, H, c, s);
                // Sample 0 is never damaged, so it keeps the picture value and carries only the
                // marks ORed in after the loop.
                if (s > 0 && (marks & kImageMarkBit)) v = 0;
                else if (s > 0 && (marks & kDarkMarkBit)) v = std::min(v + offset, 0xFFFF);
                line[s] = static_cast<std::uint16_t>(v);
            }
            line[0] = static_cast<std::uint16_t>(line[0] | marks);
        }
        // The reference samples cycle dark, dark+1 .. dark+6: with dark 256 they read 256..262 and
        // then 256 again.
        for (int i = 0; i < 2 * H; ++i)
            samples[static_cast<std::size_t>(W) * H + i] = static_cast<std::uint16_t>(config_.dark + i % 7);
        std::vector<std::uint8_t> bytes(samples.size() * 2);
        for (std::size_t i = 0; i < samples.size(); ++i) {
            bytes[2 * i] = static_cast<std::uint8_t>(samples[i]);
            bytes[2 * i + 1] = static_cast<std::uint8_t>(samples[i] >> 8);
        }
        return bytes;
    }

    // Runs each due deadline while holding the lock, then waits on timerWake_ until the earliest
    // pending one. Registration is handled before exposure, so both can fall due in the same pass.
    void RunTimers() {
        std::unique_lock lock(mutex_);
        while (!stop_) {
            const std::uint64_t now = ovx::platform::NowMs();
            if (registerAt_ != kNever && now >= registerAt_) Register();
            if (exposeAt_ != kNever && now >= exposeAt_) Expose();
            if (readyAt_ != kNever && now >= readyAt_) {
                readyAt_ = kNever;
                if (registered_ && status_[1] == kFlagsImage) {
                    status_[0] = 4;
                    Changed();
                }
            }
            if (firmware_ && nextStatusAt_ != kNever && now >= nextStatusAt_) {
                // At least 1 ms apart, so status-ms=0 gives a packet every millisecond rather than
                // a tight loop.
                nextStatusAt_ = now + static_cast<std::uint64_t>(std::max(1L, config_.statusMs));
                Changed();
            }
            // Without firmware the status deadline is left out, so a stale nextStatusAt_ cannot
            // wake the thread.
            detail::WaitForNextEvent(timerWake_, lock,
                                     std::min({registerAt_, exposeAt_, readyAt_, firmware_ ? nextStatusAt_ : kNever}));
        }
    }

    StationConfig config_;
    std::mutex mutex_;
    std::condition_variable timerWake_;
    std::thread worker_;
    bool stop_ = false;
    UsbPort* port_ = nullptr;
    // Starts true, so the model answers before any Attach.
    bool present_ = true;

    std::vector<std::uint8_t> imageMemory_;
    std::map<std::uint16_t, std::uint16_t> registers_;
    bool firmware_ = false, sensorOn_ = true, registered_ = false;
    // When not registered, slot 7 reaches the packet as is; it is never written, so it stays 0.
    std::array<std::uint8_t, 8> status_{};  // state, flags, error, battery, signal, channel, noise, model
    std::uint64_t registerAt_ = kNever, exposeAt_ = kNever, readyAt_ = kNever, nextStatusAt_ = kNever;
    std::deque<std::array<std::uint8_t, 16>> interrupts_;
    std::uint64_t interruptNaks_ = 0;  // looks of the host at the interrupt pipe NAKed since a packet went
    Reply reply_;
    std::vector<DamagedRun> damage_;
    Faults faults_;
    // Indexed by the 8-bit bRequest, so every code has a slot.
    std::array<int, 256> requestCounts_{};
    int framesSent_ = 0;
};

}  // namespace

// Matches any "station=" word whatever its value; CreateBaseStation then refuses a bad station
// value.
bool IsBaseStationConfig(const std::string& configuration) {
    std::istringstream words(configuration);
    std::string word;
    while (words >> word)
        if (word.rfind("station=", 0) == 0) return true;
    return false;
}

std::unique_ptr<kernel::UsbDeviceModel> CreateBaseStation(const std::string& configuration, std::string* error) {
    StationConfig config;
    std::string problem;
    if (!ParseStationConfig(configuration, config, problem)) {
        if (error) *error = problem;
        return nullptr;
    }
    return std::make_unique<BaseStation>(config);
}

// Line `line` is picture column `line`, read bottom up. For example, with H = 600, sample 0 is row
// 599. The two low bits of sample 0 are cleared to make room for the line's marks.
std::uint16_t BaseStationSample(int W, int H, int line, int sample) {
    const std::uint16_t v = PicturePixel(WirelessTechnology(), W, H, H - 1 - sample, line);
    return sample == 0 ? static_cast<std::uint16_t>(v & ~3u) : v;
}

}  // namespace ovx::sim
