// The settings file shared between processes: what one process writes the
// next read of another sees, concurrent writers lose nothing, and the
// machine-wide lock behaves when held too long or by a process that died.

#include "settings_test_support.h"

#include <settings/settings_accessor.h>
#include <settings/settings_file_mutex.h>

#include <ovx/platform/clock.h>
#include <ovx/testing/machine.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

// Writer w sets RaceKey(w, k) to k in category "Race". Under contention a
// write may time out on the lock and report failure; that is no lost change,
// so the writer tries it again. The number of writes that never succeeded.
std::string RaceKey(int writer, int index) { return "P" + std::to_string(writer) + "_" + std::to_string(index); }

int WriteRaceSettings(int writer, int writes) {
    SettingsAccessor settings;
    int failures = 0;
    for (int k = 0; k < writes; ++k) {
        int attempts = 0;
        while (!settings.WriteInt("Race", RaceKey(writer, k).c_str(), k) && ++attempts < 50) {
        }
        if (attempts == 50) ++failures;
    }
    return failures;
}

OVX_CHILD_PROCESS(SettingsWrite) {
    return SettingsAccessor().WriteString(args.at(0).c_str(), args.at(1).c_str(), args.at(2).c_str()) ? 0 : 1;
}

OVX_CHILD_PROCESS(SettingsExpect) {
    char value[256] = {};
    if (!SettingsAccessor().ReadString(args.at(0).c_str(), args.at(1).c_str(), value, sizeof value)) return 2;
    return args.at(2) == value ? 0 : 1;
}

OVX_CHILD_PROCESS(SettingsRaceWriter) { return WriteRaceSettings(std::stoi(args.at(0)), std::stoi(args.at(1))) == 0 ? 0 : 1; }

// Writes without end, until killed; touches args[0] after its first write.
OVX_CHILD_PROCESS(SettingsEndlessWriter) {
    SettingsAccessor settings;
    for (int i = 0;; ++i) {
        settings.WriteString("OVX", ("KEY_" + std::to_string(i % 50)).c_str(), std::string(200, 'a' + i % 26).c_str());
        if (i == 0) ovx::testing::Touch(args.at(0));
    }
}

// Holds the settings file's mutex from the moment it touches args[0] until
// the file args[1] appears.
OVX_CHILD_PROCESS(SettingsLockHolder) {
    SettingsFileMutex mutex;
    if (!mutex.Lock(INFINITE)) return 2;
    ovx::testing::Touch(args.at(0));
    if (!ovx::testing::WaitUntil([&] { return ovx::testing::Exists(args.at(1)); }, 60000)) return 3;
    mutex.Unlock();
    return 0;
}

class LockHolder {
public:
    LockHolder()
        : holding_(ovx::testing::RootPath() + "/holding-" + std::to_string(serial_)),
          release_(ovx::testing::RootPath() + "/release-" + std::to_string(serial_)) {
        ++serial_;
    }
    bool Start() {
        child_ = ovx::testing::StartChild("SettingsLockHolder", {holding_, release_});
        return child_.Started() && ovx::testing::WaitUntil([&] { return ovx::testing::Exists(holding_); }, 30000);
    }
    int Release() {
        ovx::testing::Touch(release_);
        return child_.Wait();
    }
    void Kill() { child_.Kill(); }

private:
    static inline int serial_ = 0;
    std::string holding_, release_;
    ovx::testing::ChildProcess child_;
};

using SettingsProcessTest = SettingsStoreTest;

TEST_F(SettingsProcessTest, AWriteInOneProcessIsSeenByTheNextReadOfAnother) {
    SettingsAccessor settings;
    ASSERT_TRUE(settings.WriteString("OVX", "DEVICE", "USBOVX.SYS"));
    EXPECT_EQ(ovx::testing::StartChild("SettingsExpect", {"OVX", "device", "USBOVX.SYS"}).Wait(), 0);

    EXPECT_EQ(ovx::testing::StartChild("SettingsWrite", {"ovx", "Device", "OTHER.SYS"}).Wait(), 0);
    char device[29] = {};
    ASSERT_TRUE(settings.ReadString("OVX", "DEVICE", device, sizeof device));
    EXPECT_STREQ(device, "OTHER.SYS");
}

void ExpectAllRaceSettings(int writers, int writes) {
    SettingsAccessor settings;
    int count = 0;
    ASSERT_TRUE(settings.CountSettings("Race", count));
    EXPECT_EQ(count, writers * writes);
    for (int w = 0; w < writers; ++w) {
        for (int k = 0; k < writes; ++k) {
            int value = -1;
            const std::string key = RaceKey(w, k);
            EXPECT_TRUE(settings.ReadInt("Race", key.c_str(), value)) << key;
            EXPECT_EQ(value, k) << key;
        }
    }
}

