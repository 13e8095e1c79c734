#pragma once
// The USB driver's files that the utility puts into the installation's
// folder for a reinstallation of the driver, and takes away again when a
// run of the wizard ends.

#include <win/types.h>

#include <string>

namespace ovxdiag {

// Writes the FILE resource `fileName` of the module (null: the utility)
// into the install folder, under the name the extraction gives it (any
// name containing "usbovx" becomes "usbovx2.sys", any other containing
// "ovxkestrel" "ovxkestrel_2.inf"); `fileName` then holds that name. 0
// written; -2 no such resource, an empty one or a name with a folder in
// it; -1 not loaded or not written.
int ExtractToInstallFolder(std::string& fileName, HMODULE module = nullptr);

// Deletes the file of that name (as ExtractToInstallFolder gave it) from
// the install folder when this run extracted it there, and forgets it; a
// file of the installation that the utility did not write stays.
void DeleteExtractedDriverFile(const std::string& fileName);

// Deletes from the install folder the files this run of the wizard
// extracted there ("msinfo32.exe", "ovxkestrel_2.inf", "usbovx2.sys" are
// the names it can leave); a file of the installation that the utility did
// not write stays.
void DeleteDriverFiles();

}  // namespace ovxdiag
