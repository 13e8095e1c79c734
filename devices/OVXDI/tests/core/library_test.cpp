// Library-wide services: the trace boxes, the settings helpers and the wait
// box with its placement and mouse capture.
#include "core/library.h"

#include <ovx/platform/ui_automation.h>
#include <ovx/settings/module_state.h>
#include <ovx/settings/registry_settings.h>
#include <ovx/testing/machine.h>
#include <settings/settings_accessor.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Fixture for the library tests. SetUp attaches the library to this test module, deletes OVX/DEBUG
// and clears the recorded boxes, so each test starts at debug level 0 with no boxes. TearDown
// closes any wait box and drops the message box handler, so no open box, mouse capture or handler
// carries into the next test.
class DiLibrary : public ::testing::Test {
protected:
    void SetUp() override {
        // The module instance given here is what ModuleHandle and ResourceModule are compared
        // against below.
        ovxdi::LibraryAttach(ovx::settings::ModuleInstance());
        // With DEBUG missing, the level read is 0, which the first DebugMessage in the level test
        // relies on.
        settings.Delete("OVX", "DEBUG");
        ovx::ui::ClearMessageBoxes();
    }
    void TearDown() override {
        // Calling CloseWaitBox with no box open does nothing (OnlyOneWaitBoxAtATime closes twice),
        // so TearDown can always call it.
        ovxdi::CloseWaitBox();
        ovx::ui::SetMessageBoxHandler(nullptr);
    }
    // Writes the settings the library reads back through its GetSetting helpers and DebugMessage.
    SettingsAccessor settings;
};

// --- trace -------------------------------------------------------------------------------

TEST_F(DiLibrary, TheResourceModuleIsTheModuleWhenNoLanguageLibraryLoads) {
    // With no language library loaded, both the module handle and the resource module are the
    // attached instance.
    EXPECT_EQ(ovxdi::ModuleHandle(), ovx::settings::ModuleInstance());
    EXPECT_EQ(ovxdi::ResourceModule(), ovx::settings::ModuleInstance());
}

// A box appears only when the message level equals DEBUG, not when it is at or below it. Missing
// gives 0, so level 0 shows and level 1 does not. At 4, level 1 stays hidden and level 4 shows. At
// 1, both level 1 calls show and level 4 is hidden.
TEST_F(DiLibrary, DebugMessageShowsABoxOnlyAtTheConfiguredLevel) {
    ovxdi::DebugMessage("before any setting", 0);  // DEBUG is 0 when missing
    ovxdi::DebugMessage("not shown", 1);
    ASSERT_TRUE(settings.WriteInt("OVX", "DEBUG", 4));
    ovxdi::DebugMessage("level one", 1);
    ovxdi::DebugMessage("level four", 4);
    // The setting is read at every call.
    ASSERT_TRUE(settings.WriteInt("OVX", "debug", 1));
    ovxdi::DebugMessage("level one again", 1);
    // DebugTrace formats printf-style first, giving "formatted 7 x", and then follows the same
    // level rule as DebugMessage.
    ovxdi::DebugTrace(1, "formatted %d %s", 7, "x");
    ovxdi::DebugMessage("level four again", 4);

    const auto boxes = ovx::ui::MessageBoxes();
    // Four boxes: "before any setting" at level 0, "level four" at 4, then the two level 1 calls
    // made while DEBUG was 1.
    ASSERT_EQ(boxes.size(), 4u);
    EXPECT_EQ(boxes[0].text, "before any setting");
    EXPECT_EQ(boxes[1].text, "level four");
    EXPECT_EQ(boxes[2].text, "level one again");
    EXPECT_EQ(boxes[3].text, "formatted 7 x");
    for (const auto& box : boxes) {
        // Every trace box has this caption, no owner window and the task-modal flag.
        EXPECT_EQ(box.caption, "OVXDI.DLL Message");
        EXPECT_EQ(box.owner, nullptr);
        EXPECT_TRUE(box.type & MB_TASKMODAL);
    }
}

// A trace raised while a trace box is still open is dropped, not queued. The guard is lifted once
// the box returns, because "after" is shown.
TEST_F(DiLibrary, ATraceWhileABoxIsOpenShowsNothing) {
    ASSERT_TRUE(settings.WriteInt("OVX", "DEBUG", 1));
    int nested = 0;
    ovx::ui::SetMessageBoxHandler([&](const ovx::ui::MessageBoxRecord&) {
        // Nesting is tried only on the first handler call, so the handler cannot recurse through
        // every box it sees.
        if (nested++ == 0) ovxdi::DebugMessage("nested", 1);
        // Returning IDOK answers the box as if OK were pressed.
        return IDOK;
    });
    ovxdi::DebugMessage("outer", 1);
    ovxdi::DebugMessage("after", 1);
    const auto boxes = ovx::ui::MessageBoxes();
    // Only the two top-level calls produced boxes; "nested" left no record.
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, "outer");
    EXPECT_EQ(boxes[1].text, "after");
}

