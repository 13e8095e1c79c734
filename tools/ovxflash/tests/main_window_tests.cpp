// The programmer's main window driven as a user would, inside the test's
// process. The test program lives in a folder of its own beside a test
// driver-interface library that carries the remote images of revisions 19
// to 35 and 40 (written by the simulator's generator), so the Program menu
// is built from them.
#include "programmer_test_support.h"

#include "flash_app.h"
#include "flash_resources.h"

#include <ovx/platform/ui_automation.h>
#include <ovx/testing/machine.h>
#include <ovx/testing/pumping.h>
#include <win/commctrl.h>
#include <win/user.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace flash_test {
namespace {

constexpr int kProgramMenu = 1;
constexpr int kFirstRevisionItem = 2;

class MainWindow : public ProgrammerFixture {
protected:
    void SetUp() override {
        ProgrammerFixture::SetUp();
        ASSERT_TRUE(app_->InitInstance("ovxflash"));
        ASSERT_NE(app_->MainFrame(), nullptr);
        window_ = app_->MainFrame()->Window();
        ASSERT_NE(window_, nullptr);
        programMenu_ = GetSubMenu(GetMenu(window_), kProgramMenu);
        ASSERT_NE(programMenu_, nullptr);
    }
    // The Program menu as the user opens it.
    std::vector<std::string> OpenProgramMenu() {
        SendMessageA(window_, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(programMenu_), kProgramMenu);
        std::vector<std::string> items;
        for (int i = kFirstRevisionItem; i < GetMenuItemCount(programMenu_); ++i) {
            char text[64] = {};
            GetMenuStringA(programMenu_, static_cast<UINT>(i), text, sizeof text, MF_BYPOSITION);
            items.emplace_back(text);
        }
        return items;
    }
    std::vector<std::string> Checked() {
        std::vector<std::string> checked;
        for (int i = kFirstRevisionItem; i < GetMenuItemCount(programMenu_); ++i)
            if (GetMenuState(programMenu_, static_cast<UINT>(i), MF_BYPOSITION) & MF_CHECKED) {
                char text[64] = {};
                GetMenuStringA(programMenu_, static_cast<UINT>(i), text, sizeof text, MF_BYPOSITION);
                checked.emplace_back(text);
            }
        return checked;
    }
    void TearDown() override {
        // The window's end posts the quit message; it must not end the next
        // test's loops when tests share the process.
        app_.reset();
        MSG message{};
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        }
        ProgrammerFixture::TearDown();
    }
    void Command(UINT id) { SendMessageA(window_, WM_COMMAND, id, 0); }
    std::string ButtonText() {
        UpdateWindow(window_);
        return ovx::ui::Text(ovx::ui::FindControl(window_, ID_REPROGRAM));
    }

    std::unique_ptr<ovxflash::FlashApp> app_ = std::make_unique<ovxflash::FlashApp>();
    HWND window_ = nullptr;
    HMENU programMenu_ = nullptr;
};

TEST_F(MainWindow, CoversTheMiddleOfTheScreenWithItsTitle) {
    RECT box{};
    GetWindowRect(window_, &box);
    const int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
    EXPECT_EQ(box.left, width / 6);
    EXPECT_EQ(box.top, height / 4);
    EXPECT_EQ(box.right, width / 6 + width * 4 / 6);
    EXPECT_EQ(box.bottom, height / 4 + height / 2);
    EXPECT_EQ(ovx::ui::Text(window_), "Reprogram your OVX Kestrel USB Remote Interface");
    EXPECT_EQ(SendMessageA(window_, WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0), TRUE);
}

// Items for every image from 19 on; once 15 are there the first missing
// image (36) ends the scan, so 40 is not offered. The last item is checked
// at first; a chosen one stays checked when the menu is built again.
TEST_F(MainWindow, RevisionItemsComeFromTheLibrarysImages) {
    std::vector<std::string> expected;
    for (int n = 19; n <= 35; ++n) expected.push_back("revision " + std::to_string(n));
    EXPECT_EQ(OpenProgramMenu(), expected);
    EXPECT_EQ(Checked(), std::vector<std::string>{"revision 35"});
    EXPECT_EQ(app_->MainFrame()->RevisionText(), "revision 35");
    EXPECT_EQ(ButtonText(), "Reprogram to revision 35");

    Command(ID_REVISION_FIRST + 8);  // revision 27
    EXPECT_EQ(Checked(), std::vector<std::string>{"revision 27"});
    EXPECT_EQ(OpenProgramMenu(), expected);
    EXPECT_EQ(Checked(), std::vector<std::string>{"revision 27"});
    EXPECT_EQ(ButtonText(), "Reprogram to revision 27");
    // Items past the fifteenth answer too.
    Command(ID_REVISION_FIRST + 16);
    EXPECT_EQ(app_->MainFrame()->RevisionText(), "revision 35");
}

