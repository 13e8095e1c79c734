#pragma once
// The checks between identifying the remote and using it: whether this
// library may serve the remote's firmware, whether the remote carries the
// newest resident firmware this library knows, and the upgrade offer that
// runs the firmware programmer when it does not.

#include <ovxusb/firmware_files.h>
#include <win/types.h>

#include <cstdint>
#include <string>

namespace ovxdi {

// The product version of a file, and the newest resident image that a
// module (none: the library beside the program, read as data) carries;
// shared with the service programs.
using ovxusb::FindNewestFirmwareRevision;
using ovxusb::GetFileProductVersion;

// True when the remote's firmware may be served by this library; else
// message 120 is shown and false returned.
bool CheckCompatibility(HINSTANCE resources, std::uint16_t revision, std::uint16_t requiredLevel);

// Where the upgrade's dialog, messages and programmer come from.
struct UpgradeSource {
    HMODULE library = nullptr;      // this library: its firmware resources and its folder
    HINSTANCE resources = nullptr;  // dialog 104 and the strings
};

// Offers the newest resident firmware when the remote's revision byte
// differs from it (older or newer) and runs the programmer when the user
// accepts; false only when the programmer could not be started.
bool CheckFirmwareUpgrade(const UpgradeSource& source, std::uint8_t revision);

// "upgrade_override" (category "USB") switches the offer off when it says
// YES, ON, TRUE or 1, in any case.
bool UpgradeOfferSwitchedOff();

// The programmer this library starts: its own folder and "ovxflash.exe";
// empty without a module file name or a folder in it.
std::string FirmwareProgrammerPath(HMODULE library);
inline constexpr const char* kProgrammerCommandLine = "path ovxdi.dll!flag 2!revision 0";

}  // namespace ovxdi
