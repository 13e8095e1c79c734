/*
 * Reads the whole settings file under a size cap and replaces it by writing a temporary file and
 * renaming it over the target.
 */
#include "settings_file_io.h"

#include <win/kernel.h>

SettingsFileState ReadSettingsFileBytes(const std::string& windowsPath, std::string& bytes) {
    // Sharing every mode lets other processes keep writing or deleting the file while it is read
    // here.
    HANDLE file = CreateFileA(windowsPath.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        // A path that exists but cannot be opened, such as a locked or access-denied file, is
        // Unreadable, not Missing, so it is never taken for a first use.
        return GetFileAttributesA(windowsPath.c_str()) == INVALID_FILE_ATTRIBUTES ? SettingsFileState::Missing
                                                                                  : SettingsFileState::Unreadable;
    }
    DWORD high = 0;
    const DWORD size = GetFileSize(file, &high);
    // A nonzero high word means the file is 4 GiB or larger and is refused.
    bool ok = size != INVALID_FILE_SIZE && high == 0 && size <= kMaxSettingsFileBytes;
    if (ok) {
        bytes.resize(size);
        DWORD done = 0;
        while (ok && done < size) {
            DWORD read = 0;
            // A read of zero bytes before `size` is reached means the file shrank; requiring read
            // > 0 ends the loop as a failure instead of spinning.
            ok = ReadFile(file, bytes.data() + done, size - done, &read, nullptr) && read > 0;
            done += read;
        }
    }
    CloseHandle(file);
    return ok ? SettingsFileState::Read : SettingsFileState::Unreadable;
}

bool ReplaceSettingsFile(const std::string& windowsPath, const char* bytes, std::size_t size) {
    const std::string temporary = windowsPath + ".tmp";
    // CREATE_ALWAYS truncates a temporary file left over by an earlier failed save.
    HANDLE file = CreateFileA(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    bool ok = true;
    std::size_t done = 0;
    while (ok && done < size) {
        DWORD written = 0;
        ok = WriteFile(file, bytes + done, static_cast<DWORD>(size - done), &written, nullptr) && written > 0;
        done += written;
    }
    // On the disk before the rename, so the name never points at a file
    // whose contents did not make it.
    ok = ok && FlushFileBuffers(file);
    // The handle is closed even after a failed write, so it never leaks.
    ok = CloseHandle(file) && ok;
    ok = ok && MoveFileExA(temporary.c_str(), windowsPath.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    // The temporary file is removed on failure; the target is not touched.
    if (!ok) DeleteFileA(temporary.c_str());
    return ok;
}
