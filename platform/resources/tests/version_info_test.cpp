// Version information read back as the script wrote it.

#include <gtest/gtest.h>

#include <win/kernel.h>
#include <win/resources.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Sets handle to 99 first, so the check below proves the call really wrote 0 into it. A size of 0
// means the file has no version information, and the result is then an empty block.
std::vector<std::uint8_t> VersionBlock(const char* file) {
    DWORD handle = 99;
    DWORD size = GetFileVersionInfoSizeA(file, &handle);
    EXPECT_EQ(handle, 0u);
    if (size == 0) return {};
    std::vector<std::uint8_t> block(size);
    EXPECT_TRUE(GetFileVersionInfoA(file, 0, size, block.data()));
    return block;
}

TEST(VersionInfo, FixedInfoCarriesFileAndProductVersions) {
    std::vector<std::uint8_t> block = VersionBlock(OVX_SAMPLE_MODULE);
    ASSERT_FALSE(block.empty());
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueA(block.data(), "\\", reinterpret_cast<LPVOID*>(&fixed), &length));
    ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    EXPECT_EQ(fixed->dwFileVersionMS, (3u << 16) | 6u);
    EXPECT_EQ(fixed->dwFileVersionLS, (0u << 16) | 7u);
    EXPECT_EQ(fixed->dwProductVersionMS, (3u << 16) | 6u);
    EXPECT_EQ(fixed->dwProductVersionLS, (1u << 16) | 0u);
    EXPECT_EQ(fixed->dwFileOS, 0x40004u);
    EXPECT_EQ(fixed->dwFileType, 2u);
}

// Each answer must equal the script's text, and its length must count the terminating null.
TEST(VersionInfo, TextValuesComeBackInTheAnsiCodePage) {
    std::vector<std::uint8_t> block = VersionBlock(OVX_SAMPLE_MODULE);
    ASSERT_FALSE(block.empty());
    struct Query {
        const char* path;
        const char* text;
    };
    // The second path is lower-case, so block, language key and value names must all match
    // regardless of case.
    const Query queries[] = {
        {"\\StringFileInfo\\040904B0\\ProductVersion", "3.6.1.0"},
        {"\\StringFileInfo\\040904b0\\fileversion", "3.6.0.7"},
        {"\\StringFileInfo\\040904B0\\CompanyName", "Tamvik Technologies, Inc."},
        {"\\StringFileInfo\\040904B0\\Comments", "M\xFCller"},
    };
    std::vector<const char*> kept;
    for (const Query& q : queries) {
        char* text = nullptr;
        UINT length = 0;
        ASSERT_TRUE(VerQueryValueA(block.data(), q.path, reinterpret_cast<LPVOID*>(&text), &length)) << q.path;
        EXPECT_STREQ(text, q.text);
        // For "M\xFCller" the length is 7: six single-byte characters in the ANSI code page plus
        // the null.
        EXPECT_EQ(length, std::strlen(q.text) + 1);
        kept.push_back(text);
    }
    // Every answer stays valid while the block lives.
    for (std::size_t i = 0; i < kept.size(); ++i) EXPECT_STREQ(kept[i], queries[i].text);
}

// The translation entry is one DWORD: language 0x0409 in the low word and code page 0x04B0 in the
// high word. That is the order the "040904B0" string block is named by.
TEST(VersionInfo, TranslationAndMissingEntries) {
    std::vector<std::uint8_t> block = VersionBlock(OVX_SAMPLE_MODULE);
    ASSERT_FALSE(block.empty());
    DWORD* pairs = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueA(block.data(), "\\VarFileInfo\\Translation", reinterpret_cast<LPVOID*>(&pairs), &length));
    ASSERT_EQ(length, 4u);
    EXPECT_EQ(*pairs, 0x04B00409u);
    void* p = nullptr;
    EXPECT_FALSE(VerQueryValueA(block.data(), "\\StringFileInfo\\040904B0\\NoSuchValue", &p, &length));
    EXPECT_FALSE(VerQueryValueA(block.data(), "\\NoSuchBlock", &p, &length));
}

// A size of 0 is expected for a file that is not a module, for a missing path and for an empty
// path alike.
TEST(VersionInfo, FilesWithoutVersionInformation) {
    DWORD handle = 0;
    EXPECT_EQ(GetFileVersionInfoSizeA(OVX_SAMPLE_FIRMWARE, &handle), 0u);  // not a module
    EXPECT_EQ(GetFileVersionInfoSizeA("/no/such/module.so", &handle), 0u);
    EXPECT_EQ(GetFileVersionInfoSizeA("", &handle), 0u);
    std::vector<std::uint8_t> language = VersionBlock(OVX_LANGUAGE_MODULE);
    ASSERT_FALSE(language.empty());  // the language library has one, with no text blocks
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueA(language.data(), "\\", reinterpret_cast<LPVOID*>(&fixed), &length));
    // A low file-version DWORD of 7 means the last two parts are 0.7.
    EXPECT_EQ(fixed->dwFileVersionLS, 7u);
}

}  // namespace

namespace {

// This queries the raw resource locked from the loaded module, rather than a block copied by
// GetFileVersionInfoA.
TEST(VersionInfo, LockedVersionResourceAnswersQueriesToo) {
    HMODULE module = LoadLibraryA("OVXRESSAMPLE.DLL");
    ASSERT_NE(module, nullptr);
    HRSRC r = FindResourceA(module, MAKEINTRESOURCEA(1), RT_VERSION);
    ASSERT_NE(r, nullptr);
    const void* block = LockResource(LoadResource(module, r));
    char* text = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueA(block, "\\StringFileInfo\\040904B0\\Comments", reinterpret_cast<LPVOID*>(&text), &length));
    EXPECT_STREQ(text, "M\xFCller");
    EXPECT_EQ(length, 7u);
    // A second query for the same value must return the very same pointer as the first.
    char* again = nullptr;
    ASSERT_TRUE(VerQueryValueA(block, "\\StringFileInfo\\040904B0\\Comments", reinterpret_cast<LPVOID*>(&again), &length));
    EXPECT_EQ(again, text);  // converted once
    // A copy that GetFileVersionInfoA did not make has no room for texts.
    std::vector<std::uint8_t> bare(static_cast<const std::uint8_t*>(block),
                                   static_cast<const std::uint8_t*>(block) + SizeofResource(module, r));
    bare.resize(bare.size() + 8, 0);
    EXPECT_FALSE(VerQueryValueA(bare.data(), "\\StringFileInfo\\040904B0\\Comments", reinterpret_cast<LPVOID*>(&text),
                                &length));
    // The module is freed only after the last use of block, because block points into the module's
    // memory.
    FreeLibrary(module);
}

}  // namespace
