// Writing over an existing file: a read-only file is refused and kept as it
// was, a symbolic link leads to the file it names, a replaced file keeps its
// permission bits, and what a writer that died left beside its target is
// removed by the next writer in that folder, never what a live one is
// writing; a target that another writer replaces meanwhile is still the
// target. Tests run as root, whom the host lets write anything: the
// read-only refusal is the system's own.
#include "dicom/DicomFile.h"
#include "../src/FileReplacement.h"
#include "TestImages.h"
#include "TestSupport.h"

#include <ovx/testing/machine.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace dicomtest;
namespace fs = std::filesystem;

namespace {

DicomDataSet Image(std::uint8_t fill, std::uint16_t rows = 4, std::uint16_t columns = 4)
{
    return MakeImage(rows, columns, 8, "MONOCHROME2", std::vector<std::uint8_t>(std::size_t(rows) * columns, fill));
}

// The fill of the pixels a file holds; -1 when it does not read.
int FillOf(const std::string& file)
{
    DicomDataSet set;
    if (!ReadDicomFile(set, file))
        return -1;
    const DicomValuePtr pixels = set.GetElement(kPixelDataTag);
    return pixels && pixels->data && pixels->length > 0 ? pixels->data[0] : -1;
}

fs::perms PermissionsOf(const fs::path& file) { return fs::status(file).permissions() & fs::perms::mask; }

// Every name in the folder but the given ones.
std::set<std::string> OthersIn(const fs::path& folder, const std::set<std::string>& known)
{
    std::set<std::string> others;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        if (!known.count(name))
            others.insert(name);
    }
    return others;
}

}  // namespace

