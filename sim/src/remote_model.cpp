// The wired remote as a device model on the simulated USB bus.
//
// Choices where the host code leaves the remote's side open, made so that
// every host form described for it works:
// - A vendor OUT request without a data stage is the base form: the host
//   reads a reply from bulk IN next, so one is queued: the identification
//   block for the identification request, the frame for the data request,
//   and the 16-byte status packet for every other request. A new request
//   replaces a reply that was never read, so a host that sends a request
//   without reading (the service programs' bare requests) never shifts a
//   later read.
// - A vendor IN request (the forms with 16-byte data stages) answers with a
//   status packet in its data stage and queues nothing on bulk IN. The
//   status request sends every field; the other requests send the sensor
//   type, the state and the automatic status and leave the rest at 0xFF
//   ("not sent"), so a host that copies the reply into its status keeps
//   what it knew of level, revision and serial number.
// - An OUT request with a data stage (the loader's packets) queues nothing.
// - Eight bytes on bulk OUT that begin like a vendor setup block (0x40 or
//   0xC0) are a request tunnelled through the bulk pipe; its reply (the
//   status packet for the status request) follows on bulk IN.
// - Firmware state: 0 until sensor firmware runs, 1 after a good load.
//   After the load the automatic status reads 1.
// - From revision 0x31 on, an exposure pushes its frame to bulk IN unasked:
//   hosts of those revisions read the frame without a request. The answers
//   to requests made meanwhile (an identification read) go before it; a
//   data request sends the frame as its answer instead, so it comes once.
// - State after a frame has been read: armed again (1, automatic status 2)
//   while automatic acquisition is on, else 3 (idle).
// - A data request without a frame ready queues nothing: the host's read
//   waits and times out, as with a remote that has no image.
// - A trigger request whose value is not 0, or whose index is none of 0, 2
//   and 128, carries a byte count (the older single-request read): the
//   remote arms, takes the exposure and returns its frame (cut to that
//   count when the count is smaller). No reply is longer than what the
//   remote has: a frame, or program memory up to its end.
// - Firmware state 15: the loader pair ("qtudram") runs and takes a new
//   resident image: words are written into a staging memory, the program
//   request copies them into program memory after a delay (state 2, the
//   "programmed" state the programmer waits for), and the start request
//   runs the image, which brings its own revision and product id, after
//   the remote has left the bus and come back.
// - Program memory runs from 0x8002 up to the loader's control word at
//   0xC018: the control word (0x0101) is taken there, any other word at or
//   past it stalls, as does programming that would reach it.
// - Program memory reads back from 0x8000 on: the two bytes before the
//   image (the byte count of the last programming, or of the image the
//   remote left the factory with) come first, then the image. The data
//   request reads it while the loader runs (states 15 and 2).
// - Sensor firmware is checked against the attached sensor: words for
//   another technology or another revision start nothing, so no image
//   comes (firmware state stays 0).
#include "model_support.h"

#include <ovx/sim/firmware.h>
#include <ovx/sim/remote.h>

#include <ovx/platform/clock.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <sstream>
#include <thread>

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

constexpr std::size_t kProgramStart = 0x8002;
// Program memory ends where the loader's control word sits: a word at or
// past it (other than the control word itself) is refused, so a host that
// lets an image run into it is caught.
constexpr std::size_t kProgramEnd = 0xC018;
constexpr std::uint16_t kControlWord = 0x0101;
constexpr std::uint8_t kLoaderState = 15, kProgrammedState = 2;

void Put16(std::uint8_t* at, std::uint16_t value) {
    at[0] = static_cast<std::uint8_t>(value);
    at[1] = static_cast<std::uint8_t>(value >> 8);
}

