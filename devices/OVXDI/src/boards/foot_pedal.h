#pragma once
// The foot switch of the board and USB back ends. Read through the pedal
// library "OVXFootPedal.dll" when one is installed, else through the modem
// lines of a serial port COM1 to COM4: the pedal's two switches pull CTS
// and DSR.

#include <win/types.h>

#include <cstdint>

namespace ovxdi {

class FootPedal {
public:
    // portSetting: the port (1 to 4) the pedal is on; any other value takes
    // the first of COM1 to COM4 that opens. A port 1 to 4 that does not open
    // is not replaced by another.
    explicit FootPedal(int portSetting);
    ~FootPedal();
    FootPedal(const FootPedal&) = delete;
    FootPedal& operator=(const FootPedal&) = delete;

    // The pedal library is loaded or a port is open.
    bool IsOpen() const { return open_; }
    // The library's byte; or from the port: 0xDF with CTS alone on, 0xEF
    // with DSR alone, 0xFF with both; 255 with neither, without a port or
    // when its lines cannot be read.
    std::uint8_t State();
    // The port in use (1 to 4), 0 without one.
    int PortNumber() const { return portNumber_; }

    using GetEntry = std::uint8_t (*)();
    using CommandEntry = void (*)();

private:
    bool OpenPort(int number);
    void SetControlLines();

    HMODULE library_ = nullptr;
    GetEntry get_ = nullptr;
    CommandEntry openPedal_ = nullptr;
    CommandEntry closePedal_ = nullptr;
    bool open_ = false;
    HANDLE port_ = nullptr;
    int portNumber_ = 0;
};

}  // namespace ovxdi
