// INI files with the Windows profile rules.

#include <ovx/platform/machine_root.h>
#include <ovx/testing/fifo.h>
#include <ovx/testing/host_file_text.h>
#include <ovx/testing/machine.h>
#include <win/kernel.h>
#include <win/profile.h>

#include "../src/internal.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using ovx::platform::MachineRoot;
using ovx::platform::detail::kProfileLockFile;
using ovx::platform::detail::MachineLock;

namespace {

const char kIni[] =
    "; settings of the test\r\n"
    "[Settings]\r\n"
    "Path = C:\\OVX \r\n"
    "Quoted=\"  spaced  \"\r\n"
    "Single='x'\r\n"
    "Half=\"open\r\n"
    "Number=  -42abc\r\n"
    "Big=4294967295\r\n"
    "Empty=\r\n"
    "\tNoEquals\r\n"
    "; not a key=1\r\n"
    "\r\n"
    "[ OTHER ]\r\n"
    "key=other\r\n"
    "Path=second section\n";  // a bare LF line end and no final one after it

// A literal with its embedded NULs (without the one the compiler adds).
template <std::size_t N>
std::string Z(const char (&text)[N]) {
    return std::string(text, N - 1);
}

std::string IniHost() { return MachineRoot() + "/c/WINDOWS/test.ini"; }

std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class Profile : public ::testing::Test {
protected:
    void SetUp() override {
        std::ofstream(IniHost(), std::ios::binary) << kIni;
    }
};

struct StringCase {
    const char* section;
    const char* key;
    const char* fallback;
    DWORD size;
    const char* expected;
    DWORD result;
};

class ProfileStrings : public Profile, public ::testing::WithParamInterface<StringCase> {};

TEST_P(ProfileStrings, FollowTheWindowsRules) {
    const StringCase& c = GetParam();
    char buffer[64];
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(GetPrivateProfileStringA(c.section, c.key, c.fallback, buffer, c.size, "test.ini"), c.result);
    EXPECT_STREQ(buffer, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ProfileStrings,
    ::testing::Values(StringCase{"Settings", "Path", "", 64, "C:\\OVX", 6},            // blanks trimmed
                      StringCase{"SETTINGS", "path", "", 64, "C:\\OVX", 6},            // any case
                      StringCase{"Settings", "Quoted", "", 64, "  spaced  ", 10},      // quotes removed
                      StringCase{"Settings", "Single", "", 64, "x", 1},
                      StringCase{"Settings", "Half", "", 64, "\"open", 5},             // one quote stays
                      StringCase{"Settings", "Empty", "fallback", 64, "", 0},          // present, empty
                      StringCase{"Settings", "NoEquals", "fallback", 64, "", 0},
                      StringCase{"Settings", "Missing", "def  ", 64, "def", 3},        // default, trimmed
                      StringCase{"Settings", "Missing", nullptr, 64, "", 0},
                      StringCase{"Nowhere", "Path", "d", 64, "d", 1},
                      StringCase{"other", "KEY", "", 64, "other", 5},                  // "[ OTHER ]"
                      StringCase{"Other", "Path", "", 64, "second section", 14},
                      StringCase{"Settings", "Path", "", 4, "C:\\", 3},                // cut to size-1
                      StringCase{"Settings", "; not a key", "no", 64, "no", 2},        // comments are no keys
                      StringCase{"Settings", "Missing", "long default", 5, "long", 4}),
    [](const ::testing::TestParamInfo<StringCase>& info) { return "Case" + std::to_string(info.index); });

TEST_F(Profile, ListsOfSectionsAndKeysEndInTwoNulsAndAreCutAsWindowsCutsThem) {
    char buffer[128];
    DWORD n = GetPrivateProfileStringA(nullptr, nullptr, nullptr, buffer, sizeof buffer, "test.ini");
    EXPECT_EQ(std::string(buffer, n + 1), Z("Settings\0OTHER\0\0"));
    EXPECT_EQ(n, 15u);
    EXPECT_EQ(GetPrivateProfileSectionNamesA(buffer, sizeof buffer, "test.ini"), 15u);
    n = GetPrivateProfileStringA("settings", nullptr, nullptr, buffer, sizeof buffer, "test.ini");
    const std::string keys = Z("Path\0Quoted\0Single\0Half\0Number\0Big\0Empty\0NoEquals\0\0");
    EXPECT_EQ(n, 50u);
    EXPECT_EQ(std::string(buffer, n + 1), keys);
    // Too long: size-2 characters, then two NULs.
    n = GetPrivateProfileStringA("Settings", nullptr, nullptr, buffer, 10, "test.ini");
    EXPECT_EQ(n, 8u);
    EXPECT_EQ(std::string(buffer, 10), Z("Path\0Quo\0\0"));
    // A missing section has an empty list.
    buffer[0] = buffer[1] = 'x';
    EXPECT_EQ(GetPrivateProfileStringA("Nowhere", nullptr, nullptr, buffer, sizeof buffer, "test.ini"), 0u);
    EXPECT_EQ(buffer[0], 0);
    n = GetPrivateProfileSectionA("other", buffer, sizeof buffer, "test.ini");
    EXPECT_EQ(std::string(buffer, n + 1), Z("key=other\0Path=second section\0\0"));
}

TEST_F(Profile, IntegersTakeTheLeadingDigitsOrTheDefault) {
    EXPECT_EQ(static_cast<INT>(GetPrivateProfileIntA("Settings", "Number", 7, "test.ini")), -42);
    EXPECT_EQ(GetPrivateProfileIntA("Settings", "Big", 7, "test.ini"), 4294967295u);
    EXPECT_EQ(GetPrivateProfileIntA("Settings", "Missing", 7, "test.ini"), 7u);
    EXPECT_EQ(GetPrivateProfileIntA("Settings", "Empty", 7, "test.ini"), 7u);
    EXPECT_EQ(GetPrivateProfileIntA("Settings", "Path", 7, "test.ini"), 0u);
    EXPECT_EQ(static_cast<INT>(GetPrivateProfileIntA("Nowhere", "x", -3, "test.ini")), -3);
}

TEST_F(Profile, WritesChangeOnlyWhatTheyNameAndEndLinesWithCrLf) {
    ASSERT_TRUE(WritePrivateProfileStringA("settings", "PATH", "D:\\New", "test.ini"));  // replace
    ASSERT_TRUE(WritePrivateProfileStringA("Settings", "Added", "1", "test.ini"));        // new key
    ASSERT_TRUE(WritePrivateProfileStringA("Settings", "Single", nullptr, "test.ini"));    // delete key
    ASSERT_TRUE(WritePrivateProfileStringA("Other", nullptr, nullptr, "test.ini"));       // delete section
    ASSERT_TRUE(WritePrivateProfileStringA("New", "k", "v", "test.ini"));                 // new section
    EXPECT_EQ(FileText(IniHost()),
              "; settings of the test\r\n"
              "[Settings]\r\n"
              "PATH=D:\\New\r\n"
              "Quoted=\"  spaced  \"\r\n"
              "Half=\"open\r\n"
              "Number=  -42abc\r\n"
              "Big=4294967295\r\n"
              "Empty=\r\n"
              "\tNoEquals\r\n"
              "; not a key=1\r\n"
              "Added=1\r\n"
              "\r\n"
              "[New]\r\n"
              "k=v\r\n");
    // Deleting what is not there changes nothing and succeeds.
    EXPECT_TRUE(WritePrivateProfileStringA("Nowhere", "k", nullptr, "test.ini"));
    EXPECT_TRUE(WritePrivateProfileStringA("Nowhere", nullptr, nullptr, "test.ini"));
}

TEST(ProfileFiles, AWriteEndsEveryLineWithCrLfAndKeepsTheRestOfEachLine) {
    // A bare LF, a CR kept before the CRLF, a last line without an end.
    std::ofstream(MachineRoot() + "/c/WINDOWS/ends.ini", std::ios::binary) << "[A]\nx=1\r\n\n;c\r\r\nlast";
    ASSERT_TRUE(WritePrivateProfileStringA("a", "y", "2", "ends.ini"));
    EXPECT_EQ(FileText(MachineRoot() + "/c/WINDOWS/ends.ini"), "[A]\r\nx=1\r\n\r\n;c\r\r\nlast\r\ny=2\r\n");
    std::ofstream(MachineRoot() + "/c/WINDOWS/ends.ini", std::ios::binary) << "[A]\r\nx=1\r";
    ASSERT_TRUE(WritePrivateProfileStringA("B", "k", "v", "ends.ini"));
    EXPECT_EQ(FileText(MachineRoot() + "/c/WINDOWS/ends.ini"), "[A]\r\nx=1\r\n[B]\r\nk=v\r\n");
}

TEST(ProfileFiles, ABareNameLivesInTheWindowsFolderAndIsCreatedOnWrite) {
    ASSERT_TRUE(WritePrivateProfileStringA("OVX", "Language", "\xC9t\xE9", "OVX.INI"));
    EXPECT_EQ(FileText(MachineRoot() + "/c/WINDOWS/OVX.INI"), "[OVX]\r\nLanguage=\xC9t\xE9\r\n");
    char buffer[16];
    EXPECT_EQ(GetPrivateProfileStringA("ovx", "language", "", buffer, sizeof buffer, "ovx.ini"), 3u);
    EXPECT_STREQ(buffer, "\xC9t\xE9");
    EXPECT_EQ(GetPrivateProfileStringA("ovx", "language", "", buffer, sizeof buffer, "C:\\windows\\Ovx.Ini"), 3u);
    ASSERT_TRUE(WriteProfileStringA("Desktop", "Wallpaper", "none"));
    EXPECT_EQ(GetProfileIntA("Desktop", "Missing", 5), 5u);
    EXPECT_EQ(GetProfileStringA("desktop", "wallpaper", "", buffer, sizeof buffer), 4u);
    EXPECT_FALSE(WritePrivateProfileStringA("S", "k", "v", "C:\\No Such Folder\\x.ini"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    EXPECT_EQ(GetPrivateProfileStringA("S", "k", "gone", buffer, sizeof buffer, "C:\\No Such Folder\\x.ini"), 4u);
}

TEST(ProfileFiles, HostileContentIsReadWithoutHarm) {
    std::string text = "[A]\r\nk=";
    text += std::string(100000, 'v');
    text += "\r\n[B\r\n=nokey\r\n[]\r\nx=1\r\n\x01\x02\xFF=\xFE\r\n[C]";
    std::ofstream(MachineRoot() + "/c/WINDOWS/hostile.ini", std::ios::binary) << text;
    char buffer[8];
    EXPECT_EQ(GetPrivateProfileStringA("A", "k", "", buffer, sizeof buffer, "hostile.ini"), 7u);
    EXPECT_STREQ(buffer, "vvvvvvv");
    EXPECT_EQ(GetPrivateProfileStringA("B", "x", "", buffer, sizeof buffer, "hostile.ini"), 0u);  // in "[]"
    EXPECT_EQ(GetPrivateProfileIntA("", "x", 9, "hostile.ini"), 1u);
    EXPECT_EQ(GetPrivateProfileStringA("", "\x01\x02\xFF", "", buffer, sizeof buffer, "hostile.ini"), 1u);
    char list[64];
    const DWORD n = GetPrivateProfileSectionNamesA(list, sizeof list, "hostile.ini");
    EXPECT_EQ(std::string(list, n + 1), Z("A\0B\0\0C\0\0"));
}

// Many writers at once, each its own process, beside readers, for longer
// than a writer may wait for one holder: a writer that gave up after that
// long while the lock changed hands among the others would fail here.
// Every write succeeds and is there at the end, in one INI file for all or
// in a file each of one root.
constexpr int kWriterProcesses = 16;
constexpr int kWriterThreads = 2;
constexpr int kReaderProcesses = 4;
constexpr auto kContention = std::chrono::seconds(3);

std::string ContendedFile(bool fileEach, int writer) {
    return fileEach ? "each" + std::to_string(writer) + ".ini" : "shared.ini";
}

// Writes keys "<name>_0", "<name>_1"... to section "Keys" until told to
// stop; the number written is what the loop counted, failed writes
// included. Returns the number that failed (at most 100).
int WriteKeysUntil(const std::string& file, const std::string& name, const std::function<bool()>& stop,
                   int& written) {
    int failed = 0;
    for (written = 0; !stop(); ++written) {
        const std::string key = name + "_" + std::to_string(written);
        if (!WritePrivateProfileStringA("Keys", key.c_str(), "1", file.c_str())) {
            std::fprintf(stderr, "%s: error %lu\n", key.c_str(), static_cast<unsigned long>(GetLastError()));
            failed = std::min(failed + 1, 100);
        }
    }
    return failed;
}

// args: the INI file, the writer's name, its ready file (which receives the
// number of keys written at the end), the go and stop files.
OVX_CHILD_PROCESS(WriteIniKeys) {
    ovx::testing::Touch(args[2]);
    if (!ovx::testing::WaitUntil([&] { return ovx::testing::Exists(args[3]); }, 60000)) return 101;
    int written = 0;
    const int failed = WriteKeysUntil(args[0], args[1], [&] { return ovx::testing::Exists(args[4]); }, written);
    ovx::testing::WriteHostFile(args[2], std::to_string(written));
    return failed;
}

// args: the stop file, then the INI files to read in turn.
OVX_CHILD_PROCESS(ReadIniKeys) {
    char buffer[64];
    while (!ovx::testing::Exists(args[0]))
        for (std::size_t f = 1; f < args.size(); ++f)
            GetPrivateProfileStringA("Keys", "w0_0", "", buffer, sizeof buffer, args[f].c_str());
    return 0;
}

// The keys of section "Keys" of an INI file.
std::set<std::string> KeysOf(const std::string& file) {
    std::vector<char> buffer(1 << 22);
    const DWORD n = GetPrivateProfileStringA("Keys", nullptr, nullptr, buffer.data(),
                                             static_cast<DWORD>(buffer.size()), file.c_str());
    std::set<std::string> keys;
    for (std::size_t at = 0; at < n; at += std::strlen(buffer.data() + at) + 1) keys.insert(buffer.data() + at);
    return keys;
}

class ProfileContention : public ::testing::TestWithParam<bool> {};

TEST_P(ProfileContention, NoWriteFailsOrIsLostWhileTheLockChangesHands) {
    const bool fileEach = GetParam();
    const std::string go = MachineRoot() + "/go", stop = MachineRoot() + "/stop";
    std::remove(go.c_str());
    std::remove(stop.c_str());
    std::vector<ovx::testing::ChildProcess> writers, readers;
    std::vector<std::string> reports;
    for (int w = 0; w < kWriterProcesses; ++w) {
        reports.push_back(MachineRoot() + "/written" + std::to_string(w));
        std::remove(reports.back().c_str());
        writers.push_back(ovx::testing::StartChild(
            "WriteIniKeys", {ContendedFile(fileEach, w), "w" + std::to_string(w), reports.back(), go, stop}));
    }
    std::vector<std::string> readerArgs = {stop};
    for (int w = 0; w <= (fileEach ? kWriterProcesses : 0); ++w) readerArgs.push_back(ContendedFile(fileEach, w));
    for (int r = 0; r < kReaderProcesses; ++r) readers.push_back(ovx::testing::StartChild("ReadIniKeys", readerArgs));
    const auto allReady = [&] {
        return std::all_of(reports.begin(), reports.end(), [](const std::string& f) { return ovx::testing::Exists(f); });
    };
    ASSERT_TRUE(ovx::testing::WaitUntil(allReady, 60000));
    ovx::testing::Touch(go);
    // Threads of this process write too, into the file after the
    // processes' ones: they take their turns as processes do.
    const auto end = std::chrono::steady_clock::now() + kContention;
    std::vector<int> threadWritten(kWriterThreads), threadFailed(kWriterThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kWriterThreads; ++t) {
        threads.emplace_back([&, t] {
            threadFailed[t] = WriteKeysUntil(ContendedFile(fileEach, kWriterProcesses), "t" + std::to_string(t),
                                             [&] { return std::chrono::steady_clock::now() >= end; }, threadWritten[t]);
        });
    }
    for (auto& thread : threads) thread.join();
    ovx::testing::Touch(stop);
    for (auto& writer : writers) EXPECT_EQ(writer.Wait(), 0) << "writes that failed";
    for (auto& reader : readers) EXPECT_EQ(reader.Wait(), 0);
    std::map<std::string, std::set<std::string>> expected;
    auto expect = [&](int writer, const std::string& name, int written) {
        for (int i = 0; i < written; ++i)
            expected[ContendedFile(fileEach, writer)].insert(name + "_" + std::to_string(i));
    };
    for (int w = 0; w < kWriterProcesses; ++w)
        expect(w, "w" + std::to_string(w), std::stoi(ovx::testing::ReadHostFile(reports[w])));
    for (int t = 0; t < kWriterThreads; ++t) {
        EXPECT_EQ(threadFailed[t], 0) << "writes that failed";
        expect(kWriterProcesses, "t" + std::to_string(t), threadWritten[t]);
    }
    for (const auto& [file, keys] : expected) EXPECT_EQ(KeysOf(file), keys) << file;
}

INSTANTIATE_TEST_SUITE_P(Layouts, ProfileContention, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "AFileEach" : "OneFile";
                         });

// A FIFO under an INI file's name: nothing ever writes to it, so a read
// that opened it would wait for ever.
constexpr int kPromptMs = 1000;

std::string FifoIni() { return MachineRoot() + "/c/WINDOWS/fifo.ini"; }

// The FIFO at FifoIni(), made afresh (tests of one process share a root).
bool MakeFifoIni() {
    std::remove(FifoIni().c_str());
    return ovx::testing::MakeFifo(FifoIni());
}

TEST(ProfileFiles, AFifoIsReadAsAFileThatMayNotBeRead) {
    ASSERT_TRUE(MakeFifoIni());
    struct Read {
        const char* what;
        std::string (*call)();
        const char* result;  // what a file that may not be read gives: the default, or nothing
    };
    const Read reads[] = {
        {"a value",
         [] {
             char b[32];
             return std::string(b, GetPrivateProfileStringA("S", "k", "dflt", b, sizeof b, "fifo.ini"));
         },
         "dflt"},
        {"a number", [] { return std::to_string(GetPrivateProfileIntA("S", "k", 7, "fifo.ini")); }, "7"},
        {"the sections",
         [] {
             char b[32];
             return std::string(b, GetPrivateProfileSectionNamesA(b, sizeof b, "fifo.ini"));
         },
         ""},
        {"a section",
         [] {
             char b[32];
             return std::string(b, GetPrivateProfileSectionA("S", b, sizeof b, "fifo.ini"));
         },
         ""},
    };
    for (const Read& read : reads) {
        std::string result = "none";
        DWORD error = 0;
        EXPECT_TRUE(ovx::testing::ReturnsWithin(kPromptMs, {FifoIni()}, [&] {
            result = read.call();
            error = GetLastError();
        })) << read.what;
        EXPECT_EQ(result, read.result) << read.what;
        EXPECT_EQ(error, static_cast<DWORD>(ERROR_ACCESS_DENIED)) << read.what;
    }
}

// The temporary files of the folder's writes: none is left once they end.
std::vector<std::string> TemporariesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(".ovxprofile")) names.push_back(name);
    }
    return names;
}

