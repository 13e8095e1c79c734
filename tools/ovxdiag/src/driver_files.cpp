#include "driver_files.h"

#include <ovxservice/installation.h>

#include <win/kernel.h>

namespace ovxdiag {

void DeleteDriverFiles() {
    const std::string& folder = ovxservice::Installation().installFolder;
    if (folder.empty()) return;
    for (const char* name : {"msinfo32.exe", "ovxkestrel_2.inf", "usbovx2.sys"}) DeleteFileA((folder + name).c_str());
}

}  // namespace ovxdiag
