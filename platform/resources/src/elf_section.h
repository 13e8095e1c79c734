#pragma once
// Reads one named section of an ELF file (a program or shared object)
// without loading it: how a module opened only as data, or a file asked for
// its version information, gives up its resources. Every offset and size in
// the file is checked against the file, so a damaged or hostile file yields
// "no section", never a read outside it.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ovx::resources {

enum class SectionResult { Found, NoSection, NotElf, Unreadable };

SectionResult ReadElfSection(const std::string& hostPath, const char* sectionName, std::vector<std::uint8_t>& out);

// The same over bytes in memory (the file's whole content).
SectionResult ParseElfSection(const std::uint8_t* file, std::size_t size, const char* sectionName,
                              std::vector<std::uint8_t>& out);

}  // namespace ovx::resources
