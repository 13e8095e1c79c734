/*
 * A scriptable USB device model for tests. A "key=value" configuration string builds it. It
 * answers the bus with fixed descriptors, acknowledges standard control requests, answers vendor
 * and class requests from a stored reply, and serves bulk and interrupt endpoints from queues that
 * test commands fill through Call. All state sits behind one mutex. A closed gate can hold
 * device-descriptor requests (or, with gate-in, bulk-in transfers) on a condition variable until
 * the open-gate command, so a test can see a request in flight through gate-waiting. Commands that
 * queue data wake the attached port after the lock is released.
 */
#include <ovx/kernel/test_usb_device.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <iterator>
#include <map>
#include <mutex>
#include <sstream>

namespace ovx::kernel {

namespace {

// Gives two lowercase hex digits per byte with no separators; an empty vector gives an empty
// string.
std::string Hex(const std::vector<std::uint8_t>& bytes) {
    std::string text;
    char byte[3];
    for (auto b : bytes) {
        std::snprintf(byte, sizeof byte, "%02x", b);
        text += byte;
    }
    return text;
}

// Non-hex characters such as spaces are dropped before pairing, so "a0 b1" and "a0b1" both give
// {0xA0, 0xB1}; an odd trailing digit is ignored.
std::vector<std::uint8_t> FromHex(std::string_view text) {
    std::vector<std::uint8_t> bytes;
    std::string digits;
    for (char c : text)
        if (std::isxdigit(static_cast<unsigned char>(c))) digits.push_back(c);
    for (size_t i = 0; i + 1 < digits.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
    return bytes;
}

// Base 0 accepts decimal, 0x-prefixed hex or leading-zero octal; text with no leading number makes
// std::stol throw.
long Number(const std::string& text) { return std::stol(text, nullptr, 0); }

class TestUsbDevice final : public UsbDeviceModel {
public:
    // Words without '=' and unknown keys are ignored, and a later word overrides an earlier one.
    // "gate-in=1" sets both gateClosed_ and gateHoldsBulkIn_, which closes the gate and moves it
    // from descriptor requests onto bulk-in transfers.
    explicit TestUsbDevice(const std::string& configuration) {
        std::istringstream words(configuration);
        std::string word;
        while (words >> word) {
            auto eq = word.find('=');
            if (eq == std::string::npos) continue;
            std::string key = word.substr(0, eq);
            long value = Number(word.substr(eq + 1));
            if (key == "vid") vid_ = static_cast<std::uint16_t>(value);
            else if (key == "pid") pid_ = static_cast<std::uint16_t>(value);
            else if (key == "bcd") bcd_ = static_cast<std::uint16_t>(value);
            else if (key == "packet") packetSize_ = static_cast<std::uint16_t>(value);
            else if (key == "extra") extra_ = static_cast<int>(value);
            else if (key == "source") source_ = value != 0;
            else if (key == "enabled") enabled_ = value != 0;
            else if (key == "gate") gateClosed_ = value != 0;
            else if (key == "gate-in") gateClosed_ = gateHoldsBulkIn_ = value != 0;
        }
        // The default answer to IN vendor and class requests is sixteen bytes counting up from
        // 0xA0, until the reply command replaces it.
        reply_.resize(16);
        for (size_t i = 0; i < reply_.size(); ++i) reply_[i] = static_cast<std::uint8_t>(0xA0 + i);
    }

    void Attach(UsbPort* port) override {
        std::lock_guard lock(mutex_);
        port_ = port;
    }

    std::vector<std::uint8_t> DeviceDescriptor() override {
        std::unique_lock lock(mutex_);
        // When the gate holds bulk-in, descriptor requests pass at once. Otherwise a closed gate
        // parks this call until open-gate; the wait releases the mutex meanwhile.
        if (!gateHoldsBulkIn_) WaitAtGate(lock);
        const std::uint8_t descriptor[18] = {18, 1, 0x00, 0x02, 0xFF, 0xFF, 0xFF, 64,
                                             static_cast<std::uint8_t>(vid_), static_cast<std::uint8_t>(vid_ >> 8),
                                             static_cast<std::uint8_t>(pid_), static_cast<std::uint8_t>(pid_ >> 8),
                                             static_cast<std::uint8_t>(bcd_), static_cast<std::uint8_t>(bcd_ >> 8),
                                             1, 2, 0, 1};
        return std::vector<std::uint8_t>(std::begin(descriptor), std::end(descriptor));
    }

    // Endpoints are appended as 7-byte records: two bulk endpoints always, interrupt endpoint 0x83
    // only when packetSize_ is nonzero, then extra_ bulk endpoints from 0x84 upward. The total
    // counts two 9-byte headers plus the records. For example, packet=16 and extra=1 give four
    // endpoints, 28 bytes, and a total of 46.
    std::vector<std::uint8_t> ConfigurationDescriptor() override {
        std::lock_guard lock(mutex_);
        std::vector<std::uint8_t> endpoints;
        auto add = [&](std::uint8_t address, std::uint8_t type, std::uint16_t size, std::uint8_t interval) {
            endpoints.insert(endpoints.end(), {7, 5, address, type, static_cast<std::uint8_t>(size),
                                               static_cast<std::uint8_t>(size >> 8), interval});
        };
        add(0x81, 2, 512, 0);
        add(0x02, 2, 512, 0);
        if (packetSize_) add(0x83, 3, packetSize_, 1);
        for (int i = 0; i < extra_; ++i) add(static_cast<std::uint8_t>(0x84 + i), 2, 512, 0);
        std::uint8_t count = static_cast<std::uint8_t>(endpoints.size() / 7);
        std::uint16_t total = static_cast<std::uint16_t>(9 + 9 + endpoints.size());
        const std::uint8_t head[18] = {9, 2, static_cast<std::uint8_t>(total), static_cast<std::uint8_t>(total >> 8),
                                       1, 1, 0, 0x80, 50,
                                       9, 4, 0, 0, count, 0xFF, 0xFF, 0xFF, 0};
        std::vector<std::uint8_t> config(total);
        std::copy(std::begin(head), std::end(head), config.begin());
        std::copy(endpoints.begin(), endpoints.end(), config.begin() + 18);
        return config;
    }

    UsbReply Control(const UsbSetup& setup, std::span<std::uint8_t> data, std::size_t& actual) override {
        std::lock_guard lock(mutex_);
        // Bits 5-6 of bmRequestType give the request kind. Zero is a standard request, which is
        // acknowledged without being counted or recorded.
        std::uint8_t kind = setup.bmRequestType & 0x60;
        if (kind == 0) {  // standard: configuration and clear-feature are acknowledged
            // The bus sends exactly such a request (9 with the configuration value in wValue) from
            // SelectConfiguration, so this counts selected configurations other than 0.
            if (setup.bRequest == 9 && setup.wValue != 0) ++configurations_;
            actual = 0;
            return UsbReply::Ack;
        }
        ++requests_;
        char text[64];
        // The last non-standard setup is kept as text, for example "40 0c 0001 0000 0008", for the
        // last-setup command.
        std::snprintf(text, sizeof text, "%02x %02x %04x %04x %04x", setup.bmRequestType, setup.bRequest, setup.wValue,
                      setup.wIndex, setup.wLength);
        lastSetup_ = text;
        // The stall applies after the request was counted and recorded. stall_ starts at -1, which
        // no request byte can equal.
        if (stall_ == setup.bRequest) return UsbReply::Stall;
        // Device-to-host copies as much of reply_ as fits. Host-to-device keeps the whole data
        // stage for last-out and reports all of it as taken.
        if (setup.bmRequestType & 0x80) {
            actual = std::min(reply_.size(), data.size());
            if (actual) std::memcpy(data.data(), reply_.data(), actual);
        } else {
            lastOut_.assign(data.begin(), data.end());
            actual = data.size();
        }
        return UsbReply::Ack;
    }

    UsbReply Transfer(std::uint8_t endpoint, std::span<std::uint8_t> data, std::size_t& actual) override {
        std::unique_lock lock(mutex_);
        // The interrupt endpoint returns one queued packet per transfer, truncated to the buffer,
        // and NAKs when none is queued; the packet command wakes the port so the bus retries.
        if (endpoint == 0x83) {
            if (packets_.empty()) return UsbReply::Nak;
            auto& packet = packets_.front();
            actual = std::min(packet.size(), data.size());
            if (actual) std::memcpy(data.data(), packet.data(), actual);
            packets_.pop_front();
            return UsbReply::Ack;
        }
        // Any OUT endpoint accepts everything and only adds the byte count to bulk-out-bytes.
        if (!(endpoint & 0x80)) {
            bulkOut_ += data.size();
            actual = data.size();
            return UsbReply::Ack;
        }
        if (gateHoldsBulkIn_) WaitAtGate(lock);
        // In source mode every bulk-in read is filled completely with one constant byte and never
        // NAKs.
        if (source_) {
            std::memset(data.data(), 0xA5, data.size());
            actual = data.size();
            return UsbReply::Ack;
        }
        // Each bulk-in command adds a segment, and a transfer takes at most what is left of the
        // front segment. Segments of 100 and 50 read with 64-byte buffers give 64, 36, then 50.
        // The bytes follow a running counter modulo 256 across all segments.
        if (segments_.empty()) {
            ++bulkInNaks_;
            return UsbReply::Nak;
        }
        std::size_t& left = segments_.front();
        actual = std::min(left, data.size());
        for (std::size_t i = 0; i < actual; ++i) data[i] = static_cast<std::uint8_t>((streamOffset_ + i) & 0xFF);
        streamOffset_ += actual;
        left -= actual;
        if (left == 0) segments_.pop_front();
        return UsbReply::Ack;
    }

    bool PortEnabled() override {
        std::lock_guard lock(mutex_);
        return enabled_;
    }

    // A reset re-enables the port and is counted for the resets command.
    void PortReset() override {
        std::lock_guard lock(mutex_);
        enabled_ = true;
        ++resets_;
    }

    // The first word is the verb. The rest of the line, leading space included, is the argument;
    // Number and FromHex both skip that space.
    std::string Call(std::string_view command) override {
        std::string line(command);
        std::istringstream words(line);
        std::string verb, argument;
        words >> verb;
        std::getline(words, argument);
        UsbPort* wake = nullptr;
        std::string result = "ok";
        {
            std::lock_guard lock(mutex_);
            if (verb == "bulk-in") {
                segments_.push_back(static_cast<std::size_t>(Number(argument)));
                wake = port_;
            } else if (verb == "packet") {
                packets_.push_back(FromHex(argument));
                wake = port_;
            } else if (verb == "reply") {
                reply_ = FromHex(argument);
            } else if (verb == "stall") {
                stall_ = static_cast<int>(Number(argument));
            } else if (verb == "last-setup") {
                result = lastSetup_;
            } else if (verb == "last-out") {
                result = Hex(lastOut_);
            } else if (verb == "bulk-out-bytes") {
                result = std::to_string(bulkOut_);
            } else if (verb == "bulk-in-naks") {
                result = std::to_string(bulkInNaks_);
            } else if (verb == "requests") {
                result = std::to_string(requests_);
            } else if (verb == "resets") {
                result = std::to_string(resets_);
            } else if (verb == "gate-waiting") {
                result = std::to_string(gateWaiting_ ? 1 : 0);
            } else if (verb == "open-gate") {
                gateClosed_ = false;
                gateOpened_.notify_all();
            } else if (verb == "configurations") {
                result = std::to_string(configurations_);
            } else if (verb == "pid") {
                pid_ = static_cast<std::uint16_t>(Number(argument));
                if (port_) port_->Reenumerate();
            } else {
                result = "unknown command";
            }
        }
        // The port is woken only after the mutex is released, so the retry it starts on the bus
        // thread, which calls Transfer, does not find this model's mutex held.
        if (wake) wake->Wake();
        return result;
    }

private:
    // Must be called with mutex_ held through `lock`. The wait releases the mutex so Call can run
    // open-gate, and gateWaiting_ lets a test see that a request is parked here.
    void WaitAtGate(std::unique_lock<std::mutex>& lock) {
        if (!gateClosed_) return;
        gateWaiting_ = true;
        gateOpened_.wait(lock, [&] { return !gateClosed_; });
        gateWaiting_ = false;
    }

    std::mutex mutex_;
    UsbPort* port_ = nullptr;
    std::uint16_t vid_ = 0x0B0E;
    std::uint16_t pid_ = 0xFFF4;
    std::uint16_t bcd_ = 0x0100;
    std::uint16_t packetSize_ = 16;
    int extra_ = 0;
    bool source_ = false;
    bool enabled_ = true;
    int stall_ = -1;
    // The bytes each queued bulk-in segment still owes, front first.
    std::deque<std::size_t> segments_;
    // A running count of bulk-in bytes served; it sets the pattern value of the next byte.
    std::size_t streamOffset_ = 0;
    std::deque<std::vector<std::uint8_t>> packets_;
    std::vector<std::uint8_t> reply_;
    std::vector<std::uint8_t> lastOut_;
    std::string lastSetup_;
    std::size_t bulkOut_ = 0;
    std::size_t bulkInNaks_ = 0;
    int requests_ = 0;
    int resets_ = 0;
    int configurations_ = 0;
    bool gateClosed_ = false;
    bool gateHoldsBulkIn_ = false;  // else the gate holds device-descriptor requests
    bool gateWaiting_ = false;
    std::condition_variable gateOpened_;
};

}  // namespace

std::unique_ptr<UsbDeviceModel> CreateTestUsbDevice(const std::string& configuration) {
    return std::make_unique<TestUsbDevice>(configuration);
}

}  // namespace ovx::kernel
