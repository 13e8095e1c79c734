#pragma once
// Firmware download: the sensor firmware (an .obj/.fix pair) that the
// remote's resident loader takes whenever the remote reports none loaded,
// the wireless base station's whole image sent word by word, and the reset
// of the remote when the loader goes away.
//
// Images come from the library's FILE resources first, read straight from
// the module; files (beside the host program, then in the library's folder)
// are read whole into memory before anything is sent. Nothing is ever
// downloaded from a fixed name in the shared temporary folder.

#include <ovxusb/firmware_files.h>
#include <ovxusb/firmware_loader.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace ovxdi {

class UsbDevice;

// The loader's packets, streams and results, and the private temporary
// folder, are the transport's (shared with the service programs).
using ovxusb::BuildLoaderPacket;
using ovxusb::DownloadResult;
using ovxusb::kDownloadBadObj;
using ovxusb::kDownloadDone;
using ovxusb::kDownloadFixFailed;
using ovxusb::kDownloadNoFix;
using ovxusb::kDownloadNoObj;
using ovxusb::kDownloadObjFailed;
using ovxusb::kDownloadStartFailed;
using ovxusb::kLoaderPacketMagic;
using ovxusb::kLoaderPacketMaxContent;
using ovxusb::kLoaderPacketOverhead;
using ovxusb::kStreamFix;
using ovxusb::kStreamReadBack;
using ovxusb::kStreamStart;
using ovxusb::kStreamWords;
using ovxusb::ParseObjImage;
using ovxusb::PrivateTempFolder;

// Sensor firmware base name for a technology and the remote's revision byte
// ("vlsta34", "vlstdrv", ...); empty for a technology without firmware.
// `byRevision` (optional) tells whether the name carries the revision.
std::string SensorFirmwareName(int technology, std::uint8_t revision, bool* byRevision = nullptr);

// The FILE resource `name` (case ignored) of the library's module; empty
// span when there is none.
std::span<const std::uint8_t> FirmwareResource(const char* name);

// Writes the FILE resource `name` of this library into folder + name (the
// folder must end in a backslash); true when the whole resource was
// written. Callers should hand it a PrivateTempFolder's path.
bool ExtractResourceToTemp(const char* folder, const char* name);

// The library's loader: the shared loader on the library's own transport,
// with the library's choice of sensor firmware and the places it takes
// images from. The device must outlive the loader: the destructor resets
// the remote through it.
class FirmwareLoader : public ovxusb::FirmwareLoader {
public:
    explicit FirmwareLoader(UsbDevice& device);

    // Chooses the sensor firmware by technology and revision, downloads it
    // and then chooses the protocol form for (revision, protocol). A
    // technology without firmware fails at once, protocol form untouched.
    // True when firmware was downloaded.
    bool LoadSensorFirmware(int technology, std::uint8_t revision, std::uint8_t protocol);

    // Downloads the pair `name`.obj/.fix: from the FILE resources, else from
    // the host program's folder, else from the library's folder. False when
    // the remote is absent or no place gave a good download.
    bool LoadPair(const char* name);

    // The base station's image `fileName`: from the FILE resources, else
    // beside the host program, else in the library's folder. Sent word by
    // word from 0xA000, then programmed. True when programmed.
    bool LoadBaseFirmware(const char* fileName);

    int LoadedRevision() const { return loadedRevision_; }
    UsbDevice& Device() const { return device_; }

private:
    int loadedRevision_ = 0;
    UsbDevice& device_;
};

}  // namespace ovxdi
