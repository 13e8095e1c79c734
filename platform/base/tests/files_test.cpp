// Files, folders, find, temporary files, devices, memory blocks and system
// information.

#include <ovx/platform/kernel_object.h>
#include <ovx/platform/machine_root.h>
#include <ovx/testing/machine.h>
#include <ovx/testing/host_file_text.h>
#include <win/kernel.h>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <latch>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace ovx::platform;
using ovx::testing::ReadHostFile;
using ovx::testing::WriteHostFile;

namespace {

std::string Host(const char* windows) { return HostPath(windows); }

TEST(Files, CreateDispositionsFollowWindows) {
    const char* name = "C:\\WINDOWS\\Temp\\a.bin";
    HANDLE h = CreateFileA(name, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
    // CREATE_NEW on the file just made must fail and leave ERROR_FILE_EXISTS as the last error.
    EXPECT_EQ(CreateFileA(name, GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));
    // CREATE_ALWAYS succeeds on an existing file and still reports ERROR_ALREADY_EXISTS through
    // the last error, so a success can be told apart from a fresh creation.
    h = CreateFileA(name, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    CloseHandle(h);
    // The lower-case path reaches the A.BIN file made above, so OPEN_ALWAYS opens it and does not
    // create a second file.
    h = CreateFileA("c:\\windows\\temp\\A.BIN", GENERIC_READ, 0, nullptr, OPEN_ALWAYS, 0, nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));  // found in another case
    CloseHandle(h);
    EXPECT_EQ(CreateFileA("C:\\WINDOWS\\Temp\\none.bin", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    // A missing folder gives ERROR_PATH_NOT_FOUND, while a missing file in an existing folder
    // gives ERROR_FILE_NOT_FOUND.
    EXPECT_EQ(CreateFileA("C:\\No Folder\\x.bin", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    // Opening a folder as a file is refused with ERROR_ACCESS_DENIED.
    EXPECT_EQ(CreateFileA("C:\\WINDOWS", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

TEST(Files, ReadWriteSeekAndTruncate) {
    HANDLE h = CreateFileA("C:\\data.bin", GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD n = 0;
    ASSERT_TRUE(WriteFile(h, "0123456789", 10, &n, nullptr));
    EXPECT_EQ(n, 10u);
    // high starts at 7 so the check below proves GetFileSize overwrites it with the upper 32 bits,
    // which are 0 for a 10-byte file.
    DWORD high = 7;
    EXPECT_EQ(GetFileSize(h, &high), 10u);
    EXPECT_EQ(high, 0u);
    // The offset is counted from the end: 10 - 4 leaves the pointer at 6, so the next read returns
    // "6789".
    EXPECT_EQ(SetFilePointer(h, -4, nullptr, FILE_END), 6u);
    char buffer[16] = {};
    ASSERT_TRUE(ReadFile(h, buffer, sizeof buffer, &n, nullptr));
    EXPECT_EQ(n, 4u);
    EXPECT_STREQ(buffer, "6789");
    ASSERT_TRUE(ReadFile(h, buffer, sizeof buffer, &n, nullptr));  // at the end: success, nothing read
    EXPECT_EQ(n, 0u);
    // After the reads the pointer sits at 10, and 10 - 20 would be -10, so the move fails and the
    // pointer stays where it was.
    EXPECT_EQ(SetFilePointer(h, -20, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(SetFilePointer(h, 3, nullptr, FILE_BEGIN), 3u);
    // The file is cut at the pointer, 3, which leaves "012". The host check at the end of the test
    // sees the same bytes.
    ASSERT_TRUE(SetEndOfFile(h));
    EXPECT_EQ(GetFileSize(h, nullptr), 3u);
    OVERLAPPED at{};
    at.Offset = 1;
    std::memset(buffer, 0, sizeof buffer);
    // The OVERLAPPED offset of 1 picks where this read starts, so it returns "12" from "012"
    // without the pointer having been moved first.
    ASSERT_TRUE(ReadFile(h, buffer, 2, &n, &at));
    EXPECT_STREQ(buffer, "12");
    EXPECT_TRUE(FlushFileBuffers(h));
    FILETIME created{}, accessed{}, written{};
    EXPECT_TRUE(GetFileTime(h, &created, &accessed, &written));
    EXPECT_GT(written.dwHighDateTime, 0x01D00000u);  // after 2015 in 100 ns since 1601
    CloseHandle(h);
    EXPECT_EQ(ReadHostFile(MachineRoot() + "/c/data.bin"), "012");
}

TEST(Files, ReadOnlyFilesAreNotDeletedOrReplaced) {
    WriteHostFile(Host("C:\\ro.txt"), "keep");
    // The read-only attribute is set through the Windows call and not on the host, so the refusals
    // below come from that attribute.
    ASSERT_TRUE(SetFileAttributesA("C:\\ro.txt", FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(GetFileAttributesA("C:\\ro.txt") & FILE_ATTRIBUTE_READONLY, static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
    EXPECT_FALSE(DeleteFileA("C:\\ro.txt"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    // Opening for write is refused as well, so a read-only file cannot be replaced through a
    // handle.
    EXPECT_EQ(CreateFileA("C:\\ro.txt", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
    ASSERT_TRUE(SetFileAttributesA("C:\\ro.txt", FILE_ATTRIBUTE_NORMAL));
    // After the attribute is cleared, the delete works under another case of the same name.
    EXPECT_TRUE(DeleteFileA("C:\\RO.TXT"));
    EXPECT_EQ(GetFileAttributesA("C:\\ro.txt"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(GetFileAttributesA("C:\\WINDOWS") & FILE_ATTRIBUTE_DIRECTORY, static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
}

TEST(Files, MoveReplacesOnlyWhenAskedAndCopyKeepsTheSource) {
    WriteHostFile(Host("C:\\old.txt"), "old");
    WriteHostFile(Host("C:\\new.txt"), "new");
    // A flags value of 0 does not replace, so moving onto an existing name fails with
    // ERROR_ALREADY_EXISTS. CopyFileA reports the same clash as ERROR_FILE_EXISTS.
    EXPECT_FALSE(MoveFileExA("C:\\new.txt", "C:\\old.txt", 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    ASSERT_TRUE(MoveFileExA("C:\\new.txt", "C:\\OLD.TXT", MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(ReadHostFile(Host("C:\\old.txt")), "new");
    EXPECT_EQ(GetFileAttributesA("C:\\new.txt"), INVALID_FILE_ATTRIBUTES);
    ASSERT_TRUE(MoveFileA("C:\\old.txt", "C:\\Old.Txt"));  // a change of case only
    EXPECT_EQ(ReadHostFile(MachineRoot() + "/c/Old.Txt"), "new");
    EXPECT_FALSE(MoveFileA("C:\\missing.txt", "C:\\x.txt"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    // With TRUE the copy fails if the target exists, so the second copy onto copy.txt is refused.
    ASSERT_TRUE(CopyFileA("C:\\Old.Txt", "C:\\copy.txt", TRUE));
    EXPECT_FALSE(CopyFileA("C:\\Old.Txt", "C:\\copy.txt", TRUE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));
    // The source changes before the copy with FALSE, so the copy must overwrite copy.txt and leave
    // the source as it was.
    WriteHostFile(Host("C:\\Old.Txt"), "changed");
    ASSERT_TRUE(CopyFileA("C:\\Old.Txt", "C:\\copy.txt", FALSE));
    EXPECT_EQ(ReadHostFile(Host("C:\\copy.txt")), "changed");
    EXPECT_EQ(ReadHostFile(Host("C:\\Old.Txt")), "changed");
}

// Two sources of one size whose bytes differ at almost every offset, so
// that a target holding parts of both cannot pass for either.
struct RacingSources {
    // Each string is both what was written to its host file and what a winning target must equal
    // byte for byte.
    std::string first, second;
};
RacingSources MakeRacingSources(const std::string& firstHost, const std::string& secondHost) {
    // 16u << 20 is 16,777,216 bytes.
    constexpr std::size_t kSize = 16u << 20;  // long enough a copy that two of them overlap
    RacingSources s{std::string(kSize, '\0'), std::string(kSize, '\0')};
    for (std::size_t i = 0; i < kSize; ++i) {
        // At offset i the two bytes are 7i + 1 and 13i + 128 modulo 256. Their difference, 6i +
        // 127, is odd, so it never comes to zero and the bytes never match.
        s.first[i] = static_cast<char>(i * 7 + 1);
        s.second[i] = static_cast<char>(i * 13 + 128);
    }
    WriteHostFile(firstHost, s.first);
    WriteHostFile(secondHost, s.second);
    return s;
}
RacingSources MakeRacingSources() { return MakeRacingSources(Host("C:\\first.cor"), Host("C:\\second.cor")); }

// Waits for the parent's go, copies without replacing: 0 copied, 1 the
// target existed, 2 another failure, 3 no go came.
OVX_CHILD_PROCESS(CopyIfAbsent) {
    // args are the source, the target, this child's ready file and the shared go file. Touching
    // the ready file tells the parent this child is running.
    ovx::testing::Touch(args[2]);
    if (!ovx::testing::WaitUntil([&] { return ovx::testing::Exists(args[3]); })) return 3;
    if (CopyFileA(args[0].c_str(), args[1].c_str(), TRUE)) return 0;
    return GetLastError() == ERROR_FILE_EXISTS ? 1 : 2;
}

// Two child processes copy different sources onto one target without replacing, and each round
// must end with one copy done and one ERROR_FILE_EXISTS.
TEST(Files, CopiesThatFailIfTheTargetExistsLetExactlyOneProcessWin) {
    const RacingSources sources = MakeRacingSources();
    // The folder is made once, and each round uses its own target name, so every round starts with
    // the target absent.
    ASSERT_TRUE(CreateDirectoryA("C:\\Calibration", nullptr));
    for (int round = 0; round < 2; ++round) {
        const std::string target = "C:\\Calibration\\st" + std::to_string(round) + ".cor";
        // The go file and the ready files carry the round number, so a file left over from round 0
        // cannot start round 1 early.
        const std::string go = MachineRoot() + "/go" + std::to_string(round);
        const std::string ready[] = {MachineRoot() + "/ready1." + std::to_string(round),
                                     MachineRoot() + "/ready2." + std::to_string(round)};
        ovx::testing::ChildProcess first = ovx::testing::StartChild("CopyIfAbsent", {"C:\\first.cor", target, ready[0], go});
        ovx::testing::ChildProcess second =
            ovx::testing::StartChild("CopyIfAbsent", {"C:\\second.cor", target, ready[1], go});
        // The parent waits until both children have touched their ready files, then touches go, so
        // both copies start at nearly the same moment.
        ASSERT_TRUE(ovx::testing::WaitUntil(
            [&] { return ovx::testing::Exists(ready[0]) && ovx::testing::Exists(ready[1]); }));
        ovx::testing::Touch(go);
        const int firstResult = first.Wait(), secondResult = second.Wait();
        ASSERT_TRUE((firstResult == 0 && secondResult == 1) || (firstResult == 1 && secondResult == 0))
            << "round " << round << ": " << firstResult << " and " << secondResult;
        // Because the two sources differ at every offset, a target built from parts of both equals
        // neither string and fails here.
        EXPECT_TRUE(ReadHostFile(Host(target.c_str())) == (firstResult == 0 ? sources.first : sources.second))
            << "round " << round << ": the target is not the winner's file whole";
    }
}

TEST(Files, CopiesThatFailIfTheTargetExistsLetExactlyOneThreadWin) {
    const RacingSources sources = MakeRacingSources();
    for (int round = 0; round < 2; ++round) {
        const std::string target = "C:\\st" + std::to_string(round) + ".cor";
        // The latch of 2 holds each thread until both have arrived, so the two CopyFileA calls
        // start together.
        std::latch start(2);
        BOOL copied[2] = {FALSE, FALSE};
        DWORD errors[2] = {0, 0};
        auto copy = [&](int who, const char* source) {
            start.arrive_and_wait();
            copied[who] = CopyFileA(source, target.c_str(), TRUE);
            // The last error is read on the thread that made the call, right after it.
            errors[who] = GetLastError();
        };
        std::thread first(copy, 0, "C:\\first.cor"), second(copy, 1, "C:\\second.cor");
        first.join();
        second.join();
        ASSERT_NE(copied[0], copied[1]) << "round " << round << ": exactly one copy succeeds";
        // The thread whose copy failed must report ERROR_FILE_EXISTS, not some other error.
        EXPECT_EQ(errors[copied[0] ? 1 : 0], static_cast<DWORD>(ERROR_FILE_EXISTS));
        EXPECT_TRUE(ReadHostFile(Host(target.c_str())) == (copied[0] ? sources.first : sources.second))
            << "round " << round << ": the target is not the winner's file whole";
    }
    // No temporary copy is left behind.
    for (const auto& entry : std::filesystem::directory_iterator(MachineRoot() + "/c"))
        EXPECT_FALSE(entry.path().filename().string().starts_with(".ovx")) << entry.path();
}

// A move to another file system is a copy: without leave to replace, it
// too takes the target name only while the name is free.
TEST(Files, MovesAcrossFileSystemsThatMustNotReplaceLetExactlyOneThreadWin) {
    // mkdtemp replaces the XXXXXX in place and creates a unique folder. Without one the test is
    // skipped, not failed.
    char pattern[] = "/dev/shm/ovx-move-XXXXXX";
    if (!::mkdtemp(pattern)) GTEST_SKIP() << "no second file system at /dev/shm";
    const std::string other = pattern;
    struct RemovedAtEnd {
        std::string path;
        // The destructor removes the folder even when an ASSERT returns early. Removal errors are
        // ignored.
        ~RemovedAtEnd() {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    } removed{other};
    struct stat otherFs {}, rootFs {};
    ASSERT_EQ(::stat(other.c_str(), &otherFs), 0);
    ASSERT_EQ(::stat(MachineRoot().c_str(), &rootFs), 0);
    // Equal st_dev values mean /dev/shm and the machine root are on one file system, where the
    // move would be a rename and not a copy, so the test is skipped.
    if (otherFs.st_dev == rootFs.st_dev) GTEST_SKIP() << "/dev/shm is on the root's file system";
    const RacingSources sources = MakeRacingSources(other + "/first.cor", other + "/second.cor");
    std::latch start(2);
    BOOL moved[2] = {FALSE, FALSE};
    DWORD errors[2] = {0, 0};
    auto move = [&](int who, std::string source) {
        start.arrive_and_wait();
        // MOVEFILE_COPY_ALLOWED without MOVEFILE_REPLACE_EXISTING lets the move copy across file
        // systems but not replace, so the loser must fail with ERROR_ALREADY_EXISTS.
        moved[who] = MoveFileExA(source.c_str(), "C:\\moved.cor", MOVEFILE_COPY_ALLOWED);
        errors[who] = GetLastError();
    };
    std::thread first(move, 0, other + "/first.cor"), second(move, 1, other + "/second.cor");
    first.join();
    second.join();
    EXPECT_NE(moved[0], moved[1]) << "exactly one move succeeds";
    EXPECT_EQ(errors[moved[0] ? 1 : 0], static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_TRUE(ReadHostFile(Host("C:\\moved.cor")) == (moved[0] ? sources.first : sources.second))
        << "the target is not the winner's file whole";
    // The winner's source must be gone after a successful move.
    EXPECT_FALSE(std::filesystem::exists(other + (moved[0] ? "/first.cor" : "/second.cor")));
}

TEST(Folders, CreateAndRemoveWithTheirErrors) {
    ASSERT_TRUE(CreateDirectoryA("C:\\Images", nullptr));
    // Names are matched without regard to case, so "images" clashes with "Images".
    EXPECT_FALSE(CreateDirectoryA("c:\\images", nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_FALSE(CreateDirectoryA("C:\\No\\Such", nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    WriteHostFile(Host("C:\\Images\\x.dcm"), "x");
    EXPECT_FALSE(RemoveDirectoryA("C:\\Images"));
    EXPECT_EQ(GetLastError(), 145u);  // ERROR_DIR_NOT_EMPTY
    // DeleteFileA does not remove folders, even a folder that is about to be emptied.
    EXPECT_FALSE(DeleteFileA("C:\\Images"));
    EXPECT_TRUE(DeleteFileA("C:\\Images\\x.dcm"));
    EXPECT_TRUE(RemoveDirectoryA("C:\\IMAGES"));
}

// Collects every name a pattern finds, in the order FindNextFileA gives them. When error is given,
// it receives the last error that ended the search: the FindFirstFileA failure, or the
// FindNextFileA failure that stopped the loop, read before FindClose can change it. On a failed
// first call the list is empty.
std::vector<std::string> FindAll(const char* pattern, DWORD* error = nullptr) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA data;
    HANDLE h = FindFirstFileA(pattern, &data);
    if (h == INVALID_HANDLE_VALUE) {
        if (error) *error = GetLastError();
        return names;
    }
    do names.emplace_back(data.cFileName);
    while (FindNextFileA(h, &data));
    if (error) *error = GetLastError();
    FindClose(h);
    return names;
}

TEST(Find, WildcardsMatchWithoutRegardToCaseInNtfsOrder) {
    ASSERT_TRUE(CreateDirectoryA("C:\\Find", nullptr));
    // Each file holds the five bytes "12345", which the size check on c.txt below relies on.
    for (const char* f : {"b.DCM", "A.dcm", "c.txt", "noext"}) WriteHostFile(Host("C:\\Find") + "/" + f, "12345");
    ASSERT_TRUE(CreateDirectoryA("C:\\Find\\Sub", nullptr));
    DWORD error = 0;
    // Both extensions match whatever their case, and A.dcm comes before b.DCM because the order
    // ignores case.
    EXPECT_EQ(FindAll("C:\\Find\\*.dcm", &error), (std::vector<std::string>{"A.dcm", "b.DCM"}));
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_NO_MORE_FILES));
    // Forward slashes and a lower-case path are accepted. The listing holds "." and "..", then
    // names ordered without regard to case, so Sub follows noext.
    EXPECT_EQ(FindAll("c:/find/*"), (std::vector<std::string>{".", "..", "A.dcm", "b.DCM", "c.txt", "noext", "Sub"}));
    // "*.*" also matches noext, which has no dot, and the Sub folder, giving the same 7 names as
    // "*".
    EXPECT_EQ(FindAll("C:\\Find\\*.*").size(), 7u);
    EXPECT_EQ(FindAll("C:\\Find\\?.TXT"), (std::vector<std::string>{"c.txt"}));
    EXPECT_EQ(FindAll("C:\\Find\\noext.*"), (std::vector<std::string>{"noext"}));
    EXPECT_EQ(FindAll("C:\\Find\\SUB"), (std::vector<std::string>{"Sub"}));
    // A pattern that matches nothing in an existing folder gives ERROR_FILE_NOT_FOUND. A missing
    // folder gives ERROR_PATH_NOT_FOUND, checked next.
    EXPECT_EQ(FindAll("C:\\Find\\zz*", &error), std::vector<std::string>{});
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(FindAll("C:\\Nowhere\\*", &error), std::vector<std::string>{});
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    WIN32_FIND_DATAA data;
    HANDLE h = FindFirstFileA("C:\\Find\\c.txt", &data);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(data.nFileSizeLow, 5u);
    EXPECT_EQ(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
    FindClose(h);
    // A drive's root has no "." and "..".
    for (const auto& name : FindAll("C:\\*")) EXPECT_TRUE(name != "." && name != "..");
}

TEST(TempFiles, NamesFollowTheWindowsForm) {
    char temp[MAX_PATH], name[MAX_PATH];
    ASSERT_EQ(GetTempPathA(MAX_PATH, temp), 16u);
    const UINT unique = GetTempFileNameA(temp, "ovxdata", 0, name);
    ASSERT_NE(unique, 0u);
    // "C:\WINDOWS\Temp\ovx" four upper-case hex digits ".TMP"
    const std::string made = name;
    // The name is 16 for the folder, 3 for the prefix, 4 hex digits and 4 for ".TMP": 27. Only the
    // first three characters of "ovxdata" are kept.
    ASSERT_EQ(made.size(), 27u) << made;
    EXPECT_EQ(made.substr(0, 19), "C:\\WINDOWS\\Temp\\ovx");
    EXPECT_EQ(made.substr(23), ".TMP");
    for (char c : made.substr(19, 4)) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')) << made;
    EXPECT_NE(GetFileAttributesA(name), INVALID_FILE_ATTRIBUTES);  // made, empty
    // A second call with number 0 must choose a new number, since the first file now exists.
    const UINT second = GetTempFileNameA(temp, "ovx", 0, name);
    EXPECT_NE(second, unique);
    // A number given by the caller is returned as is and written as four upper-case hex digits,
    // 0x1A becoming "001A", and no file is created.
    EXPECT_EQ(GetTempFileNameA("C:\\WINDOWS\\Temp", "ab", 0x1A, name), 0x1Au);
    EXPECT_STREQ(name, "C:\\WINDOWS\\Temp\\ab001A.TMP");
    EXPECT_EQ(GetFileAttributesA(name), INVALID_FILE_ATTRIBUTES);  // a given number makes no file
    // A folder that does not exist gives 0.
    EXPECT_EQ(GetTempFileNameA("C:\\Missing", "x", 0, name), 0u);
    ULARGE_INTEGER free{}, total{}, totalFree{};
    ASSERT_TRUE(GetDiskFreeSpaceExA("C:\\", &free, &total, &totalFree));
    EXPECT_GT(total.QuadPart, 0u);
    EXPECT_LE(free.QuadPart, total.QuadPart);
}

// Device double used by the Devices test: Read always gives at most the three bytes "abc", Write
// keeps every byte it is given, and Control answers the code plus the input size as four bytes.
// Each handle close increments the counter it points at.
struct FakeDevice : DeviceFile {
    std::string written;
    int* closed;
    explicit FakeDevice(int* c) : closed(c) {}
    BOOL Read(void* buffer, DWORD size, DWORD* transferred) override {
        *transferred = std::min<DWORD>(size, 3);
        std::memcpy(buffer, "abc", *transferred);
        return TRUE;
    }
    BOOL Write(const void* buffer, DWORD size, DWORD* transferred) override {
        written.append(static_cast<const char*>(buffer), size);
        *transferred = size;
        return TRUE;
    }
    BOOL Control(DWORD code, void*, DWORD inSize, void* out, DWORD outSize, DWORD* returned) override {
        // An output buffer of fewer than four bytes cannot hold the answer, so the call fails with
        // ERROR_INSUFFICIENT_BUFFER.
        if (outSize < 4) {
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return FALSE;
        }
        const DWORD answer = code + inSize;
        std::memcpy(out, &answer, 4);
        *returned = 4;
        return TRUE;
    }
    void OnHandleClosed() override { ++*closed; }
};

// These live at namespace scope because the opener lambda captures nothing and reaches them from
// there.
int devicesClosed = 0;
std::string openedDevice;
std::shared_ptr<FakeDevice> lastDevice;

TEST(Devices, NamesGoToTheRegisteredOpener) {
    // Before any opener is registered, a device name is not found.
    EXPECT_EQ(CreateFileA("\\\\.\\USBSCAN0", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    // The opener receives the name without its "\\.\" prefix. It creates a device only for
    // USBSCAN0; for every other name it sets ERROR_FILE_NOT_FOUND and returns null, so CreateFileA
    // fails.
    RegisterDeviceOpener([](std::string_view name, DWORD) -> std::shared_ptr<DeviceFile> {
        openedDevice = std::string(name);
        if (name != "USBSCAN0") {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return nullptr;
        }
        lastDevice = std::make_shared<FakeDevice>(&devicesClosed);
        return lastDevice;
    });
    EXPECT_EQ(CreateFileA("\\\\.\\USBSCAN9", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
    HANDLE h = CreateFileA("\\\\.\\USBSCAN0", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(openedDevice, "USBSCAN0");
    char buffer[8] = {};
    DWORD n = 0;
    ASSERT_TRUE(ReadFile(h, buffer, sizeof buffer, &n, nullptr));
    EXPECT_EQ(std::string(buffer, n), "abc");
    ASSERT_TRUE(WriteFile(h, "xyz", 3, &n, nullptr));
    EXPECT_EQ(lastDevice->written, "xyz");
    DWORD out = 0;
    // The answer is the code plus inSize: 0x220000 + 5 = 0x220005.
    ASSERT_TRUE(DeviceIoControl(h, 0x220000, buffer, 5, &out, 4, &n, nullptr));
    EXPECT_EQ(out, 0x220005u);
    EXPECT_EQ(n, 4u);
    EXPECT_FALSE(DeviceIoControl(h, 1, nullptr, 0, &out, 2, &n, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_TRUE(CloseHandle(h));
    // Closing the handle calls OnHandleClosed once.
    EXPECT_EQ(devicesClosed, 1);
    RegisterDeviceOpener(nullptr);
    // Device control on a plain file is not a function of files.
    HANDLE f = CreateFileA("C:\\plain.bin", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    EXPECT_FALSE(DeviceIoControl(f, 1, nullptr, 0, nullptr, 0, &n, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FUNCTION));
    CloseHandle(f);
}

TEST(Memory, GlobalBlocksLockSizeAndGrow) {
    HGLOBAL moveable = GlobalAlloc(GHND, 16);
    ASSERT_NE(moveable, nullptr);
    auto* p = static_cast<unsigned char*>(GlobalLock(moveable));
    ASSERT_NE(p, nullptr);
    // The pointer differs from the handle, unlike the GPTR block below, whose handle is its
    // address.
    EXPECT_NE(static_cast<void*>(p), moveable);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(p[i], 0);  // zero-initialised
    p[0] = 0xAB;
    // GlobalUnlock returns FALSE once the lock count reaches zero. That is not an error, so the
    // last error is NO_ERROR.
    EXPECT_FALSE(GlobalUnlock(moveable));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(NO_ERROR));
    EXPECT_EQ(GlobalSize(moveable), 16u);
    // Growing from 16 to 4096 bytes keeps byte 0 (0xAB) and, with GMEM_ZEROINIT, zeroes the new
    // bytes up to 4095.
    HGLOBAL grown = GlobalReAlloc(moveable, 4096, GMEM_MOVEABLE | GMEM_ZEROINIT);
    EXPECT_EQ(grown, moveable);  // a moveable block keeps its handle
    p = static_cast<unsigned char*>(GlobalLock(grown));
    EXPECT_EQ(p[0], 0xAB);
    EXPECT_EQ(p[4095], 0);
    GlobalUnlock(grown);
    EXPECT_EQ(GlobalFree(grown), nullptr);
    HGLOBAL fixed = GlobalAlloc(GPTR, 8);
    EXPECT_EQ(GlobalLock(fixed), fixed);  // a fixed block's handle is its address
    EXPECT_EQ(GlobalFree(fixed), nullptr);
    int stray = 0;
    // A pointer that was never returned by GlobalAlloc has size 0.
    EXPECT_EQ(GlobalSize(&stray), 0u);
}

TEST(System, InformationEnvironmentAndComputerName) {
    SYSTEM_INFO info{};
    GetSystemInfo(&info);
    EXPECT_EQ(info.wProcessorArchitecture, PROCESSOR_ARCHITECTURE_INTEL);
    EXPECT_GE(info.dwNumberOfProcessors, 1u);
    // The page size must be a whole multiple of 4096.
    EXPECT_EQ(info.dwPageSize % 4096, 0u);
    ASSERT_TRUE(SetEnvironmentVariableA("OVX_TEST_VALUE", "abc"));
    char buffer[8];
    EXPECT_EQ(GetEnvironmentVariableA("OVX_TEST_VALUE", buffer, sizeof buffer), 3u);
    EXPECT_STREQ(buffer, "abc");
    // A 3-byte buffer cannot hold "abc" plus its terminator, so the call returns the 4 bytes it
    // needs.
    EXPECT_EQ(GetEnvironmentVariableA("OVX_TEST_VALUE", buffer, 3), 4u);  // the size needed
    // Setting the value to null removes the variable, so the next read gives 0 with
    // ERROR_ENVVAR_NOT_FOUND.
    ASSERT_TRUE(SetEnvironmentVariableA("OVX_TEST_VALUE", nullptr));
    EXPECT_EQ(GetEnvironmentVariableA("OVX_TEST_VALUE", buffer, sizeof buffer), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ENVVAR_NOT_FOUND));
    char name[32];
    DWORD size = 1;
    // A size of 1 is too small. The call fails and writes the size it needs, terminator included,
    // back into size.
    EXPECT_FALSE(GetComputerNameA(name, &size));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BUFFER_OVERFLOW));
    const DWORD needed = size;
    size = sizeof name;
    ASSERT_TRUE(GetComputerNameA(name, &size));
    // On success size counts the name without its terminator, one less than the size reported on
    // failure.
    EXPECT_EQ(size + 1, needed);
    EXPECT_LE(size, 15u);
    // The name must contain no lower-case letters.
    for (DWORD i = 0; i < size; ++i) EXPECT_FALSE(name[i] >= 'a' && name[i] <= 'z');
}

}  // namespace
