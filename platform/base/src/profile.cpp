// INI files with the Windows profile-function rules.
//
// Every read parses the file anew (another process may have written it), in
// one pass over its text without copying its lines, so that a call costs
// time and memory in proportion to the file whatever its lines are; a write
// reads, changes and replaces the file through a temporary file and
// a rename, under a machine-wide lock, so concurrent writers (threads or
// processes) never lose one another's changes and a reader never sees half
// a file. The text is Windows-1252 bytes, lines end with CRLF when written;
// lines of the file that the write does not touch (comments, blank lines,
// other sections) stay as they were. Nothing writes without the lock: when
// it cannot be had, the write fails and the file stays as it was.
//
// Choices where Windows' documentation is silent: a line whose first
// non-blank character is ';' is a comment and is never a key; lines before
// the first section belong to no section; when a section appears twice, the
// first one is read and written; a write whose machine-wide lock one other
// writer keeps past a bounded wait fails with ERROR_SHARING_VIOLATION, as a
// file that another program holds does.

#include <ovx/platform/host_files.h>
#include <ovx/platform/machine_root.h>
#include <ovx/platform/text.h>
#include <win/kernel.h>
#include <win/profile.h>

#include "internal.h"

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace ovx::platform {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && (IsBlank(s.back()) || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

enum class LineKind { Other, Section, Entry };

// One line of the file, as views into its text: reading and writing cost
// time and memory in proportion to the file however its lines are made,
// as no line is copied or kept on its own.
struct Line {
    std::string_view raw;  // without the line end
    LineKind kind = LineKind::Other;
    std::string_view name;   // section name or key, trimmed
    std::string_view value;  // trimmed, quotes still on
    std::size_t begin = 0;   // offset of the line in the text
    std::size_t next = 0;    // offset of the line after it
};

// The lines of a text (or of a part of it that starts and ends at line
// starts) that are not blank, one by one: blank lines mean nothing to any
// call but where they stand, and files of millions of them are passed over
// at the speed of a byte scan. A line ends at "\n"; one "\r" before it
// belongs to the line end, and a last line may lack both.
class LineReader {
public:
    LineReader(std::string_view text, std::size_t from = 0, std::size_t to = std::string_view::npos)
        : text_(text.substr(0, to)), at_(from) {}

    bool Next(Line& line) {
        for (;;) {
            SkipPlainBlankLines();
            if (at_ >= text_.size()) return false;
            if (Classify(line)) return true;
        }
    }

private:
    // Lines of nothing but blanks before their end.
    void SkipPlainBlankLines() {
        const std::size_t size = text_.size();
        for (;;) {
            std::size_t j = at_;
            while (j < size && IsBlank(text_[j])) ++j;
            if (j < size && text_[j] == '\r') ++j;
            if (j < size && text_[j] == '\n') {
                at_ = j + 1;
            } else {
                if (j == size) at_ = size;
                return;
            }
        }
    }

    // Reads the line at at_; false when it is blank after all.
    bool Classify(Line& line) {
        const char* const base = text_.data();
        const auto* lf = static_cast<const char*>(std::memchr(base + at_, '\n', text_.size() - at_));
        const std::size_t end = lf ? static_cast<std::size_t>(lf - base) : text_.size();
        line.begin = at_;
        line.next = lf ? end + 1 : end;
        line.raw = std::string_view(base + at_, end - at_);
        if (!line.raw.empty() && line.raw.back() == '\r') line.raw.remove_suffix(1);
        line.kind = LineKind::Other;
        line.name = line.value = {};
        at_ = line.next;
        const std::string_view t = Trim(line.raw);
        if (t.empty()) return false;
        if (t.front() == ';') return true;
        if (t.front() == '[') {
            const std::size_t close = t.find(']');
            line.kind = LineKind::Section;
            line.name = Trim(t.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
            return true;
        }
        line.kind = LineKind::Entry;
        const std::size_t eq = t.find('=');
        line.name = Trim(t.substr(0, eq));
        if (eq != std::string_view::npos) line.value = Trim(t.substr(eq + 1));
        return true;
    }

    std::string_view text_;
    std::size_t at_;
};

constexpr std::size_t kNone = std::string_view::npos;

// Where a section and a key of it stand in the text, found in one pass.
struct Place {
    std::size_t header = kNone;  // the first section of the name
    std::size_t body = kNone;    // its first line after the header
    std::size_t end = kNone;     // the next section's header, or the end of the text
    std::size_t key = kNone;     // the first entry of the key in the section
    std::size_t afterKey = kNone;
    // After the section's last line that is not blank: where a new key goes,
    // before the blank lines that part it from the next section.
    std::size_t append = kNone;
};

Place Locate(std::string_view text, std::string_view section, const char* key) {
    Place place;
    LineReader lines(text);
    Line line;
    while (lines.Next(line)) {
        if (place.header == kNone) {
            if (line.kind == LineKind::Section && AnsiEqualNoCase(line.name, section)) {
                place.header = line.begin;
                place.body = place.append = line.next;
            }
            continue;
        }
        if (line.kind == LineKind::Section) {
            place.end = line.begin;
            return place;
        }
        if (line.kind == LineKind::Entry && key && place.key == kNone && AnsiEqualNoCase(line.name, key)) {
            place.key = line.begin;
            place.afterKey = line.next;
        }
        place.append = line.next;
    }
    if (place.header != kNone) place.end = text.size();
    return place;
}

// The value of the key in the section, quotes still on; nothing when the
// key is not there.
std::optional<std::string_view> FindValue(std::string_view text, std::string_view section, const char* key) {
    const Place place = Locate(text, section, key);
    if (place.key == kNone) return std::nullopt;
    Line line;
    LineReader(text, place.key).Next(line);
    return line.value;
}

std::string_view Unquote(std::string_view value) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        return value.substr(1, value.size() - 2);
    return value;
}

std::string ProfileHostPath(LPCSTR fileName) {
    std::string name = fileName ? fileName : "win.ini";
    // A bare file name lives in the Windows folder.
    if (name.find_first_of("\\/:") == std::string::npos)
        name = KnownFolderPath(KnownFolder::Windows) + "\\" + name;
    return HostPath(name);
}

// The whole file, empty when there is none; nothing when it is there but
// cannot be read whole (no access, a read error, too large for the memory
// left), which a read takes for no file and a write for a failure, so that
// it never replaces a file it could not read. Read at its size in one piece,
// so the text costs the file's size and no more.
std::optional<std::string> Load(const std::string& path) {
    // A FIFO or device under the name fails here at once, as a file that may
    // not be read does.
    const int fd = OpenHostFile(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return std::string();
        detail::FailWithErrno();
        return std::nullopt;
    }
    std::optional<std::string> text;
    try {
        text.emplace();
        struct stat st {};
        if (fstat(fd, &st) == 0 && st.st_size > 0) text->reserve(static_cast<std::size_t>(st.st_size));
        char chunk[65536];
        for (;;) {
            const ssize_t n = read(fd, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                text.reset();
                detail::Fail(ERROR_READ_FAULT);
                break;
            }
            if (n == 0) break;
            text->append(chunk, static_cast<std::size_t>(n));
        }
    } catch (const std::bad_alloc&) {
        text.reset();
        detail::Fail(ERROR_NOT_ENOUGH_MEMORY);
    }
    close(fd);
    return text;
}

// What a read sees: the file, or no file when it cannot be read.
std::string LoadForReading(const std::string& path) { return Load(path).value_or(std::string()); }

// A list of NUL-terminated names ending in a second NUL, written into the
// caller's buffer as the names come and cut as Windows cuts it: size-2
// characters and two NULs, returning size-2.
class ListWriter {
public:
    ListWriter(LPSTR buffer, DWORD size) : buffer_(buffer), size_(size) {}

    void Add(std::string_view item) {
        for (char c : item) Put(c);
        Put('\0');
    }

    DWORD Finish() {
        if (!buffer_ || size_ == 0) return 0;
        if (size_ == 1) {
            buffer_[0] = 0;
            return 0;
        }
        if (length_ + 1 <= size_) {
            buffer_[length_] = 0;
            if (length_ == 0) buffer_[1] = 0;
            return static_cast<DWORD>(length_);
        }
        buffer_[size_ - 2] = 0;
        buffer_[size_ - 1] = 0;
        return size_ - 2;
    }

private:
    void Put(char c) {
        if (buffer_ && length_ < size_) buffer_[length_] = c;
        ++length_;
    }

    LPSTR buffer_;
    DWORD size_;
    std::size_t length_ = 0;
};

DWORD CopyString(std::string_view text, LPSTR buffer, DWORD size) {
    if (!buffer || size == 0) return 0;
    const std::size_t n = std::min<std::size_t>(text.size(), size - 1);
    if (n > 0) std::memcpy(buffer, text.data(), n);
    buffer[n] = 0;
    return static_cast<DWORD>(n);
}

// Writers of every thread and process take turns at the INI files of the
// machine, from reading a file to replacing it. The wait is bounded, so
// that a writer stuck elsewhere fails the others' writes instead of hanging
// every INI file of the machine; a queue of writers is waited out however
// long it is, as each of them holds the lock for one write only.
class ProfileWriteLock : public detail::MachineLock {
public:
    ProfileWriteLock() : MachineLock(detail::kProfileLockFile, kStuckHolderBound) {}
};

// Copies the whole lines of text[from, to) to `out`, each ended with CRLF: a
// bare LF gains its CR, and a last line without an end gets one (a CR
// alone at its end becomes the CRLF). At most twice the bytes copied, plus 2.
char* CopyLines(char* out, std::string_view text, std::size_t from, std::size_t to) {
    // Byte by byte: as fast for long lines as for millions of empty ones.
    char previous = 0;
    for (std::size_t i = from; i < to; ++i) {
        const char c = text[i];
        if (c == '\n' && previous != '\r') *out++ = '\r';
        *out++ = c;
        previous = c == '\n' ? 0 : c;
    }
    if (from < to && text[to - 1] != '\n') {
        if (previous != '\r') *out++ = '\r';
        *out++ = '\n';
    }
    return out;
}

// Through a temporary file of the call's own, whatever else is going on in
// the folder (a writer that cannot have the lock never gets this far).
BOOL Save(const std::string& path, std::string_view text) {
    std::string temp;
    const int fd = detail::CreateTemporaryBeside(path, "profile", 0666, temp);
    if (fd < 0) return errno == ENOENT ? detail::Fail(ERROR_PATH_NOT_FOUND) : detail::FailWithErrno();
    bool written = true;
    for (std::size_t done = 0; written && done < text.size();) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        written = n > 0;
        if (written) done += static_cast<std::size_t>(n);
    }
    if (close(fd) != 0 || !written) {
        std::remove(temp.c_str());
        return detail::Fail(ERROR_WRITE_FAULT);
    }
    if (std::rename(temp.c_str(), path.c_str()) != 0) {
        std::remove(temp.c_str());
        return detail::FailWithErrno();
    }
    return TRUE;
}

// The file with text[from, to) replaced by `insert` (whole lines, each
// ended with CRLF), every line of the file ended with CRLF.
BOOL SaveSpliced(const std::string& path, std::string_view text, std::size_t from, std::size_t to,
                 std::string_view insert) {
    const std::size_t kept = from + (text.size() - to);
    // Uninitialised: only what is written is touched.
    const std::unique_ptr<char[]> out(new (std::nothrow) char[2 * kept + insert.size() + 4]);
    if (!out) return detail::Fail(ERROR_NOT_ENOUGH_MEMORY);
    char* end = CopyLines(out.get(), text, 0, from);
    if (!insert.empty()) std::memcpy(end, insert.data(), insert.size());
    end = CopyLines(end + insert.size(), text, to, text.size());
    return Save(path, std::string_view(out.get(), static_cast<std::size_t>(end - out.get())));
}

}  // namespace
}  // namespace ovx::platform

