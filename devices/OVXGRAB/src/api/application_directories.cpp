// The installed applications' program directories, from the registry: one
// subkey per application under the key below, each naming its folder in
// "AppDir"; a folder counts when its "Obj" folder holds the program.

#include <ovx/platform/export_guard.h>
#include <ovxgrab/ovxgrab.h>
#include <win/kernel.h>
#include <win/registry.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr const char* kApplicationsKey = "SOFTWARE\\Tamvik Technologies\\OVX";
constexpr DWORD kNameBytes = 260;
constexpr std::size_t kMaxPath = 259;

// Joins with one "\" between the parts; false when the result would not fit
// a 260-byte path.
bool JoinPath(const std::string& left, const char* right, std::string& joined) {
    joined = left;
    if (joined.empty() || joined.back() != '\\') joined += '\\';
    joined += right;
    return joined.size() <= kMaxPath;
}

bool FileExists(const std::string& path) {
    WIN32_FIND_DATAA data;
    HANDLE find = FindFirstFileA(path.c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return false;
    FindClose(find);
    return true;
}

bool SameTextNoCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 32);
        if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 32);
        if (x != y) return false;
    }
    return true;
}

// The candidate directory of one application subkey, or false.
bool ApplicationDirectory(const char* subkey, std::string& directory) {
    std::string keyPath;
    if (!JoinPath(kApplicationsKey, subkey, keyPath)) return false;
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    char appDir[kNameBytes] = {};
    DWORD size = sizeof appDir - 1;
    DWORD type = 0;
    LONG status = RegQueryValueExA(key, "AppDir", nullptr, &type, reinterpret_cast<BYTE*>(appDir), &size);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS || type != REG_SZ) return false;
    appDir[sizeof appDir - 1] = '\0';

    std::string obj, program;
    if (!JoinPath(appDir, "Obj", obj)) return false;
    if ((JoinPath(obj, "OVX.EXE", program) && FileExists(program)) ||
        (JoinPath(obj, "DAVO.EXE", program) && FileExists(program))) {
        directory = obj;
        return true;
    }
    return false;
}

// Walks the applications key: -1 when it cannot be read; else the subkey
// count, with the distinct directories in `directories`.
int WalkApplications(std::vector<std::string>* directories) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kApplicationsKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return -1;
    DWORD subkeys = 0;
    if (RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr, nullptr, nullptr,
                         nullptr, nullptr) != ERROR_SUCCESS) {
        RegCloseKey(key);
        return -1;
    }
    if (directories != nullptr) {
        for (DWORD index = 0; index < subkeys; ++index) {
            char name[kNameBytes + 1] = {};
            DWORD nameSize = kNameBytes;
            if (RegEnumKeyExA(key, index, name, &nameSize, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) continue;
            std::string directory;
            if (!ApplicationDirectory(name, directory)) continue;
            bool known = false;
            for (const std::string& seen : *directories) known = known || SameTextNoCase(seen, directory);
            if (!known) directories->push_back(directory);
        }
    }
    RegCloseKey(key);
    return static_cast<int>(subkeys);
}

}  // namespace

using ovx::platform::Guarded;

OVXGRAB_API int OVX_get_all_directories(char*** list) {
    return Guarded(-1, [&] {
        if (list == nullptr) return -1;
        std::vector<std::string> directories;
        if (WalkApplications(&directories) < 0) return -1;
        // The caller frees every entry and the array with free().
        char** entries = static_cast<char**>(std::calloc(directories.empty() ? 1 : directories.size(), sizeof(char*)));
        if (entries == nullptr) return -1;
        int count = 0;
        for (const std::string& directory : directories) {
            char* copy = static_cast<char*>(std::malloc(directory.size() + 1));
            if (copy == nullptr) break;
            std::memcpy(copy, directory.c_str(), directory.size() + 1);
            entries[count++] = copy;
        }
        *list = entries;
        return count;
    });
}

OVXGRAB_API int OVX_get_all_directories_ex(char*** list) {
    return Guarded(-1, [&] {
        if (list == nullptr) return WalkApplications(nullptr);
        if (*list == nullptr) return 0;
        std::vector<std::string> directories;
        if (WalkApplications(&directories) < 0) return -1;
        int count = 0;
        // Every joined path fits the caller's kOvxPathOptionBytes-byte buffers.
        for (const std::string& directory : directories)
            std::memcpy((*list)[count++], directory.c_str(), directory.size() + 1);
        return count;
    });
}
