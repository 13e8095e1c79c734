// Helpers of the toolkit's tests: a private scratch folder, file bytes,
// little-endian stream building and running the peer tools.
#pragma once

#include "dicom/DicomDataSet.h"

#include <cstdint>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <sys/wait.h>
#include <string>
#include <vector>

namespace dicomtest {

using Bytes = std::vector<std::uint8_t>;

class ScratchDir {
public:
    ScratchDir()
    {
        std::random_device random;
        // OVX_ROOT is used as the base only when set and non-empty; otherwise the system temporary
        // directory is.
        const char* root = std::getenv("OVX_ROOT");
        const std::filesystem::path base = root && *root ? std::filesystem::path(root)
                                                         : std::filesystem::temp_directory_path();
        // Two random numbers in the name keep concurrent test runs from sharing one folder.
        path_ = base / ("dicomtest-" + std::to_string(random()) + std::to_string(random()));
        std::filesystem::create_directories(path_);
    }
    ~ScratchDir()
    {
        // Any value of OVX_KEEP_SCRATCH, even empty, keeps the folder.
        if (std::getenv("OVX_KEEP_SCRATCH"))  // for looking at the peers' files by hand
            return;
        std::error_code ignored;
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::filesystem::remove_all(path_, ignored);
    }
    // Full path of a file inside the scratch folder; the file itself is not created.
    std::string File(const std::string& name) const { return (path_ / name).string(); }
    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_;
};

inline Bytes ReadBytes(const std::string& file)
{
    // A file that cannot be opened yields no bytes.
    std::ifstream in(file, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::string& file, const Bytes& bytes)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::string ToString(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Builds raw DICOM streams byte by byte, independent of the code under test.
class StreamBuilder {
public:
    // The byte order is fixed at construction and used by every multi-byte write.
    explicit StreamBuilder(bool bigEndian = false) : big_(bigEndian) {}
    StreamBuilder& U8(std::uint8_t v) { bytes.push_back(v); return *this; }
    StreamBuilder& U16(std::uint16_t v)
    {
        // Big endian puts the high byte first, little endian the low byte.
        if (big_) { U8(v >> 8); U8(v & 0xFF); } else { U8(v & 0xFF); U8(v >> 8); }
        return *this;
    }
    StreamBuilder& U32(std::uint32_t v)
    {
        // Built from two U16 writes, so the halves and the bytes within them follow the same
        // order.
        if (big_) { U16(v >> 16); U16(v & 0xFFFF); } else { U16(v & 0xFFFF); U16(v >> 16); }
        return *this;
    }
    StreamBuilder& Tag(std::uint16_t g, std::uint16_t e) { return U16(g).U16(e); }
    StreamBuilder& Text(const std::string& s) { bytes.insert(bytes.end(), s.begin(), s.end()); return *this; }
    StreamBuilder& Raw(const Bytes& b) { bytes.insert(bytes.end(), b.begin(), b.end()); return *this; }
    // Explicit-VR element with the short length form.
    StreamBuilder& Short(std::uint16_t g, std::uint16_t e, const char* vr, const Bytes& value)
    {
        // The length is cast to 16 bits, so a value over 65535 bytes gets a wrong length.
        Tag(g, e).Text(vr).U16(static_cast<std::uint16_t>(value.size()));
        return Raw(value);
    }
    StreamBuilder& ShortText(std::uint16_t g, std::uint16_t e, const char* vr, std::string text, char pad = ' ')
    {
        // Odd text is padded to even length; UI values pass '\0' and other text keeps the default
        // space.
        if (text.size() & 1) text.push_back(pad);
        return Short(g, e, vr, Bytes(text.begin(), text.end()));
    }
    // Explicit-VR element with the long length form.
    StreamBuilder& Long(std::uint16_t g, std::uint16_t e, const char* vr, const Bytes& value)
    {
        // After the VR come two reserved zero bytes and then a 32-bit length.
        Tag(g, e).Text(vr).U16(0).U32(static_cast<std::uint32_t>(value.size()));
        return Raw(value);
    }
    // Implicit-VR element.
    StreamBuilder& Implicit(std::uint16_t g, std::uint16_t e, const Bytes& value)
    {
        // Implicit form: tag and 32-bit length only, no VR.
        Tag(g, e).U32(static_cast<std::uint32_t>(value.size()));
        return Raw(value);
    }
    StreamBuilder& ImplicitText(std::uint16_t g, std::uint16_t e, std::string text, char pad = ' ')
    {
        if (text.size() & 1) text.push_back(pad);
        return Implicit(g, e, Bytes(text.begin(), text.end()));
    }
    Bytes bytes;

private:
    bool big_;
};

inline std::uint32_t LE32At(const std::uint8_t* p)
{
    // p[3] is cast before the shift so the top byte is shifted as unsigned, not as a promoted int.
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Always little endian, whatever order a builder uses, for value bytes handed to Short or
// Implicit.
inline Bytes LE16(std::uint16_t v) { return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)}; }
inline Bytes LE32(std::uint32_t v)
{
    return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16),
            static_cast<std::uint8_t>(v >> 24)};
}

