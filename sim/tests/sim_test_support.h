#pragma once
// Drives a remote model directly through the device-model interface, as
// the bus does: control transfers, bulk reads in chunks until a short
// transfer, interrupt packets.
#include <ovx/platform/clock.h>
#include <ovx/sim/remote.h>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

namespace sim_test {

using ovx::kernel::UsbReply;
using ovx::kernel::UsbSetup;

class FakePort : public ovx::kernel::UsbPort {
public:
    void Wake() override { ++wakes; }
    void Reenumerate() override { ++reenumerations; }
    // Records the departure; the test brings the remote back (ComeBack),
    // as the bus would after `awayMs`.
    void Leave(std::uint64_t awayMs) override {
        lastAwayMs = awayMs;
        ++leaves;
    }
    int Number() const override { return 1; }
    std::atomic<int> wakes{0};
    std::atomic<int> reenumerations{0};
    std::atomic<int> leaves{0};
    std::atomic<std::uint64_t> lastAwayMs{0};
};

inline std::uint32_t Le32(const std::uint8_t* at) {
    return static_cast<std::uint32_t>(at[0] | at[1] << 8 | at[2] << 16) | static_cast<std::uint32_t>(at[3]) << 24;
}
inline std::uint16_t Le16(const std::uint8_t* at) { return static_cast<std::uint16_t>(at[0] | at[1] << 8); }

// A loader packet as the hosts send it.
inline std::vector<std::uint8_t> Packet(std::uint8_t stream, const std::vector<std::uint8_t>& payload) {
    // B6 C3, length (header 'd' and payload), stream, 'd', payload, 0 0.
    std::uint16_t length = static_cast<std::uint16_t>(1 + payload.size());
    std::vector<std::uint8_t> packet(payload.size() + 8, 0);
    packet[0] = 0xB6;
    packet[1] = 0xC3;
    packet[2] = static_cast<std::uint8_t>(length);
    packet[3] = static_cast<std::uint8_t>(length >> 8);
    packet[4] = stream;
    packet[5] = 'd';
    for (std::size_t i = 0; i < payload.size(); ++i) packet[6 + i] = payload[i];
    return packet;
}

// The words of an .obj file as the host's loader reads it: u32 0, u32 byte
// count N, then N / 2 u32 values whose low 16 bits are the words.
inline std::vector<std::uint8_t> ObjWords(const std::vector<std::uint8_t>& obj) {
    EXPECT_GE(obj.size(), 8u);
    EXPECT_EQ(Le32(&obj[0]), 0u);
    std::uint32_t n = Le32(&obj[4]);
    EXPECT_EQ(obj.size(), 8 + n / 2 * 4);
    std::vector<std::uint8_t> words;
    for (std::uint32_t i = 0; i < n / 2; ++i) {
        words.push_back(obj[8 + 4 * i]);
        words.push_back(obj[8 + 4 * i + 1]);
    }
    return words;
}

class RemoteTest : public ::testing::Test {
protected:
    void Make(const std::string& configuration) {
        remote_ = ovx::sim::CreateRemote(configuration);
        ASSERT_TRUE(remote_) << configuration;
        remote_->Attach(&port_);
    }
    void TearDown() override {
        if (remote_) remote_->Attach(nullptr);
        remote_.reset();
    }
    // What the bus does when a remote that left comes back: detached, then
    // attached again as a new device.
    void ComeBack() {
        remote_->Attach(nullptr);
        remote_->Attach(&port_);
    }

    // A vendor OUT request without data stage (the base form).
    UsbReply Out(std::uint8_t request, std::uint16_t value = 0, std::uint16_t index = 0) {
        std::size_t actual = 0;
        return remote_->Control(UsbSetup{0x40, request, value, index, 0}, {}, actual);
    }
    UsbReply OutData(std::uint8_t request, std::uint16_t value, std::uint16_t index, std::vector<std::uint8_t> data) {
        std::size_t actual = 0;
        return remote_->Control(UsbSetup{0x40, request, value, index, static_cast<std::uint16_t>(data.size())}, data,
                                actual);
    }
    // A vendor IN request; the data stage lands in `reply`.
    UsbReply In(std::uint8_t request, std::uint16_t value, std::uint16_t index, std::uint16_t length,
                std::vector<std::uint8_t>& reply) {
        reply.assign(length, 0xEE);
        std::size_t actual = 0;
        UsbReply result = remote_->Control(UsbSetup{0xC0, request, value, index, length}, reply, actual);
        reply.resize(actual);
        return result;
    }

    // What a read of `want` bytes gets: chunks (transfers) until the length
    // or a short transfer; nullopt when the first transfer is NAKed. A NAK
    // later ends the read with what came (the driver would time out).
    std::optional<std::vector<std::uint8_t>> BulkRead(std::size_t want, bool* stopped = nullptr,
                                                      std::size_t chunkSize = 4096) {
        std::vector<std::uint8_t> bytes;
        if (stopped) *stopped = false;
        while (bytes.size() < want) {
            std::size_t chunk = std::min<std::size_t>(chunkSize, want - bytes.size());
            std::vector<std::uint8_t> buffer(chunk);
            std::size_t actual = 0;
            UsbReply reply = remote_->Transfer(0x81, buffer, actual);
            if (reply == UsbReply::Nak) {
                if (bytes.empty()) return std::nullopt;
                if (stopped) *stopped = true;
                break;
            }
            EXPECT_EQ(reply, UsbReply::Ack);
            bytes.insert(bytes.end(), buffer.begin(), buffer.begin() + static_cast<long>(actual));
            if (actual < chunk) break;
        }
        return bytes;
    }

    std::optional<std::array<std::uint8_t, 16>> Interrupt() {
        std::array<std::uint8_t, 16> packet{};
        std::size_t actual = 0;
        if (remote_->Transfer(0x83, packet, actual) != UsbReply::Ack) return std::nullopt;
        EXPECT_EQ(actual, 16u);
        return packet;
    }
    // The latest of the latched packets (as the driver keeps it).
    std::optional<std::array<std::uint8_t, 16>> LatestInterrupt() {
        std::optional<std::array<std::uint8_t, 16>> latest;
        while (auto packet = Interrupt()) latest = packet;
        return latest;
    }

    // The status packet through the IN form of the status request.
    std::vector<std::uint8_t> Status() {
        std::vector<std::uint8_t> reply;
        EXPECT_EQ(In(ovx::sim::kReadStatus, 0, 0, 16, reply), UsbReply::Ack);
        EXPECT_EQ(reply.size(), 16u);
        return reply;
    }

    std::string Call(const std::string& command) { return remote_->Call(command); }

    // Waits until `done` holds; the bound, a minute of real time, is a
    // safety net that a passing run never reaches.
    static bool Eventually(const std::function<bool()>& done) {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < until) {
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return done();
    }

    FakePort port_;
    std::unique_ptr<ovx::kernel::UsbDeviceModel> remote_;
};

}  // namespace sim_test
