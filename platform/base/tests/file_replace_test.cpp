// What a writer that replaces a file whole needs of the platform: locks on
// open files, the final name of an open file, and ReplaceFileA.

#include <ovx/platform/machine_root.h>
#include <ovx/testing/machine.h>
#include <ovx/testing/host_file_text.h>
#include <win/kernel.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>

using namespace ovx::platform;
using ovx::testing::ReadHostFile;
using ovx::testing::WriteHostFile;

namespace {

// Returns the permission bits, setuid, setgid and sticky included, or ~0u when stat fails. ~0u
// matches no expected mode, so a missing file fails the comparison.
unsigned ModeOf(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : ~0u;
}

// OPEN_ALWAYS creates the file when it is missing. Sharing read and write lets several handles to
// one file stay open together.
HANDLE Open(const char* name, DWORD access) {
    return CreateFileA(name, access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS, 0, nullptr);
}

// Locks the whole file; the last error tells a refusal apart.
bool TryLock(HANDLE file, DWORD flags) {
    // The zeroed OVERLAPPED puts the range at offset 0. MAXDWORD for both halves of the length
    // covers the whole 64-bit range. With FAIL_IMMEDIATELY a conflict returns FALSE at once
    // instead of blocking.
    OVERLAPPED at{};
    return LockFileEx(file, flags | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &at) != FALSE;
}

constexpr DWORD kExclusive = LOCKFILE_EXCLUSIVE_LOCK;
// Shared is just the absence of the exclusive bit.
constexpr DWORD kShared = 0;

// ---- Locks ------------------------------------------------------------------

struct LockCase {
    const char* name;
    // first is taken through handle a, and second is then asked for through handle b.
    DWORD first, second;
    // Whether the second request should succeed.
    bool secondGranted;
};

class FileLocks : public ::testing::TestWithParam<LockCase> {};

// Both handles belong to this one process, so any conflict comes from the lock being held per
// handle, not per process.
TEST_P(FileLocks, TwoHandlesOfOneProcessConflictAsOnWindows) {
    const LockCase& c = GetParam();
    const char* name = "C:\\WINDOWS\\Temp\\locked.bin";
    HANDLE a = Open(name, GENERIC_READ | GENERIC_WRITE);
    HANDLE b = Open(name, GENERIC_READ | GENERIC_WRITE);
    ASSERT_NE(a, INVALID_HANDLE_VALUE);
    ASSERT_NE(b, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(TryLock(a, c.first));
    EXPECT_EQ(TryLock(b, c.second), c.secondGranted);
    if (!c.secondGranted) {
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_LOCK_VIOLATION));
        // Another handle of the same file opened and closed leaves the lock held.
        HANDLE other = Open(name, GENERIC_READ);
        CloseHandle(other);
        EXPECT_FALSE(TryLock(b, c.second));
        // Closing the holder gives the range up.
        CloseHandle(a);
        a = INVALID_HANDLE_VALUE;
        EXPECT_TRUE(TryLock(b, c.second));
    }
    if (a != INVALID_HANDLE_VALUE) CloseHandle(a);
    CloseHandle(b);
}