// A Part-10 file around a body: preamble, "DICM" and a meta group of the
// given syntax and implementation class, built by hand.
inline Bytes Part10(const std::string& syntaxUid, const std::string& implementationUid, const Bytes& body,
                    const std::string& sopClass = "1.2.840.10008.5.1.4.1.1.7",
                    const std::string& sopInstance = "1.2.3.4")
{
    StreamBuilder meta;
    meta.Long(0x0002, 0x0001, "OB", {0x00, 0x01});
    meta.ShortText(0x0002, 0x0002, "UI", sopClass, '\0');
    meta.ShortText(0x0002, 0x0003, "UI", sopInstance, '\0');
    meta.ShortText(0x0002, 0x0010, "UI", syntaxUid, '\0');
    meta.ShortText(0x0002, 0x0012, "UI", implementationUid, '\0');
    StreamBuilder file;
    // 128-byte zero preamble ahead of "DICM".
    file.bytes.assign(128, 0);
    // The group length counts the meta elements built above and excludes the group length element
    // itself.
    file.Text("DICM").Short(0x0002, 0x0000, "UL", LE32(static_cast<std::uint32_t>(meta.bytes.size())));
    file.Raw(meta.bytes).Raw(body);
    return file.bytes;
}

// True when the program is on the PATH.
inline bool HaveTool(const std::string& name)
{
    const char* path = std::getenv("PATH");
    if (!path)
        return false;
    std::string all(path);
    std::size_t start = 0;
    // The <= bound lets an empty entry after a trailing colon be visited; empty entries are
    // skipped, not taken as the current directory.
    while (start <= all.size()) {
        const std::size_t end = all.find(':', start);
        const std::string dir = all.substr(start, end == std::string::npos ? std::string::npos : end - start);
        std::error_code ignored;
        if (!dir.empty() && std::filesystem::exists(std::filesystem::path(dir) / name, ignored))
            return true;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return false;
}

// Runs a command line; its output goes to the file given (or is dropped).
inline int RunTool(const std::string& command, const std::string& outputFile = "")
{
    // Standard output and standard error both go to the file, or to /dev/null when none is given.
    const std::string line = command + " > " + (outputFile.empty() ? std::string("/dev/null") : outputFile) + " 2>&1";
    const int status = std::system(line.c_str());
    // A command killed by a signal, or one that did not exit normally, gives -1 instead of an exit
    // code.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A monochrome 8-bit image module with these pixels (row by row), for peers
// that look at an image.
inline void AddTestImage(DicomDataSet& set, std::uint16_t rows, std::uint16_t columns,
                         const std::vector<std::uint8_t>& pixels)
{
    // Set* calls replace any pixel-module values the set already holds.
    set.SetUS(MakeTag(0x0028, 0x0002), 1);
    set.SetString(MakeTag(0x0028, 0x0004), VR_CS, "MONOCHROME2");
    set.SetUS(MakeTag(0x0028, 0x0010), rows);
    set.SetUS(MakeTag(0x0028, 0x0011), columns);
    set.SetUS(MakeTag(0x0028, 0x0100), 8);
    set.SetUS(MakeTag(0x0028, 0x0101), 8);
    set.SetUS(MakeTag(0x0028, 0x0102), 7);
    set.SetUS(MakeTag(0x0028, 0x0103), 0);
    // Rounds up to even, for example 5 bytes to 6. The extra byte stays zero because make_unique
    // value-initializes the array.
    const std::size_t length = (pixels.size() + 1) & ~std::size_t{1};
    auto bytes = std::make_unique<std::uint8_t[]>(length);
    std::memcpy(bytes.get(), pixels.data(), pixels.size());
    set.SetRaw(kPixelDataTag, VR_OB, static_cast<std::uint32_t>(length), std::move(bytes));
}

}  // namespace dicomtest
