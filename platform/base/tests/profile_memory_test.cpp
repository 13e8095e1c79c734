// INI files cost memory in proportion to their size, whatever their lines:
// a read holds about the file, a write about the file and the new file. The
// program replaces the global allocation functions (through
// ovx_testing_allocations) to measure what a call holds at its peak.

#include <ovx/platform/machine_root.h>
#include <ovx/testing/allocations.h>
#include <win/kernel.h>
#include <win/profile.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace {

constexpr std::size_t kFileBytes = 1 << 20;

// A file of kFileBytes of `line` repeated, then the section and key the
// calls look for.
std::string HostileFile(const std::string& line) {
    std::string text;
    text.reserve(kFileBytes + 64);
    while (text.size() + line.size() <= kFileBytes) text += line;
    return text + "[OVX]\r\nXPath=C:\\Calibration\r\n";
}

struct Shape {
    const char* name;
    const char* line;
};

struct Call {
    const char* name;
    // Makes the call on "hostile.ini" and gives its answer as text.
    std::string (*run)();
    // The answer expected; for a write, a text the file then holds.
    std::string (*expected)(const Shape& shape);
    // Whether it writes (a write holds the old and the new file at once).
    bool writes;
};

std::string IniPath() { return ovx::platform::MachineRoot() + "/c/WINDOWS/hostile.ini"; }

std::string FileText() {
    std::ifstream in(IniPath(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string Fixed(const char* text) { return text; }

const Call kCalls[] = {
    {"ReadString",
     [] {
         char value[32];
         const DWORD n = GetPrivateProfileStringA("ovx", "xpath", "", value, sizeof value, "hostile.ini");
         return std::string(value, n);
     },
     [](const Shape&) { return Fixed("C:\\Calibration"); }, false},
    {"ReadMissingKey",
     [] {
         char value[32];
         const DWORD n = GetPrivateProfileStringA("OVX", "Missing", "none", value, sizeof value, "hostile.ini");
         return std::string(value, n);
     },
     [](const Shape&) { return Fixed("none"); }, false},
    {"ReadInt", [] { return std::to_string(GetPrivateProfileIntA("OVX", "Missing", 7, "hostile.ini")); },
     [](const Shape&) { return Fixed("7"); }, false},
    {"ReadSection",
     [] {
         char entries[64];
         const DWORD n = GetPrivateProfileSectionA("OVX", entries, sizeof entries, "hostile.ini");
         return std::string(entries, n + 1);
     },
     [](const Shape&) { return std::string("XPath=C:\\Calibration\0\0", 22); }, false},
    {"ListSections",
     [] {
         char names[16];
         const DWORD n = GetPrivateProfileSectionNamesA(names, sizeof names, "hostile.ini");
         return std::string(names, n + 1);
     },
     // Many sections "s" are cut to 14 characters and two NULs.
     [](const Shape& shape) {
         return shape.line[0] == '[' ? std::string("s\0s\0s\0s\0s\0s\0s\0\0", 15) : std::string("OVX\0\0", 5);
     },
     false},
    {"ReplaceKey",
     [] { return std::string(WritePrivateProfileStringA("OVX", "XPath", "D:\\Other", "hostile.ini") ? "saved" : ""); },
     [](const Shape&) { return Fixed("\r\n[OVX]\r\nXPath=D:\\Other\r\n"); }, true},
    {"AddKey", [] { return std::string(WritePrivateProfileStringA("OVX", "Added", "1", "hostile.ini") ? "saved" : ""); },
     [](const Shape&) { return Fixed("\r\n[OVX]\r\nXPath=C:\\Calibration\r\nAdded=1\r\n"); }, true},
};

class ProfileMemory : public testing::TestWithParam<std::tuple<Shape, Call>> {};

TEST_P(ProfileMemory, IsInProportionToTheFile) {
    const auto& [shape, call] = GetParam();
    { std::ofstream(IniPath(), std::ios::binary | std::ios::trunc) << HostileFile(shape.line); }
    std::string answer;
    std::size_t peak = 0;
    {
        ovx::testing::PeakAllocation measure;
        answer = call.run();
        peak = measure.Bytes();
    }
    if (call.writes) {
        EXPECT_EQ(answer, "saved");
        const std::string file = FileText();
        EXPECT_EQ(file.substr(file.size() - std::min(file.size(), call.expected(shape).size())), call.expected(shape));
    } else {
        EXPECT_EQ(answer, call.expected(shape));
    }
    // The file once for a read; a write adds the new file, which may be
    // twice as long when every line ended in a bare LF.
    const std::size_t bound = (call.writes ? 3 : 1) * kFileBytes + (256 << 10);
    EXPECT_LE(peak, bound) << "held " << peak / 1024 << " KiB at its peak for a file of " << kFileBytes / 1024
                           << " KiB";
}

INSTANTIATE_TEST_SUITE_P(
    Files, ProfileMemory,
    testing::Combine(testing::Values(Shape{"BlankLines", "\n"}, Shape{"BlankCrLfLines", "\r\n"},
                                     Shape{"Blanks", " \t\r\n"}, Shape{"ShortKeys", "k=v\n"},
                                     Shape{"Sections", "[s]\n"}, Shape{"Comments", ";\n"}),
                     testing::ValuesIn(kCalls)),
    [](const testing::TestParamInfo<std::tuple<Shape, Call>>& info) {
        return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
    });

// A file the memory left cannot hold: a read finds no file (and so its
// default), a write fails and leaves the file as it was; nothing is thrown.
TEST(ProfileFiles, AFileTooLargeForTheMemoryLeftReadsAsNoFileAndIsNeverReplaced) {
    const std::string original = HostileFile("k=v\n");
    { std::ofstream(IniPath(), std::ios::binary | std::ios::trunc) << original; }
    char value[32] = "untouched";
    DWORD read = 0;
    BOOL written = TRUE;
    ovx::testing::LimitAllocationSize(kFileBytes / 4);
    EXPECT_NO_THROW(read = GetPrivateProfileStringA("OVX", "XPath", "none", value, sizeof value, "hostile.ini"));
    EXPECT_NO_THROW(written = WritePrivateProfileStringA("OVX", "XPath", "D:\\Other", "hostile.ini"));
    const DWORD error = GetLastError();
    ovx::testing::LimitAllocationSize(SIZE_MAX);
    EXPECT_EQ(read, 4u);
    EXPECT_STREQ(value, "none");
    EXPECT_FALSE(written);
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
    EXPECT_EQ(FileText(), original);
}

}  // namespace
