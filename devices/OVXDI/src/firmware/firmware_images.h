#pragma once
// Files the firmware download reads: whole, into memory, before anything
// is sent; and the folders it looks in.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ovxdi::firmware_files {

enum class ReadResult { Read, Missing, TooLarge, Failed };

// Reads the file at a Windows path whole; files above `limit` bytes are
// not read (TooLarge).
ReadResult ReadWhole(const std::string& path, std::size_t limit, std::vector<std::uint8_t>& bytes);

// The folder of the host program and of the driver interface's module
// (in tests that link the library's code, the test program), with the
// final separator; empty when unknown.
std::string ProgramFolder();
std::string LibraryFolder();

}  // namespace ovxdi::firmware_files