// Each write goes through a temporary file of its own: whatever holds a
// name beside the file (here a FIFO, which would hold up any opener, at
// "<file>.ovxtmp", a name all writes of the file might have shared)
// neither stops nor delays it.
TEST(ProfileFiles, AWriteGoesThroughATemporaryNameOfItsOwn) {
    const std::string folder = MachineRoot() + "/c/WINDOWS";
    const std::string ini = folder + "/kept.ini";
    ovx::testing::WriteHostFile(ini, "[S]\r\nk=old\r\n");
    const std::string shared = ini + ".ovxtmp";
    ASSERT_TRUE(ovx::testing::MakeFifo(shared));
    BOOL written = FALSE;
    DWORD error = 0;
    EXPECT_TRUE(ovx::testing::ReturnsWithin(kPromptMs, {shared}, [&] {
        written = WritePrivateProfileStringA("S", "k", "new", "kept.ini");
        error = GetLastError();
    }));
    EXPECT_TRUE(written) << "error " << error;
    EXPECT_EQ(FileText(ini), "[S]\r\nk=new\r\n");
    struct stat st {};
    EXPECT_TRUE(::stat(shared.c_str(), &st) == 0 && S_ISFIFO(st.st_mode)) << "another name was taken over";
    EXPECT_EQ(TemporariesIn(folder), std::vector<std::string>{});
    std::remove(shared.c_str());
}

