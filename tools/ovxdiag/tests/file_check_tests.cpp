// The file facts the pages show: size texts at the unit limits, the last
// write's date in local time (under a fixed time zone, across midnight and
// summer time), files that are not there, and the check of the selected
// program's file against test program files with and without a
// product version; and the utility's strings found beside the service
// pieces' strings in their shared blocks.
#include "app_path_support.h"
#include "file_checks.h"

#include <ovxservice/installation.h>

#include <ovx/platform/clock.h>
#include <ovx/platform/machine_root.h>
#include <win/kernel.h>
#include <win/registry.h>
#include <win/resources.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

using namespace ovxdiag;

constexpr const char* kCentralEurope = "CET-1CEST,M3.5.0,M10.5.0/3";

FILETIME FileTimeOf(std::int64_t utcSeconds) {
    const std::uint64_t ticks = static_cast<std::uint64_t>(utcSeconds + 11644473600ll) * 10000000ull;
    return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

// Writes a file of `size` bytes last written at `utcSeconds`.
void MakeFile(const std::string& path, std::uint64_t size, std::int64_t utcSeconds) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << path;
    LONG high = static_cast<LONG>(size >> 32);
    SetFilePointer(file, static_cast<LONG>(size & 0xFFFFFFFFu), &high, FILE_BEGIN);
    ASSERT_TRUE(SetEndOfFile(file));
    const FILETIME written = FileTimeOf(utcSeconds);
    ASSERT_TRUE(SetFileTime(file, nullptr, nullptr, &written));
    CloseHandle(file);
}

class FileChecks : public ::testing::Test {
protected:
    void SetUp() override {
        ovx::platform::SetLocalTimeZone(kCentralEurope);
        CreateDirectoryA("C:\\OVX", nullptr);
    }
    void TearDown() override { ovx::platform::SetLocalTimeZone(""); }
};

struct SizeCase {
    std::uint64_t bytes;
    const char* text;
};

TEST_F(FileChecks, SizeTextsChangeUnitAtTheirLimits) {
    const SizeCase cases[] = {{0, "0 Bytes"},          {1023, "1023 Bytes"},      {1024, "1 KBytes"},
                              {2047, "1 KBytes"},      {0xFFFFF, "1023 KBytes"},  {0x100000, "1 MBytes"},
                              {5 * 1048576 + 1, "5 MBytes"}};
    for (const SizeCase& c : cases) {
        MakeFile("C:\\OVX\\sized.bin", c.bytes, 1110789015);
        std::string size = "old", date = "old";
        ASSERT_TRUE(FileSizeAndDate("C:\\OVX\\sized.bin", size, &date)) << c.bytes;
        EXPECT_EQ(size, c.text) << c.bytes;
    }
}

TEST_F(FileChecks, DateIsTheLastWriteInLocalTime) {
    struct DateCase {
        std::int64_t utc;
        const char* date;
    } const cases[] = {
        {1110756600, "3/14/2005"},  // 2005-03-13 23:30 UTC is 00:30 in Central Europe
        {1110751200, "3/13/2005"},  // 22:00 UTC is still the 13th there
        {1091313000, "8/1/2004"},   // 2004-07-31 22:30 UTC: summer time, two hours ahead
        {1091305800, "7/31/2004"},  // 20:30 UTC
        {946684800, "1/1/2000"},
    };
    for (const DateCase& c : cases) {
        MakeFile("C:\\OVX\\dated.bin", 10, c.utc);
        std::string size, date;
        ASSERT_TRUE(FileSizeAndDate("C:\\OVX\\dated.bin", size, &date));
        EXPECT_EQ(date, c.date) << c.utc;
        EXPECT_EQ(size, "10 Bytes");
    }
    std::string size;
    EXPECT_TRUE(FileSizeAndDate("c:\\ovx\\DATED.BIN", size, nullptr));  // names in any case, no date asked
}

TEST_F(FileChecks, WhatIsNotAFileIsNotFound) {
    MakeFile("C:\\OVX\\present.bin", 10, 946684800);
    for (const char* name : {"C:\\OVX\\absent.bin", "C:\\OVX\\pres*.bin", "C:\\OVX\\present.bi?", "C:\\OVX", ""}) {
        std::string size = "kept", date = "kept";
        EXPECT_FALSE(FileSizeAndDate(name, size, &date)) << name;
        EXPECT_EQ(size, "kept") << name;
    }
}

