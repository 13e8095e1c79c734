// The remote's loader: the read-back, the word, fix and start streams of
// an .obj/.fix download, the base station's image word by word, and the
// reset that ends every session with the remote.
#include <ovxusb/firmware_loader.h>

#include <ovxusb/firmware_files.h>

#include <ovx/kernel/user_address.h>
#include <ovx/platform/export_guard.h>
#include <win/kernel.h>

#include <algorithm>
#include <array>
#include <string>

namespace ovxusb {
namespace {

std::uint32_t Le32(const std::uint8_t* at) {
    return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
           static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}

// Largest files read: an .obj image whose words fill one packet (8 + 2 x
// the packet's content), a .fix that fills one.
constexpr std::size_t kObjFileLimit = 8 + 2 * kLoaderPacketMaxContent + 16;
constexpr std::size_t kFixFileLimit = kLoaderPacketMaxContent;
constexpr std::uint16_t kBaseImageAddress = 0xA000;
constexpr std::uint16_t kBaseProgramAddress = 0xAF00;

constexpr std::uint8_t kLoaderHeader[] = {'d'};

constexpr int kPresenceChecks = 50;
constexpr DWORD kPresenceIntervalMs = 100;

}  // namespace

std::vector<std::uint8_t> BuildLoaderPacket(std::uint8_t stream, std::span<const std::uint8_t> header,
                                            std::span<const std::uint8_t> payload) {
    const std::size_t content = header.size() + payload.size();
    if (content > kLoaderPacketMaxContent) return {};
    std::vector<std::uint8_t> packet(content + kLoaderPacketOverhead, 0);
    packet[0] = static_cast<std::uint8_t>(kLoaderPacketMagic & 0xFF);
    packet[1] = static_cast<std::uint8_t>(kLoaderPacketMagic >> 8);
    packet[2] = static_cast<std::uint8_t>(content & 0xFF);
    packet[3] = static_cast<std::uint8_t>(content >> 8);
    packet[4] = stream;
    std::copy(header.begin(), header.end(), packet.begin() + 5);
    std::copy(payload.begin(), payload.end(), packet.begin() + 5 + static_cast<std::ptrdiff_t>(header.size()));
    return packet;  // the two closing bytes are already 0
}

bool ParseObjImage(std::span<const std::uint8_t> obj, std::vector<std::uint8_t>& words) {
    words.clear();
    if (obj.size() < 8 || Le32(obj.data()) != 0) return false;
    const std::uint32_t count = Le32(obj.data() + 4);
    // The words travel in one packet after the one-byte header; each word
    // is one u32 of the file, so N bytes need 2 N bytes after the header.
    if (count == 0 || count % 2 != 0 || count > kLoaderPacketMaxContent - 1) return false;
    if (std::size_t{count} * 2 > obj.size() - 8) return false;
    words.resize(count);
    for (std::uint32_t i = 0; i < count / 2; ++i) {
        words[2 * i] = obj[8 + 4 * i];
        words[2 * i + 1] = obj[8 + 4 * i + 1];
    }
    return true;
}

FirmwareLoader::FirmwareLoader(UsbTransport& transport) : transport_(transport) {}

// The reset talks to the remote and its transport traces (the library's
// trace boxes): whatever throws on the way leaves the remote as it is, as
// nothing may leave a destructor.
FirmwareLoader::~FirmwareLoader() {
    ovx::platform::Guarded([this] { RestartRemote(); });
}

bool FirmwareLoader::ControlRequest(UsbSetupBlock& block) { return transport_.Control(block); }

// A vendor request without data stage (0x40) and no bulk read after it.
bool FirmwareLoader::BareRequest(std::uint8_t request, std::uint16_t value, std::uint16_t index) {
    UsbSetupBlock block{0x40, request, value, index, 0, 0};
    return ControlRequest(block);
}

int FirmwareLoader::DownloadObjFix(const char* path) {
    ReadBack();  // its answer is not used; the loader expects it first
    if (!path) return kDownloadNoObj;
    const std::string base = path;
    std::vector<std::uint8_t> obj, fix;
    // Both files are read whole before anything goes to the remote; a file
    // too large for its packet is refused as the packet would refuse it.
    const ReadResult objRead = ReadWhole(base + ".obj", kObjFileLimit, obj);
    if (objRead == ReadResult::Missing || objRead == ReadResult::Failed) return kDownloadNoObj;
    const ReadResult fixRead = ReadWhole(base + ".fix", kFixFileLimit, fix);
    if (fixRead == ReadResult::Missing || fixRead == ReadResult::Failed) return kDownloadNoFix;
    if (objRead == ReadResult::TooLarge) return kDownloadBadObj;
    if (fixRead == ReadResult::TooLarge) return kDownloadFixFailed;
    return SendObjFix(obj, fix);
}

int FirmwareLoader::DownloadObjFix(std::span<const std::uint8_t> obj, std::span<const std::uint8_t> fix, bool haveObj,
                                   bool haveFix) {
    ReadBack();
    if (!haveObj) return kDownloadNoObj;
    if (!haveFix) return kDownloadNoFix;
    return SendObjFix(obj, fix);
}

int FirmwareLoader::SendObjFix(std::span<const std::uint8_t> obj, std::span<const std::uint8_t> fix) {
    std::vector<std::uint8_t> words;
    if (!ParseObjImage(obj, words)) return kDownloadBadObj;
    // A fix stream that a packet cannot carry is refused before the words go.
    if (fix.size() > kLoaderPacketMaxContent - sizeof kLoaderHeader) return kDownloadFixFailed;
    if (!SendPacket(kStreamWords, kLoaderHeader, sizeof kLoaderHeader, words.data(), words.size()))
        return kDownloadObjFailed;
    if (!fix.empty() &&
        !SendPacket(kStreamFix, kLoaderHeader, sizeof kLoaderHeader, fix.data(), fix.size()))
        return kDownloadFixFailed;
    if (!SendPacket(kStreamStart, kLoaderHeader, sizeof kLoaderHeader, nullptr, 0)) return kDownloadStartFailed;
    return kDownloadDone;
}

bool FirmwareLoader::SendPacket(std::uint8_t stream, const std::uint8_t* header, std::size_t headerLength,
                                const std::uint8_t* payload, std::size_t payloadLength) {
    if (!header) headerLength = 0;
    if (!payload) payloadLength = 0;
    if (headerLength + payloadLength == 0) return true;  // nothing to carry: not sent
    std::vector<std::uint8_t> packet =
        BuildLoaderPacket(stream, {header, headerLength}, {payload, payloadLength});
    if (packet.empty()) return false;
    UsbSetupBlock block{0x40, REQ_LOADER_STREAM, stream, 0, static_cast<WORD>(packet.size()),
                        ovx::kernel::UserDataAddress(packet.data())};
    return ControlRequest(block);
}

bool FirmwareLoader::ReadBack() {
    // Header "S" and two zero bytes (three: the address is not taken from
    // them), payload 0x2FFFC: the address read is its low 16 bits.
    const std::uint32_t payload = 0x2FFFC;
    const std::uint16_t address = static_cast<std::uint16_t>(payload & 0xFFFF);
    std::array<std::uint8_t, 2> reply{};
    UsbSetupBlock block{0xC0, REQ_LOADER_STREAM, kStreamReadBack, address, 2,
                        ovx::kernel::UserDataAddress(reply.data())};
    const bool good = ControlRequest(block);
    if (good) readBack_ = static_cast<std::uint16_t>(reply[0] | reply[1] << 8);
    return good;
}

bool FirmwareLoader::WriteBaseImage(std::span<const std::uint8_t> image) {
    // Whole words only (the last word of an odd image would take a byte
    // from beyond it), and no address past 0xFFFF.
    if (image.empty() || image.size() % 2 != 0 || image.size() > kBaseImageLimit) return false;
    if (!transport_.Reopen()) return false;
    std::uint16_t address = kBaseImageAddress;
    for (std::size_t i = 0; i < image.size(); i += 2, address = static_cast<std::uint16_t>(address + 2)) {
        const std::uint16_t word = static_cast<std::uint16_t>(image[i] | image[i + 1] << 8);
        if (!BareRequest(REQ_WRITE_WORD, word, address)) return false;
    }
    const bool programmed = BareRequest(REQ_PROGRAM, 0, kBaseProgramAddress);
    baseFirmwareLoaded_ = programmed ? 1 : 0;
    return programmed;
}

bool FirmwareLoader::WaitPresence(bool present) {
    for (int i = 0; i < kPresenceChecks; ++i) {
        if (transport_.Reopen() == present) return true;
        Sleep(kPresenceIntervalMs);
    }
    return transport_.Reopen() == present;
}

void FirmwareLoader::RestartRemote() {
    // A base station without its firmware is left alone, and a remote that
    // is not there gets no reset: neither is waited for.
    if (baseStationMode_ && !baseFirmwareLoaded_) return;
    if (!transport_.Reopen()) return;
    if (baseStationMode_)
        BareRequest(REQ_RESET, 0, 0);
    else
        transport_.Send(REQ_RESET, 0, 0, nullptr, 0);  // its reply never comes: the remote is gone
    // The remote leaves the bus while it restarts and arrives again.
    WaitPresence(false);
    WaitPresence(true);
}

}  // namespace ovxusb
