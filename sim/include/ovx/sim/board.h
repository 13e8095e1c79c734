#pragma once
// The legacy interface board, as its kernel driver answers the host: one
// device reached as "\\.\OVXBOARD" (the NT driver) and "\\.\OVXBOARD.VXD"
// (the virtual device driver of older systems), served by the kernel host
// when the module ovxboard.so lies beside it. Its device-control codes
// (device type 0x22, function 0x800 onwards) take the caller's port as a
// 32-bit integer and answer with the sizes below; every request is logged
// and every parameter block kept, for a test to read back.
//
//   0x222000  acquire (virtual device driver): 36-byte block in; the 4-byte
//             output holds the address of the image buffer, which is filled
//             with the block's buffer length of bytes
//   0x222002  acquire: 36-byte block in; the image is the output
//   0x222008  power on     0x22200C  power off     0x222010  reset    (1 byte out)
//   0x222014  serial number (u32)   0x222018  foot pedal (1 byte)
//   0x22201C  hardware type (u32)   0x222028  sensor technology (u32)
//   0x222024  identification: the 46-byte record, no input
//   0x22202C  set parameters: 36-byte block in, 4 bytes out
//
// The image: 16-bit little-endian samples, sample k = (k * 7 + seed) & 0xFFF.
//
// Commands (KernelControl::CallBoard), each answering "ok", a value, or
// "error ...":
//   insert [KEY=VALUE ...]  the board is there (it opens); settings start
//                           from their defaults, then the keys
//   remove                  no board: opens fail with "not found"
//   set KEY=VALUE ...       change settings
//   requests                the requests so far, one a line: "0x222010 port=776"
//                           (no port for the codes that take none)
//   blocks                  the parameter blocks so far, one a line:
//                           "0x22202C" and the 36 bytes in hex
//   clear                   forget requests and blocks
// Keys (numbers decimal or 0x..):
//   hardware    hardware type (default 3)
//   serial      serial number (default 2004711)
//   technology  sensor technology (default 5)
//   pedal       the pedal byte (default 0xFF)
//   type        the identification's sensor-type byte (default 0xA0: type code 10)
//   redirect    the identification's redirect type code (default 0)
//   width, height  the identification's frame size (default 64 x 48)
//   seed        the image's seed (default 0)
//   fail        a code the board refuses (default none; "fail=none" clears)

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ovx::sim {

inline constexpr std::uint16_t BoardImageSample(std::size_t k, std::uint16_t seed) {
    return static_cast<std::uint16_t>((k * 7 + seed) & 0xFFF);
}

// The board's answers, independent of how requests reach it.
class BoardModel {
public:
    BoardModel();

    // The text commands above.
    std::string Call(const std::string& command);
    bool Present();

    // One device-control request. `image` is the caller's image buffer of the
    // virtual device driver's acquisition (null otherwise). Returns an
    // NTSTATUS; `information` the output bytes.
    std::int32_t Control(std::uint32_t code, const void* input, std::uint32_t inputLength, void* output,
                         std::uint32_t outputLength, void* image, std::uint32_t imageLength,
                         std::uint32_t* information);

private:
    struct Settings {
        std::uint32_t hardware = 3;
        std::uint32_t serial = 2004711;
        std::uint32_t technology = 5;
        std::uint8_t pedal = 0xFF;
        std::uint8_t type = 0xA0;
        std::uint8_t redirect = 0;
        std::uint16_t width = 64;
        std::uint16_t height = 48;
        std::uint16_t seed = 0;
        std::uint32_t fail = 0;
    };
    bool Apply(const std::vector<std::string>& words, std::size_t first, std::string* error);
    void FillImage(std::uint8_t* bytes, std::size_t length) const;

    std::mutex mutex_;
    bool present_ = false;
    Settings settings_;
    std::vector<std::string> requests_;
    std::vector<std::string> blocks_;
};

}  // namespace ovx::sim
