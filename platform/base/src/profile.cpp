// INI files with the Windows profile-function rules.
//
// Every read parses the file anew (another process may have written it);
// a write reads, changes and replaces the file through a temporary file and
// a rename, under a machine-wide lock, so concurrent writers (threads or
// processes) never lose one another's changes and a reader never sees half
// a file. The text is Windows-1252 bytes, lines end with CRLF when written;
// lines of the file that the write does not touch (comments, blank lines,
// other sections) stay as they were.
//
// Choices where Windows' documentation is silent: a line whose first
// non-blank character is ';' is a comment and is never a key; lines before
// the first section belong to no section; when a section appears twice, the
// first one is read and written.

#include <ovx/platform/machine_root.h>
#include <ovx/platform/text.h>
#include <win/kernel.h>
#include <win/profile.h>

#include "internal.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <string>
#include <sys/file.h>
#include <unistd.h>
#include <vector>

namespace ovx::platform {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && (IsBlank(s.back()) || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

enum class LineKind { Other, Section, Entry };

struct Line {
    std::string raw;  // without the line end
    LineKind kind = LineKind::Other;
    std::string name;   // section name or key, trimmed
    std::string value;  // trimmed, quotes still on
};

std::vector<Line> Parse(const std::string& text) {
    std::vector<Line> lines;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t j = text.find('\n', i);
        if (j == std::string::npos) j = text.size();
        Line line;
        line.raw = text.substr(i, j - i);
        if (!line.raw.empty() && line.raw.back() == '\r') line.raw.pop_back();
        const std::string_view t = Trim(line.raw);
        if (!t.empty() && t.front() == '[') {
            const std::size_t close = t.find(']');
            line.kind = LineKind::Section;
            line.name = Trim(t.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
        } else if (!t.empty() && t.front() != ';') {
            line.kind = LineKind::Entry;
            const std::size_t eq = t.find('=');
            line.name = Trim(t.substr(0, eq));
            if (eq != std::string_view::npos) line.value = Trim(t.substr(eq + 1));
        }
        lines.push_back(std::move(line));
        i = j + 1;
    }
    return lines;
}

std::string ProfileHostPath(LPCSTR fileName) {
    std::string name = fileName ? fileName : "win.ini";
    // A bare file name lives in the Windows folder.
    if (name.find_first_of("\\/:") == std::string::npos)
        name = KnownFolderPath(KnownFolder::Windows) + "\\" + name;
    return HostPath(name);
}

std::optional<std::string> ReadFile(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return std::nullopt;
    std::string text;
    char chunk[8192];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) text.append(chunk, n);
    std::fclose(f);
    return text;
}

std::vector<Line> Load(const std::string& path) {
    auto text = ReadFile(path);
    return text ? Parse(*text) : std::vector<Line>{};
}

// Index of the first section header with this name, or -1.
long FindSection(const std::vector<Line>& lines, std::string_view section) {
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i].kind == LineKind::Section && AnsiEqualNoCase(lines[i].name, section)) return static_cast<long>(i);
    return -1;
}

// The end (exclusive) of the section that starts at `header`.
std::size_t SectionEnd(const std::vector<Line>& lines, std::size_t header) {
    std::size_t i = header + 1;
    while (i < lines.size() && lines[i].kind != LineKind::Section) ++i;
    return i;
}

long FindKey(const std::vector<Line>& lines, long header, std::string_view key) {
    if (header < 0) return -1;
    const std::size_t end = SectionEnd(lines, static_cast<std::size_t>(header));
    for (std::size_t i = static_cast<std::size_t>(header) + 1; i < end; ++i)
        if (lines[i].kind == LineKind::Entry && AnsiEqualNoCase(lines[i].name, key)) return static_cast<long>(i);
    return -1;
}

std::string Unquote(const std::string& value) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        return value.substr(1, value.size() - 2);
    return value;
}

