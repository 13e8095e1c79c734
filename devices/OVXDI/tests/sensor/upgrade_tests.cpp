// The compatibility check, the newest firmware a module carries and the
// upgrade offer (the dialog and its answers; starting the programmer is
// tested end to end with the library).
#include "sensor/firmware_upgrade.h"
#include "sensor/resource_ids.h"

#include <ovx/platform/ui_automation.h>
#include <settings/settings_accessor.h>
#include <win/kernel.h>
#include <win/resources.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The test program's own module, passed to the functions under test as the module whose dialog and
// message resources they show.
HINSTANCE Resources() { return GetModuleHandleA(nullptr); }

// Each test starts with no recorded message boxes and no dialog handlers, so the counts and texts
// a test sees come only from its own calls. Boxes are answered with their default button, so none
// waits for a person.
class UpgradeTest : public ::testing::Test {
protected:
    void SetUp() override {
        ovx::ui::ClearMessageBoxes();
        ovx::ui::ClearDialogHandlers();
        ovx::ui::SetMessageBoxPolicy(ovx::ui::MessageBoxPolicy::DefaultButton);
    }
    void TearDown() override {
        // Handlers go first, because the one set by AnswerOffers captures this fixture and must
        // not run after it is gone. Then every module that AsData loaded is released.
        ovx::ui::ClearDialogHandlers();
        for (HMODULE module : modules_) FreeLibrary(module);
    }
    // Loads a file only for its resources, without running its code. A failed load returns null
    // and is not remembered, so TearDown frees only real handles.
    HMODULE AsData(const char* path) {
        HMODULE module = LoadLibraryExA(path, nullptr, LOAD_LIBRARY_AS_DATAFILE);
        if (module) modules_.push_back(module);
        return module;
    }
    // Answers every upgrade dialog with the button `button` and records
    // what it showed.
    void AnswerOffers(int button) {
        // The text and the template id are read before the click, while the dialog is still open.
        ovx::ui::OnDialog([this, button](HWND dialog) {
            offers_.push_back(ovx::ui::Text(ovx::ui::FindControl(dialog, IDC_UPGRADE_TEXT)));
            templates_.push_back(ovx::ui::TemplateIdOf(dialog));
            ovx::ui::Click(ovx::ui::FindControl(dialog, button));
        });
    }
    // Handles owned by the fixture, taken from AsData and freed in TearDown.
    std::vector<HMODULE> modules_;
    // One entry per dialog shown, in the order shown; templates_ holds the matching template id at
    // the same index.
    std::vector<std::string> offers_;
    std::vector<int> templates_;
};

// Revisions are compared as their hex digits read in decimal. This module's highest image is 40,
// and a remote reporting 0x40 later gets no offer from it.
TEST_F(UpgradeTest, NewestFirmwareIsTheHighestImageTheModuleCarries) {
    HMODULE set = AsData(FIRMWARE_SET);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(ovxdi::FindNewestFirmwareRevision(set), 40);
    // A module with no image resource still reports 34, the same as the library file used when no
    // module is given.
    HMODULE none = AsData(USBOVX2_CURRENT);
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(ovxdi::FindNewestFirmwareRevision(none), 34);
    // Without a module: the library's file beside the program (this test
    // program is built beside the library, which carries revision 34).
    EXPECT_EQ(ovxdi::FindNewestFirmwareRevision(nullptr), 34);
}

// One row: the firmware revision, the library level that firmware needs, and whether the check
// accepts the pair.
struct CompatibilityCase {
    std::uint16_t revision;
    std::uint16_t requiredLevel;
    bool compatible;
};

class Compatibility : public UpgradeTest, public ::testing::WithParamInterface<CompatibilityCase> {};

// A refusal shows exactly one task-modal warning box with the library's caption; an acceptance
// shows none.
TEST_P(Compatibility, RefusesFirmwareThatNeedsANewerLibrary) {
    const CompatibilityCase& c = GetParam();
    EXPECT_EQ(ovxdi::CheckCompatibility(Resources(), c.revision, c.requiredLevel), c.compatible);
    auto boxes = ovx::ui::MessageBoxes();
    if (c.compatible) {
        EXPECT_TRUE(boxes.empty());
    } else {
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].caption, "OVXDI.DLL Message");
        EXPECT_TRUE(boxes[0].type & MB_TASKMODAL);
        EXPECT_EQ(boxes[0].type & MB_ICONMASK, static_cast<UINT>(MB_ICONWARNING));
    }
}

// At revision 0x34, level 45 passes and 46 fails, yet 0, 255 and 0xFFFF all pass. Revision 0x22
// passes with level 99, where 0x23 fails with it.
INSTANTIATE_TEST_SUITE_P(Levels, Compatibility,
                         ::testing::Values(CompatibilityCase{0x34, 46, false}, CompatibilityCase{0x34, 45, true},
                                           CompatibilityCase{0x34, 10, true}, CompatibilityCase{0x34, 0, true},
                                           CompatibilityCase{0x34, 255, true}, CompatibilityCase{0x34, 0xFFFF, true},
                                           CompatibilityCase{0x22, 99, true}, CompatibilityCase{0x23, 99, false}));

