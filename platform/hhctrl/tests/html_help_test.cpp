// The help library as callers reach it: loaded by its Windows name, bound
// by GetProcAddress, and recording what it is asked for.

#include <gtest/gtest.h>

#include <algorithm>

#include <win/htmlhelp.h>
#include <win/kernel.h>

#include <ovx/hhctrl/help_log.h>
#include <ovx/platform/machine_root.h>
#include <ovx/testing/machine.h>

namespace {

HtmlHelpFunction Bind() {
    HMODULE control = LoadLibraryA("HHCTRL.OCX");
    if (!control) return nullptr;
    return reinterpret_cast<HtmlHelpFunction>(GetProcAddress(control, "HtmlHelpA"));
}

std::vector<ovx::hhctrl::HelpRequest> Requests(std::size_t from = 0) {
    auto all = ovx::hhctrl::ReadHelpRequests(ovx::platform::MachineRoot());
    return std::vector<ovx::hhctrl::HelpRequest>(all.begin() + static_cast<long>(std::min(from, all.size())), all.end());
}

TEST(HtmlHelp, RecordsCommandFileAndDataAndShowsNothing) {
    HtmlHelpFunction help = Bind();
    ASSERT_NE(help, nullptr);
    const std::size_t before = Requests().size();
    EXPECT_EQ(help(nullptr, "C:\\OVX\\OVXHelp.chm", HH_HELP_CONTEXT, 0x20000 + 102), nullptr);
    EXPECT_EQ(help(reinterpret_cast<HWND>(0x1234), "C:\\OVX\\OVXHelp.chm::/topic.htm", HH_DISPLAY_TOPIC, 0), nullptr);
    auto requests = Requests(before);
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].command, 15u);
    EXPECT_EQ(requests[0].data, 0x20066u);
    EXPECT_EQ(requests[0].file, "C:\\OVX\\OVXHelp.chm");
    EXPECT_EQ(requests[0].owner, 0u);
    EXPECT_EQ(requests[1].command, 0u);
    EXPECT_EQ(requests[1].file, "C:\\OVX\\OVXHelp.chm::/topic.htm");
    EXPECT_EQ(requests[1].owner, 0x1234u);
}

TEST(HtmlHelp, TextPopupsRecordTheirStringAndPlace) {
    HtmlHelpFunction help = Bind();
    ASSERT_NE(help, nullptr);
    const std::size_t before = Requests().size();
    HH_POPUP popup{};
    popup.cbStruct = sizeof popup;
    popup.idString = 3107;
    popup.pt = {120, 88};
    help(nullptr, nullptr, HH_DISPLAY_TEXT_POPUP, reinterpret_cast<DWORD_PTR>(&popup));
    popup.idString = 0;
    popup.pszText = "Two\tlines\nwith a \\ backslash";
    help(nullptr, nullptr, HH_DISPLAY_TEXT_POPUP, reinterpret_cast<DWORD_PTR>(&popup));
    help(nullptr, nullptr, HH_DISPLAY_TEXT_POPUP, 0);  // no pop-up record: no crash
    // A string of the program's resources, shown by its id.
    popup.pszText = nullptr;
    popup.idString = 3108;
    popup.hinst = GetModuleHandleA(nullptr);
    help(nullptr, nullptr, HH_DISPLAY_TEXT_POPUP, reinterpret_cast<DWORD_PTR>(&popup));
    auto requests = Requests(before);
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0].popupText, "") << "no such string";
    EXPECT_EQ(requests[3].popupId, 3108u);
    EXPECT_EQ(requests[3].popupText, "Shown from the program's strings");
    EXPECT_EQ(requests[0].command, 14u);
    EXPECT_EQ(requests[0].popupId, 3107u);
    EXPECT_EQ(requests[0].popupX, 120);
    EXPECT_EQ(requests[0].popupY, 88);
    EXPECT_EQ(requests[0].file, "");
    EXPECT_EQ(requests[1].popupText, "Two\tlines\nwith a \\ backslash");
    EXPECT_EQ(requests[2].popupId, 0u);
}

OVX_CHILD_PROCESS(AskForHelp) {
    HtmlHelpFunction help = Bind();
    if (!help) return 1;
    for (int i = 0; i < 50; ++i) help(nullptr, args.at(0).c_str(), HH_HELP_CONTEXT, static_cast<DWORD_PTR>(i));
    return 0;
}

TEST(HtmlHelp, RequestsOfSeveralProcessesStayWhole) {
    const std::size_t before = Requests().size();
    auto a = ovx::testing::StartChild("AskForHelp", {"a.chm"});
    auto b = ovx::testing::StartChild("AskForHelp", {"b.chm"});
    ASSERT_EQ(a.Wait(), 0);
    ASSERT_EQ(b.Wait(), 0);
    auto requests = Requests(before);
    ASSERT_EQ(requests.size(), 100u);
    int fromA = 0;
    for (const auto& r : requests) {
        EXPECT_TRUE(r.file == "a.chm" || r.file == "b.chm") << r.file;
        EXPECT_LT(r.data, 50u);
        fromA += r.file == "a.chm";
    }
    EXPECT_EQ(fromA, 50);
}

}  // namespace
