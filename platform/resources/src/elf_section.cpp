/*
 * Copies the bytes of one named section out of a 64-bit little-endian ELF file, read either
 * through a file descriptor or from a copy in memory. Each public function wraps its source in a
 * read callback (offset, destination, size, returning success) and passes it to the Find template.
 * Find checks the header, then the section header table, then the section-name string table, and
 * only then copies the first section whose name matches into out.
 */
#include "elf_section.h"

#include <ovx/platform/host_files.h>

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace ovx::resources {
namespace {

class File {
public:
    // A FIFO or device under the name fails at once, as an unreadable file.
    explicit File(const std::string& path) : fd_(ovx::platform::OpenHostFile(path, O_RDONLY | O_CLOEXEC)) {}
    ~File() {
        if (fd_ >= 0) ::close(fd_);
    }
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    bool Ok() const { return fd_ >= 0; }
    // Gives 0 when fstat fails, and Find then reports NotElf because the header cannot fit.
    std::uint64_t Size() const {
        struct stat st {};
        return ::fstat(fd_, &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    }
    bool Read(std::uint64_t offset, void* into, std::size_t size) const {
        auto* p = static_cast<char*>(into);
        while (size > 0) {
            // pread may return fewer bytes than asked, so the loop resumes where it stopped; 0
            // (end of file) or -1 fails the whole read.
            ssize_t n = ::pread(fd_, p, size, static_cast<off_t>(offset));
            if (n <= 0) return false;
            p += n;
            offset += static_cast<std::uint64_t>(n);
            size -= static_cast<std::size_t>(n);
        }
        return true;
    }

private:
    int fd_;
};

// Reading through a small interface lets the file and the in-memory forms
// share the checks.
template <typename Reader>
SectionResult Find(const Reader& read, std::uint64_t fileSize, const char* sectionName, std::vector<std::uint8_t>& out) {
    Elf64_Ehdr eh;
    if (fileSize < sizeof eh || !read(0, &eh, sizeof eh)) return SectionResult::NotElf;
    if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64 ||
        eh.e_ident[EI_DATA] != ELFDATA2LSB)
        return SectionResult::NotElf;
    // The table is read straight into Elf64_Shdr structs, so only that entry size is accepted, and
    // the string table's index must lie inside the table.
    if (eh.e_shentsize != sizeof(Elf64_Shdr) || eh.e_shnum == 0 || eh.e_shstrndx >= eh.e_shnum)
        return SectionResult::NoSection;
    const std::uint64_t tableSize = static_cast<std::uint64_t>(eh.e_shnum) * sizeof(Elf64_Shdr);
    // Subtracting after checking e_shoff <= fileSize avoids the overflow that adding e_shoff +
    // tableSize could cause.
    if (eh.e_shoff > fileSize || tableSize > fileSize - eh.e_shoff) return SectionResult::NoSection;
    std::vector<Elf64_Shdr> sections(eh.e_shnum);
    if (!read(eh.e_shoff, sections.data(), tableSize)) return SectionResult::Unreadable;

    const Elf64_Shdr& strings = sections[eh.e_shstrndx];
    if (strings.sh_type != SHT_STRTAB || strings.sh_offset > fileSize || strings.sh_size > fileSize - strings.sh_offset ||
        strings.sh_size > (64u << 20))
        return SectionResult::NoSection;
    // The extra zero byte makes strcmp stop inside the buffer even when the last name in the pool
    // is unterminated.
    std::vector<char> names(strings.sh_size + 1, '\0');
    if (strings.sh_size && !read(strings.sh_offset, names.data(), strings.sh_size)) return SectionResult::Unreadable;

    for (const Elf64_Shdr& s : sections) {
        if (s.sh_name >= strings.sh_size) continue;
        if (std::strcmp(names.data() + s.sh_name, sectionName) != 0) continue;
        // SHT_NOBITS occupies no bytes in the file, so such a section counts as absent.
        if (s.sh_type == SHT_NOBITS) return SectionResult::NoSection;
        if (s.sh_offset > fileSize || s.sh_size > fileSize - s.sh_offset) return SectionResult::NoSection;
        out.resize(s.sh_size);
        if (s.sh_size && !read(s.sh_offset, out.data(), s.sh_size)) return SectionResult::Unreadable;
        return SectionResult::Found;
    }
    return SectionResult::NoSection;
}

}  // namespace

SectionResult ReadElfSection(const std::string& hostPath, const char* sectionName, std::vector<std::uint8_t>& out) {
    File f(hostPath);
    if (!f.Ok()) return SectionResult::Unreadable;
    auto read = [&](std::uint64_t offset, void* into, std::uint64_t size) {
        return f.Read(offset, into, static_cast<std::size_t>(size));
    };
    return Find(read, f.Size(), sectionName, out);
}

SectionResult ParseElfSection(const std::uint8_t* file, std::size_t size, const char* sectionName,
                              std::vector<std::uint8_t>& out) {
    auto read = [&](std::uint64_t offset, void* into, std::uint64_t count) {
        // Uses the same overflow-free bounds check as the file path, so memcpy never reads past
        // size.
        if (offset > size || count > size - offset) return false;
        std::memcpy(into, file + offset, static_cast<std::size_t>(count));
        return true;
    };
    return Find(read, size, sectionName, out);
}

}  // namespace ovx::resources