// A list of NUL-terminated names ending in a second NUL, cut to the buffer
// as Windows cuts it: size-2 characters and two NULs, returning size-2.
DWORD CopyList(const std::vector<std::string>& items, LPSTR buffer, DWORD size) {
    if (!buffer || size == 0) return 0;
    std::string list;
    for (const auto& item : items) {
        list += item;
        list += '\0';
    }
    if (size == 1) {
        buffer[0] = 0;
        return 0;
    }
    if (list.size() + 1 <= size) {
        std::memcpy(buffer, list.data(), list.size());
        buffer[list.size()] = 0;
        if (list.empty()) buffer[1] = 0;
        return static_cast<DWORD>(list.size());
    }
    std::memcpy(buffer, list.data(), size - 2);
    buffer[size - 2] = 0;
    buffer[size - 1] = 0;
    return size - 2;
}

DWORD CopyString(std::string_view text, LPSTR buffer, DWORD size) {
    if (!buffer || size == 0) return 0;
    const std::size_t n = std::min<std::size_t>(text.size(), size - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = 0;
    return static_cast<DWORD>(n);
}

// Serialises writers of this process (flock does not tell threads apart)
// and of the machine.
class ProfileWriteLock {
public:
    ProfileWriteLock() : guard_(Mutex()) {
        const std::string path = MachineRoot() + "/objects/profile.lock";
        fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd_ >= 0)
            while (flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
            }
    }
    ~ProfileWriteLock() {
        if (fd_ >= 0) close(fd_);
    }

private:
    static std::mutex& Mutex() {
        static std::mutex* m = new std::mutex;
        return *m;
    }
    std::lock_guard<std::mutex> guard_;
    int fd_ = -1;
};

BOOL Save(const std::string& path, const std::vector<Line>& lines) {
    std::string text;
    for (const auto& line : lines) {
        text += line.raw;
        text += "\r\n";
    }
    const std::string temp = path + ".ovxtmp";
    FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f) return errno == ENOENT ? detail::Fail(ERROR_PATH_NOT_FOUND) : detail::FailWithErrno();
    const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    if (std::fclose(f) != 0 || !written) {
        std::remove(temp.c_str());
        return detail::Fail(ERROR_WRITE_FAULT);
    }
    if (std::rename(temp.c_str(), path.c_str()) != 0) {
        std::remove(temp.c_str());
        return detail::FailWithErrno();
    }
    return TRUE;
}

}  // namespace
}  // namespace ovx::platform

using namespace ovx::platform;

DWORD GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR defaultText, LPSTR buffer, DWORD size,
                               LPCSTR fileName) {
    if (!buffer || size == 0) return 0;
    const std::vector<Line> lines = Load(ProfileHostPath(fileName));
    if (!section) {
        std::vector<std::string> names;
        for (const auto& line : lines)
            if (line.kind == LineKind::Section) names.push_back(line.name);
        return CopyList(names, buffer, size);
    }
    const long header = FindSection(lines, section);
    if (!key) {
        std::vector<std::string> keys;
        if (header >= 0) {
            const std::size_t end = SectionEnd(lines, static_cast<std::size_t>(header));
            for (std::size_t i = static_cast<std::size_t>(header) + 1; i < end; ++i)
                if (lines[i].kind == LineKind::Entry) keys.push_back(lines[i].name);
        }
        return CopyList(keys, buffer, size);
    }
    const long at = FindKey(lines, header, key);
    if (at >= 0) return CopyString(Unquote(lines[static_cast<std::size_t>(at)].value), buffer, size);
    std::string_view fallback = defaultText ? defaultText : "";
    while (!fallback.empty() && IsBlank(fallback.back())) fallback.remove_suffix(1);
    return CopyString(fallback, buffer, size);
}

