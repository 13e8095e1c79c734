#pragma once
// The installation the diagnostic utility examines, chosen at start-up
// among the product's programs registered under the system's application
// paths: the program, its folder, its kind (which decides where settings
// live) and the private folder that firmware files are extracted into;
// with the look-ups of program paths that depend on it.

#include <ovxusb/firmware_files.h>

#include <memory>
#include <string>

namespace ovxservice {

// Installation kinds.
inline constexpr int kKindPlain = 0;    // neither name: INI file
inline constexpr int kKindNetwork = 1;  // "OVX" in the name, or "DAVO.EXE": INI file
inline constexpr int kKindDicom = 2;    // "OVXDICOM" in the name: the shared settings file

// Device types the selection finds.
inline constexpr int kNoSystemDevice = -1;
inline constexpr int kOtherSystemDevice = 0;
inline constexpr int kCurrentRemote = 1;

struct InstallationContext {
    std::string selectedProgram;  // upper-cased file name; empty when none
    std::string installFolder;    // with its trailing backslash
    int deviceType = kNoSystemDevice;
    // Made afresh for each selection, under a name nobody can foresee.
    std::unique_ptr<ovxusb::PrivateTempFolder> tempFirmwareFolder;
};

// The program-wide context.
InstallationContext& Installation();
// The temporary firmware folder with its trailing backslash; empty until a
// selection made one.
std::string TempFirmwareFolder();
// Replaces the temporary firmware folder by a new one (the old one is
// deleted with its files); false when it could not be made.
bool NewTempFirmwareFolder();

// Kind of a program name: 2 when its upper case contains "OVXDICOM", else
// 1 when it contains "OVX" or is "DAVO.EXE", else 0.
int InstallationKindOf(const std::string& programName);
// The kind of the selected program.
int GetInstallationKind();

// The default value of HKLM "SOFTWARE\Microsoft\Windows\CurrentVersion\App
// Paths\<program>" (cut to 259 characters): its length; an empty text when
// the key or value is missing. 0 and `out` untouched for an empty name.
int AppPathDefault(const std::string& programFileName, std::string& out);
// Kind 1: the selected program's application path with its file name
// replaced; kind 2: its "SharedFolder" value, a backslash and the name;
// kind 0: 0 and nothing written.
int AppPathShared(const std::string& fileName, std::string& out);
// The firmware programmer "ovxflash.exe" beside the program named by its
// application path, else in its "SharedFolder", else beside the running
// program; each must exist. Empty when none does or the program has no
// application path.
std::string GetFlashProgramPath(const std::string& programFileName);

// A program's path as the file system resolves it: "\" and "/" both
// separate, "." and ".." are resolved (".." at a drive's root stays at the
// root), so that what comes before its last separator is the folder that
// holds the program, whatever a registered path spells out. A path without
// a separator is kept as it is; empty when the path cannot be resolved.
std::string ResolvedProgramPath(const std::string& path);
// The folder of a program's resolved path with its trailing separator;
// empty when the path names no folder.
std::string ProgramFolderOf(const std::string& path);

// Whether a program file exists at a path (the system installs programs
// with or without their ".exe").
bool ProgramFileExists(const std::string& path);

}  // namespace ovxservice
