// Version information: the VS_VERSIONINFO resource of a file, and queries
// into it.
//
// GetFileVersionInfoA copies the resource and leaves as much room again
// after it (so GetFileVersionInfoSizeA reports twice the resource size, as
// Windows does): VerQueryValueA puts the ANSI form of a text value there,
// at the same offset as its UTF-16 form, so every pointer it returns stays
// valid as long as the caller's block.

#include <win/kernel.h>
#include <win/resources.h>

#include <sys/stat.h>

#include <cctype>
#include <cstring>
#include <string>

#include <ovx/platform/machine_root.h>
#include <ovx/platform/module_seams.h>
#include <ovx/platform/text.h>

#include "ovx/resources/module_resources.h"
#include "resource_table.h"

using ovx::resources::ResourceName;
using ovx::resources::ResourceRecord;
using ovx::resources::ResourceTable;

namespace {

constexpr char kScratchMark[4] = {'O', 'V', 'X', 'a'};

std::size_t Align4(std::size_t v) { return (v + 3) & ~static_cast<std::size_t>(3); }

std::uint16_t Le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

// The version resource of a file: the file as named when it exists, else
// whatever the loader finds under that name ("X.DLL" beside the program).
const ResourceRecord* VersionResource(LPCSTR fileName) {
    if (!fileName || !*fileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const ResourceTable* table = nullptr;
    std::string hostPath = ovx::platform::HostPath(fileName);
    struct stat st {};
    if (::stat(hostPath.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        table = ovx::resources::TableForFile(hostPath);
    } else {
        // "X.DLL" as the loader finds it, read without loading it.
        const std::string resolved = ovx::platform::ResolveModuleFile(fileName);
        if (resolved.empty()) {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return nullptr;
        }
        table = ovx::resources::TableForFile(resolved);
    }
    if (!table) {
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return nullptr;
    }
    ResourceName type, name;
    type.id = 16;  // RT_VERSION
    name.id = 1;
    const ResourceRecord* r = table->Find(type, name, 0, true);
    if (!r || r->size < 6 + 32) {
        SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
        return nullptr;
    }
    return r;
}

struct Node {
    const std::uint8_t* start;
    std::size_t length;       // wLength, within its parent
    std::uint16_t valueLength;
    std::uint16_t type;
    std::u16string key;
    std::size_t valueOffset;  // from start
    std::size_t childrenOffset;
};

// Reads the node at p with at most `available` bytes; false when damaged.
bool ReadNode(const std::uint8_t* p, std::size_t available, Node& n) {
    if (available < 6) return false;
    n.start = p;
    n.length = Le16(p);
    n.valueLength = Le16(p + 2);
    n.type = Le16(p + 4);
    if (n.length < 6 || n.length > available) return false;
    n.key.clear();
    std::size_t at = 6;
    for (;;) {
        if (at + 2 > n.length) return false;
        char16_t c = Le16(p + at);
        at += 2;
        if (c == 0) break;
        n.key += c;
    }
    n.valueOffset = Align4(at);
    std::size_t valueBytes = n.type == 1 ? n.valueLength * 2u : n.valueLength;
    if (n.valueOffset > n.length) n.valueOffset = n.length;
    if (valueBytes > n.length - n.valueOffset) return false;
    n.childrenOffset = Align4(n.valueOffset + valueBytes);
    return true;
}

bool KeyEquals(const std::u16string& key, const std::string& part) {
    if (key.size() != part.size()) return false;
    for (std::size_t i = 0; i < key.size(); ++i) {
        if (key[i] > 0x7F) {
            if (key[i] != static_cast<unsigned char>(part[i])) return false;
        } else if (std::toupper(key[i]) != std::toupper(static_cast<unsigned char>(part[i]))) {
            return false;
        }
    }
    return true;
}

}  // namespace

DWORD GetFileVersionInfoSizeA(LPCSTR fileName, LPDWORD handle) {
    if (handle) *handle = 0;
    const ResourceRecord* r = VersionResource(fileName);
    if (!r) return 0;
    return static_cast<DWORD>(Align4(r->size) * 2);
}

BOOL GetFileVersionInfoA(LPCSTR fileName, DWORD, DWORD size, LPVOID data) {
    if (!data) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const ResourceRecord* r = VersionResource(fileName);
    if (!r) return FALSE;
    auto* out = static_cast<std::uint8_t*>(data);
    std::size_t copied = std::min<std::size_t>(size, r->size);
    std::memcpy(out, r->data, copied);
    std::size_t scratch = Align4(r->size);
    if (size >= scratch * 2) {
        std::memset(out + copied, 0, scratch * 2 - copied);
        std::memcpy(out + scratch, kScratchMark, sizeof kScratchMark);
    } else if (copied < r->size && copied >= 2) {
        // A cut block must not claim more than it holds.
        out[0] = static_cast<std::uint8_t>(copied);
        out[1] = static_cast<std::uint8_t>(copied >> 8);
    }
    return TRUE;
}

BOOL VerQueryValueA(LPCVOID block, LPCSTR subBlock, LPVOID* buffer, PUINT length) {
    if (!block || !subBlock || !buffer) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const auto* base = static_cast<const std::uint8_t*>(block);
    Node node;
    if (!ReadNode(base, Le16(base), node)) {
        SetLastError(ERROR_INVALID_DATA);
        return FALSE;
    }
    std::string path(subBlock);
    std::size_t at = 0;
    while (at < path.size()) {
        while (at < path.size() && (path[at] == '\\' || path[at] == '/')) ++at;
        if (at >= path.size()) break;
        std::size_t end = path.find('\\', at);
        if (end == std::string::npos) end = path.size();
        std::string part = path.substr(at, end - at);
        at = end;
        bool found = false;
        std::size_t child = node.childrenOffset;
        while (child + 6 <= node.length) {
            Node c;
            if (!ReadNode(node.start + child, node.length - child, c)) break;
            if (KeyEquals(c.key, part)) {
                node = c;
                found = true;
                break;
            }
            child = Align4(child + c.length);
        }
        if (!found) {
            SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
            return FALSE;
        }
    }
    const std::uint8_t* value = node.start + node.valueOffset;
    if (node.type == 1 && node.valueLength > 0) {
        // A block used straight from LockResource has no room after it: its
        // texts are converted once and kept with the resources.
        if (const char* kept = ovx::resources::AnsiTextOfResource(reinterpret_cast<const char16_t*>(value),
                                                                   node.valueLength)) {
            *buffer = const_cast<char*>(kept);
            if (length) *length = static_cast<UINT>(std::strlen(kept) + 1);
            return TRUE;
        }
        // Text: its ANSI form, in the room after the block (a block from
        // GetFileVersionInfoA).
        std::size_t scratch = Align4(Le16(base));
        if (std::memcmp(base + scratch, kScratchMark, sizeof kScratchMark) != 0) {
            SetLastError(ERROR_INVALID_DATA);
            return FALSE;
        }
        std::u16string wide(node.valueLength, u'\0');
        std::memcpy(wide.data(), value, node.valueLength * 2u);
        while (!wide.empty() && wide.back() == u'\0') wide.pop_back();
        std::string ansi = ovx::platform::WideToAnsi(wide);
        auto* target = const_cast<std::uint8_t*>(base + scratch + (value - base));
        std::size_t n = std::min<std::size_t>(ansi.size(), node.valueLength * 2u - 1);
        std::memcpy(target, ansi.data(), n);
        target[n] = 0;
        *buffer = target;
        if (length) *length = static_cast<UINT>(n + 1);
        return TRUE;
    }
    *buffer = const_cast<std::uint8_t*>(value);
    if (length) *length = node.valueLength;
    return node.valueLength > 0 || node.childrenOffset < node.length;
}
