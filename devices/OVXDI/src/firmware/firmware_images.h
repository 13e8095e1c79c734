#pragma once
// Files the firmware download reads: whole, into memory, before anything
// is sent; and the folders it looks in.

#include <ovxusb/firmware_files.h>

#include <string>

namespace ovxdi::firmware_files {

using ovxusb::ReadResult;
using ovxusb::ReadWhole;

// The folder of the host program and of the driver interface's module
// (in tests that link the library's code, the test program), with the
// final separator; empty when unknown.
std::string ProgramFolder();
std::string LibraryFolder();

}  // namespace ovxdi::firmware_files
