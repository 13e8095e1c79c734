#pragma once
// Where the diagnostic utility finds firmware and driver files: its own
// FILE resources, its own folder, the driver-interface library (read only
// as data, never loaded as code) and the installation's folders. Extracted
// files go into the installation context's temporary firmware folder.

#include <win/types.h>

#include <string>

namespace ovxservice {

// Where FindFirmwareFile found a file.
enum FirmwareFileSource : int {
    kFileNotFound = 0,
    kFromOwnResources = 1,        // extracted from the utility's resources
    kFromOwnFolder = 2,           // beside the utility
    kFromDriverInterface = 3,     // extracted from the driver-interface library
    kFromInstallFolder = 4,       // beside the selected program
    kFromSharedFolder = 5,        // beside the driver-interface library of the installation
};

// The name a FILE resource is written under: the older sensor firmware
// names and the USB driver's files are renamed (exact, case-sensitive
// comparisons); other names stay.
std::string ExtractedFileName(const std::string& name);

// Writes the FILE resource `fileName` of the module (null: the utility)
// into the temporary firmware folder under ExtractedFileName, which
// `fileName` then holds. 0 written; -2 a missing or empty resource (or a
// name with a path in it; the name is then left as it was); -1 not loaded
// or not written.
int ExtractFileResource(std::string& fileName, HMODULE module = nullptr);

// 1..5 (FirmwareFileSource) and the file's full path, or 0 and an empty path.
int FindFirmwareFile(const std::string& fileName, std::string& path);

// Extracts the file from the driver-interface library of the installation
// (read as data while the wireless back ends' start-up load is switched
// off with SKIP_STARTUP_LOAD, which reads 0 again afterwards whatever
// happened), else looks for it beside the selected program and then in the
// library's folder. 3, 4, 5 with the full path, or 0.
int LoadDriverInterfaceResources(const std::string& fileName, std::string& path);

// Deletes the files of the folder (with its trailing backslash) and then
// the folder; when it is the installation's temporary firmware folder, the
// context forgets it.
void DeleteTempFolder(const std::string& folder);

}  // namespace ovxservice
