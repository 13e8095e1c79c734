#pragma once
// The resources of one module, indexed for lookup by type and name.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace ovx::resources {

class ResourceTable;

// What an HRSRC points at; lives as long as its table (for the process).
struct ResourceRecord {
    const std::uint8_t* data;
    std::uint32_t size;
    std::uint16_t language;
};

// A type or a name as a lookup sees it: an id, or a text compared without
// regard to case.
struct ResourceName {
    bool isText = false;
    std::uint16_t id = 0;
    std::string text;  // upper case

    // From a Windows LPCSTR: MAKEINTRESOURCE ids, "#123", or a text.
    static bool FromApi(const char* name, ResourceName& out);
};

class ResourceTable {
public:
    // Takes the section's bytes (one or more blobs). Entries that fall
    // outside their blob are dropped; a damaged blob ends the walk.
    explicit ResourceTable(std::vector<std::uint8_t> section);

    // anyLanguage: the first resource of that type and name; otherwise the
    // one with that language, else the first.
    const ResourceRecord* Find(const ResourceName& type, const ResourceName& name, std::uint16_t language,
                               bool anyLanguage) const;
    std::size_t Count() const { return records_.size(); }
    // Whether a pointer lies in this table's resource data.
    bool Contains(const void* p) const {
        auto* b = static_cast<const std::uint8_t*>(p);
        return !bytes_.empty() && b >= bytes_.data() && b < bytes_.data() + bytes_.size();
    }

private:
    void AddBlob(const std::uint8_t* blob, std::size_t size);
    static std::string TextKey(const ResourceName& type, const ResourceName& name);

    std::vector<std::uint8_t> bytes_;
    std::vector<std::unique_ptr<ResourceRecord>> records_;
    std::unordered_map<std::uint32_t, std::vector<const ResourceRecord*>> byIds_;
    std::unordered_map<std::string, std::vector<const ResourceRecord*>> byText_;
};

}  // namespace ovx::resources
