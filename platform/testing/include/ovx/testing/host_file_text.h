#pragma once
// Test support: a host file's bytes read or written whole, for tests that
// look at what the system left on disk. Header only.

#include <fstream>
#include <iterator>
#include <string>

namespace ovx::testing {

// The file's bytes; empty when it cannot be read.
inline std::string ReadHostFile(const std::string& hostPath) {
    std::ifstream file(hostPath, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

inline void WriteHostFile(const std::string& hostPath, const std::string& bytes) {
    std::ofstream(hostPath, std::ios::binary) << bytes;
}

}  // namespace ovx::testing
