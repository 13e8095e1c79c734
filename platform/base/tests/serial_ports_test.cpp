// Serial ports: which names open which port, one opener at a time, the
// settings and the event mask a program sets, and the modem lines the
// machine's configuration drives, from this process and from another.
#include <ovx/platform/serial_ports.h>
#include <ovx/testing/machine.h>
#include <win/comm.h>
#include <win/kernel.h>

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace ovx::platform;

// Tests the emulated serial ports. Only ports 1 to 4 can be installed, and a port opens under
// several spellings of COMn but for one handle at a time. DCB settings written through
// SetCommState are kept by the machine, and ReadSerialPortSettings reads them back. A new handle's
// event mask starts at 0, and modem lines set with SetSerialModemStatus, also from a child
// process, show through GetCommModemStatus. The fixture removes every port before each test and
// closes each handle that Open recorded, so a test that closes a handle itself must drop it from
// opened_.
class SerialPorts : public ::testing::Test {
protected:
    void SetUp() override {
        for (int n = 1; n <= kSerialPortCount; ++n) RemoveSerialPort(n);
    }
    void TearDown() override {
        for (HANDLE h : opened_) CloseHandle(h);
    }
    HANDLE Open(const char* name) {
        HANDLE h = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED,
                               nullptr);
        if (h != INVALID_HANDLE_VALUE) opened_.push_back(h);
        return h;
    }
    std::vector<HANDLE> opened_;
};

TEST_F(SerialPorts, OnlyInstalledPortsOneToFourExist) {
    // Numbers outside 1..4 are refused.
    EXPECT_FALSE(InstallSerialPort(0));
    EXPECT_FALSE(InstallSerialPort(5));
    ASSERT_TRUE(InstallSerialPort(3));
    EXPECT_TRUE(InstallSerialPort(3));  // kept as it is
    EXPECT_TRUE(SerialPortInstalled(3));
    EXPECT_FALSE(SerialPortInstalled(2));
    // COM2 is not installed, and COM5 and COM12 lie beyond the four; each fails as not found.
    for (const char* missing : {"COM2", "COM5", "COM12"}) {
        SetLastError(0);
        EXPECT_EQ(Open(missing), INVALID_HANDLE_VALUE) << missing;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND)) << missing;
    }
    ASSERT_TRUE(RemoveSerialPort(3));
    EXPECT_EQ(Open("COM3"), INVALID_HANDLE_VALUE);
}

