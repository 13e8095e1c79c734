// The library's firmware loader: the sensor firmware by technology and
// revision, and where the library takes its images from (its FILE
// resources, then files beside the program and the library). The loader
// protocol itself is the transport's (ovxusb::FirmwareLoader).
#include "firmware/firmware_loader.h"

#include "core/library.h"
#include "firmware/firmware_images.h"
#include "usb/usb_device.h"

#include <string>
#include <vector>

namespace ovxdi {

using firmware_files::ReadResult;
using firmware_files::ReadWhole;

FirmwareLoader::FirmwareLoader(UsbDevice& device) : ovxusb::FirmwareLoader(device), device_(device) {}

bool FirmwareLoader::LoadSensorFirmware(int technology, std::uint8_t revision, std::uint8_t protocol) {
    bool byRevision = false;
    const std::string name = SensorFirmwareName(technology, revision, &byRevision);
    if (name.empty()) return false;  // no firmware: the protocol form stays as it is
    if (byRevision)
        DebugTrace(6, "requested fw type = %s expected protocol = %d", name.c_str(), protocol);
    else
        DebugTrace(6, "requested fw type = %s", name.c_str());
    const bool loaded = LoadPair(name.c_str());
    if (loaded) {
        DebugMessage("Loaded firmware.", DBG_INIT);
        if (byRevision) loadedRevision_ = revision;
    }
    device_.ChooseProtocol(revision, protocol);
    return loaded;
}

bool FirmwareLoader::LoadPair(const char* name) {
    if (!name || !*name) return false;
    if (!device_.Reopen()) return false;
    const std::string base = name;
    // The library's own images, straight from its module.
    auto obj = FirmwareResource((base + ".obj").c_str());
    auto fix = FirmwareResource((base + ".fix").c_str());
    if (!obj.empty() && !fix.empty()) return DownloadObjFix(obj, fix) == kDownloadDone;
    // Else beside the host program, then in the library's folder.
    for (const std::string& folder : {firmware_files::ProgramFolder(), firmware_files::LibraryFolder()}) {
        if (folder.empty()) continue;
        if (DownloadObjFix((folder + base).c_str()) == kDownloadDone) return true;
    }
    return false;
}

bool FirmwareLoader::LoadBaseFirmware(const char* fileName) {
    if (!fileName || !*fileName) return false;
    auto image = FirmwareResource(fileName);
    if (!image.empty()) return WriteBaseImage(image);
    for (const std::string& folder : {firmware_files::ProgramFolder(), firmware_files::LibraryFolder()}) {
        if (folder.empty()) continue;
        std::vector<std::uint8_t> bytes;
        if (ReadWhole(folder + fileName, ovxusb::kBaseImageLimit, bytes) != ReadResult::Read) continue;
        if (WriteBaseImage(bytes)) return true;
    }
    return false;
}

}  // namespace ovxdi
