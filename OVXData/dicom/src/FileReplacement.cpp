#include "FileReplacement.h"

#include <ovx/platform/machine_root.h>
#include <win/kernel.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string_view>
#include <system_error>

// Temporary files are named "~ovxdicom-<process id>-<serial>-<salt>.tmp":
// the process id, a serial of the process and a random salt of the process
// make every name once only, also across processes that share the folder.
//
// Leftovers. A writer holds an exclusive lock on its temporary file from
// just after making it until the file has taken the target's place or been
// removed, and the lock ends with the writer's process however that ends.
// So a file of this form whose lock can be taken has no live writer: it is
// a leftover, and is removed while that lock is held. A cleaner can come
// between a writer's making its file and locking it; the writer then finds
// its name gone once it holds the lock and starts again under a new name.
// As no name is made twice, a name still there once the lock is held is the
// writer's own. Where the file system has no locks, nobody can take the
// lock of a leftover either, so nothing is removed there.

namespace {

constexpr std::string_view kPrefix = "~ovxdicom-";
constexpr std::string_view kSuffix = ".tmp";
constexpr int kAttempts = 8;
constexpr int kResolveAttempts = 100;

bool IsTemporaryName(std::string_view name)
{
    if (name.size() <= kPrefix.size() + kSuffix.size() || !name.starts_with(kPrefix) || !name.ends_with(kSuffix))
        return false;
    const std::string_view middle = name.substr(kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size());
    return middle.find_first_not_of("0123456789abcdef-") == std::string_view::npos;
}

std::string NewTemporaryName()
{
    static std::atomic<unsigned> serial{0};
    static const unsigned salt = std::random_device{}();
    char saltText[9] = {};
    std::snprintf(saltText, sizeof saltText, "%08x", salt);
    return std::string(kPrefix) + std::to_string(GetCurrentProcessId()) + "-" +
           std::to_string(serial.fetch_add(1)) + "-" + saltText + std::string(kSuffix);
}

bool LockWhole(HANDLE file, DWORD flags)
{
    OVERLAPPED from{};
    return LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | flags, 0, MAXDWORD, MAXDWORD, &from) != FALSE;
}

void RemoveLeftovers(const std::string& folder)
{
    WIN32_FIND_DATAA found;
    const std::string pattern = folder + "/" + std::string(kPrefix) + "*" + std::string(kSuffix);
    HANDLE find = FindFirstFileA(pattern.c_str(), &found);
    if (find == INVALID_HANDLE_VALUE)
        return;
    do {
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || !IsTemporaryName(found.cFileName))
            continue;
        const std::string path = folder + "/" + found.cFileName;
        HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE)
            continue;
        // By name, under the lock: the name is this file's or, once its
        // writer has put it in place, nobody's.
        if (LockWhole(file, LOCKFILE_FAIL_IMMEDIATELY))
            DeleteFileA(path.c_str());
        CloseHandle(file);
    } while (FindNextFileA(find, &found));
    FindClose(find);
}

// The name of an open file, links resolved; false, with the last error
// set, when it has none.
bool FinalNameOf(HANDLE file, std::string& name)
{
    name.assign(MAX_PATH, '\0');
    DWORD length = GetFinalPathNameByHandleA(file, name.data(), static_cast<DWORD>(name.size()), 0);
    if (length >= name.size()) {
        name.resize(length);
        length = GetFinalPathNameByHandleA(file, name.data(), static_cast<DWORD>(name.size()), 0);
    }
    if (length == 0 || length >= name.size())
        return false;
    name.resize(length);
    return true;
}

// The file an export replaces: the one the name gives, or the one its
// symbolic links name. A name with nothing there yet is taken as it stands.
// Another writer's file can take the name's place between the open and the
// question of its name; the file opened then has no name left, and the name
// is looked up again. Each such turn is another writer's step forward, so a
// few suffice where writers take turns; the bound only ends a run of them.
bool ResolveTarget(const char* fileName, std::string& target)
{
    std::error_code error;
    const std::string given = std::filesystem::absolute(fileName, error).string();
    if (error)
        return false;
    for (int attempt = 0; attempt < kResolveAttempts; ++attempt) {
        HANDLE file = CreateFileA(given.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            if (GetLastError() != ERROR_FILE_NOT_FOUND)
                return false;
            target = given;
            return true;
        }
        std::string name;
        const bool named = FinalNameOf(file, name);
        const DWORD reason = GetLastError();
        CloseHandle(file);
        if (named) {
            target = ovx::platform::HostPath(name);
            return true;
        }
        if (reason != ERROR_FILE_NOT_FOUND)
            return false;
    }
    return false;
}

}  // namespace

FileReplacement::FileReplacement(const char* target)
{
    if (!target || !*target || !ResolveTarget(target, target_))
        return;
    const std::string folder = std::filesystem::path(target_).parent_path().string();
    RemoveLeftovers(folder);
    for (int attempt = 0; attempt < kAttempts && !file_; ++attempt) {
        const std::string name = folder + "/" + NewTemporaryName();
        HANDLE file = CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            if (GetLastError() == ERROR_FILE_EXISTS)
                continue;
            return;
        }
        LockWhole(file, 0);  // waits out a cleaner that holds it; without locks, none can
        if (GetFileAttributesA(name.c_str()) == INVALID_FILE_ATTRIBUTES) {
            CloseHandle(file);  // a cleaner took it for a leftover before the lock
            continue;
        }
        temporary_ = name;
        file_ = file;
    }
}

FileReplacement::~FileReplacement()
{
    if (!file_)
        return;
    if (!committed_)
        DeleteFileA(temporary_.c_str());
    CloseHandle(file_);
}

bool FileReplacement::Commit()
{
    if (!file_ || committed_)
        return committed_;
    if (ReplaceFileA(target_.c_str(), temporary_.c_str(), nullptr, 0, nullptr, nullptr))
        committed_ = true;
    else if (GetLastError() == ERROR_FILE_NOT_FOUND)  // a new file
        committed_ = MoveFileExA(temporary_.c_str(), target_.c_str(), MOVEFILE_REPLACE_EXISTING) != FALSE;
    return committed_;
}