// --- settings helpers ------------------------------------------------------------------------

TEST_F(DiLibrary, GetSettingIntReadsTheValueOrGivesTheDefault) {
    // With no stored value, the default 7 comes back.
    EXPECT_EQ(ovxdi::GetSettingInt("Status_Interval", 7, "OVXDI"), 7);
    ASSERT_TRUE(settings.WriteInt("OVXDI", "Status_Interval", 42));
    // The value was written as "Status_Interval" under "OVXDI" but is read with other letter
    // cases, so section and key names match regardless of case.
    EXPECT_EQ(ovxdi::GetSettingInt("STATUS_INTERVAL", 7, "ovxdi"), 42);
}

// One GetSettingReal case: the text to store, and the number expected back from a default of -1.5.
struct RealCase {
    const char* text;  // null: missing
    double expected;
};

// Derives from DiLibrary, so every parameter starts from the cleaned settings.
class DiSettingReal : public DiLibrary, public ::testing::WithParamInterface<RealCase> {};

TEST_P(DiSettingReal, ConvertsTheTextAsADecimalNumber) {
    // A null text writes nothing, so the value stays missing and the default applies.
    if (GetParam().text != nullptr) {
        ASSERT_TRUE(settings.WriteString("OVX", "Gain", GetParam().text));
    }
    // The key is written as "Gain" and read as "gain".
    EXPECT_DOUBLE_EQ(ovxdi::GetSettingReal("gain", -1.5, "OVX"), GetParam().expected);
}

// A missing or empty text gives the default -1.5. Otherwise the leading decimal number is used, so
// "3.25mm" gives 3.25 and "12" gives 12.0. The long string has 101 characters, but only its first
// 79 are converted.
INSTANTIATE_TEST_SUITE_P(
    Texts, DiSettingReal,
    ::testing::Values(RealCase{nullptr, -1.5}, RealCase{"", -1.5}, RealCase{"2.5", 2.5},
                      RealCase{"-0.125", -0.125}, RealCase{"3.25mm", 3.25}, RealCase{"12", 12.0},
                      // only the first 79 characters count: a 1 and 78 zeros
                      RealCase{"1000000000000000000000000000000000000000000000000000000000000000000"
                               "000000000000000000000000000000000",
                               1e78}));

// The default is copied first, then replaced by a stored value if there is one. Either one is cut
// to the buffer size and always ends with a terminator.
TEST_F(DiLibrary, GetSettingStringCopiesTheDefaultThenTheValueWithinTheBuffer) {
    char buffer[8];
    // Filling the buffer with 'x' means EXPECT_STREQ passes only if GetSettingString wrote its own
    // terminator.
    std::memset(buffer, 'x', sizeof buffer);
    ovxdi::GetSettingString("LogFile", buffer, sizeof buffer, "C:\\LOG", "OVXDI");
    EXPECT_STREQ(buffer, "C:\\LOG");

    ASSERT_TRUE(settings.WriteString("OVXDI", "LogFile", "D:\\x.txt"));
    ovxdi::GetSettingString("logfile", buffer, sizeof buffer, "C:\\LOG", "OVXDI");
    // "D:\x.txt" has 8 characters. The 8-byte buffer keeps 7 plus the terminator.
    EXPECT_STREQ(buffer, "D:\\x.tx");  // cut to the buffer, always terminated

    char small[4];
    // A default longer than the buffer is cut the same way: 4 bytes hold "ABC" and the terminator.
    ovxdi::GetSettingString("Missing", small, sizeof small, "ABCDEFG", "OVXDI");
    EXPECT_STREQ(small, "ABC");
}

// --- wait box ----------------------------------------------------------------------------

LRESULT CALLBACK PlainWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // Owner windows need no behaviour of their own beyond default handling.
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

// Creates a visible top-level window at the given screen rectangle, for use as the wait box's
// owner. The caller destroys it.
HWND MakeOwner(int x, int y, int width, int height) {
    // The static initialiser runs once per process, so the window class is registered only once,
    // however many tests create owners.
    static const bool registered = [] {
        WNDCLASSA wc{};
        wc.lpfnWndProc = PlainWindowProc;
        wc.lpszClassName = "OvxdiTestOwner";
        return RegisterClassA(&wc) != 0;
    }();
    // Checked on every call, so each test that needs an owner reports a failed registration.
    EXPECT_TRUE(registered);
    return CreateWindowExA(0, "OvxdiTestOwner", "owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, x, y, width,
                           height, nullptr, nullptr, nullptr, nullptr);
}

