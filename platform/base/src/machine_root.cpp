// The machine root, its layout and the mapping of Windows paths into it.
//
// Layout: "<root>/c" is drive C (every drive letter is a lower-case folder),
// "\\server\share" paths live under "<root>/unc", the registry is
// "<root>/registry.sqlite", named kernel objects live in "<root>/objects"
// and the clock's time scale in "<root>/clock.scale".
//
// Windows paths are Windows-1252 text; the names on disk are UTF-8. Each
// component that exists on disk is matched without regard to case; a
// component that does not exist keeps the case it was written in, so a file
// created later carries the name the program gave it.

#include <ovx/platform/machine_root.h>
#include <ovx/platform/text.h>
#include <win/kernel.h>
#include <win/registry.h>
#include <win/shell.h>

#include "internal.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <memory>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace ovx::platform {
namespace detail {
void RegistryInstallMachineKeys();
}  // namespace detail

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }
bool IsDriveLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

std::string DefaultRoot() {
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return std::string(xdg) + "/ovx/root";
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : "/tmp") + "/.local/share/ovx/root";
}

std::string ComputeRoot() {
    std::string root;
    if (const char* env = std::getenv("OVX_ROOT"); env && *env) {
        root = env;
    } else {
        root = DefaultRoot();
    }
    if (root[0] != '/') {
        char cwd[PATH_MAX];
        if (getcwd(cwd, sizeof cwd)) root = std::string(cwd) + "/" + root;
    }
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    detail::MakeHostDirectories(root);
    // The canonical form, so that host paths under the root are recognised
    // whatever symbolic links lead to it.
    if (char* real = realpath(root.c_str(), nullptr)) {
        root = real;
        std::free(real);
    }
    return root;
}

struct CurrentDirectoryState {
    std::mutex lock;
    bool initialised = false;
    std::string path;
};
CurrentDirectoryState& CurrentState() {
    static CurrentDirectoryState* state = new CurrentDirectoryState;
    return *state;
}

// Splits after the prefix, resolving "." and ".." (never above the prefix).
std::vector<std::string> SplitComponents(std::string_view rest) {
    std::vector<std::string> parts;
    std::size_t i = 0;
    while (i < rest.size()) {
        while (i < rest.size() && IsSeparator(rest[i])) ++i;
        std::size_t j = i;
        while (j < rest.size() && !IsSeparator(rest[j])) ++j;
        if (j > i) {
            std::string_view part = rest.substr(i, j - i);
            if (part == "..") {
                if (!parts.empty()) parts.pop_back();
            } else if (part != ".") {
                parts.emplace_back(part);
            }
        }
        i = j;
    }
    return parts;
}

std::string Join(const std::string& prefix, const std::vector<std::string>& parts, char sep) {
    std::string out = prefix;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (out.empty() || out.back() != sep) out += sep;
        out += parts[i];
    }
    return out;
}

bool IsUnder(std::string_view path, const std::string& root) {
    return path.size() >= root.size() && path.compare(0, root.size(), root) == 0 &&
           (path.size() == root.size() || path[root.size()] == '/');
}

const char* KnownFolderText(KnownFolder folder) {
    switch (folder) {
        case KnownFolder::Windows: return "C:\\WINDOWS";
        case KnownFolder::System: return "C:\\WINDOWS\\system32";
        case KnownFolder::Temp: return "C:\\WINDOWS\\Temp";
        case KnownFolder::CommonAppData: return "C:\\Documents and Settings\\All Users\\Application Data";
        case KnownFolder::AppData: return "C:\\Documents and Settings\\User\\Application Data";
        case KnownFolder::Documents: return "C:\\Documents and Settings\\User\\My Documents";
        case KnownFolder::ProgramFiles: return "C:\\Program Files";
        case KnownFolder::LocalAppData:
            return "C:\\Documents and Settings\\User\\Local Settings\\Application Data";
        case KnownFolder::CommonDocuments: return "C:\\Documents and Settings\\All Users\\Documents";
    }
    return "C:\\";
}

}  // namespace

