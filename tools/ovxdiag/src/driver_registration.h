#pragma once
// Where the system's device setup keeps the remote's USB driver: the class
// entries that name its inf file on the Windows 98/Me line and on the NT
// line, the remote's enumeration key on Windows 98/Me, and the driver
// search location of the hardware wizard. The configuration page checks
// the registration with these and reinstalls the driver through them.

#include <string>

namespace ovxdiag {

// The remote as the device setup names it.
inline constexpr const char* kRemoteHardwareId = "USB\\VID_04CE&PID_FFF4";
inline constexpr const char* kRemoteDriverDescription = "OVX KESTREL USB 2.0";

// 0 and the full path of the remote driver's inf file (the Windows folder,
// "\inf\other\" and its InfPath) from the class key
// "SYSTEM\CurrentControlSet\Services\Class\OVX", or -1 when the driver is not registered there. The class entries
// are searched from the last to the first; the first whose
// MatchingDeviceId (else DriverDesc), upper-cased, is the hardware id or
// contains the description wins. With `deleteEntry` that entry is removed.
// An InfPath that is not a bare file name is no inf file of the driver.
int FindDriverInfWin9x(std::string& path, bool deleteEntry);

// The same for the NT line in the setup class {77B72081-...} of the current
// control set, else of ControlSet001: "<Windows>\inf\<InfPath>"; never
// deletes.
int FindDriverInfNt(std::string& path);

// Points the hardware wizard at the install folder (HKLM
// "Software\Microsoft\Windows\CurrentVersion\SYSDM", "SearchLocation");
// nothing when the key does not open.
void SetDriverSearchLocation();

// Before a reinstallation on Windows 98/Me: removes the remote's
// enumeration key, its driver file from the system folder (only when the
// setting Device is a bare file name: a path in the setting names no file
// of the system folder) and its class entry with its inf file.
void RemoveDriverRegistration();

}  // namespace ovxdiag