// Whether a writer holds the machine's INI lock now: probed by taking it
// without waiting, given back at once when it was free.
bool IniLockHeld() {
    const MachineLock probe(kProfileLockFile, std::chrono::milliseconds(0));
    return !probe.Held() && GetLastError() == ERROR_SHARING_VIOLATION;
}

TEST(ProfileFiles, AFifoElsewhereBlocksNoWriterOfAnotherFile) {
    ASSERT_TRUE(MakeFifoIni());
    std::atomic<bool> fifoWriteReturned{false};
    BOOL fifoWritten = TRUE;
    DWORD fifoError = 0;
    bool fifoInTime = false;
    // Released later than the other write, so that this write still holds
    // the lock while the other one is timed.
    std::thread fifoWriter([&] {
        fifoInTime = ovx::testing::ReturnsWithin(5 * kPromptMs, {FifoIni()}, [&] {
            fifoWritten = WritePrivateProfileStringA("S", "k", "v", "fifo.ini");
            fifoError = GetLastError();
            fifoWriteReturned = true;
        });
    });
    // The other write comes while the first one is done or holds the lock.
    EXPECT_TRUE(ovx::testing::WaitUntil([&] { return fifoWriteReturned || IniLockHeld(); }));
    BOOL written = FALSE;
    EXPECT_TRUE(ovx::testing::ReturnsWithin(kPromptMs, {FifoIni()}, [&] {
        written = WritePrivateProfileStringA("Other", "key", "value", "other.ini");
    })) << "a write of another file waits for the one on the FIFO";
    fifoWriter.join();
    EXPECT_TRUE(fifoInTime);
    EXPECT_FALSE(fifoWritten);
    EXPECT_EQ(fifoError, static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_TRUE(written);
    EXPECT_EQ(FileText(MachineRoot() + "/c/WINDOWS/other.ini"), "[Other]\r\nkey=value\r\n");
}

// Holds the machine's INI lock, as a writer stuck in the middle of its
// write would, until the parent lets it go or kills it.
OVX_CHILD_PROCESS(HoldIniLock) {  // args: the held and release signal files
    const MachineLock lock(kProfileLockFile, std::chrono::milliseconds(10000));
    if (!lock.Held()) return 1;
    ovx::testing::Touch(args[0]);
    return ovx::testing::WaitUntil([&] { return ovx::testing::Exists(args[1]); }, 60000) ? 0 : 2;
}

TEST(ProfileFiles, AWriterWaitsForTheMachineLockABoundedTime) {
    const std::string held = MachineRoot() + "/held", release = MachineRoot() + "/release";
    std::remove(held.c_str());
    std::remove(release.c_str());
    ovx::testing::ChildProcess holder = ovx::testing::StartChild("HoldIniLock", {held, release});
    ASSERT_TRUE(ovx::testing::WaitUntil([&] { return ovx::testing::Exists(held); }));
    BOOL written = TRUE;
    DWORD error = 0;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(ovx::testing::ReturnsWithin(
        10000,
        [&] {
            written = WritePrivateProfileStringA("S", "k", "v", "bounded.ini");
            error = GetLastError();
        },
        [&] { ovx::testing::Touch(release); }));
    // The bound is the writers' two seconds of real time.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2000));
    EXPECT_FALSE(written);
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_EQ(GetFileAttributesA("C:\\WINDOWS\\bounded.ini"), INVALID_FILE_ATTRIBUTES);
    ovx::testing::Touch(release);
    EXPECT_EQ(holder.Wait(), 0);
    EXPECT_TRUE(WritePrivateProfileStringA("S", "k", "v", "bounded.ini"));
}

// Two writers stuck in turn: one thread holds the machine's INI lock, a
// second waits for it, and each keeps it for less than a writer's bound,
// but longer than the bound all told. args: the held signal file, touched
// once the second waits, so that it comes before the parent's writer.
OVX_CHILD_PROCESS(HoldIniLockInTurns) {
    constexpr auto kHold = std::chrono::milliseconds(1300);
    std::atomic<bool> firstHolds{false}, secondWaits{false}, failed{false};
    std::thread first([&] {
        const MachineLock lock(kProfileLockFile, std::chrono::milliseconds(10000));
        failed = failed || !lock.Held();
        firstHolds = true;
        std::this_thread::sleep_for(kHold);
    });
    while (!firstHolds) std::this_thread::yield();
    std::thread second([&] {
        secondWaits = true;
        const MachineLock lock(kProfileLockFile, std::chrono::milliseconds(10000));
        failed = failed || !lock.Held();
        std::this_thread::sleep_for(kHold);
    });
    while (!secondWaits) std::this_thread::yield();
    ovx::testing::Touch(args[0]);
    first.join();
    second.join();
    return failed ? 1 : 0;
}

// A writer waits while the lock changes hands, however long: the bound is
// for one holder that keeps it.
TEST(ProfileFiles, AWriterWaitsWhileTheLockChangesHands) {
    const std::string held = MachineRoot() + "/held";
    std::remove(held.c_str());
    ovx::testing::ChildProcess holder = ovx::testing::StartChild("HoldIniLockInTurns", {held});
    ASSERT_TRUE(ovx::testing::WaitUntil([&] { return ovx::testing::Exists(held); }));
    const BOOL written = WritePrivateProfileStringA("S", "k", "v", "turns.ini");
    EXPECT_TRUE(written) << "error " << GetLastError();
    EXPECT_EQ(FileText(MachineRoot() + "/c/WINDOWS/turns.ini"), "[S]\r\nk=v\r\n");
    EXPECT_EQ(holder.Wait(), 0);
}

// A writer that died holding the lock leaves it to the next one at once.
TEST(ProfileFiles, AHolderThatDiedLeavesTheLockToTheNextWriter) {
    ASSERT_TRUE(WritePrivateProfileStringA("S", "before", "1", "orphan.ini"));  // this process has the lock open
    const std::string held = MachineRoot() + "/held", release = MachineRoot() + "/release";
    std::remove(held.c_str());
    std::remove(release.c_str());
    ovx::testing::ChildProcess holder = ovx::testing::StartChild("HoldIniLock", {held, release});
    ASSERT_TRUE(ovx::testing::WaitUntil([&] { return ovx::testing::Exists(held); }));
    holder.Kill();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(WritePrivateProfileStringA("S", "after", "1", "orphan.ini")) << "error " << GetLastError();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2000)) << "waited for the dead";
    // And it is whole again for the writers after.
    EXPECT_TRUE(WritePrivateProfileStringA("S", "later", "1", "orphan.ini")) << "error " << GetLastError();
    EXPECT_EQ(FileText(MachineRoot() + "/c/WINDOWS/orphan.ini"), "[S]\r\nbefore=1\r\nafter=1\r\nlater=1\r\n");
}

