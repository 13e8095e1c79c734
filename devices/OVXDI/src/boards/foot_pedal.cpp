#include "boards/foot_pedal.h"

#include <ovx/platform/export_guard.h>
#include <win/comm.h>
#include <win/kernel.h>

#include <cstdio>

namespace ovxdi {

namespace {

constexpr int kFirstPort = 1;
constexpr int kLastPort = 4;
// Everything but the two lines the switches pull.
constexpr DWORD kOtherLines = 0xCF;
constexpr std::uint8_t kNoPedal = 255;

}  // namespace

FootPedal::FootPedal(int portSetting) {
    library_ = LoadLibraryA("OVXFootPedal.dll");
    if (library_ != nullptr) {
        get_ = reinterpret_cast<GetEntry>(GetProcAddress(library_, "OVX_get_footpedal"));
        openPedal_ = reinterpret_cast<CommandEntry>(GetProcAddress(library_, "OVX_open_footpedal"));
        closePedal_ = reinterpret_cast<CommandEntry>(GetProcAddress(library_, "OVX_close_footpedal"));
        if (openPedal_ != nullptr) openPedal_();
        open_ = true;
        return;
    }
    if (portSetting >= kFirstPort && portSetting <= kLastPort) {
        OpenPort(portSetting);
    } else {
        for (int number = kFirstPort; number <= kLastPort && !OpenPort(number); ++number) {
        }
    }
    if (port_ == nullptr) return;
    SetControlLines();
    SetCommMask(port_, EV_CTS | EV_DSR);
    State();
}

FootPedal::~FootPedal() {
    // Nothing may leave a destructor, neither from the port nor from the
    // pedal library's code; the library is freed whatever its close did.
    ovx::platform::Guarded([this] {
        if (port_ != nullptr) CloseHandle(port_);
    });
    port_ = nullptr;
    if (library_ != nullptr) {
        if (closePedal_ != nullptr) ovx::platform::Guarded(closePedal_);
        get_ = nullptr;
        openPedal_ = closePedal_ = nullptr;
        ovx::platform::Guarded([this] { FreeLibrary(library_); });
        library_ = nullptr;
    }
    open_ = false;
}

bool FootPedal::OpenPort(int number) {
    char name[16];
    std::snprintf(name, sizeof name, "COM%d", number);
    HANDLE port = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED,
                              nullptr);
    if (port == INVALID_HANDLE_VALUE) return false;
    port_ = port;
    portNumber_ = number;
    open_ = true;
    return true;
}

// RTS powers the switches and DTR stays low; the rest of the port's
// settings are left as they are.
void FootPedal::SetControlLines() {
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(port_, &dcb)) return;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    dcb.fDtrControl = DTR_CONTROL_DISABLE;
    SetCommState(port_, &dcb);
}

std::uint8_t FootPedal::State() {
    if (library_ != nullptr) return get_ != nullptr ? get_() : kNoPedal;
    DWORD status = 0;
    if (port_ == nullptr || !GetCommModemStatus(port_, &status)) return kNoPedal;
    const DWORD lines = status | kOtherLines;
    if (lines == kOtherLines) return kNoPedal;
    SetControlLines();
    return static_cast<std::uint8_t>(lines);
}

}  // namespace ovxdi
