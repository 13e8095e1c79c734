#include "api_test_support.h"

#include "api/library_lifetime.h"
#include "api/library_state.h"
#include "api/take_xray.h"

#include <ovx/platform/ui_automation.h>
#include <settings/settings_accessor.h>

namespace ovxgrab::testing {

namespace {

// What the deliverable's entry does at load: the init lock object exists
// before any export runs (in child processes too).
const bool g_attached = (AttachProcess(), true);

}  // namespace

void ApiTest::SetUp() {
    ASSERT_TRUE(g_attached);
    ResetFake();
    State() = LibraryState{};
    FailFrameBufferAllocations(0);
    FailWorkingCopyAllocations(0);
    ovx::ui::SetMessageBoxPolicy(ovx::ui::MessageBoxPolicy::DefaultButton);
    ovx::ui::ClearMessageBoxes();
}

// Option index -1 drops the pipeline's cached calibration, so a calibration read in one test
// cannot answer the next.
void ApiTest::TearDown() {
    OVX_set_woption(-1, 0);
    SettingsAccessor settings;
    for (const std::string& key : settings_) settings.Delete("OVX", key.c_str());
}

void ApiTest::Initialise() {
    ASSERT_EQ(OVX_init_acquire(), 1);
    ASSERT_EQ(OVX_init(0, 0, 10, "C:\\Calibration"), 0);
}

// A failed write ends the function before the key is recorded, so TearDown deletes only written
// keys.
void ApiTest::WriteSetting(const char* key, int value) {
    ASSERT_TRUE(SettingsAccessor().WriteInt("OVX", key, value)) << key;
    settings_.emplace_back(key);
}

void ApiTest::WriteSetting(const char* key, const char* text) {
    ASSERT_TRUE(SettingsAccessor().WriteString("OVX", key, text)) << key;
    settings_.emplace_back(key);
}

std::vector<std::string> ApiTest::DebugBoxes() {
    std::vector<std::string> texts;
    for (const auto& box : ovx::ui::MessageBoxes())
        if (box.caption == "ACQUIRE.DLL Message") texts.push_back(box.text);
    return texts;
}

}  // namespace ovxgrab::testing
