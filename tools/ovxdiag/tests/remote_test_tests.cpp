// The remote test on the simulated remote with its sensor emulator: a
// clean run, frames with controlled pattern noise whose statistics are
// computed here from the simulator's own picture, every end code from a
// fault or from closing, Repeat, resets between images, other firmware
// revisions, and the dialog's picture with its line colours.
#include "remote_test_support.h"

#include "test_image.h"

#include <cmath>
#include <cstdio>
#include <filesystem>

namespace {

using namespace remote_test;
using ovxdiag::TestRemoteDialog;

constexpr COLORREF kBlue = RGB(0, 0, 255), kGreen = RGB(0, 128, 0), kRed = RGB(255, 0, 0), kBlack = RGB(0, 0, 0);
constexpr const char* kEmulator = "sensor=emulator expose-after=50 ";

// Test A and Test B of n frames of the emulator with pattern noise, from
// the simulator's picture: each frame's mean square departure of its high
// bytes from the pattern over rows 1..255 (but the end word's two samples).
struct Expected {
    double testA, testB;
};
Expected ExpectedStatistics(std::uint32_t seed, int amplitude, int frames) {
    std::vector<double> errors;
    for (int frame = 0; frame < frames; ++frame) {
        double sum = 0;
        for (int row = 1; row < 256; ++row)
            for (int column = row == 255 ? 2 : 0; column < 256; ++column) {
                const int d = ovx::sim::EmulatorHighByte(seed, amplitude, static_cast<std::uint32_t>(frame), row, column) -
                              ovx::sim::EmulatorPattern(row, column);
                sum += d * d;
            }
        errors.push_back(sum / 65536);
    }
    double mean = 0;
    for (double e : errors) mean += e / frames;
    double spread = 0;
    for (double e : errors) spread += (e - mean) * (e - mean);
    return {mean * 0.390625, spread / frames * 0.390625};
}

std::string Percent(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f%%", value);
    return text;
}

class RemoteTest : public RemoteFixture {};

TEST_F(RemoteTest, ACleanRunPasses) {
    SetUsb("IMAGE_LOOP", "3");
    Plug(std::string(kEmulator) + "serial=4242");
    const TestSeen seen = RunTest(Finished(), "remote_test_clean");
    ASSERT_TRUE(seen.reached) << seen.lines[static_cast<std::size_t>(seen.step - 1)];
    EXPECT_EQ(seen.result, ovxdiag::kTestPassed);
    EXPECT_EQ(seen.lines, (std::vector<std::string>{
                              "* OVX Kestrel USB device detected.",
                              "* Emulator (s/n: 4242) found",
                              "* Loading firmware - done",
                              "* Starting firmware - done",
                              "* Initialize triggering - done",
                              "* Checking status - done",
                              "* Image received: 3",
                              "* Test A: 0.00% ",
                              "* Test B: 0.00%",
                              "* No problem finding USB device",
                              "* No problem reading Remote status",
                              "* No problem receiving images",
                              "* Test completed",
                          }));
    EXPECT_EQ(seen.images, 3);
    EXPECT_TRUE(seen.repeatShown);
    // The remote saw the test's parameters.
    EXPECT_EQ(Call("params"), "width 256 height 256 trigger 10255 3847 rampup 41 1544");
    EXPECT_EQ(Call("frames"), "3");
    EXPECT_EQ(Call("loads"), "1");
}

// Pattern noise of amplitude 4 stays below the 3 % limit, 5 goes above it:
// Test A and Test B are what the simulator's picture gives.
class NoisyFrames : public RemoteTest, public ::testing::WithParamInterface<int> {};

TEST_P(NoisyFrames, StatisticsMatchTheSimulatorsPicture) {
    const int amplitude = GetParam();
    SetUsb("IMAGE_LOOP", "3");
    Plug(std::string(kEmulator) + "seed=77 pattern-noise=" + std::to_string(amplitude));
    const TestSeen seen = RunTest(Finished());
    ASSERT_TRUE(seen.reached);
    const Expected expected = ExpectedStatistics(77, amplitude, 3);
    EXPECT_NEAR(seen.testA, expected.testA, 1e-9);
    EXPECT_NEAR(seen.testB, expected.testB, 1e-9);
    EXPECT_GT(expected.testB, 0.0);
    EXPECT_EQ(seen.lines[7], "* Test A: " + Percent(expected.testA) + " ");
    EXPECT_EQ(seen.lines[8], "* Test B: " + Percent(expected.testB));
    const bool passes = expected.testA <= 3.0;
    EXPECT_EQ(passes, amplitude == 4) << expected.testA;
    EXPECT_EQ(seen.result, passes ? ovxdiag::kTestPassed : ovxdiag::kTestResultsFailed);
    EXPECT_EQ(seen.colours[7], passes ? kGreen : kRed);
    EXPECT_EQ(seen.colours[8], kGreen);
}

INSTANTIATE_TEST_SUITE_P(Amplitudes, NoisyFrames, ::testing::Values(4, 5));

struct EndCodeCase {
    const char* what;
    const char* configuration;  // null: no remote
    const char* fault;          // a fault after plugging, or null
    const char* maxFailed;      // MAX_FAILED, or null
    int closeAt;                // the step the test is closed at
    bool stopped;               // it stopped there with a red line (else it was running)
    int endCode;
    const char* line;           // the line of that step
};
void PrintTo(const EndCodeCase& c, std::ostream* os) { *os << c.what; }

class EndCodes : public RemoteTest, public ::testing::WithParamInterface<EndCodeCase> {};

TEST_P(EndCodes, FollowTheStepTheTestEndedAt) {
    const EndCodeCase& c = GetParam();
    SetUsb("IMAGE_LOOP", "2");
    if (c.maxFailed) {
        SetUsb("MAX_FAILED", c.maxFailed);
    }
    if (c.closeAt == 6) {
        SetUsb("interval", "200");  // step 6 looks again every 205 ms
    }
    if (c.configuration) Plug(c.configuration);
    if (c.fault) {
        ASSERT_EQ(Call(c.fault), "ok");
    }
    const int closeAt = c.closeAt;
    const bool stopped = c.stopped;
    const TestSeen seen = RunTest([closeAt, stopped](TestRemoteDialog& d, HWND) {
        if (closeAt == ovxdiag::kResultsShownStep) return d.Step() == closeAt;
        return d.Step() == closeAt && (d.Status() == ovxdiag::kStepFailed) == stopped;
    });
    ASSERT_TRUE(seen.reached) << "at step " << seen.step;
    EXPECT_EQ(seen.result, c.endCode);
    const int lineOfStep = std::min(c.closeAt, ovxdiag::kTestLines) - 1;
    if (c.closeAt != ovxdiag::kResultsShownStep) {
        EXPECT_EQ(seen.lines[static_cast<std::size_t>(lineOfStep)], c.line);
        EXPECT_EQ(seen.colours[static_cast<std::size_t>(lineOfStep)], stopped ? kRed : kBlue);
        EXPECT_EQ(seen.repeatShown, stopped);
        for (std::size_t below = static_cast<std::size_t>(lineOfStep) + 1; below < seen.lines.size(); ++below) {
            EXPECT_EQ(seen.lines[below], "") << below;
        }
    }
    // Closing restarts the remote; it comes back.
    if (c.configuration) {
        EXPECT_TRUE(WaitForRemote());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Simulator, EndCodes,
    ::testing::Values(
        EndCodeCase{"passed", "sensor=emulator expose-after=50", nullptr, nullptr, 13, false, 0, ""},
        EndCodeCase{"no_remote", nullptr, nullptr, nullptr, 1, true, 1, "* Cannot establish USB communication"},
        EndCodeCase{"ccd_sensor", "sensor=ccd9 size=2 serial=77", nullptr, nullptr, 2, true, 2,
                    "* CCD Size 2 (s/n: 77) found"},
        EndCodeCase{"firmware_running", "sensor=emulator fwstate=1", nullptr, nullptr, 3, true, 3,
                    "* Cannot load driver. Close OVX and try again"},
        EndCodeCase{"image_size_refused", "sensor=emulator", "fault stall 73", nullptr, 4, true, 4,
                    "* Cannot set image sizes"},
        EndCodeCase{"trigger_refused", "sensor=emulator", "fault stall 74", nullptr, 5, true, 5,
                    "* Cannot start triggering"},
        EndCodeCase{"closed_waiting_for_an_image", "sensor=emulator", nullptr, nullptr, 6, false, 6,
                    "* Checking status ..."},
        EndCodeCase{"frames_without_end_word", "sensor=emulator expose-after=50", "fault no-signature", "2", 7, true, 7,
                    "* Cannot receive image"},
        EndCodeCase{"frames_cut_short", "sensor=emulator expose-after=50", "fault short 100", "2", 7, true, 7,
                    "* Cannot receive image"},
        EndCodeCase{"frames_stopping_half_way", "sensor=emulator expose-after=50", "fault truncate", "2", 7, true, 7,
                    "* Cannot receive image"},
        EndCodeCase{"noisy_pattern", "sensor=emulator expose-after=50 pattern-noise=9", nullptr, nullptr, 13, false, 8, ""}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(RemoteTest, ARealSensorStopsAtTheSensorCheckWithTheEmulatorMessage) {
    Plug("sensor=ccd9 size=1 serial=5");
    const TestSeen seen = RunTest(StoppedAt(2));
    ASSERT_TRUE(seen.reached);
    EXPECT_EQ(seen.result, ovxdiag::kTestSensorRejected);
    const auto boxes = ovx::ui::MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text,
              "To test Remote do the following:\n1. Disconnect sensor\n2. Connect sensor emulator\n3. Click Repeat button "
              "after closing this message");
    EXPECT_EQ(boxes[0].caption, "Diagnostic Utility Warning");
    EXPECT_EQ(boxes[0].type & 0xF0u, static_cast<UINT>(MB_ICONEXCLAMATION));
}

TEST_F(RemoteTest, RepeatAfterACompletedTestStartsAgainAtTheFirmwareStart) {
    SetUsb("IMAGE_LOOP", "2");
    Plug(kEmulator);
    static int round = 0;
    round = 0;
    const TestSeen seen = RunTest([](TestRemoteDialog& d, HWND window) {
        if (d.Step() != ovxdiag::kResultsShownStep) return false;
        if (round++ == 0) {
            ovx::ui::Click(GetDlgItem(window, IDC_TEST_REPEAT));
            // Lines below the restart step's are emptied at once.
            EXPECT_EQ(ovx::ui::Text(GetDlgItem(window, IDC_TEST_LINE_FIRST + 4)), "");
            EXPECT_EQ(ovx::ui::Text(GetDlgItem(window, IDC_TEST_LINE_FIRST + 12)), "");
            EXPECT_EQ(ovx::ui::Text(GetDlgItem(window, IDC_TEST_LINE_FIRST + 2)), "* Loading firmware - done");
            EXPECT_EQ(d.Step(), 4);
            EXPECT_FALSE(ovx::ui::IsVisible(GetDlgItem(window, IDC_TEST_REPEAT)));
            return false;
        }
        return true;
    });
    ASSERT_TRUE(seen.reached);
    EXPECT_EQ(round, 2);
    EXPECT_EQ(seen.result, ovxdiag::kTestPassed);
    EXPECT_EQ(seen.images, 2);  // counters start again
    EXPECT_EQ(Call("loads"), "1");  // the running firmware was not loaded again
    EXPECT_EQ(Call("frames"), "4");
}

// Repeat after the firmware check failed starts again at step 1; the
// firmware still runs, and the second failure asks for the cable.
TEST_F(RemoteTest, RepeatAfterAFailureStartsAgainAtStepOne) {
    Plug("sensor=emulator fwstate=1");
    static int round = 0;
    round = 0;
    const TestSeen seen = RunTest([](TestRemoteDialog& d, HWND window) {
        if (d.Step() != 3 || d.Status() != ovxdiag::kStepFailed) return false;
        if (round++ == 0) {
            EXPECT_EQ(ovx::ui::Text(GetDlgItem(window, IDC_TEST_LINE_FIRST + 2)), "* Cannot load driver. Close OVX and try again");
            ovx::ui::Click(GetDlgItem(window, IDC_TEST_REPEAT));
            EXPECT_EQ(d.Step(), 1);
            EXPECT_EQ(ovx::ui::Text(GetDlgItem(window, IDC_TEST_LINE_FIRST + 2)), "");
            return false;
        }
        return true;
    });
    ASSERT_TRUE(seen.reached);
    EXPECT_EQ(seen.lines[2], "* Cannot load driver. Reconnect USB cable");
    EXPECT_EQ(seen.result, ovxdiag::kTestFirmwareNotLoaded);
}

// With `reset` 1 on firmware 0x33 each image but the last is followed by a
// reset of the remote and a new start at step 1, which loads the sensor
// firmware again; the firmware is a synthetic "selfdrv33" pair beside the
// selected program.
TEST_F(RemoteTest, ResetAfterEachImageStartsAgainAtStepOne) {
    CreateDirectoryA("C:\\OVX", nullptr);
    const std::string folder = ovx::platform::HostPath("C:\\OVX");
    ASSERT_EQ(std::system((std::string(OVXFWGEN_PATH) + " '" + folder + "' selfdrv33.obj selfdrv33.fix").c_str()), 0);
    RegisterAppPath("OVX.EXE", "C:\\OVX\\OVX.EXE");
    ovxservice::Installation().selectedProgram = "OVX.EXE";
    SetUsb("IMAGE_LOOP", "3");
    SetUsb("reset", "1");
    Plug("sensor=emulator expose-after=50 revision=0x33");
    static decltype(this) self = nullptr;
    static int resetsAtResults = -1;
    self = this;
    const TestSeen seen = RunTest([](TestRemoteDialog& d, HWND) {
        if (d.Step() != ovxdiag::kResultsShownStep) return false;
        resetsAtResults = self->Count(ovx::sim::kReset);
        return true;
    });
    ASSERT_TRUE(seen.reached) << seen.lines[static_cast<std::size_t>(seen.step - 1)];
    EXPECT_EQ(seen.result, ovxdiag::kTestPassed);
    EXPECT_EQ(seen.images, 3);
    EXPECT_EQ(resetsAtResults, 2);
    // Closing restarts the remote twice: through the dialog's loader and its session.
    EXPECT_EQ(Count(ovx::sim::kReset), 4);
    EXPECT_EQ(Call("loads"), "3");
    // The pair was taken into the temporary firmware folder.
    EXPECT_NE(GetFileAttributesA((ovxservice::TempFirmwareFolder() + "selfdrv33.obj").c_str()), INVALID_FILE_ATTRIBUTES);
}

// Firmware 0x29 reads its status with the status request and sends each
// data request; its sensor firmware is named by OVXKestrel_Driver.
TEST_F(RemoteTest, AnOlderRevisionRunsWithTheConfiguredFirmware) {
    CreateDirectoryA("C:\\FW", nullptr);
    const std::string folder = ovx::platform::HostPath("C:\\FW");
    ASSERT_EQ(std::system((std::string(OVXFWGEN_PATH) + " '" + folder + "' selfdrv29.obj selfdrv29.fix").c_str()), 0);
    SetUsb("OVXKestrel_Driver", "C:\\FW\\selfdrv29");
    SetUsb("IMAGE_LOOP", "2");
    Plug("sensor=emulator expose-after=50 revision=0x29");
    const TestSeen seen = RunTest(Finished());
    ASSERT_TRUE(seen.reached) << seen.lines[static_cast<std::size_t>(seen.step - 1)];
    EXPECT_EQ(seen.result, ovxdiag::kTestPassed);
    EXPECT_EQ(Count(ovx::sim::kReadData), 2);
    EXPECT_GE(Count(ovx::sim::kReadStatus), 2);
}

// With `debug` 16 each image's line gives its average, its error and
// whether its wedge rises evenly: the emulator's own wedge jumps from 148
// to 240, so its pattern reads as bad, and Test A says "corruption".
TEST_F(RemoteTest, TheDebugLineJudgesEachImagesWedge) {
    SetUsb("IMAGE_LOOP", "1");
    SetUsb("debug", "16");
    Plug(kEmulator);
    static std::string imageLine;
    imageLine.clear();
    const TestSeen seen = RunTest([](TestRemoteDialog& d, HWND window) {
        if (d.ImagesTaken() == 1 && imageLine.empty())
            imageLine = ovx::ui::Text(GetDlgItem(window, IDC_TEST_LINE_FIRST + 6));
        return d.Step() == ovxdiag::kResultsShownStep;
    });
    ASSERT_TRUE(seen.reached);
    // Rows 1..255 of the pattern over the whole frame, with the end word's
    // high bytes (0x12, 0xDE) in place of two wedge samples of 16.
    double sum = 0;
    for (int row = 1; row < 256; ++row)
        for (int column = 0; column < 256; ++column) sum += ovx::sim::EmulatorPattern(row, column);
    sum += 0x12 + 0xDE - 2 * 16;
    const int average = static_cast<int>(sum / 65536);
    EXPECT_EQ(seen.lines[6], "* Image #1: average = " + std::to_string(average) + " mse = 0.00 Bad pattern");
    EXPECT_EQ(seen.lines[7], "* Test A: 0.00% corruption");
    EXPECT_EQ(seen.result, ovxdiag::kTestPassed);
}

// A real APS sensor is tested only with `source` set: its frames are held
// against a pattern of zeros, so their error is the mean square of their
// high bytes.
TEST_F(RemoteTest, AnApsSensorIsTestedAgainstAnEmptyPatternWithSource) {
    SetUsb("IMAGE_LOOP", "1");
    Plug("sensor=vlsta size=0 expose-after=50 noise=0");
    TestSeen seen = RunTest(StoppedAt(2));
    ASSERT_TRUE(seen.reached);
    EXPECT_EQ(seen.lines[1], "* APS Size 0 (s/n: 1000001) found");
    EXPECT_EQ(seen.result, ovxdiag::kTestSensorRejected);
    ASSERT_TRUE(WaitForRemote());
    SetUsb("source", "1");
    seen = RunTest([](TestRemoteDialog& d, HWND) { return d.Step() >= 5; });
    ASSERT_TRUE(seen.reached);
    EXPECT_EQ(Call("params").rfind("width 451 height 600 ", 0), 0u) << Call("params");
}

// IMAGE_LOOP 0 runs without end, keeping its latest image in the first
// place; changed while a run goes on, the results still read only what was
// kept. MAX_FAILED below 1 counts as 1.
TEST_F(RemoteTest, AnEndlessRunStaysWithinItsArrays) {
    SetUsb("IMAGE_LOOP", "0");
    Plug(kEmulator);
    const TestSeen seen = RunTest([](TestRemoteDialog& d, HWND) {
        if (d.ImagesTaken() >= 4 && d.Step() != ovxdiag::kResultsShownStep) SetUsb("IMAGE_LOOP", "50");
        return d.Step() == ovxdiag::kResultsShownStep;
    });
    ASSERT_TRUE(seen.reached);
    EXPECT_GE(seen.images, 5);
    EXPECT_EQ(seen.result, ovxdiag::kTestPassed);
    EXPECT_EQ(seen.lines[8], "* Test B: 0.00%");
}

TEST_F(RemoteTest, NoFailedReadsAllowedStillAllowsOne) {
    SetUsb("MAX_FAILED", "0");
    Plug(kEmulator);
    ASSERT_EQ(Call("fault no-signature"), "ok");
    const TestSeen seen = RunTest(StoppedAt(7));
    ASSERT_TRUE(seen.reached);
    EXPECT_EQ(seen.imageFailures, 1);
    EXPECT_EQ(seen.result, ovxdiag::kTestImagesNotReceived);
}

// A remote that goes away while the test waits for its image: step 6 looks
// for it 20 more times, 500 ms apart, then stops with a red line.
TEST_F(RemoteTest, ARemoteUnpluggedWhileWaitingStopsTheTest) {
    SetUsb("interval", "100");
    const int port = Plug("sensor=emulator");
    static ovx::kernel::KernelControl* control = nullptr;
    static int plugged = 0;
    control = control_.get();
    plugged = port;
    const TestSeen seen = RunTest([](TestRemoteDialog& d, HWND window) {
        if (d.Step() == 6 && plugged != 0) {
            control->Unplug(plugged);
            plugged = 0;
        }
        return d.Step() == 6 && d.Status() == ovxdiag::kStepFailed && d.TimesNotFound() == 20 &&
               ovx::ui::Text(GetDlgItem(window, IDC_TEST_LINE_FIRST + 5)) == "* Cannot read remote status";
    });
    ASSERT_TRUE(seen.reached);
    EXPECT_EQ(seen.result, ovxdiag::kTestNoImageReady);
    EXPECT_EQ(seen.lines[5], "* Cannot read remote status");
    EXPECT_EQ(seen.colours[5], kRed);
}

// A status that stays at "armed" does not hang the dialog: each look gives up
// after its bound and counts as a failed status read, until the retries
// are spent.
TEST_F(RemoteTest, AStatusThatNeverChangesStopsTheTest) {
    UseTimeScale(100);
    Plug("sensor=emulator");  // armed, it never takes an exposure
    const TestSeen seen = RunTest(
        [](TestRemoteDialog& d, HWND window) {
            return d.Step() == 6 && d.Status() == ovxdiag::kStepFailed &&
                   ovx::ui::Text(GetDlgItem(window, IDC_TEST_LINE_FIRST + 5)) == "* Cannot read remote status";
        });
    ASSERT_TRUE(seen.reached);
    EXPECT_EQ(seen.statusFailures, 20);
    EXPECT_EQ(seen.lines[5], "* Cannot read remote status");
}

// A remote that stays busy after its frame: the wait gives up after its
// bound, and the frame counts as a failed image read.
TEST_F(RemoteTest, ARemoteThatStaysBusyFailsTheImage) {
    UseTimeScale(100);
    SetUsb("MAX_FAILED", "2");
    Plug(kEmulator);
    ASSERT_EQ(Call("fault busy"), "ok");
    const TestSeen seen = RunTest(StoppedAt(7));
    ASSERT_TRUE(seen.reached);
    EXPECT_EQ(seen.imageFailures, 2);
    EXPECT_EQ(seen.images, 0);
    EXPECT_EQ(seen.result, ovxdiag::kTestImagesNotReceived);
    EXPECT_EQ(Call("frames"), "2");  // both frames came; the remote never said it was ready again
}

TEST_F(RemoteTest, MissingFirmwareStopsTheLoad) {
    Plug("sensor=emulator revision=0x33");
    const TestSeen seen = RunTest(StoppedAt(3));
    ASSERT_TRUE(seen.reached);
    EXPECT_EQ(seen.result, ovxdiag::kTestFirmwareNotLoaded);
    EXPECT_EQ(seen.lines[2], "* Cannot load USB Driver ");
}

// The picture after a run: lines 1..7 blue (their steps ran), the results
// in their own colours, the last line black, read back from the PNG.
TEST_F(RemoteTest, APictureShowsTheLinesInTheirColours) {
    SetUsb("IMAGE_LOOP", "2");
    Plug(std::string(kEmulator) + "pattern-noise=9");
    const TestSeen seen = RunTest(Finished(), "remote_test_colours");
    ASSERT_TRUE(seen.reached);
    const std::vector<COLORREF> expected = {kBlue, kBlue, kBlue, kBlue, kBlue,  kBlue,  kBlue,
                                            kRed,  kGreen, kGreen, kGreen, kGreen, kBlack};
    EXPECT_EQ(seen.colours, expected);
    const Picture picture = ReadPng(seen.picture);
    ASSERT_GT(picture.width, 0);
    // Each line's area: its text in its colour, on the light grey background,
    // and no text of another line's colour.
    const COLORREF kGrey = RGB(192, 192, 192);
    for (std::size_t line = 0; line < expected.size(); ++line) {
        const RECT& at = seen.lineRects[line];
        int own = 0, background = 0, other = 0;
        for (int y = at.top; y < at.bottom && y < picture.height; ++y)
            for (int x = at.left; x < at.right && x < picture.width; ++x) {
                const COLORREF pixel = picture.At(x, y);
                if (pixel == expected[line]) ++own;
                else if (pixel == kGrey) ++background;
                else if (pixel == kBlue || pixel == kGreen || pixel == kRed || pixel == kBlack) ++other;
            }
        EXPECT_GT(own, 20) << "line " << line + 1;
        EXPECT_GT(background, own) << "line " << line + 1;
        EXPECT_EQ(other, 0) << "line " << line + 1;
    }
}

}  // namespace