TEST_F(UpgradeTest, IncompatibleMessageNamesRevisionThisVersionAndTheNeededOne) {
    EXPECT_FALSE(ovxdi::CheckCompatibility(Resources(), 0x34, 46));
    auto boxes = ovx::ui::MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find("34"), std::string::npos) << boxes[0].text;
    EXPECT_NE(boxes[0].text.find("4.5.0.99"), std::string::npos) << boxes[0].text;
    EXPECT_NE(boxes[0].text.find("4.6"), std::string::npos) << boxes[0].text;
}

// Cancel answers every dialog here, yet the check still returns true, so declining is not a
// failure. Only an equal revision skips the dialog.
TEST_F(UpgradeTest, OfferIsMadeWhenTheRevisionDiffersEitherWay) {
    // No image resource: the newest revision is 34.
    ovxdi::UpgradeSource source{AsData(USBOVX2_CURRENT), Resources()};
    AnswerOffers(IDC_UPGRADE_CANCEL);
    EXPECT_TRUE(ovxdi::CheckFirmwareUpgrade(source, 0x34));
    EXPECT_TRUE(offers_.empty());
    EXPECT_TRUE(ovxdi::CheckFirmwareUpgrade(source, 0x33));
    EXPECT_TRUE(ovxdi::CheckFirmwareUpgrade(source, 0x35));
    ASSERT_EQ(offers_.size(), 2u);
    // Without an UPGRADE_TEXT setting, the default wording is shown.
    EXPECT_EQ(templates_[0], IDD_UPGRADE_CONFIRMATION);
    EXPECT_EQ(offers_[0], "An outdated version of firmware has been detected.\n\nClick OK to upgrade the remote.");

    // With 40 as the newest, 0x40 is current and shows nothing. 0x34 was current against the other
    // module but is now offered.
    ovxdi::UpgradeSource set{AsData(FIRMWARE_SET), Resources()};
    EXPECT_TRUE(ovxdi::CheckFirmwareUpgrade(set, 0x40));
    EXPECT_EQ(offers_.size(), 2u);
    EXPECT_TRUE(ovxdi::CheckFirmwareUpgrade(set, 0x34));
    EXPECT_EQ(offers_.size(), 3u);
}

// A text in OVX/UPGRADE_TEXT replaces the default wording unchanged.
TEST_F(UpgradeTest, OfferTextComesFromTheSetting) {
    SettingsAccessor().WriteString("OVX", "UPGRADE_TEXT", "New remote software is ready. Install it now?");
    AnswerOffers(IDC_UPGRADE_CANCEL);
    EXPECT_TRUE(ovxdi::CheckFirmwareUpgrade({AsData(USBOVX2_CURRENT), Resources()}, 0x20));
    ASSERT_EQ(offers_.size(), 1u);
    EXPECT_EQ(offers_[0], "New remote software is ready. Install it now?");
}

TEST_F(UpgradeTest, OverrideSettingSuppressesTheOfferInAnyCase) {
    AnswerOffers(IDC_UPGRADE_OK);
    ovxdi::UpgradeSource source{AsData(USBOVX2_CURRENT), Resources()};
    // The value matches regardless of case. Even with OK set to answer, no dialog appears and the
    // check returns true.
    for (const char* value : {"YES", "yes", "On", "TRUE", "tRuE", "1"}) {
        SettingsAccessor().WriteString("USB", "upgrade_override", value);
        EXPECT_TRUE(ovxdi::UpgradeOfferSwitchedOff()) << value;
        EXPECT_TRUE(ovxdi::CheckFirmwareUpgrade(source, 0x20)) << value;
    }
    EXPECT_TRUE(offers_.empty());
    // Only whole values count: "yes please" and an empty value leave the offer on.
    for (const char* value : {"NO", "0", "off", "yes please", ""}) {
        SettingsAccessor().WriteString("USB", "upgrade_override", value);
        EXPECT_FALSE(ovxdi::UpgradeOfferSwitchedOff()) << value;
    }
}

// Accepting needs the programmer beside the module. When it cannot start, the check returns false
// after its one dialog.
TEST_F(UpgradeTest, AcceptedOfferFailsWhenTheProgrammerCannotStart) {
    // The module's folder has no programmer (the build's folder has one).
    CreateDirectoryA("C:\\NoProgrammer", nullptr);
    ASSERT_TRUE(CopyFileA(USBOVX2_CURRENT, "C:\\NoProgrammer\\usbovx2.so", FALSE));
    AnswerOffers(IDC_UPGRADE_OK);
    EXPECT_FALSE(ovxdi::CheckFirmwareUpgrade({AsData("C:\\NoProgrammer\\usbovx2.so"), Resources()}, 0x20));
    EXPECT_EQ(offers_.size(), 1u);
    // Without a module there is no folder to start it from.
    EXPECT_EQ(ovxdi::FirmwareProgrammerPath(nullptr), "");
}

// The path is the module's folder, up to and including its last '/', followed by ovxflash.exe; a
// module at dir/set.dll gives dir/ovxflash.exe.
TEST_F(UpgradeTest, ProgrammerIsLookedForInTheModulesFolder) {
    std::string path = ovxdi::FirmwareProgrammerPath(AsData(FIRMWARE_SET));
    std::string library = FIRMWARE_SET;
    std::string folder = library.substr(0, library.find_last_of('/') + 1);
    EXPECT_EQ(path, folder + "ovxflash.exe");
}

}  // namespace
