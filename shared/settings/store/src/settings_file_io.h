#pragma once
// Reading and replacing the settings file by its Windows path. The only
// place the store touches the disk.

#include <cstddef>
#include <string>

enum class SettingsFileState { Read, Missing, Unreadable };

// The largest settings file read. The system's own file holds a few hundred
// settings in some tens of kilobytes; a larger one is damaged or hostile and
// is refused from its size alone, before anything of it is read, so that it
// costs neither the time nor the memory of reading it under the lock.
constexpr std::size_t kMaxSettingsFileBytes = std::size_t{16} << 20;

// The whole file; Missing when nothing exists at the path, Unreadable when
// it cannot be read or is larger than kMaxSettingsFileBytes.
SettingsFileState ReadSettingsFileBytes(const std::string& windowsPath, std::string& bytes);

// Writes the bytes to a temporary file beside the target, then renames it
// over the target: the file is at every moment either the old or the new
// whole document, also when the process dies mid-save. The caller holds the
// machine-wide lock, so one temporary name serves every process, and a file
// left by a process that died mid-save is simply overwritten by the next.
bool ReplaceSettingsFile(const std::string& windowsPath, const char* bytes, std::size_t size);
