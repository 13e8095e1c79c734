// Finding, loading and sizing resources of modules built from scripts, in
// a loaded module and in a file opened only as data, and loading strings.

#include <gtest/gtest.h>

#include <win/kernel.h>
#include <win/resources.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "elf_section.h"
#include "ovx/resources/module_resources.h"
#include "sample_ids.h"

namespace {

std::vector<std::uint8_t> FileBytes(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Looks the resource up, loads and locks it, and copies SizeofResource bytes; a miss returns an
// empty vector.
std::vector<std::uint8_t> ResourceBytes(HMODULE module, LPCSTR name, LPCSTR type) {
    HRSRC r = FindResourceA(module, name, type);
    if (!r) return {};
    HGLOBAL g = LoadResource(module, r);
    auto* p = static_cast<const std::uint8_t*>(LockResource(g));
    return std::vector<std::uint8_t>(p, p + SizeofResource(module, r));
}

// Each test gets the sample module opened as a data file and closed afterwards; an assertion
// failure in SetUp skips the test body.
class DataFileModule : public ::testing::Test {
protected:
    void SetUp() override {
        module_ = ovx::resources::OpenDataFileModule(OVX_SAMPLE_MODULE);
        ASSERT_NE(module_, nullptr);
    }
    void TearDown() override { ovx::resources::CloseDataFileModule(module_); }
    HMODULE module_ = nullptr;
};

// Type and name match without regard to case. A text "#100" or "#5" means the numeric id, so all
// three dialog lookups find the same resource. The minimum bytes are the words 3 and 6 followed by
// a zero DWORD.
TEST_F(DataFileModule, FindsByIdNameAndTextIdWithoutRegardToCase) {
    const std::vector<std::uint8_t> firmware = FileBytes(OVX_SAMPLE_FIRMWARE);
    ASSERT_EQ(firmware.size(), 300u);
    EXPECT_EQ(ResourceBytes(module_, "FIRMWARE", "FILE"), firmware);
    EXPECT_EQ(ResourceBytes(module_, "firmware", "file"), firmware);
    EXPECT_EQ(ResourceBytes(module_, "FirmWare", "File"), firmware);
    EXPECT_NE(FindResourceA(module_, MAKEINTRESOURCEA(IDD_SAMPLE), RT_DIALOG), nullptr);
    EXPECT_EQ(FindResourceA(module_, "#100", RT_DIALOG), FindResourceA(module_, MAKEINTRESOURCEA(100), RT_DIALOG));
    EXPECT_EQ(FindResourceA(module_, "#100", "#5"), FindResourceA(module_, MAKEINTRESOURCEA(100), RT_DIALOG));
    const std::vector<std::uint8_t> minimum = {3, 0, 6, 0, 0, 0, 0, 0};
    EXPECT_EQ(ResourceBytes(module_, "minimum_res_ver", "ovx_resource_version"), minimum);
}

// The module is built from more than one script: string 300 and the "extra" data come from the
// second, and the greeting is still found beside them. LoadStringA returns the characters copied
// without the NUL, 22 here.
TEST_F(DataFileModule, ScriptsOfOneModuleAreAllFound) {
    char text[64];
    EXPECT_EQ(LoadStringA(module_, 300, text, sizeof text), 22);
    EXPECT_STREQ(text, "from the second script");
    EXPECT_EQ(ResourceBytes(module_, "extra", RT_RCDATA), (std::vector<std::uint8_t>{1, 0, 2, 0}));
    EXPECT_EQ(LoadStringA(module_, IDS_GREETING, text, sizeof text), 21);
}

// The misses are an unknown name, an unknown type, an unused id, a used id under the wrong type, a
// "#" with no digits, a "#" with a trailing non-digit, and a number beyond 16 bits. Each must
// return null and set a nonzero last error, which is cleared first so an older error does not
// count. A null resource handle gives size 0 and no data.
TEST_F(DataFileModule, MissingResourcesReportWhy) {
    struct Miss {
        LPCSTR name;
        LPCSTR type;
    };
    const Miss misses[] = {{"NOPE", "FILE"},
                           {"FIRMWARE", "NOPE"},
                           {MAKEINTRESOURCEA(101), RT_DIALOG},
                           {MAKEINTRESOURCEA(IDD_SAMPLE), RT_MENU},
                           {"#", RT_DIALOG},
                           {"#12x", RT_DIALOG},
                           {"#70000", RT_DIALOG}};
    for (const Miss& m : misses) {
        SetLastError(0);
        EXPECT_EQ(FindResourceA(module_, m.name, m.type), nullptr);
        EXPECT_NE(GetLastError(), 0u);
    }
    EXPECT_EQ(SizeofResource(module_, nullptr), 0u);
    EXPECT_EQ(LoadResource(module_, nullptr), nullptr);
}

// In DLGTEMPLATEEX the control count follows version, signature, help id, extended style and
// style, at offset 2 + 2 + 4 + 4 + 4 = 16. The menu is its 4-byte header and one item carrying
// MF_END 0x80, id 2 and "&Close", since it is the only top-level item.
TEST_F(DataFileModule, DialogAndMenuKeepTheirTemplates) {
    std::vector<std::uint8_t> dialog = ResourceBytes(module_, MAKEINTRESOURCEA(IDD_SAMPLE), RT_DIALOG);
    ASSERT_GE(dialog.size(), 26u);
    EXPECT_EQ(dialog[0] | (dialog[1] << 8), 1);       // DLGTEMPLATEEX version
    EXPECT_EQ(dialog[2] | (dialog[3] << 8), 0xFFFF);  // and signature
    EXPECT_EQ(dialog[16] | (dialog[17] << 8), 2);     // two controls
    std::vector<std::uint8_t> menu = ResourceBytes(module_, MAKEINTRESOURCEA(IDR_SAMPLE_MENU), RT_MENU);
    const std::vector<std::uint8_t> expected = {0, 0, 0, 0, 0x80, 0, 2, 0, '&', 0, 'C', 0, 'l', 0, 'o', 0, 's', 0, 'e', 0, 0, 0};
    EXPECT_EQ(menu, expected);
}

// The locked data pointer must be a multiple of four, the alignment the dialog template's DWORD
// fields need.
TEST_F(DataFileModule, ResourceDataIsDwordAligned) {
    HRSRC r = FindResourceA(module_, MAKEINTRESOURCEA(IDD_SAMPLE), RT_DIALOG);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(LockResource(LoadResource(module_, r))) % 4, 0u);
}

// size is the buffer size passed to LoadStringA, expected the text it must leave, and result its
// return value.
struct StringCase {
    UINT id;
    int size;
    const char* expected;
    int result;
};

class LoadStringCases : public DataFileModule, public ::testing::WithParamInterface<StringCase> {};

// The buffer is 8 bytes longer than the given size and filled with 'Z', so any write at index size
// is caught. Size 21 leaves 20 characters and a NUL; size 1 leaves only the NUL and returns 0.
TEST_P(LoadStringCases, CopiesAtMostSizeMinusOneCharacters) {
    const StringCase& c = GetParam();
    std::vector<char> buffer(static_cast<std::size_t>(c.size) + 8, 'Z');
    EXPECT_EQ(LoadStringA(module_, c.id, buffer.data(), c.size), c.result);
    EXPECT_STREQ(buffer.data(), c.expected);
    EXPECT_EQ(buffer[static_cast<std::size_t>(c.size)], 'Z');  // nothing written past the size
}

// IDS_UMLAUT comes back converted to Windows-1252, ü as 0xFC and ß as 0xDF. The literal is split
// so the e is not read as a hex digit. A free slot in a used block and id 40 in an absent block
// both give an empty string and 0.
INSTANTIATE_TEST_SUITE_P(
    Strings, LoadStringCases,
    ::testing::Values(StringCase{IDS_GREETING, 64, "Hello from the sample", 21},
                      StringCase{IDS_GREETING, 22, "Hello from the sample", 21},
                      StringCase{IDS_GREETING, 21, "Hello from the sampl", 20},
                      StringCase{IDS_GREETING, 6, "Hello", 5},
                      StringCase{IDS_GREETING, 1, "", 0},
                      StringCase{IDS_UMLAUT, 16, "Gr\xFC\xDF" "e", 5},  // Windows-1252
                      StringCase{IDS_EMPTY_NEIGHBOUR, 16, "", 0},      // a free slot of a used block
                      StringCase{IDS_HIGH, 16, "last id", 7},
                      StringCase{40, 16, "", 0}));                     // a block that does not exist

// A null module means the program's own resources, whose string 1 is 16 characters.
TEST(ResourceModules, ProgramResourcesAreTheNullModule) {
    char text[64];
    ASSERT_EQ(LoadStringA(nullptr, 1, text, sizeof text), 16);
    EXPECT_STREQ(text, "from the program");
}

TEST(ResourceModules, LoadedModuleFindsItsResources) {
    HMODULE module = LoadLibraryA("OVXRESSAMPLE.DLL");
    ASSERT_NE(module, nullptr) << GetLastError();
    char text[64];
    EXPECT_EQ(LoadStringA(module, IDS_GREETING, text, sizeof text), 21);
    EXPECT_EQ(ResourceBytes(module, "Firmware", "FILE"), FileBytes(OVX_SAMPLE_FIRMWARE));
    // The module's string 1 has 21 characters, not the program's 16, so the lookup stays within
    // the given module.
    EXPECT_EQ(LoadStringA(module, 1, text, sizeof text), 21);  // not the program's string 1
    EXPECT_TRUE(FreeLibrary(module));
}

// With LOAD_LIBRARY_AS_DATAFILE the language library's resources are reachable without its code
// being run; its string 1 is 30 characters.
TEST(ResourceModules, LoaderOpensFilesAsDataWithoutRunningThem) {
    HMODULE module = LoadLibraryExA("OVXRESLANG.DLL", nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(module, nullptr) << GetLastError();
    char text[64];
    EXPECT_EQ(LoadStringA(module, 1, text, sizeof text), 30);
    EXPECT_STREQ(text, "Hallo aus der Sprachbibliothek");
    FreeLibrary(module);
}

// The resources live in the .ovx_resources section. The initializer, finalizer and PLT sections
// must be absent, and a .text section, if present, must be empty.
TEST(ResourceModules, LanguageLibraryHoldsNoCode) {
    std::vector<std::uint8_t> section;
    using ovx::resources::ReadElfSection;
    using ovx::resources::SectionResult;
    EXPECT_EQ(ReadElfSection(OVX_LANGUAGE_MODULE, ".ovx_resources", section), SectionResult::Found);
    EXPECT_FALSE(section.empty());
    for (const char* code : {".init_array", ".fini_array", ".init", ".fini", ".plt"}) {
        EXPECT_EQ(ReadElfSection(OVX_LANGUAGE_MODULE, code, section), SectionResult::NoSection) << code;
    }
    if (ReadElfSection(OVX_LANGUAGE_MODULE, ".text", section) == SectionResult::Found) {
        EXPECT_TRUE(section.empty());
    }
}

// Each GetLastError is read straight after its call. A missing path gives ERROR_FILE_NOT_FOUND,
// while the firmware, an existing file that is not a module, gives ERROR_BAD_FORMAT.
TEST(ResourceModules, DataFileOfAMissingOrForeignFileFails) {
    EXPECT_EQ(ovx::resources::OpenDataFileModule("/no/such/file.so"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(ovx::resources::OpenDataFileModule(OVX_SAMPLE_FIRMWARE), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_FORMAT));
}

}  // namespace
