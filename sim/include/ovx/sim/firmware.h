#pragma once
// The project's own synthetic firmware images, with the names and sizes
// the system gives them. Their contents carry what the simulated remote
// needs to know: what kind of firmware they are, for which sensor
// technology and for which revision; the rest is filler.
//
// Remote images (".bin", flashed from address 0x8002): "OVXF", kind,
// revision byte (two hex digits read as decimal), then filler.
// Sensor firmware (".obj" words, the payload of the loader's word stream):
// 16-bit words 0x4653, kind, technology, revision, then filler. The .obj
// file wraps the words as the loader reads them (u32 0, u32 byte count,
// one u32 per word); the .fix file is filler bytes.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace ovx::sim {

enum class FirmwareKind : std::uint8_t { Remote = 1, Boot = 2, Base = 3, Sensor = 4, Loader = 5 };

struct FirmwareFile {
    std::string name;
    std::vector<std::uint8_t> bytes;
};

// The remote's resident firmware images are 2047 bytes; the base
// station's 4096.
inline constexpr std::size_t kRemoteImageSize = 2047;
inline constexpr std::size_t kBaseImageSize = 4096;

std::vector<std::uint8_t> RemoteImage(FirmwareKind kind, std::uint8_t revision, std::size_t size);

struct RemoteImageInfo {
    FirmwareKind kind;
    std::uint8_t revision;
    std::uint16_t productId;  // what the remote enumerates as once it runs
};
std::optional<RemoteImageInfo> ReadRemoteImage(std::span<const std::uint8_t> image);

// Sensor firmware words for a technology (0 with FirmwareKind::Loader) and
// revision (0: any revision), `byteCount` bytes.
std::vector<std::uint8_t> SensorWords(FirmwareKind kind, int technology, std::uint8_t revision,
                                      std::size_t byteCount);
struct SensorWordsInfo {
    FirmwareKind kind;
    int technology;
    std::uint8_t revision;
};
std::optional<SensorWordsInfo> ReadSensorWords(std::span<const std::uint8_t> words);

// The .obj file around the words, and a .fix file of `size` bytes.
std::vector<std::uint8_t> ObjFile(std::span<const std::uint8_t> words);
std::vector<std::uint8_t> FixFile(int technology, std::uint8_t revision, std::size_t size);

// The firmware files the driver-interface library carries as FILE
// resources, with their names and sizes.
std::vector<FirmwareFile> ResourceFirmware();
// One image by file name (case ignored): the resource names, "initfw%d.bin"
// for revisions 19 to 99, "initboot.bin", and the sensor firmware pairs
// the library does not carry, "<base>.obj" / "<base>.fix" with the bases
// "ccd%x", "aps%x", "vlsta%x", "vlstb%x", "wirel%x", "selfdrv%x" (revision
// in hexadecimal) and "ccddrv", "apsdrv", "vlstdrv", "vlstbdrv",
// "wireldrv", "selfdrv17" (for any revision); nothing for another name.
std::optional<FirmwareFile> FirmwareNamed(const std::string& name);

}  // namespace ovx::sim
