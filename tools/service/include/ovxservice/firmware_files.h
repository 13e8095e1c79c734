#pragma once
// Firmware files of the service programs: FILE resources written into a
// folder of the run's own, and the firmware programmer's helpers around
// them. Extracted files are created afresh (an existing file or link of
// that name is removed first, and the new one is never opened through a
// link), written whole or not at all, and named only by plain file names.

#include <win/types.h>

#include <string>

namespace ovxservice {

// Results of WriteFileResource.
enum ResourceWriteResult : int {
    kResourceWritten = 0,
    kResourceNotLoaded = -1,  // the resource could not be loaded, or the file not written
    kResourceMissing = -2,    // no such resource, an empty one, or a name that is a path
};

// Whether a name is a file name of its own (no folder, drive or "..").
bool IsPlainFileName(const std::string& name);

// Writes the FILE resource `resourceName` of the module (null: the
// program) into folder + fileName (the folder ends in a backslash).
// No partial file stays behind a failure.
int WriteFileResource(HMODULE module, const std::string& resourceName, const std::string& folder,
                      const std::string& fileName);

// The firmware programmer's temporary folder: a folder of the run's own
// under the system's temporary folder (removed with its files when the
// program ends), without its trailing backslash; empty when it cannot be
// made.
std::string TempFolder();
// Writes the FILE resource of that name from the driver-interface library
// beside the program (read as data, never loaded as code) into
// TempFolder()\name; true when the file was written.
bool ExtractFirmwareResource(const char* name);
// Deletes TempFolder()\name; a missing file is no failure.
void DeleteTempFile(const char* name);
// False when either text is empty; else whether folder + name (the folder
// ends in a backslash) has file attributes.
bool FileExists(const std::string& folder, const std::string& name);

}  // namespace ovxservice
