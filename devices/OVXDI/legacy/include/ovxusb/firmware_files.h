#pragma once
// Files around the remote's firmware that the driver-interface library and
// the service programs share: firmware files read whole, the private
// temporary folder that extracted images go into, the folder of a module,
// the driver-interface library read as data, the newest resident image it
// carries, the product version of a file, and the start of the firmware
// programmer.

#include <win/kernel.h>
#include <win/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ovxusb {

enum class ReadResult { Read, Missing, TooLarge, Failed };

// Reads the file at a Windows path whole; files above `limit` bytes are
// not read (TooLarge).
ReadResult ReadWhole(const std::string& path, std::size_t limit, std::vector<std::uint8_t>& bytes);

// A folder of its own under the temporary folder, under a name nobody can
// foresee and made afresh (never an existing folder taken over), removed
// with its contents on destruction. Path() ends in a backslash (Windows
// form); empty when it could not be made. `prefix` starts the folder's name.
class PrivateTempFolder {
public:
    explicit PrivateTempFolder(const char* prefix = "ovxdi");
    ~PrivateTempFolder();
    PrivateTempFolder(const PrivateTempFolder&) = delete;
    PrivateTempFolder& operator=(const PrivateTempFolder&) = delete;
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

// Deletes every file of the folder (Windows form, with its final
// backslash), stopping at the first failure of the enumeration, then
// removes the folder. Entries that are not files are left to the removal.
void RemoveFolderAndFiles(const std::string& folder);

// The folder of a module's file (null: the program's) with its final
// separator ('\', or '/' for a module outside the machine's drives, which
// keeps its host path); empty when the module has no file name or no
// separator in it.
std::string ModuleFolder(HMODULE module);

// The driver-interface library beside the program, opened only as data
// (never loaded as code, never searched for by bare name); null when it
// cannot be read. The caller frees it.
HMODULE OpenDriverInterfaceAsData();

// The file's "\StringFileInfo\040904B0\ProductVersion" text; false when
// the file has no version block or no such value (the text is then empty).
bool GetFileProductVersion(const char* file, std::string* text);

// The highest N from 100 down to 34 for which the module holds a FILE
// resource "initfw%d.bin"; 34 when none does. Without a module the
// driver-interface library beside the program is read as data; 0 when it
// cannot be read.
int FindNewestFirmwareRevision(HMODULE module);

// Starts a program (the firmware programmer) with its command line at
// normal priority, shown normally; false when it did not start. The caller
// closes the two handles in `process`.
bool StartProgram(const std::string& path, const std::string& commandLine, PROCESS_INFORMATION& process);
// The same for a command line whose first word names the program (found as
// the system finds programs: beside this one, in the current, system and
// Windows folders).
bool StartCommandLine(const std::string& commandLine, PROCESS_INFORMATION& process);

}  // namespace ovxusb
