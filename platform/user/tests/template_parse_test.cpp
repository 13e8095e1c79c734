// The dialog template reader against every truncation of valid templates
// (both forms): a template cut anywhere is refused and never read past its
// end (each prefix lies in a buffer of exactly its size, watched by ASan).

#include <gtest/gtest.h>

#include "../src/dialog.h"
#include "dialog_template.h"

#include <memory>

namespace {

std::vector<std::uint8_t> Sample(bool extended) {
    ovx::test::DialogTemplateBuilder b("Calibration", WS_POPUP | WS_CAPTION, 0, 0, 150, 80, extended);
    b.Item(0x82, "", "File:", 1, SS_LEFT, 5, 5, 40, 8)
        .Item(0, "SysListView32", "", 2, 0, 5, 15, 140, 40)
        .Item(0x80, "", "OK", IDOK, BS_DEFPUSHBUTTON, 95, 60, 50, 14);
    return b.Bytes();
}

class TemplateTruncation : public ::testing::TestWithParam<bool> {};

TEST_P(TemplateTruncation, EveryCutIsRefusedAndTheWholeIsRead) {
    auto bytes = Sample(GetParam());
    // The last item ends with two bytes of creation-data size; shorter cuts lose something.
    for (size_t n = 0; n < bytes.size(); ++n) {
        auto prefix = std::make_unique<std::uint8_t[]>(n ? n : 1);
        std::memcpy(prefix.get(), bytes.data(), n);
        ovx::user::DialogTemplate t;
        EXPECT_FALSE(ovx::user::ParseDialogTemplate(prefix.get(), n ? n : 1, t)) << "cut at " << n;
    }
    ovx::user::DialogTemplate t;
    ASSERT_TRUE(ovx::user::ParseDialogTemplate(bytes.data(), bytes.size(), t));
    ASSERT_EQ(t.items.size(), 3u);
    EXPECT_EQ(t.title, "Calibration");
    EXPECT_EQ(t.items[1].className, "SysListView32");
    EXPECT_EQ(t.items[2].id, static_cast<DWORD>(IDOK));
    EXPECT_EQ(t.pointSize, 8);
    EXPECT_EQ(t.face, "MS Sans Serif");
}

INSTANTIATE_TEST_SUITE_P(Forms, TemplateTruncation, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? std::string("Extended") : std::string("Plain"); });

}  // namespace