// For each string id, the box comes from dialog template 102 and shows the string in control 101.
// An id with no string (999) gives an empty text. The box holds the mouse capture until it is
// closed.
TEST_F(DiLibrary, TheWaitBoxShowsItsStringAndHoldsTheMouse) {
    struct {
        int id;
        const char* text;
    } const cases[] = {{101, "Please Wait..."},
                       {102, "Reading image from sensor..."},
                       {103, "Loading firmware, please wait..."},
                       {999, ""}};
    for (const auto& c : cases) {
        ovxdi::ShowWaitBox(c.id);
        HWND box = ovxdi::WaitBoxWindow();
        ASSERT_NE(box, nullptr);
        // The dialog template is 102 whatever string id is passed.
        EXPECT_EQ(ovx::ui::FindDialogByTemplate(102), box);
        EXPECT_EQ(ovx::ui::Text(ovx::ui::FindControl(box, 101)), c.text);
        // The box takes the mouse capture while it is shown.
        EXPECT_EQ(GetCapture(), box);
        ovxdi::CloseWaitBox();
        // Closing destroys the window, clears WaitBoxWindow and releases the capture.
        EXPECT_FALSE(IsWindow(box));
        EXPECT_EQ(ovxdi::WaitBoxWindow(), nullptr);
        EXPECT_EQ(GetCapture(), nullptr);
    }
}

// A second ShowWaitBox while one is open leaves the first box and its text unchanged.
TEST_F(DiLibrary, OnlyOneWaitBoxAtATime) {
    ovxdi::ShowWaitBox(101);
    HWND first = ovxdi::WaitBoxWindow();
    ovxdi::ShowWaitBox(103);
    EXPECT_EQ(ovxdi::WaitBoxWindow(), first);
    EXPECT_EQ(ovx::ui::Text(ovx::ui::FindControl(first, 101)), "Please Wait...");
    ovxdi::CloseWaitBox();
    ovxdi::CloseWaitBox();  // nothing left to close
    // No dialog from template 102 remains after the close.
    EXPECT_EQ(ovx::ui::FindDialogByTemplate(102), nullptr);
}

// One wait box placement case: whether an owner window exists, its screen rectangle, whether it is
// minimised, and the expected horizontal and vertical placement.
struct PlacementCase {
    const char* name;
    bool owner;
    RECT ownerRect;
    bool minimised;
    // Expected position: 'c' centred over the owner, 's' centred over the
    // screen, 'l'/'t' at the left/top edge, 'r'/'b' at the right/bottom edge.
    char horizontal, vertical;
};

class DiWaitBoxPlacement : public DiLibrary, public ::testing::WithParamInterface<PlacementCase> {};

// The box is centred over a visible owner, or over the screen when there is no owner or it is
// minimised. Wherever that would put part of the box off the 1024 x 768 screen, it is pushed back
// to the nearest edge.
TEST_P(DiWaitBoxPlacement, CentredOverItsOwnerAndWhollyOnTheScreen) {
    const auto& c = GetParam();
    constexpr int kScreenWidth = 1024, kScreenHeight = 768;
    // A fixed screen size makes the edge and centre positions computable.
    ovx::ui::SetScreenSize(kScreenWidth, kScreenHeight);
    HWND owner = nullptr;
    if (c.owner) {
        owner = MakeOwner(c.ownerRect.left, c.ownerRect.top, c.ownerRect.right - c.ownerRect.left,
                          c.ownerRect.bottom - c.ownerRect.top);
        ASSERT_NE(owner, nullptr);
        if (c.minimised) ShowWindow(owner, SW_MINIMIZE);
        // ShowWaitBox takes no owner argument. The test focuses the owner before showing the box
        // and then expects it to be the box's owner.
        SetFocus(owner);
    }
    ovxdi::ShowWaitBox(101);
    HWND box = ovxdi::WaitBoxWindow();
    ASSERT_NE(box, nullptr);
    if (owner != nullptr) {
        EXPECT_EQ(GetWindow(box, GW_OWNER), owner);
    }
    RECT rect{};
    GetWindowRect(box, &rect);
    const int width = rect.right - rect.left, height = rect.bottom - rect.top;

    // Computes the expected edge on one axis from the box size. For example, an owner spanning 100
    // to 700 and a box 300 wide give 100 + (600 - 300) / 2 = 250. With 's' on 1024 and the same
    // box, (1024 - 300) / 2 = 362.
    const auto expect = [](char where, int size, int ownerStart, int ownerEnd, int screen) {
        switch (where) {
            case 'c': return ownerStart + (ownerEnd - ownerStart - size) / 2;
            case 's': return (screen - size) / 2;
            case 'l':
            case 't': return 0;
            default: return screen - size;  // 'r', 'b'
        }
    };
    EXPECT_EQ(rect.left, expect(c.horizontal, width, c.ownerRect.left, c.ownerRect.right, kScreenWidth))
        << c.name;
    EXPECT_EQ(rect.top, expect(c.vertical, height, c.ownerRect.top, c.ownerRect.bottom, kScreenHeight))
        << c.name;
    ovxdi::CloseWaitBox();
    if (owner != nullptr) DestroyWindow(owner);
}