void Put32(std::uint8_t* at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

class Remote final : public kernel::UsbDeviceModel {
public:
    explicit Remote(const RemoteConfig& config) : config_(config) {
        protocolConfigured_ = config_.protocol >= 0;
        if (config_.protocol < 0) config_.protocol = config_.revision >= 0x31 ? 4 : 0;
        int technology = Technology();
        const bool emulator = technology == 9;
        const detail::FrameSize size = emulator ? detail::FrameSize{256, 256} : detail::DefaultFrameSize(config_.sizeCode);
        if (config_.width == 0) config_.width = size.width;
        if (config_.height == 0) config_.height = size.height;
        rng_ = config_.seed ? config_.seed : 1;
        // Program memory holds the image of the configured revision.
        memory_.assign(0x10000, 0xFF);
        staging_.assign(0x10000, 0xFF);
        auto image = RemoteImage(config_.productId == kObsoletePid ? FirmwareKind::Boot : FirmwareKind::Remote,
                                 config_.revision, kRemoteImageSize);
        std::copy(image.begin(), image.end(), memory_.begin() + kProgramStart);
        Put16(&memory_[kProgramStart - 2], static_cast<std::uint16_t>((image.size() + 1) & ~std::size_t{1}));
        PowerUp();
        worker_ = std::thread([this] { RunTimers(); });
    }

    ~Remote() override {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        timerWake_.notify_all();
        worker_.join();
    }

    void Attach(UsbPort* port) override {
        std::lock_guard lock(mutex_);
        port_ = port;
        if (port) present_ = true;  // back on the bus after a reset
    }

    std::vector<std::uint8_t> DeviceDescriptor() override {
        std::lock_guard lock(mutex_);
        return detail::FamilyDeviceDescriptor(kVendorId, config_.productId, static_cast<std::uint16_t>(config_.revision));
    }

    std::vector<std::uint8_t> ConfigurationDescriptor() override { return detail::FamilyConfigurationDescriptor(); }

    UsbReply Control(const UsbSetup& setup, std::span<std::uint8_t> data, std::size_t& actual) override {
        std::lock_guard lock(mutex_);
        actual = 0;
        if ((setup.bmRequestType & 0x60) == 0) return UsbReply::Ack;  // standard requests
        if ((setup.bmRequestType & 0x60) != 0x40 || !present_) return UsbReply::Stall;
        ++requestCounts_[setup.bRequest];
        if (faults_.stall.on && faults_.stall.argument == setup.bRequest && faults_.stall.Strike())
            return UsbReply::Stall;
        if (faults_.leave.on && faults_.leave.argument == setup.bRequest && --faults_.leave.remaining <= 0) {
            // Pulled out as this request came: it is never answered, and the
            // remote is gone from the bus for good.
            faults_.leave = Fault{};
            present_ = false;
            if (port_) port_->Leave(UsbPort::kNoReturn);
            return UsbReply::Nak;
        }
        bool in = (setup.bmRequestType & 0x80) != 0;
        if (in) {
            if (setup.bRequest == kLoaderStream) {
                if (setup.wValue != 7) return UsbReply::Stall;
                std::uint8_t word[2];
                ReadMemory(setup.wIndex, word);
                actual = std::min<std::size_t>(2, data.size());
                if (actual) std::memcpy(data.data(), word, actual);
                return UsbReply::Ack;
            }
            if (!Act(setup.bRequest, setup.wValue, setup.wIndex, false)) return UsbReply::Stall;
            auto packet = StatusPacket(setup.bRequest == kReadStatus);
            actual = std::min(packet.size(), data.size());
            if (actual) std::memcpy(data.data(), packet.data(), actual);
            return UsbReply::Ack;
        }
        if (setup.wLength > 0) {
            actual = data.size();
            if (setup.bRequest == kLoaderStream) return LoaderPacket(setup, data) ? UsbReply::Ack : UsbReply::Stall;
            return Act(setup.bRequest, setup.wValue, setup.wIndex, false) ? UsbReply::Ack : UsbReply::Stall;
        }
        return BaseForm(setup.bRequest, setup.wValue, setup.wIndex, 0) ? UsbReply::Ack : UsbReply::Stall;
    }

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
            if (data.size() == 8 && (data[0] == 0x40 || data[0] == 0xC0)) {
                std::uint16_t value = static_cast<std::uint16_t>(data[2] | data[3] << 8);
                std::uint16_t index = static_cast<std::uint16_t>(data[4] | data[5] << 8);
                std::uint16_t length = static_cast<std::uint16_t>(data[6] | data[7] << 8);
                ++requestCounts_[data[1]];
                return BaseForm(data[1], value, index, length) ? UsbReply::Ack : UsbReply::Stall;
            }
            bulkOutBytes_ += data.size();
            return UsbReply::Ack;
        }
        if (endpoint != kBulkIn) return UsbReply::Stall;
        // An exposure that waits for the host comes before the answer.
        if (exposeAtLook_) TakeExposure();
        // The answer to a request goes first; a frame pushed unasked waits
        // behind it.
        Reply& r = reply_.active ? reply_ : pushed_;
        if (faults_.nak.on || !r.active) return UsbReply::Nak;
        std::size_t end = std::min(r.bytes.size(), r.limit);
        // A truncated frame stops: the transfer that would reach past the
        // cut never completes, as when the remote stops sending mid-frame.
        if (r.truncated && r.pos + data.size() > end) return UsbReply::Nak;
        actual = std::min(end - r.pos, data.size());
        if (actual) std::memcpy(data.data(), r.bytes.data() + r.pos, actual);
        r.pos += actual;
        if (r.pos >= end && !r.truncated) {
            // Sent in full, or as short as a fault makes it.
            bool frame = r.frame;
            r = Reply{};
            if (frame) FrameDelivered();
        }
        return UsbReply::Ack;
    }

    void PortReset() override {
        std::lock_guard lock(mutex_);
        ClearReplies();
    }

    std::string Call(std::string_view command) override {
        std::lock_guard lock(mutex_);
        std::istringstream words{std::string(command)};
        std::string verb;
        words >> verb;
        if (verb == "expose") return TakeExposure() ? "ok" : "not armed";
        if (verb == "state") {
            char text[96];
            std::snprintf(text, sizeof text, "state %u auto %u fw %u revision 0x%02x", state_, ReportedAuto(), fwState_,
                          config_.revision);
            return text;
        }
        if (verb == "id") {
            auto block = IdBlock(false);
            return Hex(block);
        }
        if (verb == "status") {
            auto packet = StatusPacket(true);
            return Hex(packet);
        }
        if (verb == "frames") return std::to_string(framesSent_);
        if (verb == "interrupts")
            return "queued " + std::to_string(interrupts_.size()) + " naks " + std::to_string(interruptNaks_);
        if (verb == "count") {
            std::string code;
            words >> code;
            long long request = 0;
            if (!ParseNumber(code, 0, static_cast<long long>(requestCounts_.size()) - 1, request)) return "bad request code";
            return std::to_string(requestCounts_[static_cast<std::size_t>(request)]);
        }
        if (verb == "loads") return std::to_string(firmwareLoads_);
        if (verb == "params") {
            char text[128];
            std::snprintf(text, sizeof text, "width %d height %d trigger %u %u rampup %u %u", width_, height_,
                          triggerParams_[0], triggerParams_[1], rampup_[0], rampup_[1]);
            return text;
        }
        if (verb == "clear") {
            bool wasBusy = faults_.busy.on;
            faults_ = Faults{};
            if (wasBusy) Changed();
            Wake();
            return "ok";
        }
        if (verb == "fault") {
            std::string name;
            words >> name;
            Fault* fault = FaultNamed(name);
            if (!fault) return "unknown fault";
            Fault set;
            set.on = true;
            auto number = [&](int& out) {
                std::string token;
                long long value = 0;
                if (!(words >> token) || !ParseNumber(token, 0, 0xFFFFFF, value)) return false;
                out = static_cast<int>(value);
                return true;
            };
            bool takesArgument = name == "stall" || name == "short" || name == "flash-byte" || name == "late-return" ||
                                 name == "leave";
            if (takesArgument && !number(set.argument)) return "missing argument";
            std::string rest;
            std::getline(words, rest);
            words.clear();
            words.str(rest);
            if (rest.find_first_not_of(' ') != std::string::npos && !number(set.remaining)) return "bad count";
            if (name == "leave" && set.remaining == 0) set.remaining = 1;  // at the next one
            if (name == "status-stuck") {
                stuckState_ = state_;
                stuckAuto_ = ReportedAuto();
            }
            *fault = set;
            if (fault == &faults_.busy) Changed();  // the status the host sees changes
            return "ok";
        }
        return "unknown command";
    }