// ---- Host helpers ------------------------------------------------------------
namespace detail {

bool HostExists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

bool HostIsDirectory(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool HostIsRegularFile(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool MakeHostDirectories(const std::string& path) {
    if (path.empty()) return false;
    std::string partial;
    std::size_t i = 0;
    while (i <= path.size()) {
        const std::size_t j = path.find('/', i);
        const std::size_t end = j == std::string::npos ? path.size() : j;
        partial = path.substr(0, end);
        if (!partial.empty() && mkdir(partial.c_str(), 0777) != 0 && errno != EEXIST) return false;
        if (j == std::string::npos) break;
        i = j + 1;
    }
    return HostIsDirectory(path);
}

std::string FindNoCase(const std::string& dir, std::string_view name) {
    const std::string exact = dir + "/" + std::string(name);
    if (HostExists(exact)) return std::string(name);
    // Closed however the search ends, a failed allocation included.
    const std::unique_ptr<DIR, int (*)(DIR*)> d(opendir(dir.empty() ? "/" : dir.c_str()), closedir);
    if (!d) return {};
    const std::string wanted = Utf8ToAnsi(name);
    std::string best;
    while (dirent* e = readdir(d.get())) {
        const std::string_view entry = e->d_name;
        if (entry == "." || entry == "..") continue;
        if (!AnsiEqualNoCase(Utf8ToAnsi(entry), wanted)) continue;
        // Two names that differ only in case cannot both be meant; take the
        // first in byte order so that the choice does not depend on the
        // order of the directory.
        if (best.empty() || entry < best) best = entry;
    }
    return best;
}

std::atomic<bool> g_rootResolved{false};

const std::string& RootPathNoLayout() {
    static const std::string* root = [] {
        auto* resolved = new std::string(ComputeRoot());
        g_rootResolved.store(true, std::memory_order_release);
        return resolved;
    }();
    return *root;
}

void EnsureLayoutOnce() {
    static std::atomic<bool> done{false};
    static std::recursive_mutex lock;
    static bool running = false;
    if (done.load(std::memory_order_acquire)) return;
    std::lock_guard guard(lock);
    if (done.load() || running) return;  // the set-up itself reached here
    running = true;
    EnsureMachineLayout();
    running = false;
    done.store(true, std::memory_order_release);
}

const std::string& ProgramHostPath() {
    static const std::string* path = [] {
        char buffer[PATH_MAX];
        const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
        return new std::string(n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string());
    }();
    return *path;
}

std::string HostDirName(std::string_view hostPath) {
    const std::size_t slash = hostPath.rfind('/');
    if (slash == std::string_view::npos) return ".";
    if (slash == 0) return "/";
    return std::string(hostPath.substr(0, slash));
}

std::string CurrentDirectory() {
    CurrentDirectoryState& s = CurrentState();
    std::lock_guard guard(s.lock);
    if (!s.initialised) {
        s.initialised = true;
        if (!InheritedCurrentDirectory().empty()) {
            s.path = InheritedCurrentDirectory();
        } else {
            // The program's folder when it lives in the machine, as a program
            // started from Explorer has; else the folder it was started in.
            const std::string programDir = HostDirName(ProgramHostPath());
            if (IsUnder(programDir, RootPathNoLayout())) {
                s.path = WindowsPath(programDir);
            } else {
                char cwd[PATH_MAX];
                s.path = getcwd(cwd, sizeof cwd) ? cwd : "/";
            }
        }
    }
    return s.path;
}

}  // namespace detail

// ---- Public interface --------------------------------------------------------

const std::string& MachineRoot() {
    detail::EnsureLayoutOnce();
    return detail::RootPathNoLayout();
}

void EnsureMachineLayout() {
    const std::string& root = detail::RootPathNoLayout();
    detail::MakeHostDirectories(root + "/c");
    detail::MakeHostDirectories(root + "/objects");
    for (KnownFolder f : {KnownFolder::Windows, KnownFolder::System, KnownFolder::Temp, KnownFolder::CommonAppData,
                          KnownFolder::AppData, KnownFolder::Documents, KnownFolder::ProgramFiles,
                          KnownFolder::LocalAppData, KnownFolder::CommonDocuments}) {
        detail::MakeHostDirectories(HostPath(KnownFolderText(f)));
    }
    // The settings store never creates its own folder: the installation does.
    detail::MakeHostDirectories(HostPath(std::string(KnownFolderText(KnownFolder::CommonAppData)) +
                                         "\\Tamvik Technologies\\OVX"));
    detail::RegistryInstallMachineKeys();
}

std::string KnownFolderPath(KnownFolder folder) { return KnownFolderText(folder); }

std::string FullPath(std::string_view path) {
    std::string p(path);
    // "\\?\C:\x" is the long-path form of "C:\x".
    if (p.size() >= 4 && IsSeparator(p[0]) && IsSeparator(p[1]) && p[2] == '?' && IsSeparator(p[3])) p = p.substr(4);
    if (p.size() >= 4 && IsSeparator(p[0]) && IsSeparator(p[1]) && p[2] == '.' && IsSeparator(p[3]))
        return p;  // a device name: not a path
    if (!p.empty() && p[0] == '/' && (p.size() < 2 || p[1] != '/')) {
        // A host path (under the root or outside it): normalised, kept.
        const std::string out = Join("", SplitComponents(p), '/');
        return out.empty() ? "/" : out;
    }
    if (p.size() >= 2 && IsSeparator(p[0]) && IsSeparator(p[1])) {
        const auto parts = SplitComponents(std::string_view(p).substr(2));
        std::string out = "\\\\";
        for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? "\\" : "") + parts[i];
        return out;
    }
    const std::string cwd = detail::CurrentDirectory();
    const bool cwdIsHost = !cwd.empty() && cwd[0] == '/';
    if (p.size() >= 2 && IsDriveLetter(p[0]) && p[1] == ':') {
        const char drive = static_cast<char>(std::toupper(static_cast<unsigned char>(p[0])));
        std::string rest = p.substr(2);
        if (rest.empty() || !IsSeparator(rest[0])) {
            // "C:x" is relative to the current directory when it is on C.
            if (!cwdIsHost && cwd.size() >= 2 && std::toupper(static_cast<unsigned char>(cwd[0])) == drive)
                rest = cwd.substr(2) + "\\" + rest;
        }
        const auto parts = SplitComponents(rest);
        return Join(std::string(1, drive) + ":", parts, '\\') + (parts.empty() ? "\\" : "");
    }
    if (!p.empty() && IsSeparator(p[0])) {
        // Rooted on the current drive.
        const char drive = (!cwdIsHost && cwd.size() >= 2 && cwd[1] == ':') ? cwd[0] : 'C';
        const auto parts = SplitComponents(p);
        return Join(std::string(1, drive) + ":", parts, '\\') + (parts.empty() ? "\\" : "");
    }
    // Relative to the current directory.
    if (cwdIsHost) {
        const auto parts = SplitComponents(cwd + "/" + p);
        const std::string out = Join("", parts, '/');
        return out.empty() ? "/" : out;
    }
    return FullPath(cwd + "\\" + p);
}

std::string HostPath(std::string_view windowsPath) {
    const std::string& root = detail::RootPathNoLayout();
    if (IsUnder(windowsPath, root)) return std::string(windowsPath);
    const std::string full = FullPath(windowsPath);
    if (full.empty()) return root;
    if (full[0] == '/') return full;
    if (full.size() >= 4 && full[0] == '\\' && full[1] == '\\' && full[2] == '.' && full[3] == '\\') return full;
    std::string base;
    std::vector<std::string> parts;
    if (full[0] == '\\') {
        base = root + "/unc";
        parts = SplitComponents(std::string_view(full).substr(2));
    } else {
        base = root + "/" + static_cast<char>(std::tolower(static_cast<unsigned char>(full[0])));
        parts = SplitComponents(std::string_view(full).substr(2));
    }
    for (auto& part : parts) part = AnsiToUtf8(part);
    // Fast path: the path exists as written.
    std::string exact = Join(base, parts, '/');
    if (detail::HostExists(exact)) return exact;
    std::string current = base;
    std::size_t i = 0;
    if (!detail::HostExists(current)) return exact;
    for (; i < parts.size(); ++i) {
        const std::string found = detail::FindNoCase(current, parts[i]);
        if (found.empty()) break;
        current += "/" + found;
    }
    for (; i < parts.size(); ++i) current += "/" + parts[i];
    return current;
}

std::string WindowsPath(std::string_view hostPath) {
    const std::string& root = detail::RootPathNoLayout();
    if (!IsUnder(hostPath, root)) return std::string(hostPath);
    const auto parts = SplitComponents(hostPath.substr(root.size()));
    if (parts.empty()) return std::string(hostPath);
    std::vector<std::string> rest(parts.begin() + 1, parts.end());
    for (auto& part : rest) part = Utf8ToAnsi(part);
    if (parts[0].size() == 1 && parts[0][0] >= 'a' && parts[0][0] <= 'z') {
        const std::string drive(1, static_cast<char>(parts[0][0] - 'a' + 'A'));
        return Join(drive + ":", rest, '\\') + (rest.empty() ? "\\" : "");
    }
    if (parts[0] == "unc" && !rest.empty()) {
        // Built by appending: g++ 12 at -O3 misreads "literal + temporary"
        // here as an overlapping copy (-Wrestrict).
        std::string unc = "\\";
        unc += Join("", rest, '\\');
        return unc;
    }
    return std::string(hostPath);
}

bool MachineRootResolved() { return detail::g_rootResolved.load(std::memory_order_acquire); }

}  // namespace ovx::platform

