// Synthetic firmware images.
#include <ovx/sim/firmware.h>

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace ovx::sim {

namespace {

// Deterministic byte pattern for position i and a seed, used by every generator below for the
// bytes its header leaves; for example seed 0 gives 131 at i = 1 and 262 & 0xFF = 6 at i = 2.
std::uint8_t Filler(std::size_t i, unsigned seed) { return static_cast<std::uint8_t>((i * 131 + seed * 29 + (i >> 7)) & 0xFF); }

// Lowercases byte by byte through unsigned char, so bytes above 127 reach tolower without a
// negative value; all name matching below goes through it.
std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Revision 34 is written 0x34.
std::uint8_t RevisionByte(int decimal) { return static_cast<std::uint8_t>((decimal / 10) * 16 + decimal % 10); }

// What a sensor firmware file name yields: the technology number, the revision byte and whether it
// names the .obj or the .fix half.
struct SensorPairName {
    int technology;
    std::uint8_t revision;  // 0: for any revision
    bool obj;
};

// "<base>.obj" or "<base>.fix" of a sensor firmware pair: the names for
// old revisions ("ccddrv", ...) or a base followed by the revision in
// hexadecimal ("ccd34", ...).
std::optional<SensorPairName> SensorPairNamed(const std::string& lower) {
    // The shortest name accepted is one base character plus the four-character extension.
    if (lower.size() < 5) return std::nullopt;
    std::string extension = lower.substr(lower.size() - 4);
    if (extension != ".obj" && extension != ".fix") return std::nullopt;
    std::string base = lower.substr(0, lower.size() - 4);
    bool obj = extension == ".obj";
    struct Fixed {
        const char* name;
        int technology;
    };
    static const Fixed kFixed[] = {{"ccddrv", 1}, {"apsdrv", 2},   {"vlstdrv", 5},
                                   {"vlstbdrv", 6}, {"wireldrv", 8}, {"selfdrv17", 9}};
    // Exact names are tried first, so "selfdrv17" gets revision 0 (any revision) here, although
    // the "selfdrv" stem below would read it as revision 0x17.
    for (const Fixed& fixed : kFixed)
        if (base == fixed.name) return SensorPairName{fixed.technology, 0, obj};
    // The first stem that the base starts with and that leaves one or two characters decides: if
    // those are not hexadecimal the name is refused without trying the other stems.
    static const Fixed kByRevision[] = {{"vlsta", 5}, {"vlstb", 6}, {"selfdrv", 9}, {"wirel", 8}, {"ccd", 1}, {"aps", 2}};
    for (const Fixed& prefix : kByRevision) {
        std::string stem = prefix.name;
        // The base must be one or two characters longer than the stem: "ccd3" and "ccd34" pass,
        // "ccd" and "ccd345" do not.
        if (base.size() <= stem.size() || base.size() > stem.size() + 2 || base.compare(0, stem.size(), stem) != 0)
            continue;
        std::string digits = base.substr(stem.size());
        if (!std::all_of(digits.begin(), digits.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }))
            return std::nullopt;
        // For example "vlstb34.fix" gives technology 6, revision 0x34 and obj false; "ccd0" gives
        // revision 0, the same as the fixed names.
        return SensorPairName{prefix.technology, static_cast<std::uint8_t>(std::stoul(digits, nullptr, 16)), obj};
    }
    return std::nullopt;
}

}  // namespace

// Filler bytes for the whole image, then the six-byte header: the signature 'O', 'V', 'X', 'F',
// the kind and the revision. An image shorter than six bytes gets only the header bytes that fit,
// so ReadRemoteImage refuses it.
std::vector<std::uint8_t> RemoteImage(FirmwareKind kind, std::uint8_t revision, std::size_t size) {
    std::vector<std::uint8_t> image(size);
    for (std::size_t i = 0; i < size; ++i) image[i] = Filler(i, revision + 256u * static_cast<unsigned>(kind));
    const std::uint8_t head[6] = {'O', 'V', 'X', 'F', static_cast<std::uint8_t>(kind), revision};
    for (std::size_t i = 0; i < 6 && i < size; ++i) image[i] = head[i];
    return image;
}

