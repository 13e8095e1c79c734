// Damaged module files and resource blobs: lookups find less or nothing,
// and never read outside what they were given.

#include <gtest/gtest.h>
#include <ovx/testing/fifo.h>
#include <ovx/testing/machine.h>

#include <elf.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

#include "elf_section.h"
#include "ovx/resources/blob_format.h"
#include "resource_table.h"

namespace {

using ovx::resources::ParseElfSection;
using ovx::resources::ResourceName;
using ovx::resources::ResourceTable;
using ovx::resources::SectionResult;
using Bytes = std::vector<std::uint8_t>;

// A path that cannot be opened yields no bytes, which the callers' assertions then catch.
Bytes FileBytes(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Starts from the sample module, which must contain the section, and damages one header field at a
// time. Every damaged file must fail to yield the section.
TEST(HostileElf, DamagedHeadersNeverReadOutsideTheFile) {
    const Bytes good = FileBytes(OVX_SAMPLE_MODULE);
    ASSERT_GT(good.size(), sizeof(Elf64_Ehdr));
    Bytes section;
    ASSERT_EQ(ParseElfSection(good.data(), good.size(), ".ovx_resources", section), SectionResult::Found);
    Elf64_Ehdr eh;
    std::memcpy(&eh, good.data(), sizeof eh);

    // Each damage is a lambda with no captures, so it converts to the plain function pointer held
    // here. It is given the undamaged header so it can locate the original section table.
    struct Damage {
        const char* what;
        void (*apply)(Bytes&, const Elf64_Ehdr&);
    };
    const Damage damages[] = {
        {"section table past the end", [](Bytes& b, const Elf64_Ehdr&) {
             // An offset eight bytes before the end leaves no room for a whole section header.
             std::uint64_t off = b.size() - 8;
             std::memcpy(b.data() + offsetof(Elf64_Ehdr, e_shoff), &off, sizeof off);
         }},
        {"huge section count", [](Bytes& b, const Elf64_Ehdr&) {
             std::uint16_t n = 0xFFFF;
             std::memcpy(b.data() + offsetof(Elf64_Ehdr, e_shnum), &n, sizeof n);
         }},
        {"name table index out of range", [](Bytes& b, const Elf64_Ehdr& h) {
             // e_shnum is one past the last valid section index.
             std::uint16_t n = h.e_shnum;
             std::memcpy(b.data() + offsetof(Elf64_Ehdr, e_shstrndx), &n, sizeof n);
         }},
        {"wrong entry size", [](Bytes& b, const Elf64_Ehdr&) {
             // Twelve is not the size of an Elf64_Shdr, so stepping through the table by it would
             // land off the real entries.
             std::uint16_t n = 12;
             std::memcpy(b.data() + offsetof(Elf64_Ehdr, e_shentsize), &n, sizeof n);
         }},
        {"every section's offset past the end", [](Bytes& b, const Elf64_Ehdr& h) {
             for (int i = 0; i < h.e_shnum; ++i) {
                 // An offset this close to 2^64 overflows when any size is added to it.
                 std::uint64_t off = 0xFFFFFFFFFFFF0000ull;
                 std::memcpy(b.data() + h.e_shoff + i * sizeof(Elf64_Shdr) + offsetof(Elf64_Shdr, sh_offset), &off,
                             sizeof off);
             }
         }},
        {"every section's size huge", [](Bytes& b, const Elf64_Ehdr& h) {
             for (int i = 0; i < h.e_shnum; ++i) {
                 std::uint64_t size = 0x7FFFFFFFFFFFFFFFull;
                 std::memcpy(b.data() + h.e_shoff + i * sizeof(Elf64_Shdr) + offsetof(Elf64_Shdr, sh_size), &size,
                             sizeof size);
             }
         }},
        {"every name offset huge", [](Bytes& b, const Elf64_Ehdr& h) {
             for (int i = 0; i < h.e_shnum; ++i) {
                 std::uint32_t name = 0xFFFFFFF0u;
                 std::memcpy(b.data() + h.e_shoff + i * sizeof(Elf64_Shdr) + offsetof(Elf64_Shdr, sh_name), &name,
                             sizeof name);
             }
         }},
        {"32-bit class", [](Bytes& b, const Elf64_Ehdr&) { b[EI_CLASS] = ELFCLASS32; }},
        {"not ELF", [](Bytes& b, const Elf64_Ehdr&) { b[1] = 'X'; }},
    };
    // Each damage gets its own copy of the good bytes, so no damage masks or adds to another, and
    // the description labels any failure.
    for (const Damage& d : damages) {
        Bytes bad = good;
        d.apply(bad, eh);
        Bytes out;
        SectionResult r = ParseElfSection(bad.data(), bad.size(), ".ovx_resources", out);
        EXPECT_NE(r, SectionResult::Found) << d.what;
    }
    // Truncated files: every cut before the section table ends finds nothing.
    for (std::size_t cut : {std::size_t{0}, std::size_t{10}, sizeof(Elf64_Ehdr), good.size() / 2, good.size() - 1}) {
        Bytes out;
        // Only the length passed in shrinks while the buffer stays whole, so any byte found past
        // the cut would have to come from beyond the given length.
        EXPECT_NE(ParseElfSection(good.data(), cut, ".ovx_resources", out), SectionResult::Found) << cut;
    }
}

// Builds one 128-byte blob with the header at 0, a single entry at 32 for type 10 and name 1, and
// a 4-byte name pool at 64. dataOffset and dataSize are the values under test. When given,
// typeName points the type into the pool.
Bytes OneEntryBlob(std::uint32_t dataOffset, std::uint32_t dataSize, std::uint32_t typeName = ovx::resources::kNoName) {
    using namespace ovx::resources;
    Bytes b(128, 0);
    BlobHeader h{};
    std::memcpy(h.magic, kBlobMagic, 8);
    h.totalSize = 128;
    h.entryCount = 1;
    h.entriesOffset = 32;
    h.namesOffset = 64;
    h.namesSize = 4;
    std::memcpy(b.data(), &h, sizeof h);
    BlobEntry e{};
    e.typeId = 10;
    e.typeName = typeName;
    e.nameId = 1;
    e.nameName = kNoName;
    e.dataOffset = dataOffset;
    e.dataSize = dataSize;
    std::memcpy(b.data() + 32, &e, sizeof e);
    std::memcpy(b.data() + 64, "ABCD", 4);  // a name without its NUL
    return b;
}

// A FIFO where a module read as data should be: nothing ever writes to
// it, so a reader that opened it would wait for ever.
TEST(HostileElf, AFifoIsAnUnreadableFileAtOnce) {
    // A FIFO placed at the path where a module file would be read.
    const std::string fifo = ovx::testing::RootPath() + "/MODULE.so";
    ASSERT_TRUE(ovx::testing::MakeFifo(fifo));
    Bytes section;
    // Starts as Found, so a call that never finishes leaves a failing value.
    SectionResult result = SectionResult::Found;
    // ReturnsWithin bounds the call by 1000, so a reader blocking on open or read fails the test
    // instead of hanging it.
    EXPECT_TRUE(ovx::testing::ReturnsWithin(
        1000, {fifo}, [&] { result = ovx::resources::ReadElfSection(fifo, ".ovx_resources", section); }));
    EXPECT_EQ(result, SectionResult::Unreadable);
}

// Looks up type 10, name 1 in any language: the entry OneEntryBlob makes when its type is left as
// an id.
const ovx::resources::ResourceRecord* FindRcData1(const ResourceTable& t) {
    ResourceName type, name;
    type.id = 10;
    name.id = 1;
    return t.Find(type, name, 0, true);
}

TEST(HostileBlob, EntriesOutsideTheirBlobAreDropped) {
    // The data at 96 + 32 ends exactly at the blob's last byte. One byte more, an offset past the
    // end, or a size that would wrap offset + size must each drop the entry.
    EXPECT_NE(FindRcData1(ResourceTable(OneEntryBlob(96, 32))), nullptr);  // the good form
    EXPECT_EQ(FindRcData1(ResourceTable(OneEntryBlob(96, 33))), nullptr);
    EXPECT_EQ(FindRcData1(ResourceTable(OneEntryBlob(129, 0))), nullptr);
    EXPECT_EQ(FindRcData1(ResourceTable(OneEntryBlob(96, 0xFFFFFFF0u))), nullptr);
    // typeName 0 points at "ABCD", whose NUL is absent from the 4-byte pool, so nameAt fails and
    // no record is made.
    EXPECT_EQ(ResourceTable(OneEntryBlob(96, 4, 0)).Count(), 0u);  // type name not terminated in its pool
}

TEST(HostileBlob, DamagedHeadersEndTheWalk) {
    Bytes tooLong = OneEntryBlob(96, 4);
    std::uint32_t size = 4096;
    // A value of 4096 written at offset 8 claims a blob far longer than the 128 bytes given, so no
    // record is read.
    std::memcpy(tooLong.data() + 8, &size, 4);
    EXPECT_EQ(ResourceTable(tooLong).Count(), 0u);

    Bytes manyEntries = OneEntryBlob(96, 4);
    std::uint32_t count = 0x10000000u;
    // 0x10000000 entries cannot fit in the 96 bytes after offset 32, so AddBlob drops the whole
    // blob.
    std::memcpy(manyEntries.data() + 12, &count, 4);
    EXPECT_EQ(ResourceTable(manyEntries).Count(), 0u);

    Bytes cut = OneEntryBlob(96, 4);
    // Twenty bytes hold less than the 128 the header declares, so nothing is read.
    cut.resize(20);
    EXPECT_EQ(ResourceTable(cut).Count(), 0u);

    // Two good blobs with padding between them are both read.
    Bytes two = OneEntryBlob(96, 4);
    // Sixteen zero bytes fail the magic comparison and are skipped before the second header is
    // reached.
    two.insert(two.end(), 16, 0);
    Bytes second = OneEntryBlob(96, 8);
    two.insert(two.end(), second.begin(), second.end());
    EXPECT_EQ(ResourceTable(two).Count(), 2u);
}

}  // namespace

namespace {

// Damages the sample module's section at random and checks that any record still found lies inside
// the bytes the table owns. The fixed seed replays the same 300 damaged sections on every run, so
// a reported round number can be reproduced.
TEST(HostileBlob, RandomDamageNeverReadsOutsideTheSection) {
    const Bytes file = FileBytes(OVX_SAMPLE_MODULE);
    Bytes good;
    ASSERT_EQ(ParseElfSection(file.data(), file.size(), ".ovx_resources", good), SectionResult::Found);
    std::mt19937 random(7);
    for (int round = 0; round < 300; ++round) {
        Bytes bad = good;
        // The bound is drawn anew at each check, but the first check always passes, so each round
        // changes at least one byte.
        for (int e = 0; e < 1 + static_cast<int>(random() % 6); ++e) {
            // The header and the entry table are where damage matters most.
            std::size_t at = random() % std::min<std::size_t>(bad.size(), 512);
            bad[at] = static_cast<std::uint8_t>(random());
        }
        // The table takes ownership of the damaged bytes, so Contains checks against the very
        // buffer its records point into.
        ResourceTable table(std::move(bad));
        // Whatever is still found lies wholly inside the section.
        auto inside = [&](const ovx::resources::ResourceRecord* r) {
            // A zero-size record has no byte to check; otherwise, both its first and last bytes
            // must lie in the section.
            return r->size == 0 || (table.Contains(r->data) && table.Contains(r->data + r->size - 1));
        };
        // These id/id lookups, over ids 0 to 7, go through byIds_.
        for (std::uint16_t type : {2, 4, 5, 6, 10, 16}) {
            for (std::uint16_t id = 0; id < 8; ++id) {
                ResourceName t, n;
                t.id = type;
                n.id = id;
                if (auto* r = table.Find(t, n, 0, true)) {
                    EXPECT_TRUE(inside(r)) << round;
                }
            }
        }
        ResourceName t, n;
        // Text names go through FromApi as a caller's would, so this lookup reaches byText_
        // instead.
        ResourceName::FromApi("FILE", t);
        ResourceName::FromApi("FIRMWARE", n);
        if (auto* r = table.Find(t, n, 0, true)) {
            EXPECT_TRUE(inside(r)) << round;
        }
    }
}

}  // namespace