TEST_F(SerialPorts, APortOpensUnderEveryFormOfItsNameOnceAtATime) {
    ASSERT_TRUE(InstallSerialPort(1));
    // Each spelling opens COM1, and while it is open a second open is denied. The handle is closed
    // here, so it is popped from opened_ to keep TearDown from closing it twice.
    for (const char* name : {"COM1", "com1", "COM1:", "\\\\.\\COM1", "\\\\.\\com1"}) {
        HANDLE port = Open(name);
        ASSERT_NE(port, INVALID_HANDLE_VALUE) << name;
        SetLastError(0);
        EXPECT_EQ(Open("COM1"), INVALID_HANDLE_VALUE) << name;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
        ASSERT_TRUE(CloseHandle(port));
        opened_.pop_back();
    }
    // Names that only look alike are files.
    EXPECT_EQ(Open("COM01"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(Open("COMX"), INVALID_HANDLE_VALUE);
}

TEST_F(SerialPorts, SettingsAreThePortsUntilChanged) {
    ASSERT_TRUE(InstallSerialPort(2));
    HANDLE port = Open("COM2");
    ASSERT_NE(port, INVALID_HANDLE_VALUE);
    // Defaults of a newly installed port: 9600 baud, 8 data bits, RTS and DTR enabled, and
    // DCBlength filled in.
    DCB dcb{};
    ASSERT_TRUE(GetCommState(port, &dcb));
    EXPECT_EQ(dcb.DCBlength, sizeof(DCB));
    EXPECT_EQ(dcb.BaudRate, 9600u);
    EXPECT_EQ(dcb.ByteSize, 8);
    EXPECT_EQ(dcb.fRtsControl, static_cast<DWORD>(RTS_CONTROL_ENABLE));
    EXPECT_EQ(dcb.fDtrControl, static_cast<DWORD>(DTR_CONTROL_ENABLE));

    // Only the baud rate and DTR change; RTS is checked to stay as it was.
    dcb.BaudRate = 1200;
    dcb.fDtrControl = DTR_CONTROL_DISABLE;
    ASSERT_TRUE(SetCommState(port, &dcb));
    DCB stored{};
    ASSERT_TRUE(ReadSerialPortSettings(2, &stored));
    EXPECT_EQ(stored.BaudRate, 1200u);
    EXPECT_EQ(stored.fDtrControl, static_cast<DWORD>(DTR_CONTROL_DISABLE));
    EXPECT_EQ(stored.fRtsControl, static_cast<DWORD>(RTS_CONTROL_ENABLE));

    // Kept across opens.
    CloseHandle(port);
    // Cleared because the only handle it held was just closed.
    opened_.clear();
    port = Open("COM2");
    ASSERT_TRUE(GetCommState(port, &dcb));
    EXPECT_EQ(dcb.BaudRate, 1200u);

    DCB bad = dcb;
    // ByteSize 9 is refused with ERROR_INVALID_PARAMETER, and the stored settings keep 8, so a
    // failed set changes nothing.
    bad.ByteSize = 9;
    SetLastError(0);
    EXPECT_FALSE(SetCommState(port, &bad));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_FALSE(SetCommState(port, nullptr));
    ASSERT_TRUE(ReadSerialPortSettings(2, &stored));
    EXPECT_EQ(stored.ByteSize, 8);
}

TEST_F(SerialPorts, TheEventMaskIsTheHandles) {
    ASSERT_TRUE(InstallSerialPort(4));
    HANDLE port = Open("COM4");
    // mask starts at 1, so the 0 read back must come from GetCommMask.
    DWORD mask = 1;
    ASSERT_TRUE(GetCommMask(port, &mask));
    EXPECT_EQ(mask, 0u);
    ASSERT_TRUE(SetCommMask(port, EV_CTS | EV_DSR));
    ASSERT_TRUE(GetCommMask(port, &mask));
    EXPECT_EQ(mask, static_cast<DWORD>(EV_CTS | EV_DSR));
}

TEST_F(SerialPorts, CommCallsOnAnythingButAPortFail) {
    HANDLE file = CreateFileA("C:\\plain.txt", GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DCB dcb{};
    DWORD value = 0;
    // A plain file handle and a null handle both fail every comm call; the error code is checked
    // only after GetCommState.
    for (HANDLE h : {file, static_cast<HANDLE>(nullptr)}) {
        SetLastError(0);
        EXPECT_FALSE(GetCommState(h, &dcb));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
        EXPECT_FALSE(SetCommState(h, &dcb));
        EXPECT_FALSE(SetCommMask(h, EV_CTS));
        EXPECT_FALSE(GetCommMask(h, &value));
        EXPECT_FALSE(GetCommModemStatus(h, &value));
    }
    CloseHandle(file);
}

// args[0] is the port number and args[1] the line bits in decimal; the child exits with 1 when
// SetSerialModemStatus refuses.
OVX_CHILD_PROCESS(SetModemLines) {
    return SetSerialModemStatus(std::stoi(args[0]), static_cast<DWORD>(std::stoul(args[1]))) ? 0 : 1;
}

TEST_F(SerialPorts, ModemLinesSetInAnotherProcessAreSeenHere) {
    ASSERT_TRUE(InstallSerialPort(1));
    HANDLE port = Open("COM1");
    ASSERT_NE(port, INVALID_HANDLE_VALUE);
    DWORD status = 0xFFFF;
    ASSERT_TRUE(GetCommModemStatus(port, &status));
    EXPECT_EQ(status, 0u);
    // The last case, 0, clears the lines again.
    const DWORD cases[] = {MS_CTS_ON, MS_DSR_ON, MS_CTS_ON | MS_DSR_ON, MS_RING_ON | MS_RLSD_ON, 0};
    for (DWORD lines : cases) {
        auto child = ovx::testing::StartChild("SetModemLines", {"1", std::to_string(lines)});
        ASSERT_EQ(child.Wait(), 0);
        ASSERT_TRUE(GetCommModemStatus(port, &status));
        EXPECT_EQ(status, lines);
    }
    // Only the four lines a device drives.
    ASSERT_TRUE(SetSerialModemStatus(1, 0xFFFFFFFF));
    ASSERT_TRUE(GetCommModemStatus(port, &status));
    EXPECT_EQ(status, static_cast<DWORD>(MS_CTS_ON | MS_DSR_ON | MS_RING_ON | MS_RLSD_ON));
    // SetUp removed every port and this test installed only port 1, so port 2 does not exist.
    EXPECT_FALSE(SetSerialModemStatus(2, MS_CTS_ON));  // no such port
}

}  // namespace