std::optional<RemoteImageInfo> ReadRemoteImage(std::span<const std::uint8_t> image) {
    // Needs the signature and both header bytes; a kind byte that is neither Remote nor Boot (Base
    // included) yields nothing, so the remote's StartProgram refuses such an image.
    if (image.size() < 6 || image[0] != 'O' || image[1] != 'V' || image[2] != 'X' || image[3] != 'F') return std::nullopt;
    auto kind = static_cast<FirmwareKind>(image[4]);
    // A boot image runs as the remote with obsolete firmware.
    if (kind == FirmwareKind::Remote) return RemoteImageInfo{kind, image[5], 0xFFF4};
    if (kind == FirmwareKind::Boot) return RemoteImageInfo{kind, image[5], 0xFFF0};
    return std::nullopt;
}

// Filler bytes seeded from technology, revision and kind, then four little-endian 16-bit header
// words: the marker 0x4653, kind, technology and revision. A header word goes in only if both its
// bytes fit: with byteCount 5 only the first two words are written.
std::vector<std::uint8_t> SensorWords(FirmwareKind kind, int technology, std::uint8_t revision, std::size_t byteCount) {
    std::vector<std::uint8_t> words(byteCount);
    unsigned seed = static_cast<unsigned>(technology) * 7 + revision + 256u * static_cast<unsigned>(kind);
    for (std::size_t i = 0; i < byteCount; ++i) words[i] = Filler(i, seed);
    const std::uint16_t head[4] = {0x4653, static_cast<std::uint16_t>(kind), static_cast<std::uint16_t>(technology),
                                   revision};
    for (std::size_t i = 0; i < 4 && 2 * i + 1 < byteCount; ++i) {
        words[2 * i] = static_cast<std::uint8_t>(head[i]);
        words[2 * i + 1] = static_cast<std::uint8_t>(head[i] >> 8);
    }
    return words;
}

std::optional<SensorWordsInfo> ReadSensorWords(std::span<const std::uint8_t> words) {
    // Eight bytes hold the four header words; a word(3) above 0xFF cannot be a revision byte.
    if (words.size() < 8) return std::nullopt;
    auto word = [&](int i) { return static_cast<std::uint16_t>(words[2 * i] | words[2 * i + 1] << 8); };
    if (word(0) != 0x4653 || word(3) > 0xFF) return std::nullopt;
    auto kind = static_cast<FirmwareKind>(word(1));
    // Only sensor and loader words are accepted; the remote runs loader words as firmware state 15
    // and checks sensor words against its own sensor.
    if (kind != FirmwareKind::Sensor && kind != FirmwareKind::Loader) return std::nullopt;
    return SensorWordsInfo{kind, word(2), static_cast<std::uint8_t>(word(3))};
}

std::vector<std::uint8_t> ObjFile(std::span<const std::uint8_t> words) {
    // Eight-byte header: bytes 0 to 3 stay zero and bytes 4 to 7 hold words.size(), the byte count
    // rather than the word count, little-endian.
    std::vector<std::uint8_t> file(8, 0);
    std::uint32_t count = static_cast<std::uint32_t>(words.size());
    for (int i = 0; i < 4; ++i) file[4 + i] = static_cast<std::uint8_t>(count >> (8 * i));
    // Each two-byte word becomes four bytes and an odd last byte is dropped: six input bytes give
    // 8 + 3 × 4 = 20 bytes with 6 in the header.
    for (std::size_t i = 0; i + 1 < words.size(); i += 2) {
        // One u32 per word; the upper half is the word's address in the
        // sensor's memory, which the loader leaves out.
        std::uint32_t address = static_cast<std::uint32_t>(i / 2);
        const std::uint8_t value[4] = {words[i], words[i + 1], static_cast<std::uint8_t>(address),
                                       static_cast<std::uint8_t>(address >> 8)};
        file.insert(file.end(), value, value + 4);
    }
    return file;
}

