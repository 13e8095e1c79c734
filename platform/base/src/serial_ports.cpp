// Serial ports COM1 to COM4. A port of the machine is a small file in the
// root, <root>/serial/COMn: the modem lines its device drives (a DWORD of
// MS_ bits) followed by the port's settings (a DCB). Every process of the
// machine reads and writes the same file, so a test drives a port's lines
// from one process while a program watches them from another. An open
// handle holds an exclusive lock on the file: a port opens once at a time,
// whatever the share mode asked, as serial ports do.

#include <ovx/platform/kernel_object.h>
#include <ovx/platform/machine_root.h>
#include <ovx/platform/serial_ports.h>
#include <win/comm.h>
#include <win/kernel.h>

#include "internal.h"

#include <cerrno>
#include <cstddef>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <unistd.h>

namespace ovx::platform {
namespace {

constexpr DWORD kModemLines = MS_CTS_ON | MS_DSR_ON | MS_RING_ON | MS_RLSD_ON;
constexpr off_t kStatusOffset = 0;
constexpr off_t kSettingsOffset = sizeof(DWORD);
constexpr std::size_t kRecordSize = sizeof(DWORD) + sizeof(DCB);

bool ValidNumber(int number) { return number >= 1 && number <= kSerialPortCount; }

std::string PortFolder() { return MachineRoot() + "/serial"; }
std::string PortFile(int number) { return PortFolder() + "/COM" + std::to_string(number); }

DCB DefaultSettings() {
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    dcb.BaudRate = 9600;
    dcb.fBinary = 1;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    dcb.fTXContinueOnXoff = 1;
    dcb.XonLim = 2048;
    dcb.XoffLim = 512;
    dcb.ByteSize = 8;
    dcb.XonChar = 0x11;
    dcb.XoffChar = 0x13;
    return dcb;
}

bool ReadAt(int fd, void* data, std::size_t size, off_t offset) {
    return pread(fd, data, size, offset) == static_cast<ssize_t>(size);
}
bool WriteAt(int fd, const void* data, std::size_t size, off_t offset) {
    return pwrite(fd, data, size, offset) == static_cast<ssize_t>(size);
}

// Opens the port's file for a machine-side change; -1 when it has none.
int OpenPortFile(int number, int flags) {
    if (!ValidNumber(number)) return -1;
    return open(PortFile(number).c_str(), flags | O_CLOEXEC);
}

class SerialPort final : public KernelObject {
public:
    explicit SerialPort(int fd) : fd_(fd) {}
    ~SerialPort() override { close(fd_); }
    DWORD Wait(DWORD) override { return WAIT_OBJECT_0; }

    int Fd() const { return fd_; }
    DWORD mask = 0;

private:
    int fd_;
};

std::shared_ptr<SerialPort> PortOf(HANDLE handle) {
    auto port = LookUpHandleAs<SerialPort>(handle);
    if (!port) SetLastError(ERROR_INVALID_HANDLE);
    return port;
}

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// "COM3", "com3:", "\\.\COM3": 3; 0 when the name is no serial port's.
int PortNumberOfName(std::string_view name) {
    if (name.size() > 4 && (name[0] == '\\' || name[0] == '/') && (name[1] == '\\' || name[1] == '/') &&
        name[2] == '.' && (name[3] == '\\' || name[3] == '/'))
        name.remove_prefix(4);
    if (!name.empty() && name.back() == ':') name.remove_suffix(1);
    if (name.size() < 4 || Upper(name[0]) != 'C' || Upper(name[1]) != 'O' || Upper(name[2]) != 'M') return 0;
    name.remove_prefix(3);
    if (name[0] < '1' || name[0] > '9' || name.size() > 3) return 0;
    int number = 0;
    for (char c : name) {
        if (c < '0' || c > '9') return 0;
        number = number * 10 + (c - '0');
    }
    return number;
}

}  // namespace

namespace detail {

bool OpenSerialPortByName(std::string_view name, HANDLE* handle) {
    const int number = PortNumberOfName(name);
    if (number == 0) return false;
    *handle = INVALID_HANDLE_VALUE;
    const int fd = OpenPortFile(number, O_RDWR);
    if (fd < 0) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return true;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        SetLastError(ERROR_ACCESS_DENIED);
        return true;
    }
    HANDLE h = InsertHandle(std::make_shared<SerialPort>(fd));
    if (h) *handle = h;
    return true;
}

}  // namespace detail

