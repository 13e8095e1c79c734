#pragma once
// The serial ports of the machine, COM1 to COM4, as its configuration:
// which ports it has, and the modem lines (CTS, DSR, RING, RLSD) the device
// on a port drives. Kept in the machine root, so every process of the
// machine sees the same ports; a test or the main job sets them up the way
// it plugs a remote into the kernel host.

#include <win/comm.h>

namespace ovx::platform {

inline constexpr int kSerialPortCount = 4;

// Gives the machine port COMn (1..4) with its settings at 9600 baud, 8 data
// bits, no parity, one stop bit, both control lines enabled, and no modem
// line on. An existing port is kept as it is. False for another n.
bool InstallSerialPort(int number);
// Takes the port away: it no longer opens (a handle already open keeps
// what it holds).
bool RemoveSerialPort(int number);
bool SerialPortInstalled(int number);
// The modem lines the device drives: a mask of MS_CTS_ON, MS_DSR_ON,
// MS_RING_ON and MS_RLSD_ON.
bool SetSerialModemStatus(int number, DWORD status);
// The port's settings as the last SetCommState left them (its control
// lines among them).
bool ReadSerialPortSettings(int number, DCB* dcb);

}  // namespace ovx::platform