TEST_F(SettingsProcessTest, ProcessesWritingAtOnceLoseNoChange) {
    constexpr int kWriters = 4, kWrites = 20;
    std::vector<ovx::testing::ChildProcess> children;
    for (int w = 0; w < kWriters; ++w)
        children.push_back(ovx::testing::StartChild("SettingsRaceWriter", {std::to_string(w), std::to_string(kWrites)}));
    for (auto& child : children) EXPECT_EQ(child.Wait(), 0);
    ExpectAllRaceSettings(kWriters, kWrites);
}

TEST_F(SettingsProcessTest, ThreadsWritingAtOnceLoseNoChange) {
    constexpr int kWriters = 4, kWrites = 20;
    std::vector<std::thread> threads;
    std::vector<int> failures(kWriters, 0);
    for (int w = 0; w < kWriters; ++w)
        threads.emplace_back([w, &failures] { failures[static_cast<std::size_t>(w)] = WriteRaceSettings(w, kWrites); });
    for (std::thread& thread : threads) thread.join();
    for (int f : failures) EXPECT_EQ(f, 0);
    ExpectAllRaceSettings(kWriters, kWrites);
}

TEST_F(SettingsProcessTest, AWriterKilledMidSaveLeavesAWholeFile) {
    SettingsAccessor settings;
    ASSERT_TRUE(settings.WriteInt("OVX", "PORT", 768));
    for (int round = 0; round < 10; ++round) {
        const std::string started = ovx::testing::RootPath() + "/writer-" + std::to_string(round);
        auto writer = ovx::testing::StartChild("SettingsEndlessWriter", {started});
        ASSERT_TRUE(ovx::testing::WaitUntil([&] { return ovx::testing::Exists(started); }, 30000));
        std::this_thread::sleep_for(std::chrono::milliseconds(3 + 5 * round));
        writer.Kill();
        EXPECT_TRUE(ReadStoredFile().parsed) << "round " << round;
        int port = 0;
        EXPECT_TRUE(settings.ReadInt("OVX", "PORT", port)) << "round " << round;
        EXPECT_EQ(port, 768);
    }
    // A temporary file a killed writer left behind is simply replaced.
    EXPECT_TRUE(settings.WriteInt("OVX", "PORT", 769));
    EXPECT_EQ(SettingsFolderEntries(), std::vector<std::string>{"OVXSettings.xml"});
}

TEST_F(SettingsProcessTest, AHolderBeyondTheWaitMakesReadsKeepDefaultsAndWritesChangeNothing) {
    ovx::platform::SetTimeScale(20);  // the 1000 ms wait passes in 50 ms
    SettingsAccessor settings;
    ASSERT_TRUE(settings.WriteInt("OVX", "PORT", 768));
    const std::string before = ReadSettingsFileBytes();

    LockHolder holder;
    ASSERT_TRUE(holder.Start());
    int port = 410;
    EXPECT_FALSE(settings.ReadInt("OVX", "PORT", port));
    EXPECT_EQ(port, 410);
    EXPECT_FALSE(settings.Exists("OVX", "PORT"));
    EXPECT_FALSE(settings.WriteInt("OVX", "PORT", 769));
    EXPECT_FALSE(settings.WriteInt("OVX", "RAMPUP", 8));
    EXPECT_FALSE(settings.Delete("OVX", "PORT"));
    EXPECT_EQ(ReadSettingsFileBytes(), before);
    EXPECT_EQ(holder.Release(), 0);

    EXPECT_TRUE(settings.ReadInt("OVX", "PORT", port));
    EXPECT_EQ(port, 768);
    EXPECT_TRUE(settings.WriteInt("OVX", "PORT", 769));
}

TEST_F(SettingsProcessTest, AHolderKilledWhileHoldingLeavesTheLockUsable) {
    ovx::platform::SetTimeScale(20);
    SettingsAccessor settings;
    ASSERT_TRUE(settings.WriteInt("OVX", "PORT", 768));
    int port = 410;
    {
        // While another handle keeps the mutex in being, the holder's death
        // leaves it abandoned: the first call fails as a time-out would and
        // hands the mutex back; every later call works.
        SettingsFileMutex otherHandle;
        LockHolder holder;
        ASSERT_TRUE(holder.Start());
        holder.Kill();
        EXPECT_FALSE(settings.ReadInt("OVX", "PORT", port));
        EXPECT_EQ(port, 410);
        EXPECT_TRUE(settings.ReadInt("OVX", "PORT", port));
        EXPECT_EQ(port, 768);
        EXPECT_TRUE(settings.WriteInt("OVX", "PORT", 769));
        EXPECT_TRUE(otherHandle.Lock(0));
    }
    {
        // With no other handle the mutex ends with its holder, and the next
        // call makes a fresh one.
        LockHolder holder;
        ASSERT_TRUE(holder.Start());
        holder.Kill();
        EXPECT_TRUE(settings.ReadInt("OVX", "PORT", port));
        EXPECT_EQ(port, 769);
    }
}

}  // namespace
