// Fuzz target for INI files: the input is a profile file. Its sections and
// keys are listed and read (as text and as a number; the first key of a
// section also through buffers of every size that cuts), then a key is
// written, read back and removed.
// Lists and values always end inside the buffer offered, and a value
// written reads back.
#include <ovx/platform/machine_root.h>
#include <win/kernel.h>
#include <win/profile.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr char kFile[] = "fuzz.ini";
// Enough sections and keys to reach every form of line without letting a
// long file slow every run.
constexpr int kNamesRead = 8;

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "profile fuzz: %s\n", what);
    std::abort();
}

const std::string& FilePath() {
    static const std::string* path = [] {
        char windows[MAX_PATH] = {};
        GetWindowsDirectoryA(windows, sizeof windows);
        return new std::string(ovx::platform::HostPath(std::string(windows) + "\\" + kFile));
    }();
    return *path;
}

// A buffer of exactly `size` bytes, so a write past it is caught.
struct ExactBuffer {
    explicit ExactBuffer(DWORD bytes) : size(bytes), data(new char[bytes == 0 ? 1 : bytes]) {}
    DWORD size;
    std::unique_ptr<char[]> data;
};

// The answer of a call that fills a buffer of `size` bytes ends inside it.
void CheckEnds(const ExactBuffer& buffer, DWORD length, const char* call) {
    if (buffer.size == 0) return;
    if (length >= buffer.size || buffer.data[length] != '\0') Fail(call);
}

// The names of a NUL-separated list (at most kNamesRead of them).
std::vector<std::string> Names(const ExactBuffer& buffer, DWORD length) {
    std::vector<std::string> names;
    for (DWORD at = 0; at < length && names.size() < kNamesRead;) {
        const std::string name(buffer.data.get() + at);
        names.push_back(name);
        at += static_cast<DWORD>(name.size()) + 1;
    }
    return names;
}

void ReadKey(const char* section, const char* key, bool everySize) {
    for (DWORD size : {0u, 1u, 2u, 5u, 4096u}) {
        if (!everySize && size != 4096u) continue;
        ExactBuffer value(size);
        CheckEnds(value, GetPrivateProfileStringA(section, key, "default", value.data.get(), size, kFile),
                  "a value ends outside its buffer");
    }
    GetPrivateProfileIntA(section, key, -7, kFile);
}

void ReadSection(const char* section) {
    for (DWORD size : {2u, 4096u}) {
        ExactBuffer entries(size);
        CheckEnds(entries, GetPrivateProfileSectionA(section, entries.data.get(), size, kFile),
                  "a section's entries end outside their buffer");
    }
    ExactBuffer keys(4096);
    const DWORD length = GetPrivateProfileStringA(section, nullptr, "", keys.data.get(), keys.size, kFile);
    CheckEnds(keys, length, "a key list ends outside its buffer");
    // Every call parses the file anew: the cut buffers are tried on the
    // first key only, so a file of many keys does not slow every run.
    bool first = true;
    for (const std::string& key : Names(keys, length)) {
        ReadKey(section, key.c_str(), first);
        first = false;
    }
}

std::string ReadBack(const char* section, const char* key) {
    ExactBuffer value(256);
    GetPrivateProfileStringA(section, key, "default", value.data.get(), value.size, kFile);
    return value.data.get();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    {
        std::ofstream out(FilePath(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        if (!out) Fail("cannot write the INI file");
    }

    ExactBuffer sections(4096);
    const DWORD length = GetPrivateProfileSectionNamesA(sections.data.get(), sections.size, kFile);
    CheckEnds(sections, length, "the section list ends outside its buffer");
    ExactBuffer cut(3);
    CheckEnds(cut, GetPrivateProfileSectionNamesA(cut.data.get(), cut.size, kFile),
              "a cut section list ends outside its buffer");
    const std::vector<std::string> names = Names(sections, length);
    for (const std::string& section : names) ReadSection(section.c_str());

    if (!WritePrivateProfileStringA("FuzzSection", "FuzzKey", "fuzz value", kFile)) Fail("a write failed");
    if (ReadBack("FuzzSection", "FuzzKey") != "fuzz value") Fail("a value written does not read back");
    // The input may hold the key twice, so what reads after the removal is open.
    if (!WritePrivateProfileStringA("FuzzSection", "FuzzKey", nullptr, kFile)) Fail("a removal failed");
    if (!names.empty()) {
        // A key added to a section of the input, then the section removed.
        WritePrivateProfileStringA(names.front().c_str(), "Added", "1", kFile);
        WritePrivateProfileStringA(names.front().c_str(), nullptr, nullptr, kFile);
    }
    return 0;
}
