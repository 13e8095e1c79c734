#pragma once
// The minimum-version record of a language resource library and the check
// of a library's file version against it.

#include <win/resources.h>
#include <win/types.h>

#include <cstdint>

namespace ovx::settings {

// Four 16-bit fields, little-endian, exactly as stored in a resource of type
// "OVX_RESOURCE_VERSION". All zero means no minimum.
class ResourceVersion {
public:
    void Zero() { major_ = minor_ = build_ = revision_ = 0; }
    std::uint16_t Major() const { return major_; }
    std::uint16_t Minor() const { return minor_; }
    std::uint16_t Build() const { return build_; }
    std::uint16_t Revision() const { return revision_; }
    bool IsZero() const { return major_ == 0 && minor_ == 0 && build_ == 0 && revision_ == 0; }

private:
    std::uint16_t major_ = 0;
    std::uint16_t minor_ = 0;
    std::uint16_t build_ = 0;
    std::uint16_t revision_ = 0;
};
static_assert(sizeof(ResourceVersion) == 8);

inline constexpr char kResourceVersionType[] = "OVX_RESOURCE_VERSION";
inline constexpr char kMinimumResourceVersionName[] = "MINIMUM_RES_VER";

// Finds, loads and locks the resource and copies its first 8 bytes (fewer
// when the resource is shorter; the fields it does not reach read 0).
bool LoadResourceVersion(HMODULE module, const char* resourceName, ResourceVersion* version);

// The file's fixed version record (root block "\"); false for an empty
// name or a file without version information.
bool GetFileVersion(const char* fileName, VS_FIXEDFILEINFO* info);

// -1: the file has no version information, or is older than the minimum
// of the module with the given file name (compared down to `depth`:
// 0 major, 1 minor, 2 build, 3 revision); 0: equal at that depth, or the
// module has no minimum; 1: newer.
int CheckResourceVersion(const char* fileName, const char* moduleFileName, const char* resourceName, int depth);

}  // namespace ovx::settings