// The owner at -900..-500 would centre the box at a negative position, so it goes to 0 on both
// axes. The owner at 1000..1400, 740..1000 would centre it past the right and bottom edges, so it
// goes to screen size minus box size.
INSTANTIATE_TEST_SUITE_P(
    Owners, DiWaitBoxPlacement,
    ::testing::Values(PlacementCase{"no owner", false, {0, 0, 0, 0}, false, 's', 's'},
                      PlacementCase{"visible owner", true, {100, 80, 700, 580}, false, 'c', 'c'},
                      PlacementCase{"minimised owner", true, {100, 80, 700, 580}, true, 's', 's'},
                      PlacementCase{"owner off the top left", true, {-900, -700, -500, -500}, false,
                                    'l', 't'},
                      PlacementCase{"owner off the bottom right", true, {1000, 740, 1400, 1000},
                                    false, 'r', 'b'}));

// --- the language resource library ------------------------------------------------------

// The language decision is made once per process: each case runs in a
// child process of its own, after the parent has set the registry.
OVX_CHILD_PROCESS(WaitBoxText) {
    // The child attaches itself, so its language choice comes from the registry the parent wrote.
    ovxdi::LibraryAttach(ovx::settings::ModuleInstance());
    // "own" means the resources come from the library's own module rather than a language library.
    const bool own = ovxdi::ResourceModule() == ovx::settings::ModuleInstance();
    // String 102 is the one whose translation the cases compare.
    ovxdi::ShowWaitBox(102);
    const std::string text = ovx::ui::Text(ovx::ui::FindControl(ovxdi::WaitBoxWindow(), 101));
    ovxdi::CloseWaitBox();
    // Exit codes tell the parent what went wrong: 2 if the resource module is not the expected one
    // (args[0]), 3 if the text differs from args[1], 0 if both match.
    if (own != (args.at(0) == "own")) return 2;
    return text == args.at(1) ? 0 : 3;
}

// One registry setup for the child: language name and suffix code to store, the expected resource
// source ("own" or "language"), and the expected string 102.
struct LanguageCase {
    const char* language;
    const char* suffix;
    const char* resources;
    const char* text;
};

// Not derived from DiLibrary: the parent never attaches the library, only the child does.
class DiLanguage : public ::testing::TestWithParam<LanguageCase> {};

TEST_P(DiLanguage, TheWaitBoxComesFromTheResourceModule) {
    // The values go under HKEY_LOCAL_MACHINE before the child starts, since the child makes its
    // choice only once, at attach.
    ovx::settings::RegistrySettings registry(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(registry.WriteString("Language", "Language", GetParam().language));
    ASSERT_TRUE(registry.WriteString("Language", "SubDir", ""));
    ASSERT_TRUE(registry.WriteString("Language", "SuffixCode", GetParam().suffix));
    // The child gets the expected resource source and text as its two arguments.
    auto child = ovx::testing::StartChild("WaitBoxText", {GetParam().resources, GetParam().text});
    EXPECT_EQ(child.Wait(), 0);
}

// German with DEU loads the language library and its German string. "english" with the same DEU
// suffix, and French with FRA, both stay on the library's own English strings.
INSTANTIATE_TEST_SUITE_P(
    Languages, DiLanguage,
    ::testing::Values(LanguageCase{"German", "DEU", "language", "Bild wird vom Sensor gelesen..."},
                      LanguageCase{"english", "DEU", "own", "Reading image from sensor..."},
                      LanguageCase{"French", "FRA", "own", "Reading image from sensor..."}));

// --- automatic acquisition flag ---------------------------------------------------------

TEST(DiLibraryState, TheAutomaticAcquisitionFlagKeepsTheOnValue) {
    // The flag starts at 0 in a fresh process state.
    EXPECT_EQ(ovxdi::AutoAcquireFlag(), 0);
    // Each value set is the value read back, for both 1 and 0.
    ovxdi::SetAutoAcquireFlag(1);
    EXPECT_EQ(ovxdi::AutoAcquireFlag(), 1);
    ovxdi::SetAutoAcquireFlag(0);
    EXPECT_EQ(ovxdi::AutoAcquireFlag(), 0);
}

}  // namespace