bool InstallSerialPort(int number) {
    if (!ValidNumber(number)) return false;
    if (SerialPortInstalled(number)) return true;
    if (!detail::MakeHostDirectories(PortFolder())) return false;
    // Written whole under another name first: an opener never sees half a port.
    const std::string file = PortFile(number);
    const std::string draft = file + ".new." + std::to_string(detail::ProcessId());
    const int fd = open(draft.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    const DWORD status = 0;
    const DCB settings = DefaultSettings();
    const bool written = WriteAt(fd, &status, sizeof status, kStatusOffset) &&
                         WriteAt(fd, &settings, sizeof settings, kSettingsOffset);
    close(fd);
    const bool linked = written && link(draft.c_str(), file.c_str()) == 0;
    const int why = errno;
    unlink(draft.c_str());
    // A port another process installed meanwhile is kept.
    return linked || (written && why == EEXIST);
}

bool RemoveSerialPort(int number) { return ValidNumber(number) && unlink(PortFile(number).c_str()) == 0; }

bool SerialPortInstalled(int number) { return ValidNumber(number) && detail::HostExists(PortFile(number)); }

bool SetSerialModemStatus(int number, DWORD status) {
    const int fd = OpenPortFile(number, O_RDWR);
    if (fd < 0) return false;
    const DWORD lines = status & kModemLines;
    const bool ok = WriteAt(fd, &lines, sizeof lines, kStatusOffset);
    close(fd);
    return ok;
}

bool ReadSerialPortSettings(int number, DCB* dcb) {
    if (!dcb) return false;
    const int fd = OpenPortFile(number, O_RDONLY);
    if (fd < 0) return false;
    const bool ok = ReadAt(fd, dcb, sizeof *dcb, kSettingsOffset);
    close(fd);
    return ok;
}

static_assert(kRecordSize == 32);

}  // namespace ovx::platform

using namespace ovx::platform;

BOOL GetCommState(HANDLE handle, DCB* dcb) {
    auto port = PortOf(handle);
    if (!port) return FALSE;
    if (!dcb) return detail::Fail(ERROR_INVALID_PARAMETER);
    DCB settings{};
    if (!ReadAt(port->Fd(), &settings, sizeof settings, kSettingsOffset)) return detail::Fail(ERROR_GEN_FAILURE);
    settings.DCBlength = sizeof settings;
    *dcb = settings;
    return TRUE;
}

BOOL SetCommState(HANDLE handle, DCB* dcb) {
    auto port = PortOf(handle);
    if (!port) return FALSE;
    // Settings no port can take are refused whole.
    if (!dcb || dcb->BaudRate == 0 || dcb->ByteSize < 5 || dcb->ByteSize > 8 || dcb->Parity > 4 ||
        dcb->StopBits > 2 || dcb->fDtrControl > DTR_CONTROL_HANDSHAKE)
        return detail::Fail(ERROR_INVALID_PARAMETER);
    DCB settings = *dcb;
    settings.DCBlength = sizeof settings;
    if (!WriteAt(port->Fd(), &settings, sizeof settings, kSettingsOffset)) return detail::Fail(ERROR_GEN_FAILURE);
    return TRUE;
}

BOOL GetCommMask(HANDLE handle, LPDWORD mask) {
    auto port = PortOf(handle);
    if (!port) return FALSE;
    if (!mask) return detail::Fail(ERROR_INVALID_PARAMETER);
    *mask = port->mask;
    return TRUE;
}

BOOL SetCommMask(HANDLE handle, DWORD mask) {
    auto port = PortOf(handle);
    if (!port) return FALSE;
    port->mask = mask;
    return TRUE;
}

BOOL GetCommModemStatus(HANDLE handle, LPDWORD status) {
    auto port = PortOf(handle);
    if (!port) return FALSE;
    if (!status) return detail::Fail(ERROR_INVALID_PARAMETER);
    DWORD lines = 0;
    if (!ReadAt(port->Fd(), &lines, sizeof lines, kStatusOffset)) return detail::Fail(ERROR_GEN_FAILURE);
    *status = lines & kModemLines;
    return TRUE;
}
