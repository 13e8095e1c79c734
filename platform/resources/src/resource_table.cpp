/*
 * Builds a module's lookup indexes from a section holding resource blobs, and turns Windows-style
 * names into lookup keys. The constructor walks the section blob by blob. AddBlob checks each
 * blob's entry table and name pool against the blob's size and files a ResourceRecord for every
 * entry that fits. Find then picks a record by type, name and language. Pairs of two ids are
 * indexed by a packed 32-bit key, and any pair with a text part is indexed by a TextKey string, so
 * FromApi must shape names the same way AddBlob does.
 */
#include "resource_table.h"

#include <cctype>
#include <cstring>

#include "ovx/resources/blob_format.h"

namespace ovx::resources {
namespace {

// MAKEINTRESOURCE puts a 16-bit id in the pointer value itself, so a pointer whose bits above the
// low sixteen are all zero is an id rather than a string.
bool IsIntResource(const char* p) { return (reinterpret_cast<std::uintptr_t>(p) >> 16) == 0; }

// Text names are both stored and looked up in upper case, so matching ignores case for every
// character that toupper changes.
std::string Upper(std::string_view s) {
    std::string out(s);
    for (auto& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

// Resets out first so that no field from an earlier use survives. It returns false only for a '#'
// form that is empty, contains a non-digit or exceeds 65535; "#0042" gives id 42.
bool ResourceName::FromApi(const char* name, ResourceName& out) {
    out = ResourceName{};
    if (IsIntResource(name)) {
        out.id = static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(name));
        return true;
    }
    if (name[0] == '#') {
        // "#123" is the id 123, as Windows reads it.
        unsigned long v = 0;
        const char* p = name + 1;
        if (!*p) return false;
        for (; *p; ++p) {
            if (*p < '0' || *p > '9') return false;
            v = v * 10 + static_cast<unsigned long>(*p - '0');
            // This is checked after each digit, so v is rejected before it can grow large.
            // "#65536" fails on its last digit.
            if (v > 0xFFFF) return false;
        }
        out.id = static_cast<std::uint16_t>(v);
        return true;
    }
    out.isText = true;
    out.text = Upper(name);
    return true;
}

ResourceTable::ResourceTable(std::vector<std::uint8_t> section) : bytes_(std::move(section)) {
    std::size_t at = 0;
    // The loop stops once fewer bytes remain than a header needs. Copying into h avoids an
    // unaligned read of the section bytes.
    while (at + sizeof(BlobHeader) <= bytes_.size()) {
        BlobHeader h;
        std::memcpy(&h, bytes_.data() + at, sizeof h);
        if (std::memcmp(h.magic, kBlobMagic, sizeof h.magic) != 0) {
            at += kBlobAlignment;  // padding the linker put between blobs
            continue;
        }
        // Written as a subtraction so that a huge totalSize cannot overflow at + totalSize. A size
        // below the header's own would advance by too little to move past this blob. Either case
        // ends the walk and drops any later blobs.
        if (h.totalSize < sizeof h || h.totalSize > bytes_.size() - at) break;
        AddBlob(bytes_.data() + at, h.totalSize);
        // Rounds the blob's size up to a multiple of kBlobAlignment, so the next header is sought
        // on the same grid that the padding skip uses.
        at += (h.totalSize + kBlobAlignment - 1) / kBlobAlignment * kBlobAlignment;
    }
}

void ResourceTable::AddBlob(const std::uint8_t* blob, std::size_t size) {
    BlobHeader h;
    std::memcpy(&h, blob, sizeof h);
    // Comparing entryCount with the room divided by the entry size avoids the overflow that a
    // product could hit. A bad entry table or name pool drops this whole blob, but the walk goes
    // on.
    if (h.entriesOffset > size || h.entryCount > (size - h.entriesOffset) / sizeof(BlobEntry)) return;
    if (h.namesOffset > size || h.namesSize > size - h.namesOffset) return;
    const char* pool = reinterpret_cast<const char*>(blob + h.namesOffset);
    // Yields an upper-cased name only when its offset lies inside the pool and its NUL does too.
    // An empty name is also rejected.
    auto nameAt = [&](std::uint32_t offset, std::string& out) {
        if (offset >= h.namesSize) return false;
        const void* end = std::memchr(pool + offset, '\0', h.namesSize - offset);
        if (!end) return false;
        out = Upper(std::string_view(pool + offset, static_cast<const char*>(end) - (pool + offset)));
        return !out.empty();
    };
    for (std::uint32_t i = 0; i < h.entryCount; ++i) {
        BlobEntry e;
        std::memcpy(&e, blob + h.entriesOffset + i * sizeof(BlobEntry), sizeof e);
        // Uses the same subtraction form as the blob check: an entry whose data reaches past the
        // blob is skipped alone, and its neighbours are kept.
        if (e.dataOffset > size || e.dataSize > size - e.dataOffset) continue;
        ResourceName type, name;
        type.isText = e.typeName != kNoName;
        name.isText = e.nameName != kNoName;
        // A text part must resolve in the pool, and an id part must fit in 16 bits, because the
        // 32-bit entry fields are narrowed below.
        if (type.isText ? !nameAt(e.typeName, type.text) : e.typeId > 0xFFFF) continue;
        if (name.isText ? !nameAt(e.nameName, name.text) : e.nameId > 0xFFFF) continue;
        type.id = static_cast<std::uint16_t>(e.typeId);
        name.id = static_cast<std::uint16_t>(e.nameId);
        // Records are heap-allocated and owned by records_, so the pointers in the indexes, and
        // the HRSRCs built from them, stay put as records_ grows.
        auto record = std::make_unique<ResourceRecord>(ResourceRecord{blob + e.dataOffset, e.dataSize, e.language});
        // Only an id/id pair goes into byIds_, keyed as type << 16 | name, the same packing Find
        // uses; type 6 with name 7 gives 0x00060007.
        if (!type.isText && !name.isText)
            byIds_[(static_cast<std::uint32_t>(type.id) << 16) | name.id].push_back(record.get());
        else
            byText_[TextKey(type, name)].push_back(record.get());
        records_.push_back(std::move(record));
    }
}

// Each part is tagged '$' for text or '#' for an id and ended by a NUL, so the text "10" and the
// id 10 give different keys and parts cannot run together. Type id 10 with the name "FIRMWARE"
// gives "#10", NUL, "$FIRMWARE", NUL.
std::string ResourceTable::TextKey(const ResourceName& type, const ResourceName& name) {
    std::string key;
    key.reserve(type.text.size() + name.text.size() + 16);
    auto part = [&](const ResourceName& n) {
        if (n.isText) {
            key += '$';
            key += n.text;
        } else {
            key += '#';
            key += std::to_string(n.id);
        }
        key += '\0';
    };
    part(type);
    part(name);
    return key;
}

const ResourceRecord* ResourceTable::Find(const ResourceName& type, const ResourceName& name, std::uint16_t language,
                                          bool anyLanguage) const {
    const std::vector<const ResourceRecord*>* list = nullptr;
    if (!type.isText && !name.isText) {
        auto it = byIds_.find((static_cast<std::uint32_t>(type.id) << 16) | name.id);
        if (it != byIds_.end()) list = &it->second;
    } else {
        auto it = byText_.find(TextKey(type, name));
        if (it != byText_.end()) list = &it->second;
    }
    if (!list || list->empty()) return nullptr;
    // Without anyLanguage, the first record with the exact language wins. When none matches, the
    // fallback below still returns the pair's first record.
    if (!anyLanguage)
        for (const ResourceRecord* r : *list)
            if (r->language == language) return r;
    return list->front();
}

}  // namespace ovx::resources
