// A FIFO as the configuration report: nothing ever writes to it, so a
// reader or writer that opened it would wait for ever. The report reads as
// empty, and a line for it is dropped, at once.
#include "report.h"

#include <ovx/platform/machine_root.h>
#include <ovx/testing/fifo.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(ReportFile, AFifoAsTheReportIsNeitherReadNorWrittenAndReturnsAtOnce) {
    const std::string fifo = ovx::platform::HostPath(ovxdiag::ReportFilePath());
    ASSERT_FALSE(fifo.empty());
    ASSERT_TRUE(ovx::testing::MakeFifo(fifo));
    std::vector<std::string> lines{"not read"};
    EXPECT_TRUE(ovx::testing::ReturnsWithin(1000, {fifo}, [&] { lines = ovxdiag::ReadReportLines(true); }));
    EXPECT_TRUE(lines.empty());
    EXPECT_TRUE(ovx::testing::ReturnsWithin(1000, {fifo}, [] { ovxdiag::AppendReportLine("Action: dropped."); }));
}

}  // namespace