TEST_F(FileChecks, ProductVersionIsTheDriverInterfaceReading) {
    std::string text = "stale";
    EXPECT_TRUE(GetFileProductVersion(PROGRAM_FILE_V45, &text));
    EXPECT_EQ(text, "4.5.0.12");
    text = "stale";
    EXPECT_FALSE(GetFileProductVersion(PROGRAM_FILE_UNVERSIONED, &text));
    EXPECT_EQ(text, "");
    MakeFile("C:\\OVX\\plain.bin", 100, 946684800);
    text = "stale";
    EXPECT_FALSE(GetFileProductVersion("C:\\OVX\\plain.bin", &text));
    EXPECT_EQ(text, "");
}

TEST_F(FileChecks, ProgramFileOfTheSelectedInstallation) {
    // Not registered: a warning.
    ProgramFileCheck check = CheckProgramFile("OVX.EXE");
    EXPECT_EQ(check.status, kRowWarning);
    EXPECT_EQ(check.line, "Warning: No OVX installation detected");
    EXPECT_EQ(check.versionText, "");

    // Registered, but the file is gone: an error naming the path.
    diag_test::RegisterAppPath("OVX.EXE", "C:\\OVX\\OVX.EXE");
    check = CheckProgramFile("OVX.EXE");
    EXPECT_EQ(check.status, kRowError);
    EXPECT_EQ(check.line, "Error: Cannot find C:\\OVX\\OVX.EXE file.");

    // A file without a product version: a warning.
    std::filesystem::copy_file(PROGRAM_FILE_UNVERSIONED, ovx::platform::HostPath("C:\\OVX\\OVX.EXE"),
                               std::filesystem::copy_options::overwrite_existing);
    check = CheckProgramFile("OVX.EXE");
    EXPECT_EQ(check.status, kRowWarning);
    EXPECT_EQ(check.line, "Warning: Cannot define C:\\OVX\\OVX.EXE file version.");

    // A versioned file: version, size and date of its last write.
    std::filesystem::copy_file(PROGRAM_FILE_V45, ovx::platform::HostPath("C:\\OVX\\OVX.EXE"),
                               std::filesystem::copy_options::overwrite_existing);
    HANDLE file = CreateFileA("C:\\OVX\\OVX.EXE", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    const FILETIME written = FileTimeOf(1110789015);  // 2005-03-14 09:30 in Central Europe
    ASSERT_TRUE(SetFileTime(file, nullptr, nullptr, &written));
    CloseHandle(file);
    const auto bytes = std::filesystem::file_size(PROGRAM_FILE_V45);
    ASSERT_GE(bytes, 1024u);
    ASSERT_LE(bytes, 0xFFFFFu);
    check = CheckProgramFile("OVX.EXE");
    EXPECT_EQ(check.status, kRowOk);
    EXPECT_EQ(check.line, "");
    EXPECT_EQ(check.path, "C:\\OVX\\OVX.EXE");
    EXPECT_EQ(check.versionText, "4.5.0.12 " + std::to_string(bytes / 1024) + " KBytes 3/14/2005");
}

}  // namespace

namespace {

// The service pieces' strings live in the utility's one script: those that
// share a block of 16 ids with the utility's own are found, not hidden.
TEST(UtilityResources, ServiceStringsAreFoundBesideTheUtilitysOwn) {
    const struct {
        unsigned id;
        const char* text;
    } strings[] = {
        {2012, "Diagnostic Utility Warning"},  // the block of 2008..2011
        {2233, "No OVX installation detected"},  // of 2225..2239
        {2255, "Error 00%d encountered. Reset the USB device."},  // of 2240..2245
        {2011, "To test Remote do the following:\n1. Disconnect sensor\n2. Connect sensor emulator\n3. Click Repeat "
               "button after closing this message"},
    };
    for (const auto& s : strings) {
        char text[512] = {};
        ASSERT_GT(LoadStringA(nullptr, s.id, text, sizeof text), 0) << s.id;
        EXPECT_STREQ(text, s.text) << s.id;
    }
}

}  // namespace
