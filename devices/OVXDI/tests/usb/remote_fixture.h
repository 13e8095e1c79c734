#pragma once
// Remotes of the simulator plugged into the kernel host for a test, and
// what the simulator says about itself (its control channel is the
// reference the transport's results are held against).
#include <ovx/kernel/kernel_control.h>
#include <ovx/platform/clock.h>
#include <ovx/platform/machine_root.h>
#include <ovx/testing/machine.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace usb_test {

// The whole file at a Windows path of the machine (empty when missing).
inline std::string FileText(const std::string& windowsPath) {
    std::ifstream file(ovx::platform::HostPath(windowsPath), std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// An address as the request log writes it: its low 32 bits in hexadecimal.
inline std::string Address(const void* p) {
    char text[16];
    std::snprintf(text, sizeof text, "%08lX",
                  static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(p) & 0xFFFFFFFFu));
    return text;
}

inline std::string Hex(const void* data, std::size_t size) {
    std::string text;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    char byte[3];
    for (std::size_t i = 0; i < size; ++i) {
        std::snprintf(byte, sizeof byte, "%02x", bytes[i]);
        text += byte;
    }
    return text;
}

inline std::vector<std::uint8_t> FromHex(const std::string& hex) {
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

inline std::uint32_t Le32(const std::uint8_t* at) {
    return static_cast<std::uint32_t>(at[0] | at[1] << 8 | at[2] << 16) |
           static_cast<std::uint32_t>(at[3]) << 24;
}

class RemoteFixture : public ::testing::Test {
protected:
    void SetUp() override {
        control_ = ovx::kernel::KernelControl::Connect();
        ASSERT_NE(control_, nullptr);
        for (int port : control_->Ports()) control_->Unplug(port);
    }
    void TearDown() override {
        if (control_)
            for (int port : control_->Ports()) control_->Unplug(port);
        // Back on the real clock before the next test of the program starts:
        // a kernel host still on this test's scale would run that test's
        // time-outs as many times too fast.
        if (ovx::platform::TimeScale() != 1.0) UseTimeScale(1);
    }

    int Plug(const std::string& configuration) {
        LONG status = -1;
        const int port = control_->Plug("ovxsim", configuration, &status);
        EXPECT_GT(port, 0) << configuration;
        EXPECT_EQ(status, 0) << configuration;
        if (port_ < 0) port_ = port;
        return port;
    }
    // The kernel host must see a scale before a wait it times starts.
    static void UseTimeScale(double factor) { ovx::testing::UseTimeScale(factor); }
    std::string Call(const std::string& command) { return control_->Call(port_, command); }
    std::vector<std::uint8_t> SimStatus() { return FromHex(Call("status")); }
    std::vector<std::uint8_t> SimId() { return FromHex(Call("id")); }
    // True once the driver holds the last status packet the remote sent:
    // none is left for the host, and the host has looked at the interrupt
    // pipe again since that one went (the driver latches a packet before it
    // asks for the next). The bus brings packets in on its own thread, so a
    // read of the latch before this may or may not find them.
    bool StatusTakenIn() {
        unsigned long long queued = 1, naks = 0;
        std::sscanf(Call("interrupts").c_str(), "queued %llu naks %llu", &queued, &naks);
        return queued == 0 && naks > 0;
    }

    std::unique_ptr<ovx::kernel::KernelControl> control_;
    int port_ = -1;
};

}  // namespace usb_test