// Of the four combinations, only two shared locks may both be held. The lambda names each instance
// after its case.
INSTANTIATE_TEST_SUITE_P(Kinds, FileLocks,
                         ::testing::Values(LockCase{"ExclusiveThenExclusive", kExclusive, kExclusive, false},
                                           LockCase{"ExclusiveThenShared", kExclusive, kShared, false},
                                           LockCase{"SharedThenExclusive", kShared, kExclusive, false},
                                           LockCase{"SharedThenShared", kShared, kShared, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FileLocksWait, AWaitingLockerGetsTheRangeWhenItsHolderCloses) {
    const char* name = "C:\\WINDOWS\\Temp\\waited.bin";
    // The waiter below blocks in its own thread, with no FAIL_IMMEDIATELY, until it gets the
    // range.
    HANDLE holder = Open(name, GENERIC_READ | GENERIC_WRITE);
    HANDLE waiter = Open(name, GENERIC_READ | GENERIC_WRITE);
    ASSERT_TRUE(TryLock(holder, kExclusive));
    std::atomic<int> result{-1};
    std::thread locker([&] {
        OVERLAPPED at{};
        result = LockFileEx(waiter, kExclusive, 0, MAXDWORD, MAXDWORD, &at) ? 1 : 0;
    });
    // The waiter cannot have the range while the holder keeps it.
    HANDLE probe = Open(name, GENERIC_READ | GENERIC_WRITE);
    EXPECT_FALSE(TryLock(probe, kExclusive));
    // -1 means LockFileEx in the locker thread has not returned yet.
    EXPECT_EQ(result.load(), -1);
    // Closing the holder releases its range, which lets the blocked locker finish.
    CloseHandle(holder);
    locker.join();
    EXPECT_EQ(result.load(), 1);
    EXPECT_FALSE(TryLock(probe, kExclusive));  // now the waiter's
    CloseHandle(probe);
    CloseHandle(waiter);
}

// Locks the file given as args[0], then creates the flag file args[1] to tell the parent the lock
// is held, and sleeps until killed. It returns 20 if the open or the lock fails.
OVX_CHILD_PROCESS(HoldFileLockUntilKilled) {  // args: file, flag
    HANDLE file = Open(args[0].c_str(), GENERIC_READ | GENERIC_WRITE);
    if (file == INVALID_HANDLE_VALUE || !TryLock(file, kExclusive)) return 20;
    ovx::testing::Touch(args[1]);
    for (;;) Sleep(1000);
}

TEST(FileLocksWait, ALockGoesWithTheProcessThatHeldIt) {
    const char* name = "C:\\WINDOWS\\Temp\\held.bin";
    const std::string flag = HostPath("C:\\WINDOWS\\Temp\\held.flag");
    auto child = ovx::testing::StartChild("HoldFileLockUntilKilled", {name, flag});
    // Waits for the flag so the check below runs only once the child holds the lock.
    ASSERT_TRUE(ovx::testing::WaitUntil([&] { return ovx::testing::Exists(flag); }));
    HANDLE file = Open(name, GENERIC_READ | GENERIC_WRITE);
    EXPECT_FALSE(TryLock(file, kExclusive));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_LOCK_VIOLATION));
    child.Kill();
    EXPECT_NE(child.Wait(), -1);
    // Killing the process that held the lock must release it without any CloseHandle.
    EXPECT_TRUE(TryLock(file, kExclusive));
    CloseHandle(file);
}