// ---- Windows functions on paths and folders ------------------------------------
using namespace ovx::platform;

namespace {

// Copies `text` with the Windows rule of the path getters: the length
// without the NUL when it fits, else the size needed with the NUL.
DWORD CopyPathOut(const std::string& text, LPSTR buffer, DWORD size) {
    if (!buffer || size < text.size() + 1) return static_cast<DWORD>(text.size() + 1);
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return static_cast<DWORD>(text.size());
}

}  // namespace

UINT GetWindowsDirectoryA(LPSTR buffer, UINT size) {
    return CopyPathOut(KnownFolderPath(KnownFolder::Windows), buffer, size);
}

UINT GetSystemDirectoryA(LPSTR buffer, UINT size) {
    return CopyPathOut(KnownFolderPath(KnownFolder::System), buffer, size);
}

DWORD GetTempPathA(DWORD size, LPSTR buffer) {
    return CopyPathOut(KnownFolderPath(KnownFolder::Temp) + "\\", buffer, size);
}

DWORD GetCurrentDirectoryA(DWORD size, LPSTR buffer) { return CopyPathOut(detail::CurrentDirectory(), buffer, size); }

BOOL SetCurrentDirectoryA(LPCSTR path) {
    if (!path || !*path) return detail::Fail(ERROR_INVALID_PARAMETER);
    std::string full = FullPath(path);
    const std::string host = HostPath(full);
    if (!detail::HostExists(host)) return detail::Fail(ERROR_FILE_NOT_FOUND);
    if (!detail::HostIsDirectory(host)) return detail::Fail(ERROR_DIRECTORY);
    if (full.size() > 3 && full.back() == '\\') full.pop_back();
    detail::CurrentDirectory();  // settle the initial value first
    auto& s = CurrentState();
    std::lock_guard guard(s.lock);
    s.path = full;
    return TRUE;
}

