/*
 * Extracts the driver's FILE resources into the installation folder and keeps one process-wide set
 * of the full paths this process actually wrote, so both delete functions remove only those files
 * and never one the installation brought.
 */
#include "driver_files.h"

#include <ovxservice/firmware_files.h>
#include <ovxservice/firmware_lookup.h>
#include <ovxservice/installation.h>

#include <win/kernel.h>

#include <set>

namespace ovxdiag {
namespace {

// The files extracted into the install folder since the last clean-up
// (full paths).
std::set<std::string>& ExtractedDriverFiles() {
    static std::set<std::string> files;
    return files;
}

}  // namespace

int ExtractToInstallFolder(std::string& fileName, HMODULE module) {
    if (!ovxservice::IsPlainFileName(fileName)) return ovxservice::kResourceMissing;
    const std::string& folder = ovxservice::Installation().installFolder;
    const std::string written = ovxservice::ExtractedFileName(fileName);
    const int result = ovxservice::WriteFileResource(module, fileName, folder, written);
    // The name is swapped whenever the resource exists, even when writing failed, so the caller
    // always sees the name the file has or would have had.
    if (result != ovxservice::kResourceMissing) fileName = written;
    if (result == ovxservice::kResourceWritten) ExtractedDriverFiles().insert(folder + written);
    return result;
}

void DeleteExtractedDriverFile(const std::string& fileName) {
    const std::string path = ovxservice::Installation().installFolder + fileName;
    // Deleting only after a successful erase leaves alone any file the utility did not write.
    if (ExtractedDriverFiles().erase(path) > 0) DeleteFileA(path.c_str());
}

void DeleteDriverFiles() {
    for (const std::string& path : ExtractedDriverFiles()) DeleteFileA(path.c_str());
    ExtractedDriverFiles().clear();
}

}  // namespace ovxdiag