// Filler bytes only, with no header, seeded differently from SensorWords for the same technology
// and revision.
std::vector<std::uint8_t> FixFile(int technology, std::uint8_t revision, std::size_t size) {
    std::vector<std::uint8_t> fix(size);
    for (std::size_t i = 0; i < size; ++i) fix[i] = Filler(i, static_cast<unsigned>(technology) * 13 + revision + 7);
    return fix;
}

// The files the library carries, rebuilt on every call: the base image, the revision 0x34 remote
// image, then an .obj and a .fix for each entry of pairs, in that order.
std::vector<FirmwareFile> ResourceFirmware() {
    std::vector<FirmwareFile> files;
    files.push_back({"OVXBASE.BIN", [] {
                         auto image = RemoteImage(FirmwareKind::Base, 0x34, kBaseImageSize);
                         return image;
                     }()});
    files.push_back({"INITFW34.BIN", RemoteImage(FirmwareKind::Remote, 0x34, kRemoteImageSize)});
    struct Pair {
        const char* base;
        FirmwareKind kind;
        int technology;
        std::uint8_t revision;
        std::size_t objSize, fixSize;
    };
    const Pair pairs[] = {
        {"VLSTA34", FirmwareKind::Sensor, 5, 0x34, 3180, 260},
        {"VLSTB34", FirmwareKind::Sensor, 6, 0x34, 3192, 262},
        {"SELFDRV34", FirmwareKind::Sensor, 9, 0x34, 3628, 328},
        {"QTUDRAM", FirmwareKind::Loader, 0, 0, 1068, 84},
    };
    for (const Pair& pair : pairs) {
        // An .obj file of S bytes holds (S - 8) / 4 words.
        std::size_t byteCount = (pair.objSize - 8) / 4 * 2;
        auto words = SensorWords(pair.kind, pair.technology, pair.revision, byteCount);
        files.push_back({std::string(pair.base) + ".OBJ", ObjFile(words)});
        files.push_back({std::string(pair.base) + ".FIX", FixFile(pair.technology, pair.revision, pair.fixSize)});
    }
    return files;
}

// Case-insensitive lookup in which library files win: "vlsta34.obj" gives the 3180-byte library
// file under its own spelling, not the generic 2008-byte one; generated files carry the name as
// asked.
std::optional<FirmwareFile> FirmwareNamed(const std::string& name) {
    std::string lower = Lower(name);
    for (auto& file : ResourceFirmware())
        if (Lower(file.name) == lower) return file;
    if (lower == "initboot.bin") return FirmwareFile{name, RemoteImage(FirmwareKind::Boot, 0x17, kRemoteImageSize)};
    if (auto pair = SensorPairNamed(lower)) {
        // Pairs the library does not carry (the hosts look for them as
        // files): 2008-byte .obj, 200-byte .fix.
        if (pair->obj) return FirmwareFile{name, ObjFile(SensorWords(FirmwareKind::Sensor, pair->technology, pair->revision, 1000))};
        return FirmwareFile{name, FixFile(pair->technology, pair->revision, 200)};
    }
    int revision = 0;
    char tail = 0;
    // sscanf alone accepts "initfw034.bin" or "initfw34.binx"; rebuilding the name from the number
    // refuses leading zeros, signs and trailing characters. "INITFW20.BIN" gives revision byte
    // 0x20, and revisions outside 19 to 99 give nothing.
    if (std::sscanf(lower.c_str(), "initfw%d.bi%c", &revision, &tail) == 2 && tail == 'n' &&
        lower == "initfw" + std::to_string(revision) + ".bin" && revision >= 19 && revision <= 99)
        return FirmwareFile{name, RemoteImage(FirmwareKind::Remote, RevisionByte(revision), kRemoteImageSize)};
    return std::nullopt;
}

}  // namespace ovx::sim