DWORD GetFullPathNameA(LPCSTR fileName, DWORD size, LPSTR buffer, LPSTR* filePart) {
    if (!fileName || !*fileName) return detail::Fail(ERROR_INVALID_NAME);
    std::string full = FullPath(fileName);
    const char last = fileName[std::strlen(fileName) - 1];
    // A trailing separator stays, as Windows keeps it.
    if ((last == '\\' || last == '/') && !full.empty() && full.back() != '\\' && full.back() != '/')
        full += full[0] == '/' ? '/' : '\\';
    const DWORD result = CopyPathOut(full, buffer, size);
    if (filePart) {
        *filePart = nullptr;
        if (result < size && buffer) {
            const std::size_t sep = full.find_last_of("\\/");
            if (sep != std::string::npos && sep + 1 < full.size()) *filePart = buffer + sep + 1;
        }
    }
    return result;
}

HRESULT SHGetFolderPathA(HWND, int folder, HANDLE, DWORD, LPSTR path) {
    KnownFolder which;
    switch (folder & ~CSIDL_FLAG_CREATE) {
        case CSIDL_PERSONAL: which = KnownFolder::Documents; break;
        case CSIDL_APPDATA: which = KnownFolder::AppData; break;
        case CSIDL_LOCAL_APPDATA: which = KnownFolder::LocalAppData; break;
        case CSIDL_WINDOWS: which = KnownFolder::Windows; break;
        case CSIDL_SYSTEM: which = KnownFolder::System; break;
        case CSIDL_PROGRAM_FILES: which = KnownFolder::ProgramFiles; break;
        case CSIDL_COMMON_APPDATA: which = KnownFolder::CommonAppData; break;
        case CSIDL_COMMON_DOCUMENTS: which = KnownFolder::CommonDocuments; break;
        default:
            if (path) path[0] = 0;
            return E_INVALIDARG;
    }
    if (!path) return E_INVALIDARG;
    const std::string text = KnownFolderPath(which);
    const std::string host = HostPath(text);
    if (!detail::HostIsDirectory(host)) {
        if (!(folder & CSIDL_FLAG_CREATE) || !detail::MakeHostDirectories(host)) {
            path[0] = 0;
            return E_FAIL;
        }
    }
    std::memcpy(path, text.c_str(), text.size() + 1);
    return S_OK;
}

BOOL SHGetSpecialFolderPathA(HWND owner, LPSTR path, int folder, BOOL create) {
    return SUCCEEDED(SHGetFolderPathA(owner, folder | (create ? CSIDL_FLAG_CREATE : 0), nullptr, 0, path)) ? TRUE
                                                                                                            : FALSE;
}