TEST(FileLocksWait, RefusedRequests) {
    const char* name = "C:\\WINDOWS\\Temp\\refused.bin";
    HANDLE reader = Open(name, GENERIC_READ);
    OVERLAPPED at{};
    // A null OVERLAPPED is refused with ERROR_INVALID_PARAMETER before the lock itself is tried.
    EXPECT_FALSE(LockFileEx(reader, kExclusive | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_FALSE(LockFileEx(reader, kExclusive | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));  // not opened for writing
    // A shared lock needs only read access, so the same read-only handle gets one.
    EXPECT_TRUE(LockFileEx(reader, LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at));
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    // An event is not a file, so locking it fails with ERROR_INVALID_HANDLE.
    EXPECT_FALSE(LockFileEx(event, kExclusive, 0, 1, 0, &at));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    CloseHandle(event);
    CloseHandle(reader);
}

TEST(FileLocksWait, RangesThatDoNotMeetDoNotConflict) {
    const char* name = "C:\\WINDOWS\\Temp\\ranges.bin";
    HANDLE a = Open(name, GENERIC_READ | GENERIC_WRITE);
    HANDLE b = Open(name, GENERIC_READ | GENERIC_WRITE);
    OVERLAPPED first{}, second{}, overlapping{};
    second.Offset = 100;
    overlapping.Offset = 99;
    // a holds bytes 0 to 99 and b holds bytes 100 to 199. These ranges touch but do not overlap,
    // so both locks are granted.
    EXPECT_TRUE(LockFileEx(a, kExclusive | LOCKFILE_FAIL_IMMEDIATELY, 0, 100, 0, &first));
    EXPECT_TRUE(LockFileEx(b, kExclusive | LOCKFILE_FAIL_IMMEDIATELY, 0, 100, 0, &second));
    // Byte 99 lies inside a's range.
    EXPECT_FALSE(LockFileEx(b, kExclusive | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &overlapping));
    CloseHandle(a);
    CloseHandle(b);
}

// ---- Final names ---------------------------------------------------------------

std::string FinalName(const char* opened) {
    // Returns the normalized drive-letter name of the file, "(not opened)" when the open fails, or
    // "(failed)" when the query fails.
    HANDLE file = CreateFileA(opened, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return "(not opened)";
    char buffer[MAX_PATH] = {};
    const DWORD n = GetFinalPathNameByHandleA(file, buffer, sizeof buffer, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    CloseHandle(file);
    // On success n is the length without the terminator; a value of n at or above the buffer size
    // would mean the buffer was too small.
    return n > 0 && n < sizeof buffer ? std::string(buffer, n) : "(failed)";
}

TEST(FinalNames, LinksAreResolvedToTheFileTheyName) {
    CreateDirectoryA("C:\\Data", nullptr);
    CreateDirectoryA("C:\\Links", nullptr);
    WriteHostFile(HostPath("C:\\Data\\real.bin"), "x");
    std::filesystem::create_symlink(HostPath("C:\\Data\\real.bin"), HostPath("C:\\Links\\direct.bin"));
    // The relative target is resolved from the link's own folder and leads to another link, so the
    // final name needs two steps to reach real.bin.
    std::filesystem::create_symlink("direct.bin", HostPath("C:\\Links\\chained.bin"));  // relative, to a link
    std::filesystem::create_directory_symlink(HostPath("C:\\Data"), HostPath("C:\\Links\\folder"));
    const std::string outside = ovx::testing::RootPath() + "/outside.bin";  // a host file off the drives
    WriteHostFile(outside, "y");
    std::filesystem::create_symlink(outside, HostPath("C:\\Links\\outside.bin"));

    EXPECT_EQ(FinalName("C:\\Data\\real.bin"), "C:\\Data\\real.bin");
    // The lookup ignores case, but the final name keeps the case of the names on disk.
    EXPECT_EQ(FinalName("c:\\data\\REAL.BIN"), "C:\\Data\\real.bin");  // the name as it is on disk
    EXPECT_EQ(FinalName("C:\\Links\\direct.bin"), "C:\\Data\\real.bin");
    EXPECT_EQ(FinalName("C:\\Links\\chained.bin"), "C:\\Data\\real.bin");
    EXPECT_EQ(FinalName("C:\\Links\\folder\\real.bin"), "C:\\Data\\real.bin");
    // No drive letter covers a host file outside the drives, so its host path is returned.
    EXPECT_EQ(FinalName("C:\\Links\\outside.bin"), outside);
}

TEST(FinalNames, BufferSizesAndRefusals) {
    WriteHostFile(HostPath("C:\\sized.bin"), "x");
    HANDLE file = CreateFileA("C:\\sized.bin", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    const std::string expected = "C:\\sized.bin";
    // A null buffer of size 0 returns the size needed including the terminator: "C:\sized.bin" has
    // 12 characters, so 13.
    EXPECT_EQ(GetFinalPathNameByHandleA(file, nullptr, 0, 0), expected.size() + 1);
    char exact[13] = {};
    char small[12] = {};
    // A 12-byte buffer is one byte short, so the call again returns the 13 it needs, and the
    // caller tells this apart from success by the value being above the size given.
    EXPECT_EQ(GetFinalPathNameByHandleA(file, small, sizeof small, 0), expected.size() + 1);
    // On success the return is the length without the terminator, 12.
    EXPECT_EQ(GetFinalPathNameByHandleA(file, exact, sizeof exact, 0), expected.size());
    EXPECT_EQ(std::string(exact), expected);
    // A file whose last name is gone has no final name.
    ASSERT_TRUE(DeleteFileA("C:\\sized.bin"));
    EXPECT_EQ(GetFinalPathNameByHandleA(file, exact, sizeof exact, 0), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    CloseHandle(file);
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    // An event has no path, so the call fails with ERROR_INVALID_HANDLE.
    EXPECT_EQ(GetFinalPathNameByHandleA(event, exact, sizeof exact, 0), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    CloseHandle(event);
}

// What becomes of a file's names while it is open, in C:\Moves, which the
// file is opened as "opened.bin"; the final name then, "" for none.
struct NameChangeCase {
    const char* name;
    // Runs after the file is opened and changes its names.
    void (*change)();
    // An empty string means the call must fail with ERROR_FILE_NOT_FOUND.
    const char* finalName;
};

class FinalNameAfter : public ::testing::TestWithParam<NameChangeCase> {};

TEST_P(FinalNameAfter, IsANameThatLeadsToTheOpenFileOrNone) {
    const NameChangeCase& c = GetParam();
    std::filesystem::remove_all(HostPath("C:\\Moves"));  // a run of every case in one root
    ASSERT_TRUE(CreateDirectoryA("C:\\Moves", nullptr));
    WriteHostFile(HostPath("C:\\Moves\\opened.bin"), "open");
    // FILE_SHARE_DELETE lets each change rename or delete the file while this handle stays open.
    HANDLE file = CreateFileA("C:\\Moves\\opened.bin", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    c.change();
    char buffer[MAX_PATH] = {};
    // Clears the last error so the value read next comes only from this query.
    SetLastError(NO_ERROR);
    const DWORD n = GetFinalPathNameByHandleA(file, buffer, sizeof buffer, 0);
    const DWORD error = GetLastError();
    CloseHandle(file);
    if (*c.finalName) {
        ASSERT_GT(n, 0u);
        EXPECT_EQ(std::string(buffer, n), c.finalName);
    } else {
        // On failure, shows whatever the call wrote to the buffer.
        EXPECT_EQ(n, 0u) << std::string(buffer, n);
        EXPECT_EQ(error, static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    }
}

// A second hard link keeps the file alive once its opened name is gone;
// the host then reports the old name with " (deleted)" after it, which is no
// name of this file, even where a file of that name exists.
INSTANTIATE_TEST_SUITE_P(
    Changes, FinalNameAfter,
    ::testing::Values(
        NameChangeCase{"None", [] {}, "C:\\Moves\\opened.bin"},
        NameChangeCase{"Renamed",
                       [] { ASSERT_TRUE(MoveFileExA("C:\\Moves\\opened.bin", "C:\\Moves\\renamed.bin", 0)); },
                       "C:\\Moves\\renamed.bin"},
        NameChangeCase{"RenamedToTheHostsMark",
                       [] {
                           // A real file whose name ends in the host's mark must still be reported
                           // by that name.
                           ASSERT_TRUE(MoveFileExA("C:\\Moves\\opened.bin", "C:\\Moves\\opened.bin (deleted)", 0));
                       },
                       "C:\\Moves\\opened.bin (deleted)"},
        NameChangeCase{"UnlinkedWhileAnotherLinkKeepsIt",
                       [] {
                           // kept.bin keeps the file alive after opened.bin is deleted, yet the
                           // expected result is no name at all.
                           std::filesystem::create_hard_link(HostPath("C:\\Moves\\opened.bin"),
                                                             HostPath("C:\\Moves\\kept.bin"));
                           ASSERT_TRUE(DeleteFileA("C:\\Moves\\opened.bin"));
                       },
                       ""},
        NameChangeCase{"ReplacedWhileAnotherLinkKeepsIt",
                       [] {
                           std::filesystem::create_hard_link(HostPath("C:\\Moves\\opened.bin"),
                                                             HostPath("C:\\Moves\\kept.bin"));
                           // Moving new.bin over opened.bin makes that name lead to a different
                           // file, so it must not be returned for the open handle.
                           WriteHostFile(HostPath("C:\\Moves\\new.bin"), "new");
                           ASSERT_TRUE(MoveFileExA("C:\\Moves\\new.bin", "C:\\Moves\\opened.bin",
                                                   MOVEFILE_REPLACE_EXISTING));
                       },
                       ""},
        NameChangeCase{"UnlinkedBesideAFileNamedWithTheHostsMark",
                       [] {
                           std::filesystem::create_hard_link(HostPath("C:\\Moves\\opened.bin"),
                                                             HostPath("C:\\Moves\\kept.bin"));
                           // A file with the marked name exists here, but it is another file, so
                           // it must not be returned.
                           WriteHostFile(HostPath("C:\\Moves\\opened.bin (deleted)"), "another file");
                           ASSERT_TRUE(DeleteFileA("C:\\Moves\\opened.bin"));
                       },
                       ""},
        NameChangeCase{"Unlinked", [] { ASSERT_TRUE(DeleteFileA("C:\\Moves\\opened.bin")); }, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Replacing ---------------------------------------------------------------------

struct ReplaceCase {
    const char* name;
    // Mode given to the replaced file before the call.
    unsigned replacedMode;  // 0: no replaced file
    BOOL result;
    // Expected last error when the call fails.
    DWORD error;
};

class ReplaceFile : public ::testing::TestWithParam<ReplaceCase> {};

TEST_P(ReplaceFile, TakesThePlaceWithThePermissionBitsOrLeavesBothAsTheyWere) {
    const ReplaceCase& c = GetParam();
    const std::string replaced = HostPath("C:\\replaced.dcm"), replacement = HostPath("C:\\replacement.tmp");
    // An earlier case's files, in a run of every case in one root.
    for (const std::string& file : {replaced, replacement}) std::filesystem::remove(file);
    WriteHostFile(replacement, "new");
    // The replacement's 0600 differs from most replaced modes, so the mode check after success
    // shows the replaced file's permission bits were kept.
    ASSERT_EQ(chmod(replacement.c_str(), 0600), 0);
    if (c.replacedMode) {
        WriteHostFile(replaced, "old");
        ASSERT_EQ(chmod(replaced.c_str(), c.replacedMode), 0);
    }
    // No backup name and flags 0.
    EXPECT_EQ(ReplaceFileA("C:\\replaced.dcm", "C:\\replacement.tmp", nullptr, 0, nullptr, nullptr), c.result);
    if (c.result) {
        EXPECT_EQ(ReadHostFile(replaced), "new");
        EXPECT_EQ(ModeOf(replaced), c.replacedMode);
        EXPECT_FALSE(std::filesystem::exists(replacement));
    } else {
        EXPECT_EQ(GetLastError(), c.error);
        EXPECT_EQ(ReadHostFile(replacement), "new");
        if (c.replacedMode) {
            EXPECT_EQ(ReadHostFile(replaced), "old");
            EXPECT_EQ(ModeOf(replaced), c.replacedMode);
        } else {
            EXPECT_FALSE(std::filesystem::exists(replaced));
        }
    }
}

// Tests run as root, whom the host would let write anything: the read-only
// refusal is the platform's own.
INSTANTIATE_TEST_SUITE_P(Cases, ReplaceFile,
                         ::testing::Values(ReplaceCase{"Ordinary", 0644, TRUE, 0},
                                           ReplaceCase{"GroupWritable", 0664, TRUE, 0},
                                           ReplaceCase{"Private", 0600, TRUE, 0},
                                           ReplaceCase{"ReadOnly", 0444, FALSE, ERROR_ACCESS_DENIED},
                                           ReplaceCase{"ReadOnlyForTheOwnerOnly", 0464, FALSE, ERROR_ACCESS_DENIED},
                                           ReplaceCase{"Missing", 0, FALSE, ERROR_FILE_NOT_FOUND}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ReplaceFileRefusals, FolderBackupAndMissingReplacement) {
    WriteHostFile(HostPath("C:\\new.tmp"), "new");
    CreateDirectoryA("C:\\Folder", nullptr);
    // A folder cannot be replaced, and the call fails with ERROR_ACCESS_DENIED.
    EXPECT_FALSE(ReplaceFileA("C:\\Folder", "C:\\new.tmp", nullptr, 0, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    WriteHostFile(HostPath("C:\\old.dcm"), "old");
    // Giving a backup name makes the call fail with ERROR_INVALID_PARAMETER.
    EXPECT_FALSE(ReplaceFileA("C:\\old.dcm", "C:\\new.tmp", "C:\\old.bak", 0, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_FALSE(ReplaceFileA("C:\\old.dcm", "C:\\none.tmp", nullptr, 0, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    // None of the refused calls touched either file.
    EXPECT_EQ(ReadHostFile(HostPath("C:\\old.dcm")), "old");
    EXPECT_EQ(ReadHostFile(HostPath("C:\\new.tmp")), "new");
}

}  // namespace