TEST_F(MainWindow, ReprogramsToTheCheckedRevisionThenVerifies) {
    Plug("sensor=vlsta revision=0x33");
    OpenProgramMenu();
    Command(ID_REVISION_FIRST + 8);  // revision 27
    ASSERT_TRUE(ovx::ui::RenderToPng(window_, std::string(PNG_FOLDER) + "/ovxflash_main_window.png"));

    // The dialog is looked at while its Loading phase runs.
    int loadingPosition = -1;
    ovx::ui::OnDialog([&](HWND dialog) {
        if (ovx::ui::TemplateIdOf(dialog) != IDD_REPROGRAM) return;
        HWND bar = ovx::ui::FindControl(dialog, IDC_LOADING_BAR);
        ovx::testing::RunUntilReal([&] { return !IsWindow(bar) || SendMessageA(bar, PBM_GETPOS, 0, 0) > 4; });
        if (!IsWindow(bar)) return;
        loadingPosition = static_cast<int>(SendMessageA(bar, PBM_GETPOS, 0, 0));
        EXPECT_TRUE(ovx::ui::RenderToPng(dialog, std::string(PNG_FOLDER) + "/ovxflash_reprogramming.png"));
    });
    ovx::ui::QueueMessageBoxAnswer(IDYES);
    Command(ID_REPROGRAM);
    ASSERT_TRUE(ovx::testing::RunUntilReal([] { return ovx::ui::MessageBoxes().size() >= 3; }, 120000))
        << ::testing::PrintToString(service_test::BoxTexts());
    // The warning; with flag 22 the question for a remote that is newer
    // (answered Yes, the default); the outcome.
    const auto boxes = ovx::ui::MessageBoxes();
    ASSERT_EQ(boxes.size(), 3u) << ::testing::PrintToString(service_test::BoxTexts());
    EXPECT_EQ(boxes[0].caption, "Firmware Revision 27");
    EXPECT_EQ(boxes[0].type & 0xF, static_cast<UINT>(MB_YESNO));
    EXPECT_EQ(boxes[1].text, "Warning: This remote has a newer version of firmware: revision 33.\nDo you want to continue?");
    EXPECT_EQ(boxes[1].caption, "Firmware revision 27");
    EXPECT_EQ(boxes[2].text, "The OVX Kestrel USB Remote Interface is programmed successfully.");
    EXPECT_EQ(boxes[2].caption, "Firmware Revision 27");
    EXPECT_GT(loadingPosition, 4) << "the dialog was seen while loading";
    EXPECT_EQ(RemoteRevisionByte(), 0x27);
    EXPECT_TRUE(Entries(ovxservice::TempFolder()).empty());

    ovx::ui::ClearMessageBoxes();
    Command(ID_VERIFY);
    EXPECT_EQ(service_test::BoxTexts(), std::vector<std::string>{"Firmware verified. No errors found."});
    EXPECT_EQ(ovx::ui::MessageBoxes()[0].caption, "Firmware revision 27");
}

TEST_F(MainWindow, NoToTheWarningStartsNothing) {
    Plug("sensor=vlsta revision=0x33");
    OpenProgramMenu();
    ovx::ui::QueueMessageBoxAnswer(IDNO);
    Command(ID_REPROGRAM);
    // The warning was answered; then nothing follows.
    ASSERT_TRUE(ovx::testing::RunUntilReal([] { return !ovx::ui::MessageBoxes().empty(); }));
    ovx::ui::RunFor(2000);
    EXPECT_EQ(ovx::ui::MessageBoxes().size(), 1u);
    EXPECT_EQ(FindWindowA(nullptr, "Reprogramming"), nullptr);
    EXPECT_EQ(Count(0x50), 0);
}

TEST_F(MainWindow, AFailedReprogrammingIsReported) {
    Plug("sensor=vlsta revision=0x33");
    ASSERT_EQ(Call("fault program-stuck"), "ok");
    OpenProgramMenu();  // revision 35: newer than the remote, nothing to ask
    ovx::ui::QueueMessageBoxAnswer(IDYES);
    Command(ID_REPROGRAM);
    ASSERT_TRUE(ovx::testing::RunUntilReal([] { return ovx::ui::MessageBoxes().size() >= 3; }, 120000))
        << ::testing::PrintToString(service_test::BoxTexts());
    const auto texts = service_test::BoxTexts();
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[1], "Error: Cannot read firmware status.");
    EXPECT_EQ(texts[2].rfind("Failed to program the OVX Kestrel USB Remote Interface.", 0), 0u) << texts[2];
}

TEST_F(MainWindow, AboutShowsTheVersion) {
    std::string version;
    ovx::ui::OnDialog([&](HWND dialog) {
        version = ovx::ui::Text(ovx::ui::FindControl(dialog, IDC_ABOUT_VERSION));
        ovx::ui::Click(ovx::ui::FindControl(dialog, IDOK));
    });
    Command(ID_HELP_ABOUT);
    EXPECT_EQ(version, "4.5.0.99");
}

TEST_F(MainWindow, ExitEndsTheProgram) {
    Command(ID_FILE_EXIT);
    ovx::testing::RunUntilReal([&] { return !IsWindow(window_); });
    EXPECT_FALSE(IsWindow(window_));
    MSG message{};
    EXPECT_EQ(GetMessageA(&message, nullptr, 0, 0), 0) << "the quit message ends the loop";
}

}  // namespace
}  // namespace flash_test