TEST(FileReplacement, AReadOnlyFileIsRefusedAndKeptAsItWas)
{
    ScratchDir dir;
    const std::string file = dir.File("kept.dcm");
    DicomDataSet first = Image(1);
    ASSERT_TRUE(WriteDicomFile(first, file));
    fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const Bytes before = ReadBytes(file);
    const std::string link = dir.File("link.dcm");
    fs::create_symlink(file, link);

    DicomDataSet second = Image(2);
    for (const std::string& name : {file, link}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(WriteDicomFile(second, name));
        EXPECT_EQ(ReadBytes(file), before);
        EXPECT_EQ(PermissionsOf(file), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_EQ(OthersIn(dir.Path(), {"kept.dcm", "link.dcm"}), std::set<std::string>{});
    }
}

namespace {

struct LinkCase {
    const char* name;
    const char* written;  // the name written to, in folder "b"
    const char* links;    // link name, then what it names, one pair per line
};

class LinkedTarget : public ::testing::TestWithParam<LinkCase> {};

}  // namespace

TEST_P(LinkedTarget, IsUpdatedWhereTheLinkLeadsAndTheLinkStays)
{
    const LinkCase& c = GetParam();
    ScratchDir dir;
    fs::create_directories(dir.Path() / "a");
    fs::create_directories(dir.Path() / "b");
    const std::string real = (dir.Path() / "a" / "real.dcm").string();
    DicomDataSet first = Image(1);
    ASSERT_TRUE(WriteDicomFile(first, real));
    fs::permissions(real, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    std::vector<std::string> links;
    std::string pairs = c.links;
    for (std::size_t start = 0; start < pairs.size();) {
        const std::size_t end = std::min(pairs.find('\n', start), pairs.size());
        const std::string line = pairs.substr(start, end - start);
        const std::size_t space = line.find(' ');
        const fs::path link = dir.Path() / "b" / line.substr(0, space);
        const std::string to = line.substr(space + 1);
        const fs::path named = to[0] == '@' ? dir.Path() / to.substr(1) : fs::path(to);
        if (fs::is_directory(named.is_absolute() ? named : link.parent_path() / named))
            fs::create_directory_symlink(named, link);
        else
            fs::create_symlink(named, link);
        links.push_back(link.filename().string());
        start = end + 1;
    }

    DicomDataSet second = Image(2);
    ASSERT_TRUE(WriteDicomFile(second, (dir.Path() / "b" / c.written).string()));
    EXPECT_EQ(FillOf(real), 2);
    EXPECT_EQ(PermissionsOf(real), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    for (const std::string& link : links)
        EXPECT_TRUE(fs::is_symlink(dir.Path() / "b" / link)) << link;
    EXPECT_EQ(OthersIn(dir.Path() / "a", {"real.dcm"}), std::set<std::string>{});
    EXPECT_EQ(OthersIn(dir.Path() / "b", std::set<std::string>(links.begin(), links.end())),
              std::set<std::string>{});
}

// "@x" is x in the scratch folder as an absolute path; others stay relative.
INSTANTIATE_TEST_SUITE_P(
    Links, LinkedTarget,
    ::testing::Values(LinkCase{"Absolute", "link.dcm", "link.dcm @a/real.dcm"},
                      LinkCase{"Relative", "link.dcm", "link.dcm ../a/real.dcm"},
                      LinkCase{"Chain", "second.dcm", "first.dcm ../a/real.dcm\nsecond.dcm first.dcm"},
                      LinkCase{"LinkedFolder", "folder/real.dcm", "folder @a"}),
    [](const auto& info) { return std::string(info.param.name); });

namespace {

class ReplacedFile : public ::testing::TestWithParam<fs::perms> {};

}  // namespace

TEST_P(ReplacedFile, KeepsItsPermissionBits)
{
    ScratchDir dir;
    const std::string file = dir.File("image.dcm");
    DicomDataSet first = Image(1);
    ASSERT_TRUE(WriteDicomFile(first, file));
    fs::permissions(file, GetParam());
    DicomDataSet second = Image(2);
    ASSERT_TRUE(WriteDicomFile(second, file));
    EXPECT_EQ(FillOf(file), 2);
    EXPECT_EQ(PermissionsOf(file), GetParam());
}

INSTANTIATE_TEST_SUITE_P(Modes, ReplacedFile,
                         ::testing::Values(fs::perms(0600), fs::perms(0640), fs::perms(0644), fs::perms(0660),
                                           fs::perms(0664), fs::perms(0666)),
                         [](const auto& info) {
                             char name[16];
                             std::snprintf(name, sizeof name, "Mode%04o", unsigned(info.param));
                             return std::string(name);
                         });

// A writer that writes one large image over and over, until it is killed.
OVX_CHILD_PROCESS(ExportUntilKilled)  // args: file
{
    DicomDataSet set = Image(3, 2048, 2048);
    for (;;) {
        if (!WriteDicomFile(set, args.at(0)))
            return 20;
    }
}

TEST(FileReplacement, WhatAKilledWriterLeftIsRemovedByTheNextWriterInItsFolder)
{
    ScratchDir dir;
    const std::string big = dir.File("big.dcm");
    // Files that are no writer's temporary file, or not provably a dead
    // one's (an earlier version's form, which had no lock), are kept.
    const std::set<std::string> others = {"big.dcm.tmp1234567-0", "notes.tmp", "~ovxdicom-notes.txt",
                                          "image.dcm.bak"};
    for (const std::string& name : others)
        WriteBytes(dir.File(name), Bytes(10, 'x'));
    std::set<std::string> known = others;
    known.insert("big.dcm");

    // Killed while it writes: its temporary file stays behind.
    std::set<std::string> leftovers;
    for (int attempt = 0; attempt < 5 && leftovers.empty(); ++attempt) {
        auto writer = ovx::testing::StartChild("ExportUntilKilled", {big});
        ASSERT_TRUE(ovx::testing::WaitUntil([&] { return !OthersIn(dir.Path(), known).empty(); }, 60000));
        writer.Kill();
        leftovers = OthersIn(dir.Path(), known);
    }
    ASSERT_FALSE(leftovers.empty());

    DicomDataSet small = Image(4);
    ASSERT_TRUE(WriteDicomFile(small, dir.File("other.dcm")));
    known.insert("other.dcm");
    EXPECT_EQ(OthersIn(dir.Path(), known), std::set<std::string>{});
    for (const std::string& name : others)
        EXPECT_EQ(ReadBytes(dir.File(name)), Bytes(10, 'x')) << name;
    EXPECT_EQ(FillOf(dir.File("other.dcm")), 4);
    if (fs::exists(big)) {
        EXPECT_EQ(FillOf(big), 3);  // whole, from a write that completed
    }
}

// A writer that writes a large image a number of times.
OVX_CHILD_PROCESS(ExportTimes)  // args: file, count
{
    DicomDataSet set = Image(5, 1024, 1024);
    for (int i = 0; i < std::stoi(args.at(1)); ++i) {
        if (!WriteDicomFile(set, args.at(0)))
            return 20;
    }
    return 0;
}

TEST(FileReplacement, WritersSharingAFolderNeverRemoveWhatTheOtherIsWriting)
{
    ScratchDir dir;
    auto writer = ovx::testing::StartChild("ExportTimes", {dir.File("child.dcm"), "100"});
    ASSERT_TRUE(writer.Started());
    // Every write here looks for leftovers in the folder, while the child's
    // temporary file is there most of the time.
    DicomDataSet small = Image(6);
    int writes = 0;
    while (writer.Wait(0) == -1 && writes < 100000) {
        ASSERT_TRUE(WriteDicomFile(small, dir.File("parent.dcm")));
        ++writes;
    }
    EXPECT_EQ(writer.Wait(), 0);
    EXPECT_GT(writes, 0);
    EXPECT_EQ(FillOf(dir.File("child.dcm")), 5);
    EXPECT_EQ(FillOf(dir.File("parent.dcm")), 6);
    EXPECT_EQ(OthersIn(dir.Path(), {"child.dcm", "parent.dcm"}), std::set<std::string>{});
}

// Other writers: put new files in the target's place by rename, over and
// over from several threads, until the stop file is there.
OVX_CHILD_PROCESS(ReplaceByRenameUntilStopped)  // args: target, stop file
{
    std::atomic<bool> failed{false};
    std::vector<std::thread> writers;
    for (int w = 0; w < 3; ++w) {
        writers.emplace_back([&, w] {
            const std::string next = args.at(0) + ".next" + std::to_string(w);
            while (!failed && !ovx::testing::Exists(args.at(1))) {
                WriteBytes(next, Bytes(1, 'r'));
                std::error_code error;
                fs::rename(next, args.at(0), error);
                if (error)
                    failed = true;
            }
        });
    }
    for (std::thread& writer : writers)
        writer.join();
    return failed ? 20 : 0;
}

// Now and then another writer's rename comes between the open of the target
// and the question of the open file's name, which is then gone: the target
// is still the target, never the name the file lost.
TEST(FileReplacement, ATargetReplacedWhileItIsResolvedIsStillTheTarget)
{
    ScratchDir dir, control;
    const std::string target = dir.File("target.dcm"), stop = control.File("stop");
    auto writer = ovx::testing::StartChild("ReplaceByRenameUntilStopped", {target, stop});
    ASSERT_TRUE(ovx::testing::WaitUntil([&] { return fs::exists(target); }, 60000));
    const std::string resolved = fs::canonical(target).string();
    for (int i = 0; i < 2000; ++i) {
        FileReplacement replacement(target.c_str());
        ASSERT_TRUE(replacement.Ready()) << "replacement " << i;
        ASSERT_EQ(replacement.TargetPath(), resolved) << "replacement " << i;
        ASSERT_TRUE(replacement.Commit()) << "replacement " << i;
    }
    ovx::testing::Touch(stop);
    EXPECT_EQ(writer.Wait(), 0);
    EXPECT_EQ(OthersIn(dir.Path(), {"target.dcm"}), std::set<std::string>{});
}
