// The dialogs of an acquisition as a user meets them on a 1280 x 1024
// screen: their size and place, the frames fitted to the images they
// show, the pictures they paint (written to PNG files to look at), their
// help pop-ups, and the sensor information of DisplayHardwareInfo.

#include "acquisition_host.h"

#include <ovx/hhctrl/help_log.h>
#include <ovx/platform/machine_root.h>
#include <win/gdi.h>

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>

namespace {

using namespace ovxxray::testing;

// Returns the window's rectangle in screen coordinates, the frame the tests use to check sizes and
// centring against the 1280 x 1024 screen.
RECT WindowRect(HWND hwnd) {
    RECT r{};
    GetWindowRect(hwnd, &r);
    return r;
}

// A rectangle of the dialog's template (dialog units) in client pixels.
RECT TemplateRect(HWND dialog, LONG x, LONG y, LONG cx, LONG cy) {
    // The rectangle is built as left, top, right and bottom from origin and extent before
    // MapDialogRect converts all four, so both corner and size scale with the dialog's font.
    RECT r{x, y, x + cx, y + cy};
    MapDialogRect(dialog, &r);
    return r;
}

RECT ClientRectOf(HWND dialog, int id) {
    RECT r = WindowRect(GetDlgItem(dialog, id));
    // The RECT is passed as its two corner POINTs (top-left, bottom-right), which its layout
    // allows, turning the control's screen rectangle into the dialog's client coordinates.
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

// What the window system shows at a point of the frame (after a render).
COLORREF PixelInFrame(HWND frame, int x, int y) {
    // The device context is released on every path; GetPixel reads what the window shows, so it
    // only means something after the dialog has painted.
    HDC dc = GetDC(frame);
    const COLORREF c = GetPixel(dc, x, y);
    ReleaseDC(frame, dc);
    return c;
}

// Whether one of the last two help requests opened the topic (a context
// request that finds nothing falls back to the table of contents).
bool OpenedTopic(unsigned long topic) {
    const auto requests = ovx::hhctrl::ReadHelpRequests(ovx::platform::MachineRoot());
    // The scan starts two before the end, or at 0 when fewer than two requests are logged: with 5
    // requests it checks indices 3 and 4. It matches a request with command 15 whose data is the
    // topic.
    for (std::size_t i = requests.size() >= 2 ? requests.size() - 2 : 0; i < requests.size(); ++i)
        if (requests[i].command == 15u && requests[i].data == topic) return true;
    return false;
}

ovx::hhctrl::HelpRequest LastHelp() {
    const auto requests = ovx::hhctrl::ReadHelpRequests(ovx::platform::MachineRoot());
    // An empty log gives a default-constructed request, so expectations on it fail instead of
    // reading past the end.
    return requests.empty() ? ovx::hhctrl::HelpRequest{} : requests.back();
}

// The screen size is set after the base SetUp, so every dialog in these tests is laid out on a
// 1280 x 1024 screen.
class AcquisitionDialogs : public TakingImages {
protected:
    void SetUp() override {
        TakingImages::SetUp();
        ovx::ui::SetScreenSize(1280, 1024);
    }
    void Sized(int width, int height) {
        setenv("FAKEGRAB_WIDTH", std::to_string(width).c_str(), 1);
        setenv("FAKEGRAB_HEIGHT", std::to_string(height).c_str(), 1);
    }
};

TEST_F(AcquisitionDialogs, AcceptRejectTakesNinetyPercentOfTheScreenAndFitsTheFrameToTheImage) {
    Sized(1000, 1500);
    setenv("FAKEGRAB_TAKES", "4", 1);  // no turn for type 1, only the mirror
    bool rendered = false;
    Then([&](HWND dialog) {
        const RECT window = WindowRect(dialog);
        EXPECT_EQ(window.right - window.left, 1151);
        EXPECT_EQ(window.bottom - window.top, 921);
        // Centred on the screen with integer halves: (1280 - 1151) / 2 = 64 and (1024 - 921) / 2 =
        // 51.
        EXPECT_EQ(window.left, (1280 - 1151) / 2);
        EXPECT_EQ(window.top, (1024 - 921) / 2);
        RECT client{};
        GetClientRect(dialog, &client);
        // Grown from its template corner to 15 pixels short of the client
        // edges, then fitted to the 1000 x 1500 image and centred across.
        const RECT start = TemplateRect(dialog, 58, 26, 262, 110);
        const LONG roomWidth = client.right - 15 - start.left, roomHeight = client.bottom - 15 - start.top;
        // The smaller ratio lets the whole image fit. With a room of 800 x 600 the scale would be
        // min(0.8, 0.4) = 0.4, giving a 400 x 600 frame, bounded by the tall image's height.
        const double scale = std::min(double(roomWidth) / 1000, double(roomHeight) / 1500);
        const LONG width = LONG(1000 * scale), height = LONG(1500 * scale);
        const RECT frame = ClientRectOf(dialog, 9038);
        EXPECT_EQ(frame.top, start.top);
        EXPECT_EQ(frame.right - frame.left, width);
        EXPECT_EQ(frame.bottom - frame.top, height);
        // The frame keeps the template's top and is centred across whatever width the fitted image
        // leaves free.
        EXPECT_EQ(frame.left, start.left + (roomWidth - width) / 2);
        EXPECT_EQ(ovx::ui::Text(dialog), "Accept/Reject New Image");

        // The result is only checked after Acquire returns, because the callback runs inside the
        // modal dialog.
        rendered = ovx::ui::RenderToPng(dialog, ::testing::TempDir() + "accept_reject.png");
        // The take shows in the frame: its brightest column (x = 255 -
        // 3y of the pattern) is not the dialog's background everywhere.
        HWND picture = GetDlgItem(dialog, 9038);
        bool varies = false;
        const COLORREF first = PixelInFrame(picture, width / 2, 5);
        // Samples row 5 every 7 pixels, keeping 2 pixels clear of each side, and stops at the
        // first pixel that differs from the middle one.
        for (int x = 2; x < width - 2 && !varies; x += 7) varies = PixelInFrame(picture, x, 5) != first;
        EXPECT_TRUE(varies) << "the image is painted into its frame";

        // Help: the tall frame at the pointer, a button below itself.
        const RECT screenFrame = WindowRect(picture);
        const POINT overFrame{screenFrame.left + 20, screenFrame.top + 30};
        ovx::ui::Help(picture, overFrame);
        EXPECT_EQ(LastHelp().command, 14u);
        EXPECT_EQ(LastHelp().popupId, 50031u);
        EXPECT_EQ(LastHelp().popupX, overFrame.x);
        // For the frame, the pop-up opens at the pointer itself.
        EXPECT_EQ(LastHelp().popupY, overFrame.y);
        const std::pair<int, unsigned> buttons[] = {{9035, 50028}, {9036, 50029}, {9037, 50030}};
        for (const auto& [id, text] : buttons) {
            const RECT r = WindowRect(GetDlgItem(dialog, id));
            ovx::ui::Help(GetDlgItem(dialog, id), POINT{r.left + 3, r.top + 2});
            EXPECT_EQ(LastHelp().popupId, text) << id;
            EXPECT_EQ(LastHelp().popupX, r.left + 3) << id;
            // For each button, the pop-up opens at the pointer's x but 8 pixels below the button's
            // bottom edge.
            EXPECT_EQ(LastHelp().popupY, r.bottom + 8) << id;
        }
        // Over none of them: the dialog's help topic.
        ovx::ui::Help(dialog, POINT{window.left + 3, window.bottom - 4});
        EXPECT_TRUE(OpenedTopic(152397));
        // Clicking 9035 closes the dialog, after which Acquire is expected to return S_OK.
        ovx::ui::Click(ovx::ui::FindControl(dialog, 9035));
    });
    ASSERT_EQ(Acquire(), S_OK);
    EXPECT_TRUE(rendered);
}

// One parameter row: the size of both takes, the window size the comparison dialog should get, and
// whether its two takes sit side by side or stacked.
struct ComparisonLayout {
    const char* name;
    int width, height;  // of both takes
    LONG windowWidth, windowHeight;
    bool sideBySide;
};

class Comparison : public AcquisitionDialogs, public ::testing::WithParamInterface<ComparisonLayout> {};

TEST_P(Comparison, LaysTheTwoTakesOutByTheShapeOfTheFirst) {
    const ComparisonLayout& c = GetParam();
    Sized(c.width, c.height);
    setenv("FAKEGRAB_TAKES", "4,4", 1);
    // The accept/reject dialog comes first and is answered with its button 9037; the comparison
    // dialog then reaches the callback below.
    ThenClick(9037);
    bool rendered = false;
    Then([&](HWND dialog) {
        const RECT window = WindowRect(dialog);
        EXPECT_EQ(window.right - window.left, c.windowWidth);
        EXPECT_EQ(window.bottom - window.top, c.windowHeight);
        EXPECT_EQ(window.left, (1280 - c.windowWidth) / 2);
        EXPECT_EQ(window.top, (1024 - c.windowHeight) / 2);
        RECT client{};
        GetClientRect(dialog, &client);
        const RECT first = ClientRectOf(dialog, 9039), second = ClientRectOf(dialog, 9040);
        EXPECT_EQ(second.right - second.left, first.right - first.left);
        EXPECT_EQ(second.bottom - second.top, first.bottom - first.top);
        RECT room1{}, room2{};
        if (c.sideBySide) {
            EXPECT_EQ(second.top, first.top);
            // Side by side, the second control starts midway between the first's left edge and the
            // client's right edge.
            EXPECT_EQ(second.left, (first.left + client.right) / 2);
            // Each frame's room starts 15 pixels right of its control and stops 15 pixels short of
            // the next control or the client edge.
            room1 = {first.right + 15, first.top, second.left - 15, client.bottom - 15};
            room2 = {second.right + 15, first.top, client.right - 15, client.bottom - 15};
        } else {
            EXPECT_EQ(second.left, first.left);
            // Stacked, the second control starts midway between the first's top and the client's
            // bottom.
            EXPECT_EQ(second.top, (first.top + client.bottom) / 2);
            room1 = {first.right + 15, first.top, client.right - 15, second.top - 15};
            room2 = {second.right + 15, second.top, client.right - 15, client.bottom - 15};
        }
        // Each frame fitted to its take, keeping its top-left corner.
        for (const auto& [id, room] : {std::pair{9041, room1}, std::pair{9042, room2}}) {
            // Unlike the accept/reject frame, these frames are not centred: only the size changes
            // and the room's top-left corner stays.
            const double scale = std::min(double(room.right - room.left) / c.width,
                                          double(room.bottom - room.top) / c.height);
            const RECT frame = ClientRectOf(dialog, id);
            EXPECT_EQ(frame.left, room.left) << id;
            EXPECT_EQ(frame.top, room.top) << id;
            EXPECT_EQ(frame.right - frame.left, LONG(c.width * scale)) << id;
            EXPECT_EQ(frame.bottom - frame.top, LONG(c.height * scale)) << id;
        }
        rendered = ovx::ui::RenderToPng(dialog, ::testing::TempDir() + "comparison_" + c.name + ".png");

        const std::pair<int, unsigned> help[] = {{9039, 50055}, {9040, 50056}, {9041, 50057}, {9042, 50058}};
        for (const auto& [id, text] : help) {
            const RECT r = WindowRect(GetDlgItem(dialog, id));
            const POINT at{r.left + 3, r.top + 4};
            ovx::ui::Help(GetDlgItem(dialog, id), at);
            EXPECT_EQ(LastHelp().popupId, text) << id;
            // Controls at least 81 pixels tall get the pop-up at the pointer, shorter ones 8
            // pixels below their bottom edge: 100 tall gives at.y, 40 tall gives r.bottom + 8.
            EXPECT_EQ(LastHelp().popupY, r.bottom - r.top >= 81 ? at.y : r.bottom + 8) << id;
        }
        ovx::ui::Click(ovx::ui::FindControl(dialog, 9039));
    });
    // Clicking 9039 closes the comparison dialog, and Acquire is expected to return kFirstKept.
    EXPECT_EQ(Acquire(), kFirstKept);
    EXPECT_TRUE(rendered);
}

// A take taller than wide (1000 x 1500) gives a side-by-side window 1151 x 863, centred at top
// (1024 - 863) / 2 = 80; a wide take gives a stacked window 750 x 921, centred at left 265.
const ComparisonLayout kLayouts[] = {
    {"SideBySide", 1000, 1500, 1151, 863, true},
    {"Stacked", 1500, 1000, 750, 921, false},
};
// Test names come from the name field, so each name must be unique and a valid identifier.
INSTANTIATE_TEST_SUITE_P(ComparisonShapes, Comparison, ::testing::ValuesIn(kLayouts),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Sensor information ---------------------------------------------------------------------------
std::string TodayUtc() {
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    gmtime_r(&now, &parts);
    char text[16];
    // mm/dd/yyyy needs 10 characters plus the terminator, which fits in 16.
    std::strftime(text, sizeof text, "%m/%d/%Y", &parts);
    return text;
}

TEST_F(AcquisitionDialogs, SensorInformationReadsTheSensorAndItsCalibrationFile) {
    // Written at the host path for the same C:\Cal\ST4660.COR that SetUp puts in
    // FAKEGRAB_CALIBRATION.
    const std::string file = ovx::platform::HostPath("C:\\Cal\\ST4660.COR");
    std::filesystem::create_directories(std::filesystem::path(file).parent_path());
    std::ofstream(file) << "calibration";
    const std::string today = TodayUtc();
    bool seen = false;
    Then([&](HWND dialog) {
        seen = true;
        EXPECT_EQ(ovx::ui::Text(dialog), "Sensor Info");
        EXPECT_EQ(ovx::ui::Text(ovx::ui::FindControl(dialog, 9006)), "4660");
        EXPECT_EQ(ovx::ui::Text(ovx::ui::FindControl(dialog, 9007)), "Size 1");
        const std::string date = ovx::ui::Text(ovx::ui::FindControl(dialog, 9008));
        // Accepts either the date taken before the dialog or the date now, so a test that runs
        // across midnight UTC still passes.
        EXPECT_TRUE(date == today || date == TodayUtc()) << date;  // the day may turn meanwhile
        ovx::ui::RenderToPng(dialog, ::testing::TempDir() + "sensor_info.png");

        const std::pair<int, unsigned> help[] = {{9006, 50049}, {9007, 50050}, {9008, 50051},
                                                 {9000, 50052}, {1, 50083},    {9, 50054}};
        for (const auto& [id, text] : help) {
            const RECT r = WindowRect(GetDlgItem(dialog, id));
            ovx::ui::Help(GetDlgItem(dialog, id), POINT{r.left + 2, r.top + 2});
            EXPECT_EQ(LastHelp().popupId, text) << id;
            EXPECT_EQ(LastHelp().popupY, r.bottom + 8) << id;
        }
        ovx::ui::Click(ovx::ui::FindControl(dialog, 9));
        // Checked through OpenedTopic, so the topic counts even if a table-of-contents request
        // follows it.
        EXPECT_TRUE(OpenedTopic(152362));

        // The sensor goes: Recheck reads it again.
        setenv("FAKEGRAB_SERIAL", "0", 1);
        ovx::ui::Click(ovx::ui::FindControl(dialog, 9000));
        for (int id : {9006, 9007, 9008}) EXPECT_EQ(ovx::ui::Text(ovx::ui::FindControl(dialog, id)), "Unknown") << id;
        // IDOK closes the dialog, so DisplayHardwareInfo returns to the test body.
        ovx::ui::Click(ovx::ui::FindControl(dialog, IDOK));
    });
    EXPECT_EQ(control_->DisplayHardwareInfo(), S_OK);
    EXPECT_TRUE(seen);
}

// Uninitialised, the control holds no library: nothing can be known.
TEST_F(AcquisitionDialogs, SensorInformationIsUnknownThreeTimesWithoutALibrary) {
    VARIANT_BOOL ok = 0;
    ASSERT_EQ(control_->Uninitialize(&ok), S_OK);
    // Starting at 1 means the check below only passes if IsDriverLoaded actually wrote 0.
    VARIANT_BOOL loaded = 1;
    control_->IsDriverLoaded(&loaded);
    ASSERT_EQ(loaded, 0);
    std::vector<std::string> texts;
    Then([&](HWND dialog) {
        // The texts are collected inside the dialog and compared after it closes, so one failure
        // still lets the click below end the dialog.
        for (int id : {9006, 9007, 9008}) texts.push_back(ovx::ui::Text(ovx::ui::FindControl(dialog, id)));
        ovx::ui::Click(ovx::ui::FindControl(dialog, IDOK));
    });
    EXPECT_EQ(control_->DisplayHardwareInfo(), S_OK);
    EXPECT_EQ(texts, (std::vector<std::string>{"Unknown", "Unknown", "Unknown"}));
}

}  // namespace
