// The report page's loading when memory runs short: with any one
// allocation of the loading thread failing in turn, and in a process whose
// every large request fails, nothing leaves LoadReport; the list holds the
// head of the view, marked as cut where lines are missing.
//
// The program replaces the global allocation functions (through
// ovx_testing_allocations), so it is a program of its own.
#include "report.h"

#include <ovx/platform/machine_root.h>
#include <ovx/platform/ui_automation.h>
#include <ovx/testing/allocations.h>
#include <ovx/testing/machine.h>
#include <win/user.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace {

using ovx::testing::AllocationFailed;
using ovx::testing::FailAllocationAfter;
using ovx::testing::LimitAllocationSize;

void WriteReportBytes(const std::string& bytes) {
    std::ofstream(ovx::platform::HostPath(ovxdiag::ReportFilePath()), std::ios::binary | std::ios::trunc) << bytes;
}

class ReportMemory : public ::testing::Test {
protected:
    void SetUp() override {
        list_ = CreateWindowExA(0, "ListBox", "", WS_POPUP, 0, 0, 400, 300, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(list_, nullptr);
    }
    void TearDown() override {
        FailAllocationAfter(-1);
        LimitAllocationSize(SIZE_MAX);
        DestroyWindow(list_);
    }
    HWND list_ = nullptr;
};

TEST_F(ReportMemory, AnyFailingAllocationLeavesTheHeadOfTheViewMarked) {
    WriteReportBytes(" Mon Mar 14 09:30:15 2005\r\n\r\n 1. Action: first.\r\n 2. " + std::string(250, 'w') +
                     "\r\n 3. Error: third.\r\n End of Session\r\n\r\n");
    ovxdiag::LoadReport(list_, true);
    const std::vector<std::string> whole = ovx::ui::Items(list_);
    ASSERT_EQ(whole.size(), 10u);  // the long line shows as three list lines
    for (long n = 0;; ++n) {
        ASSERT_LT(n, 100000) << "the load never completed";
        FailAllocationAfter(n);
        EXPECT_NO_THROW(ovxdiag::LoadReport(list_, true)) << "allocation " << n;
        const bool failed = AllocationFailed();
        FailAllocationAfter(-1);
        const std::vector<std::string> shown = ovx::ui::Items(list_);
        if (!failed) {
            EXPECT_EQ(shown, whole);
            break;
        }
        // The head of the view, then the mark when it still fitted.
        std::size_t head = shown.size();
        if (head > 0 && shown.back() == ovxdiag::kReportViewCutMark) --head;
        ASSERT_LT(head, whole.size()) << "allocation " << n;
        EXPECT_EQ(std::vector<std::string>(shown.begin(), shown.begin() + static_cast<long>(head)),
                  std::vector<std::string>(whole.begin(), whole.begin() + static_cast<long>(head)))
            << "allocation " << n;
    }
}

// A process with little address space left, and a report far larger than
// it: the load holds no more than a view, and shows the view's head.
TEST_F(ReportMemory, AReportLargerThanTheMemoryLeftShowsItsHead) {
    std::string bytes;
    const std::string line = "Action: " + std::string(90, 'a') + "\r\n";
    while (bytes.size() < 24'000'000) bytes += line;
    WriteReportBytes(bytes);
    LimitAllocationSize(16 << 20);
    EXPECT_NO_THROW(ovxdiag::LoadReport(list_, true));
    LimitAllocationSize(SIZE_MAX);
    const std::vector<std::string> shown = ovx::ui::Items(list_);
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.front(), "Action: " + std::string(90, 'a'));
    EXPECT_EQ(shown.back(), ovxdiag::kReportViewCutMark);
}

}  // namespace