private:
    // What goes out on bulk IN.
    struct Reply {
        std::vector<std::uint8_t> bytes;
        std::size_t pos = 0;
        std::size_t limit = ~std::size_t{0};  // a short or truncated frame ends here
        bool active = false, frame = false, truncated = false;
    };

    struct Faults {
        Fault stall, nak, shortFrame, truncate, noSignature, badChecksum, statusStuck, busy, firmwareReject;
        Fault programStuck, flashByte, lateReturn, noReturn, leave;
    };

    Fault* FaultNamed(const std::string& name) {
        if (name == "stall") return &faults_.stall;
        if (name == "nak") return &faults_.nak;
        if (name == "short") return &faults_.shortFrame;
        if (name == "truncate") return &faults_.truncate;
        if (name == "no-signature") return &faults_.noSignature;
        if (name == "bad-checksum") return &faults_.badChecksum;
        if (name == "status-stuck") return &faults_.statusStuck;
        if (name == "busy") return &faults_.busy;
        if (name == "firmware-reject") return &faults_.firmwareReject;
        if (name == "program-stuck") return &faults_.programStuck;
        if (name == "flash-byte") return &faults_.flashByte;
        if (name == "late-return") return &faults_.lateReturn;
        if (name == "no-return") return &faults_.noReturn;
        if (name == "leave") return &faults_.leave;
        return nullptr;
    }

    std::uint8_t TypeByte() const {
        return static_cast<std::uint8_t>(TypeCode(config_.sensor) << 4 | (config_.sizeCode & 0x0F));
    }

    int Technology() const {
        int technology = TechnologyOfType(TypeCode(config_.sensor));
        return technology == 999 ? TechnologyOfType(config_.redirectCode) : technology;
    }

    // The remote as it starts: no sensor firmware unless configured, the
    // identification's geometry, nothing armed.
    void PowerUp() {
        fwState_ = config_.firmwareState;
        autoStatus_ = config_.autoStatus;
        state_ = 0;
        width_ = config_.width;
        height_ = config_.height;
        armed_ = autoArmed_ = exposeAtLook_ = false;
        countTrigger_ = 0;
        frame_.clear();
        obj_.clear();
        fix_.clear();
        exposeAt_ = busyUntil_ = kNever;
        ClearReplies();
        interrupts_.clear();
        // The remote reports its status once as it starts, then at every
        // change.
        interrupts_.push_back(StatusPacket(true));
    }

    std::array<std::uint8_t, 128> IdBlock(bool countFault) {
        bool bad = config_.badChecksum || (countFault ? faults_.badChecksum.Strike() : faults_.badChecksum.on);
        return BuildIdBlock(config_, fwState_, static_cast<std::uint8_t>(config_.autoStatus), bad);
    }

    bool Busy() const {
        return faults_.busy.on || (busyUntil_ != kNever && ovx::platform::NowMs() < busyUntil_);
    }

    std::uint16_t ReportedAuto() const {
        if (faults_.statusStuck.on) return stuckAuto_;
        return Busy() ? 0x80 : autoStatus_;
    }
    std::uint8_t ReportedState() const { return faults_.statusStuck.on ? stuckState_ : state_; }

    std::array<std::uint8_t, 16> StatusPacket(bool full) const {
        std::array<std::uint8_t, 16> packet;
        packet.fill(0xFF);
        packet[0] = TypeByte();
        packet[1] = ReportedState();
        Put16(&packet[2], ReportedAuto());
        if (full) {
            Put16(&packet[4], config_.level);
            Put16(&packet[6], config_.revision);
            Put32(&packet[8], config_.serial);
        }
        return packet;
    }

    // Every change of state or automatic status latches an interrupt packet.
    void Changed() {
        if (interrupts_.size() >= 32) interrupts_.pop_front();
        interrupts_.push_back(StatusPacket(true));
        Wake();
    }

    void Wake() {
        if (port_) port_->Wake();
    }

    void ClearReply() { reply_ = Reply{}; }
    void ClearReplies() { reply_ = pushed_ = Reply{}; }

    // The answer to a request, which the host reads next.
    void QueueReply(std::vector<std::uint8_t> bytes, bool frame) { Fill(reply_, std::move(bytes), frame); }
    // A frame sent unasked.
    void PushFrame(std::vector<std::uint8_t> bytes) { Fill(pushed_, std::move(bytes), true); }

    void Fill(Reply& r, std::vector<std::uint8_t> bytes, bool frame) {
        r = Reply{};
        r.bytes = std::move(bytes);
        r.active = true;
        r.frame = frame;
        if (frame && faults_.shortFrame.on) {
            std::size_t cut = static_cast<std::size_t>(std::max(faults_.shortFrame.argument, 0));
            faults_.shortFrame.Strike();
            r.limit = r.bytes.size() > cut ? r.bytes.size() - cut : 0;
        } else if (frame && faults_.truncate.Strike()) {
            r.limit = r.bytes.size() / 2;
            r.truncated = true;
        }
        Wake();
    }

    // A request in the base form (or tunnelled through bulk OUT): act on
    // it, then queue the reply that the host reads next.
    bool BaseForm(std::uint8_t request, std::uint16_t value, std::uint16_t index, std::uint16_t length) {
        std::uint32_t count = static_cast<std::uint32_t>(value) << 16 | index;
        if (request == kReadData && (fwState_ == kLoaderState || fwState_ == kProgrammedState)) {
            QueueReply(ReadProgramMemory(count), false);
            return true;
        }
        if (request == kReadData) {
            if (frame_.empty()) {
                ClearReply();
                return true;
            }
            // The frame, or as much of it as was asked for: the remote has
            // nothing beyond its frame, whatever count a host sends.
            std::vector<std::uint8_t> bytes = frame_;
            if (count && count < bytes.size()) bytes.resize(count);
            pushed_ = Reply{};  // the frame goes as the answer instead
            QueueReply(std::move(bytes), true);
            return true;
        }
        if (!Act(request, value, index, true)) return false;
        if (request == kReadId) {
            auto block = IdBlock(true);
            QueueReply({block.begin(), block.end()}, false);
        } else if (request == kTrigger && countTrigger_) {
            ClearReply();  // the frame follows the exposure
        } else {
            auto packet = StatusPacket(request == kReadStatus);
            std::size_t size = length ? std::min<std::size_t>(length, 16) : 16;
            QueueReply({packet.begin(), packet.begin() + size}, false);
        }
        return true;
    }

    // What a request does to the remote; false for one it refuses.
    bool Act(std::uint8_t request, std::uint16_t value, std::uint16_t index, bool countForm) {
        switch (request) {
        case kReadId:
        case kReadStatus:
        case kReadData: return true;
        case kSetImageSize:
            // Sizes no sensor has (below 2, or above 4 M pixels) are ignored.
            if (value >= 2 && index >= 2 && std::uint32_t{value} * index <= 4u * 1024 * 1024) {
                width_ = value;
                height_ = index;
            }
            return true;
        case kSetTriggerParams:
            triggerParams_[0] = value;
            triggerParams_[1] = index;
            return true;
        case kSetRampup:
            rampup_[0] = value;
            rampup_[1] = index;
            return true;
        case kTrigger: return Trigger(value, index, countForm);
        case kReset: Reset(); return true;
        case kWriteWord:
            if (fwState_ != kLoaderState) return false;
            if (index == kProgramEnd && value == kControlWord) return true;
            if (std::size_t{index} + 2 > kProgramEnd) return false;
            Put16(&staging_[index], value);
            return true;
        case kProgram:
            if (fwState_ != kLoaderState || std::size_t{index} + value > kProgramEnd) return false;
            programAddress_ = index;
            programCount_ = value;
            programAt_ = faults_.programStuck.Strike()
                             ? kNever
                             : ovx::platform::NowMs() + static_cast<std::uint64_t>(config_.programMs);
            timerWake_.notify_all();
            return true;
        case kStartFirmware: return StartProgram();
        default: return false;
        }
    }

    bool Trigger(std::uint16_t value, std::uint16_t index, bool countForm) {
        countTrigger_ = 0;
        if (value == 0 && index == 0) {  // cancel
            armed_ = autoArmed_ = exposeAtLook_ = false;
            exposeAt_ = kNever;
            if (state_ == 1) state_ = 0;
            if (autoStatus_ == 2) autoStatus_ = 1;
            Changed();
            return true;
        }
        // Without running sensor firmware nothing is armed: no image comes.
        if (fwState_ == 0) return true;
        if (value == 0 && index == 2) {
            autoArmed_ = true;
            autoStatus_ = 2;
        } else if (value == 0 && index == 128) {
            armed_ = true;
        } else if (countForm) {
            armed_ = true;
            countTrigger_ = static_cast<std::uint32_t>(value) << 16 | index;
        } else {
            return false;
        }
        state_ = 1;
        frame_.clear();
        exposeAt_ = config_.exposeAfterMs >= 0 ? ovx::platform::NowMs() + static_cast<std::uint64_t>(config_.exposeAfterMs)
                                               : kNever;
        exposeAtLook_ = config_.exposeOnRead;
        Changed();
        timerWake_.notify_all();
        return true;
    }

    bool TakeExposure() {
        if (!armed_ && !autoArmed_) return false;
        exposeAt_ = kNever;
        exposeAtLook_ = false;
        frame_ = BuildFrame(countTrigger_);
        state_ = 2;
        autoStatus_ = autoArmed_ ? 64 : 16;
        armed_ = false;
        if (countTrigger_) {
            std::vector<std::uint8_t> bytes = frame_;
            if (countTrigger_ < bytes.size()) bytes.resize(countTrigger_);
            countTrigger_ = 0;
            QueueReply(std::move(bytes), true);
        } else if (config_.revision >= 0x31) {
            PushFrame(frame_);
        }
        Changed();
        return true;
    }

    void FrameDelivered() {
        ++framesSent_;
        frame_.clear();
        if (config_.busyMs > 0) {
            busyUntil_ = ovx::platform::NowMs() + static_cast<std::uint64_t>(config_.busyMs);
            timerWake_.notify_all();
        }
        if (autoArmed_) {
            state_ = 1;
            autoStatus_ = 2;
            if (config_.exposeAfterMs >= 0) {
                exposeAt_ = ovx::platform::NowMs() + static_cast<std::uint64_t>(config_.exposeAfterMs);
                timerWake_.notify_all();  // the timer thread may be waiting for nothing
            }
        } else {
            state_ = 3;
            autoStatus_ = 1;
        }
        Changed();
    }

    std::uint16_t Noise() {
        rng_ ^= rng_ << 13;
        rng_ ^= rng_ >> 17;
        rng_ ^= rng_ << 5;
        // Scaled into 0..noise by a multiply, not a division: this runs for
        // every sample of every frame.
        return static_cast<std::uint16_t>((std::uint64_t{rng_} * static_cast<std::uint32_t>(config_.noise + 1)) >> 32);
    }

    // What the sensor delivers at (row, column): the picture it sees, as
    // its own response changes it.
    std::uint16_t Pixel(int technology, int row, int column) {
        return ApplySensorResponse(config_.response, row, column, IdealPixel(technology, row, column));
    }

    // The picture a sensor sees, 16 bits per pixel, with noise.
    std::uint16_t IdealPixel(int technology, int row, int column) {
        std::uint16_t picture = PicturePixel(technology, width_, height_, row, column);
        if (technology == 9 && config_.patternNoise > 0)
            picture = static_cast<std::uint16_t>(
                EmulatorHighByte(config_.seed, config_.patternNoise, framesBuilt_, row, column) << 8);
        if (technology == 9) return static_cast<std::uint16_t>(picture | Noise());
        return static_cast<std::uint16_t>(std::min<std::uint32_t>(std::uint32_t{picture} + Noise(), 0xFFF0));
    }

    std::vector<std::uint8_t> BuildFrame(std::uint32_t countForm) {
        int technology = Technology();
        int w = width_, h = height_;
        FrameLayout layout = LayoutOfTechnology(technology);
        if (layout == FrameLayout::Aps) {
            // Four sub-frames of (W - 1) x H samples (three exposures and
            // the dark frame) at the start of 2 x (4W - 4) x H + 65536 bytes.
            std::size_t size = 2 * static_cast<std::size_t>(4 * w - 4) * h + 65536;
            size += size & 1;
            std::vector<std::uint8_t> frame(size, 0);
            std::size_t sub = static_cast<std::size_t>(w - 1) * h;
            for (int s = 0; s < 4; ++s)
                for (std::size_t i = 0; i < sub; ++i) {
                    int line = static_cast<int>(i / h), sample = static_cast<int>(i % h);
                    std::uint16_t dark = static_cast<std::uint16_t>(0x0200 + Noise());
                    std::uint16_t value = s == 3 ? dark
                                                 : static_cast<std::uint16_t>(dark + Pixel(technology, h - 1 - sample, line) / 3);
                    Put16(&frame[2 * (s * sub + i)], value ? value : 1);
                }
            return frame;
        }
        std::size_t samples = static_cast<std::size_t>(w) * h;
        std::vector<std::uint8_t> frame(2 * samples);
        for (int r = 0; r < h; ++r)
            for (int c = 0; c < w; ++c) {
                // Row layout: rows of W pixels. Block layout: W lines of H
                // samples, each line a column read from the bottom up.
                std::size_t at = layout == FrameLayout::Row ? static_cast<std::size_t>(r) * w + c
                                                            : static_cast<std::size_t>(c) * h + (h - 1 - r);
                Put16(&frame[2 * at], Pixel(technology, r, c));
            }
        ++framesBuilt_;
        // An empty first byte means "no image" to hosts that read rows
        // (and an empty first sample to those that read columns).
        if (frame[0] == 0) frame[0] = 1;
        if (!faults_.noSignature.Strike()) {
            // The end word starts the last row (last line in block layout).
            std::size_t line = layout == FrameLayout::Row ? static_cast<std::size_t>(w) : static_cast<std::size_t>(h);
            Put32(&frame[2 * (samples - line)], kEndSignature);
        }
        (void)countForm;
        return frame;
    }

    // Remote memory as the loader reads it back: the CPU BIOS word at
    // 0xFFFC, program memory elsewhere.
    void ReadMemory(std::uint16_t address, std::uint8_t* word) const {
        if (address == 0xFFFC) {
            Put16(word, config_.bios);
        } else {
            word[0] = memory_[address];
            word[1] = memory_[(address + 1u) & 0xFFFF];
        }
    }

    // `count` bytes of program memory from the two bytes before the image
    // (no more than there is up to the end of program memory).
    std::vector<std::uint8_t> ReadProgramMemory(std::uint32_t count) {
        std::size_t from = kProgramStart - 2;
        std::size_t have = std::min<std::size_t>(count, kProgramEnd - from);
        std::vector<std::uint8_t> bytes(memory_.begin() + static_cast<long>(from),
                                        memory_.begin() + static_cast<long>(from + have));
        if (faults_.flashByte.on) {
            std::size_t at = 2 + static_cast<std::size_t>(faults_.flashByte.argument);
            if (at < bytes.size()) bytes[at] ^= 0x01;
        }
        return bytes;
    }

    void FinishProgramming() {
        programAt_ = kNever;
        std::copy(staging_.begin() + programAddress_, staging_.begin() + programAddress_ + programCount_,
                  memory_.begin() + programAddress_);
        if (programAddress_ >= 2) Put16(&memory_[programAddress_ - 2], static_cast<std::uint16_t>(programCount_));
        fwState_ = kProgrammedState;
        Changed();
    }

    // Runs the resident image in program memory: it brings its revision
    // and product id; the remote leaves the bus and comes back as that.
    bool StartProgram() {
        if (fwState_ != kLoaderState && fwState_ != kProgrammedState) return false;
        auto info = ReadRemoteImage(std::span<const std::uint8_t>(memory_).subspan(kProgramStart));
        if (!info) return false;
        config_.revision = info->revision;
        config_.productId = info->productId;
        if (!protocolConfigured_) config_.protocol = config_.revision >= 0x31 ? 4 : 0;
        Reset();
        return true;
    }

    // One packet of the loader: B6 C3, length (header + payload), stream
    // type, header, payload, two zero bytes.
    bool LoaderPacket(const UsbSetup& setup, std::span<const std::uint8_t> data) {
        if (data.size() < 7 || data[0] != 0xB6 || data[1] != 0xC3) return false;
        std::size_t length = static_cast<std::size_t>(data[2] | data[3] << 8);
        if (length + 7 != data.size() || data[4] != setup.wValue) return false;
        std::uint8_t stream = data[4];
        // Every stream the hosts send has the one-byte header 'd'.
        if (length < 1 || data[5] != 'd') return false;
        auto payload = data.subspan(6, length - 1);
        switch (stream) {
        case 2: obj_.assign(payload.begin(), payload.end()); return true;
        case 3: fix_.assign(payload.begin(), payload.end()); return true;
        case 6: StartSensorFirmware(); return true;
        default: return false;
        }
    }

    void StartSensorFirmware() {
        auto info = ReadSensorWords(obj_);
        bool rejected = faults_.firmwareReject.Strike();
        if (info && !rejected && info->kind == FirmwareKind::Loader) {
            fwState_ = kLoaderState;
            staging_.assign(staging_.size(), 0xFF);
            ++firmwareLoads_;
        } else if (info && !rejected && info->technology == Technology() &&
                   (info->revision == 0 || info->revision == config_.revision)) {
            fwState_ = 1;
            autoStatus_ = 1;
            ++firmwareLoads_;
        } else {
            fwState_ = 0;  // nothing runs: no image will come
        }
        state_ = 0;
        obj_.clear();
        fix_.clear();
        Changed();
    }

    // The remote restarts: sensor memory is lost, it leaves the bus and
    // arrives again as a new device when the restart is over (never, with
    // the no-return fault).
    void Reset() {
        PowerUp();
        fwState_ = 0;  // sensor firmware lives in volatile memory
        present_ = false;
        programAt_ = kNever;
        std::uint64_t away = UsbPort::kNoReturn;
        if (!faults_.noReturn.Strike()) {
            long late = faults_.lateReturn.on ? faults_.lateReturn.argument : 0;
            faults_.lateReturn.Strike();
            away = static_cast<std::uint64_t>(std::max<long>(config_.resetMs + late, 0));
        }
        if (port_) port_->Leave(away);
    }

    // Timed events: the delayed exposure, the end of the busy time and the
    // end of programming, on the platform clock.
    void RunTimers() {
        std::unique_lock lock(mutex_);
        while (!stop_) {
            std::uint64_t now = ovx::platform::NowMs();
            if (exposeAt_ != kNever && now >= exposeAt_) TakeExposure();
            if (busyUntil_ != kNever && now >= busyUntil_) {
                busyUntil_ = kNever;
                Changed();
            }
            if (programAt_ != kNever && now >= programAt_) FinishProgramming();
            detail::WaitForNextEvent(timerWake_, lock, std::min({exposeAt_, busyUntil_, programAt_}));
        }
    }

    RemoteConfig config_;
    std::mutex mutex_;
    std::condition_variable timerWake_;
    std::thread worker_;
    bool stop_ = false;
    UsbPort* port_ = nullptr;
    bool present_ = true;

    std::uint8_t fwState_ = 0;
    std::uint16_t autoStatus_ = 0;
    std::uint8_t state_ = 0;
    std::uint8_t stuckState_ = 0;
    std::uint16_t stuckAuto_ = 0;
    int width_ = 0, height_ = 0;
    std::uint16_t triggerParams_[2] = {0, 0};
    std::uint16_t rampup_[2] = {0, 0};
    bool armed_ = false, autoArmed_ = false;
    bool exposeAtLook_ = false;  // armed by a request with expose-on=read, not yet exposed
    std::uint32_t countTrigger_ = 0;
    std::vector<std::uint8_t> frame_;
    std::vector<std::uint8_t> obj_, fix_;
    std::uint64_t exposeAt_ = kNever, busyUntil_ = kNever, programAt_ = kNever;
    std::vector<std::uint8_t> memory_, staging_;  // program memory and the words written for it
    std::size_t programAddress_ = 0, programCount_ = 0;
    bool protocolConfigured_ = false;
    std::uint32_t rng_ = 1;

    Reply reply_, pushed_;
    std::deque<std::array<std::uint8_t, 16>> interrupts_;
    std::uint64_t interruptNaks_ = 0;  // looks of the host at the interrupt pipe NAKed since a packet went

    Faults faults_;
    unsigned framesSent_ = 0;
    std::uint32_t framesBuilt_ = 0;  // frames of the row and block layouts, for the pattern noise
    std::array<unsigned, 256> requestCounts_{};  // vendor requests received, by bRequest
    unsigned firmwareLoads_ = 0;
    std::size_t bulkOutBytes_ = 0;
};

}  // namespace

std::unique_ptr<kernel::UsbDeviceModel> CreateRemote(const RemoteConfig& config) {
    return std::make_unique<Remote>(config);
}

std::unique_ptr<kernel::UsbDeviceModel> CreateRemote(const std::string& configuration) {
    std::string error;
    RemoteConfig config = ParseRemoteConfig(configuration, &error);
    if (!error.empty()) return nullptr;
    return CreateRemote(config);
}

}  // namespace ovx::sim