UINT GetPrivateProfileIntA(LPCSTR section, LPCSTR key, INT defaultValue, LPCSTR fileName) {
    if (!section || !key) return static_cast<UINT>(defaultValue);
    const std::vector<Line> lines = Load(ProfileHostPath(fileName));
    const long at = FindKey(lines, FindSection(lines, section), key);
    if (at < 0) return static_cast<UINT>(defaultValue);
    const std::string value = Unquote(lines[static_cast<std::size_t>(at)].value);
    if (value.empty()) return static_cast<UINT>(defaultValue);
    // The leading decimal digits, with a sign; none gives 0.
    std::size_t i = 0;
    bool negative = false;
    if (i < value.size() && (value[i] == '-' || value[i] == '+')) negative = value[i++] == '-';
    std::uint32_t result = 0;
    for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i)
        result = result * 10u + static_cast<std::uint32_t>(value[i] - '0');
    return negative ? 0u - result : result;
}

BOOL WritePrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR text, LPCSTR fileName) {
    if (!section) {
        // All null: flush the cache, which there is none of.
        if (!key && !text) return TRUE;
        return detail::Fail(ERROR_INVALID_PARAMETER);
    }
    const std::string path = ProfileHostPath(fileName);
    ProfileWriteLock lock;
    std::vector<Line> lines = Load(path);
    const long header = FindSection(lines, section);
    if (!key) {
        if (header < 0) return TRUE;
        const std::size_t end = SectionEnd(lines, static_cast<std::size_t>(header));
        lines.erase(lines.begin() + header, lines.begin() + static_cast<long>(end));
        return Save(path, lines);
    }
    const long at = FindKey(lines, header, key);
    if (!text) {
        if (at < 0) return TRUE;
        lines.erase(lines.begin() + at);
        return Save(path, lines);
    }
    Line entry;
    entry.raw = std::string(key) + "=" + text;
    entry.kind = LineKind::Entry;
    entry.name = Trim(key);
    if (at >= 0) {
        lines[static_cast<std::size_t>(at)] = entry;
    } else if (header >= 0) {
        // After the last entry of the section, before its trailing blank lines.
        std::size_t insert = SectionEnd(lines, static_cast<std::size_t>(header));
        while (insert > static_cast<std::size_t>(header) + 1 && lines[insert - 1].kind == LineKind::Other &&
               Trim(lines[insert - 1].raw).empty())
            --insert;
        lines.insert(lines.begin() + static_cast<long>(insert), entry);
    } else {
        Line head;
        head.raw = "[" + std::string(section) + "]";
        head.kind = LineKind::Section;
        head.name = Trim(section);
        lines.push_back(head);
        lines.push_back(entry);
    }
    return Save(path, lines);
}

DWORD GetPrivateProfileSectionNamesA(LPSTR buffer, DWORD size, LPCSTR fileName) {
    return GetPrivateProfileStringA(nullptr, nullptr, nullptr, buffer, size, fileName);
}

DWORD GetPrivateProfileSectionA(LPCSTR section, LPSTR buffer, DWORD size, LPCSTR fileName) {
    if (!buffer || size == 0) return 0;
    if (!section) return CopyList({}, buffer, size);
    const std::vector<Line> lines = Load(ProfileHostPath(fileName));
    std::vector<std::string> entries;
    const long header = FindSection(lines, section);
    if (header >= 0) {
        const std::size_t end = SectionEnd(lines, static_cast<std::size_t>(header));
        for (std::size_t i = static_cast<std::size_t>(header) + 1; i < end; ++i)
            if (lines[i].kind == LineKind::Entry) entries.emplace_back(Trim(lines[i].raw));
    }
    return CopyList(entries, buffer, size);
}

DWORD GetProfileStringA(LPCSTR section, LPCSTR key, LPCSTR defaultText, LPSTR buffer, DWORD size) {
    return GetPrivateProfileStringA(section, key, defaultText, buffer, size, "win.ini");
}

UINT GetProfileIntA(LPCSTR section, LPCSTR key, INT defaultValue) {
    return GetPrivateProfileIntA(section, key, defaultValue, "win.ini");
}

BOOL WriteProfileStringA(LPCSTR section, LPCSTR key, LPCSTR text) {
    return WritePrivateProfileStringA(section, key, text, "win.ini");
}