using namespace ovx::platform;

DWORD GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR defaultText, LPSTR buffer, DWORD size,
                               LPCSTR fileName) {
    if (!buffer || size == 0) return 0;
    const std::string text = LoadForReading(ProfileHostPath(fileName));
    if (!section) {
        ListWriter names(buffer, size);
        LineReader lines(text);
        Line line;
        while (lines.Next(line))
            if (line.kind == LineKind::Section) names.Add(line.name);
        return names.Finish();
    }
    if (!key) {
        ListWriter keys(buffer, size);
        const Place place = Locate(text, section, nullptr);
        if (place.header != kNone) {
            LineReader lines(text, place.body, place.end);
            Line line;
            while (lines.Next(line))
                if (line.kind == LineKind::Entry) keys.Add(line.name);
        }
        return keys.Finish();
    }
    if (const auto value = FindValue(text, section, key)) return CopyString(Unquote(*value), buffer, size);
    std::string_view fallback = defaultText ? defaultText : "";
    while (!fallback.empty() && IsBlank(fallback.back())) fallback.remove_suffix(1);
    return CopyString(fallback, buffer, size);
}

UINT GetPrivateProfileIntA(LPCSTR section, LPCSTR key, INT defaultValue, LPCSTR fileName) {
    if (!section || !key) return static_cast<UINT>(defaultValue);
    const std::string text = LoadForReading(ProfileHostPath(fileName));
    const auto found = FindValue(text, section, key);
    if (!found) return static_cast<UINT>(defaultValue);
    const std::string_view value = Unquote(*found);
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
    const ProfileWriteLock lock;
    if (!lock.Held()) return FALSE;
    const std::optional<std::string> loaded = Load(path);
    if (!loaded) return FALSE;
    const std::string& file = *loaded;
    const Place place = Locate(file, section, key);
    if (!key) {
        if (place.header == kNone) return TRUE;
        return SaveSpliced(path, file, place.header, place.end, {});
    }
    if (!text) {
        if (place.key == kNone) return TRUE;
        return SaveSpliced(path, file, place.key, place.afterKey, {});
    }
    const std::string entry = std::string(key) + "=" + text + "\r\n";
    if (place.key != kNone) return SaveSpliced(path, file, place.key, place.afterKey, entry);
    if (place.header != kNone) return SaveSpliced(path, file, place.append, place.append, entry);
    // Built by appending: g++ 12 at -O3 misreads "literal + temporary" here
    // as an overlapping copy (-Wrestrict).
    std::string newSection = "[";
    newSection += section;
    newSection += "]\r\n";
    newSection += entry;
    return SaveSpliced(path, file, file.size(), file.size(), newSection);
}

DWORD GetPrivateProfileSectionNamesA(LPSTR buffer, DWORD size, LPCSTR fileName) {
    return GetPrivateProfileStringA(nullptr, nullptr, nullptr, buffer, size, fileName);
}

DWORD GetPrivateProfileSectionA(LPCSTR section, LPSTR buffer, DWORD size, LPCSTR fileName) {
    if (!buffer || size == 0) return 0;
    ListWriter entries(buffer, size);
    if (!section) return entries.Finish();
    const std::string text = LoadForReading(ProfileHostPath(fileName));
    const Place place = Locate(text, section, nullptr);
    if (place.header != kNone) {
        LineReader lines(text, place.body, place.end);
        Line line;
        while (lines.Next(line))
            if (line.kind == LineKind::Entry) entries.Add(Trim(line.raw));
    }
    return entries.Finish();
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
