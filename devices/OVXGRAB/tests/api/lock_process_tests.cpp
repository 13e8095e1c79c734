// The two machine-wide locks, with real processes: one process at a time
// initialises acquisition, one exposure at a time is taken, and a process
// that died holding acquisition does not lock the others out.

#include "api_test_support.h"

#include "api/library_lifetime.h"
#include "api/library_state.h"
#include "api/named_mutex.h"

#include <ovx/testing/machine.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace ovxgrab::testing {
namespace {

std::string Marker(const std::string& name) { return ovx::testing::RootPath() + "/" + name; }

// Initialises acquisition, reports the result in a marker, then holds it
// until told to let go (a clean unload).
OVX_CHILD_PROCESS(HoldAcquisition) {
    if (OVX_init_acquire() != 1) return 1;
    ovx::testing::Touch(Marker("holder-ready"));
    if (!ovx::testing::WaitUntil([] { return ovx::testing::Exists(Marker("holder-release")); }, 60000)) return 2;
    DetachProcess();
    return 0;
}

// Exit code: 10 x OVX_init_acquire's result + the number of DI_initialize
// calls it made.
OVX_CHILD_PROCESS(TryAcquisition) {
    int result = OVX_init_acquire();
    return 10 * result + static_cast<int>(CallsOf("DI_initialize").size());
}

// One take that, inside the driver call, waits for "go"; exit code 0 when
// the take worked and the other process's take was never inside at the
// same time, 3 when it was, 4 when "go" never came.
OVX_CHILD_PROCESS(TakeOne) {
    const std::string me = args.at(0), other = args.at(1);
    // Initialised as OVX_init leaves the library, without the init lock
    // that only one of the two processes could hold.
    State().woption[WOPT_ACQUIRE_12BITS] = 1;
    State().triggerCount = 0;
    State().exposureTimeout = 10;
    OVX_set_poption(POPT_DIRECTORY, "C:\\Calibration");
    Fake().initialized = true;
    Fake().idWidth = 8;
    Fake().idHeight = 8;
    bool overlapped = false;
    bool told = false;
    Fake().duringAcquire = [&] {
        ovx::testing::Touch(Marker(me + "-inside"));
        if (ovx::testing::Exists(Marker(other + "-inside")) && !ovx::testing::Exists(Marker(other + "-done")))
            overlapped = true;
        told = ovx::testing::WaitUntil([] { return ovx::testing::Exists(Marker("go")); }, 60000);
        // Still inside the take, under the x-ray lock.
        ovx::testing::Touch(Marker(me + "-done"));
    };
    ovx::testing::Touch(Marker(me + "-started"));
    std::vector<std::uint8_t> image(2 * 8 * 8);
    int result = OVX_take_xray(8, 8, image.data());
    if (result < 0) return 1;
    if (overlapped) return 3;
    return told ? 0 : 4;
}

class LockProcessTest : public ApiTest {
protected:
    void SetUp() override {
        ApiTest::SetUp();
        // This process lets go of acquisition if an earlier test took it.
        DetachProcess();
        AttachProcess();
    }
};

TEST_F(LockProcessTest, SecondProcessCannotInitialiseWhileTheFirstHoldsIt) {
    auto holder = ovx::testing::StartChild("HoldAcquisition");
    ASSERT_TRUE(ovx::testing::WaitUntil([] { return ovx::testing::Exists(Marker("holder-ready")); }, 30000));
    // Refused, without touching the device.
    EXPECT_EQ(ovx::testing::StartChild("TryAcquisition").Wait(), 0);
    ovx::testing::Touch(Marker("holder-release"));
    EXPECT_EQ(holder.Wait(), 0);
    // Released at unload: the next process initialises.
    EXPECT_EQ(ovx::testing::StartChild("TryAcquisition").Wait(), 11);
}

TEST_F(LockProcessTest, AHolderKilledWhileHoldingDoesNotLockOthersOut) {
    auto holder = ovx::testing::StartChild("HoldAcquisition");
    ASSERT_TRUE(ovx::testing::WaitUntil([] { return ovx::testing::Exists(Marker("holder-ready")); }, 30000));
    holder.Kill();
    holder.Wait();
    EXPECT_EQ(ovx::testing::StartChild("TryAcquisition").Wait(), 11);
}

TEST_F(LockProcessTest, OneProcessTakesTheLockOnceAndKeepsIt) {
    ASSERT_EQ(OVX_init_acquire(), 1);
    ASSERT_EQ(OVX_init_acquire(), 1);
    OVX_uninit_acquire();  // never drops the lock
    EXPECT_EQ(ovx::testing::StartChild("TryAcquisition").Wait(), 0);
    // One release at unload is enough, however often it initialised.
    DetachProcess();
    AttachProcess();
    EXPECT_EQ(ovx::testing::StartChild("TryAcquisition").Wait(), 11);
}

// A lock that could not be made is made again at the next call, once what
// was in its way (here a folder where the mutex's file goes) has gone.
TEST_F(LockProcessTest, AnInitLockThatCouldNotBeMadeIsMadeAgainLater) {
    const std::string obstacle = ovx::testing::RootPath() + "/objects/mutex." + kInitLockName;
    std::filesystem::remove(obstacle);  // the file earlier processes left, which nobody holds now
    ASSERT_TRUE(std::filesystem::create_directory(obstacle));
    EXPECT_EQ(OVX_init_acquire(), 0);
    EXPECT_EQ(OVX_init_acquire(), 0);
    EXPECT_TRUE(CallsOf("DI_initialize").empty()) << "initialised without the lock";
    std::filesystem::remove(obstacle);
    EXPECT_EQ(OVX_init_acquire(), 1);
    EXPECT_EQ(CallsOf("DI_initialize").size(), 1u);
    // And it is the machine's lock: another process is refused.
    EXPECT_EQ(ovx::testing::StartChild("TryAcquisition").Wait(), 0);
}

TEST_F(LockProcessTest, TwoTakesNeverOverlap) {
    auto first = ovx::testing::StartChild("TakeOne", {"a", "b"});
    ASSERT_TRUE(ovx::testing::WaitUntil([] { return ovx::testing::Exists(Marker("a-inside")); }, 30000));
    auto second = ovx::testing::StartChild("TakeOne", {"b", "a"});
    ASSERT_TRUE(ovx::testing::WaitUntil([] { return ovx::testing::Exists(Marker("b-started")); }, 30000));
    // Give the second take every chance to get in wrongly before the first
    // one may finish.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(ovx::testing::Exists(Marker("b-inside")));
    ovx::testing::Touch(Marker("go"));
    EXPECT_EQ(first.Wait(), 0);
    EXPECT_EQ(second.Wait(), 0);
    EXPECT_TRUE(ovx::testing::Exists(Marker("b-done")));
}

}  // namespace
}  // namespace ovxgrab::testing
