// The Reprogramming dialog run as the command-line mode runs it, inside the
// test's process, against the simulated remote: what it writes into the
// remote, what it asks and tells, and how every fault ends it. Expected
// images come from the simulator's own generator, expected texts from the
// system's messages.
#include "programmer_test_support.h"

#include "flash_app.h"
#include "flash_resources.h"
#include "reprogram_dialog.h"

#include <ovx/kernel/kernel_control.h>
#include <ovx/platform/ui_automation.h>
#include <ovx/testing/machine.h>
#include <win/profile.h>
#include <win/user.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace flash_test {
namespace {

// The command line the driver-interface library gives the programmer, fields parted by '!'. With
// flag 2 no question comes for a remote of the same revision (see the Questions cases), so the
// tests that use it expect no box unless something fails.
constexpr const char* kLibraryLine = "path ovxdi.dll!flag 2!revision 0";
// Tests add either a bare image name or a full path to this, depending on where the lookup
// stopped: a missing folder gives the bare name, a file that is there but unusable gives its path.
constexpr const char* kCannotOpen = "Error: Cannot open file ";

// Each test drives the command-line mode inside the test's process, so message boxes are answered
// by the DefaultButton policy from ProgrammerFixture or by a queued answer.
class Reprogramming : public ProgrammerFixture {
protected:
    // The programmer's command-line mode; its exit code.
    int Run(const std::string& commandLine) {
        // A fresh FlashApp for each call, so a test can run the programmer several times with
        // nothing carried over in the app object.
        ovxflash::FlashApp app;
        // In command-line mode InitInstance does the whole job and returns false because no main
        // window is made; the exit code is read after it.
        EXPECT_FALSE(app.InitInstance(commandLine)) << "no main window in command-line mode";
        EXPECT_EQ(app.MainFrame(), nullptr);
        return app.ExitCode();
    }
    std::vector<std::string> Boxes() { return service_test::BoxTexts(); }
};

TEST_F(Reprogramming, LibraryCommandLineProgramsTheNewestImageAskingNothing) {
    Plug("sensor=vlsta revision=0x33");
    // Exit 0 with no box: success in command-line mode tells nothing.
    EXPECT_EQ(Run(kLibraryLine), 0);
    EXPECT_TRUE(Boxes().empty());
    // The control word, 1024 words of the 2047-byte image and the end word;
    // one programming; the loader pair once.
    EXPECT_EQ(Count(0x50), 1026);
    EXPECT_EQ(Count(0x51), 1);
    EXPECT_EQ(RemoteRevisionByte(), 0x34);
    EXPECT_EQ(ProgramMemory(2047), Image("initfw34.bin"));
    EXPECT_TRUE(Entries(ovxservice::TempFolder()).empty()) << "the extracted files are deleted";
}

TEST_F(Reprogramming, ObsoleteRemoteComesBackAsTheCurrentOne) {
    Plug("pid=0xFFF0 revision=0x17");
    EXPECT_EQ(Run("path ovxdi.dll!flag 42!revision 0"), 0);
    EXPECT_TRUE(Boxes().empty()) << ::testing::PrintToString(Boxes());
    EXPECT_EQ(RemoteRevisionByte(), 0x34);
    // The product id is passed here, so a failed wait for the current remote does not cut the
    // check short; 0 means Find found no obsolete remote.
    EXPECT_EQ(RemoteRevisionByte(ovxservice::kObsoleteRemoteId), 0) << "no obsolete remote left";
}

TEST_F(Reprogramming, FolderImagesAndTheirLoaderPair) {
    Plug("sensor=vlsta revision=0x33");
    // Both loader files are in C:\FW, so the pair is taken from there rather than from the
    // temporary folder.
    MakeFirmwareFolder("C:\\FW", {"initfw40.bin"});
    EXPECT_EQ(Run("path C:\\FW!flag 2!revision 40"), 0) << ::testing::PrintToString(Boxes());
    EXPECT_EQ(RemoteRevisionByte(), 0x40);
    EXPECT_EQ(ProgramMemory(2047), Image("initfw40.bin"));
}

// The largest image that stays below the control word goes in whole; one
// byte more is refused before anything is written.
TEST_F(Reprogramming, ImagesUpToTheControlWord) {
    Plug("sensor=vlsta revision=0x33");
    MakeFirmwareFolder("C:\\FW", {});
    // 16404 bytes make 8202 words; with the control word and the end word that is 8204 requests,
    // as checked below.
    const Bytes largest = ovx::sim::RemoteImage(ovx::sim::FirmwareKind::Remote, 0x40, 16404);
    WriteFileAt("C:\\FW\\initfw40.bin", largest);
    EXPECT_EQ(Run("path C:\\FW!flag 2!revision 40"), 0) << ::testing::PrintToString(Boxes());
    EXPECT_EQ(Count(0x50), 1 + 8202 + 1);
    EXPECT_EQ(ProgramMemory(largest.size()), largest);

    ovx::ui::ClearMessageBoxes();
    // The first run restarted the remote; the count is taken once it answers again, so the second
    // run's comparison sees only its own words.
    ASSERT_TRUE(WaitForRemote());
    const int words = Count(0x50);
    // 16405 bytes, one more than the largest accepted image.
    WriteFileAt("C:\\FW\\initfw41.bin", ovx::sim::RemoteImage(ovx::sim::FirmwareKind::Remote, 0x41, 16405));
    EXPECT_EQ(Run("path C:\\FW!flag 2!revision 41"), 1);
    EXPECT_EQ(Boxes(), std::vector<std::string>{std::string(kCannotOpen) + "C:\\FW\\initfw41.bin"});
    EXPECT_EQ(Count(0x50), words) << "nothing written";
    EXPECT_EQ(RemoteRevisionByte(), 0x40);
}

// ---- Questions ---------------------------------------------------------------------

struct QuestionCase {
    const char* name;
    const char* remote;
    const char* line;
    // Nonzero: prog_loop=1 is written into the USB section of ovx.ini before the run.
    int progLoop;
    int answer;               // to the question, when one comes
    // The answer is queued even when no question is expected, so an unexpected box would show in
    // the size check below.
    const char* question;     // expected text; null: none asked
    int result;
};

// The Reprogramming fixture with a QuestionCase for each instance.
class Questions : public Reprogramming, public ::testing::WithParamInterface<QuestionCase> {};

TEST_P(Questions, AskedOnlyWhereTheFlagSays) {
    const QuestionCase& c = GetParam();
    Plug(c.remote);
    if (c.progLoop) {
        // With this setting the case below expects no question even with flag 22, which asks
        // otherwise.
        ASSERT_TRUE(WritePrivateProfileStringA("USB", "prog_loop", "1", "ovx.ini"));
    }
    ovx::ui::QueueMessageBoxAnswer(c.answer);
    EXPECT_EQ(Run(c.line), c.result);
    const auto boxes = ovx::ui::MessageBoxes();
    if (c.question) {
        ASSERT_FALSE(boxes.empty());
        EXPECT_EQ(boxes[0].text, c.question);
        // The caption names the revision being programmed (34 from the command line), not the
        // remote's.
        EXPECT_EQ(boxes[0].caption, "Firmware revision 34");
        EXPECT_EQ(boxes[0].type & 0xF, static_cast<UINT>(MB_YESNO));
    }
    // Exactly one box when a question is expected and none otherwise: a Yes goes on to success,
    // which tells nothing.
    EXPECT_EQ(boxes.size(), c.question ? 1u : 0u);
    // A stopped run must not have sent a single word.
    if (c.result == ovxflash::kReprogramStopped) {
        EXPECT_EQ(Count(0x50), 0) << "nothing written";
    }
}

// The revision in each text is the remote's: 0x34 in the same-revision cases, 0x35 in the newer
// ones.
const char* const kSame = "Warning: This remote has the same version of firmware: revision 34.\nDo you want to continue?";
const char* const kNewer = "Warning: This remote has a newer version of firmware: revision 35.\nDo you want to continue?";

// The cases pair a flag that asks with one that does not: 22 asks on the same revision where 2
// does not, 16 asks on a newer remote where 4 does not.
INSTANTIATE_TEST_SUITE_P(
    Flags, Questions,
    ::testing::Values(
        QuestionCase{"SameAskedWithFlag22No", "revision=0x34", "path ovxdi.dll!flag 22!revision 34", 0, IDNO, kSame,
                     100},
        QuestionCase{"SameAskedWithFlag22Yes", "revision=0x34", "path ovxdi.dll!flag 22!revision 34", 0, IDYES, kSame,
                     0},
        QuestionCase{"SameNotAskedWithFlag2", "revision=0x34", "path ovxdi.dll!flag 2!revision 34", 0, IDNO, nullptr,
                     0},
        QuestionCase{"NewerAskedWithFlag16", "revision=0x35", "path ovxdi.dll!flag 16!revision 34", 0, IDNO, kNewer,
                     100},
        QuestionCase{"NewerNotAskedWithFlag4", "revision=0x35", "path ovxdi.dll!flag 4!revision 34", 0, IDNO, nullptr,
                     0},
        QuestionCase{"ProgLoopAsksNothing", "revision=0x34", "path ovxdi.dll!flag 22!revision 34", 1, IDNO, nullptr,
                     0}),
    [](const ::testing::TestParamInfo<QuestionCase>& info) { return std::string(info.param.name); });

// ---- Faults ---------------------------------------------------------------------------

struct FaultCase {
    const char* name;
    const char* remote;
    // Given to Call after Plug; the plugged remote's description alone makes the fault when null.
    const char* fault;  // null: none
    // Every box text expected, in order.
    std::vector<std::string> messages;
};

class Faults : public Reprogramming, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(Faults, EndWithTheirMessageAndResult1) {
    const FaultCase& c = GetParam();
    Plug(c.remote);
    if (c.fault) {
        ASSERT_EQ(Call(c.fault), "ok");
    }
    // Every fault ends the command-line run with exit code 1.
    EXPECT_EQ(Run(kLibraryLine), 1);
    const auto boxes = ovx::ui::MessageBoxes();
    // The counts must match before the texts are compared one by one; the output lists every text
    // when they do not.
    ASSERT_EQ(boxes.size(), c.messages.size()) << ::testing::PrintToString(Boxes());
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        EXPECT_EQ(boxes[i].text, c.messages[i]);
        EXPECT_EQ(boxes[i].caption, "Firmware revision 34");
    }
    // Extracted files are deleted even when the run fails.
    EXPECT_TRUE(Entries(ovxservice::TempFolder()).empty()) << "the extracted files are deleted";
}

