#pragma once
// The binary form of a module's resources, as the resource compiler writes
// it and the resource functions read it.
//
// A module carries its resources in one ELF section, ".ovx_resources". The
// section holds one or more blobs back to back (a module that links several
// compiled scripts gets them concatenated by the linker); each blob starts
// 16-byte aligned:
//
//   BlobHeader                      32 bytes, magic "OVXRSRC1"
//   BlobEntry[entryCount]           32 bytes each, at entriesOffset
//   name pool                       NUL-terminated upper-case names
//   resource data                   each item 16-byte aligned
//
// Offsets are relative to the start of the blob, little-endian. A type or a
// name is either a 16-bit id (the *Name field is kNoName) or a text stored
// upper-case in the pool, so that lookups compare without regard to case as
// Windows does. The data of each entry has the standard layout of its type
// (string blocks, dialog templates, menus, packed DIBs, icon groups,
// VS_VERSIONINFO), so readers on both sides agree with Windows.

#include <cstdint>

namespace ovx::resources {

inline constexpr char kSectionName[] = ".ovx_resources";
inline constexpr char kBlobMagic[8] = {'O', 'V', 'X', 'R', 'S', 'R', 'C', '1'};
inline constexpr std::uint32_t kNoName = 0xFFFFFFFFu;
inline constexpr std::uint32_t kBlobAlignment = 16;

struct BlobHeader {
    char magic[8];
    std::uint32_t totalSize;      // the whole blob, header included, padded to 16
    std::uint32_t entryCount;
    std::uint32_t entriesOffset;
    std::uint32_t namesOffset;
    std::uint32_t namesSize;
    std::uint32_t reserved;
};
static_assert(sizeof(BlobHeader) == 32);

struct BlobEntry {
    std::uint32_t typeId;     // valid when typeName == kNoName
    std::uint32_t typeName;   // offset in the name pool, or kNoName
    std::uint32_t nameId;     // valid when nameName == kNoName
    std::uint32_t nameName;   // offset in the name pool, or kNoName
    std::uint16_t language;   // LANGID; 0 is language-neutral
    std::uint16_t flags;      // reserved, 0
    std::uint32_t dataOffset;
    std::uint32_t dataSize;
    std::uint32_t reserved;
};
static_assert(sizeof(BlobEntry) == 32);

}  // namespace ovx::resources
