#pragma once
// The figures a machine reports of its hardware: memory and page file
// (GlobalMemoryStatus) and the free space of its drives
// (GetDiskFreeSpaceExA). They belong to the machine root (file
// "machine.figures"), so every process of the root sees the same machine.
// Unset, the memory is that of a modest workstation and the disk is the
// host's.

#include <cstdint>

namespace ovx::platform {

struct MemoryFigures {
    std::uint64_t totalPhysical = 512ull << 20;
    std::uint64_t availablePhysical = 300ull << 20;
    std::uint64_t totalPageFile = 1248ull << 20;
    std::uint64_t availablePageFile = 900ull << 20;
};

void SetMemoryFigures(const MemoryFigures& figures);
MemoryFigures CurrentMemoryFigures();

// Every drive of the machine reports these (bytes free to the caller and in
// all, and the size of the drive).
void SetDiskFigures(std::uint64_t freeBytes, std::uint64_t totalBytes);
// Back to the host disk's figures.
void UseHostDiskFigures();

}  // namespace ovx::platform
