// The configuration page of a utility that carries no driver files, as the
// shipped one: nothing is extracted for the comparison, which sees empty
// texts, and the installation's own driver file stays as it was.
// A program of its own: the page tests' program carries the driver.
#include "configuration_page_fixture.h"

#include <win/resources.h>

namespace {

using namespace configuration_test;

TEST_F(ConfigurationPage, WithoutACarriedDriverTheInstallationsOwnFileStays) {
    ASSERT_EQ(FindResourceA(nullptr, "usbovx2.sys", "FILE"), nullptr);  // the utility carries none
    PlaceFile(PROGRAM_FILE_V45, "C:\\OVX\\usbovx2.sys");
    const std::string before = ReadText("C:\\OVX\\usbovx2.sys");
    ASSERT_FALSE(before.empty());
    const PageSeen seen = Check();
    // Empty texts for the carried copy: the sizes differ, its version reads
    // as 0, so no line, and the row stays OK.
    EXPECT_EQ(seen.list, std::vector<std::string>{"OVX Configuration page - 0 error(s), 0 warning(s)"});
    ASSERT_EQ(seen.rows.size(), 7u);
    EXPECT_EQ(seen.rows[2], ovxdiag::kRowOk);
    EXPECT_EQ(seen.fields.at(IDC_DRIVER_VALUE), "USBOVX2.SYS  4.5.0.12 3/14/2005 " + SizeOf(PROGRAM_FILE_V45));
    EXPECT_EQ(ReportCount("Device driver information checked"), 0);
    EXPECT_TRUE(ReadText("C:\\OVX\\usbovx2.sys") == before) << "the installation's driver file was changed";
}

}  // namespace
