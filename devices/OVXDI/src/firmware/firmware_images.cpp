// What the firmware download reads and builds: loader packets, .obj images,
// the sensor firmware names, the library's FILE resources and files read
// whole, and the private temporary folder.
#include "firmware/firmware_images.h"

#include "core/library.h"
#include "firmware/firmware_loader.h"

#include <ovx/platform/module_seams.h>
#include <win/kernel.h>
#include <win/resources.h>

#include <cstdio>
#include <random>

#ifndef FILE_ATTRIBUTE_TEMPORARY
#define FILE_ATTRIBUTE_TEMPORARY 0x00000100
#endif

namespace ovxdi {
namespace {

std::uint32_t Le32(const std::uint8_t* at) {
    return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
           static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}

// The module that holds this code: OVXDI itself, or the program that links
// the library's code.
HMODULE LibraryModule() {
    return ovx::platform::ModuleFromAddress(reinterpret_cast<const void*>(&LibraryModule));
}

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

std::string SensorFirmwareName(int technology, std::uint8_t revision, bool* byRevision) {
    struct Names { int technology; const char* early; const char* byRevision; };
    static const Names names[] = {
        {1, "ccddrv", "ccd%x"},     {2, "apsdrv", "aps%x"},       {5, "vlstdrv", "vlsta%x"},
        {6, "vlstbdrv", "vlstb%x"}, {8, "wireldrv", "wirel%x"},   {9, "selfdrv17", "selfdrv%x"},
    };
    const bool early = revision < 0x24 || revision == 0xFF;
    if (byRevision) *byRevision = !early;
    for (const Names& n : names) {
        if (n.technology != technology) continue;
        if (early) return n.early;
        char name[32];
        std::snprintf(name, sizeof name, n.byRevision, static_cast<unsigned>(revision));
        return name;
    }
    return {};
}

std::span<const std::uint8_t> FirmwareResource(const char* name) {
    if (!name || !*name) return {};
    HMODULE module = LibraryModule();
    HRSRC resource = FindResourceA(module, name, "FILE");
    if (!resource) return {};
    HGLOBAL loaded = LoadResource(module, resource);
    const void* data = loaded ? LockResource(loaded) : nullptr;
    DWORD size = SizeofResource(module, resource);
    if (!data || size == 0) return {};
    return {static_cast<const std::uint8_t*>(data), size};
}

bool ExtractResourceToTemp(const char* folder, const char* name) {
    if (!folder || !name || !*folder || !*name) return false;
    std::string path = folder;
    if (path.back() != '\\') return false;
    // The name is a resource name, never a path of its own.
    std::string file = name;
    if (file.find_first_of("\\/:") != std::string::npos || file == "." || file == "..") return false;
    auto image = FirmwareResource(name);
    if (image.empty()) return false;
    path += file;
    HANDLE out = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_TEMPORARY, nullptr);
    if (out == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    BOOL good = WriteFile(out, image.data(), static_cast<DWORD>(image.size()), &written, nullptr);
    CloseHandle(out);
    return good && written == image.size();
}

PrivateTempFolder::PrivateTempFolder() {
    char temp[MAX_PATH + 1] = {};
    DWORD length = GetTempPathA(sizeof temp, temp);
    if (length == 0 || length >= sizeof temp) return;
    std::random_device entropy;
    for (int attempt = 0; attempt < 64; ++attempt) {
        char name[64];
        std::snprintf(name, sizeof name, "ovxdi-%lu-%08x%08x\\", static_cast<unsigned long>(GetCurrentProcessId()),
                      entropy(), entropy());
        std::string candidate = std::string(temp, length) + name;
        // Made afresh or not at all: an existing folder (someone else's)
        // is never taken over.
        if (CreateDirectoryA(candidate.substr(0, candidate.size() - 1).c_str(), nullptr)) {
            path_ = candidate;
            return;
        }
    }
}

PrivateTempFolder::~PrivateTempFolder() {
    if (path_.empty()) return;
    WIN32_FIND_DATAA found{};
    HANDLE find = FindFirstFileA((path_ + "*").c_str(), &found);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            std::string entry = found.cFileName;
            if (entry != "." && entry != ".." && !(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                DeleteFileA((path_ + entry).c_str());
        } while (FindNextFileA(find, &found));
        FindClose(find);
    }
    RemoveDirectoryA(path_.substr(0, path_.size() - 1).c_str());
}

namespace firmware_files {

ReadResult ReadWhole(const std::string& path, std::size_t limit, std::vector<std::uint8_t>& bytes) {
    bytes.clear();
    HANDLE in = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
    if (in == INVALID_HANDLE_VALUE) return ReadResult::Missing;
    DWORD high = 0;
    DWORD size = GetFileSize(in, &high);
    ReadResult result = ReadResult::Read;
    if (size == INVALID_FILE_SIZE || high != 0 || size > limit) {
        result = ReadResult::TooLarge;
    } else {
        bytes.resize(size);
        DWORD read = 0;
        if (size && (!ReadFile(in, bytes.data(), size, &read, nullptr) || read != size)) {
            bytes.clear();
            result = ReadResult::Failed;
        }
    }
    CloseHandle(in);
    return result;
}

std::string ProgramFolder() { return ModuleFolder(nullptr); }
std::string LibraryFolder() { return ModuleFolder(LibraryModule()); }

}  // namespace firmware_files
}  // namespace ovxdi
