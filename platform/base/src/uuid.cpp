// New identifiers, and the volume serial number of the machine's drives.

#include <ovx/platform/machine_root.h>
#include <win/kernel.h>
#include <win/rpc.h>

#include "internal.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <string>
#include <unistd.h>

RPC_STATUS UuidCreate(UUID* uuid) {
    if (!uuid) return RPC_S_INVALID_ARG;
    static thread_local std::mt19937_64 engine{std::random_device{}()};
    const unsigned long long a = engine(), b = engine();
    std::memcpy(uuid, &a, 8);
    std::memcpy(reinterpret_cast<BYTE*>(uuid) + 8, &b, 8);
    // Version 4 (random), variant of RFC 4122.
    uuid->Data3 = WORD((uuid->Data3 & 0x0FFF) | 0x4000);
    uuid->Data4[0] = BYTE((uuid->Data4[0] & 0x3F) | 0x80);
    return RPC_S_OK;
}

namespace {

bool ReadSerial(const std::string& path, DWORD& serial) {
    std::FILE* f = ovx::platform::detail::OpenHostFileForReading(path);
    if (!f) return false;
    unsigned long value = 0;
    const bool ok = std::fscanf(f, "%lx", &value) == 1;
    std::fclose(f);
    if (ok) serial = static_cast<DWORD>(value);
    return ok;
}

// The machine's one volume serial number, made at random when first asked
// for and kept in "<root>/volume.serial". Several processes may ask at once:
// each writes a candidate to a file of its own and links it into place, and
// the first link wins for all of them.
bool MachineVolumeSerial(DWORD& serial) {
    const std::string path = ovx::platform::MachineRoot() + "/volume.serial";
    if (ReadSerial(path, serial)) return true;
    std::random_device device;
    DWORD candidate = static_cast<DWORD>(device());
    if (candidate == 0) candidate = 1;
    const std::string temp = path + "." + std::to_string(getpid());
    const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return false;
    char text[16];
    const int n = std::snprintf(text, sizeof text, "%08lx\n", static_cast<unsigned long>(candidate));
    const bool written = write(fd, text, std::size_t(n)) == n;
    close(fd);
    if (written) link(temp.c_str(), path.c_str());  // EEXIST: another process was first
    unlink(temp.c_str());
    return ReadSerial(path, serial);
}

}  // namespace

BOOL GetVolumeInformationA(LPCSTR rootPath, LPSTR volumeName, DWORD volumeNameSize, LPDWORD serialNumber,
                           LPDWORD maximumComponentLength, LPDWORD fileSystemFlags, LPSTR fileSystemName,
                           DWORD fileSystemNameSize) {
    // A root path names a drive's root ("C:\"); null means the current drive.
    if (rootPath) {
        const std::size_t n = std::strlen(rootPath);
        const bool driveRoot = n == 3 && std::isalpha(static_cast<unsigned char>(rootPath[0])) &&
                               rootPath[1] == ':' && (rootPath[2] == '\\' || rootPath[2] == '/');
        if (!driveRoot) return ovx::platform::detail::Fail(ERROR_INVALID_NAME);
        const char drive[] = {static_cast<char>(std::tolower(static_cast<unsigned char>(rootPath[0]))), 0};
        if (!ovx::platform::detail::HostIsDirectory(ovx::platform::MachineRoot() + "/" + drive))
            return ovx::platform::detail::Fail(ERROR_PATH_NOT_FOUND);
    }
    if ((volumeName && volumeNameSize < 1) || (fileSystemName && fileSystemNameSize < 5))
        return ovx::platform::detail::Fail(ERROR_BAD_LENGTH);
    DWORD serial = 0;
    if (serialNumber && !MachineVolumeSerial(serial)) return ovx::platform::detail::Fail(ERROR_ACCESS_DENIED);
    if (serialNumber) *serialNumber = serial;
    if (volumeName) volumeName[0] = '\0';
    if (maximumComponentLength) *maximumComponentLength = 255;
    if (fileSystemFlags) *fileSystemFlags = 0x00000003;  // case-sensitive search, case-preserved names
    if (fileSystemName) std::memcpy(fileSystemName, "NTFS", 5);
    return TRUE;
}