// Revision bytes 0x99 and 0x00 are both refused as unknown; a flash byte read back wrong is the
// only case with two boxes, the verification error and then the failure.
INSTANTIATE_TEST_SUITE_P(
    Remote, Faults,
    ::testing::Values(
        FaultCase{"RevisionByte99", "revision=0x99", nullptr, {"Error: Unknown firmware revision read."}},
        FaultCase{"RevisionByte0", "revision=0x00", nullptr, {"Error: Unknown firmware revision read."}},
        FaultCase{"SensorFirmwareRunning", "revision=0x33 fwstate=1", nullptr,
                  {"Error: Cannot load the driver. Close OVX and try again."}},
        FaultCase{"LoaderDownloadFails", "revision=0x33", "fault stall 0xFF", {"Error: Cannot load upgrade driver."}},
        FaultCase{"LoaderRefusesItsImage", "revision=0x33", "fault firmware-reject",
                  {"Error: Cannot send USB request"}},
        FaultCase{"WordStalls", "revision=0x33", "fault stall 0x50", {"Error: Cannot send USB request"}},
        FaultCase{"ProgrammingNeverCompletes", "revision=0x33", "fault program-stuck",
                  {"Error: Cannot read firmware status."}},
        FaultCase{"ByteReadsBackWrong", "revision=0x33", "fault flash-byte 7",
                  {"Verification error: The content of your remote does not match firmware revision",
                   "Error: Verification failed or wrong revision number detected."}},
        FaultCase{"RemoteDoesNotComeBack", "revision=0x33", "fault no-return",
                  {"Error: Cannot send request on sensor field"}}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

// fwstate=15 is taken as a loader already running: no 0xFF request, the one whose stall gives
// "Cannot load upgrade driver", is sent.
TEST_F(Reprogramming, LoaderAlreadyRunningIsNotDownloadedAgain) {
    Plug("revision=0x33 fwstate=15");
    EXPECT_EQ(Run(kLibraryLine), 0);
    EXPECT_EQ(Count(0xFF), 0) << "no loader packet";
    EXPECT_EQ(RemoteRevisionByte(), 0x34);
}

TEST_F(Reprogramming, WithTheDebugSettingFailuresNameTheRequest) {
    Plug("revision=0x33");
    SetDebug(1);
    ASSERT_EQ(Call("fault stall 0x50"), "ok");
    EXPECT_EQ(Run(kLibraryLine), 1);
    // Request 80 is 0x50 with value 257 (0x0101) and index 49176 (0xC018), the control word, so
    // the stall hits the very first word.
    EXPECT_EQ(Boxes(), std::vector<std::string>{"Error: Cannot send USB request 80 (value = 257, index = 49176)"});
}

// Bad command lines and missing files end before any word is written. The
// loader pair is taken from the firmware folder when both files are there,
// else from the temporary folder (where the first cases find it).
TEST_F(Reprogramming, MissingImagesAndLoaderPair) {
    Plug("revision=0x33");
    const std::string temp = ovxservice::TempFolder() + "\\";
    const struct {
        std::string line;
        bool loaderInTemp;
        std::string message;
    } cases[] = {
        {"path C:\\NOWHERE!flag 2!revision 40", true, std::string(kCannotOpen) + "initfw40.bin"},
        {"path C:\\FW!flag 2!revision x", true, std::string(kCannotOpen) + "initboot.bin"},
        {"path C:\\FW!flag 2!revision 41", true, std::string(kCannotOpen) + "C:\\FW\\initfw41.bin"},  // empty
        {"path C:\\NOLOADER!flag 2!revision 40", false, "Error: Cannot load upgrade driver."},
    };
    MakeFirmwareFolder("C:\\FW", {});
    // C:\FW keeps only qtudram.obj, so its cases must take the pair from the temporary folder.
    DeleteFileA("C:\\FW\\qtudram.fix");  // a pair that is not whole is not taken
    WriteFileAt("C:\\FW\\initfw41.bin", {});
    CreateDirectoryA("C:\\NOLOADER", nullptr);
    WriteFileAt("C:\\NOLOADER\\initfw40.bin", Image("initfw40.bin"));
    for (const auto& c : cases) {
        // Before each case the pair is put into the temporary folder or removed from it, as the
        // case says.
        for (const char* name : {"qtudram.obj", "qtudram.fix"}) {
            if (c.loaderInTemp)
                WriteFileAt(temp + name, Image(name));
            else
                DeleteFileA((temp + name).c_str());
        }
        // Cleared each time so only this run's boxes are compared.
        ovx::ui::ClearMessageBoxes();
        EXPECT_EQ(Run(c.line), 1) << c.line;
        EXPECT_EQ(Boxes(), std::vector<std::string>{c.message}) << c.line;
        // The next case starts only with the remote on the bus.
        ASSERT_TRUE(WaitForRemote());
    }
    // None of the four runs wrote a word or changed the remote's revision.
    EXPECT_EQ(Count(0x50), 0);
    EXPECT_EQ(RemoteRevisionByte(), 0x33);
}

// A change of the device nodes while the dialog runs starts the thread
// that confirms the system's "Unsafe Removal of Device" box.
TEST_F(Reprogramming, DeviceChangeConfirmsTheRemovalBox) {
    Plug("revision=0x33");
    // Stays 0 until MessageBoxA returns in the thread.
    std::atomic<int> answer{0};
    std::thread system;
    ovx::ui::OnDialog([&](HWND dialog) {
        if (ovx::ui::TemplateIdOf(dialog) != IDD_REPROGRAM) return;
        // Wait keeps the thread's box open instead of answering it with its default button, so
        // only the dialog can confirm it.
        ovx::ui::SetMessageBoxPolicy(ovx::ui::MessageBoxPolicy::Wait);
        system = std::thread([&] {
            answer = MessageBoxA(nullptr, "The device was removed without warning.", "Unsafe Removal of Device",
                                 MB_OKCANCEL | MB_ICONWARNING);
        });
        // Without the box on screen nothing is sent, and the check of the answer below fails.
        if (!ovx::testing::WaitUntil([] { return FindWindowA("#32770", "Unsafe Removal of Device") != nullptr; }))
            return;
        EXPECT_EQ(SendMessageA(dialog, WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0), TRUE);
        // IDOK here, checked after the join, shows that the dialog confirmed the box rather than
        // the cancel below.
        ovx::testing::WaitUntil([&] { return answer != 0; });
        ovx::ui::SetMessageBoxPolicy(ovx::ui::MessageBoxPolicy::DefaultButton);
        // Closes a box still open, so the thread ends and the join below cannot hang.
        if (HWND box = FindWindowA("#32770", "Unsafe Removal of Device")) ovx::ui::AnswerMessageBox(box, IDCANCEL);
    });
    EXPECT_EQ(Run(kLibraryLine), 0);
    // The thread writes answer by reference; it is joined before the value is read.
    if (system.joinable()) system.join();
    EXPECT_EQ(answer, IDOK);
}

// The remote pulled out while its words go in (at its 200th word, which it
// never answers): the word cannot be sent.
TEST_F(Reprogramming, RemoteUnpluggedMidUpload) {
    Plug("revision=0x33");
    // The remote leaves the bus at its 200th word request and never answers it.
    ASSERT_EQ(Call("fault leave 0x50 200"), "ok");
    EXPECT_EQ(Run(kLibraryLine), 1);
    EXPECT_EQ(Boxes(), std::vector<std::string>{"Error: Cannot send USB request"});
    EXPECT_TRUE(ovx::testing::WaitUntil([&] { return control_->Ports().empty(); })) << "gone from the bus";
    // The remote is gone from the bus, so the fixture's port is marked as none.
    port_ = -1;
}

}  // namespace
}  // namespace flash_test
