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

#include <usbovx/usbovx_ioctl.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace ovxdi {

class UsbDevice;

// Results of DownloadObjFix.
enum DownloadResult : int {
    kDownloadDone = 0,
    kDownloadNoObj = 1,        // no .obj file
    kDownloadNoFix = 2,        // no .fix file
    kDownloadBadObj = 3,       // a refused .obj (header, byte count, size) or no memory
    kDownloadObjFailed = 4,    // the word stream (2) failed
    kDownloadFixFailed = 5,    // the fix stream (3) failed
    kDownloadStartFailed = 6,  // the start stream (6) failed
};

// Loader stream types.
inline constexpr std::uint8_t kStreamWords = 2;
inline constexpr std::uint8_t kStreamFix = 3;
inline constexpr std::uint8_t kStreamStart = 6;
inline constexpr std::uint8_t kStreamReadBack = 7;
inline constexpr std::uint16_t kLoaderPacketMagic = 0xC3B6;
// Bytes a packet adds around its header and payload: magic, length, stream
// type before, two zero bytes after.
inline constexpr std::size_t kLoaderPacketOverhead = 7;
// Largest header + payload a packet carries: both its length field and the
// request's wLength (header + payload + 7) are 16 bits.
inline constexpr std::size_t kLoaderPacketMaxContent = 0xFFFF - kLoaderPacketOverhead;

// The bytes of a LoaderPacket: u16 0xC3B6, u16 header + payload length,
// stream type, header, payload, u16 0. Empty when header + payload exceed
// kLoaderPacketMaxContent.
std::vector<std::uint8_t> BuildLoaderPacket(std::uint8_t stream, std::span<const std::uint8_t> header,
                                            std::span<const std::uint8_t> payload);

// The firmware words of an .obj image (u32 0, u32 byte count N, then N / 2
// u32 values whose low 16 bits are the words), as N little-endian bytes.
// False for a first u32 other than 0, N of 0, odd N, N larger than the file
// or than a packet carries.
bool ParseObjImage(std::span<const std::uint8_t> obj, std::vector<std::uint8_t>& words);

// Sensor firmware base name for a technology and the remote's revision byte
// ("vlsta34", "vlstdrv", ...); empty for a technology without firmware.
// `byRevision` (optional) tells whether the name carries the revision.
std::string SensorFirmwareName(int technology, std::uint8_t revision, bool* byRevision = nullptr);

// A folder of its own under the temporary folder, under a name nobody can
// foresee and made afresh (never an existing folder taken over), removed
// with its contents on destruction. Path() ends in a backslash (Windows
// form); empty when it could not be made.
class PrivateTempFolder {
public:
    PrivateTempFolder();
    ~PrivateTempFolder();
    PrivateTempFolder(const PrivateTempFolder&) = delete;
    PrivateTempFolder& operator=(const PrivateTempFolder&) = delete;
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

// The FILE resource `name` (case ignored) of the library's module; empty
// span when there is none.
std::span<const std::uint8_t> FirmwareResource(const char* name);

// Writes the FILE resource `name` of this library into folder + name (the
// folder must end in a backslash); true when the whole resource was
// written. Callers should hand it a PrivateTempFolder's path.
bool ExtractResourceToTemp(const char* folder, const char* name);

// The device must outlive the loader: the destructor resets the remote
// through it.
class FirmwareLoader {
public:
    explicit FirmwareLoader(UsbDevice& device);
    // Resets the remote and waits (up to 50 x 100 ms) for it to leave and
    // (up to 50 x 100 ms) to come back: RestartRemote. Without a remote, or
    // in base-station mode before the base firmware was loaded, nothing is
    // sent and nothing waited for.
    virtual ~FirmwareLoader();
    FirmwareLoader(const FirmwareLoader&) = delete;
    FirmwareLoader& operator=(const FirmwareLoader&) = delete;

    virtual void SetBaseStationMode(std::uint8_t on) { baseStationMode_ = on; }
    virtual std::uint8_t GetBaseStationMode() const { return baseStationMode_; }

    // Chooses the sensor firmware by technology and revision, downloads it
    // and then chooses the protocol form for (revision, protocol). A
    // technology without firmware fails at once, protocol form untouched.
    // True when firmware was downloaded.
    bool LoadSensorFirmware(int technology, std::uint8_t revision, std::uint8_t protocol);

    // Downloads the pair `name`.obj/.fix: from the FILE resources, else from
    // the host program's folder, else from the library's folder. False when
    // the remote is absent or no place gave a good download.
    bool LoadPair(const char* name);

    // Downloads path + ".obj" and path + ".fix" (path in Windows form).
    // Returns a DownloadResult.
    int DownloadObjFix(const char* path);
    // The same from images in memory (null span: the file is missing).
    int DownloadObjFix(std::span<const std::uint8_t> obj, std::span<const std::uint8_t> fix,
                       bool haveObj = true, bool haveFix = true);

    // One REQ_LOADER_STREAM OUT request carrying a LoaderPacket; true
    // without sending anything for an empty header and payload; false for
    // contents a packet cannot carry.
    bool SendPacket(std::uint8_t stream, const std::uint8_t* header, std::size_t headerLength,
                    const std::uint8_t* payload, std::size_t payloadLength);

    // The read-back of the word at 0xFFFC (stream 7, 2 bytes back); sent at
    // the start of every .obj/.fix download, its answer unused.
    bool ReadBack();
    // The two bytes the last ReadBack received.
    std::uint16_t ReadBackWord() const { return readBack_; }

    // The base station's image `fileName`: from the FILE resources, else
    // beside the host program, else in the library's folder. Sent word by
    // word from 0xA000, then programmed. True when programmed.
    bool LoadBaseFirmware(const char* fileName);
    // Sends one image from memory (even length, at most 0x10000 bytes).
    bool WriteBaseImage(std::span<const std::uint8_t> image);

    // What the destructor does (callable once more on its own).
    void RestartRemote();

    int LoadedRevision() const { return loadedRevision_; }
    bool BaseFirmwareLoaded() const { return baseFirmwareLoaded_ != 0; }
    UsbDevice& Device() const { return device_; }

protected:
    // Every control request of the loader goes through here to the device
    // (tests look at or interfere with single requests).
    virtual bool ControlRequest(UsbSetupBlock& block);

private:
    bool WaitPresence(bool present);
    bool BareRequest(std::uint8_t request, std::uint16_t value, std::uint16_t index);
    int SendObjFix(std::span<const std::uint8_t> obj, std::span<const std::uint8_t> fix);

    int loadedRevision_ = 0;
    UsbDevice& device_;
    std::uint8_t baseStationMode_ = 0;
    std::uint8_t baseFirmwareLoaded_ = 0;
    std::uint16_t readBack_ = 0;
};

}  // namespace ovxdi