// What stands where a file of the lock's object goes, so that the object
// cannot be opened: the lock's own file or the namespace's.
struct LockObstacle {
    const char* name;
    const char* file;  // under the root's objects folder
    bool fifo;         // else a folder
};

void PrintTo(const LockObstacle& obstacle, std::ostream* out) { *out << obstacle.name; }

// args: the INI file. 0 when the write failed as a write of a file that
// may not be opened does, 1 when it went ahead, 2 for another error.
OVX_CHILD_PROCESS(WriteIniOnce) {
    if (WritePrivateProfileStringA("S", "k", "new", args[0].c_str())) return 1;
    const DWORD error = GetLastError();
    if (error == ERROR_ACCESS_DENIED) return 0;
    std::fprintf(stderr, "error %lu\n", static_cast<unsigned long>(error));
    return 2;
}

class ProfileLockObstacles : public ::testing::TestWithParam<LockObstacle> {};

// Nothing writes without the lock: in a process that cannot open the lock's
// object, a write fails and leaves the file as it was.
TEST_P(ProfileLockObstacles, AWriteThatCannotHaveTheLockLeavesTheFileAsItWas) {
    const LockObstacle& obstacle = GetParam();
    const std::string ini = MachineRoot() + "/c/WINDOWS/closed.ini";
    const std::string before = "[S]\r\nk=old\r\n; as it was";
    ovx::testing::WriteHostFile(ini, before);
    // The real file steps aside meanwhile (this process may have it open)
    // and comes back afterwards.
    const std::string path = MachineRoot() + "/objects/" + obstacle.file, aside = path + ".aside";
    const bool moved = std::rename(path.c_str(), aside.c_str()) == 0;
    const bool planted = obstacle.fifo ? ovx::testing::MakeFifo(path) : std::filesystem::create_directory(path);
    const int result = planted ? ovx::testing::StartChild("WriteIniOnce", {ini}).Wait(10000) : -1;
    std::filesystem::remove(path);
    if (moved) std::rename(aside.c_str(), path.c_str());
    ASSERT_TRUE(planted);
    EXPECT_EQ(result, 0) << "1: the write went ahead without the lock";
    EXPECT_EQ(FileText(ini), before);
    EXPECT_EQ(TemporariesIn(MachineRoot() + "/c/WINDOWS"), std::vector<std::string>{});
    EXPECT_TRUE(WritePrivateProfileStringA("S", "k", "new", "closed.ini"));
}

INSTANTIATE_TEST_SUITE_P(Table, ProfileLockObstacles,
                         ::testing::Values(LockObstacle{"FolderAtTheLock", kProfileLockFile, false},
                                           LockObstacle{"FifoAtTheLock", kProfileLockFile, true},
                                           LockObstacle{"FolderAtTheNamespaceLock", "namespace.lock", false},
                                           LockObstacle{"FifoAtTheNamespaceLock", "namespace.lock", true}),
                         [](const ::testing::TestParamInfo<LockObstacle>& info) { return info.param.name; });

}  // namespace
