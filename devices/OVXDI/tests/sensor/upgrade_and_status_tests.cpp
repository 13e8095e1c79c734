// Automatic acquisition, the image status, the upgrade across processes,
// the re-entry guards and what an unplug forgets, end to end.
#include "library_support.h"

#include <ovx/testing/handled_messages.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <cstdlib>

namespace sensor_test {
namespace {

constexpr int kUpgradeDialog = 104;
constexpr int kUpgradeOk = 106;
constexpr int kUpgradeCancel = 107;

// Asks for the image status until it is `wanted` (at most a few real
// seconds: the remote's packets come through the driver's interrupt pipe
// a moment after each change).
bool PollStatus(const Exports& di, int wanted) {
    return ovx::testing::WaitUntil([&] { return di.imageStatus() == wanted; }, 20000);
}

TEST_F(LibraryOnSimulator, AutomaticAcquisitionDeliversEachExposure) {
    ASSERT_NO_FATAL_FAILURE(Start("sensor=emulator noise=0 revision=0x34 expose-after=1500"));
    bool ok = false;
    AcquisitionParams params = ParamsFor(Identify(&ok));
    ASSERT_TRUE(ok);
    params.width = params.height = 0;  // the arming takes them from the identification
    EXPECT_EQ(di_.setAutoAcquire(&params, 1), IMAGE_STATUS_AUTO_ARMED);
    EXPECT_EQ(params.width, 256);
    EXPECT_EQ(params.height, 256);
    EXPECT_EQ(Call("loads"), "1") << "sensor firmware downloaded first";
    auto expected = ExpectedImage(9, 256, 256);
    for (int shot = 1; shot <= 2; ++shot) {
        ASSERT_TRUE(PollStatus(di_, IMAGE_STATUS_READY)) << shot << ": " << Call("state");
        di_.setupAcquire();
        std::vector<std::uint16_t> image(256 * 256, 0xEEEE);
        params.exposureTimeout = 10;
        ASSERT_TRUE(di_.readImage(image.data(), &params)) << "code " << CodeOf(image);
        di_.endAcquire();
        EXPECT_EQ(params.exposureTimeout, 30u) << "doubled, at least 30";
        EXPECT_EQ(Mismatches(image, expected), 0) << shot;
        EXPECT_EQ(Call("frames"), std::to_string(shot));
    }
    // Re-armed by the remote after each frame; disarming stops it.
    EXPECT_EQ(di_.setAutoAcquire(&params, 0), IMAGE_STATUS_AUTO_ARMED);
    EXPECT_EQ(Call("expose"), "not armed");
}

TEST_F(LibraryOnSimulator, ReadImageWantsAReadyImage) {
    ASSERT_NO_FATAL_FAILURE(Start("sensor=emulator revision=0x34 fwstate=1"));
    AcquisitionParams params = ParamsFor(Identify());
    std::vector<std::uint16_t> image(256 * 256);
    params.exposureTimeout = 10;
    EXPECT_FALSE(di_.readImage(image.data(), &params));
    EXPECT_EQ(params.exposureTimeout, 10u) << "untouched when nothing is read";
    EXPECT_FALSE(di_.readImage(nullptr, &params));
}

struct StatusCase {
    const char* name;
    const char* config;  // null: no remote
    const char* step;    // "arm", "arm+expose", "arm+busy", "acquire" or null
    int expected;
};

class ImageStatus : public LibraryOnSimulator, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(ImageStatus, FollowsTheRemote) {
    const StatusCase& c = GetParam();
    SettingsAccessor().WriteString("USB", "upgrade_override", "YES");
    if (c.config) {
        ASSERT_NO_FATAL_FAILURE(Start(c.config));
    } else {
        ASSERT_NO_FATAL_FAILURE(Load());
        ASSERT_TRUE(di_.initialize(kDriverPath)) << "open with or without a remote";
    }
    std::string step = c.step ? c.step : "";
    AcquisitionParams params{};
    if (step.rfind("arm", 0) == 0) {
        ASSERT_EQ(di_.setAutoAcquire(&params, 1), IMAGE_STATUS_AUTO_ARMED);
        std::string command = step == "arm+expose" ? "expose" : step == "arm+busy" ? "fault busy" : "";
        if (!command.empty()) {
            ASSERT_EQ(Call(command), "ok");
        }
    } else if (step == "acquire") {
        params = ParamsFor(Identify());
        ExposeAtReadOutPass(1);  // the read-out's second pass finds the image
        std::vector<std::uint16_t> image(static_cast<std::size_t>(params.width) * params.height);
        ASSERT_TRUE(di_.acquire(image.data(), &params));
    }
    EXPECT_TRUE(PollStatus(di_, c.expected)) << Call("state") << ": " << di_.imageStatus();
}

INSTANTIATE_TEST_SUITE_P(
    States, ImageStatus,
    ::testing::Values(StatusCase{"NoRemote", nullptr, nullptr, 1},
                      StatusCase{"Idle", "sensor=vlsta fwstate=1", nullptr, 2},
                      StatusCase{"IdleAfterAnImage", "sensor=emulator fwstate=1", "acquire", 2},
                      StatusCase{"Aps", "sensor=aps revision=0x30 fwstate=1", nullptr, 3},
                      StatusCase{"OldFirmware", "sensor=ccd revision=0x20 fwstate=1", nullptr, 4},
                      StatusCase{"Armed", "sensor=vlsta fwstate=1", "arm", 7},
                      StatusCase{"Ready", "sensor=vlsta fwstate=1", "arm+expose", 5},
                      StatusCase{"Busy", "sensor=vlsta fwstate=1", "arm+busy", 6}),
    [](const ::testing::TestParamInfo<StatusCase>& info) { return std::string(info.param.name); });

// ---- The upgrade, across processes ------------------------------------------------------

class Upgrade : public LibraryOnSimulator {
protected:
    void SetUp() override {
        LibraryOnSimulator::SetUp();
        // The programmer's and the library's waits for the remote's restart
        // are in clock time, its enumeration in the kernel host takes real
        // time. At ten times the clock the library's retries after the
        // programmer still last 0.75 s real, longer than a loaded machine
        // (the sanitized suite on every core) takes to bring the remote
        // back; at fifty they lasted 0.15 s, and a loaded run once failed the
        // identification.
        ovx::testing::UseTimeScale(10);
    }
    void AnswerOffers(int button) {
        ovx::ui::OnDialog([this, button](HWND dialog) {
            if (ovx::ui::TemplateIdOf(dialog) != kUpgradeDialog) return;
            ++offers_;
            ovx::ui::Click(ovx::ui::FindControl(dialog, button));
        });
    }
    int Version() {
        int version = -1;
        EXPECT_TRUE(di_.hardwareVersion(&version));
        return version;
    }
    // Requests the remote received from the programmer.
    int WordRequests() { return std::atoi(Call("count 0x50").c_str()); }
    int ProgramRequests() { return std::atoi(Call("count 0x51").c_str()); }
    int offers_ = 0;
};

// The real programmer, started by the library beside it with its command
// line "path ovxdi.dll!flag 2!revision 0": it takes the newest image the
// library carries (revision 34) and writes it into the remote through the
// loader, asking nothing.
TEST_F(Upgrade, OlderRemoteIsReprogrammedByTheProgrammerProcess) {
    ASSERT_NO_FATAL_FAILURE(Start("sensor=vlsta revision=0x33"));
    AnswerOffers(kUpgradeOk);
    bool ok = false;
    Identify(&ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(offers_, 1);
    // One programming of the 2047-byte image: the control word, 1024 image
    // words and the end word.
    EXPECT_EQ(ProgramRequests(), 1);
    EXPECT_EQ(WordRequests(), 1026);
    // The identification waited for the programmer and for the remote's
    // return: it already shows the new revision.
    EXPECT_EQ(Version(), 34);
    EXPECT_NE(Call("state").find("revision 0x34"), std::string::npos);
    Identify(&ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(offers_, 1) << "nothing more to offer";
    EXPECT_TRUE(ovx::ui::MessageBoxes().empty());
}

// A programmer that fails (the remote's loader refuses to start, so the
// remote takes no word) ends with its message box answered unattended and
// restarts the remote; the library goes on with the remote as it is (the
// restarted remote is offered the upgrade again, and declined).
TEST_F(Upgrade, AFailingProgrammerIsWaitedForAndTheRemoteUsedAsItIs) {
    ASSERT_NO_FATAL_FAILURE(Start("sensor=vlsta revision=0x33"));
    ASSERT_EQ(Call("fault firmware-reject"), "ok");
    ovx::ui::OnDialog([this](HWND dialog) {
        if (ovx::ui::TemplateIdOf(dialog) != kUpgradeDialog) return;
        ovx::ui::Click(ovx::ui::FindControl(dialog, offers_++ == 0 ? kUpgradeOk : kUpgradeCancel));
    });
    bool ok = false;
    Identify(&ok);
    EXPECT_GE(offers_, 1);
    EXPECT_EQ(WordRequests(), 1) << "the programmer ran and its first word was refused";
    EXPECT_EQ(ProgramRequests(), 0);
    EXPECT_TRUE(ovx::ui::MessageBoxes().empty()) << "it started: no failure message";
    Identify(&ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(Version(), 33);
}

TEST_F(Upgrade, ProgrammerThatCannotStartIsReported) {
    DeleteFileA(Windows(kLibraryFolder, "ovxflash").c_str());
    ASSERT_NO_FATAL_FAILURE(Start("sensor=vlsta revision=0x33 fwstate=1"));
    AnswerOffers(kUpgradeOk);
    bool ok = false;
    Identify(&ok);
    EXPECT_TRUE(ok) << "the identification goes on";
    auto boxes = ovx::ui::MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Warning: System failed to upgrade the Remote");
    EXPECT_EQ(boxes[0].caption, "OVXDI.DLL Message");
}

TEST_F(Upgrade, NewerRemoteIsOfferedTheChangeAndCancelStartsNothing) {
    ASSERT_NO_FATAL_FAILURE(Start("sensor=vlsta revision=0x35 fwstate=1"));
    AnswerOffers(kUpgradeCancel);
    bool ok = false;
    Identify(&ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(offers_, 1);
    EXPECT_EQ(ProgramRequests(), 0);
    EXPECT_EQ(WordRequests(), 0);
    EXPECT_EQ(Version(), 35);
    Identify(&ok);
    EXPECT_EQ(offers_, 1) << "offered once per remote";
}

TEST_F(Upgrade, OverrideSettingStartsNothing) {
    SettingsAccessor().WriteString("USB", "upgrade_override", "True");
    ASSERT_NO_FATAL_FAILURE(Start("sensor=vlsta revision=0x33 fwstate=1"));
    AnswerOffers(kUpgradeOk);
    bool ok = false;
    Identify(&ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(offers_, 0);
    EXPECT_EQ(ProgramRequests(), 0);
    EXPECT_EQ(WordRequests(), 0);
    EXPECT_EQ(Version(), 33);
}

TEST_F(Upgrade, CallsMadeWhileTheOfferIsOpenAreTurnedAway) {
    ASSERT_NO_FATAL_FAILURE(Start("sensor=vlsta revision=0x33 fwstate=1"));
    struct Inner {
        int autoAcquire = -1, status = -1, identified = -1;
    } inner;
    ovx::ui::OnDialog([&](HWND dialog) {
        AcquisitionParams params{};
        inner.autoAcquire = di_.setAutoAcquire(&params, 1);
        inner.status = di_.imageStatus();
        ID_DATA record{};
        record.bytes[0] = kIdDataSize;
        inner.identified = di_.getIdData(&record);
        ovx::ui::Click(ovx::ui::FindControl(dialog, kUpgradeCancel));
    });
    AcquisitionParams params{};
    // The arming reads the status, which identifies the remote, which
    // offers the upgrade.
    di_.setAutoAcquire(&params, 1);
    EXPECT_EQ(inner.autoAcquire, IMAGE_STATUS_NO_DEVICE);
    EXPECT_EQ(inner.status, IMAGE_STATUS_NO_DEVICE);
    EXPECT_EQ(inner.identified, 0);

    // The same from inside the image status.
    ovx::ui::ClearDialogHandlers();
    ASSERT_NO_FATAL_FAILURE(TearDown());
    ASSERT_NO_FATAL_FAILURE(Start("sensor=vlsta revision=0x33 fwstate=1"));
    ovx::ui::OnDialog([&](HWND dialog) {
        inner.status = di_.imageStatus();
        ovx::ui::Click(ovx::ui::FindControl(dialog, kUpgradeCancel));
    });
    inner.status = -1;
    di_.imageStatus();
    EXPECT_EQ(inner.status, IMAGE_STATUS_NO_DEVICE);
}

TEST_F(Upgrade, UnplugForgetsTheRemoteSoTheChecksRunAgain) {
    ASSERT_NO_FATAL_FAILURE(Start("sensor=vlsta revision=0x34 fwstate=1"));
    // Every change of the bus from here on is broadcast to the library's
    // hidden window (the plug's went out before the process had a window).
    HWND hidden = FindWindowA("OVXDI_PLUG_PLAY", nullptr);
    ASSERT_NE(hidden, nullptr);
    ovx::testing::HandledMessages changes(hidden, WM_DEVICECHANGE, DBT_DEVNODES_CHANGED);
    const unsigned before = control_->DeviceChangeCount();
    // Waits until the host has broadcast `atLeast` changes and the window has
    // handled every one of them.
    auto handledBroadcasts = [&](unsigned atLeast) {
        return ovx::testing::WaitUntil([&] { return control_->DeviceChangeCount() - before >= atLeast; }, 60000) &&
               changes.RunUntilHandled(static_cast<int>(control_->DeviceChangeCount() - before));
    };
    AnswerOffers(kUpgradeCancel);
    bool ok = false;
    Identify(&ok);
    ASSERT_TRUE(ok);
    // Known remote: the driver file is not looked at again.
    RemoveDriverFile();
    Identify(&ok);
    EXPECT_TRUE(ok);

    // The removal is handled before the new remote arrives, the arrival
    // before the identification.
    ASSERT_TRUE(control_->Unplug(port_));
    ASSERT_TRUE(handledBroadcasts(1));
    ASSERT_NO_FATAL_FAILURE(Plug("sensor=vlsta revision=0x33 fwstate=1"));
    ASSERT_TRUE(handledBroadcasts(2));
    Identify(&ok);
    EXPECT_FALSE(ok) << "the driver check runs again";
    InstallDriverFile(USBOVX2_CURRENT);
    Identify(&ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(offers_, 1) << "and the offer is made again";
    EXPECT_EQ(Version(), 33);
}

}  // namespace
}  // namespace sensor_test
